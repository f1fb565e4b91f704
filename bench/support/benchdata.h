#pragma once

// Synthetic tachograph data for benchmarks: fills a database that already
// holds the schema (see createSchema in eventstore.h) with drivers, vehicles
// and events shaped like real imports, quickly.
//
// What a filled database holds, for H drivers, U vehicles and D days:
// - H humans with 16-character card numbers ("RUD", the driver number + 1 in
//   11 digits, "00": benchCardNumber) and Cyrillic names (benchFullName), U
//   units with Cyrillic registration numbers (benchVehicleName);
// - per driver and day on duty: activity changes (types 2 to 5, with the
//   vehicle driven that day and "crew inserted slot" data), one card daily
//   record (101) and one vehicle use (102);
// - per vehicle and day in use: card insertion/withdrawal rows (1), one VU
//   daily record (6), minutes of detailed speed (7, 60 raw bytes each);
// - now and then recorded events (8) and faults (9) with their captions, and
//   rarely a calibration (10).
// The events are spread evenly over the period and the total is exactly
// `events`. Everything runs in one transaction with a prepared multi-row
// INSERT, so a million events take a few seconds on SQLite.
//
// Typical use, a 1M-event SQLite file opened as the default connection:
//
//     BenchDataPlan plan;   // 1,000,000 events, 100 drivers, 20 vehicles, 2 years from 2020-01-01
//     BenchDataResult r;    // ids, time range, how long it took
//     QString error;
//     if (!createBenchSqlite(path, plan, &r, &error)) ...;   // ~4 s
//     DbSettings *s = DbSettings::instance();
//     s->setType(QStringLiteral("QSQLITE"));
//     s->setDbname(path);
//     s->connect();
//
// createBenchSqlite makes a new file with the schema and the data on a private
// connection and closes it again. To fill a database that is already open (and
// holds the schema, see createSchema in eventstore.h) call fillBenchDatabase.
// generateBenchEvents gives the same rows without a database, e.g. to insert a
// further period through insertUniqueEvent (see bench/store).

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

#include "eventstore.h"

struct BenchDataPlan
{
    qint64 events = 1000000;
    int drivers = 100;
    int vehicles = 20;
    qint64 periodStart = 1577836800; // 2020-01-01 00:00:00 UTC
    int days = 730;                  // two years
    quint32 seed = 20200101;         // same seed, same data
};

struct BenchDataResult
{
    QList<int> humanIds;  // index = driver number 0..H-1
    QList<int> unitIds;   // index = vehicle number 0..U-1
    qint64 events = 0;    // event rows written
    qint64 firstTime = 0; // smallest event_time
    qint64 lastTime = 0;  // largest event_time
    double seconds = 0;   // time the fill took
};

// Card number and registration number of driver/vehicle number n.
QString benchCardNumber(int n);
QString benchVehicleName(int n);
QString benchFullName(int n);

// Calls `sink` for every event of the plan, in time order, with human_id and
// unit_id taken from `humanIds`/`unitIds` (driver/vehicle number n maps to
// element n; empty lists map n to n + 1). No database involved: use it to get
// the very rows a filled database holds, or a fresh period of them (another
// periodStart) to insert in a benchmark.
void generateBenchEvents(const BenchDataPlan &plan, const QList<int> &humanIds, const QList<int> &unitIds,
                         const std::function<void(const EventRecord &)> &sink);

// Inserts the drivers, vehicles and events of `plan` into `db` (which must
// hold the schema) inside one transaction. False with the driver text in
// *error on failure (the transaction is rolled back).
bool fillBenchDatabase(QSqlDatabase &db, const BenchDataPlan &plan, BenchDataResult *result = nullptr,
                       QString *error = nullptr);

// Creates (replacing) the SQLite file `path` with the schema and the data of
// `plan`, on a private connection that is closed again before returning.
// The file is written without a journal and its event indexes are built
// after the rows: the rows and indexes are those of a database filled
// through the schema, only made faster (no ANALYZE: the program never runs it).
bool createBenchSqlite(const QString &path, const BenchDataPlan &plan, BenchDataResult *result = nullptr,
                       QString *error = nullptr);

// The fleet of issue-sized benchmarks: 10,000,000 events, 100 drivers,
// 50 vehicles, five years from 2019-01-01.
BenchDataPlan fleetBenchPlan();

// The SQLite file of `plan`, built once and kept under the build folder
// (build/benchcache, named by the plan) for later runs; *built tells whether
// it was built now. Benchmarks that change the database must work on a copy.
// An empty path and *error on failure. The 10 M fleet takes about a minute
// to build and 1.3 GB of disk.
QString cachedBenchSqlite(const BenchDataPlan &plan, BenchDataResult *result = nullptr, QString *error = nullptr,
                          bool *built = nullptr);
