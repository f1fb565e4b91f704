// Times the driving and rest check:
// 1. one driver's year held in memory, about 6,000 activity changes
//    (target: under 20 ms), beside a plain pass over the same intervals;
// 2. every driver of a 1,000,000-event SQLite database of 100 drivers over
//    one year, as "drovana-cli check --all" does it (target: under 5 s),
//    beside the time the same queries take without the check.
//
// 3. with "fleet": one driver's year at a time, each of the 100 drivers of
//    the cached 10,000,000-event database (bench/support; 5 years, 50
//    vehicles) as the window's driving and rest report does it (target: under
//    50 ms a driver), beside reading the same rows with one query.
//
//     bench_compliance [--keep DIR] [fleet]

#include "benchdata.h"
#include "compliance.h"
#include "compliancereport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

using namespace compliance;

namespace {

void print(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// A year of duties: five or six a week, each with driving in stretches,
// breaks, other work and availability; about 16 changes a day.
std::vector<ActivityInterval> driverYear(Seconds start)
{
    std::mt19937 rng(561);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<ActivityInterval> v;
    Seconds t = start;
    auto add = [&](Activity a, Seconds len) {
        v.push_back({t, t + len, a, false, false});
        t += len;
    };
    for (int day = 0; day < 366; ++day) {
        const Seconds dayStart = start + Seconds(day) * 86400;
        if (day % 7 >= 5) {
            add(Activity::Rest, dayStart + 86400 - t);
            continue;
        }
        add(Activity::Rest, dayStart + 5 * 3600 + uniform(0, 3600) - t);
        for (int part = 0; part < 4; ++part) {
            add(Activity::Work, uniform(5, 30) * 60);
            add(Activity::Driving, uniform(30, 80) * 60);
            add(Activity::Availability, uniform(2, 20) * 60);
            add(Activity::Driving, uniform(20, 60) * 60);
            add(Activity::Rest, uniform(15, 50) * 60);
        }
        add(Activity::Rest, dayStart + 86400 - t);
    }
    return v;
}

template <typename F> double bestOf(int runs, F f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    QString dir = temp.path();
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    if (keep > 0 && keep + 1 < args.size())
        dir = args.at(keep + 1);
    bool ok = true;

    // 1. One driver's year in memory.
    const Seconds year = 1577836800; // 2020-01-01
    const std::vector<ActivityInterval> intervals = driverYear(year);
    CheckResult result;
    const double checkMs = bestOf(5, [&] { result = check(intervals, {}, year, year + 366 * 86400, CheckOptions()); });
    Seconds sum = 0;
    const double plainMs = bestOf(5, [&] {
        sum = 0;
        for (const ActivityInterval &i : intervals)
            sum += (i.activity == Activity::Driving) ? i.end - i.start : 0;
    });
    std::map<std::string, int> byRule;
    for (const Infringement &i : result.infringements)
        ++byRule[i.rule + " " + severityName(i.severity)];
    QStringList rules;
    for (const auto &[rule, count] : byRule)
        rules << QStringLiteral("%1 %2").arg(QString::fromStdString(rule)).arg(count);
    const bool yearOk = checkMs < 20.0;
    ok = ok && yearOk;
    print(QStringLiteral("one driver, 366 days, %1 activity changes: %2 ms [target under 20 ms: %3]; "
                         "reference, a plain pass summing the driving: %4 ms; %5 duties, %6 weeks, %7 "
                         "infringements (driving %8 h)\n")
              .arg(intervals.size())
              .arg(checkMs, 0, 'f', 2)
              .arg(yearOk ? QStringLiteral("yes") : QStringLiteral("NO"))
              .arg(plainMs, 0, 'f', 4)
              .arg(result.days.size())
              .arg(result.weeks.size())
              .arg(result.infringements.size())
              .arg(sum / 3600));
    print(QStringLiteral("  infringements of that year: %1\n").arg(rules.join(QStringLiteral(", "))));

    // 2. check --all over the 1,000,000-event database.
    BenchDataPlan plan;
    plan.days = 366;
    const QString path = dir + QStringLiteral("/compliance.db");
    BenchDataResult filled;
    QString error;
    if (!createBenchSqlite(path, plan, &filled, &error)) {
        print(QStringLiteral("database not built: %1\n").arg(error));
        return 1;
    }
    print(QStringLiteral("database: %1 events, %2 drivers, %3 days, filled in %4 s\n")
              .arg(filled.events)
              .arg(plan.drivers)
              .arg(plan.days)
              .arg(filled.seconds, 0, 'f', 2));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(path);
        if (!db.open()) {
            print(QStringLiteral("cannot open %1\n").arg(path));
            return 1;
        }
        const QDate from = QDateTime::fromSecsSinceEpoch(plan.periodStart, QTimeZone::utc()).date();
        const QDate to = from.addDays(plan.days - 1);
        qsizetype infringements = 0;
        qsizetype days = 0;
        const double allMs = bestOf(1, [&] {
            QSqlQuery q;
            q.exec(QStringLiteral("SELECT human_id FROM humans ORDER BY cardnumber"));
            QList<int> ids;
            while (q.next())
                ids.append(q.value(0).toInt());
            for (int id : ids) {
                const CheckResult r = checkDriver(id, from, to);
                infringements += qsizetype(r.infringements.size());
                days += qsizetype(r.days.size());
            }
        });
        // Reference: the same rows read without the check.
        qint64 rows = 0;
        const qint64 fromSecs = QDateTime(from, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() - 35 * 86400;
        const qint64 toSecs = QDateTime(to, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + 29 * 86400;
        const double readMs = bestOf(1, [&] {
            for (int id : filled.humanIds) {
                QSqlQuery q;
                q.setForwardOnly(true);
                q.prepare(QStringLiteral("SELECT event_type, event_time, event_data FROM events WHERE human_id = "
                                         ":h AND event_time >= :f AND event_time < :t AND event_type IN "
                                         "(2, 3, 4, 5, 12, 13, 14, 16) ORDER BY event_time"));
                q.bindValue(QStringLiteral(":h"), id);
                q.bindValue(QStringLiteral(":f"), fromSecs);
                q.bindValue(QStringLiteral(":t"), toSecs);
                q.exec();
                while (q.next())
                    ++rows;
            }
        });
        const bool allOk = allMs < 5000.0;
        ok = ok && allOk;
        print(QStringLiteral("check --all, %1 drivers, %2: %3 ms [target under 5 s: %4]; reference, reading "
                             "the same %5 rows only: %6 ms; %7 duties, %8 infringements\n")
                  .arg(filled.humanIds.size())
                  .arg(periodText(from, to))
                  .arg(allMs, 0, 'f', 0)
                  .arg(allOk ? QStringLiteral("yes") : QStringLiteral("NO"))
                  .arg(rows)
                  .arg(readMs, 0, 'f', 0)
                  .arg(days)
                  .arg(infringements));
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

    // 3. One driver's year of the 10 M fleet.
    if (args.contains(QStringLiteral("fleet"))) {
        BenchDataResult fleet;
        QString fleetError;
        const BenchDataPlan fleetPlan = fleetBenchPlan();
        const QString fleetPath = cachedBenchSqlite(fleetPlan, &fleet, &fleetError);
        if (fleetPath.isEmpty()) {
            print(QStringLiteral("fleet database not built: %1\n").arg(fleetError));
            return 1;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            db.setDatabaseName(fleetPath);
            if (!db.open())
                return 1;
            const QDate from(2021, 1, 1);
            const QDate to(2021, 12, 31);
            const qint64 fromSecs = QDateTime(from, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() - 35 * 86400;
            const qint64 toSecs = QDateTime(to, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + 29 * 86400;
            QList<double> checks, reads;
            qint64 rows = 0;
            for (int id : std::as_const(fleet.humanIds)) {
                checks.append(bestOf(3, [&] { checkDriver(id, from, to); }));
                reads.append(bestOf(3, [&] {
                    QSqlQuery q;
                    q.setForwardOnly(true);
                    q.prepare(QStringLiteral("SELECT event_type, event_time, event_data FROM events WHERE human_id = "
                                             ":h AND event_time >= :f AND event_time < :t AND event_type IN "
                                             "(2, 3, 4, 5, 12, 13, 14, 16) ORDER BY event_time"));
                    q.bindValue(QStringLiteral(":h"), id);
                    q.bindValue(QStringLiteral(":f"), fromSecs);
                    q.bindValue(QStringLiteral(":t"), toSecs);
                    q.exec();
                    qint64 n = 0;
                    while (q.next())
                        ++n;
                    rows = n;
                }));
            }
            std::sort(checks.begin(), checks.end());
            std::sort(reads.begin(), reads.end());
            const bool fleetOk = !checks.isEmpty() && checks.last() < 50.0;
            ok = ok && fleetOk;
            print(QStringLiteral("fleet (%1 events), one driver's year %2: median %3 ms, max %4 ms over %5 drivers "
                                 "[target under 50 ms: %6]; reference, reading the driver's %7 rows only: median "
                                 "%8 ms\n")
                      .arg(fleet.events)
                      .arg(periodText(from, to))
                      .arg(checks[checks.size() / 2], 0, 'f', 1)
                      .arg(checks.last(), 0, 'f', 1)
                      .arg(checks.size())
                      .arg(fleetOk ? QStringLiteral("yes") : QStringLiteral("NO"))
                      .arg(rows)
                      .arg(reads[reads.size() / 2], 0, 'f', 1));
            db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
    return ok ? 0 : 1;
}
