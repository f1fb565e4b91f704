// Driver card elementary files (Annex 1B, Appendix 1, first generation).

#include "carddecoding.h"
#include "decodecache.h"
#include "downloaddecoder.h"

// The readers of the files that the second-generation application keeps in
// the same layout are shared with it (gen2carddecoder.cpp).
namespace carddecoding {

void decodeIcc(ByteReader &r, CardIccIdentification &icc)
{
    icc.clockStop = r.readByte();
    icc.cardExtendedSerialNumber = r.readExtendedSerialNumber();
    icc.cardApprovalNumber = r.readRawText(8);
    icc.cardPersonaliserID = r.readByte();
    icc.embedderIcAssemblerId.countryCode = r.readRawText(2);
    icc.embedderIcAssemblerId.moduleEmbedder = r.readWord();
    icc.embedderIcAssemblerId.manufacturerInformation = r.readByte();
    icc.icIdentifier = r.readWord();
    icc.absent = false;
}

void decodeIc(ByteReader &r, CardChipIdentification &ic)
{
    ic.icSerialNumber = r.readDword();
    ic.icManufacturingReferences = r.readDword();
    ic.absent = false;
}

void decodeApplicationIdentification(ByteReader &r, DriverCardApplicationIdentification &a)
{
    a.typeOfTachographCardId = r.readByte();
    a.cardStructureVersion = r.readWord();
    a.noOfEventsPerType = r.readByte();
    a.noOfFaultsPerType = r.readByte();
    a.activityStructureLength = r.readWord();
    a.noOfCardVehicleRecords = r.readWord();
    a.noOfCardPlaceRecords = r.readByte();
    a.absent = false;
}

void decodeIdentification(ByteReader &r, CardIdentification &id, DriverCardHolderIdentification &holder)
{
    id.cardIssuingMemberState = r.readByte();
    id.cardNumber = r.readCardNumber();
    id.cardIssuingAuthorityName = r.readCodePageText(36);
    id.cardIssueDate = r.readDateTime();
    id.cardValidityBegin = r.readDateTime();
    id.cardExpiryDate = r.readDateTime();
    holder.cardHolderName = r.readHolderName();
    holder.cardHolderBirthDate = r.readDatef();
    holder.cardHolderPreferredLanguage = r.readRawText(2);
    id.absent = false;
    holder.absent = false;
}

void decodeCardDownload(ByteReader &r, CardDownload &d)
{
    d.lastCardDownload = r.readDateTime();
    d.absent = false;
}

void decodeDrivingLicence(ByteReader &r, CardDrivingLicenceInformation &d)
{
    d.drivingLicenceIssuingAuthority = r.readCodePageText(36);
    d.drivingLicenceIssuingNation = r.readByte();
    d.drivingLicenceNumber = r.readFixedText(16);
    d.absent = false;
}

// Events (6 groups) and faults (2 groups) share one 24-byte layout; empty
// slots (type 0 or no begin time) are dropped.
template <typename Record, typename Fill>
void decodeEventLike(ByteReader &r, int count, SectionList<Record> &list, Fill fill)
{
    list.reserve(qMin<qint64>(count, (r.remaining() + 23) / 24));
    for (int i = 0; i < count && !r.atEnd(); ++i) {
        const quint8 type = r.readByte();
        bool beginZero;
        const qint64 begin = r.readTimeSecs(&beginZero);
        const qint64 end = r.readTimeSecs(); // 0: not set
        // An empty slot has type 0 or no begin. An event or fault still going
        // on when the card was downloaded has no end yet (null end time).
        if (type == 0 || beginZero) {
            r.skip(15);
            continue;
        }
        fill(list.emplaceBack(), type, begin, end, r.readVehicleRegistration());
    }
    list.absent = false;
}

void decodeDriverActivity(ByteReader &r, int structureLength, CardDriverActivity &d)
{
    const int a = structureLength;
    const int o = r.readWord();
    const int n = r.readWord();
    d.activityPointerOldestDayRecord = quint16(o);
    d.activityPointerNewestRecord = quint16(n);
    d.records.clear();

    // Unwrap the cyclic buffer so that the oldest record starts at offset 0.
    const QByteArray head = r.readRawBytes(o);
    const QByteArray tail = r.readRawBytes(a - o);
    QByteArray buffer;
    buffer.reserve(head.size() + tail.size());
    buffer.append(tail);
    buffer.append(head);
    const int s = n >= o ? n - o : a - o + n;

    ByteReader w(buffer);
    // Every record takes at least its 12 header bytes of the buffer, so the
    // buffer cannot hold more records than this; the walk never goes on longer.
    const qsizetype maxRecords = (buffer.size() + 11) / 12;
    qint64 p = 0;
    while (p <= s && d.records.size() < maxRecords) {
        const quint16 previousLength = w.readWord();
        const quint16 length = w.readWord();
        if (length == 0)
            break;
        ActivityDailyRecord &rec = d.records.emplaceBack();
        rec.activityPreviousRecordLength = previousLength;
        rec.activityRecordLength = length;
        w.readDateTime(rec.activityRecordDate);
        rec.activityDailyPresenceCounter = w.readBcdWord();
        rec.activityDayDistance = w.readWord();
        const int changes = rec.activityRecordLength > 12 ? (rec.activityRecordLength - 12) / 2 : 0;
        w.readActivityChanges(changes, rec.activityChangeInfo);
        p += rec.activityRecordLength;
    }
    d.absent = false;
}

void decodeVehiclesUsed(ByteReader &r, int slotCount, CardVehiclesUsed &v)
{
    int i = r.readWord();
    v.vehiclePointerNewestRecord = quint16(i);
    v.records.clear();
    v.records.reserve(slotCount);
    for (int k = 0; k < slotCount; ++k) {
        ++i;
        if (i >= slotCount)
            i = 0;
        r.setPos(2 + 31 * qint64(i));
        const quint32 odometerBegin = r.readOdometer();
        const quint32 odometerEnd = r.readOdometer();
        bool firstZero, lastZero;
        const qint64 first = r.readTimeSecs(&firstZero);
        const qint64 last = r.readTimeSecs(&lastZero);
        // An empty slot has no first use. The slot of a vehicle still in use
        // when the card was downloaded has a first use but neither a last use
        // nor an end odometer (FF fillers): it is kept, open.
        // A slot cut by the end of the file is no record: its last use is
        // missing, not unset.
        const bool lastUseInFile = 2 + 31 * qint64(i) + 14 <= r.size();
        if (firstZero || (lastZero && !lastUseInFile))
            continue;
        CardVehicleRecord &rec = v.records.emplaceBack();
        rec.vehicleOdometerBegin = odometerBegin;
        rec.vehicleOdometerEnd = odometerEnd;
        ByteReader::setUtc(rec.vehicleFirstUse, first);
        if (!lastZero)
            ByteReader::setUtc(rec.vehicleLastUse, last);
        rec.vehicleRegistration = r.readVehicleRegistration();
        rec.vuDataBlockCounter = r.readBcdWord();
        rec.unitId = 0;
    }
    v.absent = false;
}

void decodePlaces(ByteReader &r, int slotCount, CardPlaceDailyWorkPeriod &pl)
{
    int i = r.readByte();
    pl.placePointerNewestRecord = quint8(i);
    pl.records.clear();
    pl.records.reserve(slotCount);
    for (int k = 0; k < slotCount; ++k) {
        ++i;
        if (i >= slotCount)
            i = 0;
        r.setPos(1 + 10 * qint64(i));
        bool zero;
        const qint64 entry = r.readTimeSecs(&zero);
        if (zero)
            continue;
        PlaceRecord &rec = pl.records.emplaceBack();
        ByteReader::setUtc(rec.entryTime, entry);
        rec.entryTypeDailyWorkPeriod = r.readByte();
        rec.dailyWorkPeriodCountry = r.readByte();
        rec.dailyWorkPeriodRegion = r.readByte();
        rec.vehicleOdometerValue = r.readOdometer();
    }
    pl.absent = false;
}

void decodeCurrentUsage(ByteReader &r, CardCurrentUse &c)
{
    c.sessionOpenTime = r.readDateTime();
    c.sessionOpenVehicle = r.readVehicleRegistration();
    c.absent = false;
}

void decodeControlActivity(ByteReader &r, CardControlActivityDataRecord &c)
{
    c.controlType = r.readByte();
    c.controlTime = r.readDateTime();
    c.controlCardNumber = r.readFullCardNumber();
    c.controlVehicleRegistration = r.readVehicleRegistration();
    c.controlDownloadPeriodBegin = r.readDateTime();
    c.controlDownloadPeriodEnd = r.readDateTime();
    c.absent = false;
}

void decodeSpecificConditions(ByteReader &r, SectionList<SpecificConditionRecord> &list)
{
    for (int i = 0; i < 56; ++i) {
        bool zero;
        const qint64 entry = r.readTimeSecs(&zero);
        const quint8 type = r.readByte();
        if (zero && type == 0)
            break;
        SpecificConditionRecord &rec = list.emplaceBack();
        if (!zero)
            ByteReader::setUtc(rec.entryTime, entry);
        rec.SpecificConditionType = type;
    }
    list.absent = false;
}

} // namespace carddecoding

using namespace carddecoding;

void DownloadDecoder::resetCardSections()
{
    icc = CardIccIdentification();
    ic = CardChipIdentification();
    applicationIdentification = DriverCardApplicationIdentification();
    cardIdentification = CardIdentification();
    driverCardHolderIdentification = DriverCardHolderIdentification();
    cardDownload = CardDownload();
    drivingLicenceInfo = CardDrivingLicenceInformation();
    eventsData = SectionList<CardEventRecord>();
    faultsData = SectionList<CardFaultRecord>();
    driverActivityData = CardDriverActivity();
    vehiclesUsed = CardVehiclesUsed();
    places = CardPlaceDailyWorkPeriod();
    currentUsage = CardCurrentUse();
    controlActivityData = CardControlActivityDataRecord();
    specificConditions = SectionList<SpecificConditionRecord>();
    gen2 = Gen2DriverCard();
}

QString DownloadDecoder::decodeCard()
{
    resetCardSections();
    if (cardFiles.isEmpty() && gen2CardFiles.isEmpty())
        return QStringLiteral("Нет ни одного блока данных карты.");
    const DecodeCacheScope cache;
    decodeGen2Card();

    if (const CardFileBlock *f = cardFile(0x0002)) {
        ByteReader r(f->data);
        decodeIcc(r, icc);
    }
    if (const CardFileBlock *f = cardFile(0x0005)) {
        ByteReader r(f->data);
        decodeIc(r, ic);
    }
    // EF ICC and EF IC lie in the card's master file, shared by both
    // applications: a download that carries them with the second-generation
    // part only describes the same chip.
    if (icc.absent)
        icc = gen2.icc;
    if (ic.absent)
        ic = gen2.ic;
    const CardFileBlock *appId = cardFile(0x0501);
    // A download of the second-generation application alone has no
    // first-generation files.
    if (!appId)
        return gen2.absent ? QStringLiteral("Отсутствует блок EF_Application_Identification") : QString();
    {
        ByteReader r(appId->data);
        decodeApplicationIdentification(r, applicationIdentification);
    }
    const DriverCardApplicationIdentification &app = applicationIdentification;

    if (const CardFileBlock *f = cardFile(0x0520)) {
        ByteReader r(f->data);
        decodeIdentification(r, cardIdentification, driverCardHolderIdentification);
    }
    if (const CardFileBlock *f = cardFile(0x050E)) {
        ByteReader r(f->data);
        decodeCardDownload(r, cardDownload);
    }
    if (const CardFileBlock *f = cardFile(0x0521)) {
        ByteReader r(f->data);
        decodeDrivingLicence(r, drivingLicenceInfo);
    }
    if (const CardFileBlock *f = cardFile(0x0502)) {
        ByteReader r(f->data);
        decodeEventLike(
            r, 6 * app.noOfEventsPerType, eventsData,
            [](CardEventRecord &e, quint8 type, qint64 begin, qint64 end, VehicleRegistrationIdentification &&vehicle) {
                e.eventType = type;
                ByteReader::setUtc(e.eventBeginTime, begin);
                if (end != 0)
                    ByteReader::setUtc(e.eventEndTime, end);
                e.eventVehicleRegistration = std::move(vehicle);
            });
    }
    if (const CardFileBlock *f = cardFile(0x0503)) {
        ByteReader r(f->data);
        decodeEventLike(
            r, 2 * app.noOfFaultsPerType, faultsData,
            [](CardFaultRecord &e, quint8 type, qint64 begin, qint64 end, VehicleRegistrationIdentification &&vehicle) {
                e.faultType = type;
                ByteReader::setUtc(e.faultBeginTime, begin);
                if (end != 0)
                    ByteReader::setUtc(e.faultEndTime, end);
                e.faultVehicleRegistration = std::move(vehicle);
            });
    }
    if (const CardFileBlock *f = cardFile(0x0504)) {
        ByteReader r(f->data);
        decodeDriverActivity(r, app.activityStructureLength, driverActivityData);
    }
    if (const CardFileBlock *f = cardFile(0x0505)) {
        ByteReader r(f->data);
        decodeVehiclesUsed(r, app.noOfCardVehicleRecords, vehiclesUsed);
    }
    if (const CardFileBlock *f = cardFile(0x0506)) {
        ByteReader r(f->data);
        decodePlaces(r, app.noOfCardPlaceRecords, places);
    }
    if (const CardFileBlock *f = cardFile(0x0507)) {
        ByteReader r(f->data);
        decodeCurrentUsage(r, currentUsage);
    }
    if (const CardFileBlock *f = cardFile(0x0508)) {
        ByteReader r(f->data);
        decodeControlActivity(r, controlActivityData);
    }
    if (const CardFileBlock *f = cardFile(0x0522)) {
        ByteReader r(f->data);
        decodeSpecificConditions(r, specificConditions);
    }
    return QString();
}
