#include "clicommon.h"

#include "activitycsv.h"
#include "reports.h"

#include "fleetreport.h"
#include "reportoutput.h"

#include <QDate>

namespace {

const char *const reportUsage =
    "Использование: drovana-cli report activity|speed|events (--driver НОМЕР_КАРТЫ | --vehicle ИМЯ)\n"
    "                          --from дд.ММ.гггг --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ]\n"
    "                          [--csv ФАЙЛ] [--sqlite ПУТЬ]\n"
    "       drovana-cli report activity --all-drivers --from дд.ММ.гггг --to дд.ММ.гггг\n"
    "                          --csv ФАЙЛ [--sqlite ПУТЬ]\n"
    "\n"
    "Строит отчёт по деятельности (activity), по скоростному режиму (speed) или\n"
    "по событиям и ошибкам (events) за период с --from по --to включительно и\n"
    "выводит документ HTML в кодировке UTF-8 в ФАЙЛ или на стандартный вывод.\n"
    "Документ тот же, что показывает и сохраняет программа: заголовок, отчёт, конец.\n"
    "\n"
    "  --driver НОМЕР_КАРТЫ  водитель по номеру карты водителя\n"
    "  --vehicle ИМЯ         автомобиль по регистрационному номеру\n"
    "  --from, --to          первый и последний день периода (дни по UTC)\n"
    "  --out ФАЙЛ            записать отчёт в ФАЙЛ (иначе на стандартный вывод)\n"
    "  --pdf ФАЙЛ            записать отчёт в PDF (A4, страницы пронумерованы), как\n"
    "                        «Сохранить PDF» программы; без --out HTML не выводится\n"
    "  --csv ФАЙЛ            отчёт по деятельности водителя: таблица для электронных\n"
    "                        таблиц (UTF-8 с BOM, ';'), строка на водителя и день UTC:\n"
    "                        date;card;name;driving;work;availability;rest;unknown;\n"
    "                        manual;vehicles;distance_km (минуты; без --out HTML не\n"
    "                        выводится)\n"
    "  --all-drivers         таблица --csv по всем водителям базы данных\n"
    "  --sqlite ПУТЬ         база данных SQLite (иначе база данных из options.ini)\n"
    "\n"
    "Водитель или автомобиль называется в отчёте так же, как в списке программы:\n"
    "\"Фамилия Имя (номер карты)\" или регистрационный номер. Выбранным днём\n"
    "календаря считается день --from. Отчёт по скоростному режиму строится только\n"
    "для автомобилей.\n"
    "\n"
    "Код завершения: 0 отчёт записан; 1 нет данных за период (сообщение на\n"
    "стандартный поток ошибок), неизвестный водитель или автомобиль, ошибка базы\n"
    "данных или файла; 2 неверные параметры.\n"
    "\n"
    "Отчёты по парку (infringements, letter, without-card, card-vs-unit,\n"
    "working-time): drovana-cli report infringements --help.\n";

int usageError(const QString &message)
{
    cliErr(message + QLatin1Char('\n'));
    cliErr(QString::fromUtf8(reportUsage));
    return 2;
}

// "--name VALUE" or "--name=VALUE" at args[i]; advances i past it.
bool takeValue(const QStringList &args, qsizetype &i, const QString &name, QString *value, QString *error)
{
    const QString &a = args.at(i);
    if (a == name) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("После %1 нужно значение").arg(name);
            return false;
        }
        *value = args.at(i + 1);
        i += 2;
        return true;
    }
    *value = a.mid(name.size() + 1);
    i += 1;
    return true;
}

} // namespace

int cmdReport(const QStringList &args)
{
    if (const QString fleet = fleetReportType(args); !fleet.isEmpty())
        return cmdFleetReport(fleet, args);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        cliOut(QString::fromUtf8(reportUsage));
        return 0;
    }

    QString type;
    QString driver;
    QString vehicle;
    QString fromText;
    QString toText;
    QString outPath;
    QString pdfPath;
    QString sqlitePath;
    bool haveDriver = false;
    bool haveVehicle = false;
    bool haveOut = false;
    bool havePdf = false;
    QString csvPath;
    bool haveCsv = false;
    bool allDrivers = false;

    struct Option
    {
        const char *name;
        QString *value;
        bool *seen;
    };
    bool seenFrom = false;
    bool seenTo = false;
    bool seenSqlite = false;
    const Option options[] = {
        {"--driver", &driver, &haveDriver}, {"--vehicle", &vehicle, &haveVehicle},
        {"--from", &fromText, &seenFrom},   {"--to", &toText, &seenTo},
        {"--out", &outPath, &haveOut},      {"--sqlite", &sqlitePath, &seenSqlite},
        {"--pdf", &pdfPath, &havePdf},      {"--csv", &csvPath, &haveCsv},
    };

    for (qsizetype i = 0; i < args.size();) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--all-drivers")) {
            if (allDrivers)
                return usageError(QStringLiteral("Параметр --all-drivers указан дважды"));
            allDrivers = true;
            ++i;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            if (!type.isEmpty())
                return usageError(QStringLiteral("Лишний параметр: %1").arg(a));
            type = a;
            ++i;
            continue;
        }
        const Option *match = nullptr;
        for (const Option &o : options) {
            const QString name = QLatin1String(o.name);
            if (a == name || a.startsWith(name + QLatin1Char('='))) {
                match = &o;
                break;
            }
        }
        if (!match)
            return usageError(QStringLiteral("Неизвестный параметр: %1").arg(a));
        if (*match->seen)
            return usageError(QStringLiteral("Параметр %1 указан дважды").arg(QLatin1String(match->name)));
        QString error;
        if (!takeValue(args, i, QLatin1String(match->name), match->value, &error))
            return usageError(error);
        *match->seen = true;
    }

    ReportType reportType;
    if (type == QLatin1String("activity"))
        reportType = ReportType::Activity;
    else if (type == QLatin1String("speed"))
        reportType = ReportType::Speed;
    else if (type == QLatin1String("events"))
        reportType = ReportType::Events;
    else if (type.isEmpty())
        return usageError(QStringLiteral("Не указан вид отчёта: activity, speed или events"));
    else
        return usageError(QStringLiteral("Неизвестный вид отчёта: %1").arg(type));

    if (allDrivers) {
        if (reportType != ReportType::Activity)
            return usageError(QStringLiteral("--all-drivers есть только у отчёта activity"));
        if (haveDriver || haveVehicle)
            return usageError(QStringLiteral("--all-drivers нельзя указать вместе с --driver или --vehicle"));
        if (!haveCsv || haveOut || havePdf)
            return usageError(QStringLiteral("С --all-drivers строится только таблица: укажите --csv ФАЙЛ"));
    } else if (haveDriver == haveVehicle) {
        return usageError(QStringLiteral("Нужно указать ровно одно из --driver и --vehicle"));
    }
    if (haveCsv && (reportType != ReportType::Activity || haveVehicle))
        return usageError(QStringLiteral("Таблица --csv строится только для отчёта activity по водителям"));
    if (!seenFrom || !seenTo)
        return usageError(QStringLiteral("Нужно указать период: --from и --to"));
    const QString dateFormat = QStringLiteral("dd.MM.yyyy");
    const QDate from = QDate::fromString(fromText, dateFormat);
    const QDate to = QDate::fromString(toText, dateFormat);
    if (!from.isValid())
        return usageError(QStringLiteral("Неверная дата --from: %1 (нужно дд.ММ.гггг)").arg(fromText));
    if (!to.isValid())
        return usageError(QStringLiteral("Неверная дата --to: %1 (нужно дд.ММ.гггг)").arg(toText));
    ReportOutputs outputs;
    outputs.out = outPath;
    outputs.haveOut = haveOut;
    outputs.pdf = pdfPath;
    outputs.havePdf = havePdf;
    outputs.csv = csvPath;
    outputs.haveCsv = haveCsv;
    if (const QString e = reportOutputsError(outputs); !e.isEmpty())
        return usageError(e);
    // An empty path is no reason to read the database of options.ini instead.
    if (seenSqlite && sqlitePath.isEmpty())
        return usageError(QStringLiteral("После --sqlite нужен путь к файлу базы данных"));
#ifndef DROVANA_HAVE_PDF
    if (havePdf) {
        cliErr(QStringLiteral("Эта сборка drovana-cli не записывает PDF\n"));
        return 1;
    }
#endif

    QString error;
    if (!cliOpenDatabase(sqlitePath, &error, false)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }

    if (allDrivers) {
        if (from > to)
            return usageError(QStringLiteral("Начало периода позже его конца"));
        return writeReportOutputs(QByteArray(), activityCsv(allDriverIds(), from, to).toUtf8(), outputs);
    }

    ReportSelection selection;
    if (haveDriver) {
        selection.kind = ReportSelection::Driver;
        selection.id = findDriverByCardNumber(driver);
        if (selection.id == -1) {
            cliErr(QStringLiteral("Водитель с номером карты «%1» не найден в базе данных\n").arg(driver.trimmed()));
            return 1;
        }
    } else {
        selection.kind = ReportSelection::Vehicle;
        selection.id = findVehicleByName(vehicle);
        if (selection.id == -1) {
            cliErr(QStringLiteral("Автомобиль с регистрационным номером «%1» не найден в базе данных\n")
                       .arg(vehicle.trimmed()));
            return 1;
        }
    }
    selection.displayText = browserEntryText(selection.kind, selection.id);
    // The program's report buttons need a day selected in the calendar; here
    // the first day of the period stands for it.
    selection.selectedDay = from;
    selection.from = from;
    selection.to = to;

    const QString body = reportBody(reportType, selection);
    if (body.isEmpty()) {
        cliErr(emptyReportText(reportType) + QLatin1Char('\n'));
        return 1;
    }

    const QByteArray csv = haveCsv ? activityCsv({selection.id}, from, to).toUtf8() : QByteArray();
    return writeReportOutputs(reportDocument(body).toUtf8(), csv, outputs);
}
