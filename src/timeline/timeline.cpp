#include "timeline.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace timeline {

namespace {

constexpr Seconds kNever = std::numeric_limits<Seconds>::max();

Seconds floorDiv(Seconds a, Seconds b)
{
    Seconds q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Which of two disagreeing records is counted: the one that demands more of
// the driving and rest rules, so that no recorded driving is lost. The other
// stays on the interval and the views show both.
int rank(Activity a)
{
    switch (a) {
    case Activity::Driving:
        return 4;
    case Activity::Work:
        return 3;
    case Activity::Availability:
        return 2;
    case Activity::Rest:
        return 1;
    case Activity::Unknown:
        break;
    }
    return 0;
}

struct Window
{
    Seconds start;
    Seconds end;
};

// The union of the sessions of one slot, each from the minute of its
// insertion to the minute of its withdrawal, sorted.
std::vector<Window> sessionWindows(const std::vector<Session> &sessions, int slot)
{
    std::vector<Window> w;
    for (const Session &s : sessions) {
        if (s.slot != slot)
            continue;
        // A vehicle unit stamps the activity change an insertion or a
        // withdrawal causes with the minute of it (Annex IC, Appendix 1,
        // ActivityChangeInfo: changes are recorded to the minute), while
        // the insertion record has its seconds: the minute of the insertion
        // is the card's, the minute of the withdrawal is what follows it.
        const Seconds start = minuteOf(s.inserted);
        const Seconds end = s.withdrawn > s.inserted ? minuteOf(s.withdrawn) : kNever;
        if (end > start)
            w.push_back({start, end});
    }
    std::sort(w.begin(), w.end(), [](const Window &a, const Window &b) { return a.start < b.start; });
    std::vector<Window> merged;
    for (const Window &x : w) {
        if (!merged.empty() && x.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, x.end);
        else
            merged.push_back(x);
    }
    return merged;
}

// The session of a slot holding t, -1 none.
int sessionOtherAt(const std::vector<Session> &sessions, int slot, Seconds t)
{
    for (const Session &s : sessions) {
        if (s.slot != slot)
            continue;
        const Seconds end = s.withdrawn > s.inserted ? minuteOf(s.withdrawn) : kNever;
        if (minuteOf(s.inserted) <= t && t < end)
            return s.other;
    }
    return -1;
}

bool sameRun(const Interval &a, const Interval &b)
{
    return a.end == b.start && a.activity == b.activity && a.source == b.source && a.slot == b.slot &&
           a.crew == b.crew && a.other == b.other && a.conflictWith == b.conflictWith;
}

void append(std::vector<Interval> &out, const Interval &iv)
{
    if (iv.end <= iv.start)
        return;
    if (!out.empty() && sameRun(out.back(), iv))
        out.back().end = iv.end;
    else
        out.push_back(iv);
}

Interval noRecord(Seconds start, Seconds end, Source source = Source::NoRecord)
{
    Interval iv;
    iv.start = start;
    iv.end = end;
    iv.activity = Activity::Unknown;
    iv.source = source;
    return iv;
}

} // namespace

Seconds minuteOf(Seconds t)
{
    return floorDiv(t, kMinute) * kMinute;
}

Seconds dayStartOf(Seconds t)
{
    return floorDiv(t, kDay) * kDay;
}

int vehicleAt(const std::vector<VehicleUse> &uses, Seconds t)
{
    // A card records its activity changes to the minute, its vehicle uses
    // with their seconds (Annex IC, Appendix 1, CardVehicleRecord and
    // ActivityChangeInfo). The change that the insertion causes is stamped
    // with the minute of the insertion, which may be earlier than the first
    // use (mm:00 against mm:ss), and at 00:00 a use that began then has its
    // first change at the very time of its first use: both belong to that
    // vehicle. The change at the last use is the withdrawal's and belongs to
    // what follows. Of two uses holding t (a vehicle changed within one
    // minute) the older, first in list order, counts.
    int open = -1;
    for (const VehicleUse &u : uses) {
        if (u.last <= u.first) {
            if (minuteOf(u.first) <= t)
                open = u.vehicle;
            continue;
        }
        if (minuteOf(u.first) <= t && t < u.last)
            return u.vehicle;
    }
    return open;
}

std::vector<Interval> buildTimeline(const Input &input, Seconds from, Seconds to)
{
    from = minuteOf(from);
    to = minuteOf(to);
    std::vector<Interval> out;
    if (to <= from)
        return out;

    const bool driver = input.owner == Owner::Driver;

    // The changes of the timeline in record order. Within one minute a
    // record may hold several changes (a card moved from one slot to the
    // other, a short activity); their order is the record's, kept in
    // `order`, never the order of the activity codes.
    std::vector<Change> changes;
    changes.reserve(input.changes.size());
    for (const Change &c : input.changes) {
        if (c.activity < 0 || c.activity > 3)
            continue;
        if (!driver && c.slot != input.slot)
            continue;
        Change m = c;
        m.time = minuteOf(c.time);
        changes.push_back(m);
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
        return a.time < b.time || (a.time == b.time && a.order < b.order);
    });

    std::vector<Seconds> cardDays = input.cardDays;
    for (Seconds &d : cardDays)
        d = dayStartOf(d);
    std::sort(cardDays.begin(), cardDays.end());
    auto isCardDay = [&](Seconds t) { return std::binary_search(cardDays.begin(), cardDays.end(), dayStartOf(t)); };

    // The end of what the newest download knows. Changes after it (another,
    // later download) say more: then nothing is cut.
    Seconds cutoff = kNever;
    if (input.dataEnd >= 0) {
        cutoff = minuteOf(input.dataEnd);
        if (!changes.empty() && changes.back().time >= cutoff)
            cutoff = kNever;
    }

    const std::vector<Window> windows[2] = {sessionWindows(input.sessions, 0), sessionWindows(input.sessions, 1)};
    // A vehicle unit gives a driver's row only for a change inside a session
    // of the driver's card, stored with that session. A day of a driver
    // without a card record and without any session is therefore not a
    // unit's: its rows are taken as the card's.
    auto sessionOnDay = [&](Seconds t) {
        const Seconds a = dayStartOf(t);
        const Seconds b = a + kDay;
        for (const std::vector<Window> &w : windows) {
            auto it = std::lower_bound(w.begin(), w.end(), b, [](const Window &x, Seconds s) { return x.start < s; });
            // The windows are disjoint and sorted: if any reaches into the
            // day, the last one starting before its end does.
            if (it != w.begin() && std::prev(it)->end > a)
                return true;
        }
        return false;
    };
    auto unitDay = [&](Seconds t) { return driver && !isCardDay(t) && sessionOnDay(t); };

    std::vector<Interval> raw;
    size_t i = 0;
    while (i < changes.size()) {
        // One group: the changes recorded for the same minute at the same
        // position. From one record there is one; two that differ come from
        // two records (the card and a vehicle unit, or two downloads) that
        // disagree.
        size_t j = i + 1;
        while (j < changes.size() && changes[j].time == changes[i].time && changes[j].order == changes[i].order)
            ++j;
        const Seconds t = changes[i].time;
        const Seconds next = j < changes.size() ? changes[j].time : kNever;
        // Every daily record starts with its own change at 00:00 (Annex IC,
        // Appendix 1, CardActivityDailyRecord / VuActivityDailyData); a day
        // without a record is not known, so a change lasts at most to the end
        // of its UTC day.
        const Seconds end = std::min({next, dayStartOf(t) + kDay, to});
        if (end > t && end > from) {
            Interval best;
            bool first = true;
            bool disagree = false;
            for (size_t k = i; k < j; ++k) {
                const Change &c = changes[k];
                Interval iv;
                iv.start = std::max(t, from);
                iv.end = end;
                iv.slot = c.slot;
                if (c.inserted) {
                    iv.activity = Activity(c.activity);
                    // The crew bit of a change with the card inserted is the
                    // driving status (Annex IC, Appendix 1, ActivityChangeInfo 'c').
                    iv.crew = c.crew;
                    iv.source = driver && !unitDay(t) ? Source::Card : Source::Unit;
                } else if (c.crew) {
                    // Card not inserted with the status "known": an activity
                    // the driver entered by hand (ActivityChangeInfo, 'p' = 1,
                    // 'c' = 1; Annex IC 3.6.2 manual entries).
                    iv.activity = Activity(c.activity);
                    iv.source = Source::Manual;
                } else if (driver) {
                    // Card not inserted, status "unknown" ('c' = 0): the
                    // activity code carries no meaning.
                    iv.activity = Activity::Unknown;
                    iv.source = Source::NoRecord;
                } else {
                    // A vehicle unit's slot without a card still records what
                    // the vehicle was used for (driving without a card).
                    iv.activity = Activity(c.activity);
                    iv.source = Source::Unit;
                }
                if (driver)
                    iv.other = c.other != -1 ? c.other : (c.inserted ? vehicleAt(input.uses, t) : -1);
                else
                    iv.other = c.other != -1 ? c.other : sessionOtherAt(input.sessions, input.slot, t);
                if (first) {
                    best = iv;
                    first = false;
                } else if (iv.activity != best.activity) {
                    disagree = true;
                    if (rank(iv.activity) > rank(best.activity)) {
                        iv.conflictWith = best.activity;
                        best = iv;
                    } else {
                        best.conflictWith = iv.activity;
                    }
                }
            }
            if (disagree)
                best.source = Source::Conflict;
            raw.push_back(best);
        }
        i = j;
    }

    // Gaps, the download's end and, for a driver, the insertion windows.
    Seconds at = from;
    auto gap = [&](Seconds a, Seconds b) {
        if (a < cutoff && cutoff < b) {
            append(out, noRecord(a, cutoff));
            append(out, noRecord(cutoff, b, Source::AfterDownload));
        } else {
            append(out, noRecord(a, b, a >= cutoff ? Source::AfterDownload : Source::NoRecord));
        }
    };
    auto emit = [&](Interval iv) {
        if (iv.start > at)
            gap(at, iv.start);
        if (iv.start >= cutoff) {
            iv.activity = Activity::Unknown;
            iv.source = Source::AfterDownload;
            iv.crew = false;
            iv.other = -1;
            iv.conflictWith = Activity::Unknown;
        }
        append(out, iv);
        at = iv.end;
    };
    auto emitCut = [&](Interval iv) {
        if (iv.start < cutoff && iv.end > cutoff) {
            Interval a = iv;
            a.end = cutoff;
            emit(a);
            iv.start = cutoff;
        }
        emit(iv);
    };
    for (const Interval &iv : raw) {
        if (driver && iv.source == Source::Unit) {
            // A vehicle unit's activity belongs to a driver only while the
            // driver's card was in its slot (Annex IC 3.12.4: the unit records
            // the activities per slot, and the card holder of the slot only
            // between the card's insertion and withdrawal, 3.12.5). After the
            // withdrawal the slot's activity is nobody's: without this the
            // last activity before a withdrawal would run on to midnight.
            const std::vector<Window> &w = windows[iv.slot == 1 ? 1 : 0];
            auto it =
                std::upper_bound(w.begin(), w.end(), iv.start, [](Seconds s, const Window &x) { return s < x.start; });
            if (it != w.begin())
                --it;
            Seconds pos = iv.start;
            for (; it != w.end() && it->start < iv.end; ++it) {
                const Seconds a = std::max(pos, it->start);
                const Seconds b = std::min(iv.end, it->end);
                if (b <= a)
                    continue;
                Interval part = iv;
                part.start = a;
                part.end = b;
                emitCut(part);
                pos = b;
            }
            // The time outside every window stays as a gap (no record).
            continue;
        }
        emitCut(iv);
    }
    if (at < to)
        gap(at, to);
    return out;
}

std::vector<Interval> slice(const std::vector<Interval> &intervals, Seconds from, Seconds to)
{
    std::vector<Interval> out;
    auto it = std::upper_bound(intervals.begin(), intervals.end(), from,
                               [](Seconds s, const Interval &iv) { return s < iv.end; });
    for (; it != intervals.end() && it->start < to; ++it) {
        Interval iv = *it;
        iv.start = std::max(iv.start, from);
        iv.end = std::min(iv.end, to);
        if (iv.end > iv.start)
            out.push_back(iv);
    }
    return out;
}

DayTotals dayTotals(const std::vector<Interval> &intervals, Seconds from, Seconds to)
{
    DayTotals t;
    for (const Interval &iv : slice(intervals, from, to)) {
        const int m = int((iv.end - iv.start) / kMinute);
        t.minutes[int(iv.activity)] += m;
        if (iv.source == Source::Manual) {
            t.manual += m;
            if (iv.activity != Activity::Unknown)
                t.manualOf[int(iv.activity)] += m;
        } else if (iv.source == Source::Conflict)
            t.conflict += m;
        else if (iv.source == Source::AfterDownload)
            t.afterDownload += m;
    }
    return t;
}

Seconds firstKnown(const std::vector<Interval> &intervals)
{
    for (const Interval &iv : intervals) {
        if (iv.activity != Activity::Unknown)
            return iv.start;
    }
    return -1;
}

} // namespace timeline
