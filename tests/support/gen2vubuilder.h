// Second-generation and version 2 vehicle-unit downloads for tests, fuzz seeds and benchmarks
// (Regulation (EU) 2016/799, Annex IC, Appendix 7, 2.2.6, with the data elements of Appendix 1;
// version 2: Regulation (EU) 2021/1228).
//
// A block is 0x76, the TREP, then record arrays: RecordType (1 byte), recordSize (2), noOfRecords
// (2), the records; the last array is the signature (RecordType 0x08). The builder writes each
// record with its known layout and then cuts or pads it (0x00) to the array's record size, so a
// test can write the record sizes real units write (Gen2VuDownload::recordSize).
//
//   ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(true);   // version 2, 28 days
//   vu.recordSize[ib::Gen2RtVuCalibrationRecord] = 222;
//   QByteArray image = vu.image();
#pragma once

#include "imagebuilder.h"

#include <QMap>

#include <functional>

namespace imagebuilder {

enum Gen2RecordTypeCode : quint8
{
    Gen2RtActivityChangeInfo = 0x01,
    Gen2RtCardSlotsStatus = 0x02,
    Gen2RtCurrentDateTime = 0x03,
    Gen2RtMemberStateCertificate = 0x04,
    Gen2RtOdometerValueMidnight = 0x05,
    Gen2RtDateOfDayDownloaded = 0x06,
    Gen2RtSignature = 0x08,
    Gen2RtSpecificConditionRecord = 0x09,
    Gen2RtVehicleIdentificationNumber = 0x0A,
    Gen2RtVehicleRegistrationNumber = 0x0B,
    Gen2RtVuCalibrationRecord = 0x0C,
    Gen2RtVuCardIWRecord = 0x0D,
    Gen2RtVuCardRecord = 0x0E,
    Gen2RtVuCertificate = 0x0F,
    Gen2RtVuCompanyLocksRecord = 0x10,
    Gen2RtVuControlActivityRecord = 0x11,
    Gen2RtVuDetailedSpeedBlock = 0x12,
    Gen2RtVuDownloadablePeriod = 0x13,
    Gen2RtVuDownloadActivityData = 0x14,
    Gen2RtVuEventRecord = 0x15,
    Gen2RtVuGNSSADRecord = 0x16,
    Gen2RtVuITSConsentRecord = 0x17,
    Gen2RtVuFaultRecord = 0x18,
    Gen2RtVuIdentification = 0x19,
    Gen2RtVuOverSpeedingControlData = 0x1A,
    Gen2RtVuOverSpeedingEventRecord = 0x1B,
    Gen2RtVuPlaceDailyWorkPeriodRecord = 0x1C,
    Gen2RtVuTimeAdjustmentRecord = 0x1E,
    Gen2RtVuPowerSupplyInterruptionRecord = 0x1F,
    Gen2RtSensorPairedRecord = 0x20,
    Gen2RtSensorExternalGNSSCoupledRecord = 0x21,
    Gen2RtVuBorderCrossingRecord = 0x22,
    Gen2RtVuLoadUnloadRecord = 0x23,
    Gen2RtVehicleRegistrationIdentification = 0x24,
};

// One record array; every record is cut or padded with 0x00 to recordSize.
QByteArray recordArray(quint8 recordType, int recordSize, const QList<QByteArray> &records);
// 0x76, trep, the arrays, then a signature array of one record of signatureSize bytes.
QByteArray gen2VuBlock(quint8 trep, const QList<QByteArray> &arrays, int signatureSize = 64, int seed = 0);

struct FullCardNumberAndGeneration // 19 bytes
{
    FullCardNumber fullCardNumber;
    quint8 generation = 2;
    static FullCardNumberAndGeneration none() { return {FullCardNumber::none(), 0}; }
    void write(Writer &w) const;
};

// GNSSPlaceRecord (11 bytes) or, with the authentication status, GNSSPlaceAuthRecord (12).
struct GnssPlace
{
    quint32 timeStamp = 0;
    quint8 gnssAccuracy = 25;
    qint32 latitude = 52312; // +-DDMM.M x 10
    qint32 longitude = 13245;
    quint8 authenticationStatus = 1;
    void write(Writer &w, bool withAuthentication) const;
};

struct Gen2VuCardIWRecord // 131 bytes
{
    HolderName cardHolderName;
    FullCardNumberAndGeneration fullCardNumber;
    QDate cardExpiryDate = QDate(2029, 12, 31); // Datef
    quint32 cardInsertionTime = 0;
    quint32 vehicleOdometerValueAtInsertion = 0;
    quint8 cardSlotNumber = 0;
    quint32 cardWithdrawalTime = 0;
    quint32 vehicleOdometerValueAtWithdrawal = 0;
    VehicleRegistration previousVehicleRegistration;
    quint32 previousCardWithdrawalTime = 0;
    quint8 previousVuGeneration = 2;
    quint8 manualInputFlag = 0;
    void write(Writer &w) const;
};

struct Gen2VuPlaceRecord // 40 bytes, version 2: 41
{
    FullCardNumberAndGeneration fullCardNumber;
    PlaceRecord placeRecord;
    GnssPlace entryGnssPlace;
    void write(Writer &w, bool v2) const;
};

struct Gen2VuGnssAdRecord // 56 bytes, version 2: 57
{
    quint32 timeStamp = 0;
    FullCardNumberAndGeneration driver;
    FullCardNumberAndGeneration codriver = FullCardNumberAndGeneration::none();
    GnssPlace place;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w, bool v2) const;
};

struct Gen2VuBorderCrossingRecord // 55 bytes, version 2 only
{
    FullCardNumberAndGeneration driver;
    FullCardNumberAndGeneration codriver = FullCardNumberAndGeneration::none();
    quint8 countryLeft = 0x0D;
    quint8 countryEntered = 0x26;
    GnssPlace place; // its timeStamp is the time of the crossing
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const;
};

struct Gen2VuLoadUnloadRecord // 58 bytes, version 2 only
{
    quint32 timeStamp = 0;
    quint8 operationType = 1;
    FullCardNumberAndGeneration driver;
    FullCardNumberAndGeneration codriver = FullCardNumberAndGeneration::none();
    GnssPlace place;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const;
};

struct Gen2VuDay // one Activities block
{
    quint32 dateOfDayDownloaded = 0; // as the unit stamps it
    quint32 odometerValueMidnight = 0;
    QList<Gen2VuCardIWRecord> cardIW;
    QList<ActivityChange> changes;
    QList<Gen2VuPlaceRecord> places;
    QList<Gen2VuGnssAdRecord> gnssAD;
    QList<SpecificConditionRecord> conditions;
    QList<Gen2VuBorderCrossingRecord> borderCrossings; // version 2
    QList<Gen2VuLoadUnloadRecord> loadUnloads;         // version 2
};

struct Gen2VuEventFaultRecord // event 88 bytes, fault 87 bytes
{
    quint8 type = 0;
    quint8 purpose = 0;
    quint32 beginTime = 0;
    quint32 endTime = 0;
    FullCardNumberAndGeneration driverSlotBegin = FullCardNumberAndGeneration::none();
    FullCardNumberAndGeneration codriverSlotBegin = FullCardNumberAndGeneration::none();
    FullCardNumberAndGeneration driverSlotEnd = FullCardNumberAndGeneration::none();
    FullCardNumberAndGeneration codriverSlotEnd = FullCardNumberAndGeneration::none();
    quint8 similarEventsNumber = 0; // events only
    void write(Writer &w, bool event) const;
};

struct Gen2VuCalibrationRecord // 236 bytes, version 2: 242
{
    VuCalibrationRecord base; // the first-generation 167 bytes
    QByteArray sensorSerialNumber = QByteArray::fromHex("A1B2C3D4E5F60718");
    QByteArray sensorGNSSSerialNumber = QByteArray::fromHex("B1B2C3D4E5F60718");
    QByteArray rcmSerialNumber = QByteArray::fromHex("C1B2C3D4E5F60718");
    quint8 calibrationCountry = 0x0D;
    void write(Writer &w, bool v2) const;
};

struct Gen2VuDownload
{
    bool v2 = true;                    // TREPs 0x31..0x35 (detailed speed 0x24), else 0x21..0x25
    bool interfaceVersionBlock = true; // leading 0x76 0x00 block (version 2 only)
    // Overview
    QByteArray vehicleIdentificationNumber = "WDB9634031L654321";
    VehicleRegistration registration = {0x0D, Text("B-XY 2024")};
    quint32 currentDateTime = 0;
    quint32 minDownloadableTime = 0;
    quint32 maxDownloadableTime = 0;
    quint8 cardSlotsStatus = 0;
    quint32 downloadingTime = 0;
    FullCardNumberAndGeneration downloadCard = {{4, 0x0D, "D000000000000401"}, 2};
    Text companyOrWorkshopName = "Spedition Muster GmbH";
    QList<ControlActivityRecord> controls; // written with 19-byte card numbers
    // Activities
    QList<Gen2VuDay> days;
    // Events and Faults
    bool eventsFaults = true;
    QList<Gen2VuEventFaultRecord> events;
    QList<Gen2VuEventFaultRecord> faults;
    // Detailed Speed
    QList<VuDetailedSpeedBlock> speedBlocks; // no block when empty
    // Technical Data
    bool technicalData = true;
    QList<Gen2VuCalibrationRecord> calibrations;
    // Record sizes to write instead of the layout's (oversized or short records), by type.
    QMap<quint8, int> recordSize;
    int signatureSize = 64;
    // Arrays of a type no layout knows, put in front of every block's signature array.
    QByteArray extraArray;

    quint8 trep(int block) const; // 1 overview .. 5 technical data
    QList<QByteArray> blocks() const;
    QByteArray image() const;
};

// A download shaped like a real one: `days` days ending the day before downloadDay, each block
// stamped 23:59:59 of its day; two drivers (driver 1 alone, then the two as a crew with a change
// of driver and co-driver at noon of one day), GNSS accumulated driving places every three hours of
// driving, place records with their GNSS positions, one specific condition, a border crossing and a
// load/unload operation (version 2), one day of detailed speed, events and faults with the drivers'
// cards, and calibrations written as 252-byte records and signatures as 69-byte records.
Gen2VuDownload realShapedGen2VuDownload(bool v2, int days = 28, const QDate &downloadDay = QDate(2025, 3, 29));
// Card numbers of the two drivers of realShapedGen2VuDownload.
FullCardNumberAndGeneration gen2Driver(int which); // 1 or 2
HolderName gen2DriverName(int which);

// The first-generation download of the same facts (overview, days with their insertions,
// activity changes and conditions, events and faults, speed, calibrations), written by the
// first-generation builder: what a first-generation unit would have given.
VuDownload firstGenerationTwin(const Gen2VuDownload &vu);

} // namespace imagebuilder
