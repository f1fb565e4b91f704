// Times the report builders on SQLite databases of 1,000,000 synthetic events:
// the 366-day activity report of a vehicle (target: under 1 s), and for
// comparison the vehicle's speed and events reports and a driver's activity
// report over the same year.
//
//     bench_reports [--keep DIR] [fleet]
//
// With "fleet" the cached 10,000,000-event database (100 drivers, 50
// vehicles, five years; bench/support) is measured as well. Each report
// is printed beside the time of reading its rows with one plain query.
//
// Two databases are built: the generator's default spread (20 vehicles,
// 100 drivers, two years) and a dense one where a single vehicle and four
// drivers hold all events of one year.

#include "benchdata.h"
#include "reports.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariant>

#include <cstdio>
#include <functional>

namespace {

void print(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// Best of three runs, in milliseconds; *size gets the body's length.
double timeReport(const std::function<QString()> &build, qsizetype *size)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString body = build();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        *size = body.size();
        if (ms < best)
            best = ms;
    }
    return best;
}

qint64 countRows(const QString &sql, int id, qint64 from, qint64 to)
{
    QSqlQuery q;
    q.prepare(sql);
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":from"), from);
    q.bindValue(QStringLiteral(":to"), to);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

bool runScenario(const QString &title, QString path, const BenchDataPlan &plan)
{
    print(QStringLiteral("\n== %1: %2 events, %3 drivers, %4 vehicles, %5 days\n")
              .arg(title)
              .arg(plan.events)
              .arg(plan.drivers)
              .arg(plan.vehicles)
              .arg(plan.days));
    BenchDataResult result;
    QString error;
    if (path.isEmpty()) { // the cached fleet database (reports only read it)
        path = cachedBenchSqlite(plan, &result, &error);
        if (path.isEmpty()) {
            print(QStringLiteral("database not built: %1\n").arg(error));
            return false;
        }
        print(QStringLiteral("cached database %1 (built in %2 s)\n").arg(path).arg(result.seconds, 0, 'f', 1));
    } else if (!createBenchSqlite(path, plan, &result, &error)) {
        print(QStringLiteral("database not built: %1\n").arg(error));
        return false;
    } else {
        print(QStringLiteral("filled in %1 s\n").arg(result.seconds, 0, 'f', 2));
    }

    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(path);
        if (!db.open()) {
            print(QStringLiteral("cannot open %1\n").arg(path));
            return false;
        }

        const QDate from = QDateTime::fromSecsSinceEpoch(plan.periodStart, QTimeZone::utc()).date();
        const QDate to = from.addDays(365);
        const qint64 fromSecs = QDateTime(from, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
        const qint64 toSecs = fromSecs + 366 * 86400;

        ReportSelection vehicle;
        vehicle.kind = ReportSelection::Vehicle;
        vehicle.id = result.unitIds.value(0, 1);
        vehicle.selectedDay = from;
        vehicle.from = from;
        vehicle.to = to;
        vehicle.displayText = browserEntryText(vehicle.kind, vehicle.id);

        ReportSelection driver = vehicle;
        driver.kind = ReportSelection::Driver;
        driver.id = result.humanIds.value(0, 1);
        driver.displayText = browserEntryText(driver.kind, driver.id);

        const qint64 vehicleRows =
            countRows(QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = :id AND event_time >= :from AND "
                                     "event_time < :to"),
                      vehicle.id, fromSecs, toSecs);
        const qint64 driverRows =
            countRows(QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = :id AND event_time >= :from AND "
                                     "event_time < :to"),
                      driver.id, fromSecs, toSecs);
        print(QStringLiteral("period %1, vehicle %2: %3 rows, driver %4: %5 rows\n")
                  .arg(periodText(from, to), vehicle.displayText)
                  .arg(vehicleRows)
                  .arg(driver.displayText)
                  .arg(driverRows));

        struct Case
        {
            const char *name;
            std::function<QString()> build;
            bool target;
        };
        const Case cases[] = {
            {"activity report, vehicle, 366 days", [&] { return activityReport(vehicle); }, true},
            {"speed report, vehicle, 366 days", [&] { return speedReport(vehicle); }, false},
            {"events report, vehicle, 366 days", [&] { return eventsReport(vehicle); }, false},
            {"activity report, driver, 366 days", [&] { return activityReport(driver); }, false},
        };
        // Reference: reading the vehicle's rows of the period, all columns,
        // through one query (what any report of them needs at least).
        qsizetype rows = 0;
        const double queryMs = timeReport(
            [&] {
                QSqlQuery q;
                q.setForwardOnly(true);
                q.prepare(
                    QStringLiteral("SELECT event_type, event_time, event_data, event_caption, human_id FROM events "
                                   "WHERE unit_id = :id AND event_time >= :from AND event_time < :to "
                                   "ORDER BY event_time"));
                q.bindValue(QStringLiteral(":id"), vehicle.id);
                q.bindValue(QStringLiteral(":from"), fromSecs);
                q.bindValue(QStringLiteral(":to"), toSecs);
                qsizetype n = 0;
                if (q.exec())
                    while (q.next())
                        n += q.value(2).toByteArray().size() > 0 ? 1 : 0;
                rows = n;
                return QString(n, QLatin1Char('x'));
            },
            &rows);
        print(QStringLiteral("reference: reading the vehicle's %1 rows of the period: %2 ms\n")
                  .arg(rows)
                  .arg(queryMs, 0, 'f', 1));
        for (const Case &c : cases) {
            qsizetype size = 0;
            const double ms = timeReport(c.build, &size);
            QString verdict;
            if (c.target) {
                const bool pass = ms < 1000.0 && size > 0;
                ok = ok && pass;
                verdict = pass ? QStringLiteral("  [under 1 s: yes]") : QStringLiteral("  [under 1 s: NO]");
            }
            print(QStringLiteral("%1: %2 ms (%3x the reference), body %4 characters%5\n")
                      .arg(QLatin1String(c.name))
                      .arg(ms, 0, 'f', 1)
                      .arg(queryMs > 0 ? ms / queryMs : 0, 0, 'f', 1)
                      .arg(size)
                      .arg(verdict));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString dir;
    const QStringList args = app.arguments();
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    QTemporaryDir temp;
    if (keep > 0 && keep + 1 < args.size())
        dir = args.at(keep + 1);
    else if (temp.isValid())
        dir = temp.path();
    else
        return 2;

    BenchDataPlan spread; // generator defaults: 1,000,000 events over two years

    BenchDataPlan dense;
    dense.drivers = 4;
    dense.vehicles = 1;
    dense.days = 366;

    bool ok = runScenario(QStringLiteral("spread"), dir + QStringLiteral("/spread.db"), spread);
    ok = runScenario(QStringLiteral("dense"), dir + QStringLiteral("/dense.db"), dense) && ok;
    if (args.contains(QStringLiteral("fleet")))
        ok = runScenario(QStringLiteral("fleet"), QString(), fleetBenchPlan()) && ok;
    return ok ? 0 : 1;
}
