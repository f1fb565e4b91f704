// drovana-cli dump writes its JSON as text (tools/cli/jsontext.h): the text
// must be byte for byte what QJsonDocument writes for the same values, and
// the dump of every kind of download must stay as it was. The expected dumps
// in tests/data/dump were written by the program before it wrote text
// (QJsonDocument trees); after a deliberate change of the dump, write them
// again with DROVANA_DUMP_WRITE_EXPECTED=1 and review the difference
// (DROVANA_CLI=PATH runs another build of drovana-cli instead of this one).

#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "jsontext.h"
#include "realshapes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace ib = imagebuilder;

namespace {

QByteArray qtText(const QString &s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray ownText(const QString &s)
{
    return JsonValue(s).text();
}

// The images of the expected dumps: every kind the decoder knows, small.
QList<ib::NamedImage> dumpImages()
{
    QList<ib::NamedImage> images = ib::seedImages();
    images.append({QStringLiteral("card-sample"), ib::sampleDriverCard(3).image()});
    images.append({QStringLiteral("card-200-vehicle-slots"), ib::cardWith200VehicleSlots(5).image()});
    // Two minutes of detailed speed are enough (the section's layout).
    ib::VuDownload sample = ib::sampleVuDownload(2);
    sample.detailedSpeed->speedBlocks = sample.detailedSpeed->speedBlocks.mid(0, 2);
    images.append({QStringLiteral("vu-sample"), sample.image()});
    ib::VuDownload real = ib::realVuDownload(3);
    if (real.detailedSpeed)
        real.detailedSpeed->speedBlocks = real.detailedSpeed->speedBlocks.mid(0, 2);
    images.append({QStringLiteral("vu-real-shape"), real.image()});
    for (const bool v2 : {false, true}) {
        ib::Gen2VuDownload gen2 = ib::realShapedGen2VuDownload(v2, 2);
        gen2.speedBlocks = gen2.speedBlocks.mid(0, 2);
        images.append({v2 ? QStringLiteral("gen2-v2-vu") : QStringLiteral("gen2-vu"), gen2.image()});
    }
    images.append({QStringLiteral("gen2-v2-card"), ib::sampleGen2DriverCard(2, true).image()});
    // Texts with every character the writer escapes.
    ib::VuDownload odd = ib::sampleVuDownload(1, QDate(2024, 3, 1), 0);
    odd.overview.companyOrWorkshopName =
        ib::Text::raw(1, QByteArray("A\"B\\C/\x01\x08\x09\x0A\x0C\x0D\x1F\x7F\xE9", 15));
    odd.activities[0].vuCardIWData[0].cardHolderName.holderSurname =
        ib::Text(QString::fromUtf8("Ёлкин \xE2\x80\xA8"), 5);
    images.append({QStringLiteral("vu-escaped-texts"), odd.image()});
    images.append({QStringLiteral("not-a-download"), QByteArray("this is not a download\n")});
    images.append({QStringLiteral("empty"), QByteArray()});
    return images;
}

} // namespace

class TestDump : public QObject
{
    Q_OBJECT

private slots:
    void strings_data();
    void strings();
    void everyCodeUnit();
    void objectsAndArrays();
    void dumps_data();
    void dumps();
};

void TestDump::strings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("RUD0000000000100");
    QTest::newRow("quotes, backslash, slash") << QStringLiteral("a\"b\\c/d");
    QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t");
    QTest::newRow("other controls and DEL") << QString::fromLatin1("\x01\x1f\x7f", 3);
    QTest::newRow("NUL") << QString(QChar(0));
    QTest::newRow("Cyrillic") << QStringLiteral("ИВАНОВ ИВАН Ёё");
    QTest::newRow("Latin-1 and symbols") << QStringLiteral("Müller © € \u2028");
    QTest::newRow("surrogate pair") << QString::fromUtf16(u"x\U0001F69A y");
    QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xD800"
                                                               u"b");
    QTest::newRow("lone low surrogate at the end") << QString::fromUtf16(u"a\xDC00");
    QTest::newRow("low before high") << QString::fromUtf16(u"\xDC00\xD800");
    QTest::newRow("noncharacters") << QString::fromUtf16(u"\xFFFE\xFFFF\xFDD0");
}

void TestDump::strings()
{
    QFETCH(QString, text);
    QCOMPARE(ownText(text), qtText(text));
}

void TestDump::everyCodeUnit()
{
    // Each UTF-16 code unit alone and between letters, as Qt writes it.
    for (uint u = 0; u < 0x10000; ++u) {
        const QChar c{char16_t(u)};
        const QString alone(c);
        const QString between = QStringLiteral("a") + c + QStringLiteral("b");
        if (ownText(alone) != qtText(alone) || ownText(between) != qtText(between))
            QFAIL(qPrintable(QStringLiteral("code unit %1: %2 instead of %3")
                                 .arg(u, 4, 16, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(ownText(between)), QString::fromUtf8(qtText(between)))));
    }
}

void TestDump::objectsAndArrays()
{
    // Keys sorted by code units (upper case first), a repeated key keeps the
    // last value, integers of every width, nesting, empty containers.
    const JsonObject own{
        {QStringLiteral("b"), 1},
        {QStringLiteral("Time"), true},
        {QStringLiteral("aa"), JsonArray{JsonValue(), false, QStringLiteral("x")}},
        {QStringLiteral("a"), JsonObject{}},
        {QStringLiteral("big"), qint64(9007199254740993LL)},
        {QStringLiteral("u32"), quint32(4294967295u)},
        {QStringLiteral("neg"), -5},
        {QStringLiteral("u8"), quint8(255)},
        {QStringLiteral("b"), 2},
        {QStringLiteral("empty"), JsonArray{}},
        {QStringLiteral("Z"), JsonValue::Null},
    };
    const QJsonObject qt{
        {QStringLiteral("b"), 1},
        {QStringLiteral("Time"), true},
        {QStringLiteral("aa"), QJsonArray{QJsonValue(), false, QStringLiteral("x")}},
        {QStringLiteral("a"), QJsonObject{}},
        {QStringLiteral("big"), qint64(9007199254740993LL)},
        {QStringLiteral("u32"), qint64(4294967295u)},
        {QStringLiteral("neg"), -5},
        {QStringLiteral("u8"), quint8(255)},
        {QStringLiteral("b"), 2},
        {QStringLiteral("empty"), QJsonArray{}},
        {QStringLiteral("Z"), QJsonValue::Null},
    };
    QCOMPARE(own.text(), QJsonDocument(qt).toJson(QJsonDocument::Compact));
}

void TestDump::dumps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("image");
    for (const ib::NamedImage &image : dumpImages())
        QTest::newRow(qPrintable(image.name)) << image.name << image.bytes;
    QTest::newRow("missing file") << QStringLiteral("missing") << QByteArray();
}

void TestDump::dumps()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, image);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = name + QStringLiteral(".ddd");
    if (name != QLatin1String("missing")) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    const QString cli = qEnvironmentVariableIsSet("DROVANA_CLI") ? qEnvironmentVariable("DROVANA_CLI")
                                                                 : QStringLiteral(DROVANA_CLI_PATH);
    p.start(cli, {QStringLiteral("dump"), file});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY(!out.isEmpty());
    const QString expectedPath = QStringLiteral(DROVANA_DUMP_DATA "/") + name + QStringLiteral(".json");
    if (qEnvironmentVariableIsSet("DROVANA_DUMP_WRITE_EXPECTED")) {
        QFile e(expectedPath);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.write(out);
        return;
    }
    QFile e(expectedPath);
    QVERIFY2(e.open(QIODevice::ReadOnly), qPrintable(expectedPath));
    const QByteArray expected = e.readAll();
    if (out != expected) {
        qsizetype at = 0;
        while (at < out.size() && at < expected.size() && out[at] == expected[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("differs at byte %1: ...%2... instead of ...%3...")
                             .arg(at)
                             .arg(QString::fromUtf8(out.mid(qMax<qsizetype>(0, at - 40), 80)),
                                  QString::fromUtf8(expected.mid(qMax<qsizetype>(0, at - 40), 80)))));
    }
}

QTEST_GUILESS_MAIN(TestDump)
#include "tst_dump.moc"
