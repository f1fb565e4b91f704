#pragma once

// Helpers shared by the report builders; not part of the public interface.

#include <QByteArray>
#include <QDate>
#include <QString>

#include "reports.h"
#include "timeline.h"

#include <vector>

namespace reportutil {

// 00:00:00 UTC of day as seconds since 1970-01-01, as the unsigned 32-bit
// value bound to the day queries.
qint64 dayStartUtc(const QDate &day);

// Field `index` of an event_data text split at single blanks, read as a
// base-10 integer; a missing field or one that is not a number reads as 0.
qint64 eventField(const QByteArray &data, int index);
// Number of fields of an event_data text (an empty text has one empty field).
int eventFieldCount(const QByteArray &data);

// "hh:mm:ss" and "dd.MM.yyyy hh:mm:ss" of a UTC time.
QString utcTimeOfDay(qint64 secs);
QString utcDateTime(qint64 secs);
QDate utcDate(qint64 secs);

// "h:mm" ("0:06", "119:01"): hours and minutes of a second count, truncating.
QString hoursMinutes(qint64 seconds);

// The fixed time axis of both charts: 25 hour labels with "Время (UTC)",
// then the hour ticks and the frame.
void appendTimeAxis(QString &out);

// "<h2>dd.MM.yyyy</h2>": the heading of a day's section in a multi-day report.
void appendDayHeading(QString &out, const QDate &day);

// Appends the decimal text of value.
void appendNumber(QString &out, qint64 value);

// SVG root opening with the W3C namespace and the charts' font family.
void appendSvgOpen(QString &out, int width, int height);

// "<p>Время указано по UTC.</p>": every report says so below its heading.
void appendUtcNote(QString &out);

// Precondition of the activity and the events report: a driver or vehicle
// is selected and the calendar has selected a day.
bool ownerSelected(int kind, int id, const QDate &selectedDay);

// A report period: both days valid, from not after to.
bool validPeriod(const QDate &from, const QDate &to);

} // namespace reportutil

class QSqlQuery;

namespace reportutil {

// Prepares `sql` as a forward-only query on the default connection, binds
// `ownerParameter` = id, ":event_time_from" = 00:00 UTC of from and
// ":event_time_to" = 00:00 UTC of the day after to (both kept within the
// unsigned 32-bit range of whole days), and executes it. The
// rows of one query over the whole period are those of the per-day queries
// one after the other, since each is ordered by event_time first.
bool execPeriodQuery(QSqlQuery &query, const QString &sql, const QString &ownerParameter, int id, const QDate &from,
                     const QDate &to);

// execPeriodQuery over the selection's period for the selected driver
// (driverSql, ":human_id") or vehicle (vehicleSql, ":unit_id").
bool execOwnerPeriodQuery(QSqlQuery &query, const ReportSelection &selection, const QString &driverSql,
                          const QString &vehicleSql);

// The day chart of the day's part of a timeline, appended to out.
void appendDayActivityChart(QString &out, const QDate &day, const std::vector<timeline::Interval> &intervals,
                            ActivityTotals &totals);

// The end of what the newest stored download of the driver's card (kind 1)
// or of the vehicle unit (kind 2) knows, seconds since 1970-01-01 00:00:00
// UTC, as stored with the file (storedfiles.h): the vehicle unit's download
// time (currentDateTime), or the card's last download when it falls on the
// driver's newest card activity day. -1 when unknown.
qint64 ownerDataEnd(int kind, int id);

// Escaped text for HTML content.
inline QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace reportutil
