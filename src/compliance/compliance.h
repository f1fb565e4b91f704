#pragma once

// Driving and rest times of one driver against Regulation (EC) No 561/2006
// (Articles 4, 6, 7, 8 and 9, as amended by Regulation (EU) 2020/1054), or
// against the AETR (Rules::Aetr, see the list of differences in
// compliance.cpp), with the severity classes of Commission Regulation (EU)
// 2016/403, Annex I (as amended by Regulation (EU) 2022/694); and the working
// time of a mobile worker against Directive 2002/15/EC (Articles 4, 5 and 7),
// which has no severity classes.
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
// - weeks are fixed weeks, Monday 00:00 to Sunday 24:00 UTC (Art. 4(i));
// - working time (2002/15/EC, Art. 3(a)) is driving and other work, the
//   driving of out-of-scope periods included; availability (Art. 3(b)) is
//   not working time and no break either; breaks of working time are rest
//   and unknown time.
//
// Rule ids of Infringement::rule (stable; the JSON of drovana-cli check
// carries them):
//   561/2006 or AETR (CheckResult::infringements, with a severity):
//     daily_driving 6(1), weekly_driving 6(2), fortnightly_driving 6(3),
//     break 7, daily_rest 8(2), multi_manning_rest 8(5), weekly_rest 8(6),
//     weekly_rest_compensation 8(6) / 8(6b);
//   2002/15/EC (CheckResult::workingTime, Regulation::WorkingTime, no
//   severity):
//     wtd_weekly_max 4(a) (more than 60 h in a fixed week),
//     wtd_average 4(a) (more than 48 h a week on average over the reference
//       period, WorkingTimeOptions),
//     wtd_break 5(1) (detail "consecutive": more than 6 h of working time
//       without a break of 15 min; "total_6_9": under 30 min of breaks for
//       more than 6 h up to 9 h of working time; "total_over_9": under 45
//       min for more than 9 h),
//     wtd_night 7(1) (more than 10 h of working time in the 24 hours from
//       the start of a duty in which night work is done).
// Detail codes of weekly_rest: "six_periods", "six_periods_open",
// "reduced_not_allowed" (a second reduced weekly rest in a row where the
// derogation of Art. 8(6), second subparagraph, does not apply),
// "consecutive_reduced" (two reduced weekly rests in a row, the second one
// judged; `conditional` when the data do not show where they were taken),
// "below_24h" (a weekly rest shorter than 24 h); of
// weekly_rest_compensation: "" (Art. 8(6) third subparagraph),
// "before_regular" (Art. 8(6b)).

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

// Which driving and rest rules apply.
enum class Rules
{
    Eu,  // Regulation (EC) No 561/2006 as amended by Regulation (EU) 2020/1054
    Aetr // the AETR as amended in 2010 (its Articles 6 to 8bis)
};

// "eu", "aetr"; parseRules() takes these (any case) and returns false for
// anything else.
const char *rulesId(Rules rules);
bool parseRules(const std::string &text, Rules *rules);

// What the data tell of the country the driver was in at a time: a place
// record (start or end of a daily work period, both generations: before and
// after are the same country) or a border crossing (second generation
// version 2: the country left and the country entered). Countries are
// NationNumeric codes of Annex 1B / IC, Appendix 1; -1 unknown.
struct CountryMark
{
    Seconds time = 0;
    int before = -1; // the country just before time
    int after = -1;  // the country just after time
};

// Directive 2002/15/EC. Defaults: the reference period of the average
// weekly working time is 4 calendar months (Art. 4(a)), periods starting on
// 1 January, 1 May and 1 September; the night period is 00:00 to 04:00 UTC
// (Art. 3(i): at least four hours between 00:00 and 07:00, as national law
// defines).
struct WorkingTimeOptions
{
    enum class Reference
    {
        CalendarMonths, // consecutive calendar periods of `months` months from 1 January
        RollingWeeks    // every run of `weeks` consecutive fixed weeks
    };
    bool enabled = true;
    Reference reference = Reference::CalendarMonths;
    // 1, 2, 3, 4 or 6 (the periods must divide the year; Art. 8(1) allows
    // up to six months); anything else reads as 4.
    int months = 4;
    // 1 to 26 (26 fixed weeks are six months); anything else reads as 17.
    int weeks = 17;
    // The night period, minutes after 00:00 UTC; it must lie within 00:00 to
    // 07:00 and last at least 4 h, else the default 0 to 240 applies.
    int nightStart = 0;
    int nightEnd = 240;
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
    Rules rules = Rules::Eu;
    WorkingTimeOptions workingTime;
    // Where the driver was: place records and border crossings, in any
    // order. Two consecutive reduced weekly rests (Art. 8(6), second
    // subparagraph) are judged on them: taken in the country of the first
    // place of the duty before the first of them, an infringement; both
    // shown elsewhere, the derogation; otherwise a conditional infringement.
    std::vector<CountryMark> countries;
    // Whether the driver's data can hold border crossings at all (second-
    // generation version 2 records), and the times of the recorded ones.
    // Informative only: countries carry the evidence.
    bool borderDataAvailable = false;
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
    // 2002/15/EC: driving and other work within the duty (Art. 3(a)), the
    // working time within the 24 hours from its start, and whether any of
    // its working time falls in the night period (Art. 3(j)).
    Seconds workingTime = 0;
    Seconds workingTime24h = 0;
    bool nightWork = false;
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
    // 2002/15/EC: working time (driving and other work) of the week, the
    // part of it in the night period, and the average weekly working time
    // of its reference period from the start of that period (or of the
    // data, when later) to the end of this week: a running average, -1 when
    // the working time rules are off. referenceStart and referenceEnd are
    // the whole reference period the week belongs to (for rolling weeks:
    // the `weeks` fixed weeks ending with this one).
    Seconds workingTime = 0;
    Seconds nightWork = 0;
    Seconds averageWorkingTime = -1;
    Seconds referenceStart = 0;
    Seconds referenceEnd = 0;
};

enum class Regulation
{
    Eu561,      // Regulation (EC) No 561/2006
    Aetr,       // the AETR (Rules::Aetr)
    WorkingTime // Directive 2002/15/EC: severity does not apply
};

struct Infringement
{
    std::string rule;    // see the rule ids above
    std::string article; // of `regulation`, e.g. "6(1)"
    Seconds start = 0;   // the period judged
    Seconds end = 0;
    Seconds at = 0;                   // when the limit was passed (the day the calendar marks)
    int value = 0;                    // measured, minutes
    int limit = 0;                    // minutes
    Severity severity = Severity::MI; // meaningless for Regulation::WorkingTime
    std::string detail;               // what was judged (see the detail codes above)
    Regulation regulation = Regulation::Eu561;
    // An infringement only if a condition the data cannot show holds: two
    // consecutive reduced weekly rests are no infringement if both were
    // taken outside the Member State of establishment (Art. 8(6), second
    // subparagraph). Counted apart from the others.
    bool conditional = false;
};

// A situation the data do not allow to judge; not an infringement.
struct Notice
{
    std::string rule;
    std::string code; // compensation_pending
    Seconds start = 0;
    Seconds end = 0;
};

struct CheckResult
{
    Rules rules = Rules::Eu;
    WorkingTimeOptions workingTimeOptions; // as applied (normalisedWorkingTime())
    std::vector<DutyDay> days;             // duties overlapping the period
    std::vector<FixedWeek> weeks;          // weeks overlapping the period and the data
    // Of 561/2006 or the AETR, conditional ones included, ordered by `at`.
    std::vector<Infringement> infringements;
    // Of Directive 2002/15/EC, ordered by `at`.
    std::vector<Infringement> workingTime;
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
// The working time options with out-of-range values replaced by the
// defaults.
WorkingTimeOptions normalisedWorkingTime(const WorkingTimeOptions &options);
// Monday 00:00 UTC of the week holding t.
Seconds weekStart(Seconds t);

} // namespace compliance
