// The infringements of all drivers and the driver's letter.

#include "fleetreports.h"
#include "compliancereport.h"
#include "fleetutil.h"
#include "reportutil.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

using namespace compliance;
using namespace fleetutil;
using reportutil::html;

namespace {

// "9 ч 30 мин", "45 мин", "10 ч" for the letter.
QString plainDuration(qint64 minutes)
{
    const qint64 h = minutes / 60;
    const qint64 m = minutes % 60;
    if (h == 0)
        return QStringLiteral("%1 мин").arg(m);
    if (m == 0)
        return QStringLiteral("%1 ч").arg(h);
    return QStringLiteral("%1 ч %2 мин").arg(h).arg(m);
}

// The groups of the report, in order: MSI, VSI, SI, MI, then working time
// (Directive 2002/15/EC, which has no severity classes of its own).
constexpr int kGroups = 5;
constexpr int kWorkingTimeGroup = 4;

int groupOf(const Infringement &i)
{
    if (i.regulation == Regulation::WorkingTime)
        return kWorkingTimeGroup;
    return 3 - int(i.severity);
}

QString groupName(int group)
{
    if (group == kWorkingTimeGroup)
        return QStringLiteral("Рабочее время (Директива 2002/15/ЕС)");
    return complianceSeverityName(Severity(3 - group));
}

QString groupShortName(int group)
{
    static const char *const names[kGroups] = {"MSI", "VSI", "SI", "MI", "Раб. время"};
    return QString::fromUtf8(names[group]);
}

QString driverHeading(const FleetDriver &d)
{
    return driverEntryText(d.fullname, d.card);
}

bool hasData(const FleetCheck &c)
{
    return !c.result.days.empty() || !c.result.weeks.empty() || !c.result.infringements.empty() ||
           !c.result.workingTime.empty();
}

// "ст. 6(1)" with the act for the rules other than 561/2006.
QString articleText(const Infringement &i)
{
    const QString article = QStringLiteral("ст. %1").arg(QString::fromStdString(i.article));
    switch (i.regulation) {
    case Regulation::Aetr:
        return article + QStringLiteral(" ЕСТР");
    case Regulation::WorkingTime:
        return article + QStringLiteral(" Директивы 2002/15/ЕС");
    case Regulation::Eu561:
        break;
    }
    return article;
}

} // namespace

QList<FleetDriver> fleetDrivers()
{
    QList<FleetDriver> drivers;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT human_id, fullname, cardnumber FROM humans ORDER BY cardnumber")))
        return drivers;
    while (q.next())
        drivers.append({q.value(0).toInt(), q.value(2).toString(), q.value(1).toString()});
    return drivers;
}

FleetDriver fleetDriver(int humanId)
{
    FleetDriver d;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT fullname, cardnumber FROM humans WHERE human_id = :human_id")))
        return d;
    q.bindValue(QStringLiteral(":human_id"), humanId);
    if (!q.exec() || !q.next())
        return d;
    d.id = humanId;
    d.fullname = q.value(0).toString();
    d.card = q.value(1).toString();
    return d;
}

QList<FleetCheck> checkDrivers(const QList<FleetDriver> &drivers, const QDate &from, const QDate &to,
                               const DriverCheck &how)
{
    QList<FleetCheck> checks;
    checks.reserve(drivers.size());
    for (const FleetDriver &d : drivers)
        checks.append({d, checkDriver(d.id, from, to, how)});
    return checks;
}

std::vector<const Infringement *> orderedInfringements(const CheckResult &result)
{
    std::vector<const Infringement *> all;
    for (const Infringement &i : result.infringements)
        all.push_back(&i);
    for (const Infringement &i : result.workingTime)
        all.push_back(&i);
    std::stable_sort(all.begin(), all.end(), [](const Infringement *a, const Infringement *b) {
        return groupOf(*a) < groupOf(*b) || (groupOf(*a) == groupOf(*b) && a->at < b->at);
    });
    return all;
}

// ---- Infringements of all drivers ------------------------------------------

QStringList infringementCsvHeader()
{
    return {QStringLiteral("card"),       QStringLiteral("name"),      QStringLiteral("rule"),
            QStringLiteral("article"),    QStringLiteral("severity"),  QStringLiteral("start"),
            QStringLiteral("end"),        QStringLiteral("value_min"), QStringLiteral("limit_min"),
            QStringLiteral("conditional")};
}

QStringList infringementCsvCells(const FleetDriver &driver, const Infringement &i)
{
    return {
        csvTextCell(driver.card),
        csvTextCell(driver.fullname),
        csvNumberCell(QString::fromStdString(i.rule)),
        csvNumberCell(QString::fromStdString(i.article)),
        csvNumberCell(i.regulation == Regulation::WorkingTime ? QString() : QLatin1String(severityName(i.severity))),
        csvNumberCell(csvTime(i.start)),
        csvNumberCell(csvTime(i.end)),
        csvNumberCell(QString::number(i.value)),
        csvNumberCell(QString::number(i.limit)),
        csvNumberCell(i.conditional ? QStringLiteral("1") : QStringLiteral("0"))};
}

FleetReport infringementsReport(const QList<FleetCheck> &checks, const QDate &from, const QDate &to)
{
    FleetReport report(infringementCsvHeader());
    if (!reportutil::validPeriod(from, to))
        return report;

    QString totals;
    QString sections;
    int fleet[kGroups] = {};
    int fleetConditional = 0;
    int fleetAll = 0;
    int drivers = 0;
    QString rulesNote;
    for (const FleetCheck &c : checks) {
        if (!hasData(c))
            continue;
        ++drivers;
        if (c.result.rules == Rules::Aetr)
            rulesNote = QStringLiteral(" Водители, для которых заданы правила ЕСТР, проверены по ЕСТР.");
        const std::vector<const Infringement *> list = orderedInfringements(c.result);
        int counts[kGroups] = {};
        int conditional = 0;
        for (const Infringement *i : list) {
            ++counts[groupOf(*i)];
            conditional += i->conditional ? 1 : 0;
            report.csv.addRow(infringementCsvCells(c.driver, *i));
        }
        const int all = int(list.size());
        totals += QStringLiteral("<tr><td>%1</td>").arg(html(driverHeading(c.driver)));
        for (int g = 0; g < kGroups; ++g) {
            totals += QStringLiteral("<td align='right'>%1</td>").arg(counts[g]);
            fleet[g] += counts[g];
        }
        totals +=
            QStringLiteral("<td align='right'>%1</td><td align='right'><b>%2</b></td></tr>").arg(conditional).arg(all);
        fleetConditional += conditional;
        fleetAll += all;

        sections += QStringLiteral("<h2>%1</h2>").arg(html(driverHeading(c.driver)));
        if (c.result.rules == Rules::Aetr)
            sections += QStringLiteral("<p>Правила: ЕСТР.</p>");
        if (all == 0) {
            sections += QStringLiteral("<p>Нарушений не обнаружено.</p>");
            continue;
        }
        for (int g = 0; g < kGroups; ++g) {
            if (counts[g] == 0)
                continue;
            sections += QStringLiteral("<h3>%1: %2</h3>").arg(html(groupName(g))).arg(counts[g]);
            sections += tableHead();
            sections += QStringLiteral("<tr><th>Правило</th><th>Статья</th><th>Начало</th><th>Конец</th>"
                                       "<th>Значение</th><th>Норма</th></tr>");
            for (const Infringement *i : list) {
                if (groupOf(*i) != g)
                    continue;
                sections +=
                    QStringLiteral("<tr><td>%1%2</td><td>%3</td><td>%4</td><td>%5</td>"
                                   "<td align='right'>%6</td><td align='right'>%7</td></tr>")
                        .arg(html(complianceRuleName(i->rule)),
                             i->conditional ? QStringLiteral(" (условно)") : QString(), html(articleText(*i)),
                             shownTime(i->start), shownTime(i->end), minutesText(i->value), minutesText(i->limit));
            }
            sections += QStringLiteral("</table>");
        }
        sections += QStringLiteral("<p>Всего нарушений у водителя: <b>%1</b>%2</p>")
                        .arg(all)
                        .arg(conditional ? QStringLiteral(", из них условных: %1").arg(conditional) : QString());
    }
    if (drivers == 0)
        return FleetReport(infringementCsvHeader());

    QString out =
        QStringLiteral("<h1>Нарушения режима труда и отдыха всех водителей %1</h1>").arg(html(periodText(from, to)));
    out += QStringLiteral("<p>Регламент (ЕС) № 561/2006 и Директива 2002/15/ЕС (рабочее время); степени тяжести по "
                          "Регламенту (ЕС) 2016/403, приложение I.%1 Условное нарушение — нарушение, только если "
                          "не выполнено условие, которое данные тахографа не показывают. Время — UTC.</p>")
               .arg(rulesNote);
    out += QStringLiteral("<p>Водителей с данными за период: <b>%1</b>; нарушений всего: <b>%2</b></p>")
               .arg(drivers)
               .arg(fleetAll);
    out += tableHead();
    out += QStringLiteral("<tr><th>Водитель</th>");
    for (int g = 0; g < kGroups; ++g)
        out += QStringLiteral("<th>%1</th>").arg(html(groupShortName(g)));
    out += QStringLiteral("<th>Условные</th><th>Всего</th></tr>");
    out += totals;
    out += QStringLiteral("<tr><td><b>Итого по парку</b></td>");
    for (int g = 0; g < kGroups; ++g)
        out += QStringLiteral("<td align='right'><b>%1</b></td>").arg(fleet[g]);
    out += QStringLiteral("<td align='right'><b>%1</b></td><td align='right'><b>%2</b></td></tr></table>")
               .arg(fleetConditional)
               .arg(fleetAll);
    out += sections;
    report.body = out;
    return report;
}

// ---- The driver's letter ---------------------------------------------------

QString infringementRequirementText(const Infringement &i)
{
    const std::string &r = i.rule;
    if (r == "daily_driving")
        return QStringLiteral("Ежедневное время вождения не должно превышать 9 часов; не более двух раз в неделю "
                              "его можно продлить до 10 часов.");
    if (r == "weekly_driving")
        return QStringLiteral("Еженедельное время вождения не должно превышать 56 часов.");
    if (r == "fortnightly_driving")
        return QStringLiteral("Суммарное время вождения за любые две недели подряд не должно превышать 90 часов.");
    if (r == "break")
        return QStringLiteral("После 4 ч 30 мин вождения нужен перерыв не менее 45 минут; его можно разделить на "
                              "перерыв не менее 15 минут и следующий за ним перерыв не менее 30 минут.");
    if (r == "daily_rest")
        return QStringLiteral("В течение 24 часов после окончания предыдущего ежедневного или еженедельного отдыха "
                              "нужно полностью использовать новый ежедневный отдых: не менее 11 часов (или 3 часа и "
                              "затем 9 часов); между двумя еженедельными отдыхами не более трёх раз — не менее "
                              "9 часов.");
    if (r == "multi_manning_rest")
        return QStringLiteral("При работе экипажем каждый водитель в течение 30 часов после окончания "
                              "предыдущего отдыха должен использовать новый ежедневный отдых не менее 9 часов.");
    if (r == "weekly_rest")
        return QStringLiteral("Еженедельный отдых начинается не позднее, чем через шесть 24-часовых периодов после "
                              "окончания предыдущего; он длится не менее 45 часов, сокращённый — не менее 24 часов, "
                              "и за две недели подряд нужен хотя бы один полный.");
    if (r == "weekly_rest_compensation")
        return QStringLiteral("Сокращение еженедельного отдыха нужно возместить таким же отдыхом, взятым целиком "
                              "до конца третьей недели после недели сокращения, вместе с другим отдыхом не менее "
                              "9 часов.");
    if (r == "wtd_weekly_max")
        return QStringLiteral("Рабочее время (вождение и другая работа) не должно превышать 60 часов в неделю.");
    if (r == "wtd_average")
        return QStringLiteral("Рабочее время в среднем за учётный период не должно превышать 48 часов в неделю.");
    if (r == "wtd_break")
        return QStringLiteral("Нельзя работать более 6 часов подряд без перерыва. При рабочем времени от 6 до 9 часов "
                              "перерывы в сумме не менее 30 минут, более 9 часов — не менее 45 минут; перерыв можно "
                              "делить на части не менее 15 минут.");
    if (r == "wtd_night")
        return QStringLiteral("Если выполняется ночная работа, рабочее время не должно превышать 10 часов за каждые "
                              "24 часа.");
    return QStringLiteral("Норма: %1.").arg(plainDuration(i.limit));
}

namespace {

// "Превышение на 1 ч 15 мин" or "Не хватило 30 мин" of a value against its limit.
QString byHowMuch(const Infringement &i)
{
    if (i.value > i.limit)
        return QStringLiteral("%1 при норме не более %2: превышение на %3")
            .arg(plainDuration(i.value), plainDuration(i.limit), plainDuration(i.value - i.limit));
    return QStringLiteral("%1 при норме не менее %2: недостаёт %3")
        .arg(plainDuration(i.value), plainDuration(i.limit), plainDuration(i.limit - i.value));
}

void appendLetter(QString &out, const FleetCheck &c, const QDate &from, const QDate &to, const CompanyInfo &company)
{
    const QString name = driverHeading(c.driver);
    // A new driver starts on a page of his own.
    out += QStringLiteral("<h1 class='newpage'>Уведомление водителю о нарушениях режима труда и отдыха</h1>");
    QString from_;
    if (!company.name.trimmed().isEmpty())
        from_ += QStringLiteral("<b>%1</b>").arg(html(company.name.trimmed()));
    if (!company.address.trimmed().isEmpty())
        from_ += QStringLiteral("<br />%1").arg(html(company.address.trimmed()));
    if (!from_.isEmpty())
        out += QStringLiteral("<p>%1</p>").arg(from_);
    out += QStringLiteral("<p>Водитель: <b>%1</b><br />Период: %2</p>").arg(html(name), html(periodText(from, to)));
    out +=
        QStringLiteral("<p>По данным Вашей карты водителя и бортовых устройств за этот период установлены "
                       "следующие нарушения %1 (время указано по UTC). Просим ознакомиться с ними и дать "
                       "письменное объяснение.</p>")
            .arg(c.result.rules == Rules::Aetr ? QStringLiteral("ЕСТР") : QStringLiteral("Регламента (ЕС) № 561/2006"));
    int n = 0;
    for (const Infringement *p : orderedInfringements(c.result)) {
        const Infringement &i = *p;
        ++n;
        out += QStringLiteral("<p><b>%1. %2</b> — %3, %4<br />Когда: с %5 по %6<br />Насколько: %7<br />"
                              "Что требуется: %8%9</p>")
                   .arg(n)
                   .arg(html(complianceRuleName(i.rule)),
                        html(groupOf(i) == kWorkingTimeGroup ? groupName(kWorkingTimeGroup)
                                                             : complianceSeverityName(i.severity)),
                        html(articleText(i)), shownTime(i.start), shownTime(i.end), html(byHowMuch(i)),
                        html(infringementRequirementText(i)),
                        i.conditional ? QStringLiteral("<br />Условное нарушение: это нарушение, только если оба "
                                                       "сокращённых еженедельных отдыха использованы в стране, где "
                                                       "находится предприятие, или в стране проживания водителя; по "
                                                       "данным тахографа это не установлено.")
                                      : QString());
    }
    out += QStringLiteral("<p><b>Объяснение водителя:</b></p>");
    out += QStringLiteral("<table class='lines' width='100%' cellspacing='0' cellpadding='0'>");
    for (int k = 0; k < 8; ++k)
        out += QStringLiteral("<tr><td style='border-bottom: 1px solid #000; height: 9mm'>&nbsp;</td></tr>");
    out += QStringLiteral("</table>");
    out +=
        QStringLiteral("<table class='signatures' width='100%' cellspacing='0' cellpadding='6'>"
                       "<tr><td width='34%'>Водитель</td><td width='33%'>Подпись ____________________</td>"
                       "<td width='33%'>Дата ______________</td></tr>"
                       "<tr><td>Руководитель</td><td>Подпись ____________________</td><td>Дата ______________</td></tr>"
                       "</table>");
}

} // namespace

QString driverLettersBody(const QList<FleetCheck> &checks, const QDate &from, const QDate &to,
                          const CompanyInfo &company)
{
    if (!reportutil::validPeriod(from, to))
        return QString();
    QString out;
    for (const FleetCheck &c : checks) {
        if (c.result.infringements.empty() && c.result.workingTime.empty())
            continue;
        appendLetter(out, c, from, to, company);
    }
    return out;
}
