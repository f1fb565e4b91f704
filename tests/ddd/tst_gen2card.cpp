// Tests of second-generation driver card decoding: the shared Gen2 value types and their
// readers, and the Gen2 / version 2 card application. Every fixture is built in code.

#include "downloaddecoder.h"
#include "gen2cardbuilder.h"
#include "gen2types.h"
#include "imagebuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace ib = imagebuilder;

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

} // namespace

class TestGen2Card : public QObject
{
    Q_OBJECT

private slots:
    void geoCoordinates_data();
    void geoCoordinates();
    void gen2Readers_data();
    void gen2Readers();

    void splitting_data();
    void splitting();
    void gen1PartUnchanged_data();
    void gen1PartUnchanged();
    void gen2Sections();
    void version2Sections();
    void realShaped_data();
    void realShaped();
    void cyclicFiles_data();
    void cyclicFiles();
    void oversizedRecords_data();
    void oversizedRecords();
    void shortFiles();
    void everyPrefix();
    void everyByteCorrupted();

    void dump_data();
    void dump();
};

void TestGen2Card::geoCoordinates_data()
{
    QTest::addColumn<QByteArray>("bytes"); // latitude, longitude: 3 bytes each
    QTest::addColumn<int>("latitude");
    QTest::addColumn<int>("longitude");
    QTest::addColumn<double>("latDegrees");
    QTest::addColumn<double>("lonDegrees");
    QTest::addColumn<QString>("text");

    // 54 deg 43.2 min N = 54432 = 0x00D4A0; 25 deg 17.6 min E = 25176 = 0x006258.
    QTest::newRow("north east") << hex("00D4A0006258") << 54432 << 25176 << 54.72 << 25.0 + 17.6 / 60
                                << QStringLiteral("54°43,2′ с.ш. 25°17,6′ в.д.");
    // -54432 = 0xFF2B60, -25176 = 0xFF9DA8: the sign comes first, then degrees and minutes.
    QTest::newRow("south west") << hex("FF2B60FF9DA8") << -54432 << -25176 << -54.72 << -(25.0 + 17.6 / 60)
                                << QStringLiteral("54°43,2′ ю.ш. 25°17,6′ з.д.");
    // Less than one degree west: -0 deg 30.5 min = -305 = 0xFFFECF, still west.
    QTest::newRow("under one degree west")
        << hex("000000FFFECF") << 0 << -305 << 0.0 << -30.5 / 60 << QStringLiteral("0°00,0′ с.ш. 0°30,5′ з.д.");
    // 9 deg 05.0 min N (9050), 179 deg 59.9 min W (-179599 = 0xFD4271).
    QTest::newRow("minutes padded, date line") << hex("00235AFD4271") << 9050 << -179599 << 9.0 + 5.0 / 60
                                               << -(179.0 + 59.9 / 60) << QStringLiteral("9°05,0′ с.ш. 179°59,9′ з.д.");
    QTest::newRow("poles and date line") << hex("FEA07002BF20") << -90000 << 180000 << -90.0 << 180.0
                                         << QStringLiteral("90°00,0′ ю.ш. 180°00,0′ в.д.");
    // 0x7FFFFF and the out-of-range values 90001 / 180001 are unknown positions.
    QTest::newRow("unknown 7FFFFF") << hex("7FFFFF7FFFFF") << 0x7FFFFF << 0x7FFFFF << 0.0 << 0.0 << QString();
    QTest::newRow("unknown 90001 180001") << hex("015F9102BF21") << 90001 << 180001 << 0.0 << 0.0 << QString();
    QTest::newRow("whole degrees") << hex("00D6D8006258") << 55000 << 25176 << 55.0 << 25.0 + 17.6 / 60
                                   << QStringLiteral("55°00,0′ с.ш. 25°17,6′ в.д.");
    // Minutes of 60 or more are no position; the other value is still shown.
    QTest::newRow("latitude minutes 60") << hex("00D548006258") << 54600 << 25176 << 0.0 << 25.0 + 17.6 / 60
                                         << QStringLiteral("? 25°17,6′ в.д.");
    QTest::newRow("short data") << hex("00D4A0") << 54432 << 0 << 54.72 << 0.0
                                << QStringLiteral("54°43,2′ с.ш. 0°00,0′ в.д.");
}

void TestGen2Card::geoCoordinates()
{
    QFETCH(QByteArray, bytes);
    ByteReader r(bytes);
    const GeoCoordinates c = readGeoCoordinates(r);
    QTEST(int(c.latitude), "latitude");
    QTEST(int(c.longitude), "longitude");
    QFETCH(double, latDegrees);
    QFETCH(double, lonDegrees);
    QVERIFY2(std::abs(c.latitudeDegrees() - latDegrees) < 1e-9, qPrintable(QString::number(c.latitudeDegrees())));
    QVERIFY2(std::abs(c.longitudeDegrees() - lonDegrees) < 1e-9, qPrintable(QString::number(c.longitudeDegrees())));
    QTEST(formatGeoCoordinates(c), "text");
    QCOMPARE(r.pos(), r.size());
}

void TestGen2Card::gen2Readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("length"); // bytes the reader takes

    // 2024-03-05 12:00:00 UTC = 0x65E70940.
    QTest::newRow("gnss place") << "gnssPlace"
                                << hex("65E70940"
                                       "0F"
                                       "00D4A0FF9DA8")
                                << "2024-03-05T12:00:00Z 15 54432 -25176" << 11;
    QTest::newRow("gnss place unset") << "gnssPlace"
                                      << hex("FFFFFFFF"
                                             "00"
                                             "7FFFFF7FFFFF")
                                      << "null 0 8388607 8388607" << 11;
    QTest::newRow("gnss place auth") << "gnssPlaceAuth"
                                     << hex("65E70940"
                                            "0F"
                                            "00D4A0006258"
                                            "01")
                                     << "2024-03-05T12:00:00Z 15 54432 25176 auth 1" << 12;
    QTest::newRow("card number and generation") << "cardGen" << QByteArray(hex("010D") + "D000000000000101" + hex("02"))
                                                << "1 13 [D000000000000101] gen 2" << 19;
    QTest::newRow("vin") << "vin" << QByteArray("WDB9340321L123456") << "[WDB9340321L123456]" << 17;
    QTest::newRow("vin blank padded") << "vin" << QByteArray("VF1ABC  ") + QByteArray(9, ' ') << "[VF1ABC]" << 17;
    QTest::newRow("vin unset FF") << "vin" << QByteArray(17, char(0xFF)) << "[]" << 17;
    QTest::newRow("vin unset 00") << "vin" << QByteArray(17, '\0') << "[]" << 17;
    QTest::newRow("gen2 place") << "gen2Place"
                                << hex("65E70940"
                                       "04"
                                       "11"
                                       "02"
                                       "0186A0"
                                       "65E70941"
                                       "05"
                                       "00D4A0006258")
                                << "2024-03-05T12:00:00Z 4 17 2 100000 | 2024-03-05T12:00:01Z 5 54432 25176" << 21;
    QTest::newRow("place auth") << "placeAuth"
                                << hex("65E70940"
                                       "01"
                                       "11"
                                       "00"
                                       "0186A0"
                                       "65E70941"
                                       "05"
                                       "00D4A0006258"
                                       "01")
                                << "2024-03-05T12:00:00Z 1 17 0 100000 | 2024-03-05T12:00:01Z 5 54432 25176 auth 1"
                                << 22;
    QTest::newRow("border crossing") << "border"
                                     << hex("0D"
                                            "11"
                                            "65E70940"
                                            "03"
                                            "00D4A0006258"
                                            "00"
                                            "0186A0")
                                     << "13 17 2024-03-05T12:00:00Z 3 54432 25176 auth 0 100000" << 17;
    QTest::newRow("load unload") << "loadUnload"
                                 << hex("65E70940"
                                        "02"
                                        "65E70940"
                                        "03"
                                        "FF2B60FF9DA8"
                                        "01"
                                        "FFFFFF")
                                 << "2024-03-05T12:00:00Z 2 2024-03-05T12:00:00Z 3 -54432 -25176 auth 1 16777215" << 20;
    QTest::newRow("load type") << "loadType"
                               << hex("65E70940"
                                      "02")
                               << "2024-03-05T12:00:00Z 2" << 5;
    QTest::newRow("gnss accumulated driving")
        << "gnssAd"
        << hex("65E70940"
               "65E7093F"
               "0A"
               "00D4A0006258"
               "0186A0")
        << "2024-03-05T12:00:00Z 2024-03-05T11:59:59Z 10 54432 25176 100000" << 18;
    QTest::newRow("gnss accumulated driving short") << "gnssAd"
                                                    << hex("65E70940"
                                                           "65E7093F")
                                                    << "2024-03-05T12:00:00Z 2024-03-05T11:59:59Z 0 0 0 0" << 18;
    QTest::newRow("signed 24 min") << "signed24" << hex("800000") << "-8388608" << 3;
    QTest::newRow("signed 24 minus one") << "signed24" << hex("FFFFFF") << "-1" << 3;
}

namespace {

QString timeText(const QDateTime &t)
{
    return t.isNull() ? QStringLiteral("null") : t.toUTC().toString(Qt::ISODate);
}

QString gnssText(const GNSSPlaceRecord &g)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(timeText(g.timeStamp))
        .arg(g.gnssAccuracy)
        .arg(g.geoCoordinates.latitude)
        .arg(g.geoCoordinates.longitude);
}

QString gnssAuthText(const GNSSPlaceAuthRecord &g)
{
    return gnssText(g) + QStringLiteral(" auth %1").arg(g.authenticationStatus);
}

QString placeText(const PlaceRecord &p)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(timeText(p.entryTime))
        .arg(p.entryTypeDailyWorkPeriod)
        .arg(p.dailyWorkPeriodCountry)
        .arg(p.dailyWorkPeriodRegion)
        .arg(p.vehicleOdometerValue);
}

QString readGen2As(ByteReader &r, const QString &reader)
{
    if (reader == "gnssPlace")
        return gnssText(readGnssPlaceRecord(r));
    if (reader == "gnssPlaceAuth")
        return gnssAuthText(readGnssPlaceAuthRecord(r));
    if (reader == "cardGen") {
        const FullCardNumberAndGeneration f = readFullCardNumberAndGeneration(r);
        return QStringLiteral("%1 %2 [%3] gen %4")
            .arg(f.fullCardNumber.cardType)
            .arg(f.fullCardNumber.cardIssuingMemberState)
            .arg(f.fullCardNumber.cardNumber.cardNumber)
            .arg(f.generation);
    }
    if (reader == "vin")
        return '[' + readVehicleIdentificationNumber(r) + ']';
    if (reader == "gen2Place") {
        const Gen2PlaceRecord p = readGen2PlaceRecord(r);
        return placeText(p) + " | " + gnssText(p.entryGNSSPlaceRecord);
    }
    if (reader == "placeAuth") {
        const PlaceAuthRecord p = readPlaceAuthRecord(r);
        return placeText(p) + " | " + gnssAuthText(p.entryGNSSPlaceAuthRecord);
    }
    if (reader == "border") {
        const BorderCrossingRecord b = readBorderCrossingRecord(r);
        return QStringLiteral("%1 %2 %3 %4")
            .arg(b.countryLeft)
            .arg(b.countryEntered)
            .arg(gnssAuthText(b.gnssPlaceAuthRecord))
            .arg(b.vehicleOdometerValue);
    }
    if (reader == "loadUnload") {
        const LoadUnloadRecord l = readCardLoadUnloadRecord(r);
        return QStringLiteral("%1 %2 %3 %4")
            .arg(timeText(l.timeStamp))
            .arg(l.operationType)
            .arg(gnssAuthText(l.gnssPlaceAuthRecord))
            .arg(l.vehicleOdometerValue);
    }
    if (reader == "loadType") {
        const LoadTypeEntryRecord l = readCardLoadTypeEntryRecord(r);
        return QStringLiteral("%1 %2").arg(timeText(l.timeStamp)).arg(l.loadTypeEntered);
    }
    if (reader == "gnssAd") {
        const GNSSAccumulatedDrivingRecord g = readGnssAccumulatedDrivingRecord(r);
        return QStringLiteral("%1 %2 %3")
            .arg(timeText(g.timeStamp), gnssText(g.gnssPlaceRecord))
            .arg(g.vehicleOdometerValue);
    }
    if (reader == "signed24")
        return QString::number(readSigned24(r));
    return QStringLiteral("unknown reader ") + reader;
}

} // namespace

void TestGen2Card::gen2Readers()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    // A complete record is followed by a marker byte: the reader takes exactly its bytes.
    // A short one ends the buffer: the missing fields read as zero.
    const bool complete = bytes.size() >= length;
    const QByteArray data = complete ? bytes + hex("A5") : bytes;
    ByteReader r(data);
    QTEST(readGen2As(r, reader), "expected");
    QCOMPARE(r.pos(), qint64(complete ? length : bytes.size()));
    if (complete)
        QCOMPARE(r.readByte(), quint8(0xA5));
}

// ---------------------------------------------------------------------------------------------
// The second-generation application

namespace {

const QString kNoCaCertificate = QStringLiteral("На карте отсутствует блок EF CA_Certificate.");
const QString kNoCardCertificate = QStringLiteral("На карте отсутствует блок EF Card_Certificate.");
const QString kNoIcc = QStringLiteral("На карте отсутствует блок EF ICC.");
const QString kNoIc = QStringLiteral("На карте отсутствует блок EF IC.");
const QString kUnknownBlock = QStringLiteral("Неизвестный блок БУ.");
const QString kNoApplicationId = QStringLiteral("Отсутствует блок EF_Application_Identification");

QString unsignedFile(const char *hexId)
{
    return QStringLiteral("На карте блок 0x%1 не имеет подписи или она некорректная").arg(QLatin1String(hexId));
}

QDateTime utc(quint32 t)
{
    return ib::utcDateTime(t);
}

QString t(const QDateTime &d)
{
    return d.isValid() ? d.toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}

QString registrationText(const VehicleRegistrationIdentification &v)
{
    return QStringLiteral("%1/%2").arg(v.vehicleRegistrationNation).arg(v.vehicleRegistrationNumber.trimmed());
}

// Every first-generation card section as one text, to compare two decodes.
QString gen1Digest(const DownloadDecoder &d)
{
    QStringList out;
    out << QStringLiteral("icc %1 %2 %3").arg(d.icc.absent).arg(d.icc.cardApprovalNumber).arg(d.icc.icIdentifier);
    out << QStringLiteral("ic %1 %2").arg(d.ic.absent).arg(d.ic.icSerialNumber);
    const DriverCardApplicationIdentification &a = d.applicationIdentification;
    out << QStringLiteral("app %1 %2 %3 %4 %5 %6")
               .arg(a.absent)
               .arg(a.noOfEventsPerType)
               .arg(a.noOfFaultsPerType)
               .arg(a.activityStructureLength)
               .arg(a.noOfCardVehicleRecords)
               .arg(a.noOfCardPlaceRecords);
    out << QStringLiteral("id %1 %2 %3 %4 %5")
               .arg(d.cardIdentification.absent)
               .arg(d.cardIdentification.cardNumber.cardNumber, t(d.cardIdentification.cardExpiryDate),
                    d.driverCardHolderIdentification.cardHolderName.holderSurname.trimmed(),
                    d.driverCardHolderIdentification.cardHolderBirthDate.toString(Qt::ISODate));
    out << QStringLiteral("download %1 %2").arg(d.cardDownload.absent).arg(t(d.cardDownload.lastCardDownload));
    out << QStringLiteral("licence %1 %2")
               .arg(d.drivingLicenceInfo.absent)
               .arg(d.drivingLicenceInfo.drivingLicenceNumber);
    out << QStringLiteral("events %1").arg(d.eventsData.absent);
    for (const CardEventRecord &e : d.eventsData)
        out << QStringLiteral(" e %1 %2 %3 %4")
                   .arg(e.eventType)
                   .arg(t(e.eventBeginTime), t(e.eventEndTime), registrationText(e.eventVehicleRegistration));
    out << QStringLiteral("faults %1").arg(d.faultsData.absent);
    for (const CardFaultRecord &f : d.faultsData)
        out << QStringLiteral(" f %1 %2 %3").arg(f.faultType).arg(t(f.faultBeginTime), t(f.faultEndTime));
    out << QStringLiteral("activity %1 %2 %3")
               .arg(d.driverActivityData.absent)
               .arg(d.driverActivityData.activityPointerOldestDayRecord)
               .arg(d.driverActivityData.activityPointerNewestRecord);
    for (const ActivityDailyRecord &r : d.driverActivityData.records) {
        QString line = QStringLiteral(" day %1 %2 %3:")
                           .arg(t(r.activityRecordDate))
                           .arg(r.activityDailyPresenceCounter)
                           .arg(r.activityDayDistance);
        for (const ActivityChangeInfo &c : r.activityChangeInfo)
            line += QStringLiteral(" %1%2%3%4@%5")
                        .arg(c.Slot)
                        .arg(c.Crew)
                        .arg(c.Inserted)
                        .arg(c.Activity)
                        .arg(c.Time.toString(QStringLiteral("HHmm")));
        out << line;
    }
    out << QStringLiteral("vehicles %1 %2").arg(d.vehiclesUsed.absent).arg(d.vehiclesUsed.vehiclePointerNewestRecord);
    for (const CardVehicleRecord &v : d.vehiclesUsed.records)
        out << QStringLiteral(" v %1 %2 %3 %4 %5")
                   .arg(t(v.vehicleFirstUse), t(v.vehicleLastUse))
                   .arg(v.vehicleOdometerBegin)
                   .arg(v.vehicleOdometerEnd)
                   .arg(registrationText(v.vehicleRegistration));
    out << QStringLiteral("places %1 %2").arg(d.places.absent).arg(d.places.placePointerNewestRecord);
    for (const PlaceRecord &p : d.places.records)
        out << QStringLiteral(" p %1 %2 %3 %4")
                   .arg(t(p.entryTime))
                   .arg(p.entryTypeDailyWorkPeriod)
                   .arg(p.dailyWorkPeriodCountry)
                   .arg(p.vehicleOdometerValue);
    out << QStringLiteral("usage %1 %2").arg(d.currentUsage.absent).arg(t(d.currentUsage.sessionOpenTime));
    out << QStringLiteral("control %1 %2").arg(d.controlActivityData.absent).arg(t(d.controlActivityData.controlTime));
    out << QStringLiteral("conditions %1").arg(d.specificConditions.absent);
    for (const SpecificConditionRecord &c : d.specificConditions)
        out << QStringLiteral(" c %1 %2").arg(t(c.entryTime)).arg(c.SpecificConditionType);
    return out.join('\n');
}

struct Decoded
{
    QString message;
    int kinds = -1;
};

Decoded decodeImage(DownloadDecoder &d, const QByteArray &image, int mode = 3)
{
    Decoded r;
    r.message = d.decode(image, r.kinds, mode);
    return r;
}

constexpr int kCard = DownloadDecoder::DecodeCard;
constexpr int kGen2 = DownloadDecoder::DecodeCard | DownloadDecoder::DecodeGen2Card;

QList<quint16> fileIds(const QList<CardFileBlock> &files)
{
    QList<quint16> ids;
    for (const CardFileBlock &f : files)
        ids.append(f.fileId);
    return ids;
}

} // namespace

void TestGen2Card::splitting_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kinds");

    const ib::Gen2DriverCard card = ib::sampleGen2DriverCard(2);
    QTest::newRow("gen1 and gen2 parts") << card.image() << QString() << kGen2;
    ib::Gen2DriverCard v2 = ib::sampleGen2DriverCard(2, true);
    QTest::newRow("version 2") << v2.image() << QString() << kGen2;

    // Gen2 blocks need no Gen1 signature, but a Gen2 data block needs its 0x03 block.
    for (const quint16 fid :
         std::initializer_list<quint16>{ib::EfVehiclesUsed, ib::EfGnssPlaces, ib::EfApplicationIdentification}) {
        ib::Gen2DriverCard c = card;
        c.omitSignature = {fid};
        QTest::addRow("gen2 %04x without signature", fid)
            << c.image() << unsignedFile(QByteArray::number(fid, 16).rightJustified(4, '0').constData()) << 0;
    }
    {
        ib::Gen2DriverCard c = v2;
        c.omitSignature = {ib::EfBorderCrossings};
        QTest::newRow("version 2 file without signature") << c.image() << unsignedFile("0528") << 0;
    }
    {
        // A signature block alone is a file without data.
        ib::Gen2DriverCard c = card;
        c.omitFiles = {ib::EfPlaces};
        const QByteArray image = c.image() + ib::cardPart(ib::EfPlaces, 3, ib::ecdsaSignatureBytes());
        QTest::newRow("gen2 signature without data") << image << unsignedFile("0506") << 0;
    }
    {
        // The Gen1 rule still holds for the Gen1 part of a Gen2 card.
        ib::Gen2DriverCard c = card;
        c.gen1.omitSignature = {ib::EfEventsData};
        QTest::newRow("gen1 part without signature") << c.image() << unsignedFile("0502") << 0;
    }
    for (const quint16 fid : std::initializer_list<quint16>{ib::EfCaCertificate, ib::EfCardSignCertificate}) {
        ib::Gen2DriverCard c = card;
        c.omitFiles = {fid};
        QTest::addRow("gen2 without %04x", fid)
            << c.image() << (fid == ib::EfCaCertificate ? kNoCaCertificate : kNoCardCertificate) << 0;
    }
    // A card downloaded through a vehicle unit: 76 06 in front.
    ib::Gen2DriverCard viaVu = card;
    viaVu.leadingVuHeader = true;
    QTest::newRow("leading 76 06") << viaVu.image() << QString() << kGen2;
    ib::DriverCard gen1 = ib::sampleDriverCard(2);
    QTest::newRow("leading 76 06 gen1 card") << hex("7606") + gen1.image() << QString() << kCard;
    QTest::newRow("76 06 not followed by a card file") << hex("7606") + QByteArray(10, '\x42') << kUnknownBlock << 0;
    QTest::newRow("76 06 after the first file")
        << gen1.image().left(30) + hex("7606") + gen1.image().mid(30) << kNoIc << 0; // the rest is not read

    // The second-generation application alone: no Gen1 certificates needed.
    ib::Gen2DriverCard alone = card;
    alone.includeGen1 = false;
    QTest::newRow("gen2 application alone") << alone.image() << QString() << kGen2;
    {
        // EF ICC only with appendix 0x02.
        ib::Gen2DriverCard c = card;
        c.gen1.omitFiles = {ib::EfIcc};
        QTest::newRow("icc in the gen2 part only") << c.image() << QString() << kGen2;
        c.omitFiles = {ib::EfIcc};
        QTest::newRow("no icc at all") << c.image() << kNoIcc << 0;
    }
    {
        // Without its application identification the Gen2 part decodes to nothing.
        ib::Gen2DriverCard c = card;
        c.omitFiles = {ib::EfApplicationIdentification};
        QTest::newRow("gen2 without application identification") << c.image() << QString() << kCard;
        c.includeGen1 = false;
        QTest::newRow("nothing decodable") << c.image() << QString() << 0;
    }
    {
        // An unused link certificate (all 00 or all FF) is no file; a used one is kept.
        ib::Gen2DriverCard c = card;
        c.linkCertificate = QByteArray(204, '\xFF');
        QTest::newRow("unused link certificate FF") << c.image() << QString() << kGen2;
        c.linkCertificate = ib::cvCertificateBytes(9);
        QTest::newRow("used link certificate") << c.image() << QString() << kGen2;
    }
}

void TestGen2Card::splitting()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, message);
    QFETCH(int, kinds);
    DownloadDecoder d;
    const Decoded r = decodeImage(d, image);
    if (kinds == 0 && message.isEmpty()) {
        // Only a Gen2 part without application identification: the card decoder's text.
        QCOMPARE(r.kinds, 0);
        QVERIFY(!r.message.isEmpty());
        return;
    }
    QCOMPARE(r.message, message);
    QCOMPARE(r.kinds, kinds);
    if (kinds == 0) {
        // A part that fails validation is dropped whole.
        if (message != kUnknownBlock) {
            QVERIFY(d.cardFiles.isEmpty());
            QVERIFY(d.gen2CardFiles.isEmpty());
        }
        return;
    }
    // EF ICC and EF IC belong to the chip, not to one application: a Gen1 part
    // that came without them reads the Gen2 part's copies.
    if (!d.applicationIdentification.absent) {
        QVERIFY(!d.icc.absent && !d.ic.absent);
        if (!fileIds(d.cardFiles).contains(ib::EfIcc)) {
            QCOMPARE(d.icc.cardApprovalNumber, d.gen2.icc.cardApprovalNumber);
            QCOMPARE(d.icc.icIdentifier, d.gen2.icc.icIdentifier);
        }
    }
    // Signatures are dropped once validated; the unused link certificate is gone.
    for (const CardFileBlock &f : d.gen2CardFiles)
        QVERIFY(f.signature.isEmpty());
    const QList<quint16> ids = fileIds(d.gen2CardFiles);
    if (kinds & DownloadDecoder::DecodeGen2Card) {
        QVERIFY(ids.contains(ib::EfVehiclesUsed));
        QVERIFY(!d.gen2.absent);
        const bool usedLink = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("used link"));
        QCOMPARE(ids.contains(ib::EfLinkCertificate), usedLink);
    }
    // Gen2 blocks never land among the Gen1 files.
    const QList<quint16> gen1Ids = fileIds(d.cardFiles);
    QVERIFY(!gen1Ids.contains(ib::EfGnssPlaces));
    QCOMPARE(gen1Ids.count(ib::EfVehiclesUsed),
             image.contains(ib::cardPart(ib::EfVehiclesUsed, 0, {}).left(3)) ? 1 : 0);
}

void TestGen2Card::gen1PartUnchanged_data()
{
    QTest::addColumn<bool>("version2");
    QTest::addColumn<bool>("real");
    QTest::newRow("sample") << false << false;
    QTest::newRow("sample version 2") << true << false;
    QTest::newRow("real-shaped") << false << true;
    QTest::newRow("real-shaped version 2") << true << true;
}

// The Gen1 part of a Gen2 card decodes exactly as the same files alone.
void TestGen2Card::gen1PartUnchanged()
{
    QFETCH(bool, version2);
    QFETCH(bool, real);
    const ib::Gen2DriverCard card = real ? ib::realGen2DriverCard(version2) : ib::sampleGen2DriverCard(4, version2);
    DownloadDecoder both, gen1Only;
    QCOMPARE(decodeImage(both, card.image()).kinds, kGen2);
    QCOMPARE(decodeImage(gen1Only, card.gen1.image()).kinds, kCard);
    QVERIFY(gen1Only.gen2.absent);
    QVERIFY(gen1Only.gen2CardFiles.isEmpty());
    QCOMPARE(gen1Digest(both), gen1Digest(gen1Only));
    QCOMPARE(fileIds(both.cardFiles), fileIds(gen1Only.cardFiles));
    QVERIFY(!both.vehiclesUsed.records.isEmpty());
}

void TestGen2Card::gen2Sections()
{
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3);
    // One vehicle still in use at download time, one with a VIN of FF fillers.
    card.vehicles.records.last().vehicleLastUse = 0xFFFFFFFF;
    card.vehicles.records.last().vehicleOdometerEnd = 0xFFFFFF;
    card.vehicles.records.first().vehicleIdentificationNumber = QByteArray(17, '\xFF');
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image()).kinds, kGen2);
    const Gen2DriverCard &g = d.gen2;
    QVERIFY(!g.absent);
    QVERIFY(!g.version2());

    QVERIFY(!g.icc.absent);
    QCOMPARE(g.icc.icIdentifier, card.icc.icIdentifier);
    QCOMPARE(g.ic.icSerialNumber, card.ic.icSerialNumber);
    const Gen2DriverCardApplicationIdentification &app = g.applicationIdentification;
    QCOMPARE(app.noOfEventsPerType, quint8(12));
    QCOMPARE(app.noOfCardVehicleRecords, quint16(200));
    QCOMPARE(app.noOfCardPlaceRecords, quint16(112));
    QCOMPARE(app.noOfGNSSADRecords, quint16(336));
    QCOMPARE(app.noOfSpecificConditionRecords, quint16(112));
    QCOMPARE(app.noOfCardVehicleUnitRecords, quint16(200));
    QCOMPARE(g.cardIdentification.cardNumber.cardNumber, QStringLiteral("D000000123456701"));
    QCOMPARE(g.driverCardHolderIdentification.cardHolderName.holderSurname.trimmed(), QStringLiteral("Mustermann"));
    QCOMPARE(g.cardDownload.lastCardDownload, utc(card.lastCardDownload));
    QVERIFY(!g.drivingLicenceInfo.absent);

    // 11 event groups, Gen2-only types (0x0B, 0x0D) among them, in file order.
    QList<int> types;
    for (const CardEventRecord &e : g.eventsData)
        types.append(e.eventType);
    QCOMPARE(types, (QList<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 0x0B, 0x0B, 0x0D, 0x0D, 0x10, 0x10}));
    QCOMPARE(g.eventsData.first().eventBeginTime, utc(card.events.first().beginTime));
    QCOMPARE(g.faultsData.size(), card.faults.size());

    QCOMPARE(g.driverActivityData.records.size(), 3);
    QCOMPARE(g.driverActivityData.records.last().activityRecordDate, utc(ib::dayStart(QDate(2024, 3, 3))));

    // Vehicles with their VIN, oldest first; the open slot kept.
    QCOMPARE(g.vehiclesUsed.records.size(), 3);
    const Gen2CardVehicleRecord &first = g.vehiclesUsed.records.first();
    QCOMPARE(first.vehicleIdentificationNumber, QString());
    QCOMPARE(first.vehicleFirstUse, utc(card.vehicles.records.first().vehicleFirstUse));
    QCOMPARE(g.vehiclesUsed.records.at(1).vehicleIdentificationNumber,
             QString::fromLatin1(card.vehicles.records.at(1).vehicleIdentificationNumber));
    const Gen2CardVehicleRecord &open = g.vehiclesUsed.records.last();
    QVERIFY(open.open());
    QCOMPARE(open.vehicleOdometerEnd, quint32(0xFFFFFF));
    QCOMPARE(open.vehicleRegistration.vehicleRegistrationNumber.trimmed(), QStringLiteral("B-AB 1002"));

    // Places with their GNSS place; Madrid and Lisboa lie west.
    QCOMPARE(g.places.records.size(), 6);
    for (int i = 0; i < g.places.records.size(); ++i) {
        const Gen2PlaceRecord &p = g.places.records.at(i);
        const ib::Gen2PlaceRecord &b = card.places.records.at(i);
        QCOMPARE(p.entryTime, utc(b.entryTime));
        QCOMPARE(p.entryTypeDailyWorkPeriod, b.entryTypeDailyWorkPeriod);
        QCOMPARE(p.vehicleOdometerValue, b.vehicleOdometerValue);
        QCOMPARE(p.entryGNSSPlaceRecord.timeStamp, utc(b.entryGNSSPlaceRecord.timeStamp));
        QCOMPARE(p.entryGNSSPlaceRecord.gnssAccuracy, b.entryGNSSPlaceRecord.gnssAccuracy);
        QCOMPARE(p.entryGNSSPlaceRecord.geoCoordinates.latitude, b.entryGNSSPlaceRecord.geoCoordinates.latitude);
        QCOMPARE(p.entryGNSSPlaceRecord.geoCoordinates.longitude, b.entryGNSSPlaceRecord.geoCoordinates.longitude);
    }
    QCOMPARE(formatGeoCoordinates(g.places.records.at(4).entryGNSSPlaceRecord.geoCoordinates),
             QStringLiteral("40°26,2′ с.ш. 3°43,4′ з.д."));
    QCOMPARE(g.places.records.at(5).entryGNSSPlaceRecord.geoCoordinates.longitudeDegrees() < 0, true);

    QCOMPARE(g.vehicleUnitsUsed.records.size(), 3);
    QCOMPARE(g.vehicleUnitsUsed.records.at(1).manufacturerCode, quint8(0x22));
    QCOMPARE(g.vehicleUnitsUsed.records.at(1).vuSoftwareVersion, QByteArray("4126"));
    QCOMPARE(g.gnssAccumulatedDriving.records.size(), 6);
    const GNSSAccumulatedDrivingRecord &ad = g.gnssAccumulatedDriving.records.at(2);
    QCOMPARE(ad.timeStamp, utc(card.gnssPlaces.records.at(2).timeStamp));
    QCOMPARE(ad.vehicleOdometerValue, card.gnssPlaces.records.at(2).vehicleOdometerValue);
    QCOMPARE(ad.gnssPlaceRecord.geoCoordinates.latitude,
             card.gnssPlaces.records.at(2).gnssPlaceRecord.geoCoordinates.latitude);
    QCOMPARE(g.currentUsage.sessionOpenTime, utc(card.currentUsage.sessionOpenTime));
    QCOMPARE(g.controlActivityData.controlType, quint8(1));
    QVERIFY(g.specificConditions.absent == false);

    // The version 2 sections stay absent.
    QVERIFY(g.applicationIdentificationV2.absent);
    QVERIFY(g.borderCrossings.absent);
    QVERIFY(g.loadUnloadOperations.absent);
    QVERIFY(g.vuConfigurations.absent);
}

void TestGen2Card::version2Sections()
{
    const ib::Gen2DriverCard card = ib::sampleGen2DriverCard(4, true);
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image()).kinds, kGen2);
    const Gen2DriverCard &g = d.gen2;
    QVERIFY(g.version2());
    QCOMPARE(g.applicationIdentificationV2.noOfBorderCrossingRecords, card.applicationV2.noOfBorderCrossingRecords);
    QCOMPARE(g.applicationIdentificationV2.noOfLoadUnloadRecords, card.applicationV2.noOfLoadUnloadRecords);
    QCOMPARE(g.applicationIdentificationV2.vuConfigurationLengthRange, quint16(256));
    {
        // The four counts without the length in front.
        ib::Gen2DriverCard bare = card;
        bare.dataOverride[ib::EfApplicationIdentificationV2] = card.efData(ib::EfApplicationIdentificationV2).mid(2);
        DownloadDecoder b;
        QCOMPARE(decodeImage(b, bare.image()).kinds, kGen2);
        QCOMPARE(b.gen2.applicationIdentificationV2.noOfBorderCrossingRecords,
                 card.applicationV2.noOfBorderCrossingRecords);
        QCOMPARE(b.gen2.applicationIdentificationV2.vuConfigurationLengthRange, quint16(256));
        QCOMPARE(b.gen2.borderCrossings.records.size(), card.borderCrossings.records.size());
    }

    QCOMPARE(g.borderCrossings.records.size(), card.borderCrossings.records.size());
    for (int i = 0; i < g.borderCrossings.records.size(); ++i) {
        const BorderCrossingRecord &b = g.borderCrossings.records.at(i);
        const ib::CardBorderCrossingRecord &e = card.borderCrossings.records.at(i);
        QCOMPARE(b.countryLeft, e.countryLeft);
        QCOMPARE(b.countryEntered, e.countryEntered);
        QCOMPARE(b.gnssPlaceAuthRecord.timeStamp, utc(e.gnssPlaceAuthRecord.timeStamp));
        QCOMPARE(b.gnssPlaceAuthRecord.authenticationStatus, e.gnssPlaceAuthRecord.authenticationStatus);
        QCOMPARE(b.gnssPlaceAuthRecord.geoCoordinates.longitude, e.gnssPlaceAuthRecord.geoCoordinates.longitude);
        QCOMPARE(b.vehicleOdometerValue, e.vehicleOdometerValue);
    }
    QCOMPARE(g.loadUnloadOperations.records.size(), 8);
    QList<int> operations;
    for (const LoadUnloadRecord &l : g.loadUnloadOperations.records)
        operations.append(l.operationType);
    QCOMPARE(operations, (QList<int>{1, 3, 1, 2, 1, 2, 1, 2}));
    QCOMPARE(g.loadUnloadOperations.records.at(3).gnssPlaceAuthRecord.geoCoordinates.latitude,
             card.loadUnloadOperations.records.at(3).gnssPlaceAuthRecord.geoCoordinates.latitude);
    QCOMPARE(g.loadTypeEntries.records.size(), 1);
    QCOMPARE(g.loadTypeEntries.records.first().loadTypeEntered, quint8(1));
    QCOMPARE(g.placesAuthentication.records.size(), g.places.records.size());
    QCOMPARE(g.placesAuthentication.records.at(1).entryTime, g.places.records.at(1).entryTime);
    QCOMPARE(g.placesAuthentication.records.at(1).authenticationStatus, quint8(1));
    QCOMPARE(g.gnssPlacesAuthentication.records.size(), g.gnssAccumulatedDriving.records.size());
    QCOMPARE(g.gnssPlacesAuthentication.records.last().timeStamp, g.gnssAccumulatedDriving.records.last().timeStamp);
    QVERIFY(!g.vuConfigurations.absent);
    QCOMPARE(g.vuConfigurations.cardVuConfigurationData.size(), 256);
    QCOMPARE(g.vuConfigurations.cardVuConfigurationData.left(8), hex("0102030405060708"));
}

void TestGen2Card::realShaped_data()
{
    QTest::addColumn<bool>("version2");
    QTest::newRow("gen2") << false;
    QTest::newRow("version 2") << true;
}

// A card after years of use: the sizes of a real card's files, full and wrapped buffers.
void TestGen2Card::realShaped()
{
    QFETCH(bool, version2);
    const ib::Gen2DriverCard card = ib::realGen2DriverCard(version2);
    const QList<QPair<quint16, int>> sizes{{0x0501, 17},   {0x0502, 3168}, {0x0503, 1152}, {0x0504, 13780},
                                           {0x0505, 9602}, {0x0506, 2354}, {0x0522, 562},  {0x0523, 2002},
                                           {0x0524, 6050}, {0xC101, 204},  {0xC108, 204}};
    for (const auto &[fid, size] : sizes)
        QCOMPARE(card.efData(fid).size(), size);

    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image()).kinds, kGen2);
    const Gen2DriverCard &g = d.gen2;
    QCOMPARE(g.version2(), version2);
    QCOMPARE(g.vehiclesUsed.records.size(), 200);
    QCOMPARE(d.vehiclesUsed.records.size(), 84);
    QCOMPARE(g.places.records.size(), 112);
    QCOMPARE(g.gnssAccumulatedDriving.records.size(), 336);
    QCOMPARE(g.vehicleUnitsUsed.records.size(), 200);
    QCOMPARE(g.eventsData.size(), 11 * 12);
    QVERIFY(g.driverActivityData.records.size() > 150);
    // The activity buffer is full (less than one day left) and wrapped.
    int used = 0;
    for (const ActivityDailyRecord &r : g.driverActivityData.records)
        used += r.activityRecordLength;
    QVERIFY2(13776 - used < 80, qPrintable(QString::number(used)));
    QVERIFY(g.driverActivityData.activityPointerNewestRecord < g.driverActivityData.activityPointerOldestDayRecord);

    // Every cyclic file from the oldest record to the newest, the newest vehicle open.
    const auto ascending = [](const auto &records, auto time) {
        for (int i = 1; i < records.size(); ++i) {
            if (!(time(records.at(i - 1)) < time(records.at(i))))
                return false;
        }
        return true;
    };
    QVERIFY(ascending(g.vehiclesUsed.records, [](const Gen2CardVehicleRecord &v) { return v.vehicleFirstUse; }));
    QVERIFY(ascending(g.places.records, [](const Gen2PlaceRecord &p) { return p.entryTime; }));
    QVERIFY(
        ascending(g.gnssAccumulatedDriving.records, [](const GNSSAccumulatedDrivingRecord &r) { return r.timeStamp; }));
    QVERIFY(ascending(g.vehicleUnitsUsed.records, [](const CardVehicleUnitRecord &r) { return r.timeStamp; }));
    QVERIFY(ascending(g.driverActivityData.records, [](const ActivityDailyRecord &r) { return r.activityRecordDate; }));
    QVERIFY(g.vehiclesUsed.records.last().open());
    QVERIFY(!g.vehiclesUsed.records.at(198).open());
    QCOMPARE(g.vehiclesUsed.records.last().vehicleFirstUse.date(), QDate(2026, 3, 31));
    // The Gen1 part holds the newest 84 of the same uses.
    for (int i = 0; i < 84; ++i) {
        const CardVehicleRecord &a = d.vehiclesUsed.records.at(i);
        const Gen2CardVehicleRecord &b = g.vehiclesUsed.records.at(116 + i);
        QCOMPARE(a.vehicleFirstUse, b.vehicleFirstUse);
        QCOMPARE(a.vehicleLastUse, b.vehicleLastUse);
        QCOMPARE(a.vehicleOdometerEnd, b.vehicleOdometerEnd);
    }
    QCOMPARE(g.driverActivityData.records.size(), d.driverActivityData.records.size());
    if (version2) {
        QCOMPARE(g.borderCrossings.records.size(), 115);
        QCOMPARE(g.loadUnloadOperations.records.size(), 460);
        QCOMPARE(g.loadTypeEntries.records.size(), 33);
        QCOMPARE(g.placesAuthentication.records.size(), 112);
        QCOMPARE(g.gnssPlacesAuthentication.records.size(), 336);
    }
}

void TestGen2Card::cyclicFiles_data()
{
    QTest::addColumn<int>("firstSlot");
    QTest::addColumn<int>("pointer");      // -1: computed
    QTest::addColumn<QList<int>>("order"); // indexes of the builder's records, as decoded

    // 5 place slots, 4 records (ids 0..3).
    QTest::newRow("from slot 0") << 0 << -1 << QList<int>{0, 1, 2, 3};
    QTest::newRow("wrapped") << 3 << -1 << QList<int>{0, 1, 2, 3};
    // A pointer on an empty slot: the walk starts after it and still lists every record,
    // in slot order.
    QTest::newRow("pointer on the empty slot") << 0 << 4 << QList<int>{0, 1, 2, 3};
    QTest::newRow("pointer inside") << 0 << 1 << QList<int>{2, 3, 0, 1};
    // A pointer past the slot count starts at slot 0.
    QTest::newRow("pointer out of range") << 2 << 999 << QList<int>{3, 0, 1, 2};
}

void TestGen2Card::cyclicFiles()
{
    QFETCH(int, firstSlot);
    QFETCH(int, pointer);
    QFETCH(QList<int>, order);
    ib::Gen2DriverCard card = ib::compactGen2DriverCard();
    card.places.records = card.places.records.mid(0, 4);
    card.places.firstSlot = firstSlot;
    card.places.pointerOverride = pointer;
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image()).kinds, kGen2);
    QList<int> decoded;
    for (const Gen2PlaceRecord &p : d.gen2.places.records) {
        for (int i = 0; i < card.places.records.size(); ++i) {
            if (utc(card.places.records.at(i).entryTime) == p.entryTime)
                decoded.append(i);
        }
    }
    QCOMPARE(decoded, order);
    QCOMPARE(int(d.gen2.places.placePointerNewestRecord), pointer >= 0 ? pointer : (firstSlot + 3) % 5);
}

void TestGen2Card::oversizedRecords_data()
{
    QTest::addColumn<int>("extra");
    QTest::newRow("3 bytes more") << 3;
    QTest::newRow("one byte more") << 1;
    QTest::newRow("16 bytes more") << 16;
    // A file a few bytes longer than its records: not longer records.
    QTest::newRow("filler after the records") << -300;
}

// Records longer than the known layout (a later version of the card): what is known is read,
// the rest of each record skipped by the size.
void TestGen2Card::oversizedRecords()
{
    QFETCH(int, extra);
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3, true);
    DownloadDecoder plain, longer;
    QCOMPARE(decodeImage(plain, card.image()).kinds, kGen2);
    if (extra < 0) {
        for (const quint16 fid : std::initializer_list<quint16>{ib::EfEventsData, ib::EfVehiclesUsed, ib::EfPlaces,
                                                                ib::EfGnssPlaces, ib::EfBorderCrossings})
            card.dataOverride[fid] = card.efData(fid) + QByteArray(-extra, '\x5A');
    } else {
        card.extraRecordBytes = extra;
        QVERIFY(card.efData(ib::EfVehiclesUsed).size() == 2 + (48 + extra) * 200);
    }
    QCOMPARE(decodeImage(longer, card.image()).kinds, kGen2);
    const Gen2DriverCard &a = plain.gen2;
    const Gen2DriverCard &b = longer.gen2;
    QCOMPARE(b.eventsData.size(), a.eventsData.size());
    QCOMPARE(b.eventsData.last().eventType, a.eventsData.last().eventType);
    QCOMPARE(b.faultsData.size(), a.faultsData.size());
    QCOMPARE(b.vehiclesUsed.records.size(), a.vehiclesUsed.records.size());
    QCOMPARE(b.vehiclesUsed.records.last().vehicleIdentificationNumber,
             a.vehiclesUsed.records.last().vehicleIdentificationNumber);
    QCOMPARE(b.places.records.size(), a.places.records.size());
    QCOMPARE(b.places.records.last().entryGNSSPlaceRecord.geoCoordinates.longitude,
             a.places.records.last().entryGNSSPlaceRecord.geoCoordinates.longitude);
    QCOMPARE(b.gnssAccumulatedDriving.records.size(), a.gnssAccumulatedDriving.records.size());
    QCOMPARE(b.gnssAccumulatedDriving.records.last().vehicleOdometerValue,
             a.gnssAccumulatedDriving.records.last().vehicleOdometerValue);
    QCOMPARE(b.vehicleUnitsUsed.records.size(), a.vehicleUnitsUsed.records.size());
    QCOMPARE(b.specificConditions.records.size(), a.specificConditions.records.size());
    QCOMPARE(b.borderCrossings.records.size(), a.borderCrossings.records.size());
    QCOMPARE(b.borderCrossings.records.last().vehicleOdometerValue,
             a.borderCrossings.records.last().vehicleOdometerValue);
    QCOMPARE(b.loadUnloadOperations.records.size(), a.loadUnloadOperations.records.size());
    QCOMPARE(b.loadTypeEntries.records.size(), a.loadTypeEntries.records.size());
    QCOMPARE(b.placesAuthentication.records.size(), a.placesAuthentication.records.size());
    QCOMPARE(gen1Digest(longer), gen1Digest(plain));
}

// Files cut short: only whole records are taken, nothing is read outside the file.
void TestGen2Card::shortFiles()
{
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3, true);
    // Vehicles: pointer 2, slots 0..2 used; cut inside slot 2 (the newest).
    card.dataOverride[ib::EfVehiclesUsed] = card.efData(ib::EfVehiclesUsed).left(2 + 48 * 2 + 20);
    card.dataOverride[ib::EfGnssPlaces] = card.efData(ib::EfGnssPlaces).left(2 + 18 * 4);
    card.dataOverride[ib::EfApplicationIdentification] = card.efData(ib::EfApplicationIdentification).left(13);
    card.dataOverride[ib::EfBorderCrossings] = hex("00");
    DownloadDecoder d;
    QCOMPARE(decodeImage(d, card.image()).kinds, kGen2);
    QCOMPARE(d.gen2.vehiclesUsed.records.size(), 2);
    QCOMPARE(d.gen2.gnssAccumulatedDriving.records.size(), 4);
    // A short application identification leaves the missing counts 0: no records there.
    QCOMPARE(d.gen2.applicationIdentification.noOfGNSSADRecords, quint16(336));
    QCOMPARE(d.gen2.applicationIdentification.noOfSpecificConditionRecords, quint16(0));
    QVERIFY(!d.gen2.specificConditions.absent);
    QVERIFY(d.gen2.specificConditions.records.isEmpty());
    QVERIFY(!d.gen2.borderCrossings.absent);
    QVERIFY(d.gen2.borderCrossings.records.isEmpty());
}

// Every prefix of a complete image gives a message or a result, and never reads out of bounds
// (the sanitizer build runs this too).
void TestGen2Card::everyPrefix()
{
    for (const bool version2 : {false, true}) {
        const QByteArray image = ib::compactGen2DriverCard(version2).image();
        int gen2Results = 0;
        for (qsizetype n = 0; n <= image.size(); ++n) {
            const QByteArray prefix(image.constData(), n);
            DownloadDecoder d;
            int kinds = -1;
            const QString message = d.decode(prefix.constData(), prefix.size(), kinds, 3);
            if (kinds == 0 && message.isEmpty())
                QFAIL(qPrintable(QStringLiteral("prefix %1: neither a message nor a result").arg(n)));
            QVERIFY(kinds == 0 || kinds == kCard || kinds == kGen2);
            if (kinds == kGen2)
                ++gen2Results;
        }
        DownloadDecoder d;
        QCOMPARE(decodeImage(d, image).kinds, kGen2);
        QVERIFY(gen2Results >= 1);
    }
}

// Every byte of the Gen2 part replaced by 0x00 and by 0xFF: no crash, a message or a result.
void TestGen2Card::everyByteCorrupted()
{
    const ib::Gen2DriverCard card = ib::compactGen2DriverCard(true);
    const QByteArray image = card.image();
    const qsizetype gen2Start = card.gen1.image().size();
    for (qsizetype i = gen2Start; i < image.size(); ++i) {
        for (const char value : {'\0', '\xff'}) {
            QByteArray bad = image;
            bad[i] = value;
            DownloadDecoder d;
            int kinds = -1;
            const QString message = d.decode(bad, kinds, 3);
            QVERIFY(kinds >= 0);
            QVERIFY(kinds != 0 || !message.isEmpty());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// drovana-cli dump: the Gen2 card sections under "gen2"

namespace {

// The value at a path such as "gen2/places/records/4/entryGNSSPlaceRecord/position".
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

} // namespace

void TestGen2Card::dump_data()
{
    QTest::addColumn<QString>("image"); // gen1, gen2, v2
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("kinds of a gen2 card") << "gen2"
                                          << "kinds" << QJsonValue(5);
    QTest::newRow("kinds of a gen1 card") << "gen1"
                                          << "kinds" << QJsonValue(1);
    QTest::newRow("gen1 card: no gen2 application") << "gen1"
                                                    << "gen2/cardApplicationAbsent" << QJsonValue(true);
    QTest::newRow("gen1 card: gen2 sections absent") << "gen1"
                                                     << "gen2/vehiclesUsed/absent" << QJsonValue(true);
    QTest::newRow("gen2 application") << "gen2"
                                      << "gen2/cardApplicationAbsent" << QJsonValue(false);
    QTest::newRow("gen2 vehicle slots") << "gen2"
                                        << "gen2/applicationIdentification/noOfCardVehicleRecords" << QJsonValue(200);
    QTest::newRow("vin") << "gen2"
                         << "gen2/vehiclesUsed/records/1/vehicleIdentificationNumber"
                         << QJsonValue(QStringLiteral("WDB96340100000001"));
    QTest::newRow("the gen1 part beside it")
        << "gen2"
        << "vehiclesUsed/records/1/vehicleIdentificationNumber" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("place position, west") << "gen2"
                                          << "gen2/places/records/4/entryGNSSPlaceRecord/position"
                                          << QJsonValue(QStringLiteral("40°26,2′ с.ш. 3°43,4′ з.д."));
    QTest::newRow("signed longitude") << "gen2"
                                      << "gen2/places/records/4/entryGNSSPlaceRecord/longitude" << QJsonValue(-3434);
    QTest::newRow("event of a gen2 group") << "gen2"
                                           << "gen2/eventsData/16/eventType" << QJsonValue(11);
    QTest::newRow("vehicle unit software")
        << "gen2"
        << "gen2/vehicleUnitsUsed/records/0/vuSoftwareVersion" << QJsonValue(QStringLiteral("4126"));
    QTest::newRow("gnss accumulated driving odometer")
        << "gen2"
        << "gen2/gnssAccumulatedDriving/records/0/vehicleOdometerValue" << QJsonValue(100100);
    QTest::newRow("version 1: no border crossings") << "gen2"
                                                    << "gen2/borderCrossings/absent" << QJsonValue(true);
    QTest::newRow("border crossing") << "v2"
                                     << "gen2/borderCrossings/records/0/gnssPlaceAuthRecord/authenticationStatus"
                                     << QJsonValue(0);
    QTest::newRow("load unload") << "v2"
                                 << "gen2/loadUnloadOperations/records/1/operationType" << QJsonValue(3);
    QTest::newRow("load type") << "v2"
                               << "gen2/loadTypeEntries/records/0/loadTypeEntered" << QJsonValue(1);
    QTest::newRow("application v2") << "v2"
                                    << "gen2/applicationIdentificationV2/noOfBorderCrossingRecords" << QJsonValue(1100);
    QTest::newRow("vu configuration") << "v2"
                                      << "gen2/vuConfigurations/cardVuConfigurationData"
                                      << QJsonValue(QStringLiteral("0102030405060708") + QString(496, '0'));
}

void TestGen2Card::dump()
{
    QFETCH(QString, image);
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("card.ddd"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image == QLatin1String("gen1") ? ib::sampleDriverCard(2).image()
                                               : ib::sampleGen2DriverCard(4, image == QLatin1String("v2")).image());
    }
    QProcess p;
    p.start(QStringLiteral(DROVANA_CLI_PATH), {QStringLiteral("dump"), file});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QVERIFY(!o.isEmpty());
    QCOMPARE(jsonAt(o, path), value);
}

QTEST_GUILESS_MAIN(TestGen2Card)

#include "tst_gen2card.moc"
