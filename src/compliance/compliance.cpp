#include "compliance.h"

#include <algorithm>
#include <cctype>
#include <deque>

// Rules::Aetr: the AETR (European Agreement concerning the Work of Crews of
// Vehicles engaged in International Road Transport, as amended with effect
// from 2010, aligned then with Regulation (EC) No 561/2006 as it stood). Its
// Articles 6 (driving), 7 (breaks) and 8 (rest periods) have the limits of
// 561/2006; what Regulation (EU) 2020/1054 changed in 561/2006 is not in it.
// The differences this check makes:
// 1. Two consecutive reduced weekly rests: 561/2006 Art. 8(6), second
//    subparagraph (2020/1054), allows them outside the Member State of
//    establishment in international goods transport; AETR Art. 8(6)(a)
//    does not: in any two consecutive weeks at least two regular weekly
//    rests, or one regular and one reduced one of at least 24 h.
// 2. The compensation of those two before the next weekly rest (561/2006
//    Art. 8(6b)) does not exist under the AETR; each reduction is made up
//    before the end of the third week following (AETR Art. 8(6)(b)).
// 3. Ferry or train (561/2006 Art. 9(1), as amended: a regular daily rest
//    or a reduced weekly rest, and a regular weekly rest on a crossing of
//    8 h or more with a sleeping cabin, may be interrupted twice, one hour
//    in all); AETR Art. 8bis: only a regular daily rest.
// 4. A driver engaged in multi-manning may take a 45-minute break in the
//    vehicle driven by the other driver (561/2006 Art. 7, third paragraph,
//    2020/1054); the AETR has no such rule, so there availability is never
//    a break (a break is time used exclusively for recuperation, AETR
//    Art. 1(r), 561/2006 Art. 4(d)).
// Not judged under either (the data cannot show them): the regular weekly
// rest not taken in the vehicle and the return home every four weeks
// (561/2006 Art. 8(8), 8(8a)), the exceeding to reach home (561/2006
// Art. 12, second and third paragraphs, which the AETR does not have), the
// 12-day derogation for occasional international passenger services
// (561/2006 Art. 8(6a); AETR Art. 8(6bis)). The severity classes of
// 2016/403, Annex I, are given for both.

namespace compliance {

namespace {

constexpr Seconds kMinute = 60;
constexpr Seconds kHour = 3600;
constexpr Seconds kDay = 86400;
constexpr Seconds kWeek = 7 * kDay;

// 1970-01-01 was a Thursday: Monday 1969-12-29 00:00 UTC is -3 days.
constexpr Seconds kMondayEpoch = -3 * kDay;

Seconds floorDiv(Seconds a, Seconds b)
{
    Seconds q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int minutes(Seconds s)
{
    return int(floorDiv(s, kMinute));
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the well-known era computation).
Seconds daysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return Seconds(era) * 146097 + doe - 719468;
}

void civilFromDays(Seconds z, int *y, int *m)
{
    z += 719468;
    const Seconds era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int(yoe + era * 400) + (*m <= 2 ? 1 : 0);
}

// 00:00 UTC of the first day of the calendar period of `months` months
// (counted from 1 January) that holds t.
Seconds periodStartOf(Seconds t, int months)
{
    int y = 0, m = 0;
    civilFromDays(floorDiv(t, 86400), &y, &m);
    return daysFromCivil(y, (m - 1) / months * months + 1, 1) * 86400;
}

// The first of the month `months` after the month of t (t the first of a month).
Seconds addMonths(Seconds t, int months)
{
    int y = 0, m = 0;
    civilFromDays(floorDiv(t, 86400), &y, &m);
    m += months;
    while (m > 12) {
        m -= 12;
        ++y;
    }
    return daysFromCivil(y, m, 1) * 86400;
}

bool restLike(Activity a)
{
    return a == Activity::Rest || a == Activity::Unknown;
}

// Flags of a normalised segment.
enum SegmentFlag : unsigned
{
    KnownCrew = 1,   // a known record with crew status or in the co-driver slot
    KnownSingle = 2, // a known record of single manning in the driver slot
    OutOfScope = 4,
};

struct Segment
{
    Seconds s = 0;
    Seconds e = 0;
    Activity a = Activity::Unknown;
    unsigned flags = 0;
    bool oosDriving = false; // driving turned into other work
};

// A rest period: a run of rest and unknown segments, possibly bridged over
// at most two interruptions of at most one hour in total while accompanying
// the vehicle on a ferry or train (Art. 9(1)).
struct Block
{
    Seconds s = 0;
    Seconds e = 0;
    Seconds rest = 0;        // rest and unknown seconds
    Seconds interrupted = 0; // seconds of the interruptions
    size_t first = 0;        // segment indices, inclusive
    size_t last = 0;
    bool openStart = false; // starts where the data start: its length is not known
    bool openEnd = false;   // ends where the data end
};

struct Window
{
    Seconds s = 0;
    Seconds e = 0;
};

// Severity of a measured value against bands given as the lower (or upper)
// bounds of SI, VSI and MSI; -1 marks a band the Annex does not have.
//
// The bands are those of Regulation (EU) 2016/403, Annex I, Section 1 (the
// table for Regulation (EC) No 561/2006, as replaced by Implementing
// Regulation (EU) 2022/694; consolidated text 02016R0403-20220523). Rows
// 2-15 (daily, weekly and fortnightly driving, breaks) have been checked
// against that table; the rest-period bands (daily, split, multi-manning,
// weekly and six-periods rows) have not yet been compared with the
// published text.
Severity aboveBands(Seconds v, Seconds si, Seconds vsi, Seconds msi)
{
    if (msi >= 0 && v >= msi)
        return Severity::MSI;
    if (vsi >= 0 && v >= vsi)
        return Severity::VSI;
    if (si >= 0 && v >= si)
        return Severity::SI;
    return Severity::MI;
}

// For rests: SI when v < siBelow, VSI when v < vsiBelow.
Severity belowBands(Seconds v, Seconds siBelow, Seconds vsiBelow)
{
    if (v < vsiBelow)
        return Severity::VSI;
    if (v < siBelow)
        return Severity::SI;
    return Severity::MI;
}

class Checker
{
public:
    Checker(const std::vector<ActivityInterval> &intervals, const std::vector<ConditionEntry> &conditions,
            const CheckOptions &options)
        : m_options(options), m_wt(normalisedWorkingTime(options.workingTime))
    {
        normalise(intervals, conditions);
        buildBlocks();
    }

    void run()
    {
        if (m_segments.empty())
            return;
        duties();
        weeklyList();
        weeks();
        weeklyRests();
        if (m_options.workingTime.enabled)
            workingTimeWeeks();
    }

    std::vector<Segment> m_segments;
    std::vector<Block> m_blocks;
    std::vector<DutyDay> m_days;
    std::vector<FixedWeek> m_weeks;
    std::vector<Infringement> m_infringements;
    std::vector<Infringement> m_workingTime;
    std::vector<Notice> m_notices;
    std::vector<Window> m_ferries;
    std::vector<size_t> m_weekly; // blocks of the weekly rests, in order
    std::vector<bool> m_short;    // per block: a weekly rest of less than 24 h
    Seconds m_dataStart = 0;
    Seconds m_dataEnd = 0;

private:
    const CheckOptions &m_options;
    const WorkingTimeOptions m_wt;
    // Week of the last duty and the 10-hour days used in it (Art. 6(1)).
    Seconds m_extensionWeek = 1;
    int m_extensions = 0;

    // ---- timeline -------------------------------------------------------

    void append(Segment seg)
    {
        if (seg.e <= seg.s)
            return;
        if (!m_segments.empty()) {
            Segment &last = m_segments.back();
            if (last.e == seg.s && last.a == seg.a && last.flags == seg.flags && last.oosDriving == seg.oosDriving) {
                last.e = seg.e;
                return;
            }
        }
        m_segments.push_back(seg);
    }

    static std::vector<Window> windows(const std::vector<ConditionEntry> &sorted, int beginType, int endType,
                                       Seconds openEnd)
    {
        std::vector<Window> out;
        bool open = false;
        Seconds begin = 0;
        for (const ConditionEntry &c : sorted) {
            if (c.type == beginType && !open) {
                open = true;
                begin = c.time;
            } else if (c.type == endType && open) {
                open = false;
                if (c.time > begin)
                    out.push_back({begin, c.time});
            }
        }
        if (open && openEnd > begin)
            out.push_back({begin, openEnd});
        return out;
    }

    void normalise(const std::vector<ActivityInterval> &input, const std::vector<ConditionEntry> &conditions)
    {
        std::vector<ActivityInterval> iv;
        iv.reserve(input.size());
        for (const ActivityInterval &i : input) {
            if (i.end > i.start)
                iv.push_back(i);
        }
        if (iv.empty())
            return;
        if (!std::is_sorted(iv.begin(), iv.end(),
                            [](const ActivityInterval &a, const ActivityInterval &b) { return a.start < b.start; }))
            std::stable_sort(iv.begin(), iv.end(),
                             [](const ActivityInterval &a, const ActivityInterval &b) { return a.start < b.start; });

        std::vector<ConditionEntry> conds = conditions;
        std::stable_sort(conds.begin(), conds.end(),
                         [](const ConditionEntry &a, const ConditionEntry &b) { return a.time < b.time; });

        m_dataStart = iv.front().start;
        Seconds end = m_dataStart;
        for (const ActivityInterval &i : iv)
            end = std::max(end, i.end);
        m_dataEnd = end;

        // Out of scope from condition 1 to condition 2 (or the end of the
        // data); ferry or train crossings from condition 3 to condition 4,
        // or a lone condition 3 (resolved once the segments are made).
        const std::vector<Window> oos = windows(conds, OutOfScopeBegin, OutOfScopeEnd, m_dataEnd);
        std::vector<Seconds> lone;
        crossings(conds, &lone);

        std::vector<Segment> raw;
        raw.reserve(iv.size() * 2);
        Seconds cursor = m_dataStart;
        for (const ActivityInterval &i : iv) {
            Seconds s = std::max(i.start, cursor);
            if (s >= i.end)
                continue;
            if (s > cursor)
                raw.push_back({cursor, s, Activity::Unknown, 0, false});
            Segment seg;
            seg.s = s;
            seg.e = i.end;
            seg.a = i.activity;
            if (i.activity != Activity::Unknown)
                seg.flags = (i.crew || i.coDriver) ? KnownCrew : KnownSingle;
            raw.push_back(seg);
            cursor = i.end;
        }

        // Cut at the out-of-scope windows and merge.
        m_segments.reserve(raw.size());
        size_t w = 0;
        for (Segment seg : raw) {
            while (seg.s < seg.e) {
                while (w < oos.size() && oos[w].e <= seg.s)
                    ++w;
                if (w >= oos.size() || oos[w].s >= seg.e) {
                    append(seg);
                    break;
                }
                if (seg.s < oos[w].s) {
                    Segment before = seg;
                    before.e = oos[w].s;
                    append(before);
                    seg.s = oos[w].s;
                }
                Segment inside = seg;
                inside.e = std::min(seg.e, oos[w].e);
                inside.flags |= OutOfScope;
                if (inside.a == Activity::Driving) {
                    inside.a = Activity::Work;
                    inside.oosDriving = true;
                }
                append(inside);
                seg.s = inside.e;
            }
        }
        for (Seconds t : lone)
            loneCrossing(t);
        std::sort(m_ferries.begin(), m_ferries.end(), [](const Window &a, const Window &b) { return a.s < b.s; });
    }

    // Ferry or train crossings (specific condition 3, and 4 for its end).
    // Second-generation equipment records the begin and the end of the
    // crossing: the pair is its window. First-generation equipment (Annex
    // 1B, Appendix 1, SpecificConditionType) knows the one condition "ferry
    // / train crossing", entered as the vehicle boards: a begin without an
    // end before the next begin marks the rest it falls in.
    void crossings(const std::vector<ConditionEntry> &sorted, std::vector<Seconds> *lone)
    {
        bool open = false;
        Seconds begin = 0;
        for (const ConditionEntry &c : sorted) {
            if (c.type == FerryTrainBegin) {
                if (open)
                    lone->push_back(begin);
                open = true;
                begin = c.time;
            } else if (c.type == FerryTrainEnd && open) {
                open = false;
                if (c.time > begin)
                    m_ferries.push_back({begin, c.time});
                else
                    lone->push_back(begin);
            }
        }
        if (open)
            lone->push_back(begin);
    }

    // The rest a lone crossing at t falls in: the run of rest holding t, or,
    // when t lies in the driving onto the vehicle, the run of rest that
    // follows within the hour Art. 9(1) allows for interruptions (else the
    // one that ended within the hour before). Its interruptions are then
    // the activities just before and after it (buildBlocks()).
    void loneCrossing(Seconds t)
    {
        const size_t n = m_segments.size();
        auto it = std::lower_bound(m_segments.begin(), m_segments.end(), t,
                                   [](const Segment &seg, Seconds v) { return seg.e <= v; });
        size_t i = size_t(it - m_segments.begin());
        if (i >= n)
            return;
        if (!restLike(m_segments[i].a)) {
            size_t j = i;
            while (j < n && !restLike(m_segments[j].a) && m_segments[j].s <= t + kHour)
                ++j;
            if (j < n && restLike(m_segments[j].a) && m_segments[j].s <= t + kHour)
                i = j;
            else if (i > 0 && restLike(m_segments[i - 1].a) && m_segments[i - 1].e >= t - kHour)
                i = i - 1;
            else
                return;
        }
        size_t a = i;
        while (a > 0 && restLike(m_segments[a - 1].a))
            --a;
        size_t b = i;
        while (b + 1 < n && restLike(m_segments[b + 1].a))
            ++b;
        m_ferries.push_back({m_segments[a].s, m_segments[b].e});
    }

    bool inFerryWindow(Seconds s, Seconds e) const
    {
        for (const Window &w : m_ferries) {
            if (w.s - kHour <= s && e <= w.e + kHour)
                return true;
        }
        return false;
    }

    // Extends a run of rest segments starting at i; returns the block.
    Block restRun(size_t i) const
    {
        Block b;
        b.s = m_segments[i].s;
        b.first = i;
        size_t j = i;
        while (j < m_segments.size() && restLike(m_segments[j].a)) {
            b.rest += m_segments[j].e - m_segments[j].s;
            ++j;
        }
        b.last = j - 1;
        b.e = m_segments[b.last].e;
        return b;
    }

    void buildBlocks()
    {
        const size_t n = m_segments.size();
        size_t i = 0;
        while (i < n) {
            if (!restLike(m_segments[i].a)) {
                ++i;
                continue;
            }
            Block b = restRun(i);
            // Art. 9(1): a regular daily rest or a reduced weekly rest (and a
            // regular weekly rest on a long crossing with a sleeping cabin,
            // which the data cannot show and which is given the benefit of the
            // doubt) taken while the vehicle goes by ferry or train may be
            // interrupted at most twice by other activities of at most one
            // hour in total. AETR Art. 8bis: a regular daily rest only.
            if (!m_ferries.empty()) {
                Block bridged = b;
                int interruptions = 0;
                while (interruptions < 2 && bridged.last + 1 < n) {
                    size_t k = bridged.last + 1;
                    size_t m = k;
                    while (m < n && !restLike(m_segments[m].a))
                        ++m;
                    if (m >= n)
                        break;
                    const Seconds is = m_segments[k].s;
                    const Seconds ie = m_segments[m - 1].e;
                    if (bridged.interrupted + (ie - is) > kHour || !inFerryWindow(is, ie))
                        break;
                    const Block next = restRun(m);
                    bridged.interrupted += ie - is;
                    bridged.rest += next.rest;
                    bridged.last = next.last;
                    bridged.e = next.e;
                    ++interruptions;
                }
                const bool allowed = m_options.rules == Rules::Eu || bridged.rest < 24 * kHour;
                if (interruptions > 0 && bridged.rest >= 11 * kHour && allowed)
                    b = bridged;
            }
            b.openStart = b.s == m_dataStart;
            b.openEnd = b.e == m_dataEnd;
            m_blocks.push_back(b);
            i = b.last + 1;
        }
    }

    // Rest seconds of a block before t.
    static Seconds restBefore(const Block &b, Seconds t)
    {
        if (b.e <= t)
            return b.rest;
        if (b.s >= t)
            return 0;
        return std::max<Seconds>(0, (t - b.s) - b.interrupted);
    }

    static Infringement made(Regulation regulation, const char *rule, const char *article, Seconds start, Seconds end,
                             Seconds at, Seconds value, Seconds limit, const char *detail)
    {
        Infringement inf;
        inf.regulation = regulation;
        inf.rule = rule;
        inf.article = article;
        inf.start = start;
        inf.end = end;
        inf.at = at;
        inf.value = minutes(value);
        inf.limit = minutes(limit);
        inf.detail = detail;
        return inf;
    }

    Infringement &infringe(const char *rule, const char *article, Seconds start, Seconds end, Seconds at, Seconds value,
                           Seconds limit, Severity severity, const char *detail)
    {
        m_infringements.push_back(made(m_options.rules == Rules::Aetr ? Regulation::Aetr : Regulation::Eu561, rule,
                                       article, start, end, at, value, limit, detail));
        m_infringements.back().severity = severity;
        return m_infringements.back();
    }

    // 2002/15/EC: no severity class.
    void workingTimeInfringement(const char *rule, const char *article, Seconds start, Seconds end, Seconds at,
                                 Seconds value, Seconds limit, const char *detail)
    {
        m_workingTime.push_back(made(Regulation::WorkingTime, rule, article, start, end, at, value, limit, detail));
    }

    // ---- duties -----------------------------------------------------------

    // Art. 4(o): multi-manning when, during each period of driving between
    // two daily rests, at least two drivers are in the vehicle; for the first
    // hour the other driver is optional. Detected when every known record of
    // work, availability or driving of the duty after its first hour carries
    // the crew status or lies in the co-driver slot. The duty is the one a
    // multi-manned duty would be (up to the rest that ends it within 30 h):
    // what follows that rest is another duty and decides nothing here.
    bool multiManned(size_t segIndex, Seconds start, size_t stop) const
    {
        if (m_options.multiManning == MultiManning::Always)
            return true;
        if (m_options.multiManning == MultiManning::Never)
            return false;
        bool crew = false;
        for (size_t i = segIndex; i < stop; ++i) {
            const Segment &seg = m_segments[i];
            if (seg.s >= start + 30 * kHour)
                break;
            if (seg.e <= start + kHour || restLike(seg.a))
                continue;
            if (seg.flags & KnownSingle)
                return false;
            if (seg.flags & KnownCrew)
                crew = true;
        }
        return crew;
    }

    // The daily rest of a duty from `start` (blocks from bi on) within a
    // window of windowLen (Art. 8(2): 24 h; 8(5): 30 h).
    struct RestChoice
    {
        long chosen = -1;    // the block ending the duty, -1 none
        long split = -1;     // an earlier rest of 3 h or more (Art. 4(g))
        Seconds portion = 0; // rest of the chosen block within the window
        bool insufficient = false;
        bool open = false; // the data end before the rest could be judged
    };

    RestChoice chooseRest(size_t bi, Seconds start, Seconds windowLen) const
    {
        const size_t nb = m_blocks.size();
        const Seconds need = 9 * kHour;
        const Seconds windowEnd = start + windowLen;
        RestChoice c;
        // The first rest inside the window whose part inside it reaches
        // 9 h is the daily rest (Art. 8(2), 8(5)); an earlier rest of at
        // least 3 h makes it the second part of a split rest.
        long best = -1;
        Seconds bestPortion = -1;
        for (size_t b = bi; b < nb && m_blocks[b].s < windowEnd; ++b) {
            const Seconds portion = restBefore(m_blocks[b], windowEnd);
            if (portion >= need) {
                c.chosen = long(b);
                break;
            }
            if (m_blocks[b].rest >= 3 * kHour && c.split < 0)
                c.split = long(b);
            if (portion >= bestPortion) {
                best = long(b);
                bestPortion = portion;
            }
        }
        if (c.chosen >= 0) {
            c.portion = restBefore(m_blocks[size_t(c.chosen)], windowEnd);
            return c;
        }
        if (windowEnd > m_dataEnd) {
            c.open = true;
            return c;
        }
        c.insufficient = true;
        // The rest taken instead: the longest one in the window if it
        // lasted 7 h or more, else the next rest of 9 h or more.
        if (best >= 0 && m_blocks[size_t(best)].rest >= 7 * kHour) {
            c.chosen = best;
        } else {
            for (size_t k = bi; k < nb; ++k) {
                if (m_blocks[k].rest >= need) {
                    c.chosen = long(k);
                    break;
                }
            }
        }
        c.portion = std::max<Seconds>(0, bestPortion);
        if (c.chosen >= 0)
            c.portion = std::max(c.portion, restBefore(m_blocks[size_t(c.chosen)], windowEnd));
        if (c.split >= 0 && c.chosen >= 0 && c.split >= c.chosen)
            c.split = -1;
        return c;
    }

    void addTotals(DutyDay &d, const Segment &seg, Seconds s, Seconds e)
    {
        const Seconds len = e - s;
        if (len <= 0)
            return;
        switch (seg.a) {
        case Activity::Driving:
            d.driving += len;
            if (d.drivingStart < 0)
                d.drivingStart = s;
            d.drivingEnd = e;
            break;
        case Activity::Work:
            d.work += len;
            if (seg.oosDriving)
                d.outOfScope += len;
            break;
        case Activity::Availability:
            d.availability += len;
            break;
        case Activity::Rest:
            d.rest += len;
            break;
        case Activity::Unknown:
            d.unknown += len;
            break;
        }
    }

    // Art. 7: after at most 4 h 30 of driving a break of at least 45 min, or
    // of 15 min followed by 30 min in that order, unless a rest period
    // starts. Breaks are runs of rest and unknown time. A driver engaged in
    // multi-manning "may take a break of 45 minutes in a vehicle driven by
    // another driver provided that the driver taking the break is not
    // involved in assisting the driver driving the vehicle" (Art. 7, third
    // paragraph, 2020/1054): that break, recorded as availability in the
    // moving vehicle, counts as one break of 45 minutes or more, never as a
    // part of a split break, since a break is time used exclusively for
    // recuperation (Art. 4(d)). The AETR has no such rule.
    void breaks(size_t from, size_t to, Seconds dutyEnd, bool mm)
    {
        Seconds acc = 0;
        Seconds periodStart = 0;
        Seconds crossed = 0;
        bool firstPart = false;
        const bool crewBreak = mm && m_options.rules == Rules::Eu;
        auto breakLike = [crewBreak](const Segment &seg) {
            return restLike(seg.a) || (crewBreak && seg.a == Activity::Availability);
        };
        auto close = [&](Seconds end) {
            if (acc > 270 * kMinute) {
                // 2016/403, Annex I, rows 14-15: 5h <= ... < 6h SI, 6h <= ... VSI.
                infringe("break", "7", periodStart, end, crossed, acc, 270 * kMinute,
                         aboveBands(acc, 5 * kHour, 6 * kHour, -1), "");
            }
            acc = 0;
            firstPart = false;
        };
        size_t i = from;
        while (i < to) {
            const Segment &seg = m_segments[i];
            if (seg.a == Activity::Driving) {
                if (acc == 0)
                    periodStart = seg.s;
                const Seconds len = seg.e - seg.s;
                if (acc <= 270 * kMinute && acc + len > 270 * kMinute)
                    crossed = seg.s + (270 * kMinute - acc);
                acc += len;
                ++i;
                continue;
            }
            if (!breakLike(seg)) {
                ++i;
                continue;
            }
            const Seconds runStart = seg.s;
            Seconds run = 0;     // the whole run, availability of a crew included
            Seconds restRun = 0; // its rest and unknown time
            while (i < to && breakLike(m_segments[i])) {
                const Seconds len = m_segments[i].e - m_segments[i].s;
                run += len;
                if (restLike(m_segments[i].a))
                    restRun += len;
                ++i;
            }
            if (run >= 45 * kMinute || (firstPart && restRun >= 30 * kMinute)) {
                if (acc > 0)
                    close(runStart);
                else
                    firstPart = false;
            } else if (restRun >= 15 * kMinute) {
                firstPart = true;
            }
        }
        close(dutyEnd);
    }

    void duties()
    {
        const size_t nb = m_blocks.size();
        Seconds start = m_dataStart;
        size_t seg = 0;
        size_t bi = 0;
        if (nb > 0 && m_blocks[0].openStart) {
            start = m_blocks[0].e;
            seg = m_blocks[0].last + 1;
            bi = 1;
        }
        int reductions = 0;

        while (start < m_dataEnd && seg < m_segments.size()) {
            DutyDay d;
            d.start = start;
            const Seconds need = 9 * kHour;
            RestChoice c = chooseRest(bi, start, 30 * kHour);
            const size_t stop = c.chosen >= 0 ? m_blocks[size_t(c.chosen)].first : m_segments.size();
            d.multiManning = multiManned(seg, start, stop);
            if (!d.multiManning)
                c = chooseRest(bi, start, 24 * kHour);
            const Seconds windowEnd = start + (d.multiManning ? 30 * kHour : 24 * kHour);
            if (c.open) {
                // Not enough data to judge this duty's daily rest.
                closeOpenDuty(d, seg);
                break;
            }
            if (c.chosen < 0) {
                // Work to the end of the data without a daily rest.
                closeOpenDuty(d, seg);
                dailyRestInfringement(d, windowEnd - need, c.portion, c.split >= 0, reductions, m_dataEnd);
                break;
            }
            const long chosen = c.chosen;
            const bool insufficient = c.insufficient;
            const Seconds portion = c.portion;
            const long split = c.split;

            const Block &rest = m_blocks[size_t(chosen)];
            // Duty totals: the segments before the rest and the interruptions
            // inside it.
            for (size_t i = seg; i < rest.first; ++i)
                addTotals(d, m_segments[i], m_segments[i].s, m_segments[i].e);
            for (size_t i = rest.first; i <= rest.last; ++i) {
                if (!restLike(m_segments[i].a))
                    addTotals(d, m_segments[i], m_segments[i].s, m_segments[i].e);
            }
            d.end = rest.s;
            d.restStart = rest.s;
            d.restEnd = rest.e;
            d.restLength = rest.rest;

            const bool weekly = rest.rest >= 24 * kHour;
            if (insufficient) {
                d.restKind = RestKind::Insufficient;
                dailyRestInfringement(d, windowEnd - need, portion, split >= 0, reductions, rest.s);
            } else if (weekly) {
                d.restKind = rest.rest >= 45 * kHour ? RestKind::WeeklyRegular : RestKind::WeeklyReduced;
            } else if (d.multiManning) {
                d.restKind = RestKind::MultiManning;
            } else if (portion >= 11 * kHour) {
                d.restKind = RestKind::Regular;
            } else if (split >= 0) {
                d.restKind = RestKind::Split;
            } else {
                d.restKind = RestKind::Reduced;
                // Art. 8(4): at most three reduced daily rests between two
                // weekly rests.
                ++reductions;
                if (reductions > 3) {
                    infringe("daily_rest", "8(2)", d.start, rest.e, rest.s, portion, 11 * kHour,
                             belowBands(portion, 10 * kHour, 8 * kHour + 30 * kMinute), "reduced_not_allowed");
                }
            }
            if (weekly)
                reductions = 0;

            breaks(seg, rest.first, rest.s, d.multiManning);
            dailyDriving(d, seg, rest.first);
            dutyWorkingTime(d, seg, rest.first, true);

            m_days.push_back(d);
            start = rest.e;
            seg = rest.last + 1;
            bi = size_t(chosen) + 1;
        }
    }

    void closeOpenDuty(DutyDay &d, size_t seg)
    {
        for (size_t i = seg; i < m_segments.size(); ++i)
            addTotals(d, m_segments[i], m_segments[i].s, m_segments[i].e);
        d.end = m_dataEnd;
        d.restKind = RestKind::Open;
        d.restStart = d.restEnd = m_dataEnd;
        breaks(seg, m_segments.size(), m_dataEnd, d.multiManning);
        dailyDriving(d, seg, m_segments.size());
        dutyWorkingTime(d, seg, m_segments.size(), false);
        m_days.push_back(d);
    }

    void dailyRestInfringement(const DutyDay &d, Seconds at, Seconds portion, bool split, int reductions,
                               Seconds restStart)
    {
        const Seconds end = std::max(restStart, d.start);
        at = std::max(at, d.start);
        if (d.multiManning) {
            // Art. 8(5); 2016/403: 7h <= ... < 8h SI, ... < 7h VSI.
            infringe("multi_manning_rest", "8(5)", d.start, end, at, portion, 9 * kHour,
                     belowBands(portion, 8 * kHour, 7 * kHour), "");
        } else if (split) {
            // Split rest of 3 h + 9 h: 3h + [7h <= ... < 8h] SI, 3h + [... < 7h] VSI.
            infringe("daily_rest", "8(2)", d.start, end, at, portion, 9 * kHour,
                     belowBands(portion, 8 * kHour, 7 * kHour), "split");
        } else if (reductions < 3) {
            // Reduced rest allowed: 7h <= ... < 8h SI, ... < 7h VSI.
            infringe("daily_rest", "8(2)", d.start, end, at, portion, 9 * kHour,
                     belowBands(portion, 8 * kHour, 7 * kHour), "reduced_allowed");
        } else {
            // Reduced rest not allowed: 8h30 <= ... < 10h SI, ... < 8h30 VSI.
            infringe("daily_rest", "8(2)", d.start, end, at, portion, 11 * kHour,
                     belowBands(portion, 10 * kHour, 8 * kHour + 30 * kMinute), "reduced_not_allowed");
        }
    }

    // Art. 6(1): at most 9 h, or 10 h at most twice in the fixed week in
    // which the duty starts.
    void dailyDriving(DutyDay &d, size_t from, size_t to)
    {
        const Seconds week = weekStart(d.start);
        if (week != m_extensionWeek) {
            m_extensionWeek = week;
            m_extensions = 0;
        }
        int &extensions = m_extensions;
        if (d.driving <= 9 * kHour)
            return;
        const bool extensionAllowed = extensions < 2;
        ++extensions;
        d.extended = extensionAllowed;
        const Seconds limit = extensionAllowed ? 10 * kHour : 9 * kHour;
        if (d.driving <= limit)
            return;
        // When the limit was passed.
        Seconds acc = 0;
        Seconds at = d.start;
        for (size_t i = from; i < to; ++i) {
            const Segment &seg = m_segments[i];
            if (seg.a != Activity::Driving)
                continue;
            const Seconds len = seg.e - seg.s;
            if (acc + len > limit) {
                at = seg.s + (limit - acc);
                break;
            }
            acc += len;
        }
        if (extensionAllowed) {
            // 2016/403, Annex I, rows 5-7: 11h <= ... < 12h SI, 12h <= ... VSI,
            // 15h <= ... MSI.
            infringe("daily_driving", "6(1)", d.start, d.end, at, d.driving, limit,
                     aboveBands(d.driving, 11 * kHour, 12 * kHour, 15 * kHour), "extended");
        } else {
            // 2016/403, Annex I, rows 2-4: 10h <= ... < 11h SI, 11h <= ... VSI,
            // 13h30 <= ... MSI.
            infringe("daily_driving", "6(1)", d.start, d.end, at, d.driving, limit,
                     aboveBands(d.driving, 10 * kHour, 11 * kHour, 13 * kHour + 30 * kMinute),
                     extensions > 2 ? "no_extension_left" : "");
        }
    }

    // ---- weeks ------------------------------------------------------------

    // When the driving of [from, ...) passes `limit` seconds, counting
    // `already` seconds before from.
    Seconds drivingCrossing(Seconds from, Seconds to, Seconds already, Seconds limit) const
    {
        auto it = std::lower_bound(m_segments.begin(), m_segments.end(), from,
                                   [](const Segment &seg, Seconds t) { return seg.e <= t; });
        Seconds acc = already;
        for (; it != m_segments.end() && it->s < to; ++it) {
            if (it->a != Activity::Driving)
                continue;
            const Seconds s = std::max(it->s, from);
            const Seconds e = std::min(it->e, to);
            if (acc + (e - s) > limit)
                return s + (limit - acc);
            acc += e - s;
        }
        return to;
    }

    void weeks()
    {
        const Seconds first = weekStart(m_dataStart);
        const Seconds last = weekStart(m_dataEnd - 1);
        m_weeks.reserve(size_t((last - first) / kWeek + 1));
        for (Seconds w = first; w <= last; w += kWeek) {
            FixedWeek fw;
            fw.start = w;
            m_weeks.push_back(fw);
        }
        for (const Segment &seg : m_segments) {
            Seconds s = seg.s;
            while (s < seg.e) {
                const Seconds w = weekStart(s);
                const Seconds e = std::min(seg.e, w + kWeek);
                FixedWeek &fw = m_weeks[size_t((w - first) / kWeek)];
                const Seconds len = e - s;
                if (working(seg)) {
                    fw.workingTime += len;
                    if (m_wt.enabled)
                        fw.nightWork += nightOverlap(s, e);
                }
                switch (seg.a) {
                case Activity::Driving:
                    fw.driving += len;
                    break;
                case Activity::Work:
                    fw.work += len;
                    break;
                case Activity::Availability:
                    fw.availability += len;
                    break;
                case Activity::Rest:
                    fw.rest += len;
                    break;
                case Activity::Unknown:
                    fw.unknown += len;
                    break;
                }
                s = e;
            }
        }
        for (const DutyDay &d : m_days) {
            if (d.extended)
                ++m_weeks[size_t((weekStart(d.start) - first) / kWeek)].extendedDays;
        }
        for (size_t wi : m_weekly) {
            const Block &b = m_blocks[wi];
            FixedWeek &fw = m_weeks[size_t((weekStart(b.s) - first) / kWeek)];
            if (fw.weeklyRestStart < 0) {
                fw.weeklyRestStart = b.s;
                fw.weeklyRest = b.rest;
                fw.weeklyRestReduced = b.rest < 45 * kHour && !b.openStart && !b.openEnd;
            }
        }

        for (size_t k = 0; k < m_weeks.size(); ++k) {
            const FixedWeek &fw = m_weeks[k];
            // Art. 6(2): 56 h; 2016/403, Annex I, rows 8-10: 60h <= ... < 65h SI,
            // 65h <= ... < 70h VSI, 70h <= ... MSI.
            if (fw.driving > 56 * kHour) {
                infringe("weekly_driving", "6(2)", fw.start, fw.start + kWeek,
                         drivingCrossing(fw.start, fw.start + kWeek, 0, 56 * kHour), fw.driving, 56 * kHour,
                         aboveBands(fw.driving, 60 * kHour, 65 * kHour, 70 * kHour), "");
            }
            // Art. 6(3): 90 h in two consecutive weeks; 2016/403, Annex I, rows
            // 11-13: 100h <= ... < 105h SI, 105h <= ... < 112h30 VSI,
            // 112h30 <= ... MSI.
            if (k + 1 < m_weeks.size()) {
                const FixedWeek &next = m_weeks[k + 1];
                const Seconds total = fw.driving + next.driving;
                if (total > 90 * kHour) {
                    const Seconds at = fw.driving > 90 * kHour
                                           ? drivingCrossing(fw.start, fw.start + kWeek, 0, 90 * kHour)
                                           : drivingCrossing(next.start, next.start + kWeek, fw.driving, 90 * kHour);
                    infringe("fortnightly_driving", "6(3)", fw.start, next.start + kWeek, at, total, 90 * kHour,
                             aboveBands(total, 100 * kHour, 105 * kHour, 112 * kHour + 30 * kMinute), "");
                }
            }
        }
    }

    // ---- which rests are weekly rests ------------------------------------

    // The weekly rests: every rest of 24 h or more (Art. 4(h)), and a rest of
    // kShortWeekly up to 24 h taken as the weekly rest: when the next rest of
    // 24 h starts later than six 24-hour periods after the previous weekly
    // rest (Art. 8(6)), the last such rest that started in time is the
    // week's weekly rest, reduced below 24 h (2016/403, Annex I: a reduced
    // weekly rest of less than 24 h has its own bands), not a daily rest
    // followed by an overrun of the six periods.
    static constexpr Seconds kShortWeekly = 18 * kHour;

    void weeklyList()
    {
        m_short.assign(m_blocks.size(), false);
        auto shortBefore = [this](size_t from, size_t to, Seconds prevEnd, Seconds limitEnd) {
            // From `from` (exclusive) to `to` (exclusive): a rest of
            // kShortWeekly up to 24 h whose start is no later than the end of
            // six 24-hour periods, the last one.
            long found = -1;
            for (size_t j = from + 1; j < to; ++j) {
                const Block &c = m_blocks[j];
                if (c.s > prevEnd + 6 * kDay || c.s >= limitEnd)
                    break;
                if (c.rest >= kShortWeekly && c.rest < 24 * kHour && !c.openStart && !c.openEnd)
                    found = long(j);
            }
            return found;
        };
        long last = -1;
        for (size_t i = 0; i <= m_blocks.size(); ++i) {
            const bool tail = i == m_blocks.size();
            if (!tail && m_blocks[i].rest < 24 * kHour)
                continue;
            // The end of the stretch: this weekly rest, or the end of the data
            // (a rest running into it started when it started).
            const Seconds stretchEnd =
                tail ? (m_blocks.empty() || !m_blocks.back().openEnd ? m_dataEnd : m_blocks.back().s) : m_blocks[i].s;
            while (last >= 0 && stretchEnd - m_blocks[size_t(last)].e > 6 * kDay) {
                const long j =
                    shortBefore(size_t(last), tail ? m_blocks.size() : i, m_blocks[size_t(last)].e, stretchEnd);
                if (j < 0)
                    break;
                m_short[size_t(j)] = true;
                m_weekly.push_back(size_t(j));
                last = j;
            }
            if (tail)
                break;
            m_weekly.push_back(i);
            last = long(i);
        }
        // A duty whose rest is such a weekly rest ends with a weekly rest.
        for (DutyDay &d : m_days) {
            for (size_t wi : m_weekly) {
                if (m_short[wi] && m_blocks[wi].s == d.restStart)
                    d.restKind = RestKind::WeeklyReduced;
            }
        }
    }

    // ---- where weekly rests were taken -------------------------------------

    // The country the driver was in at the start and at the end of a rest:
    // the latest mark of the 24 hours before its start, the earliest of the 24
    // hours after its end.
    void restCountries(const Block &b, int *atStart, int *atEnd) const
    {
        *atStart = -1;
        *atEnd = -1;
        Seconds bestStart = -1;
        Seconds bestEnd = -1;
        for (const CountryMark &m : m_options.countries) {
            if (m.time <= b.s && m.time >= b.s - kDay && m.time >= bestStart && m.after >= 0) {
                bestStart = m.time;
                *atStart = m.after;
            }
            if (m.time >= b.e && m.time <= b.e + kDay && (bestEnd < 0 || m.time < bestEnd) && m.before >= 0) {
                bestEnd = m.time;
                *atEnd = m.before;
            }
        }
    }

    // The country of the first place of the duty after `from`, before `to`.
    int firstCountry(Seconds from, Seconds to) const
    {
        Seconds best = -1;
        int country = -1;
        for (const CountryMark &m : m_options.countries) {
            if (m.time < from || m.time >= to || (best >= 0 && m.time >= best))
                continue;
            const int c = m.before >= 0 ? m.before : m.after;
            if (c < 0)
                continue;
            best = m.time;
            country = c;
        }
        return country;
    }

    enum class Where
    {
        Unknown,
        Home,
        Abroad
    };

    Where restWhere(const Block &b, int home) const
    {
        if (home < 0)
            return Where::Unknown;
        int atStart = -1, atEnd = -1;
        restCountries(b, &atStart, &atEnd);
        if (atStart == home || atEnd == home)
            return Where::Home;
        if (atStart >= 0 || atEnd >= 0)
            return Where::Abroad;
        return Where::Unknown;
    }

    // ---- weekly rests -----------------------------------------------------

    struct Deficit
    {
        Seconds restStart;
        Seconds deadline;
        Seconds missing;
        Seconds bestOffer;
    };

    // Art. 8(6): six 24-hour periods; 2016/403, Annex I: 3h <= ... < 12h
    // over SI, 12h <= ... over VSI.
    static Severity sixPeriodsSeverity(Seconds over)
    {
        return over >= 12 * kHour ? Severity::VSI : over >= 3 * kHour ? Severity::SI : Severity::MI;
    }

    void weeklyRests()
    {
        const std::vector<size_t> &weekly = m_weekly;
        auto reduced = [this](const Block &b) { return b.rest < 45 * kHour && !b.openStart && !b.openEnd; };
        const bool aetr = m_options.rules == Rules::Aetr;

        // Reduced weekly rests whose compensation the derogation of
        // Art. 8(6b) ties to the following regular weekly rest.
        std::vector<bool> tiedToNext(m_blocks.size(), false);

        for (size_t k = 0; k < weekly.size(); ++k) {
            const Block &w = m_blocks[weekly[k]];
            // Art. 8(6): a weekly rest starts no later than at the end of six
            // 24-hour periods from the end of the previous weekly rest.
            if (k > 0) {
                const Block &prev = m_blocks[weekly[k - 1]];
                const Seconds gap = w.s - prev.e;
                if (gap > 6 * kDay) {
                    infringe("weekly_rest", "8(6)", prev.e, w.s, prev.e + 6 * kDay, gap, 6 * kDay,
                             sixPeriodsSeverity(gap - 6 * kDay), "six_periods");
                }
            }
            if (m_short[weekly[k]]) {
                // A reduced weekly rest of less than 24 h (Art. 8(6));
                // 2016/403, Annex I: 20h <= ... < 22h SI, ... < 20h VSI.
                infringe("weekly_rest", "8(6)", w.s, w.e, w.s, w.rest, 24 * kHour,
                         belowBands(w.rest, 22 * kHour, 20 * kHour), "below_24h");
                continue;
            }
            // Art. 8(6): in two consecutive weeks at least two regular weekly
            // rests or one regular and one reduced.
            if (k > 0 && reduced(w) && reduced(m_blocks[weekly[k - 1]])) {
                const Block &prev = m_blocks[weekly[k - 1]];
                const bool third = k > 1 && reduced(m_blocks[weekly[k - 2]]);
                // Reduced weekly rest not allowed; 2016/403, Annex I:
                // 36h <= ... < 42h SI, ... < 36h VSI.
                const Severity severity = belowBands(w.rest, 42 * kHour, 36 * kHour);
                if (aetr || third) {
                    // AETR Art. 8(6)(a) knows no two reduced weekly rests in a
                    // row; under 561/2006 the derogation of Art. 8(6), second
                    // subparagraph, wants at least two regular weekly rests in
                    // any four consecutive weeks: never three reduced in a row.
                    infringe("weekly_rest", "8(6)", w.s, w.e, w.s, w.rest, 45 * kHour, severity, "reduced_not_allowed");
                    continue;
                }
                // Art. 8(6), second subparagraph (2020/1054): a driver in
                // international goods transport may take two consecutive
                // reduced weekly rests outside the Member State of
                // establishment. The country of the first place of the duty
                // that led to the first of them stands for it.
                const Seconds from = k > 1 ? m_blocks[weekly[k - 2]].e : m_dataStart;
                const int home = firstCountry(from, prev.s);
                const Where first = restWhere(prev, home);
                const Where second = restWhere(w, home);
                if (first == Where::Home || second == Where::Home) {
                    infringe("weekly_rest", "8(6)", w.s, w.e, w.s, w.rest, 45 * kHour, severity, "consecutive_reduced");
                    continue;
                }
                const bool conditional = first != Where::Abroad || second != Where::Abroad;
                if (conditional) {
                    infringe("weekly_rest", "8(6)", w.s, w.e, w.s, w.rest, 45 * kHour, severity, "consecutive_reduced")
                        .conditional = true;
                }
                // Art. 8(6b): the next weekly rest must be preceded by the
                // compensation of both reduced rests. 2016/403, Annex I, as
                // amended by 2022/694 (VSI865): two consecutive reduced weekly
                // rests not compensated so: VSI.
                tiedToNext[weekly[k - 1]] = true;
                tiedToNext[weekly[k]] = true;
                if (k + 1 < weekly.size()) {
                    const Block &next = m_blocks[weekly[k + 1]];
                    const Seconds owed = (45 * kHour - prev.rest) + (45 * kHour - w.rest);
                    if (next.rest < 45 * kHour) {
                        // judged below as a third reduced rest
                    } else if (next.rest - 45 * kHour < owed && !next.openEnd) {
                        infringe("weekly_rest_compensation", "8(6b)", prev.s, next.e, next.s, next.rest - 45 * kHour,
                                 owed, Severity::VSI, "before_regular")
                            .conditional = conditional;
                    }
                } else {
                    m_notices.push_back({"weekly_rest_compensation", "compensation_pending", prev.s, w.e});
                }
            }
        }
        if (!weekly.empty()) {
            // After the last weekly rest: a rest running into the end of the
            // data started when it started; otherwise the driver was still on
            // duty at the end of the data and the overrun so far counts.
            const Block &last = m_blocks[weekly.back()];
            if (!last.openEnd) {
                const Block *tail = m_blocks.back().openEnd ? &m_blocks.back() : nullptr;
                const Seconds gap = (tail ? tail->s : m_dataEnd) - last.e;
                if (gap > 6 * kDay) {
                    infringe("weekly_rest", "8(6)", last.e, last.e + gap, last.e + 6 * kDay, gap, 6 * kDay,
                             sixPeriodsSeverity(gap - 6 * kDay), tail ? "six_periods" : "six_periods_open");
                }
            }
        }

        // Art. 8(6), third subparagraph, and 8(7): a reduction is compensated
        // by an equivalent rest taken en bloc, attached to another rest of
        // at least 9 h, before the end of the third week following the week
        // of the reduced rest. A weekly rest of 45 h or more carries what it
        // has beyond 45 h, any other rest below 24 h what it has beyond 9 h.
        std::deque<Deficit> pending;
        auto expire = [&](Seconds now) {
            while (!pending.empty() && pending.front().deadline <= now) {
                const Deficit &d = pending.front();
                infringe("weekly_rest_compensation", "8(6)", d.restStart, d.deadline, d.deadline - 1, d.bestOffer,
                         d.missing, Severity::MI, "");
                pending.pop_front();
            }
        };
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const Block &b = m_blocks[i];
            expire(b.s);
            if (!pending.empty() && b.rest >= 9 * kHour && !(b.rest >= 24 * kHour && b.rest < 45 * kHour) &&
                !m_short[i]) {
                const Seconds base = b.rest >= 45 * kHour ? 45 * kHour : 9 * kHour;
                for (Deficit &d : pending) {
                    const Seconds offer = restBefore(b, d.deadline) - base;
                    d.bestOffer = std::max(d.bestOffer, std::min(std::max<Seconds>(0, offer), d.missing - 60));
                }
                Seconds surplus = restBefore(b, pending.front().deadline) - base;
                while (!pending.empty() && surplus >= pending.front().missing) {
                    surplus -= pending.front().missing;
                    pending.pop_front();
                }
            }
            if (b.rest >= 24 * kHour && reduced(b) && !tiedToNext[i] && !m_short[i]) {
                pending.push_back({b.s, weekStart(b.s) + 4 * kWeek, 45 * kHour - b.rest, 0});
            }
        }
        expire(m_dataEnd);
        for (const Deficit &d : pending)
            m_notices.push_back({"weekly_rest_compensation", "compensation_pending", d.restStart, d.deadline});
    }

    // ---- working time, Directive 2002/15/EC --------------------------------

    static bool working(const Segment &seg) { return seg.a == Activity::Driving || seg.a == Activity::Work; }

    // Seconds of [s, e) in the night period (Art. 3(i)) of the UTC days it
    // touches.
    Seconds nightOverlap(Seconds s, Seconds e) const
    {
        const WorkingTimeOptions &o = m_wt;
        Seconds total = 0;
        for (Seconds day = floorDiv(s, kDay) * kDay; day < e; day += kDay) {
            const Seconds ns = std::max(s, day + o.nightStart * kMinute);
            const Seconds ne = std::min(e, day + o.nightEnd * kMinute);
            if (ne > ns)
                total += ne - ns;
        }
        return total;
    }

    // The working time of a duty (segments from .. to, before the rest that
    // ends it): its totals, Art. 5 (breaks) and Art. 7 (night work). `closed`
    // is false for a duty the data end in: what may still come (a break, more
    // work) is not judged.
    void dutyWorkingTime(DutyDay &d, size_t from, size_t to, bool closed)
    {
        d.workingTime = d.driving + d.work;
        if (!m_wt.enabled)
            return;
        const Seconds dayEnd = d.start + kDay;
        Seconds first = -1, last = -1;
        Seconds acc24 = 0;
        Seconds nightCrossed = -1; // when the working time of the 24 hours passed 10 h
        for (size_t i = from; i < to; ++i) {
            const Segment &seg = m_segments[i];
            if (!working(seg))
                continue;
            if (first < 0)
                first = seg.s;
            last = seg.e;
            if (nightOverlap(seg.s, seg.e) > 0)
                d.nightWork = true;
            const Seconds e = std::min(seg.e, dayEnd);
            if (e > seg.s) {
                if (acc24 <= 10 * kHour && acc24 + (e - seg.s) > 10 * kHour)
                    nightCrossed = seg.s + (10 * kHour - acc24);
                acc24 += e - seg.s;
            }
        }
        d.workingTime24h = acc24;
        if (first < 0)
            return;
        // Art. 7(1): "If night work is performed, the daily working time does
        // not exceed ten hours in each 24 period"; the 24 hours are those from
        // the start of the duty (as for the daily rest, Art. 8(2) of 561/2006).
        if (d.nightWork && acc24 > 10 * kHour) {
            workingTimeInfringement("wtd_night", "7(1)", d.start, std::min(d.end, dayEnd), nightCrossed, acc24,
                                    10 * kHour, "");
        }

        // Art. 5(1): no more than six consecutive hours of work without a
        // break; breaks of 30 min for more than 6 h up to 9 h of working time,
        // 45 min for more than 9 h, in parts of at least 15 min. A break is
        // rest (or unknown) time between two spells of work; availability is
        // neither working time nor a break, but a stretch of it of 15 min or
        // more ends a run of consecutive work.
        Seconds breaksTotal = 0;
        Seconds run = 0, runStart = 0, runCrossed = 0;
        Seconds total = 0, crossed6 = -1, crossed9 = -1;
        auto endRun = [&](Seconds end) {
            if (run > 6 * kHour)
                workingTimeInfringement("wtd_break", "5(1)", runStart, end, runCrossed, run, 6 * kHour, "consecutive");
            run = 0;
        };
        size_t i = from;
        while (i < to) {
            const Segment &seg = m_segments[i];
            if (working(seg)) {
                const Seconds len = seg.e - seg.s;
                if (run == 0)
                    runStart = seg.s;
                if (run <= 6 * kHour && run + len > 6 * kHour)
                    runCrossed = seg.s + (6 * kHour - run);
                if (total <= 6 * kHour && total + len > 6 * kHour)
                    crossed6 = seg.s + (6 * kHour - total);
                if (total <= 9 * kHour && total + len > 9 * kHour)
                    crossed9 = seg.s + (9 * kHour - total);
                run += len;
                total += len;
                ++i;
                continue;
            }
            // A stretch without work: its rest and its length.
            const Seconds stretchStart = seg.s;
            Seconds pause = 0;
            Seconds rest = 0;
            while (i < to && !working(m_segments[i])) {
                const Seconds len = m_segments[i].e - m_segments[i].s;
                pause += len;
                if (restLike(m_segments[i].a))
                    rest += len;
                ++i;
            }
            const bool between = total > 0 && i < to; // work before and after it
            if (between && rest >= 15 * kMinute)
                breaksTotal += rest;
            if (pause >= 15 * kMinute)
                endRun(stretchStart);
        }
        endRun(last);
        if (!closed)
            return;
        if (total > 9 * kHour && breaksTotal < 45 * kMinute) {
            workingTimeInfringement("wtd_break", "5(1)", d.start, d.end, crossed9, breaksTotal, 45 * kMinute,
                                    "total_over_9");
        } else if (total > 6 * kHour && breaksTotal < 30 * kMinute) {
            workingTimeInfringement("wtd_break", "5(1)", d.start, d.end, crossed6, breaksTotal, 30 * kMinute,
                                    "total_6_9");
        }
    }

    // Art. 4(a): "the maximum weekly working time may be extended to 60 hours
    // only if, over four months, an average of 48 hours a week is not
    // exceeded"; Art. 8(1) lets the reference period be extended to six
    // months. Weeks are fixed weeks (Art. 3(h): 00:00 Monday to 24:00
    // Sunday).
    void workingTimeWeeks()
    {
        if (m_weeks.empty())
            return;
        const WorkingTimeOptions &o = m_wt;
        const Seconds first = m_weeks.front().start;
        for (FixedWeek &fw : m_weeks) {
            if (fw.workingTime > 60 * kHour) {
                workingTimeInfringement("wtd_weekly_max", "4(a)", fw.start, fw.start + kWeek,
                                        workingCrossing(fw.start, fw.start + kWeek, 60 * kHour), fw.workingTime,
                                        60 * kHour, "");
            }
        }
        // Working time before t within the data, from the first week on.
        std::vector<Seconds> before(m_weeks.size() + 1, 0);
        for (size_t k = 0; k < m_weeks.size(); ++k)
            before[k + 1] = before[k] + m_weeks[k].workingTime;
        const Seconds dataDay = floorDiv(m_dataStart, kDay) * kDay;

        if (o.reference == WorkingTimeOptions::Reference::RollingWeeks) {
            const size_t n = size_t(o.weeks);
            long runStart = -1;
            Seconds runMax = 0;
            Seconds runAt = 0;
            Seconds runEnd = 0;
            auto flush = [&]() {
                if (runStart >= 0)
                    workingTimeInfringement("wtd_average", "4(a)", m_weeks[size_t(runStart)].start, runEnd, runAt,
                                            runMax, 48 * kHour, "rolling");
                runStart = -1;
                runMax = 0;
            };
            for (size_t k = 0; k < m_weeks.size(); ++k) {
                FixedWeek &fw = m_weeks[k];
                const size_t lo = k + 1 >= n ? k + 1 - n : 0;
                fw.referenceStart = fw.start - Seconds(n - 1) * kWeek;
                fw.referenceEnd = fw.start + kWeek;
                fw.averageWorkingTime = (before[k + 1] - before[lo]) / Seconds(k + 1 - lo);
                // Judged on whole reference periods inside the data only.
                const bool whole =
                    k + 1 >= n && m_weeks[lo].start >= weekStart(m_dataStart) && fw.start + kWeek <= m_dataEnd;
                if (whole && fw.averageWorkingTime > 48 * kHour) {
                    if (runStart < 0) {
                        runStart = long(lo);
                        runAt = fw.start + kWeek - 1;
                    }
                    runMax = std::max(runMax, fw.averageWorkingTime);
                    runEnd = fw.start + kWeek;
                } else {
                    flush();
                }
            }
            flush();
            return;
        }

        // Calendar periods of o.months months from 1 January.
        auto workingBetween = [&](Seconds s, Seconds e) {
            // Sum over whole weeks plus the parts at both ends.
            Seconds total = 0;
            for (size_t k = 0; k < m_weeks.size(); ++k) {
                const Seconds ws = m_weeks[k].start;
                if (ws + kWeek <= s || ws >= e)
                    continue;
                if (ws >= s && ws + kWeek <= e)
                    total += m_weeks[k].workingTime;
                else
                    total += workingIn(std::max(s, ws), std::min(e, ws + kWeek));
            }
            return total;
        };
        Seconds periodStart = periodStartOf(first, o.months);
        const Seconds lastWeekEnd = m_weeks.back().start + kWeek;
        while (periodStart < lastWeekEnd) {
            const Seconds periodEnd = addMonths(periodStart, o.months);
            const Seconds covered = std::max(periodStart, dataDay);
            for (FixedWeek &fw : m_weeks) {
                if (fw.start < periodStart || fw.start >= periodEnd)
                    continue;
                const Seconds upTo = std::min(fw.start + kWeek, periodEnd);
                fw.referenceStart = periodStart;
                fw.referenceEnd = periodEnd;
                fw.averageWorkingTime =
                    upTo > covered ? Seconds(workingBetween(covered, upTo) * kWeek / (upTo - covered)) : 0;
            }
            // Judged once the data reach the end of the period.
            if (periodEnd <= m_dataEnd && covered < periodEnd) {
                const Seconds average = Seconds(workingBetween(covered, periodEnd) * kWeek / (periodEnd - covered));
                if (average > 48 * kHour)
                    workingTimeInfringement("wtd_average", "4(a)", covered, periodEnd, periodEnd - 1, average,
                                            48 * kHour, "calendar");
            }
            periodStart = periodEnd;
        }
    }

    // Working time (driving and other work) within [s, e).
    Seconds workingIn(Seconds s, Seconds e) const
    {
        auto it = std::lower_bound(m_segments.begin(), m_segments.end(), s,
                                   [](const Segment &seg, Seconds t) { return seg.e <= t; });
        Seconds total = 0;
        for (; it != m_segments.end() && it->s < e; ++it) {
            if (working(*it))
                total += std::min(it->e, e) - std::max(it->s, s);
        }
        return total;
    }

    // When the working time from `from` passed `limit`.
    Seconds workingCrossing(Seconds from, Seconds to, Seconds limit) const
    {
        auto it = std::lower_bound(m_segments.begin(), m_segments.end(), from,
                                   [](const Segment &seg, Seconds t) { return seg.e <= t; });
        Seconds acc = 0;
        for (; it != m_segments.end() && it->s < to; ++it) {
            if (!working(*it))
                continue;
            const Seconds s = std::max(it->s, from);
            const Seconds e = std::min(it->e, to);
            if (acc + (e - s) > limit)
                return s + (limit - acc);
            acc += e - s;
        }
        return to;
    }
};

bool overlaps(Seconds s, Seconds e, Seconds from, Seconds to)
{
    if (e <= s)
        return s >= from && s < to;
    return s < to && e > from;
}

} // namespace

const char *severityName(Severity severity)
{
    switch (severity) {
    case Severity::MSI:
        return "MSI";
    case Severity::VSI:
        return "VSI";
    case Severity::SI:
        return "SI";
    case Severity::MI:
        break;
    }
    return "MI";
}

const char *rulesId(Rules rules)
{
    return rules == Rules::Aetr ? "aetr" : "eu";
}

bool parseRules(const std::string &text, Rules *rules)
{
    std::string t;
    for (char c : text)
        t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "eu")
        *rules = Rules::Eu;
    else if (t == "aetr")
        *rules = Rules::Aetr;
    else
        return false;
    return true;
}

WorkingTimeOptions normalisedWorkingTime(const WorkingTimeOptions &options)
{
    WorkingTimeOptions o = options;
    const WorkingTimeOptions defaults;
    if (o.months != 1 && o.months != 2 && o.months != 3 && o.months != 4 && o.months != 6)
        o.months = defaults.months;
    if (o.weeks < 1 || o.weeks > 26)
        o.weeks = defaults.weeks;
    if (o.nightStart < 0 || o.nightEnd > 7 * 60 || o.nightEnd - o.nightStart < 4 * 60) {
        o.nightStart = defaults.nightStart;
        o.nightEnd = defaults.nightEnd;
    }
    return o;
}

std::vector<ActivityInterval> intervalsFromChanges(const std::vector<ActivityChange> &changes)
{
    std::vector<ActivityInterval> out;
    out.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        const ActivityChange &c = changes[i];
        if (c.activity < 0 || c.activity > 3)
            continue;
        Seconds next = floorDiv(c.time, kDay) * kDay + kDay; // end of its UTC day
        if (i + 1 < changes.size())
            next = std::min(next, changes[i + 1].time);
        if (next <= c.time)
            continue;
        ActivityInterval iv;
        iv.start = c.time;
        iv.end = next;
        if (!c.inserted && !c.crew) {
            iv.activity = Activity::Unknown;
        } else {
            iv.activity = Activity(c.activity);
            iv.crew = c.inserted && c.crew;
            iv.coDriver = c.inserted && c.coDriver;
        }
        out.push_back(iv);
    }
    return out;
}

Seconds weekStart(Seconds t)
{
    return kMondayEpoch + floorDiv(t - kMondayEpoch, kWeek) * kWeek;
}

CheckResult check(const std::vector<ActivityInterval> &intervals, const std::vector<ConditionEntry> &conditions,
                  Seconds from, Seconds to, const CheckOptions &options)
{
    CheckResult result;
    result.rules = options.rules;
    result.workingTimeOptions = normalisedWorkingTime(options.workingTime);
    Checker c(intervals, conditions, options);
    c.run();
    if (c.m_segments.empty())
        return result;
    result.dataStart = c.m_dataStart;
    result.dataEnd = c.m_dataEnd;
    for (const DutyDay &d : c.m_days) {
        if (overlaps(d.start, d.end, from, to))
            result.days.push_back(d);
    }
    for (const FixedWeek &w : c.m_weeks) {
        if (overlaps(w.start, w.start + kWeek, from, to))
            result.weeks.push_back(w);
    }
    std::stable_sort(c.m_infringements.begin(), c.m_infringements.end(),
                     [](const Infringement &a, const Infringement &b) { return a.at < b.at; });
    // An infringement belongs to the period in which its limit was passed: a
    // long duty that reaches into the period from before it does not bring
    // the earlier infringement along.
    for (const Infringement &i : c.m_infringements) {
        if (i.at >= from && i.at < to)
            result.infringements.push_back(i);
    }
    std::stable_sort(c.m_workingTime.begin(), c.m_workingTime.end(),
                     [](const Infringement &a, const Infringement &b) { return a.at < b.at; });
    for (const Infringement &i : c.m_workingTime) {
        if (i.at >= from && i.at < to)
            result.workingTime.push_back(i);
    }
    for (const Notice &n : c.m_notices) {
        if (overlaps(n.start, n.end, from, to))
            result.notices.push_back(n);
    }
    for (const Segment &seg : c.m_segments) {
        if (seg.a != Activity::Unknown)
            continue;
        const Seconds s = std::max(seg.s, from);
        const Seconds e = std::min(seg.e, to);
        if (e > s)
            result.unknown += e - s;
    }
    return result;
}

} // namespace compliance
