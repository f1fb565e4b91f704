// Speed report: per day one vertical line per minute of detailed speed and
// the speed limit of the latest calibration up to the end of the day.

#include "reports.h"
#include "reportutil.h"
#include "signaturenotice.h"

#include <QSqlQuery>
#include <QVariant>

#include <utility>
#include <vector>

namespace {

struct Calibration
{
    qint64 time = 0;
    qint64 authorisedSpeed = 0;
};

// The scale ticks, closing the scaled group.
const QString &speedChartTicks()
{
    static const QString text = [] {
        QString s;
        for (int y = 0; y <= 90; y += 15)
            s += QStringLiteral("\t\t<line x1='1440' y1='%1' x2='1450' y2='%1' style=\"stroke-width:2\"/>").arg(y);
        s += QLatin1String("</g>");
        return s;
    }();
    return text;
}

// The label of the limit line, in the chart's unscaled coordinates: above
// the line, or below it when the line runs along the top of the frame.
QString limitLabel(qint64 limit)
{
    const qint64 lineY = 100 - limit / 2;
    const qint64 y = lineY - 3 >= 12 ? lineY - 3 : lineY + 13;
    return QStringLiteral("\t<text x='4' y='%1' style='font-size:12px;fill:rgb(255,0,0);'>Ограничение %2 км/ч</text>")
        .arg(y)
        .arg(limit);
}

// Seconds as h:mm:ss (hours not limited to a day).
QString durationText(qint64 seconds)
{
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(seconds / 3600), int(seconds / 60 % 60),
                             int(seconds % 60));
}

// The time axis and the speed labels after the ticks.
const QString &speedChartTail()
{
    static const QString text = [] {
        QString s;
        reportutil::appendTimeAxis(s);
        s += QLatin1String("\t<g style='text-anchor:left;font-size:16px;'>");
        for (int i = 0; i <= 6; ++i)
            s += QStringLiteral("\t\t<text x='730' y='%1'>%2</text>").arg(105 - 15 * i).arg(30 * i);
        s += QLatin1String("\t</g></g></svg>");
        return s;
    }();
    return text;
}

// Mean speed of a minute, halved: each second's speed halved (truncating),
// summed over the 60 seconds, divided by 60. Missing seconds count as 0.
int halfMeanSpeed(const QByteArray &speeds)
{
    const int n = int(qMin<qsizetype>(speeds.size(), 60));
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += quint8(speeds.at(i)) / 2;
    return sum / 60;
}

} // namespace

QString speedReport(const ReportSelection &selection)
{
    using namespace reportutil;

    if (selection.selectedDay.isNull() || selection.kind != ReportSelection::Vehicle)
        return QString();
    const QDate &from = selection.from;
    const QDate &to = selection.to;
    if (!validPeriod(from, to))
        return QString();
    const bool multiDay = from != to;

    // Every calibration up to the end of the period, oldest first; each day
    // takes the latest one before its end.
    std::vector<Calibration> calibrations;
    {
        QSqlQuery query;
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT event_time, event_data FROM events WHERE unit_id = :unit_id AND "
                                     "event_time < :event_time_to AND event_type=10 ORDER BY event_time, event_id"));
        query.bindValue(QStringLiteral(":unit_id"), selection.id);
        query.bindValue(QStringLiteral(":event_time_to"), dayStartUtc(to) + 86400);
        if (query.exec()) {
            while (query.next())
                calibrations.push_back({query.value(0).toLongLong(), eventField(query.value(1).toByteArray(), 0)});
        }
    }
    std::size_t nextCalibration = 0;
    qint64 limit = 200;

    QSqlQuery query;
    if (!execPeriodQuery(query,
                         QStringLiteral("SELECT event_time, event_data FROM events WHERE unit_id = :unit_id AND "
                                        "event_time >= :event_time_from AND event_time < :event_time_to AND "
                                        "event_type=7 ORDER BY event_time, event_id"),
                         QStringLiteral(":unit_id"), selection.id, from, to))
        return QString();

    QString sections;
    QDate day;
    qint64 dayStart = 0;
    qint64 previousTime = -1;
    bool chartOpen = false;
    // The day's chart is built apart, so that the day's figures can go before it.
    QString chart;
    int dayMax = 0;
    qint64 dayOver = 0;
    int periodMax = 0;
    qint64 periodOver = 0;

    auto closeChart = [&] {
        if (!chartOpen)
            return;
        const qint64 y = limit / 2;
        chart += QStringLiteral("<line x1='0' y1='%1' x2='1440' y2='%1' style=\"stroke:rgb(255,0,0);stroke-width:1\"/>")
                     .arg(y);
        chart += speedChartTicks();
        chart += limitLabel(limit);
        chart += speedChartTail();
        sections += QStringLiteral("<p>Максимальная скорость: <b>%1</b> км/ч. Время с превышением ограничения "
                                   "%2 км/ч: <b>%3</b>.</p>")
                        .arg(dayMax)
                        .arg(limit)
                        .arg(durationText(dayOver));
        sections += chart;
        chart.clear();
        periodMax = qMax(periodMax, dayMax);
        periodOver += dayOver;
        chartOpen = false;
    };

    while (query.next()) {
        const qint64 t = query.value(0).toLongLong();
        const QDate rowDay = utcDate(t);
        if (rowDay != day) {
            closeChart();
            day = rowDay;
            dayStart = dayStartUtc(day);
            previousTime = -1;
            while (nextCalibration < calibrations.size() && calibrations[nextCalibration].time < dayStart + 86400)
                ++nextCalibration;
            limit = nextCalibration > 0 ? calibrations[nextCalibration - 1].authorisedSpeed : 200;
            if (multiDay)
                appendDayHeading(sections, day);
            appendSvgOpen(chart, 900, 135);
            chart += QLatin1String("<g transform='translate(10,0)'>");
            chart +=
                QLatin1String("<g transform='scale(0.5,-1) translate(0,-100)' style='stroke:black;stroke-width:1;'>");
            chartOpen = true;
            dayMax = 0;
            dayOver = 0;
        }
        if (t == previousTime)
            continue;
        previousTime = t;
        const QByteArray speeds = query.value(1).toByteArray();
        for (qsizetype i = 0; i < speeds.size() && i < 60; ++i) {
            const int v = quint8(speeds.at(i));
            dayMax = qMax(dayMax, v);
            if (v > limit)
                ++dayOver;
        }
        const int v = halfMeanSpeed(speeds);
        if (v != 0) {
            const qint64 minute = (t - dayStart) * 1440 / 86400;
            chart += QLatin1String("<line x1='");
            appendNumber(chart, minute);
            chart += QLatin1String("' y1='0' x2='");
            appendNumber(chart, minute);
            chart += QLatin1String("' y2='");
            appendNumber(chart, v);
            chart += QLatin1String("'/>");
        }
    }
    closeChart();

    if (sections.isEmpty())
        return QString();
    QString body = QStringLiteral("<h1>Отчёт о скоростном режиме автомобиля %1 %2</h1>")
                       .arg(html(selection.displayText), periodText(from, to));
    appendUtcNote(body);
    appendSignatureNotice(body, selection);
    if (multiDay)
        body += QStringLiteral("<p>За период: максимальная скорость <b>%1</b> км/ч, время с превышением "
                               "ограничения <b>%2</b>.</p>")
                    .arg(periodMax)
                    .arg(durationText(periodOver));
    body += sections;
    return body;
}
