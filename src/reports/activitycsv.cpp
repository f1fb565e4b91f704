// The activity table for spreadsheets.

#include "activitycsv.h"

#include "reportutil.h"
#include "timelineload.h"

#include "eventstore.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

const QStringList &header()
{
    static const QStringList h{QStringLiteral("date"),     QStringLiteral("card"),       QStringLiteral("name"),
                               QStringLiteral("driving"),  QStringLiteral("work"),       QStringLiteral("availability"),
                               QStringLiteral("rest"),     QStringLiteral("unknown"),    QStringLiteral("manual"),
                               QStringLiteral("vehicles"), QStringLiteral("distance_km")};
    return h;
}

struct Trip
{
    qint64 first;
    qint64 last; // not after first: still open
    int vehicle;
    qint64 odometerBegin;
    qint64 odometerEnd;
};

// The trips of a day: the card's vehicle uses, or without any that day the
// vehicle units' card sessions (the same trips seen from the unit).
QList<Trip> tripsOfDay(const timeline::Input &in, qint64 dayStart, qint64 dayEnd)
{
    auto overlaps = [&](qint64 first, qint64 last) { return first < dayEnd && (last <= first || last > dayStart); };
    QList<Trip> trips;
    for (const timeline::VehicleUse &u : in.uses) {
        if (overlaps(u.first, u.last))
            trips.append({u.first, u.last, u.vehicle, u.odometerBegin, u.odometerEnd});
    }
    if (trips.isEmpty()) {
        for (const timeline::Session &s : in.sessions) {
            if (overlaps(s.inserted, s.withdrawn))
                trips.append({s.inserted, s.withdrawn, s.other, s.odometerIn, s.odometerOut});
        }
    }
    std::sort(trips.begin(), trips.end(), [](const Trip &a, const Trip &b) { return a.first < b.first; });
    return trips;
}

// The distance of the day's trips, when each lies within the day with both
// odometer readings; -1 otherwise (a trip over midnight cannot be split).
qint64 distanceOf(const QList<Trip> &trips, qint64 dayStart, qint64 dayEnd)
{
    if (trips.isEmpty())
        return -1;
    qint64 km = 0;
    for (const Trip &t : trips) {
        if (t.first < dayStart || t.last <= t.first || t.last >= dayEnd)
            return -1;
        if (t.odometerBegin < 0 || t.odometerEnd < t.odometerBegin)
            return -1;
        km += t.odometerEnd - t.odometerBegin;
    }
    return km;
}

QString unitNameOf(int unitId, QHash<int, QString> &cache)
{
    const auto it = cache.constFind(unitId);
    if (it != cache.cend())
        return it.value();
    const QString name = unitName(unitId).trimmed();
    cache.insert(unitId, name);
    return name;
}

} // namespace

QList<int> allDriverIds()
{
    QList<int> ids;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT human_id FROM humans ORDER BY cardnumber"))) {
        while (q.next())
            ids.append(q.value(0).toInt());
    }
    return ids;
}

CsvTable activityCsv(const QList<int> &humanIds, const QDate &from, const QDate &to)
{
    CsvTable table(header());
    if (!from.isValid() || !to.isValid() || from > to)
        return table;
    const qint64 start = reportutil::dayStartUtc(from);
    const qint64 end = reportutil::dayStartUtc(to) + timeline::kDay;
    QHash<int, QString> units;
    for (const int humanId : humanIds) {
        QString card, name;
        {
            QSqlQuery q;
            q.prepare(QStringLiteral("SELECT cardnumber, fullname FROM humans WHERE human_id = :human_id"));
            q.bindValue(QStringLiteral(":human_id"), humanId);
            if (!q.exec() || !q.next())
                continue;
            card = q.value(0).toString().trimmed();
            name = q.value(1).toString().trimmed();
        }
        const timeline::Input in = loadTimelineInput(1, humanId, start, end);
        const std::vector<timeline::Interval> line = timeline::buildTimeline(in, start, end);
        QDate day = from;
        for (qint64 d = start; d < end; d += timeline::kDay, day = day.addDays(1)) {
            const timeline::DayTotals t = timeline::dayTotals(line, d, d + timeline::kDay);
            const bool cardDay = std::find(in.cardDays.begin(), in.cardDays.end(), d) != in.cardDays.end();
            if (!cardDay && t.of(timeline::Activity::Unknown) == 1440)
                continue; // no data that day
            const QList<Trip> trips = tripsOfDay(in, d, d + timeline::kDay);
            QStringList vehicles;
            auto addVehicle = [&](int unitId) {
                if (unitId <= 0)
                    return;
                const QString n = unitNameOf(unitId, units);
                if (!n.isEmpty() && !vehicles.contains(n))
                    vehicles.append(n);
            };
            for (const Trip &trip : trips)
                addVehicle(trip.vehicle);
            for (const timeline::Interval &iv : timeline::slice(line, d, d + timeline::kDay)) {
                if (iv.activity != timeline::Activity::Unknown)
                    addVehicle(iv.other);
            }
            const qint64 km = distanceOf(trips, d, d + timeline::kDay);
            table.addRow({csvNumberCell(day.toString(QStringLiteral("yyyy-MM-dd"))), csvTextCell(card),
                          csvTextCell(name), csvNumberCell(QString::number(t.of(timeline::Activity::Driving))),
                          csvNumberCell(QString::number(t.of(timeline::Activity::Work))),
                          csvNumberCell(QString::number(t.of(timeline::Activity::Availability))),
                          csvNumberCell(QString::number(t.of(timeline::Activity::Rest))),
                          csvNumberCell(QString::number(t.of(timeline::Activity::Unknown))),
                          csvNumberCell(QString::number(t.manual)), csvTextCell(vehicles.join(QLatin1Char(' '))),
                          km < 0 ? QString() : csvNumberCell(QString::number(km))});
        }
    }
    return table;
}
