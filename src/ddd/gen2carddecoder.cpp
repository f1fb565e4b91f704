// The second-generation application of a driver card (DF Tachograph_G2,
// Regulation (EU) 2016/799, Annex IC, Appendix 1) and its version 2
// (Regulation (EU) 2021/1228): splitting rules and elementary files.

#include "carddecoding.h"
#include "downloaddecoder.h"

#include <type_traits>

namespace {

// Elementary files of DF Tachograph_G2.
enum Gen2FileId : quint16
{
    EfIcc = 0x0002,
    EfIc = 0x0005,
    EfApplicationIdentification = 0x0501,
    EfEventsData = 0x0502,
    EfFaultsData = 0x0503,
    EfDriverActivityData = 0x0504,
    EfVehiclesUsed = 0x0505,
    EfPlaces = 0x0506,
    EfCurrentUsage = 0x0507,
    EfControlActivityData = 0x0508,
    EfCardDownload = 0x050E,
    EfIdentification = 0x0520,
    EfDrivingLicenceInfo = 0x0521,
    EfSpecificConditions = 0x0522,
    EfVehicleUnitsUsed = 0x0523,
    EfGnssPlaces = 0x0524,
    EfApplicationIdentificationV2 = 0x0525,
    EfPlacesAuthentication = 0x0526,
    EfGnssPlacesAuthentication = 0x0527,
    EfBorderCrossings = 0x0528,
    EfLoadUnloadOperations = 0x0529,
    EfLoadTypeEntries = 0x0530,
    EfVuConfiguration = 0x0540,
    EfCardMaCertificate = 0xC100,
    EfCardSignCertificate = 0xC101,
    EfCaCertificate = 0xC108,
    EfLinkCertificate = 0xC109,
};

// Whether every byte is 00, or every byte FF (an unused file).
bool unusedContent(const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    const char first = data.at(0);
    if (first != '\0' && first != char(0xFF))
        return false;
    for (const char c : data) {
        if (c != first)
            return false;
    }
    return true;
}

// Bytes from one record to the next in a file of `count` records after a
// header: the known size, or more when the file holds exactly `count` longer
// records (a later version of the card), which are then read as far as known.
qint64 recordStride(qint64 fileSize, qint64 headerSize, qint64 count, qint64 knownSize)
{
    const qint64 body = fileSize - headerSize;
    if (count <= 0 || body <= count * knownSize || body % count != 0)
        return knownSize;
    return body / count;
}

// A cyclic file: a 2-byte pointer to the newest record, then `count` records.
// Calls read(r) with r at each record, from the slot after the newest (the
// oldest) to the newest; a record that does not lie wholly in the file is no
// record. read returns whether the slot holds a record (empty slots are
// dropped by it).
template <typename Read> quint16 walkCyclic(ByteReader &r, int count, qint64 knownSize, Read read)
{
    const quint16 pointer = r.readWord();
    const qint64 stride = recordStride(r.size(), 2, count, knownSize);
    int i = pointer;
    for (int k = 0; k < count; ++k) {
        ++i;
        if (i >= count)
            i = 0;
        const qint64 at = 2 + stride * qint64(i);
        if (at + knownSize > r.size())
            continue;
        r.setPos(at);
        read(r);
    }
    return pointer;
}

// Whether the TimeReal offset bytes after the reader's position is set (the
// record there is one); the position is kept. Records are then made in place
// in their list.
bool timeSetAt(const ByteReader &r, qint64 offset)
{
    ByteReader peek = r;
    peek.skip(offset);
    bool zero;
    peek.readTimeSecs(&zero);
    return !zero;
}

// Room for the records a cyclic file can hold (no more than its bytes allow).
template <typename List> void reserveRecords(List &list, const ByteReader &r, int count, qint64 knownSize)
{
    list.reserve(qMax<qint64>(0, qMin<qint64>(count, r.size() / knownSize)));
}

void decodeApplicationIdentification(ByteReader &r, Gen2DriverCardApplicationIdentification &a)
{
    a.typeOfTachographCardId = r.readByte();
    a.cardStructureVersion = r.readWord();
    a.noOfEventsPerType = r.readByte();
    a.noOfFaultsPerType = r.readByte();
    a.activityStructureLength = r.readWord();
    a.noOfCardVehicleRecords = r.readWord();
    a.noOfCardPlaceRecords = r.readWord();
    a.noOfGNSSADRecords = r.readWord();
    a.noOfSpecificConditionRecords = r.readWord();
    a.noOfCardVehicleUnitRecords = r.readWord();
    a.absent = false;
}

void decodeApplicationIdentificationV2(ByteReader &r, DriverCardApplicationIdentificationV2 &a)
{
    // The counts follow lengthOfFollowingData; a file of the four counts
    // alone (8 bytes, no length in front) is read as well.
    const bool lengthFirst = !(r.size() == 8 && r.readWord() != 6);
    r.setPos(0);
    a.lengthOfFollowingData = lengthFirst ? r.readWord() : quint16(8);
    a.noOfBorderCrossingRecords = r.readWord();
    a.noOfLoadUnloadRecords = r.readWord();
    a.noOfLoadTypeEntryRecords = r.readWord();
    a.vuConfigurationLengthRange = r.readWord();
    a.absent = false;
}

// Events (11 groups) and faults (2 groups) of 24-byte records; a slot is
// taken under the first-generation rule (a type and a begin time; an event
// still going on at download time has no end).
template <typename Record, typename Fill>
void decodeEventLike(ByteReader &r, int count, SectionList<Record> &list, Fill fill)
{
    const qint64 stride = recordStride(r.size(), 0, count, 24);
    list.reserve(qMax<qint64>(0, qMin<qint64>(count, r.size() / 24)));
    for (int i = 0; i < count; ++i) {
        const qint64 at = stride * qint64(i);
        if (at + 24 > r.size())
            break;
        r.setPos(at);
        const quint8 type = r.readByte();
        bool beginZero;
        const qint64 begin = r.readTimeSecs(&beginZero);
        const qint64 end = r.readTimeSecs(); // 0: not set, still going on
        if (type == 0 || beginZero)
            continue;
        fill(list.emplaceBack(), type, begin, end, r.readVehicleRegistration());
    }
    list.absent = false;
}

void decodeVehiclesUsed(ByteReader &r, int count, Gen2CardVehiclesUsed &v)
{
    v.records.reserve(count);
    v.vehiclePointerNewestRecord = walkCyclic(r, count, 48, [&v](ByteReader &s) {
        // An empty slot has no first use; the slot of the vehicle in use at
        // download time has no last use yet and is kept, open.
        if (!timeSetAt(s, 6))
            return;
        Gen2CardVehicleRecord &rec = v.records.emplaceBack();
        rec.vehicleOdometerBegin = s.readOdometer();
        rec.vehicleOdometerEnd = s.readOdometer();
        s.readDateTime(rec.vehicleFirstUse);
        s.readDateTime(rec.vehicleLastUse);
        rec.vehicleRegistration = s.readVehicleRegistration();
        rec.vuDataBlockCounter = s.readBcdWord();
        rec.vehicleIdentificationNumber = readVehicleIdentificationNumber(s);
    });
    v.absent = false;
}

void decodePlaces(ByteReader &r, int count, Gen2CardPlaceDailyWorkPeriod &p)
{
    p.records.reserve(count);
    p.placePointerNewestRecord = walkCyclic(r, count, 21, [&p](ByteReader &s) {
        if (timeSetAt(s, 0))
            readGen2PlaceRecord(s, p.records.emplaceBack());
    });
    p.absent = false;
}

void decodeSpecificConditions(ByteReader &r, int count, Gen2CardSpecificConditions &c)
{
    reserveRecords(c.records, r, count, 5);
    c.conditionPointerNewestRecord = walkCyclic(r, count, 5, [&c](ByteReader &s) {
        if (timeSetAt(s, 0))
            s.readSpecificConditionRecord(c.records.emplaceBack());
    });
    c.absent = false;
}

void decodeVehicleUnitsUsed(ByteReader &r, int count, CardVehicleUnitsUsed &u)
{
    u.records.reserve(count);
    u.vehicleUnitPointerNewestRecord = walkCyclic(r, count, 10, [&u](ByteReader &s) {
        if (!timeSetAt(s, 0))
            return;
        CardVehicleUnitRecord &rec = u.records.emplaceBack();
        s.readDateTime(rec.timeStamp);
        rec.manufacturerCode = s.readByte();
        rec.deviceID = s.readByte();
        rec.vuSoftwareVersion = s.readRawBytes(4);
    });
    u.absent = false;
}

void decodeGnssPlaces(ByteReader &r, int count, GNSSAccumulatedDriving &g)
{
    g.records.reserve(count);
    g.gnssADPointerNewestRecord = walkCyclic(r, count, 18, [&g](ByteReader &s) {
        if (timeSetAt(s, 0))
            readGnssAccumulatedDrivingRecord(s, g.records.emplaceBack());
    });
    g.absent = false;
}

// EF Places_Authentication and EF GNSS_Places_Authentication: 5-byte
// records of a time and a status.
template <typename Record> quint16 decodeAuthStatus(ByteReader &r, int count, QList<Record> &list)
{
    reserveRecords(list, r, count, 5);
    return walkCyclic(r, count, 5, [&list](ByteReader &s) {
        if (!timeSetAt(s, 0))
            return;
        Record &rec = list.emplaceBack();
        if constexpr (std::is_same_v<Record, PlaceAuthStatusRecord>)
            s.readDateTime(rec.entryTime);
        else
            s.readDateTime(rec.timeStamp);
        rec.authenticationStatus = s.readByte();
    });
}

void decodeBorderCrossings(ByteReader &r, int count, CardBorderCrossings &b)
{
    reserveRecords(b.records, r, count, 17);
    b.borderCrossingPointerNewestRecord = walkCyclic(r, count, 17, [&b](ByteReader &s) {
        if (timeSetAt(s, 2))
            readBorderCrossingRecord(s, b.records.emplaceBack());
    });
    b.absent = false;
}

void decodeLoadUnload(ByteReader &r, int count, CardLoadUnloadOperations &l)
{
    reserveRecords(l.records, r, count, 20);
    l.loadUnloadPointerNewestRecord = walkCyclic(r, count, 20, [&l](ByteReader &s) {
        if (timeSetAt(s, 0))
            readCardLoadUnloadRecord(s, l.records.emplaceBack());
    });
    l.absent = false;
}

void decodeLoadTypes(ByteReader &r, int count, CardLoadTypeEntries &l)
{
    reserveRecords(l.records, r, count, 5);
    l.loadTypeEntryPointerNewestRecord = walkCyclic(r, count, 5, [&l](ByteReader &s) {
        if (timeSetAt(s, 0))
            readCardLoadTypeEntryRecord(s, l.records.emplaceBack());
    });
    l.absent = false;
}

} // namespace

bool DownloadDecoder::startsWithCardDownloadHeader(const ByteReader &reader)
{
    // 76 06, then the header of a card file: identifier, appendix 0 to 3.
    const qint64 p = reader.pos();
    if (reader.size() - p < 2 + 5)
        return false;
    const uchar *u = reinterpret_cast<const uchar *>(reader.data() + p);
    return u[0] == 0x76 && u[1] == 0x06 && u[4] <= 3;
}

bool DownloadDecoder::hasGen1Application() const
{
    for (const CardFileBlock &f : cardFiles) {
        if (f.fileId != EfIcc && f.fileId != EfIc)
            return true;
    }
    return false;
}

bool DownloadDecoder::needsGen2Signature(quint16 fileId)
{
    switch (fileId) {
    case EfIcc:
    case EfIc:
    case EfCardMaCertificate:
    case EfCardSignCertificate:
    case EfCaCertificate:
    case EfLinkCertificate:
    case EfCardDownload:
        return false;
    default:
        return true;
    }
}

QString DownloadDecoder::validateGen2Files(int cutFileId)
{
    if (gen2CardFiles.isEmpty())
        return QString();
    // An unused link certificate is no file.
    gen2CardFiles.removeIf(
        [](const CardFileBlock &f) { return f.fileId == EfLinkCertificate && unusedContent(f.data); });
    if (!gen2CardFile(EfCaCertificate))
        return QStringLiteral("На карте отсутствует блок EF CA_Certificate.");
    if (!gen2CardFile(EfCardSignCertificate) && !gen2CardFile(EfCardMaCertificate))
        return QStringLiteral("На карте отсутствует блок EF Card_Certificate.");
    for (CardFileBlock &file : gen2CardFiles) {
        // The file a truncated copy ends in lacks what was cut off; it
        // decodes as far as it goes, as in the first-generation part.
        const bool cut = file.fileId == cutFileId;
        if (!cut && (file.data.isEmpty() || (needsGen2Signature(file.fileId) && file.signature.isEmpty())))
            return QStringLiteral("На карте блок 0x%1 не имеет подписи или она некорректная")
                .arg(file.fileId, 4, 16, QLatin1Char('0'));
        file.signature = QByteArray();
    }
    return QString();
}

const CardFileBlock *DownloadDecoder::gen2CardFile(quint16 fileId) const
{
    for (const CardFileBlock &f : gen2CardFiles)
        if (f.fileId == fileId)
            return &f;
    return nullptr;
}

void DownloadDecoder::decodeGen2Card()
{
    using namespace carddecoding;
    Gen2DriverCard &g = gen2;
    if (const CardFileBlock *f = gen2CardFile(EfIcc)) {
        ByteReader r(f->data);
        decodeIcc(r, g.icc);
    }
    if (const CardFileBlock *f = gen2CardFile(EfIc)) {
        ByteReader r(f->data);
        decodeIc(r, g.ic);
    }
    const CardFileBlock *appId = gen2CardFile(EfApplicationIdentification);
    if (!appId)
        return;
    g.absent = false;
    {
        ByteReader r(appId->data);
        decodeApplicationIdentification(r, g.applicationIdentification);
    }
    const Gen2DriverCardApplicationIdentification &app = g.applicationIdentification;

    if (const CardFileBlock *f = gen2CardFile(EfIdentification)) {
        ByteReader r(f->data);
        decodeIdentification(r, g.cardIdentification, g.driverCardHolderIdentification);
    }
    if (const CardFileBlock *f = gen2CardFile(EfCardDownload)) {
        ByteReader r(f->data);
        decodeCardDownload(r, g.cardDownload);
    }
    if (const CardFileBlock *f = gen2CardFile(EfDrivingLicenceInfo)) {
        ByteReader r(f->data);
        decodeDrivingLicence(r, g.drivingLicenceInfo);
    }
    if (const CardFileBlock *f = gen2CardFile(EfEventsData)) {
        ByteReader r(f->data);
        decodeEventLike(
            r, 11 * app.noOfEventsPerType, g.eventsData,
            [](CardEventRecord &e, quint8 type, qint64 begin, qint64 end, VehicleRegistrationIdentification &&vehicle) {
                e.eventType = type;
                ByteReader::setUtc(e.eventBeginTime, begin);
                if (end != 0)
                    ByteReader::setUtc(e.eventEndTime, end);
                e.eventVehicleRegistration = std::move(vehicle);
            });
    }
    if (const CardFileBlock *f = gen2CardFile(EfFaultsData)) {
        ByteReader r(f->data);
        decodeEventLike(
            r, 2 * app.noOfFaultsPerType, g.faultsData,
            [](CardFaultRecord &e, quint8 type, qint64 begin, qint64 end, VehicleRegistrationIdentification &&vehicle) {
                e.faultType = type;
                ByteReader::setUtc(e.faultBeginTime, begin);
                if (end != 0)
                    ByteReader::setUtc(e.faultEndTime, end);
                e.faultVehicleRegistration = std::move(vehicle);
            });
    }
    if (const CardFileBlock *f = gen2CardFile(EfDriverActivityData)) {
        ByteReader r(f->data);
        decodeDriverActivity(r, app.activityStructureLength, g.driverActivityData);
    }
    if (const CardFileBlock *f = gen2CardFile(EfVehiclesUsed)) {
        ByteReader r(f->data);
        decodeVehiclesUsed(r, app.noOfCardVehicleRecords, g.vehiclesUsed);
    }
    if (const CardFileBlock *f = gen2CardFile(EfPlaces)) {
        ByteReader r(f->data);
        decodePlaces(r, app.noOfCardPlaceRecords, g.places);
    }
    if (const CardFileBlock *f = gen2CardFile(EfCurrentUsage)) {
        ByteReader r(f->data);
        decodeCurrentUsage(r, g.currentUsage);
    }
    if (const CardFileBlock *f = gen2CardFile(EfControlActivityData)) {
        ByteReader r(f->data);
        decodeControlActivity(r, g.controlActivityData);
    }
    if (const CardFileBlock *f = gen2CardFile(EfSpecificConditions)) {
        ByteReader r(f->data);
        decodeSpecificConditions(r, app.noOfSpecificConditionRecords, g.specificConditions);
    }
    if (const CardFileBlock *f = gen2CardFile(EfVehicleUnitsUsed)) {
        ByteReader r(f->data);
        decodeVehicleUnitsUsed(r, app.noOfCardVehicleUnitRecords, g.vehicleUnitsUsed);
    }
    if (const CardFileBlock *f = gen2CardFile(EfGnssPlaces)) {
        ByteReader r(f->data);
        decodeGnssPlaces(r, app.noOfGNSSADRecords, g.gnssAccumulatedDriving);
    }

    // Version 2: the counts of the new files come with their own file.
    const CardFileBlock *appIdV2 = gen2CardFile(EfApplicationIdentificationV2);
    if (!appIdV2)
        return;
    {
        ByteReader r(appIdV2->data);
        decodeApplicationIdentificationV2(r, g.applicationIdentificationV2);
    }
    const DriverCardApplicationIdentificationV2 &v2 = g.applicationIdentificationV2;
    if (const CardFileBlock *f = gen2CardFile(EfPlacesAuthentication)) {
        ByteReader r(f->data);
        g.placesAuthentication.placeAuthPointerNewestRecord =
            decodeAuthStatus(r, app.noOfCardPlaceRecords, g.placesAuthentication.records);
        g.placesAuthentication.absent = false;
    }
    if (const CardFileBlock *f = gen2CardFile(EfGnssPlacesAuthentication)) {
        ByteReader r(f->data);
        g.gnssPlacesAuthentication.gnssAuthADPointerNewestRecord =
            decodeAuthStatus(r, app.noOfGNSSADRecords, g.gnssPlacesAuthentication.records);
        g.gnssPlacesAuthentication.absent = false;
    }
    if (const CardFileBlock *f = gen2CardFile(EfBorderCrossings)) {
        ByteReader r(f->data);
        decodeBorderCrossings(r, v2.noOfBorderCrossingRecords, g.borderCrossings);
    }
    if (const CardFileBlock *f = gen2CardFile(EfLoadUnloadOperations)) {
        ByteReader r(f->data);
        decodeLoadUnload(r, v2.noOfLoadUnloadRecords, g.loadUnloadOperations);
    }
    if (const CardFileBlock *f = gen2CardFile(EfLoadTypeEntries)) {
        ByteReader r(f->data);
        decodeLoadTypes(r, v2.noOfLoadTypeEntryRecords, g.loadTypeEntries);
    }
    if (const CardFileBlock *f = gen2CardFile(EfVuConfiguration)) {
        ByteReader r(f->data);
        g.vuConfigurations.cardVuConfigurationData = r.readRawBytes(int(r.size()));
        g.vuConfigurations.absent = false;
    }
}
