#pragma once

// Common value types of second-generation tachograph data (Commission
// Implementing Regulation (EU) 2016/799, Annex IC, Appendix 1) and of its
// version 2 (Regulation (EU) 2021/1228), shared by the card and the
// vehicle-unit decoders. Field names are the data-element names of the data
// dictionary; the readers take exactly the bytes of the type and, like every
// ByteReader read, yield the short-data values at the end of the buffer.

#include "bytereader.h"
#include "tachotypes.h"

#include <QDateTime>
#include <QString>

// GeoCoordinates (2.76, 6 bytes): latitude and longitude, each a signed
// 24-bit big-endian integer holding +-DDMM.M x 10 (north and east positive),
// e.g. 54 deg 43.2 min north = 54432, 25 deg 17.6 min west = -25176.
struct GeoCoordinates
{
    qint32 latitude = 0;
    qint32 longitude = 0;

    // Both values are positions: within +-90 deg / +-180 deg, minutes below 60.
    // The "unknown" values (0x7FFFFF, 90001 / 180001) and any other value
    // outside the range are not.
    bool isKnown() const { return latitudeKnown() && longitudeKnown(); }
    bool latitudeKnown() const { return valueKnown(latitude, 90); }
    bool longitudeKnown() const { return valueKnown(longitude, 180); }
    // Decimal degrees (south and west negative); 0 when not known.
    double latitudeDegrees() const { return latitudeKnown() ? degrees(latitude) : 0.0; }
    double longitudeDegrees() const { return longitudeKnown() ? degrees(longitude) : 0.0; }

    // Sign, whole degrees and tenths of minutes of a stored value: the sign is
    // taken first, then the magnitude is split, so that -0 deg 30.0 min stays
    // south / west.
    static bool negative(qint32 value) { return value < 0; }
    static int wholeDegrees(qint32 value) { return int(magnitude(value) / 1000); }
    static int tenthsOfMinutes(qint32 value) { return int(magnitude(value) % 1000); }
    static double degrees(qint32 value)
    {
        const double d = wholeDegrees(value) + tenthsOfMinutes(value) / 600.0;
        return negative(value) ? -d : d;
    }
    static bool valueKnown(qint32 value, int maxDegrees)
    {
        const qint64 m = magnitude(value);
        return m % 1000 < 600 && m <= qint64(maxDegrees) * 1000;
    }

private:
    static qint64 magnitude(qint32 value) { return value < 0 ? -qint64(value) : qint64(value); }
};

// GNSSPlaceRecord (2.80, 11 bytes).
struct GNSSPlaceRecord
{
    QDateTime timeStamp; // null when not set
    quint8 gnssAccuracy = 0;
    GeoCoordinates geoCoordinates;
};

// PositionAuthenticationStatus (2.117a, version 2).
enum PositionAuthenticationStatus : quint8
{
    PositionNotAuthenticated = 0,
    PositionAuthenticated = 1
};

// GNSSPlaceAuthRecord (2.79c, version 2, 12 bytes): a GNSSPlaceRecord and
// its authenticationStatus.
struct GNSSPlaceAuthRecord : GNSSPlaceRecord
{
    quint8 authenticationStatus = PositionNotAuthenticated;
};

// FullCardNumberAndGeneration (2.74, 19 bytes).
struct FullCardNumberAndGeneration
{
    FullCardNumber fullCardNumber;
    quint8 generation = 0; // 1 first generation, 2 second generation
};

// EntryTypeDailyWorkPeriod (2.66): the second generation adds 4 and 5.
enum EntryTypeDailyWorkPeriodCode : quint8
{
    EntryBeginRelatedTimeCardInsertion = 0,
    EntryEndRelatedTimeCardWithdrawal = 1,
    EntryBeginRelatedTimeManual = 2,
    EntryEndRelatedTimeManual = 3,
    EntryBeginRelatedTimeAssumedByVu = 4,
    EntryEndRelatedTimeAssumedByVu = 5
};

// PlaceRecord of the second generation (2.117, 21 bytes): the first-generation
// 10 bytes followed by entryGNSSPlaceRecord.
struct Gen2PlaceRecord : PlaceRecord
{
    GNSSPlaceRecord entryGNSSPlaceRecord;
};

// PlaceAuthRecord (2.116a, version 2, 22 bytes, vehicle units): as
// Gen2PlaceRecord with a GNSSPlaceAuthRecord.
struct PlaceAuthRecord : PlaceRecord
{
    GNSSPlaceAuthRecord entryGNSSPlaceAuthRecord;
};

// The common part of CardBorderCrossingRecord (2.11b, 17 bytes) and
// VuBorderCrossingRecord (2.203a, after the two card numbers).
struct BorderCrossingRecord
{
    quint8 countryLeft = 0;    // NationNumeric
    quint8 countryEntered = 0; // NationNumeric
    GNSSPlaceAuthRecord gnssPlaceAuthRecord;
    quint32 vehicleOdometerValue = 0; // km
};

// OperationType (2.114a, version 2).
enum OperationTypeCode : quint8
{
    OperationLoad = 1,
    OperationUnload = 2,
    OperationSimultaneous = 3
};

// The fields of CardLoadUnloadRecord (2.24d, 20 bytes in this order) and of
// VuLoadUnloadRecord (2.208a, with the two card numbers between
// operationType and gnssPlaceAuthRecord).
struct LoadUnloadRecord
{
    QDateTime timeStamp;
    quint8 operationType = 0;
    GNSSPlaceAuthRecord gnssPlaceAuthRecord;
    quint32 vehicleOdometerValue = 0; // km
};

// LoadType (2.90a, version 2).
enum LoadTypeCode : quint8
{
    LoadTypeNotDefined = 0,
    LoadTypeGoods = 1,
    LoadTypePassengers = 2
};

// CardLoadTypeEntryRecord (2.24b, 5 bytes); VuLoadTypeEntryRecord has the same
// two fields around the card numbers.
struct LoadTypeEntryRecord
{
    QDateTime timeStamp;
    quint8 loadTypeEntered = LoadTypeNotDefined;
};

// GNSSAccumulatedDrivingRecord (2.79, 18 bytes, cards); VuGNSSADRecord has
// the card numbers after timeStamp.
struct GNSSAccumulatedDrivingRecord
{
    QDateTime timeStamp;
    GNSSPlaceRecord gnssPlaceRecord;
    quint32 vehicleOdometerValue = 0; // km
};

// ---- readers ------------------------------------------------------------------
// Each reads the type at the reader's position and moves past it.

// A signed 24-bit big-endian integer.
inline qint32 readSigned24(ByteReader &r)
{
    const qint32 raw = qint32(r.readOdometer());
    return (raw ^ 0x800000) - 0x800000;
}
inline GeoCoordinates readGeoCoordinates(ByteReader &r)
{
    GeoCoordinates c;
    c.latitude = readSigned24(r);
    c.longitude = readSigned24(r);
    return c;
}
// A TimeReal that is 0 or 0xFFFFFFFF reads as a null date-time.
QDateTime readTimeOrNull(ByteReader &r);
GNSSPlaceRecord readGnssPlaceRecord(ByteReader &r);
GNSSPlaceAuthRecord readGnssPlaceAuthRecord(ByteReader &r);
FullCardNumberAndGeneration readFullCardNumberAndGeneration(ByteReader &r);
// VehicleIdentificationNumber (17 bytes IA5): trailing blanks and the 0x00 /
// 0xFF fillers of an unset number are dropped.
QString readVehicleIdentificationNumber(ByteReader &r);
Gen2PlaceRecord readGen2PlaceRecord(ByteReader &r);
PlaceAuthRecord readPlaceAuthRecord(ByteReader &r);
BorderCrossingRecord readBorderCrossingRecord(ByteReader &r);
// CardLoadUnloadRecord layout.
LoadUnloadRecord readCardLoadUnloadRecord(ByteReader &r);
LoadTypeEntryRecord readCardLoadTypeEntryRecord(ByteReader &r);
// GNSSAccumulatedDrivingRecord layout.
GNSSAccumulatedDrivingRecord readGnssAccumulatedDrivingRecord(ByteReader &r);

// The same into a default record, made in place in its list (the date-times
// stay null when not set).
void readGnssPlaceRecord(ByteReader &r, GNSSPlaceRecord &g);
void readGnssPlaceAuthRecord(ByteReader &r, GNSSPlaceAuthRecord &g);
void readPlaceRecordHead(ByteReader &r, PlaceRecord &p); // the first-generation 10 bytes
void readPlaceAuthRecord(ByteReader &r, PlaceAuthRecord &p);
void readBorderCrossingRecord(ByteReader &r, BorderCrossingRecord &b);
void readCardLoadUnloadRecord(ByteReader &r, LoadUnloadRecord &l);
void readCardLoadTypeEntryRecord(ByteReader &r, LoadTypeEntryRecord &l);
void readGnssAccumulatedDrivingRecord(ByteReader &r, GNSSAccumulatedDrivingRecord &g);
void readGen2PlaceRecord(ByteReader &r, Gen2PlaceRecord &p);

// ---- display ------------------------------------------------------------------

// "54°43,2′ с.ш. 25°17,6′ в.д." (ю.ш. for south, з.д. for west); a value that
// is not a position gives "?" in its place, both unknown give an empty text.
QString formatGeoCoordinates(const GeoCoordinates &c);
// The same from two stored values.
QString formatGeoCoordinates(qint32 latitude, qint32 longitude);
