// Working time of the drivers (Directive 2002/15/EC) per fixed week.

#include "fleetreports.h"
#include "fleetutil.h"
#include "reportutil.h"

#include <QDateTime>
#include <QTimeZone>

using namespace compliance;
using namespace fleetutil;
using reportutil::html;

namespace {

QString hm(qint64 secs)
{
    return minutesText(secs / 60);
}

bool inPeriod(const FixedWeek &w, qint64 start, qint64 end)
{
    return w.start < end && w.start + 7 * 86400 > start;
}

} // namespace

QString isoWeekText(qint64 weekStart)
{
    const QDate day = reportutil::utcDate(weekStart);
    int year = 0;
    const int week = day.weekNumber(&year);
    return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0'));
}

QStringList workingTimeCsvHeader()
{
    return {QStringLiteral("card"),
            QStringLiteral("name"),
            QStringLiteral("week"),
            QStringLiteral("working_min"),
            QStringLiteral("availability_min"),
            QStringLiteral("average_min"),
            QStringLiteral("night_work")};
}

FleetReport workingTimeReport(const QList<FleetCheck> &checks, const QDate &from, const QDate &to)
{
    FleetReport report(workingTimeCsvHeader());
    if (!reportutil::validPeriod(from, to))
        return report;
    const qint64 start = reportutil::dayStartUtc(from);
    const qint64 end = reportutil::dayStartUtc(to) + 86400;

    QString summary;
    QString sections;
    int drivers = 0;
    int fleetInfringements = 0;
    QString settings;
    for (const FleetCheck &c : checks) {
        QList<const FixedWeek *> weeks;
        for (const FixedWeek &w : c.result.weeks) {
            if (inPeriod(w, start, end))
                weeks.append(&w);
        }
        if (weeks.isEmpty())
            continue;
        ++drivers;
        if (settings.isEmpty())
            settings = QStringLiteral("Учётный период среднего рабочего времени: %1; ночное время: %2.")
                           .arg(workingTimePeriodText(c.result.workingTimeOptions),
                                nightPeriodText(c.result.workingTimeOptions));
        const QString name = driverEntryText(c.driver.fullname, c.driver.card);
        qint64 most = 0;
        qint64 average = -1;
        qint64 night = 0;
        sections += QStringLiteral("<h2>%1</h2>").arg(html(name));
        sections += tableHead();
        sections += QStringLiteral("<tr><th>Неделя</th><th>Дни</th><th>Рабочее время</th><th>Готовность</th>"
                                   "<th>Среднее за учётный период</th><th>Ночная работа</th></tr>");
        for (const FixedWeek *w : weeks) {
            most = std::max<qint64>(most, w->workingTime);
            average = w->averageWorkingTime;
            night += w->nightWork;
            const bool over = w->workingTime > 60 * 3600;
            sections +=
                QStringLiteral(
                    "<tr><td nowrap>%1</td><td nowrap>%2 – %3</td><td align='right'>%4</td><td align='right'>%5"
                    "</td><td align='right'>%6</td><td align='right'>%7</td></tr>")
                    .arg(isoWeekText(w->start), reportutil::utcDate(w->start).toString(QStringLiteral("dd.MM.yyyy")),
                         reportutil::utcDate(w->start + 6 * 86400).toString(QStringLiteral("dd.MM.yyyy")),
                         over ? QStringLiteral("<b>%1</b>").arg(hm(w->workingTime)) : hm(w->workingTime),
                         hm(w->availability),
                         w->averageWorkingTime < 0 ? QStringLiteral("—") : hm(w->averageWorkingTime), hm(w->nightWork));
            report.csv.addRow(
                {csvTextCell(c.driver.card), csvTextCell(c.driver.fullname), csvNumberCell(isoWeekText(w->start)),
                 csvNumberCell(QString::number(w->workingTime / 60)),
                 csvNumberCell(QString::number(w->availability / 60)),
                 csvNumberCell(w->averageWorkingTime < 0 ? QString() : QString::number(w->averageWorkingTime / 60)),
                 csvNumberCell(QString::number(w->nightWork / 60))});
        }
        sections += QStringLiteral("</table>");
        int count = 0;
        QString rows;
        for (const Infringement &i : c.result.workingTime) {
            ++count;
            rows += QStringLiteral("<tr><td>%1</td><td>ст. %2</td><td>%3</td><td>%4</td><td align='right'>%5</td>"
                                   "<td align='right'>%6</td></tr>")
                        .arg(html(complianceRuleName(i.rule)), html(QString::fromStdString(i.article)),
                             shownTime(i.start), shownTime(i.end), hm(qint64(i.value) * 60), hm(qint64(i.limit) * 60));
        }
        fleetInfringements += count;
        if (count > 0) {
            sections += QStringLiteral("<h3>Нарушения Директивы 2002/15/ЕС: %1</h3>").arg(count);
            sections += tableHead();
            sections += QStringLiteral("<tr><th>Правило</th><th>Статья</th><th>Начало</th><th>Конец</th>"
                                       "<th>Значение</th><th>Норма</th></tr>");
            sections += rows;
            sections += QStringLiteral("</table>");
        } else {
            sections += QStringLiteral("<p>Нарушений Директивы 2002/15/ЕС нет.</p>");
        }
        summary += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td>"
                                  "<td align='right'>%4</td><td align='right'>%5</td><td align='right'>%6</td></tr>")
                       .arg(html(name))
                       .arg(weeks.size())
                       .arg(hm(most), average < 0 ? QStringLiteral("—") : hm(average), hm(night))
                       .arg(count);
    }
    if (drivers == 0)
        return report;
    QString out = QStringLiteral("<h1>Рабочее время водителей %1</h1>").arg(html(periodText(from, to)));
    out += QStringLiteral("<p>Директива 2002/15/ЕС: рабочее время — вождение и другая работа, не более 60 ч в "
                          "неделю и в среднем не более 48 ч в неделю за учётный период; готовность рабочим временем "
                          "не считается. Недели — фиксированные, с понедельника (ISO). %1 Время — UTC.</p>")
               .arg(html(settings));
    if (drivers > 1 || checks.size() > 1) {
        out += tableHead();
        out += QStringLiteral("<tr><th>Водитель</th><th>Недель</th><th>Наибольшее за неделю</th><th>Среднее</th>"
                              "<th>Ночная работа</th><th>Нарушений</th></tr>");
        out += summary;
        out += QStringLiteral("<tr><td><b>Итого по парку</b></td><td></td><td></td><td></td><td></td>"
                              "<td align='right'><b>%1</b></td></tr></table>")
                   .arg(fleetInfringements);
    }
    out += sections;
    report.body = out;
    return report;
}
