// Signature verification: test hierarchies of both generations sign images of the builder;
// tampered copies must give the right status and name the right block.

#include "signatures.h"

#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "testpki.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace ib = imagebuilder;
using testpki::Gen1Pki;
using testpki::Gen2Pki;

Q_DECLARE_METATYPE(SignatureStatus)

namespace {

TrustStore testTrust()
{
    TrustStore t;
    t.addGen1RootKey(Gen1Pki::shared().rootKeyFile);
    t.addGen2RootCertificate(Gen2Pki::shared().rootCertificate);
    return t;
}

// Offset of the content of the first card part with that file identifier and appendix.
qsizetype cardPartOffset(const QByteArray &image, quint16 fileId, quint8 appendix)
{
    qsizetype pos = 0;
    while (image.size() - pos >= 5) {
        const quint16 fid = quint16((quint8(image.at(pos)) << 8) | quint8(image.at(pos + 1)));
        const int length = (quint8(image.at(pos + 3)) << 8) | quint8(image.at(pos + 4));
        if (fid == fileId && quint8(image.at(pos + 2)) == appendix)
            return pos + 5;
        pos += 5 + length;
    }
    return -1;
}

QByteArray flipped(QByteArray image, qsizetype offset)
{
    if (offset < 0 || offset >= image.size())
        qFatal("flip outside the image");
    image[offset] = char(image.at(offset) ^ 0x01);
    return image;
}

QByteArray flippedInPart(const QByteArray &image, quint16 fileId, quint8 appendix, int at)
{
    return flipped(image, cardPartOffset(image, fileId, appendix) + at);
}

// The image without the card part (fid, appendix).
QByteArray withoutPart(const QByteArray &image, quint16 fileId, quint8 appendix)
{
    const qsizetype content = cardPartOffset(image, fileId, appendix);
    const int length = (quint8(image.at(content - 2)) << 8) | quint8(image.at(content - 1));
    QByteArray out = image;
    out.remove(content - 5, 5 + length);
    return out;
}

// Offset of the n-th (1-based) transfer block of that TREP, at its 0x76 byte, in a VU image
// whose blocks are given.
qsizetype vuBlockOffset(const QList<QByteArray> &blocks, quint8 trep, int n)
{
    qsizetype pos = 0;
    for (const QByteArray &b : blocks) {
        if (quint8(b.at(1)) == trep && --n == 0)
            return pos;
        pos += b.size();
    }
    return -1;
}

// Offsets of the 0x76 bytes of the second-generation blocks of a TREP, found by walking the arrays.
// trep -1: every block.
QList<qsizetype> gen2BlockOffsets(const QByteArray &image, int trep)
{
    QList<qsizetype> offsets;
    qsizetype pos = 0;
    while (pos + 2 <= image.size() && quint8(image.at(pos)) == 0x76) {
        const quint8 t = quint8(image.at(pos + 1));
        if (trep < 0 || t == trep)
            offsets.append(pos);
        pos += 2;
        if (t == 0x00) {
            pos += 2;
            continue;
        }
        while (pos + 5 <= image.size()) {
            const quint8 type = quint8(image.at(pos));
            const int size = (quint8(image.at(pos + 1)) << 8) | quint8(image.at(pos + 2));
            const int count = (quint8(image.at(pos + 3)) << 8) | quint8(image.at(pos + 4));
            pos += 5 + qsizetype(size) * count;
            if (type == 0x08)
                break;
        }
    }
    return offsets;
}

void addRow(const char *name, const QByteArray &image, SignatureStatus status, const QString &text)
{
    QTest::newRow(name) << image << status << text;
}

void checkReport(const QByteArray &image, const TrustStore &trust, SignatureStatus status, const QString &text)
{
    const SignatureReport report = verifyDownloadSignatures(image, trust);
    QCOMPARE(report.status, status);
    QCOMPARE(report.text(), text);
}

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT

private slots:
    void gen1Card_data();
    void gen1Card();
    void gen1Vu_data();
    void gen1Vu();
    void gen2Card_data();
    void gen2Card();
    void gen2Curves_data();
    void gen2Curves();
    void gen2Vu_data();
    void gen2Vu();
    void mixedImages_data();
    void mixedImages();
    void truncatedImages();
    void blockResults();
    void shippedRoots();
    void keysFolder();
    void cliVerifyAndDump();
};

void TestVerify::gen1Card_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<SignatureStatus>("status");
    QTest::addColumn<QString>("text");

    const ib::DriverCard card = ib::sampleDriverCard(3);
    const QByteArray good = testpki::signedGen1Card(card);
    addRow("valid chain", good, SignatureStatus::Verified, "Подписи проверены");
    addRow("flipped data byte", flippedInPart(good, ib::EfDriverActivityData, 0x00, 40), SignatureStatus::Invalid,
           "Подпись неверна: EF 0504 Driver_Activity_Data");
    addRow("flipped signature byte", flippedInPart(good, ib::EfIdentification, 0x01, 127), SignatureStatus::Invalid,
           "Подпись неверна: EF 0520 Identification");
    addRow("flipped card certificate byte", flippedInPart(good, ib::EfCardCertificate, 0x00, 5),
           SignatureStatus::Invalid, "Подпись неверна: EF C100 Card_Certificate");
    // The recovered part Cn' of the certificate (bytes 128..185) is covered by the hash too.
    addRow("flipped card certificate key byte", flippedInPart(good, ib::EfCardCertificate, 0x00, 150),
           SignatureStatus::Invalid, "Подпись неверна: EF C100 Card_Certificate");
    addRow("flipped member-state certificate byte", flippedInPart(good, ib::EfCaCertificate, 0x00, 60),
           SignatureStatus::Invalid, "Подпись неверна: EF C108 CA_Certificate");
    addRow("unknown root", testpki::signedGen1Card(card, Gen1Pki::other()), SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
    addRow("missing signature", withoutPart(good, ib::EfPlaces, 0x01), SignatureStatus::Missing, "Нет подписей");
    addRow("missing card certificate", withoutPart(good, ib::EfCardCertificate, 0x00), SignatureStatus::Missing,
           "Нет подписей");
    // A signature of another file of the same card.
    {
        ib::DriverCard swapped = card;
        QByteArray image = good;
        const qsizetype events = cardPartOffset(image, ib::EfEventsData, 0x01);
        const qsizetype faults = cardPartOffset(image, ib::EfFaultsData, 0x01);
        image.replace(faults, 128, good.mid(events, 128));
        addRow("signature of another file", image, SignatureStatus::Invalid, "Подпись неверна: EF 0503 Faults_Data");
    }
    // Certificates under the alternative identifiers C200 / C208.
    {
        ib::DriverCard alt = card;
        alt.cardCertificateId = ib::EfCardCertificateAlt;
        alt.caCertificateId = ib::EfCaCertificateAlt;
        addRow("C200 and C208", testpki::signedGen1Card(alt), SignatureStatus::Verified, "Подписи проверены");
    }
    // The card certificate of another member state: its authority reference names no certificate
    // of the image.
    {
        ib::DriverCard foreign = card;
        QByteArray image = testpki::signedGen1Card(card);
        const qsizetype at = cardPartOffset(image, ib::EfCardCertificate, 0x00);
        image.replace(at, 194, Gen1Pki::other().cardCertificate);
        addRow("card certificate of another authority", image, SignatureStatus::Invalid,
               "Подпись неверна: EF C100 Card_Certificate");
    }
    addRow("builder's meaningless certificates", ib::sampleDriverCard(2).image(), SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
}

void TestVerify::gen1Card()
{
    QFETCH(QByteArray, image);
    QFETCH(SignatureStatus, status);
    QFETCH(QString, text);
    checkReport(image, testTrust(), status, text);
}

void TestVerify::gen1Vu_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<SignatureStatus>("status");
    QTest::addColumn<QString>("text");

    const ib::VuDownload vu = ib::sampleVuDownload(3);
    const QByteArray good = testpki::signedGen1Vu(vu);
    const QList<QByteArray> blocks = vu.blocks(); // same sizes as the signed ones
    addRow("valid chain", good, SignatureStatus::Verified, "Подписи проверены");
    addRow("flipped byte in the second day", flipped(good, vuBlockOffset(blocks, 0x02, 2) + 2 + 20),
           SignatureStatus::Invalid, "Подпись неверна: TREP 02 Activities №2");
    addRow("flipped overview data byte", flipped(good, vuBlockOffset(blocks, 0x01, 1) + 2 + 388 + 3),
           SignatureStatus::Invalid, "Подпись неверна: TREP 01 Overview");
    addRow("flipped technical data signature byte",
           flipped(good, vuBlockOffset(blocks, 0x05, 1) + blocks.last().size() - 1), SignatureStatus::Invalid,
           "Подпись неверна: TREP 05 Technical Data");
    addRow("flipped VU certificate byte", flipped(good, vuBlockOffset(blocks, 0x01, 1) + 2 + 194 + 10),
           SignatureStatus::Invalid, "Подпись неверна: сертификат БУ (TREP 01)");
    addRow("flipped member-state certificate byte", flipped(good, vuBlockOffset(blocks, 0x01, 1) + 2 + 100),
           SignatureStatus::Invalid, "Подпись неверна: сертификат государства-члена (TREP 01)");
    addRow("unknown root", testpki::signedGen1Vu(vu, Gen1Pki::other()), SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
    {
        // Without the overview there are no certificates: nothing can be verified.
        ib::VuDownload noOverview = vu;
        noOverview.includeOverview = false;
        addRow("no overview", testpki::signedGen1Vu(noOverview), SignatureStatus::Missing, "Нет подписей");
    }
    addRow("builder's meaningless certificates", vu.image(), SignatureStatus::UnknownRoot, "Неизвестный корневой ключ");
}

void TestVerify::gen1Vu()
{
    QFETCH(QByteArray, image);
    QFETCH(SignatureStatus, status);
    QFETCH(QString, text);
    checkReport(image, testTrust(), status, text);
}

void TestVerify::gen2Card_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<SignatureStatus>("status");
    QTest::addColumn<QString>("text");

    const ib::DriverCard card = ib::sampleDriverCard(3);
    const QByteArray good = testpki::gen2CardImage(card);
    addRow("valid chain", good, SignatureStatus::Verified, "Подписи проверены");
    addRow("flipped data byte", flippedInPart(good, ib::EfVehiclesUsed, 0x02, 7), SignatureStatus::Invalid,
           "Подпись неверна: EF 0505 Vehicles_Used (G2)");
    addRow("flipped signature byte", flippedInPart(good, ib::EfEventsData, 0x03, 0), SignatureStatus::Invalid,
           "Подпись неверна: EF 0502 Events_Data (G2)");
    // A byte of the public point, and a byte of the certificate's signature.
    addRow("flipped card certificate key byte", flippedInPart(good, 0xC101, 0x02, 60), SignatureStatus::Invalid,
           "Подпись неверна: EF C101 Card_SignCertificate (G2)");
    addRow("flipped card certificate signature byte", flippedInPart(good, 0xC101, 0x02, 200), SignatureStatus::Invalid,
           "Подпись неверна: EF C101 Card_SignCertificate (G2)");
    addRow("flipped member-state certificate byte", flippedInPart(good, 0xC108, 0x02, 120), SignatureStatus::Invalid,
           "Подпись неверна: EF C108 CA_Certificate (G2)");
    addRow("unknown root", testpki::gen2CardImage(card, Gen2Pki::other()), SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
    {
        testpki::Gen2CardOptions o;
        o.omitSignature = {ib::EfDriverActivityData};
        addRow("missing signature", testpki::gen2CardImage(card, Gen2Pki::shared(), o), SignatureStatus::Missing,
               "Нет подписей");
    }
    // Cards of the second-generation card builder (both applications, version 2 files, a card
    // downloaded through a vehicle unit).
    {
        const QByteArray sample = testpki::signedGen2Card(ib::sampleGen2DriverCard(3));
        addRow("builder's card", sample, SignatureStatus::Verified, "Подписи проверены");
        addRow("builder's card, flipped vehicle unit record", flippedInPart(sample, ib::EfVehicleUnitsUsed, 0x02, 9),
               SignatureStatus::Invalid, "Подпись неверна: EF 0523 VehicleUnits_Used (G2)");
        ib::Gen2DriverCard v2 = ib::realGen2DriverCard(true);
        addRow("builder's real-shaped version 2 card", testpki::signedGen2Card(v2), SignatureStatus::Verified,
               "Подписи проверены");
        const QByteArray v2Image = testpki::signedGen2Card(v2);
        addRow("builder's version 2 card, flipped load type entry",
               flippedInPart(v2Image, ib::EfLoadTypeEntries, 0x02, 4), SignatureStatus::Invalid,
               "Подпись неверна: EF 0530 Load_Type_Entries (G2)");
        ib::Gen2DriverCard throughVu = ib::sampleGen2DriverCard(2);
        throughVu.leadingVuHeader = true;
        addRow("builder's card read through a vehicle unit", testpki::signedGen2Card(throughVu),
               SignatureStatus::Verified, "Подписи проверены");
        ib::Gen2DriverCard unsignedFile = ib::sampleGen2DriverCard(2);
        unsignedFile.omitSignature.insert(ib::EfGnssPlaces);
        addRow("builder's card without a signature", testpki::signedGen2Card(unsignedFile), SignatureStatus::Missing,
               "Нет подписей");
        addRow("builder's card with its meaningless certificates", ib::sampleGen2DriverCard(2).image(),
               SignatureStatus::Invalid, "Подпись неверна: EF C108 CA_Certificate (G2)");
    }
    {
        // EF Link_Certificate of a card that needs none: filler in the form of a certificate.
        const QByteArray filler = QByteArray::fromHex("7f2181c8") + QByteArray(200, char(0x5A));
        const QByteArray part =
            QByteArray::fromHex("c10902") + QByteArray(1, char(0)) + QByteArray(1, char(filler.size())) + filler;
        addRow("meaningless link certificate", good + part, SignatureStatus::Verified, "Подписи проверены");
    }
    addRow("missing member-state certificate", withoutPart(good, 0xC108, 0x02), SignatureStatus::Missing,
           "Нет подписей");
    {
        // The card certificate names an authority (CAR) that is not the member-state CA of the image,
        // though the CA's key signed it.
        const Gen2Pki &pki = Gen2Pki::shared();
        QByteArray image = good;
        const QByteArray wrongCar = testpki::cvCertificate(pki.memberState, pki.rootChr, pki.card, pki.cardChr, 1);
        const qsizetype at = cardPartOffset(image, 0xC101, 0x02);
        image.replace(at - 5, 5 + pki.cardCertificate.size(),
                      QByteArray::fromHex("c10102") + QByteArray(1, char(wrongCar.size() >> 8)) +
                          QByteArray(1, char(wrongCar.size() & 0xFF)) + wrongCar);
        addRow("authority reference not the issuer's", image, SignatureStatus::Invalid,
               "Подпись неверна: EF C101 Card_SignCertificate (G2)");
    }
    {
        testpki::Gen2CardOptions o;
        o.link = true;
        const QByteArray linked = testpki::gen2CardImage(card, Gen2Pki::shared(), o);
        addRow("link certificate in the image", linked, SignatureStatus::Verified, "Подписи проверены");
        addRow("flipped link certificate byte", flippedInPart(linked, 0xC109, 0x02, 90), SignatureStatus::Invalid,
               "Подпись неверна: EF C109 Link_Certificate (G2)");
        addRow("without the link certificate", withoutPart(linked, 0xC109, 0x02), SignatureStatus::UnknownRoot,
               "Неизвестный корневой ключ");
    }
    {
        testpki::Gen2CardOptions o;
        o.withGen1 = true;
        const QByteArray both = testpki::gen2CardImage(card, Gen2Pki::shared(), o);
        addRow("both applications", both, SignatureStatus::Verified, "Подписи проверены");
        addRow("both applications, second-generation file flipped", flippedInPart(both, ib::EfPlaces, 0x02, 3),
               SignatureStatus::Invalid, "Подпись неверна: EF 0506 Places (G2)");
        addRow("both applications, first-generation file flipped", flippedInPart(both, ib::EfPlaces, 0x00, 3),
               SignatureStatus::Invalid, "Подпись неверна: EF 0506 Places");
    }
}

void TestVerify::gen2Card()
{
    QFETCH(QByteArray, image);
    QFETCH(SignatureStatus, status);
    QFETCH(QString, text);
    checkReport(image, testTrust(), status, text);
}

void TestVerify::gen2Curves_data()
{
    QTest::addColumn<QByteArray>("curve");
    for (const char *c :
         {"brainpoolP256r1", "brainpoolP384r1", "brainpoolP512r1", "prime256v1", "secp384r1", "secp521r1"})
        QTest::newRow(c) << QByteArray(c);
}

// Every curve of the second generation, for certificates, card files and transfer blocks.
void TestVerify::gen2Curves()
{
    QFETCH(QByteArray, curve);
    const Gen2Pki &pki = Gen2Pki::shared(curve.constData());
    TrustStore trust;
    QVERIFY(trust.addGen2RootCertificate(pki.rootCertificate));
    const QByteArray card = testpki::gen2CardImage(ib::compactDriverCard(), pki);
    checkReport(card, trust, SignatureStatus::Verified, "Подписи проверены");
    checkReport(flippedInPart(card, ib::EfIdentification, 0x02, 1), trust, SignatureStatus::Invalid,
                "Подпись неверна: EF 0520 Identification (G2)");
    const QByteArray vu = testpki::gen2VuImage(pki, 1);
    checkReport(vu, trust, SignatureStatus::Verified, "Подписи проверены");
}

void TestVerify::gen2Vu_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<SignatureStatus>("status");
    QTest::addColumn<QString>("text");

    const QByteArray good = testpki::gen2VuImage();
    const qsizetype certificates = 2 + 5 + Gen2Pki::shared().memberStateCertificate.size();
    addRow("valid chain", good, SignatureStatus::Verified, "Подписи проверены");
    addRow("version 2 blocks", testpki::gen2VuImage(Gen2Pki::shared(), 2, 0x30), SignatureStatus::Verified,
           "Подписи проверены");
    // The overview's data after its certificates: the first array is the vehicle identification number.
    const qsizetype vin = certificates + 5 + Gen2Pki::shared().vuCertificate.size() + 5;
    addRow("flipped overview data byte", flipped(good, vin + 2), SignatureStatus::Invalid,
           "Подпись неверна: TREP 21 Overview");
    {
        const qsizetype secondDay = gen2BlockOffsets(good, 0x22).at(1);
        addRow("flipped byte in the second day", flipped(good, secondDay + 2 + 5 + 1), SignatureStatus::Invalid,
               "Подпись неверна: TREP 22 Activities №2");
        // A record array header is signed too.
        addRow("flipped record type", flipped(good, secondDay + 2), SignatureStatus::Invalid,
               "Подпись неверна: TREP 22 Activities №2");
    }
    addRow("flipped VU certificate byte", flipped(good, certificates + 5 + 100), SignatureStatus::Invalid,
           "Подпись неверна: сертификат БУ (TREP 21)");
    addRow("flipped member-state certificate byte", flipped(good, 2 + 5 + 30), SignatureStatus::Invalid,
           "Подпись неверна: сертификат государства-члена (TREP 21)");
    addRow("unknown root", testpki::gen2VuImage(Gen2Pki::other()), SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
    // Downloads shaped like real ones (interface version block, oversized records), signed.
    for (const bool v2 : {false, true}) {
        const QByteArray real = testpki::signGen2VuImage(ib::realShapedGen2VuDownload(v2, 5).image());
        addRow(v2 ? "real-shaped version 2" : "real-shaped", real, SignatureStatus::Verified, "Подписи проверены");
        const qsizetype lastDay = gen2BlockOffsets(real, v2 ? 0x32 : 0x22).last();
        addRow(v2 ? "real-shaped version 2, last day flipped" : "real-shaped, last day flipped",
               flipped(real, lastDay + 2 + 5 + 2), SignatureStatus::Invalid,
               v2 ? "Подпись неверна: TREP 32 Activities №5" : "Подпись неверна: TREP 22 Activities №5");
    }
    addRow("empty signature array", testpki::gen2VuImage(Gen2Pki::shared(), 2, 0x20, 0x24), SignatureStatus::Missing,
           "Нет подписей");
    // A damaged image is never verified: the decoder's text says why.
    addRow("cut inside the last block", good.left(good.size() - 10), SignatureStatus::Missing,
           "Файл выгрузки неполный: он обрывается внутри блока БУ 0x25.");
    const QString unread = QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком "
                                          "выгрузки (не прочитано байт: %2).");
    addRow("zero bytes after the last block", good + QByteArray(7, '\0'), SignatureStatus::Missing,
           unread.arg(good.size()).arg(7));
    addRow("text after the last block", good + QByteArray("\nend of download\n"), SignatureStatus::Missing,
           unread.arg(good.size()).arg(17));
}

void TestVerify::gen2Vu()
{
    QFETCH(QByteArray, image);
    QFETCH(SignatureStatus, status);
    QFETCH(QString, text);
    checkReport(image, testTrust(), status, text);
}

void TestVerify::mixedImages_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<SignatureStatus>("status");
    QTest::addColumn<QString>("text");

    const QByteArray card = testpki::signedGen1Card(ib::compactDriverCard());
    const QByteArray vu = testpki::signedGen1Vu(ib::sampleVuDownload(1));
    addRow("card and vehicle unit", card + vu, SignatureStatus::Verified, "Подписи проверены");
    addRow("card and vehicle unit, card flipped", flippedInPart(card, ib::EfApplicationIdentification, 0x00, 2) + vu,
           SignatureStatus::Invalid, "Подпись неверна: EF 0501 Application_Identification");
    addRow("card of an unknown root, valid vehicle unit",
           testpki::signedGen1Card(ib::compactDriverCard(), Gen1Pki::other()) + vu, SignatureStatus::UnknownRoot,
           "Неизвестный корневой ключ");
    addRow("empty", QByteArray(), SignatureStatus::Missing, "Нет подписей");
    addRow("not a download", QByteArray("hello, world"), SignatureStatus::Missing, "Нет подписей");
    addRow("chip files only", testpki::gen2CardImage(ib::compactDriverCard()).left(5 + 25 + 5 + 8),
           SignatureStatus::Missing, "Нет подписей");
}

void TestVerify::mixedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(SignatureStatus, status);
    QFETCH(QString, text);
    checkReport(image, testTrust(), status, text);
}

// No prefix of a signed image reads outside it, and one that ends inside a part does not verify
// (one that ends between parts holds fewer parts, all of them signed).
void TestVerify::truncatedImages()
{
    const TrustStore trust = testTrust();
    const QByteArray card = testpki::gen2CardImage(ib::compactDriverCard());
    QSet<qsizetype> cardBounds;
    for (qsizetype pos = 0; pos + 5 <= card.size();) {
        for (int header = 0; header < 5; ++header) // a part header cut short is left alone
            cardBounds.insert(pos + header);
        pos += 5 + ((quint8(card.at(pos + 3)) << 8) | quint8(card.at(pos + 4)));
    }
    const ib::VuDownload vu = ib::sampleVuDownload(1);
    QSet<qsizetype> vuBounds;
    qsizetype pos = 0;
    for (const QByteArray &b : vu.blocks()) {
        vuBounds.insert(pos);
        vuBounds.insert(pos + 1); // 0x76 alone
        pos += b.size();
    }
    const QByteArray gen2Vu = testpki::gen2VuImage();
    QSet<qsizetype> gen2VuBounds;
    for (const qsizetype at : gen2BlockOffsets(gen2Vu, -1))
        gen2VuBounds.insert(at), gen2VuBounds.insert(at + 1);

    const QList<std::pair<QByteArray, QSet<qsizetype>>> images = {
        {card, cardBounds}, {testpki::signedGen1Vu(vu), vuBounds}, {gen2Vu, gen2VuBounds}};
    for (const auto &[image, bounds] : images) {
        for (qsizetype n = 1; n < image.size(); n += 37) {
            const QByteArray prefix = image.left(n); // a copy: nothing beyond n exists
            const SignatureReport report = verifyDownloadSignatures(prefix, trust);
            if (!bounds.contains(n))
                QVERIFY2(report.status != SignatureStatus::Verified,
                         qPrintable(QString::number(n) + QLatin1Char('/') + QString::number(image.size())));
        }
        QCOMPARE(verifyDownloadSignatures(image, trust).status, SignatureStatus::Verified);
    }
}

// The per-block results: every signed file and both certificates, in order, with FID and appendix.
void TestVerify::blockResults()
{
    const ib::DriverCard card = ib::sampleDriverCard(2);
    const QByteArray image = flippedInPart(testpki::signedGen1Card(card), ib::EfVehiclesUsed, 0x00, 4);
    const SignatureReport report = verifyDownloadSignatures(image, testTrust());
    QStringList names, results;
    for (const SignedBlock &b : report.blocks) {
        names << b.name();
        results << b.resultCode();
        QCOMPARE(b.appendix, 0x00);
    }
    QStringList expectedNames = {QStringLiteral("EF C108 CA_Certificate"), QStringLiteral("EF C100 Card_Certificate")};
    QStringList expectedResults = {QStringLiteral("verified"), QStringLiteral("verified")};
    for (const ib::CardEf &ef : card.elementaryFiles()) {
        if (!ef.signedFile)
            continue;
        expectedNames << SignedBlock{1, ef.fileId, 0, -1, 0, {}, SignedBlock::Valid}.name();
        expectedResults << (ef.fileId == ib::EfVehiclesUsed ? QStringLiteral("invalid") : QStringLiteral("verified"));
    }
    QCOMPARE(names, expectedNames);
    QCOMPARE(results, expectedResults);
    QCOMPARE(report.blocks.at(report.firstFailure).fileId, int(ib::EfVehiclesUsed));

    // VU blocks: certificates first, then each block by TREP and number.
    const SignatureReport vu = verifyDownloadSignatures(testpki::gen2VuImage(Gen2Pki::shared(), 2), testTrust());
    QStringList vuNames;
    for (const SignedBlock &b : vu.blocks)
        vuNames << b.name() + QLatin1Char('=') + b.resultCode();
    QCOMPARE(vuNames,
             QStringList({"сертификат государства-члена (TREP 21)=verified", "сертификат БУ (TREP 21)=verified",
                          "TREP 21 Overview=verified", "TREP 22 Activities=verified", "TREP 22 Activities №2=verified",
                          "TREP 23 Events and Faults=verified", "TREP 24 Detailed Speed=verified",
                          "TREP 25 Technical Data=verified"}));
}

// The shipped root keys are the published ones and are usable.
void TestVerify::shippedRoots()
{
    QFile sums(QStringLiteral(DROVANA_SHIPPED_KEY_SUMS));
    QVERIFY(sums.open(QIODevice::ReadOnly));
    int checked = 0;
    for (const QByteArray &line : sums.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 2)
            continue;
        QFile key(QStringLiteral(":/drovana/keys/") + QString::fromLatin1(fields.at(1)));
        const TrustStore s = TrustStore::shipped(); // also makes the resources available
        QVERIFY2(key.open(QIODevice::ReadOnly), qPrintable(key.fileName()));
        QCOMPARE(QCryptographicHash::hash(key.readAll(), QCryptographicHash::Sha256).toHex(), fields.at(0));
        ++checked;
    }
    QCOMPARE(checked, 2);
    const TrustStore shipped = TrustStore::shipped();
    QCOMPARE(shipped.gen1RootCount(), 1);
    QCOMPARE(shipped.gen2RootCount(), 1); // the ERCA root certificate's own signature verified
    // Test downloads are not signed under the real roots.
    checkReport(testpki::signedGen1Card(ib::compactDriverCard()), shipped, SignatureStatus::UnknownRoot,
                "Неизвестный корневой ключ");
    checkReport(testpki::gen2VuImage(), shipped, SignatureStatus::UnknownRoot, "Неизвестный корневой ключ");
}

// Further roots and link certificates from a folder, without a rebuild.
void TestVerify::keysFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const Gen2Pki &pki = Gen2Pki::shared();
    testpki::Gen2CardOptions o;
    o.link = true;
    const QByteArray linked = withoutPart(testpki::gen2CardImage(ib::compactDriverCard(), pki, o), 0xC109, 0x02);
    const QByteArray gen1 = testpki::signedGen1Card(ib::compactDriverCard());

    checkReport(linked, TrustStore::withFolders({dir.path()}), SignatureStatus::UnknownRoot,
                "Неизвестный корневой ключ");
    write(QStringLiteral("test_root_g1.bin"), Gen1Pki::shared().rootKeyFile);
    write(QStringLiteral("test_root_g2.bin"), pki.rootCertificate);
    write(QStringLiteral("readme.txt"), "not a key");
    write(QStringLiteral("broken_root.bin"), flipped(pki.rootCertificate, 150)); // self-signature fails
    const TrustStore withRoots = TrustStore::withFolders({dir.path(), dir.path()});
    QCOMPARE(withRoots.gen1RootCount(), 2);
    QCOMPARE(withRoots.gen2RootCount(), 2);
    checkReport(gen1, withRoots, SignatureStatus::Verified, "Подписи проверены");
    checkReport(linked, withRoots, SignatureStatus::UnknownRoot, "Неизвестный корневой ключ");
    // The link certificate of the newer root, in the folder instead of the image.
    write(QStringLiteral("link.bin"), pki.linkCertificate);
    checkReport(linked, TrustStore::withFolders({dir.path()}), SignatureStatus::Verified, "Подписи проверены");
    // A folder that does not exist adds nothing.
    QCOMPARE(TrustStore::withFolders({dir.filePath(QStringLiteral("none"))}).gen2RootCount(), 1);
}

// drovana-cli verify: a line per file, exit 0 only when all verify; dump: the signatures object.
// The test roots lie in the keys folder beside options.ini (the working directory).
void TestVerify::cliVerifyAndDump()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("keys")));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("keys/root1.bin"), Gen1Pki::shared().rootKeyFile);
    write(QStringLiteral("keys/root2.bin"), Gen2Pki::shared().rootCertificate);
    const QByteArray good = testpki::signedGen1Card(ib::sampleDriverCard(2));
    write(QStringLiteral("good.ddd"), good);
    write(QStringLiteral("bad.ddd"), flippedInPart(good, ib::EfControlActivityData, 0x00, 3));
    write(QStringLiteral("g2.ddd"), testpki::gen2VuImage());
    auto run = [&](const QStringList &args, QByteArray *out) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(DROVANA_CLI_PATH), args);
        if (!p.waitForFinished(60000))
            return -1;
        *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray out;
    QCOMPARE(run({QStringLiteral("verify"), QStringLiteral("good.ddd"), QStringLiteral("g2.ddd")}, &out), 0);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("good.ddd: Подписи проверены\ng2.ddd: Подписи проверены\n"));
    QCOMPARE(run({QStringLiteral("verify"), QStringLiteral("good.ddd"), QStringLiteral("bad.ddd"),
                  QStringLiteral("none.ddd")},
                 &out),
             1);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("good.ddd: Подписи проверены\n"
                                                    "bad.ddd: Подпись неверна: EF 0508 Control_Activity_Data\n"
                                                    "none.ddd: Не удалось открыть файл\n"));
    // A signed download with zero bytes after it is damaged, not verified, in verify and dump alike.
    write(QStringLiteral("padded.ddd"), good + QByteArray(4, '\0'));
    const QString damaged = QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком "
                                           "выгрузки (не прочитано байт: 4).")
                                .arg(good.size());
    QCOMPARE(run({QStringLiteral("verify"), QStringLiteral("padded.ddd")}, &out), 1);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("padded.ddd: ") + damaged + QLatin1Char('\n'));
    QCOMPARE(run({QStringLiteral("dump"), QStringLiteral("padded.ddd")}, &out), 1);
    const QJsonObject padded = QJsonDocument::fromJson(out).object();
    QCOMPARE(padded.value(QStringLiteral("message")).toString(), damaged);
    QCOMPARE(padded.value(QStringLiteral("signatures")).toObject().value(QStringLiteral("text")).toString(), damaged);
    QCOMPARE(padded.value(QStringLiteral("signatures")).toObject().value(QStringLiteral("status")).toString(),
             QStringLiteral("missing"));

    QCOMPARE(run({QStringLiteral("dump"), QStringLiteral("bad.ddd")}, &out), 0);
    const QJsonObject signatures = QJsonDocument::fromJson(out).object().value(QStringLiteral("signatures")).toObject();
    QCOMPARE(signatures.value(QStringLiteral("status")).toString(), QStringLiteral("invalid"));
    QCOMPARE(signatures.value(QStringLiteral("firstFailure")).toString(),
             QStringLiteral("EF 0508 Control_Activity_Data"));
    QStringList blocks;
    for (const QJsonValue &v : signatures.value(QStringLiteral("blocks")).toArray()) {
        const QJsonObject b = v.toObject();
        blocks << b.value(QStringLiteral("fid")).toString() + QLatin1Char('/') +
                      b.value(QStringLiteral("appendix")).toString() + QLatin1Char('=') +
                      b.value(QStringLiteral("result")).toString();
    }
    QCOMPARE(blocks.first(), QStringLiteral("C108/00=verified"));
    QVERIFY(blocks.contains(QStringLiteral("0508/00=invalid")));
    QVERIFY(blocks.contains(QStringLiteral("0504/00=verified")));

    // Verified whether or not the decoder reads the blocks.
    QVERIFY(run({QStringLiteral("dump"), QStringLiteral("g2.ddd")}, &out) >= 0);
    const QJsonArray vuBlocks = QJsonDocument::fromJson(out.left(out.indexOf('\n')))
                                    .object()
                                    .value(QStringLiteral("signatures"))
                                    .toObject()
                                    .value(QStringLiteral("blocks"))
                                    .toArray();
    QVERIFY(!vuBlocks.isEmpty());
    QCOMPARE(vuBlocks.at(2).toObject().value(QStringLiteral("trep")).toString(), QStringLiteral("21"));
    QCOMPARE(vuBlocks.at(2).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("verified"));
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
