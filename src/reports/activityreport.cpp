// Activity report: per day the distance or odometer reading and the 24-hour
// chart(s), for multi-day periods the totals per activity kind.

#include "compliancereport.h"
#include "facttexts.h"
#include "reports.h"
#include "reportutil.h"
#include "signaturenotice.h"
#include "timelineload.h"

#include "eventstore.h"

#include <QSqlQuery>
#include <QVariant>

#include <utility>

namespace {

const QString &totalsTableFormat()
{
    static const QString text = QStringLiteral("<table border='1' cellspacing='0' cellpadding='2'><tr><td "
                                               "width=200>%1</td><td width=200>%2</td></tr></table>");
    return text;
}

// The latest non-zero odometerValueMidnight of the vehicle before `day`: the
// reading at the end of the day before the period; 0 without one.
quint32 odometerBefore(int unitId, const QDate &day)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT event_time, event_data FROM events WHERE unit_id = :unit_id AND "
                       "event_time < :event_time AND event_type = 6 ORDER BY event_time DESC, event_id DESC"));
    query.bindValue(QStringLiteral(":unit_id"), unitId);
    query.bindValue(QStringLiteral(":event_time"), qMax<qint64>(0, reportutil::dayStartUtc(day)));
    if (!query.exec())
        return 0;
    while (query.next()) {
        const quint32 reading = quint32(reportutil::eventField(query.value(1).toByteArray(), 0));
        if (reading != 0)
            return reading;
    }
    return 0;
}

void appendTotals(QString &out, const ActivityTotals &totals)
{
    static const char16_t *const names[6] = {u"Готовность",    u"Вождение",   u"Работа",
                                             u"Перерыв/Отдых", u"Нет данных", u"в т.ч. внесено вручную"};
    for (int i = 0; i < 6; ++i)
        out += totalsTableFormat().arg(QString::fromUtf16(names[i]), reportutil::hoursMinutes(totals[size_t(i)]));
}

// The conflicts of a day's timeline: "<p>Записи расходятся (учтено первое):
// 10:00–11:00 (вождение / работа); ...</p>", empty without.
QString conflictsParagraph(const std::vector<timeline::Interval> &day)
{
    const QStringList items = conflictTexts(day);
    if (items.isEmpty())
        return QString();
    return QStringLiteral("<p>Записи расходятся (учтено первое): %1.</p>").arg(items.join(QStringLiteral("; ")));
}

// The time of the driver's first activity change, -1 without any.
qint64 firstActivityTime(int humanId)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT MIN(event_time) FROM events WHERE human_id = :human_id AND event_type IN "
                                 "(2, 3, 4, 5)"));
    query.bindValue(QStringLiteral(":human_id"), humanId);
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace

QString activityReport(const ReportSelection &selection)
{
    using namespace reportutil;

    if (!ownerSelected(selection.kind, selection.id, selection.selectedDay))
        return QString();
    const QDate &from = selection.from;
    const QDate &to = selection.to;
    if (!validPeriod(from, to))
        return QString();
    const bool driver = selection.kind == ReportSelection::Driver;
    const bool multiDay = from != to;
    const QString period = periodText(from, to);

    // The time after the newest download's end is not known.
    const qint64 knownUntil = ownerDataEnd(selection.kind, selection.id);

    ActivityTotals totals1{};
    ActivityTotals totals2{};

    // The timelines of the period: the driver's, or the vehicle's two slots.
    const qint64 periodStart = dayStartUtc(from);
    const qint64 periodEnd = dayStartUtc(to) + 86400;
    timeline::Input input = loadTimelineInput(selection.kind, selection.id, periodStart, periodEnd);
    input.dataEnd = knownUntil;
    const std::vector<timeline::Interval> line1 = timeline::buildTimeline(input, periodStart, periodEnd);
    std::vector<timeline::Interval> line2;
    if (!driver) {
        input.slot = 1;
        line2 = timeline::buildTimeline(input, periodStart, periodEnd);
    }
    // Days before the driver's first activity record are not listed: they
    // would show nothing but unknown time.
    const qint64 firstActivity = driver ? firstActivityTime(selection.id) : -1;
    quint32 odometerMin = 4294967295u;
    quint32 odometerMax = 0;

    // The rows of the period name its days and give their distances,
    // odometer readings and places; the charts come from the timelines.
    QSqlQuery query;
    if (!execOwnerPeriodQuery(query, selection,
                              QStringLiteral("SELECT event_type, event_time, event_data FROM events "
                                             "WHERE human_id = :human_id AND event_time >= "
                                             ":event_time_from AND event_time < :event_time_to "
                                             "ORDER BY event_time, event_type, unit_id, event_id"),
                              QStringLiteral("SELECT event_type, event_time, event_data FROM events "
                                             "WHERE unit_id = :unit_id AND event_time >= "
                                             ":event_time_from AND event_time < :event_time_to "
                                             "ORDER BY event_time, event_id")))
        return QString();

    QString sections;
    QList<ChartRow> rows;
    QDate day;

    auto flushDay = [&] {
        if (rows.isEmpty())
            return;
        const qint64 dayStart = dayStartUtc(day);
        if (driver && (firstActivity < 0 || dayStart + 86400 <= firstActivity)) {
            rows.clear();
            return;
        }
        if (multiDay)
            appendDayHeading(sections, day);
        if (driver) {
            qint64 distance = 0;
            for (const ChartRow &row : std::as_const(rows)) {
                if (row.eventType == CardDailyRecord)
                    distance = eventField(row.eventData, 1);
            }
            if (distance != 0)
                sections +=
                    QStringLiteral("<p>Общее расстояние, пройденное за данный день: <b>%1</b> км.</p>").arg(distance);
            sections += QStringLiteral("<p>Деятельность водителя:</p>");
            appendDayActivityChart(sections, day, line1, totals1);
            sections += QLatin1String("<br />");
            sections += conflictsParagraph(timeline::slice(line1, dayStart, dayStart + 86400));
        } else {
            quint32 odometer = 0;
            for (const ChartRow &row : std::as_const(rows)) {
                if (row.eventType == VuDailyRecord)
                    odometer = quint32(eventField(row.eventData, 0));
            }
            if (odometer != 0) {
                // odometerValueMidnight is stored with the day whose end it
                // reads: at least that day's last withdrawal odometer.
                sections +=
                    QStringLiteral("<p>Показание счётчика пробега на конец суток: <b>%1</b> км.</p>").arg(odometer);
                if (odometer < odometerMin)
                    odometerMin = odometer;
                if (odometer > odometerMax)
                    odometerMax = odometer;
            }
            sections += QStringLiteral("<p>Деятельность водителя 1:</p>");
            appendDayActivityChart(sections, day, line1, totals1);
            sections += QLatin1String("<br />");
            sections += conflictsParagraph(timeline::slice(line1, dayStart, dayStart + 86400));
            sections += QStringLiteral("<p><br />Деятельность водителя 2:</p>");
            appendDayActivityChart(sections, day, line2, totals2);
            sections += QLatin1String("<br />");
            sections += conflictsParagraph(timeline::slice(line2, dayStart, dayStart + 86400));
        }
        sections += reporttexts::dayPlacesParagraph(rows);
        rows.clear();
    };

    while (query.next()) {
        ChartRow row;
        row.eventType = query.value(0).toInt();
        row.eventTime = query.value(1).toLongLong();
        // Only activities, daily records and the places of the day are read further.
        if ((row.eventType >= ActivityRest && row.eventType <= VuDailyRecord) || row.eventType == CardDailyRecord ||
            row.eventType == WorkPeriodPlace || row.eventType == BorderCrossing)
            row.eventData = query.value(2).toByteArray();
        const QDate rowDay = utcDate(row.eventTime);
        if (rowDay != day) {
            flushDay();
            day = rowDay;
        }
        rows.append(std::move(row));
    }
    flushDay();

    if (sections.isEmpty())
        return QString();

    QString summary;
    if (multiDay) {
        summary += QStringLiteral("<h2>Суммарно за период:</h2>");
        if (!driver && odometerMax != 0) {
            // From the reading at the end of the day before the period, so
            // that the first day's kilometres count; without one, from the
            // period's smallest reading.
            const quint32 before = odometerBefore(selection.id, from);
            const quint32 base = before != 0 && before <= odometerMin ? before : odometerMin;
            summary += QStringLiteral("<p>Показание счётчика пробега изменилось на <b>%1</b> км.</p>")
                           .arg(quint32(odometerMax - base));
        }
        summary += QStringLiteral("<p>Суммарное время по видам деятельности:</p>");
        if (!driver)
            summary += QStringLiteral("<p>Водитель 1:</p>");
        appendTotals(summary, totals1);
        if (!driver) {
            summary += QStringLiteral("<p><br />Водитель 2:</p>");
            appendTotals(summary, totals2);
        }
    }

    const QString heading = driver ? QStringLiteral("<h1>Отчёт о работе водителя %1 %2</h1>%3")
                                   : QStringLiteral("<h1>Отчёт о работе автомобиля %1 %2</h1>%3");
    QString utc;
    appendUtcNote(utc);
    appendSignatureNotice(utc, selection);
    sections.prepend(heading.arg(html(selection.displayText), period, utc + summary));
    return sections;
}

QString dayReport(const ReportSelection &selection, const QDate &day)
{
    const ReportSelection one = selection.withPeriod(day, day);
    QString body = activityReport(one);
    // The day the calendar marks with «!» says which infringement it is.
    if (!body.isEmpty() && one.kind == ReportSelection::Driver)
        body += dayInfringementsSection(one.id, day);
    return body + eventsReport(one) + speedReport(one);
}
