// Vehicle-unit transfer blocks (Annex 1B, Appendix 7, first generation).

#include "decodecache.h"
#include "downloaddecoder.h"

#include <algorithm>

namespace {

void decodeOverview(ByteReader &r, VuOverview &o)
{
    o.memberStateCertificate = r.readCertificate();
    o.vuCertificate = r.readCertificate();
    o.vehicleIdentificationNumber = r.readFixedText(17);
    o.vehicleRegistrationIdentification = r.readVehicleRegistration();
    o.currentDateTime = r.readDateTime();
    o.minDownloadableTime = r.readDateTime();
    o.maxDownloadableTime = r.readDateTime();
    o.cardSlotsStatus = r.readByte();
    o.downloadingTime = r.readDateTime();
    o.fullCardNumber = r.readFullCardNumber();
    o.companyOrWorkshopName = r.readCodePageText(36);
    o.noOfLocks = r.readByte();
    o.companyLocks.reserve(o.noOfLocks);
    for (int i = 0; i < o.noOfLocks; ++i) {
        CompanyLocksRecord rec;
        rec.lockInTime = r.readDateTime();
        rec.lockOutTime = r.readDateTime();
        rec.companyName = r.readCodePageText(36);
        rec.companyAddress = r.readCodePageText(36);
        rec.companyCardNumber = r.readFullCardNumber();
        o.companyLocks.append(std::move(rec));
    }
    o.noOfControls = r.readByte();
    o.controls.reserve(o.noOfControls);
    for (int i = 0; i < o.noOfControls; ++i) {
        ControlActivityRecord rec;
        rec.controlType = r.readByte();
        rec.controlTime = r.readDateTime();
        rec.controlCardNumber = r.readFullCardNumber();
        rec.downloadPeriodBeginTime = r.readDateTime();
        rec.downloadPeriodEndTime = r.readDateTime();
        o.controls.append(std::move(rec));
    }
    o.absent = false;
}

// Decodes into a, a new (default) day appended to the list: records are made
// in place, not made and then moved.
void decodeActivities(ByteReader &r, VuActivities &a)
{
    r.readDateTime(a.timeReal);
    a.odometerValueMidnight = r.readOdometer();
    a.noOfVuCardIWRecords = r.readWord();
    a.vuCardIWData.reserve(a.noOfVuCardIWRecords);
    for (int i = 0; i < a.noOfVuCardIWRecords; ++i) {
        VuCardIWRecord &rec = a.vuCardIWData.emplaceBack();
        rec.cardHolderName = r.readHolderName();
        rec.fullCardNumber = r.readFullCardNumber();
        r.readDateTime(rec.cardExpiryDate);
        r.readDateTime(rec.cardInsertionTime);
        rec.vehicleOdometerValueAtInsertion = r.readOdometer();
        rec.cardSlotNumber = r.readByte();
        r.readDateTime(rec.cardWithdrawalTime);
        rec.vehicleOdometerValueAtWithdrawal = r.readOdometer();
        rec.previousVehicleRegistration = r.readVehicleRegistration();
        r.readDateTime(rec.previousCardWithdrawalTime);
        rec.manualInputFlag = r.readByte();
        rec.humanId = 0;
    }
    a.noOfActivityChanges = r.readWord();
    r.readActivityChanges(a.noOfActivityChanges, a.vuActivityDailyData);
    a.noOfPlaceRecords = r.readByte();
    a.vuPlaceDailyWorkPeriodData.reserve(a.noOfPlaceRecords);
    for (int i = 0; i < a.noOfPlaceRecords; ++i) {
        VuPlaceDailyWorkPeriodRecord &rec = a.vuPlaceDailyWorkPeriodData.emplaceBack();
        rec.fullCardNumber = r.readFullCardNumber();
        r.readPlaceRecord(rec.placeRecord);
    }
    a.noOfSpecificConditionRecords = r.readWord();
    a.vuSpecificConditionData.reserve(a.noOfSpecificConditionRecords);
    for (int i = 0; i < a.noOfSpecificConditionRecords; ++i)
        r.readSpecificConditionRecord(a.vuSpecificConditionData.emplaceBack());
}

void decodeEventsFaults(ByteReader &r, VuEventsFaults &e)
{
    e.noOfVuFaults = r.readByte();
    e.vuFaults.reserve(e.noOfVuFaults);
    for (int i = 0; i < e.noOfVuFaults; ++i) {
        VuFaultRecord rec;
        rec.faultType = r.readByte();
        rec.faultRecordPurpose = r.readByte();
        rec.faultBeginTime = r.readDateTime();
        rec.faultEndTime = r.readDateTime();
        rec.cardNumberDriverSlotBegin = r.readFullCardNumber();
        rec.cardNumberCodriverSlotBegin = r.readFullCardNumber();
        rec.cardNumberDriverSlotEnd = r.readFullCardNumber();
        rec.cardNumberCodriverSlotEnd = r.readFullCardNumber();
        e.vuFaults.append(std::move(rec));
    }
    e.noOfVuEvents = r.readByte();
    e.vuEvents.reserve(e.noOfVuEvents);
    for (int i = 0; i < e.noOfVuEvents; ++i) {
        VuEventRecord rec;
        rec.eventType = r.readByte();
        rec.eventRecordPurpose = r.readByte();
        rec.eventBeginTime = r.readDateTime();
        rec.eventEndTime = r.readDateTime();
        rec.cardNumberDriverSlotBegin = r.readFullCardNumber();
        rec.cardNumberCodriverSlotBegin = r.readFullCardNumber();
        rec.cardNumberDriverSlotEnd = r.readFullCardNumber();
        rec.cardNumberCodriverSlotEnd = r.readFullCardNumber();
        rec.similarEventsNumber = r.readByte();
        e.vuEvents.append(std::move(rec));
    }
    e.lastOverspeedControlTime = r.readDateTime();
    e.firstOverspeedSince = r.readDateTime();
    e.numberOfOverspeedSince = r.readByte();
    e.noOfVuOverSpeedingEvents = r.readByte();
    e.vuOverSpeedingEvents.reserve(e.noOfVuOverSpeedingEvents);
    for (int i = 0; i < e.noOfVuOverSpeedingEvents; ++i) {
        VuOverSpeedingEventRecord rec;
        rec.eventType = r.readByte();
        rec.eventRecordPurpose = r.readByte();
        rec.eventBeginTime = r.readDateTime();
        rec.eventEndTime = r.readDateTime();
        rec.maxSpeedValue = r.readByte();
        rec.averageSpeedValue = r.readByte();
        rec.cardNumberDriverSlotBegin = r.readFullCardNumber();
        rec.similarEventsNumber = r.readByte();
        e.vuOverSpeedingEvents.append(std::move(rec));
    }
    e.noOfVuTimeAdjRecords = r.readByte();
    e.vuTimeAdjustments.reserve(e.noOfVuTimeAdjRecords);
    for (int i = 0; i < e.noOfVuTimeAdjRecords; ++i) {
        VuTimeAdjustmentRecord rec;
        rec.oldTimeValue = r.readDateTime();
        rec.newTimeValue = r.readDateTime();
        rec.workshopName = r.readCodePageText(36);
        rec.workshopAddress = r.readCodePageText(36);
        rec.workshopCardNumber = r.readFullCardNumber();
        e.vuTimeAdjustments.append(std::move(rec));
    }
    e.absent = false;
}

void decodeDetailedSpeed(ByteReader &r, VuDetailedSpeedData &d)
{
    d.noOfSpeedBlocks = r.readWord();
    d.speedBlocks.reserve(d.noOfSpeedBlocks);
    for (int i = 0; i < d.noOfSpeedBlocks; ++i) {
        VuDetailedSpeedBlock &rec = d.speedBlocks.emplaceBack();
        r.readDateTime(rec.speedBlockBeginDate);
        rec.speedsPerSecond = r.readRawBytes(60);
    }
    d.absent = false;
}

void decodeTechnicalData(ByteReader &r, VuTechnicalData &t)
{
    VuIdentification &id = t.vuIdentification;
    id.vuManufacturerName = r.readCodePageText(36);
    id.vuManufacturerAddress = r.readCodePageText(36);
    id.vuPartNumber = r.readFixedText(16);
    id.vuSerialNumber = r.readHexText(8);
    id.vuSoftwareVersion = r.readRawText(4);
    id.vuSoftInstallationDate = r.readDateTime();
    id.vuManufacturingDate = r.readDateTime();
    id.vuApprovalNumber = r.readRawText(8);
    SensorPaired &s = t.sensorPaired;
    s.sensorSerialNumber = r.readHexText(8);
    s.sensorApprovalNumber = r.readRawText(8);
    s.sensorPairingDateFirst = r.readDateTime();
    t.noOfVuCalibrationRecords = r.readByte();
    t.vuCalibrations.reserve(t.noOfVuCalibrationRecords);
    for (int i = 0; i < t.noOfVuCalibrationRecords; ++i) {
        VuCalibrationRecord rec;
        rec.calibrationPurpose = r.readByte();
        rec.workshopName = r.readCodePageText(36);
        rec.workshopAddress = r.readCodePageText(36);
        rec.workshopCardNumber = r.readFullCardNumber();
        rec.workshopCardExpiryDate = r.readDateTime();
        rec.vehicleIdentificationNumber = r.readFixedText(17);
        rec.vehicleRegistrationIdentification = r.readVehicleRegistration();
        rec.wVehicleCharacteristicConstant = r.readWord();
        rec.kConstantOfRecordingEquipment = r.readWord();
        rec.lTyreCircumference = r.readWord();
        rec.tyreSize = r.readFixedText(15);
        rec.authorisedSpeed = r.readByte();
        rec.oldOdometerValue = r.readOdometer();
        rec.newOdometerValue = r.readOdometer();
        rec.oldTimeValue = r.readDateTime();
        rec.newTimeValue = r.readDateTime();
        rec.nextCalibrationDate = r.readDateTime();
        t.vuCalibrations.append(std::move(rec));
    }
    t.absent = false;
}

} // namespace

void DownloadDecoder::resetVuSections()
{
    overview = VuOverview();
    activities.clear();
    eventsFaults = VuEventsFaults();
    detailedSpeed = VuDetailedSpeedData();
    technicalData = VuTechnicalData();
    resetGen2VuSections();
}

QString DownloadDecoder::decodeVu()
{
    resetVuSections();
    if (vuBlocks.isEmpty())
        return QStringLiteral("Нет ни одного блока данных БУ.");
    const DecodeCacheScope cache;
    activities.reserve(
        std::count_if(vuBlocks.cbegin(), vuBlocks.cend(), [](const VuTransferBlock &b) { return b.trep == 0x02; }));

    if (const VuTransferBlock *b = vuBlock(0x01)) {
        ByteReader r(b->data);
        decodeOverview(r, overview);
    }
    for (const VuTransferBlock &b : vuBlocks) {
        if (b.trep != 0x02)
            continue;
        ByteReader r(b.data);
        decodeActivities(r, activities.emplaceBack());
    }
    if (const VuTransferBlock *b = vuBlock(0x03)) {
        ByteReader r(b->data);
        decodeEventsFaults(r, eventsFaults);
    }
    if (const VuTransferBlock *b = vuBlock(0x04)) {
        ByteReader r(b->data);
        decodeDetailedSpeed(r, detailedSpeed);
    }
    if (const VuTransferBlock *b = vuBlock(0x05)) {
        ByteReader r(b->data);
        decodeTechnicalData(r, technicalData);
    }
    decodeGen2Vu();
    return QString();
}
