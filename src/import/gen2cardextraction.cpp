#include "gen2cardextraction.h"

#include "downloaddecoder.h"
#include "eventstore.h"
#include "importtime.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

using VehicleKey = std::pair<qint64, QString>;

VehicleKey vehicleKey(const CardVehicleRecord &v)
{
    return {importSeconds(v.vehicleFirstUse), v.vehicleRegistration.vehicleRegistrationNumber.trimmed()};
}

QString eventKey(quint8 type, const QDateTime &begin, const QDateTime &end,
                 const VehicleRegistrationIdentification &vehicle)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(type)
        .arg(importSeconds(begin))
        .arg(importSeconds(end))
        .arg(vehicle.vehicleRegistrationNation)
        .arg(vehicle.vehicleRegistrationNumber.trimmed());
}

// Second-generation events completed by the first-generation ones they lack.
SectionList<CardEventRecord> mergedEvents(const SectionList<CardEventRecord> &gen2,
                                          const SectionList<CardEventRecord> &gen1)
{
    SectionList<CardEventRecord> out;
    out.absent = gen2.absent && gen1.absent;
    QSet<QString> known;
    for (const CardEventRecord &e : gen2) {
        known.insert(eventKey(e.eventType, e.eventBeginTime, e.eventEndTime, e.eventVehicleRegistration));
        out.append(e);
    }
    for (const CardEventRecord &e : gen1) {
        if (!known.contains(eventKey(e.eventType, e.eventBeginTime, e.eventEndTime, e.eventVehicleRegistration)))
            out.append(e);
    }
    return out;
}

SectionList<CardFaultRecord> mergedFaults(const SectionList<CardFaultRecord> &gen2,
                                          const SectionList<CardFaultRecord> &gen1)
{
    SectionList<CardFaultRecord> out;
    out.absent = gen2.absent && gen1.absent;
    QSet<QString> known;
    for (const CardFaultRecord &f : gen2) {
        known.insert(eventKey(f.faultType, f.faultBeginTime, f.faultEndTime, f.faultVehicleRegistration));
        out.append(f);
    }
    for (const CardFaultRecord &f : gen1) {
        if (!known.contains(eventKey(f.faultType, f.faultBeginTime, f.faultEndTime, f.faultVehicleRegistration)))
            out.append(f);
    }
    return out;
}

// The vehicle in use at t: the first use in list order whose period holds t,
// its first and last use included; an open use lasts on.
int vehicleAt(const QList<CardVehicleRecord> &vehicles, qint64 t)
{
    for (const CardVehicleRecord &v : vehicles) {
        const qint64 first = importSeconds(v.vehicleFirstUse);
        if (t < first)
            continue;
        if (v.open() || t <= importSeconds(v.vehicleLastUse))
            return v.unitId;
    }
    return -1;
}

void insertFact(CardFactSink &sink, EventRecord &rec, int type, qint64 time, QByteArray data, int unitId)
{
    rec.event_type = type;
    rec.event_time = qint32(time);
    rec.event_data = std::move(data);
    rec.event_caption = factEventCaption(type, parseEventData(rec.event_data));
    rec.unit_id = unitId;
    sink.insert(rec);
}

qint64 softwareVersion(const QByteArray &bytes)
{
    qint64 v = 0;
    for (const char c : bytes)
        v = (v << 8) | uchar(c);
    return v;
}

} // namespace

namespace {

bool sameChange(const ActivityChangeInfo &a, const ActivityChangeInfo &b)
{
    return a.Slot == b.Slot && a.Crew == b.Crew && a.Inserted == b.Inserted && a.Activity == b.Activity &&
           a.Time == b.Time;
}

// Whether every change of `part` is in `whole` (as many times).
bool containsAll(const QList<ActivityChangeInfo> &whole, const QList<ActivityChangeInfo> &part)
{
    QList<bool> used(whole.size(), false);
    for (const ActivityChangeInfo &c : part) {
        bool found = false;
        for (qsizetype i = 0; i < whole.size() && !found; ++i) {
            if (!used[i] && sameChange(whole[i], c)) {
                used[i] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

int minuteOfDay(const ActivityChangeInfo &c)
{
    return c.Time.isValid() ? c.Time.msecsSinceStartOfDay() / 60000 : 0;
}

} // namespace

ActivityDailyRecord mergedCardDay(const ActivityDailyRecord &gen1, const ActivityDailyRecord &gen2)
{
    // A second-generation card has two applications (Annex IC 3.14.2, 144).
    // A first-generation vehicle unit reaches only the first one, DF
    // Tachograph (Annex IC 4.5, 247; Appendix 2: DF Tachograph_G2 is "not
    // accessible to first generation vehicle units"), and records there
    // exactly as it would on a first-generation card (3.14.1, 136); a
    // second-generation unit updates both applications (3.14.2, 146). So
    // the first application holds what units of both generations recorded,
    // the second only what second-generation units did: a day spent in a
    // first-generation unit has in the second application at most the
    // record a later second-generation unit opened (its 00:00 entry). Of
    // each minute the application whose changes include the other's counts;
    // where each holds a change the other lacks (two units of the day), both
    // are kept, the second generation's first. No recorded change is lost.
    ActivityDailyRecord out = gen2;
    out.activityDayDistance = std::max(gen1.activityDayDistance, gen2.activityDayDistance);
    out.activityChangeInfo.clear();
    const QList<ActivityChangeInfo> &a = gen1.activityChangeInfo;
    const QList<ActivityChangeInfo> &b = gen2.activityChangeInfo;
    qsizetype i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const int minute = std::min(i < a.size() ? minuteOfDay(a[i]) : 1440, j < b.size() ? minuteOfDay(b[j]) : 1440);
        QList<ActivityChangeInfo> one, two;
        while (i < a.size() && minuteOfDay(a[i]) == minute)
            one.append(a[i++]);
        while (j < b.size() && minuteOfDay(b[j]) == minute)
            two.append(b[j++]);
        if (containsAll(one, two)) {
            out.activityChangeInfo += one;
        } else if (containsAll(two, one)) {
            out.activityChangeInfo += two;
        } else {
            out.activityChangeInfo += two;
            for (const ActivityChangeInfo &c : std::as_const(one)) {
                if (!containsAll(two, {c}))
                    out.activityChangeInfo.append(c);
            }
        }
    }
    return out;
}

void gen2CardAsFirstGeneration(const DownloadDecoder &source, DownloadDecoder &merged)
{
    const Gen2DriverCard &g = source.gen2;
    merged.icc = g.icc.absent ? source.icc : g.icc;
    merged.ic = g.ic.absent ? source.ic : g.ic;
    merged.cardIdentification = g.cardIdentification.absent ? source.cardIdentification : g.cardIdentification;
    merged.driverCardHolderIdentification = g.driverCardHolderIdentification.absent
                                                ? source.driverCardHolderIdentification
                                                : g.driverCardHolderIdentification;
    merged.eventsData = mergedEvents(g.eventsData, source.eventsData);
    merged.faultsData = mergedFaults(g.faultsData, source.faultsData);

    // Vehicle uses by first use and registration, from the oldest to the newest.
    CardVehiclesUsed &vehicles = merged.vehiclesUsed;
    vehicles.absent = g.vehiclesUsed.absent && source.vehiclesUsed.absent;
    QSet<VehicleKey> known;
    for (const Gen2CardVehicleRecord &v : g.vehiclesUsed.records) {
        known.insert(vehicleKey(v));
        vehicles.records.append(static_cast<const CardVehicleRecord &>(v));
    }
    for (const CardVehicleRecord &v : source.vehiclesUsed.records) {
        if (!known.contains(vehicleKey(v)))
            vehicles.records.append(v);
    }
    std::stable_sort(vehicles.records.begin(), vehicles.records.end(),
                     [](const CardVehicleRecord &a, const CardVehicleRecord &b) {
                         return importSeconds(a.vehicleFirstUse) < importSeconds(b.vehicleFirstUse);
                     });

    // Specific conditions (written as type 16 by the card extraction): the
    // second-generation records and the first-generation ones they lack.
    SectionList<SpecificConditionRecord> &conditions = merged.specificConditions;
    conditions.absent = g.specificConditions.absent && source.specificConditions.absent;
    QSet<std::pair<qint64, int>> knownConditions;
    for (const SpecificConditionRecord &c : g.specificConditions.records) {
        knownConditions.insert({importSeconds(c.entryTime), c.SpecificConditionType});
        conditions.append(c);
    }
    for (const SpecificConditionRecord &c : source.specificConditions) {
        if (!knownConditions.contains({importSeconds(c.entryTime), c.SpecificConditionType}))
            conditions.append(c);
    }

    // Activity days: a day either application holds alone as it is, a day
    // both hold merged (mergedCardDay).
    CardDriverActivity &activity = merged.driverActivityData;
    activity.absent = g.driverActivityData.absent && source.driverActivityData.absent;
    activity.records = g.driverActivityData.records;
    QHash<qint64, qsizetype> days;
    for (qsizetype i = 0; i < activity.records.size(); ++i)
        days.insert(importSeconds(activity.records.at(i).activityRecordDate), i);
    bool added = false;
    for (const ActivityDailyRecord &r : source.driverActivityData.records) {
        const auto known = days.constFind(importSeconds(r.activityRecordDate));
        if (known == days.cend()) {
            activity.records.append(r);
            added = true;
        } else {
            ActivityDailyRecord &both = activity.records[known.value()];
            both = mergedCardDay(r, both);
        }
    }
    if (added)
        std::stable_sort(activity.records.begin(), activity.records.end(),
                         [](const ActivityDailyRecord &a, const ActivityDailyRecord &b) {
                             return importSeconds(a.activityRecordDate) < importSeconds(b.activityRecordDate);
                         });
}

void insertGen2CardFacts(const DownloadDecoder &decoder, const DownloadDecoder &merged, CardFactSink &sink)
{
    const Gen2DriverCard &g = decoder.gen2;
    const QList<CardVehicleRecord> &vehicles = merged.vehiclesUsed.records;
    EventRecord rec;

    for (const GNSSAccumulatedDrivingRecord &r : g.gnssAccumulatedDriving.records) {
        if (sink.failed())
            return;
        const GNSSPlaceRecord &p = r.gnssPlaceRecord;
        const qint64 t = importSeconds(r.timeStamp);
        insertFact(sink, rec, GnssPlace, t,
                   eventDataText({p.geoCoordinates.latitude, p.geoCoordinates.longitude, p.gnssAccuracy,
                                  qint64(r.vehicleOdometerValue)}),
                   vehicleAt(vehicles, t));
    }
    for (const Gen2PlaceRecord &p : g.places.records) {
        if (sink.failed())
            return;
        const GNSSPlaceRecord &gnss = p.entryGNSSPlaceRecord;
        const qint64 t = importSeconds(p.entryTime);
        insertFact(sink, rec, WorkPeriodPlace, t,
                   eventDataText({p.entryTypeDailyWorkPeriod, p.dailyWorkPeriodCountry, p.dailyWorkPeriodRegion,
                                  qint64(p.vehicleOdometerValue), gnss.geoCoordinates.latitude,
                                  gnss.geoCoordinates.longitude, gnss.gnssAccuracy}),
                   vehicleAt(vehicles, t));
    }
    for (const CardVehicleUnitRecord &u : g.vehicleUnitsUsed.records) {
        if (sink.failed())
            return;
        const qint64 t = importSeconds(u.timeStamp);
        insertFact(sink, rec, VehicleUnitUsed, t,
                   eventDataText({u.manufacturerCode, u.deviceID, softwareVersion(u.vuSoftwareVersion)}),
                   vehicleAt(vehicles, t));
    }
    for (const BorderCrossingRecord &b : g.borderCrossings.records) {
        if (sink.failed())
            return;
        const GNSSPlaceAuthRecord &p = b.gnssPlaceAuthRecord;
        const qint64 t = importSeconds(p.timeStamp);
        insertFact(sink, rec, BorderCrossing, t,
                   eventDataText({b.countryLeft, b.countryEntered, p.geoCoordinates.latitude,
                                  p.geoCoordinates.longitude, p.gnssAccuracy, qint64(b.vehicleOdometerValue)}),
                   vehicleAt(vehicles, t));
    }
    for (const LoadUnloadRecord &l : g.loadUnloadOperations.records) {
        if (sink.failed())
            return;
        const GNSSPlaceAuthRecord &p = l.gnssPlaceAuthRecord;
        const qint64 t = importSeconds(l.timeStamp);
        insertFact(sink, rec, LoadUnload, t,
                   eventDataText({l.operationType, p.geoCoordinates.latitude, p.geoCoordinates.longitude,
                                  p.gnssAccuracy, qint64(l.vehicleOdometerValue)}),
                   vehicleAt(vehicles, t));
    }
    for (const LoadTypeEntryRecord &l : g.loadTypeEntries.records) {
        if (sink.failed())
            return;
        const qint64 t = importSeconds(l.timeStamp);
        insertFact(sink, rec, LoadTypeEntry, t, eventDataText({l.loadTypeEntered}), vehicleAt(vehicles, t));
    }
}

ExtractResult extractGen2CardEvents(DownloadDecoder &decoder, int file_id, ExtractTransaction transaction)
{
    DownloadDecoder merged;
    gen2CardAsFirstGeneration(decoder, merged);
    const ExtractResult result = extractCardEvents(
        merged, file_id, [&](CardFactSink &sink, int) { insertGen2CardFacts(decoder, merged, sink); }, transaction);

    // The vehicles found for the merged uses, on the decoder's own records.
    QHash<VehicleKey, int> units;
    for (const CardVehicleRecord &v : merged.vehiclesUsed.records)
        units.insert(vehicleKey(v), v.unitId);
    for (CardVehicleRecord &v : decoder.vehiclesUsed.records)
        v.unitId = units.value(vehicleKey(v), 0);
    for (Gen2CardVehicleRecord &v : decoder.gen2.vehiclesUsed.records)
        v.unitId = units.value(vehicleKey(v), 0);
    return result;
}
