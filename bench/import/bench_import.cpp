// Times the import of two downloads into SQLite:
//   card: a full-size driver card (13776-byte activity buffer full of days,
//         84 vehicle records, every event and fault slot filled);
//   vu:   a 90-day vehicle-unit download with one whole day (1440 minutes) of
//         detailed speed;
//   v2vu: a real-shaped 90-day version 2 vehicle unit (GNSS places, border
//         crossings, load/unload, one day of detailed speed), and gen1: the
//         first-generation download of the same facts, its reference.
// Cases: (a) an empty database, (b) a database holding 1,000,000 events,
// (c) the same download again after (a), with other bytes (another hash) and
// every fact already stored.
//
//   bench_import [--runs N] [--events N] [--dir DIR]
//
// Each figure is the median of N runs (default 5) of the whole import of one
// image: decode, MD5, file row, extraction and commit.

#include "benchdata.h"
#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventstore.h"
#include "fileimport.h"
#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace ib = imagebuilder;

namespace {

bool openSqlite(const QString &path)
{
    DbSettings *s = DbSettings::instance();
    s->close();
    s->setSqlite(path);
    if (!s->connect()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(s->lastErrorText()));
        return false;
    }
    return true;
}

bool freshDatabase(const QString &path)
{
    QFile::remove(path);
    if (!openSqlite(path))
        return false;
    QSqlDatabase db = DbSettings::instance()->database();
    QString error;
    if (!createSchema(db, SchemaEngine::SQLite, &error)) {
        std::fprintf(stderr, "schema: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

qint64 eventCount()
{
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM events"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Seconds of one import; -1 when it did not store.
double timedImport(const QByteArray &image, qint64 *added = nullptr)
{
    const qint64 before = added ? eventCount() : 0;
    QElapsedTimer t;
    t.start();
    const ImportResult r = importDownloadImage(image);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (r.status != ImportResult::Stored) {
        std::fprintf(stderr, "import failed: %d %s\n", int(r.status), qPrintable(r.message));
        return -1;
    }
    if (added)
        *added = eventCount() - before;
    return seconds;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

struct Download
{
    const char *name;
    QByteArray image;
    QByteArray again; // other bytes, the same facts
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    qint64 bigEvents = 1000000;
    QString dirPath;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--events"))
            bigEvents = qMax<qint64>(0, args.at(i + 1).toLongLong());
        else if (args.at(i) == QLatin1String("--dir"))
            dirPath = args.at(i + 1);
    }
    QTemporaryDir tmp(dirPath.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_import-XXXXXX")
                                        : dirPath + QStringLiteral("/bench_import-XXXXXX"));
    if (!tmp.isValid())
        return 1;

    QList<Download> downloads;
    {
        ib::DriverCard card = ib::fullSizeDriverCard();
        const QByteArray image = card.image();
        card.lastCardDownload += 86400; // EF Card_Download: not a fact
        downloads.append({"card", image, card.image()});
        ib::VuDownload vu = ib::sampleVuDownload(90, QDate(2024, 1, 1), 1);
        // One whole day of detailed speed: a block for every minute.
        QList<ib::VuDetailedSpeedBlock> speed;
        for (int m = 0; m < 1440; ++m) {
            ib::VuDetailedSpeedBlock b;
            b.speedBlockBeginDate = ib::dayStart(QDate(2024, 1, 1)) + quint32(m) * 60;
            for (int s = 0; s < 60; ++s)
                b.speedsPerSecond[s] = char((m + s) % 90);
            speed.append(b);
        }
        vu.detailedSpeed->speedBlocks = speed;
        const QByteArray vuImage = vu.image();
        vu.overview.currentDateTime += 3600; // not a fact either
        downloads.append({"vu", vuImage, vu.image()});

        ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 90);
        const QByteArray v2Image = v2.image();
        ib::VuDownload twin = ib::firstGenerationTwin(v2);
        const QByteArray twinImage = twin.image();
        v2.currentDateTime += 3600;
        twin.overview.currentDateTime += 3600;
        downloads.append({"v2vu", v2Image, v2.image()});
        downloads.append({"gen1", twinImage, twin.image()});

        // Full second-generation and version 2 driver cards (real-shaped: Gen1 part and Gen2
        // part, 200 vehicles, full GNSS buffers), against the full first-generation card above.
        for (const bool v2Card : {false, true}) {
            ib::Gen2DriverCard gen2 = ib::realGen2DriverCard(v2Card);
            const QByteArray gen2Image = gen2.image();
            gen2.lastCardDownload += 86400;
            downloads.append({v2Card ? "v2card" : "g2card", gen2Image, gen2.image()});
        }
    }

    std::printf("bench_import: median of %d runs, SQLite in %s\n", runs, qPrintable(tmp.path()));
    for (const Download &d : downloads) {
        DownloadDecoder decoder;
        int kinds = 0;
        QElapsedTimer t;
        t.start();
        decoder.decode(d.image, kinds);
        std::printf("  %-6s image %lld bytes, decode alone %.4f s\n", d.name, qlonglong(d.image.size()),
                    double(t.nsecsElapsed()) / 1e9);
    }

    const QString bigTemplate = tmp.filePath(QStringLiteral("big-template.sqlite"));
    {
        BenchDataPlan plan;
        plan.events = bigEvents;
        BenchDataResult r;
        QString error;
        DbSettings::instance()->close();
        if (!createBenchSqlite(bigTemplate, plan, &r, &error)) {
            std::fprintf(stderr, "bench data: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("  database with %lld events made in %.1f s\n", qlonglong(r.events), r.seconds);
    }

    const QString work = tmp.filePath(QStringLiteral("work.sqlite"));
    bool ok = true;
    QList<double> emptyDatabase; // (a) of each download, in order
    for (const Download &d : downloads) {
        QList<double> a, b, c;
        qint64 addedA = 0, addedB = 0, addedC = 0;
        for (int run = 0; run < runs && ok; ++run) {
            ok = freshDatabase(work);
            const double ta = ok ? timedImport(d.image, &addedA) : -1;
            const double tc = ok ? timedImport(d.again, &addedC) : -1;
            DbSettings::instance()->close();
            QFile::remove(work);
            ok = ok && QFile::copy(bigTemplate, work) && openSqlite(work);
            const double tb = ok ? timedImport(d.image, &addedB) : -1;
            DbSettings::instance()->close();
            if (ta < 0 || tb < 0 || tc < 0)
                ok = false;
            a.append(ta);
            b.append(tb);
            c.append(tc);
        }
        if (!ok)
            break;
        const double ma = median(a), mb = median(b), mc = median(c);
        emptyDatabase.append(ma);
        std::printf("  %-4s (a) empty database        %.4f s  (%lld events stored)\n", d.name, ma, qlonglong(addedA));
        std::printf("  %-4s (b) %lld events        %.4f s  (%lld events stored)  %.2fx (a)\n", d.name,
                    qlonglong(bigEvents), mb, qlonglong(addedB), mb / ma);
        std::printf("  %-4s (c) same facts, new hash  %.4f s  (%lld events stored)  %.2fx (a)\n", d.name, mc,
                    qlonglong(addedC), mc / ma);
    }
    if (ok && emptyDatabase.size() >= 4)
        std::printf("  v2vu (a) %.2fx its first-generation twin (gen1 (a) %.4f s)\n",
                    emptyDatabase.at(2) / emptyDatabase.at(3), emptyDatabase.at(3));
    // Target: a full Gen2 card imports in less than 2x the time of a full Gen1 card.
    if (ok && emptyDatabase.size() >= 6)
        std::printf("  g2card (a) %.2fx, v2card (a) %.2fx the full first-generation card (card (a) %.4f s)\n",
                    emptyDatabase.at(4) / emptyDatabase.at(0), emptyDatabase.at(5) / emptyDatabase.at(0),
                    emptyDatabase.at(0));
    DbSettings::instance()->close();
    DbSettings::destroyInstance();
    return ok ? 0 : 1;
}
