#include "gen2types.h"

QDateTime readTimeOrNull(ByteReader &r)
{
    return r.readDateTime();
}

void readGnssPlaceRecord(ByteReader &r, GNSSPlaceRecord &g)
{
    r.readDateTime(g.timeStamp);
    g.gnssAccuracy = r.readByte();
    g.geoCoordinates = readGeoCoordinates(r);
}

GNSSPlaceRecord readGnssPlaceRecord(ByteReader &r)
{
    GNSSPlaceRecord g;
    readGnssPlaceRecord(r, g);
    return g;
}

void readGnssPlaceAuthRecord(ByteReader &r, GNSSPlaceAuthRecord &g)
{
    readGnssPlaceRecord(r, g);
    g.authenticationStatus = r.readByte();
}

GNSSPlaceAuthRecord readGnssPlaceAuthRecord(ByteReader &r)
{
    GNSSPlaceAuthRecord g;
    readGnssPlaceAuthRecord(r, g);
    return g;
}

FullCardNumberAndGeneration readFullCardNumberAndGeneration(ByteReader &r)
{
    FullCardNumberAndGeneration f;
    f.fullCardNumber = r.readFullCardNumber();
    f.generation = r.readByte();
    return f;
}

QString readVehicleIdentificationNumber(ByteReader &r)
{
    return r.readVehicleIdentificationNumber();
}

void readPlaceRecordHead(ByteReader &r, PlaceRecord &p)
{
    r.readDateTime(p.entryTime);
    p.entryTypeDailyWorkPeriod = r.readByte();
    p.dailyWorkPeriodCountry = r.readByte();
    p.dailyWorkPeriodRegion = r.readByte();
    p.vehicleOdometerValue = r.readOdometer();
}

void readGen2PlaceRecord(ByteReader &r, Gen2PlaceRecord &p)
{
    readPlaceRecordHead(r, p);
    readGnssPlaceRecord(r, p.entryGNSSPlaceRecord);
}

Gen2PlaceRecord readGen2PlaceRecord(ByteReader &r)
{
    Gen2PlaceRecord p;
    readGen2PlaceRecord(r, p);
    return p;
}

void readPlaceAuthRecord(ByteReader &r, PlaceAuthRecord &p)
{
    readPlaceRecordHead(r, p);
    readGnssPlaceAuthRecord(r, p.entryGNSSPlaceAuthRecord);
}

PlaceAuthRecord readPlaceAuthRecord(ByteReader &r)
{
    PlaceAuthRecord p;
    readPlaceAuthRecord(r, p);
    return p;
}

void readBorderCrossingRecord(ByteReader &r, BorderCrossingRecord &b)
{
    b.countryLeft = r.readByte();
    b.countryEntered = r.readByte();
    readGnssPlaceAuthRecord(r, b.gnssPlaceAuthRecord);
    b.vehicleOdometerValue = r.readOdometer();
}

BorderCrossingRecord readBorderCrossingRecord(ByteReader &r)
{
    BorderCrossingRecord b;
    readBorderCrossingRecord(r, b);
    return b;
}

void readCardLoadUnloadRecord(ByteReader &r, LoadUnloadRecord &l)
{
    r.readDateTime(l.timeStamp);
    l.operationType = r.readByte();
    readGnssPlaceAuthRecord(r, l.gnssPlaceAuthRecord);
    l.vehicleOdometerValue = r.readOdometer();
}

LoadUnloadRecord readCardLoadUnloadRecord(ByteReader &r)
{
    LoadUnloadRecord l;
    readCardLoadUnloadRecord(r, l);
    return l;
}

void readCardLoadTypeEntryRecord(ByteReader &r, LoadTypeEntryRecord &l)
{
    r.readDateTime(l.timeStamp);
    l.loadTypeEntered = r.readByte();
}

LoadTypeEntryRecord readCardLoadTypeEntryRecord(ByteReader &r)
{
    LoadTypeEntryRecord l;
    readCardLoadTypeEntryRecord(r, l);
    return l;
}

void readGnssAccumulatedDrivingRecord(ByteReader &r, GNSSAccumulatedDrivingRecord &g)
{
    r.readDateTime(g.timeStamp);
    readGnssPlaceRecord(r, g.gnssPlaceRecord);
    g.vehicleOdometerValue = r.readOdometer();
}

GNSSAccumulatedDrivingRecord readGnssAccumulatedDrivingRecord(ByteReader &r)
{
    GNSSAccumulatedDrivingRecord g;
    readGnssAccumulatedDrivingRecord(r, g);
    return g;
}

namespace {

// "54°43,2′ с.ш." for one stored value; "?" when it is not a position.
QString formatOne(qint32 value, int maxDegrees, const QString &positive, const QString &negative)
{
    if (!GeoCoordinates::valueKnown(value, maxDegrees))
        return QStringLiteral("?");
    const int tenths = GeoCoordinates::tenthsOfMinutes(value);
    return QStringLiteral("%1°%2,%3′ %4")
        .arg(GeoCoordinates::wholeDegrees(value))
        .arg(tenths / 10, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10)
        .arg(GeoCoordinates::negative(value) ? negative : positive);
}

} // namespace

QString formatGeoCoordinates(qint32 latitude, qint32 longitude)
{
    const bool latKnown = GeoCoordinates::valueKnown(latitude, 90);
    const bool lonKnown = GeoCoordinates::valueKnown(longitude, 180);
    if (!latKnown && !lonKnown)
        return QString();
    return formatOne(latitude, 90, QStringLiteral("с.ш."), QStringLiteral("ю.ш.")) + QLatin1Char(' ') +
           formatOne(longitude, 180, QStringLiteral("в.д."), QStringLiteral("з.д."));
}

QString formatGeoCoordinates(const GeoCoordinates &c)
{
    return formatGeoCoordinates(c.latitude, c.longitude);
}
