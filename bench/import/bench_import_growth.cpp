// SQLite: the same 20 new downloads imported into an empty database and into
// a fleet database of about 4 M events, with the database's settings varied:
//   journal  rollback journal (DELETE, the default) or WAL,
//   page     page size in bytes (4096 is SQLite's default),
//   cache    the connection's page cache (cache_size; -2000 = 2 MB, the default),
//   index    today's index set, or with the partial covering index of a
//            driver's activity rows that earlier versions kept
//            (eventshumanactivityindex, which no query uses any more).
// synchronous stays FULL (SQLite's default): every committed file is on the
// disk when the commit returns, in either journal mode.
//
//   bench_import_growth [--dir DIR] [--drivers N] [--vehicles N] [--months N]
//                       [--runs N] [--cases NAME,...]
//
// The fleet is bench/support's writeFleet() (by default the issue's: 200
// drivers with a monthly card download and 50 vehicles with a quarterly unit
// download over 12 months, 2,600 files), imported once into DIR/growth-base.sqlite and
// kept; the new downloads are cards of drivers 0-15 and 90-day unit downloads
// of vehicles 0-3 of the next month (facts stored and new) and of four months
// later (all new).
// Each import runs on a fresh copy of its database (the copy is not timed;
// the file is in the page cache, as after a working day); the fastest of
// --runs counts. Printed: seconds empty / fleet and their ratio.

#include "benchengines.h"
#include "dbsettings.h"
#include "importpipeline.h"
#include "realdownloads.h"
#include "schemaupgrade.h"
#include "sqlitelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream out(stdout);

struct Case
{
    QString name;
    bool wal = false;
    int pageSize = 4096;
    int cacheSize = -2000;
    bool activityIndex = false;
};

bool exec(const QString &sql)
{
    QSqlQuery q(DbSettings::instance()->database());
    if (!q.exec(sql)) {
        out << sql << ": " << q.lastError().text() << Qt::endl;
        return false;
    }
    return true;
}

bool open(const QString &path)
{
    DbSettings *s = DbSettings::instance();
    s->close();
    s->setSqlite(path);
    if (!s->connect()) {
        out << path << ": " << s->lastErrorText() << Qt::endl;
        return false;
    }
    return true;
}

void removeDatabase(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// An empty database of the schema with the case's page size.
bool emptyDatabase(const QString &path, int pageSize)
{
    DbSettings::instance()->close();
    removeDatabase(path);
    if (!open(path) || !exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize)))
        return false;
    upgradeSchema();
    DbSettings::instance()->close();
    return true;
}

bool importAll(const QStringList &files)
{
    int failed = 0;
    importDownloadFiles(files, [&](qsizetype, const ImportResult &r) {
        if (r.status != ImportResult::Stored)
            ++failed;
        return true;
    });
    if (failed)
        out << failed << " files not stored" << Qt::endl;
    return failed == 0;
}

// The fleet database with the page size, made from the base by VACUUM once.
QString fleetWithPageSize(const QString &dir, int pageSize)
{
    const QString base = dir + QStringLiteral("/growth-base.sqlite");
    if (pageSize == 4096)
        return base;
    const QString path = dir + QStringLiteral("/growth-base-%1.sqlite").arg(pageSize);
    if (QFile::exists(path))
        return path;
    removeDatabase(path + QStringLiteral(".part"));
    if (!QFile::copy(base, path + QStringLiteral(".part")) || !open(path + QStringLiteral(".part")) ||
        !exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize)) || !exec(QStringLiteral("VACUUM")))
        return QString();
    DbSettings::instance()->close();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

// Copies from to work, opens it with the case's settings.
bool prepare(const QString &from, const QString &work, const Case &c)
{
    DbSettings::instance()->close();
    removeDatabase(work);
    if (!QFile::copy(from, work) || !open(work))
        return false;
    if (!exec(c.activityIndex ? QStringLiteral("CREATE INDEX IF NOT EXISTS eventshumanactivityindex ON events(human_id "
                                               "ASC, event_time ASC, event_type ASC, event_data) WHERE event_type IN "
                                               "(2, 3, 4, 5, 12, 13, 14, 16)")
                              : QStringLiteral("DROP INDEX IF EXISTS eventshumanactivityindex")))
        return false;
    if (c.wal && !exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        return false;
    return exec(QStringLiteral("PRAGMA cache_size = %1").arg(c.cacheSize));
}

double timedImport(const QString &from, const QString &work, const Case &c, const QStringList &files, int runs)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        if (!prepare(from, work, c))
            return -1;
        QElapsedTimer t;
        t.start();
        if (!importAll(files))
            return -1;
        const double s = t.elapsed() / 1000.0;
        best = best < 0 ? s : std::min(best, s);
    }
    DbSettings::instance()->close();
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    configureSqliteLibrary();
    QCoreApplication app(argc, argv);
    QString unknown;
    const QHash<QString, QString> o = benchengines::options(app.arguments(), {}, &unknown);
    if (!unknown.isEmpty()) {
        out << "unknown option " << unknown << Qt::endl;
        return 2;
    }
    const benchengines::FleetOptions fleetSize = benchengines::fleetOptions(o);
    const int drivers = fleetSize.drivers, vehicles = fleetSize.vehicles, months = fleetSize.months;
    const int runs = fleetSize.runs;
    const QString dirOption = fleetSize.dir;
    const QStringList only = o.value(QStringLiteral("--cases")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QTemporaryDir temp;
    const QString dir = dirOption.isEmpty() ? temp.path() : QDir(dirOption).absolutePath();
    QDir().mkpath(dir + QStringLiteral("/fleet"));
    QDir().mkpath(dir + QStringLiteral("/growth-new"));
    const benchimages::Fleet fleet = benchimages::writeFleet(dir + QStringLiteral("/fleet"), drivers, vehicles, months);
    if (fleet.all.isEmpty())
        return 1;

    // The 20 new downloads: the month after the fleet's last (overlapping
    // what is stored, as a monthly download does), and four months after it
    // (every fact new).
    QList<QStringList> sets(2);
    for (int set = 0; set < 2; ++set) {
        const QDate next = benchimages::defaultLastDay().addMonths(set == 0 ? 1 : 4);
        for (int n = 0; n < 20; ++n) {
            const bool vu = n >= 16;
            const QString path = dir + QStringLiteral("/growth-new/%1_%2_%3.ddd")
                                           .arg(vu ? QStringLiteral("V") : QStringLiteral("C"))
                                           .arg(vu ? n - 16 : n, 4, 10, QLatin1Char('0'))
                                           .arg(set);
            if (!QFile::exists(path)) {
                QFile f(path);
                const QByteArray image =
                    vu ? benchimages::realVu(90, n - 16, next).image() : benchimages::realCard(n, next).image();
                if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
                    return 1;
            }
            sets[set] << path;
        }
    }

    // The fleet database, once.
    const QString base = dir + QStringLiteral("/growth-base.sqlite");
    const QString key = QStringLiteral("%1 %2 %3").arg(drivers).arg(vehicles).arg(months);
    QFile marker(base + QStringLiteral(".fleet"));
    if (!(marker.open(QIODevice::ReadOnly) && QString::fromUtf8(marker.readAll()) == key)) {
        marker.close();
        for (const QString &f : QDir(dir).entryList({QStringLiteral("growth-base*")}))
            QFile::remove(dir + QLatin1Char('/') + f);
        QElapsedTimer t;
        t.start();
        if (!emptyDatabase(base, 4096) || !open(base) || !importAll(fleet.all))
            return 1;
        DbSettings::instance()->close();
        out << "fleet database built in " << t.elapsed() / 1000.0 << " s" << Qt::endl;
        if (marker.open(QIODevice::WriteOnly))
            marker.write(key.toUtf8());
    }
    marker.close();
    if (!open(base))
        return 1;
    {
        QSqlQuery q(DbSettings::instance()->database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM events"));
        q.next();
        out << "fleet: " << fleet.all.size() << " files, " << q.value(0).toLongLong() << " events, "
            << QFileInfo(base).size() / (1 << 20) << " MB; new: 2 x 20 downloads" << Qt::endl;
    }
    DbSettings::instance()->close();

    const QList<Case> cases = {
        {QStringLiteral("today (rollback journal, 4 KB pages, 2 MB cache, synchronous FULL)")},
        {QStringLiteral("WAL"), true},
        {QStringLiteral("cache 64 MB"), false, 4096, -65536},
        {QStringLiteral("WAL, cache 64 MB"), true, 4096, -65536},
        {QStringLiteral("page 8 KB"), false, 8192},
        {QStringLiteral("page 16 KB"), false, 16384},
        {QStringLiteral("WAL, page 16 KB, cache 64 MB"), true, 16384, -65536},
        {QStringLiteral("with the earlier activity index"), false, 4096, -2000, true},
    };
    const QString emptyPath = dir + QStringLiteral("/growth-empty.sqlite");
    const QString work = dir + QStringLiteral("/growth-work.sqlite");
    for (int set = 0; set < 2; ++set) {
        const QStringList &fresh = sets[set];
        out << (set == 0 ? "\nthe next month's downloads" : "\ndownloads four months later (all facts new)")
            << Qt::endl;
        out << "case | empty s | fleet s | fleet / empty | fleet / today's fleet" << Qt::endl;
        double reference = -1;
        for (const Case &c : cases) {
            if (!only.isEmpty() &&
                std::none_of(only.begin(), only.end(), [&](const QString &o) { return c.name.contains(o); }))
                continue;
            if (!emptyDatabase(emptyPath, c.pageSize))
                return 1;
            const double empty = timedImport(emptyPath, work, c, fresh, runs);
            const QString from = fleetWithPageSize(dir, c.pageSize);
            if (from.isEmpty())
                return 1;
            const double full = timedImport(from, work, c, fresh, runs);
            if (reference < 0)
                reference = full;
            out << c.name << " | " << empty << " | " << full << " | " << QString::number(full / empty, 'f', 2) << " | "
                << QString::number(full / reference, 'f', 2) << Qt::endl;
        }
    }
    removeDatabase(work);
    removeDatabase(emptyPath);
    return 0;
}
