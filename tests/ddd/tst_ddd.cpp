// Tests of the download decoder: readers, splitting and validation, driver card files and
// vehicle-unit blocks. Every fixture is built in code with the image builder.

#include "downloaddecoder.h"
#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "realshapes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace ib = imagebuilder;

Q_DECLARE_METATYPE(ib::CardDriverActivity)

namespace {

const QString kNoData = QStringLiteral("Нет данных.");
const QString kNoDownload = QStringLiteral("Файл не является выгрузкой тахографа");
const QString kUnknownBlock = QStringLiteral("Неизвестный блок БУ.");
const QString kBadLength = QStringLiteral("Некорректная длина.");
const QString kNoIcc = QStringLiteral("На карте отсутствует блок EF ICC.");
const QString kNoIc = QStringLiteral("На карте отсутствует блок EF IC.");
const QString kNoCaCertificate = QStringLiteral("На карте отсутствует блок EF CA_Certificate.");
const QString kNoCardCertificate = QStringLiteral("На карте отсутствует блок EF Card_Certificate.");
const QString kNoOverview = QStringLiteral("Нет блока БУ «Overview».");
const QString kNoCardData = QStringLiteral("Нет ни одного блока данных карты.");
const QString kNoApplicationId = QStringLiteral("Отсутствует блок EF_Application_Identification");
const QString kNoVuData = QStringLiteral("Нет ни одного блока данных БУ.");

QString unsignedFile(const char *hex)
{
    return QStringLiteral("На карте блок 0x%1 не имеет подписи или она некорректная").arg(QLatin1String(hex));
}

QDateTime utc(quint32 t)
{
    return ib::utcDateTime(t);
}

// A TimeReal of 0 or FF FF FF FF, as the decoded records keep it.
QDateTime notSet()
{
    return QDateTime();
}

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// The compact card download without some files, without some signature parts, or with one
// file present as a signature part only.
QByteArray withoutFiles(const QSet<quint16> &fileIds)
{
    ib::DriverCard card = ib::compactDriverCard();
    card.omitFiles = fileIds;
    return card.image();
}

QByteArray withoutSignature(const QSet<quint16> &fileIds)
{
    ib::DriverCard card = ib::compactDriverCard();
    card.omitSignature = fileIds;
    return card.image();
}

QByteArray signatureOnly(quint16 fileId)
{
    ib::DriverCard card = ib::compactDriverCard();
    card.omitData = {fileId};
    card.signUnsigned = {fileId};
    return card.image();
}

QByteArray overviewOnly()
{
    ib::VuDownload vu;
    vu.overview.currentDateTime = ib::timeReal(2024, 3, 5, 12);
    return vu.image();
}

// The smallest VU download: an Overview block of 621 bytes after its TREP, all zero.
QByteArray zeroOverview()
{
    return hex("7601") + QByteArray(621, '\0');
}

struct Decoded
{
    QString message;
    int kinds = -1;
};

Decoded decodeImage(DownloadDecoder &decoder, const QByteArray &image, int mode = 3)
{
    Decoded d;
    d.message = decoder.decode(image, d.kinds, mode);
    return d;
}

// A readable form of one reader's result, for the reader table.
QString readAs(ByteReader &r, const QString &reader)
{
    const QStringList parts = reader.split(':');
    const int n = parts.size() > 1 ? parts[1].toInt() : 0;
    const QString &name = parts[0];
    if (name == "byte")
        return QString::number(r.readByte());
    if (name == "word")
        return QString::number(r.readWord());
    if (name == "dword")
        return QString::number(r.readDword());
    if (name == "odometer")
        return QString::number(r.readOdometer());
    if (name == "timeReal") {
        const TimeReal t = r.readTimeReal();
        return t.dateTime.toUTC().toString(Qt::ISODate) + (t.zero ? " zero" : "");
    }
    if (name == "bcd")
        return QString::number(r.readBcd());
    if (name == "bcdWord")
        return QString::number(r.readBcdWord());
    if (name == "datef") {
        const QDate d = r.readDatef();
        return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("invalid");
    }
    if (name == "fixed")
        return '[' + r.readFixedText(n) + ']';
    if (name == "codePage")
        return '[' + r.readCodePageText(n) + ']';
    if (name == "raw")
        return '[' + r.readRawText(n) + ']';
    if (name == "rawBytes")
        return QString::fromLatin1(r.readRawBytes(n).toHex());
    if (name == "hex")
        return r.readHexText(n);
    if (name == "cardNumber") {
        const CardNumber c = r.readCardNumber();
        return QStringList{c.cardNumber,
                           c.driverIdentification(),
                           c.ownerIdentification(),
                           QString(c.cardConsecutiveIndex()),
                           QString(c.cardReplacementIndex()),
                           QString(c.cardRenewalIndex())}
            .join('|');
    }
    if (name == "fullCardNumber") {
        const FullCardNumber f = r.readFullCardNumber();
        return QStringLiteral("%1 %2 [%3]").arg(f.cardType).arg(f.cardIssuingMemberState).arg(f.cardNumber.cardNumber);
    }
    if (name == "registration") {
        const VehicleRegistrationIdentification v = r.readVehicleRegistration();
        return QStringLiteral("%1 [%2]").arg(v.vehicleRegistrationNation).arg(v.vehicleRegistrationNumber);
    }
    if (name == "activity") {
        const ActivityChangeInfo a = r.readActivityChangeInfo();
        return QStringLiteral("slot %1 crew %2 inserted %3 activity %4 %5")
            .arg(a.Slot)
            .arg(a.Crew)
            .arg(a.Inserted ? 1 : 0)
            .arg(a.Activity)
            .arg(a.Time.toString(QStringLiteral("HH:mm")));
    }
    if (name == "activities") {
        // n changes read at once, after one already in the list.
        QList<ActivityChangeInfo> list{ByteReader::activityChange(0x2000)};
        r.readActivityChanges(n, list);
        QStringList out;
        for (qsizetype i = 1; i < list.size(); ++i) {
            const ActivityChangeInfo &a = list.at(i);
            out << QStringLiteral("%1%2%3%4 %5")
                       .arg(a.Slot)
                       .arg(a.Crew)
                       .arg(a.Inserted ? 1 : 0)
                       .arg(a.Activity)
                       .arg(a.Time.toString(QStringLiteral("HH:mm")));
        }
        return QString::number(list.size() - 1) + ": " + out.join(',');
    }
    if (name == "esn") {
        const ExtendedSerialNumber e = r.readExtendedSerialNumber();
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(e.serialNumber)
            .arg(e.month)
            .arg(e.year)
            .arg(e.type)
            .arg(e.manufacturerCode);
    }
    if (name == "place") {
        const PlaceRecord p = r.readPlaceRecord();
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(p.entryTime.toUTC().toString(Qt::ISODate))
            .arg(p.entryTypeDailyWorkPeriod)
            .arg(p.dailyWorkPeriodCountry)
            .arg(p.dailyWorkPeriodRegion)
            .arg(p.vehicleOdometerValue);
    }
    if (name == "condition") {
        const SpecificConditionRecord s = r.readSpecificConditionRecord();
        return QStringLiteral("%1 %2").arg(s.entryTime.toUTC().toString(Qt::ISODate)).arg(s.SpecificConditionType);
    }
    if (name == "holder") {
        const CardHolderName h = r.readHolderName();
        return '[' + h.holderSurname + "][" + h.holderFirstNames + ']';
    }
    if (name == "certificate") {
        const Certificate c = r.readCertificate();
        return QStringLiteral("%1 %2 %3")
            .arg(c.signature.size())
            .arg(c.publicKeyRemainder.size())
            .arg(c.certificationAuthorityReference.size());
    }
    return QStringLiteral("unknown reader ") + reader;
}

QByteArray cp(int codePage, const QByteArray &bytes)
{
    return QByteArray(1, char(codePage)) + bytes;
}

// ---------------------------------------------------------------------------------------------
// drovana-cli dump: one JSON object per file

// The images the dump tests write to disk, by name; "missing" is a path that does not exist.
QByteArray dumpImage(const QString &name)
{
    if (name == QLatin1String("card"))
        return ib::sampleDriverCard(2).image();
    if (name == QLatin1String("vu")) {
        ib::VuDownload vu = ib::sampleVuDownload(2);
        vu.overview.vehicleRegistrationIdentification = {0x11, ib::Text(QStringLiteral("А 777 ВС 77"), 5)};
        vu.detailedSpeed->speedBlocks = vu.detailedSpeed->speedBlocks.mid(0, 2);
        return vu.image();
    }
    if (name == QLatin1String("real-card")) {
        // The vehicle in use at download time, a Lithuanian name, an FF-filled registration.
        ib::DriverCard card = ib::sampleDriverCard(2);
        card.vehicles.records.append(ib::openVehicleSlot(ib::timeReal(2024, 3, 2, 19, 3, 11),
                                                         card.vehicles.records.last().vehicleRegistration, 100800));
        card.identification.cardHolderName.holderSurname = ib::Text::raw(13, "\xd0UK\xdbNA");
        card.events[0].vehicleRegistration = ib::ffRegistration();
        card.events[1].endTime = ib::kFFTime; // still going on at download time
        return card.image();
    }
    if (name == QLatin1String("real-vu")) {
        ib::VuDownload vu = ib::realVuDownload(2);
        ib::VuCardIWRecord open =
            ib::insertionAt("D000000765432102", "x", 1, ib::timeReal(2024, 3, 2, 7, 12, 5), ib::kFFTime, 100400);
        open.cardHolderName.holderSurname = ib::Text::raw(10, "\xaa\xa3");
        vu.activities[1].vuCardIWData.append(open);
        vu.activities[0].vuCardIWData.append(
            ib::insertionAt(QByteArray(16, '\xff'), "", 1, ib::timeReal(2024, 3, 1, 9), ib::timeReal(2024, 3, 1, 10)));
        vu.activities[0].vuCardIWData.last().cardHolderName = ib::ffHolderName();
        vu.activities[0].vuCardIWData.last().fullCardNumber = ib::ffCardNumber();
        vu.activities[0].odometerValueMidnight = ib::kFFOdometer;
        vu.detailedSpeed->speedBlocks = vu.detailedSpeed->speedBlocks.mid(0, 2);
        return vu.image();
    }
    if (name == QLatin1String("gen2-vu") || name == QLatin1String("v2-vu")) {
        ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(name == QLatin1String("v2-vu"), 7);
        vu.speedBlocks = vu.speedBlocks.mid(0, 2);
        return vu.image();
    }
    if (name == QLatin1String("truncated-card")) {
        const QByteArray card = ib::sampleDriverCard(2).image();
        return card.left(card.indexOf(QByteArray("\x05\x04\x00", 3)) + 5 + 60);
    }
    if (name == QLatin1String("truncated-gen2-card")) {
        // Cut inside the second-generation application's activity file, after
        // a complete first-generation part.
        const QByteArray card = ib::sampleGen2DriverCard(2).image();
        return card.left(card.indexOf(QByteArray("\x05\x04\x02", 3)) + 5 + 60);
    }
    if (name == QLatin1String("truncated-vu")) {
        const QByteArray vu = ib::sampleVuDownload(2).image();
        return vu.left(vu.size() - 10);
    }
    if (name == QLatin1String("truncated-v2-vu")) {
        const QByteArray vu = ib::realShapedGen2VuDownload(true, 2).image();
        return vu.left(vu.size() - 10);
    }
    if (name == QLatin1String("damaged-vu")) {
        // Nine stray bytes after the overview.
        const QList<QByteArray> blocks = ib::sampleVuDownload(2).blocks();
        return blocks[0] + QByteArray(9, '\x11') + blocks.mid(1).join();
    }
    if (name == QLatin1String("undated-day-card")) {
        ib::DriverCard card = ib::sampleDriverCard(2);
        card.activity.records[0].activityRecordDate = 0; // seen on a real card
        return card.image();
    }
    if (name == QLatin1String("zero-padded-card"))
        return ib::sampleDriverCard(2).image() + QByteArray(100, '\0');
    if (name == QLatin1String("empty"))
        return QByteArray();
    return QByteArray("\x06\x00", 2); // a lone card file header without data
}

struct DumpRun
{
    int exitCode = -1;
    QList<QByteArray> lines; // standard output, one line per file
    QString errors;          // standard error
};

// Writes the named images into dir and runs the dump over them in the given order.
DumpRun runDump(const QTemporaryDir &dir, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names) {
        const QString path = dir.filePath(name + QStringLiteral(".ddd"));
        if (name != QLatin1String("missing")) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(dumpImage(name));
        }
        paths.append(path);
    }
    DumpRun run;
    QProcess p;
    p.start(QStringLiteral(DROVANA_CLI_PATH), QStringList{QStringLiteral("dump")} + paths);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.lines = p.readAllStandardOutput().split('\n');
    if (!run.lines.isEmpty() && run.lines.last().isEmpty())
        run.lines.removeLast();
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The value at a path such as "eventsData/2/eventType" (array indexes as numbers).
QJsonValue jsonAt(const QJsonValue &root, const QString &path)
{
    QJsonValue v = root;
    for (const QString &part : path.split('/')) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        v = isIndex && v.isArray() ? v.toArray().at(index) : v.toObject().value(part);
    }
    return v;
}

QString spaces(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

} // namespace

class TestDdd : public QObject
{
    Q_OBJECT

private slots:
    void builderLayout();

    void readers_data();
    void readers();
    void readerSequence();
    void utcDateTimes_data();
    void utcDateTimes();

    void messages_data();
    void messages();
    void vuBlockLength_data();
    void vuBlockLength();
    void splitLists();
    void needsSignature();

    void cardSections();
    void cardTexts_data();
    void cardTexts();
    void cardEventsFaults();
    void cardActivity_data();
    void cardActivity();
    void cardActivityBrokenPointers_data();
    void cardActivityBrokenPointers();
    void cardCyclicSlots_data();
    void cardCyclicSlots();
    void cardSpecificConditions_data();
    void cardSpecificConditions();
    void cardMissingFiles();
    void cardShortFiles();
    void cardFullSize();
    void cardOtherTypes();

    void vuOverview();
    void vuActivities();
    void vuRepeatedValues_data();
    void vuRepeatedValues();
    void vuEventsFaults();
    void vuDetailedSpeed();
    void vuTechnicalData();
    void vuSampleDownload();
    void vuOptionalBlocksAbsent();

    void gen2VuRealShaped_data();
    void gen2VuRealShaped();
    void gen2VuDeviations_data();
    void gen2VuDeviations();
    void gen2VuMessages_data();
    void gen2VuMessages();
    void damagedImages_data();
    void damagedImages();
    void notADownload_data();
    void notADownload();
    void gen2VuEveryPrefixAndByte();

    void cardFieldOrder();
    void vuFieldOrder();
    void gen2VuFieldOrder();

    void decoderReuse();
    void sharedRawBytes();
    void everyPrefix();
    void everyByteCorrupted();

    void dumpFields_data();
    void dumpFields();
    void dumpFiles_data();
    void dumpFiles();
};

// ---------------------------------------------------------------------------------------------
// The builder's own byte layout, checked against hand-written bytes.

void TestDdd::builderLayout()
{
    QCOMPARE(ib::cardPart(0x0501, 1, "abc"), hex("0501010003616263"));
    QCOMPARE(ib::cardPart(0x0502, 0, "ab", 300), hex("050200012c6162"));
    QCOMPARE((ib::ActivityChange{1, 0, true, 3, 607}.word()), quint16(0x9A5F));
    QCOMPARE((ib::ActivityChange{0, 0, false, 0, 0}.word()), quint16(0x2000));
    QCOMPARE(ib::Writer().odometer(256).bcdWord(1975).datef(1975, 3, 28).data(), hex("0001001975"
                                                                                     "19750328"));
    QCOMPARE(ib::encodeCodePage(QStringLiteral("Жё"), 5), hex("b6f1"));
    QCOMPARE(ib::timeReal(2024, 3, 1), quint32(1709251200));

    ib::VuOverview overview;
    overview.companyLocks = {ib::CompanyLocksRecord{}, ib::CompanyLocksRecord{}};
    overview.controls = {ib::ControlActivityRecord{}};
    QCOMPARE(ib::vuBlock(ib::TrepOverview, overview.data()).size(), 850);
    QCOMPARE(ib::VuActivities{}.data().size(), 14);
    QCOMPARE(ib::VuEventsFaults{}.data().size(), 13);
    QCOMPARE(ib::VuTechnicalData{}.data().size(), 137);
    QCOMPARE(ib::sampleVuDay(QDate(2024, 3, 1)).data().size(), 14 + 129 + 2 * 11 + 28 + 5);

    const ib::DriverCard card = ib::fullSizeDriverCard();
    QCOMPARE(card.efData(ib::EfEventsData).size(), 1728);
    QCOMPARE(card.efData(ib::EfFaultsData).size(), 1152);
    QCOMPARE(card.efData(ib::EfDriverActivityData).size(), 4 + 13776);
    QCOMPARE(card.efData(ib::EfVehiclesUsed).size(), 2 + 84 * 31);
    QCOMPARE(card.efData(ib::EfPlaces).size(), 1 + 112 * 10);
    QCOMPARE(card.efData(ib::EfIdentification).size(), 143);
    QCOMPARE(card.efData(ib::EfIcc).size(), 25);
    // Every signed file is followed by a signature part of 128 bytes; the first parts are unsigned.
    const QByteArray image = ib::sampleDriverCard(1).image();
    QCOMPARE(image.left(5), hex("0002000019"));
    QCOMPARE(image.mid(5 + 25, 5), hex("0005000008"));
}

// ---------------------------------------------------------------------------------------------
// Readers

void TestDdd::readers_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("position");

    QTest::newRow("byte") << hex("fe") << "byte" << "254" << 1;
    QTest::newRow("byte at end") << QByteArray() << "byte" << "0" << 0;
    QTest::newRow("word big-endian") << hex("1234") << "word" << "4660" << 2;
    QTest::newRow("word short") << hex("12") << "word" << "0" << 1;
    QTest::newRow("dword") << hex("ffffffff") << "dword" << "4294967295" << 4;
    QTest::newRow("odometer 256") << hex("000100") << "odometer" << "256" << 3;
    QTest::newRow("odometer max") << hex("ffffff") << "odometer" << "16777215" << 3;
    QTest::newRow("timeReal") << hex("65e11a80") << "timeReal" << "2024-03-01T00:00:00Z" << 4;
    QTest::newRow("timeReal zero") << hex("00000000") << "timeReal" << "1970-01-01T00:00:00Z zero" << 4;
    QTest::newRow("timeReal all ones") << hex("ffffffff") << "timeReal" << "1970-01-01T00:00:00Z zero" << 4;
    QTest::newRow("timeReal one second") << hex("00000001") << "timeReal" << "1970-01-01T00:00:01Z" << 4;
    QTest::newRow("timeReal short") << hex("65e1") << "timeReal" << "1970-01-01T00:00:00Z zero" << 2;
    QTest::newRow("bcd") << hex("59") << "bcd" << "59" << 1;
    QTest::newRow("bcd high nibbles") << hex("ab") << "bcd" << "111" << 1;
    QTest::newRow("bcdWord") << hex("2010") << "bcdWord" << "2010" << 2;
    QTest::newRow("bcdWord 1975") << hex("1975") << "bcdWord" << "1975" << 2;
    QTest::newRow("bcdWord high nibbles") << hex("abcd") << "bcdWord" << "11233" << 2;
    QTest::newRow("datef") << hex("19750328") << "datef" << "1975-03-28" << 4;
    QTest::newRow("datef leap day") << hex("20240229") << "datef" << "2024-02-29" << 4;
    QTest::newRow("datef no leap day") << hex("20230229") << "datef" << "invalid" << 4;
    QTest::newRow("datef short") << hex("1975") << "datef" << "invalid" << 2;
    QTest::newRow("datef out of range") << hex("20241332") << "datef" << "invalid" << 4;
    QTest::newRow("datef zero") << hex("00000000") << "datef" << "invalid" << 4;
    QTest::newRow("fixed text zero bytes") << QByteArray("AB\0C", 4) << "fixed:4" << "[AB C]" << 4;
    QTest::newRow("fixed text short") << QByteArray("AB") << "fixed:5" << "[AB   ]" << 2;
    QTest::newRow("fixed text windows-1251") << hex("c8e2e0ed") << "fixed:4" << "[Иван]" << 4;
    QTest::newRow("code page 1") << cp(1, "M\xfcller") << "codePage:7" << "[Müller]" << 7;
    QTest::newRow("code page 0 is latin-1") << cp(0, "\xe9t\xe9") << "codePage:4" << "[été]" << 4;
    QTest::newRow("code page 0x50 is KOI8-R") << cp(0x50, "\xe9t\xe9") << "codePage:4" << "[ИtИ]" << 4;
    QTest::newRow("code page 0x51 is latin-1") << cp(0x51, "\xe9t\xe9") << "codePage:4" << "[été]" << 4;
    QTest::newRow("code page 10") << cp(10, "\xb3\xbf") << "codePage:3" << "[ģŋ]" << 3;
    QTest::newRow("code page 13 name") << cp(13, "\xd0UK\xdbNA") << "codePage:7" << "[ŠUKŪNA]" << 7;
    QTest::newRow("code page 15") << cp(15, "\xa4\xbc") << "codePage:3" << "[€Œ]" << 3;
    QTest::newRow("code page 16 romanian") << cp(16, "\xaa\xba\xde\xfe\xa4") << "codePage:6" << "[ȘșȚț€]" << 6;
    QTest::newRow("code page 17 is latin-1") << cp(17, "\xe9t\xe9") << "codePage:4" << "[été]" << 4;
    QTest::newRow("code page text of FF fillers") << cp(0xff, "\xff\xff\xff") << "codePage:4" << "[   ]" << 4;
    QTest::newRow("code page 1 FF fillers") << cp(1, "\xff\xff") << "codePage:3" << "[  ]" << 3;
    QTest::newRow("FF inside a name is a letter") << cp(1, "A\xff") << "codePage:3" << "[Aÿ]" << 3;
    QTest::newRow("fixed text of FF fillers") << hex("ffffffff") << "fixed:4" << "[    ]" << 4;
    QTest::newRow("fixed text padded with FF") << QByteArray("D12\xff\xff", 5) << "fixed:5" << "[D12  ]" << 5;
    QTest::newRow("raw text padded with FF") << QByteArray("e1-5\xff\xff", 6) << "raw:6" << "[e1-5]" << 6;
    QTest::newRow("raw text of FF fillers") << hex("ffffff") << "raw:3" << "[]" << 3;
    QTest::newRow("code page 2") << cp(2, "\xa3\xf3\x64\xbc") << "codePage:5" << "[Łódź]" << 5;
    QTest::newRow("code page 5 letters") << cp(5, "\xb8\xd0") << "codePage:3" << "[Иа]" << 3;
    QTest::newRow("code page 5 name") << cp(5, "\xb8\xd2\xd0\xdd\xde\xd2") << "codePage:7" << "[Иванов]" << 7;
    QTest::newRow("code page 7") << cp(7, "\xc1\xe8\xe7\xed\xdc") << "codePage:6" << "[Αθηνά]" << 6;
    QTest::newRow("code page 9") << cp(9, "\xde\xfd") << "codePage:3" << "[Şı]" << 3;
    QTest::newRow("code page name padded with zeros")
        << cp(5, QByteArray("\xb8\xd2\xd0\xdd\xde\xd2") + QByteArray(29, '\0')) << "codePage:36"
        << QStringLiteral("[Иванов%1]").arg(QString(29, ' ')) << 36;
    QTest::newRow("code page text short") << cp(5, "\xb8") << "codePage:5" << "[И   ]" << 2;
    QTest::newRow("code page text empty") << QByteArray() << "codePage:4" << "[   ]" << 0;
    QTest::newRow("raw text stops at zero") << QByteArray("e1-12\0xy", 8) << "raw:8" << "[e1-12]" << 8;
    QTest::newRow("raw text short") << QByteArray("de") << "raw:5" << "[de]" << 2;
    QTest::newRow("raw bytes short") << hex("0102") << "rawBytes:4" << "0102" << 2;
    QTest::newRow("hex text") << hex("0001020304050607") << "hex:8" << "0001020304050607" << 8;
    QTest::newRow("hex text upper case") << hex("abcd") << "hex:2" << "ABCD" << 2;
    QTest::newRow("hex text short") << hex("ab") << "hex:8" << "AB" << 1;
    QTest::newRow("card number") << QByteArray("D000000123456701") << "cardNumber"
                                 << "D000000123456701|D0000001234567|D000000123456|7|0|1" << 16;
    QTest::newRow("card number zero padded") << QByteArray("DF00000123\0\0\0\0\0\0", 16) << "cardNumber"
                                             << "DF00000123      |DF00000123    |DF00000123   | | | " << 16;
    QTest::newRow("full card number") << QByteArray("\x01\x0d"
                                                    "D000000123456701")
                                      << "fullCardNumber"
                                      << "1 13 [D000000123456701]" << 18;
    QTest::newRow("card number of FF fillers") << QByteArray(16, '\xff') << "cardNumber"
                                               << QStringLiteral("%1|%2|%3| | | ").arg(QString(16, ' '), QString(14, ' '), QString(13, ' ')) << 16;
    QTest::newRow("full card number of FF fillers")
        << QByteArray(18, '\xff') << "fullCardNumber" << QStringLiteral("255 255 [%1]").arg(QString(16, ' ')) << 18;
    QTest::newRow("registration of FF fillers")
        << QByteArray(15, '\xff') << "registration" << QStringLiteral("255 [%1]").arg(QString(13, ' ')) << 15;
    QTest::newRow("full card number none")
        << QByteArray(18, '\0') << "fullCardNumber" << QStringLiteral("0 0 [%1]").arg(QString(16, ' ')) << 18;
    QTest::newRow("registration code page 5")
        << QByteArray("\x11\x05\xb0\xb1\x20\x31\x32\x33", 8) + QByteArray(7, '\0') << "registration"
        << QStringLiteral("17 [АБ 123%1]").arg(QString(7, ' ')) << 15;
    QTest::newRow("activity change") << hex("9a5f") << "activity" << "slot 1 crew 0 inserted 1 activity 3 10:07" << 2;
    QTest::newRow("activity not inserted") << hex("2000") << "activity"
                                           << "slot 0 crew 0 inserted 0 activity 0 00:00" << 2;
    QTest::newRow("activity crew") << hex("4fff") << "activity" << "slot 0 crew 1 inserted 1 activity 1 10:07" << 2;
    QTest::newRow("activity changes") << hex("9a5f4fff05a0") << "activities:3"
                                      << "3: 1013 10:07,0111 10:07,0010 00:00" << 6;
    QTest::newRow("activity changes short") << hex("9a5f20") << "activities:3"
                                            << "3: 1013 10:07,0010 00:00,0010 00:00" << 3;
    QTest::newRow("activity changes none") << hex("9a5f") << "activities:0" << "0: " << 0;
    QTest::newRow("activity minutes wrap") << hex("05a0") << "activity"
                                           << "slot 0 crew 0 inserted 1 activity 0 00:00" << 2;
    QTest::newRow("extended serial") << hex("0001e24012071a2b") << "esn" << "123456 12 2007 26 43" << 8;
    QTest::newRow("extended serial short") << hex("00") << "esn" << "0 0 2000 0 0" << 1;
    QTest::newRow("place record") << hex("65e11a80"
                                         "01"
                                         "0d"
                                         "03"
                                         "000100")
                                  << "place"
                                  << "2024-03-01T00:00:00Z 1 13 3 256" << 10;
    QTest::newRow("place record cut") << hex("65e11a80" "01") << "place" << "2024-03-01T00:00:00Z 1 0 0 0" << 5;
    QTest::newRow("specific condition") << hex("65e11a80" "02") << "condition" << "2024-03-01T00:00:00Z 2" << 5;
    QTest::newRow("holder name") << cp(1, QByteArray("Muster") + QByteArray(29, ' ')) + cp(1, "Max") << "holder"
                                 << QStringLiteral("[Muster%1][Max%2]").arg(QString(29, ' '), QString(32, ' ')) << 40;
    QTest::newRow("certificate") << ib::certificateBytes() << "certificate" << "128 58 8" << 194;
    // clang-format on
}

void TestDdd::readers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reader);
    QFETCH(QString, expected);
    QFETCH(int, position);
    ByteReader r(bytes);
    QCOMPARE(readAs(r, reader), expected);
    QCOMPARE(r.pos(), qint64(position));
}

// Readers share one position, which a decoder may set directly.
void TestDdd::readerSequence()
{
    const QByteArray bytes = hex("0102"
                                 "000003e8"
                                 "2010");
    ByteReader r(bytes);
    QCOMPARE(r.readWord(), quint16(0x0102));
    QCOMPARE(r.readDword(), quint32(1000));
    r.setPos(1);
    QCOMPARE(r.readByte(), quint8(2));
    r.setPos(6);
    QCOMPARE(r.readBcdWord(), quint16(2010));
    QVERIFY(r.atEnd());
    QCOMPARE(r.readDword(), quint32(0));
    QCOMPARE(r.readFixedText(3), QStringLiteral("   "));
    QCOMPARE(r.readRawBytes(3), QByteArray());
}

// The decoders write UTC date-times directly (bytereader.h): each must equal Qt's own date-time
// of the same seconds in everything its users read, also past the TimeReal range, where Qt
// makes it.
void TestDdd::utcDateTimes_data()
{
    QTest::addColumn<qint64>("secs");
    QTest::newRow("epoch") << qint64(0);
    QTest::newRow("one second") << qint64(1);
    QTest::newRow("last second of a day") << qint64(86399);
    QTest::newRow("leap day 2000") << qint64(951782400);
    QTest::newRow("23:59:59 stamp") << qint64(1709337599);
    QTest::newRow("2038 boundary") << qint64(0x7FFFFFFF);
    QTest::newRow("past 2038") << qint64(0x80000000);
    QTest::newRow("largest TimeReal") << qint64(0xFFFFFFFE);
    QTest::newRow("before 1970") << qint64(-1);
    QTest::newRow("year 1900") << qint64(-2208988800);
    QTest::newRow("far future") << (qint64(1) << 40);
    QTest::newRow("past the inline range") << (qint64(1) << 41);
    QTest::newRow("year 200000") << qint64(6249223902000);
}

void TestDdd::utcDateTimes()
{
    QFETCH(qint64, secs);
    const QDateTime expected = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    QDateTime intoNull;
    ByteReader::setUtc(intoNull, secs);
    // A date-time that holds another value (a local one) is set as well.
    QDateTime intoLocal = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime);
    ByteReader::setUtc(intoLocal, secs);
    for (const QDateTime &t : {ByteReader::toDateTime(secs), intoNull, intoLocal}) {
        QCOMPARE(t, expected);
        QCOMPARE(t.timeSpec(), Qt::UTC);
        QCOMPARE(t.isValid(), expected.isValid());
        QCOMPARE(t.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QCOMPARE(t.date(), expected.date());
        QCOMPARE(t.time(), expected.time());
        QCOMPARE(t.offsetFromUtc(), 0);
        QCOMPARE(t.toString(Qt::ISODate), expected.toString(Qt::ISODate));
        QCOMPARE(t.toLocalTime(), expected.toLocalTime());
        QCOMPARE(t.addDays(1), expected.addDays(1));
        QDateTime changed = t;
        changed.setTime(QTime(1, 2, 3));
        QDateTime expectedChanged = expected;
        expectedChanged.setTime(QTime(1, 2, 3));
        QCOMPARE(changed, expectedChanged);
    }
    if (secs >= 1 && secs <= 0xFFFFFFFE) {
        const quint32 v = quint32(secs);
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        ByteReader r(bytes, 4);
        QCOMPARE(r.readDateTime(), expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Splitting and validation

void TestDdd::messages_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kinds");

    const QByteArray card = ib::compactDriverCard().image();
    const QByteArray vu = ib::sampleVuDownload(1, QDate(2024, 3, 1), 0).image();

    QTest::newRow("empty image") << QByteArray() << 3 << kNoData << 0;
    QTest::newRow("empty image, card mode") << QByteArray() << 1 << kNoData << 0;

    // Transfer block framing.
    QTest::newRow("unknown TREP 06") << hex("7606") << 3 << kUnknownBlock << 0;
    // TREP 00 is the download interface version: two bytes, no overview.
    QTest::newRow("interface version block alone") << hex("7600") + QByteArray(700, '\0') << 3 << kNoOverview << 0;
    // An unknown TREP after a block is no block: the image is damaged (damagedImages).
    QTest::newRow("unknown TREP after a valid block") << zeroOverview() + hex("76ff") << 3 << QString() << 2;
    QTest::newRow("overview 600 bytes") << hex("7601") + QByteArray(600, '\0') << 3 << kBadLength << 0;
    QTest::newRow("overview one byte short") << hex("7601") + QByteArray(620, '\0') << 3 << kBadLength << 0;
    QTest::newRow("overview exact, all zero") << zeroOverview() << 3 << QString() << 2;
    QTest::newRow("lone 0x76") << hex("76") << 3 << kUnknownBlock << 0;
    QTest::newRow("truncated last block") << vu.left(vu.size() - 1) << 3 << kBadLength << 0;
    QTest::newRow("activities count past end")
        << overviewOnly() + hex("7602") + QByteArray(7, '\0') + hex("ffff") << 3 << kBadLength << 0;
    QTest::newRow("events block short") << overviewOnly() + hex("760300") << 3 << kBadLength << 0;
    QTest::newRow("speed block count past end")
        << overviewOnly() + ib::vuBlock(4, hex("0005") + QByteArray(64 * 4, '\0')) << 3 << kBadLength << 0;
    QTest::newRow("technical data short")
        << overviewOnly() + hex("7605") + QByteArray(200, '\0') << 3 << kBadLength << 0;
    QTest::newRow("certificate block L + 4 = 104")
        << ib::certificateBlock(0x81, 100) + overviewOnly() << 3 << kBadLength << 0;
    QTest::newRow("certificate block L + 4 = 127")
        << ib::certificateBlock(0x82, 123) + overviewOnly() << 3 << kBadLength << 0;
    QTest::newRow("certificate block L + 4 = 128")
        << ib::certificateBlock(0x82, 124) + overviewOnly() << 3 << QString() << 2;
    QTest::newRow("certificate block accepted")
        << ib::certificateBlock(0x81, 300) + overviewOnly() << 3 << QString() << 2;
    QTest::newRow("certificate block wrong tag")
        << ib::certificateBlock(0x81, 300, 0x3081) + overviewOnly() << 3 << kUnknownBlock << 0;
    QTest::newRow("certificate block past end")
        << overviewOnly() + ib::certificateBlock(0x82, 300).left(200) << 3 << kBadLength << 0;
    QTest::newRow("certificate block without length") << overviewOnly() + hex("7681") << 3 << QString() << 2;

    // Vehicle-unit parts.
    QTest::newRow("vu download") << vu << 3 << QString() << 2;
    QTest::newRow("vu download, vu mode") << vu << 2 << QString() << 2;
    QTest::newRow("vu download, card mode") << vu << 1 << kNoCardData << 0;
    QTest::newRow("vu without overview") << ib::vuBlock(2, ib::sampleVuDay(QDate(2024, 3, 1)).data()) << 3
                                         << kNoOverview << 0;
    QTest::newRow("vu with wrong signature bytes")
        << ib::vuBlock(1, ib::VuOverview{}.data(), QByteArray(128, '\xff')) << 3 << QString() << 2;

    // Required card files, in the order they are checked.
    QTest::newRow("card download") << card << 1 << QString() << 1;
    QTest::newRow("card download, both modes") << card << 3 << QString() << 1;
    QTest::newRow("card download, vu mode") << card << 2 << kNoVuData << 0;
    QTest::newRow("no EF ICC") << withoutFiles({ib::EfIcc}) << 1 << kNoIcc << 0;
    QTest::newRow("no EF ICC nor EF IC")
        << withoutFiles({ib::EfIcc, ib::EfIc, ib::EfCardCertificate}) << 1 << kNoIcc << 0;
    QTest::newRow("no EF IC") << withoutFiles({ib::EfIc}) << 1 << kNoIc << 0;
    QTest::newRow("no CA certificate") << withoutFiles({ib::EfCaCertificate}) << 1 << kNoCaCertificate << 0;
    QTest::newRow("no certificates")
        << withoutFiles({ib::EfCaCertificate, ib::EfCardCertificate}) << 1 << kNoCaCertificate << 0;
    QTest::newRow("no card certificate") << withoutFiles({ib::EfCardCertificate}) << 1 << kNoCardCertificate << 0;
    ib::DriverCard c = ib::compactDriverCard();
    c.cardCertificateId = ib::EfCardCertificateAlt;
    c.caCertificateId = ib::EfCaCertificateAlt;
    QTest::newRow("certificates C200 and C208") << c.image() << 1 << QString() << 1;
    c = ib::compactDriverCard();
    c.caCertificateId = ib::EfCaCertificateAlt;
    QTest::newRow("certificates C100 and C208") << c.image() << 1 << QString() << 1;

    // Data and signature parts.
    QTest::newRow("0501 without signature")
        << withoutSignature({ib::EfApplicationIdentification}) << 1 << unsignedFile("0501") << 0;
    QTest::newRow("050e without signature") << withoutSignature({ib::EfCardDownload}) << 1 << QString() << 1;
    QTest::newRow("050e signature only") << signatureOnly(ib::EfCardDownload) << 1 << unsignedFile("050e") << 0;
    QTest::newRow("c100 signature only") << signatureOnly(ib::EfCardCertificate) << 1 << unsignedFile("c100") << 0;
    QTest::newRow("0002 signature only") << signatureOnly(ib::EfIcc) << 1 << unsignedFile("0002") << 0;
    QTest::newRow("0502 signature only") << signatureOnly(ib::EfEventsData) << 1 << unsignedFile("0502") << 0;
    QTest::newRow("first failing file in image order")
        << withoutSignature({ib::EfSpecificConditions, ib::EfIdentification}) << 1 << unsignedFile("0520") << 0;
    c = ib::compactDriverCard();
    c.signatureOverride = {{ib::EfDrivingLicenceInfo, QByteArray()}};
    QTest::newRow("empty signature part") << c.image() << 1 << unsignedFile("0521") << 0;
    c = ib::compactDriverCard();
    c.dataOverride = {{ib::EfCurrentUsage, QByteArray()}};
    QTest::newRow("empty data part") << c.image() << 1 << unsignedFile("0507") << 0;
    c = ib::compactDriverCard();
    c.signatureOverride = {{ib::EfIdentification, "xyz"}};
    QTest::newRow("meaningless signature bytes") << c.image() << 1 << QString() << 1;
    c = ib::compactDriverCard();
    c.signatureFirst = true;
    QTest::newRow("signature before data") << c.image() << 1 << QString() << 1;
    const QByteArray withoutPlacesSignature = withoutSignature({ib::EfPlaces});
    // Types 2 and 3 are the second-generation application (tst_gen2card); any other
    // type but 0 is a first-generation signature.
    QTest::newRow("type 4 is a signature")
        << withoutPlacesSignature + ib::cardPart(ib::EfPlaces, 4, ib::signatureBytes()) << 1 << QString() << 1;
    QTest::newRow("unknown file without signature")
        << card + ib::cardPart(0x0600, 0, "x") << 1 << unsignedFile("0600") << 0;
    QTest::newRow("unknown signed file")
        << card + ib::cardPart(0x0600, 0, "x") + ib::cardPart(0x0600, 1, ib::signatureBytes()) << 1 << QString() << 1;
    QTest::newRow("trailing lone byte") << card + hex("06") << 1 << QString() << 1; // damaged

    // Declared lengths that run past the end take what remains.
    c = ib::compactDriverCard();
    c.signatureFirst = true;
    c.declaredLength = {{ib::EfSpecificConditions, 5000}};
    QTest::newRow("last data part declared too long") << c.image() << 1 << QString() << 1;
    QTest::newRow("last signature part declared too long")
        << card.chopped(128 + 5) + ib::cardPart(0x0522, 1, ib::signatureBytes(), 60000) << 1 << QString() << 1;
    c = ib::compactDriverCard();
    c.declaredLength = {{ib::EfIcc, 65535}};
    QTest::newRow("long declared length swallows the rest") << c.image() << 1 << kNoIc << 0;

    // EF Application_Identification.
    QTest::newRow("no 0501, both modes") << withoutFiles({ib::EfApplicationIdentification}) << 3 << kNoVuData << 0;
    QTest::newRow("no 0501, card mode")
        << withoutFiles({ib::EfApplicationIdentification}) << 1 << kNoApplicationId << 0;

    // Mixed images.
    QTest::newRow("card and vu") << card + vu << 3 << QString() << 3;
    QTest::newRow("vu and card") << vu + card << 3 << QString() << 3;
    const QList<QByteArray> blocks = ib::sampleVuDownload(1, QDate(2024, 3, 1), 0).blocks();
    QTest::newRow("vu, card, vu") << blocks[0] + blocks[1] + card + blocks[2] + blocks[3] << 3 << QString() << 3;
    QTest::newRow("bad card and vu") << withoutFiles({ib::EfIc}) + vu << 3 << QString() << 2;
    QTest::newRow("unsigned card file and vu") << withoutSignature({ib::EfVehiclesUsed}) + vu << 3 << QString() << 2;
    QTest::newRow("card and vu without overview")
        << card + ib::vuBlock(2, ib::sampleVuDay(QDate(2024, 3, 1)).data()) << 3 << kNoOverview << 0;
    QTest::newRow("card and vu, card mode") << card + vu << 1 << QString() << 1;
    QTest::newRow("card and unknown block") << card + hex("7606") + QByteArray(700, '\0') << 3 << QString() << 1;
    QTest::newRow("card and truncated block") << card + vu.left(300) << 1 << kBadLength << 0;
    // clang-format on
}

void TestDdd::messages()
{
    QFETCH(QByteArray, image);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QFETCH(int, kinds);
    DownloadDecoder decoder;
    int k = -1;
    QCOMPARE(decoder.decode(image.constData(), image.size(), k, mode), message);
    QCOMPARE(k, kinds);
}

void TestDdd::vuBlockLength_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("trep");
    QTest::addColumn<int>("expected");

    ib::VuOverview overview;
    overview.companyLocks = {ib::CompanyLocksRecord{}, ib::CompanyLocksRecord{}};
    overview.controls = {ib::ControlActivityRecord{}};
    const QByteArray ov = ib::vuBlock(1, overview.data());
    QTest::newRow("overview 2 locks 1 control") << ov << 2 << 1 << 848;
    QTest::newRow("overview at the start of a longer image") << ov + ov << 2 << 1 << 848;
    QTest::newRow("second block") << ov + ov << 850 + 2 << 1 << 848;
    QTest::newRow("overview empty lists") << zeroOverview() << 2 << 1 << 621;
    QTest::newRow("overview one byte short") << zeroOverview().chopped(1) << 2 << 1 << -2;
    QTest::newRow("overview count beyond end") << hex("7601") << 2 << 1 << -2;

    const ib::VuActivities day = ib::sampleVuDay(QDate(2024, 3, 1));
    QTest::newRow("activities") << ib::vuBlock(2, day.data()) << 2 << 2 << int(day.data().size()) + 128;
    QTest::newRow("activities empty lists") << ib::vuBlock(2, ib::VuActivities{}.data()) << 2 << 2 << 142;
    ib::VuActivities big;
    big.vuCardIWData = {ib::VuCardIWRecord{}, ib::VuCardIWRecord{}};
    big.vuActivityDailyData = {ib::ActivityChange{}, ib::ActivityChange{}, ib::ActivityChange{}};
    big.vuPlaceDailyWorkPeriodData = {ib::VuPlaceDailyWorkPeriodRecord{}};
    big.vuSpecificConditionData = {ib::SpecificConditionRecord{}, ib::SpecificConditionRecord{}};
    QTest::newRow("activities every list")
        << ib::vuBlock(2, big.data()) << 2 << 2 << 142 + 2 * 129 + 3 * 2 + 28 + 2 * 5;
    ib::VuActivities lying = big;
    lying.noOfVuCardIWRecordsOverride = 300;
    QTest::newRow("activities count too large") << ib::vuBlock(2, lying.data()) << 2 << 2 << -2;

    ib::VuEventsFaults ef;
    ef.vuFaults = {ib::VuFaultRecord{}};
    ef.vuEvents = {ib::VuEventRecord{}, ib::VuEventRecord{}};
    ef.vuOverSpeedingEvents = {ib::VuOverSpeedingEventRecord{}, ib::VuOverSpeedingEventRecord{},
                               ib::VuOverSpeedingEventRecord{}};
    ef.vuTimeAdjustments = {ib::VuTimeAdjustmentRecord{}};
    QTest::newRow("events and faults") << ib::vuBlock(3, ef.data()) << 2 << 3 << 141 + 82 + 2 * 83 + 3 * 31 + 98;
    QTest::newRow("events and faults empty") << ib::vuBlock(3, ib::VuEventsFaults{}.data()) << 2 << 3 << 141;
    QTest::newRow("events and faults short") << hex("7603") << 2 << 3 << -2;

    ib::VuDetailedSpeedData speed;
    speed.speedBlocks = {ib::VuDetailedSpeedBlock{}, ib::VuDetailedSpeedBlock{}, ib::VuDetailedSpeedBlock{}};
    QTest::newRow("detailed speed") << ib::vuBlock(4, speed.data()) << 2 << 4 << 130 + 3 * 64;
    speed.noOfSpeedBlocksOverride = 4;
    QTest::newRow("detailed speed count too large") << ib::vuBlock(4, speed.data()) << 2 << 4 << -2;

    ib::VuTechnicalData tech;
    tech.vuCalibrations = {ib::VuCalibrationRecord{}, ib::VuCalibrationRecord{}};
    QTest::newRow("technical data") << ib::vuBlock(5, tech.data()) << 2 << 5 << 265 + 2 * 167;
    QTest::newRow("technical data one byte short") << ib::vuBlock(5, tech.data()).chopped(1) << 2 << 5 << -2;

    QTest::newRow("certificate block") << ib::certificateBlock(0x81, 300) << 2 << 0x81 << 304;
    QTest::newRow("certificate block 82") << ib::certificateBlock(0x82, 200) << 2 << 0x82 << 204;
    QTest::newRow("certificate block past end") << ib::certificateBlock(0x81, 300).chopped(1) << 2 << 0x81 << -2;
    QTest::newRow("certificate block wrong tag") << ib::certificateBlock(0x82, 300, 0x1234) << 2 << 0x82 << -1;
    QTest::newRow("certificate block nothing behind") << hex("7681") << 2 << 0x81 << -1;

    QTest::newRow("unknown TREP 00") << zeroOverview() << 2 << 0 << -1;
    QTest::newRow("unknown TREP 06") << zeroOverview() << 2 << 6 << -1;
    QTest::newRow("unknown TREP 83") << zeroOverview() << 2 << 0x83 << -1;
    // clang-format on
}

void TestDdd::vuBlockLength()
{
    QFETCH(QByteArray, image);
    QFETCH(int, position);
    QFETCH(int, trep);
    QFETCH(int, expected);
    QCOMPARE(DownloadDecoder::vuBlockLength(image.constData(), image.size(), position, quint8(trep)), qint64(expected));
    ByteReader reader(image);
    reader.setPos(position);
    QCOMPARE(DownloadDecoder::vuBlockLength(reader, quint8(trep)), qint64(expected));
    QCOMPARE(reader.pos(), qint64(position));
}

void TestDdd::splitLists()
{
    // Blocks: TREP 02 repeats, other TREPs keep one entry holding the last block.
    ib::VuOverview first;
    first.companyLocks = {ib::CompanyLocksRecord{}, ib::CompanyLocksRecord{}};
    first.controls = {ib::ControlActivityRecord{}};
    ib::VuOverview second;
    second.vehicleIdentificationNumber = "SECOND00000000000";
    const QByteArray day1 = ib::sampleVuDay(QDate(2024, 3, 1)).data();
    const QByteArray day2 = ib::VuActivities{}.data();
    const QByteArray image = ib::vuBlock(1, first.data()) + ib::vuBlock(2, day1) + ib::certificateBlock(0x81, 200) +
                             ib::vuBlock(1, second.data()) + ib::vuBlock(2, day2);

    DownloadDecoder decoder;
    QCOMPARE(decoder.splitBlocks(image), QString());
    QCOMPARE(decoder.cardFiles.size(), 0);
    QCOMPARE(decoder.vuBlocks.size(), 4);
    QCOMPARE(decoder.vuBlocks[0].trep, quint8(1));
    QCOMPARE(decoder.vuBlocks[0].data, second.data());
    QCOMPARE(decoder.vuBlocks[1].trep, quint8(2));
    QCOMPARE(decoder.vuBlocks[1].data, day1);
    QCOMPARE(decoder.vuBlocks[2].trep, quint8(0x81));
    QCOMPARE(decoder.vuBlocks[2].data.size(), 204 - 128);
    QCOMPARE(decoder.vuBlocks[3].trep, quint8(2));
    QCOMPARE(decoder.vuBlocks[3].data, day2);
    for (const VuTransferBlock &b : decoder.vuBlocks)
        QVERIFY(b.signature.isEmpty());
    // A second TREP 0x81 block replaces the first.
    const QByteArray secondCertificate = ib::certificateBlock(0x81, 150);
    QCOMPARE(decoder.splitBlocks(image + secondCertificate), QString());
    QCOMPARE(decoder.vuBlocks.size(), 4);
    QCOMPARE(decoder.vuBlocks[2].data, secondCertificate.mid(2, 154 - 128));

    // Card files: one entry per identifier in order of first appearance, data without header,
    // signatures dropped once validated.
    ib::DriverCard card = ib::compactDriverCard();
    card.signatureFirst = true;
    card.extraAfter = ib::cardPart(ib::EfCardDownload, 0, ib::Writer().timeReal(ib::timeReal(2024, 5, 1)).data());
    QCOMPARE(decoder.splitBlocks(card.image()), QString());
    QCOMPARE(decoder.vuBlocks.size(), 0);
    const QList<ib::CardEf> files = card.elementaryFiles();
    QCOMPARE(decoder.cardFiles.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(decoder.cardFiles[i].fileId, files[i].fileId);
        QVERIFY(decoder.cardFiles[i].signature.isEmpty());
        if (files[i].fileId != ib::EfCardDownload)
            QCOMPARE(decoder.cardFiles[i].data, files[i].data);
    }
    const auto download = std::find_if(decoder.cardFiles.cbegin(), decoder.cardFiles.cend(),
                                       [](const CardFileBlock &f) { return f.fileId == ib::EfCardDownload; });
    QCOMPARE(download->data, hex("66318600"));

    // A card part that fails validation is dropped when a VU part is present.
    card.omitSignature = {ib::EfPlaces};
    QCOMPARE(decoder.splitBlocks(card.image() + overviewOnly()), QString());
    QCOMPARE(decoder.cardFiles.size(), 0);
    QCOMPARE(decoder.vuBlocks.size(), 1);
}

void TestDdd::needsSignature()
{
    for (quint16 fid : {0x0002, 0x0005, 0xC100, 0xC108, 0xC200, 0xC208, 0x050E})
        QVERIFY2(!DownloadDecoder::needsSignature(fid), qPrintable(QString::number(fid, 16)));
    for (quint16 fid : {0x0501, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507, 0x0508, 0x0509, 0x050A, 0x0520, 0x0521,
                        0x0522, 0x0000, 0xFFFF, 0xC101})
        QVERIFY2(DownloadDecoder::needsSignature(fid), qPrintable(QString::number(fid, 16)));
}

// ---------------------------------------------------------------------------------------------
// Driver card

void TestDdd::cardSections()
{
    ib::DriverCard card = ib::sampleDriverCard(3);
    card.lastCardDownload = ib::timeReal(2024, 2, 29, 17, 30);
    card.drivingLicence.drivingLicenceNumber = "B072RRE2I55";
    card.icc.clockStop = 0x0C; // a mode, not a flag
    DownloadDecoder d;
    const Decoded r = decodeImage(d, card.image(), 1);
    QCOMPARE(r.message, QString());
    QCOMPARE(r.kinds, 1);

    QVERIFY(!d.icc.absent);
    QCOMPARE(d.icc.clockStop, quint8(0x0C));
    QCOMPARE(d.icc.cardExtendedSerialNumber.serialNumber, quint32(0x12345));
    QCOMPARE(d.icc.cardExtendedSerialNumber.month, quint8(12));
    QCOMPARE(d.icc.cardExtendedSerialNumber.year, quint16(2007));
    QCOMPARE(d.icc.cardExtendedSerialNumber.type, quint8(1));
    QCOMPARE(d.icc.cardExtendedSerialNumber.manufacturerCode, quint8(0x10));
    QCOMPARE(d.icc.cardApprovalNumber, QStringLiteral("e1-00123"));
    QCOMPARE(d.icc.cardPersonaliserID, quint8(0x21));
    QCOMPARE(d.icc.embedderIcAssemblerId.countryCode, QStringLiteral("DE"));
    QCOMPARE(d.icc.embedderIcAssemblerId.moduleEmbedder, quint16(0x0123));
    QCOMPARE(d.icc.embedderIcAssemblerId.manufacturerInformation, quint8(0x05));
    QCOMPARE(d.icc.icIdentifier, quint16(0x4711));
    QVERIFY(!d.ic.absent);
    QCOMPARE(d.ic.icSerialNumber, quint32(0x11223344));
    QCOMPARE(d.ic.icManufacturingReferences, quint32(0x55667788));

    QVERIFY(!d.applicationIdentification.absent);
    QCOMPARE(d.applicationIdentification.typeOfTachographCardId, quint8(1));
    QCOMPARE(d.applicationIdentification.cardStructureVersion, quint16(0x0100));
    QCOMPARE(d.applicationIdentification.noOfEventsPerType, quint8(12));
    QCOMPARE(d.applicationIdentification.noOfFaultsPerType, quint8(24));
    QCOMPARE(d.applicationIdentification.activityStructureLength, quint16(13776));
    QCOMPARE(d.applicationIdentification.noOfCardVehicleRecords, quint16(84));
    QCOMPARE(d.applicationIdentification.noOfCardPlaceRecords, quint8(112));

    QVERIFY(!d.cardIdentification.absent);
    QVERIFY(!d.driverCardHolderIdentification.absent);
    QCOMPARE(d.cardIdentification.cardIssuingMemberState, quint8(0x0D));
    QCOMPARE(d.cardIdentification.cardNumber.cardNumber, QStringLiteral("D000000123456701"));
    QCOMPARE(d.cardIdentification.cardNumber.driverIdentification(), QStringLiteral("D0000001234567"));
    QCOMPARE(d.cardIdentification.cardIssuingAuthorityName,
             QStringLiteral("Kraftfahrt-Bundesamt").leftJustified(35, ' '));
    QCOMPARE(d.cardIdentification.cardIssueDate, utc(card.identification.cardIssueDate));
    QCOMPARE(d.cardIdentification.cardValidityBegin, utc(card.identification.cardValidityBegin));
    QCOMPARE(d.cardIdentification.cardExpiryDate, utc(card.identification.cardExpiryDate));
    QCOMPARE(d.cardIdentification.cardExpiryDate.timeSpec(), Qt::UTC);
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderSurname,
             QStringLiteral("Mustermann").leftJustified(35, ' '));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderFirstNames, QStringLiteral("Max").leftJustified(35));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderBirthDate, QDate(1975, 3, 28));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderPreferredLanguage, QStringLiteral("de"));

    QVERIFY(!d.cardDownload.absent);
    QCOMPARE(d.cardDownload.lastCardDownload, utc(ib::timeReal(2024, 2, 29, 17, 30)));
    QVERIFY(!d.drivingLicenceInfo.absent);
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceIssuingAuthority, QStringLiteral("Landratsamt").leftJustified(35));
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceIssuingNation, quint8(0x0D));
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceNumber, QStringLiteral("B072RRE2I55     "));

    QVERIFY(!d.currentUsage.absent);
    QCOMPARE(d.currentUsage.sessionOpenTime, utc(card.currentUsage.sessionOpenTime));
    QCOMPARE(d.currentUsage.sessionOpenVehicle.vehicleRegistrationNation, quint8(0x0D));
    QCOMPARE(d.currentUsage.sessionOpenVehicle.vehicleRegistrationNumber,
             QStringLiteral("B-AB 1002").leftJustified(13));

    QVERIFY(!d.controlActivityData.absent);
    QCOMPARE(d.controlActivityData.controlType, quint8(1));
    QCOMPARE(d.controlActivityData.controlTime, utc(card.controlActivity.controlTime));
    QCOMPARE(d.controlActivityData.controlCardNumber.cardType, quint8(3));
    QCOMPARE(d.controlActivityData.controlCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000301"));
    QCOMPARE(d.controlActivityData.controlDownloadPeriodBegin, utc(card.controlActivity.controlDownloadPeriodBegin));
    QCOMPARE(d.controlActivityData.controlDownloadPeriodEnd, utc(card.controlActivity.controlDownloadPeriodEnd));

    QVERIFY(!d.driverActivityData.absent);
    QCOMPARE(d.driverActivityData.records.size(), 3);
    const ActivityDailyRecord &day = d.driverActivityData.records[1];
    QCOMPARE(day.activityRecordDate, utc(ib::timeReal(2024, 3, 2)));
    QCOMPARE(day.activityDailyPresenceCounter, quint16(2));
    QCOMPARE(day.activityDayDistance, quint16(250));
    QCOMPARE(day.activityRecordLength, quint16(12 + 2 * 8));
    QCOMPARE(day.activityPreviousRecordLength, quint16(12 + 2 * 8));
    QCOMPARE(day.activityChangeInfo.size(), 8);
    QCOMPARE(day.activityChangeInfo[1].Activity, quint8(3));
    QCOMPARE(day.activityChangeInfo[1].Time, QTime(3, 0));
    QCOMPARE(day.activityChangeInfo[1].Inserted, true);

    QVERIFY(!d.vehiclesUsed.absent);
    QCOMPARE(d.vehiclesUsed.records.size(), 3);
    const CardVehicleRecord &v = d.vehiclesUsed.records[2];
    QCOMPARE(v.vehicleOdometerBegin, quint32(100500));
    QCOMPARE(v.vehicleOdometerEnd, quint32(100750));
    QCOMPARE(v.vehicleFirstUse, utc(ib::timeReal(2024, 3, 3, 6)));
    QCOMPARE(v.vehicleLastUse, utc(ib::timeReal(2024, 3, 3, 18)));
    QCOMPARE(v.vehicleRegistration.vehicleRegistrationNumber, QStringLiteral("B-AB 1002").leftJustified(13));
    QCOMPARE(v.vuDataBlockCounter, quint16(2));
    QCOMPARE(v.unitId, 0);

    QVERIFY(!d.places.absent);
    QCOMPARE(d.places.records.size(), 6);
    QCOMPARE(d.places.records[5].entryTime, utc(ib::timeReal(2024, 3, 3, 18)));
    QCOMPARE(d.places.records[5].entryTypeDailyWorkPeriod, quint8(1));
    QCOMPARE(d.places.records[5].vehicleOdometerValue, quint32(100750));

    QVERIFY(!d.eventsData.absent);
    QCOMPARE(d.eventsData.size(), 3);
    QVERIFY(!d.faultsData.absent);
    QCOMPARE(d.faultsData.size(), 2);
    QCOMPARE(d.faultsData[1].faultType, quint8(0x32));
    QCOMPARE(d.faultsData[1].faultBeginTime, utc(ib::timeReal(2024, 3, 3, 9)));
    QCOMPARE(d.faultsData[1].faultEndTime, utc(ib::timeReal(2024, 3, 3, 9, 0, 45)));
    QCOMPARE(d.faultsData[1].faultVehicleRegistration.vehicleRegistrationNumber,
             QStringLiteral("B-AB 1001").leftJustified(13));

    QVERIFY(!d.specificConditions.absent);
    QCOMPARE(d.specificConditions.size(), 2);
    QCOMPARE(d.specificConditions[1].entryTime, utc(ib::timeReal(2024, 3, 1, 22)));
    QCOMPARE(d.specificConditions[1].SpecificConditionType, quint8(2));

    // The VU sections stay as constructed.
    QVERIFY(d.overview.absent);
    QVERIFY(d.activities.isEmpty());
}

// Texts in code pages, as the card holder's name.
void TestDdd::cardTexts_data()
{
    // clang-format off
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("latin-1") << 1 << QByteArray("M\xfcller") << QStringLiteral("Müller");
    QTest::newRow("code page 0") << 0 << QByteArray("M\xfcller") << QStringLiteral("Müller");
    QTest::newRow("KOI8-R (80)") << 80 << QByteArray("\xe9\xd7\xc1\xce\xcf\xd7\xc1") << QStringLiteral("Иванова");
    QTest::newRow("KOI8-U (85)") << 85 << QByteArray("\xf0\xc5\xd4\xd2\xa6\xd7") << QStringLiteral("Петрів");
    QTest::newRow("code page 0x51") << 0x51 << QByteArray("M\xfcller") << QStringLiteral("Müller");
    QTest::newRow("code page 255") << 255 << QByteArray("\xd0\xb8") << QStringLiteral("Ð¸");
    QTest::newRow("cyrillic") << 5 << QByteArray("\xb8\xd2\xd0\xdd\xde\xd2\xd0") << QStringLiteral("Иванова");
    QTest::newRow("cyrillic yo") << 5 << QByteArray("\xa1\xf1\xf0") << QStringLiteral("Ёё№");
    QTest::newRow("latin-2") << 2 << QByteArray("W\xb3odarczyk") << QStringLiteral("Włodarczyk");
    QTest::newRow("greek") << 7 << QByteArray("\xd0\xe1\xf0\xe1\xe4\xdc\xea\xe7\xf2") << QStringLiteral("Παπαδάκης");
    QTest::newRow("latin-5") << 9 << QByteArray("Y\xfdld\xfdr\xfdm") << QStringLiteral("Yıldırım");
    QTest::newRow("full width") << 5 << QByteArray(35, '\xb0') << QString(35, QChar(0x0410));
    // clang-format on
}

void TestDdd::cardTexts()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    ib::DriverCard card = ib::compactDriverCard();
    card.identification.cardHolderName.holderSurname = ib::Text::raw(quint8(codePage), bytes, '\0');
    card.vehicles.records[0].vehicleRegistration.vehicleRegistrationNumber =
        ib::Text::raw(quint8(codePage), bytes.left(13), ' ');
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderSurname, expected.leftJustified(35, ' '));
    QCOMPARE(d.vehiclesUsed.records[0].vehicleRegistration.vehicleRegistrationNumber,
             expected.left(13).leftJustified(13, ' '));
}

void TestDdd::cardEventsFaults()
{
    ib::DriverCard card = ib::sampleDriverCard(1);
    card.events.clear();
    for (int i = 0; i < 72; ++i)
        card.events.append(ib::CardEventFaultRecord{0, 0, 0, {0, ib::Text::raw(0, {}, '\0')}});
    const quint32 t = ib::timeReal(2024, 3, 1, 8);
    card.events[3] = {0x01, t, t + 60, {}};
    card.events[13] = {0x05, 0, t + 60, {}}; // begin time zero: empty slot
    card.events[20] = {0x07, t + 100, t + 200, {}};
    card.events[30] = {0x02, t, 0xFFFFFFFF, {}}; // end time all ones: still going on
    card.events[40] = {0x00, t, t + 60, {}};     // type zero: empty slot
    card.events[71] = {0x05, t + 300, t + 400, {0x11, ib::Text(QStringLiteral("А 123 ВС"), 5)}};
    card.faults = {{0x31, t, t + 5, {}}, {0x32, 0, 0, {}}, {0x33, t + 9, t + 10, {}}};

    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QCOMPARE(d.eventsData.size(), 4);
    QCOMPARE(d.eventsData[0].eventType, quint8(0x01));
    QCOMPARE(d.eventsData[0].eventBeginTime, utc(t));
    QCOMPARE(d.eventsData[0].eventEndTime, utc(t + 60));
    QCOMPARE(d.eventsData[1].eventType, quint8(0x07));
    QCOMPARE(d.eventsData[2].eventType, quint8(0x02));
    QCOMPARE(d.eventsData[2].eventBeginTime, utc(t));
    QVERIFY(d.eventsData[2].eventEndTime.isNull());
    QCOMPARE(d.eventsData[3].eventType, quint8(0x05));
    QCOMPARE(d.eventsData[3].eventVehicleRegistration.vehicleRegistrationNation, quint8(0x11));
    QCOMPARE(d.eventsData[3].eventVehicleRegistration.vehicleRegistrationNumber,
             QStringLiteral("А 123 ВС").leftJustified(13));
    QCOMPARE(d.faultsData.size(), 2);
    QCOMPARE(d.faultsData[0].faultType, quint8(0x31));
    QCOMPARE(d.faultsData[1].faultType, quint8(0x33));

    // The record counts come from EF Application_Identification: with 1 event per type only the
    // first 6 slots are read, whatever the file holds.
    card.application.noOfEventsPerType = 1;
    card.application.noOfFaultsPerType = 1;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QCOMPARE(d.eventsData.size(), 1);
    QCOMPARE(d.faultsData.size(), 1);
}

void TestDdd::cardActivity_data()
{
    // clang-format off
    QTest::addColumn<int>("structureLength");
    QTest::addColumn<ib::CardDriverActivity>("activity");
    QTest::addColumn<QList<int>>("expected"); // indices of the built records, in decoded order

    const QDate day(2024, 3, 1);
    auto days = [&](const QList<int> &changes) {
        ib::CardDriverActivity a;
        for (int i = 0; i < changes.size(); ++i)
            a.records.append(ib::sampleCardDay(day.addDays(i), changes[i], i + 1, quint16(100 + i)));
        return a;
    };
    auto range = [](int n) {
        QList<int> l;
        for (int i = 0; i < n; ++i)
            l.append(i);
        return l;
    };

    QTest::newRow("from the start") << 600 << days({3, 0, 5}) << range(3);
    ib::CardDriverActivity a = days({3, 0, 5});
    a.oldestOffset = 100;
    QTest::newRow("from the middle") << 600 << a << range(3);
    a = days({10, 10, 10, 10});
    a.oldestOffset = 500; // the second record straddles the end of the buffer
    QTest::newRow("wraps past the end") << 600 << a << range(4);
    a = days({10, 10});
    a.oldestOffset = 598; // the first record's length word is split across the end
    QTest::newRow("header straddles the end") << 600 << a << range(2);
    a = days({10, 10});
    a.oldestOffset = 596;
    QTest::newRow("second header at the wrap") << 600 << a << QList<int>{0, 1};

    // 13776 bytes, oldest 10000, newest 2000: 11 records of 492 bytes and one of 364 lead from
    // 10000 across the end to 2000 (s = 5776), then the newest record.
    QList<int> changes(11, 240);
    changes << 176 << 240;
    a = days(changes);
    a.oldestOffset = 10000;
    QTest::newRow("oldest 10000 newest 2000") << 13776 << a << range(13);
    changes = QList<int>(28, 240);
    a = days(changes);
    a.oldestOffset = 10000;
    QTest::newRow("full buffer") << 13776 << a << range(28);

    a = days({4});
    QTest::newRow("oldest = newest = 0") << 600 << a << QList<int>{0};
    a = days({4, 4, 4});
    a.pointerNewestOverride = 0;
    QTest::newRow("newest = oldest = 0 with more data") << 600 << a << QList<int>{0};
    a = days({4});
    a.oldestOffset = 333;
    QTest::newRow("single record in the middle") << 600 << a << QList<int>{0};
    a = days({0, 0, 0});
    QTest::newRow("records of length 12") << 600 << a << range(3);

    a = days({3, 3, 3});
    a.records[1].recordLengthOverride = 0;
    QTest::newRow("zero length ends the walk") << 600 << a << QList<int>{0};
    a = days({3, 3, 3});
    a.records[0].recordLengthOverride = 0;
    QTest::newRow("zero length first") << 600 << a << QList<int>{};
    ib::CardDriverActivity none;
    QTest::newRow("empty buffer") << 600 << none << QList<int>{};
    a = days({2, 2, 2, 2});
    a.pointerNewestOverride = 12 + 4 + 16 + 4; // inside the second record
    QTest::newRow("newest inside a record") << 600 << a << QList<int>{0, 1, 2};
    a = days({2, 2, 2});
    a.pointerNewestOverride = 0xFFFF; // beyond the buffer: walk until the zero length
    QTest::newRow("newest beyond the buffer") << 600 << a << range(3);
    a = days({2, 2, 2});
    a.oldestOffset = 200;
    a.pointerNewestOverride = 50; // before oldest: s = 600 - 200 + 50
    QTest::newRow("newest before oldest") << 600 << a << range(3);
    a = days(QList<int>(30, 0));
    for (auto &r : a.records)
        r.recordLengthOverride = 1; // lengths that understate the records
    a.pointerNewestOverride = 0xFFFF;
    QTest::newRow("understated lengths") << 360 << a << range(30);
    // clang-format on
}

void TestDdd::cardActivity()
{
    QFETCH(int, structureLength);
    QFETCH(ib::CardDriverActivity, activity);
    QFETCH(QList<int>, expected);
    ib::DriverCard card = ib::compactDriverCard();
    card.application.activityStructureLength = quint16(structureLength);
    card.activity = activity;
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QVERIFY(!d.driverActivityData.absent);
    const QList<int> offsets = activity.recordOffsets(structureLength);
    const QByteArray file = card.efData(ib::EfDriverActivityData);
    QCOMPARE(d.driverActivityData.activityPointerOldestDayRecord, quint16(uchar(file[0]) << 8 | uchar(file[1])));
    QCOMPARE(d.driverActivityData.activityPointerNewestRecord, quint16(uchar(file[2]) << 8 | uchar(file[3])));
    if (QTest::currentDataTag() == QLatin1String("oldest 10000 newest 2000"))
        QCOMPARE(offsets.at(12), 2000); // the fixture itself

    const QList<ActivityDailyRecord> &records = d.driverActivityData.records;
    QCOMPARE(records.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const ib::CardActivityDailyRecord &built = activity.records[expected[i]];
        const ActivityDailyRecord &got = records[i];
        QCOMPARE(got.activityRecordDate, utc(built.activityRecordDate));
        QCOMPARE(got.activityDailyPresenceCounter, quint16(built.activityDailyPresenceCounter));
        QCOMPARE(got.activityDayDistance, built.activityDayDistance);
        const int length = built.recordLengthOverride >= 0 ? built.recordLengthOverride : built.length();
        QCOMPARE(got.activityRecordLength, quint16(length));
        QCOMPARE(got.activityChangeInfo.size(), qMax(0, (length - 12) / 2));
        for (int c = 0; c < got.activityChangeInfo.size(); ++c) {
            const ib::ActivityChange &bc = built.activityChangeInfo[c];
            QCOMPARE(got.activityChangeInfo[c].Activity, bc.activity);
            QCOMPARE(got.activityChangeInfo[c].Time, QTime(0, 0).addSecs(bc.minutes * 60));
        }
    }
}

// Pointers and lengths that make no sense: no crash, a bounded walk, the image still decodes.
void TestDdd::cardActivityBrokenPointers_data()
{
    // clang-format off
    QTest::addColumn<int>("structureLength");
    QTest::addColumn<int>("fileLength"); // -1: as built
    QTest::addColumn<int>("oldest");
    QTest::addColumn<int>("newest");

    QTest::newRow("oldest beyond the buffer") << 600 << -1 << 700 << 0;
    QTest::newRow("both beyond the buffer") << 600 << -1 << 0xFFFF << 0xFFFE;
    QTest::newRow("newest beyond, oldest beyond") << 600 << -1 << 900 << 0xFFFF;
    QTest::newRow("buffer length zero") << 0 << -1 << 0 << 0;
    QTest::newRow("buffer length zero, pointers set") << 0 << -1 << 10 << 20;
    QTest::newRow("file shorter than the buffer") << 13776 << 300 << 100 << 5000;
    QTest::newRow("file of 3 bytes") << 600 << 3 << 0 << 0;
    // clang-format on
}

void TestDdd::cardActivityBrokenPointers()
{
    QFETCH(int, structureLength);
    QFETCH(int, fileLength);
    QFETCH(int, oldest);
    QFETCH(int, newest);
    ib::DriverCard card = ib::compactDriverCard();
    card.application.activityStructureLength = quint16(structureLength);
    card.activity.records.clear();
    for (int i = 0; i < 40; ++i)
        card.activity.records.append(ib::sampleCardDay(QDate(2024, 3, 1).addDays(i), i % 3));
    card.activity.pointerOldestOverride = oldest;
    card.activity.pointerNewestOverride = newest;
    if (fileLength >= 0)
        card.dataOverride = {{ib::EfDriverActivityData, card.efData(ib::EfDriverActivityData).left(fileLength)}};
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QVERIFY(!d.driverActivityData.absent);
    QVERIFY(d.driverActivityData.records.size() <= structureLength / 12 + 1);
}

// The two slot rings, EF Vehicles_Used and EF Places.
void TestDdd::cardCyclicSlots_data()
{
    // clang-format off
    QTest::addColumn<bool>("places");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("pointer");
    QTest::addColumn<QList<int>>("dropped");  // slots whose record is made empty
    QTest::addColumn<QList<int>>("expected"); // slots in decoded order

    auto seq = [](int from, int to) {
        QList<int> l;
        for (int i = from; i <= to; ++i)
            l.append(i);
        return l;
    };
    for (bool places : {false, true}) {
        const int n = places ? 112 : 84;
        const char *kind = places ? "places" : "vehicles";
        QTest::addRow("%s pointer at the last slot", kind) << places << n << n - 1 << QList<int>{} << seq(0, n - 1);
        QTest::addRow("%s pointer 10", kind) << places << n << 10 << QList<int>{} << seq(11, n - 1) + seq(0, 10);
        QTest::addRow("%s pointer 0", kind) << places << n << 0 << QList<int>{} << seq(1, n - 1) + seq(0, 0);
        QTest::addRow("%s pointer beyond the slots", kind) << places << n << 200 << QList<int>{} << seq(0, n - 1);
        QTest::addRow("%s empty slots dropped", kind)
            << places << n << 3 << QList<int>{5, 6, 0} << seq(4, 4) + seq(7, n - 1) + seq(1, 3);
        QTest::addRow("%s no slots", kind) << places << 0 << 0 << QList<int>{} << QList<int>{};
        QTest::addRow("%s one slot", kind) << places << 1 << 0 << QList<int>{} << QList<int>{0};
    }
    QTest::newRow("vehicles pointer 0xffff") << false << 84 << 0xFFFF << QList<int>{} << seq(0, 83);
    QTest::newRow("vehicles 200 slots") << false << 200 << 150 << QList<int>{} << seq(151, 199) + seq(0, 150);
    QTest::newRow("places 255 slots") << true << 255 << 254 << QList<int>{} << seq(0, 254);
    // clang-format on
}

void TestDdd::cardCyclicSlots()
{
    QFETCH(bool, places);
    QFETCH(int, slotCount);
    QFETCH(int, pointer);
    QFETCH(QList<int>, dropped);
    QFETCH(QList<int>, expected);

    ib::DriverCard card = ib::compactDriverCard();
    const quint32 base = ib::timeReal(2024, 1, 1);
    if (places) {
        card.application.noOfCardPlaceRecords = quint8(slotCount);
        card.places.records.clear();
        card.places.firstSlot = 0;
        for (int i = 0; i < slotCount; ++i) {
            ib::PlaceRecord p;
            p.entryTime = base + quint32(i) * 3600;
            p.vehicleOdometerValue = quint32(i);
            if (dropped.contains(i))
                p.entryTime = i % 2 ? 0xFFFFFFFF : 0;
            card.places.records.append(p);
        }
        card.places.pointerOverride = pointer;
    } else {
        card.application.noOfCardVehicleRecords = quint16(slotCount);
        card.vehicles.records.clear();
        card.vehicles.firstSlot = 0;
        for (int i = 0; i < slotCount; ++i) {
            ib::CardVehicleRecord v;
            v.vehicleOdometerBegin = quint32(i);
            v.vehicleFirstUse = base + quint32(i) * 3600;
            v.vehicleLastUse = v.vehicleFirstUse + 1800;
            v.vuDataBlockCounter = i;
            if (dropped.contains(i)) {
                if (i == 0)
                    v.vehicleFirstUse = v.vehicleLastUse = 0;
                else if (i % 2)
                    v.vehicleFirstUse = 0; // last use set, first use all zero
                else
                    v.vehicleFirstUse = v.vehicleLastUse = 0xFFFFFFFF;
            }
            card.vehicles.records.append(v);
        }
        card.vehicles.pointerOverride = pointer;
    }
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QList<int> order;
    if (places) {
        QCOMPARE(d.places.placePointerNewestRecord, quint8(pointer));
        for (const PlaceRecord &p : d.places.records)
            order.append(int(p.vehicleOdometerValue));
    } else {
        QCOMPARE(d.vehiclesUsed.vehiclePointerNewestRecord, quint16(pointer));
        for (const CardVehicleRecord &v : d.vehiclesUsed.records) {
            order.append(int(v.vehicleOdometerBegin));
            QCOMPARE(v.vuDataBlockCounter, quint16(v.vehicleOdometerBegin));
        }
    }
    QCOMPARE(order, expected);
}

void TestDdd::cardSpecificConditions_data()
{
    // clang-format off
    QTest::addColumn<QList<int>>("types"); // -1: record with time zero and type 0; -2: time zero, type 1
    QTest::addColumn<int>("expected");

    QTest::newRow("two records") << QList<int>{1, 2} << 2;
    QTest::newRow("third record zero") << QList<int>{1, 2, -1, 3, 4} << 2;
    QTest::newRow("first record zero") << QList<int>{-1, 1} << 0;
    QTest::newRow("zero time with a type is kept") << QList<int>{1, -2, 2} << 3;
    QTest::newRow("type 0 with a time is kept") << QList<int>{1, 0, 2} << 3;
    QTest::newRow("all 56 filled") << QList<int>(56, 1) << 56;
    QTest::newRow("more than 56") << QList<int>(60, 2) << 56;
    // clang-format on
}

void TestDdd::cardSpecificConditions()
{
    QFETCH(QList<int>, types);
    QFETCH(int, expected);
    ib::DriverCard card = ib::compactDriverCard();
    card.specificConditions.clear();
    const quint32 base = ib::timeReal(2024, 3, 1, 6);
    for (int i = 0; i < types.size(); ++i) {
        if (types[i] == -1)
            card.specificConditions.append({0, 0});
        else if (types[i] == -2)
            card.specificConditions.append({0xFFFFFFFF, 1});
        else
            card.specificConditions.append({base + quint32(i) * 60, quint8(types[i])});
    }
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QCOMPARE(d.specificConditions.size(), expected);
    for (int i = 0; i < expected; ++i) {
        if (types[i] >= 0) {
            QCOMPARE(d.specificConditions[i].entryTime, utc(base + quint32(i) * 60));
            QCOMPARE(d.specificConditions[i].SpecificConditionType, quint8(types[i]));
        } else {
            QCOMPARE(d.specificConditions[i].entryTime, notSet());
        }
    }
}

void TestDdd::cardMissingFiles()
{
    // Only the four required files and EF Application_Identification.
    ib::DriverCard card = ib::compactDriverCard();
    card.omitFiles = {
        ib::EfIdentification, ib::EfCardDownload,        ib::EfEventsData,        ib::EfDrivingLicenceInfo,
        ib::EfFaultsData,     ib::EfDriverActivityData,  ib::EfVehiclesUsed,      ib::EfPlaces,
        ib::EfCurrentUsage,   ib::EfControlActivityData, ib::EfSpecificConditions};
    DownloadDecoder d;
    Decoded r = decodeImage(d, card.image(), 1);
    QCOMPARE(r.message, QString());
    QCOMPARE(r.kinds, 1);
    QVERIFY(!d.icc.absent);
    QVERIFY(!d.ic.absent);
    QVERIFY(!d.applicationIdentification.absent);
    QVERIFY(d.cardIdentification.absent);
    QVERIFY(d.driverCardHolderIdentification.absent);
    QVERIFY(d.cardIdentification.cardNumber.cardNumber.isEmpty());
    QVERIFY(d.cardIdentification.cardIssueDate.isNull());
    QVERIFY(d.cardDownload.absent);
    QVERIFY(d.cardDownload.lastCardDownload.isNull());
    QVERIFY(d.drivingLicenceInfo.absent);
    QVERIFY(d.eventsData.absent);
    QVERIFY(d.faultsData.absent);
    QVERIFY(d.driverActivityData.absent);
    QVERIFY(d.driverActivityData.records.isEmpty());
    QVERIFY(d.vehiclesUsed.absent);
    QVERIFY(d.places.absent);
    QVERIFY(d.currentUsage.absent);
    QVERIFY(d.currentUsage.sessionOpenTime.isNull());
    QVERIFY(d.controlActivityData.absent);
    QVERIFY(d.specificConditions.absent);

    // Missing EF Application_Identification: ICC and IC are still decoded.
    card.omitFiles.insert(ib::EfApplicationIdentification);
    r = decodeImage(d, card.image(), 1);
    QCOMPARE(r.message, kNoApplicationId);
    QCOMPARE(r.kinds, 0);
    QVERIFY(!d.icc.absent);
    QVERIFY(!d.ic.absent);
    QVERIFY(d.applicationIdentification.absent);

    // One file missing leaves just its section absent.
    card = ib::compactDriverCard();
    card.omitFiles = {ib::EfPlaces, ib::EfEventsData};
    r = decodeImage(d, card.image(), 1);
    QCOMPARE(r.message, QString());
    QVERIFY(d.places.absent);
    QVERIFY(d.places.records.isEmpty());
    QVERIFY(d.eventsData.absent);
    QVERIFY(d.eventsData.isEmpty());
    QVERIFY(!d.faultsData.absent);
    QCOMPARE(d.faultsData.size(), 1);
    QVERIFY(!d.vehiclesUsed.absent);
}

// Files shorter than their layout decode with zero and blank values, never an error.
void TestDdd::cardShortFiles()
{
    ib::DriverCard card = ib::compactDriverCard();
    const QByteArray ident = card.efData(ib::EfIdentification);
    card.dataOverride = {
        {ib::EfIdentification, ident.left(1 + 10)},                     // inside the card number
        {ib::EfIcc, card.efData(ib::EfIcc).left(3)},                    // inside the serial number
        {ib::EfEventsData, card.efData(ib::EfEventsData).left(24 + 5)}, // second record cut after its begin time
        {ib::EfCardDownload, hex("65")},
        {ib::EfCurrentUsage, card.efData(ib::EfCurrentUsage).left(4 + 1 + 1 + 3)},
        {ib::EfVehiclesUsed, card.efData(ib::EfVehiclesUsed).left(2 + 31 * 4 + 10)},
    };
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QVERIFY(!d.cardIdentification.absent);
    QCOMPARE(d.cardIdentification.cardNumber.cardNumber, QStringLiteral("D000000123      "));
    QCOMPARE(d.cardIdentification.cardIssuingAuthorityName, QString(35, ' '));
    QCOMPARE(d.cardIdentification.cardIssueDate, notSet());
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderSurname, QString(35, ' '));
    QVERIFY(!d.driverCardHolderIdentification.cardHolderBirthDate.isValid());
    QCOMPARE(d.driverCardHolderIdentification.cardHolderPreferredLanguage, QString());
    QCOMPARE(d.icc.cardExtendedSerialNumber.serialNumber, quint32(0x00010000));
    QCOMPARE(d.icc.cardExtendedSerialNumber.year, quint16(2000));
    QCOMPARE(d.icc.icIdentifier, quint16(0));
    QCOMPARE(d.eventsData.size(), 1);
    QCOMPARE(d.cardDownload.lastCardDownload, notSet());
    QCOMPARE(d.currentUsage.sessionOpenVehicle.vehicleRegistrationNumber,
             QString::fromLatin1(card.currentUsage.sessionOpenVehicle.vehicleRegistrationNumber.bytes.left(3)) +
                 QString(10, ' '));
    // The ring holds records 0..4 in slots 4, 5, 0, 1, 2: slot 4 is cut (no last use), slot 5 is
    // beyond the data, slots 0..2 survive.
    QCOMPARE(d.vehiclesUsed.records.size(), 3);
    QCOMPARE(d.vehiclesUsed.records[0].vehicleOdometerBegin, card.vehicles.records[2].vehicleOdometerBegin);
}

// The full-size card of the benchmark, with every buffer full and wrapped.
void TestDdd::cardFullSize()
{
    const ib::DriverCard card = ib::fullSizeDriverCard();
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    QCOMPARE(d.eventsData.size(), 72);
    QCOMPARE(d.faultsData.size(), 48);
    QCOMPARE(d.driverActivityData.records.size(), 28);
    for (int i = 0; i < 28; ++i) {
        QCOMPARE(d.driverActivityData.records[i].activityRecordDate, utc(ib::dayStart(QDate(2024, 1, 1).addDays(i))));
        QCOMPARE(d.driverActivityData.records[i].activityChangeInfo.size(), 240);
    }
    QCOMPARE(d.vehiclesUsed.records.size(), 84);
    QCOMPARE(d.places.records.size(), 112);
    for (int i = 1; i < 84; ++i)
        QVERIFY(d.vehiclesUsed.records[i - 1].vehicleOdometerBegin < d.vehiclesUsed.records[i].vehicleOdometerBegin);
    for (int i = 1; i < 112; ++i)
        QVERIFY(d.places.records[i - 1].vehicleOdometerValue < d.places.records[i].vehicleOdometerValue);
    QCOMPARE(d.specificConditions.size(), 56);
}

// Cards of other types pass validation and decode their common files.
void TestDdd::cardOtherTypes()
{
    for (int type : {2, 3, 4}) {
        ib::DriverCard card;
        card.cardType = type;
        DownloadDecoder d;
        const Decoded r = decodeImage(d, card.image(), 1);
        QCOMPARE(r.message, QString());
        QCOMPARE(r.kinds, 1);
        QCOMPARE(d.applicationIdentification.typeOfTachographCardId, quint8(type));
        QVERIFY(!d.cardIdentification.absent);
        QCOMPARE(d.cardIdentification.cardNumber.cardNumber, QStringLiteral("D000000123456701"));
        QVERIFY(d.driverActivityData.absent);
        QVERIFY(d.cardDownload.absent);
    }
}

// ---------------------------------------------------------------------------------------------
// Vehicle unit

void TestDdd::vuOverview()
{
    ib::VuDownload vu = ib::sampleVuDownload(1);
    ib::VuOverview &o = vu.overview;
    o.vehicleIdentificationNumber = "WDB9340321L654321";
    o.vehicleRegistrationIdentification = {0x11, ib::Text(QStringLiteral("А 777 ВС 77"), 5)};
    o.cardSlotsStatus = 0x21;
    o.fullCardNumber = {4, 0x11, "RUC0000000001234"};
    o.companyOrWorkshopName = ib::Text(QStringLiteral("ООО Ромашка"), 5);
    o.companyLocks.clear();
    o.controls.clear();
    for (int i = 0; i < 2; ++i) {
        ib::ControlActivityRecord c;
        c.controlType = quint8(0x10 + i);
        c.controlTime = ib::timeReal(2024, 2, 1 + i, 9);
        c.controlCardNumber = {3, 0x0D, QByteArray("D00000000000030") + char('1' + i)};
        c.downloadPeriodBeginTime = ib::timeReal(2024, 1, 1);
        c.downloadPeriodEndTime = ib::timeReal(2024, 1, 31);
        o.controls.append(c);
    }
    DownloadDecoder d;
    const Decoded r = decodeImage(d, vu.image(), 2);
    QCOMPARE(r.message, QString());
    QCOMPARE(r.kinds, 2);
    QVERIFY(!d.overview.absent);
    QCOMPARE(d.overview.memberStateCertificate.signature, ib::certificateBytes(3).left(128));
    QCOMPARE(d.overview.memberStateCertificate.publicKeyRemainder, ib::certificateBytes(3).mid(128, 58));
    QCOMPARE(d.overview.vuCertificate.certificationAuthorityReference, ib::certificateBytes(4).right(8));
    QCOMPARE(d.overview.vehicleIdentificationNumber, QStringLiteral("WDB9340321L654321"));
    QCOMPARE(d.overview.vehicleRegistrationIdentification.vehicleRegistrationNation, quint8(0x11));
    QCOMPARE(d.overview.vehicleRegistrationIdentification.vehicleRegistrationNumber, QStringLiteral("А 777 ВС 77  "));
    QCOMPARE(d.overview.currentDateTime, utc(o.currentDateTime));
    QCOMPARE(d.overview.currentDateTime.timeSpec(), Qt::UTC);
    QCOMPARE(d.overview.minDownloadableTime, utc(o.minDownloadableTime));
    QCOMPARE(d.overview.maxDownloadableTime, utc(o.maxDownloadableTime));
    QCOMPARE(d.overview.cardSlotsStatus, quint8(0x21));
    QCOMPARE(d.overview.downloadingTime, utc(o.downloadingTime));
    QCOMPARE(d.overview.fullCardNumber.cardType, quint8(4));
    QCOMPARE(d.overview.fullCardNumber.cardIssuingMemberState, quint8(0x11));
    QCOMPARE(d.overview.fullCardNumber.cardNumber.cardNumber, QStringLiteral("RUC0000000001234"));
    QCOMPARE(d.overview.companyOrWorkshopName, QStringLiteral("ООО Ромашка").leftJustified(35));
    QCOMPARE(d.overview.noOfLocks, quint8(0));
    QVERIFY(d.overview.companyLocks.isEmpty());
    QCOMPARE(d.overview.noOfControls, quint8(2));
    QCOMPARE(d.overview.controls.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const ControlActivityRecord &c = d.overview.controls[i];
        QCOMPARE(c.controlType, quint8(0x10 + i));
        QCOMPARE(c.controlTime, utc(ib::timeReal(2024, 2, 1 + i, 9)));
        QCOMPARE(c.controlCardNumber.cardNumber.cardNumber,
                 QString::fromLatin1(o.controls[i].controlCardNumber.cardNumber));
        QCOMPARE(c.downloadPeriodBeginTime, utc(ib::timeReal(2024, 1, 1)));
        QCOMPARE(c.downloadPeriodEndTime, utc(ib::timeReal(2024, 1, 31)));
    }

    // Company locks.
    o.controls.clear();
    ib::CompanyLocksRecord lock;
    lock.lockInTime = ib::timeReal(2023, 1, 1);
    lock.lockOutTime = 0;
    lock.companyName = "Spedition A";
    lock.companyAddress = ib::Text(QStringLiteral("Łódź"), 2);
    o.companyLocks = {lock, lock};
    o.companyLocks[1].companyName = "Spedition B";
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QCOMPARE(d.overview.noOfLocks, quint8(2));
    QCOMPARE(d.overview.companyLocks.size(), 2);
    QCOMPARE(d.overview.companyLocks[0].lockInTime, utc(lock.lockInTime));
    QCOMPARE(d.overview.companyLocks[0].lockOutTime, notSet());
    QCOMPARE(d.overview.companyLocks[1].companyName, QStringLiteral("Spedition B").leftJustified(35));
    QCOMPARE(d.overview.companyLocks[1].companyAddress, QStringLiteral("Łódź").leftJustified(35));
    QCOMPARE(d.overview.companyLocks[1].companyCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000401"));
    QVERIFY(d.overview.controls.isEmpty());
}

void TestDdd::vuActivities()
{
    // Days in image order, not sorted; a day downloaded twice is listed twice.
    ib::VuDownload vu;
    const QList<QDate> days{QDate(2024, 3, 3), QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 3, 1)};
    for (const QDate &day : days)
        vu.activities.append(ib::sampleVuDay(day, quint32(1000 * day.day())));
    ib::VuActivities empty;
    empty.timeReal = ib::timeReal(2024, 3, 4);
    vu.activities.append(empty);
    ib::VuActivities &crew = vu.activities[2];
    ib::VuCardIWRecord second;
    second.cardHolderName = {ib::Text(QStringLiteral("Петров"), 5), ib::Text(QStringLiteral("Пётр"), 5)};
    second.fullCardNumber = {1, 0x11, "RUD0000000005678"};
    second.cardSlotNumber = 1;
    second.cardInsertionTime = ib::timeReal(2024, 3, 2, 7);
    second.cardWithdrawalTime = 0; // still inserted
    second.vehicleOdometerValueAtInsertion = 0xFFFFFF;
    second.manualInputFlag = 1;
    second.previousVehicleRegistration = {0x11, ib::Text(QStringLiteral("В 001 АА"), 5)};
    crew.vuCardIWData.append(second);
    crew.vuActivityDailyData.append(ib::ActivityChange{1, 1, true, 3, 1439});

    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QCOMPARE(d.activities.size(), 5);
    for (int i = 0; i < days.size(); ++i) {
        QCOMPARE(d.activities[i].timeReal, utc(ib::dayStart(days[i])));
        QCOMPARE(d.activities[i].odometerValueMidnight, quint32(1000 * days[i].day()));
    }
    const VuActivities &e = d.activities[4];
    QCOMPARE(e.timeReal, utc(ib::timeReal(2024, 3, 4)));
    QCOMPARE(e.noOfVuCardIWRecords, quint16(0));
    QVERIFY(e.vuCardIWData.isEmpty());
    QCOMPARE(e.noOfActivityChanges, quint16(0));
    QVERIFY(e.vuActivityDailyData.isEmpty());
    QCOMPARE(e.noOfPlaceRecords, quint8(0));
    QVERIFY(e.vuPlaceDailyWorkPeriodData.isEmpty());
    QCOMPARE(e.noOfSpecificConditionRecords, quint16(0));
    QVERIFY(e.vuSpecificConditionData.isEmpty());

    const VuActivities &a = d.activities[2];
    QCOMPARE(a.noOfVuCardIWRecords, quint16(2));
    QCOMPARE(a.vuCardIWData.size(), 2);
    const VuCardIWRecord &iw0 = a.vuCardIWData[0];
    QCOMPARE(iw0.cardHolderName.holderSurname, QStringLiteral("Mustermann").leftJustified(35));
    QCOMPARE(iw0.fullCardNumber.cardNumber.cardNumber, QStringLiteral("D000000123456701"));
    QCOMPARE(iw0.cardExpiryDate, utc(ib::timeReal(2029, 12, 31)));
    QCOMPARE(iw0.cardInsertionTime, utc(ib::timeReal(2024, 3, 2, 6)));
    QCOMPARE(iw0.cardWithdrawalTime, utc(ib::timeReal(2024, 3, 2, 18)));
    QCOMPARE(iw0.vehicleOdometerValueAtInsertion, quint32(2000));
    QCOMPARE(iw0.vehicleOdometerValueAtWithdrawal, quint32(2400));
    QCOMPARE(iw0.previousCardWithdrawalTime, utc(ib::timeReal(2024, 3, 2) - 6 * 3600));
    QCOMPARE(iw0.humanId, 0);
    const VuCardIWRecord &iw1 = a.vuCardIWData[1];
    QCOMPARE(iw1.cardHolderName.holderSurname, QStringLiteral("Петров").leftJustified(35));
    QCOMPARE(iw1.cardHolderName.holderFirstNames, QStringLiteral("Пётр").leftJustified(35));
    QCOMPARE(iw1.fullCardNumber.cardIssuingMemberState, quint8(0x11));
    QCOMPARE(iw1.fullCardNumber.cardNumber.cardNumber, QStringLiteral("RUD0000000005678"));
    QCOMPARE(iw1.cardSlotNumber, quint8(1));
    QCOMPARE(iw1.cardWithdrawalTime, notSet()); // zero times are not set
    QCOMPARE(iw1.vehicleOdometerValueAtInsertion, quint32(0xFFFFFF));
    QCOMPARE(iw1.manualInputFlag, quint8(1));
    QCOMPARE(iw1.previousVehicleRegistration.vehicleRegistrationNumber, QStringLiteral("В 001 АА").leftJustified(13));
    QCOMPARE(iw1.previousCardWithdrawalTime, notSet());

    QCOMPARE(a.noOfActivityChanges, quint16(12));
    QCOMPARE(a.vuActivityDailyData.size(), 12);
    QCOMPARE(a.vuActivityDailyData[2].Activity, quint8(3));
    QCOMPARE(a.vuActivityDailyData[2].Time, QTime(6, 15));
    QCOMPARE(a.vuActivityDailyData[10].Slot, quint8(1));
    QCOMPARE(a.vuActivityDailyData[10].Inserted, false);
    const ActivityChangeInfo &last = a.vuActivityDailyData[11];
    QCOMPARE(last.Slot, quint8(1));
    QCOMPARE(last.Crew, quint8(1));
    QCOMPARE(last.Inserted, true);
    QCOMPARE(last.Activity, quint8(3));
    QCOMPARE(last.Time, QTime(23, 59));

    QCOMPARE(a.noOfPlaceRecords, quint8(1));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].fullCardNumber.cardNumber.cardNumber, QStringLiteral("D000000123456701"));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].placeRecord.entryTime, utc(ib::timeReal(2024, 3, 2, 6)));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].placeRecord.dailyWorkPeriodRegion, quint8(3));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].placeRecord.vehicleOdometerValue, quint32(2000));
    QCOMPARE(a.noOfSpecificConditionRecords, quint16(1));
    QCOMPARE(a.vuSpecificConditionData[0].entryTime, utc(ib::timeReal(2024, 3, 2, 20)));
    QCOMPARE(a.vuSpecificConditionData[0].SpecificConditionType, quint8(1));

    // Only an Overview: success, nothing else.
    QCOMPARE(decodeImage(d, overviewOnly(), 3).message, QString());
    QVERIFY(!d.overview.absent);
    QVERIFY(d.activities.isEmpty());
}

void TestDdd::vuRepeatedValues_data()
{
    // Drivers named again and again (the decoder hands out repeated values as
    // copies of the first): each record must still get exactly its own
    // values, also when there are more distinct drivers than are kept, and
    // when two holders differ only by the code page of the same bytes.
    QTest::addColumn<int>("drivers");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("codePages");
    QTest::newRow("one driver every day") << 1 << 30 << false;
    QTest::newRow("a few dozen drivers") << 40 << 120 << false;
    QTest::newRow("more drivers than are kept") << 400 << 300 << false;
    QTest::newRow("same bytes, other code page") << 2 << 10 << true;
}

void TestDdd::vuRepeatedValues()
{
    QFETCH(int, drivers);
    QFETCH(int, days);
    QFETCH(bool, codePages);
    // Values of driver n that differ from driver n + 1 only in their last bytes.
    auto holderOf = [&](int n) {
        ib::HolderName h;
        if (codePages) {
            // Bytes B8 B2 B0 BD: "ИВАН" in ISO-8859-5 and "¸²°½" in ISO-8859-1.
            h.holderSurname = ib::Text::raw(n % 2 ? 5 : 1, QByteArray("\xB8\xB2\xB0\xBD"));
            h.holderFirstNames = ib::Text::raw(n % 2 ? 5 : 1, QByteArray("\xB8\xB2\xB0\xBD"));
        } else {
            h.holderSurname = ib::Text(QStringLiteral("Иванов"), 5);
            h.holderFirstNames = ib::Text(QStringLiteral("Иван %1").arg(n), 5);
        }
        return h;
    };
    auto cardOf = [](int n) {
        return ib::FullCardNumber{1, 0x2F, "RU00000000" + QByteArray::number(100000 + n).right(4) + "01"};
    };
    auto plateOf = [](int n) {
        return ib::VehicleRegistration{0x2F, ib::Text(QStringLiteral("А%1ВС77").arg(n, 3, 10, QLatin1Char('0')), 5)};
    };
    ib::VuDownload vu;
    QList<int> driverOf; // per record, in image order
    for (int d = 0; d < days; ++d) {
        ib::VuActivities day = ib::sampleVuDay(QDate(2024, 1, 1).addDays(d));
        day.vuCardIWData.clear();
        for (int k = 0; k < 3; ++k) {
            const int n = (d * 3 + k) % drivers;
            ib::VuCardIWRecord iw;
            iw.cardHolderName = holderOf(n);
            iw.fullCardNumber = cardOf(n);
            iw.previousVehicleRegistration = plateOf(n);
            iw.cardSlotNumber = quint8(k % 2);
            day.vuCardIWData.append(iw);
            driverOf.append(n);
        }
        vu.activities.append(day);
    }
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QCOMPARE(d.activities.size(), days);
    int i = 0;
    for (const VuActivities &day : d.activities) {
        for (const VuCardIWRecord &iw : day.vuCardIWData) {
            const int n = driverOf.at(i++);
            const QString number = QString::fromLatin1(cardOf(n).cardNumber);
            QCOMPARE(iw.fullCardNumber.cardNumber.cardNumber, number);
            QCOMPARE(iw.fullCardNumber.cardNumber.driverIdentification(), number.left(14));
            QCOMPARE(iw.fullCardNumber.cardNumber.cardRenewalIndex(), QChar(u'1'));
            const QString first = codePages ? (n % 2 ? QStringLiteral("ИВАН") : QStringLiteral("¸²°½"))
                                            : QStringLiteral("Иван %1").arg(n);
            QCOMPARE(iw.cardHolderName.holderFirstNames, spaces(first, 35));
            QCOMPARE(iw.previousVehicleRegistration.vehicleRegistrationNumber,
                     spaces(QStringLiteral("А%1ВС77").arg(n, 3, 10, QLatin1Char('0')), 13));
        }
    }
    QCOMPARE(i, int(driverOf.size()));
}

void TestDdd::vuEventsFaults()
{
    ib::VuEventsFaults ef;
    const quint32 t = ib::timeReal(2024, 3, 1, 10);
    ib::VuFaultRecord f;
    f.faultType = 0x31;
    f.faultRecordPurpose = 2;
    f.faultBeginTime = t;
    f.faultEndTime = 0;
    f.cardNumberDriverSlotBegin = {1, 0x0D, "DRIVERBEGIN00001"};
    f.cardNumberCodriverSlotBegin = {1, 0x0D, "CODRIVERBEGIN001"};
    f.cardNumberDriverSlotEnd = {1, 0x0D, "DRIVEREND0000001"};
    f.cardNumberCodriverSlotEnd = ib::FullCardNumber::none();
    ef.vuFaults = {f};
    ib::VuEventRecord e;
    e.eventType = 0x05;
    e.eventRecordPurpose = 1;
    e.eventBeginTime = t + 60;
    e.eventEndTime = t + 120;
    e.cardNumberCodriverSlotBegin = {1, 0x0D, "CODRIVER00000002"};
    e.cardNumberCodriverSlotEnd = {1, 0x0D, "CODRIVER00000003"};
    e.similarEventsNumber = 7;
    ef.vuEvents = {e, e};
    ef.vuEvents[1].eventType = 0x01;
    ef.lastOverspeedControlTime = t - 3600;
    ef.firstOverspeedSince = t - 1800;
    ef.numberOfOverspeedSince = 3;
    ib::VuOverSpeedingEventRecord os;
    os.eventBeginTime = t + 300;
    os.eventEndTime = t + 400;
    os.maxSpeedValue = 112;
    os.averageSpeedValue = 95;
    os.cardNumberDriverSlotBegin = {1, 0x0D, "DRIVERBEGIN00001"};
    os.similarEventsNumber = 2;
    ef.vuOverSpeedingEvents = {os};
    ib::VuTimeAdjustmentRecord adj;
    adj.oldTimeValue = t;
    adj.newTimeValue = t + 30;
    adj.workshopName = ib::Text(QStringLiteral("Мастерская"), 5);
    ef.vuTimeAdjustments = {adj};

    ib::VuDownload vu;
    vu.eventsFaults = ef;
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    const VuEventsFaults &x = d.eventsFaults;
    QVERIFY(!x.absent);
    QCOMPARE(x.noOfVuFaults, quint8(1));
    QCOMPARE(x.vuFaults.size(), 1);
    QCOMPARE(x.vuFaults[0].faultType, quint8(0x31));
    QCOMPARE(x.vuFaults[0].faultRecordPurpose, quint8(2));
    QCOMPARE(x.vuFaults[0].faultBeginTime, utc(t));
    QCOMPARE(x.vuFaults[0].faultEndTime, notSet());
    QCOMPARE(x.vuFaults[0].cardNumberDriverSlotBegin.cardNumber.cardNumber, QStringLiteral("DRIVERBEGIN00001"));
    QCOMPARE(x.vuFaults[0].cardNumberCodriverSlotBegin.cardNumber.cardNumber, QStringLiteral("CODRIVERBEGIN001"));
    QCOMPARE(x.vuFaults[0].cardNumberDriverSlotEnd.cardNumber.cardNumber, QStringLiteral("DRIVEREND0000001"));
    QCOMPARE(x.vuFaults[0].cardNumberCodriverSlotEnd.cardNumber.cardNumber, QString(16, ' '));
    QCOMPARE(x.vuFaults[0].cardNumberCodriverSlotEnd.cardType, quint8(0));
    QCOMPARE(x.noOfVuEvents, quint8(2));
    QCOMPARE(x.vuEvents.size(), 2);
    QCOMPARE(x.vuEvents[0].eventType, quint8(0x05));
    QCOMPARE(x.vuEvents[1].eventType, quint8(0x01));
    QCOMPARE(x.vuEvents[0].eventRecordPurpose, quint8(1));
    QCOMPARE(x.vuEvents[0].eventBeginTime, utc(t + 60));
    QCOMPARE(x.vuEvents[0].eventEndTime, utc(t + 120));
    QCOMPARE(x.vuEvents[0].cardNumberDriverSlotBegin.cardNumber.cardNumber, QString(16, ' '));
    QCOMPARE(x.vuEvents[0].cardNumberCodriverSlotBegin.cardNumber.cardNumber, QStringLiteral("CODRIVER00000002"));
    QCOMPARE(x.vuEvents[0].cardNumberDriverSlotEnd.cardNumber.cardNumber, QString(16, ' '));
    QCOMPARE(x.vuEvents[0].cardNumberCodriverSlotEnd.cardNumber.cardNumber, QStringLiteral("CODRIVER00000003"));
    QCOMPARE(x.vuEvents[0].similarEventsNumber, quint8(7));
    QCOMPARE(x.lastOverspeedControlTime, utc(t - 3600));
    QCOMPARE(x.firstOverspeedSince, utc(t - 1800));
    QCOMPARE(x.numberOfOverspeedSince, quint8(3));
    QCOMPARE(x.noOfVuOverSpeedingEvents, quint8(1));
    QCOMPARE(x.vuOverSpeedingEvents[0].eventType, quint8(0x07));
    QCOMPARE(x.vuOverSpeedingEvents[0].eventBeginTime, utc(t + 300));
    QCOMPARE(x.vuOverSpeedingEvents[0].eventEndTime, utc(t + 400));
    QCOMPARE(x.vuOverSpeedingEvents[0].maxSpeedValue, quint8(112));
    QCOMPARE(x.vuOverSpeedingEvents[0].averageSpeedValue, quint8(95));
    QCOMPARE(x.vuOverSpeedingEvents[0].cardNumberDriverSlotBegin.cardNumber.cardNumber,
             QStringLiteral("DRIVERBEGIN00001"));
    QCOMPARE(x.vuOverSpeedingEvents[0].similarEventsNumber, quint8(2));
    QCOMPARE(x.noOfVuTimeAdjRecords, quint8(1));
    QCOMPARE(x.vuTimeAdjustments[0].oldTimeValue, utc(t));
    QCOMPARE(x.vuTimeAdjustments[0].newTimeValue, utc(t + 30));
    QCOMPARE(x.vuTimeAdjustments[0].workshopName, QStringLiteral("Мастерская").leftJustified(35));
    QCOMPARE(x.vuTimeAdjustments[0].workshopAddress, QStringLiteral("Am Hafen 3, Kiel").leftJustified(35));
    QCOMPARE(x.vuTimeAdjustments[0].workshopCardNumber.cardType, quint8(2));

    // All four counts 0: 13 bytes of data, empty lists, the over-speed control fields.
    ib::VuEventsFaults empty;
    empty.numberOfOverspeedSince = 9;
    empty.firstOverspeedSince = t;
    vu.eventsFaults = empty;
    QCOMPARE(vu.eventsFaults->data().size(), 13);
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QVERIFY(!d.eventsFaults.absent);
    QVERIFY(d.eventsFaults.vuFaults.isEmpty());
    QVERIFY(d.eventsFaults.vuEvents.isEmpty());
    QVERIFY(d.eventsFaults.vuOverSpeedingEvents.isEmpty());
    QVERIFY(d.eventsFaults.vuTimeAdjustments.isEmpty());
    QCOMPARE(d.eventsFaults.numberOfOverspeedSince, quint8(9));
    QCOMPARE(d.eventsFaults.firstOverspeedSince, utc(t));
    QCOMPARE(d.eventsFaults.lastOverspeedControlTime, notSet());
}

void TestDdd::vuDetailedSpeed()
{
    ib::VuDownload vu;
    ib::VuDetailedSpeedData speed;
    const quint32 t = ib::timeReal(2024, 3, 1, 8, 15);
    for (int b = 0; b < 3; ++b) {
        ib::VuDetailedSpeedBlock block;
        block.speedBlockBeginDate = t + quint32(b) * 60;
        for (int s = 0; s < 60; ++s)
            block.speedsPerSecond[s] = char(b == 2 ? 0xFF : b * 60 + s);
        speed.speedBlocks.append(block);
    }
    vu.detailedSpeed = speed;
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QVERIFY(!d.detailedSpeed.absent);
    QCOMPARE(d.detailedSpeed.noOfSpeedBlocks, quint16(3));
    QCOMPARE(d.detailedSpeed.speedBlocks.size(), 3);
    for (int b = 0; b < 3; ++b) {
        QCOMPARE(d.detailedSpeed.speedBlocks[b].speedBlockBeginDate, utc(t + quint32(b) * 60));
        QCOMPARE(d.detailedSpeed.speedBlocks[b].speedsPerSecond, speed.speedBlocks[b].speedsPerSecond);
    }
    QCOMPARE(uchar(d.detailedSpeed.speedBlocks[2].speedsPerSecond[59]), uchar(255));

    // A day of driving, as the sample download has it.
    vu = ib::sampleVuDownload(2, QDate(2024, 3, 1), 1);
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    QCOMPARE(d.detailedSpeed.speedBlocks.size(), vu.detailedSpeed->speedBlocks.size());
    QCOMPARE(int(d.detailedSpeed.noOfSpeedBlocks), int(vu.detailedSpeed->speedBlocks.size()));
    QCOMPARE(d.detailedSpeed.speedBlocks.last().speedBlockBeginDate,
             utc(vu.detailedSpeed->speedBlocks.last().speedBlockBeginDate));
}

void TestDdd::vuTechnicalData()
{
    ib::VuTechnicalData tech;
    tech.vuManufacturerName = ib::Text(QStringLiteral("Континентал"), 5);
    tech.vuSerialNumber = hex("0001020304050607");
    tech.sensorSerialNumber = hex("abcdef0123456789");
    tech.vuSoftwareVersion = QByteArray("01\0\0", 4);
    tech.vuSoftInstallationDate = ib::timeReal(2019, 5, 1);
    tech.vuManufacturingDate = 0xFFFFFFFF;
    tech.sensorPairingDateFirst = ib::timeReal(2019, 6, 1);
    ib::VuCalibrationRecord c;
    c.calibrationPurpose = 2;
    c.workshopCardNumber = {2, 0x0D, "WORKSHOP00000001"};
    c.workshopCardExpiryDate = ib::timeReal(2026, 1, 1);
    c.vehicleIdentificationNumber = "VIN00000000000001";
    c.vehicleRegistrationIdentification = {0x0D, "HH-X 99"};
    c.wVehicleCharacteristicConstant = 7998;
    c.kConstantOfRecordingEquipment = 8001;
    c.lTyreCircumference = 3215;
    c.tyreSize = "315/70 R 22.5";
    c.authorisedSpeed = 0x5A;
    c.oldOdometerValue = 123456;
    c.newOdometerValue = 123457;
    c.oldTimeValue = ib::timeReal(2021, 6, 1, 10);
    c.newTimeValue = ib::timeReal(2021, 6, 1, 10, 1);
    c.nextCalibrationDate = ib::timeReal(2023, 6, 1);
    tech.vuCalibrations = {c, c};
    tech.vuCalibrations[1].authorisedSpeed = 85;

    ib::VuDownload vu;
    vu.technicalData = tech;
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 2).message, QString());
    const VuTechnicalData &t = d.technicalData;
    QVERIFY(!t.absent);
    QCOMPARE(t.vuIdentification.vuManufacturerName, QStringLiteral("Континентал").leftJustified(35));
    QCOMPARE(t.vuIdentification.vuManufacturerAddress, QStringLiteral("Villingen").leftJustified(35));
    QCOMPARE(t.vuIdentification.vuPartNumber, QStringLiteral("1381.1234567890 "));
    QCOMPARE(t.vuIdentification.vuSerialNumber, QStringLiteral("0001020304050607"));
    QCOMPARE(t.vuIdentification.vuSoftwareVersion, QStringLiteral("01"));
    QCOMPARE(t.vuIdentification.vuSoftInstallationDate, utc(ib::timeReal(2019, 5, 1)));
    QCOMPARE(t.vuIdentification.vuManufacturingDate, notSet());
    QCOMPARE(t.vuIdentification.vuApprovalNumber, QStringLiteral("e1-84"));
    QCOMPARE(t.sensorPaired.sensorSerialNumber, QStringLiteral("ABCDEF0123456789"));
    QCOMPARE(t.sensorPaired.sensorApprovalNumber, QStringLiteral("e1-106"));
    QCOMPARE(t.sensorPaired.sensorPairingDateFirst, utc(ib::timeReal(2019, 6, 1)));
    QCOMPARE(t.noOfVuCalibrationRecords, quint8(2));
    QCOMPARE(t.vuCalibrations.size(), 2);
    const VuCalibrationRecord &r = t.vuCalibrations[0];
    QCOMPARE(r.calibrationPurpose, quint8(2));
    QCOMPARE(r.workshopName, QStringLiteral("Werkstatt Nord").leftJustified(35));
    QCOMPARE(r.workshopAddress, QStringLiteral("Am Hafen 3, Kiel").leftJustified(35));
    QCOMPARE(r.workshopCardNumber.cardNumber.cardNumber, QStringLiteral("WORKSHOP00000001"));
    QCOMPARE(r.workshopCardExpiryDate, utc(ib::timeReal(2026, 1, 1)));
    QCOMPARE(r.vehicleIdentificationNumber, QStringLiteral("VIN00000000000001"));
    QCOMPARE(r.vehicleRegistrationIdentification.vehicleRegistrationNumber,
             QStringLiteral("HH-X 99").leftJustified(13));
    QCOMPARE(r.wVehicleCharacteristicConstant, quint16(7998));
    QCOMPARE(r.kConstantOfRecordingEquipment, quint16(8001));
    QCOMPARE(r.lTyreCircumference, quint16(3215));
    QCOMPARE(r.tyreSize, QStringLiteral("315/70 R 22.5  "));
    QCOMPARE(r.authorisedSpeed, quint8(90));
    QCOMPARE(r.oldOdometerValue, quint32(123456));
    QCOMPARE(r.newOdometerValue, quint32(123457));
    QCOMPARE(r.oldTimeValue, utc(ib::timeReal(2021, 6, 1, 10)));
    QCOMPARE(r.newTimeValue, utc(ib::timeReal(2021, 6, 1, 10, 1)));
    QCOMPARE(r.nextCalibrationDate, utc(ib::timeReal(2023, 6, 1)));
    QCOMPARE(t.vuCalibrations[1].authorisedSpeed, quint8(85));
}

// The sample downloads that benchmarks and other tests use decode as built.
void TestDdd::vuSampleDownload()
{
    const ib::VuDownload vu = ib::sampleVuDownload(28, QDate(2024, 2, 1), 1);
    DownloadDecoder d;
    const Decoded r = decodeImage(d, vu.image(), 3);
    QCOMPARE(r.message, QString());
    QCOMPARE(r.kinds, 2);
    QCOMPARE(d.activities.size(), 28);
    QCOMPARE(d.activities.last().timeReal, utc(ib::timeReal(2024, 2, 28)));
    QCOMPARE(d.activities.last().odometerValueMidnight, quint32(100000 + 27 * 400));
    QCOMPARE(d.overview.minDownloadableTime, utc(ib::timeReal(2024, 2, 1)));
    QCOMPARE(d.overview.noOfControls, quint8(1));
    QCOMPARE(d.overview.noOfLocks, quint8(1));
    QCOMPARE(d.eventsFaults.vuEvents.size(), 2);
    QCOMPARE(d.eventsFaults.vuFaults.size(), 2);
    QCOMPARE(d.eventsFaults.vuOverSpeedingEvents.size(), 1);
    QCOMPARE(d.eventsFaults.vuTimeAdjustments.size(), 1);
    QCOMPARE(d.detailedSpeed.speedBlocks.size(), vu.detailedSpeed->speedBlocks.size());
    QVERIFY(d.detailedSpeed.speedBlocks.size() > 400);
    QCOMPARE(d.technicalData.vuCalibrations.size(), 2);
    QCOMPARE(d.technicalData.vuCalibrations[1].newTimeValue, utc(vu.technicalData->vuCalibrations[1].newTimeValue));
}

void TestDdd::vuOptionalBlocksAbsent()
{
    ib::VuDownload vu = ib::sampleVuDownload(2);
    vu.detailedSpeed.reset();
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, vu.image(), 3).message, QString());
    QVERIFY(!d.eventsFaults.absent);
    QVERIFY(!d.technicalData.absent);
    QVERIFY(d.detailedSpeed.absent);
    QVERIFY(d.detailedSpeed.speedBlocks.isEmpty());
    QCOMPARE(d.activities.size(), 2);

    vu.eventsFaults.reset();
    vu.technicalData.reset();
    vu.activities.clear();
    QCOMPARE(decodeImage(d, vu.image() + ib::certificateBlock(0x82, 400), 3).message, QString());
    QVERIFY(!d.overview.absent);
    QVERIFY(d.activities.isEmpty());
    QVERIFY(d.eventsFaults.absent);
    QVERIFY(d.detailedSpeed.absent);
    QVERIFY(d.technicalData.absent);
    QVERIFY(d.technicalData.vuCalibrations.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Second-generation and version 2 vehicle units.

void TestDdd::gen2VuRealShaped_data()
{
    QTest::addColumn<bool>("v2");
    QTest::newRow("second generation") << false;
    QTest::newRow("version 2") << true;
}

// A real-shaped download: every section, the day stamps, the crew day, the GNSS places, the
// version 2 records, the oversized records, and the signed range of every block.
void TestDdd::gen2VuRealShaped()
{
    QFETCH(bool, v2);
    const ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(v2);
    const QByteArray image = vu.image();
    DownloadDecoder d;
    int kinds = -1;
    QCOMPARE(d.decode(image, kinds), QString());
    QCOMPARE(kinds, DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu);
    QVERIFY(d.overview.absent);
    QVERIFY(d.activities.isEmpty());

    QCOMPARE(d.interfaceVersion.absent, !v2);
    if (v2) {
        QCOMPARE(d.interfaceVersion.generation, quint8(2));
        QCOMPARE(d.interfaceVersion.version, quint8(2));
    }
    const Gen2VuOverview &o = d.gen2Overview;
    QVERIFY(!o.absent);
    QCOMPARE(o.trep, quint8(v2 ? 0x31 : 0x21));
    QCOMPARE(o.vehicleIdentificationNumber, QStringLiteral("WDB9634031L654321"));
    QCOMPARE(o.vehicleRegistrationIdentification.vehicleRegistrationNumber.trimmed(), QStringLiteral("B-XY 2024"));
    QCOMPARE(o.vehicleRegistrationIdentification.vehicleRegistrationNation, quint8(v2 ? 0x0D : 0));
    QCOMPARE(o.downloadActivityData.size(), 1);
    QCOMPARE(o.downloadActivityData.first().downloadingTime, ib::utcDateTime(vu.downloadingTime));
    QCOMPARE(o.downloadActivityData.first().fullCardNumberAndGeneration.fullCardNumber.cardType, quint8(4));
    QCOMPARE(o.minDownloadableTime, ib::utcDateTime(vu.minDownloadableTime));
    QCOMPARE(o.controls.size(), 1);
    QCOMPARE(o.controls.first().controlCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber,
             QStringLiteral("D000000000000301"));
    QCOMPARE(o.memberStateCertificate.size(), 205);

    // 28 days, each block stamped 23:59:59 of its day, in image order.
    QCOMPARE(d.gen2Activities.size(), 28);
    for (int i = 0; i < 28; ++i) {
        const QDateTime stamp = d.gen2Activities.at(i).dateOfDayDownloaded;
        QCOMPARE(stamp, QDateTime(QDate(2025, 3, 1).addDays(i), QTime(23, 59, 59), Qt::UTC));
        QCOMPARE(d.gen2Activities.at(i).odometerValueMidnight, vu.days.at(i).odometerValueMidnight);
        QCOMPARE(d.gen2Activities.at(i).vuActivityDailyData.size(), vu.days.at(i).changes.size());
    }
    // The crew day (4 March 2025): driver and co-driver change slots at noon.
    const Gen2VuActivities &crew = d.gen2Activities.at(3);
    QCOMPARE(crew.vuCardIWData.size(), 4);
    const QStringList cards{"DF00000123456700", "DF00000765432100", "DF00000765432100", "DF00000123456700"};
    const QList<int> slotNumbers{0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const Gen2VuCardIWRecord &iw = crew.vuCardIWData.at(i);
        QCOMPARE(iw.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber, cards.at(i));
        QCOMPARE(iw.fullCardNumberAndGeneration.generation, quint8(2));
        QCOMPARE(int(iw.cardSlotNumber), slotNumbers.at(i));
        QCOMPARE(iw.cardExpiryDate, QDate(2029, 12, 31));
        QCOMPARE(iw.previousVuGeneration, quint8(2));
    }
    QCOMPARE(crew.vuCardIWData.at(1).cardHolderName.holderSurname.trimmed(), QStringLiteral("Schulz"));
    QCOMPARE(crew.vuCardIWData.at(0).cardInsertionTime, QDateTime(QDate(2025, 3, 4), QTime(5, 58, 7), Qt::UTC));
    QCOMPARE(crew.vuCardIWData.at(0).cardWithdrawalTime, QDateTime(QDate(2025, 3, 4), QTime(12, 2, 5), Qt::UTC));
    QCOMPARE(crew.vuActivityDailyData.at(3).Slot, quint8(1));
    QCOMPARE(crew.vuActivityDailyData.at(3).Crew, quint8(1));
    QCOMPARE(crew.vuActivityDailyData.at(3).Activity, quint8(1));
    QCOMPARE(crew.vuActivityDailyData.at(3).Time, QTime(6, 1));
    // GNSS places.
    QCOMPARE(crew.vuGNSSADData.size(), 2);
    const Gen2VuGNSSADRecord &ad = crew.vuGNSSADData.at(1);
    QCOMPARE(ad.timeStamp, QDateTime(QDate(2025, 3, 4), QTime(15, 5), Qt::UTC));
    QCOMPARE(ad.gnssPlaceRecord.geoCoordinates.latitude, 50480);
    QCOMPARE(ad.gnssPlaceRecord.geoCoordinates.longitude, 14010);
    QCOMPARE(ad.gnssPlaceRecord.gnssAccuracy, quint8(25));
    QCOMPARE(ad.gnssPlaceRecord.authenticationStatus, quint8(v2 ? 1 : 0));
    QCOMPARE(ad.cardNumberAndGenDriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000765432100"));
    QCOMPARE(ad.cardNumberAndGenCodriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000123456700"));
    QCOMPARE(ad.vehicleOdometerValue, vu.days.at(3).odometerValueMidnight + 700);
    QCOMPARE(crew.vuPlaceDailyWorkPeriodData.size(), 4);
    const Gen2VuPlaceDailyWorkPeriodRecord &end = crew.vuPlaceDailyWorkPeriodData.at(2);
    QCOMPARE(end.placeRecord.entryTypeDailyWorkPeriod, quint8(1));
    QCOMPARE(end.placeRecord.entryTime, QDateTime(QDate(2025, 3, 4), QTime(19, 3, 12), Qt::UTC));
    QCOMPARE(end.placeRecord.entryGNSSPlaceAuthRecord.geoCoordinates.latitude, 50110);
    QCOMPARE(end.placeRecord.entryGNSSPlaceAuthRecord.geoCoordinates.longitude, 14420);
    QCOMPARE(end.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000765432100"));
    QCOMPARE(d.gen2Activities.at(0).vuSpecificConditionData.size(), 1);
    QCOMPARE(d.gen2Activities.at(0).vuSpecificConditionData.first().SpecificConditionType, quint8(3));
    // Border crossing and unloading: version 2 only.
    QCOMPARE(crew.vuBorderCrossingData.size(), v2 ? 1 : 0);
    QCOMPARE(crew.vuLoadUnloadData.size(), v2 ? 1 : 0);
    if (v2) {
        const Gen2VuBorderCrossingRecord &b = crew.vuBorderCrossingData.first();
        QCOMPARE(b.countryLeft, quint8(0x0D));
        QCOMPARE(b.countryEntered, quint8(0x1A));
        QCOMPARE(b.gnssPlaceAuthRecord.timeStamp, QDateTime(QDate(2025, 3, 4), QTime(16, 42, 9), Qt::UTC));
        QCOMPARE(b.gnssPlaceAuthRecord.geoCoordinates.longitude, 14080);
        QCOMPARE(b.cardNumberAndGenCodriverSlot.fullCardNumber.cardNumber.cardNumber,
                 QStringLiteral("DF00000123456700"));
        const Gen2VuLoadUnloadRecord &l = crew.vuLoadUnloadData.first();
        QCOMPARE(l.operationType, quint8(2));
        QCOMPARE(l.timeStamp, QDateTime(QDate(2025, 3, 4), QTime(18, 20), Qt::UTC));
        QCOMPARE(l.gnssPlaceAuthRecord.geoCoordinates.latitude, 50113);
        QCOMPARE(l.vehicleOdometerValue, vu.days.at(3).odometerValueMidnight + 895);
    }

    // One day of detailed speed.
    QVERIFY(!d.gen2DetailedSpeed.absent);
    QCOMPARE(d.gen2DetailedSpeed.speedBlocks.size(), vu.speedBlocks.size());
    QVERIFY(vu.speedBlocks.size() > 400);
    QCOMPARE(d.gen2DetailedSpeed.speedBlocks.first().speedBlockBeginDate,
             ib::utcDateTime(vu.speedBlocks.first().speedBlockBeginDate));
    QCOMPARE(d.gen2DetailedSpeed.speedBlocks.last().speedsPerSecond, vu.speedBlocks.last().speedsPerSecond);

    // Events and faults with the cards of both slots.
    QVERIFY(!d.gen2EventsFaults.absent);
    QCOMPARE(d.gen2EventsFaults.vuEvents.size(), 2);
    QCOMPARE(d.gen2EventsFaults.vuFaults.size(), 1);
    const Gen2VuEventRecord &power = d.gen2EventsFaults.vuEvents.at(1);
    QCOMPARE(power.eventType, quint8(0x08));
    QCOMPARE(power.cardNumberAndGenCodriverSlotBegin.fullCardNumber.cardNumber.cardNumber,
             QStringLiteral("DF00000765432100"));
    QCOMPARE(power.cardNumberAndGenDriverSlotEnd.fullCardNumber.cardNumber.cardNumber.trimmed(), QString());
    QCOMPARE(d.gen2EventsFaults.vuFaults.first().faultType, quint8(0x35));
    QCOMPARE(d.gen2EventsFaults.vuFaults.first().faultEndTime, ib::utcDateTime(vu.faults.first().endTime));

    // Technical data: 252-byte calibration records give their fields.
    const Gen2VuTechnicalData &t = d.gen2TechnicalData;
    QVERIFY(!t.absent);
    QCOMPARE(t.vuIdentification.vuSerialNumber, QStringLiteral("1122334455667788"));
    QCOMPARE(t.vuIdentification.vuApprovalNumber, QStringLiteral("e1-300"));
    QCOMPARE(t.vuIdentification.vuGeneration, quint8(2));
    QCOMPARE(t.vuIdentification.vuDigitalMapVersion, v2 ? QStringLiteral("MAP-2024.1") : QString());
    QCOMPARE(t.sensorsPaired.size(), 1);
    QCOMPARE(t.sensorsPaired.first().sensorSerialNumber, QStringLiteral("A1B2C3D4E5F60718"));
    QCOMPARE(t.sensorsExternalGNSSCoupled.size(), 1);
    QCOMPARE(t.vuCalibrations.size(), 1);
    const Gen2VuCalibrationRecord &c = t.vuCalibrations.first();
    QCOMPARE(c.calibration.calibrationPurpose, quint8(4));
    QCOMPARE(c.calibration.authorisedSpeed, quint8(90));
    QCOMPARE(c.calibration.oldOdometerValue, quint32(380000));
    QCOMPARE(c.calibration.newTimeValue, QDateTime(QDate(2024, 11, 5), QTime(10, 0, 12), Qt::UTC));
    QCOMPARE(c.calibration.tyreSize.trimmed(), QStringLiteral("315/80 R 22.5"));
    QCOMPARE(c.rcmSerialNumber, QStringLiteral("C1B2C3D4E5F60718"));
    QCOMPARE(c.sealDataVu.size(), 5);
    QCOMPARE(c.sealDataVu.at(4).equipmentType, quint8(5));
    QCOMPARE(c.calibrationCountry, quint8(v2 ? 0x0D : 0));

    // Every block keeps its signature (69-byte records here) and the range it covers: the record
    // arrays in front of the signature array, as they stand in the image.
    int gen2Blocks = 0;
    for (const VuTransferBlock &b : std::as_const(d.vuBlocks)) {
        if (b.trep == 0x00) {
            QCOMPARE(b.data, hex("0202"));
            QVERIFY(b.signature.isEmpty());
            continue;
        }
        ++gen2Blocks;
        QCOMPARE(b.signature.size(), 69);
        QCOMPARE(image.mid(b.dataOffset - 2, 2), QByteArray("\x76") + char(b.trep));
        QCOMPARE(image.mid(b.dataOffset, b.data.size()), b.data);
        QCOMPARE(image.mid(b.dataOffset + b.data.size(), 5), hex("0800450001"));
        QCOMPARE(image.mid(b.dataOffset + b.data.size() + 5, 69), b.signature);
        // Signed: everything before the signature array, but an overview's certificate arrays.
        const qint64 certificates = (b.trep & 0x0F) == 0x01 ? 2 * (5 + 205) : 0;
        QCOMPARE(b.signedRanges(), QList<ImageRange>({{b.dataOffset + certificates, b.data.size() - certificates}}));
    }
    QCOMPARE(gen2Blocks, 1 + 28 + 3);

    // Every place the unit recorded is a position (minutes below 60), shown as such.
    int places = 0;
    auto position = [&](const GNSSPlaceRecord &p, const char *what, int day) {
        ++places;
        QVERIFY2(p.geoCoordinates.isKnown() && !formatGeoCoordinates(p.geoCoordinates).contains(QLatin1Char('?')),
                 qPrintable(QStringLiteral("%1 of day %2: %3 %4")
                                .arg(QLatin1String(what))
                                .arg(day)
                                .arg(p.geoCoordinates.latitude)
                                .arg(p.geoCoordinates.longitude)));
    };
    for (int i = 0; i < d.gen2Activities.size(); ++i) {
        const Gen2VuActivities &day = d.gen2Activities.at(i);
        for (const Gen2VuPlaceDailyWorkPeriodRecord &w : day.vuPlaceDailyWorkPeriodData)
            position(w.placeRecord.entryGNSSPlaceAuthRecord, "work-period place", i);
        for (const Gen2VuGNSSADRecord &g : day.vuGNSSADData)
            position(g.gnssPlaceRecord, "accumulated-driving place", i);
        for (const Gen2VuBorderCrossingRecord &b : day.vuBorderCrossingData)
            position(b.gnssPlaceAuthRecord, "border crossing", i);
        for (const Gen2VuLoadUnloadRecord &l : day.vuLoadUnloadData)
            position(l.gnssPlaceAuthRecord, "load/unload operation", i);
    }
    QVERIFY(places > 28);

    // The same decoder then given a first-generation download keeps nothing of the second.
    QCOMPARE(d.decode(ib::sampleVuDownload(1).image(), kinds), QString());
    QCOMPARE(kinds, int(DownloadDecoder::DecodeVu));
    QVERIFY(d.gen2Overview.absent);
    QVERIFY(d.gen2Activities.isEmpty());
    QVERIFY(d.gen2TechnicalData.absent);
    QVERIFY(d.interfaceVersion.absent);
}

// Units in the field write records of other sizes and put arrays no layout knows into their blocks.
// None of it stops the decode, and the fields the import reads stay the same.
void TestDdd::gen2VuDeviations_data()
{
    QTest::addColumn<bool>("v2");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<int>("recordSize");
    QTest::addColumn<QByteArray>("extraArray");
    QTest::addColumn<bool>("controlCard");

    const QByteArray none;
    QTest::newRow("14-byte registration records (version 2)") << true << 0x24 << 14 << none << false;
    QTest::newRow("69-byte signature records") << true << 0x08 << 69 << none << false;
    QTest::newRow("132-byte signature records") << false << 0x08 << 132 << none << false;
    QTest::newRow("222-byte calibration records") << true << 0x0C << 222 << none << false;
    QTest::newRow("252-byte calibration records") << false << 0x0C << 252 << none << false;
    QTest::newRow("167-byte calibration records") << false << 0x0C << 167 << none << false;
    QTest::newRow("oversized card insertion records") << true << 0x0D << 140 << none << false;
    QTest::newRow("oversized activity change records") << false << 0x01 << 4 << none << false;
    QTest::newRow("oversized speed records") << true << 0x12 << 70 << none << false;
    QTest::newRow("speed records too short for a minute") << false << 0x12 << 63 << none << false;
    QTest::newRow("oversized event records") << true << 0x15 << 100 << none << false;
    QTest::newRow("short place records (version 2)") << true << 0x1C << 30 << none << false;
    QTest::newRow("unknown array in every block")
        << true << 0 << 0 << ib::recordArray(0x7E, 7, {"abcdefg", "hijklmn", "opqrstu"}) << false;
    QTest::newRow("empty array of manufacturer type in every block")
        << false << 0 << 0 << ib::recordArray(0xC3, 300, {}) << false;
    QTest::newRow("control card in the card-number fields") << true << 0 << 0 << none << true;
    QTest::newRow("65535 activity changes of no bytes in every block")
        << true << 0 << 0 << ib::recordArray(0x01, 0, QList<QByteArray>(65535)) << false;
    QTest::newRow("65535 insertion records of no bytes in every block")
        << false << 0 << 0 << ib::recordArray(0x0D, 0, QList<QByteArray>(65535)) << false;
}

void TestDdd::gen2VuDeviations()
{
    QFETCH(bool, v2);
    QFETCH(int, recordType);
    QFETCH(int, recordSize);
    QFETCH(QByteArray, extraArray);
    QFETCH(bool, controlCard);
    ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(v2, 7);
    vu.recordSize.remove(ib::Gen2RtVuCalibrationRecord);
    if (recordType == 0x08)
        vu.signatureSize = recordSize;
    else if (recordType)
        vu.recordSize[quint8(recordType)] = recordSize;
    vu.extraArray = extraArray;
    const ib::FullCardNumberAndGeneration control{{3, 0x0D, "D000000000000301"}, 2};
    if (controlCard) {
        vu.days[3].cardIW[1].fullCardNumber = control;
        vu.days[3].gnssAD[0].codriver = control;
        vu.events[1].codriverSlotBegin = control;
    }
    DownloadDecoder d;
    int kinds = -1;
    QCOMPARE(d.decode(vu.image(), kinds), QString());
    QCOMPARE(kinds, DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu);

    QCOMPARE(d.gen2Overview.vehicleRegistrationIdentification.vehicleRegistrationNumber.trimmed(),
             QStringLiteral("B-XY 2024"));
    QCOMPARE(d.gen2Activities.size(), 7);
    const Gen2VuActivities &crew = d.gen2Activities.at(3);
    QCOMPARE(crew.dateOfDayDownloaded, QDateTime(QDate(2025, 3, 25), QTime(23, 59, 59), Qt::UTC));
    QCOMPARE(crew.vuCardIWData.size(), 4);
    QCOMPARE(crew.vuCardIWData.at(2).cardInsertionTime, QDateTime(QDate(2025, 3, 25), QTime(12, 4, 2), Qt::UTC));
    QCOMPARE(crew.vuCardIWData.at(2).manualInputFlag, quint8(0));
    QCOMPARE(crew.vuCardIWData.at(1).fullCardNumberAndGeneration.fullCardNumber.cardType, quint8(controlCard ? 3 : 1));
    QCOMPARE(crew.vuActivityDailyData.size(), vu.days.at(3).changes.size());
    QCOMPARE(crew.vuActivityDailyData.at(9).Time, QTime(12, 5));
    QCOMPARE(crew.vuPlaceDailyWorkPeriodData.size(), 4);
    QCOMPARE(crew.vuPlaceDailyWorkPeriodData.at(3).placeRecord.entryTime,
             QDateTime(QDate(2025, 3, 25), QTime(19, 5, 59), Qt::UTC));
    QCOMPARE(d.gen2EventsFaults.vuEvents.size(), 2);
    QCOMPARE(d.gen2EventsFaults.vuEvents.at(1).eventType, quint8(0x08));
    if (recordType == 0x12 && recordSize < 64) {
        // Every stored speed block is a whole minute (60 values).
        QVERIFY(d.gen2DetailedSpeed.speedBlocks.isEmpty());
    } else {
        QCOMPARE(d.gen2DetailedSpeed.speedBlocks.size(), vu.speedBlocks.size());
        QCOMPARE(d.gen2DetailedSpeed.speedBlocks.at(5).speedsPerSecond, vu.speedBlocks.at(5).speedsPerSecond);
    }
    QCOMPARE(d.gen2TechnicalData.vuCalibrations.size(), 1);
    QCOMPARE(d.gen2TechnicalData.vuCalibrations.first().calibration.authorisedSpeed, quint8(90));
    QCOMPARE(d.gen2TechnicalData.vuCalibrations.first().calibration.newTimeValue,
             QDateTime(QDate(2024, 11, 5), QTime(10, 0, 12), Qt::UTC));
}

void TestDdd::gen2VuMessages_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kinds");
    QTest::addColumn<QString>("truncation"); // truncationText(): a copy that ends inside a block

    ib::Gen2VuDownload small = ib::realShapedGen2VuDownload(true, 2);
    small.speedBlocks = small.speedBlocks.mid(0, 2);
    const QByteArray image = small.image();
    const QList<QByteArray> blocks = small.blocks();
    const QByteArray overview = blocks.at(1);
    const QByteArray signature = ib::recordArray(0x08, 64, {QByteArray(64, 'S')});
    const int both = DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu;
    auto cut = [](const char *trep) {
        return QStringLiteral("Файл выгрузки неполный: он обрывается внутри блока БУ 0x%1.").arg(QLatin1String(trep));
    };
    ib::Gen2VuDownload gen1Treps = ib::realShapedGen2VuDownload(false, 2);
    const QByteArray gen2Image = gen1Treps.image();
    const QByteArray gen2Overview = gen1Treps.blocks().at(0);

    QTest::newRow("whole download") << image << QString() << both << QString();
    QTest::newRow("overview alone") << overview << QString() << both << QString();
    QTest::newRow("overview of signature array only") << hex("7631") + signature << QString() << both << QString();
    QTest::newRow("second-generation TREPs without overview") << blocks.mid(2).join() << kNoOverview << 0 << QString();
    // An unknown TREP after the overview: the rest is not read, the image is damaged.
    const QString rest = QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком "
                                        "выгрузки (не прочитано байт: %2).")
                             .arg(overview.size())
                             .arg(2 + signature.size());
    QTest::newRow("unknown TREP 26") << overview + hex("7626") + signature << QString() << both << rest;
    QTest::newRow("unknown TREP 34") << overview + hex("7634") + signature << QString() << both << rest;
    // A copy that ends inside a block is a truncated download, as a first-generation one.
    QTest::newRow("last byte missing") << image.left(image.size() - 1) << kBadLength << 0 << cut("35");
    QTest::newRow("signature array missing") << overview.left(overview.size() - 69 - 5) << kBadLength << 0 << cut("31");
    QTest::newRow("array header cut short") << overview + hex("7632050000") << kBadLength << 0 << cut("32");
    QTest::newRow("records past the end")
        << overview + hex("76320c00ec0002") + QByteArray(300, '\0') + signature << kBadLength << 0 << cut("32");
    QTest::newRow("interface version cut short") << hex("7600") + hex("02") << kBadLength << 0 << cut("00");
    QTest::newRow("gen2 cut inside the overview") << gen2Overview.left(300) << kBadLength << 0 << cut("21");
    QTest::newRow("gen2 cut inside its last block")
        << gen2Image.left(gen2Image.size() - 30) << kBadLength << 0 << cut("25");
    // No download begins with a day: a text beginning with "v2" is not a truncated copy.
    QTest::newRow("text beginning with v2") << QByteArray("v2.1 release notes\n") << kNoDownload << 0 << QString();
    QTest::newRow("text beginning with v1") << QByteArray("v1.0 release notes\n") << kNoDownload << 0 << QString();
    QTest::newRow("overview cut after its TREP") << hex("7631") << kBadLength << 0 << cut("31");
    QTest::newRow("first and second generation together")
        << ib::sampleVuDownload(1).image() + image << QString() << both << QString();
}

void TestDdd::gen2VuMessages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, message);
    QFETCH(int, kinds);
    QFETCH(QString, truncation);
    DownloadDecoder d;
    int k = -1;
    QCOMPARE(d.decode(image, k), message);
    QCOMPARE(k, kinds);
    QCOMPARE(d.truncationText(), truncation);
    QCOMPARE(d.truncated, !truncation.isEmpty());
}

// Bytes after the last block that are no block: what was read decodes, the image is damaged
// (truncated is set) and says where, and how many bytes were not read.
void TestDdd::damagedImages_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("kinds");
    QTest::addColumn<qint64>("offset");

    const QByteArray card = ib::compactDriverCard().image();
    const QByteArray gen2Card = ib::compactGen2DriverCard(true).image();
    const QByteArray vu = ib::sampleVuDownload(1, QDate(2024, 3, 1), 0).image();
    const QList<QByteArray> vuBlocks = ib::sampleVuDownload(2, QDate(2024, 3, 1), 0).blocks();
    ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 5);
    v2.speedBlocks = v2.speedBlocks.mid(0, 2);
    const QList<QByteArray> v2Blocks = v2.blocks();
    const QByteArray text = "\r\nDownloaded 2024-03-05 10:41 by TachoReader\r\n";
    const int both = DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu;

    // A version 2 unit download whose later parts lost their 76 xx headers: the days after
    // the first two are records without a block.
    QByteArray lost = v2Blocks.mid(0, 4).join();
    const qint64 lostAt = lost.size();
    for (const QByteArray &block : v2Blocks.mid(4))
        lost += block.mid(2);
    QTest::newRow("v2 unit, later headers lost") << lost << both << lostAt;
    QTest::newRow("9 stray bytes after the overview")
        << vuBlocks[0] + QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + vuBlocks.mid(1).join() << 2
        << qint64(vuBlocks[0].size());
    QTest::newRow("text after a unit download") << vu + text << 2 << qint64(vu.size());
    QTest::newRow("text after a card download") << card + text << 1 << qint64(card.size());
    QTest::newRow("text after a gen2 card")
        << gen2Card + text << (1 | DownloadDecoder::DecodeGen2Card) << qint64(gen2Card.size());
    QTest::newRow("zero bytes after a unit download") << vu + QByteArray(16, '\0') << 2 << qint64(vu.size());
    QTest::newRow("zero bytes after a v2 unit")
        << v2.image() + QByteArray(3, '\0') << both << qint64(v2.image().size());
    QTest::newRow("zero bytes after a card download") << card + QByteArray(512, '\0') << 1 << qint64(card.size());
    QTest::newRow("unknown block after a unit download")
        << vu + hex("7677") + QByteArray(40, 'x') << 2 << qint64(vu.size());
}

void TestDdd::damagedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(int, kinds);
    QFETCH(qint64, offset);
    DownloadDecoder d;
    int k = -1;
    QCOMPARE(d.decode(image, k), QString());
    QCOMPARE(k, kinds);
    QVERIFY(d.truncated);
    QCOMPARE(d.unreadOffset, offset);
    QCOMPARE(d.unreadLength, image.size() - offset);
    QCOMPARE(d.truncationText(), QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся "
                                                "блоком выгрузки (не прочитано байт: %2).")
                                     .arg(offset)
                                     .arg(image.size() - offset));
    // The same image without those bytes is a whole download.
    DownloadDecoder whole;
    QCOMPARE(whole.decode(image.left(offset), k), QString());
    QVERIFY(!whole.truncated);
    QCOMPARE(whole.unreadOffset, qint64(-1));
}

// What a file is when it is no download.
void TestDdd::notADownload_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("message");

    const QString none = QStringLiteral("Файл не является выгрузкой тахографа");
    const QString zip = QStringLiteral("Архив ZIP: распакуйте его и загрузите файлы");
    const QString national = QStringLiteral("Карта российского национального формата (СКЗИ) не поддерживается");
    const QByteArray vu = ib::sampleVuDownload(1, QDate(2024, 3, 1), 0).image();
    const QByteArray card = ib::compactDriverCard().image();

    QTest::newRow("text") << QByteArray("this is not a download\n") << none;
    QTest::newRow("HTTP header in front")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n") + vu << none;
    QByteArray random(4096, '\0');
    QRandomGenerator generator(20240305);
    for (char &c : random)
        c = char(generator.bounded(256));
    random[0] = 'q'; // no block starts with it
    QTest::newRow("random bytes") << random << none;
    QTest::newRow("PDF") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") << none;
    QTest::newRow("zip of a download") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + card << zip;
    QTest::newRow("empty zip") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << zip;
    // A Russian national card: its certificate in EF C209, signatures of appendix 0x81.
    ib::DriverCard c = ib::compactDriverCard();
    c.omitFiles = {ib::EfCaCertificate, ib::EfCardCertificate};
    QTest::newRow("national card, EF C209")
        << c.image() + ib::cardPart(0xC209, 0x00, ib::certificateBytes(1)) << national;
    c.omitSignature = {ib::EfIdentification};
    QTest::newRow("national card, signature 0x81")
        << c.image() + ib::cardPart(ib::EfIdentification, 0x81, QByteArray(64, 'S')) << national;
}

void TestDdd::notADownload()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, message);
    DownloadDecoder d;
    int k = -1;
    QCOMPARE(d.decode(image, k), message);
    QCOMPARE(k, 0);
    QVERIFY(!d.truncated);
}

// Every prefix of a small version 2 download, and every byte of it set to 0x00 and to 0xFF: a
// message or a result, never a read outside the image (the copies end where the image ends).
void TestDdd::gen2VuEveryPrefixAndByte()
{
    ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(true, 4);
    vu.speedBlocks = vu.speedBlocks.mid(0, 2);
    const QByteArray image = vu.image();
    int successes = 0;
    for (qsizetype n = 0; n <= image.size(); ++n) {
        const QByteArray prefix(image.constData(), n);
        DownloadDecoder d;
        int kinds = -1;
        const QString message = d.decode(prefix, kinds);
        if (kinds == 0 && message.isEmpty())
            QFAIL(qPrintable(QStringLiteral("prefix %1: neither a message nor a result").arg(n)));
        if (kinds != 0)
            ++successes;
    }
    QVERIFY(successes >= 1);
    for (qsizetype i = 0; i < image.size(); ++i) {
        for (char value : {'\0', '\xff'}) {
            QByteArray broken = image;
            broken[i] = value;
            DownloadDecoder d;
            int kinds = -1;
            const QString message = d.decode(broken, kinds);
            if (kinds == 0 && message.isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("byte %1 = %2: neither a message nor a result").arg(i).arg(uchar(value))));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Records laid out field by field from the data dictionary with the byte writer alone, not with
// the builder's record types: a field order that builder and decoder shared would pass the other
// tests. Each field holds a value of its own (times t + 1, t + 2, ..., odometers 1, 2, ...).

namespace {

ib::Text latin(const char *text)
{
    return ib::Text(QString::fromLatin1(text));
}

void writeCard(ib::Writer &w, quint8 type, const char *number)
{
    w.byte(type).byte(0x0D).fixed(number, 16);
}

void writeRegistration(ib::Writer &w, const char *number)
{
    w.byte(0x0D).text(latin(number), 14);
}

QString padded(const char *text, int width)
{
    return QString::fromLatin1(text).leftJustified(width, QLatin1Char(' '));
}

} // namespace

void TestDdd::cardFieldOrder()
{
    const quint32 t = ib::timeReal(2024, 3, 1);
    ib::DriverCard card = ib::sampleDriverCard(1);
    ib::Writer app; // one event and one fault per type, a 14-byte activity buffer, one slot each
    app.byte(1).word(0x0100).byte(1).byte(2).word(14).word(1).byte(1);
    ib::Writer id;
    id.byte(0x0D).fixed("D000000000000031", 16).text(latin("Authority"), 36);
    id.timeReal(t + 1).timeReal(t + 2).timeReal(t + 3); // issue, validity begin, expiry
    id.text(latin("Surname"), 36).text(latin("First"), 36).datef(1975, 3, 28).fixed("de", 2);
    ib::Writer events; // the first of 6 slots filled
    events.byte(0x05).timeReal(t + 4).timeReal(t + 5);
    writeRegistration(events, "EVT 6");
    events.fill(5 * 24);
    ib::Writer faults; // the last of 2 x 2 slots filled
    faults.fill(3 * 24).byte(0x31).timeReal(t + 7).timeReal(t + 8);
    writeRegistration(faults, "FLT 9");
    ib::Writer activity; // pointers, then one record of 14 bytes
    activity.word(0).word(0).word(0).word(14).timeReal(t).bcdWord(1234).word(567).word(0x9A5F);
    ib::Writer vehicles;
    vehicles.word(0).odometer(1).odometer(2).timeReal(t + 3).timeReal(t + 4);
    writeRegistration(vehicles, "VEH 5");
    vehicles.bcdWord(6);
    ib::Writer places;
    places.byte(0).timeReal(t + 1).byte(2).byte(3).byte(4).odometer(5);
    ib::Writer usage;
    usage.timeReal(t + 1);
    writeRegistration(usage, "USE 2");
    ib::Writer control;
    control.byte(1).timeReal(t + 2);
    writeCard(control, 3, "D000000000000303");
    writeRegistration(control, "CTL 4");
    control.timeReal(t + 5).timeReal(t + 6);
    ib::Writer licence;
    licence.text(latin("Licence office"), 36).byte(0x0D).fixed("L000000000000007", 16);
    card.dataOverride = {{ib::EfApplicationIdentification, app.data()},
                         {ib::EfIdentification, id.data()},
                         {ib::EfEventsData, events.data()},
                         {ib::EfFaultsData, faults.data()},
                         {ib::EfDriverActivityData, activity.data()},
                         {ib::EfVehiclesUsed, vehicles.data()},
                         {ib::EfPlaces, places.data()},
                         {ib::EfCurrentUsage, usage.data()},
                         {ib::EfControlActivityData, control.data()},
                         {ib::EfDrivingLicenceInfo, licence.data()}};

    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image(), 1).message, QString());
    const DriverCardApplicationIdentification &a = d.applicationIdentification;
    QCOMPARE(a.typeOfTachographCardId, quint8(1));
    QCOMPARE(a.cardStructureVersion, quint16(0x0100));
    QCOMPARE(a.noOfEventsPerType, quint8(1));
    QCOMPARE(a.noOfFaultsPerType, quint8(2));
    QCOMPARE(a.activityStructureLength, quint16(14));
    QCOMPARE(a.noOfCardVehicleRecords, quint16(1));
    QCOMPARE(a.noOfCardPlaceRecords, quint8(1));

    QCOMPARE(d.cardIdentification.cardNumber.cardNumber, QStringLiteral("D000000000000031"));
    QCOMPARE(d.cardIdentification.cardIssuingAuthorityName, padded("Authority", 35));
    QCOMPARE(d.cardIdentification.cardIssueDate, utc(t + 1));
    QCOMPARE(d.cardIdentification.cardValidityBegin, utc(t + 2));
    QCOMPARE(d.cardIdentification.cardExpiryDate, utc(t + 3));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderSurname, padded("Surname", 35));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderName.holderFirstNames, padded("First", 35));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderBirthDate, QDate(1975, 3, 28));
    QCOMPARE(d.driverCardHolderIdentification.cardHolderPreferredLanguage, QStringLiteral("de"));

    QCOMPARE(d.eventsData.size(), 1);
    QCOMPARE(d.eventsData[0].eventType, quint8(0x05));
    QCOMPARE(d.eventsData[0].eventBeginTime, utc(t + 4));
    QCOMPARE(d.eventsData[0].eventEndTime, utc(t + 5));
    QCOMPARE(d.eventsData[0].eventVehicleRegistration.vehicleRegistrationNumber, padded("EVT 6", 13));
    QCOMPARE(d.faultsData.size(), 1);
    QCOMPARE(d.faultsData[0].faultType, quint8(0x31));
    QCOMPARE(d.faultsData[0].faultBeginTime, utc(t + 7));
    QCOMPARE(d.faultsData[0].faultEndTime, utc(t + 8));
    QCOMPARE(d.faultsData[0].faultVehicleRegistration.vehicleRegistrationNumber, padded("FLT 9", 13));

    QCOMPARE(d.driverActivityData.records.size(), 1);
    const ActivityDailyRecord &day = d.driverActivityData.records[0];
    QCOMPARE(day.activityPreviousRecordLength, quint16(0));
    QCOMPARE(day.activityRecordLength, quint16(14));
    QCOMPARE(day.activityRecordDate, utc(t));
    QCOMPARE(day.activityDailyPresenceCounter, quint16(1234));
    QCOMPARE(day.activityDayDistance, quint16(567));
    QCOMPARE(day.activityChangeInfo.size(), 1);
    QCOMPARE(day.activityChangeInfo[0].Time, QTime(10, 7));

    QCOMPARE(d.vehiclesUsed.records.size(), 1);
    const CardVehicleRecord &v = d.vehiclesUsed.records[0];
    QCOMPARE(v.vehicleOdometerBegin, quint32(1));
    QCOMPARE(v.vehicleOdometerEnd, quint32(2));
    QCOMPARE(v.vehicleFirstUse, utc(t + 3));
    QCOMPARE(v.vehicleLastUse, utc(t + 4));
    QCOMPARE(v.vehicleRegistration.vehicleRegistrationNumber, padded("VEH 5", 13));
    QCOMPARE(v.vuDataBlockCounter, quint16(6));

    QCOMPARE(d.places.records.size(), 1);
    const PlaceRecord &pl = d.places.records[0];
    QCOMPARE(pl.entryTime, utc(t + 1));
    QCOMPARE(pl.entryTypeDailyWorkPeriod, quint8(2));
    QCOMPARE(pl.dailyWorkPeriodCountry, quint8(3));
    QCOMPARE(pl.dailyWorkPeriodRegion, quint8(4));
    QCOMPARE(pl.vehicleOdometerValue, quint32(5));

    QCOMPARE(d.currentUsage.sessionOpenTime, utc(t + 1));
    QCOMPARE(d.currentUsage.sessionOpenVehicle.vehicleRegistrationNumber, padded("USE 2", 13));
    const CardControlActivityDataRecord &c = d.controlActivityData;
    QCOMPARE(c.controlType, quint8(1));
    QCOMPARE(c.controlTime, utc(t + 2));
    QCOMPARE(c.controlCardNumber.cardType, quint8(3));
    QCOMPARE(c.controlCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000303"));
    QCOMPARE(c.controlVehicleRegistration.vehicleRegistrationNumber, padded("CTL 4", 13));
    QCOMPARE(c.controlDownloadPeriodBegin, utc(t + 5));
    QCOMPARE(c.controlDownloadPeriodEnd, utc(t + 6));
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceIssuingAuthority, padded("Licence office", 35));
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceIssuingNation, quint8(0x0D));
    QCOMPARE(d.drivingLicenceInfo.drivingLicenceNumber, QStringLiteral("L000000000000007"));
}

void TestDdd::vuFieldOrder()
{
    const quint32 t = ib::timeReal(2024, 3, 1);
    ib::Writer overview;
    overview.bytes(ib::certificateBytes(5)).bytes(ib::certificateBytes(6)).fixed("VIN00000000000017", 17);
    writeRegistration(overview, "OVR 1");
    overview.timeReal(t + 2).timeReal(t + 3).timeReal(t + 4); // current, min, max downloadable
    overview.byte(0x21).timeReal(t + 5);                      // card slots status, downloading time
    writeCard(overview, 4, "D000000000000406");
    overview.text(latin("Company"), 36).byte(1); // one lock
    overview.timeReal(t + 7).timeReal(t + 8).text(latin("Lock name"), 36).text(latin("Lock address"), 36);
    writeCard(overview, 4, "D000000000000409");
    overview.byte(1); // one control
    overview.byte(0x02).timeReal(t + 10);
    writeCard(overview, 3, "D000000000000311");
    overview.timeReal(t + 12).timeReal(t + 13);

    ib::Writer day;
    day.timeReal(t).odometer(0x010203).word(1); // one card insertion
    day.text(latin("Surname"), 36).text(latin("First"), 36);
    writeCard(day, 1, "D000000000000001");
    day.timeReal(t + 1).timeReal(t + 2).odometer(3).byte(1); // expiry, insertion, odometer, slot
    day.timeReal(t + 4).odometer(5);                         // withdrawal, odometer
    writeRegistration(day, "PRV 6");
    day.timeReal(t + 7).byte(1); // previous withdrawal, manual input flag
    day.word(1).word(0x9A5F);    // one activity change
    day.byte(1);                 // one place record
    writeCard(day, 1, "D000000000000008");
    day.timeReal(t + 9).byte(1).byte(2).byte(3).odometer(4);
    day.word(1).timeReal(t + 10).byte(2); // one specific condition

    ib::Writer ef;
    ef.byte(1).byte(0x31).byte(2).timeReal(t + 1).timeReal(t + 2); // one fault
    for (const char *number : {"D00000000000000A", "D00000000000000B", "D00000000000000C", "D00000000000000D"})
        writeCard(ef, 1, number);
    ef.byte(1).byte(0x05).byte(3).timeReal(t + 3).timeReal(t + 4); // one event
    for (const char *number : {"D00000000000000E", "D00000000000000F", "D00000000000000G", "D00000000000000H"})
        writeCard(ef, 1, number);
    ef.byte(7);
    ef.timeReal(t + 5).timeReal(t + 6).byte(8);                                       // over-speed control fields
    ef.byte(1).byte(0x07).byte(4).timeReal(t + 9).timeReal(t + 10).byte(98).byte(92); // one over-speeding
    writeCard(ef, 1, "D00000000000000I");
    ef.byte(11);
    ef.byte(1).timeReal(t + 12).timeReal(t + 13).text(latin("Workshop"), 36).text(latin("Street 1"), 36);
    writeCard(ef, 2, "D00000000000000J");

    ib::Writer tech;
    tech.text(latin("Maker"), 36).text(latin("Maker street"), 36).fixed("PART000000000016", 16);
    tech.bytes(hex("0102030405060708")).fixed("V107", 4).timeReal(t + 1).timeReal(t + 2).fixed("e1-84", 8, '\0');
    tech.bytes(hex("a1b2c3d4e5f60718")).fixed("e1-106", 8, '\0').timeReal(t + 3);
    tech.byte(1); // one calibration
    tech.byte(3).text(latin("Calibrator"), 36).text(latin("Calibrator street"), 36);
    writeCard(tech, 2, "D000000000000201");
    tech.timeReal(t + 4).fixed("VIN00000000000017", 17);
    writeRegistration(tech, "CAL 5");
    tech.word(6).word(7).word(8).fixed("315/80 R 22.5", 15).byte(0x5A).odometer(9).odometer(10);
    tech.timeReal(t + 11).timeReal(t + 12).timeReal(t + 13);

    const QByteArray image = ib::vuBlock(1, overview.data()) + ib::vuBlock(2, day.data()) + ib::vuBlock(3, ef.data()) +
                             ib::vuBlock(5, tech.data());
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, image, 2).message, QString());

    const VuOverview &o = d.overview;
    QCOMPARE(o.memberStateCertificate.signature, ib::certificateBytes(5).left(128));
    QCOMPARE(o.vuCertificate.certificationAuthorityReference, ib::certificateBytes(6).right(8));
    QCOMPARE(o.vehicleIdentificationNumber, QStringLiteral("VIN00000000000017"));
    QCOMPARE(o.vehicleRegistrationIdentification.vehicleRegistrationNumber, padded("OVR 1", 13));
    QCOMPARE(o.currentDateTime, utc(t + 2));
    QCOMPARE(o.minDownloadableTime, utc(t + 3));
    QCOMPARE(o.maxDownloadableTime, utc(t + 4));
    QCOMPARE(o.cardSlotsStatus, quint8(0x21));
    QCOMPARE(o.downloadingTime, utc(t + 5));
    QCOMPARE(o.fullCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000406"));
    QCOMPARE(o.companyOrWorkshopName, padded("Company", 35));
    QCOMPARE(o.companyLocks.size(), 1);
    QCOMPARE(o.companyLocks[0].lockInTime, utc(t + 7));
    QCOMPARE(o.companyLocks[0].lockOutTime, utc(t + 8));
    QCOMPARE(o.companyLocks[0].companyName, padded("Lock name", 35));
    QCOMPARE(o.companyLocks[0].companyAddress, padded("Lock address", 35));
    QCOMPARE(o.companyLocks[0].companyCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000409"));
    QCOMPARE(o.controls.size(), 1);
    QCOMPARE(o.controls[0].controlType, quint8(0x02));
    QCOMPARE(o.controls[0].controlTime, utc(t + 10));
    QCOMPARE(o.controls[0].controlCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000311"));
    QCOMPARE(o.controls[0].downloadPeriodBeginTime, utc(t + 12));
    QCOMPARE(o.controls[0].downloadPeriodEndTime, utc(t + 13));

    QCOMPARE(d.activities.size(), 1);
    const VuActivities &a = d.activities[0];
    QCOMPARE(a.timeReal, utc(t));
    QCOMPARE(a.odometerValueMidnight, quint32(0x010203));
    QCOMPARE(a.vuCardIWData.size(), 1);
    const VuCardIWRecord &iw = a.vuCardIWData[0];
    QCOMPARE(iw.cardHolderName.holderSurname, padded("Surname", 35));
    QCOMPARE(iw.cardHolderName.holderFirstNames, padded("First", 35));
    QCOMPARE(iw.fullCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000001"));
    QCOMPARE(iw.cardExpiryDate, utc(t + 1));
    QCOMPARE(iw.cardInsertionTime, utc(t + 2));
    QCOMPARE(iw.vehicleOdometerValueAtInsertion, quint32(3));
    QCOMPARE(iw.cardSlotNumber, quint8(1));
    QCOMPARE(iw.cardWithdrawalTime, utc(t + 4));
    QCOMPARE(iw.vehicleOdometerValueAtWithdrawal, quint32(5));
    QCOMPARE(iw.previousVehicleRegistration.vehicleRegistrationNumber, padded("PRV 6", 13));
    QCOMPARE(iw.previousCardWithdrawalTime, utc(t + 7));
    QCOMPARE(iw.manualInputFlag, quint8(1));
    QCOMPARE(a.vuActivityDailyData.size(), 1);
    QCOMPARE(a.vuActivityDailyData[0].Time, QTime(10, 7));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData.size(), 1);
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].fullCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000008"));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].placeRecord.entryTime, utc(t + 9));
    QCOMPARE(a.vuPlaceDailyWorkPeriodData[0].placeRecord.vehicleOdometerValue, quint32(4));
    QCOMPARE(a.vuSpecificConditionData.size(), 1);
    QCOMPARE(a.vuSpecificConditionData[0].entryTime, utc(t + 10));
    QCOMPARE(a.vuSpecificConditionData[0].SpecificConditionType, quint8(2));

    const VuEventsFaults &e = d.eventsFaults;
    QCOMPARE(e.vuFaults.size(), 1);
    const VuFaultRecord &f = e.vuFaults[0];
    QCOMPARE(f.faultType, quint8(0x31));
    QCOMPARE(f.faultRecordPurpose, quint8(2));
    QCOMPARE(f.faultBeginTime, utc(t + 1));
    QCOMPARE(f.faultEndTime, utc(t + 2));
    QCOMPARE(f.cardNumberDriverSlotBegin.cardNumber.cardNumber, QStringLiteral("D00000000000000A"));
    QCOMPARE(f.cardNumberCodriverSlotBegin.cardNumber.cardNumber, QStringLiteral("D00000000000000B"));
    QCOMPARE(f.cardNumberDriverSlotEnd.cardNumber.cardNumber, QStringLiteral("D00000000000000C"));
    QCOMPARE(f.cardNumberCodriverSlotEnd.cardNumber.cardNumber, QStringLiteral("D00000000000000D"));
    QCOMPARE(e.vuEvents.size(), 1);
    const VuEventRecord &ev = e.vuEvents[0];
    QCOMPARE(ev.eventType, quint8(0x05));
    QCOMPARE(ev.eventRecordPurpose, quint8(3));
    QCOMPARE(ev.eventBeginTime, utc(t + 3));
    QCOMPARE(ev.eventEndTime, utc(t + 4));
    QCOMPARE(ev.cardNumberDriverSlotBegin.cardNumber.cardNumber, QStringLiteral("D00000000000000E"));
    QCOMPARE(ev.cardNumberCodriverSlotBegin.cardNumber.cardNumber, QStringLiteral("D00000000000000F"));
    QCOMPARE(ev.cardNumberDriverSlotEnd.cardNumber.cardNumber, QStringLiteral("D00000000000000G"));
    QCOMPARE(ev.cardNumberCodriverSlotEnd.cardNumber.cardNumber, QStringLiteral("D00000000000000H"));
    QCOMPARE(ev.similarEventsNumber, quint8(7));
    QCOMPARE(e.lastOverspeedControlTime, utc(t + 5));
    QCOMPARE(e.firstOverspeedSince, utc(t + 6));
    QCOMPARE(e.numberOfOverspeedSince, quint8(8));
    QCOMPARE(e.vuOverSpeedingEvents.size(), 1);
    const VuOverSpeedingEventRecord &os = e.vuOverSpeedingEvents[0];
    QCOMPARE(os.eventType, quint8(0x07));
    QCOMPARE(os.eventRecordPurpose, quint8(4));
    QCOMPARE(os.eventBeginTime, utc(t + 9));
    QCOMPARE(os.eventEndTime, utc(t + 10));
    QCOMPARE(os.maxSpeedValue, quint8(98));
    QCOMPARE(os.averageSpeedValue, quint8(92));
    QCOMPARE(os.cardNumberDriverSlotBegin.cardNumber.cardNumber, QStringLiteral("D00000000000000I"));
    QCOMPARE(os.similarEventsNumber, quint8(11));
    QCOMPARE(e.vuTimeAdjustments.size(), 1);
    const VuTimeAdjustmentRecord &adj = e.vuTimeAdjustments[0];
    QCOMPARE(adj.oldTimeValue, utc(t + 12));
    QCOMPARE(adj.newTimeValue, utc(t + 13));
    QCOMPARE(adj.workshopName, padded("Workshop", 35));
    QCOMPARE(adj.workshopAddress, padded("Street 1", 35));
    QCOMPARE(adj.workshopCardNumber.cardType, quint8(2));
    QCOMPARE(adj.workshopCardNumber.cardNumber.cardNumber, QStringLiteral("D00000000000000J"));

    const VuTechnicalData &td = d.technicalData;
    QCOMPARE(td.vuIdentification.vuManufacturerName, padded("Maker", 35));
    QCOMPARE(td.vuIdentification.vuManufacturerAddress, padded("Maker street", 35));
    QCOMPARE(td.vuIdentification.vuPartNumber, QStringLiteral("PART000000000016"));
    QCOMPARE(td.vuIdentification.vuSerialNumber, QStringLiteral("0102030405060708"));
    QCOMPARE(td.vuIdentification.vuSoftwareVersion, QStringLiteral("V107"));
    QCOMPARE(td.vuIdentification.vuSoftInstallationDate, utc(t + 1));
    QCOMPARE(td.vuIdentification.vuManufacturingDate, utc(t + 2));
    QCOMPARE(td.vuIdentification.vuApprovalNumber, QStringLiteral("e1-84"));
    QCOMPARE(td.sensorPaired.sensorSerialNumber, QStringLiteral("A1B2C3D4E5F60718"));
    QCOMPARE(td.sensorPaired.sensorApprovalNumber, QStringLiteral("e1-106"));
    QCOMPARE(td.sensorPaired.sensorPairingDateFirst, utc(t + 3));
    QCOMPARE(td.vuCalibrations.size(), 1);
    const VuCalibrationRecord &cal = td.vuCalibrations[0];
    QCOMPARE(cal.calibrationPurpose, quint8(3));
    QCOMPARE(cal.workshopName, padded("Calibrator", 35));
    QCOMPARE(cal.workshopAddress, padded("Calibrator street", 35));
    QCOMPARE(cal.workshopCardNumber.cardNumber.cardNumber, QStringLiteral("D000000000000201"));
    QCOMPARE(cal.workshopCardExpiryDate, utc(t + 4));
    QCOMPARE(cal.vehicleIdentificationNumber, QStringLiteral("VIN00000000000017"));
    QCOMPARE(cal.vehicleRegistrationIdentification.vehicleRegistrationNumber, padded("CAL 5", 13));
    QCOMPARE(cal.wVehicleCharacteristicConstant, quint16(6));
    QCOMPARE(cal.kConstantOfRecordingEquipment, quint16(7));
    QCOMPARE(cal.lTyreCircumference, quint16(8));
    QCOMPARE(cal.tyreSize, padded("315/80 R 22.5", 15));
    QCOMPARE(cal.authorisedSpeed, quint8(90));
    QCOMPARE(cal.oldOdometerValue, quint32(9));
    QCOMPARE(cal.newOdometerValue, quint32(10));
    QCOMPARE(cal.oldTimeValue, utc(t + 11));
    QCOMPARE(cal.newTimeValue, utc(t + 12));
    QCOMPARE(cal.nextCalibrationDate, utc(t + 13));
}

// A version 2 Activities block written array by array with the byte writer alone, every field a
// value of its own: the decoder's field order and widths against the data dictionary's.
void TestDdd::gen2VuFieldOrder()
{
    const quint32 t = ib::timeReal(2025, 3, 1);
    auto array = [](quint8 type, int size, const QByteArray &record) {
        ib::Writer w;
        w.byte(type).word(quint32(size)).word(1);
        return w.data() + record;
    };
    auto card = [](ib::Writer &w, quint8 type, const char *number, quint8 generation) {
        writeCard(w, type, number);
        w.byte(generation);
    };
    auto gnss = [](ib::Writer &w, quint32 time, quint8 accuracy, qint32 lat, qint32 lon, quint8 auth) {
        w.timeReal(time).byte(accuracy).odometer(quint32(lat) & 0xFFFFFF).odometer(quint32(lon) & 0xFFFFFF).byte(auth);
    };
    QByteArray block = hex("7632");
    block += array(0x06, 4, ib::Writer().timeReal(t + 1).data());
    block += array(0x05, 3, ib::Writer().odometer(0x010203).data());
    ib::Writer iw;
    iw.text(latin("Surname"), 36).text(latin("First"), 36);
    card(iw, 1, "DF00000000000001", 2);
    iw.datef(2030, 1, 2).timeReal(t + 2).odometer(3).byte(1).timeReal(t + 3).odometer(4);
    writeRegistration(iw, "PRV 5");
    iw.timeReal(t + 4).byte(1).byte(1); // previous withdrawal, previous VU generation, manual input
    QCOMPARE(iw.size(), 131);
    block += array(0x0D, 131, iw.data());
    block += array(0x01, 2, ib::Writer().word(0x9A5F).data());
    ib::Writer place;
    card(place, 1, "DF00000000000002", 2);
    place.timeReal(t + 5).byte(3).byte(6).byte(7).odometer(8);
    gnss(place, t + 6, 9, -1234, 5678, 1);
    QCOMPARE(place.size(), 41);
    block += array(0x1C, 41, place.data());
    ib::Writer ad;
    ad.timeReal(t + 7);
    card(ad, 1, "DF00000000000003", 2);
    card(ad, 1, "DF00000000000004", 1);
    gnss(ad, t + 8, 10, 11, -12, 0);
    ad.odometer(13);
    QCOMPARE(ad.size(), 57);
    block += array(0x16, 57, ad.data());
    block += array(0x09, 5, ib::Writer().timeReal(t + 9).byte(4).data());
    ib::Writer crossing;
    card(crossing, 1, "DF00000000000005", 2);
    card(crossing, 1, "DF00000000000006", 2);
    crossing.byte(14).byte(15);
    gnss(crossing, t + 10, 16, 17, 18, 1);
    crossing.odometer(19);
    QCOMPARE(crossing.size(), 55);
    block += array(0x22, 55, crossing.data());
    ib::Writer load;
    load.timeReal(t + 11).byte(3);
    card(load, 1, "DF00000000000007", 2);
    card(load, 1, "DF00000000000008", 2);
    gnss(load, t + 12, 20, 21, 22, 1);
    load.odometer(23);
    QCOMPARE(load.size(), 58);
    block += array(0x23, 58, load.data());
    block += array(0x08, 64, QByteArray(64, 'S'));

    ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(true, 1);
    DownloadDecoder d;
    int kinds = -1;
    QCOMPARE(d.decode(vu.blocks().mid(0, 2).join() + block, kinds), QString());
    QCOMPARE(d.gen2Activities.size(), 1);
    const Gen2VuActivities &a = d.gen2Activities.first();
    const auto at = [t](int n) { return ib::utcDateTime(t + quint32(n)); };
    QCOMPARE(a.dateOfDayDownloaded, at(1));
    QCOMPARE(a.odometerValueMidnight, quint32(0x010203));
    QCOMPARE(a.vuCardIWData.size(), 1);
    const Gen2VuCardIWRecord &r = a.vuCardIWData.first();
    QCOMPARE(r.cardHolderName.holderSurname, padded("Surname", 35));
    QCOMPARE(r.cardHolderName.holderFirstNames, padded("First", 35));
    QCOMPARE(r.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000001"));
    QCOMPARE(r.fullCardNumberAndGeneration.generation, quint8(2));
    QCOMPARE(r.cardExpiryDate, QDate(2030, 1, 2));
    QCOMPARE(r.cardInsertionTime, at(2));
    QCOMPARE(r.vehicleOdometerValueAtInsertion, quint32(3));
    QCOMPARE(r.cardSlotNumber, quint8(1));
    QCOMPARE(r.cardWithdrawalTime, at(3));
    QCOMPARE(r.vehicleOdometerValueAtWithdrawal, quint32(4));
    QCOMPARE(r.previousVehicleRegistration.vehicleRegistrationNumber, padded("PRV 5", 13));
    QCOMPARE(r.previousCardWithdrawalTime, at(4));
    QCOMPARE(r.previousVuGeneration, quint8(1));
    QCOMPARE(r.manualInputFlag, quint8(1));
    QCOMPARE(a.vuActivityDailyData.size(), 1);
    QCOMPARE(a.vuActivityDailyData.first().Time, QTime(10, 7)); // 0x9A5F: slot 1, driving, minute 607
    QCOMPARE(a.vuActivityDailyData.first().Activity, quint8(3));
    const Gen2VuPlaceDailyWorkPeriodRecord &p = a.vuPlaceDailyWorkPeriodData.first();
    QCOMPARE(p.fullCardNumberAndGeneration.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000002"));
    QCOMPARE(p.placeRecord.entryTime, at(5));
    QCOMPARE(p.placeRecord.entryTypeDailyWorkPeriod, quint8(3));
    QCOMPARE(p.placeRecord.dailyWorkPeriodCountry, quint8(6));
    QCOMPARE(p.placeRecord.dailyWorkPeriodRegion, quint8(7));
    QCOMPARE(p.placeRecord.vehicleOdometerValue, quint32(8));
    QCOMPARE(p.placeRecord.entryGNSSPlaceAuthRecord.timeStamp, at(6));
    QCOMPARE(p.placeRecord.entryGNSSPlaceAuthRecord.gnssAccuracy, quint8(9));
    QCOMPARE(p.placeRecord.entryGNSSPlaceAuthRecord.geoCoordinates.latitude, -1234);
    QCOMPARE(p.placeRecord.entryGNSSPlaceAuthRecord.geoCoordinates.longitude, 5678);
    QCOMPARE(p.placeRecord.entryGNSSPlaceAuthRecord.authenticationStatus, quint8(1));
    const Gen2VuGNSSADRecord &g = a.vuGNSSADData.first();
    QCOMPARE(g.timeStamp, at(7));
    QCOMPARE(g.cardNumberAndGenDriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000003"));
    QCOMPARE(g.cardNumberAndGenCodriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000004"));
    QCOMPARE(g.cardNumberAndGenCodriverSlot.generation, quint8(1));
    QCOMPARE(g.gnssPlaceRecord.timeStamp, at(8));
    QCOMPARE(g.gnssPlaceRecord.gnssAccuracy, quint8(10));
    QCOMPARE(g.gnssPlaceRecord.geoCoordinates.latitude, 11);
    QCOMPARE(g.gnssPlaceRecord.geoCoordinates.longitude, -12);
    QCOMPARE(g.vehicleOdometerValue, quint32(13));
    QCOMPARE(a.vuSpecificConditionData.first().entryTime, at(9));
    QCOMPARE(a.vuSpecificConditionData.first().SpecificConditionType, quint8(4));
    const Gen2VuBorderCrossingRecord &b = a.vuBorderCrossingData.first();
    QCOMPARE(b.cardNumberAndGenDriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000005"));
    QCOMPARE(b.cardNumberAndGenCodriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000006"));
    QCOMPARE(b.countryLeft, quint8(14));
    QCOMPARE(b.countryEntered, quint8(15));
    QCOMPARE(b.gnssPlaceAuthRecord.timeStamp, at(10));
    QCOMPARE(b.gnssPlaceAuthRecord.gnssAccuracy, quint8(16));
    QCOMPARE(b.gnssPlaceAuthRecord.geoCoordinates.latitude, 17);
    QCOMPARE(b.gnssPlaceAuthRecord.geoCoordinates.longitude, 18);
    QCOMPARE(b.vehicleOdometerValue, quint32(19));
    const Gen2VuLoadUnloadRecord &l = a.vuLoadUnloadData.first();
    QCOMPARE(l.timeStamp, at(11));
    QCOMPARE(l.operationType, quint8(3));
    QCOMPARE(l.cardNumberAndGenDriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000007"));
    QCOMPARE(l.cardNumberAndGenCodriverSlot.fullCardNumber.cardNumber.cardNumber, QStringLiteral("DF00000000000008"));
    QCOMPARE(l.gnssPlaceAuthRecord.timeStamp, at(12));
    QCOMPARE(l.gnssPlaceAuthRecord.gnssAccuracy, quint8(20));
    QCOMPARE(l.gnssPlaceAuthRecord.geoCoordinates.latitude, 21);
    QCOMPARE(l.gnssPlaceAuthRecord.geoCoordinates.longitude, 22);
    QCOMPARE(l.vehicleOdometerValue, quint32(23));
}

// ---------------------------------------------------------------------------------------------
// Reuse and robustness

void TestDdd::decoderReuse()
{
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, ib::sampleVuDownload(3).image(), 3).kinds, 2);
    QCOMPARE(d.activities.size(), 3);
    QCOMPARE(decodeImage(d, ib::sampleVuDownload(1, QDate(2024, 4, 1), 0).image(), 3).kinds, 2);
    QCOMPARE(d.activities.size(), 1);
    QCOMPARE(d.activities[0].timeReal, utc(ib::timeReal(2024, 4, 1)));
    QVERIFY(d.detailedSpeed.speedBlocks.isEmpty());

    // A card image decoded in card mode keeps the VU sections of the earlier image ...
    QCOMPARE(decodeImage(d, ib::compactDriverCard().image(), 1).kinds, 1);
    QVERIFY(!d.overview.absent);
    QCOMPARE(d.activities.size(), 1);
    QCOMPARE(d.cardFiles.size(), ib::compactDriverCard().elementaryFiles().size());
    QVERIFY(d.vuBlocks.isEmpty());
    // ... and in both modes the VU decoder runs and resets them.
    QCOMPARE(decodeImage(d, ib::compactDriverCard().image(), 3).kinds, 1);
    QVERIFY(d.overview.absent);
    QVERIFY(d.activities.isEmpty());
    QVERIFY(!d.cardIdentification.absent);
    // A VU image in both modes resets the card sections.
    QCOMPARE(decodeImage(d, overviewOnly(), 3).kinds, 2);
    QVERIFY(d.cardIdentification.absent);
    QVERIFY(d.driverActivityData.records.isEmpty());
    QVERIFY(d.eventsData.isEmpty());
    QVERIFY(d.cardFiles.isEmpty());

    // A failed split leaves the sections untouched.
    QCOMPARE(decodeImage(d, ib::sampleVuDownload(2).image(), 3).kinds, 2);
    const Decoded failed = decodeImage(d, hex("7606"), 3);
    QCOMPARE(failed.message, kUnknownBlock);
    QCOMPARE(failed.kinds, 0);
    QCOMPARE(d.activities.size(), 2);
    QVERIFY(!d.overview.absent);
}

// Raw bytes decoded from a QByteArray share its data: they stay valid after the image and the
// decoder are gone, a change to one changes nothing else, and an image of raw data
// (QByteArray::fromRawData) is copied, so that changing its buffer changes no decoded value
// (the sanitizer build runs this too).
void TestDdd::sharedRawBytes()
{
    const ib::VuDownload vu = ib::sampleVuDownload(2, QDate(2024, 3, 1), 1);
    const QByteArray expected = QByteArray(vu.detailedSpeed->speedBlocks.at(0).speedsPerSecond);
    QByteArray speeds;
    QByteArray overview;
    {
        QByteArray image = vu.image();
        DownloadDecoder d;
        QCOMPARE(decodeImage(d, image, 3).kinds, 2);
        speeds = d.detailedSpeed.speedBlocks.at(0).speedsPerSecond;
        overview = d.vuBlocks.at(0).data;
        QCOMPARE(speeds, expected);
        // Changing the image afterwards changes no decoded value.
        image.fill('\x55');
        QCOMPARE(d.detailedSpeed.speedBlocks.at(0).speedsPerSecond, expected);
        QCOMPARE(d.activities.size(), 2);
    }
    QCOMPARE(speeds, expected);
    QCOMPARE(overview.left(2), QByteArray(vu.image().mid(2, 2)));
    // A change to one copy leaves the other and the image's bytes alone.
    QByteArray changed = speeds;
    changed[0] = char(0xAB);
    changed.append("tail");
    QCOMPARE(speeds, expected);
    QCOMPARE(changed.size(), 64);

    QByteArray buffer = vu.image();
    DownloadDecoder raw;
    QCOMPARE(decodeImage(raw, QByteArray::fromRawData(buffer.constData(), buffer.size()), 3).kinds, 2);
    buffer.fill('\0');
    QCOMPARE(raw.detailedSpeed.speedBlocks.at(0).speedsPerSecond, expected);
    QCOMPARE(raw.overview.vuCertificate.signature, QByteArray(vu.image().mid(2 + 194, 128)));
}

// Every prefix of a complete image gives a message or a result, and never reads out of bounds
// (the sanitizer build runs this too).
void TestDdd::everyPrefix()
{
    ib::VuDownload vu = ib::sampleVuDownload(2);
    vu.detailedSpeed->speedBlocks = vu.detailedSpeed->speedBlocks.mid(0, 3);
    const QList<QPair<QByteArray, int>> images{{ib::compactDriverCard().image(), 1}, {vu.image(), 2}};
    for (const auto &[image, fullKinds] : images) {
        int successes = 0;
        for (qsizetype n = 0; n <= image.size(); ++n) {
            // A copy of exactly n bytes, so that reading past the prefix is caught.
            const QByteArray prefix(image.constData(), n);
            DownloadDecoder d;
            int kinds = -1;
            const QString message = d.decode(prefix.constData(), prefix.size(), kinds, 3);
            if (kinds == 0 && message.isEmpty())
                QFAIL(qPrintable(QStringLiteral("prefix %1: neither a message nor a result").arg(n)));
            QVERIFY(kinds >= 0 && kinds <= 3);
            // The length given is the end, even inside a longer buffer.
            DownloadDecoder inside;
            int insideKinds = -1;
            QCOMPARE(inside.decode(image.constData(), n, insideKinds, 3), message);
            QCOMPARE(insideKinds, kinds);
            if (kinds != 0)
                ++successes;
        }
        DownloadDecoder d;
        int kinds = -1;
        d.decode(image, kinds, 3);
        QCOMPARE(kinds, fullKinds);
        QVERIFY(successes >= 1);
    }
}

// Every byte of small images replaced by 0x00 and by 0xFF: no crash, a message or a result.
void TestDdd::everyByteCorrupted()
{
    ib::VuDownload vu = ib::sampleVuDownload(1);
    vu.detailedSpeed->speedBlocks = vu.detailedSpeed->speedBlocks.mid(0, 2);
    const QByteArray card = ib::compactDriverCard().image();
    for (const QByteArray &image : {card, vu.image()}) {
        for (qsizetype i = 0; i < image.size(); ++i) {
            for (char value : {'\0', '\xff'}) {
                QByteArray broken = image;
                broken[i] = value;
                DownloadDecoder d;
                int kinds = -1;
                const QString message = d.decode(broken, kinds, 3);
                if (kinds == 0 && message.isEmpty())
                    QFAIL(qPrintable(
                        QStringLiteral("byte %1 = %2: neither a message nor a result").arg(i).arg(uchar(value))));
            }
        }
    }
}

void TestDdd::dumpFields_data()
{
    // clang-format off
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // JSON text of the value

    const QString absent = QStringLiteral("{\"absent\":true}");
    const QString vuSections[] = {"overview", "eventsFaults", "detailedSpeed", "technicalData"};
    const QString cardSections[] = {"icc", "ic", "applicationIdentification", "cardIdentification",
                                    "driverCardHolderIdentification", "cardDownload", "drivingLicenceInfo",
                                    "eventsData", "faultsData", "driverActivityData", "vehiclesUsed", "places",
                                    "currentUsage", "controlActivityData", "specificConditions"};
    auto q = [](const QString &text) { return '"' + text + '"'; };

    // A good download has no message, also when it holds only one kind.
    QTest::newRow("card message") << "card" << "message" << q("");
    QTest::newRow("card kinds") << "card" << "kinds" << "1";
    QTest::newRow("card download time") << "card" << "cardDownload/lastCardDownload" << q("2024-02-29T00:00:00Z");
    QTest::newRow("card expiry time") << "card" << "cardIdentification/cardExpiryDate" << q("2014-12-31T00:00:00Z");
    QTest::newRow("card number whole text") << "card" << "cardIdentification/cardNumber/cardNumber"
                                            << q("D000000123456701");
    QTest::newRow("card number driver identification")
        << "card" << "cardIdentification/cardNumber/driverIdentification" << q("D0000001234567");
    QTest::newRow("holder surname untrimmed") << "card" << "driverCardHolderIdentification/cardHolderName/holderSurname"
                                              << q(spaces("Mustermann", 35));
    QTest::newRow("birth date") << "card" << "driverCardHolderIdentification/cardHolderBirthDate" << q("1975-03-28");
    QTest::newRow("licence number untrimmed") << "card" << "drivingLicenceInfo/drivingLicenceNumber"
                                              << q(spaces("B072RRE2I55", 16));
    QTest::newRow("third card event") << "card" << "eventsData/2/eventType" << "7";
    QTest::newRow("card event end") << "card" << "eventsData/2/eventEndTime" << q("2024-03-02T10:02:00Z");
    QTest::newRow("card fault registration") << "card" << "faultsData/1/faultVehicleRegistration/vehicleRegistrationNumber"
                                             << q(spaces("B-AB 1001", 13));
    QTest::newRow("second activity day") << "card" << "driverActivityData/records/1/activityRecordDate"
                                         << q("2024-03-02T00:00:00Z");
    QTest::newRow("activity presence counter") << "card" << "driverActivityData/records/1/activityDailyPresenceCounter"
                                               << "2";
    QTest::newRow("activity change") << "card" << "driverActivityData/records/0/activityChangeInfo/1"
                                     << "{\"Activity\":3,\"Crew\":0,\"Inserted\":true,\"Slot\":0,\"Time\":\"03:00\"}";
    QTest::newRow("vehicle used") << "card" << "vehiclesUsed/records/1/vehicleFirstUse" << q("2024-03-02T06:00:00Z");
    QTest::newRow("vehicle odometer") << "card" << "vehiclesUsed/records/1/vehicleOdometerEnd" << "100500";
    QTest::newRow("place") << "card" << "places/records/3/entryTime" << q("2024-03-02T18:00:00Z");
    QTest::newRow("current usage") << "card" << "currentUsage/sessionOpenTime" << q("2024-03-02T06:00:00Z");
    QTest::newRow("control card type") << "card" << "controlActivityData/controlCardNumber/cardType" << "3";
    QTest::newRow("specific condition") << "card" << "specificConditions/1"
                                        << "{\"SpecificConditionType\":2,\"entryTime\":\"2024-03-01T22:00:00Z\"}";
    QTest::newRow("card: no activities") << "card" << "activities" << "[]";
    for (const QString &section : vuSections)
        QTest::addRow("card: %s absent", qPrintable(section)) << "card" << section << absent;

    QTest::newRow("vu message") << "vu" << "message" << q("");
    QTest::newRow("vu kinds") << "vu" << "kinds" << "2";
    QTest::newRow("vu registration in code page 5")
        << "vu" << "overview/vehicleRegistrationIdentification/vehicleRegistrationNumber" << q(spaces("А 777 ВС 77", 13));
    QTest::newRow("certificate as lower-case hex")
        << "vu" << "overview/memberStateCertificate/certificationAuthorityReference"
        << q(QString::fromLatin1(ib::certificateBytes(3).mid(186).toHex()));
    QTest::newRow("download period") << "vu" << "overview/controls/0/downloadPeriodEndTime" << q("2024-03-02T23:59:59Z");
    QTest::newRow("second day") << "vu" << "activities/1/timeReal" << q("2024-03-02T00:00:00Z");
    QTest::newRow("card withdrawal") << "vu" << "activities/0/vuCardIWData/0/cardWithdrawalTime"
                                     << q("2024-03-01T18:00:00Z");
    QTest::newRow("driver name untrimmed") << "vu" << "activities/0/vuCardIWData/0/cardHolderName/holderFirstNames"
                                           << q(spaces("Max", 35));
    QTest::newRow("vu activity change time") << "vu" << "activities/0/vuActivityDailyData/2/Time" << q("06:15");
    QTest::newRow("empty co-driver slot") << "vu" << "eventsFaults/vuFaults/0/cardNumberCodriverSlotBegin/cardNumber/cardNumber"
                                          << q(QString(16, ' '));
    QTest::newRow("speeds as lower-case hex") << "vu" << "detailedSpeed/speedBlocks/0/speedsPerSecond"
                                              << q(QString::fromLatin1(ib::sampleSpeedDay(QDate(2024, 3, 1))[0]
                                                                           .speedsPerSecond.toHex()));
    QTest::newRow("speed block minute") << "vu" << "detailedSpeed/speedBlocks/1/speedBlockBeginDate"
                                        << q("2024-03-01T06:16:00Z");
    QTest::newRow("serial number text") << "vu" << "technicalData/vuIdentification/vuSerialNumber"
                                        << q("0001020304050607");
    QTest::newRow("calibration") << "vu" << "technicalData/vuCalibrations/1/nextCalibrationDate"
                                 << q("2023-06-01T00:00:00Z");
    for (const QString &section : cardSections)
        QTest::addRow("vu: %s absent", qPrintable(section)) << "vu" << section << absent;

    // Real downloads: not-set times and odometers as null, FF fillers blank,
    // the day of an Activities block beside its stamp, ISO-8859 code pages.
    const QString null = QStringLiteral("null");
    QTest::newRow("real card message") << "real-card" << "message" << q("");
    QTest::newRow("open vehicle slot kept") << "real-card" << "vehiclesUsed/records/2/vehicleFirstUse"
                                            << q("2024-03-02T19:03:11Z");
    QTest::newRow("open vehicle slot: last use") << "real-card" << "vehiclesUsed/records/2/vehicleLastUse" << null;
    QTest::newRow("open vehicle slot: end odometer") << "real-card" << "vehiclesUsed/records/2/vehicleOdometerEnd" << null;
    QTest::newRow("open vehicle slot: begin odometer") << "real-card" << "vehiclesUsed/records/2/vehicleOdometerBegin"
                                                       << "100800";
    QTest::newRow("code page 13 surname") << "real-card" << "driverCardHolderIdentification/cardHolderName/holderSurname"
                                          << q(spaces("ŠUKŪNA", 35));
    QTest::newRow("FF registration is blank") << "real-card" << "eventsData/0/eventVehicleRegistration"
                                              << "{\"vehicleRegistrationNation\":255,\"vehicleRegistrationNumber\":\"" + QString(13, ' ') + "\"}";
    QTest::newRow("open event kept") << "real-card" << "eventsData/1/eventBeginTime" << q("2024-03-01T08:00:00Z");
    QTest::newRow("open event: end") << "real-card" << "eventsData/1/eventEndTime" << null;
    QTest::newRow("undated day: date") << "undated-day-card" << "driverActivityData/records/0/activityRecordDate"
                                       << null;
    QTest::newRow("undated day: said") << "undated-day-card" << "driverActivityData/records/0/note"
                                       << q("Дата записи не задана: запись и её изменения деятельности не загружаются");
    QTest::newRow("real vu message") << "real-vu" << "message" << q("");
    QTest::newRow("day stamped 23:59:59") << "real-vu" << "activities/0/timeReal" << q("2024-03-01T23:59:59Z");
    QTest::newRow("its day") << "real-vu" << "activities/0/day" << q("2024-03-01");
    QTest::newRow("day stamped with the download time") << "real-vu" << "activities/1/timeReal"
                                                        << q("2024-03-02T10:41:17Z");
    QTest::newRow("the download day") << "real-vu" << "activities/1/day" << q("2024-03-02");
    QTest::newRow("midnight odometer not set") << "real-vu" << "activities/0/odometerValueMidnight" << null;
    QTest::newRow("still inserted: withdrawal") << "real-vu" << "activities/1/vuCardIWData/1/cardWithdrawalTime" << null;
    QTest::newRow("still inserted: withdrawal odometer")
        << "real-vu" << "activities/1/vuCardIWData/1/vehicleOdometerValueAtWithdrawal" << null;
    QTest::newRow("insertion seconds") << "real-vu" << "activities/1/vuCardIWData/1/cardInsertionTime"
                                       << q("2024-03-02T07:12:05Z");
    QTest::newRow("code page 10 surname") << "real-vu" << "activities/1/vuCardIWData/1/cardHolderName/holderSurname"
                                          << q(spaces("ŠĢ", 35));
    QTest::newRow("previous withdrawal not set") << "real-vu" << "activities/0/vuCardIWData/1/previousCardWithdrawalTime"
                                                 << null;
    QTest::newRow("FF previous registration") << "real-vu"
                                              << "activities/0/vuCardIWData/0/previousVehicleRegistration/vehicleRegistrationNumber"
                                              << q(QString(13, ' '));
    QTest::newRow("FF card number") << "real-vu" << "activities/0/vuCardIWData/1/fullCardNumber"
                                    << "{\"cardIssuingMemberState\":255,\"cardNumber\":{\"cardConsecutiveIndex\":\" \","
                                       "\"cardNumber\":\"" + QString(16, ' ') + "\",\"cardRenewalIndex\":\" \","
                                       "\"cardReplacementIndex\":\" \",\"driverIdentification\":\"" + QString(14, ' ') +
                                       "\",\"ownerIdentification\":\"" + QString(13, ' ') + "\"},\"cardType\":255}";
    QTest::newRow("FF holder name") << "real-vu" << "activities/0/vuCardIWData/1/cardHolderName/holderSurname"
                                    << q(QString(35, ' '));
    QTest::newRow("FF co-driver card") << "real-vu"
                                       << "eventsFaults/vuEvents/0/cardNumberCodriverSlotBegin/cardNumber/cardNumber"
                                       << q(QString(16, ' '));
    QTest::newRow("open company lock") << "real-vu" << "overview/companyLocks/0/lockOutTime" << null;
    QTest::newRow("last overspeed control not set") << "real-vu" << "eventsFaults/lastOverspeedControlTime" << null;
    QTest::newRow("calibration without a new time") << "real-vu" << "technicalData/vuCalibrations/0/newTimeValue" << null;
    QTest::newRow("its old time") << "real-vu" << "technicalData/vuCalibrations/0/oldTimeValue"
                                  << q("2019-06-01T10:00:00Z");

    // Second-generation and version 2 vehicle units: kinds 2 | 8, the sections under "gen2".
    QTest::newRow("v2 vu message") << "v2-vu" << "message" << q("");
    QTest::newRow("v2 vu kinds") << "v2-vu" << "kinds" << "10";
    QTest::newRow("gen2 vu kinds") << "gen2-vu" << "kinds" << "10";
    QTest::newRow("v2 vu: first-generation overview absent") << "v2-vu" << "overview" << absent;
    QTest::newRow("v2 interface version") << "v2-vu" << "gen2/vuInterfaceVersion"
                                          << "{\"absent\":false,\"generation\":2,\"version\":2}";
    QTest::newRow("gen2 without interface version") << "gen2-vu" << "gen2/vuInterfaceVersion" << absent;
    QTest::newRow("v2 registration") << "v2-vu" << "gen2/vuOverview/vehicleRegistrationIdentification"
                                     << "{\"vehicleRegistrationNation\":13,\"vehicleRegistrationNumber\":\"" + spaces("B-XY 2024", 13) + "\"}";
    QTest::newRow("gen2 overview TREP") << "gen2-vu" << "gen2/vuOverview/trep" << "33";
    QTest::newRow("v2 day stamp") << "v2-vu" << "gen2/vuActivities/0/dateOfDayDownloaded" << q("2025-03-22T23:59:59Z");
    QTest::newRow("v2 its day") << "v2-vu" << "gen2/vuActivities/0/day" << q("2025-03-22");
    QTest::newRow("v2 crew card") << "v2-vu" << "gen2/vuActivities/3/vuCardIWData/1/fullCardNumberAndGeneration"
                                  << "{\"cardIssuingMemberState\":13,\"cardNumber\":\"DF00000765432100\",\"cardType\":1,\"generation\":2}";
    QTest::newRow("v2 GNSS place") << "v2-vu" << "gen2/vuActivities/3/vuGNSSADData/1/gnssPlaceRecord"
                                   << "{\"authenticationStatus\":1,\"gnssAccuracy\":25,\"latitude\":50480,\"longitude\":14010,"
                                      "\"position\":\"50°48,0′ с.ш. 14°01,0′ в.д.\",\"timeStamp\":\"2025-03-25T15:05:00Z\"}";
    QTest::newRow("gen2 GNSS place without authentication")
        << "gen2-vu" << "gen2/vuActivities/3/vuGNSSADData/1/gnssPlaceRecord/authenticationStatus" << null;
    QTest::newRow("v2 border crossing") << "v2-vu" << "gen2/vuActivities/3/vuBorderCrossingData/0/countryEntered" << "26";
    QTest::newRow("v2 unloading") << "v2-vu" << "gen2/vuActivities/3/vuLoadUnloadData/0/operationType" << "2";
    QTest::newRow("gen2 has no border crossings") << "gen2-vu" << "gen2/vuActivities/3/vuBorderCrossingData" << null;
    QTest::newRow("v2 speeds as lower-case hex") << "v2-vu" << "gen2/vuDetailedSpeed/speedBlocks/0/speedsPerSecond"
                                                 << q(QString::fromLatin1(ib::realShapedGen2VuDownload(true, 7).speedBlocks[0]
                                                                              .speedsPerSecond.toHex()));
    QTest::newRow("v2 calibration speed") << "v2-vu" << "gen2/vuTechnicalData/vuCalibrations/0/authorisedSpeed" << "90";
    QTest::newRow("v2 calibration seals") << "v2-vu" << "gen2/vuTechnicalData/vuCalibrations/0/sealDataVu/4/equipmentType"
                                          << "5";
    QTest::newRow("v2 signed ranges") << "v2-vu" << "gen2/vuSignedBlocks/0/trep" << "49";
    QTest::newRow("v2 signature kept") << "v2-vu" << "gen2/vuSignedBlocks/0/signature"
                                       << q(QString::fromLatin1(ib::signatureBytes(40).repeated(2).left(69).toHex()));
    // The overview's signature leaves out its two certificate arrays (5 + 205 bytes each).
    QTest::newRow("v2 overview signed range") << "v2-vu" << "gen2/vuSignedBlocks/0/signedRanges/0/0"
                                              << QString::number(6 + 2 * 210);
    QTest::newRow("first-generation vu: gen2 overview absent") << "vu" << "gen2/vuOverview" << absent;
    QTest::newRow("first-generation vu: no gen2 days") << "vu" << "gen2/vuActivities" << "[]";

    // A truncated copy shows what it holds, with the reason it is not whole.
    QTest::newRow("truncated card message") << "truncated-card" << "message"
                                            << q("Файл выгрузки неполный: он обрывается внутри блока 0x0504.");
    QTest::newRow("truncated card kinds") << "truncated-card" << "kinds" << "1";
    QTest::newRow("truncated card identification") << "truncated-card" << "cardIdentification/cardNumber/cardNumber"
                                                   << q("D000000123456701");
    QTest::newRow("truncated card: no vehicles") << "truncated-card" << "vehiclesUsed" << absent;
    QTest::newRow("truncated gen2 card message") << "truncated-gen2-card" << "message"
                                                 << q("Файл выгрузки неполный: он обрывается внутри блока 0x0504.");
    QTest::newRow("truncated gen2 card kinds") << "truncated-gen2-card" << "kinds" << "5";
    QTest::newRow("truncated gen2 card: first generation kept")
        << "truncated-gen2-card" << "vehiclesUsed/absent" << "false";
    QTest::newRow("truncated gen2 card: gen2 identification")
        << "truncated-gen2-card" << "gen2/cardIdentification/cardNumber/cardNumber" << q("D000000123456701");
    QTest::newRow("truncated vu message") << "truncated-vu" << "message"
                                          << q("Файл выгрузки неполный: он обрывается внутри блока БУ 0x05.");
    QTest::newRow("truncated v2 vu message") << "truncated-v2-vu" << "message"
                                             << q("Файл выгрузки неполный: он обрывается внутри блока БУ 0x35.");
    QTest::newRow("truncated v2 vu kinds") << "truncated-v2-vu" << "kinds" << "0";

    QTest::newRow("empty file message") << "empty" << "message" << q("Нет данных.");
    QTest::newRow("empty file kinds") << "empty" << "kinds" << "0";
    QTest::newRow("empty file: overview absent") << "empty" << "overview" << absent;
    QTest::newRow("missing file message") << "missing" << "message" << q("Не удалось открыть файл");
    QTest::newRow("missing file: card absent") << "missing" << "icc" << absent;
    QTest::newRow("no download") << "lone-header" << "message" << q("Файл не является выгрузкой тахографа");
    // A damaged copy shows what was read, and where the bytes that are no block start.
    const qsizetype overviewSize = ib::sampleVuDownload(2).blocks().at(0).size();
    QTest::newRow("damaged: message") << "damaged-vu" << "message"
        << q(QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком выгрузки "
                            "(не прочитано байт: %2).").arg(overviewSize).arg(dumpImage("damaged-vu").size() - overviewSize));
    QTest::newRow("damaged: overview read") << "damaged-vu" << "overview/vehicleRegistrationIdentification/vehicleRegistrationNation" << "13";
    QTest::newRow("damaged: activities not read") << "damaged-vu" << "activities" << "[]";
    QTest::newRow("zero padding: message") << "zero-padded-card" << "message"
        << q(QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком выгрузки "
                            "(не прочитано байт: 100).").arg(ib::sampleDriverCard(2).image().size()));
    QTest::newRow("zero padding: card read") << "zero-padded-card" << "cardIdentification/cardNumber/cardNumber"
                                             << q("D000000123456701");
    // clang-format on
}

// The decoded fields under their data-element names, times in UTC also when the machine's
// zone is not, texts untrimmed, byte strings in lower-case hex, sections not decoded as absent.
void TestDdd::dumpFields()
{
    QFETCH(QString, image);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const DumpRun run = runDump(dir, {image});
    QCOMPARE(run.lines.size(), 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.lines[0], &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("file").toString(), dir.filePath(image + ".ddd"));
    const QJsonDocument want = QJsonDocument::fromJson(("[" + expected + "]").toUtf8());
    QVERIFY2(want.isArray(), qPrintable(expected));
    QCOMPARE(jsonAt(doc.object(), path), want.array().at(0));
}

void TestDdd::dumpFiles_data()
{
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("failed"); // images reported on standard error, in order

    QTest::newRow("card and vu") << QStringList{"card", "vu"} << 0 << QStringList{};
    QTest::newRow("one file fails") << QStringList{"card", "empty", "vu"} << 1 << QStringList{"empty"};
    QTest::newRow("missing file") << QStringList{"missing"} << 1 << QStringList{"missing"};
    QTest::newRow("all fail") << QStringList{"lone-header", "missing"} << 1 << QStringList{"lone-header", "missing"};
    QTest::newRow("truncated copies") << QStringList{"truncated-card", "vu", "truncated-vu", "truncated-v2-vu"} << 1
                                      << QStringList{"truncated-card", "truncated-vu", "truncated-v2-vu"};
    QTest::newRow("damaged copies") << QStringList{"damaged-vu", "card", "zero-padded-card"} << 1
                                    << QStringList{"damaged-vu", "zero-padded-card"};
}

// One line per file in the order given, starting with file, message and kinds; the exit status
// and standard error tell which files did not decode as any kind or are truncated copies.
void TestDdd::dumpFiles()
{
    QFETCH(QStringList, images);
    QFETCH(int, exitCode);
    QFETCH(QStringList, failed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const DumpRun run = runDump(dir, images);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.lines.size(), images.size());
    for (int i = 0; i < images.size(); ++i) {
        const QString path = dir.filePath(images[i] + ".ddd");
        const QString head = QString::fromUtf8(run.lines[i].left(run.lines[i].indexOf(",\"icc\"")));
        const QJsonObject o = QJsonDocument::fromJson(run.lines[i]).object();
        QCOMPARE(head, QStringLiteral("{\"file\":\"%1\",\"message\":\"%2\",\"kinds\":%3")
                           .arg(path, o.value("message").toString())
                           .arg(o.value("kinds").toInt()));
    }
    QString expectedErrors;
    for (const QString &name : failed) {
        const QJsonObject o = QJsonDocument::fromJson(run.lines[images.indexOf(name)]).object();
        expectedErrors += dir.filePath(name + ".ddd") + ": " + o.value("message").toString() + '\n';
    }
    QCOMPARE(run.errors, expectedErrors);
}

QTEST_GUILESS_MAIN(TestDdd)

#include "tst_ddd.moc"
