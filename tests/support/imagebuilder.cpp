/*
 * Turns structs describing tachograph cards and vehicle units into byte images, and supplies
 * ready-made samples of them. Records append their fields to a shared Writer, which stores numbers
 * big-endian and pads strings to fixed widths, so call order is the binary layout. For cards,
 * DriverCard::elementaryFiles encodes each file and DriverCard::image wraps the results in headers
 * and signature parts. For vehicle units, the data() methods build payloads that
 * VuDownload::blocks wraps and image() joins. Override fields replace counts, lengths or pointers
 * without moving the data they describe, which yields deliberately inconsistent images. Signatures
 * and certificates are arithmetic patterns, so output is repeatable.
 */
#include "imagebuilder.h"

#include <QStringEncoder>
#include <QTimeZone>

namespace imagebuilder {

// ---------------------------------------------------------------------------------------------
// Time and text helpers

quint32 timeReal(int year, int month, int day, int hour, int minute, int second)
{
    // UTC is passed explicitly so the result does not depend on the time zone of the machine
    // running the code.
    return timeReal(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

quint32 timeReal(const QDateTime &dateTime)
{
    // The cast keeps the low 32 bits, so only times from 1970 until early February 2106 are
    // represented faithfully.
    return quint32(dateTime.toSecsSinceEpoch());
}

quint32 dayStart(const QDate &date)
{
    // Midnight is taken in UTC, so the result is a multiple of 86400 and callers can add 6 * 3600
    // to mean 06:00 without any daylight-saving shift.
    return quint32(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

QDateTime utcDateTime(quint32 timeReal)
{
    // Widening the unsigned value to qint64 keeps times past January 2038 positive, which makes
    // this the inverse of timeReal over the whole 32-bit range.
    return QDateTime::fromSecsSinceEpoch(qint64(timeReal), QTimeZone::utc());
}

namespace {

// ISO-8859-5: U+0401..U+040C -> A1..AC, U+040E..U+044F -> AE..EF, U+2116 -> F0,
// U+0451..U+045C -> F1..FC, U+00A7 -> FD, U+045E..U+045F -> FE..FF, below A1 as Latin-1.
int cyrillicByte(char16_t c)
{
    // Latin-1 and ISO-8859-5 agree below 0xA1, so the code unit is already the byte. Later
    // branches map contiguous runs by offset: U+0418 gives 0xAE + (0x0418 - 0x040E) = 0xB8.
    if (c < 0xA1)
        return c;
    // The soft hyphen keeps its Latin-1 position and sits in the gap between the two upper-case
    // runs, which end at 0xAC and resume at 0xAE.
    if (c == 0xAD)
        return 0xAD;
    if (c >= 0x0401 && c <= 0x040C)
        return 0xA1 + (c - 0x0401);
    if (c >= 0x040E && c <= 0x044F)
        return 0xAE + (c - 0x040E);
    if (c == 0x2116)
        return 0xF0;
    if (c >= 0x0451 && c <= 0x045C)
        return 0xF1 + (c - 0x0451);
    if (c == 0x00A7)
        return 0xFD;
    if (c == 0x045E || c == 0x045F)
        return 0xFE + (c - 0x045E);
    // A negative result tells encodeCodePage that the character has no byte in this set, and it
    // then writes '?'.
    return -1;
}

} // namespace

// Converts text to the single-byte set named by codePage. Sets 1 and 5 are mapped by hand, one
// output byte per UTF-16 unit, so a character stored as a surrogate pair becomes two question
// marks. Other numbers go through Qt's converter for ISO-8859-N.
QByteArray encodeCodePage(const QString &text, int codePage)
{
    QByteArray out;
    if (codePage == 1 || codePage == 5) {
        out.reserve(text.size());
        for (QChar ch : text) {
            const char16_t c = ch.unicode();
            const int b = codePage == 1 ? (c < 0x100 ? int(c) : -1) : cyrillicByte(c);
            out.append(b < 0 ? '?' : char(b));
        }
        return out;
    }
    QStringEncoder encoder(QByteArray("ISO-8859-" + QByteArray::number(codePage)).constData());
    // Which converters exist depends on the Qt build, so an unavailable set falls back to Latin-1
    // bytes instead of failing. The caller gets no sign that this happened.
    if (!encoder.isValid())
        return text.toLatin1();
    out = encoder.encode(text);
    return out;
}

// Produces a 128-byte pattern that depends only on the seed, so repeated runs give identical
// images. Arithmetic is modulo 256, which means only the low byte of seed matters. With seed 0 the
// bytes start 0x5A, 0x61, 0x68.
QByteArray signatureBytes(int seed)
{
    QByteArray s(128, '\0');
    for (int i = 0; i < 128; ++i)
        s[i] = char((i * 7 + seed * 13 + 0x5A) & 0xFF);
    return s;
}

// Works like signatureBytes but with other multipliers and the 194-byte length that
// elementaryFiles and VuOverview::data use for certificates.
QByteArray certificateBytes(int seed)
{
    QByteArray c(194, '\0');
    for (int i = 0; i < 194; ++i)
        c[i] = char((i * 11 + seed * 29 + 0x33) & 0xFF);
    return c;
}

// The text is encoded once, here, so changing codePage afterwards relabels the bytes without
// converting them again.
Text::Text(const QString &text, int cp) : codePage(quint8(cp)), bytes(encodeCodePage(text, cp)) {}

// Stores bytes as given, with no conversion, so the code page and the content can disagree. The
// pad character is kept because Writer::text uses it to fill the rest of the field; a '\0' pad
// with empty bytes and code page 0 gives a field made entirely of zeros.
Text Text::raw(quint8 codePage, const QByteArray &bytes, char pad)
{
    Text t;
    t.codePage = codePage;
    t.bytes = bytes;
    t.pad = pad;
    return t;
}

// ---------------------------------------------------------------------------------------------
// Writer

Writer &Writer::byte(quint32 v)
{
    // Masking here lets the wider writers pass shifted values without trimming them first. It also
    // means a count above 255 sent through byte() silently loses its high bits.
    m_data.append(char(v & 0xFF));
    return *this;
}

Writer &Writer::word(quint32 v)
{
    // The high byte goes first, so 0x0501 is stored as 05 01. dword and odometer follow the same
    // order.
    return byte(v >> 8).byte(v);
}

Writer &Writer::dword(quint32 v)
{
    return byte(v >> 24).byte(v >> 16).byte(v >> 8).byte(v);
}

Writer &Writer::odometer(quint32 km)
{
    // Only the low 24 bits are stored, so the largest value that survives is 16777215.
    return byte(km >> 16).byte(km >> 8).byte(km);
}

Writer &Writer::timeReal(quint32 seconds)
{
    return dword(seconds);
}

Writer &Writer::bcd(int v)
{
    // Clamping keeps both nibbles decimal: 47 becomes 0x47, while 120 is stored as 0x99 and a
    // negative value as 0x00.
    v = qBound(0, v, 99);
    return byte(quint32((v / 10) << 4 | (v % 10)));
}

Writer &Writer::bcdWord(int v)
{
    // Clamping the whole number before splitting matters, because 12345 would otherwise give 123
    // for the first pair. In range, 2024 is split into 20 and 24 and stored as 20 24.
    v = qBound(0, v, 9999);
    return bcd(v / 100).bcd(v % 100);
}

Writer &Writer::datef(int year, int month, int day)
{
    return bcdWord(year).bcd(month).bcd(day);
}

Writer &Writer::datef(const QDate &date)
{
    // An invalid date still takes four bytes, so the fields after it keep their offsets.
    if (!date.isValid())
        return fill(4);
    return datef(date.year(), date.month(), date.day());
}

// Appends exactly width bytes: longer input is cut at the right, shorter input is filled with pad.
// Record sizes depend on this, since no length is stored beside the string.
Writer &Writer::fixed(const QByteArray &b, int width, char pad)
{
    const QByteArray cut = b.left(width);
    m_data.append(cut);
    return fill(width - int(cut.size()), pad);
}

// The code page byte counts towards width, so a 36-byte name holds at most 35 encoded characters
// and a 14-byte plate number holds 13.
Writer &Writer::text(const Text &t, int width)
{
    byte(t.codePage);
    return fixed(t.bytes, width - 1, t.pad);
}

Writer &Writer::bytes(const QByteArray &b)
{
    m_data.append(b);
    return *this;
}

Writer &Writer::fill(int count, char c)
{
    // A count of zero or less adds nothing, which lets fixed() pass the remaining width without
    // testing it.
    if (count > 0)
        m_data.append(QByteArray(count, c));
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Common data elements

void FullCardNumber::write(Writer &w) const
{
    // Takes 18 bytes: two single-byte codes and a 16-byte number padded with this object's own pad
    // character.
    w.byte(cardType).byte(cardIssuingMemberState).fixed(cardNumber, 16, pad);
}

void VehicleRegistration::write(Writer &w) const
{
    // Takes 15 bytes, a size that the 24-byte event and 31-byte vehicle records rely on.
    w.byte(vehicleRegistrationNation).text(vehicleRegistrationNumber, 14);
}

void HolderName::write(Writer &w) const
{
    w.text(holderSurname, 36).text(holderFirstNames, 36);
}

void ExtendedSerialNumber::write(Writer &w) const
{
    // The month is written before the year. Each gets one BCD byte, so a year above 99 would be
    // clamped to 99.
    w.dword(serialNumber).bcd(month).bcd(year).byte(type).byte(manufacturerCode);
}

// Packs one change into 16 bits: slot in bit 15, crew in 14, card state in 13, activity in 12 and
// 11, minutes in the low 11. Bit 13 is inverted, 0 meaning inserted. Slot 0, no crew, card
// inserted, activity 3 at minute 375 gives 0x1800 | 0x0177 = 0x1977. Values too large for their
// field are masked, not rejected.
quint16 ActivityChange::word() const
{
    return quint16((slot & 1) << 15 | (crew & 1) << 14 | (inserted ? 0 : 1) << 13 | (activity & 3) << 11 |
                   (minutes & 0x07FF));
}

// Reverses word(), including the inverted card bit, so a change whose values fit their fields
// survives the round trip. Minutes may come back as high as 2047, because the value is not checked
// against the 1440 minutes of a day.
ActivityChange ActivityChange::fromWord(quint16 w)
{
    ActivityChange c;
    c.slot = quint8(w >> 15 & 1);
    c.crew = quint8(w >> 14 & 1);
    c.inserted = (w >> 13 & 1) == 0;
    c.activity = quint8(w >> 11 & 3);
    c.minutes = quint16(w & 0x07FF);
    return c;
}

void PlaceRecord::write(Writer &w) const
{
    // Adds up to 10 bytes, which must stay equal to the record size CardPlaces::encode passes to
    // placeSlots.
    w.timeReal(entryTime)
        .byte(entryTypeDailyWorkPeriod)
        .byte(dailyWorkPeriodCountry)
        .byte(dailyWorkPeriodRegion)
        .odometer(vehicleOdometerValue);
}

void SpecificConditionRecord::write(Writer &w) const
{
    w.timeReal(entryTime).byte(specificConditionType);
}

// ---------------------------------------------------------------------------------------------
// Card files

QByteArray cardPart(quint16 fileId, quint8 type, const QByteArray &content, int declaredLength)
{
    // Wraps content in a 5-byte header of file id, part type and length. image() uses type 0 for
    // data and 1 for signatures. A non-negative declaredLength is written as given while the
    // content keeps its real size, so a header can promise more or fewer bytes than follow.
    Writer w;
    w.word(fileId).byte(type).word(declaredLength < 0 ? quint32(content.size()) : quint32(declaredLength));
    w.bytes(content);
    return w.data();
}

QByteArray CardIccIdentification::encode() const
{
    Writer w;
    w.byte(clockStop);
    cardExtendedSerialNumber.write(w);
    w.fixed(cardApprovalNumber, 8, '\0')
        .byte(cardPersonaliserID)
        .fixed(embedderIcAssemblerId, 5, '\0')
        .word(icIdentifier);
    return w.data();
}

QByteArray CardChipIdentification::encode() const
{
    Writer w;
    w.dword(icSerialNumber).dword(icManufacturingReferences);
    return w.data();
}

QByteArray DriverCardApplicationIdentification::encode() const
{
    Writer w;
    w.byte(typeOfTachographCardId)
        .word(cardStructureVersion)
        .byte(noOfEventsPerType)
        .byte(noOfFaultsPerType)
        .word(activityStructureLength)
        .word(noOfCardVehicleRecords)
        .byte(noOfCardPlaceRecords);
    return w.data();
}

QByteArray CardIdentification::encode() const
{
    Writer w;
    w.byte(cardIssuingMemberState)
        .fixed(cardNumber, 16)
        .text(cardIssuingAuthorityName, 36)
        .timeReal(cardIssueDate)
        .timeReal(cardValidityBegin)
        .timeReal(cardExpiryDate);
    cardHolderName.write(w);
    w.datef(cardHolderBirthDate).fixed(cardHolderPreferredLanguage, 2, '\0');
    return w.data();
}

QByteArray CardDrivingLicenceInformation::encode() const
{
    Writer w;
    w.text(drivingLicenceIssuingAuthority, 36).byte(drivingLicenceIssuingNation).fixed(drivingLicenceNumber, 16);
    return w.data();
}

void CardEventFaultRecord::write(Writer &w) const
{
    w.byte(type).timeReal(beginTime).timeReal(endTime);
    vehicleRegistration.write(w);
}

// Computes where each daily record starts in the circular buffer, oldest first. With length 600,
// start 450 and 52-byte records, the offsets are 450, 502, 554, 6, 58 and 110. No room check is
// made, so records totalling more than the buffer share positions.
QList<int> CardDriverActivity::recordOffsets(int structureLength) const
{
    QList<int> offsets;
    if (structureLength <= 0)
        return offsets;
    // Taking the remainder twice brings a negative oldestOffset into range: -10 with length 600
    // becomes 590.
    int pos = ((oldestOffset % structureLength) + structureLength) % structureLength;
    for (const CardActivityDailyRecord &r : records) {
        offsets.append(pos);
        pos = (pos + r.length()) % structureLength;
    }
    return offsets;
}

// Writes a pointer to the oldest record, a pointer to the newest, then the circular buffer. The
// result is 4 bytes longer than the structure length, hence 13780 for a buffer of 13776. With a
// length of zero or less there are no offsets, so only the pointers are written.
QByteArray CardDriverActivity::encode(int structureLength) const
{
    const QList<int> offsets = recordOffsets(structureLength);
    QByteArray buffer(qMax(structureLength, 0), fill);
    // The oldest record stores a previous length of 0, as nothing precedes it.
    int previous = 0;
    for (int i = 0; i < offsets.size(); ++i) {
        const CardActivityDailyRecord &r = records[i];
        Writer w;
        // Both overrides change only the stored number. Placement and the next record's previous
        // length still come from length(), so one false value does not disturb its neighbours.
        w.word(quint32(r.previousRecordLengthOverride >= 0 ? r.previousRecordLengthOverride : previous))
            .word(quint32(r.recordLengthOverride >= 0 ? r.recordLengthOverride : r.length()))
            .timeReal(r.activityRecordDate)
            .bcdWord(r.activityDailyPresenceCounter)
            .word(r.activityDayDistance);
        for (const ActivityChange &c : r.activityChangeInfo)
            w.word(c.word());
        const QByteArray &bytes = w.data();
        // Applying the remainder to each byte lets a record, even its header, continue at the
        // start of the buffer. Where records overlap, the later one overwrites the earlier.
        for (int k = 0; k < bytes.size() && structureLength > 0; ++k)
            buffer[(offsets[i] + k) % structureLength] = bytes[k];
        previous = r.length();
    }
    // Without records both pointers fall back to oldestOffset, raised to 0 if negative, and unlike
    // the record offsets it is not reduced modulo the length.
    const int oldest = pointerOldestOverride >= 0 ? pointerOldestOverride
                                                  : (offsets.isEmpty() ? qMax(oldestOffset, 0) : offsets.first());
    const int newest =
        pointerNewestOverride >= 0 ? pointerNewestOverride : (offsets.isEmpty() ? oldest : offsets.last());
    Writer head;
    head.word(quint32(oldest)).word(quint32(newest)).bytes(buffer);
    return head.data();
}

void CardVehicleRecord::write(Writer &w) const
{
    // Together with the 15-byte registration and the 2-byte counter this makes 31 bytes, the slot
    // size CardVehiclesUsed::encode uses.
    w.odometer(vehicleOdometerBegin).odometer(vehicleOdometerEnd).timeReal(vehicleFirstUse).timeReal(vehicleLastUse);
    vehicleRegistration.write(w);
    w.bcdWord(vuDataBlockCounter);
}

namespace {

// Places fixed-size records into a slot ring; returns the pointer to the newest slot.
template <typename Record>
int placeSlots(QByteArray &ring, const QList<Record> &records, int firstSlot, int noOfSlots, int recordSize)
{
    if (noOfSlots <= 0)
        return 0;
    // Normalises firstSlot so that a negative or too large start still lands inside the ring.
    const int first = ((firstSlot % noOfSlots) + noOfSlots) % noOfSlots;
    int slot = first;
    for (const Record &r : records) {
        Writer w;
        r.write(w);
        // Every record must encode to recordSize bytes. A shorter one would make replace() shrink
        // the ring and shift the slots behind it.
        ring.replace(slot * recordSize, recordSize, w.data().left(recordSize));
        slot = (slot + 1) % noOfSlots;
    }
    // After the loop slot is one past the last record, so the newest is one step back, with
    // noOfSlots added to avoid a negative remainder. Five records from slot 4 of 6 fill 4, 5, 0,
    // 1, 2 and return 2. With no records it returns the slot before the first.
    return (slot + noOfSlots - 1) % noOfSlots;
}

} // namespace

QByteArray CardVehiclesUsed::encode(int noOfSlots) const
{
    QByteArray ring(31 * qMax(noOfSlots, 0), '\0');
    const int newest = placeSlots(ring, records, firstSlot, noOfSlots, 31);
    Writer w;
    // The pointer takes two bytes here but only one in CardPlaces. With 200 slots the file is 2 +
    // 200 * 31 = 6202 bytes.
    w.word(quint32(pointerOverride >= 0 ? pointerOverride : newest)).bytes(ring);
    return w.data();
}

QByteArray CardPlaces::encode(int noOfSlots) const
{
    QByteArray ring(10 * qMax(noOfSlots, 0), '\0');
    const int newest = placeSlots(ring, records, firstSlot, noOfSlots, 10);
    Writer w;
    w.byte(quint32(pointerOverride >= 0 ? pointerOverride : newest)).bytes(ring);
    return w.data();
}

QByteArray CardCurrentUse::encode() const
{
    Writer w;
    w.timeReal(sessionOpenTime);
    sessionOpenVehicle.write(w);
    return w.data();
}

QByteArray CardControlActivityDataRecord::encode() const
{
    Writer w;
    w.byte(controlType).timeReal(controlTime);
    controlCardNumber.write(w);
    controlVehicleRegistration.write(w);
    w.timeReal(controlDownloadPeriodBegin).timeReal(controlDownloadPeriodEnd);
    return w.data();
}

// Looks up the encoded content of one file before image() applies its overrides and omissions. An
// unknown id gives an empty array, the same result as a file that has no content.
QByteArray DriverCard::efData(quint16 fileId) const
{
    for (const CardEf &ef : elementaryFiles()) {
        if (ef.fileId == fileId)
            return ef.data;
    }
    return QByteArray();
}

// Lists the card's files in the order image() writes them, with their encoded data. The number
// after the signed flag is a size: 1728, for example, is 72 event records of 24 bytes. Files
// differ by card type, and encoding happens on every call, so changes to the fields show up at
// once.
QList<CardEf> DriverCard::elementaryFiles() const
{
    QList<CardEf> files;
    files.append({EfIcc, icc.encode(), false, 25});
    files.append({EfIc, ic.encode(), false, 8});
    files.append({cardCertificateId, cardCertificate, false, 194});
    files.append({caCertificateId, caCertificate, false, 194});
    DriverCardApplicationIdentification app = application;
    // Lets a caller pick another card type by setting cardType alone. A type id already changed
    // from 1 is kept, so a contradictory card can still be built. The change is made on a copy
    // because this method is const.
    if (cardType != 1 && app.typeOfTachographCardId == 1)
        app.typeOfTachographCardId = quint8(cardType);
    files.append({EfApplicationIdentification, app.encode(), true, 10});
    files.append({EfIdentification, identification.encode(), true, 143});
    // Other card types get their own files after the shared ones and return early, so the driver
    // activity, event and vehicle files below are not encoded for them.
    if (cardType != 1) {
        switch (cardType) {
        case 2:
            files.append({EfWorkshopCardDownload, workshopData, true, 2, false});
            files.append({EfCalibration, QByteArray(105, '\0'), true, 26778});
            break;
        case 3:
            files.append({EfControllerActivityData, workshopData, true, 2, false});
            break;
        default:
            files.append({EfCompanyActivityData, workshopData, true, 2, false});
            break;
        }
        return files;
    }

    Writer card;
    card.timeReal(lastCardDownload);
    files.append({EfCardDownload, card.data(), true, 4});

    Writer ev;
    const int eventSlots = 6 * application.noOfEventsPerType;
    // Pads the list with empty records up to six groups of noOfEventsPerType. The raw text with a
    // '\0' pad makes each filler 24 zero bytes. With 2 per type and 3 events, 9 fillers follow.
    // Surplus events are not dropped, so the file then grows beyond its slots.
    for (int i = 0; i < qMax(eventSlots, int(events.size())); ++i)
        (i < events.size() ? events[i] : CardEventFaultRecord{0, 0, 0, {0, Text::raw(0, {}, '\0')}}).write(ev);
    files.append({EfEventsData, ev.data(), true, 1728});

    files.append({EfDrivingLicenceInfo, drivingLicence.encode(), true, 53});

    Writer fa;
    const int faultSlots = 2 * application.noOfFaultsPerType;
    // Follows the same padding rule as events, but with two groups: 24 faults per type gives 48
    // records and 1152 bytes.
    for (int i = 0; i < qMax(faultSlots, int(faults.size())); ++i)
        (i < faults.size() ? faults[i] : CardEventFaultRecord{0, 0, 0, {0, Text::raw(0, {}, '\0')}}).write(fa);
    files.append({EfFaultsData, fa.data(), true, 1152});

    files.append({EfDriverActivityData, activity.encode(application.activityStructureLength), true, 13780});
    files.append({EfVehiclesUsed, vehicles.encode(application.noOfCardVehicleRecords), true, 6202});
    files.append({EfPlaces, places.encode(application.noOfCardPlaceRecords), true, 1121});
    files.append({EfCurrentUsage, currentUsage.encode(), true, 19});
    files.append({EfControlActivityData, controlActivity.encode(), true, 46});

    Writer sc;
    // At least 56 records of 5 bytes are written, which accounts for the size of 280. More
    // conditions than that lengthen the file.
    for (int i = 0; i < qMax(56, int(specificConditions.size())); ++i)
        (i < specificConditions.size() ? specificConditions[i] : SpecificConditionRecord{}).write(sc);
    files.append({EfSpecificConditions, sc.data(), true, 280});
    return files;
}

QByteArray DriverCard::signatureFor(quint16 fileId) const
{
    // The default signature depends on the file id alone, so replacing a file's data leaves its
    // signature unchanged.
    return signatureOverride.value(fileId, signatureBytes(fileId));
}

// Concatenates the parts of each file between extraBefore and extraAfter. omitFiles drops a file
// completely, while omitData and omitSignature drop one part with its header and leave the other
// in place.
QByteArray DriverCard::image() const
{
    QByteArray out = extraBefore;
    for (const CardEf &ef : elementaryFiles()) {
        if (!ef.inImage || omitFiles.contains(ef.fileId))
            continue;
        const QByteArray data = dataOverride.value(ef.fileId, ef.data);
        // The declared length override affects only the data part; a signature part states its
        // real size.
        const QByteArray dataPart = omitData.contains(ef.fileId)
                                        ? QByteArray()
                                        : cardPart(ef.fileId, 0, data, declaredLength.value(ef.fileId, -1));
        // omitSignature is applied last, so it wins even when the same file is listed in
        // signUnsigned.
        const bool withSignature =
            (ef.signedFile || signUnsigned.contains(ef.fileId)) && !omitSignature.contains(ef.fileId);
        const QByteArray signaturePart = withSignature ? cardPart(ef.fileId, 1, signatureFor(ef.fileId)) : QByteArray();
        out += signatureFirst ? signaturePart + dataPart : dataPart + signaturePart;
    }
    out += extraAfter;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Card presets

CardActivityDailyRecord sampleCardDay(const QDate &day, int changes, int presenceCounter, quint16 distance)
{
    CardActivityDailyRecord r;
    r.activityRecordDate = dayStart(day);
    r.activityDailyPresenceCounter = presenceCounter;
    r.activityDayDistance = distance;
    // The first entry is 0, so every fourth change returns to the activity the day starts with.
    static const quint8 cycle[] = {0, 3, 2, 1};
    for (int i = 0; i < changes; ++i) {
        ActivityChange c;
        c.activity = i == 0 ? 0 : cycle[i % 4];
        // Spreads the changes evenly over 1440 minutes: 8 changes fall at 0, 180, 360 and so on,
        // 20 changes are 72 minutes apart. Minutes stay distinct only up to 1440 changes. A day
        // without changes is just the 12-byte record header.
        c.minutes = quint16(changes > 0 ? i * 1440 / changes : 0);
        r.activityChangeInfo.append(c);
    }
    return r;
}

namespace {

VehicleRegistration registration(int n)
{
    VehicleRegistration reg;
    reg.vehicleRegistrationNumber = Text(QStringLiteral("B-AB %1").arg(1000 + n));
    return reg;
}

CardVehicleRecord vehicleUse(const QDate &day, int n, quint32 odometer)
{
    CardVehicleRecord v;
    v.vehicleOdometerBegin = odometer;
    v.vehicleOdometerEnd = odometer + 250;
    v.vehicleFirstUse = dayStart(day) + 6 * 3600;
    v.vehicleLastUse = dayStart(day) + 18 * 3600;
    // Plates repeat after three records, so one vehicle shows up on several days.
    v.vehicleRegistration = registration(n % 3);
    // The counter is stored as four BCD digits, so it wraps at 10000 instead of being clamped to
    // 9999.
    v.vuDataBlockCounter = n % 10000;
    return v;
}

PlaceRecord placeAt(quint32 time, quint8 type, quint32 odometer)
{
    PlaceRecord p;
    p.entryTime = time;
    p.entryTypeDailyWorkPeriod = type;
    p.dailyWorkPeriodCountry = 0x0D;
    p.dailyWorkPeriodRegion = 0x03;
    p.vehicleOdometerValue = odometer;
    return p;
}

} // namespace

DriverCard sampleDriverCard(int days)
{
    DriverCard card;
    const QDate first(2024, 3, 1);
    // At least one day is assumed here, so last never precedes first even when days is 0 and no
    // daily records are added.
    const QDate last = first.addDays(qMax(days, 1) - 1);
    card.lastCardDownload = dayStart(first) - 86400;

    card.events.append({0x05, dayStart(first) + 7 * 3600, dayStart(first) + 7 * 3600 + 600, registration(0)});
    card.events.append({0x01, dayStart(first) + 8 * 3600, dayStart(first) + 8 * 3600 + 60, registration(0)});
    // Group 2 begins at slot noOfEventsPerType.
    while (card.events.size() < card.application.noOfEventsPerType)
        card.events.append({0, 0, 0, {0, Text::raw(0, {}, '\0')}});
    // After the filler loop this event lands in the first slot of the second group, where its
    // position matches its type.
    card.events.append({0x07, dayStart(last) + 10 * 3600, dayStart(last) + 10 * 3600 + 120, registration(1)});

    card.faults.append({0x31, dayStart(first) + 5 * 3600, dayStart(first) + 5 * 3600 + 30, registration(0)});
    card.faults.append({0x32, dayStart(last) + 9 * 3600, dayStart(last) + 9 * 3600 + 45, registration(1)});

    quint32 odo = 100000;
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        // The distance of 250 matches the odometer step used for vehicles and places, so the
        // activity, vehicle and place files tell the same story for each day.
        CardActivityDailyRecord r = sampleCardDay(day, 8, d + 1, 250);
        card.activity.records.append(r);
        card.vehicles.records.append(vehicleUse(day, d, odo));
        card.places.records.append(placeAt(dayStart(day) + 6 * 3600, 0, odo));
        card.places.records.append(placeAt(dayStart(day) + 18 * 3600, 1, odo + 250));
        odo += 250;
    }
    card.currentUsage.sessionOpenTime = dayStart(last) + 6 * 3600;
    // Uses the same modulo 3 as vehicleUse, so for one or more days the open session names the
    // vehicle of the last day's record.
    card.currentUsage.sessionOpenVehicle = registration((days - 1) % 3);
    card.controlActivity.controlType = 0x01;
    card.controlActivity.controlTime = dayStart(last) + 12 * 3600;
    card.controlActivity.controlCardNumber = {3, 0x0D, "D000000000000301"};
    card.controlActivity.controlVehicleRegistration = registration((days - 1) % 3);
    card.controlActivity.controlDownloadPeriodBegin = dayStart(first);
    card.controlActivity.controlDownloadPeriodEnd = dayStart(last) + 86399;
    card.specificConditions.append({dayStart(first) + 20 * 3600, 0x01});
    card.specificConditions.append({dayStart(first) + 22 * 3600, 0x02});
    return card;
}

DriverCard compactDriverCard()
{
    DriverCard card = sampleDriverCard(1);
    // These limits are lowered after sampleDriverCard has filled its lists for the default sizes,
    // so events, activities, vehicles and places must be cleared and rebuilt below to suit the
    // smaller layout.
    card.application.noOfEventsPerType = 2;
    card.application.noOfFaultsPerType = 2;
    card.application.activityStructureLength = 600;
    card.application.noOfCardVehicleRecords = 6;
    card.application.noOfCardPlaceRecords = 8;
    const QDate first(2024, 3, 1);
    card.events.clear();
    card.events.append({0x05, dayStart(first) + 3600, dayStart(first) + 4000, registration(0)});
    // This empty record fills the second slot of group one, so the next event starts group two at
    // slot 2.
    card.events.append({0, 0, 0, {0, Text::raw(0, {}, '\0')}});
    card.events.append({0x01, dayStart(first) + 7200, dayStart(first) + 7300, registration(1)});
    card.faults = {{0x31, dayStart(first) + 100, dayStart(first) + 200, registration(0)}};
    card.activity.records.clear();
    // Each day has 20 changes and takes 12 + 40 = 52 bytes. The third record starts at 554, puts
    // 46 bytes before the end and its last 6 at the start.
    card.activity.oldestOffset = 450; // the records wrap past the end of the 600-byte buffer
    for (int d = 0; d < 6; ++d)
        card.activity.records.append(sampleCardDay(first.addDays(d), 20, d + 1, quint16(100 + d)));
    card.vehicles.records.clear();
    // Five vehicle records starting at slot 4 of 6 wrap round to slot 2 and leave slot 3 empty.
    card.vehicles.firstSlot = 4;
    card.places.records.clear();
    // Six place records starting at slot 5 of 8 wrap as well, and the newest also ends up in slot
    // 2.
    card.places.firstSlot = 5;
    quint32 odo = 5000;
    for (int d = 0; d < 6; ++d) {
        const QDate day = first.addDays(d);
        if (d < 5)
            card.vehicles.records.append(vehicleUse(day, d, odo));
        card.places.records.append(placeAt(dayStart(day) + 6 * 3600, 0, odo));
        odo += 100;
    }
    return card;
}

DriverCard fullSizeDriverCard()
{
    DriverCard card = sampleDriverCard(1);
    const QDate first(2024, 1, 1);
    card.events.clear();
    for (int i = 0; i < 72; ++i) {
        const quint32 t = dayStart(first) + quint32(i) * 3600;
        // Dividing by 12 gives each group of twelve slots its own type, 1 to 6, so the 72 events
        // fill six groups in order.
        card.events.append({quint8(1 + i / 12), t, t + 300, registration(i)});
    }
    card.faults.clear();
    for (int i = 0; i < 48; ++i) {
        const quint32 t = dayStart(first) + quint32(i) * 7200;
        // The first 24 faults get type 0x31 and the other 24 get 0x32, which fills both groups.
        card.faults.append({quint8(0x31 + i / 24), t, t + 60, registration(i)});
    }
    // 28 records of 12 + 2 * 240 = 492 bytes fill the 13776-byte buffer exactly.
    card.activity.records.clear();
    // Starting at 10000, the eighth record begins at 13444 and runs 160 bytes past the end. The
    // last one starts at 9508 and ends at 10000, where the oldest begins, so changing the number
    // of days or changes breaks the exact fit.
    card.activity.oldestOffset = 10000;
    for (int d = 0; d < 28; ++d)
        card.activity.records.append(sampleCardDay(first.addDays(d), 240, d + 1, quint16(300 + d)));
    card.vehicles.records.clear();
    card.vehicles.firstSlot = 30;
    quint32 odo = 200000;
    for (int i = 0; i < 84; ++i) {
        card.vehicles.records.append(vehicleUse(first.addDays(i / 3), i, odo));
        odo += 80;
    }
    card.places.records.clear();
    // The 112 places go round a ring of 112 slots once, from slot 50 to slot 49, so none is
    // overwritten.
    card.places.firstSlot = 50;
    for (int i = 0; i < 112; ++i)
        card.places.records.append(
            placeAt(dayStart(first.addDays(i / 4)) + quint32(i % 4) * 21600, quint8(i % 2), 200000 + quint32(i) * 60));
    // Starts at the current size because sampleDriverCard has already added two conditions, and
    // tops the list up to the 56 records that elementaryFiles would otherwise pad to.
    for (int i = card.specificConditions.size(); i < 56; ++i)
        card.specificConditions.append({dayStart(first) + quint32(i) * 3600, quint8(1 + i % 4)});
    return card;
}

// ---------------------------------------------------------------------------------------------
// Vehicle-unit blocks

QByteArray vuBlock(quint8 trep, const QByteArray &data, const QByteArray &signature)
{
    // A block has no length field: two leading bytes, the payload, then the signature. A reader
    // must therefore work out the end from the counts inside the payload.
    Writer w;
    w.byte(0x76).byte(trep).bytes(data).bytes(signature);
    return w.data();
}

QByteArray vuBlock(quint8 trep, const QByteArray &data)
{
    // Supplies the default 128-byte pattern, so blocks with the same trep carry equal signatures
    // whatever their data.
    return vuBlock(trep, data, signatureBytes(0x100 + trep));
}

// Builds a block that, unlike the others, states its length and carries no signature. Length 200
// gives 6 header bytes plus 200 pattern bytes, 206 in total.
QByteArray certificateBlock(quint8 trep, quint16 length, quint16 magic)
{
    Writer w;
    w.byte(0x76).byte(trep).word(magic).word(length);
    for (int i = 0; i < length; ++i)
        w.byte(quint32(i * 3 + 1));
    return w.data();
}

void CompanyLocksRecord::write(Writer &w) const
{
    w.timeReal(lockInTime).timeReal(lockOutTime).text(companyName, 36).text(companyAddress, 36);
    companyCardNumber.write(w);
}

void ControlActivityRecord::write(Writer &w) const
{
    w.byte(controlType).timeReal(controlTime);
    controlCardNumber.write(w);
    w.timeReal(downloadPeriodBeginTime).timeReal(downloadPeriodEndTime);
}

// Writes 491 fixed bytes, then two lists, each after a one-byte count. One lock of 98 bytes and
// one control of 31 make 491 + 1 + 98 + 1 + 31 = 622.
QByteArray VuOverview::data() const
{
    Writer w;
    w.fixed(memberStateCertificate, 194, '\0').fixed(vuCertificate, 194, '\0').fixed(vehicleIdentificationNumber, 17);
    vehicleRegistrationIdentification.write(w);
    w.timeReal(currentDateTime)
        .timeReal(minDownloadableTime)
        .timeReal(maxDownloadableTime)
        .byte(cardSlotsStatus)
        .timeReal(downloadingTime);
    fullCardNumber.write(w);
    w.text(companyOrWorkshopName, 36);
    // The override changes only the count byte. The loop still writes each lock, so what follows
    // is misread by anyone who trusts the count.
    w.byte(quint32(noOfLocksOverride >= 0 ? noOfLocksOverride : companyLocks.size()));
    for (const CompanyLocksRecord &r : companyLocks)
        r.write(w);
    w.byte(quint32(noOfControlsOverride >= 0 ? noOfControlsOverride : controls.size()));
    for (const ControlActivityRecord &r : controls)
        r.write(w);
    return w.data();
}

void VuCardIWRecord::write(Writer &w) const
{
    // The fields add up to 129 bytes per insertion record.
    cardHolderName.write(w);
    fullCardNumber.write(w);
    w.timeReal(cardExpiryDate)
        .timeReal(cardInsertionTime)
        .odometer(vehicleOdometerValueAtInsertion)
        .byte(cardSlotNumber)
        .timeReal(cardWithdrawalTime)
        .odometer(vehicleOdometerValueAtWithdrawal);
    previousVehicleRegistration.write(w);
    w.timeReal(previousCardWithdrawalTime).byte(manualInputFlag);
}

void VuPlaceDailyWorkPeriodRecord::write(Writer &w) const
{
    fullCardNumber.write(w);
    placeRecord.write(w);
}

QByteArray VuActivities::data() const
{
    // A negative override means the real size is written. Passing 0 therefore forces a count of
    // zero while the records still follow.
    auto count = [](int override, qsizetype size) { return quint32(override >= 0 ? override : int(size)); };
    Writer w;
    w.timeReal(timeReal).odometer(odometerValueMidnight);
    w.word(count(noOfVuCardIWRecordsOverride, vuCardIWData.size()));
    for (const VuCardIWRecord &r : vuCardIWData)
        r.write(w);
    w.word(count(noOfActivityChangesOverride, vuActivityDailyData.size()));
    for (const ActivityChange &c : vuActivityDailyData)
        w.word(c.word());
    // Places have a one-byte count, whereas the other three lists of this block use two bytes.
    w.byte(count(noOfPlaceRecordsOverride, vuPlaceDailyWorkPeriodData.size()));
    for (const VuPlaceDailyWorkPeriodRecord &r : vuPlaceDailyWorkPeriodData)
        r.write(w);
    w.word(count(noOfSpecificConditionRecordsOverride, vuSpecificConditionData.size()));
    for (const SpecificConditionRecord &r : vuSpecificConditionData)
        r.write(w);
    return w.data();
}

void VuFaultRecord::write(Writer &w) const
{
    // Takes 82 bytes, 72 of them for four card numbers. An event record has the same shape plus a
    // closing counter byte.
    w.byte(faultType).byte(faultRecordPurpose).timeReal(faultBeginTime).timeReal(faultEndTime);
    cardNumberDriverSlotBegin.write(w);
    cardNumberCodriverSlotBegin.write(w);
    cardNumberDriverSlotEnd.write(w);
    cardNumberCodriverSlotEnd.write(w);
}

void VuEventRecord::write(Writer &w) const
{
    w.byte(eventType).byte(eventRecordPurpose).timeReal(eventBeginTime).timeReal(eventEndTime);
    cardNumberDriverSlotBegin.write(w);
    cardNumberCodriverSlotBegin.write(w);
    cardNumberDriverSlotEnd.write(w);
    cardNumberCodriverSlotEnd.write(w);
    w.byte(similarEventsNumber);
}

void VuOverSpeedingEventRecord::write(Writer &w) const
{
    w.byte(eventType)
        .byte(eventRecordPurpose)
        .timeReal(eventBeginTime)
        .timeReal(eventEndTime)
        .byte(maxSpeedValue)
        .byte(averageSpeedValue);
    cardNumberDriverSlotBegin.write(w);
    w.byte(similarEventsNumber);
}

void VuTimeAdjustmentRecord::write(Writer &w) const
{
    w.timeReal(oldTimeValue).timeReal(newTimeValue).text(workshopName, 36).text(workshopAddress, 36);
    workshopCardNumber.write(w);
}

QByteArray VuEventsFaults::data() const
{
    Writer w;
    // The lists in this block have one-byte counts without overrides, so each must stay at 255
    // entries or fewer for its count to match.
    w.byte(quint32(vuFaults.size()));
    for (const VuFaultRecord &r : vuFaults)
        r.write(w);
    w.byte(quint32(vuEvents.size()));
    for (const VuEventRecord &r : vuEvents)
        r.write(w);
    w.timeReal(lastOverspeedControlTime).timeReal(firstOverspeedSince).byte(numberOfOverspeedSince);
    w.byte(quint32(vuOverSpeedingEvents.size()));
    for (const VuOverSpeedingEventRecord &r : vuOverSpeedingEvents)
        r.write(w);
    w.byte(quint32(vuTimeAdjustments.size()));
    for (const VuTimeAdjustmentRecord &r : vuTimeAdjustments)
        r.write(w);
    return w.data();
}

QByteArray VuDetailedSpeedData::data() const
{
    Writer w;
    w.word(quint32(noOfSpeedBlocksOverride >= 0 ? noOfSpeedBlocksOverride : int(speedBlocks.size())));
    // Each block is 64 bytes, a start time and 60 speeds. Missing speeds are filled with zeros and
    // extra ones are cut.
    for (const VuDetailedSpeedBlock &b : speedBlocks)
        w.timeReal(b.speedBlockBeginDate).fixed(b.speedsPerSecond, 60, '\0');
    return w.data();
}

void VuCalibrationRecord::write(Writer &w) const
{
    // A calibration record comes to 167 bytes, so any change to a width here moves every later
    // record in the list.
    w.byte(calibrationPurpose).text(workshopName, 36).text(workshopAddress, 36);
    workshopCardNumber.write(w);
    w.timeReal(workshopCardExpiryDate).fixed(vehicleIdentificationNumber, 17);
    vehicleRegistrationIdentification.write(w);
    w.word(wVehicleCharacteristicConstant)
        .word(kConstantOfRecordingEquipment)
        .word(lTyreCircumference)
        .fixed(tyreSize, 15)
        .byte(authorisedSpeed)
        .odometer(oldOdometerValue)
        .odometer(newOdometerValue)
        .timeReal(oldTimeValue)
        .timeReal(newTimeValue)
        .timeReal(nextCalibrationDate);
}

QByteArray VuTechnicalData::data() const
{
    Writer w;
    w.text(vuManufacturerName, 36)
        .text(vuManufacturerAddress, 36)
        .fixed(vuPartNumber, 16)
        .fixed(vuSerialNumber, 8, '\0')
        .fixed(vuSoftwareVersion, 4, '\0')
        .timeReal(vuSoftInstallationDate)
        .timeReal(vuManufacturingDate)
        .fixed(vuApprovalNumber, 8, '\0')
        .fixed(sensorSerialNumber, 8, '\0')
        .fixed(sensorApprovalNumber, 8, '\0')
        .timeReal(sensorPairingDateFirst);
    w.byte(
        quint32(noOfVuCalibrationRecordsOverride >= 0 ? noOfVuCalibrationRecordsOverride : int(vuCalibrations.size())));
    for (const VuCalibrationRecord &r : vuCalibrations)
        r.write(w);
    return w.data();
}

// Emits blocks in a fixed order: overview, one per activity day, events and faults, detailed
// speed, technical data. A part that is not set gives no block, whereas one that is set but empty
// still gives a block with zero counts.
QList<QByteArray> VuDownload::blocks() const
{
    QList<QByteArray> out;
    if (includeOverview)
        out.append(vuBlock(TrepOverview, overview.data()));
    for (const VuActivities &a : activities)
        out.append(vuBlock(TrepActivities, a.data()));
    if (eventsFaults)
        out.append(vuBlock(TrepEventsFaults, eventsFaults->data()));
    if (detailedSpeed)
        out.append(vuBlock(TrepDetailedSpeed, detailedSpeed->data()));
    if (technicalData)
        out.append(vuBlock(TrepTechnicalData, technicalData->data()));
    return out;
}

QByteArray VuDownload::image() const
{
    QByteArray out;
    for (const QByteArray &b : blocks())
        out += b;
    return out;
}

// ---------------------------------------------------------------------------------------------
// VU presets

namespace {

// Holds only the start of a period; it lasts until the next entry's start, or until minute 1440
// for the last one. Entries must therefore be in ascending order.
struct Span
{
    int from; // minutes
    quint8 activity;
};

// The sample day's activities (driver slot): rest, work, driving, availability, ...
const Span sampleSpans[] = {{0, 0},   {360, 2}, {375, 3}, {555, 0},  {600, 3},
                            {780, 1}, {810, 2}, {840, 3}, {1020, 2}, {1080, 0}};

} // namespace

VuActivities sampleVuDay(const QDate &day, quint32 odometerMidnight)
{
    VuActivities a;
    a.timeReal = dayStart(day);
    a.odometerValueMidnight = odometerMidnight;
    VuCardIWRecord iw;
    iw.cardExpiryDate = timeReal(2029, 12, 31);
    iw.cardInsertionTime = dayStart(day) + 6 * 3600;
    iw.vehicleOdometerValueAtInsertion = odometerMidnight;
    iw.cardSlotNumber = 0;
    iw.cardWithdrawalTime = dayStart(day) + 18 * 3600;
    // The 400 km driven matches the step sampleVuDownload adds per day, so each day starts at the
    // reading where the previous one ended.
    iw.vehicleOdometerValueAtWithdrawal = odometerMidnight + 400;
    // This is 18:00 on the previous day, the same hour at which each sample day withdraws its
    // card.
    iw.previousCardWithdrawalTime = dayStart(day) - 6 * 3600;
    a.vuCardIWData.append(iw);
    for (const Span &s : sampleSpans) {
        ActivityChange c;
        c.activity = s.activity;
        c.minutes = quint16(s.from);
        // Minutes 360 and 1080 are the 06:00 insertion and 18:00 withdrawal set above, so the two
        // must be changed together.
        c.inserted = s.from >= 360 && s.from < 1080;
        a.vuActivityDailyData.append(c);
    }
    // the co-driver slot stays empty all day
    a.vuActivityDailyData.append(ActivityChange{1, 0, false, 0, 0});
    VuPlaceDailyWorkPeriodRecord place;
    place.placeRecord = placeAt(dayStart(day) + 6 * 3600, 0, odometerMidnight);
    a.vuPlaceDailyWorkPeriodData.append(place);
    a.vuSpecificConditionData.append({dayStart(day) + 20 * 3600, 0x01});
    return a;
}

// Creates one block per minute of driving, activity 3 in the sample day. Its three driving periods
// last 180 minutes each, so a day gives 540 blocks.
QList<VuDetailedSpeedBlock> sampleSpeedDay(const QDate &day)
{
    QList<VuDetailedSpeedBlock> blocks;
    const int n = int(std::size(sampleSpans));
    for (int i = 0; i < n; ++i) {
        if (sampleSpans[i].activity != 3)
            continue;
        const int end = i + 1 < n ? sampleSpans[i + 1].from : 1440;
        for (int m = sampleSpans[i].from; m < end; ++m) {
            VuDetailedSpeedBlock b;
            b.speedBlockBeginDate = dayStart(day) + quint32(m) * 60;
            for (int s = 0; s < 60; ++s)
                b.speedsPerSecond[s] = char(60 + (m + s) % 30);
            blocks.append(b);
        }
    }
    return blocks;
}

VuDownload sampleVuDownload(int days, const QDate &firstDay, int speedDays)
{
    VuDownload vu;
    const quint32 begin = dayStart(firstDay);
    // The period ends at 23:59:59 of the last day, and at least one day is covered even if days is
    // 0.
    const quint32 end = dayStart(firstDay.addDays(qMax(days, 1))) - 1;
    vu.overview.currentDateTime = end + 3600;
    vu.overview.minDownloadableTime = begin;
    vu.overview.maxDownloadableTime = end;
    vu.overview.downloadingTime = end + 3600;
    ControlActivityRecord control;
    control.controlType = 0x02;
    control.controlTime = begin + 12 * 3600;
    control.downloadPeriodBeginTime = begin;
    control.downloadPeriodEndTime = end;
    vu.overview.controls.append(control);
    CompanyLocksRecord lock;
    lock.lockInTime = begin - 86400 * 30;
    vu.overview.companyLocks.append(lock);

    quint32 odo = 100000;
    for (int d = 0; d < days; ++d) {
        vu.activities.append(sampleVuDay(firstDay.addDays(d), odo));
        odo += 400;
    }

    const FullCardNumber driver; // the sample driver card
    VuEventsFaults ef;
    for (int i = 0; i < 2; ++i) {
        VuFaultRecord f;
        f.faultType = quint8(0x31 + i);
        f.faultRecordPurpose = 1;
        f.faultBeginTime = begin + quint32(i) * 86400 + 8 * 3600;
        f.faultEndTime = f.faultBeginTime + 120;
        f.cardNumberDriverSlotBegin = driver;
        f.cardNumberDriverSlotEnd = driver;
        ef.vuFaults.append(f);
        VuEventRecord e;
        // Gives event types 1 and 5 on consecutive days.
        e.eventType = quint8(0x01 + i * 4);
        e.eventRecordPurpose = 1;
        e.eventBeginTime = begin + quint32(i) * 86400 + 9 * 3600;
        e.eventEndTime = e.eventBeginTime + 300;
        e.cardNumberDriverSlotBegin = driver;
        e.cardNumberDriverSlotEnd = driver;
        e.similarEventsNumber = 1;
        ef.vuEvents.append(e);
    }
    ef.lastOverspeedControlTime = begin;
    ef.firstOverspeedSince = begin + 11 * 3600;
    ef.numberOfOverspeedSince = 1;
    VuOverSpeedingEventRecord os;
    // The same time is reported as firstOverspeedSince, so the summary fields and the single
    // over-speeding record agree.
    os.eventBeginTime = begin + 11 * 3600;
    os.eventEndTime = os.eventBeginTime + 90;
    os.maxSpeedValue = 98;
    os.averageSpeedValue = 92;
    os.cardNumberDriverSlotBegin = driver;
    ef.vuOverSpeedingEvents.append(os);
    VuTimeAdjustmentRecord adj;
    adj.oldTimeValue = begin + 3 * 3600;
    adj.newTimeValue = adj.oldTimeValue + 45;
    ef.vuTimeAdjustments.append(adj);
    vu.eventsFaults = ef;

    VuDetailedSpeedData speed;
    // Speed data never covers more days than there are activities. With no speed days the block is
    // still written, holding only a zero count.
    for (int d = 0; d < qMin(speedDays, days); ++d)
        speed.speedBlocks += sampleSpeedDay(firstDay.addDays(d));
    vu.detailedSpeed = speed;

    VuTechnicalData tech;
    tech.vuSoftInstallationDate = timeReal(2019, 5, 1);
    tech.vuManufacturingDate = timeReal(2019, 4, 1);
    tech.sensorPairingDateFirst = timeReal(2019, 6, 1);
    for (int i = 0; i < 2; ++i) {
        VuCalibrationRecord c;
        c.calibrationPurpose = quint8(i == 0 ? 1 : 3);
        c.workshopCardExpiryDate = timeReal(2026, 1, 1);
        c.oldOdometerValue = quint32(i) * 50000;
        c.newOdometerValue = quint32(i) * 50000 + 1;
        // The calibrations are two years apart, and the first one's next due date, 1 June 2021, is
        // the day of the second.
        c.oldTimeValue = timeReal(2019 + 2 * i, 6, 1, 10);
        c.newTimeValue = c.oldTimeValue + 60;
        c.nextCalibrationDate = timeReal(2021 + 2 * i, 6, 1);
        tech.vuCalibrations.append(c);
    }
    vu.technicalData = tech;
    return vu;
}

// Returns named images covering different layouts: small and partial cards, alternate certificate
// ids, vehicle-unit data, and a mix of both.
QList<NamedImage> seedImages()
{
    QList<NamedImage> seeds;
    seeds.append({QStringLiteral("card-compact"), compactDriverCard().image()});
    DriverCard alt = sampleDriverCard(2);
    alt.cardCertificateId = EfCardCertificateAlt;
    alt.caCertificateId = EfCaCertificateAlt;
    // Puts each signature part before its data part, so this seed covers the reverse order along
    // with the alternate ids.
    alt.signatureFirst = true;
    // Code page 5 sends the surname through cyrillicByte, so the card holds bytes above 0x7F under
    // a different code page label.
    alt.identification.cardHolderName.holderSurname = Text(QString::fromUtf8("Иванов"), 5);
    seeds.append({QStringLiteral("card-alt-certificates"), alt.image()});
    DriverCard workshop;
    workshop.cardType = 2;
    seeds.append({QStringLiteral("card-workshop"), workshop.image()});
    // Only chip data, certificates and application identification remain after these omissions.
    DriverCard minimal;
    for (quint16 fid :
         {EfIdentification, EfCardDownload, EfEventsData, EfDrivingLicenceInfo, EfFaultsData, EfDriverActivityData,
          EfVehiclesUsed, EfPlaces, EfCurrentUsage, EfControlActivityData, EfSpecificConditions})
        minimal.omitFiles.insert(fid);
    seeds.append({QStringLiteral("card-minimal"), minimal.image()});

    VuDownload vu = sampleVuDownload(2);
    // Keeps just the first three minutes of speed data, which makes the seed much smaller than a
    // full day's 540 blocks.
    vu.detailedSpeed->speedBlocks = vu.detailedSpeed->speedBlocks.mid(0, 3);
    seeds.append({QStringLiteral("vu-2days"), vu.image()});
    VuDownload only;
    only.overview = vu.overview;
    seeds.append({QStringLiteral("vu-overview-only"), only.image()});
    seeds.append({QStringLiteral("vu-with-certificate-block"), certificateBlock(0x81, 200) + only.image()});
    // The card image is followed directly by vehicle-unit blocks with no separator, so a reader
    // has to notice the change of format itself.
    seeds.append({QStringLiteral("mixed-card-vu"), compactDriverCard().image() + vu.image()});
    return seeds;
}

} // namespace imagebuilder
