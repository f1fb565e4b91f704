#include "gen2vuextraction.h"

#include "downloaddecoder.h"
#include "eventstore.h"
#include "importtime.h"
#include "tachovalues.h"

#include <algorithm>

namespace {

FullCardNumber card(const FullCardNumberAndGeneration &c)
{
    return c.fullCardNumber;
}

QDateTime dateTime(const QDate &date)
{
    return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
}

template <typename T> quint16 count16(const QList<T> &list)
{
    return quint16(std::min<qsizetype>(list.size(), 0xFFFF));
}

template <typename T> quint8 count8(const QList<T> &list)
{
    return quint8(std::min<qsizetype>(list.size(), 0xFF));
}

VuOverview overview(const Gen2VuOverview &g)
{
    VuOverview o;
    o.vehicleIdentificationNumber = g.vehicleIdentificationNumber;
    o.vehicleRegistrationIdentification = g.vehicleRegistrationIdentification;
    o.currentDateTime = g.currentDateTime;
    o.minDownloadableTime = g.minDownloadableTime;
    o.maxDownloadableTime = g.maxDownloadableTime;
    o.cardSlotsStatus = g.cardSlotsStatus;
    if (!g.downloadActivityData.isEmpty()) {
        const Gen2VuDownloadActivityData &d = g.downloadActivityData.constLast();
        o.downloadingTime = d.downloadingTime;
        o.fullCardNumber = card(d.fullCardNumberAndGeneration);
        o.companyOrWorkshopName = d.companyOrWorkshopName;
    }
    for (const Gen2VuCompanyLocksRecord &l : g.companyLocks)
        o.companyLocks.append(
            {l.lockInTime, l.lockOutTime, l.companyName, l.companyAddress, card(l.companyCardNumberAndGeneration)});
    for (const Gen2VuControlActivityRecord &c : g.controls)
        o.controls.append({c.controlType, c.controlTime, card(c.controlCardNumberAndGeneration),
                           c.downloadPeriodBeginTime, c.downloadPeriodEndTime});
    o.noOfLocks = count8(o.companyLocks);
    o.noOfControls = count8(o.controls);
    o.absent = false;
    return o;
}

VuActivities activities(const Gen2VuActivities &g)
{
    VuActivities a;
    a.timeReal = g.dateOfDayDownloaded;
    a.odometerValueMidnight = g.odometerValueMidnight;
    a.vuCardIWData.reserve(g.vuCardIWData.size());
    for (const Gen2VuCardIWRecord &c : g.vuCardIWData) {
        VuCardIWRecord r;
        r.cardHolderName = c.cardHolderName;
        r.fullCardNumber = card(c.fullCardNumberAndGeneration);
        r.cardExpiryDate = dateTime(c.cardExpiryDate);
        r.cardInsertionTime = c.cardInsertionTime;
        r.vehicleOdometerValueAtInsertion = c.vehicleOdometerValueAtInsertion;
        r.cardSlotNumber = c.cardSlotNumber;
        r.cardWithdrawalTime = c.cardWithdrawalTime;
        r.vehicleOdometerValueAtWithdrawal = c.vehicleOdometerValueAtWithdrawal;
        r.previousVehicleRegistration = c.previousVehicleRegistration;
        r.previousCardWithdrawalTime = c.previousCardWithdrawalTime;
        r.manualInputFlag = c.manualInputFlag;
        a.vuCardIWData.append(std::move(r));
    }
    a.noOfVuCardIWRecords = count16(a.vuCardIWData);
    a.vuActivityDailyData = g.vuActivityDailyData.mid(0, 0xFFFF);
    a.noOfActivityChanges = count16(a.vuActivityDailyData);
    for (const Gen2VuPlaceDailyWorkPeriodRecord &p : g.vuPlaceDailyWorkPeriodData)
        a.vuPlaceDailyWorkPeriodData.append({card(p.fullCardNumberAndGeneration), p.placeRecord});
    a.noOfPlaceRecords = count8(a.vuPlaceDailyWorkPeriodData);
    a.vuSpecificConditionData = g.vuSpecificConditionData;
    a.noOfSpecificConditionRecords = count16(a.vuSpecificConditionData);
    return a;
}

VuEventsFaults eventsFaults(const Gen2VuEventsFaults &g)
{
    VuEventsFaults e;
    for (const Gen2VuFaultRecord &f : g.vuFaults)
        e.vuFaults.append({f.faultType, f.faultRecordPurpose, f.faultBeginTime, f.faultEndTime,
                           card(f.cardNumberAndGenDriverSlotBegin), card(f.cardNumberAndGenCodriverSlotBegin),
                           card(f.cardNumberAndGenDriverSlotEnd), card(f.cardNumberAndGenCodriverSlotEnd)});
    for (const Gen2VuEventRecord &v : g.vuEvents)
        e.vuEvents.append({v.eventType, v.eventRecordPurpose, v.eventBeginTime, v.eventEndTime,
                           card(v.cardNumberAndGenDriverSlotBegin), card(v.cardNumberAndGenCodriverSlotBegin),
                           card(v.cardNumberAndGenDriverSlotEnd), card(v.cardNumberAndGenCodriverSlotEnd),
                           v.similarEventsNumber});
    e.noOfVuFaults = count16(e.vuFaults);
    e.noOfVuEvents = count16(e.vuEvents);
    e.lastOverspeedControlTime = g.lastOverspeedControlTime;
    e.firstOverspeedSince = g.firstOverspeedSince;
    e.numberOfOverspeedSince = g.numberOfOverspeedSince;
    e.absent = false;
    return e;
}

VuTechnicalData technicalData(const Gen2VuTechnicalData &g)
{
    VuTechnicalData t;
    const Gen2VuIdentification &id = g.vuIdentification;
    t.vuIdentification = {id.vuManufacturerName,  id.vuManufacturerAddress, id.vuPartNumber,
                          id.vuSerialNumber,      id.vuSoftwareVersion,     id.vuSoftInstallationDate,
                          id.vuManufacturingDate, id.vuApprovalNumber};
    if (!g.sensorsPaired.isEmpty()) {
        const Gen2SensorRecord &s = g.sensorsPaired.constFirst();
        t.sensorPaired = {s.sensorSerialNumber, s.sensorApprovalNumber, s.pairingOrCouplingDate};
    }
    for (const Gen2VuCalibrationRecord &c : g.vuCalibrations)
        t.vuCalibrations.append(c.calibration);
    t.noOfVuCalibrationRecords = count16(t.vuCalibrations);
    t.absent = false;
    return t;
}

// Seconds of a time that may be not set (null): 0.
qint64 secs(const QDateTime &t)
{
    return importSeconds(t);
}

qint64 odometer(quint32 km)
{
    return qint64(km);
}

// The row of a fact for the driver-slot card, and again for the co-driver-slot
// card when both are known (as events and faults are listed).
void insertForCrew(FactSink &sink, EventRecord &rec, const FullCardNumberAndGeneration &driverSlot,
                   const FullCardNumberAndGeneration &codriverSlot, bool bothSlots)
{
    int d1 = sink.driver(driverSlot.fullCardNumber.cardNumber.cardNumber);
    int d2 = bothSlots ? sink.driver(codriverSlot.fullCardNumber.cardNumber.cardNumber) : -1;
    if (d1 == -1) {
        d1 = d2;
        d2 = -1;
    }
    rec.human_id = d1;
    sink.insert(rec);
    if (d2 != -1 && d2 != d1 && !sink.failed()) {
        rec.human_id = d2;
        sink.insert(rec);
    }
}

// The driver whose card was inserted at t in the block's insertion records
// (the driver slot first), or -1.
int driverAt(FactSink &sink, const Gen2VuActivities &day, qint64 t)
{
    for (int slot = 0; slot < 2; ++slot) {
        for (const Gen2VuCardIWRecord &iw : day.vuCardIWData) {
            if (iw.cardSlotNumber != slot)
                continue;
            const qint64 in = secs(iw.cardInsertionTime);
            const qint64 out = secs(iw.cardWithdrawalTime);
            if (in <= t && (t < out || out < in))
                return sink.driver(iw.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber);
        }
    }
    return -1;
}

} // namespace

void gen2VuAsFirstGeneration(const DownloadDecoder &source, DownloadDecoder &gen1)
{
    if (!source.gen2Overview.absent)
        gen1.overview = overview(source.gen2Overview);
    gen1.activities.clear();
    gen1.activities.reserve(source.gen2Activities.size());
    for (const Gen2VuActivities &day : source.gen2Activities)
        gen1.activities.append(activities(day));
    if (!source.gen2EventsFaults.absent)
        gen1.eventsFaults = eventsFaults(source.gen2EventsFaults);
    if (!source.gen2DetailedSpeed.absent) {
        gen1.detailedSpeed.speedBlocks = source.gen2DetailedSpeed.speedBlocks.mid(0, 0xFFFF);
        gen1.detailedSpeed.noOfSpeedBlocks = count16(gen1.detailedSpeed.speedBlocks);
        gen1.detailedSpeed.absent = false;
    }
    if (!source.gen2TechnicalData.absent)
        gen1.technicalData = technicalData(source.gen2TechnicalData);
}

void insertGen2VuFacts(const DownloadDecoder &decoder, FactSink &sink)
{
    EventRecord rec;
    for (const Gen2VuActivities &day : decoder.gen2Activities) {
        for (const Gen2VuGNSSADRecord &g : day.vuGNSSADData) {
            if (sink.failed())
                return;
            const GNSSPlaceRecord &p = g.gnssPlaceRecord;
            rec.event_type = GnssPlace;
            rec.event_time = qint32(secs(g.timeStamp));
            rec.event_data = eventDataText({p.geoCoordinates.latitude, p.geoCoordinates.longitude, p.gnssAccuracy,
                                            odometer(g.vehicleOdometerValue)});
            rec.event_caption = factEventCaption(GnssPlace, parseEventData(rec.event_data));
            // The accumulated driving is the driver's.
            insertForCrew(sink, rec, g.cardNumberAndGenDriverSlot, g.cardNumberAndGenCodriverSlot, false);
        }
        for (const Gen2VuPlaceDailyWorkPeriodRecord &w : day.vuPlaceDailyWorkPeriodData) {
            if (sink.failed())
                return;
            const PlaceAuthRecord &p = w.placeRecord;
            const GNSSPlaceRecord &g = p.entryGNSSPlaceAuthRecord;
            rec.event_type = WorkPeriodPlace;
            rec.event_time = qint32(secs(p.entryTime));
            rec.event_data = eventDataText({p.entryTypeDailyWorkPeriod, p.dailyWorkPeriodCountry,
                                            p.dailyWorkPeriodRegion, odometer(p.vehicleOdometerValue),
                                            g.geoCoordinates.latitude, g.geoCoordinates.longitude, g.gnssAccuracy});
            rec.event_caption = factEventCaption(WorkPeriodPlace, parseEventData(rec.event_data));
            rec.human_id = sink.driver(w.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber);
            sink.insert(rec);
        }
        for (const SpecificConditionRecord &c : day.vuSpecificConditionData) {
            if (sink.failed())
                return;
            rec.event_type = SpecificCondition;
            rec.event_time = qint32(secs(c.entryTime));
            rec.event_data = eventDataText({c.SpecificConditionType});
            rec.event_caption = factEventCaption(SpecificCondition, parseEventData(rec.event_data));
            rec.human_id = driverAt(sink, day, rec.event_time);
            sink.insert(rec);
        }
        for (const Gen2VuBorderCrossingRecord &b : day.vuBorderCrossingData) {
            if (sink.failed())
                return;
            const GNSSPlaceAuthRecord &g = b.gnssPlaceAuthRecord;
            rec.event_type = BorderCrossing;
            rec.event_time = qint32(secs(g.timeStamp));
            rec.event_data =
                eventDataText({b.countryLeft, b.countryEntered, g.geoCoordinates.latitude, g.geoCoordinates.longitude,
                               g.gnssAccuracy, odometer(b.vehicleOdometerValue)});
            rec.event_caption = factEventCaption(BorderCrossing, parseEventData(rec.event_data));
            insertForCrew(sink, rec, b.cardNumberAndGenDriverSlot, b.cardNumberAndGenCodriverSlot, true);
        }
        for (const Gen2VuLoadUnloadRecord &l : day.vuLoadUnloadData) {
            if (sink.failed())
                return;
            const GNSSPlaceAuthRecord &g = l.gnssPlaceAuthRecord;
            rec.event_type = LoadUnload;
            rec.event_time = qint32(secs(l.timeStamp));
            rec.event_data = eventDataText({l.operationType, g.geoCoordinates.latitude, g.geoCoordinates.longitude,
                                            g.gnssAccuracy, odometer(l.vehicleOdometerValue)});
            rec.event_caption = factEventCaption(LoadUnload, parseEventData(rec.event_data));
            insertForCrew(sink, rec, l.cardNumberAndGenDriverSlot, l.cardNumberAndGenCodriverSlot, true);
        }
    }
}

ExtractResult extractGen2VuEvents(DownloadDecoder &decoder, int file_id, ExtractTransaction transaction)
{
    DownloadDecoder gen1;
    gen2VuAsFirstGeneration(decoder, gen1);
    const int generation = vuTrepGeneration(decoder.gen2Overview.trep) >= 3 ? EventFaultGen2V2 : EventFaultGen2;
    return extractVuEvents(
        gen1, file_id, [&decoder](FactSink &sink, int) { insertGen2VuFacts(decoder, sink); }, transaction, generation);
}
