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

    // Activity days: the second-generation record of a day, else the first.
    CardDriverActivity &activity = merged.driverActivityData;
    activity.absent = g.driverActivityData.absent && source.driverActivityData.absent;
    activity.records = g.driverActivityData.records;
    QSet<qint64> days;
    for (const ActivityDailyRecord &r : activity.records)
        days.insert(importSeconds(r.activityRecordDate));
    bool added = false;
    for (const ActivityDailyRecord &r : source.driverActivityData.records) {
        if (!days.contains(importSeconds(r.activityRecordDate))) {
            activity.records.append(r);
            added = true;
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
