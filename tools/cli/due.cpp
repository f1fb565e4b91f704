// drovana-cli due: the download due dates of the window's "Сводка" tab.

#include "clicommon.h"

#include "dbsettings.h"
#include "duedates.h"
#include "reportutil.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const dueUsage = "Использование: drovana-cli due [--json] [--today дд.ММ.гггг] [--sqlite ПУТЬ]\n"
                             "\n"
                             "Выводит сроки выгрузки: для каждого водителя последнюю выгрузку карты, дату\n"
                             "следующей выгрузки и сколько дней до неё осталось, для каждого автомобиля то же\n"
                             "для бортового устройства (БУ); сначала самые срочные. Сроки — из options.ini\n"
                             "(по умолчанию карта каждые 28 дней, БУ каждые 90 дней), как на вкладке «Сводка».\n"
                             "Кроме того: до какого дня действительна карта водителя и когда БУ нужна\n"
                             "следующая калибровка (в JSON — cardExpiry и calibrationDue, гггг-ММ-дд).\n"
                             "\n"
                             "  --json          вывести JSON вместо таблиц\n"
                             "  --today ДАТА    считать на эту дату (иначе на сегодня)\n"
                             "  --sqlite ПУТЬ   база данных SQLite (иначе база данных из options.ini)\n"
                             "\n"
                             "Состояние: ПРОСРОЧЕНО — срок прошёл или выгрузки нет; СКОРО — осталось 7 дней\n"
                             "и меньше. Все даты по UTC.\n"
                             "\n"
                             "Код завершения: 0 выведено; 1 ошибка базы данных; 2 неверные параметры.\n";

int usageError(const QString &message)
{
    cliErr(message + QLatin1Char('\n'));
    cliErr(QString::fromUtf8(dueUsage));
    return 2;
}

QString stateName(DueRow::State s)
{
    switch (s) {
    case DueRow::Overdue:
        return QStringLiteral("overdue");
    case DueRow::Soon:
        return QStringLiteral("soon");
    case DueRow::Ok:
        break;
    }
    return QStringLiteral("ok");
}

QString stateText(DueRow::State s)
{
    switch (s) {
    case DueRow::Overdue:
        return QStringLiteral("ПРОСРОЧЕНО");
    case DueRow::Soon:
        return QStringLiteral("СКОРО");
    case DueRow::Ok:
        break;
    }
    return QString();
}

QJsonValue dateValue(const QDate &d)
{
    return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QJsonObject rowObject(const DueRow &row, bool withInfringements)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), row.id);
    o.insert(QStringLiteral("name"), row.name);
    if (row.kind == DueRow::Driver) {
        o.insert(QStringLiteral("cardNumber"), row.cardNumber);
        o.insert(QStringLiteral("knownFromVehicleUnitsOnly"), row.knownFromVehicleUnitsOnly);
    }
    o.insert(QStringLiteral("lastDownload"),
             row.hasDownload() ? QJsonValue(reportutil::utcDateTime(row.lastDownload)) : QJsonValue());
    o.insert(QStringLiteral("nextDue"), dateValue(row.nextDue));
    o.insert(QStringLiteral("daysLeft"), row.hasDownload() ? QJsonValue(row.daysLeft) : QJsonValue());
    o.insert(QStringLiteral("lastDataDay"), dateValue(row.lastDataDay));
    o.insert(row.kind == DueRow::Driver ? QStringLiteral("cardExpiry") : QStringLiteral("calibrationDue"),
             dateValue(row.deadline));
    if (withInfringements) {
        o.insert(QStringLiteral("infringements28Days"), row.infringements);
        o.insert(QStringLiteral("conditionalInfringements28Days"), row.conditionalInfringements);
        o.insert(QStringLiteral("workingTimeInfringements28Days"), row.workingTimeInfringements);
    }
    o.insert(QStringLiteral("state"), stateName(row.state));
    o.insert(QStringLiteral("cells"), QJsonArray::fromStringList(dueCells(row, withInfringements)));
    return o;
}

// A plain table: columns padded to their widest cell, a state column last.
QString table(const QStringList &headings, const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const QString &h : headings)
        widths << int(h.size());
    for (const QStringList &r : rows) {
        for (int i = 0; i < r.size() && i < widths.size(); ++i)
            widths[i] = qMax(widths[i], int(r.at(i).size()));
    }
    auto line = [&widths](const QStringList &cells) {
        QString out;
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += QStringLiteral("  ");
            out += i + 1 < cells.size() ? cells.at(i).leftJustified(widths.value(i)) : cells.at(i);
        }
        return out.trimmed() + QLatin1Char('\n');
    };
    QString out = line(headings);
    for (const QStringList &r : rows)
        out += line(r);
    return out;
}

} // namespace

int cmdDue(const QStringList &args)
{
    bool json = false;
    QString todayText;
    QString sqlitePath;
    bool haveToday = false;
    bool haveSqlite = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(QString::fromUtf8(dueUsage));
            return 0;
        }
        if (a == QLatin1String("--json")) {
            json = true;
            continue;
        }
        const bool today = a == QLatin1String("--today") || a.startsWith(QLatin1String("--today="));
        if (!today && a != QLatin1String("--sqlite") && !a.startsWith(QLatin1String("--sqlite=")))
            return usageError(QStringLiteral("Неизвестный параметр: %1").arg(a));
        const QString name = today ? QStringLiteral("--today") : QStringLiteral("--sqlite");
        bool &seen = today ? haveToday : haveSqlite;
        if (seen)
            return usageError(QStringLiteral("Параметр %1 указан дважды").arg(name));
        seen = true;
        QString &value = today ? todayText : sqlitePath;
        if (a == name) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("После %1 нужно значение").arg(a));
            value = args.at(++i);
        } else {
            value = a.mid(name.size() + 1);
        }
    }
    // An empty path is no reason to read the database of options.ini instead.
    if (haveSqlite && sqlitePath.isEmpty())
        return usageError(QStringLiteral("После --sqlite нужен путь к файлу базы данных"));
    QDate today = QDate::currentDate();
    if (haveToday) {
        today = QDate::fromString(todayText, QStringLiteral("dd.MM.yyyy"));
        if (!today.isValid())
            return usageError(QStringLiteral("Неверная дата --today: %1 (нужно дд.ММ.гггг)").arg(todayText));
    }

    QString error;
    if (!cliOpenDatabase(sqlitePath, &error, false)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }
    const DbSettings *settings = DbSettings::instance();
    const DuePeriods periods{settings->driverDueDays(), settings->vehicleDueDays()};
    const QList<DueRow> drivers = dueRows(DueRow::Driver, today, periods);
    const QList<DueRow> vehicles = dueRows(DueRow::Vehicle, today, periods);

    if (json) {
        QJsonObject root;
        root.insert(QStringLiteral("today"), today.toString(Qt::ISODate));
        root.insert(QStringLiteral("driverPeriodDays"), periods.driverDays);
        root.insert(QStringLiteral("vehiclePeriodDays"), periods.vehicleDays);
        for (const auto &[key, rows, kind] :
             {std::tuple{QStringLiteral("drivers"), &drivers, int(DueRow::Driver)},
              std::tuple{QStringLiteral("vehicles"), &vehicles, int(DueRow::Vehicle)}}) {
            QJsonObject part;
            part.insert(QStringLiteral("headings"),
                        QJsonArray::fromStringList(dueHeadings(kind, dueHasInfringements(kind))));
            QJsonArray list;
            for (const DueRow &r : *rows)
                list.append(rowObject(r, dueHasInfringements(kind)));
            part.insert(QStringLiteral("rows"), list);
            root.insert(key, part);
        }
        cliOut(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
        return 0;
    }

    QString out = QStringLiteral("Сроки выгрузки на %1 (UTC)\n\n").arg(today.toString(QStringLiteral("dd.MM.yyyy")));
    for (const auto &[title, rows, kind] :
         {std::tuple{QStringLiteral("Водители: выгрузка карты каждые %1 дн.").arg(periods.driverDays), &drivers,
                     int(DueRow::Driver)},
          std::tuple{QStringLiteral("Автомобили: выгрузка БУ каждые %1 дн.").arg(periods.vehicleDays), &vehicles,
                     int(DueRow::Vehicle)}}) {
        out += title + QLatin1Char('\n');
        QList<QStringList> cells;
        for (const DueRow &r : *rows)
            cells << (dueCells(r, dueHasInfringements(kind)) << stateText(r.state));
        out += table(dueHeadings(kind, dueHasInfringements(kind)) << QStringLiteral("Состояние"), cells);
        if (rows->isEmpty())
            out += QStringLiteral("(нет записей)\n");
        out += QLatin1Char('\n');
    }
    cliOut(out);
    return 0;
}
