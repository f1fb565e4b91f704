#include "gen2cardbuilder.h"

#include <cmath>

namespace imagebuilder {

QByteArray cvCertificateBytes(int seed)
{
    QByteArray c = QByteArray::fromHex("7F2181C8");
    for (int i = 0; i < 200; ++i)
        c.append(char((i * 13 + seed * 31 + 0x21) & 0xFF));
    return c;
}

QByteArray ecdsaSignatureBytes(int seed)
{
    QByteArray s(64, '\0');
    for (int i = 0; i < 64; ++i)
        s[i] = char((i * 5 + seed * 17 + 0x3C) & 0xFF);
    return s;
}

qint32 geoValue(int degrees, double minutes, bool negative)
{
    const qint32 v = qint32(degrees) * 1000 + qint32(std::lround(minutes * 10));
    return negative ? -v : v;
}

void GeoCoordinates::write(Writer &w) const
{
    w.odometer(quint32(latitude) & 0xFFFFFF).odometer(quint32(longitude) & 0xFFFFFF);
}

void GnssPlaceRecord::write(Writer &w) const
{
    w.timeReal(timeStamp).byte(gnssAccuracy);
    geoCoordinates.write(w);
}

void GnssPlaceAuthRecord::write(Writer &w) const
{
    GnssPlaceRecord::write(w);
    w.byte(authenticationStatus);
}

void Gen2CardVehicleRecord::write(Writer &w) const
{
    CardVehicleRecord::write(w);
    w.fixed(vehicleIdentificationNumber, 17);
}

void Gen2PlaceRecord::write(Writer &w) const
{
    PlaceRecord::write(w);
    entryGNSSPlaceRecord.write(w);
}

void CardVehicleUnitRecord::write(Writer &w) const
{
    w.timeReal(timeStamp).byte(manufacturerCode).byte(deviceID).fixed(vuSoftwareVersion, 4, '\0');
}

void GnssAccumulatedDrivingRecord::write(Writer &w) const
{
    w.timeReal(timeStamp);
    gnssPlaceRecord.write(w);
    w.odometer(vehicleOdometerValue);
}

void AuthStatusRecord::write(Writer &w) const
{
    w.timeReal(time).byte(authenticationStatus);
}

void CardBorderCrossingRecord::write(Writer &w) const
{
    w.byte(countryLeft).byte(countryEntered);
    gnssPlaceAuthRecord.write(w);
    w.odometer(vehicleOdometerValue);
}

void CardLoadUnloadRecord::write(Writer &w) const
{
    w.timeReal(timeStamp).byte(operationType);
    gnssPlaceAuthRecord.write(w);
    w.odometer(vehicleOdometerValue);
}

void CardLoadTypeEntryRecord::write(Writer &w) const
{
    w.timeReal(timeStamp).byte(loadTypeEntered);
}

QByteArray Gen2ApplicationIdentification::encode() const
{
    Writer w;
    w.byte(typeOfTachographCardId)
        .word(cardStructureVersion)
        .byte(noOfEventsPerType)
        .byte(noOfFaultsPerType)
        .word(activityStructureLength)
        .word(noOfCardVehicleRecords)
        .word(noOfCardPlaceRecords)
        .word(noOfGNSSADRecords)
        .word(noOfSpecificConditionRecords)
        .word(noOfCardVehicleUnitRecords);
    return w.data();
}

QByteArray ApplicationIdentificationV2::encode() const
{
    Writer w;
    w.word(lengthOfFollowingData)
        .word(noOfBorderCrossingRecords)
        .word(noOfLoadUnloadRecords)
        .word(noOfLoadTypeEntryRecords)
        .word(vuConfigurationLengthRange);
    return w.data();
}

namespace {

QByteArray eventSlots(const QList<CardEventFaultRecord> &records, int slotCount, int extraBytes)
{
    Writer w;
    const CardEventFaultRecord empty{0, 0, 0, {0, Text::raw(0, {}, '\0')}};
    for (int i = 0; i < qMax(slotCount, int(records.size())); ++i) {
        (i < records.size() ? records[i] : empty).write(w);
        w.fill(extraBytes, char(0xEE));
    }
    return w.data();
}

} // namespace

QList<CardEf> Gen2DriverCard::elementaryFiles() const
{
    const int x = extraRecordBytes;
    QList<CardEf> files;
    files.append({EfIcc, icc.encode(), false, 25});
    files.append({EfIc, ic.encode(), false, 8});
    files.append({EfCardSignCertificate, cardSignCertificate, false, 204});
    files.append({EfCaCertificate, caCertificate, false, 204});
    files.append({EfLinkCertificate, linkCertificate, false, 204});
    files.append({EfApplicationIdentification, application.encode(), true, 17});
    files.append({EfIdentification, identification.encode(), true, 143});
    Writer download;
    download.timeReal(lastCardDownload);
    files.append({EfCardDownload, download.data(), true, 4});
    files.append({EfEventsData, eventSlots(events, 11 * application.noOfEventsPerType, x), true, 3168});
    files.append({EfDrivingLicenceInfo, drivingLicence.encode(), true, 53});
    files.append({EfFaultsData, eventSlots(faults, 2 * application.noOfFaultsPerType, x), true, 1152});
    files.append({EfDriverActivityData, activity.encode(application.activityStructureLength), true, 13780});
    files.append({EfVehiclesUsed, vehicles.encode(application.noOfCardVehicleRecords, 48, x), true, 9602});
    files.append({EfPlaces, places.encode(application.noOfCardPlaceRecords, 21, x), true, 2354});
    files.append({EfCurrentUsage, currentUsage.encode(), true, 19});
    files.append({EfControlActivityData, controlActivity.encode(), true, 46});
    files.append(
        {EfSpecificConditions, specificConditions.encode(application.noOfSpecificConditionRecords, 5, x), true, 562});
    files.append({EfVehicleUnitsUsed, vehicleUnits.encode(application.noOfCardVehicleUnitRecords, 10, x), true, 2002});
    files.append({EfGnssPlaces, gnssPlaces.encode(application.noOfGNSSADRecords, 18, x), true, 6050});
    if (version2) {
        files.append({EfApplicationIdentificationV2, applicationV2.encode(), true, 10});
        files.append(
            {EfPlacesAuthentication, placesAuthentication.encode(application.noOfCardPlaceRecords, 5, x), true, 562});
        files.append({EfGnssPlacesAuthentication, gnssPlacesAuthentication.encode(application.noOfGNSSADRecords, 5, x),
                      true, 1682});
        files.append({EfBorderCrossings, borderCrossings.encode(applicationV2.noOfBorderCrossingRecords, 17, x), true,
                      2 + 17 * applicationV2.noOfBorderCrossingRecords});
        files.append({EfLoadUnloadOperations, loadUnloadOperations.encode(applicationV2.noOfLoadUnloadRecords, 20, x),
                      true, 2 + 20 * applicationV2.noOfLoadUnloadRecords});
        files.append({EfLoadTypeEntries, loadTypeEntries.encode(applicationV2.noOfLoadTypeEntryRecords, 5, x), true,
                      2 + 5 * applicationV2.noOfLoadTypeEntryRecords});
        QByteArray configuration = vuConfiguration.left(applicationV2.vuConfigurationLengthRange);
        configuration.append(QByteArray(applicationV2.vuConfigurationLengthRange - configuration.size(), '\0'));
        files.append({EfVuConfiguration, configuration, true, applicationV2.vuConfigurationLengthRange});
    }
    return files;
}

QByteArray Gen2DriverCard::efData(quint16 fileId) const
{
    for (const CardEf &ef : elementaryFiles()) {
        if (ef.fileId == fileId)
            return ef.data;
    }
    return QByteArray();
}

QByteArray Gen2DriverCard::gen2Part() const
{
    QByteArray out;
    for (const CardEf &ef : elementaryFiles()) {
        if (omitFiles.contains(ef.fileId))
            continue;
        out += cardPart(ef.fileId, 2, dataOverride.value(ef.fileId, ef.data));
        if (ef.signedFile && !omitSignature.contains(ef.fileId))
            out += cardPart(ef.fileId, 3, ecdsaSignatureBytes(ef.fileId));
    }
    return out;
}

QByteArray Gen2DriverCard::image() const
{
    QByteArray out = leadingVuHeader ? QByteArray::fromHex("7606") : QByteArray();
    if (includeGen1) {
        out += gen1.image();
    } else {
        out += cardPart(EfIcc, 0, gen1.icc.encode());
        out += cardPart(EfIc, 0, gen1.ic.encode());
    }
    return out + gen2Part();
}

// ---------------------------------------------------------------------------------------------
// Presets

namespace {

struct City
{
    int latDegrees;
    double latMinutes;
    bool south;
    int lonDegrees;
    double lonMinutes;
    bool west;
    quint8 nation; // NationNumeric (LT 0x1F, PL 0x28, D 0x0D, F 0x11, E 0x0F, P 0x27, UK 0x15)
};

// A route through Europe, west longitudes included.
const City kRoute[] = {
    {54, 41.2, false, 25, 16.8, false, 0x1F}, // Vilnius
    {52, 13.8, false, 21, 0.7, false, 0x28},  // Warszawa
    {52, 31.2, false, 13, 24.3, false, 0x0D}, // Berlin
    {48, 51.4, false, 2, 21.1, false, 0x11},  // Paris
    {40, 25.0, false, 3, 42.2, true, 0x0F},   // Madrid
    {38, 43.4, false, 9, 8.3, true, 0x27},    // Lisboa
    {51, 30.4, false, 0, 7.7, true, 0x15},    // London
    {50, 4.6, false, 19, 56.7, false, 0x28},  // Krakow
};
constexpr int kRouteLength = int(sizeof(kRoute) / sizeof(kRoute[0]));

GeoCoordinates placeOnRoute(int n)
{
    const City &c = kRoute[((n % kRouteLength) + kRouteLength) % kRouteLength];
    // A few tenths of a minute apart, so that equal cities still differ.
    const double jitter = (n % 7) * 0.3;
    return {geoValue(c.latDegrees, std::fmod(c.latMinutes + jitter, 60.0), c.south),
            geoValue(c.lonDegrees, std::fmod(c.lonMinutes + jitter, 60.0), c.west)};
}

quint8 nationOnRoute(int n)
{
    return kRoute[((n % kRouteLength) + kRouteLength) % kRouteLength].nation;
}

GnssPlaceRecord gnssAt(quint32 time, int n)
{
    GnssPlaceRecord g;
    g.timeStamp = time;
    g.gnssAccuracy = quint8(5 + n % 20);
    g.geoCoordinates = placeOnRoute(n);
    return g;
}

GnssPlaceAuthRecord gnssAuthAt(quint32 time, int n)
{
    GnssPlaceAuthRecord g;
    static_cast<GnssPlaceRecord &>(g) = gnssAt(time, n);
    g.authenticationStatus = quint8(n % 3 == 0 ? 0 : 1);
    return g;
}

VehicleRegistration registrationOf(int n)
{
    VehicleRegistration reg;
    reg.vehicleRegistrationNumber = Text(QStringLiteral("B-AB %1").arg(1000 + n));
    return reg;
}

QByteArray vinOf(int vehicle)
{
    return QByteArray("WDB96340") + QByteArray::number(100000000 + vehicle).right(9);
}

// The history both applications record: day d (0 = first) uses vehicle d % vehicles, from
// 06:00:17 + d seconds to 17:42:05, 250 km.
struct History
{
    QDate first;
    int days = 0;
    int vehicles = 3;
    quint32 odometerStart = 100000;

    QDate day(int d) const { return first.addDays(d); }
    quint32 firstUse(int d) const { return dayStart(day(d)) + 6 * 3600 + 17 + quint32(d % 40); }
    quint32 lastUse(int d) const { return dayStart(day(d)) + 17 * 3600 + 42 * 60 + 5; }
    quint32 odometer(int d) const { return odometerStart + quint32(d) * 250; }

    CardVehicleRecord gen1Vehicle(int d, bool open) const
    {
        CardVehicleRecord v;
        v.vehicleOdometerBegin = odometer(d);
        v.vehicleOdometerEnd = open ? 0xFFFFFF : odometer(d) + 250;
        v.vehicleFirstUse = firstUse(d);
        v.vehicleLastUse = open ? 0xFFFFFFFF : lastUse(d);
        v.vehicleRegistration = registrationOf(d % vehicles);
        v.vuDataBlockCounter = d % 10000;
        return v;
    }
    Gen2CardVehicleRecord gen2Vehicle(int d, bool open) const
    {
        Gen2CardVehicleRecord v;
        static_cast<CardVehicleRecord &>(v) = gen1Vehicle(d, open);
        v.vehicleIdentificationNumber = vinOf(d % vehicles);
        return v;
    }
    // Begin (06:00:17) and end (17:42:05) of the day's work period.
    PlaceRecord gen1Place(int d, bool end) const
    {
        PlaceRecord p;
        p.entryTime = end ? lastUse(d) : firstUse(d);
        p.entryTypeDailyWorkPeriod = end ? 1 : 0;
        p.dailyWorkPeriodCountry = nationOnRoute(2 * d + (end ? 1 : 0));
        p.dailyWorkPeriodRegion = 0;
        p.vehicleOdometerValue = end ? odometer(d) + 250 : odometer(d);
        return p;
    }
    Gen2PlaceRecord gen2Place(int d, bool end) const
    {
        Gen2PlaceRecord p;
        static_cast<PlaceRecord &>(p) = gen1Place(d, end);
        // The GNSS position is taken a little after the entry.
        p.entryGNSSPlaceRecord = gnssAt(p.entryTime + 30, 2 * d + (end ? 1 : 0));
        return p;
    }
    CardVehicleUnitRecord vehicleUnit(int d) const
    {
        CardVehicleUnitRecord u;
        u.timeStamp = firstUse(d);
        u.manufacturerCode = quint8(0x21 + d % vehicles);
        u.deviceID = quint8(1 + d % vehicles);
        u.vuSoftwareVersion = QByteArray("4126"); // IA5 text, as real units write it
        return u;
    }
    // The places where 3 h, 6 h of accumulated driving were reached on day d (k = 0, 1).
    GnssAccumulatedDrivingRecord gnssAd(int d, int k) const
    {
        GnssAccumulatedDrivingRecord g;
        g.timeStamp = dayStart(day(d)) + quint32(9 + 4 * k) * 3600 + quint32(d % 60) * 60;
        g.gnssPlaceRecord = gnssAt(g.timeStamp, 3 * d + k);
        g.vehicleOdometerValue = odometer(d) + 100 + 100 * quint32(k);
        return g;
    }
    CardBorderCrossingRecord borderCrossing(int d) const
    {
        CardBorderCrossingRecord b;
        b.countryLeft = nationOnRoute(2 * d);
        b.countryEntered = nationOnRoute(2 * d + 1);
        b.gnssPlaceAuthRecord = gnssAuthAt(dayStart(day(d)) + 11 * 3600 + 1234, 2 * d + 1);
        b.vehicleOdometerValue = odometer(d) + 120;
        return b;
    }
    CardLoadUnloadRecord loadUnload(int d, int k) const
    {
        CardLoadUnloadRecord l;
        l.timeStamp = dayStart(day(d)) + quint32(7 + 8 * k) * 3600 + 300;
        l.operationType = quint8(k == 0 ? 1 : (d % 5 == 0 ? 3 : 2));
        l.gnssPlaceAuthRecord = gnssAuthAt(l.timeStamp + 10, 2 * d + k);
        l.vehicleOdometerValue = odometer(d) + 10 + 200 * quint32(k);
        return l;
    }
    // `changes` changes spread over the day: rest, driving, work, availability, ...
    CardActivityDailyRecord activityDay(int d, int changes) const
    {
        return sampleCardDay(day(d), changes, (d + 1) % 10000, 250);
    }
};

// Fills a cyclic file of `slotCount` slots with the newest `records` (oldest first); the oldest survivor
// lands in slot (count % slotCount) so that a file that was written past its end is wrapped.
template <typename Record> void keepNewest(CyclicFile<Record> &file, QList<Record> records, int slotCount)
{
    const int count = int(records.size());
    if (count > slotCount) {
        records.remove(0, count - slotCount);
        file.firstSlot = count % slotCount;
    } else {
        file.firstSlot = 0;
    }
    file.records = records;
}

// Events of the Gen2 groups: group g holds type kGen2EventTypes[g].
const quint8 kGen2EventTypes[11] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0D, 0x10};

CardEventFaultRecord eventOf(quint8 type, quint32 begin, int vehicle)
{
    return {type, begin, begin + 60 + quint32(type) * 30, registrationOf(vehicle)};
}

// Both applications of a card from a history: `activityChanges` (and a few more) changes a day,
// `eventsPerGroup` events in each Gen2 event group, of which the first `gen1Events` are in the
// Gen1 part too; the newest vehicle use still open when openNewest.
Gen2DriverCard cardFromHistory(const History &h, int activityChanges, int eventsPerGroup, int gen1Events, bool version2,
                               bool openNewest)
{
    Gen2DriverCard card;
    card.version2 = version2;
    DriverCard &g1 = card.gen1;
    g1 = sampleDriverCard(1);
    g1.events.clear();
    g1.faults.clear();
    g1.activity.records.clear();
    g1.vehicles.records.clear();
    g1.places.records.clear();
    g1.specificConditions.clear();

    const int last = h.days - 1;
    QList<CardVehicleRecord> gen1Vehicles;
    QList<Gen2CardVehicleRecord> gen2Vehicles;
    QList<PlaceRecord> gen1Places;
    QList<Gen2PlaceRecord> gen2Places;
    QList<CardVehicleUnitRecord> units;
    QList<GnssAccumulatedDrivingRecord> gnss;
    QList<AuthStatusRecord> placeAuth, gnssAuth;
    QList<CardBorderCrossingRecord> borders;
    QList<CardLoadUnloadRecord> loads;
    QList<CardLoadTypeEntryRecord> loadTypes;
    for (int d = 0; d < h.days; ++d) {
        const bool open = openNewest && d == last;
        gen1Vehicles.append(h.gen1Vehicle(d, open));
        gen2Vehicles.append(h.gen2Vehicle(d, open));
        for (int end = 0; end < (open ? 1 : 2); ++end) {
            gen1Places.append(h.gen1Place(d, end));
            gen2Places.append(h.gen2Place(d, end));
            placeAuth.append({gen2Places.last().entryTime, quint8((d + end) % 2)});
        }
        units.append(h.vehicleUnit(d));
        for (int k = 0; k < 2; ++k) {
            gnss.append(h.gnssAd(d, k));
            gnssAuth.append({gnss.last().timeStamp, quint8(k)});
        }
        if (d % 2 == 1)
            borders.append(h.borderCrossing(d));
        loads.append(h.loadUnload(d, 0));
        loads.append(h.loadUnload(d, 1));
        if (d % 7 == 0)
            loadTypes.append({dayStart(h.day(d)) + 6 * 3600 + 60, quint8(d % 14 == 0 ? 1 : 2)});
    }

    const Gen2ApplicationIdentification &app = card.application;
    // Gen1: the newest 84 (or fewer) vehicles and 112 places.
    {
        CyclicFile<CardVehicleRecord> v;
        keepNewest(v, gen1Vehicles, g1.application.noOfCardVehicleRecords);
        g1.vehicles.records = v.records;
        g1.vehicles.firstSlot = v.firstSlot;
        CyclicFile<PlaceRecord> p;
        keepNewest(p, gen1Places, g1.application.noOfCardPlaceRecords);
        g1.places.records = p.records;
        g1.places.firstSlot = p.firstSlot;
    }
    keepNewest(card.vehicles, gen2Vehicles, app.noOfCardVehicleRecords);
    keepNewest(card.places, gen2Places, app.noOfCardPlaceRecords);
    keepNewest(card.vehicleUnits, units, app.noOfCardVehicleUnitRecords);
    keepNewest(card.gnssPlaces, gnss, app.noOfGNSSADRecords);
    if (version2) {
        keepNewest(card.placesAuthentication, placeAuth, app.noOfCardPlaceRecords);
        keepNewest(card.gnssPlacesAuthentication, gnssAuth, app.noOfGNSSADRecords);
        keepNewest(card.borderCrossings, borders, card.applicationV2.noOfBorderCrossingRecords);
        keepNewest(card.loadUnloadOperations, loads, card.applicationV2.noOfLoadUnloadRecords);
        keepNewest(card.loadTypeEntries, loadTypes, card.applicationV2.noOfLoadTypeEntryRecords);
        card.vuConfiguration = QByteArray::fromHex("0102030405060708");
    }

    // Activity: the newest days that fit the buffer, wrapped (the oldest record a little before
    // the buffer's end); the same buffer in both applications.
    const int structure = app.activityStructureLength;
    QList<CardActivityDailyRecord> days;
    int used = 0;
    for (int d = last; d >= 0; --d) {
        CardActivityDailyRecord r = h.activityDay(d, activityChanges + (d % 5) * 2);
        if (used + r.length() > structure)
            break;
        used += r.length();
        days.prepend(r);
    }
    card.activity.records = days;
    card.activity.oldestOffset = qMax(0, structure - qMax(used / 2, 1));
    g1.application.activityStructureLength = quint16(structure);
    g1.activity = card.activity;

    // Events: group g of the Gen2 part holds eventsPerGroup events of kGen2EventTypes[g]; the
    // Gen1 part keeps those of the first-generation types in its 6 groups.
    const int n = app.noOfEventsPerType;
    for (int g = 0; g < 11; ++g) {
        for (int i = 0; i < n; ++i) {
            if (i < eventsPerGroup) {
                const int d = (g * 3 + i * 5) % qMax(h.days, 1);
                card.events.append(
                    eventOf(kGen2EventTypes[g], dayStart(h.day(d)) + 8 * 3600 + quint32(g * 60 + i), d % h.vehicles));
            } else {
                card.events.append({0, 0, 0, {0, Text::raw(0, {}, '\0')}});
            }
        }
    }
    const int n1 = g1.application.noOfEventsPerType;
    for (int g = 0; g < 6; ++g) {
        for (int i = 0; i < n1; ++i) {
            if (i < qMin(gen1Events, eventsPerGroup))
                g1.events.append(card.events.at(g * n + i));
            else
                g1.events.append({0, 0, 0, {0, Text::raw(0, {}, '\0')}});
        }
    }
    for (int i = 0; i < qMin(eventsPerGroup * 2, int(app.noOfFaultsPerType)); ++i) {
        const int d = (i * 7) % qMax(h.days, 1);
        card.faults.append(
            eventOf(quint8(i % 2 ? 0x32 : 0x31), dayStart(h.day(d)) + 5 * 3600 + quint32(i), d % h.vehicles));
    }
    g1.faults = card.faults.mid(0, qMin(int(card.faults.size()), 2 * int(g1.application.noOfFaultsPerType)));

    // Specific conditions: a ferry crossing and an out-of-scope period now and then.
    QList<SpecificConditionRecord> conditions;
    for (int d = 2; d < h.days; d += 9) {
        const quint32 t = dayStart(h.day(d));
        if ((d / 9) % 2 == 0) {
            conditions.append({t + 19 * 3600, 0x03});
            conditions.append({t + 23 * 3600, 0x04});
        } else {
            conditions.append({t + 4 * 3600, 0x01});
            conditions.append({t + 5 * 3600 + 1800, 0x02});
        }
    }
    keepNewest(card.specificConditions, conditions, app.noOfSpecificConditionRecords);
    g1.specificConditions = conditions.mid(qMax(0, int(conditions.size()) - 56));

    card.icc = g1.icc;
    card.ic = g1.ic;
    card.identification = g1.identification;
    card.identification.cardNumber = "D000000123456701";
    card.identification.cardExpiryDate = timeReal(2029, 2, 28);
    g1.identification = card.identification;
    card.drivingLicence = g1.drivingLicence;
    card.lastCardDownload = dayStart(h.day(last));
    g1.lastCardDownload = card.lastCardDownload;
    card.currentUsage.sessionOpenTime = h.firstUse(last);
    card.currentUsage.sessionOpenVehicle = registrationOf(last % h.vehicles);
    g1.currentUsage = card.currentUsage;
    card.controlActivity = g1.controlActivity;
    card.controlActivity.controlType = 0x01;
    card.controlActivity.controlTime = dayStart(h.day(last)) + 12 * 3600;
    card.controlActivity.controlCardNumber = {3, 0x0D, "D000000000000301"};
    card.controlActivity.controlVehicleRegistration = registrationOf(last % h.vehicles);
    card.controlActivity.controlDownloadPeriodBegin = dayStart(h.first);
    card.controlActivity.controlDownloadPeriodEnd = dayStart(h.day(last)) + 86399;
    g1.controlActivity = card.controlActivity;
    return card;
}

} // namespace

Gen2DriverCard sampleGen2DriverCard(int days, bool version2)
{
    History h;
    h.first = QDate(2024, 3, 1);
    h.days = qMax(days, 1);
    return cardFromHistory(h, 8, 2, 2, version2, false);
}

Gen2DriverCard compactGen2DriverCard(bool version2)
{
    Gen2DriverCard card;
    Gen2ApplicationIdentification &app = card.application;
    app.noOfEventsPerType = 2;
    app.noOfFaultsPerType = 2;
    app.activityStructureLength = 400;
    app.noOfCardVehicleRecords = 4;
    app.noOfCardPlaceRecords = 5;
    app.noOfGNSSADRecords = 5;
    app.noOfSpecificConditionRecords = 3;
    app.noOfCardVehicleUnitRecords = 3;
    card.applicationV2.noOfBorderCrossingRecords = 3;
    card.applicationV2.noOfLoadUnloadRecords = 4;
    card.applicationV2.noOfLoadTypeEntryRecords = 2;
    card.applicationV2.vuConfigurationLengthRange = 8;

    History h;
    h.first = QDate(2024, 3, 1);
    h.days = 7;
    Gen2DriverCard full = cardFromHistory(h, 6, 1, 1, version2, true);
    // The same history in the small buffers.
    card.version2 = version2;
    card.gen1 = compactDriverCard();
    card.icc = full.icc;
    card.ic = full.ic;
    card.identification = full.identification;
    card.gen1.identification = full.identification;
    card.drivingLicence = full.drivingLicence;
    card.lastCardDownload = full.lastCardDownload;
    card.currentUsage = full.currentUsage;
    card.controlActivity = full.controlActivity;
    for (int g = 0; g < 11; ++g) {
        card.events.append(full.events.at(g * full.application.noOfEventsPerType));
        card.events.append({0, 0, 0, {0, Text::raw(0, {}, '\0')}});
    }
    card.faults = full.faults.mid(0, 3);
    for (int i = 0; i < full.activity.records.size(); ++i) {
        const CardActivityDailyRecord &r = full.activity.records.at(i);
        card.activity.records.append(r);
    }
    int used = 0;
    QList<CardActivityDailyRecord> kept;
    for (qsizetype i = card.activity.records.size() - 1; i >= 0; --i) {
        const CardActivityDailyRecord &r = card.activity.records.at(i);
        if (used + r.length() > app.activityStructureLength)
            break;
        used += r.length();
        kept.prepend(r);
    }
    card.activity.records = kept;
    card.activity.oldestOffset = 300; // wrapped
    keepNewest(card.vehicles, full.vehicles.records, app.noOfCardVehicleRecords);
    keepNewest(card.places, full.places.records, app.noOfCardPlaceRecords);
    keepNewest(card.specificConditions, full.specificConditions.records, app.noOfSpecificConditionRecords);
    keepNewest(card.vehicleUnits, full.vehicleUnits.records, app.noOfCardVehicleUnitRecords);
    keepNewest(card.gnssPlaces, full.gnssPlaces.records, app.noOfGNSSADRecords);
    if (version2) {
        keepNewest(card.placesAuthentication, full.placesAuthentication.records, app.noOfCardPlaceRecords);
        keepNewest(card.gnssPlacesAuthentication, full.gnssPlacesAuthentication.records, app.noOfGNSSADRecords);
        keepNewest(card.borderCrossings, full.borderCrossings.records, card.applicationV2.noOfBorderCrossingRecords);
        keepNewest(card.loadUnloadOperations, full.loadUnloadOperations.records,
                   card.applicationV2.noOfLoadUnloadRecords);
        keepNewest(card.loadTypeEntries, full.loadTypeEntries.records, card.applicationV2.noOfLoadTypeEntryRecords);
        card.vuConfiguration = QByteArray::fromHex("0102030405060708");
    }
    return card;
}

Gen2DriverCard realGen2DriverCard(bool version2)
{
    History h;
    // 230 days of work up to 2026-03-31: more than the 200 vehicle slots hold.
    h.days = 230;
    h.first = QDate(2026, 3, 31).addDays(-(h.days - 1));
    h.vehicles = 7;
    h.odometerStart = 412000;
    return cardFromHistory(h, 24, 12, 12, version2, true);
}

} // namespace imagebuilder
