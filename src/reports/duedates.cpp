// Download due dates of driver cards and vehicle units.

#include "duedates.h"

#include "compliancereport.h"
#include "reportutil.h"
#include "storedfiles.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

DueInfringements checkedInfringements(int kind, int id, const QDate &from, const QDate &to)
{
    if (kind != DueRow::Driver)
        return DueInfringements();
    const InfringementCounts c = infringementCounts(checkDriver(id, from, to));
    return DueInfringements(c.definite, c.conditional, c.workingTime);
}

InfringementCounter &installedCounter()
{
    static InfringementCounter counter = checkedInfringements;
    return counter;
}

// The time of the owner's newest row, -1 without any: one lookup at the end
// of the owner's index on every engine (a GROUP BY over the events reads the
// whole index on SQLite, MariaDB does not shorten MAX in a subquery per owner).
qint64 newestEvent(QSqlQuery &query, int id)
{
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return -1;
    return query.value(0).toLongLong();
}

QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("—");
}

} // namespace

DueRow::State dueState(int daysLeft)
{
    if (daysLeft < 0)
        return DueRow::Overdue;
    if (daysLeft <= 7)
        return DueRow::Soon;
    return DueRow::Ok;
}

QList<DueRow> dueRows(int kind, const QDate &today, const DuePeriods &periods)
{
    const bool drivers = kind == DueRow::Driver;
    const int period = drivers ? periods.driverDays : periods.vehicleDays;
    QList<DueRow> rows;

    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(drivers ? QStringLiteral("SELECT human_id, fullname, cardnumber FROM humans")
                            : QStringLiteral("SELECT unit_id, name FROM units")))
        return rows;
    // The owners are read whole before the other queries of each row run: a
    // server driver may drop the rest of a result read row by row when the
    // connection runs another statement (PostgreSQL's does).
    while (query.next()) {
        DueRow row;
        row.kind = kind;
        row.id = query.value(0).toInt();
        row.name = query.value(1).toString();
        if (drivers)
            row.cardNumber = query.value(2).toString();
        rows.append(row);
    }
    query.finish();
    const QHash<QString, qint64> downloads = newestDownloadTimes(drivers ? 1 : 2);
    const QHash<int, QDate> calibrations = drivers ? QHash<int, QDate>() : nextCalibrationDues();
    QSqlQuery newest;
    newest.prepare(drivers ? QStringLiteral("SELECT MAX(event_time) FROM events WHERE human_id = :id")
                           : QStringLiteral("SELECT MAX(event_time) FROM events WHERE unit_id = :id"));
    const InfringementCounter &counter = installedCounter();

    for (DueRow &row : rows) {
        const QString key = (drivers ? row.cardNumber : row.name).trimmed();
        row.lastDownload = downloads.value(key, -1);
        if (row.hasDownload()) {
            row.nextDue = reportutil::utcDate(row.lastDownload).addDays(period);
            row.daysLeft = int(today.daysTo(row.nextDue));
            row.state = dueState(row.daysLeft);
        } else {
            row.state = DueRow::Overdue;
            row.knownFromVehicleUnitsOnly = drivers;
        }
        const qint64 newestTime = newestEvent(newest, row.id);
        if (newestTime >= 0)
            row.lastDataDay = reportutil::utcDate(newestTime);
        row.deadline = drivers                         ? cardExpiryDate(row.id)
                       : calibrations.contains(row.id) ? calibrations.value(row.id)
                                                       : nextCalibrationDue(row.id);
        row.deadlineState = deadlineState(row.deadline, today);
        if (counter) {
            const DueInfringements counts = counter(kind, row.id, today.addDays(-27), today);
            row.infringements = counts.definite;
            row.conditionalInfringements = counts.conditional;
            row.workingTimeInfringements = counts.workingTime;
        }
    }

    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(), [&collator](const DueRow &a, const DueRow &b) {
        if (a.hasDownload() != b.hasDownload())
            return !a.hasDownload();
        if (a.hasDownload() && a.daysLeft != b.daysLeft)
            return a.daysLeft < b.daysLeft;
        const int c = collator.compare(a.name, b.name);
        if (c != 0)
            return c < 0;
        return collator.compare(a.cardNumber, b.cardNumber) < 0;
    });
    return rows;
}

QString dueDaysText(int daysLeft)
{
    if (daysLeft < 0)
        return QStringLiteral("просрочено на %1 дн.").arg(-daysLeft);
    if (daysLeft == 0)
        return QStringLiteral("сегодня");
    return QStringLiteral("%1 дн.").arg(daysLeft);
}

DueRow::State deadlineState(const QDate &deadline, const QDate &today)
{
    if (!deadline.isValid())
        return DueRow::Ok;
    const qint64 left = today.daysTo(deadline);
    if (left < 0)
        return DueRow::Overdue;
    if (left <= 30)
        return DueRow::Soon;
    return DueRow::Ok;
}

namespace {
// "31.07.2026", "31.07.2026 (истекла)", "31.07.2026 (через 12 дн.)"; "—" without a date.
QString deadlineText(const DueRow &row)
{
    if (!row.deadline.isValid())
        return QStringLiteral("—");
    QString text = dateText(row.deadline);
    if (row.deadlineState == DueRow::Overdue)
        text += row.kind == DueRow::Driver ? QStringLiteral(" (истекла)") : QStringLiteral(" (просрочена)");
    else if (row.deadlineState == DueRow::Soon)
        text += QStringLiteral(" (скоро)");
    return text;
}
} // namespace

QStringList dueHeadings(int kind, bool withInfringements)
{
    QStringList h;
    if (kind == DueRow::Driver)
        h << QStringLiteral("Водитель") << QStringLiteral("Номер карты") << QStringLiteral("Выгрузка карты");
    else
        h << QStringLiteral("Автомобиль") << QStringLiteral("Выгрузка БУ");
    h << QStringLiteral("Выгрузить до") << QStringLiteral("Осталось") << QStringLiteral("Данные по");
    h << (kind == DueRow::Driver ? QStringLiteral("Карта действительна до") : QStringLiteral("Калибровка до"));
    if (withInfringements)
        h << QStringLiteral("Нарушений за 28 дн.") << QStringLiteral("Рабочее время, 2002/15/ЕС");
    return h;
}

QStringList dueCells(const DueRow &row, bool withInfringements)
{
    QStringList c;
    c << row.name;
    if (row.kind == DueRow::Driver)
        c << row.cardNumber;
    if (row.hasDownload()) {
        // The day the newest download's data end.
        c << dateText(reportutil::utcDate(row.lastDownload));
        c << dateText(row.nextDue);
        c << dueDaysText(row.daysLeft);
    } else {
        c << (row.knownFromVehicleUnitsOnly ? QStringLiteral("нет (известен только по БУ)") : QStringLiteral("нет"));
        c << QStringLiteral("сейчас");
        c << QStringLiteral("—");
    }
    c << dateText(row.lastDataDay);
    c << deadlineText(row);
    if (withInfringements) {
        QString definite = row.infringements < 0 ? QStringLiteral("—") : QString::number(row.infringements);
        if (row.conditionalInfringements > 0)
            definite += QStringLiteral(" (+%1 усл.)").arg(row.conditionalInfringements);
        c << definite;
        c << (row.workingTimeInfringements < 0 ? QStringLiteral("—") : QString::number(row.workingTimeInfringements));
    }
    return c;
}

void setInfringementCounter(InfringementCounter counter)
{
    installedCounter() = counter ? std::move(counter) : InfringementCounter(checkedInfringements);
}

bool dueHasInfringements(int kind)
{
    return kind == DueRow::Driver;
}
