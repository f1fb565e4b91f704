#pragma once

// Decoded elementary files of a first-generation driver card (Annex 1B,
// Appendix 1). Each section has absent = true until its file was decoded; a
// section that was not decoded keeps numbers 0, texts empty and date-times null.
// A TimeReal that is not set (0 or FF FF FF FF) is a null date-time as well
// (tachovalues.h).

#include "tachotypes.h"

// EmbedderIcAssemblerId: the IC embedder (5 bytes).
struct EmbedderIcAssemblerId
{
    QString countryCode;                // 2 letters (ISO 3166)
    quint16 moduleEmbedder = 0;         // BCDString(SIZE(2)), the two bytes as stored
    quint8 manufacturerInformation = 0; // for the manufacturer's own use
};

// EF ICC (0x0002).
struct CardIccIdentification
{
    bool absent = true;
    quint8 clockStop = 0; // the clock stop mode of the card (Appendix 2), as stored
    ExtendedSerialNumber cardExtendedSerialNumber;
    QString cardApprovalNumber;
    quint8 cardPersonaliserID = 0;
    EmbedderIcAssemblerId embedderIcAssemblerId;
    quint16 icIdentifier = 0;
};

// EF IC (0x0005).
struct CardChipIdentification
{
    bool absent = true;
    quint32 icSerialNumber = 0;
    quint32 icManufacturingReferences = 0;
};

// EF Application_Identification (0x0501).
struct DriverCardApplicationIdentification
{
    bool absent = true;
    quint8 typeOfTachographCardId = 0;
    quint16 cardStructureVersion = 0;
    quint8 noOfEventsPerType = 0;
    quint8 noOfFaultsPerType = 0;
    quint16 activityStructureLength = 0;
    quint16 noOfCardVehicleRecords = 0;
    quint8 noOfCardPlaceRecords = 0;
};

// EF Identification (0x0520), first part. Its absent flag always equals
// that of DriverCardHolderIdentification (one file).
struct CardIdentification
{
    bool absent = true;
    quint8 cardIssuingMemberState = 0;
    CardNumber cardNumber;
    QString cardIssuingAuthorityName;
    QDateTime cardIssueDate;
    QDateTime cardValidityBegin;
    QDateTime cardExpiryDate;
};

// EF Identification (0x0520), second part.
struct DriverCardHolderIdentification
{
    bool absent = true;
    CardHolderName cardHolderName;
    QDate cardHolderBirthDate;
    QString cardHolderPreferredLanguage;
};

// EF Card_Download (0x050E).
struct CardDownload
{
    bool absent = true;
    QDateTime lastCardDownload;
};

// EF Driving_Licence_Info (0x0521).
struct CardDrivingLicenceInformation
{
    bool absent = true;
    QString drivingLicenceIssuingAuthority;
    quint8 drivingLicenceIssuingNation = 0;
    QString drivingLicenceNumber;
};

// One record of EF Events_Data (0x0502).
struct CardEventRecord
{
    quint8 eventType = 0;
    QDateTime eventBeginTime;
    QDateTime eventEndTime;
    VehicleRegistrationIdentification eventVehicleRegistration;
};

// One record of EF Faults_Data (0x0503).
struct CardFaultRecord
{
    quint8 faultType = 0;
    QDateTime faultBeginTime;
    QDateTime faultEndTime;
    VehicleRegistrationIdentification faultVehicleRegistration;
};

// One daily record of the activity buffer.
struct ActivityDailyRecord
{
    quint16 activityPreviousRecordLength = 0;
    quint16 activityRecordLength = 0;
    QDateTime activityRecordDate; // 00:00 UTC of the day
    quint16 activityDailyPresenceCounter = 0;
    quint16 activityDayDistance = 0; // km
    QList<ActivityChangeInfo> activityChangeInfo;
};

// Moved by its bytes when the list of days grows (its count is known only
// after the walk).
Q_DECLARE_TYPEINFO(ActivityDailyRecord, Q_RELOCATABLE_TYPE);

// EF Driver_Activity_Data (0x0504); records from the oldest day to the newest.
struct CardDriverActivity
{
    bool absent = true;
    quint16 activityPointerOldestDayRecord = 0;
    quint16 activityPointerNewestRecord = 0;
    QList<ActivityDailyRecord> records;
};

// One slot of EF Vehicles_Used. The slot of the vehicle in use at download
// time is open: vehicleLastUse null, vehicleOdometerEnd 16777215 (not set).
struct CardVehicleRecord
{
    quint32 vehicleOdometerBegin = 0;
    quint32 vehicleOdometerEnd = 0;
    QDateTime vehicleFirstUse;
    QDateTime vehicleLastUse; // null while the vehicle is in use
    bool open() const { return !vehicleLastUse.isValid(); }
    VehicleRegistrationIdentification vehicleRegistration;
    quint16 vuDataBlockCounter = 0;
    int unitId = 0; // not in the image; kept by the importer
};

// EF Vehicles_Used (0x0505); records from the oldest slot to the newest.
struct CardVehiclesUsed
{
    bool absent = true;
    quint16 vehiclePointerNewestRecord = 0;
    QList<CardVehicleRecord> records;
};

// EF Places (0x0506); records from the oldest slot to the newest.
struct CardPlaceDailyWorkPeriod
{
    bool absent = true;
    quint8 placePointerNewestRecord = 0;
    QList<PlaceRecord> records;
};

// EF Current_Usage (0x0507).
struct CardCurrentUse
{
    bool absent = true;
    QDateTime sessionOpenTime;
    VehicleRegistrationIdentification sessionOpenVehicle;
};

// EF Control_Activity_Data (0x0508).
struct CardControlActivityDataRecord
{
    bool absent = true;
    quint8 controlType = 0;
    QDateTime controlTime;
    FullCardNumber controlCardNumber;
    VehicleRegistrationIdentification controlVehicleRegistration;
    QDateTime controlDownloadPeriodBegin;
    QDateTime controlDownloadPeriodEnd;
};
