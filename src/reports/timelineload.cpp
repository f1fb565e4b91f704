// Reading the activity timeline's facts from the events table.

#include "timelineload.h"

#include "reportutil.h"

#include "eventstore.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// A session or a vehicle use that began this long before the period may
// still reach into it.
constexpr qint64 kLookBack = 31 * 86400;

// An odometer of event_data: 16777215 (OdometerShort FF FF FF) is not set.
qint64 odometer(qint64 km)
{
    return km >= 0 && km < 16777215 ? km : -1;
}

} // namespace

timeline::Input timelineInput(const QList<TimelineRow> &rows, int kind, int slot)
{
    using reportutil::eventField;
    using reportutil::eventFieldCount;
    timeline::Input in;
    in.owner = kind == 2 ? timeline::Owner::VehicleSlot : timeline::Owner::Driver;
    in.slot = slot;

    // The stored order of each change, for rows written without their order
    // within the minute.
    std::vector<qint64> ids;
    std::vector<qint64> useIds; // the stored key of each vehicle use
    bool legacy = false;
    for (const TimelineRow &r : rows) {
        switch (r.eventType) {
        case ActivityRest:
        case ActivityAvailability:
        case ActivityWork:
        case ActivityDriving: {
            timeline::Change c;
            c.time = r.eventTime;
            c.activity = r.eventType - ActivityRest;
            c.crew = eventField(r.eventData, 0) != 0;
            c.inserted = eventField(r.eventData, 1) != 0;
            c.slot = eventField(r.eventData, 2) == 1 ? 1 : 0;
            c.other = r.other;
            if (eventFieldCount(r.eventData) >= 4) {
                c.order = int(eventField(r.eventData, 3));
            } else {
                c.order = -1; // set below
                legacy = true;
            }
            in.changes.push_back(c);
            ids.push_back(r.eventId);
            break;
        }
        case CardInsertWithdraw: {
            // data: slot insertion withdrawal manual odoIn odoOut; the
            // insertion and the withdrawal row carry the same data.
            timeline::Session s;
            s.slot = int(eventField(r.eventData, 0)) == 1 ? 1 : 0;
            s.inserted = eventField(r.eventData, 1);
            s.withdrawn = eventField(r.eventData, 2);
            s.other = r.other;
            s.odometerIn = odometer(eventField(r.eventData, 4));
            s.odometerOut = odometer(eventField(r.eventData, 5));
            if (s.inserted <= 0)
                break;
            const bool known = std::any_of(in.sessions.begin(), in.sessions.end(), [&](const timeline::Session &o) {
                return o.slot == s.slot && o.inserted == s.inserted && o.withdrawn == s.withdrawn && o.other == s.other;
            });
            if (!known)
                in.sessions.push_back(s);
            break;
        }
        case CardDailyRecord:
            in.cardDays.push_back(timeline::dayStartOf(r.eventTime));
            break;
        case VehicleUsed:
            // data: firstUse lastUse odoBegin odoEnd; lastUse 0 still in use.
            in.uses.push_back({eventField(r.eventData, 0), eventField(r.eventData, 1), r.other,
                               odometer(eventField(r.eventData, 2)), odometer(eventField(r.eventData, 3))});
            useIds.push_back(r.eventId);
            break;
        default:
            break;
        }
    }
    if (legacy) {
        // Rows of an earlier version: within each minute in the order in
        // which they were stored, which is their record's.
        std::vector<size_t> idx;
        for (size_t i = 0; i < in.changes.size(); ++i)
            if (in.changes[i].order == -1)
                idx.push_back(i);
        auto minute = [&](size_t i) { return timeline::minuteOf(in.changes[i].time); };
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            return minute(a) < minute(b) || (minute(a) == minute(b) && ids[a] < ids[b]);
        });
        for (size_t n = 0; n < idx.size(); ++n)
            in.changes[idx[n]].order =
                n > 0 && minute(idx[n - 1]) == minute(idx[n]) ? in.changes[idx[n - 1]].order + 1 : 0;
    }
    // In time order; uses that begin at the same time in the order they were
    // stored (the older record first), whatever order the database gave.
    std::vector<size_t> useOrder(in.uses.size());
    for (size_t i = 0; i < useOrder.size(); ++i)
        useOrder[i] = i;
    std::stable_sort(useOrder.begin(), useOrder.end(), [&](size_t a, size_t b) {
        return in.uses[a].first < in.uses[b].first || (in.uses[a].first == in.uses[b].first && useIds[a] < useIds[b]);
    });
    std::vector<timeline::VehicleUse> uses;
    uses.reserve(useOrder.size());
    for (const size_t i : useOrder)
        uses.push_back(in.uses[i]);
    in.uses = std::move(uses);
    return in;
}

timeline::Input loadTimelineInput(int kind, int id, qint64 from, qint64 to, int slot)
{
    QList<TimelineRow> rows;
    if ((kind == 1 || kind == 2) && id != -1 && to > from) {
        QSqlQuery q;
        q.setForwardOnly(true);
        const bool driver = kind == 1;
        if (q.prepare(driver
                          ? QStringLiteral("SELECT event_id, event_type, event_time, event_data, unit_id FROM events "
                                           "WHERE human_id = :id AND event_time >= :event_time_from AND "
                                           "event_time < :event_time_to AND event_type IN (1, 2, 3, 4, 5, 101, 102)")
                          : QStringLiteral("SELECT event_id, event_type, event_time, event_data, human_id FROM events "
                                           "WHERE unit_id = :id AND event_time >= :event_time_from AND "
                                           "event_time < :event_time_to AND event_type IN (1, 2, 3, 4, 5)"))) {
            constexpr qint64 lastTime = 4294967295LL;
            q.bindValue(QStringLiteral(":id"), id);
            q.bindValue(QStringLiteral(":event_time_from"), qBound<qint64>(0, from - kLookBack, lastTime));
            q.bindValue(QStringLiteral(":event_time_to"), qBound<qint64>(0, to, lastTime));
            if (q.exec()) {
                while (q.next()) {
                    TimelineRow r;
                    r.eventId = q.value(0).toLongLong();
                    r.eventType = q.value(1).toInt();
                    r.eventTime = q.value(2).toLongLong();
                    r.eventData = q.value(3).toByteArray();
                    r.other = q.value(4).toInt();
                    rows.append(std::move(r));
                }
            }
        }
        // Records that agree on a minute's activity give the timeline the
        // first one's vehicle, driver and source: the rows come in one order
        // on every database, whatever order its query plan returns them in
        // (a driver's by time, type, vehicle (none first) and storage; a
        // vehicle's by time and storage).
        std::sort(rows.begin(), rows.end(), [driver](const TimelineRow &a, const TimelineRow &b) {
            if (a.eventTime != b.eventTime)
                return a.eventTime < b.eventTime;
            if (driver && a.eventType != b.eventType)
                return a.eventType < b.eventType;
            if (driver && a.other != b.other)
                return a.other < b.other;
            return a.eventId < b.eventId;
        });
    }
    timeline::Input in = timelineInput(rows, kind, slot);
    in.dataEnd = reportutil::ownerDataEnd(kind, id);
    return in;
}

std::vector<timeline::Interval> ownerTimeline(int kind, int id, qint64 from, qint64 to, int slot)
{
    return timeline::buildTimeline(loadTimelineInput(kind, id, from, to, slot), from, to);
}

QHash<QDate, QList<timeline::DayTotals>> ownerSlotDayTotals(int kind, int id, const QDate &from, const QDate &to)
{
    QHash<QDate, QList<timeline::DayTotals>> out;
    if (!from.isValid() || !to.isValid() || from > to)
        return out;
    const qint64 start = reportutil::dayStartUtc(from);
    const qint64 end = reportutil::dayStartUtc(to) + timeline::kDay;
    timeline::Input in = loadTimelineInput(kind, id, start, end);
    std::vector<std::vector<timeline::Interval>> lines;
    lines.push_back(timeline::buildTimeline(in, start, end));
    if (kind == 2) {
        in.slot = 1;
        lines.push_back(timeline::buildTimeline(in, start, end));
    }
    QDate day = from;
    for (qint64 d = start; d < end; d += timeline::kDay, day = day.addDays(1)) {
        QList<timeline::DayTotals> timelines;
        bool any = false;
        for (const std::vector<timeline::Interval> &line : lines) {
            timelines.append(timeline::dayTotals(line, d, d + timeline::kDay));
            any = any || timelines.last().minutes[4] < 1440;
        }
        if (any)
            out.insert(day, timelines);
    }
    return out;
}

QString activityWord(int activity)
{
    static const char16_t *const names[5] = {u"отдых", u"готовность", u"работа", u"вождение", u"нет данных"};
    return QString::fromUtf16(names[activity >= 0 && activity < 4 ? activity : 4]);
}

QStringList conflictTexts(const std::vector<timeline::Interval> &intervals)
{
    auto hhmm = [](qint64 t) {
        const qint64 m = t % timeline::kDay / 60;
        return t % timeline::kDay == 0 && t > 0
                   ? QStringLiteral("24:00")
                   : QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
    };
    QStringList out;
    for (const timeline::Interval &iv : intervals) {
        if (iv.source != timeline::Source::Conflict)
            continue;
        out.append(QStringLiteral("%1–%2 (%3 / %4)")
                       .arg(iv.start % timeline::kDay == 0 ? QStringLiteral("00:00") : hhmm(iv.start), hhmm(iv.end),
                            activityWord(int(iv.activity)), activityWord(int(iv.conflictWith))));
    }
    return out;
}
