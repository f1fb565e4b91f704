// Driving without a card, and card against vehicle unit.

#include "fleetreports.h"
#include "fleetutil.h"
#include "reportutil.h"
#include "timelineload.h"

#include "eventstore.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>

using namespace fleetutil;
using reportutil::html;

namespace {

// Days here are UTC days, so one day is a fixed 86400 seconds and adding kDay to a midnight gives
// the next midnight. The day loops and the odometer lookups in cardVsUnit() depend on that.
constexpr qint64 kDay = 86400;
// A midnight reading with this value is dropped by midnightOdometers(), and a card use that ends
// with it gets no distance in vehicleUses().
constexpr qint64 kOdometerNotSet = 16777215;
// EventFaultType 0x04, "Driving without an appropriate card" (Annex 1B /
// IC, Appendix 1).
constexpr int kDrivingWithoutCard = 0x04;

// First second of the period. Together with periodEnd() it forms the half-open range [start, end)
// that the queries and loops below use.
qint64 periodStart(const QDate &from)
{
    return reportutil::dayStartUtc(from);
}

// The end is exclusive: it is the midnight after `to`, so the whole of that day belongs to the
// period. With from and to both 2024-03-05 the range is 86400 seconds long, not empty.
qint64 periodEnd(const QDate &to)
{
    return reportutil::dayStartUtc(to) + kDay;
}

// "Фамилия Имя (карта)" of a driver key, "неизвестная карта" for -1.
QString driverText(int humanId, std::map<int, QString> &cache)
{
    // An unknown card is answered before the cache, so it costs no query.
    if (humanId == -1)
        return QStringLiteral("неизвестная карта");
    // The cache belongs to the caller, one per report, so a driver named on many rows is looked up
    // once. A human_id that fleetDriver() does not find is cached as well, with the text for an
    // unknown card.
    auto it = cache.find(humanId);
    if (it == cache.end()) {
        const FleetDriver d = fleetDriver(humanId);
        it = cache
                 .emplace(humanId,
                          d.id == -1 ? QStringLiteral("неизвестная карта") : driverEntryText(d.fullname, d.card))
                 .first;
    }
    // This is plain text, not HTML. Callers pass it through html() for the body and use it
    // unescaped for the spreadsheet.
    return it->second;
}

} // namespace

// A failing query and a database without vehicles look the same to the caller: both give an empty
// list.
QList<FleetVehicle> fleetVehicles()
{
    QList<FleetVehicle> vehicles;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT unit_id, name FROM units ORDER BY name")))
        return vehicles;
    while (q.next())
        vehicles.append({q.value(0).toInt(), q.value(1).toString()});
    return vehicles;
}

// The id is handed through as given, without a check that the vehicle exists. An id of -1 is
// accepted by the functions below and gives an empty result there.
FleetVehicle fleetVehicle(int unitId)
{
    return {unitId, unitName(unitId)};
}

// ---- Driving without a card -----------------------------------------------

QStringList withoutCardCsvHeader()
{
    // The order of the columns must match the cells that withoutCardReport() puts into each row.
    return {QStringLiteral("vehicle"), QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("minutes"),
            QStringLiteral("source")};
}

// Collects from two sources, the unit's activity timeline and its stored events, then sorts them
// together and looks up the cards around each period. The sources are not merged with each other,
// so one drive can appear both as an Activity and as an Event period; anyone adding up minutes has
// to keep them apart.
QList<WithoutCardPeriod> withoutCardPeriods(const FleetVehicle &vehicle, const QDate &from, const QDate &to)
{
    QList<WithoutCardPeriod> out;
    if (vehicle.id == -1 || !reportutil::validPeriod(from, to))
        return out;
    const qint64 start = periodStart(from);
    const qint64 end = periodEnd(to);

    // The unit's own record of the driver slot: driving with no card in it.
    // The cards around the period come from the same reader.
    const timeline::Input input =
        loadTimelineInput(ReportSelection::Vehicle, vehicle.id, start - 31 * kDay, end + 31 * kDay, 0);
    // The input was loaded with 31 extra days on each side because the card lookup at the end
    // needs sessions outside the period. The timeline itself is built for the period alone, so the
    // margin adds no driving periods.
    const std::vector<timeline::Interval> slot = timeline::buildTimeline(input, start, end);
    for (const timeline::Interval &iv : slot) {
        if (iv.activity != timeline::Activity::Driving || iv.other != -1)
            continue;
        // Driving intervals that touch are joined into one period: 08:00 to 08:40 followed by
        // 08:40 to 09:10 becomes one of 70 minutes. The ends must be equal; after a gap a new
        // period begins.
        if (!out.isEmpty() && out.last().source == WithoutCardPeriod::Activity && out.last().end == iv.start) {
            out.last().end = iv.end;
            continue;
        }
        out.append({vehicle, iv.start, iv.end, WithoutCardPeriod::Activity, -1, -1});
    }

    // Its events "Driving without an appropriate card", once each (the unit
    // may store one for each card slot, a card the same again).
    QSqlQuery q;
    q.setForwardOnly(true);
    if (q.prepare(QStringLiteral("SELECT event_data FROM events WHERE unit_id = :unit_id AND event_type = 8 AND "
                                 "event_time >= :event_time_from AND event_time < :event_time_to ORDER BY event_time, "
                                 "event_id"))) {
        q.bindValue(QStringLiteral(":unit_id"), vehicle.id);
        // Events are chosen by event_time within the period and are not cut at its end, so one
        // that starts shortly before the last midnight keeps an end that lies after it.
        q.bindValue(QStringLiteral(":event_time_from"), start);
        q.bindValue(QStringLiteral(":event_time_to"), end);
        if (q.exec()) {
            QList<QPair<qint64, qint64>> seen;
            while (q.next()) {
                const QByteArray data = q.value(0).toByteArray();
                // The event type is stored inside event_data, so the query cannot filter on it and
                // each row is checked here.
                if (reportutil::eventField(data, 2) != kDrivingWithoutCard)
                    continue;
                const qint64 b = reportutil::eventField(data, 0);
                qint64 e = reportutil::eventField(data, 1);
                // An end before the beginning would give negative minutes. Setting it to the
                // beginning makes the report show 0 minutes instead.
                if (e < b)
                    e = b; // still open when the unit was downloaded
                // The comparison comes after the end has been corrected, so two open records with
                // the same beginning count as duplicates too.
                if (seen.contains({b, e}))
                    continue;
                seen.append({b, e});
                out.append({vehicle, b, e, WithoutCardPeriod::Event, -1, -1});
            }
        }
    }
    // Activity periods were appended first and the sort is stable, so where both sources start at
    // the same second the activity row stands before the event row.
    std::stable_sort(out.begin(), out.end(),
                     [](const WithoutCardPeriod &a, const WithoutCardPeriod &b) { return a.start < b.start; });

    // The driver-slot cards just before and just after each period.
    for (WithoutCardPeriod &p : out) {
        // The extreme start values let the first matching session win. The loop then keeps the
        // latest withdrawal and the earliest insertion, so the order of the sessions matters only
        // between equal times, where the first one stays.
        qint64 before = std::numeric_limits<qint64>::min();
        qint64 after = std::numeric_limits<qint64>::max();
        for (const timeline::Session &s : input.sessions) {
            // Cards in the other slot say nothing about who was driving, so they are left out.
            if (s.slot != 0)
                continue;
            // A withdrawal time that is not after the insertion means that the card is still in
            // the slot; such a session cannot be the card withdrawn before the period, but it can
            // be the one inserted after it.
            const bool closed = s.withdrawn > s.inserted;
            // The 59 seconds allow for a card pulled within the first minute of the period. For a
            // period from 10:00:00 a withdrawal at 10:00:40 still counts as before it, one at
            // 10:01:00 does not.
            if (closed && s.withdrawn <= p.start + 59 && s.withdrawn > before) {
                before = s.withdrawn;
                p.driverBefore = s.other;
            }
            // The same allowance at the other end: for a period until 11:00:00, a card inserted at
            // 10:59:01 or later counts as the one after it.
            if (s.inserted >= p.end - 59 && s.inserted < after) {
                after = s.inserted;
                p.driverAfter = s.other;
            }
        }
    }
    return out;
}

// Sections are built first and the heading is put in front only if there was a row, because an
// empty body is the sign for nothing to report. The table then still carries its header.
FleetReport withoutCardReport(const QList<FleetVehicle> &vehicles, const QDate &from, const QDate &to)
{
    FleetReport report(withoutCardCsvHeader());
    if (!reportutil::validPeriod(from, to))
        return report;
    std::map<int, QString> names;
    QString sections;
    int count = 0;
    for (const FleetVehicle &v : vehicles) {
        const QList<WithoutCardPeriod> periods = withoutCardPeriods(v, from, to);
        if (periods.isEmpty())
            continue;
        sections += QStringLiteral("<h2>%1</h2>").arg(html(v.name));
        sections += tableHead();
        sections += QStringLiteral("<tr><th>Начало</th><th>Конец</th><th>Минут</th><th>Источник</th>"
                                   "<th>Карта до</th><th>Карта после</th></tr>");
        qint64 total = 0;
        for (const WithoutCardPeriod &p : periods) {
            // Whole minutes, rounded down: an event of 90 seconds shows 1, one of 40 seconds shows
            // 0.
            const qint64 minutes = (p.end - p.start) / 60;
            // Events are listed but not added, since an event may describe the same driving as an
            // activity period and would then be counted twice.
            if (p.source == WithoutCardPeriod::Activity)
                total += minutes;
            sections += QStringLiteral("<tr><td>%1</td><td>%2</td><td align='right'>%3</td><td>%4</td><td>%5</td>"
                                       "<td>%6</td></tr>")
                            .arg(shownTime(p.start), shownTime(p.end), QString::number(minutes),
                                 p.source == WithoutCardPeriod::Activity ? QStringLiteral("деятельность БУ")
                                                                         : QStringLiteral("событие БУ"),
                                 p.driverBefore == -1 ? QStringLiteral("—") : html(driverText(p.driverBefore, names)),
                                 p.driverAfter == -1 ? QStringLiteral("—") : html(driverText(p.driverAfter, names)));
            // The table has no columns for the cards before and after. It holds both sources, so a
            // sum over the minutes column needs a filter on the source column.
            report.csv.addRow({csvTextCell(v.name), csvNumberCell(csvTime(p.start)), csvNumberCell(csvTime(p.end)),
                               csvNumberCell(QString::number(minutes)),
                               csvNumberCell(p.source == WithoutCardPeriod::Activity ? QStringLiteral("activity")
                                                                                     : QStringLiteral("event"))});
            ++count;
        }
        sections += QStringLiteral("</table>");
        sections +=
            QStringLiteral("<p>Вождение без карты по записям деятельности БУ: <b>%1</b></p>").arg(minutesText(total));
    }
    if (count == 0)
        return report;
    report.body = QStringLiteral("<h1>Вождение без карты %1</h1>").arg(html(periodText(from, to)));
    report.body += QStringLiteral(
        "<p>Периоды, когда бортовое устройство (БУ) записало вождение в слоте водителя без вставленной карты "
        "(по записям деятельности БУ), и его события «Вождение без соответствующей карты». «Карта до» и "
        "«Карта после» — водители, чьи карты были в слоте водителя непосредственно до и после. Время — UTC.</p>");
    report.body += sections;
    return report;
}

// ---- Card against vehicle unit --------------------------------------------

QStringList cardVsUnitCsvHeader()
{
    return {QStringLiteral("vehicle"), QStringLiteral("date"),       QStringLiteral("unit_km"),
            QStringLiteral("card_km"), QStringLiteral("missing_km"), QStringLiteral("drivers")};
}

namespace {

// One card's use of the vehicle. A `last` not after `first` marks a use that was still open, and
// equal odometer values mean that no distance is known. vehicleUses() makes sure that odoEnd is
// not below odoBegin.
struct Use
{
    int driver = -1;
    qint64 first = 0;
    qint64 last = 0;
    qint64 odoBegin = 0;
    qint64 odoEnd = 0;
};

// Odometer at 00:00 UTC per day of the vehicle unit (type 6), days
// from .. to+1.
std::map<qint64, qint64> midnightOdometers(int unitId, qint64 start, qint64 end)
{
    // Keys are the midnights in seconds, so cardVsUnit() can look up a day and its successor
    // directly. After a failing query the map is empty and every day counts as having no reading.
    std::map<qint64, qint64> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT event_time, event_data FROM events WHERE unit_id = :unit_id AND "
                                  "event_type = 6 AND event_time >= :event_time_from AND event_time < "
                                  ":event_time_to ORDER BY event_time, event_id")))
        return out;
    q.bindValue(QStringLiteral(":unit_id"), unitId);
    q.bindValue(QStringLiteral(":event_time_from"), start);
    q.bindValue(QStringLiteral(":event_time_to"), end);
    if (!q.exec())
        return out;
    while (q.next()) {
        const qint64 odo = reportutil::eventField(q.value(1).toByteArray(), 0);
        // A reading of 0 or the not-set value leaves the day out, so it is shown as unknown and
        // not as a false distance. When a day has several readings the last in query order wins,
        // for equal times the one with the highest event_id.
        if (odo > 0 && odo != kOdometerNotSet)
            out[reportutil::dayStartUtc(reportutil::utcDate(q.value(0).toLongLong()))] = odo;
    }
    return out;
}

// The card vehicle uses of this vehicle (type 102) that reach into [start, end).
QList<Use> vehicleUses(int unitId, qint64 start, qint64 end)
{
    QList<Use> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    // A use begins before it ends: those that begin before the end of the
    // period, a few weeks back, cover every use reaching into it.
    if (!q.prepare(QStringLiteral("SELECT human_id, event_data FROM events WHERE unit_id = :unit_id AND "
                                  "event_type = 102 AND event_time >= :event_time_from AND event_time < "
                                  ":event_time_to ORDER BY event_time, event_id")))
        return out;
    q.bindValue(QStringLiteral(":unit_id"), unitId);
    // The query selects by the time a use is stored under, its beginning, so it has to look back
    // before the period; otherwise a use begun the evening before would be lost. The lower bound
    // is kept from going below 0.
    q.bindValue(QStringLiteral(":event_time_from"), std::max<qint64>(0, start - 62 * kDay));
    q.bindValue(QStringLiteral(":event_time_to"), end);
    if (!q.exec())
        return out;
    while (q.next()) {
        const QByteArray data = q.value(1).toByteArray();
        // The fields are read in the order of the struct: first and last time, then odometer at
        // the beginning and at the end.
        Use u{q.value(0).toInt(), reportutil::eventField(data, 0), reportutil::eventField(data, 1),
              reportutil::eventField(data, 2), reportutil::eventField(data, 3)};
        // An empty range adds no kilometres to the card side, yet the use stays in the list, so
        // its driver is still named on the day.
        if (u.last <= u.first || u.odoEnd == kOdometerNotSet || u.odoEnd < u.odoBegin)
            u.odoEnd = u.odoBegin; // still in use at the card's download: its distance is not known yet
        // Open uses must pass this test even though their `last` may lie before the period,
        // because cardVsUnit() treats them as running to the end of the period.
        if (u.last > u.first && u.last < start)
            continue;
        out.append(u);
    }
    return out;
}

// Days [a, b) of the period that the driver's card has a daily record for
// (type 101): what its downloads cover.
QSet<qint64> cardDays(int humanId, qint64 start, qint64 end)
{
    QSet<qint64> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    // For a card that is not in the database the set stays empty, so cardVsUnit() reports all its
    // days in the unit as missing.
    if (humanId == -1 ||
        !q.prepare(QStringLiteral("SELECT event_time FROM events WHERE human_id = :human_id AND event_type = 101 "
                                  "AND event_time >= :event_time_from AND event_time < :event_time_to")))
        return out;
    q.bindValue(QStringLiteral(":human_id"), humanId);
    q.bindValue(QStringLiteral(":event_time_from"), start);
    q.bindValue(QStringLiteral(":event_time_to"), end);
    if (!q.exec())
        return out;
    while (q.next())
        out.insert(reportutil::dayStartUtc(reportutil::utcDate(q.value(0).toLongLong())));
    return out;
}

} // namespace

// Gives three separate comparisons for one vehicle: kilometres per day, cards whose downloads are
// missing, and minutes recorded differently. The last two share one loaded input and its card
// sessions; the first works from stored readings and uses.
CardVsUnit cardVsUnit(const FleetVehicle &vehicle, const QDate &from, const QDate &to)
{
    CardVsUnit out;
    out.vehicle = vehicle;
    if (vehicle.id == -1 || !reportutil::validPeriod(from, to))
        return out;
    const qint64 start = periodStart(from);
    const qint64 end = periodEnd(to);

    // Kilometres per day: the unit's from its odometer at the start of the
    // day and of the next; the cards' where their vehicle uses cover the
    // same odometer readings (a card's distance on this vehicle, counted
    // once where two cards were in it).
    const std::map<qint64, qint64> odometers = midnightOdometers(vehicle.id, start, end + kDay);
    const QList<Use> uses = vehicleUses(vehicle.id, start, end);
    for (qint64 day = start; day < end; day += kDay) {
        UnitDay d;
        d.date = reportutil::utcDate(day);
        const auto a = odometers.find(day);
        const auto b = odometers.find(day + kDay);
        QList<QPair<qint64, qint64>> ranges;
        QSet<int> drivers;
        for (const Use &u : uses) {
            // An open use is taken to last until the end of the period.
            const qint64 last = u.last > u.first ? u.last : end;
            if (u.first >= day + kDay || last < day)
                continue;
            // A set, because one driver can have several uses of the vehicle on the same day.
            drivers.insert(u.driver);
            ranges.append({u.odoBegin, u.odoEnd});
        }
        // A distance needs both midnights and an odometer that did not run backwards; otherwise
        // unitKm stays -1. Such a day is still listed if a card was used on it.
        if (a != odometers.end() && b != odometers.end() && b->second >= a->second) {
            d.unitKm = b->second - a->second;
            // The union of the uses' readings within the day's.
            std::sort(ranges.begin(), ranges.end());
            qint64 covered = 0;
            // `at` is the reading up to which the day is already counted. With a day from 1000 to
            // 1300 and uses 980-1100, 1050-1200 and 1250-1320, the loop adds 100, 100 and 50, so
            // cardKm is 250 and 50 km are missing. The ranges must be sorted by their beginning
            // for this to work. Cutting them to the day's readings also spreads a use of several
            // days over its days.
            qint64 at = a->second;
            for (const auto &r : ranges) {
                const qint64 lo = std::max(r.first, at);
                const qint64 hi = std::min(r.second, b->second);
                // Fails for an empty range, one outside the day and one that lies within
                // kilometres already counted. cardKm therefore cannot exceed unitKm.
                if (hi > lo) {
                    covered += hi - lo;
                    at = hi;
                }
            }
            d.cardKm = covered;
        } else if (drivers.isEmpty()) {
            continue;
        }
        for (int h : drivers)
            d.drivers.append(h);
        // A QSet has no fixed order; sorting keeps the names in the same order from one run to the
        // next.
        std::sort(d.drivers.begin(), d.drivers.end());
        out.days.append(d);
    }

    // Cards the unit shows in a slot on days their own downloads do not
    // cover: ask for those cards.
    const timeline::Input input = loadTimelineInput(ReportSelection::Vehicle, vehicle.id, start, end, 0);
    std::map<int, QSet<qint64>> covered;
    for (const timeline::Session &s : input.sessions) {
        // The session is cut to the period, and a card not yet withdrawn is taken to stay in until
        // the end of it.
        const qint64 a = std::max<qint64>(s.inserted, start);
        const qint64 b = std::min<qint64>(s.withdrawn > s.inserted ? s.withdrawn : end, end);
        if (b <= a)
            continue;
        // The card's days are queried once for the whole period and reused for its other sessions.
        if (!covered.count(s.other))
            covered[s.other] = cardDays(s.other, start, end);
        const QSet<qint64> &days = covered[s.other];
        // Starts at the midnight before the insertion, because cardDays() holds midnights; the
        // piece is cut back to the session's real times below.
        for (qint64 day = reportutil::dayStartUtc(reportutil::utcDate(a)); day < b; day += kDay) {
            if (days.contains(day))
                continue;
            const qint64 ps = std::max(a, day);
            const qint64 pe = std::min(b, day + kDay);
            // Joins missing days that follow each other. A card in the slot from 4 March 18:00 to
            // 6 March 07:00 without any daily record gives one row; if 5 March is covered, it
            // gives two.
            if (!out.missingCards.isEmpty() && out.missingCards.last().driver == s.other &&
                out.missingCards.last().slot == s.slot && out.missingCards.last().end >= ps) {
                // The larger end is kept so that an overlapping shorter piece cannot shorten the
                // row.
                out.missingCards.last().end = std::max(out.missingCards.last().end, pe);
                continue;
            }
            out.missingCards.append({s.other, s.slot, ps, pe});
        }
    }
    std::stable_sort(out.missingCards.begin(), out.missingCards.end(),
                     [](const MissingCardData &x, const MissingCardData &y) { return x.start < y.start; });

    // Minutes where a driver's card and this unit disagree: the conflicts of
    // the timelines of the drivers who were in it.
    QSet<int> seen;
    for (const timeline::Session &s : input.sessions) {
        // Each driver is handled once however many sessions he has, since his timeline already
        // spans the whole period and a second pass would list the same conflicts again. A card not
        // in the database has no driver whose timeline could be loaded.
        if (s.other == -1 || seen.contains(s.other))
            continue;
        seen.insert(s.other);
        for (const timeline::Interval &iv : ownerTimeline(ReportSelection::Driver, s.other, start, end)) {
            // The driver's timeline can hold conflicts with other vehicles too; those belong in
            // the reports of those vehicles.
            if (iv.source != timeline::Source::Conflict || iv.other != vehicle.id)
                continue;
            out.disagreements.append({s.other, iv.start, iv.end, int(iv.activity), int(iv.conflictWith)});
        }
    }
    std::stable_sort(out.disagreements.begin(), out.disagreements.end(),
                     [](const Disagreement &x, const Disagreement &y) { return x.start < y.start; });
    return out;
}

// Each vehicle gets up to three parts, and one with none of them is left out. The spreadsheet
// table takes the kilometres per day; missing cards and disagreements appear in the body alone.
FleetReport cardVsUnitReport(const QList<FleetVehicle> &vehicles, const QDate &from, const QDate &to)
{
    FleetReport report(cardVsUnitCsvHeader());
    if (!reportutil::validPeriod(from, to))
        return report;
    std::map<int, QString> names;
    QString sections;
    bool any = false;
    for (const FleetVehicle &v : vehicles) {
        const CardVsUnit c = cardVsUnit(v, from, to);
        if (c.days.isEmpty() && c.missingCards.isEmpty() && c.disagreements.isEmpty())
            continue;
        any = true;
        sections += QStringLiteral("<h2>%1</h2>").arg(html(v.name));
        qint64 unitTotal = 0, cardTotal = 0;
        if (!c.days.isEmpty()) {
            sections += QStringLiteral("<h3>Пробег по дням</h3>");
            sections += tableHead();
            sections += QStringLiteral("<tr><th>Дата</th><th>БУ, км</th><th>Карты, км</th><th>Не хватает, км</th>"
                                       "<th>Водители</th></tr>");
            for (const UnitDay &d : c.days) {
                QStringList drivers;
                for (int h : d.drivers)
                    drivers << driverText(h, names);
                const bool known = d.unitKm >= 0;
                // On a day without a unit distance nothing can be called missing, so it adds
                // nothing to the totals and shows dashes.
                const qint64 missing = known ? std::max<qint64>(0, d.unitKm - d.cardKm) : 0;
                if (known) {
                    unitTotal += d.unitKm;
                    cardTotal += d.cardKm;
                }
                sections +=
                    QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td>"
                                   "<td align='right'>%4</td><td>%5</td></tr>")
                        .arg(d.date.toString(QStringLiteral("dd.MM.yyyy")),
                             known ? QString::number(d.unitKm) : QStringLiteral("—"),
                             known ? QString::number(d.cardKm) : QStringLiteral("—"),
                             known ? (missing > 0 ? QStringLiteral("<b>%1</b>").arg(missing) : QStringLiteral("0"))
                                   : QStringLiteral("—"),
                             drivers.isEmpty() ? QStringLiteral("—") : html(drivers.join(QStringLiteral(", "))));
                // Unknown distances become empty cells, which keeps them apart from a real 0.
                // Names go in without HTML escaping.
                report.csv.addRow({csvTextCell(v.name), csvNumberCell(d.date.toString(QStringLiteral("yyyy-MM-dd"))),
                                   csvNumberCell(known ? QString::number(d.unitKm) : QString()),
                                   csvNumberCell(known ? QString::number(d.cardKm) : QString()),
                                   csvNumberCell(known ? QString::number(missing) : QString()),
                                   csvTextCell(drivers.join(QStringLiteral(", ")))});
            }
            sections += QStringLiteral("</table>");
            // Both totals cover the same days, those with a known unit distance. As cardKm does
            // not exceed unitKm on any of them, the difference equals the sum of the daily missing
            // kilometres.
            sections += QStringLiteral("<p>Пробег за период по БУ: <b>%1</b> км, по картам: <b>%2</b> км, не "
                                       "хватает: <b>%3</b> км</p>")
                            .arg(unitTotal)
                            .arg(cardTotal)
                            .arg(std::max<qint64>(0, unitTotal - cardTotal));
        }
        if (!c.missingCards.isEmpty()) {
            sections += QStringLiteral("<h3>Нет данных карты: запросите выгрузку карты</h3>");
            sections += tableHead();
            sections += QStringLiteral("<tr><th>Водитель</th><th>Слот</th><th>С</th><th>По</th></tr>");
            for (const MissingCardData &m : c.missingCards)
                sections += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                                .arg(html(driverText(m.driver, names)),
                                     m.slot == 0 ? QStringLiteral("водитель") : QStringLiteral("второй водитель"),
                                     shownTime(m.start), shownTime(m.end));
            sections += QStringLiteral("</table>");
        }
        if (!c.disagreements.isEmpty()) {
            sections += QStringLiteral("<h3>Карта и БУ расходятся</h3>");
            sections += tableHead();
            sections += QStringLiteral("<tr><th>Водитель</th><th>С</th><th>По</th><th>Минут</th><th>Учтено</th>"
                                       "<th>Другая запись</th></tr>");
            qint64 minutes = 0;
            for (const Disagreement &d : c.disagreements) {
                // Rounded down per row in the same way as the minutes shown, so the total matches
                // the column.
                minutes += (d.end - d.start) / 60;
                sections += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td align='right'>%4</td>"
                                           "<td>%5</td><td>%6</td></tr>")
                                .arg(html(driverText(d.driver, names)), shownTime(d.start), shownTime(d.end))
                                .arg((d.end - d.start) / 60)
                                .arg(activityWord(d.activity), activityWord(d.otherActivity));
            }
            sections += QStringLiteral("</table>");
            sections += QStringLiteral("<p>Минут расхождения: <b>%1</b></p>").arg(minutes);
        }
    }
    // Without a section for any vehicle the body stays empty, which tells the caller that there is
    // nothing to report.
    if (!any)
        return report;
    report.body = QStringLiteral("<h1>Карты и бортовое устройство %1</h1>").arg(html(periodText(from, to)));
    report.body += QStringLiteral(
        "<p>Пробег по БУ — по показаниям одометра на начало суток и на начало следующих; по картам — та часть "
        "этих показаний, которую покрывают записи использования автомобиля на картах водителей. Разница — "
        "километры, которых нет ни на одной сохранённой карте. Время — UTC.</p>");
    report.body += sections;
    return report;
}
