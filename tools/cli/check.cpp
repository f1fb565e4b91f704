// drovana-cli check: driving and rest times of a driver against Regulation
// (EC) No 561/2006, as text or JSON; --all gives one line per driver.

#include "clicommon.h"

#include "compliancereport.h"
#include "reports.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

using namespace compliance;

namespace {

const char *const checkUsage =
    "Использование: drovana-cli check (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг --to дд.ММ.гггг\n"
    "                          [--json] [--multi-manning] [--rules eu|aetr]\n"
    "                          [--wtd-period 4m|6m|17w] [--night ЧЧ:ММ-ЧЧ:ММ] [--sqlite ПУТЬ]\n"
    "\n"
    "Проверяет время вождения, перерывы и отдых водителя за период с --from по\n"
    "--to включительно (дни по UTC) по Регламенту (ЕС) № 561/2006 или по ЕСТР и\n"
    "выводит смены, недели и нарушения со степенью тяжести по Регламенту (ЕС)\n"
    "2016/403, а также рабочее время по Директиве 2002/15/ЕС (без степени тяжести).\n"
    "\n"
    "  --driver НОМЕР_КАРТЫ  водитель по номеру карты водителя\n"
    "  --all                 все водители базы данных, по строке на водителя\n"
    "  --from, --to          первый и последний день периода\n"
    "  --json                вывести объект JSON (для --all: список водителей)\n"
    "  --multi-manning       считать все смены работой экипажем\n"
    "  --rules eu|aetr       правила: eu — Регламент (ЕС) № 561/2006, aetr — ЕСТР\n"
    "                        (иначе правила, выбранные для водителя в окне программы;\n"
    "                        по умолчанию eu)\n"
    "  --wtd-period ПЕРИОД   период для среднего рабочего времени 48 ч в неделю:\n"
    "                        Nm — календарные периоды по N месяцев с 1 января\n"
    "                        (N = 1, 2, 3, 4, 6), Nw — скользящие N недель (1–26);\n"
    "                        по умолчанию из options.ini, иначе 4m\n"
    "  --night ЧЧ:ММ-ЧЧ:ММ   ночное время (UTC, не меньше 4 ч между 00:00 и 07:00);\n"
    "                        по умолчанию из options.ini, иначе 00:00-04:00\n"
    "  --sqlite ПУТЬ         база данных SQLite (иначе база данных из options.ini)\n"
    "\n"
    "Время без данных считается отдыхом; сколько его принято, выводится. Условное\n"
    "нарушение (два сокращённых еженедельных отдыха подряд без сведений о том, где\n"
    "они были) — не нарушение, если оба отдыха были за пределами страны регистрации\n"
    "предприятия; оно считается отдельно.\n"
    "\n"
    "Код завершения: 0 проверка выполнена (есть нарушения или нет); 1 неизвестный\n"
    "водитель или ошибка базы данных; 2 неверные параметры.\n";

int usageError(const QString &message)
{
    cliErr(message + QLatin1Char('\n'));
    cliErr(QString::fromUtf8(checkUsage));
    return 2;
}

QString duration(qint64 secs)
{
    const qint64 m = secs / 60;
    return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString timeText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

void printJson(const QJsonObject &o)
{
    cliOut(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
}

QString severityCounts(const InfringementCounts &c)
{
    return QStringLiteral("MSI %1, VSI %2, SI %3, MI %4")
        .arg(c.bySeverity[3])
        .arg(c.bySeverity[2])
        .arg(c.bySeverity[1])
        .arg(c.bySeverity[0]);
}

QString infringementLine(const Infringement &i)
{
    return QStringLiteral("  %1  %2 (%3, %4)  %5 при норме %6  [%7 – %8]\n")
        .arg(timeText(i.at), complianceRuleName(i.rule), complianceArticleText(i), QString::fromStdString(i.rule),
             duration(qint64(i.value) * 60), duration(qint64(i.limit) * 60), timeText(i.start), timeText(i.end));
}

void printText(const QString &name, const QDate &from, const QDate &to, const CheckResult &r)
{
    const InfringementCounts c = infringementCounts(r);
    QString out = QStringLiteral("Нарушения режима труда и отдыха: %1 %2\n").arg(name, periodText(from, to));
    out += QStringLiteral("Правила: %1\n").arg(rulesText(r.rules));
    out += QStringLiteral("Время без данных, принятое за отдых: %1\n").arg(duration(r.unknown));
    out += QStringLiteral("Нарушений: %1 (%2)\n").arg(c.definite).arg(severityCounts(c));
    out += QStringLiteral("Условных нарушений: %1\n").arg(c.conditional);
    out += QStringLiteral("Рабочее время, 2002/15/ЕС: нарушений %1\n").arg(c.workingTime);
    for (const Severity s : {Severity::MSI, Severity::VSI, Severity::SI, Severity::MI}) {
        bool heading = false;
        for (const Infringement &i : r.infringements) {
            if (i.severity != s || i.conditional)
                continue;
            if (!heading) {
                out += QStringLiteral("\n%1:\n").arg(complianceSeverityName(s));
                heading = true;
            }
            out += infringementLine(i);
        }
    }
    if (c.conditional > 0) {
        out += QStringLiteral("\nУсловные нарушения (не нарушение, если оба отдыха были за пределами страны "
                              "регистрации предприятия):\n");
        for (const Infringement &i : r.infringements) {
            if (i.conditional)
                out += infringementLine(i);
        }
    }
    if (c.workingTime > 0) {
        out += QStringLiteral("\nРабочее время, 2002/15/ЕС (%1; ночное время %2):\n")
                   .arg(workingTimePeriodText(r.workingTimeOptions), nightPeriodText(r.workingTimeOptions));
        for (const Infringement &i : r.workingTime)
            out += infringementLine(i);
    }
    if (!r.notices.empty()) {
        out += QStringLiteral("\nТребует проверки:\n");
        for (const Notice &n : r.notices)
            out += QStringLiteral("  %1 – %2  %3 (%4)\n")
                       .arg(timeText(n.start), timeText(n.end), QString::fromStdString(n.code),
                            complianceRuleName(n.rule));
    }
    out +=
        QStringLiteral("\nСмены (начало, конец, вождение, работа, готовность, перерывы, нет данных, отдых после):\n");
    for (const DutyDay &d : r.days) {
        out += QStringLiteral("  %1  %2  %3  %4  %5  %6  %7  %8%9\n")
                   .arg(timeText(d.start), timeText(d.end), duration(d.driving), duration(d.work),
                        duration(d.availability), duration(d.rest), duration(d.unknown),
                        d.restKind == RestKind::Open ? QStringLiteral("-") : duration(d.restLength),
                        d.multiManning ? QStringLiteral("  экипаж") : QString());
    }
    out += QStringLiteral("\nНедели (начало, вождение, работа, готовность, отдых, нет данных, рабочее время, "
                          "среднее за неделю):\n");
    for (const FixedWeek &w : r.weeks) {
        out += QStringLiteral("  %1  %2  %3  %4  %5  %6  %7  %8\n")
                   .arg(QDateTime::fromSecsSinceEpoch(w.start, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy")),
                        duration(w.driving), duration(w.work), duration(w.availability), duration(w.rest),
                        duration(w.unknown), duration(w.workingTime),
                        w.averageWorkingTime < 0 ? QStringLiteral("-") : duration(w.averageWorkingTime));
    }
    cliOut(out);
}

} // namespace

int cmdCheck(const QStringList &args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        cliOut(QString::fromUtf8(checkUsage));
        return 0;
    }
    QString driver, fromText, toText, sqlitePath, rulesValue, periodValue, nightValue;
    bool haveDriver = false, haveFrom = false, haveTo = false, haveSqlite = false;
    bool haveRules = false, havePeriod = false, haveNight = false;
    bool all = false, json = false, forceCrew = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        struct Valued
        {
            const char *name;
            QString *value;
            bool *seen;
        };
        const Valued valued[] = {{"--driver", &driver, &haveDriver},   {"--from", &fromText, &haveFrom},
                                 {"--to", &toText, &haveTo},           {"--sqlite", &sqlitePath, &haveSqlite},
                                 {"--rules", &rulesValue, &haveRules}, {"--wtd-period", &periodValue, &havePeriod},
                                 {"--night", &nightValue, &haveNight}};
        bool matched = false;
        for (const Valued &v : valued) {
            const QString name = QLatin1String(v.name);
            if (a != name && !a.startsWith(name + QLatin1Char('=')))
                continue;
            matched = true;
            if (*v.seen)
                return usageError(QStringLiteral("Параметр %1 указан дважды").arg(name));
            if (a == name) {
                if (i + 1 >= args.size())
                    return usageError(QStringLiteral("После %1 нужно значение").arg(name));
                *v.value = args.at(++i);
            } else {
                *v.value = a.mid(name.size() + 1);
            }
            *v.seen = true;
        }
        if (matched)
            continue;
        if (a == QLatin1String("--all"))
            all = true;
        else if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--multi-manning"))
            forceCrew = true;
        else
            return usageError(QStringLiteral("Неизвестный параметр: %1").arg(a));
    }
    if (haveDriver == all)
        return usageError(QStringLiteral("Нужно указать ровно одно из --driver и --all"));
    if (!haveFrom || !haveTo)
        return usageError(QStringLiteral("Нужно указать период: --from и --to"));
    const QString format = QStringLiteral("dd.MM.yyyy");
    const QDate from = QDate::fromString(fromText, format);
    const QDate to = QDate::fromString(toText, format);
    if (!from.isValid())
        return usageError(QStringLiteral("Неверная дата --from: %1 (нужно дд.ММ.гггг)").arg(fromText));
    if (!to.isValid())
        return usageError(QStringLiteral("Неверная дата --to: %1 (нужно дд.ММ.гггг)").arg(toText));
    if (from > to)
        return usageError(QStringLiteral("Дата --from позже даты --to"));
    // An empty path is no reason to read the database of options.ini instead.
    if (haveSqlite && sqlitePath.isEmpty())
        return usageError(QStringLiteral("После --sqlite нужен путь к файлу базы данных"));

    DriverCheck how;
    how.multiManning = forceCrew ? MultiManning::Always : MultiManning::Detect;
    if (haveRules) {
        if (!parseRules(rulesValue.toStdString(), &how.rules))
            return usageError(QStringLiteral("Неверные правила --rules: %1 (нужно eu или aetr)").arg(rulesValue));
        how.rulesGiven = true;
    }

    QString error;
    if (!cliOpenDatabase(sqlitePath, &error, false)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }
    // The settings of options.ini, then what the command line says.
    if (havePeriod || haveNight) {
        how.workingTimeGiven = true;
        how.workingTime = workingTimeOptions();
        if (havePeriod && !parseWorkingTimePeriod(periodValue, &how.workingTime))
            return usageError(
                QStringLiteral("Неверный период --wtd-period: %1 (нужно 1m, 2m, 3m, 4m, 6m или от 1w до 26w)")
                    .arg(periodValue));
        if (haveNight && !parseNightPeriod(nightValue, &how.workingTime))
            return usageError(
                QStringLiteral("Неверное ночное время --night: %1 (нужно ЧЧ:ММ-ЧЧ:ММ, не меньше 4 ч между 00:00 "
                               "и 07:00)")
                    .arg(nightValue));
    }

    if (!all) {
        const int id = findDriverByCardNumber(driver);
        if (id == -1) {
            cliErr(QStringLiteral("Водитель с номером карты «%1» не найден в базе данных\n").arg(driver.trimmed()));
            return 1;
        }
        const CheckResult r = checkDriver(id, from, to, how);
        if (json)
            printJson(complianceJson(driver.trimmed(), from, to, r));
        else
            printText(browserEntryText(ReportSelection::Driver, id), from, to, r);
        return 0;
    }

    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT human_id, fullname, cardnumber FROM humans ORDER BY cardnumber"))) {
        cliErr(QStringLiteral("Не удалось прочитать список водителей из базы данных\n"));
        return 1;
    }
    struct Driver
    {
        int id;
        QString name;
        QString card;
    };
    QList<Driver> drivers;
    while (q.next())
        drivers.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    q.finish();

    QJsonArray list;
    for (const Driver &d : drivers) {
        const CheckResult r = checkDriver(d.id, from, to, how);
        const InfringementCounts c = infringementCounts(r);
        if (json) {
            list.append(QJsonObject{{QStringLiteral("driver"), d.card},
                                    {QStringLiteral("name"), d.name},
                                    {QStringLiteral("rules"), QLatin1String(rulesId(r.rules))},
                                    {QStringLiteral("days"), int(r.days.size())},
                                    {QStringLiteral("unknown_minutes"), int(r.unknown / 60)},
                                    {QStringLiteral("infringements"), c.definite},
                                    {QStringLiteral("MSI"), c.bySeverity[3]},
                                    {QStringLiteral("VSI"), c.bySeverity[2]},
                                    {QStringLiteral("SI"), c.bySeverity[1]},
                                    {QStringLiteral("MI"), c.bySeverity[0]},
                                    {QStringLiteral("conditional"), c.conditional},
                                    {QStringLiteral("working_time"), c.workingTime}});
        } else {
            cliOut(QStringLiteral("%1\t%2\tсмен %3\tнарушений %4 (%5)\tусловных %6\tрабочее время %7\tбез данных %8\n")
                       .arg(d.card, d.name)
                       .arg(r.days.size())
                       .arg(c.definite)
                       .arg(severityCounts(c))
                       .arg(c.conditional)
                       .arg(c.workingTime)
                       .arg(duration(r.unknown)));
        }
    }
    if (json) {
        printJson(QJsonObject{{QStringLiteral("from"), from.toString(QStringLiteral("yyyy-MM-dd"))},
                              {QStringLiteral("to"), to.toString(QStringLiteral("yyyy-MM-dd"))},
                              {QStringLiteral("drivers"), list}});
    }
    return 0;
}
