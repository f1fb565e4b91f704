#pragma once

// Decoded transfer blocks of a first-generation vehicle-unit download (Annex
// 1B, Appendix 7). Every counted record is kept, in image order; the counts
// are stored as read next to their lists, which hold exactly that many entries.
// A TimeReal that is not set (0 or FF FF FF FF) is a null date-time; an
// odometer of FF FF FF (16777215) is not set (tachovalues.h).

#include "tachotypes.h"

struct CompanyLocksRecord
{
    QDateTime lockInTime;
    QDateTime lockOutTime;
    QString companyName;
    QString companyAddress;
    FullCardNumber companyCardNumber;
};

struct ControlActivityRecord
{
    quint8 controlType = 0;
    QDateTime controlTime;
    FullCardNumber controlCardNumber;
    QDateTime downloadPeriodBeginTime;
    QDateTime downloadPeriodEndTime;
};

// Overview (TREP 0x01).
struct VuOverview
{
    bool absent = true;
    Certificate memberStateCertificate;
    Certificate vuCertificate;
    QString vehicleIdentificationNumber;
    VehicleRegistrationIdentification vehicleRegistrationIdentification;
    QDateTime currentDateTime;
    QDateTime minDownloadableTime;
    QDateTime maxDownloadableTime;
    quint8 cardSlotsStatus = 0;
    QDateTime downloadingTime;
    FullCardNumber fullCardNumber;
    QString companyOrWorkshopName;
    quint8 noOfLocks = 0;
    QList<CompanyLocksRecord> companyLocks;
    quint8 noOfControls = 0;
    QList<ControlActivityRecord> controls;
};

// One card insertion and withdrawal.
struct VuCardIWRecord
{
    CardHolderName cardHolderName;
    FullCardNumber fullCardNumber;
    QDateTime cardExpiryDate;
    QDateTime cardInsertionTime;
    quint32 vehicleOdometerValueAtInsertion = 0;
    quint8 cardSlotNumber = 0; // 0 driver slot, 1 co-driver slot
    QDateTime cardWithdrawalTime;
    quint32 vehicleOdometerValueAtWithdrawal = 0;
    VehicleRegistrationIdentification previousVehicleRegistration;
    QDateTime previousCardWithdrawalTime;
    quint8 manualInputFlag = 0;
    int humanId = 0; // not in the image; kept by the importer
};

struct VuPlaceDailyWorkPeriodRecord
{
    FullCardNumber fullCardNumber;
    PlaceRecord placeRecord;
};

// Activities (TREP 0x02), one per downloaded day.
struct VuActivities
{
    QDateTime timeReal; // as stamped; the day is vuActivityDay(timeReal)
    quint32 odometerValueMidnight = 0;
    quint16 noOfVuCardIWRecords = 0;
    QList<VuCardIWRecord> vuCardIWData;
    quint16 noOfActivityChanges = 0;
    QList<ActivityChangeInfo> vuActivityDailyData;
    quint8 noOfPlaceRecords = 0;
    QList<VuPlaceDailyWorkPeriodRecord> vuPlaceDailyWorkPeriodData;
    quint16 noOfSpecificConditionRecords = 0;
    QList<SpecificConditionRecord> vuSpecificConditionData;
};

struct VuFaultRecord
{
    quint8 faultType = 0;
    quint8 faultRecordPurpose = 0;
    QDateTime faultBeginTime;
    QDateTime faultEndTime;
    FullCardNumber cardNumberDriverSlotBegin;
    FullCardNumber cardNumberCodriverSlotBegin;
    FullCardNumber cardNumberDriverSlotEnd;
    FullCardNumber cardNumberCodriverSlotEnd;
};

struct VuEventRecord
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    FullCardNumber cardNumberDriverSlotBegin;
    FullCardNumber cardNumberCodriverSlotBegin;
    FullCardNumber cardNumberDriverSlotEnd;
    FullCardNumber cardNumberCodriverSlotEnd;
    quint8 similarEventsNumber = 0;
};

struct VuOverSpeedingEventRecord
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    quint8 maxSpeedValue = 0;     // km/h
    quint8 averageSpeedValue = 0; // km/h
    FullCardNumber cardNumberDriverSlotBegin;
    quint8 similarEventsNumber = 0;
};

struct VuTimeAdjustmentRecord
{
    QDateTime oldTimeValue;
    QDateTime newTimeValue;
    QString workshopName;
    QString workshopAddress;
    FullCardNumber workshopCardNumber;
};

// Events and Faults (TREP 0x03).
struct VuEventsFaults
{
    bool absent = true;
    quint16 noOfVuFaults = 0; // one byte here; wider for second-generation lists
    QList<VuFaultRecord> vuFaults;
    quint16 noOfVuEvents = 0; // one byte here; wider for second-generation lists
    QList<VuEventRecord> vuEvents;
    QDateTime lastOverspeedControlTime;
    QDateTime firstOverspeedSince;
    quint8 numberOfOverspeedSince = 0;
    quint8 noOfVuOverSpeedingEvents = 0;
    QList<VuOverSpeedingEventRecord> vuOverSpeedingEvents;
    quint8 noOfVuTimeAdjRecords = 0;
    QList<VuTimeAdjustmentRecord> vuTimeAdjustments;
};

struct VuDetailedSpeedBlock
{
    QDateTime speedBlockBeginDate; // the minute the block starts
    QByteArray speedsPerSecond;    // 60 bytes, km/h per second, first second first
};

// Detailed Speed (TREP 0x04).
struct VuDetailedSpeedData
{
    bool absent = true;
    quint16 noOfSpeedBlocks = 0;
    QList<VuDetailedSpeedBlock> speedBlocks;
};

struct VuIdentification
{
    QString vuManufacturerName;
    QString vuManufacturerAddress;
    QString vuPartNumber;
    QString vuSerialNumber; // 16 upper-case hexadecimal digits
    QString vuSoftwareVersion;
    QDateTime vuSoftInstallationDate;
    QDateTime vuManufacturingDate;
    QString vuApprovalNumber;
};

struct SensorPaired
{
    QString sensorSerialNumber; // upper-case hexadecimal digits
    QString sensorApprovalNumber;
    QDateTime sensorPairingDateFirst;
};

struct VuCalibrationRecord
{
    quint8 calibrationPurpose = 0;
    QString workshopName;
    QString workshopAddress;
    FullCardNumber workshopCardNumber;
    QDateTime workshopCardExpiryDate;
    QString vehicleIdentificationNumber;
    VehicleRegistrationIdentification vehicleRegistrationIdentification;
    quint16 wVehicleCharacteristicConstant = 0;
    quint16 kConstantOfRecordingEquipment = 0;
    quint16 lTyreCircumference = 0;
    QString tyreSize;
    quint8 authorisedSpeed = 0; // km/h
    quint32 oldOdometerValue = 0;
    quint32 newOdometerValue = 0;
    QDateTime oldTimeValue;
    QDateTime newTimeValue;
    QDateTime nextCalibrationDate;
};

// Technical Data (TREP 0x05).
struct VuTechnicalData
{
    bool absent = true;
    VuIdentification vuIdentification;
    SensorPaired sensorPaired;
    quint16 noOfVuCalibrationRecords = 0; // one byte here; wider for second-generation lists
    QList<VuCalibrationRecord> vuCalibrations;
};
