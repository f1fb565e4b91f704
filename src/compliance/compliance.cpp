#include "compliance.h"

#include <algorithm>
#include <deque>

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
        : m_options(options)
    {
        normalise(intervals, conditions);
        buildBlocks();
    }

    void run()
    {
        if (m_segments.empty())
            return;
        duties();
        weeks();
        weeklyRests();
    }

    std::vector<Segment> m_segments;
    std::vector<Block> m_blocks;
    std::vector<DutyDay> m_days;
    std::vector<FixedWeek> m_weeks;
    std::vector<Infringement> m_infringements;
    std::vector<Notice> m_notices;
    std::vector<Window> m_ferries;
    Seconds m_dataStart = 0;
    Seconds m_dataEnd = 0;

private:
    const CheckOptions &m_options;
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
        // data); ferry or train crossings from condition 3 to condition 4.
        const std::vector<Window> oos = windows(conds, OutOfScopeBegin, OutOfScopeEnd, m_dataEnd);
        m_ferries = windows(conds, FerryTrainBegin, FerryTrainEnd, -1);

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
            // Art. 9(1): a regular daily rest or a weekly rest taken while the
            // vehicle goes by ferry or train may be interrupted at most twice
            // by other activities of at most one hour in total.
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
                if (interruptions > 0 && bridged.rest >= 11 * kHour)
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

    void infringe(const char *rule, const char *article, Seconds start, Seconds end, Seconds at, Seconds value,
                  Seconds limit, Severity severity, const char *detail)
    {
        Infringement inf;
        inf.rule = rule;
        inf.article = article;
        inf.start = start;
        inf.end = end;
        inf.at = at;
        inf.value = minutes(value);
        inf.limit = minutes(limit);
        inf.severity = severity;
        inf.detail = detail;
        m_infringements.push_back(std::move(inf));
    }

    // ---- duties -----------------------------------------------------------

    // Art. 4(o): multi-manning when, during each period of driving between
    // two daily rests, at least two drivers are in the vehicle; for the first
    // hour the other driver is optional. Detected when every known record of
    // work, availability or driving after the first hour of the duty carries
    // the crew status or lies in the co-driver slot.
    bool multiManned(size_t segIndex, Seconds start, size_t blockIndex) const
    {
        if (m_options.multiManning == MultiManning::Always)
            return true;
        if (m_options.multiManning == MultiManning::Never)
            return false;
        size_t stop = m_segments.size();
        for (size_t b = blockIndex; b < m_blocks.size(); ++b) {
            if (m_blocks[b].rest >= 9 * kHour) {
                stop = m_blocks[b].first;
                break;
            }
        }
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
    // starts. Breaks are runs of rest and unknown time (and, for a driver
    // engaged in multi-manning, availability: Art. 7, third paragraph).
    void breaks(size_t from, size_t to, Seconds dutyEnd, bool mm)
    {
        Seconds acc = 0;
        Seconds periodStart = 0;
        Seconds crossed = 0;
        bool firstPart = false;
        auto breakLike = [mm](const Segment &seg) {
            return restLike(seg.a) || (mm && seg.a == Activity::Availability);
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
            Seconds run = 0;
            while (i < to && breakLike(m_segments[i])) {
                run += m_segments[i].e - m_segments[i].s;
                ++i;
            }
            if (run >= 45 * kMinute || (firstPart && run >= 30 * kMinute)) {
                if (acc > 0)
                    close(runStart);
                else
                    firstPart = false;
            } else if (run >= 15 * kMinute) {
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
            d.multiManning = multiManned(seg, start, bi);
            const Seconds windowLen = d.multiManning ? 30 * kHour : 24 * kHour;
            const Seconds need = 9 * kHour;
            const Seconds windowEnd = start + windowLen;

            // The first rest inside the window whose part inside it reaches
            // 9 h is the daily rest (Art. 8(2), 8(5)); an earlier rest of at
            // least 3 h makes it the second part of a split rest.
            long chosen = -1;
            long split = -1;
            long best = -1;
            Seconds bestPortion = -1;
            size_t b = bi;
            for (; b < nb && m_blocks[b].s < windowEnd; ++b) {
                const Seconds portion = restBefore(m_blocks[b], windowEnd);
                if (portion >= need) {
                    chosen = long(b);
                    break;
                }
                if (m_blocks[b].rest >= 3 * kHour && split < 0)
                    split = long(b);
                if (portion >= bestPortion) {
                    best = long(b);
                    bestPortion = portion;
                }
            }

            bool insufficient = false;
            Seconds portion = 0;
            if (chosen < 0) {
                if (windowEnd > m_dataEnd) {
                    // Not enough data to judge this duty's daily rest.
                    closeOpenDuty(d, seg);
                    break;
                }
                insufficient = true;
                // The rest taken instead: the longest one in the window if it
                // lasted 7 h or more, else the next rest of 9 h or more.
                if (best >= 0 && m_blocks[size_t(best)].rest >= 7 * kHour) {
                    chosen = best;
                } else {
                    for (size_t k = bi; k < nb; ++k) {
                        if (m_blocks[k].rest >= need) {
                            chosen = long(k);
                            break;
                        }
                    }
                }
                portion = std::max<Seconds>(0, bestPortion);
                if (chosen >= 0)
                    portion = std::max(portion, restBefore(m_blocks[size_t(chosen)], windowEnd));
                if (chosen < 0) {
                    // Work to the end of the data without a daily rest.
                    closeOpenDuty(d, seg);
                    dailyRestInfringement(d, windowEnd - need, portion, split >= 0, reductions, m_dataEnd);
                    break;
                }
                if (split >= 0 && split >= chosen)
                    split = -1;
            } else {
                portion = restBefore(m_blocks[size_t(chosen)], windowEnd);
            }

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
        for (const Block &b : m_blocks) {
            if (b.rest < 24 * kHour)
                continue;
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

    // ---- weekly rests -----------------------------------------------------

    bool internationalEvidence(Seconds s, Seconds e) const
    {
        for (Seconds t : m_options.borderCrossings) {
            if (t >= s && t <= e)
                return true;
        }
        for (const Window &w : m_ferries) {
            if (w.e >= s && w.s <= e)
                return true;
        }
        return false;
    }

    struct Deficit
    {
        Seconds restStart;
        Seconds deadline;
        Seconds missing;
        Seconds bestOffer;
    };

    void weeklyRests()
    {
        std::vector<size_t> weekly;
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            if (m_blocks[i].rest >= 24 * kHour)
                weekly.push_back(i);
        }
        auto reduced = [this](const Block &b) { return b.rest < 45 * kHour && !b.openStart && !b.openEnd; };

        // Reduced weekly rests whose compensation the derogation of
        // Art. 8(6b) ties to the following regular weekly rest.
        std::vector<bool> tiedToNext(m_blocks.size(), false);

        for (size_t k = 0; k < weekly.size(); ++k) {
            const Block &w = m_blocks[weekly[k]];
            // Art. 8(6): a weekly rest starts no later than at the end of six
            // 24-hour periods from the end of the previous weekly rest.
            // 2016/403: 3h < ... < 12h over SI, 12h <= ... VSI.
            if (k > 0) {
                const Block &prev = m_blocks[weekly[k - 1]];
                const Seconds gap = w.s - prev.e;
                if (gap > 6 * kDay) {
                    const Seconds over = gap - 6 * kDay;
                    infringe("weekly_rest", "8(6)", prev.e, w.s, prev.e + 6 * kDay, gap, 6 * kDay,
                             over >= 12 * kHour ? Severity::VSI
                             : over > 3 * kHour ? Severity::SI
                                                : Severity::MI,
                             "six_periods");
                }
            }
            // Art. 8(6): in two consecutive weeks at least two regular weekly
            // rests or one regular and one reduced.
            if (k > 0 && reduced(w) && reduced(m_blocks[weekly[k - 1]])) {
                const Block &prev = m_blocks[weekly[k - 1]];
                const bool third = k > 1 && reduced(m_blocks[weekly[k - 2]]);
                const bool international = internationalEvidence(prev.s, w.e);
                if (!third && international) {
                    // Derogation for international goods transport (Art. 8(6),
                    // second subparagraph, and 8(6b), 2020/1054): the next
                    // weekly rest must be regular and carry the compensation
                    // of both reduced rests.
                    tiedToNext[weekly[k - 1]] = true;
                    tiedToNext[weekly[k]] = true;
                    if (k + 1 < weekly.size()) {
                        const Block &next = m_blocks[weekly[k + 1]];
                        const Seconds owed = (45 * kHour - prev.rest) + (45 * kHour - w.rest);
                        if (next.rest < 45 * kHour) {
                            // judged below as a third reduced rest
                        } else if (next.rest - 45 * kHour < owed && !next.openEnd) {
                            infringe("weekly_rest_compensation", "8(6b)", prev.s, next.e, next.s,
                                     next.rest - 45 * kHour, owed, Severity::MI, "before_regular");
                        }
                    } else {
                        m_notices.push_back({"weekly_rest_compensation", "compensation_pending", prev.s, w.e});
                    }
                } else if (!third && !m_options.borderDataAvailable) {
                    m_notices.push_back({"weekly_rest", "two_reduced_weekly_rests", prev.s, w.e});
                    tiedToNext[weekly[k]] = true; // not judged: neither is its compensation
                } else {
                    // Reduced weekly rest not allowed: 36h <= ... < 42h SI, ... < 36h VSI.
                    infringe("weekly_rest", "8(6)", w.s, w.e, w.s, w.rest, 45 * kHour,
                             belowBands(w.rest, 42 * kHour, 36 * kHour), "reduced_not_allowed");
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
                    const Seconds over = gap - 6 * kDay;
                    infringe("weekly_rest", "8(6)", last.e, last.e + gap, last.e + 6 * kDay, gap, 6 * kDay,
                             over >= 12 * kHour ? Severity::VSI
                             : over > 3 * kHour ? Severity::SI
                                                : Severity::MI,
                             tail ? "six_periods" : "six_periods_open");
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
            if (!pending.empty() && b.rest >= 9 * kHour && !(b.rest >= 24 * kHour && b.rest < 45 * kHour)) {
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
            if (b.rest >= 24 * kHour && reduced(b) && !tiedToNext[i]) {
                pending.push_back({b.s, weekStart(b.s) + 4 * kWeek, 45 * kHour - b.rest, 0});
            }
        }
        expire(m_dataEnd);
        for (const Deficit &d : pending)
            m_notices.push_back({"weekly_rest_compensation", "compensation_pending", d.restStart, d.deadline});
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
