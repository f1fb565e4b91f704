#pragma once

// The activity timeline of one driver, or of one driver slot of a vehicle:
// what the driver did in every minute of a period and where that comes from.
//
// A pure function of the stored facts (plain C++ on plain values, no Qt, no
// SQL): the activity changes with their slot, crew and card bits and their
// record order, the card insertions and withdrawals, the vehicle uses, the
// days the driver card has a daily record, and the end of the newest
// download. Every view (day chart, report totals, calendar, the driving-rules
// check, CSV) reads its minutes from buildTimeline() and dayTotals(), so that
// no two of them can disagree. The rules that decide which record counts
// live here once, each with its reason.

#include <cstdint>
#include <vector>

namespace timeline {

// Seconds since 1970-01-01 00:00:00 UTC.
using Seconds = std::int64_t;

constexpr Seconds kMinute = 60;
constexpr Seconds kDay = 86400;

enum class Activity : int
{
    Rest = 0, // break or rest
    Availability = 1,
    Work = 2,
    Driving = 3,
    Unknown = 4
};

enum class Source : int
{
    Card = 0,          // recorded on the driver card while it was inserted
    Manual = 1,        // entered by hand (card not inserted, activity known)
    Unit = 2,          // recorded by a vehicle unit (for a driver: while this card was in it)
    NoRecord = 3,      // card not inserted and nothing entered, or no record at all
    AfterDownload = 4, // after the end of the newest download
    Conflict = 5       // two records disagree on the same minute; both are kept
};

// One stored activity change (ActivityChangeInfo of Annex IC, Appendix 1,
// with the time of its minute).
struct Change
{
    Seconds time = 0;
    int activity = 0;     // 0 break/rest, 1 availability, 2 work, 3 driving
    int slot = 0;         // 0 driver, 1 co-driver
    bool crew = false;    // driving status: crew (card inserted) or known (card not inserted)
    bool inserted = true; // card status: a card was inserted in the slot
    // Position of the change among the changes of its minute, as recorded:
    // records keep several changes in one minute in their order.
    int order = 0;
    // The vehicle (a driver's timeline) or the driver (a vehicle's) the row
    // names, -1 none.
    int other = -1;
};

// A card in a vehicle unit's slot, from its insertion to its withdrawal
// (both with their seconds). withdrawn not after inserted: still inserted.
struct Session
{
    int slot = 0;
    Seconds inserted = 0;
    Seconds withdrawn = 0;
    int other = -1;               // the vehicle (a driver's timeline) or the driver (a vehicle's)
    std::int64_t odometerIn = -1; // km, -1 not known
    std::int64_t odometerOut = -1;
};

// A vehicle use of the driver card (CardVehicleRecord): first and last use
// with their seconds; last not after first: the vehicle was still in use
// when the card was downloaded.
struct VehicleUse
{
    Seconds first = 0;
    Seconds last = 0;
    int vehicle = -1;
    std::int64_t odometerBegin = -1; // km, -1 not known
    std::int64_t odometerEnd = -1;
};

enum class Owner
{
    Driver,     // all changes of the driver, from cards and vehicle units
    VehicleSlot // the changes one slot of a vehicle unit recorded
};

struct Input
{
    Owner owner = Owner::Driver;
    int slot = 0; // VehicleSlot: 0 or 1
    std::vector<Change> changes;
    std::vector<Session> sessions;
    std::vector<Seconds> cardDays; // Driver: 00:00 UTC of each day the card holds a daily record
    std::vector<VehicleUse> uses;  // Driver
    Seconds dataEnd = -1;          // end of the newest download's data, -1 unknown
};

struct Interval
{
    Seconds start = 0; // inclusive, whole minutes
    Seconds end = 0;   // exclusive
    Activity activity = Activity::Unknown;
    Source source = Source::NoRecord;
    int slot = 0;
    bool crew = false;
    int other = -1; // vehicle (driver timeline) or driver (vehicle timeline), -1 none
    // Conflict: the other record's activity (activity holds the one counted).
    Activity conflictWith = Activity::Unknown;
};

// The intervals covering [from, to) without gap or overlap, in time order;
// neighbours that agree in everything are one interval. from and to are
// taken to whole minutes.
std::vector<Interval> buildTimeline(const Input &input, Seconds from, Seconds to);

// The vehicle of a card's activity change at t: the first use in list
// order whose period holds t; a use still open (no last use) only when no
// closed one holds t. -1 none. See the rule in timeline.cpp.
int vehicleAt(const std::vector<VehicleUse> &uses, Seconds t);

// Minutes of [from, to) per activity (index Activity, Unknown included) and
// the parts of them that are entered by hand, in conflict, after the
// download, without a record. Every view counts a day with this.
struct DayTotals
{
    int minutes[5] = {0, 0, 0, 0, 0};
    int manual = 0;                 // part of the first four entered by hand
    int manualOf[4] = {0, 0, 0, 0}; // the same per activity
    int conflict = 0;               // minutes on which records disagree (counted under their activity)
    int afterDownload = 0;          // part of unknown after the newest download
    int total() const { return minutes[0] + minutes[1] + minutes[2] + minutes[3] + minutes[4]; }
    int of(Activity a) const { return minutes[int(a)]; }
};
DayTotals dayTotals(const std::vector<Interval> &intervals, Seconds from, Seconds to);

// The intervals that overlap [from, to), cut to it.
std::vector<Interval> slice(const std::vector<Interval> &intervals, Seconds from, Seconds to);

// Start of the first interval with a known activity (not unknown), -1 none.
Seconds firstKnown(const std::vector<Interval> &intervals);

// 00:00 UTC of the day holding t; t taken down to its minute.
Seconds dayStartOf(Seconds t);
Seconds minuteOf(Seconds t);

} // namespace timeline
