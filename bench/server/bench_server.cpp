// A generated fleet imported into SQLite and into private MariaDB and
// PostgreSQL servers (started with tests/support/mariadb.sh and postgres.sh,
// the tests' own scripts, on loopback ports 36090 and 36490, which no test
// uses):
//   - the whole fleet in one import run (the pipeline of drovana-cli import),
//     in events per second;
//   - the fleet's newest quarter with one drovana-cli run, and split between
//     four runs at once (by vehicle and driver number, or with --teams 1 a
//     quarter of the teams each: disjoint owners), into an empty database and
//     into one holding the fleet's older data (the everyday case);
//   - `drovana-cli check --all` for the fleet's last year.
// Every engine gets the same files; the rows of the fleet import are
// compared (events and a digest of their values per type and engine), and
// so are the rows after the four runs into the older data with the fleet
// import's; exit code 2 when they differ. The MariaDB server gets a buffer
// pool of 512 MB and a redo log of 256 MB, PostgreSQL shared buffers of
// 512 MB (DROVANA_MARIADB_BUFFER_POOL, DROVANA_MARIADB_LOG_FILE_SIZE,
// DROVANA_POSTGRES_SHARED_BUFFERS, if not set otherwise): the tests' 64 MB
// hold less than the fleet's rows, and a server for a fleet is given more.
//
//   bench_server [--drivers N] [--vehicles N] [--months N] [--dir DIR]
//                [--teams 1] [--engines sqlite,mariadb,postgres]
//
// The fleet: N drivers with one card download a month and N vehicles with
// one 90-day unit download a quarter (downloads shaped like real ones,
// bench/support/realdownloads.h: writeFleet()), ending 2024-06-30. With
// --teams 1 each vehicle has its own team of drivers / vehicles drivers.

#include "benchengines.h"
#include "dbsettings.h"
#include "importpipeline.h"
#include "realdownloads.h"
#include "schemaupgrade.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

QTextStream out(stdout);

using benchengines::Engine;
using benchengines::runScript;

void configure(DbSettings &s, const Engine &e, const QString &dir)
{
    benchengines::configureEngine(s, e, dir + QStringLiteral("/fleet.sqlite"));
}

// An empty database of the engine, with the schema.
bool freshDatabase(const Engine &e, const QString &dir)
{
    DbSettings::instance()->close();
    if (e.script.isEmpty()) {
        QFile::remove(dir + QStringLiteral("/fleet.sqlite"));
        QFile::remove(dir + QStringLiteral("/fleet.sqlite-wal"));
        QFile::remove(dir + QStringLiteral("/fleet.sqlite-shm"));
        return true;
    }
    return runScript(e, {QStringLiteral("reset"), dir + QLatin1Char('/') + e.name});
}

bool connectTo(const Engine &e, const QString &dir)
{
    DbSettings *s = DbSettings::instance();
    s->close();
    configure(*s, e, dir);
    if (!s->connect()) {
        out << e.name << ": " << s->lastErrorText() << Qt::endl;
        return false;
    }
    upgradeSchema();
    return true;
}

qint64 scalar(const QString &sql)
{
    QSqlQuery q;
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// The stored events per type, each with a digest of its rows' values (time,
// type, card number, registration, data, caption; keys left out): equal rows
// give equal digests on every engine, whatever their order and keys.
QMap<int, QPair<qint64, quint64>> rowDigests()
{
    QMap<int, QPair<qint64, quint64>> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT e.event_type, e.event_time, h.cardnumber, u.name, e.event_data, "
                               "e.event_caption FROM events e LEFT JOIN humans h ON h.human_id = e.human_id "
                               "LEFT JOIN units u ON u.unit_id = e.unit_id")))
        return out;
    while (q.next()) {
        QCryptographicHash h(QCryptographicHash::Sha1);
        for (int i = 0; i < 6; ++i) {
            const QByteArray v = q.value(i).isNull() ? QByteArray("\xff") : q.value(i).toByteArray();
            h.addData(QByteArray::number(v.size()) + ':' + v);
        }
        quint64 d = 0;
        memcpy(&d, h.result().constData(), sizeof d);
        auto &entry = out[q.value(0).toInt()];
        ++entry.first;
        entry.second += d; // a sum: the rows' order does not count
    }
    return out;
}

// Runs drovana-cli with args in dir (where options.ini is) for every list
// at once; the seconds until the last ends.
double cliAtOnce(const QList<QStringList> &argLists, const QString &dir)
{
    QList<QProcess *> runs;
    QElapsedTimer t;
    t.start();
    for (const QStringList &args : argLists) {
        auto *p = new QProcess;
        p->setWorkingDirectory(dir);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral(DROVANA_CLI_PATH), args);
        runs.append(p);
    }
    bool ok = true;
    for (QProcess *p : runs) {
        ok = p->waitForFinished(-1) && p->exitCode() == 0 && ok;
        delete p;
    }
    const double seconds = t.elapsed() / 1000.0;
    return ok ? seconds : -seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int drivers = 40, vehicles = 10, months = 6;
    bool teams = false;
    QString dirOption;
    QStringList engineNames{QStringLiteral("sqlite"), QStringLiteral("mariadb"), QStringLiteral("postgres")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--drivers"))
            drivers = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--vehicles"))
            vehicles = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--months"))
            months = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dirOption = args[i + 1];
        else if (args[i] == QLatin1String("--teams"))
            teams = args[i + 1] == QLatin1String("1");
        else if (args[i] == QLatin1String("--engines"))
            engineNames = args[i + 1].split(QLatin1Char(','));
    }
    QTemporaryDir temp;
    const QString dir = dirOption.isEmpty() ? temp.path() : QDir(dirOption).absolutePath();
    QDir().mkpath(dir + QStringLiteral("/fleet"));

    // The fleet: monthly card downloads, quarterly unit downloads; the
    // newest quarter also in four lists (by vehicle and driver number, or
    // with --teams 1 a quarter of the teams each). The older data: the
    // fleet without its newest quarter.
    const QDate last = benchimages::defaultLastDay();
    const benchimages::Fleet fleet =
        benchimages::writeFleet(dir + QStringLiteral("/fleet"), drivers, vehicles, months, teams);
    if (fleet.all.isEmpty())
        return 1;
    const QStringList &all = fleet.all;
    const QStringList &newest = fleet.newest;
    const QList<QStringList> &quarters = fleet.quarters;
    QStringList older;
    for (const QString &path : all)
        if (!newest.contains(path))
            older << path;
    out << "fleet: " << drivers << " drivers, " << vehicles << " vehicles, " << months << " months, " << all.size()
        << " files in " << dir << "/fleet" << (teams ? ", team-shaped" : "") << "; quarter " << newest.size()
        << " files, older data " << older.size() << " files" << Qt::endl;

    if (!qEnvironmentVariableIsSet("DROVANA_MARIADB_BUFFER_POOL"))
        qputenv("DROVANA_MARIADB_BUFFER_POOL", "512M");
    if (!qEnvironmentVariableIsSet("DROVANA_MARIADB_LOG_FILE_SIZE"))
        qputenv("DROVANA_MARIADB_LOG_FILE_SIZE", "256M");
    if (!qEnvironmentVariableIsSet("DROVANA_POSTGRES_SHARED_BUFFERS"))
        qputenv("DROVANA_POSTGRES_SHARED_BUFFERS", "512MB");
    QList<Engine> engines;
    for (const QString &name : engineNames) {
        if (name == QLatin1String("sqlite"))
            engines.append({name, QString(), 0});
        else if (name == QLatin1String("mariadb"))
            engines.append({name, QStringLiteral(DROVANA_MARIADB_SCRIPT), 36090});
        else if (name == QLatin1String("postgres"))
            engines.append({name, QStringLiteral(DROVANA_POSTGRES_SCRIPT), 36490});
    }
    for (const Engine &e : std::as_const(engines))
        if (!e.script.isEmpty() &&
            !runScript(e, {QStringLiteral("start"), dir + QLatin1Char('/') + e.name, QString::number(e.port)}))
            return 1;

    QList<QPair<QString, QMap<int, QPair<qint64, quint64>>>> digests;
    bool sameFour = true;
    out << "engine    | fleet import s | events | events/s | quarter 1 run s | 4 runs s | 1/4 | older data: 1 run s | "
           "4 runs s | 1/4 | check --all s"
        << Qt::endl;
    for (const Engine &e : std::as_const(engines)) {
        // The whole fleet in one run, in this process.
        if (!freshDatabase(e, dir) || !connectTo(e, dir))
            return 1;
        QElapsedTimer t;
        t.start();
        int failed = 0;
        importDownloadFiles(all, [&](qsizetype, const ImportResult &r) {
            if (r.status != ImportResult::Stored)
                ++failed;
            return true;
        });
        const double fleetSeconds = t.elapsed() / 1000.0;
        const qint64 events = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
        digests.append({e.name, rowDigests()});
        DbSettings::instance()->close();

        // check --all over the last year, on the whole fleet.
        {
            DbSettings ini(dir + QStringLiteral("/options.ini"));
            configure(ini, e, dir);
            ini.save();
        }
        const double check = cliAtOnce({{QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--from"),
                                         last.addDays(-364).toString(QStringLiteral("dd.MM.yyyy")),
                                         QStringLiteral("--to"), last.toString(QStringLiteral("dd.MM.yyyy"))}},
                                       dir);

        // The newest quarter: one run, then four at once, into an empty
        // database and into one holding the older data (imported here).
        QList<QStringList> four;
        for (const QStringList &q : quarters)
            four.append(QStringList{QStringLiteral("import")} + q);
        auto timed = [&](const QList<QStringList> &runs, const QStringList &before) {
            if (!freshDatabase(e, dir) || !connectTo(e, dir))
                return -1.0;
            importDownloadFiles(before, [&](qsizetype, const ImportResult &r) {
                if (r.status != ImportResult::Stored)
                    ++failed;
                return true;
            });
            DbSettings::instance()->close();
            return cliAtOnce(runs, dir);
        };
        const double one = timed({QStringList{QStringLiteral("import")} + newest}, {});
        const double parallel = timed(four, {});
        const double oneOlder = timed({QStringList{QStringLiteral("import")} + newest}, older);
        const double parallelOlder = timed(four, older);
        // The rows of the four runs into the older data: the fleet's rows.
        if (!connectTo(e, dir))
            return 1;
        if (rowDigests() != digests.last().second) {
            out << e.name << ": four runs into the older data stored other rows than the fleet import" << Qt::endl;
            sameFour = false;
        }
        DbSettings::instance()->close();
        out << qSetFieldWidth(9) << Qt::left << e.name << qSetFieldWidth(0) << " | " << fleetSeconds << " | " << events
            << " | " << qint64(events / fleetSeconds) << " | " << one << " | " << parallel << " | "
            << (parallel > 0 ? one / parallel : 0) << " | " << oneOlder << " | " << parallelOlder << " | "
            << (parallelOlder > 0 ? oneOlder / parallelOlder : 0) << " | " << check
            << (failed ? "  (files not stored!)" : "") << Qt::endl;
    }
    // The fleet's rows per type and engine: events and digest, "same" where
    // they equal the first engine's.
    out << "rows of the fleet import (type: events digest per engine)" << Qt::endl;
    QSet<int> types;
    for (const auto &d : std::as_const(digests))
        for (auto it = d.second.cbegin(); it != d.second.cend(); ++it)
            types.insert(it.key());
    QList<int> sorted(types.cbegin(), types.cend());
    std::sort(sorted.begin(), sorted.end());
    bool same = true;
    for (const int type : std::as_const(sorted)) {
        out << qSetFieldWidth(4) << Qt::right << type << qSetFieldWidth(0) << ':';
        for (const auto &d : std::as_const(digests)) {
            const auto v = d.second.value(type);
            const bool equal = v == digests.first().second.value(type);
            same = same && equal;
            out << "  " << d.first << ' ' << v.first << ' '
                << (&d != &digests.first() && equal
                        ? QStringLiteral("same")
                        : QString::number(v.second, 16).rightJustified(16, QLatin1Char('0')));
        }
        out << Qt::endl;
    }
    out << (same ? "rows: the same on every engine" : "rows: DIFFERENT between engines") << Qt::endl;
    for (const Engine &e : std::as_const(engines))
        if (!e.script.isEmpty())
            runScript(e, {QStringLiteral("stop"), dir + QLatin1Char('/') + e.name});
    return same && sameFour ? 0 : 2;
}
