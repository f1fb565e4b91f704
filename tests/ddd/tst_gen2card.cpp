// Tests of second-generation driver card decoding: the shared Gen2 value types and their
// readers, and the Gen2 / version 2 card application. Every fixture is built in code.

#include "downloaddecoder.h"
#include "gen2types.h"
#include "imagebuilder.h"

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

QTEST_GUILESS_MAIN(TestGen2Card)

#include "tst_gen2card.moc"
