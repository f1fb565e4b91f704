#pragma once

// Decoded elementary files of the second-generation application of a driver
// card (DF Tachograph_G2; Regulation (EU) 2016/799, Annex IC, Appendix 1) and
// of its version 2 (Regulation (EU) 2021/1228). A download of such a card
// holds the complete first-generation application (its blocks with appendix
// 0x00 data / 0x01 signature) followed by this one (appendix 0x02 / 0x03).
//
// As in cardsections.h every section has absent = true until its file was
// decoded; a TimeReal that is not set is a null date-time; the cyclic files
// are listed from the oldest record to the newest, empty slots dropped.
// Records longer than the layouts below (a later version of the card) are
// read as far as known and the rest of each record is skipped.

#include "cardsections.h"
#include "gen2types.h"

// EF Application_Identification (0x0501) of DF Tachograph_G2, 17 bytes.
struct Gen2DriverCardApplicationIdentification
{
    bool absent = true;
    quint8 typeOfTachographCardId = 0;
    quint16 cardStructureVersion = 0;
    quint8 noOfEventsPerType = 0;
    quint8 noOfFaultsPerType = 0;
    quint16 activityStructureLength = 0;
    quint16 noOfCardVehicleRecords = 0;
    quint16 noOfCardPlaceRecords = 0;
    quint16 noOfGNSSADRecords = 0;
    quint16 noOfSpecificConditionRecords = 0;
    quint16 noOfCardVehicleUnitRecords = 0;
};

// EF Application_Identification_V2 (0x0525), version 2.
struct DriverCardApplicationIdentificationV2
{
    bool absent = true;
    quint16 lengthOfFollowingData = 0;
    quint16 noOfBorderCrossingRecords = 0;
    quint16 noOfLoadUnloadRecords = 0;
    quint16 noOfLoadTypeEntryRecords = 0;
    quint16 vuConfigurationLengthRange = 0;
};

// One slot of EF Vehicles_Used (0x0505) of the second generation: the
// first-generation 31 bytes and the vehicle identification number (48 bytes).
struct Gen2CardVehicleRecord : CardVehicleRecord
{
    QString vehicleIdentificationNumber; // empty when not set
};

struct Gen2CardVehiclesUsed
{
    bool absent = true;
    quint16 vehiclePointerNewestRecord = 0;
    QList<Gen2CardVehicleRecord> records;
};

// EF Places (0x0506) of the second generation: 2-byte pointer, 21-byte records.
struct Gen2CardPlaceDailyWorkPeriod
{
    bool absent = true;
    quint16 placePointerNewestRecord = 0;
    QList<Gen2PlaceRecord> records;
};

// EF Specific_Conditions (0x0522) of the second generation: a cyclic file with
// a 2-byte pointer.
struct Gen2CardSpecificConditions
{
    bool absent = true;
    quint16 conditionPointerNewestRecord = 0;
    QList<SpecificConditionRecord> records;
};

// CardVehicleUnitRecord (10 bytes).
struct CardVehicleUnitRecord
{
    QDateTime timeStamp;
    quint8 manufacturerCode = 0;
    quint8 deviceID = 0;
    QByteArray vuSoftwareVersion; // 4 bytes as stored
};

// EF VehicleUnits_Used (0x0523).
struct CardVehicleUnitsUsed
{
    bool absent = true;
    quint16 vehicleUnitPointerNewestRecord = 0;
    QList<CardVehicleUnitRecord> records;
};

// EF GNSS_Places (0x0524): places where the accumulated driving time reached
// a multiple of three hours.
struct GNSSAccumulatedDriving
{
    bool absent = true;
    quint16 gnssADPointerNewestRecord = 0;
    QList<GNSSAccumulatedDrivingRecord> records;
};

// PlaceAuthStatusRecord (5 bytes, version 2).
struct PlaceAuthStatusRecord
{
    QDateTime entryTime;
    quint8 authenticationStatus = PositionNotAuthenticated;
};

// EF Places_Authentication (0x0526), version 2: the authentication status
// of each EF Places record, matched by entryTime.
struct CardPlaceAuthDailyWorkPeriod
{
    bool absent = true;
    quint16 placeAuthPointerNewestRecord = 0;
    QList<PlaceAuthStatusRecord> records;
};

// GNSSAuthStatusADRecord (5 bytes, version 2).
struct GNSSAuthStatusADRecord
{
    QDateTime timeStamp;
    quint8 authenticationStatus = PositionNotAuthenticated;
};

// EF GNSS_Places_Authentication (0x0527), version 2: the status of each
// EF GNSS_Places record, matched by timeStamp.
struct GNSSAuthAccumulatedDriving
{
    bool absent = true;
    quint16 gnssAuthADPointerNewestRecord = 0;
    QList<GNSSAuthStatusADRecord> records;
};

// EF Border_Crossings (0x0528), version 2.
struct CardBorderCrossings
{
    bool absent = true;
    quint16 borderCrossingPointerNewestRecord = 0;
    QList<BorderCrossingRecord> records;
};

// EF Load_Unload_Operations (0x0529), version 2.
struct CardLoadUnloadOperations
{
    bool absent = true;
    quint16 loadUnloadPointerNewestRecord = 0;
    QList<LoadUnloadRecord> records;
};

// EF Load_Type_Entries (0x0530), version 2.
struct CardLoadTypeEntries
{
    bool absent = true;
    quint16 loadTypeEntryPointerNewestRecord = 0;
    QList<LoadTypeEntryRecord> records;
};

// EF VU_Configuration (0x0540), version 2: the card holder's settings of the
// vehicle unit, kept as stored (their layout is the manufacturer's).
struct CardVuConfigurations
{
    bool absent = true;
    QByteArray cardVuConfigurationData;
};

// The second-generation application. The files that keep their
// first-generation layout use the first-generation sections.
struct Gen2DriverCard
{
    // False when the download holds a second-generation application.
    bool absent = true;

    CardIccIdentification icc; // the appendix 0x02 copies of EF ICC and EF IC
    CardChipIdentification ic;
    Gen2DriverCardApplicationIdentification applicationIdentification;
    CardIdentification cardIdentification;
    DriverCardHolderIdentification driverCardHolderIdentification;
    CardDownload cardDownload;
    CardDrivingLicenceInformation drivingLicenceInfo;
    SectionList<CardEventRecord> eventsData; // 11 event groups
    SectionList<CardFaultRecord> faultsData;
    CardDriverActivity driverActivityData;
    Gen2CardVehiclesUsed vehiclesUsed;
    Gen2CardPlaceDailyWorkPeriod places;
    CardCurrentUse currentUsage;
    CardControlActivityDataRecord controlActivityData;
    Gen2CardSpecificConditions specificConditions;
    CardVehicleUnitsUsed vehicleUnitsUsed;
    GNSSAccumulatedDriving gnssAccumulatedDriving;

    // Version 2.
    DriverCardApplicationIdentificationV2 applicationIdentificationV2;
    CardPlaceAuthDailyWorkPeriod placesAuthentication;
    GNSSAuthAccumulatedDriving gnssPlacesAuthentication;
    CardBorderCrossings borderCrossings;
    CardLoadUnloadOperations loadUnloadOperations;
    CardLoadTypeEntries loadTypeEntries;
    CardVuConfigurations vuConfigurations;

    bool version2() const { return !applicationIdentificationV2.absent; }
};
