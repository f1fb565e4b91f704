#include "facttexts.h"

#include "eventstore.h"
#include "gen2types.h"
#include "reports.h"
#include "reportutil.h"

namespace reporttexts {

namespace {

// Distinguishing signs of the NationNumeric codes 0x01 to 0x38.
const char *const kNations[] = {"",   "A",  "AL", "AND", "ARM", "AZ",  "B",   "BG",  "BIH", "BY", "CH",  "CY",
                                "CZ", "D",  "DK", "E",   "EST", "F",   "FIN", "FL",  "FR",  "UK", "GE",  "GR",
                                "H",  "HR", "I",  "IRL", "IS",  "KZ",  "L",   "LT",  "LV",  "M",  "MC",  "MD",
                                "MK", "N",  "NL", "P",   "PL",  "RO",  "RSM", "RUS", "S",   "SK", "SLO", "TM",
                                "TR", "UA", "V",  "YU",  "MNE", "SRB", "UZ",  "TJ",  "KG"};
constexpr qint64 kNationCount = qint64(sizeof(kNations) / sizeof(kNations[0]));

QString odometerText(qint64 km)
{
    if (km < 0 || km >= 0xFFFFFF)
        return QString();
    return QStringLiteral("пробег %1 км").arg(km);
}

void add(QStringList &parts, const QString &part)
{
    if (!part.isEmpty())
        parts.append(part);
}

} // namespace

QString nationText(qint64 code)
{
    if (code > 0 && code < kNationCount)
        return QString::fromLatin1(kNations[code]);
    switch (code) {
    case 0x00:
        return QStringLiteral("нет данных");
    case 0xFD:
        return QStringLiteral("EC");
    case 0xFE:
        return QStringLiteral("EUR");
    case 0xFF:
        return QStringLiteral("WLD");
    default:
        return QStringLiteral("код 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
}

QString coordinatesText(qint64 latitude, qint64 longitude)
{
    const QString text = formatGeoCoordinates(qint32(latitude), qint32(longitude));
    return text.isEmpty() ? QStringLiteral("координаты неизвестны") : text;
}

QString factDetails(int eventType, const QByteArray &data)
{
    using reportutil::eventField;
    const auto f = [&data](int i) { return eventField(data, i); };
    QStringList parts;
    switch (eventType) {
    case GnssPlace: // lat lon accuracy odometer
        add(parts, coordinatesText(f(0), f(1)));
        add(parts, odometerText(f(3)));
        break;
    case BorderCrossing: // countryLeft countryEntered lat lon accuracy odometer
        add(parts, nationText(f(0)) + QStringLiteral(" → ") + nationText(f(1)));
        add(parts, coordinatesText(f(2), f(3)));
        add(parts, odometerText(f(5)));
        break;
    case LoadUnload: // operationType lat lon accuracy odometer
        add(parts, coordinatesText(f(1), f(2)));
        add(parts, odometerText(f(4)));
        break;
    case LoadTypeEntry:
        switch (f(0)) {
        case 1:
            return QStringLiteral("грузы");
        case 2:
            return QStringLiteral("пассажиры");
        default:
            return QStringLiteral("не указан");
        }
    case VehicleUnitUsed: { // manufacturerCode deviceID vuSoftwareVersion
        // ManufacturerCode: a number the data dictionary names no manufacturer
        // for; the software version: four IA5 characters, stored as their
        // bytes in one number (hexadecimal when they are no text).
        add(parts, QStringLiteral("код изготовителя %1").arg(f(0)));
        add(parts, QStringLiteral("устройство %1").arg(f(1)));
        const quint32 version = quint32(f(2));
        QString text;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const uchar c = uchar(version >> shift);
            if (c < 0x20 || c > 0x7E) {
                text.clear();
                break;
            }
            text += QLatin1Char(char(c));
        }
        text = text.trimmed();
        add(parts, QStringLiteral("версия ПО %1")
                       .arg(text.isEmpty() ? QStringLiteral("%1").arg(version, 8, 16, QLatin1Char('0')) : text));
        break;
    }
    case WorkPeriodPlace: // entryType country region odometer lat lon accuracy
        add(parts, nationText(f(1)));
        add(parts, coordinatesText(f(4), f(5)));
        add(parts, odometerText(f(3)));
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral(", "));
}

QString dayPlacesParagraph(const QList<ChartRow> &rows)
{
    QStringList places;
    for (const ChartRow &row : rows) {
        if (row.eventType != WorkPeriodPlace && row.eventType != BorderCrossing)
            continue;
        const QString what = row.eventType == BorderCrossing
                                 ? QStringLiteral("граница")
                                 : (reportutil::eventField(row.eventData, 0) % 2 == 1 ? QStringLiteral("конец смены")
                                                                                      : QStringLiteral("начало смены"));
        const QString place =
            QStringLiteral("%1 %2: %3")
                .arg(reportutil::utcTimeOfDay(row.eventTime), what, factDetails(row.eventType, row.eventData));
        // A vehicle's place recorded for both members of a crew is listed once.
        if (!places.contains(place))
            places.append(place);
    }
    if (places.isEmpty())
        return QString();
    return QStringLiteral("<p>Места: ") + reportutil::html(places.join(QStringLiteral("; "))) + QStringLiteral("</p>");
}

} // namespace reporttexts
