// The reading commands of drovana-cli (the driving and rest check of every
// driver, activity reports, the due dates of the "Сводка" tab, fleet reports)
// on the same generated fleet in SQLite and in private MariaDB and PostgreSQL
// servers (started with the tests' scripts tests/support/mariadb.sh and
// postgres.sh on loopback ports 36091 and 36491, which no test uses).
// The servers get SQLite's rows (copied, not imported), so that every engine
// reads the same content. Each command runs --runs times per engine as a whole process; the fastest
// run counts. The outputs (stdout and the report files) must be the same
// bytes on every engine: a difference is printed.
//
//   bench_reads [--drivers N] [--vehicles N] [--months N] [--dir DIR]
//               [--engines sqlite,mariadb,postgres] [--runs N] [--keep]
//               [--only NAME[,NAME]] [--reference OTHER-drovana-cli]
//
// The fleet is bench/support's writeFleet() (the fleet: --drivers 200
// --vehicles 50 --months 12, about 4 M events). With --dir the downloads and
// the databases stay there, and --keep leaves the servers running: a later
// run with the same fleet and --dir imports nothing again. --reference adds a
// column of another build's drovana-cli on the SQLite database (e.g. the main
// branch's), timed and compared the same way.

#include "benchengines.h"
#include "dbsettings.h"
#include "importpipeline.h"
#include "realdownloads.h"
#include "schemaupgrade.h"
#include "sqlitelibrary.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream out(stdout);

using benchengines::Engine;
using benchengines::runScript;

void configure(DbSettings &s, const Engine &e, const QString &dir)
{
    benchengines::configureEngine(s, e, dir + QStringLiteral("/reads.sqlite"));
}

QString engineDir(const Engine &e, const QString &dir)
{
    return dir + QLatin1Char('/') + e.name;
}

void removeSqlite(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// Copies every row of the tables of the SQLite database at sqlitePath into
// the same tables of the open default connection (emptied first), keys
// included, in statements of many rows. The servers read the same content as
// SQLite, whatever their own import would store.
bool copyFromSqlite(const QString &sqlitePath, bool postgres)
{
    bool ok = true;
    {
        QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source"));
        source.setDatabaseName(sqlitePath);
        source.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!source.open())
            return false;
        QSqlDatabase target = DbSettings::instance()->database();
        for (const char *table :
             {"uploadedfiles", "humans", "units", "events", "pendingdrivers", "signaturekeys", "driverrules"}) {
            const QString name = QLatin1String(table);
            QSqlQuery read(source);
            read.setForwardOnly(true);
            if (!read.exec(QStringLiteral("SELECT * FROM %1").arg(name)))
                continue; // not in this schema
            const QSqlRecord columns = read.record();
            QStringList names;
            for (int c = 0; c < columns.count(); ++c)
                names << columns.fieldName(c);
            const QString rowMarks =
                QStringLiteral("(") + QStringList(names.size(), QStringLiteral("?")).join(',') + QStringLiteral(")");
            constexpr int kRows = 400;
            const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(name, names.join(','));
            QSqlQuery write(target);
            write.exec(QStringLiteral("DELETE FROM %1").arg(name));
            target.transaction();
            QSqlQuery full(target);
            full.prepare(head + QStringList(kRows, rowMarks).join(','));
            QList<QVariant> pending;
            int rows = 0;
            auto flush = [&](bool partial) {
                QSqlQuery &q = partial ? write : full;
                if (partial && !q.prepare(head + QStringList(rows, rowMarks).join(',')))
                    return false;
                for (int i = 0; i < pending.size(); ++i)
                    q.bindValue(i, pending[i]);
                if (!q.exec()) {
                    out << name << ": " << q.lastError().text() << Qt::endl;
                    return false;
                }
                pending.clear();
                rows = 0;
                return true;
            };
            // Statements of kRows rows, fewer when the rows are large (stored
            // downloads): a server takes a few MB per statement.
            qint64 bytes = 0;
            while (ok && read.next()) {
                for (int c = 0; c < names.size(); ++c) {
                    pending.append(read.value(c));
                    if (pending.last().metaType().id() == QMetaType::QByteArray)
                        bytes += pending.last().toByteArray().size();
                }
                ++rows;
                if (rows == kRows || bytes > 4 << 20) {
                    ok = flush(rows != kRows);
                    bytes = 0;
                }
            }
            if (ok && rows > 0)
                ok = flush(true);
            ok = target.commit() && ok;
            if (postgres && ok && columns.indexOf(QStringLiteral("%1_id").arg(name.chopped(1))) == 0) {
                // The key sequences after the copied keys.
                QSqlQuery q(target);
                q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), MAX(%2)) FROM %1")
                           .arg(name, names.first()));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("source"));
    return ok;
}

// The engine's database holds the fleet `key` (imported or copied by an
// earlier run) or is made empty and gets it now: SQLite by an import of the
// files, a server by a copy of SQLite's rows. The seconds that took, 0 when
// it was there, < 0 on a failure.
double prepareDatabase(const Engine &e, const QString &dir, const QStringList &files, const QString &key)
{
    const QString markerPath = engineDir(e, dir) + QStringLiteral(".fleet");
    QFile marker(markerPath);
    const bool have = marker.open(QIODevice::ReadOnly) && QString::fromUtf8(marker.readAll()) == key;
    marker.close();
    bool fresh = !have;
    const QString sqlitePath = dir + QStringLiteral("/reads.sqlite");
    if (!e.script.isEmpty()) {
        const QString sdir = engineDir(e, dir);
        if (have && !runScript(e, {QStringLiteral("status"), sdir}, true) &&
            !runScript(e, {QStringLiteral("resume"), sdir, QString::number(e.port)}, true))
            fresh = true;
        if (fresh && (!runScript(e, {QStringLiteral("start"), sdir, QString::number(e.port)}) ||
                      QFile::exists(sdir + QStringLiteral("/unavailable")))) {
            out << e.name << ": the server did not start (port " << e.port << " taken?)" << Qt::endl;
            return -1;
        }
    } else if (fresh) {
        removeSqlite(sqlitePath);
    }
    DbSettings *s = DbSettings::instance();
    s->close();
    configure(*s, e, dir);
    if (!s->connect()) {
        out << e.name << ": " << s->lastErrorText() << Qt::endl;
        return -1;
    }
    upgradeSchema();
    if (!fresh) {
        s->close();
        return 0;
    }
    QFile::remove(markerPath);
    QElapsedTimer t;
    t.start();
    int failed = 0;
    if (e.script.isEmpty()) {
        importDownloadFiles(files, [&](qsizetype, const ImportResult &r) {
            if (r.status != ImportResult::Stored)
                ++failed;
            return true;
        });
    } else if (!copyFromSqlite(sqlitePath, e.name == QLatin1String("postgres"))) {
        failed = 1;
    }
    const double seconds = t.elapsed() / 1000.0;
    QSqlQuery q;
    if (e.name == QLatin1String("postgres")) {
        // As a server's maintenance would: the planner's statistics and the
        // visibility map of the new rows.
        for (const char *table : {"events", "humans", "units", "uploadedfiles"})
            q.exec(QStringLiteral("VACUUM ANALYZE %1").arg(QLatin1String(table)));
    } else if (!e.script.isEmpty()) {
        q.exec(QStringLiteral("ANALYZE TABLE events"));
    } // SQLite as the program leaves it: without statistics.
    q.finish();
    s->close();
    if (failed) {
        out << e.name << ": " << (e.script.isEmpty() ? "files not stored" : "copy failed") << Qt::endl;
        return -1;
    }
    if (marker.open(QIODevice::WriteOnly))
        marker.write(key.toUtf8());
    return seconds;
}

QString scalarText(const QString &sql)
{
    QSqlQuery q;
    return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
}

struct Command
{
    QString name;
    QStringList args;
    QString outFile; // written by the command (--out), compared too
};

struct Result
{
    double seconds = -1; // fastest run; < 0 failed
    QByteArray digest;   // of stdout and the out file
};

// Runs c in workDir; its outputs are kept there as NAME.stdout and
// NAME.out (NAME: the command's number) for a look at a difference.
Result runCommand(const QString &cli, const Command &c, int number, const QString &workDir, int runs)
{
    Result r;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(workDir + QLatin1Char('/') + c.outFile);
        QProcess p;
        p.setWorkingDirectory(workDir);
        QElapsedTimer t;
        t.start();
        p.start(cli, c.args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            out << "  " << c.name << " failed: " << p.readAllStandardError() << Qt::endl;
            r.seconds = -1;
            return r;
        }
        const double s = t.elapsed() / 1000.0;
        QCryptographicHash h(QCryptographicHash::Sha256);
        const QByteArray stdoutBytes = p.readAllStandardOutput();
        h.addData(stdoutBytes);
        QFile kept(QStringLiteral("%1/%2.stdout").arg(workDir).arg(number));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(stdoutBytes);
        if (!c.outFile.isEmpty()) {
            const QString path = workDir + QLatin1Char('/') + c.outFile;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                h.addData(f.readAll());
            f.close();
            QFile::remove(QStringLiteral("%1/%2.out").arg(workDir).arg(number));
            QFile::rename(path, QStringLiteral("%1/%2.out").arg(workDir).arg(number));
        }
        r.digest = h.result();
        r.seconds = r.seconds < 0 ? s : std::min(r.seconds, s);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    configureSqliteLibrary();
    QCoreApplication app(argc, argv);
    QString unknown;
    const QHash<QString, QString> o = benchengines::options(app.arguments(), {QStringLiteral("--keep")}, &unknown);
    if (!unknown.isEmpty()) {
        out << "unknown option " << unknown << Qt::endl;
        return 2;
    }
    const benchengines::FleetOptions fleetSize = benchengines::fleetOptions(o);
    const int drivers = fleetSize.drivers, vehicles = fleetSize.vehicles, months = fleetSize.months;
    const int runs = fleetSize.runs;
    const bool keep = o.contains(QStringLiteral("--keep"));
    const QString dirOption = fleetSize.dir;
    const QString reference = o.value(QStringLiteral("--reference"));
    const QStringList only = o.value(QStringLiteral("--only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList engineNames =
        o.value(QStringLiteral("--engines"), QStringLiteral("sqlite,mariadb,postgres")).split(QLatin1Char(','));
    QTemporaryDir temp;
    const QString dir = dirOption.isEmpty() ? temp.path() : QDir(dirOption).absolutePath();
    QDir().mkpath(dir + QStringLiteral("/fleet"));
    const benchimages::Fleet fleet = benchimages::writeFleet(dir + QStringLiteral("/fleet"), drivers, vehicles, months);
    if (fleet.all.isEmpty())
        return 1;
    const QString key = QStringLiteral("%1 %2 %3").arg(drivers).arg(vehicles).arg(months);
    out << "fleet: " << drivers << " drivers, " << vehicles << " vehicles, " << months << " months, "
        << fleet.all.size() << " files in " << dir << "/fleet" << Qt::endl;

    QList<Engine> engines;
    for (const QString &name : engineNames) {
        if (name == QLatin1String("sqlite"))
            engines.append({name, QString(), 0});
        else if (name == QLatin1String("mariadb"))
            engines.append({name, QStringLiteral(DROVANA_MARIADB_SCRIPT), 36091});
        else if (name == QLatin1String("postgres"))
            engines.append({name, QStringLiteral(DROVANA_POSTGRES_SCRIPT), 36491});
    }
    // SQLite first: the servers get its rows.
    engines.erase(std::remove_if(engines.begin(), engines.end(),
                                 [](const Engine &e) { return e.name == QLatin1String("sqlite"); }),
                  engines.end());
    engines.prepend({QStringLiteral("sqlite"), QString(), 0});

    // Every engine gets the fleet, then a folder with its options.ini.
    QString busiest;
    qint64 events = -1;
    for (const Engine &e : std::as_const(engines)) {
        const double imported = prepareDatabase(e, dir, fleet.all, key);
        if (imported < 0)
            return 1;
        DbSettings *s = DbSettings::instance();
        configure(*s, e, dir);
        s->connect();
        const qint64 n = scalarText(QStringLiteral("SELECT COUNT(*) FROM events")).toLongLong();
        if (busiest.isEmpty())
            busiest = scalarText(QStringLiteral("SELECT u.name FROM units u JOIN (SELECT unit_id, COUNT(*) AS n "
                                                "FROM events GROUP BY unit_id) c ON c.unit_id = u.unit_id "
                                                "ORDER BY c.n DESC, u.name LIMIT 1"))
                          .trimmed();
        s->close();
        out << e.name << ": " << n << " events"
            << (imported > 0 ? QStringLiteral(", %1 in %2 s")
                                   .arg(e.script.isEmpty() ? QStringLiteral("imported") : QStringLiteral("copied"))
                                   .arg(imported)
                             : QStringLiteral(" (kept)"))
            << (events >= 0 && n != events ? "  EVENTS DIFFER" : "") << Qt::endl;
        if (events < 0)
            events = n;
        const QString work = engineDir(e, dir) + QStringLiteral("-cli");
        QDir().mkpath(work);
        DbSettings ini(work + QStringLiteral("/options.ini"));
        configure(ini, e, dir);
        ini.save();
    }

    const QDate last = benchimages::defaultLastDay();
    const QString format = QStringLiteral("dd.MM.yyyy");
    const QString yearFrom = last.addDays(-364).toString(format), yearTo = last.toString(format);
    const QString card = QString::fromLatin1(benchimages::cardNumber(0));
    const QList<Command> commands = {
        {QStringLiteral("check --all, a year"),
         {QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--from"), yearFrom, QStringLiteral("--to"),
          yearTo},
         QString()},
        {QStringLiteral("check --driver, a year, JSON"),
         {QStringLiteral("check"), QStringLiteral("--driver"), card, QStringLiteral("--json"), QStringLiteral("--from"),
          yearFrom, QStringLiteral("--to"), yearTo},
         QString()},
        {QStringLiteral("activity report, driver, a year"),
         {QStringLiteral("report"), QStringLiteral("activity"), QStringLiteral("--driver"), card,
          QStringLiteral("--from"), yearFrom, QStringLiteral("--to"), yearTo, QStringLiteral("--out"),
          QStringLiteral("out.html")},
         QStringLiteral("out.html")},
        {QStringLiteral("activity report, busiest vehicle, 366 days"),
         {QStringLiteral("report"), QStringLiteral("activity"), QStringLiteral("--vehicle"), busiest,
          QStringLiteral("--from"), last.addDays(-365).toString(format), QStringLiteral("--to"), yearTo,
          QStringLiteral("--out"), QStringLiteral("out.html")},
         QStringLiteral("out.html")},
        {QStringLiteral("events report, busiest vehicle, 366 days"),
         {QStringLiteral("report"), QStringLiteral("events"), QStringLiteral("--vehicle"), busiest,
          QStringLiteral("--from"), last.addDays(-365).toString(format), QStringLiteral("--to"), yearTo,
          QStringLiteral("--out"), QStringLiteral("out.html")},
         QStringLiteral("out.html")},
        {QStringLiteral("due dates (Сводка)"),
         {QStringLiteral("due"), QStringLiteral("--json"), QStringLiteral("--today"), last.addDays(1).toString(format)},
         QString()},
        {QStringLiteral("infringements, all drivers, a quarter"),
         {QStringLiteral("report"), QStringLiteral("infringements"), QStringLiteral("--all"), QStringLiteral("--from"),
          last.addDays(-90).toString(format), QStringLiteral("--to"), yearTo, QStringLiteral("--out"),
          QStringLiteral("out.html")},
         QStringLiteral("out.html")},
        {QStringLiteral("working time, all drivers, a quarter"),
         {QStringLiteral("report"), QStringLiteral("working-time"), QStringLiteral("--all"), QStringLiteral("--from"),
          last.addDays(-90).toString(format), QStringLiteral("--to"), yearTo, QStringLiteral("--out"),
          QStringLiteral("out.html")},
         QStringLiteral("out.html")},
        {QStringLiteral("without card, all vehicles, a quarter"),
         {QStringLiteral("report"), QStringLiteral("without-card"), QStringLiteral("--all"), QStringLiteral("--from"),
          last.addDays(-90).toString(format), QStringLiteral("--to"), yearTo, QStringLiteral("--out"),
          QStringLiteral("out.html")},
         QStringLiteral("out.html")},
    };

    out << "fastest of " << runs << " runs, seconds (× the first engine's); busiest vehicle " << busiest << Qt::endl;
    // The columns: each engine with this build's drovana-cli, then the
    // reference program on SQLite.
    struct Column
    {
        QString name, cli, workDir;
    };
    QList<Column> columns;
    for (const Engine &e : std::as_const(engines))
        columns.append({e.name, QStringLiteral(DROVANA_CLI_PATH), engineDir(e, dir) + QStringLiteral("-cli")});
    if (!reference.isEmpty()) {
        const QString work = dir + QStringLiteral("/reference-cli");
        QDir().mkpath(work);
        // A copy of its own: the other build's start-up upgrade may change
        // the schema (an index it has and this one has not).
        const QString copy = work + QStringLiteral("/reads.sqlite");
        removeSqlite(copy);
        if (!QFile::copy(dir + QStringLiteral("/reads.sqlite"), copy))
            return 1;
        DbSettings ini(work + QStringLiteral("/options.ini"));
        ini.setSqlite(copy);
        ini.save();
        columns.append({QStringLiteral("sqlite, reference"), QFileInfo(reference).absoluteFilePath(), work});
    }
    out << "command";
    for (const Column &c : std::as_const(columns))
        out << " | " << c.name;
    out << Qt::endl;
    bool allSame = true;
    for (qsizetype number = 0; number < commands.size(); ++number) {
        const Command &c = commands[number];
        if (!only.isEmpty() &&
            std::none_of(only.begin(), only.end(), [&](const QString &o) { return c.name.contains(o); }))
            continue;
        out << c.name;
        Result first;
        for (const Column &column : std::as_const(columns)) {
            const Result r = runCommand(column.cli, c, int(number), column.workDir, runs);
            out << " | " << QString::number(r.seconds, 'f', 3);
            if (first.seconds < 0 && &column == &columns.first()) {
                first = r;
            } else if (first.seconds > 0 && r.seconds > 0) {
                out << " (" << QString::number(r.seconds / first.seconds, 'f', 2) << " ×)";
                if (r.digest != first.digest) {
                    out << " OUTPUT DIFFERS";
                    allSame = false;
                }
            }
        }
        out << Qt::endl;
    }
    out << (allSame ? "outputs: the same on every engine" : "outputs: DIFFERENT (see above)") << Qt::endl;
    if (!keep) {
        for (const Engine &e : std::as_const(engines)) {
            if (!e.script.isEmpty()) {
                runScript(e, {QStringLiteral("stop"), engineDir(e, dir)});
                QFile::remove(engineDir(e, dir) + QStringLiteral(".fleet"));
            }
        }
    }
    return allSame ? 0 : 1;
}
