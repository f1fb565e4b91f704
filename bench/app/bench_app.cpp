// Runs offscreen in a temporary folder:
//   bench_app [EVENTS]     (default 1,000,000)
//   bench_app fleet        (the cached 10,000,000-event fleet, bench/support)
// Prints the time from constructing the window to showing it on an empty
// database, then the time each selection of a driver or vehicle takes in a
// database of EVENTS events, until the calendar and the day list are filled
// and painted.
// With "fleet" the 1,000,000-event database is measured too in the same run,
// as the reference (targets at 10 M: a driver under 30 ms, a vehicle under
// 50 ms).

#include "benchdata.h"
#include "clock.h"
#include "customcalendar.h"
#include "dbsettings.h"
#include "mainwindow.h"
#include "reportsimpleview.h"
#include "userdialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
void writeOptions(const QString &dbname)
{
    DbSettings s(QStringLiteral("options.ini"));
    s.setType(QStringLiteral("QSQLITE"));
    s.setDbname(dbname);
    s.save();
}

struct Figures
{
    double median = 0;
    double max = 0;
};

Figures summarize(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.isEmpty() ? 0 : ms[ms.size() / 2], ms.isEmpty() ? 0 : ms.last()};
}

// Selects every entry of the list once (the first twice, to have a change)
// and times each selection.
Figures timeSelections(MainWindow &w, int kind, int *entries, int *lines)
{
    auto *radio = w.findChild<QRadioButton *>(kind == 1 ? QStringLiteral("human_radioButton")
                                                        : QStringLiteral("unit_radioButton"));
    radio->setChecked(true);
    auto *list = w.findChild<QListWidget *>(QStringLiteral("unitlist"));
    auto *events = w.findChild<QListWidget *>(QStringLiteral("eventlist"));
    QList<double> ms;
    *entries = list->count();
    *lines = 0;
    auto *calendar = w.findChild<customcalendar *>();
    for (int i = 0; i < list->count(); ++i) {
        QElapsedTimer t;
        t.start();
        list->setCurrentRow(i);
        // Until both are painted, not only filled.
        calendar->repaint();
        events->viewport()->repaint();
        ms << t.nsecsElapsed() / 1e6;
        *lines += events->count();
    }
    return summarize(ms);
}
} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerReportUrlScheme();
    QApplication app(argc, argv);
    const qint64 events = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath(QStringLiteral("data"));
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/data/tacho.db"),
                QStringLiteral("data/tacho.db"));

    // Start-up on an empty database (copied from the template).
    writeOptions(QStringLiteral("tacho.db"));
    {
        QElapsedTimer t;
        t.start();
        MainWindow w;
        if (w.start({QStringLiteral("Drovana")}) != -1) {
            std::fprintf(stderr, "the window did not start\n");
            return 1;
        }
        std::printf("window shown on an empty database: %.1f ms after constructing it, %.1f ms after main()\n",
                    t.nsecsElapsed() / 1e6, sinceMain.nsecsElapsed() / 1e6);
    }
    DbSettings::destroyInstance();

    const bool fleet = argc > 1 && QByteArray(argv[1]) == "fleet";
    struct Database
    {
        QString title;
        QString path;
    };
    QList<Database> databases;
    {
        BenchDataPlan plan;
        plan.events = fleet ? 1000000 : events;
        BenchDataResult filled;
        QString error;
        const QString big = dir.filePath(QStringLiteral("big.db"));
        if (!createBenchSqlite(big, plan, &filled, &error)) {
            std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("database: %lld events, %d drivers, %d vehicles (filled in %.1f s)\n",
                    static_cast<long long>(filled.events), plan.drivers, plan.vehicles, filled.seconds);
        databases.append({QStringLiteral("%1 events").arg(filled.events), big});
    }
    if (fleet) {
        BenchDataResult r;
        QString error;
        const QString cached = cachedBenchSqlite(fleetBenchPlan(), &r, &error);
        const QString copy = dir.filePath(QStringLiteral("fleet.db"));
        // The start-up upgrade may add to the schema: work on a copy.
        if (cached.isEmpty() || !QFile::copy(cached, copy)) {
            std::fprintf(stderr, "cannot get the fleet database: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("fleet database: %lld events, %lld drivers, %lld vehicles, five years\n",
                    static_cast<long long>(r.events), static_cast<long long>(r.humanIds.size()),
                    static_cast<long long>(r.unitIds.size()));
        databases.append({QStringLiteral("%1 events").arg(r.events), copy});
    }

    QList<Figures> reference;
    for (const Database &db : std::as_const(databases)) {
        writeOptions(db.path);
        int k = 0;
        for (const QDate today : {QDate(2020, 7, 15), QDate()}) {
            setDrovanaTodayForTesting(today);
            MainWindow w;
            if (w.start({QStringLiteral("Drovana")}) != -1)
                return 1;
            const QString when =
                today.isValid() ? QStringLiteral("a month inside the data") : QStringLiteral("today, after the data");
            int entries = 0;
            int lines = 0;
            const Figures d = timeSelections(w, 1, &entries, &lines);
            const Figures v = timeSelections(w, 2, &entries, &lines);
            std::printf("%s, %s:\n  select a driver: median %.2f ms, max %.2f ms", qPrintable(db.title),
                        qPrintable(when), d.median, d.max);
            if (reference.size() > 2 * k + 1)
                std::printf(" (%.1fx the median of the first database)", d.median / reference[2 * k].median);
            std::printf("\n  select a vehicle: median %.2f ms, max %.2f ms", v.median, v.max);
            if (reference.size() > 2 * k + 1)
                std::printf(" (%.1fx the median of the first database)", v.median / reference[2 * k + 1].median);
            std::printf("\n");
            if (&db == &databases.first())
                reference << d << v;
            ++k;
            DbSettings::destroyInstance();
        }
    }
    return 0;
}
