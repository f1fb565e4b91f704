// Speed report: per day one vertical line per minute of detailed speed and
// the speed limit of the latest calibration up to the end of the day.

#include "reports.h"
#include "reportutil.h"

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

const QString &speedChartTail()
{
    static const QString text = [] {
        QString s;
        for (int y = 0; y <= 90; y += 15)
            s += QStringLiteral("\t\t<line x1='1440' y1='%1' x2='1450' y2='%1' style=\"stroke-width:2\"/>").arg(y);
        s += QLatin1String("</g>");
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
                                        "event_type=7 ORDER BY event_time"),
                         QStringLiteral(":unit_id"), selection.id, from, to))
        return QString();

    QString sections;
    QDate day;
    qint64 dayStart = 0;
    qint64 previousTime = -1;
    bool chartOpen = false;

    auto closeChart = [&] {
        if (!chartOpen)
            return;
        const qint64 y = limit / 2;
        sections +=
            QStringLiteral("<line x1='0' y1='%1' x2='1440' y2='%1' style=\"stroke:rgb(255,0,0);stroke-width:1\"/>")
                .arg(y);
        sections += speedChartTail();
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
            appendSvgOpen(sections, 900, 135);
            sections += QLatin1String("<g transform='translate(10,0)'>");
            sections +=
                QLatin1String("<g transform='scale(0.5,-1) translate(0,-100)' style='stroke:black;stroke-width:1;'>");
            chartOpen = true;
        }
        if (t == previousTime)
            continue;
        previousTime = t;
        const int v = halfMeanSpeed(query.value(1).toByteArray());
        if (v != 0) {
            const qint64 minute = (t - dayStart) * 1440 / 86400;
            sections += QLatin1String("<line x1='");
            appendNumber(sections, minute);
            sections += QLatin1String("' y1='0' x2='");
            appendNumber(sections, minute);
            sections += QLatin1String("' y2='");
            appendNumber(sections, v);
            sections += QLatin1String("'/>");
        }
    }
    closeChart();

    if (sections.isEmpty())
        return QString();
    QString body = QStringLiteral("<h1>Отчёт о скоростном режиме автомобиля %1 %2</h1>")
                       .arg(html(selection.displayText), periodText(from, to));
    body += sections;
    return body;
}
