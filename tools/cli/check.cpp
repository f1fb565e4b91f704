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
    "                          [--json] [--multi-manning] [--sqlite ПУТЬ]\n"
    "\n"
    "Проверяет время управления, перерывы и отдых водителя за период с --from по\n"
    "--to включительно (дни по UTC) по Регламенту (ЕС) № 561/2006 и выводит смены,\n"
    "недели и нарушения со степенью тяжести по Регламенту (ЕС) 2016/403.\n"
    "\n"
    "  --driver НОМЕР_КАРТЫ  водитель по номеру карты водителя\n"
    "  --all                 все водители базы данных, по строке на водителя\n"
    "  --from, --to          первый и последний день периода\n"
    "  --json                вывести объект JSON (для --all: список водителей)\n"
    "  --multi-manning       считать все смены работой экипажем\n"
    "  --sqlite ПУТЬ         база данных SQLite (иначе база данных из options.ini)\n"
    "\n"
    "Время без данных считается отдыхом; сколько его принято, выводится.\n"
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

QString severityCounts(const CheckResult &r)
{
    int counts[4] = {0, 0, 0, 0};
    for (const Infringement &i : r.infringements)
        ++counts[int(i.severity)];
    return QStringLiteral("MSI %1, VSI %2, SI %3, MI %4").arg(counts[3]).arg(counts[2]).arg(counts[1]).arg(counts[0]);
}

void printText(const QString &name, const QDate &from, const QDate &to, const CheckResult &r)
{
    QString out = QStringLiteral("Нарушения режима труда и отдыха: %1 %2\n").arg(name, periodText(from, to));
    out += QStringLiteral("Время без данных, принятое за отдых: %1\n").arg(duration(r.unknown));
    out += QStringLiteral("Нарушений: %1 (%2)\n").arg(r.infringements.size()).arg(severityCounts(r));
    for (const Severity s : {Severity::MSI, Severity::VSI, Severity::SI, Severity::MI}) {
        bool heading = false;
        for (const Infringement &i : r.infringements) {
            if (i.severity != s)
                continue;
            if (!heading) {
                out += QStringLiteral("\n%1:\n").arg(complianceSeverityName(s));
                heading = true;
            }
            out += QStringLiteral("  %1  %2 (ст. %3, %4)  %5 при норме %6  [%7 – %8]\n")
                       .arg(timeText(i.at), complianceRuleName(i.rule), QString::fromStdString(i.article),
                            QString::fromStdString(i.rule), duration(qint64(i.value) * 60),
                            duration(qint64(i.limit) * 60), timeText(i.start), timeText(i.end));
        }
    }
    if (!r.notices.empty()) {
        out += QStringLiteral("\nТребует проверки:\n");
        for (const Notice &n : r.notices)
            out += QStringLiteral("  %1 – %2  %3 (%4)\n")
                       .arg(timeText(n.start), timeText(n.end), QString::fromStdString(n.code),
                            complianceRuleName(n.rule));
    }
    out +=
        QStringLiteral("\nСмены (начало, конец, вождение, работа, готовность, перерывы, неизвестное, отдых после):\n");
    for (const DutyDay &d : r.days) {
        out += QStringLiteral("  %1  %2  %3  %4  %5  %6  %7  %8%9\n")
                   .arg(timeText(d.start), timeText(d.end), duration(d.driving), duration(d.work),
                        duration(d.availability), duration(d.rest), duration(d.unknown),
                        d.restKind == RestKind::Open ? QStringLiteral("-") : duration(d.restLength),
                        d.multiManning ? QStringLiteral("  экипаж") : QString());
    }
    out += QStringLiteral("\nНедели (начало, вождение, работа, готовность, отдых, неизвестное):\n");
    for (const FixedWeek &w : r.weeks) {
        out += QStringLiteral("  %1  %2  %3  %4  %5  %6\n")
                   .arg(QDateTime::fromSecsSinceEpoch(w.start, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy")),
                        duration(w.driving), duration(w.work), duration(w.availability), duration(w.rest),
                        duration(w.unknown));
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
    QString driver, fromText, toText, sqlitePath;
    bool haveDriver = false, haveFrom = false, haveTo = false, haveSqlite = false;
    bool all = false, json = false, forceCrew = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        struct Valued
        {
            const char *name;
            QString *value;
            bool *seen;
        };
        const Valued valued[] = {{"--driver", &driver, &haveDriver},
                                 {"--from", &fromText, &haveFrom},
                                 {"--to", &toText, &haveTo},
                                 {"--sqlite", &sqlitePath, &haveSqlite}};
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

    QString error;
    if (!cliOpenDatabase(sqlitePath, &error, false)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }
    const MultiManning mm = forceCrew ? MultiManning::Always : MultiManning::Detect;

    if (!all) {
        const int id = findDriverByCardNumber(driver);
        if (id == -1) {
            cliErr(QStringLiteral("Водитель с номером карты «%1» не найден в базе данных\n").arg(driver.trimmed()));
            return 1;
        }
        const CheckResult r = checkDriver(id, from, to, mm);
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
        const CheckResult r = checkDriver(d.id, from, to, mm);
        if (json) {
            int counts[4] = {0, 0, 0, 0};
            for (const Infringement &i : r.infringements)
                ++counts[int(i.severity)];
            list.append(QJsonObject{{QStringLiteral("driver"), d.card},
                                    {QStringLiteral("name"), d.name},
                                    {QStringLiteral("days"), int(r.days.size())},
                                    {QStringLiteral("unknown_minutes"), int(r.unknown / 60)},
                                    {QStringLiteral("infringements"), int(r.infringements.size())},
                                    {QStringLiteral("MSI"), counts[3]},
                                    {QStringLiteral("VSI"), counts[2]},
                                    {QStringLiteral("SI"), counts[1]},
                                    {QStringLiteral("MI"), counts[0]}});
        } else {
            cliOut(QStringLiteral("%1\t%2\tсмен %3\tнарушений %4 (%5)\tбез данных %6\n")
                       .arg(d.card, d.name)
                       .arg(r.days.size())
                       .arg(r.infringements.size())
                       .arg(severityCounts(r), duration(r.unknown)));
        }
    }
    if (json) {
        printJson(QJsonObject{{QStringLiteral("from"), from.toString(QStringLiteral("yyyy-MM-dd"))},
                              {QStringLiteral("to"), to.toString(QStringLiteral("yyyy-MM-dd"))},
                              {QStringLiteral("drivers"), list}});
    }
    return 0;
}
