#pragma once

// Driving and rest times of one driver against Regulation (EC) No 561/2006
// (Articles 4, 6, 7, 8 and 9, as amended by Regulation (EU) 2020/1054), with
// the severity classes of Commission Regulation (EU) 2016/403, Annex I (as
// amended by Regulation (EU) 2022/694).
//
// Plain C++ on plain values: the caller hands over the driver's activity
// intervals (from the events table, or straight from a decoded card), the
// specific conditions and the period to report; check() makes one pass over
// them and returns the duty days, the fixed weeks and the infringements.
//
// Conventions of the computation (Regulation (EU) 2016/799, Annex IC,
// Addendum "rules for the computation of daily, weekly and fortnightly
// driving time"):
// - time not covered by any interval between the first and the last interval
//   is unknown; unknown time counts as break or rest, and every result says
//   how much of it was assumed;
// - a rest period of 24 h or more is a weekly rest (45 h or more: regular),
//   one that is not a weekly rest but the daily rest of a duty is a daily
//   rest; the daily driving time is the driving between the end of one daily
//   or weekly rest and the start of the next;
// - weeks are fixed weeks, Monday 00:00 to Sunday 24:00 UTC (Art. 4(i)).

#include <cstdint>
#include <string>
#include <vector>

namespace compliance {

// Seconds since 1970-01-01 00:00:00 UTC.
using Seconds = std::int64_t;

enum class Activity : int
{
    Rest = 0, // break or rest
    Availability = 1,
    Work = 2,
    Driving = 3,
    Unknown = 4
};

// One activity of the driver from start (inclusive) to end (exclusive).
struct ActivityInterval
{
    Seconds start = 0;
    Seconds end = 0;
    Activity activity = Activity::Unknown;
    bool crew = false;     // recorded with the crew driving status (another card in the vehicle)
    bool coDriver = false; // recorded with the card in the co-driver slot
};

// One recorded activity change (ActivityChangeInfo of Annex 1B / IC,
// Appendix 1, with its time), as a driver card's or a vehicle unit's daily
// records hold them.
struct ActivityChange
{
    Seconds time = 0;
    int activity = 0;      // 0 break/rest, 1 availability, 2 work, 3 driving
    bool crew = false;     // driving status bit: crew (card inserted) or known (card not inserted)
    bool inserted = true;  // card inserted in the slot
    bool coDriver = false; // slot bit: co-driver
};

// The intervals of changes ordered by time: each change lasts until the next
// one, but not past the end of its UTC day (every daily record starts with
// its own change at 00:00, and a day without a record is unknown). A change
// without the card inserted is unknown unless its driving status says it was
// entered by hand ("known"). Of several changes at one time the last counts.
std::vector<ActivityInterval> intervalsFromChanges(const std::vector<ActivityChange> &changes);

// SpecificConditionType of Annex 1B / IC, Appendix 1.
enum ConditionType : int
{
    OutOfScopeBegin = 1,
    OutOfScopeEnd = 2,
    FerryTrainBegin = 3,
    FerryTrainEnd = 4
};

struct ConditionEntry
{
    Seconds time = 0;
    int type = 0; // ConditionType
};

enum class MultiManning
{
    Detect, // from the crew status and the co-driver slot of the records
    Always, // every duty is multi-manning
    Never   // every duty is single-manning
};

struct CheckOptions
{
    MultiManning multiManning = MultiManning::Detect;
    // Whether the driver's data can hold border crossings at all (second-
    // generation version 2 records); without it two consecutive reduced
    // weekly rests cannot be judged (Art. 8(6), second subparagraph).
    bool borderDataAvailable = false;
    // Times of the driver's recorded border crossings.
    std::vector<Seconds> borderCrossings;
};

// Ordered from the least to the most serious.
enum class Severity : int
{
    MI = 0,  // minor: below the first band of 2016/403, Annex I
    SI = 1,  // serious
    VSI = 2, // very serious
    MSI = 3  // most serious
};

enum class RestKind
{
    Open,          // the data end before the daily rest could be judged
    Regular,       // 11 h or more (Art. 4(g))
    Split,         // 3 h followed by 9 h (Art. 4(g))
    Reduced,       // 9 h up to 11 h (Art. 4(g), 8(4))
    MultiManning,  // 9 h within 30 h (Art. 8(5))
    WeeklyRegular, // 45 h or more (Art. 4(h))
    WeeklyReduced, // 24 h up to 45 h (Art. 4(h))
    Insufficient   // less than the daily rest the duty needed
};

// One duty: from the end of a daily or weekly rest to the start of the next.
struct DutyDay
{
    Seconds start = 0;
    Seconds end = 0;
    Seconds drivingStart = -1; // first driving of the duty, -1 without driving
    Seconds drivingEnd = -1;   // end of its last driving
    // Seconds per activity within the duty; outOfScope is the driving of
    // out-of-scope periods, counted as other work (Art. 4(e)).
    Seconds driving = 0;
    Seconds work = 0;
    Seconds availability = 0;
    Seconds rest = 0; // breaks and rests shorter than the daily rest
    Seconds unknown = 0;
    Seconds outOfScope = 0;
    bool multiManning = false;
    bool extended = false; // one of the two 10-hour days of its week (Art. 6(1))
    // The daily (or weekly) rest that ends the duty.
    Seconds restStart = 0;
    Seconds restEnd = 0;
    Seconds restLength = 0;
    RestKind restKind = RestKind::Open;
};

// A fixed week, Monday 00:00 to the next Monday 00:00 UTC, with the totals of
// the driver's data inside it.
struct FixedWeek
{
    Seconds start = 0;
    Seconds driving = 0;
    Seconds work = 0;
    Seconds availability = 0;
    Seconds rest = 0;
    Seconds unknown = 0;
    Seconds weeklyRestStart = -1; // the weekly rest starting in this week, -1 none
    Seconds weeklyRest = 0;
    bool weeklyRestReduced = false;
    int extendedDays = 0;
};

struct Infringement
{
    std::string rule;    // daily_driving, weekly_driving, fortnightly_driving, break, daily_rest,
                         // weekly_rest, weekly_rest_compensation, multi_manning_rest
    std::string article; // of 561/2006, e.g. "6(1)"
    Seconds start = 0;   // the period judged
    Seconds end = 0;
    Seconds at = 0; // when the limit was passed (the day the calendar marks)
    int value = 0;  // measured, minutes
    int limit = 0;  // minutes
    Severity severity = Severity::MI;
    std::string detail; // what was judged (see detail codes in compliance.cpp)
};

// A situation the data do not allow to judge; not an infringement.
struct Notice
{
    std::string rule;
    std::string code; // two_reduced_weekly_rests, compensation_pending
    Seconds start = 0;
    Seconds end = 0;
};

struct CheckResult
{
    std::vector<DutyDay> days;    // duties overlapping the period
    std::vector<FixedWeek> weeks; // weeks overlapping the period and the data
    std::vector<Infringement> infringements;
    std::vector<Notice> notices;
    Seconds unknown = 0;   // unknown time inside the period, counted as rest
    Seconds dataStart = 0; // span of the intervals (0, 0 without data)
    Seconds dataEnd = 0;
};

// Analyses all intervals (which should reach some weeks before and after
// the period, so that weeks, fortnights and compensations are whole) and
// keeps the days, weeks and notices that touch [from, to) and the
// infringements whose limit was passed within it. Intervals may come in any order;
// overlaps are cut off at the end of the earlier interval.
CheckResult check(const std::vector<ActivityInterval> &intervals, const std::vector<ConditionEntry> &conditions,
                  Seconds from, Seconds to, const CheckOptions &options = CheckOptions());

// "MI", "SI", "VSI", "MSI".
const char *severityName(Severity severity);
// Monday 00:00 UTC of the week holding t.
Seconds weekStart(Seconds t);

} // namespace compliance
