// insertUniqueEvent throughput inside one transaction on SQLite:
//   (a) into an empty database,
//   (b) into one that already holds a million events of 100 drivers and 20
//       vehicles over two years,
// and, as the floor, a plain prepared INSERT of the same rows into an empty
// database. Also the cost of re-importing rows that are all stored already.
//
//   bench_store [--rows N] [--base N] [--dir DIR]
//
// --rows: events inserted in each run (default 200000, a new period after the
// base data); --base: events already in database (b) (default 1000000);
// --dir: where the database files go (default: a temporary folder).

#include "benchdata.h"
#include "dbsettings.h"
#include "eventstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

bool openDefault(const QString &path)
{
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(path);
    if (!s->connect()) {
        out << "cannot open " << path << ": " << s->lastErrorText() << Qt::endl;
        return false;
    }
    return true;
}

int countEvents()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM events"));
    return q.next() ? q.value(0).toInt() : -1;
}

struct Run
{
    double seconds = 0;
    qint64 rows = 0;
    double rate() const { return seconds > 0 ? rows / seconds : 0; }
};

// Inserts `rows` through insertUniqueEvent in one transaction.
Run uniqueInserts(const QList<EventRecord> &rows)
{
    Run run;
    DbSettings *s = DbSettings::instance();
    QElapsedTimer t;
    t.start();
    {
        EventWriter writer;
        s->beginTransaction();
        for (const EventRecord &r : rows) {
            EventRecord rec = r;
            writer.insertUniqueEvent(rec);
        }
        s->commit();
    }
    run.seconds = t.nsecsElapsed() / 1e9;
    run.rows = rows.size();
    return run;
}

// The same rows through one plain prepared INSERT, no lookup.
Run plainInserts(const QList<EventRecord> &rows)
{
    Run run;
    DbSettings *s = DbSettings::instance();
    QElapsedTimer t;
    t.start();
    {
        QSqlQuery q;
        q.prepare(
            QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption)VALUES "
                           "(:human_id,:event_time,:event_type,:event_data,:unit_id,:event_caption)"));
        s->beginTransaction();
        for (const EventRecord &r : rows) {
            q.bindValue(QStringLiteral(":human_id"), r.human_id);
            q.bindValue(QStringLiteral(":event_time"), r.event_time);
            q.bindValue(QStringLiteral(":event_type"), r.event_type);
            q.bindValue(QStringLiteral(":event_data"), r.event_data);
            q.bindValue(QStringLiteral(":unit_id"), r.unit_id);
            q.bindValue(QStringLiteral(":event_caption"), r.event_caption);
            q.exec();
        }
        s->commit();
    }
    run.seconds = t.nsecsElapsed() / 1e9;
    run.rows = rows.size();
    return run;
}

void report(const char *what, const Run &run)
{
    out << QStringLiteral("%1 %2 rows in %3 s: %4 events/s")
               .arg(QLatin1String(what), -44)
               .arg(run.rows)
               .arg(run.seconds, 0, 'f', 3)
               .arg(qint64(run.rate()))
        << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 rows = 200000;
    qint64 base = 1000000;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--base"))
            base = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
    }
    QTemporaryDir tmp;
    if (dir.isEmpty())
        dir = tmp.path();

    // The base data: two years from 2020-01-01; the rows to insert: the
    // following period (2022 on) of the same drivers and vehicles.
    BenchDataPlan baseSpec;
    baseSpec.events = base;
    BenchDataPlan newSpec = baseSpec;
    newSpec.events = rows;
    newSpec.periodStart = baseSpec.periodStart + qint64(baseSpec.days) * 86400;
    newSpec.days = qMax<qint64>(1, baseSpec.days * rows / qMax<qint64>(1, base));
    newSpec.seed = baseSpec.seed + 1;

    const QString emptyPath = dir + QStringLiteral("/bench_empty.db");
    const QString floorPath = dir + QStringLiteral("/bench_floor.db");
    const QString fullPath = dir + QStringLiteral("/bench_full.db");
    BenchDataPlan noEvents = baseSpec;
    noEvents.events = 0;
    BenchDataResult ids;
    QString error;
    for (const QString &p : {emptyPath, floorPath}) {
        if (!createBenchSqlite(p, noEvents, &ids, &error)) {
            out << "cannot create " << p << ": " << error << Qt::endl;
            return 1;
        }
    }
    BenchDataResult full;
    if (!createBenchSqlite(fullPath, baseSpec, &full, &error)) {
        out << "cannot create " << fullPath << ": " << error << Qt::endl;
        return 1;
    }
    out << QStringLiteral("base data: %1 events, %2 drivers, %3 vehicles, %4 days, generated in %5 s")
               .arg(full.events)
               .arg(baseSpec.drivers)
               .arg(baseSpec.vehicles)
               .arg(baseSpec.days)
               .arg(full.seconds, 0, 'f', 2)
        << Qt::endl;

    QList<EventRecord> fresh;
    fresh.reserve(rows);
    generateBenchEvents(newSpec, ids.humanIds, ids.unitIds, [&](const EventRecord &r) { fresh.append(r); });
    // New facts inside the stored period (another seed: other times and
    // values), so that the index entries land between stored ones.
    QList<EventRecord> inside;
    inside.reserve(rows);
    BenchDataPlan insideSpec = newSpec;
    insideSpec.periodStart = baseSpec.periodStart + 365 * 86400LL + 1800;
    insideSpec.seed = baseSpec.seed + 2;
    generateBenchEvents(insideSpec, full.humanIds, full.unitIds, [&](const EventRecord &r) { inside.append(r); });
    QList<EventRecord> existing;
    existing.reserve(rows);
    BenchDataPlan reimport = baseSpec;
    generateBenchEvents(reimport, full.humanIds, full.unitIds, [&](const EventRecord &r) {
        if (existing.size() < rows)
            existing.append(r);
    });

    if (!openDefault(floorPath))
        return 1;
    const Run floor = plainInserts(fresh);
    report("plain prepared INSERT, empty database", floor);

    if (!openDefault(emptyPath))
        return 1;
    const Run a = uniqueInserts(fresh);
    report("(a) insertUniqueEvent, empty database", a);
    const int storedA = countEvents();

    if (!openDefault(fullPath))
        return 1;
    const Run b = uniqueInserts(fresh);
    report("(b) insertUniqueEvent, 1M-event database", b);
    const Run between = uniqueInserts(inside);
    report("    new rows inside the stored period", between);
    const Run again = uniqueInserts(existing);
    report("    re-import of stored rows (all found)", again);
    const int storedB = countEvents();
    DbSettings::destroyInstance();

    out << QStringLiteral("rows stored: (a) %1 of %2; 1M-event database now %3 (base %4 + %2 + up to %5)")
               .arg(storedA)
               .arg(rows)
               .arg(storedB)
               .arg(full.events)
               .arg(inside.size())
        << Qt::endl;
    const bool fastEnough = a.rate() >= 50000 && b.rate() >= 50000;
    const bool flat = b.seconds <= 2 * a.seconds;
    out << QStringLiteral("target >= 50000 events/s in (a) and (b): %1; (b) within 2x of (a): %2 (ratio %3)")
               .arg(fastEnough ? QStringLiteral("met") : QStringLiteral("NOT met"),
                    flat ? QStringLiteral("met") : QStringLiteral("NOT met"))
               .arg(a.seconds > 0 ? b.seconds / a.seconds : 0, 0, 'f', 2)
        << Qt::endl;
    return 0;
}
