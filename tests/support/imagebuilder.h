// Download image builder for tests, fuzz seeds, benchmarks and the card emulator.
//
// Builds first-generation tachograph download images (".ddd") from plain field structs:
//   * driver card downloads: a sequence of card files, each a 5-byte header
//     (file identifier 2 bytes big-endian, type 1 byte: 0 = data, 1 = signature,
//     length 2 bytes big-endian) followed by its content;
//   * vehicle-unit downloads: a sequence of transfer blocks 0x76, TREP, data, 128-byte signature.
// The byte layouts are those of Annex 1B Appendix 1 (data dictionary) and Appendix 7 (download),
// exactly as the decoder reads them (widths, counts, pointers).
//
// Every struct has sensible defaults, so `DriverCard card; card.image()` is already a complete,
// valid driver card download, and `sampleVuDownload(3).image()` a complete VU download.
// Tests change single fields and use the knobs (omitFiles, omitSignature, dataOverride,
// declaredLength, count overrides, ...) to break an image on purpose.
//
// Times are TimeReal values: seconds since 1970-01-01 00:00:00 UTC (quint32); use timeReal(...)
// to make them. Texts of "code-page" fields are `Text` values (code page byte + bytes already in
// that code page); fixed-width ASCII fields are QByteArray and are padded with spaces.
//
// Quick reference
//   Primitives      Writer (byte/word/dword/odometer/timeReal/bcd/bcdWord/datef/fixed/text/...),
//                   timeReal(), dayStart(), encodeCodePage(), signatureBytes(), certificateBytes()
//   Card files      cardPart(fid, type, content[, declaredLength]); DriverCard (per-EF encoders
//                   efData(fid), elementaryFiles() in card-reader order, image())
//   VU blocks       vuBlock(trep, data[, signature]); certificateBlock(trep, L);
//                   VuOverview / VuActivities / VuEventsFaults / VuDetailedSpeedData /
//                   VuTechnicalData with data(); VuDownload::image()
//   Presets         sampleDriverCard(days), fullSizeDriverCard(), compactDriverCard(),
//                   sampleVuDownload(days, firstDay, speedDays), sampleVuDay(), sampleSpeedDay(),
//                   sampleCardDay(), seedImages() (small named images, e.g. for a fuzz corpus)
//
// Everything lives in namespace imagebuilder. Several struct names equal the decoder's
// (FullCardNumber, VuOverview, ...), so tests that also include the decoder should write
// `namespace ib = imagebuilder;` and qualify, rather than `using namespace imagebuilder;`.
//
// Typical use:
//   ib::DriverCard card = ib::sampleDriverCard(3);
//   card.identification.cardHolderName.holderSurname = ib::Text(QStringLiteral("Иванов"), 5);
//   card.omitSignature.insert(ib::EfIdentification);  // break it on purpose
//   QByteArray image = card.image();
//   QByteArray ef0504 = card.efData(ib::EfDriverActivityData); // what a card emulator serves
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace imagebuilder {

// ---------------------------------------------------------------------------------------------
// Time and text helpers

// Seconds since 1970-01-01 00:00:00 UTC of the given UTC date and time.
quint32 timeReal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
quint32 timeReal(const QDateTime &dateTime);
// 00:00 UTC of the day.
quint32 dayStart(const QDate &date);
// The UTC date-time of a TimeReal value (for comparing with decoded values).
QDateTime utcDateTime(quint32 timeReal);

// Text encoded in ISO-8859-<codePage> (1..9; code page 1 and 5 are built in, the others use the
// platform's codecs). Characters that do not exist in the code page become '?'.
QByteArray encodeCodePage(const QString &text, int codePage);

// 128 signature bytes (content meaningless, derived from seed so blocks differ).
QByteArray signatureBytes(int seed = 0);
// A 194-byte certificate (signature 128, public key remainder 58, authority reference 8).
QByteArray certificateBytes(int seed = 0);

// A code-page text field: the code page byte followed by the text bytes, padded to the width.
struct Text
{
    quint8 codePage = 1;
    QByteArray bytes; // already in the code page
    char pad = ' ';   // filler up to the field width

    Text() = default;
    Text(const char *utf8) : Text(QString::fromUtf8(utf8)) {}
    Text(const QString &text, int codePage = 1);
    // Bytes used as they are, with any code page byte (0, or > 9 to test the fallback).
    static Text raw(quint8 codePage, const QByteArray &bytes, char pad = ' ');
};

// ---------------------------------------------------------------------------------------------
// Byte writer: appends big-endian fields. All width-taking writers cut or pad to the width.

class Writer
{
public:
    Writer &byte(quint32 v);
    Writer &word(quint32 v);
    Writer &dword(quint32 v);
    Writer &odometer(quint32 km); // 3 bytes
    Writer &timeReal(quint32 seconds);
    Writer &bcd(int v);     // two decimal digits in one byte
    Writer &bcdWord(int v); // four decimal digits in two bytes (1975 -> 19 75)
    Writer &datef(int year, int month, int day);
    Writer &datef(const QDate &date); // invalid date -> 00 00 00 00
    Writer &fixed(const QByteArray &bytes, int width, char pad = ' ');
    Writer &text(const Text &t, int width); // code page byte + width-1 bytes
    Writer &bytes(const QByteArray &b);
    Writer &fill(int count, char c = 0);

    const QByteArray &data() const { return m_data; }
    int size() const { return int(m_data.size()); }

private:
    QByteArray m_data;
};

// ---------------------------------------------------------------------------------------------
// Common data elements

struct FullCardNumber
{
    quint8 cardType = 1; // 1 driver, 2 workshop, 3 control, 4 company
    quint8 cardIssuingMemberState = 0x0D;
    QByteArray cardNumber = "D000000123456701"; // 16 characters
    char pad = ' ';

    // A slot without a card: 18 bytes 0x00.
    static FullCardNumber none() { return {0, 0, QByteArray(), '\0'}; }
    void write(Writer &w) const; // 18 bytes
};

struct VehicleRegistration
{
    quint8 vehicleRegistrationNation = 0x0D;
    Text vehicleRegistrationNumber = "B-AB 1234"; // 14 bytes incl. code page
    void write(Writer &w) const;                  // 15 bytes
};

struct HolderName
{
    Text holderSurname = "Mustermann";
    Text holderFirstNames = "Max";
    void write(Writer &w) const; // 72 bytes
};

struct ExtendedSerialNumber
{
    quint32 serialNumber = 0x00012345;
    int month = 12; // written as BCD
    int year = 7;   // two digits, written as BCD
    quint8 type = 0x01;
    quint8 manufacturerCode = 0x10;
    void write(Writer &w) const; // 8 bytes
};

struct ActivityChange
{
    quint8 slot = 0; // 0 driver, 1 co-driver
    quint8 crew = 0; // 0 single, 1 crew
    bool inserted = true;
    quint8 activity = 0; // 0 rest, 1 availability, 2 work, 3 driving
    quint16 minutes = 0; // time of day in minutes (11 bits)

    quint16 word() const;
    static ActivityChange fromWord(quint16 w);
};

struct PlaceRecord
{
    quint32 entryTime = 0;
    quint8 entryTypeDailyWorkPeriod = 0;
    quint8 dailyWorkPeriodCountry = 0x0D;
    quint8 dailyWorkPeriodRegion = 0;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const; // 10 bytes
};

struct SpecificConditionRecord
{
    quint32 entryTime = 0;
    quint8 specificConditionType = 0;
    void write(Writer &w) const; // 5 bytes
};

// ---------------------------------------------------------------------------------------------
// Card files

// One card file part: header (fid, type, length) + content. declaredLength < 0 writes the real
// length; any other value is written into the header instead (the content stays as given).
QByteArray cardPart(quint16 fileId, quint8 type, const QByteArray &content, int declaredLength = -1);

// Elementary file identifiers of a first-generation tachograph card.
enum CardFileId : quint16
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
    EfWorkshopCardDownload = 0x0509, // workshop card: NoOfCalibrationsSinceDownload
    EfCalibration = 0x050A,          // workshop card
    EfControllerActivityData = 0x050C,
    EfCompanyActivityData = 0x050D,
    EfCardDownload = 0x050E,
    EfIdentification = 0x0520,
    EfDrivingLicenceInfo = 0x0521,
    EfSpecificConditions = 0x0522,
    EfCardCertificate = 0xC100,
    EfCaCertificate = 0xC108,
    EfCardCertificateAlt = 0xC200,
    EfCaCertificateAlt = 0xC208,
};

struct CardIccIdentification // EF ICC, 25 bytes
{
    quint8 clockStop = 0;
    ExtendedSerialNumber cardExtendedSerialNumber;
    QByteArray cardApprovalNumber = "e1-00123"; // 8 raw bytes
    quint8 cardPersonaliserID = 0x21;
    // countryCode "DE", moduleEmbedder BCD 0123, manufacturerInformation 0x05
    QByteArray embedderIcAssemblerId = QByteArray("DE\x01\x23\x05", 5);
    quint16 icIdentifier = 0x4711;
    QByteArray encode() const;
};

struct CardChipIdentification // EF IC, 8 bytes
{
    quint32 icSerialNumber = 0x11223344;
    quint32 icManufacturingReferences = 0x55667788;
    QByteArray encode() const;
};

struct DriverCardApplicationIdentification // EF Application_Identification, 10 bytes
{
    quint8 typeOfTachographCardId = 1;
    quint16 cardStructureVersion = 0x0100;
    quint8 noOfEventsPerType = 12;
    quint8 noOfFaultsPerType = 24;
    quint16 activityStructureLength = 13776;
    quint16 noOfCardVehicleRecords = 84;
    quint8 noOfCardPlaceRecords = 112;
    QByteArray encode() const;
};

struct CardIdentification // EF Identification, 143 bytes (card identification + holder identification)
{
    quint8 cardIssuingMemberState = 0x0D;
    QByteArray cardNumber = "D000000123456701"; // 16 characters
    Text cardIssuingAuthorityName = "Kraftfahrt-Bundesamt";
    quint32 cardIssueDate = 1262304000;     // 2010-01-01
    quint32 cardValidityBegin = 1262304000; // 2010-01-01
    quint32 cardExpiryDate = 1419984000;    // 2014-12-31
    HolderName cardHolderName;
    QDate cardHolderBirthDate = QDate(1975, 3, 28);
    QByteArray cardHolderPreferredLanguage = "de"; // 2 raw bytes
    QByteArray encode() const;
};

struct CardDrivingLicenceInformation // EF Driving_Licence_Info, 53 bytes
{
    Text drivingLicenceIssuingAuthority = "Landratsamt";
    quint8 drivingLicenceIssuingNation = 0x0D;
    QByteArray drivingLicenceNumber = "B072RRE2I55"; // 16 characters, space padded
    QByteArray encode() const;
};

// A record of EF Events_Data or EF Faults_Data (24 bytes). An all-zero record is an empty slot.
struct CardEventFaultRecord
{
    quint8 type = 0;
    quint32 beginTime = 0;
    quint32 endTime = 0;
    VehicleRegistration vehicleRegistration;
    void write(Writer &w) const;
};

// One daily record of the activity cyclic buffer.
struct CardActivityDailyRecord
{
    quint32 activityRecordDate = 0;       // 00:00 UTC of the day
    int activityDailyPresenceCounter = 0; // decimal, written as 4 BCD digits
    quint16 activityDayDistance = 0;
    QList<ActivityChange> activityChangeInfo;
    int recordLengthOverride = -1;         // >= 0: written instead of 12 + 2 * changes
    int previousRecordLengthOverride = -1; // >= 0: written instead of the real previous length

    int length() const { return 12 + 2 * int(activityChangeInfo.size()); }
};

// EF Driver_Activity_Data: 2-byte oldest pointer, 2-byte newest pointer, cyclic buffer.
// Records (oldest first) are laid out one after another starting at buffer offset oldestOffset,
// wrapping past the end of the buffer to its start. The pointers are computed (oldest = offset
// of the first record, newest = offset of the last) unless overridden. Unused buffer bytes hold
// `fill`.
struct CardDriverActivity
{
    QList<CardActivityDailyRecord> records;
    int oldestOffset = 0;
    int pointerOldestOverride = -1;
    int pointerNewestOverride = -1;
    char fill = 0;

    // Buffer offsets at which each record starts (same order as records).
    QList<int> recordOffsets(int structureLength) const;
    QByteArray encode(int structureLength) const; // 4 + structureLength bytes
};

struct CardVehicleRecord // 31 bytes
{
    quint32 vehicleOdometerBegin = 0;
    quint32 vehicleOdometerEnd = 0;
    quint32 vehicleFirstUse = 0;
    quint32 vehicleLastUse = 0;
    VehicleRegistration vehicleRegistration;
    int vuDataBlockCounter = 0; // decimal, written as 4 BCD digits
    void write(Writer &w) const;
};

// EF Vehicles_Used: 2-byte newest pointer + slots of 31 bytes. Records (oldest first) go into the
// slots firstSlot, firstSlot + 1, ... wrapping at the slot count; the pointer is the slot of the
// last record (or the slot before firstSlot when there are none) unless overridden.
// Unused slots are all zero.
struct CardVehiclesUsed
{
    QList<CardVehicleRecord> records;
    int firstSlot = 0;
    int pointerOverride = -1;
    QByteArray encode(int noOfSlots) const; // 2 + 31 * noOfSlots bytes
};

// EF Places: 1-byte newest pointer + slots of 10 bytes; same placement rules as CardVehiclesUsed.
struct CardPlaces
{
    QList<PlaceRecord> records;
    int firstSlot = 0;
    int pointerOverride = -1;
    QByteArray encode(int noOfSlots) const; // 1 + 10 * noOfSlots bytes
};

struct CardCurrentUse // EF Current_Usage, 19 bytes
{
    quint32 sessionOpenTime = 0;
    VehicleRegistration sessionOpenVehicle;
    QByteArray encode() const;
};

struct CardControlActivityDataRecord // EF Control_Activity_Data, 46 bytes
{
    quint8 controlType = 0;
    quint32 controlTime = 0;
    FullCardNumber controlCardNumber = FullCardNumber::none();
    VehicleRegistration controlVehicleRegistration;
    quint32 controlDownloadPeriodBegin = 0;
    quint32 controlDownloadPeriodEnd = 0;
    QByteArray encode() const;
};

// One elementary file as a card holds it.
struct CardEf
{
    quint16 fileId = 0;
    QByteArray data;         // the file's content
    bool signedFile = false; // the card reader appends a 128-byte signature part
    int maxLength = 0;       // bytes a card reader asks for (largest size the standard allows)
    bool inImage = true;     // false: on the card (the reader probes it for the card type) but
                             // not read into the download image (0509, 050C, 050D of cards 2..4)
};

// A driver card (or, with cardType 2..4, a minimal card of another type) and its download image.
struct DriverCard
{
    int cardType = 1; // 1 driver, 2 workshop, 3 control, 4 company (selects the file set)

    CardIccIdentification icc;
    CardChipIdentification ic;
    quint16 cardCertificateId = EfCardCertificate; // or EfCardCertificateAlt
    quint16 caCertificateId = EfCaCertificate;     // or EfCaCertificateAlt
    QByteArray cardCertificate = certificateBytes(1);
    QByteArray caCertificate = certificateBytes(2);
    DriverCardApplicationIdentification application;
    CardIdentification identification;
    quint32 lastCardDownload = 0;
    CardDrivingLicenceInformation drivingLicence;
    QList<CardEventFaultRecord> events; // slots from the start; padded with empty slots to 6 * noOfEventsPerType
    QList<CardEventFaultRecord> faults; // padded to 2 * noOfFaultsPerType
    CardDriverActivity activity;
    CardVehiclesUsed vehicles;
    CardPlaces places;
    CardCurrentUse currentUsage;
    CardControlActivityDataRecord controlActivity;
    QList<SpecificConditionRecord> specificConditions; // padded with zero records to 56
    QByteArray workshopData = QByteArray(2, '\0');     // content of the type-specific file of cards 2..4

    // --- knobs for image(); they do not affect efData()/elementaryFiles()
    QSet<quint16> omitFiles;                // neither data nor signature
    QSet<quint16> omitData;                 // signature part only
    QSet<quint16> omitSignature;            // data part only
    QSet<quint16> signUnsigned;             // add a signature part to a file that normally has none
    QMap<quint16, QByteArray> dataOverride; // content written instead of the encoded one
    QMap<quint16, QByteArray> signatureOverride;
    QMap<quint16, int> declaredLength;  // length written into the data part's header
    bool signatureFirst = false;        // signature part before the data part
    QByteArray extraBefore, extraAfter; // raw bytes put before / after the card parts

    // Encoded content of one EF (empty for files this card does not have).
    QByteArray efData(quint16 fileId) const;
    // The card's files in the order a card reader reads them (ICC, IC, card certificate,
    // CA certificate, then 0501, 0520, 050E, 0502, 0521, 0503, 0504, 0505, 0506, 0507, 0508, 0522
    // for a driver card).
    QList<CardEf> elementaryFiles() const;
    // The download image: data part (and for signed files a 128-byte signature part) of every
    // elementary file with inImage set, in reader order, with the knobs applied.
    QByteArray image() const;
    // The signature part content used for a file (signatureOverride or signatureBytes(fid)).
    QByteArray signatureFor(quint16 fileId) const;
};

// A realistic small driver card: 3 events, 2 faults, `days` days of activity starting 2024-03-01
// (each with a few changes), a vehicle per day, places, current usage, control, 2 specific
// conditions.
DriverCard sampleDriverCard(int days = 5);
// Small buffers (events/faults per type 2, activity buffer 600 bytes, 6 vehicle slots, 8 places)
// but every file present and every buffer wrapped: for exhaustive (every prefix) tests and fuzz seeds.
DriverCard compactDriverCard();
// Full-size card: events 1728 bytes (all 72 slots filled), faults 1152 (all 48 filled), a 13776-byte
// activity buffer completely filled with 28 daily records of 240 changes, wrapped (oldest at 10000),
// 84 vehicle slots and 112 place slots all filled and wrapped.
DriverCard fullSizeDriverCard();
// A daily record of `changes` activity changes spread evenly over the day (change i at minute
// i * 1440 / changes), rest first, then driving, work, availability, rest, driving, ...
// The record is 12 + 2 * changes bytes long.
CardActivityDailyRecord sampleCardDay(const QDate &day, int changes, int presenceCounter = 1, quint16 distance = 250);

// ---------------------------------------------------------------------------------------------
// Vehicle-unit transfer blocks

enum Trep : quint8
{
    TrepOverview = 0x01,
    TrepActivities = 0x02,
    TrepEventsFaults = 0x03,
    TrepDetailedSpeed = 0x04,
    TrepTechnicalData = 0x05,
};

// 0x76, trep, data, signature (128 bytes unless given otherwise).
QByteArray vuBlock(quint8 trep, const QByteArray &data, const QByteArray &signature);
QByteArray vuBlock(quint8 trep, const QByteArray &data);
// A TREP 0x81/0x82 block: 0x76, trep, 0x30 0x82, L (2 bytes), then L filler bytes.
// The block spans L + 4 bytes after the TREP (the last 128 of them count as the signature).
QByteArray certificateBlock(quint8 trep, quint16 length, quint16 magic = 0x3082);

struct CompanyLocksRecord // 98 bytes
{
    quint32 lockInTime = 0;
    quint32 lockOutTime = 0;
    Text companyName = "Spedition Muster GmbH";
    Text companyAddress = "Hauptstr. 1, Berlin";
    FullCardNumber companyCardNumber = {4, 0x0D, "D000000000000401"};
    void write(Writer &w) const;
};

struct ControlActivityRecord // 31 bytes
{
    quint8 controlType = 0;
    quint32 controlTime = 0;
    FullCardNumber controlCardNumber = {3, 0x0D, "D000000000000301"};
    quint32 downloadPeriodBeginTime = 0;
    quint32 downloadPeriodEndTime = 0;
    void write(Writer &w) const;
};

struct VuOverview // TREP 0x01
{
    QByteArray memberStateCertificate = certificateBytes(3);
    QByteArray vuCertificate = certificateBytes(4);
    QByteArray vehicleIdentificationNumber = "WDB9340321L123456"; // 17 characters
    VehicleRegistration vehicleRegistrationIdentification;
    quint32 currentDateTime = 0;
    quint32 minDownloadableTime = 0;
    quint32 maxDownloadableTime = 0;
    quint8 cardSlotsStatus = 0;
    quint32 downloadingTime = 0;
    FullCardNumber fullCardNumber = {4, 0x0D, "D000000000000401"};
    Text companyOrWorkshopName = "Spedition Muster GmbH";
    QList<CompanyLocksRecord> companyLocks;
    QList<ControlActivityRecord> controls;
    int noOfLocksOverride = -1; // >= 0: count byte written instead of the list size
    int noOfControlsOverride = -1;
    QByteArray data() const; // 493 + 98 * locks + 31 * controls bytes
};

struct VuCardIWRecord // 129 bytes
{
    HolderName cardHolderName;
    FullCardNumber fullCardNumber;
    quint32 cardExpiryDate = 0;
    quint32 cardInsertionTime = 0;
    quint32 vehicleOdometerValueAtInsertion = 0;
    quint8 cardSlotNumber = 0;
    quint32 cardWithdrawalTime = 0;
    quint32 vehicleOdometerValueAtWithdrawal = 0;
    VehicleRegistration previousVehicleRegistration;
    quint32 previousCardWithdrawalTime = 0;
    quint8 manualInputFlag = 0;
    void write(Writer &w) const;
};

struct VuPlaceDailyWorkPeriodRecord // 28 bytes
{
    FullCardNumber fullCardNumber;
    PlaceRecord placeRecord;
    void write(Writer &w) const;
};

struct VuActivities // TREP 0x02, one day
{
    quint32 timeReal = 0; // 00:00 UTC of the day
    quint32 odometerValueMidnight = 0;
    QList<VuCardIWRecord> vuCardIWData;
    QList<ActivityChange> vuActivityDailyData;
    QList<VuPlaceDailyWorkPeriodRecord> vuPlaceDailyWorkPeriodData;
    QList<SpecificConditionRecord> vuSpecificConditionData;
    int noOfVuCardIWRecordsOverride = -1; // >= 0: count written instead of the list size
    int noOfActivityChangesOverride = -1;
    int noOfPlaceRecordsOverride = -1;
    int noOfSpecificConditionRecordsOverride = -1;
    QByteArray data() const; // 14 + 129 * IW + 2 * changes + 28 * places + 5 * conditions
};

struct VuFaultRecord // 82 bytes
{
    quint8 faultType = 0;
    quint8 faultRecordPurpose = 0;
    quint32 faultBeginTime = 0;
    quint32 faultEndTime = 0;
    FullCardNumber cardNumberDriverSlotBegin = FullCardNumber::none();
    FullCardNumber cardNumberCodriverSlotBegin = FullCardNumber::none();
    FullCardNumber cardNumberDriverSlotEnd = FullCardNumber::none();
    FullCardNumber cardNumberCodriverSlotEnd = FullCardNumber::none();
    void write(Writer &w) const;
};

struct VuEventRecord // 83 bytes
{
    quint8 eventType = 0;
    quint8 eventRecordPurpose = 0;
    quint32 eventBeginTime = 0;
    quint32 eventEndTime = 0;
    FullCardNumber cardNumberDriverSlotBegin = FullCardNumber::none();
    FullCardNumber cardNumberCodriverSlotBegin = FullCardNumber::none();
    FullCardNumber cardNumberDriverSlotEnd = FullCardNumber::none();
    FullCardNumber cardNumberCodriverSlotEnd = FullCardNumber::none();
    quint8 similarEventsNumber = 0;
    void write(Writer &w) const;
};

struct VuOverSpeedingEventRecord // 31 bytes
{
    quint8 eventType = 0x07;
    quint8 eventRecordPurpose = 0;
    quint32 eventBeginTime = 0;
    quint32 eventEndTime = 0;
    quint8 maxSpeedValue = 0;
    quint8 averageSpeedValue = 0;
    FullCardNumber cardNumberDriverSlotBegin = FullCardNumber::none();
    quint8 similarEventsNumber = 0;
    void write(Writer &w) const;
};

struct VuTimeAdjustmentRecord // 98 bytes
{
    quint32 oldTimeValue = 0;
    quint32 newTimeValue = 0;
    Text workshopName = "Werkstatt Nord";
    Text workshopAddress = "Am Hafen 3, Kiel";
    FullCardNumber workshopCardNumber = {2, 0x0D, "D000000000000201"};
    void write(Writer &w) const;
};

struct VuEventsFaults // TREP 0x03
{
    QList<VuFaultRecord> vuFaults;
    QList<VuEventRecord> vuEvents;
    quint32 lastOverspeedControlTime = 0;
    quint32 firstOverspeedSince = 0;
    quint8 numberOfOverspeedSince = 0;
    QList<VuOverSpeedingEventRecord> vuOverSpeedingEvents;
    QList<VuTimeAdjustmentRecord> vuTimeAdjustments;
    QByteArray data() const; // 13 + 82 * faults + 83 * events + 31 * overspeeding + 98 * adjustments
};

struct VuDetailedSpeedBlock // 64 bytes
{
    quint32 speedBlockBeginDate = 0;
    QByteArray speedsPerSecond = QByteArray(60, '\0'); // written as 60 bytes (cut / zero padded)
};

struct VuDetailedSpeedData // TREP 0x04
{
    QList<VuDetailedSpeedBlock> speedBlocks;
    int noOfSpeedBlocksOverride = -1;
    QByteArray data() const; // 2 + 64 * blocks
};

struct VuCalibrationRecord // 167 bytes
{
    quint8 calibrationPurpose = 3;
    Text workshopName = "Werkstatt Nord";
    Text workshopAddress = "Am Hafen 3, Kiel";
    FullCardNumber workshopCardNumber = {2, 0x0D, "D000000000000201"};
    quint32 workshopCardExpiryDate = 0;
    QByteArray vehicleIdentificationNumber = "WDB9340321L123456";
    VehicleRegistration vehicleRegistrationIdentification;
    quint16 wVehicleCharacteristicConstant = 8000;
    quint16 kConstantOfRecordingEquipment = 8000;
    quint16 lTyreCircumference = 3200; // 1/8 mm
    QByteArray tyreSize = "315/80 R 22.5";
    quint8 authorisedSpeed = 90;
    quint32 oldOdometerValue = 0;
    quint32 newOdometerValue = 0;
    quint32 oldTimeValue = 0;
    quint32 newTimeValue = 0;
    quint32 nextCalibrationDate = 0;
    void write(Writer &w) const;
};

struct VuTechnicalData // TREP 0x05
{
    Text vuManufacturerName = "Continental Automotive";
    Text vuManufacturerAddress = "Villingen";
    QByteArray vuPartNumber = "1381.1234567890";                         // 16 characters
    QByteArray vuSerialNumber = QByteArray::fromHex("0001020304050607"); // 8 bytes, as stored
    QByteArray vuSoftwareVersion = "0107";                               // 4 raw bytes
    quint32 vuSoftInstallationDate = 0;
    quint32 vuManufacturingDate = 0;
    QByteArray vuApprovalNumber = "e1-84"; // 8 raw bytes
    QByteArray sensorSerialNumber = QByteArray::fromHex("A1B2C3D4E5F60718");
    QByteArray sensorApprovalNumber = "e1-106";
    quint32 sensorPairingDateFirst = 0;
    QList<VuCalibrationRecord> vuCalibrations;
    int noOfVuCalibrationRecordsOverride = -1;
    QByteArray data() const; // 137 + 167 * calibrations
};

// A whole vehicle-unit download: Overview, the Activities days in list order, then the optional
// Events and Faults, Detailed Speed and Technical Data blocks.
struct VuDownload
{
    bool includeOverview = true;
    VuOverview overview;
    QList<VuActivities> activities;
    std::optional<VuEventsFaults> eventsFaults;
    std::optional<VuDetailedSpeedData> detailedSpeed;
    std::optional<VuTechnicalData> technicalData;

    QList<QByteArray> blocks() const; // each a complete transfer block (0x76, TREP, data, signature)
    QByteArray image() const;         // blocks().join()
};

// One VU day: a card inserted at 06:00 in the driver slot and withdrawn at 18:00, changes
// rest 00:00 / work 06:00 / driving 06:15 / ... / rest 18:00, one place record, one condition.
VuActivities sampleVuDay(const QDate &day, quint32 odometerMidnight = 100000);
// Detailed speed blocks for every driving minute of sampleVuDay(day).
QList<VuDetailedSpeedBlock> sampleSpeedDay(const QDate &day);
// `days` days starting at firstDay, events and faults (2 each, 1 overspeeding, 1 time
// adjustment), detailed speed for the first speedDays days, technical data with 2 calibrations.
VuDownload sampleVuDownload(int days = 3, const QDate &firstDay = QDate(2024, 3, 1), int speedDays = 1);

// Small valid images of every kind (compact card, C200/C208 card, workshop card, VU with few speed
// blocks, VU with TREP 0x81 block, mixed card + VU, ...), named for file names of a corpus.
struct NamedImage
{
    QString name;
    QByteArray bytes;
};
QList<NamedImage> seedImages();

} // namespace imagebuilder
