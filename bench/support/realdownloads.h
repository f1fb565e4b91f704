#pragma once

// Downloads shaped like the ones fleets really import, for benchmarks: built
// with the test image builder (tests/support), but with the sizes and quirks of
// real first-generation equipment rather than the small samples tests use.
//
// Vehicle unit (realVu):
// - one Activities block per day, each stamped 23:59:59 of its day (as real
//   units do), with two or three card insertions a day (driver and co-driver
//   slot, the last one still open: withdrawal time FF FF FF FF), about 120
//   activity changes of the driver slot plus the co-driver slot's, two or
//   three place records and now and then a specific condition;
// - Events and Faults well filled (30 faults, 80 events, 10 over-speeding
//   events, 6 time adjustments), Detailed Speed of 1,440 minutes (one day of
//   driving, the last days' driving minutes), Technical Data with 5
//   calibrations, an Overview with 2 company locks and 5 controls.
// Driver card (realCard): every buffer full: 200 vehicle slots, 112 places,
// 6 x 12 events, 2 x 24 faults, the 13,776-byte activity buffer full of days
// of about 80 changes and wrapped, 56 specific conditions.
//
// Texts are Cyrillic (code page 5), numbers depend on the driver / vehicle
// number n, so images of different n differ (and have different MD5 digests).
//
//     const QByteArray vu = benchimages::realVu(375).image();   // ~ 400 KB
//     const QByteArray card = benchimages::realCard(7).image();
//     benchimages::writeRealFolder(dir, 1000);                   // mixed folder

#include "imagebuilder.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace benchimages {

// Last downloaded day of the default shapes.
inline QDate defaultLastDay()
{
    return QDate(2024, 6, 30);
}

// Card number (16 characters) and registration number of driver / vehicle n.
QByteArray cardNumber(int n);
QString registrationNumber(int n);

// A vehicle unit download of `days` days ending with lastDay, of vehicle n,
// with `speedMinutes` minutes of detailed speed. Its cards: without a team
// drivers of the whole fleet (the day's driver (3n + day) mod 100, co-driver
// +50, another card +17, events and faults of cards 0..99); with a team
// (driver numbers) only the team's members, taking turns.
imagebuilder::VuDownload realVu(int days, int vehicle = 0, const QDate &lastDay = defaultLastDay(),
                                int speedMinutes = 1440, const QList<int> &team = {});
// A full driver card of driver n whose newest day is lastDay; its vehicles:
// one of 50 by the day, or only teamVehicle (the team's own) when >= 0.
imagebuilder::DriverCard realCard(int driver = 0, const QDate &lastDay = defaultLastDay(), int teamVehicle = -1);

// Writes `count` downloads into dir (which must exist): every tenth a 30-day
// vehicle unit, the others 28-day card downloads of different drivers and
// periods, named NNNN_card.ddd / NNNN_vu.ddd. Returns the bytes written, or -1.
qint64 writeRealFolder(const QString &dir, int count);

// A generated fleet ending with defaultLastDay(): `drivers` drivers with one
// card download a month for `months` months (C_DDDD_M.ddd, M months before
// the last) and `vehicles` vehicles with one 90-day unit download a quarter
// (V_VVVV_M.ddd), written into dir (which must exist) where missing. The
// newest quarter (the last three months) is also split into four lists by
// driver and vehicle number. Empty lists when a file cannot be written.
// With `teams` the fleet is team-shaped: each vehicle driven by its own team
// of drivers / vehicles drivers (team(), teamVehicle()), its unit downloads
// naming only the team's cards and the team's cards only its vehicle, and
// the quarters are a quarter of the teams each (their card and unit
// downloads: disjoint owners).
struct Fleet
{
    QStringList all;             // oldest first
    QStringList newest;          // the newest quarter
    QList<QStringList> quarters; // the newest quarter, four disjoint parts
};
Fleet writeFleet(const QString &dir, int drivers, int vehicles, int months, bool teams = false);
// The team-shaped fleet's vehicle of driver n, and the drivers of vehicle n.
int teamVehicle(int driver, int drivers, int vehicles);
QList<int> team(int vehicle, int drivers, int vehicles);

} // namespace benchimages
