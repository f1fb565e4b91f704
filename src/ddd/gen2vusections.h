#pragma once

// Decoded transfer blocks of a second-generation vehicle-unit download
// (Regulation (EU) 2016/799, Annex IC, Appendix 7, 2.2.6, with the data
// elements of Appendix 1) and of version 2 (Regulation (EU) 2021/1228).
//
// After 0x76 and the TREP every element of a block is a record array: a
// RecordType byte, the size of one record (2 bytes), the number of records
// (2 bytes), then the records. Each array is walked by its header: an array
// of an unknown type is skipped by its size, a record longer than the layout
// known here gives its known fields and the rest is skipped, a shorter one
// gives what it holds (missing fields zero or blank). Every block ends with a
// signature array (RecordType 0x08).

#include "gen2types.h"
#include "tachotypes.h"
#include "vusections.h"

#include <QByteArray>
#include <QList>

// RecordType values (Annex IC, Appendix 1, 2.120; 0x22 to 0x24: version 2).
enum Gen2RecordType : quint8
{
    RtActivityChangeInfo = 0x01,
    RtCardSlotsStatus = 0x02,
    RtCurrentDateTime = 0x03,
    RtMemberStateCertificate = 0x04,
    RtOdometerValueMidnight = 0x05,
    RtDateOfDayDownloaded = 0x06,
    RtSensorPaired = 0x07,
    RtSignature = 0x08,
    RtSpecificConditionRecord = 0x09,
    RtVehicleIdentificationNumber = 0x0A,
    RtVehicleRegistrationNumber = 0x0B,
    RtVuCalibrationRecord = 0x0C,
    RtVuCardIWRecord = 0x0D,
    RtVuCardRecord = 0x0E,
    RtVuCertificate = 0x0F,
    RtVuCompanyLocksRecord = 0x10,
    RtVuControlActivityRecord = 0x11,
    RtVuDetailedSpeedBlock = 0x12,
    RtVuDownloadablePeriod = 0x13,
    RtVuDownloadActivityData = 0x14,
    RtVuEventRecord = 0x15,
    RtVuGNSSADRecord = 0x16,
    RtVuITSConsentRecord = 0x17,
    RtVuFaultRecord = 0x18,
    RtVuIdentification = 0x19,
    RtVuOverSpeedingControlData = 0x1A,
    RtVuOverSpeedingEventRecord = 0x1B,
    RtVuPlaceDailyWorkPeriodRecord = 0x1C,
    RtVuTimeAdjustmentGNSSRecord = 0x1D,
    RtVuTimeAdjustmentRecord = 0x1E,
    RtVuPowerSupplyInterruptionRecord = 0x1F,
    RtSensorPairedRecord = 0x20,
    RtSensorExternalGNSSCoupledRecord = 0x21,
    RtVuBorderCrossingRecord = 0x22,
    RtVuLoadUnloadRecord = 0x23,
    RtVehicleRegistrationIdentification = 0x24,
};

// The generation of a transfer block: 1 first generation (0x01 to 0x05),
// 2 second generation (0x21 to 0x25), 3 second generation version 2 (0x31,
// 0x32, 0x33, 0x35; detailed speed stays 0x24), 0 for any other TREP.
int vuTrepGeneration(quint8 trep);

// A record array as found in a block: where its records lie in the block
// data. Used by the length walk and by the section decoders alike.
struct Gen2RecordArray
{
    quint8 recordType = 0;
    quint16 recordSize = 0;
    quint16 noOfRecords = 0;
    qint64 offset = 0; // of the first record, in the block data
};

// The download interface version (TREP 0x00; version 2: DownloadInterfaceVersion,
// Annex IC, Appendix 1, 2.60a): generation and version, e.g. 02 02.
struct VuDownloadInterfaceVersion
{
    bool absent = true;
    quint8 generation = 0;
    quint8 version = 0;
};

struct Gen2VuDownloadActivityData
{
    QDateTime downloadingTime;
    FullCardNumberAndGeneration fullCardNumberAndGeneration;
    QString companyOrWorkshopName;
};

struct Gen2VuCompanyLocksRecord
{
    QDateTime lockInTime;
    QDateTime lockOutTime;
    QString companyName;
    QString companyAddress;
    FullCardNumberAndGeneration companyCardNumberAndGeneration;
};

struct Gen2VuControlActivityRecord
{
    quint8 controlType = 0;
    QDateTime controlTime;
    FullCardNumberAndGeneration controlCardNumberAndGeneration;
    QDateTime downloadPeriodBeginTime;
    QDateTime downloadPeriodEndTime;
};

// Overview (TREP 0x21, version 2: 0x31).
struct Gen2VuOverview
{
    bool absent = true;
    quint8 trep = 0;
    QByteArray memberStateCertificate; // as stored
    QByteArray vuCertificate;          // as stored
    QString vehicleIdentificationNumber;
    // Version 2 records VehicleRegistrationIdentification (nation and
    // number); the second generation and units that write 14-byte records
    // only the VehicleRegistrationNumber (nation 0).
    VehicleRegistrationIdentification vehicleRegistrationIdentification;
    QDateTime currentDateTime;
    QDateTime minDownloadableTime;
    QDateTime maxDownloadableTime;
    quint8 cardSlotsStatus = 0;
    QList<Gen2VuDownloadActivityData> downloadActivityData; // normally one
    QList<Gen2VuCompanyLocksRecord> companyLocks;
    QList<Gen2VuControlActivityRecord> controls;
};

struct Gen2VuCardIWRecord
{
    CardHolderName cardHolderName;
    FullCardNumberAndGeneration fullCardNumberAndGeneration;
    QDate cardExpiryDate;
    QDateTime cardInsertionTime;
    quint32 vehicleOdometerValueAtInsertion = 0;
    quint8 cardSlotNumber = 0; // 0 driver slot, 1 co-driver slot
    QDateTime cardWithdrawalTime;
    quint32 vehicleOdometerValueAtWithdrawal = 0;
    // previousVehicleInfo
    VehicleRegistrationIdentification previousVehicleRegistration;
    QDateTime previousCardWithdrawalTime;
    quint8 previousVuGeneration = 0;
    quint8 manualInputFlag = 0;
};

struct Gen2VuPlaceDailyWorkPeriodRecord
{
    FullCardNumberAndGeneration fullCardNumberAndGeneration;
    // PlaceRecord with its GNSS place; the authenticationStatus (version 2:
    // PlaceAuthRecord) stays 0 in a second-generation block.
    PlaceAuthRecord placeRecord;
};

// VuGNSSADRecord: the position of the vehicle when the accumulated driving
// time reaches a multiple of three hours.
struct Gen2VuGNSSADRecord
{
    QDateTime timeStamp;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlot;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlot;
    GNSSPlaceAuthRecord gnssPlaceRecord; // authenticationStatus: version 2 only
    quint32 vehicleOdometerValue = 0;
};

// Version 2.
// The timeStamp of its gnssPlaceAuthRecord is the time of the crossing.
struct Gen2VuBorderCrossingRecord : BorderCrossingRecord
{
    FullCardNumberAndGeneration cardNumberAndGenDriverSlot;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlot;
};

// Version 2. operationType: 1 load, 2 unload, 3 simultaneous.
struct Gen2VuLoadUnloadRecord : LoadUnloadRecord
{
    FullCardNumberAndGeneration cardNumberAndGenDriverSlot;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlot;
};

// Activities (TREP 0x22, version 2: 0x32), one per downloaded day.
struct Gen2VuActivities
{
    quint8 trep = 0;
    QDateTime dateOfDayDownloaded; // as stamped (often 23:59:59 of the day)
    quint32 odometerValueMidnight = 0;
    QList<Gen2VuCardIWRecord> vuCardIWData;
    QList<ActivityChangeInfo> vuActivityDailyData;
    QList<Gen2VuPlaceDailyWorkPeriodRecord> vuPlaceDailyWorkPeriodData;
    QList<Gen2VuGNSSADRecord> vuGNSSADData;
    QList<SpecificConditionRecord> vuSpecificConditionData;
    QList<Gen2VuBorderCrossingRecord> vuBorderCrossingData; // version 2
    QList<Gen2VuLoadUnloadRecord> vuLoadUnloadData;         // version 2
};

struct Gen2VuFaultRecord
{
    quint8 faultType = 0;
    quint8 faultRecordPurpose = 0;
    QDateTime faultBeginTime;
    QDateTime faultEndTime;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotEnd;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotEnd;
    quint8 manufacturerSpecificEventFaultData = 0;
};

struct Gen2VuEventRecord
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotEnd;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotEnd;
    quint8 similarEventsNumber = 0;
    quint8 manufacturerSpecificEventFaultData = 0;
};

struct Gen2VuOverSpeedingEventRecord
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    quint8 maxSpeedValue = 0;     // km/h
    quint8 averageSpeedValue = 0; // km/h
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotBegin;
    quint8 similarEventsNumber = 0;
};

struct Gen2VuTimeAdjustmentRecord
{
    QDateTime oldTimeValue;
    QDateTime newTimeValue;
    QString workshopName;
    QString workshopAddress;
    FullCardNumberAndGeneration workshopCardNumberAndGeneration;
};

// Events and Faults (TREP 0x23, version 2: 0x33).
struct Gen2VuEventsFaults
{
    bool absent = true;
    quint8 trep = 0;
    QList<Gen2VuFaultRecord> vuFaults;
    QList<Gen2VuEventRecord> vuEvents;
    QDateTime lastOverspeedControlTime;
    QDateTime firstOverspeedSince;
    quint8 numberOfOverspeedSince = 0;
    QList<Gen2VuOverSpeedingEventRecord> vuOverSpeedingEvents;
    QList<Gen2VuTimeAdjustmentRecord> vuTimeAdjustments;
};

// Detailed Speed (TREP 0x24 in both versions).
struct Gen2VuDetailedSpeedData
{
    bool absent = true;
    QList<VuDetailedSpeedBlock> speedBlocks;
};

struct Gen2VuIdentification
{
    QString vuManufacturerName;
    QString vuManufacturerAddress;
    QString vuPartNumber;
    QString vuSerialNumber; // 16 upper-case hexadecimal digits
    QString vuSoftwareVersion;
    QDateTime vuSoftInstallationDate;
    QDateTime vuManufacturingDate;
    QString vuApprovalNumber;
    quint8 vuGeneration = 0;
    quint8 vuAbility = 0;
    QString vuDigitalMapVersion; // version 2
};

// SensorPairedRecord and SensorExternalGNSSCoupledRecord.
struct Gen2SensorRecord
{
    QString sensorSerialNumber; // 16 upper-case hexadecimal digits
    QString sensorApprovalNumber;
    QDateTime pairingOrCouplingDate;
};

struct SealRecord
{
    quint8 equipmentType = 0;
    QString extendedSealIdentifier; // 16 upper-case hexadecimal digits
};

struct Gen2VuCalibrationRecord
{
    VuCalibrationRecord calibration; // the first-generation fields
    QString sensorSerialNumber;
    QString sensorGNSSSerialNumber;
    QString rcmSerialNumber;
    QList<SealRecord> sealDataVu; // five seals
    // Version 2.
    quint8 byDefaultLoadType = 0;
    quint8 calibrationCountry = 0;
    QDateTime calibrationCountryTimestamp;
};

struct Gen2VuCardRecord
{
    FullCardNumberAndGeneration cardNumberAndGenerationInformation;
    ExtendedSerialNumber cardExtendedSerialNumber;
    quint16 cardStructureVersion = 0;
    QString cardNumber;
};

struct Gen2VuITSConsentRecord
{
    FullCardNumberAndGeneration cardNumberAndGen;
    bool consent = false;
};

struct Gen2VuPowerSupplyInterruptionRecord
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenDriverSlotEnd;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotBegin;
    FullCardNumberAndGeneration cardNumberAndGenCodriverSlotEnd;
    quint8 similarEventsNumber = 0;
};

// Technical Data (TREP 0x25, version 2: 0x35).
struct Gen2VuTechnicalData
{
    bool absent = true;
    quint8 trep = 0;
    Gen2VuIdentification vuIdentification;
    QList<Gen2SensorRecord> sensorsPaired;
    QList<Gen2SensorRecord> sensorsExternalGNSSCoupled;
    QList<Gen2VuCalibrationRecord> vuCalibrations;
    QList<Gen2VuCardRecord> vuCards;
    QList<Gen2VuITSConsentRecord> itsConsents;
    QList<Gen2VuPowerSupplyInterruptionRecord> powerSupplyInterruptions;
};
