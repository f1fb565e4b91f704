// The calendar's queries on an SQLite database of a million events (100
// drivers, 20 vehicles, two years): reloadMarks for every month of the period,
// for vehicles and for drivers, for one vehicle with a detailed speed row for
// every minute of ten hours a day (added to the database on the first run),
// and the "<"/">" navigation.
//
//   bench_widgets [--events N] [--db FILE]
//
// --events: events in the generated database (default 1000000); --db: use (or
// create, when missing) this database file instead of a temporary one.

#include "benchdata.h"
#include "customcalendar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

struct Stats
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double percentile(double p)
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        const size_t i = std::min(ms.size() - 1, size_t(p * double(ms.size() - 1) + 0.5));
        return ms[i];
    }
    double mean() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.empty() ? 0 : s / double(ms.size());
    }
};

void report(const char *what, Stats &s, qint64 rows)
{
    out << QString::asprintf("%-34s %5zu runs  mean %7.3f ms  median %7.3f ms  p95 %7.3f ms  max %7.3f ms", what,
                             s.ms.size(), s.mean(), s.percentile(0.5), s.percentile(0.95), s.percentile(1.0));
    if (rows >= 0)
        out << QString::asprintf("  (%.0f rows per grid)", s.ms.empty() ? 0.0 : double(rows) / double(s.ms.size()));
    out << Qt::endl;
}

qint64 rowsInGrid(int kind, int id, const customcalendar &c)
{
    const qint64 from = QDateTime(c.gridStart(), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    QSqlQuery q;
    q.prepare(kind == customcalendar::OwnerDriver
                  ? QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = :id AND event_time >= :f AND "
                                   "event_time < :t")
                  : QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = :id AND event_time >= :f AND "
                                   "event_time < :t"));
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":f"), from);
    q.bindValue(QStringLiteral(":t"), from + 42 * 86400);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

// reloadMarks of every month of the period for the given owners.
void benchMarks(const char *what, int kind, const QList<int> &ids, const QDate &first, int months)
{
    Stats stats;
    qint64 rows = 0;
    customcalendar c;
    for (int id : ids) {
        c.setOwner(kind, id);
        for (int m = 0; m < months; ++m) {
            c.setMonth(first.addMonths(m));
            QElapsedTimer t;
            t.start();
            c.reloadMarks();
            stats.add(t.nsecsElapsed() / 1e6);
            rows += rowsInGrid(kind, id, c);
        }
    }
    report(what, stats, rows);
}

void benchNavigation(const char *what, int kind, const QList<int> &ids, const QDate &last, bool forward,
                     const QDate &first)
{
    Stats stats;
    customcalendar c;
    for (int id : ids) {
        c.setOwner(kind, id);
        c.setMonth(forward ? first : last);
        for (int step = 0; step < 30; ++step) {
            QElapsedTimer t;
            t.start();
            forward ? c.gonextdate() : c.goprevdate();
            stats.add(t.nsecsElapsed() / 1e6);
        }
    }
    report(what, stats, -1);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    BenchDataPlan plan;
    QString dbPath;
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--events") && i + 1 < args.size())
            plan.events = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--db") && i + 1 < args.size())
            dbPath = args.at(++i);
        else {
            out << "usage: bench_widgets [--events N] [--db FILE]" << Qt::endl;
            return 2;
        }
    }

    QTemporaryDir tmp;
    if (dbPath.isEmpty())
        dbPath = tmp.filePath(QStringLiteral("calendar.db"));
    if (!QFileInfo::exists(dbPath)) {
        BenchDataResult result;
        QString error;
        out << "generating " << plan.events << " events into " << dbPath << " ..." << Qt::endl;
        if (!createBenchSqlite(dbPath, plan, &result, &error)) {
            out << "cannot create the database: " << error << Qt::endl;
            return 1;
        }
        out << QString::asprintf("generated %lld events in %.1f s", result.events, result.seconds) << Qt::endl;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        out << "cannot open " << dbPath << ": " << db.lastError().text() << Qt::endl;
        return 1;
    }
    QList<int> units, humans;
    {
        QSqlQuery q;
        q.exec(QStringLiteral("SELECT COUNT(*) FROM events"));
        out << "events in the database: " << (q.next() ? q.value(0).toLongLong() : -1) << Qt::endl;
        q.exec(QStringLiteral("SELECT unit_id FROM units ORDER BY unit_id"));
        while (q.next())
            units << q.value(0).toInt();
        q.exec(QStringLiteral("SELECT human_id FROM humans ORDER BY human_id"));
        while (q.next())
            humans << q.value(0).toInt();
    }
    const QDate first = QDateTime::fromSecsSinceEpoch(plan.periodStart, QTimeZone::utc()).date();
    const int months = plan.days / 30;
    const QDate last = first.addMonths(months);

    // A vehicle downloaded every day with ten hours of driving: a detailed speed
    // row for every minute, 600 a day for six weeks (about 25,000 rows in one grid).
    const int denseUnit = 999999;
    const QDate denseFirst = first.addMonths(5);
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = :u"));
        q.bindValue(QStringLiteral(":u"), denseUnit);
        if (q.exec() && q.next() && q.value(0).toLongLong() == 0) {
            db.transaction();
            QSqlQuery ins;
            ins.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,"
                                       "event_caption) VALUES (-1,:t,7,:d,:u,:c)"));
            const qint64 start = QDateTime(denseFirst.addDays(-7), QTime(6, 0), QTimeZone::utc()).toSecsSinceEpoch();
            const QByteArray speeds(60, char(80));
            for (int day = 0; day < 49; ++day)
                for (int minute = 0; minute < 600; ++minute) {
                    ins.bindValue(QStringLiteral(":t"), start + day * 86400 + minute * 60);
                    ins.bindValue(QStringLiteral(":d"), speeds);
                    ins.bindValue(QStringLiteral(":u"), denseUnit);
                    ins.bindValue(QStringLiteral(":c"), QStringLiteral("Скоростной режим"));
                    ins.exec();
                }
            db.commit();
        }
    }

    // Warm the page cache once, as a running program would have.
    benchMarks("warm-up (vehicles)", customcalendar::OwnerVehicle, units, first, months);
    benchMarks("reloadMarks, vehicle, per month", customcalendar::OwnerVehicle, units, first, months);
    benchMarks("reloadMarks, driver, per month", customcalendar::OwnerDriver, humans, first, months);
    {
        Stats stats;
        customcalendar c;
        c.setOwner(customcalendar::OwnerVehicle, denseUnit);
        c.setMonth(denseFirst);
        const qint64 rows = rowsInGrid(customcalendar::OwnerVehicle, denseUnit, c);
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            c.reloadMarks();
            stats.add(t.nsecsElapsed() / 1e6);
        }
        report("reloadMarks, dense vehicle", stats, rows * 50);
    }
    benchNavigation("goprevdate, vehicle", customcalendar::OwnerVehicle, units, last, false, first);
    benchNavigation("gonextdate, vehicle", customcalendar::OwnerVehicle, units, last, true, first);
    benchNavigation("goprevdate, driver", customcalendar::OwnerDriver, humans, last, false, first);
    return 0;
}
