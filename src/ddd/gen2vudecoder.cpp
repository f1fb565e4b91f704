// Second-generation and version 2 vehicle-unit transfer blocks (Annex IC,
// Appendix 7, 2.2.6; data elements of Appendix 1).

#include "downloaddecoder.h"

#include <algorithm>
#include <type_traits>

namespace {

// Calls f(array) for every record array of a block's data, in order. The
// split has checked that every array lies inside the data.
template <typename F> void forEachArray(const QByteArray &data, F &&f)
{
    ByteReader r(data);
    while (r.remaining() >= 5) {
        Gen2RecordArray a;
        a.recordType = r.readByte();
        a.recordSize = r.readWord();
        a.noOfRecords = r.readWord();
        a.offset = r.pos();
        const qint64 bytes = qint64(a.recordSize) * a.noOfRecords;
        if (bytes > r.remaining())
            return;
        // Records of no bytes hold nothing (and would let five header bytes
        // stand for 65535 records).
        if (bytes > 0)
            f(a);
        r.skip(bytes);
    }
}

// Calls f(reader) for each record of an array, with a reader over exactly the
// record's bytes: fields past a short record read as zero or blank, bytes
// past the known layout of a long one are never read.
template <typename F> void forEachRecord(const QByteArray &data, const Gen2RecordArray &a, F &&f)
{
    const ByteReader whole(data);
    for (int i = 0; i < a.noOfRecords; ++i) {
        ByteReader r = whole.part(a.offset + qint64(i) * a.recordSize, a.recordSize);
        f(r);
    }
}

// Appends a record per record of the array: read(reader, record) fills a new
// default record in place, or read(reader) returns one.
template <typename T, typename F>
void appendRecords(QList<T> &list, const QByteArray &data, const Gen2RecordArray &a, F &&read)
{
    list.reserve(list.size() + a.noOfRecords);
    if constexpr (std::is_invocable_v<F, ByteReader &, T &>)
        forEachRecord(data, a, [&](ByteReader &r) { read(r, list.emplaceBack()); });
    else
        forEachRecord(data, a, [&](ByteReader &r) { list.append(read(r)); });
}

QByteArray firstRecordBytes(const QByteArray &data, const Gen2RecordArray &a)
{
    if (a.noOfRecords == 0)
        return QByteArray();
    return data.mid(a.offset, a.recordSize);
}

// VehicleRegistrationNumber (14 bytes: code page and 13 characters).
QString readRegistrationNumber(ByteReader &r)
{
    return r.readCodePageText(14);
}

bool isV2(quint8 trep)
{
    return vuTrepGeneration(trep) == 3;
}

// ---- Overview -------------------------------------------------------------

void decodeOverview(const QByteArray &data, quint8 trep, Gen2VuOverview &o)
{
    o.trep = trep;
    forEachArray(data, [&](const Gen2RecordArray &a) {
        switch (a.recordType) {
        case RtMemberStateCertificate:
            o.memberStateCertificate = firstRecordBytes(data, a);
            break;
        case RtVuCertificate:
            o.vuCertificate = firstRecordBytes(data, a);
            break;
        case RtVehicleIdentificationNumber:
            forEachRecord(data, a,
                          [&](ByteReader &r) { o.vehicleIdentificationNumber = readVehicleIdentificationNumber(r); });
            break;
        case RtVehicleRegistrationNumber:
        case RtVehicleRegistrationIdentification:
            forEachRecord(data, a, [&](ByteReader &r) {
                // The record's size tells what it holds, whatever its type:
                // some units write the 14-byte VehicleRegistrationNumber
                // under 0x24, others the 15-byte identification (nation and
                // number) under 0x0B.
                if (r.size() < 15) {
                    o.vehicleRegistrationIdentification.vehicleRegistrationNation = 0;
                    o.vehicleRegistrationIdentification.vehicleRegistrationNumber = readRegistrationNumber(r);
                } else {
                    o.vehicleRegistrationIdentification = r.readVehicleRegistration();
                }
            });
            break;
        case RtCurrentDateTime:
            forEachRecord(data, a, [&](ByteReader &r) { o.currentDateTime = readTimeOrNull(r); });
            break;
        case RtVuDownloadablePeriod:
            forEachRecord(data, a, [&](ByteReader &r) {
                o.minDownloadableTime = readTimeOrNull(r);
                o.maxDownloadableTime = readTimeOrNull(r);
            });
            break;
        case RtCardSlotsStatus:
            forEachRecord(data, a, [&](ByteReader &r) { o.cardSlotsStatus = r.readByte(); });
            break;
        case RtVuDownloadActivityData:
            appendRecords(o.downloadActivityData, data, a, [](ByteReader &r, Gen2VuDownloadActivityData &d) {
                r.readDateTime(d.downloadingTime);
                d.fullCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
                d.companyOrWorkshopName = r.readCodePageText(36);
            });
            break;
        case RtVuCompanyLocksRecord:
            appendRecords(o.companyLocks, data, a, [](ByteReader &r, Gen2VuCompanyLocksRecord &l) {
                r.readDateTime(l.lockInTime);
                r.readDateTime(l.lockOutTime);
                l.companyName = r.readCodePageText(36);
                l.companyAddress = r.readCodePageText(36);
                l.companyCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
            });
            break;
        case RtVuControlActivityRecord:
            appendRecords(o.controls, data, a, [](ByteReader &r, Gen2VuControlActivityRecord &c) {
                c.controlType = r.readByte();
                r.readDateTime(c.controlTime);
                c.controlCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
                r.readDateTime(c.downloadPeriodBeginTime);
                r.readDateTime(c.downloadPeriodEndTime);
            });
            break;
        default:
            break; // unknown or not used: skipped by its size
        }
    });
    o.absent = false;
}

// ---- Activities -----------------------------------------------------------

void readCardIW(ByteReader &r, Gen2VuCardIWRecord &c)
{
    c.cardHolderName = r.readHolderName();
    c.fullCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
    c.cardExpiryDate = r.readDatef();
    r.readDateTime(c.cardInsertionTime);
    c.vehicleOdometerValueAtInsertion = r.readOdometer();
    c.cardSlotNumber = r.readByte();
    r.readDateTime(c.cardWithdrawalTime);
    c.vehicleOdometerValueAtWithdrawal = r.readOdometer();
    c.previousVehicleRegistration = r.readVehicleRegistration();
    r.readDateTime(c.previousCardWithdrawalTime);
    c.previousVuGeneration = r.readByte();
    c.manualInputFlag = r.readByte();
}

// Decodes into d, a new (default) day appended to the list.
void decodeActivities(const QByteArray &data, quint8 trep, Gen2VuActivities &d)
{
    d.trep = trep;
    const bool v2 = isV2(trep);
    forEachArray(data, [&](const Gen2RecordArray &a) {
        switch (a.recordType) {
        case RtDateOfDayDownloaded:
            forEachRecord(data, a, [&](ByteReader &r) { d.dateOfDayDownloaded = readTimeOrNull(r); });
            break;
        case RtOdometerValueMidnight:
            forEachRecord(data, a, [&](ByteReader &r) { d.odometerValueMidnight = r.readOdometer(); });
            break;
        case RtVuCardIWRecord:
            appendRecords(d.vuCardIWData, data, a, readCardIW);
            break;
        case RtActivityChangeInfo:
            if (a.recordSize == 2) {
                ByteReader r(data);
                r.setPos(a.offset);
                r.readActivityChanges(a.noOfRecords, d.vuActivityDailyData);
            } else {
                appendRecords(d.vuActivityDailyData, data, a, [](ByteReader &r) { return r.readActivityChangeInfo(); });
            }
            break;
        case RtVuPlaceDailyWorkPeriodRecord:
            appendRecords(d.vuPlaceDailyWorkPeriodData, data, a,
                          [v2](ByteReader &r, Gen2VuPlaceDailyWorkPeriodRecord &p) {
                              p.fullCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
                              if (v2) {
                                  readPlaceAuthRecord(r, p.placeRecord);
                              } else {
                                  // Gen2PlaceRecord: its GNSS place without authenticationStatus.
                                  readPlaceRecordHead(r, p.placeRecord);
                                  readGnssPlaceRecord(r, p.placeRecord.entryGNSSPlaceAuthRecord);
                              }
                          });
            break;
        case RtVuGNSSADRecord:
            appendRecords(d.vuGNSSADData, data, a, [v2](ByteReader &r, Gen2VuGNSSADRecord &g) {
                r.readDateTime(g.timeStamp);
                g.cardNumberAndGenDriverSlot = readFullCardNumberAndGeneration(r);
                g.cardNumberAndGenCodriverSlot = readFullCardNumberAndGeneration(r);
                if (v2)
                    readGnssPlaceAuthRecord(r, g.gnssPlaceRecord);
                else
                    readGnssPlaceRecord(r, g.gnssPlaceRecord);
                g.vehicleOdometerValue = r.readOdometer();
            });
            break;
        case RtSpecificConditionRecord:
            appendRecords(d.vuSpecificConditionData, data, a, [](ByteReader &r, SpecificConditionRecord &s) {
                r.readDateTime(s.entryTime);
                s.SpecificConditionType = r.readByte();
            });
            break;
        case RtVuBorderCrossingRecord:
            appendRecords(d.vuBorderCrossingData, data, a, [](ByteReader &r, Gen2VuBorderCrossingRecord &b) {
                b.cardNumberAndGenDriverSlot = readFullCardNumberAndGeneration(r);
                b.cardNumberAndGenCodriverSlot = readFullCardNumberAndGeneration(r);
                readBorderCrossingRecord(r, b);
            });
            break;
        case RtVuLoadUnloadRecord:
            appendRecords(d.vuLoadUnloadData, data, a, [](ByteReader &r, Gen2VuLoadUnloadRecord &l) {
                r.readDateTime(l.timeStamp);
                l.operationType = r.readByte();
                l.cardNumberAndGenDriverSlot = readFullCardNumberAndGeneration(r);
                l.cardNumberAndGenCodriverSlot = readFullCardNumberAndGeneration(r);
                readGnssPlaceAuthRecord(r, l.gnssPlaceAuthRecord);
                l.vehicleOdometerValue = r.readOdometer();
            });
            break;
        default:
            break;
        }
    });
}

// ---- Events and Faults ----------------------------------------------------

void decodeEventsFaults(const QByteArray &data, quint8 trep, Gen2VuEventsFaults &e)
{
    e.trep = trep;
    forEachArray(data, [&](const Gen2RecordArray &a) {
        switch (a.recordType) {
        case RtVuFaultRecord:
            appendRecords(e.vuFaults, data, a, [](ByteReader &r, Gen2VuFaultRecord &f) {
                f.faultType = r.readByte();
                f.faultRecordPurpose = r.readByte();
                r.readDateTime(f.faultBeginTime);
                r.readDateTime(f.faultEndTime);
                f.cardNumberAndGenDriverSlotBegin = readFullCardNumberAndGeneration(r);
                f.cardNumberAndGenCodriverSlotBegin = readFullCardNumberAndGeneration(r);
                f.cardNumberAndGenDriverSlotEnd = readFullCardNumberAndGeneration(r);
                f.cardNumberAndGenCodriverSlotEnd = readFullCardNumberAndGeneration(r);
                f.manufacturerSpecificEventFaultData = r.readByte();
            });
            break;
        case RtVuEventRecord:
            appendRecords(e.vuEvents, data, a, [](ByteReader &r, Gen2VuEventRecord &v) {
                v.eventType = r.readByte();
                v.eventRecordPurpose = r.readByte();
                r.readDateTime(v.eventBeginTime);
                r.readDateTime(v.eventEndTime);
                v.cardNumberAndGenDriverSlotBegin = readFullCardNumberAndGeneration(r);
                v.cardNumberAndGenCodriverSlotBegin = readFullCardNumberAndGeneration(r);
                v.cardNumberAndGenDriverSlotEnd = readFullCardNumberAndGeneration(r);
                v.cardNumberAndGenCodriverSlotEnd = readFullCardNumberAndGeneration(r);
                v.similarEventsNumber = r.readByte();
                v.manufacturerSpecificEventFaultData = r.readByte();
            });
            break;
        case RtVuOverSpeedingControlData:
            forEachRecord(data, a, [&](ByteReader &r) {
                e.lastOverspeedControlTime = readTimeOrNull(r);
                e.firstOverspeedSince = readTimeOrNull(r);
                e.numberOfOverspeedSince = r.readByte();
            });
            break;
        case RtVuOverSpeedingEventRecord:
            appendRecords(e.vuOverSpeedingEvents, data, a, [](ByteReader &r, Gen2VuOverSpeedingEventRecord &v) {
                v.eventType = r.readByte();
                v.eventRecordPurpose = r.readByte();
                r.readDateTime(v.eventBeginTime);
                r.readDateTime(v.eventEndTime);
                v.maxSpeedValue = r.readByte();
                v.averageSpeedValue = r.readByte();
                v.cardNumberAndGenDriverSlotBegin = readFullCardNumberAndGeneration(r);
                v.similarEventsNumber = r.readByte();
            });
            break;
        case RtVuTimeAdjustmentRecord:
            appendRecords(e.vuTimeAdjustments, data, a, [](ByteReader &r, Gen2VuTimeAdjustmentRecord &t) {
                r.readDateTime(t.oldTimeValue);
                r.readDateTime(t.newTimeValue);
                t.workshopName = r.readCodePageText(36);
                t.workshopAddress = r.readCodePageText(36);
                t.workshopCardNumberAndGeneration = readFullCardNumberAndGeneration(r);
            });
            break;
        default:
            break;
        }
    });
    e.absent = false;
}

// ---- Detailed Speed -------------------------------------------------------

void decodeDetailedSpeed(const QByteArray &data, Gen2VuDetailedSpeedData &s)
{
    forEachArray(data, [&](const Gen2RecordArray &a) {
        // A block holds the speeds of one minute, second by second: a record
        // too short for its 60 values is no speed block.
        if (a.recordType != RtVuDetailedSpeedBlock || a.recordSize < 4 + 60)
            return;
        appendRecords(s.speedBlocks, data, a, [](ByteReader &r, VuDetailedSpeedBlock &b) {
            r.readDateTime(b.speedBlockBeginDate);
            b.speedsPerSecond = r.readRawBytes(60);
        });
    });
    s.absent = false;
}

// ---- Technical Data -------------------------------------------------------

Gen2SensorRecord readSensor(ByteReader &r)
{
    Gen2SensorRecord s;
    s.sensorSerialNumber = r.readHexText(8);
    s.sensorApprovalNumber = r.readRawText(16);
    s.pairingOrCouplingDate = readTimeOrNull(r);
    return s;
}

Gen2VuCalibrationRecord readCalibration(ByteReader &r, bool v2)
{
    Gen2VuCalibrationRecord g;
    VuCalibrationRecord &c = g.calibration;
    c.calibrationPurpose = r.readByte();
    c.workshopName = r.readCodePageText(36);
    c.workshopAddress = r.readCodePageText(36);
    c.workshopCardNumber = r.readFullCardNumber();
    c.workshopCardExpiryDate = readTimeOrNull(r);
    c.vehicleIdentificationNumber = readVehicleIdentificationNumber(r);
    c.vehicleRegistrationIdentification = r.readVehicleRegistration();
    c.wVehicleCharacteristicConstant = r.readWord();
    c.kConstantOfRecordingEquipment = r.readWord();
    c.lTyreCircumference = r.readWord();
    c.tyreSize = r.readFixedText(15);
    c.authorisedSpeed = r.readByte();
    c.oldOdometerValue = r.readOdometer();
    c.newOdometerValue = r.readOdometer();
    c.oldTimeValue = readTimeOrNull(r);
    c.newTimeValue = readTimeOrNull(r);
    c.nextCalibrationDate = readTimeOrNull(r);
    // The second-generation additions, as far as the record holds them
    // (units in the field write shorter and longer records).
    if (r.atEnd())
        return g;
    g.sensorSerialNumber = r.readHexText(8);
    g.sensorGNSSSerialNumber = r.readHexText(8);
    g.rcmSerialNumber = r.readHexText(8);
    for (int i = 0; i < 5 && r.remaining() >= 9; ++i) {
        SealRecord s;
        s.equipmentType = r.readByte();
        s.extendedSealIdentifier = r.readHexText(8);
        g.sealDataVu.append(std::move(s));
    }
    if (v2 && g.sealDataVu.size() == 5 && !r.atEnd()) {
        g.byDefaultLoadType = r.readByte();
        g.calibrationCountry = r.readByte();
        g.calibrationCountryTimestamp = readTimeOrNull(r);
    }
    return g;
}

void decodeTechnicalData(const QByteArray &data, quint8 trep, Gen2VuTechnicalData &t)
{
    t.trep = trep;
    const bool v2 = isV2(trep);
    forEachArray(data, [&](const Gen2RecordArray &a) {
        switch (a.recordType) {
        case RtVuIdentification:
            forEachRecord(data, a, [&](ByteReader &r) {
                Gen2VuIdentification &id = t.vuIdentification;
                id.vuManufacturerName = r.readCodePageText(36);
                id.vuManufacturerAddress = r.readCodePageText(36);
                id.vuPartNumber = r.readFixedText(16);
                id.vuSerialNumber = r.readHexText(8);
                id.vuSoftwareVersion = r.readRawText(4);
                id.vuSoftInstallationDate = readTimeOrNull(r);
                id.vuManufacturingDate = readTimeOrNull(r);
                id.vuApprovalNumber = r.readRawText(16);
                id.vuGeneration = r.readByte();
                id.vuAbility = r.readByte();
                if (v2)
                    id.vuDigitalMapVersion = r.readRawText(12);
            });
            break;
        case RtSensorPairedRecord:
            appendRecords(t.sensorsPaired, data, a, readSensor);
            break;
        case RtSensorPaired: // the first-generation layout: an 8-byte approval number
            appendRecords(t.sensorsPaired, data, a, [](ByteReader &r, Gen2SensorRecord &s) {
                s.sensorSerialNumber = r.readHexText(8);
                s.sensorApprovalNumber = r.readRawText(8);
                r.readDateTime(s.pairingOrCouplingDate);
            });
            break;
        case RtSensorExternalGNSSCoupledRecord:
            appendRecords(t.sensorsExternalGNSSCoupled, data, a, readSensor);
            break;
        case RtVuCalibrationRecord:
            appendRecords(t.vuCalibrations, data, a, [v2](ByteReader &r) { return readCalibration(r, v2); });
            break;
        case RtVuCardRecord:
            appendRecords(t.vuCards, data, a, [](ByteReader &r, Gen2VuCardRecord &c) {
                c.cardNumberAndGenerationInformation = readFullCardNumberAndGeneration(r);
                c.cardExtendedSerialNumber = r.readExtendedSerialNumber();
                c.cardStructureVersion = r.readWord();
                c.cardNumber = r.readFixedText(16);
            });
            break;
        case RtVuITSConsentRecord:
            appendRecords(t.itsConsents, data, a, [](ByteReader &r, Gen2VuITSConsentRecord &c) {
                c.cardNumberAndGen = readFullCardNumberAndGeneration(r);
                c.consent = r.readByte() != 0;
            });
            break;
        case RtVuPowerSupplyInterruptionRecord:
            appendRecords(t.powerSupplyInterruptions, data, a,
                          [](ByteReader &r, Gen2VuPowerSupplyInterruptionRecord &p) {
                              p.eventType = r.readByte();
                              p.eventRecordPurpose = r.readByte();
                              r.readDateTime(p.eventBeginTime);
                              r.readDateTime(p.eventEndTime);
                              p.cardNumberAndGenDriverSlotBegin = readFullCardNumberAndGeneration(r);
                              p.cardNumberAndGenDriverSlotEnd = readFullCardNumberAndGeneration(r);
                              p.cardNumberAndGenCodriverSlotBegin = readFullCardNumberAndGeneration(r);
                              p.cardNumberAndGenCodriverSlotEnd = readFullCardNumberAndGeneration(r);
                              p.similarEventsNumber = r.readByte();
                          });
            break;
        default:
            break;
        }
    });
    t.absent = false;
}

} // namespace

int vuTrepGeneration(quint8 trep)
{
    switch (trep) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        return 1;
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
        return 2;
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x35:
        return 3;
    default:
        return 0;
    }
}

qint64 DownloadDecoder::gen2VuBlockLength(ByteReader &reader, qint64 *signatureArrayOffset)
{
    const qint64 p = reader.pos();
    qint64 result = -2;
    while (reader.remaining() >= 5) {
        const qint64 arrayStart = reader.pos();
        const quint8 type = reader.readByte();
        const qint64 size = reader.readWord();
        const qint64 count = reader.readWord();
        if (size * count > reader.remaining())
            break;
        reader.skip(size * count);
        if (type == RtSignature) {
            if (signatureArrayOffset)
                *signatureArrayOffset = arrayStart - p;
            result = reader.pos() - p;
            break;
        }
    }
    reader.setPos(p);
    return result;
}

QList<ImageRange> DownloadDecoder::gen2SignedRanges(ByteReader &reader, qint64 length, bool overview)
{
    // The overview's signature leaves out the certificates it is checked with.
    QList<ImageRange> ranges;
    const qint64 p = reader.pos();
    const qint64 end = p + length;
    while (reader.pos() + 5 <= end) {
        const qint64 start = reader.pos();
        const quint8 type = reader.readByte();
        const qint64 size = reader.readWord();
        const qint64 count = reader.readWord();
        reader.skip(size * count);
        if (overview && (type == RtMemberStateCertificate || type == RtVuCertificate))
            continue;
        const qint64 bytes = reader.pos() - start;
        if (!ranges.isEmpty() && ranges.last().offset + ranges.last().length == start)
            ranges.last().length += bytes;
        else
            ranges.append({start, bytes});
    }
    reader.setPos(p);
    return ranges;
}

QList<ImageRange> VuTransferBlock::signedRanges() const
{
    if (vuTrepGeneration(trep) < 2)
        return {};
    // The data are the block's bytes of the image from dataOffset on.
    ByteReader r(data);
    QList<ImageRange> ranges = DownloadDecoder::gen2SignedRanges(r, data.size(), (trep & 0x0F) == 0x01);
    for (ImageRange &range : ranges)
        range.offset += dataOffset;
    return ranges;
}

void DownloadDecoder::resetGen2VuSections()
{
    interfaceVersion = VuDownloadInterfaceVersion();
    gen2Overview = Gen2VuOverview();
    gen2Activities.clear();
    gen2EventsFaults = Gen2VuEventsFaults();
    gen2DetailedSpeed = Gen2VuDetailedSpeedData();
    gen2TechnicalData = Gen2VuTechnicalData();
}

void DownloadDecoder::decodeGen2Vu()
{
    gen2Activities.reserve(std::count_if(vuBlocks.cbegin(), vuBlocks.cend(),
                                         [](const VuTransferBlock &b) { return b.trep == 0x22 || b.trep == 0x32; }));
    for (const VuTransferBlock &b : std::as_const(vuBlocks)) {
        switch (b.trep) {
        case 0x00: {
            ByteReader r(b.data);
            interfaceVersion.generation = r.readByte();
            interfaceVersion.version = r.readByte();
            interfaceVersion.absent = false;
            break;
        }
        case 0x21:
        case 0x31:
            gen2Overview = Gen2VuOverview();
            decodeOverview(b.data, b.trep, gen2Overview);
            break;
        case 0x22:
        case 0x32:
            decodeActivities(b.data, b.trep, gen2Activities.emplaceBack());
            break;
        case 0x23:
        case 0x33:
            gen2EventsFaults = Gen2VuEventsFaults();
            decodeEventsFaults(b.data, b.trep, gen2EventsFaults);
            break;
        case 0x24:
            gen2DetailedSpeed = Gen2VuDetailedSpeedData();
            decodeDetailedSpeed(b.data, gen2DetailedSpeed);
            break;
        case 0x25:
        case 0x35:
            gen2TechnicalData = Gen2VuTechnicalData();
            decodeTechnicalData(b.data, b.trep, gen2TechnicalData);
            break;
        default:
            break;
        }
    }
}
