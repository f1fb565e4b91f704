// drovana-cli as users run it: whole processes, timed from start to exit,
// with their peak resident memory (getrusage of the child).
//
//   bench_cli [dump|import]... [--files N] [--runs N] [--reference CLI]
//   bench_cli write DIR [N] (only writes the real-shaped downloads into DIR,
//                            or a folder of N downloads as the import uses)
//
// dump:   `drovana-cli dump` of a real-shaped 375-day unit (bench/support),
//         best of --runs (default 5), beside the dump of the 30-day unit of
//         the same run; with --reference another build of drovana-cli (e.g.
//         of an older commit) dumps the same files in the same run, and the
//         outputs are compared. Target: under 50 MB resident.
// import: `drovana-cli import --sqlite DB DIR` of a folder of --files
//         (default 1,000) real-shaped downloads (nine in ten cards, one in ten
//         30-day units) into a new database; events stored per second beside
//         the reference of the same run (before and after the import, their
//         mean): plain prepared single-row INSERTs
//         of event rows into the same schema, 5,000 rows per transaction,
//         durability as the program has it. Target: under 200 MB resident,
//         at least 60 % of the reference rate. The same inserts through
//         SQLite's own interface follow, for what the database alone costs.

#include "benchdata.h"
#include "realdownloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run
{
    double ms = 0;
    double peakMb = 0;
    int status = -1;
};

// Runs the program with its output going to outFile (or /dev/null).
Run runProcess(const QStringList &argv, const QString &outFile = QString())
{
    QList<QByteArray> bytes;
    for (const QString &a : argv)
        bytes.append(QFile::encodeName(a));
    QList<char *> cargv;
    for (QByteArray &b : bytes)
        cargv.append(b.data());
    cargv.append(nullptr);
    const QByteArray out = outFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outFile);
    Run r;
    QElapsedTimer t;
    t.start();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen(out.constData(), "w", stdout) == nullptr)
            _exit(127);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    wait4(pid, &status, 0, &usage);
    r.ms = t.nsecsElapsed() / 1e6;
    r.peakMb = usage.ru_maxrss / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Run best(const QStringList &argv, int runs, const QString &outFile = QString())
{
    Run b;
    for (int i = 0; i < runs; ++i) {
        const Run r = runProcess(argv, outFile);
        if (i == 0 || r.ms < b.ms)
            b = r;
    }
    return b;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Plain prepared single-row inserts of event rows: the reference rate.
double plainInsertRate(const QString &path, qint64 rows)
{
    QFile::remove(path);
    double rate = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reference"));
        db.setDatabaseName(path);
        QString error;
        if (!db.open() || !createSchema(db, SchemaEngine::SQLite, &error)) {
            std::fprintf(stderr, "reference database: %s\n", qPrintable(error));
            return 0;
        }
        BenchDataPlan plan;
        plan.events = rows;
        plan.days = 60;
        QList<EventRecord> all;
        generateBenchEvents(plan, {}, {}, [&](const EventRecord &r) { all.append(r); });
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                                 "VALUES (:human_id,:unit_id,:event_time,:event_type,:event_data,:event_caption)"));
        QElapsedTimer t;
        t.start();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (i % 5000 == 0)
                db.transaction();
            const EventRecord &r = all.at(i);
            q.bindValue(0, r.human_id);
            q.bindValue(1, r.unit_id);
            q.bindValue(2, r.event_time);
            q.bindValue(3, r.event_type);
            q.bindValue(4, r.event_data);
            q.bindValue(5, r.event_caption);
            q.exec();
            if (i % 5000 == 4999 || i + 1 == all.size())
                db.commit();
        }
        rate = double(all.size()) / (t.nsecsElapsed() / 1e9);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reference"));
    return rate;
}

// The same rows through SQLite's own interface (no Qt binding layer): what the
// database itself costs, printed beside the reference.
double nativeInsertRate(const QString &path, qint64 rows)
{
    QFile::remove(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("native"));
        db.setDatabaseName(path);
        QString error;
        const bool ok = db.open() && createSchema(db, SchemaEngine::SQLite, &error);
        db.close();
        if (!ok)
            return 0;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("native"));
    BenchDataPlan plan;
    plan.events = rows;
    plan.days = 60;
    QList<EventRecord> all;
    generateBenchEvents(plan, {}, {}, [&](const EventRecord &r) { all.append(r); });
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return 0;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                       "VALUES (?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    QElapsedTimer t;
    t.start();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i % 5000 == 0)
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const EventRecord &r = all.at(i);
        sqlite3_bind_int(insert, 1, r.human_id);
        sqlite3_bind_int(insert, 2, r.unit_id);
        sqlite3_bind_int(insert, 3, r.event_time);
        sqlite3_bind_int(insert, 4, r.event_type);
        sqlite3_bind_blob(insert, 5, r.event_data.constData(), int(r.event_data.size()), SQLITE_STATIC);
        sqlite3_bind_text16(insert, 6, r.event_caption.utf16(), int(r.event_caption.size() * 2), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        if (i % 5000 == 4999 || i + 1 == all.size())
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double rate = double(all.size()) / (t.nsecsElapsed() / 1e9);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return rate;
}

qint64 countEvents(const QString &path)
{
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) && q.next())
                n = q.value(0).toLongLong();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int files = 1000;
    int runs = 5;
    QString reference;
    if (const qsizetype i = args.indexOf(QStringLiteral("--reference")); i >= 0 && i + 1 < args.size()) {
        reference = args.at(i + 1);
        args.remove(i, 2);
    }
    for (const char *option : {"--files", "--runs"}) {
        const qsizetype i = args.indexOf(QLatin1String(option));
        if (i >= 0 && i + 1 < args.size()) {
            (QByteArray(option) == "--files" ? files : runs) = args.at(i + 1).toInt();
            args.remove(i, 2);
        }
    }
    if (args.isEmpty())
        args = {QStringLiteral("dump"), QStringLiteral("import")};
    if (args.size() == 3 && args.first() == QLatin1String("write")) // a folder of that many downloads
        return benchimages::writeRealFolder(args.at(1), args.at(2).toInt()) < 0 ? 1 : 0;
    if (args.size() == 2 && args.first() == QLatin1String("write")) {
        const QDir out(args.at(1));
        const bool ok = writeFile(out.filePath(QStringLiteral("vu30.ddd")), benchimages::realVu(30).image()) &&
                        writeFile(out.filePath(QStringLiteral("vu375.ddd")), benchimages::realVu(375).image()) &&
                        writeFile(out.filePath(QStringLiteral("card.ddd")), benchimages::realCard().image());
        return ok ? 0 : 1;
    }
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/drovana-cli");
    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::exists(cli)) {
        std::fprintf(stderr, "no temporary folder or no %s\n", qPrintable(cli));
        return 2;
    }

    if (args.contains(QStringLiteral("dump"))) {
        const QString vu30 = dir.filePath(QStringLiteral("vu30.ddd"));
        const QString vu375 = dir.filePath(QStringLiteral("vu375.ddd"));
        if (!writeFile(vu30, benchimages::realVu(30).image()) || !writeFile(vu375, benchimages::realVu(375).image()))
            return 2;
        const Run r30 = best({cli, QStringLiteral("dump"), vu30}, runs);
        const Run r375 = best({cli, QStringLiteral("dump"), vu375}, runs);
        const Run empty = best({cli, QStringLiteral("--help")}, runs);
        std::printf("drovana-cli --help (process start and exit): %.1f ms, %.1f MB resident\n", empty.ms, empty.peakMb);
        std::printf("drovana-cli dump, 30-day unit (%lld bytes): %.1f ms, %.1f MB resident (status %d)\n",
                    static_cast<long long>(QFileInfo(vu30).size()), r30.ms, r30.peakMb, r30.status);
        std::printf("drovana-cli dump, 375-day unit (%lld bytes): %.1f ms (%.1fx the 30-day unit), %.1f MB "
                    "resident [under 50 MB: %s] (status %d)\n",
                    static_cast<long long>(QFileInfo(vu375).size()), r375.ms, r375.ms / r30.ms, r375.peakMb,
                    r375.peakMb < 50 ? "yes" : "NO", r375.status);
        if (!reference.isEmpty()) {
            const QString ours = dir.filePath(QStringLiteral("ours.json"));
            const QString theirs = dir.filePath(QStringLiteral("reference.json"));
            const Run old = best({reference, QStringLiteral("dump"), vu375}, runs, theirs);
            runProcess({cli, QStringLiteral("dump"), vu375}, ours);
            QFile a(ours), b(theirs);
            const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
            std::printf("reference %s dump, 375-day unit: %.1f ms, %.1f MB resident; this build %.1fx faster, "
                        "output %s\n",
                        qPrintable(reference), old.ms, old.peakMb, old.ms / r375.ms,
                        same ? "byte-identical" : "DIFFERENT");
        }
    }

    if (args.contains(QStringLiteral("import"))) {
        const QString folder = dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(folder);
        const qint64 bytes = benchimages::writeRealFolder(folder, files);
        if (bytes < 0)
            return 2;
        const QString db = dir.filePath(QStringLiteral("import.db"));
        const QString output = dir.filePath(QStringLiteral("import.txt"));
        QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/data/tacho.db"), db);
        // The reference takes seconds, the import minutes: on a shared machine it is measured
        // before and after the import, and their mean is the reference.
        const double before = plainInsertRate(dir.filePath(QStringLiteral("reference.db")), 300000);
        const Run r = runProcess({cli, QStringLiteral("import"), QStringLiteral("--sqlite"), db, folder}, output);
        const double after = plainInsertRate(dir.filePath(QStringLiteral("reference.db")), 300000);
        const double reference = (before + after) / 2;
        const qint64 events = countEvents(db);
        const double rate = events / (r.ms / 1e3);
        std::printf("reference: plain prepared inserts of event rows: %.0f rows/s (%.0f before the import, %.0f "
                    "after it)\n",
                    reference, before, after);
        std::printf("drovana-cli import of a folder of %d downloads (%.1f MB): %.1f s, %lld events, %.0f events/s "
                    "(%.0f %% of the reference) [at least 60 %%: %s], %.1f MB resident [under 200 MB: %s] "
                    "(status %d)\n",
                    files, bytes / 1e6, r.ms / 1e3, static_cast<long long>(events), rate, 100.0 * rate / reference,
                    rate >= 0.6 * reference ? "yes" : "NO", r.peakMb, r.peakMb < 200 ? "yes" : "NO", r.status);
        const double native = nativeInsertRate(dir.filePath(QStringLiteral("native.db")), 300000);
        std::printf("the same plain inserts through SQLite's own interface (no Qt binding layer): %.0f rows/s; the "
                    "import is %.0f %% of that\n",
                    native, 100.0 * rate / native);
    }
    return 0;
}
