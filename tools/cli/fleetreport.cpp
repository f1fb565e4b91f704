#include "fleetreport.h"

#include "clicommon.h"
#include "reportoutput.h"

#include "dbsettings.h"
#include "fleetreports.h"
#include "reports.h"

#include <QDate>

namespace {

const char *const fleetUsage = "Использование:\n"
                               "  drovana-cli report infringements --all --from дд.ММ.гггг --to дд.ММ.гггг\n"
                               "                     [--rules eu|aetr] [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ]\n"
                               "  drovana-cli report letter (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг\n"
                               "                     --to дд.ММ.гггг [--rules eu|aetr] --pdf ФАЙЛ [--out ФАЙЛ]\n"
                               "  drovana-cli report working-time (--driver НОМЕР_КАРТЫ | --all) --from дд.ММ.гггг\n"
                               "                     --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ]\n"
                               "  drovana-cli report without-card (--vehicle ИМЯ | --all) --from дд.ММ.гггг\n"
                               "                     --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ]\n"
                               "  drovana-cli report card-vs-unit (--vehicle ИМЯ | --all) --from дд.ММ.гггг\n"
                               "                     --to дд.ММ.гггг [--out ФАЙЛ] [--pdf ФАЙЛ] [--csv ФАЙЛ]\n"
                               "  (и у всех [--sqlite ПУТЬ])\n"
                               "\n"
                               "infringements  нарушения режима труда и отдыха всех водителей: по водителю,\n"
                               "               затем по степени тяжести (MSI, VSI, SI, MI, рабочее время), с\n"
                               "               итогами по водителю и по парку; строки CSV — те же, что\n"
                               "               нарушения drovana-cli check --driver ... --json\n"
                               "letter         письмо водителю о его нарушениях за период (A4): что, когда,\n"
                               "               насколько, статья, что требует правило; место для объяснения,\n"
                               "               подписи и даты водителя и руководителя. С --all — один файл\n"
                               "               с письмом каждому водителю, у которого есть нарушения.\n"
                               "               Название и адрес организации — из options.ini (настройки\n"
                               "               программы)\n"
                               "working-time   рабочее время по Директиве 2002/15/ЕС: по фиксированным неделям\n"
                               "               (ISO) рабочее время, готовность, среднее за учётный период и\n"
                               "               ночная работа, нарушения директивы; для --all — по каждому\n"
                               "               водителю и итог по парку\n"
                               "without-card   вождение без карты: периоды, когда БУ записало вождение в\n"
                               "               слоте водителя без карты (source activity), и его события\n"
                               "               «Вождение без соответствующей карты» (source event), с\n"
                               "               водителями, чьи карты были в слоте до и после\n"
                               "card-vs-unit   карта и БУ: пробег по дням по одометру БУ и по записям\n"
                               "               использования автомобиля на картах, недостающие километры;\n"
                               "               карты, которые БУ показывает, но выгрузки которых нет;\n"
                               "               минуты, в которые карта и БУ расходятся\n"
                               "\n"
                               "  --from, --to     первый и последний день периода (дни по UTC)\n"
                               "  --rules eu|aetr  правила: eu — Регламент (ЕС) № 561/2006, aetr — ЕСТР (иначе —\n"
                               "                   правила, заданные водителю в программе)\n"
                               "  --out ФАЙЛ       записать отчёт в HTML (без --pdf и --csv — на стандартный вывод)\n"
                               "  --pdf ФАЙЛ       записать отчёт в PDF (A4, страницы пронумерованы)\n"
                               "  --csv ФАЙЛ       записать таблицу для электронных таблиц (UTF-8 с BOM, ';')\n"
                               "  --sqlite ПУТЬ    база данных SQLite (иначе база данных из options.ini)\n"
                               "\n"
                               "Время в отчётах и в CSV — UTC.\n"
                               "\n"
                               "Код завершения: 0 отчёт записан; 1 нет данных за период (сообщение на\n"
                               "стандартный поток ошибок), неизвестный водитель или автомобиль, ошибка базы\n"
                               "данных или файла; 2 неверные параметры.\n";

const QStringList fleetTypes{QStringLiteral("infringements"), QStringLiteral("letter"), QStringLiteral("working-time"),
                             QStringLiteral("without-card"), QStringLiteral("card-vs-unit")};

// Options that take a value, as drovana-cli report spells them.
const char *const valuedOptions[] = {"--driver", "--vehicle", "--from",  "--to",    "--out",
                                     "--pdf",    "--csv",     "--rules", "--sqlite"};

int usageError(const QString &message)
{
    cliErr(message + QLatin1Char('\n'));
    cliErr(QString::fromUtf8(fleetUsage));
    return 2;
}

struct Arguments
{
    QString driver, vehicle, from, to, sqlite, rules;
    bool haveDriver = false, haveVehicle = false, haveFrom = false, haveTo = false, haveSqlite = false;
    bool haveRules = false;
    bool all = false;
    ReportOutputs outputs;
};

// Parses args (the report type among them); an error text on failure.
QString parse(const QStringList &args, const QString &type, Arguments *a)
{
    struct Valued
    {
        const char *name;
        QString *value;
        bool *seen;
    };
    const Valued valued[] = {
        {"--driver", &a->driver, &a->haveDriver},
        {"--vehicle", &a->vehicle, &a->haveVehicle},
        {"--from", &a->from, &a->haveFrom},
        {"--rules", &a->rules, &a->haveRules},
        {"--to", &a->to, &a->haveTo},
        {"--sqlite", &a->sqlite, &a->haveSqlite},
        {"--out", &a->outputs.out, &a->outputs.haveOut},
        {"--pdf", &a->outputs.pdf, &a->outputs.havePdf},
        {"--csv", &a->outputs.csv, &a->outputs.haveCsv},
    };
    bool typeSeen = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            if (arg == type && !typeSeen) {
                typeSeen = true;
                continue;
            }
            return QStringLiteral("Лишний параметр: %1").arg(arg);
        }
        if (arg == QLatin1String("--all")) {
            if (a->all)
                return QStringLiteral("Параметр --all указан дважды");
            a->all = true;
            continue;
        }
        const Valued *match = nullptr;
        for (const Valued &v : valued) {
            const QString name = QLatin1String(v.name);
            if (arg == name || arg.startsWith(name + QLatin1Char('='))) {
                match = &v;
                break;
            }
        }
        if (!match)
            return QStringLiteral("Неизвестный параметр: %1").arg(arg);
        const QString name = QLatin1String(match->name);
        if (*match->seen)
            return QStringLiteral("Параметр %1 указан дважды").arg(name);
        if (arg == name) {
            if (i + 1 >= args.size())
                return QStringLiteral("После %1 нужно значение").arg(name);
            *match->value = args.at(++i);
        } else {
            *match->value = arg.mid(name.size() + 1);
        }
        *match->seen = true;
    }
    return QString();
}

bool readPeriod(const Arguments &a, QDate *from, QDate *to, QString *error)
{
    if (!a.haveFrom || !a.haveTo) {
        *error = QStringLiteral("Нужно указать период: --from и --to");
        return false;
    }
    const QString format = QStringLiteral("dd.MM.yyyy");
    *from = QDate::fromString(a.from, format);
    *to = QDate::fromString(a.to, format);
    if (!from->isValid())
        *error = QStringLiteral("Неверная дата --from: %1 (нужно дд.ММ.гггг)").arg(a.from);
    else if (!to->isValid())
        *error = QStringLiteral("Неверная дата --to: %1 (нужно дд.ММ.гггг)").arg(a.to);
    else if (*from > *to)
        *error = QStringLiteral("Дата --from позже даты --to");
    return error->isEmpty();
}

// The drivers of --driver or --all; false (with the message written) when
// the card is unknown.
bool selectedDrivers(const Arguments &a, QList<FleetDriver> *drivers)
{
    if (a.all) {
        *drivers = fleetDrivers();
        return true;
    }
    const int id = findDriverByCardNumber(a.driver);
    if (id == -1) {
        cliErr(QStringLiteral("Водитель с номером карты «%1» не найден в базе данных\n").arg(a.driver.trimmed()));
        return false;
    }
    drivers->append(fleetDriver(id));
    return true;
}

} // namespace

QString fleetReportType(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg.startsWith(QLatin1String("--"))) {
            for (const char *name : valuedOptions) {
                if (arg == QLatin1String(name)) {
                    ++i; // its value
                    break;
                }
            }
            continue;
        }
        return fleetTypes.contains(arg) ? arg : QString();
    }
    return QString();
}

int cmdFleetReport(const QString &type, const QStringList &args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        cliOut(QString::fromUtf8(fleetUsage));
        return 0;
    }
    Arguments a;
    if (const QString e = parse(args, type, &a); !e.isEmpty())
        return usageError(e);
    QDate from, to;
    QString error;
    if (!readPeriod(a, &from, &to, &error))
        return usageError(error);
    if (const QString e = reportOutputsError(a.outputs); !e.isEmpty())
        return usageError(e);
    if (a.haveSqlite && a.sqlite.isEmpty())
        return usageError(QStringLiteral("После --sqlite нужен путь к файлу базы данных"));
    DriverCheck how;
    if (a.haveRules) {
        if (!compliance::parseRules(a.rules.toStdString(), &how.rules))
            return usageError(QStringLiteral("Неверные правила --rules: %1 (нужно eu или aetr)").arg(a.rules));
        how.rulesGiven = true;
    }

    if (type == QLatin1String("without-card") || type == QLatin1String("card-vs-unit")) {
        if (a.haveVehicle == a.all)
            return usageError(QStringLiteral("Нужно указать ровно одно из --vehicle и --all"));
        if (a.haveDriver)
            return usageError(QStringLiteral("Параметр --driver не подходит к отчёту %1").arg(type));
        if (!cliOpenDatabase(a.sqlite, &error, false)) {
            cliErr(error + QLatin1Char('\n'));
            return 1;
        }
        QList<FleetVehicle> vehicles;
        if (a.all) {
            vehicles = fleetVehicles();
        } else {
            const int id = findVehicleByName(a.vehicle);
            if (id == -1) {
                cliErr(QStringLiteral("Автомобиль с регистрационным номером «%1» не найден в базе данных\n")
                           .arg(a.vehicle.trimmed()));
                return 1;
            }
            vehicles.append(fleetVehicle(id));
        }
        const bool withoutCard = type == QLatin1String("without-card");
        const FleetReport report =
            withoutCard ? withoutCardReport(vehicles, from, to) : cardVsUnitReport(vehicles, from, to);
        if (report.body.isEmpty()) {
            cliErr(withoutCard ? QStringLiteral("Нет вождения без карты за указанный период\n")
                               : QStringLiteral("Нет данных бортовых устройств за указанный период\n"));
            return 1;
        }
        return writeReportOutputs(reportDocument(report.body).toUtf8(), report.csv.toUtf8(), a.outputs);
    }

    const bool infringements = type == QLatin1String("infringements");
    const bool letter = type == QLatin1String("letter");
    const bool workingTime = type == QLatin1String("working-time");
    if (workingTime) {
        if (a.haveDriver == a.all)
            return usageError(QStringLiteral("Нужно указать ровно одно из --driver и --all"));
    } else if (infringements) {
        if (!a.all || a.haveDriver)
            return usageError(QStringLiteral("Отчёт infringements строится для всех водителей: укажите --all"));
    } else if (letter) {
        if (a.haveDriver == a.all)
            return usageError(QStringLiteral("Нужно указать ровно одно из --driver и --all"));
        if (!a.outputs.havePdf && !a.outputs.haveOut)
            return usageError(QStringLiteral("Письмо записывается в PDF: укажите --pdf ФАЙЛ"));
        if (a.outputs.haveCsv)
            return usageError(QStringLiteral("У письма нет таблицы CSV"));
    }
    if (a.haveVehicle)
        return usageError(QStringLiteral("Параметр --vehicle не подходит к отчёту %1").arg(type));

    if (!cliOpenDatabase(a.sqlite, &error, false)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }

    QList<FleetDriver> drivers;
    if (!selectedDrivers(a, &drivers))
        return 1;
    const QList<FleetCheck> checks = checkDrivers(drivers, from, to, how);
    if (infringements || workingTime) {
        const FleetReport report =
            infringements ? infringementsReport(checks, from, to) : workingTimeReport(checks, from, to);
        if (report.body.isEmpty()) {
            cliErr(a.all ? QStringLiteral("Нет данных о деятельности водителей за указанный период\n")
                         : QStringLiteral("Нет данных о деятельности водителя за указанный период\n"));
            return 1;
        }
        return writeReportOutputs(reportDocument(report.body).toUtf8(), report.csv.toUtf8(), a.outputs);
    }
    DbSettings *settings = DbSettings::instance();
    const QString body =
        driverLettersBody(checks, from, to, CompanyInfo{settings->companyName(), settings->companyAddress()});
    if (body.isEmpty()) {
        cliErr(a.all ? QStringLiteral("Ни у одного водителя нет нарушений за указанный период\n")
                     : QStringLiteral("У водителя нет нарушений за указанный период\n"));
        return 1;
    }
    return writeReportOutputs(reportDocument(body).toUtf8(), QByteArray(), a.outputs);
}
