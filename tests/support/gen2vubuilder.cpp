#include "gen2vubuilder.h"

namespace imagebuilder {

namespace {

void signed24(Writer &w, qint32 v)
{
    w.odometer(quint32(v) & 0xFFFFFF);
}

template <typename T, typename F> QList<QByteArray> records(const QList<T> &list, F &&write)
{
    QList<QByteArray> out;
    out.reserve(list.size());
    for (const T &item : list) {
        Writer w;
        write(w, item);
        out.append(w.data());
    }
    return out;
}

QByteArray one(const std::function<void(Writer &)> &write)
{
    Writer w;
    write(w);
    return w.data();
}

} // namespace

QByteArray recordArray(quint8 recordType, int recordSize, const QList<QByteArray> &list)
{
    Writer w;
    w.byte(recordType).word(quint32(recordSize)).word(quint32(list.size()));
    QByteArray out = w.data();
    out.reserve(out.size() + recordSize * list.size());
    for (const QByteArray &r : list) {
        QByteArray record = r.left(recordSize);
        if (record.size() < recordSize)
            record.append(QByteArray(recordSize - record.size(), '\0'));
        out += record;
    }
    return out;
}

QByteArray gen2VuBlock(quint8 trep, const QList<QByteArray> &arrays, int signatureSize, int seed)
{
    QByteArray out;
    out.append(char(0x76)).append(char(trep));
    for (const QByteArray &a : arrays)
        out += a;
    QByteArray signature = signatureBytes(seed).repeated(2).left(signatureSize);
    out += recordArray(Gen2RtSignature, signatureSize, {signature});
    return out;
}

void FullCardNumberAndGeneration::write(Writer &w) const
{
    fullCardNumber.write(w);
    w.byte(generation);
}

void GnssPlace::write(Writer &w, bool withAuthentication) const
{
    w.timeReal(timeStamp).byte(gnssAccuracy);
    signed24(w, latitude);
    signed24(w, longitude);
    if (withAuthentication)
        w.byte(authenticationStatus);
}

void Gen2VuCardIWRecord::write(Writer &w) const
{
    cardHolderName.write(w);
    fullCardNumber.write(w);
    w.datef(cardExpiryDate);
    w.timeReal(cardInsertionTime).odometer(vehicleOdometerValueAtInsertion).byte(cardSlotNumber);
    w.timeReal(cardWithdrawalTime).odometer(vehicleOdometerValueAtWithdrawal);
    previousVehicleRegistration.write(w);
    w.timeReal(previousCardWithdrawalTime).byte(previousVuGeneration).byte(manualInputFlag);
}

void Gen2VuPlaceRecord::write(Writer &w, bool v2) const
{
    fullCardNumber.write(w);
    placeRecord.write(w);
    entryGnssPlace.write(w, v2);
}

void Gen2VuGnssAdRecord::write(Writer &w, bool v2) const
{
    w.timeReal(timeStamp);
    driver.write(w);
    codriver.write(w);
    place.write(w, v2);
    w.odometer(vehicleOdometerValue);
}

void Gen2VuBorderCrossingRecord::write(Writer &w) const
{
    driver.write(w);
    codriver.write(w);
    w.byte(countryLeft).byte(countryEntered);
    place.write(w, true);
    w.odometer(vehicleOdometerValue);
}

void Gen2VuLoadUnloadRecord::write(Writer &w) const
{
    w.timeReal(timeStamp).byte(operationType);
    driver.write(w);
    codriver.write(w);
    place.write(w, true);
    w.odometer(vehicleOdometerValue);
}

void Gen2VuEventFaultRecord::write(Writer &w, bool event) const
{
    w.byte(type).byte(purpose).timeReal(beginTime).timeReal(endTime);
    driverSlotBegin.write(w);
    codriverSlotBegin.write(w);
    driverSlotEnd.write(w);
    codriverSlotEnd.write(w);
    if (event)
        w.byte(similarEventsNumber);
    w.byte(0); // manufacturerSpecificEventFaultData
}

void Gen2VuCalibrationRecord::write(Writer &w, bool v2) const
{
    base.write(w);
    w.fixed(sensorSerialNumber, 8, '\0').fixed(sensorGNSSSerialNumber, 8, '\0').fixed(rcmSerialNumber, 8, '\0');
    for (int i = 0; i < 5; ++i)
        w.byte(quint8(i + 1)).dword(0x5EA10000u + quint32(i)).dword(quint32(i));
    if (v2)
        w.byte(1).byte(calibrationCountry).timeReal(base.newTimeValue);
}

quint8 Gen2VuDownload::trep(int block) const
{
    if (block == 4)
        return 0x24;
    return quint8((v2 ? 0x30 : 0x20) + block);
}

QList<QByteArray> Gen2VuDownload::blocks() const
{
    auto size = [this](quint8 type, int layout) { return recordSize.value(type, layout); };
    QList<QByteArray> out;
    int seed = 40;
    auto block = [&](quint8 t, QList<QByteArray> arrays) {
        if (!extraArray.isEmpty())
            arrays.append(extraArray);
        out.append(gen2VuBlock(t, arrays, signatureSize, seed++));
    };

    if (v2 && interfaceVersionBlock)
        out.append(QByteArray::fromHex("76000202"));

    // Overview
    {
        QList<QByteArray> a;
        a.append(recordArray(Gen2RtMemberStateCertificate, size(Gen2RtMemberStateCertificate, 205),
                             {certificateBytes(7).left(205)}));
        a.append(recordArray(Gen2RtVuCertificate, size(Gen2RtVuCertificate, 205), {certificateBytes(8).left(205)}));
        a.append(recordArray(Gen2RtVehicleIdentificationNumber, size(Gen2RtVehicleIdentificationNumber, 17),
                             {one([&](Writer &w) { w.fixed(vehicleIdentificationNumber, 17); })}));
        if (v2) {
            a.append(recordArray(Gen2RtVehicleRegistrationIdentification,
                                 size(Gen2RtVehicleRegistrationIdentification, 15), {one([&](Writer &w) {
                                     if (size(Gen2RtVehicleRegistrationIdentification, 15) < 15)
                                         w.text(registration.vehicleRegistrationNumber, 14);
                                     else
                                         registration.write(w);
                                 })}));
        } else {
            // Some units write the nation and the number (15 bytes) here.
            a.append(recordArray(Gen2RtVehicleRegistrationNumber, size(Gen2RtVehicleRegistrationNumber, 14),
                                 {one([&](Writer &w) {
                                     if (size(Gen2RtVehicleRegistrationNumber, 14) >= 15)
                                         registration.write(w);
                                     else
                                         w.text(registration.vehicleRegistrationNumber, 14);
                                 })}));
        }
        a.append(recordArray(Gen2RtCurrentDateTime, size(Gen2RtCurrentDateTime, 4),
                             {one([&](Writer &w) { w.timeReal(currentDateTime); })}));
        a.append(recordArray(Gen2RtVuDownloadablePeriod, size(Gen2RtVuDownloadablePeriod, 8),
                             {one([&](Writer &w) { w.timeReal(minDownloadableTime).timeReal(maxDownloadableTime); })}));
        a.append(recordArray(Gen2RtCardSlotsStatus, size(Gen2RtCardSlotsStatus, 1),
                             {one([&](Writer &w) { w.byte(cardSlotsStatus); })}));
        a.append(recordArray(Gen2RtVuDownloadActivityData, size(Gen2RtVuDownloadActivityData, 59), {one([&](Writer &w) {
                                 w.timeReal(downloadingTime);
                                 downloadCard.write(w);
                                 w.text(companyOrWorkshopName, 36);
                             })}));
        a.append(recordArray(Gen2RtVuCompanyLocksRecord, size(Gen2RtVuCompanyLocksRecord, 99), {}));
        a.append(recordArray(Gen2RtVuControlActivityRecord, size(Gen2RtVuControlActivityRecord, 32),
                             records(controls, [](Writer &w, const ControlActivityRecord &c) {
                                 w.byte(c.controlType).timeReal(c.controlTime);
                                 c.controlCardNumber.write(w);
                                 w.byte(2).timeReal(c.downloadPeriodBeginTime).timeReal(c.downloadPeriodEndTime);
                             })));
        block(trep(1), a);
    }

    // Activities, one block per day
    for (const Gen2VuDay &d : days) {
        QList<QByteArray> a;
        a.append(recordArray(Gen2RtDateOfDayDownloaded, size(Gen2RtDateOfDayDownloaded, 4),
                             {one([&](Writer &w) { w.timeReal(d.dateOfDayDownloaded); })}));
        a.append(recordArray(Gen2RtOdometerValueMidnight, size(Gen2RtOdometerValueMidnight, 3),
                             {one([&](Writer &w) { w.odometer(d.odometerValueMidnight); })}));
        a.append(recordArray(Gen2RtVuCardIWRecord, size(Gen2RtVuCardIWRecord, 131),
                             records(d.cardIW, [](Writer &w, const Gen2VuCardIWRecord &r) { r.write(w); })));
        a.append(recordArray(Gen2RtActivityChangeInfo, size(Gen2RtActivityChangeInfo, 2),
                             records(d.changes, [](Writer &w, const ActivityChange &c) { w.word(c.word()); })));
        a.append(recordArray(Gen2RtVuPlaceDailyWorkPeriodRecord, size(Gen2RtVuPlaceDailyWorkPeriodRecord, v2 ? 41 : 40),
                             records(d.places, [this](Writer &w, const Gen2VuPlaceRecord &r) { r.write(w, v2); })));
        a.append(recordArray(Gen2RtVuGNSSADRecord, size(Gen2RtVuGNSSADRecord, v2 ? 57 : 56),
                             records(d.gnssAD, [this](Writer &w, const Gen2VuGnssAdRecord &r) { r.write(w, v2); })));
        a.append(recordArray(Gen2RtSpecificConditionRecord, size(Gen2RtSpecificConditionRecord, 5),
                             records(d.conditions, [](Writer &w, const SpecificConditionRecord &r) { r.write(w); })));
        if (v2) {
            a.append(recordArray(
                Gen2RtVuBorderCrossingRecord, size(Gen2RtVuBorderCrossingRecord, 55),
                records(d.borderCrossings, [](Writer &w, const Gen2VuBorderCrossingRecord &r) { r.write(w); })));
            a.append(
                recordArray(Gen2RtVuLoadUnloadRecord, size(Gen2RtVuLoadUnloadRecord, 58),
                            records(d.loadUnloads, [](Writer &w, const Gen2VuLoadUnloadRecord &r) { r.write(w); })));
        }
        block(trep(2), a);
    }

    if (eventsFaults) {
        QList<QByteArray> a;
        a.append(recordArray(Gen2RtVuFaultRecord, size(Gen2RtVuFaultRecord, 87),
                             records(faults, [](Writer &w, const Gen2VuEventFaultRecord &r) { r.write(w, false); })));
        a.append(recordArray(Gen2RtVuEventRecord, size(Gen2RtVuEventRecord, 88),
                             records(events, [](Writer &w, const Gen2VuEventFaultRecord &r) { r.write(w, true); })));
        a.append(recordArray(Gen2RtVuOverSpeedingControlData, size(Gen2RtVuOverSpeedingControlData, 9),
                             {one([&](Writer &w) { w.timeReal(0).timeReal(0).byte(0); })}));
        a.append(recordArray(Gen2RtVuOverSpeedingEventRecord, size(Gen2RtVuOverSpeedingEventRecord, 32), {}));
        a.append(recordArray(Gen2RtVuTimeAdjustmentRecord, size(Gen2RtVuTimeAdjustmentRecord, 99), {}));
        block(trep(3), a);
    }

    if (!speedBlocks.isEmpty()) {
        QList<QByteArray> a;
        a.append(recordArray(Gen2RtVuDetailedSpeedBlock, size(Gen2RtVuDetailedSpeedBlock, 64),
                             records(speedBlocks, [](Writer &w, const VuDetailedSpeedBlock &b) {
                                 w.timeReal(b.speedBlockBeginDate).fixed(b.speedsPerSecond, 60, '\0');
                             })));
        block(trep(4), a);
    }

    if (technicalData) {
        QList<QByteArray> a;
        a.append(recordArray(Gen2RtVuIdentification, size(Gen2RtVuIdentification, v2 ? 138 : 126), {one([&](Writer &w) {
                                 w.text(Text("Continental Automotive"), 36).text(Text("Villingen"), 36);
                                 w.fixed("2910.0123456789", 16).bytes(QByteArray::fromHex("1122334455667788"));
                                 w.fixed("0204", 4).timeReal(timeReal(2023, 5, 2)).timeReal(timeReal(2023, 4, 1));
                                 w.fixed("e1-300", 16, '\0').byte(2).byte(v2 ? 3 : 1);
                                 if (v2)
                                     w.fixed("MAP-2024.1", 12, '\0');
                             })}));
        a.append(recordArray(Gen2RtSensorPairedRecord, size(Gen2RtSensorPairedRecord, 28), {one([&](Writer &w) {
                                 w.bytes(QByteArray::fromHex("A1B2C3D4E5F60718")).fixed("e1-400", 16, '\0');
                                 w.timeReal(timeReal(2023, 6, 1));
                             })}));
        a.append(recordArray(Gen2RtSensorExternalGNSSCoupledRecord, size(Gen2RtSensorExternalGNSSCoupledRecord, 28),
                             {one([&](Writer &w) {
                                 w.bytes(QByteArray::fromHex("B1B2C3D4E5F60718")).fixed("e1-500", 16, '\0');
                                 w.timeReal(timeReal(2023, 6, 1));
                             })}));
        a.append(recordArray(
            Gen2RtVuCalibrationRecord, size(Gen2RtVuCalibrationRecord, v2 ? 242 : 236),
            records(calibrations, [this](Writer &w, const Gen2VuCalibrationRecord &r) { r.write(w, v2); })));
        a.append(recordArray(Gen2RtVuCardRecord, size(Gen2RtVuCardRecord, 45), {}));
        a.append(recordArray(Gen2RtVuITSConsentRecord, size(Gen2RtVuITSConsentRecord, 20), {}));
        a.append(
            recordArray(Gen2RtVuPowerSupplyInterruptionRecord, size(Gen2RtVuPowerSupplyInterruptionRecord, 87), {}));
        block(trep(5), a);
    }
    return out;
}

QByteArray Gen2VuDownload::image() const
{
    QByteArray out;
    for (const QByteArray &b : blocks())
        out += b;
    return out;
}

FullCardNumberAndGeneration gen2Driver(int which)
{
    if (which == 2)
        return {{1, 0x0D, "DF00000765432100"}, 2};
    return {{1, 0x0D, "DF00000123456700"}, 2};
}

HolderName gen2DriverName(int which)
{
    HolderName n;
    if (which == 2) {
        n.holderSurname = Text("Schulz");
        n.holderFirstNames = Text("Anna");
    } else {
        n.holderSurname = Text("Becker");
        n.holderFirstNames = Text("Jonas");
    }
    return n;
}

namespace {

ActivityChange change(quint8 slot, quint8 activity, int minutes, bool inserted, bool crew = false)
{
    ActivityChange c;
    c.slot = slot;
    c.crew = crew ? 1 : 0;
    c.inserted = inserted;
    c.activity = activity;
    c.minutes = quint16(minutes);
    return c;
}

Gen2VuCardIWRecord insertion(int driver, quint8 slot, quint32 in, quint32 out, quint32 odoIn, quint32 odoOut)
{
    Gen2VuCardIWRecord r;
    r.cardHolderName = gen2DriverName(driver);
    r.fullCardNumber = gen2Driver(driver);
    r.cardInsertionTime = in;
    r.cardWithdrawalTime = out;
    r.vehicleOdometerValueAtInsertion = odoIn;
    r.vehicleOdometerValueAtWithdrawal = odoOut;
    r.cardSlotNumber = slot;
    r.previousCardWithdrawalTime = in > 12 * 3600 ? in - 12 * 3600 : 0;
    return r;
}

Gen2VuPlaceRecord place(int driver, quint32 time, quint8 type, quint32 odometer, qint32 lat, qint32 lon)
{
    Gen2VuPlaceRecord p;
    p.fullCardNumber = gen2Driver(driver);
    p.placeRecord.entryTime = time;
    p.placeRecord.entryTypeDailyWorkPeriod = type;
    p.placeRecord.dailyWorkPeriodCountry = 0x0D;
    p.placeRecord.vehicleOdometerValue = odometer;
    p.entryGnssPlace.timeStamp = time;
    p.entryGnssPlace.latitude = lat;
    p.entryGnssPlace.longitude = lon;
    return p;
}

} // namespace

Gen2VuDownload realShapedGen2VuDownload(bool v2, int days, const QDate &downloadDay)
{
    Gen2VuDownload vu;
    vu.v2 = v2;
    vu.signatureSize = 69;
    vu.recordSize[Gen2RtVuCalibrationRecord] = 252;
    const QDate first = downloadDay.addDays(-days);
    const quint32 begin = dayStart(first);
    const quint32 download = dayStart(downloadDay) + 9 * 3600 + 12 * 60;
    vu.currentDateTime = download;
    vu.downloadingTime = download;
    vu.minDownloadableTime = begin;
    vu.maxDownloadableTime = download;
    ControlActivityRecord control;
    control.controlType = 0x02;
    control.controlTime = begin + 5 * 86400 + 11 * 3600;
    control.downloadPeriodBeginTime = begin;
    control.downloadPeriodEndTime = control.controlTime;
    vu.controls.append(control);

    quint32 odometer = 412000;
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        const quint32 d0 = dayStart(day);
        Gen2VuDay g;
        g.dateOfDayDownloaded = d0 + 86399; // 23:59:59, as units stamp their day blocks
        g.odometerValueMidnight = odometer;
        if (i == 0)
            g.conditions.append({d0 + 20 * 3600, 0x03}); // ferry/train crossing begins
        const int weekday = day.dayOfWeek();
        if (weekday >= 6) { // rest on weekends: both slots empty all day
            g.changes = {change(0, 0, 0, false), change(1, 0, 0, false)};
            vu.days.append(g);
            continue;
        }
        const bool crew = i % 7 == 3; // one crew day a week
        const quint32 odoEnd = odometer + (crew ? 900 : 520);
        if (!crew) {
            g.cardIW.append(
                insertion(1, 0, d0 + 6 * 3600 + 2 * 60 + 13, d0 + 17 * 3600 + 31 * 60 + 40, odometer, odoEnd));
            g.changes = {change(0, 0, 0, false),   change(1, 0, 0, false),  change(0, 2, 362, true),
                         change(0, 3, 375, true),  change(0, 0, 555, true), change(0, 3, 600, true),
                         change(0, 1, 780, true),  change(0, 3, 810, true), change(0, 2, 1030, true),
                         change(0, 0, 1051, false)};
            g.places.append(place(1, d0 + 6 * 3600 + 2 * 60 + 13, 0, odometer, 52312, 13245));
            g.places.append(place(1, d0 + 17 * 3600 + 31 * 60 + 40, 1, odoEnd, 51203, 12221));
            Gen2VuGnssAdRecord ad;
            ad.timeStamp = d0 + 10 * 3600 + 15 * 60;
            ad.driver = gen2Driver(1);
            ad.place.timeStamp = ad.timeStamp;
            ad.place.latitude = 51580;
            ad.place.longitude = 12460; // 12°46,0′ E
            ad.vehicleOdometerValue = odometer + 250;
            g.gnssAD.append(ad);
        } else {
            // Crew day: driver 1 drives, driver 2 co-drives until noon; both withdraw and re-insert
            // the other way round.
            const quint32 noon = d0 + 12 * 3600;
            g.cardIW.append(insertion(1, 0, d0 + 5 * 3600 + 58 * 60 + 7, noon + 2 * 60 + 5, odometer, odometer + 450));
            g.cardIW.append(insertion(2, 1, d0 + 6 * 3600 + 1 * 60 + 44, noon + 2 * 60 + 31, odometer, odometer + 450));
            g.cardIW.append(insertion(2, 0, noon + 4 * 60 + 2, d0 + 19 * 3600 + 3 * 60 + 12, odometer + 450, odoEnd));
            g.cardIW.append(insertion(1, 1, noon + 4 * 60 + 40, d0 + 19 * 3600 + 5 * 60 + 59, odometer + 450, odoEnd));
            g.changes = {change(0, 0, 0, false),        change(1, 0, 0, false),        change(0, 2, 358, true, true),
                         change(1, 1, 361, true, true), change(0, 3, 370, true, true), change(0, 2, 722, true, true),
                         change(1, 0, 722, true, true), change(0, 0, 724, false),      change(1, 0, 724, false),
                         change(0, 3, 725, true, true), change(1, 1, 725, true, true), change(0, 2, 1140, true, true),
                         change(0, 0, 1143, false),     change(1, 0, 1145, false)};
            g.places.append(place(1, d0 + 5 * 3600 + 58 * 60 + 7, 0, odometer, 52312, 13245));
            g.places.append(place(2, d0 + 6 * 3600 + 1 * 60 + 44, 0, odometer, 52312, 13245));
            g.places.append(place(2, d0 + 19 * 3600 + 3 * 60 + 12, 1, odoEnd, 50110, 14420));
            g.places.append(place(1, d0 + 19 * 3600 + 5 * 60 + 59, 1, odoEnd, 50110, 14420));
            for (int k = 0; k < 2; ++k) {
                Gen2VuGnssAdRecord ad;
                ad.timeStamp = d0 + (k == 0 ? 9 * 3600 + 10 * 60 : 15 * 3600 + 5 * 60);
                ad.driver = gen2Driver(k == 0 ? 1 : 2);
                ad.codriver = gen2Driver(k == 0 ? 2 : 1);
                ad.place.timeStamp = ad.timeStamp;
                ad.place.latitude = k == 0 ? 51450 : 50480; // 51°45,0′ N, 50°48,0′ N
                ad.place.longitude = k == 0 ? 13590 : 14010;
                ad.vehicleOdometerValue = odometer + (k == 0 ? 300 : 700);
                g.gnssAD.append(ad);
            }
            if (v2) {
                Gen2VuBorderCrossingRecord b;
                b.driver = gen2Driver(2);
                b.codriver = gen2Driver(1);
                b.countryLeft = 0x0D;    // Germany
                b.countryEntered = 0x1A; // Czech Republic
                b.place.timeStamp = d0 + 16 * 3600 + 42 * 60 + 9;
                b.place.latitude = 50470;
                b.place.longitude = 14080;
                b.vehicleOdometerValue = odometer + 760;
                g.borderCrossings.append(b);
                Gen2VuLoadUnloadRecord l;
                l.timeStamp = d0 + 18 * 3600 + 20 * 60;
                l.operationType = 2; // unload
                l.driver = gen2Driver(2);
                l.codriver = gen2Driver(1);
                l.place.timeStamp = l.timeStamp;
                l.place.latitude = 50113;
                l.place.longitude = 14424;
                l.vehicleOdometerValue = odoEnd - 5;
                g.loadUnloads.append(l);
            }
        }
        vu.days.append(g);
        odometer = odoEnd;
    }

    // One day of detailed speed: every driving minute of the last working day.
    for (int i = days - 1; i >= 0; --i) {
        const Gen2VuDay &g = vu.days.at(i);
        if (g.cardIW.isEmpty())
            continue;
        const quint32 d0 = g.dateOfDayDownloaded - 86399;
        for (int k = 0; k + 1 < g.changes.size(); ++k) {
            const ActivityChange &c = g.changes.at(k);
            if (c.slot != 0 || c.activity != 3)
                continue;
            int end = 1440;
            for (int n = k + 1; n < g.changes.size(); ++n)
                if (g.changes.at(n).slot == 0) {
                    end = g.changes.at(n).minutes;
                    break;
                }
            for (int m = c.minutes; m < end; ++m) {
                VuDetailedSpeedBlock b;
                b.speedBlockBeginDate = d0 + quint32(m) * 60;
                for (int s = 0; s < 60; ++s)
                    b.speedsPerSecond[s] = char(70 + (m + s) % 15);
                vu.speedBlocks.append(b);
            }
        }
        break;
    }

    // Events and faults with the drivers' cards.
    Gen2VuEventFaultRecord overspeed;
    overspeed.type = 0x07;
    overspeed.beginTime = begin + 2 * 86400 + 10 * 3600;
    overspeed.endTime = overspeed.beginTime + 95;
    overspeed.driverSlotBegin = gen2Driver(1);
    overspeed.driverSlotEnd = gen2Driver(1);
    vu.events.append(overspeed);
    Gen2VuEventFaultRecord power;
    power.type = 0x08;
    power.beginTime = begin + 3 * 86400 + 7 * 3600;
    power.endTime = power.beginTime + 40;
    power.driverSlotBegin = gen2Driver(1);
    power.codriverSlotBegin = gen2Driver(2);
    vu.events.append(power);
    Gen2VuEventFaultRecord fault;
    fault.type = 0x35;
    fault.beginTime = begin + 4 * 86400 + 14 * 3600;
    fault.endTime = fault.beginTime + 600;
    vu.faults.append(fault);

    Gen2VuCalibrationRecord cal;
    cal.base.calibrationPurpose = 4; // periodic inspection
    cal.base.authorisedSpeed = 90;
    cal.base.oldOdometerValue = 380000;
    cal.base.newOdometerValue = 380000;
    cal.base.oldTimeValue = timeReal(2024, 11, 5, 10, 0, 0);
    cal.base.newTimeValue = timeReal(2024, 11, 5, 10, 0, 12);
    cal.base.nextCalibrationDate = timeReal(2026, 11, 5);
    vu.calibrations.append(cal);
    return vu;
}

namespace {

FullCardNumber firstGenerationCard(const FullCardNumberAndGeneration &c)
{
    return c.fullCardNumber;
}

VuEventRecord firstGenerationEvent(const Gen2VuEventFaultRecord &e)
{
    VuEventRecord r;
    r.eventType = e.type;
    r.eventRecordPurpose = e.purpose;
    r.eventBeginTime = e.beginTime;
    r.eventEndTime = e.endTime;
    r.cardNumberDriverSlotBegin = firstGenerationCard(e.driverSlotBegin);
    r.cardNumberCodriverSlotBegin = firstGenerationCard(e.codriverSlotBegin);
    r.cardNumberDriverSlotEnd = firstGenerationCard(e.driverSlotEnd);
    r.cardNumberCodriverSlotEnd = firstGenerationCard(e.codriverSlotEnd);
    r.similarEventsNumber = e.similarEventsNumber;
    return r;
}

} // namespace

VuDownload firstGenerationTwin(const Gen2VuDownload &g)
{
    VuDownload vu;
    vu.overview.vehicleRegistrationIdentification = g.registration;
    vu.overview.currentDateTime = g.currentDateTime;
    vu.overview.downloadingTime = g.downloadingTime;
    vu.overview.minDownloadableTime = g.minDownloadableTime;
    vu.overview.maxDownloadableTime = g.maxDownloadableTime;
    for (const Gen2VuDay &d : g.days) {
        VuActivities a;
        a.timeReal = d.dateOfDayDownloaded;
        a.odometerValueMidnight = d.odometerValueMidnight;
        for (const Gen2VuCardIWRecord &c : d.cardIW) {
            VuCardIWRecord r;
            r.cardHolderName = c.cardHolderName;
            r.fullCardNumber = firstGenerationCard(c.fullCardNumber);
            r.cardInsertionTime = c.cardInsertionTime;
            r.vehicleOdometerValueAtInsertion = c.vehicleOdometerValueAtInsertion;
            r.cardSlotNumber = c.cardSlotNumber;
            r.cardWithdrawalTime = c.cardWithdrawalTime;
            r.vehicleOdometerValueAtWithdrawal = c.vehicleOdometerValueAtWithdrawal;
            r.previousVehicleRegistration = c.previousVehicleRegistration;
            r.previousCardWithdrawalTime = c.previousCardWithdrawalTime;
            r.manualInputFlag = c.manualInputFlag;
            a.vuCardIWData.append(r);
        }
        a.vuActivityDailyData = d.changes;
        a.vuSpecificConditionData = d.conditions;
        vu.activities.append(a);
    }
    if (g.eventsFaults) {
        VuEventsFaults ef;
        for (const Gen2VuEventFaultRecord &e : g.events)
            ef.vuEvents.append(firstGenerationEvent(e));
        for (const Gen2VuEventFaultRecord &f : g.faults) {
            const VuEventRecord e = firstGenerationEvent(f);
            VuFaultRecord r;
            r.faultType = e.eventType;
            r.faultRecordPurpose = e.eventRecordPurpose;
            r.faultBeginTime = e.eventBeginTime;
            r.faultEndTime = e.eventEndTime;
            r.cardNumberDriverSlotBegin = e.cardNumberDriverSlotBegin;
            r.cardNumberCodriverSlotBegin = e.cardNumberCodriverSlotBegin;
            r.cardNumberDriverSlotEnd = e.cardNumberDriverSlotEnd;
            r.cardNumberCodriverSlotEnd = e.cardNumberCodriverSlotEnd;
            ef.vuFaults.append(r);
        }
        vu.eventsFaults = ef;
    }
    if (!g.speedBlocks.isEmpty()) {
        VuDetailedSpeedData speed;
        speed.speedBlocks = g.speedBlocks;
        vu.detailedSpeed = speed;
    }
    if (g.technicalData) {
        VuTechnicalData tech;
        for (const Gen2VuCalibrationRecord &c : g.calibrations)
            tech.vuCalibrations.append(c.base);
        vu.technicalData = tech;
    }
    return vu;
}

} // namespace imagebuilder
