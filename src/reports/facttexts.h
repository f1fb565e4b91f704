#pragma once

// Texts of the facts of second-generation tachographs (event types 11 to 17,
// eventstore.h) for the reports: what a row says beyond its caption, the
// countries by their distinguishing signs, and the places of a day.

#include <QByteArray>
#include <QList>
#include <QString>

struct ChartRow;

namespace reporttexts {

// The distinguishing sign of a NationNumeric code (Annex IC, Appendix 1,
// 2.101), e.g. 0x1F "LT"; an unknown code as "код 0x..".
QString nationText(qint64 code);
// The coordinates of two stored GeoCoordinates values ("54°41,2′ с.ш.
// 25°16,8′ в.д."); "координаты неизвестны" when neither is a position.
QString coordinatesText(qint64 latitude, qint64 longitude);
// The details of a fact row from its event_data, plain text (not escaped),
// e.g. "LT → PL, 54°41,2′ с.ш. 25°16,8′ в.д., пробег 412120 км"; empty for
// other types.
QString factDetails(int eventType, const QByteArray &data);
// Whether the events report lists rows of this type beside events and faults.
inline bool isFactType(int eventType)
{
    return eventType >= 11 && eventType <= 17;
}

// "<p>Места: ...</p>" for the work period places and border crossings among
// a day's rows (their eventData read), in time order; empty without any.
QString dayPlacesParagraph(const QList<ChartRow> &rows);

} // namespace reporttexts
