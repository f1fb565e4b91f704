// Quellard and the card-reader import against an emulated tachograph card in
// a real pcscd, through the vsmartcard virtual reader. Quellard is loaded by
// name, as the program loads it, after pcscd has been started: it connects to
// the resource manager when it is loaded.

#include "cardimport.h"
#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventstore.h"
#include "fileimport.h"
#include "gen2card.h"
#include "gen2cardbuilder.h"
#include "imagebuilder.h"
#include "pcscdfixture.h"
#include "readloop.h"
#include "signatures.h"
#include "tachocard.h"
#include "testpki.h"
#include "vpcdlink.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numeric>

namespace ib = imagebuilder;
using cardsim::CardMode;
using cardsim::TachoCard;
using cardsim::VpcdLink;

Q_DECLARE_METATYPE(CardMode)
Q_DECLARE_METATYPE(TachoCard::Protocol)
Q_DECLARE_METATYPE(CardImportOutcome)
Q_DECLARE_METATYPE(CardImportMessageKind)

namespace {

// Units of the thirteen calls of a complete driver-card read.
const QList<int> driverUnits = {4, 4, 8, 4, 12, 8, 4, 4, 4, 4, 4, 4, 4};

quint32 timeRealOf(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return 0;
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16 | quint32(quint8(bytes[2])) << 8 |
           quint8(bytes[3]);
}

// The parts of a download image: (file id, type, content) in order.
struct Part
{
    quint16 fid = 0;
    quint8 type = 0;
    QByteArray content;
};

QList<Part> splitParts(const QByteArray &image)
{
    QList<Part> parts;
    qsizetype p = 0;
    while (p + 5 <= image.size()) {
        Part part;
        part.fid = quint16(quint8(image[p]) << 8 | quint8(image[p + 1]));
        part.type = quint8(image[p + 2]);
        const int length = quint8(image[p + 3]) << 8 | quint8(image[p + 4]);
        part.content = image.mid(p + 5, length);
        parts.append(part);
        p += 5 + length;
    }
    return parts;
}

QString partsText(const QList<Part> &parts)
{
    QStringList out;
    for (const Part &p : parts)
        out.append(QStringLiteral("%1/%2/%3").arg(p.fid, 4, 16, QLatin1Char('0')).arg(p.type).arg(p.content.size()));
    return out.join(QLatin1Char(' '));
}

// Everything one read through the library produced.
struct ReadRun
{
    int start = -99;
    int total = 0;
    QList<int> results;
    QList<int> units;
    QByteArray image;
    int typeAfterStep2 = -1;
    int trafficOfTypeQuery = -1; // commands sent by TSCGetCardType after step 2
};

// The fewest commands that read `image` from a card with chunks of `chunk`
// bytes: per file a SELECT and its READ BINARY chunks, per signature PERFORM
// HASH OF FILE and PSO: COMPUTE DIGITAL SIGNATURE, the selections of the
// applications (DF Tachograph_G2 once when the read starts), and SELECT and
// UPDATE BINARY of each EF Card_Download at the end.
int minimumCommands(const QByteArray &image, int chunk, bool gen2, bool cardDownload)
{
    int n = 1 + 1 + (gen2 ? 2 : 0);
    for (const Part &p : splitParts(image)) {
        if (p.type == 1 || p.type == 3) {
            n += 2;
        } else if (!(p.type == 2 && (p.fid == 0x0002 || p.fid == 0x0005))) {
            n += 1 + int((p.content.size() + chunk - 1) / chunk);
        }
    }
    if (cardDownload)
        n += gen2 ? 4 : 2;
    return n;
}

// Ways in which a broken or hostile card answers.
enum class Misbehaviour
{
    LongerRead,             // READ BINARY of EF Identification: 16 bytes more than asked, 0x9000
    ShorterRead,            // READ BINARY of EF Identification: one byte less than asked, 0x9000
    StatusByteOnly,         // SELECT of EF Events_Data: a single byte
    SignatureRefused,       // PSO: COMPUTE DIGITAL SIGNATURE of EF Vehicles_Used: 0x6985
    ShortSignature,         // the signature of EF Vehicles_Used: 64 bytes and 0x9000
    LongSignature,          // the signature of EF Vehicles_Used: 200 bytes and 0x9000
    SignatureLengthForever, // PSO: COMPUTE DIGITAL SIGNATURE of EF Vehicles_Used: 0x6C80 whatever Le
    SignatureMoreForever,   // ... and GET RESPONSE: 0x6180, for ever
    OffsetErrorAtEnd,       // EF Places a record shorter than announced; a read at its end: 0x6B00, not 0x6700
    DownloadTimeRefused,    // UPDATE BINARY: 0x6982
};

// The answers of `card` changed as the misbehaviour has it.
TachoCard::AnswerFilter misbehaving(Misbehaviour misbehaviour, const ib::DriverCard &card)
{
    QMap<int, qsizetype> sizes;
    for (const ib::CardEf &ef : card.elementaryFiles())
        sizes.insert(ef.fileId, ef.data.size());
    if (misbehaviour == Misbehaviour::OffsetErrorAtEnd)
        sizes[0x0506] -= 10;
    const QByteArray ok = QByteArray::fromHex("9000");
    return [=, selected = -1](const QByteArray &apdu, const QByteArray &answer) mutable -> QByteArray {
        const auto is = [&](const char *hex) { return apdu.startsWith(QByteArray::fromHex(hex)); };
        using M = Misbehaviour;
        if (is("00a4020c02") && apdu.size() == 7) {
            selected = quint8(apdu[5]) << 8 | quint8(apdu[6]);
            if (misbehaviour == M::StatusByteOnly && selected == 0x0502)
                return QByteArray(1, char(0x90));
        }
        if (is("00b0") && answer.endsWith(ok) && selected == 0x0520) {
            if (misbehaviour == M::LongerRead)
                return answer.chopped(2) + QByteArray(16, char(0xA5)) + ok;
            if (misbehaviour == M::ShorterRead)
                return answer.chopped(3) + ok;
        }
        if (is("00b0") && misbehaviour == M::OffsetErrorAtEnd && answer == QByteArray::fromHex("6700") &&
            (quint8(apdu[2]) << 8 | quint8(apdu[3])) == sizes.value(selected, -1))
            return QByteArray::fromHex("6b00");
        if (is("002a9e9a") && selected == 0x0505) {
            if (misbehaviour == M::SignatureRefused)
                return QByteArray::fromHex("6985");
            if (misbehaviour == M::ShortSignature)
                return answer.left(64) + ok;
            if (misbehaviour == M::LongSignature)
                return answer.chopped(2) + QByteArray(72, char(0x5A)) + ok;
            if (misbehaviour == M::SignatureLengthForever)
                return QByteArray::fromHex("6c80");
            if (misbehaviour == M::SignatureMoreForever)
                return QByteArray::fromHex("6180");
        }
        if (is("00c0") && misbehaviour == M::SignatureMoreForever)
            return QByteArray::fromHex("6180");
        if (is("00d6") && misbehaviour == M::DownloadTimeRefused)
            return QByteArray::fromHex("6982");
        return answer;
    };
}

// ---- second-generation certificates and signatures ----

// One BER-TLV object: tag (1 or 2 bytes), value, and its whole encoding.
struct Tlv
{
    quint16 tag = 0;
    QByteArray value;
    QByteArray encoding;
};

QList<Tlv> tlvs(const QByteArray &data)
{
    QList<Tlv> out;
    qsizetype p = 0;
    while (p < data.size()) {
        const qsizetype start = p;
        quint16 tag = quint8(data[p++]);
        if ((tag & 0x1F) == 0x1F && p < data.size())
            tag = quint16(tag << 8 | quint8(data[p++]));
        if (p >= data.size())
            break;
        qsizetype length = quint8(data[p++]);
        if (length == 0x81 && p < data.size()) {
            length = quint8(data[p++]);
        } else if (length == 0x82 && p + 1 < data.size()) {
            length = quint8(data[p]) << 8 | quint8(data[p + 1]);
            p += 2;
        }
        if (p + length > data.size())
            break;
        out.append({tag, data.mid(p, length), data.mid(start, p + length - start)});
        p += length;
    }
    return out;
}

Tlv child(const QByteArray &data, quint16 tag)
{
    for (const Tlv &t : tlvs(data)) {
        if (t.tag == tag)
            return t;
    }
    return {};
}

// The parts of a card verifiable certificate 7F21 { 7F4E body, 5F37 signature }.
struct CvCertificate
{
    QByteArray body; // the 7F4E object as signed
    QByteArray signature;
    QByteArray curveOid, point, car, chr;
};

CvCertificate parseCv(const QByteArray &certificate)
{
    CvCertificate c;
    const QByteArray inner = child(certificate, 0x7F21).value;
    const Tlv body = child(inner, 0x7F4E);
    c.body = body.encoding;
    c.signature = child(inner, 0x5F37).value;
    const QByteArray key = child(body.value, 0x7F49).value;
    c.curveOid = child(key, 0x06).value;
    c.point = child(key, 0x86).value;
    c.car = child(body.value, 0x42).value;
    c.chr = child(body.value, 0x5F20).value;
    return c;
}

// ECDSA verification of a plain r || s signature with the public point on
// the curve of the object identifier, the hash of the curve's size.
bool ecdsaVerifies(const QByteArray &curveOid, const QByteArray &point, const QByteArray &data,
                   const QByteArray &signature)
{
    const QByteArray der = QByteArray(1, 0x06) + QByteArray(1, char(curveOid.size())) + curveOid;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    ASN1_OBJECT *object = d2i_ASN1_OBJECT(nullptr, &p, long(der.size()));
    const int nid = object ? OBJ_obj2nid(object) : NID_undef;
    ASN1_OBJECT_free(object);
    if (nid == NID_undef || signature.isEmpty() || signature.size() % 2 != 0)
        return false;
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(nid), 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    if (fromData == nullptr || EVP_PKEY_fromdata_init(fromData) <= 0 ||
        EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    if (key == nullptr)
        return false;
    const int half = int(signature.size() / 2);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char *>(signature.constData()), half, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char *>(signature.constData()) + half, half, nullptr));
    unsigned char *encoded = nullptr;
    const int encodedLength = i2d_ECDSA_SIG(sig, &encoded);
    ECDSA_SIG_free(sig);
    const EVP_MD *md = half <= 32 ? EVP_sha256() : half <= 48 ? EVP_sha384() : EVP_sha512();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok =
        encodedLength > 0 && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) > 0 &&
        EVP_DigestVerify(ctx, encoded, size_t(encodedLength), reinterpret_cast<const unsigned char *>(data.constData()),
                         size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    OPENSSL_free(encoded);
    EVP_PKEY_free(key);
    return ok;
}

// Whether certificate was signed by the holder of issuer (a CV certificate).
bool cvSignedBy(const QByteArray &certificate, const QByteArray &issuer)
{
    const CvCertificate c = parseCv(certificate);
    const CvCertificate i = parseCv(issuer);
    return !c.body.isEmpty() && c.car == i.chr && ecdsaVerifies(i.curveOid, i.point, c.body, c.signature);
}

// A small second-generation card (three days in both applications).
ib::Gen2DriverCard sampleGen2(bool version2 = false)
{
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3, version2);
    card.gen1.lastCardDownload = ib::timeReal(2024, 2, 20, 8, 30);
    card.lastCardDownload = card.gen1.lastCardDownload;
    return card;
}

} // namespace

Q_DECLARE_METATYPE(Misbehaviour)

class tst_CardReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void cleanup();

    void readerList();
    void noCard();
    void fullImage_data();
    void fullImage();
    void progressUnits();
    void cardDownloadWritten();
    void otherCardTypes_data();
    void otherCardTypes();
    void missingDrivingLicence();
    void exclusiveConnection();
    void twoReaders();
    void pulledOut_data();
    void pulledOut();
    void misbehavingCard_data();
    void misbehavingCard();
    void noReader();
    void readerNameUtf16();
    void shortfallThenSuccess_data();
    void shortfallThenSuccess();
    void cardTypeBeforeFirstSteps_data();
    void cardTypeBeforeFirstSteps();
    void gen2Image_data();
    void gen2Image();
    void gen2CardTypes_data();
    void gen2CardTypes();
    void gen2Misbehaving_data();
    void gen2Misbehaving();
    void gen2PulledOut();

    void import_storesRowAndEvents();
    void import_emptyCard();
    void import_sameCardTwice();
    void import_cancel_data();
    void import_cancel();
    void import_failures_data();
    void import_failures();
    void import_extractionRolledBack();
    void import_gen2_data();
    void import_gen2();
    void cli_readersAndRead();

    void messages_data();
    void messages();

    void readLoop_data();
    void readLoop();
    void chunkSearch_data();
    void chunkSearch();
    void readLoopFailures_data();
    void readLoopFailures();

private:
    bool readerReady(QString *why);
    std::unique_ptr<VpcdLink> insert(const ib::DriverCard &card,
                                     TachoCard::Protocol protocol = TachoCard::Protocol::T1);
    std::unique_ptr<VpcdLink> insert(std::shared_ptr<TachoCard> card);
    int startRead(TSCReadHandle **handle, int32_t *total = nullptr);
    ReadRun readAll(VpcdLink *link);
    bool readerIsFree();
    void openDatabase();
    int count(const QString &sql);

    cardsim::PcscdFixture m_pcscd;
    QLibrary m_library;
    QuellardEntryPoints m_api;
    QString m_reader = cardsim::PcscdFixture::readerName(0);
    QTemporaryDir m_dir;
    int m_databases = 0;
};

// Starts pcscd and loads Quellard on first use; the test function ends
// (fails under CI=true, skips otherwise) when that is impossible.
#define REQUIRE_READER()                                                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!readerReady(&why_))                                                                                       \
            PCSCD_UNAVAILABLE(why_);                                                                                   \
    } while (false)

bool tst_CardReader::readerReady(QString *why)
{
    if (m_api.isComplete())
        return true;
    if (!m_pcscd.isRunning() && !m_pcscd.start(why))
        return false;
    m_library.setFileName(QStringLiteral(QUELLARD_PATH));
    if (!m_library.load()) {
        *why = m_library.errorString();
        return false;
    }
    if (!resolveQuellard(m_library, &m_api)) {
        *why = QStringLiteral("Quellard lacks an export");
        return false;
    }
    return true;
}

void tst_CardReader::cleanupTestCase()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_pcscd.stop();
    DbSettings::destroyInstance();
}

void tst_CardReader::cleanup()
{
    if (DbSettings::instance()->isConnected())
        DbSettings::instance()->close();
    // The test's card has been pulled out; wait until pcscd has seen that,
    // so that the next test starts with an empty reader.
    if (m_api.isComplete()) {
        QElapsedTimer timer;
        timer.start();
        TSCReadHandle *handle = nullptr;
        int32_t total = 0;
        while (m_api.readStart(reinterpret_cast<const char16_t *>(m_reader.utf16()), &handle, &total) == 0 &&
               timer.elapsed() < 5000) {
            m_api.readStop(handle);
            QThread::msleep(50);
        }
    }
}

std::unique_ptr<VpcdLink> tst_CardReader::insert(const ib::DriverCard &card, TachoCard::Protocol protocol)
{
    return insert(std::make_shared<TachoCard>(card, protocol));
}

std::unique_ptr<VpcdLink> tst_CardReader::insert(std::shared_ptr<TachoCard> card)
{
    auto link = std::make_unique<VpcdLink>(std::move(card));
    if (!link->insert())
        return nullptr;
    // Wait until pcscd lets clients connect to the new card.
    if (!readerIsFree())
        return nullptr;
    return link;
}

// TSCReadStart on a card just inserted: pcscd takes a moment after powering
// the card before it lets clients connect.
int tst_CardReader::startRead(TSCReadHandle **handle, int32_t *total)
{
    int32_t t = 0;
    int rv = -1;
    QElapsedTimer timer;
    timer.start();
    do {
        rv = m_api.readStart(reinterpret_cast<const char16_t *>(m_reader.utf16()), handle, &t);
        if (rv == 0)
            break;
        QThread::msleep(50);
    } while (timer.elapsed() < 5000);
    if (total)
        *total = t;
    return rv;
}

ReadRun tst_CardReader::readAll(VpcdLink *link)
{
    ReadRun run;
    TSCReadHandle *handle = nullptr;
    run.start = startRead(&handle, &run.total);
    if (run.start != 0)
        return run;
    int result = 1;
    while (result == 1 && run.results.size() < 40) {
        int32_t units = -1;
        result = m_api.readProc(handle, &units);
        run.results.append(result);
        run.units.append(result < 0 ? -1 : units);
        if (run.results.size() == 3) {
            const int before = link->card().commandCount();
            run.typeAfterStep2 = m_api.getCardType(handle);
            run.trafficOfTypeQuery = link->card().commandCount() - before;
        }
    }
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    m_api.getBuffer(handle, &data, &length);
    run.image = QByteArray(reinterpret_cast<const char *>(data), data ? qsizetype(length) : 0);
    m_api.readStop(handle);
    return run;
}

// Whether a new read can connect to the card at once (nobody holds it).
bool tst_CardReader::readerIsFree()
{
    TSCReadHandle *handle = nullptr;
    if (startRead(&handle) != 0)
        return false;
    m_api.readStop(handle);
    return true;
}

void tst_CardReader::openDatabase()
{
    QVERIFY(m_dir.isValid());
    DbSettings *s = DbSettings::instance();
    s->close();
    s->setSqlite(m_dir.filePath(QStringLiteral("cards%1.sqlite").arg(++m_databases)));
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QSqlDatabase db = s->database();
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

int tst_CardReader::count(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// ---- the library ---------------------------------------------------------

void tst_CardReader::readerList()
{
    REQUIRE_READER();
    const QStringList names = listCardReaders(m_api);
    QVERIFY2(names.contains(m_reader), qPrintable(names.join(QLatin1String(", "))));
    QVERIFY(names.contains(cardsim::PcscdFixture::readerName(1)));

    // The raw list: UTF-16 names ended by 0, the list by an empty name.
    char16_t *list = nullptr;
    QCOMPARE(m_api.listReaders(&list), 0);
    QVERIFY(list != nullptr);
    QStringList raw;
    for (const char16_t *p = list; *p != 0;) {
        const char16_t *end = p;
        while (*end != 0)
            ++end;
        raw.append(QString::fromUtf16(p, end - p));
        p = end + 1;
    }
    QCOMPARE(raw, names);
    QCOMPARE(m_api.freeList(list), 0);
}

void tst_CardReader::noCard()
{
    REQUIRE_READER();
    TSCReadHandle *handle = reinterpret_cast<TSCReadHandle *>(&m_api); // must be overwritten
    int32_t total = -5;
    QCOMPARE(m_api.readStart(reinterpret_cast<const char16_t *>(m_reader.utf16()), &handle, &total), -1);
    QVERIFY(handle == nullptr);

    const QString unknown = QStringLiteral("Kein Leser – нет");
    handle = nullptr;
    QCOMPARE(m_api.readStart(reinterpret_cast<const char16_t *>(unknown.utf16()), &handle, &total), -1);
    QVERIFY(handle == nullptr);
    m_api.readStop(nullptr); // a null handle is harmless
}

void tst_CardReader::fullImage_data()
{
    QTest::addColumn<CardMode>("mode");
    QTest::addColumn<TachoCard::Protocol>("protocol");
    QTest::addColumn<int>("maxRead"); // the card's largest READ BINARY; 0: 255 bytes and more

    QTest::newRow("driver card, T=1") << CardMode::Driver << TachoCard::Protocol::T1 << 0;
    QTest::newRow("driver card, T=0") << CardMode::Driver << TachoCard::Protocol::T0 << 0;
    QTest::newRow("driver card of 126-byte chunks") << CardMode::Driver << TachoCard::Protocol::T1 << 126;
    QTest::newRow("certificates 0xC200/0xC208") << CardMode::AlternativeCertificates << TachoCard::Protocol::T1 << 0;
    QTest::newRow("events data of 864 bytes") << CardMode::ShortEventsData << TachoCard::Protocol::T1 << 0;
    QTest::newRow("vehicles used of 126 bytes") << CardMode::Exact126Multiple << TachoCard::Protocol::T1 << 126;
    QTest::newRow("card without vehicles") << CardMode::EmptyDriver << TachoCard::Protocol::T0 << 0;
    QTest::newRow("activity data of 9,000 bytes") << CardMode::Activity9000 << TachoCard::Protocol::T1 << 0;
    QTest::newRow("activity data of 12,492 bytes") << CardMode::Activity12492 << TachoCard::Protocol::T1 << 0;
    QTest::newRow("activity data of 12,492 bytes, 126-byte chunks")
        << CardMode::Activity12492 << TachoCard::Protocol::T0 << 126;
    QTest::newRow("no EF Card_Download") << CardMode::NoCardDownload << TachoCard::Protocol::T1 << 0;
    QTest::newRow("full-size card") << CardMode::FullSize << TachoCard::Protocol::T1 << 0;
    QTest::newRow("full-size card, 126-byte chunks") << CardMode::FullSize << TachoCard::Protocol::T1 << 126;
}

void tst_CardReader::fullImage()
{
    QFETCH(CardMode, mode);
    QFETCH(TachoCard::Protocol, protocol);
    QFETCH(int, maxRead);
    REQUIRE_READER();

    const ib::DriverCard card = cardsim::makeCard(mode);
    auto emulated = std::make_shared<TachoCard>(card, protocol);
    emulated->setMaxReadLength(maxRead);
    auto link = insert(emulated);
    QVERIFY(link);
    const int before = link->card().commandCount();
    const ReadRun run = readAll(link.get());
    QCOMPARE(run.start, 0);
    QCOMPARE(run.results.last(), 0);

    // Byte for byte the download the card holds: every file in reader order,
    // data part then signature part, each with its exact length.
    const QList<Part> parts = splitParts(run.image);
    QCOMPARE(partsText(parts), partsText(splitParts(card.image())));
    QCOMPARE(run.image, card.image());

    // Every file is read at its own length: no READ BINARY reaches past an
    // end, and only the search for the chunk of a card that takes fewer than
    // 255 bytes is refused.
    const QList<TachoCard::Read> reads = link->card().reads();
    const int refused =
        int(std::count_if(reads.begin(), reads.end(), [](const TachoCard::Read &r) { return r.statusWord != 0x9000; }));
    QVERIFY2(maxRead == 0 ? refused == 0 : refused > 0 && refused <= 8, qPrintable(QString::number(refused)));
    const int chunk = maxRead > 0 ? maxRead : 255;
    const int commands = link->card().commandCount() - before;
    const int fewest = minimumCommands(run.image, chunk, false, mode != CardMode::NoCardDownload);
    qInfo("%s: %d commands, fewest %d", QTest::currentDataTag(), commands, fewest);
    QVERIFY2(commands * 10 <= fewest * 11, qPrintable(QStringLiteral("%1 of %2").arg(commands).arg(fewest)));

    if (mode == CardMode::AlternativeCertificates) {
        QCOMPARE(parts[2].fid, quint16(0xC200));
        QCOMPARE(parts[3].fid, quint16(0xC208));
    }
    // The files in reader order, certificates without signatures, every
    // signature 128 bytes.
    QStringList order;
    for (const Part &p : parts) {
        order.append(QStringLiteral("%1/%2").arg(p.fid, 4, 16, QLatin1Char('0')).arg(p.type));
        if (p.type == 1)
            QCOMPARE(p.content.size(), 128);
    }
    const QString certificates =
        mode == CardMode::AlternativeCertificates ? QStringLiteral("c200/0 c208/0") : QStringLiteral("c100/0 c108/0");
    QCOMPARE(
        order.join(QLatin1Char(' ')),
        QStringLiteral("0002/0 0005/0 %1 0501/0 0501/1 0520/0 0520/1 %2 0502/0 0502/1 0521/0 0521/1 "
                       "0503/0 0503/1 0504/0 0504/1 0505/0 0505/1 0506/0 0506/1 0507/0 0507/1 0508/0 0508/1 "
                       "0522/0 0522/1")
            .arg(certificates, mode == CardMode::NoCardDownload ? QStringLiteral("") : QStringLiteral("050e/0 050e/1"))
            .simplified());
    if (mode == CardMode::ShortEventsData) {
        QCOMPARE(parts[10].fid, quint16(0x0502));
        QCOMPARE(parts[10].content.size(), 864);
    }
    if (mode == CardMode::Exact126Multiple)
        QCOMPARE(link->card().file(0x0505).size(), 126);
    if (mode == CardMode::Activity9000 || mode == CardMode::Activity12492) {
        QCOMPARE(parts[16].fid, quint16(0x0504));
        QCOMPARE(parts[16].content.size(), mode == CardMode::Activity9000 ? 9000 : 12492);
    }

    DownloadDecoder decoder;
    int kinds = 0;
    QCOMPARE(decoder.decode(run.image, kinds, DownloadDecoder::DecodeCard), QString());
    QCOMPARE(kinds, int(DownloadDecoder::DecodeCard));
    QCOMPARE(decoder.vehiclesUsed.records.size(), card.vehicles.records.size());
}

void tst_CardReader::progressUnits()
{
    REQUIRE_READER();
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    QVERIFY(link);
    const ReadRun run = readAll(link.get());
    QCOMPARE(run.start, 0);
    QCOMPARE(run.total, int(TSC_TOTAL_UNITS_GEN1));
    QCOMPARE(run.units, driverUnits);
    QList<int> results(12, 1);
    results.append(0);
    QCOMPARE(run.results, results);
    int sum = 0;
    for (int i = 0; i < run.units.size(); ++i) {
        sum += run.units[i];
        if (i == 2)
            QCOMPARE(sum, 16);
    }
    // The total announced is the total reported.
    QCOMPARE(sum, 68);
    QCOMPARE(sum, run.total);
    // Known after step 2, and then answered without card traffic.
    QCOMPARE(run.typeAfterStep2, int(TSC_CARD_DRIVER));
    QCOMPARE(run.trafficOfTypeQuery, 0);
}

void tst_CardReader::cardDownloadWritten()
{
    REQUIRE_READER();
    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    auto link = insert(card);
    QVERIFY(link);
    const QByteArray before = link->card().file(0x050E);
    QCOMPARE(timeRealOf(before), card.lastCardDownload);

    const quint32 from = quint32(std::time(nullptr));
    const ReadRun run = readAll(link.get());
    const quint32 to = quint32(std::time(nullptr));
    QCOMPARE(run.results.last(), 0);

    const quint32 written = timeRealOf(link->card().file(0x050E));
    QVERIFY2(written >= from && written <= to, qPrintable(QString::number(written)));
    // The image carries the time of the previous download.
    for (const Part &p : splitParts(run.image)) {
        if (p.fid == 0x050E && p.type == 0)
            QCOMPARE(p.content, before);
    }
    // The last two commands: SELECT EF Card_Download, UPDATE BINARY of 4 bytes.
    const QList<QByteArray> commands = link->card().commands();
    QCOMPARE(commands[commands.size() - 2].toHex(), QByteArray("00a4020c02050e"));
    QCOMPARE(commands.last().left(5).toHex(), QByteArray("00d6000004"));
}

void tst_CardReader::otherCardTypes_data()
{
    QTest::addColumn<int>("cardType");
    QTest::addColumn<int>("typeFile"); // the file that identifies the type; not part of the image

    // Workshop: step 5 without EF Card_Download, step 8 EF Calibration.
    QTest::newRow("workshop card") << 2 << 0x0509;
    QTest::newRow("control card") << 3 << 0x050C;
    QTest::newRow("company card") << 4 << 0x050D;
}

void tst_CardReader::otherCardTypes()
{
    QFETCH(int, cardType);
    QFETCH(int, typeFile);
    REQUIRE_READER();
    ib::DriverCard card = cardsim::makeCard(CardMode::Workshop);
    card.cardType = cardType;
    auto link = insert(card);
    QVERIFY(link);
    const QByteArray typeFileBefore = link->card().file(quint16(typeFile));
    const ReadRun run = readAll(link.get());
    QCOMPARE(run.typeAfterStep2, cardType);
    QCOMPARE(run.trafficOfTypeQuery, 0);
    // Steps with nothing to read on this type count their units all the
    // same: the progress ends at the total announced.
    QCOMPARE(run.units, driverUnits);
    QCOMPARE(std::accumulate(run.units.begin(), run.units.end(), 0), run.total);
    QCOMPARE(run.results.last(), 0);

    // Application identification and identification (and EF Calibration of a workshop card).
    card.omitFiles.insert(quint16(typeFile));
    QCOMPARE(partsText(splitParts(run.image)), partsText(splitParts(card.image())));
    QCOMPARE(run.image, card.image());
    // No download time is written to these cards.
    QCOMPARE(link->card().file(quint16(typeFile)), typeFileBefore);
    for (const QByteArray &c : link->card().commands())
        QVERIFY2(quint8(c[1]) != 0xD6, c.toHex().constData());
}

void tst_CardReader::missingDrivingLicence()
{
    REQUIRE_READER();
    auto link = insert(cardsim::makeCard(CardMode::NoDrivingLicence));
    QVERIFY(link);
    const ReadRun run = readAll(link.get());
    // Steps 0 to 5 pass, step 6 (EF Events_Data, EF Driving_Licence_Info) fails.
    QCOMPARE(run.results, QList<int>({1, 1, 1, 1, 1, -1}));
    QCOMPARE(run.units.mid(0, 5), driverUnits.mid(0, 5));
    QCOMPARE(timeRealOf(link->card().file(0x050E)), cardsim::makeCard(CardMode::Driver).lastCardDownload);
    QVERIFY(readerIsFree());
}

void tst_CardReader::exclusiveConnection()
{
    REQUIRE_READER();
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    QVERIFY(link);
    TSCReadHandle *first = nullptr;
    QCOMPARE(startRead(&first), 0);
    int32_t units = 0;
    QCOMPARE(m_api.readProc(first, &units), 1);

    TSCReadHandle *second = nullptr;
    int32_t total = 0;
    QCOMPARE(m_api.readStart(reinterpret_cast<const char16_t *>(m_reader.utf16()), &second, &total), -1);
    QVERIFY(second == nullptr);

    m_api.readStop(first);
    QVERIFY(readerIsFree());
}

void tst_CardReader::twoReaders()
{
    REQUIRE_READER();
    const ib::DriverCard first = cardsim::makeCard(CardMode::Driver);
    ib::DriverCard second = cardsim::makeCard(CardMode::AlternativeCertificates);
    second.identification.cardNumber = "D000000000000102";
    second.lastCardDownload = ib::timeReal(2023, 11, 5, 16, 45);

    // The second card in the second slot, read over T=0.
    const QString usual = m_reader;
    m_reader = cardsim::PcscdFixture::readerName(1);
    auto link1 = std::make_unique<VpcdLink>(std::make_shared<TachoCard>(second, TachoCard::Protocol::T0),
                                            quint16(VpcdLink::defaultPort + 1));
    const bool inserted = link1->insert() && readerIsFree();
    TSCReadHandle *h1 = nullptr;
    const int start1 = inserted ? startRead(&h1) : -1;
    m_reader = usual;
    QVERIFY2(inserted, link1->lastError().constData());
    QCOMPARE(start1, 0);
    auto link0 = insert(first);
    QVERIFY(link0);
    TSCReadHandle *h0 = nullptr;
    QCOMPARE(startRead(&h0), 0);

    // Step by step in turn: each read keeps its own state.
    const quint32 from = quint32(std::time(nullptr));
    QList<int> results0;
    QList<int> results1;
    while ((results0.isEmpty() || results0.last() == 1 || results1.last() == 1) && results0.size() < 20) {
        int32_t units = 0;
        if (results0.isEmpty() || results0.last() == 1)
            results0.append(m_api.readProc(h0, &units));
        if (results1.isEmpty() || results1.last() == 1)
            results1.append(m_api.readProc(h1, &units));
    }
    const auto imageOf = [&](TSCReadHandle *h) {
        const uint8_t *data = nullptr;
        uint32_t length = 0;
        m_api.getBuffer(h, &data, &length);
        return QByteArray(reinterpret_cast<const char *>(data), data ? qsizetype(length) : 0);
    };
    const QByteArray image0 = imageOf(h0);
    const QByteArray image1 = imageOf(h1);
    m_api.readStop(h0);
    m_api.readStop(h1);
    QCOMPARE(results0.size(), 13);
    QCOMPARE(results0.last(), 0);
    QCOMPARE(results1.size(), 13);
    QCOMPARE(results1.last(), 0);
    QCOMPARE(image0, first.image());
    QCOMPARE(image1, second.image());
    QVERIFY(timeRealOf(link0->card().file(0x050E)) >= from);
    QVERIFY(timeRealOf(link1->card().file(0x050E)) >= from);
    QVERIFY(readerIsFree());
}

void tst_CardReader::pulledOut_data()
{
    QTest::addColumn<int>("answered"); // commands answered before the card is pulled out; -1: all but the last
    QTest::addColumn<int>("failingCall");

    QTest::newRow("during EF ICC") << 1 << 1;
    QTest::newRow("during the certificates") << 8 << 3;
    QTest::newRow("in the middle of EF Driver_Activity_Data") << 80 << 8;
    QTest::newRow("before the download time is written") << -1 << 13;
}

void tst_CardReader::pulledOut()
{
    QFETCH(int, answered);
    QFETCH(int, failingCall);
    REQUIRE_READER();

    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    if (answered < 0) {
        // A complete read's command count, less the final UPDATE BINARY and
        // the selection TSCReadStart sends before the card is set to be
        // pulled out below.
        auto probe = insert(card);
        QVERIFY(probe);
        const int before = probe->card().commandCount();
        QCOMPARE(readAll(probe.get()).results.last(), 0);
        answered = probe->card().commandCount() - before - 2;
    }
    auto link = insert(card);
    QVERIFY(link);
    TSCReadHandle *handle = nullptr;
    QCOMPARE(startRead(&handle), 0);
    link->pullOutAfter(answered);
    QList<int> results;
    int result = 1;
    int32_t units = -7;
    while (result == 1 && results.size() < 20) {
        units = -7;
        result = m_api.readProc(handle, &units);
        results.append(result);
    }
    QCOMPARE(results.size(), failingCall);
    QCOMPARE(results.last(), -1);
    // A failed step reports no units; the last step's data was read before
    // the download time could not be written.
    QCOMPARE(units, failingCall == 13 ? 4 : -7);
    QVERIFY(link->pulledOut());
    m_api.readStop(handle);
    QCOMPARE(timeRealOf(link->card().file(0x050E)), card.lastCardDownload);

    // Put back, the card is free for the next read.
    QVERIFY(link->insert());
    QVERIFY(readerIsFree());
}

void tst_CardReader::misbehavingCard_data()
{
    QTest::addColumn<Misbehaviour>("misbehaviour");
    QTest::addColumn<int>("failingCall");   // the TSCReadProc call that returns -1; 0 none
    QTest::addColumn<int>("signatureKept"); // bytes of EF Vehicles_Used's signature kept, the rest 0; -1 all

    using M = Misbehaviour;
    // Step 5 reads EF Identification, step 6 EF Events_Data.
    QTest::newRow("more bytes than asked") << M::LongerRead << 5 << -1;
    QTest::newRow("fewer bytes than asked, with 0x9000") << M::ShorterRead << 5 << -1;
    QTest::newRow("an answer shorter than a status word") << M::StatusByteOnly << 6 << -1;
    // No signature of 128 bytes: the read fails (step 9 reads EF Vehicles_Used).
    QTest::newRow("signature refused") << M::SignatureRefused << 9 << -1;
    QTest::newRow("signature of 64 bytes") << M::ShortSignature << 9 << -1;
    QTest::newRow("signature of 200 bytes") << M::LongSignature << 9 << -1;
    QTest::newRow("signature length asked for ever") << M::SignatureLengthForever << 9 << -1;
    QTest::newRow("more signature data for ever") << M::SignatureMoreForever << 9 << -1;
    // A file shorter than announced, ending with "offset beyond the end":
    // read to its end.
    QTest::newRow("0x6B00 at the end of a file") << M::OffsetErrorAtEnd << 0 << -1;
    // The image is complete, but the download time could not be written.
    QTest::newRow("download time refused") << M::DownloadTimeRefused << 13 << -1;
}

void tst_CardReader::misbehavingCard()
{
    QFETCH(Misbehaviour, misbehaviour);
    QFETCH(int, failingCall);
    QFETCH(int, signatureKept);
    REQUIRE_READER();

    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    auto link = insert(card);
    QVERIFY(link);
    link->card().setAnswerFilter(misbehaving(misbehaviour, card));
    ib::DriverCard expected = card;
    if (misbehaviour == Misbehaviour::OffsetErrorAtEnd) {
        expected.dataOverride.insert(0x0506, card.efData(0x0506).chopped(10));
        link->card().setFile(0x0506, expected.dataOverride.value(0x0506));
    }
    const ReadRun run = readAll(link.get());
    QCOMPARE(run.start, 0);

    QList<int> results(failingCall > 0 ? failingCall - 1 : 12, 1);
    results.append(failingCall > 0 ? -1 : 0);
    QCOMPARE(run.results, results);
    if (signatureKept >= 0)
        expected.signatureOverride.insert(0x0505, card.signatureFor(0x0505).left(signatureKept) +
                                                      QByteArray(128 - signatureKept, '\0'));
    if (failingCall > 0 && failingCall < 13) {
        // The image as far as it got: the files before the failing one.
        QVERIFY(!run.image.isEmpty());
        QVERIFY(run.image.size() < expected.image().size());
        QCOMPARE(run.image, expected.image().left(run.image.size()));
        QCOMPARE(timeRealOf(link->card().file(0x050E)), card.lastCardDownload);
    } else {
        QCOMPARE(partsText(splitParts(run.image)), partsText(splitParts(expected.image())));
        QCOMPARE(run.image, expected.image());
    }
    if (misbehaviour == Misbehaviour::OffsetErrorAtEnd)
        QVERIFY(link->card().readAnswers(0x6B00) > 0);

    link->card().setAnswerFilter({});
    QVERIFY(readerIsFree());
}

void tst_CardReader::noReader()
{
    REQUIRE_READER();
    QString why;
    if (!m_pcscd.restart(false, &why)) {
        m_pcscd.restart(true, nullptr);
        QSKIP(qPrintable(QStringLiteral("cannot restart pcscd: ") + why));
    }
    char16_t *list = reinterpret_cast<char16_t *>(this); // must be overwritten
    QCOMPARE(m_api.listReaders(&list), -1);
    QVERIFY(list == nullptr);
    QCOMPARE(listCardReaders(m_api), QStringList());

    // pcscd back with the virtual reader: the library, loaded long before,
    // finds the new resource manager.
    QVERIFY2(m_pcscd.restart(true, &why), qPrintable(why));
    QElapsedTimer timer;
    timer.start();
    while (!listCardReaders(m_api).contains(m_reader) && timer.elapsed() < 5000)
        QThread::msleep(100);
    QVERIFY(listCardReaders(m_api).contains(m_reader));
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    QVERIFY(link);
    QVERIFY(readerIsFree());
}

void tst_CardReader::readerNameUtf16()
{
    REQUIRE_READER();
    // Cyrillic (2-byte UTF-8), a dash (3 bytes) and a character outside the
    // BMP (4 bytes, a surrogate pair in UTF-16).
    const QString base = QStringLiteral("Считыватель – \U0001F4B3");
    QString why;
    if (!m_pcscd.restart(true, &why, base)) {
        m_pcscd.restart(true, nullptr);
        QSKIP(qPrintable(QStringLiteral("cannot restart pcscd: ") + why));
    }
    const QString name = base + QStringLiteral(" 00 00");
    QElapsedTimer timer;
    timer.start();
    while (!listCardReaders(m_api).contains(name) && timer.elapsed() < 5000)
        QThread::msleep(100);
    QStringList names = listCardReaders(m_api);
    QVERIFY2(names.contains(name), qPrintable(names.join(QLatin1String(", "))));

    // The UTF-16 name reaches pcsc-lite as UTF-8: a read on it works.
    const QString usual = m_reader;
    m_reader = name;
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    const bool inserted = bool(link);
    const ReadRun run = inserted ? readAll(link.get()) : ReadRun();
    link.reset();
    m_reader = usual;
    QVERIFY2(m_pcscd.restart(true, &why), qPrintable(why));
    QVERIFY(inserted);
    QCOMPARE(run.results.last(), 0);
    QCOMPARE(run.image, cardsim::makeCard(CardMode::Driver).image());
}

// A card that refuses one chunk inside a file with 0x6700 and answers the
// rest: the file goes on past the chunk (its last byte reads), so the card is
// taken to refuse chunks of that size, and the file is read completely with
// smaller ones.
void tst_CardReader::shortfallThenSuccess_data()
{
    QTest::addColumn<int>("fileId");
    QTest::addColumn<int>("refusedLength"); // READ BINARY of this length at offset 0 gets 0x6700

    // The card type detection.
    QTest::newRow("EF Application_Identification") << 0x0501 << 10;
    QTest::newRow("EF Places") << 0x0506 << 255;
}

void tst_CardReader::shortfallThenSuccess()
{
    QFETCH(int, fileId);
    QFETCH(int, refusedLength);
    REQUIRE_READER();

    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    auto link = insert(card);
    QVERIFY(link);
    link->card().setAnswerFilter(
        [fileId, refusedLength, selected = -1](const QByteArray &apdu, const QByteArray &answer) mutable {
            if (apdu.startsWith(QByteArray::fromHex("00a4020c02")) && apdu.size() == 7)
                selected = quint8(apdu[5]) << 8 | quint8(apdu[6]);
            if (apdu.startsWith(QByteArray::fromHex("00b00000")) && apdu.size() == 5 && selected == fileId &&
                quint8(apdu[4]) == refusedLength)
                return QByteArray::fromHex("6700");
            return answer;
        });
    const ReadRun run = readAll(link.get());
    link->card().setAnswerFilter({});
    QCOMPARE(run.start, 0);
    QCOMPARE(run.results.size(), 13);
    QCOMPARE(run.results.last(), 0);
    QCOMPARE(run.typeAfterStep2, int(TSC_CARD_DRIVER));
    QCOMPARE(run.image, card.image());
    QVERIFY(link->card().readAnswers(0x6700) >= 1);
    QVERIFY(readerIsFree());
}

// TSCGetCardType asked before the steps that read the master file: the
// answer is right and the read goes on as if it had not been asked.
void tst_CardReader::cardTypeBeforeFirstSteps_data()
{
    QTest::addColumn<int>("askAfter"); // TSCReadProc calls before the question
    QTest::addColumn<bool>("gen2");
    QTest::addColumn<int>("cardType"); // the answer

    QTest::newRow("before step 0") << 0 << false << 1;
    QTest::newRow("between steps 0 and 1") << 1 << false << 1;
    QTest::newRow("second generation, between steps 0 and 1") << 1 << true << 1;
    // A type neither application names: the third call fails with its own code.
    QTest::newRow("unknown type") << 2 << true << 0;
}

void tst_CardReader::cardTypeBeforeFirstSteps()
{
    QFETCH(int, askAfter);
    QFETCH(bool, gen2);
    QFETCH(int, cardType);
    REQUIRE_READER();

    ib::Gen2DriverCard gen2Builder = sampleGen2();
    if (cardType == 0) {
        gen2Builder.gen1.application.typeOfTachographCardId = 0;
        gen2Builder.application.typeOfTachographCardId = 0;
    }
    const ib::DriverCard card = gen2 ? gen2Builder.gen1 : cardsim::makeCard(CardMode::Driver);
    auto link = gen2 ? insert(cardsim::makeGen2Card(gen2Builder)) : insert(card);
    QVERIFY(link);
    TSCReadHandle *handle = nullptr;
    QCOMPARE(startRead(&handle), 0);
    QList<int> results;
    int result = 1;
    while (result == 1 && results.size() < 40) {
        if (results.size() == askAfter) {
            QCOMPARE(m_api.getCardType(handle), cardType);
            if (cardType != 0) {
                const int before = link->card().commandCount();
                QCOMPARE(m_api.getCardType(handle), cardType);
                QCOMPARE(link->card().commandCount(), before);
            }
        }
        int32_t units = 0;
        result = m_api.readProc(handle, &units);
        results.append(result);
    }
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    m_api.getBuffer(handle, &data, &length);
    const QByteArray image(reinterpret_cast<const char *>(data), data ? qsizetype(length) : 0);
    m_api.readStop(handle);
    if (cardType == 0) {
        // Nothing after EF ICC and EF IC, and nothing written to the card.
        QCOMPARE(results, QList<int>({1, 1, int(TSC_READ_UNKNOWN_CARD_TYPE)}));
        QCOMPARE(partsText(splitParts(image)), QStringLiteral("0002/0/25 0005/0/8"));
        QCOMPARE(timeRealOf(link->card().file(0x050E)), gen2Builder.gen1.lastCardDownload);
        QVERIFY(readerIsFree());
        return;
    }
    QCOMPARE(results.last(), 0);
    QCOMPARE(results.size(), gen2 ? 26 : 13);
    QCOMPARE(image.left(card.image().size()), card.image());
    if (!gen2)
        QCOMPARE(image, card.image());
    // The second-generation files come from DF Tachograph_G2.
    for (const Part &p : splitParts(image)) {
        if (p.type == 2 && p.fid == ib::EfApplicationIdentification)
            QCOMPARE(p.content, gen2Builder.application.encode());
    }
    QVERIFY(readerIsFree());
}

void tst_CardReader::gen2Image_data()
{
    QTest::addColumn<bool>("version2");
    QTest::addColumn<TachoCard::Protocol>("protocol");
    QTest::addColumn<bool>("realShaped");         // full and wrapped buffers, 200 vehicles, 32482 bytes of load/unload
    QTest::addColumn<int>("maxRead");             // the card's largest READ BINARY; 0: 255 bytes and more
    QTest::addColumn<bool>("noVuConfigurations"); // announced length 0, and no EF VU_Configuration

    QTest::newRow("version 1, T=1") << false << TachoCard::Protocol::T1 << false << 0 << false;
    QTest::newRow("version 1, T=0") << false << TachoCard::Protocol::T0 << false << 0 << false;
    QTest::newRow("real-shaped version 1") << false << TachoCard::Protocol::T1 << true << 0 << false;
    QTest::newRow("real-shaped version 1, 126-byte chunks") << false << TachoCard::Protocol::T1 << true << 126 << false;
    QTest::newRow("version 2") << true << TachoCard::Protocol::T1 << false << 0 << false;
    QTest::newRow("version 2 without VU configurations") << true << TachoCard::Protocol::T1 << false << 0 << true;
    QTest::newRow("real-shaped version 2") << true << TachoCard::Protocol::T1 << true << 0 << false;
    QTest::newRow("real-shaped version 2, 126-byte chunks") << true << TachoCard::Protocol::T0 << true << 126 << false;
}

void tst_CardReader::gen2Image()
{
    QFETCH(bool, version2);
    QFETCH(TachoCard::Protocol, protocol);
    QFETCH(bool, realShaped);
    QFETCH(int, maxRead);
    QFETCH(bool, noVuConfigurations);
    REQUIRE_READER();

    ib::Gen2DriverCard gen2 =
        cardsim::withTestCertificates(realShaped ? ib::realGen2DriverCard(version2) : sampleGen2(version2));
    if (noVuConfigurations) {
        gen2.applicationV2.vuConfigurationLengthRange = 0;
        gen2.omitFiles.insert(0x0540);
    }
    const ib::DriverCard &card = gen2.gen1;
    auto emulated = cardsim::makeGen2Card(gen2, protocol);
    emulated->setMaxReadLength(maxRead);
    auto link = insert(emulated);
    QVERIFY(link);
    const quint32 from = quint32(std::time(nullptr));
    const int before = link->card().commandCount();
    const ReadRun run = readAll(link.get());
    QCOMPARE(run.start, 0);
    // At most a tenth more commands than the fewest that read the image.
    const int commands = link->card().commandCount() - before;
    const int fewest = minimumCommands(run.image, maxRead > 0 ? maxRead : 255, true, true);
    qInfo("%s: %d commands, fewest %d", QTest::currentDataTag(), commands, fewest);
    QVERIFY2(commands * 10 <= fewest * 11, qPrintable(QStringLiteral("%1 of %2").arg(commands).arg(fewest)));

    // 13 first-generation calls, 13 second-generation ones and 6 for version 2;
    // the units add up to the total announced.
    QList<int> results(version2 ? 31 : 25, 1);
    results.append(0);
    QCOMPARE(run.results, results);
    QCOMPARE(run.total, int(TSC_TOTAL_UNITS_GEN2));
    QCOMPARE(std::accumulate(run.units.begin(), run.units.end(), 0), run.total);
    QCOMPARE(run.units.mid(0, 13), driverUnits);
    QCOMPARE(run.typeAfterStep2, int(TSC_CARD_DRIVER));

    // The first-generation part is exactly a first-generation card's image.
    const QByteArray gen1 = card.image();
    QCOMPARE(run.image.left(gen1.size()), gen1);

    // Then DF Tachograph_G2: EF ICC and EF IC again, the certificates, and
    // every file byte for byte as the card holds it, each signed.
    const QList<Part> parts = splitParts(run.image.mid(gen1.size()));
    const QList<ib::CardEf> files = gen2.elementaryFiles();
    QStringList expected;
    for (const ib::CardEf &ef : files) {
        if (gen2.omitFiles.contains(ef.fileId))
            continue;
        expected.append(QStringLiteral("%1/2").arg(ef.fileId, 4, 16, QLatin1Char('0')));
        if (ef.signedFile)
            expected.append(QStringLiteral("%1/3").arg(ef.fileId, 4, 16, QLatin1Char('0')));
    }
    QStringList order;
    for (const Part &p : parts)
        order.append(QStringLiteral("%1/%2").arg(p.fid, 4, 16, QLatin1Char('0')).arg(p.type));
    QCOMPARE(order.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    QCOMPARE(parts[0].content, card.efData(ib::EfIcc));
    QCOMPARE(parts[1].content, card.efData(ib::EfIc));
    // The parts as the builder writes a second-generation download, but for
    // the signatures, which the card computed.
    QCOMPARE(partsText(parts), partsText(splitParts(gen2.gen2Part())));

    const testpki::Gen2Pki &pki = testpki::Gen2Pki::shared();
    QByteArray signCertificate;
    QByteArray caCertificate;
    QMap<quint16, QByteArray> data;
    for (const Part &p : parts) {
        if (p.type == 2)
            data.insert(p.fid, p.content);
    }
    for (const ib::CardEf &ef : files) {
        if (!gen2.omitFiles.contains(ef.fileId))
            QVERIFY2(data.value(ef.fileId) == ef.data, qPrintable(QString::number(ef.fileId, 16)));
    }
    QVERIFY(!noVuConfigurations || !data.contains(0x0540));
    signCertificate = data.value(0xC101);
    caCertificate = data.value(0xC108);
    // The chain of the test certificates: root, member state, card.
    QVERIFY(cvSignedBy(caCertificate, pki.rootCertificate));
    QVERIFY(cvSignedBy(signCertificate, caCertificate));
    const CvCertificate signer = parseCv(signCertificate);
    QCOMPARE(signer.point, pki.card.point());
    int signatures = 0;
    for (const Part &p : parts) {
        if (p.type != 3)
            continue;
        ++signatures;
        const QByteArray what = QByteArray::number(p.fid, 16);
        // brainpoolP256r1: r and s of 32 bytes each.
        QVERIFY2(p.content.size() == 64, what.constData());
        QVERIFY2(ecdsaVerifies(signer.curveOid, signer.point, data.value(p.fid), p.content), what.constData());
        QVERIFY2(!ecdsaVerifies(signer.curveOid, signer.point, data.value(p.fid) + '\0', p.content), what.constData());
    }
    QCOMPARE(signatures, version2 ? (noVuConfigurations ? 20 : 21) : 14);

    // The program's own check of the second generation against the test root.
    TrustStore trust;
    QVERIFY(trust.addGen2RootCertificate(pki.rootCertificate));
    const SignatureReport report = verifyDownloadSignatures(run.image, trust);
    int gen2Blocks = 0;
    for (const SignedBlock &b : report.blocks) {
        // The card's unused link certificate (zeros) is none of the card's signatures.
        if (b.generation != 2 || b.fileId == 0xC109)
            continue;
        ++gen2Blocks;
        QVERIFY2(b.result == SignedBlock::Valid, qPrintable(b.name() + QLatin1Char(' ') + b.resultCode()));
    }
    QVERIFY(gen2Blocks >= signatures);

    // Both applications' EF Card_Download hold the time of this read; the
    // image carries the earlier one.
    QVERIFY(timeRealOf(link->card().file(0x050E)) >= from);
    QVERIFY(timeRealOf(link->card().gen2File(0x050E)) >= from);
    QCOMPARE(timeRealOf(data.value(0x050E)), gen2.lastCardDownload);

    // The image decodes as a second-generation card download.
    DownloadDecoder decoder;
    int kinds = 0;
    QCOMPARE(decoder.decode(run.image, kinds, DownloadDecoder::DecodeCard), QString());
    QVERIFY(kinds & DownloadDecoder::DecodeGen2Card);
    QVERIFY(readerIsFree());
}

// A second-generation card whose first-generation application names no type:
// the type comes from DF Tachograph_G2, and the read goes on in DF Tachograph.
void tst_CardReader::gen2CardTypes_data()
{
    QTest::addColumn<int>("cardType");
    QTest::newRow("driver card") << 1;
    QTest::newRow("workshop card") << 2;
    QTest::newRow("control card") << 3;
    QTest::newRow("company card") << 4;
}

void tst_CardReader::gen2CardTypes()
{
    QFETCH(int, cardType);
    REQUIRE_READER();

    ib::Gen2DriverCard card = sampleGen2();
    card.gen1.application.typeOfTachographCardId = 0;
    card.application.typeOfTachographCardId = quint8(cardType);
    auto link = insert(cardsim::makeGen2Card(card));
    QVERIFY(link);
    TSCReadHandle *handle = nullptr;
    QCOMPARE(startRead(&handle), 0);
    QList<int> results;
    for (int i = 0; i < 3; ++i) {
        int32_t units = 0;
        results.append(m_api.readProc(handle, &units));
    }
    QCOMPARE(m_api.getCardType(handle), cardType);
    int32_t units = 0;
    results.append(m_api.readProc(handle, &units)); // EF CA_Certificate, in DF Tachograph
    m_api.readStop(handle);
    QCOMPARE(results, QList<int>({1, 1, 1, 1}));
    QVERIFY(readerIsFree());
}

void tst_CardReader::gen2Misbehaving_data()
{
    QTest::addColumn<int>(
        "misbehaviour");             // 0 hash refused, 1 signature refused, 2 file missing, 3 signature length asked
    QTest::addColumn<int>("fileId"); // in DF Tachograph_G2
    QTest::addColumn<bool>("version2");
    QTest::addColumn<int>("failingCall"); // 0: the read completes

    // Call 19 reads EF Vehicles_Used, 25 EF GNSS_Places, 29 EF Border_Crossings.
    QTest::newRow("hash refused") << 0 << 0x0505 << false << 19;
    QTest::newRow("signature refused") << 1 << 0x0524 << false << 25;
    QTest::newRow("file missing") << 2 << 0x0524 << false << 25;
    QTest::newRow("version 2 file missing") << 2 << 0x0528 << true << 29;
    // A card that answers Le = 00 with 0x6C40: asked again with 64 bytes.
    QTest::newRow("signature length asked for") << 3 << 0x0505 << false << 0;
    // Without EF Application_Identification_V2 the card is read as version 1.
    QTest::newRow("no application identification V2") << 2 << 0x0525 << true << 0;
}

void tst_CardReader::gen2Misbehaving()
{
    QFETCH(int, misbehaviour);
    QFETCH(int, fileId);
    QFETCH(bool, version2);
    QFETCH(int, failingCall);
    REQUIRE_READER();

    const ib::Gen2DriverCard gen2 = sampleGen2(version2);
    const ib::DriverCard &card = gen2.gen1;
    auto emulated = cardsim::makeGen2Card(gen2);
    if (misbehaviour == 2)
        emulated->removeGen2File(quint16(fileId));
    emulated->setExactSignatureLength(misbehaviour == 3);
    auto link = insert(emulated);
    QVERIFY(link);
    link->card().setAnswerFilter(
        [=, gen2 = false, selected = -1](const QByteArray &apdu, const QByteArray &answer) mutable {
            const auto is = [&](const char *hex) { return apdu.startsWith(QByteArray::fromHex(hex)); };
            if (is("00a4040c06") && answer.endsWith(QByteArray::fromHex("9000")))
                gen2 = apdu.mid(5) == QByteArray::fromHex("ff534d524454");
            if (is("00a4020c02") && apdu.size() == 7)
                selected = quint8(apdu[5]) << 8 | quint8(apdu[6]);
            if (!gen2 || selected != fileId)
                return answer;
            if (misbehaviour == 0 && is("802a9000"))
                return QByteArray::fromHex("6985");
            if (misbehaviour == 1 && is("002a9e9a"))
                return QByteArray::fromHex("6a88");
            return answer;
        });
    const quint32 before = timeRealOf(link->card().gen2File(0x050E));
    const ReadRun run = readAll(link.get());
    if (misbehaviour == 3) {
        int asked = 0;
        for (const QByteArray &c : link->card().commands())
            asked += c.toHex() == "002a9e9a40";
        QCOMPARE(asked, 14);
    }
    QCOMPARE(run.start, 0);
    const int calls = failingCall > 0 ? failingCall : (version2 && fileId != 0x0525 ? 32 : 26);
    QList<int> results(calls - 1, 1);
    results.append(failingCall > 0 ? -1 : 0);
    QCOMPARE(run.results, results);

    const QList<Part> parts = splitParts(run.image.mid(card.image().size()));
    bool hasFile = false;
    for (const Part &p : parts)
        hasFile = hasFile || p.fid == fileId;
    if (failingCall > 0) {
        // The image as far as it got, without the failing file's signature;
        // no download time written.
        QVERIFY(!parts.isEmpty());
        QCOMPARE(parts.last().type == 3 ? parts.last().fid != fileId : true, true);
        QCOMPARE(timeRealOf(link->card().gen2File(0x050E)), before);
        QCOMPARE(timeRealOf(link->card().file(0x050E)), card.lastCardDownload);
    } else {
        QCOMPARE(hasFile, misbehaviour != 2);
        QCOMPARE(std::accumulate(run.units.begin(), run.units.end(), 0), run.total);
        for (const Part &p : parts) {
            if (p.type == 3)
                QCOMPARE(p.content.size(), 64);
        }
        // Without V2 no version 2 file is read.
        if (fileId == 0x0525) {
            for (const Part &p : parts)
                QVERIFY2(p.fid < 0x0525 || p.fid > 0x0540, qPrintable(QString::number(p.fid, 16)));
        }
    }
    link->card().setAnswerFilter({});
    QVERIFY(readerIsFree());
}

// A second-generation card pulled out in the middle of DF Tachograph_G2: the
// step fails, nothing is written to the card, and the reader is free again.
void tst_CardReader::gen2PulledOut()
{
    REQUIRE_READER();
    const ib::Gen2DriverCard gen2 = sampleGen2(true);
    // The commands of the first-generation part, counted on a first read:
    // after the selection of TSCReadStart, up to that of DF Tachograph_G2.
    qsizetype gen1Commands = 0;
    {
        auto probe = insert(cardsim::makeGen2Card(gen2));
        QVERIFY(probe);
        const int before = probe->card().commandCount();
        QCOMPARE(readAll(probe.get()).results.last(), 0);
        const QList<QByteArray> commands = probe->card().commands().mid(before);
        gen1Commands = commands.lastIndexOf(QByteArray::fromHex("00a4040c06ff534d524454"));
        QVERIFY(gen1Commands > 100);
    }
    auto emulated = cardsim::makeGen2Card(gen2);
    auto link = insert(emulated);
    QVERIFY(link);
    TSCReadHandle *handle = nullptr;
    QCOMPARE(startRead(&handle), 0);
    link->pullOutAfter(int(gen1Commands) + 150);
    QList<int> results;
    int result = 1;
    while (result == 1 && results.size() < 40) {
        int32_t units = 0;
        result = m_api.readProc(handle, &units);
        results.append(result);
    }
    m_api.readStop(handle);
    QVERIFY(link->pulledOut());
    QCOMPARE(results.last(), -1);
    QVERIFY2(results.size() > 13 && results.size() < 32, qPrintable(QString::number(results.size())));
    QCOMPARE(timeRealOf(emulated->file(0x050E)), gen2.gen1.lastCardDownload);
    QCOMPARE(timeRealOf(emulated->gen2File(0x050E)), gen2.lastCardDownload);
    QVERIFY(link->insert());
    QVERIFY(readerIsFree());
}

// ---- read and store -------------------------------------------------------

void tst_CardReader::import_storesRowAndEvents()
{
    REQUIRE_READER();
    openDatabase();
    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    auto link = insert(card);
    QVERIFY(link);
    const quint32 from = quint32(std::time(nullptr));

    QList<QPair<int, int>> calls;
    const CardImportResult result = importFromCardReader(m_api, m_reader, [&](int value, int total) {
        calls.append({value, total});
        return true;
    });
    QCOMPARE(result.outcome, CardImportOutcome::Imported);
    QVERIFY(result.fileId > 0);
    QCOMPARE(result.message, QString());

    // Progress: (0, 68) first, then the running sum after each of the 13 steps.
    QCOMPARE(calls.size(), 14);
    QCOMPARE(calls.first(), qMakePair(0, 68));
    int sum = 0;
    int sixteen = 0;
    for (int i = 1; i < calls.size(); ++i) {
        sum += driverUnits[i - 1];
        QCOMPARE(calls[i], qMakePair(sum, 68));
        sixteen += calls[i].first == 16;
    }
    QCOMPARE(sixteen, 1);

    // The stored row: the image as read, its MD5 text, the newest vehicle's last use.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT file_id, uploaded, endtime, filedata, hash, unittype FROM uploadedfiles")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), result.fileId);
    QVERIFY(q.value(1).toLongLong() >= from);
    QCOMPARE(q.value(2).toLongLong(), qint64(card.vehicles.records.last().vehicleLastUse));
    QCOMPARE(q.value(3).toByteArray(), card.image());
    QCOMPARE(q.value(4).toString(),
             QString::fromLatin1(QCryptographicHash::hash(card.image(), QCryptographicHash::Md5).toHex()));
    QCOMPARE(q.value(5).toInt(), 1);
    QVERIFY(!q.next());

    // Its events, under the card's driver.
    const int human = count(QStringLiteral("SELECT human_id FROM humans WHERE cardnumber = '%1'")
                                .arg(QString::fromLatin1(card.identification.cardNumber)));
    QVERIFY(human > 0);
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = %1").arg(human)) > 0);
    for (int type : {int(ActivityDriving), int(CardDailyRecord), int(VehicleUsed), int(RecordedEvent)}) {
        QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = %1 AND event_type = %2")
                           .arg(human)
                           .arg(type)) > 0,
                 qPrintable(QString::number(type)));
    }
    QVERIFY(timeRealOf(link->card().file(0x050E)) >= from);
    QVERIFY(readerIsFree());
}

void tst_CardReader::import_emptyCard()
{
    REQUIRE_READER();
    openDatabase();
    auto link = insert(cardsim::makeCard(CardMode::EmptyDriver));
    QVERIFY(link);
    const quint32 from = quint32(std::time(nullptr));
    const CardImportResult result = importFromCardReader(m_api, m_reader, {});
    QCOMPARE(result.outcome, CardImportOutcome::EmptyCard);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
    // The read was complete: the card now holds the time of this download.
    QVERIFY(timeRealOf(link->card().file(0x050E)) >= from);
    QVERIFY(readerIsFree());
}

void tst_CardReader::import_sameCardTwice()
{
    REQUIRE_READER();
    openDatabase();
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    QVERIFY(link);

    QCOMPARE(importFromCardReader(m_api, m_reader, {}).outcome, CardImportOutcome::Imported);
    const int events = count(QStringLiteral("SELECT COUNT(*) FROM events"));
    QVERIFY(events > 0);

    // Read again: EF Card_Download now differs, so the image is new; its facts are not.
    const QByteArray written = link->card().file(0x050E);
    QCOMPARE(importFromCardReader(m_api, m_reader, {}).outcome, CardImportOutcome::Imported);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), events);

    // The same bytes once more (EF Card_Download as before the second read).
    link->card().setFile(0x050E, written);
    const CardImportResult duplicate = importFromCardReader(m_api, m_reader, {});
    QCOMPARE(duplicate.outcome, CardImportOutcome::Duplicate);
    QCOMPARE(duplicate.fileId, -1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), events);
    QVERIFY(readerIsFree());
}

void tst_CardReader::import_cancel_data()
{
    QTest::addColumn<int>("cancelAt"); // the progress value at which the callback asks to stop
    QTest::addColumn<bool>("downloadWritten");

    QTest::newRow("before the first step") << 0 << false;
    QTest::newRow("after EF ICC") << 4 << false;
    QTest::newRow("when the card type is known") << 16 << false;
    QTest::newRow("after the last step") << 68 << true;
}

void tst_CardReader::import_cancel()
{
    QFETCH(int, cancelAt);
    QFETCH(bool, downloadWritten);
    REQUIRE_READER();
    openDatabase();
    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    auto link = insert(card);
    QVERIFY(link);

    QList<int> values;
    const CardImportResult result = importFromCardReader(m_api, m_reader, [&](int value, int) {
        values.append(value);
        return value != cancelAt;
    });
    QCOMPARE(result.outcome, CardImportOutcome::Cancelled);
    QCOMPARE(values.last(), cancelAt);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 0);
    QCOMPARE(timeRealOf(link->card().file(0x050E)) != card.lastCardDownload, downloadWritten);
    QVERIFY(readerIsFree());
}

void tst_CardReader::import_failures_data()
{
    // 0 no card, 1 a card, 2 pulled out during the read, 3 EF Faults_Data empty,
    // 4 a card that gives no signature, 5 a card of no known type
    QTest::addColumn<int>("situation");
    QTest::addColumn<CardMode>("mode");
    QTest::addColumn<CardImportOutcome>("outcome");
    QTest::addColumn<int>("lastProgress"); // -1: the callback is never called

    QTest::newRow("no card") << 0 << CardMode::Driver << CardImportOutcome::CannotOpen << -1;
    // The check at 16 units comes before the progress report.
    QTest::newRow("workshop card") << 1 << CardMode::Workshop << CardImportOutcome::NotDriverCard << 8;
    QTest::newRow("without EF Driving_Licence_Info")
        << 1 << CardMode::NoDrivingLicence << CardImportOutcome::ReadFailed << 32;
    QTest::newRow("pulled out") << 2 << CardMode::Driver << CardImportOutcome::ReadFailed << 44;
    // Step 5 has the first file signed.
    QTest::newRow("signature refused") << 4 << CardMode::Driver << CardImportOutcome::ReadFailed << 20;
    // The third call fails with TSC_READ_UNKNOWN_CARD_TYPE.
    QTest::newRow("unknown card type") << 5 << CardMode::Driver << CardImportOutcome::NotDriverCard << 8;
    // Read completely (0x6700 at once is a file of 0 bytes), but a data part
    // of 0 bytes does not pass the decoder.
    QTest::newRow("empty EF Faults_Data") << 3 << CardMode::Driver << CardImportOutcome::DecodeFailed << 68;
}

void tst_CardReader::import_failures()
{
    QFETCH(int, situation);
    QFETCH(CardMode, mode);
    QFETCH(CardImportOutcome, outcome);
    QFETCH(int, lastProgress);
    REQUIRE_READER();
    openDatabase();

    std::unique_ptr<VpcdLink> link;
    if (situation > 0) {
        ib::DriverCard card = cardsim::makeCard(mode);
        if (situation == 5)
            card.application.typeOfTachographCardId = 0;
        link = insert(card);
        QVERIFY(link);
        if (situation == 2)
            link->pullOutAfter(60); // inside EF Driver_Activity_Data (step 8)
        if (situation == 3)
            link->card().setFile(0x0503, QByteArray());
        if (situation == 4)
            link->card().setAnswerFilter([](const QByteArray &apdu, const QByteArray &answer) {
                return apdu.startsWith(QByteArray::fromHex("002a9e9a")) ? QByteArray::fromHex("6985") : answer;
            });
    }
    int last = -1;
    const CardImportResult result = importFromCardReader(m_api, m_reader, [&](int value, int) {
        last = value;
        return true;
    });
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(last, lastProgress);
    if (outcome == CardImportOutcome::DecodeFailed)
        QCOMPARE(result.message, QStringLiteral("На карте блок 0x0503 не имеет подписи или она некорректная"));
    else
        QCOMPARE(result.message, QString());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
    if (link) {
        if (situation == 2)
            QVERIFY(link->insert());
        QVERIFY(readerIsFree());
    }
}

void tst_CardReader::import_extractionRolledBack()
{
    REQUIRE_READER();
    openDatabase();
    // Events cannot be written: the extraction fails after the row is inserted.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("DROP TABLE events")));
    auto link = insert(cardsim::makeCard(CardMode::Driver));
    QVERIFY(link);
    const CardImportResult result = importFromCardReader(m_api, m_reader, {});
    QCOMPARE(result.outcome, CardImportOutcome::StoreFailed);
    QVERIFY2(result.message.startsWith(QStringLiteral("Не удалось сохранить данные файла в базе данных: ")),
             qPrintable(result.message));
    QVERIFY(result.message.size() > QStringLiteral("Не удалось сохранить данные файла в базе данных: ").size());
    // The row goes with the failed extraction: the card can be read and
    // stored again, completely.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
    QVERIFY(readerIsFree());
}

// A second-generation card read and stored as the window does it.
void tst_CardReader::import_gen2_data()
{
    QTest::addColumn<bool>("version2");
    QTest::newRow("version 1") << false;
    QTest::newRow("version 2") << true;
}

void tst_CardReader::import_gen2()
{
    QFETCH(bool, version2);
    REQUIRE_READER();
    openDatabase();
    const ib::Gen2DriverCard card = sampleGen2(version2);
    auto link = insert(cardsim::makeGen2Card(card));
    QVERIFY(link);
    int last = 0;
    int total = 0;
    const CardImportResult result = importFromCardReader(m_api, m_reader, [&](int value, int t) {
        last = value;
        total = t;
        return true;
    });
    QCOMPARE(result.outcome, CardImportOutcome::Imported);
    QCOMPARE(result.message, QString());
    // Neither the test root nor the builder's first-generation certificates lead to a shipped root.
    QCOMPARE(result.signatureStatus, SignatureStatus::UnknownRoot);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE signaturestatus = 3")), 1);
    QCOMPARE(total, int(TSC_TOTAL_UNITS_GEN2));
    QCOMPARE(last, total);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1")), 1);
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT filedata FROM uploadedfiles")));
    QVERIFY(q.next());
    const QByteArray stored = q.value(0).toByteArray();
    QCOMPARE(partsText(splitParts(stored)), partsText(splitParts(cardsim::withTestCertificates(card).image())));
    // End to end: the second-generation application read through the reader verifies against
    // the test root, every file and both certificates (the first-generation part carries the
    // builder's meaningless certificates).
    {
        TrustStore trust;
        QVERIFY(trust.addGen2RootCertificate(testpki::Gen2Pki::shared().rootCertificate));
        const SignatureReport report = verifyDownloadSignatures(stored, trust);
        QStringList gen2;
        for (const SignedBlock &b : report.blocks) {
            if (b.generation == 2)
                gen2 << b.name() + QLatin1Char('=') + b.resultCode();
        }
        QVERIFY2(gen2.size() > 10, qPrintable(gen2.join(QLatin1Char(','))));
        QCOMPARE(gen2.filter(QStringLiteral("=verified")), gen2);
        QVERIFY(gen2.contains(QStringLiteral("EF C101 Card_SignCertificate (G2)=verified")));
        QVERIFY(gen2.contains(QStringLiteral("EF 0504 Driver_Activity_Data (G2)=verified")));
    }
    // The facts of both generations, those of version 2 only from such a card.
    for (int type :
         {int(ActivityDriving), int(CardDailyRecord), int(VehicleUsed), int(GnssPlace), int(VehicleUnitUsed)})
        QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = %1").arg(type)) > 0,
                 qPrintable(QString::number(type)));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = %1").arg(int(BorderCrossing))) > 0,
             version2);
    QVERIFY(readerIsFree());
}

// drovana-cli readers / read, as support staff use them without a display.
void tst_CardReader::cli_readersAndRead()
{
    REQUIRE_READER();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto cli = [&](const QStringList &args, QString *out, QString *err) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(DROVANA_CLI_PATH), args);
        if (!p.waitForFinished(120000))
            return -99;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    QString err;
    QCOMPARE(cli({QStringLiteral("readers")}, &out, &err), 0);
    QVERIFY2(out.split(QLatin1Char('\n')).contains(m_reader), qPrintable(out));

    // No card: the window's message, exit status 1.
    QCOMPARE(cli({QStringLiteral("read"), m_reader, QStringLiteral("--out"), dir.path()}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("Ошибка чтения карты: Невозможно открыть карту")), qPrintable(err));

    // A second-generation card into a download file, twice: the second file
    // does not overwrite the first.
    const ib::Gen2DriverCard gen2 = sampleGen2();
    const ib::DriverCard card = cardsim::makeCard(CardMode::Driver);
    {
        auto link = insert(cardsim::makeGen2Card(gen2));
        QVERIFY(link);
        const QString outDir = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(cli({QStringLiteral("read"), QStringLiteral("--out"), outDir}, &out, &err), 0);
            names = QDir(outDir).entryList(QDir::Files, QDir::Name);
            QCOMPARE(names.size(), i + 1);
        }
        // The name of the window's export: card number and end of the data.
        DownloadDecoder decoder;
        int kinds = 0;
        QCOMPARE(decoder.decode(gen2.image(), kinds, DownloadDecoder::DecodeCard), QString());
        const QString stem = decoder.cardIdentification.cardNumber.cardNumber.trimmed() + QLatin1Char('_') +
                             QDateTime::fromSecsSinceEpoch(downloadEndTime(decoder, kinds), QTimeZone::utc())
                                 .toString(QStringLiteral("yyyyMMdd_hhmm"));
        QCOMPARE(names, QStringList({stem + QStringLiteral(".ddd"), stem + QStringLiteral("_2.ddd")}));
        QFile file(QDir(outDir).filePath(names.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        QCOMPARE(image.left(gen2.gen1.image().size()), gen2.gen1.image());
        QCOMPARE(partsText(splitParts(image)), partsText(splitParts(cardsim::withTestCertificates(gen2).image())));
        QVERIFY2(out.contains(QStringLiteral(": карта считана")), qPrintable(out));
    }

    // A card read completely whose image does not decode: the file is kept,
    // with the decoder's message.
    {
        auto link = insert(card);
        QVERIFY(link);
        link->card().setFile(0x0503, QByteArray());
        const QString outDir = dir.filePath(QStringLiteral("undecoded"));
        QVERIFY(QDir().mkpath(outDir));
        QCOMPARE(cli({QStringLiteral("read"), QStringLiteral("--out"), outDir}, &out, &err), 0);
        QVERIFY2(err.contains(QStringLiteral("Ошибка анализа прочитанных данных: ")), qPrintable(err));
        const QStringList names = QDir(outDir).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        QVERIFY2(names.first().startsWith(QStringLiteral("card_")), qPrintable(names.first()));
    }

    // Cards of smaller or missing files into download files: every file as the card holds it.
    for (CardMode mode : {CardMode::Activity12492, CardMode::NoCardDownload}) {
        const ib::DriverCard shaped = cardsim::makeCard(mode);
        auto shapedLink = insert(shaped);
        QVERIFY(shapedLink);
        const QString outDir = dir.filePath(QStringLiteral("shaped%1").arg(int(mode)));
        QVERIFY(QDir().mkpath(outDir));
        QCOMPARE(cli({QStringLiteral("read"), QStringLiteral("--out"), outDir}, &out, &err), 0);
        const QStringList names = QDir(outDir).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        QFile file(QDir(outDir).filePath(names.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), shaped.image());
    }

    // A first-generation card into a database, as the window stores it.
    auto link = insert(card);
    QVERIFY(link);
    const QString db = dir.filePath(QStringLiteral("cli.sqlite"));
    QCOMPARE(cli({QStringLiteral("read"), m_reader, QStringLiteral("--sqlite"), db}, &out, &err), 0);
    QVERIFY2(out.contains(QStringLiteral("Карта считана и загружена (file_id 1)")), qPrintable(out + err));
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli"));
        check.setDatabaseName(db);
        QVERIFY(check.open());
        QSqlQuery q(check);
        QVERIFY(q.exec(QStringLiteral("SELECT filedata FROM uploadedfiles")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toByteArray(), card.image());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli"));
    QVERIFY(readerIsFree());
}

// ---- message boxes ---------------------------------------------------------

void tst_CardReader::messages_data()
{
    QTest::addColumn<CardImportOutcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<CardImportMessageKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString readError = QStringLiteral("Ошибка чтения карты");
    using K = CardImportMessageKind;
    using O = CardImportOutcome;
    QTest::newRow("no reader") << O::NoReader << QString() << K::None << QString() << QString();
    QTest::newRow("cancelled") << O::Cancelled << QString() << K::None << QString() << QString();
    QTest::newRow("imported") << O::Imported << QString() << K::None << QString() << QString();
    QTest::newRow("removed again") << O::FileRemoved << QString() << K::None << QString() << QString();
    QTest::newRow("cannot open") << O::CannotOpen << QString() << K::Critical << readError
                                 << QStringLiteral("Невозможно открыть карту");
    QTest::newRow("not a driver card") << O::NotDriverCard << QString() << K::Critical << readError
                                       << QStringLiteral("Карта не является картой водителя");
    QTest::newRow("read failed") << O::ReadFailed << QString() << K::Critical << readError
                                 << QStringLiteral("Карта не может быть прочитана");
    QTest::newRow("decode failed") << O::DecodeFailed << QStringLiteral("На карте отсутствует блок EF IC.")
                                   << K::Critical << QStringLiteral("Ошибка анализа прочитанных данных")
                                   << QStringLiteral("На карте отсутствует блок EF IC.");
    QTest::newRow("empty card") << O::EmptyCard << QString() << K::Critical << QStringLiteral("Карта пустая")
                                << QStringLiteral("На карте отсутствуют записи об использовании транспортных средств");
    QTest::newRow("duplicate") << O::Duplicate << QString() << K::Warning << QStringLiteral("Чтение карты")
                               << QStringLiteral("Эти данные карты уже есть в базе данных: с последней загрузки на "
                                                 "карте ничего не изменилось");
    const QString failed = QStringLiteral("Не удалось сохранить данные файла в базе данных: disk I/O error");
    QTest::newRow("store failed") << O::StoreFailed << failed << K::Critical << QStringLiteral("Чтение карты")
                                  << failed;
}

void tst_CardReader::messages()
{
    QFETCH(CardImportOutcome, outcome);
    QFETCH(QString, message);
    QFETCH(CardImportMessageKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    CardImportResult result;
    result.outcome = outcome;
    result.message = message;
    QString t = QStringLiteral("x");
    QString m = QStringLiteral("x");
    QCOMPARE(cardImportMessage(result, &t, &m), kind);
    QCOMPARE(t, title);
    QCOMPARE(m, text);

    // An empty reader name does nothing at all, not even with missing entry points.
    QCOMPARE(importFromCardReader(QuellardEntryPoints(), QString(), {}).outcome, CardImportOutcome::NoReader);
}

// ---- the READ BINARY loop, without a card --------------------------------

namespace {

// How a card answers a READ BINARY that reaches past the end of its file
// (offset at the end / chunk across the end).
enum class EndStyle
{
    WrongLength, // 0x6700 / 0x6700
    WrongOffset, // 0x6B00 / 0x6700
    ShortAnswer, // 0x6282 without data / the bytes up to the end and 0x6282
    ExactLength, // 0x6B00 / 0x6Cxx, xx the bytes left
};

// One file behind the transmit callback of the read loop.
struct FakeFile
{
    QByteArray data;
    EndStyle style = EndStyle::WrongLength;
    quint32 limit = READ_CHUNK_MAX; // larger chunks get 0x6700
    int commands = 0;
    quint32 status = 0;  // answered in place of everything when set
    int answerExtra = 0; // bytes more (or, negative, fewer) than asked with 0x9000
};

uint32_t fakeTransmit(void *context, uint32_t offset, uint32_t length, uint8_t *out, uint32_t *received)
{
    FakeFile *f = static_cast<FakeFile *>(context);
    ++f->commands;
    *received = 0;
    if (f->status != 0)
        return f->status;
    const quint32 size = quint32(f->data.size());
    if (length == 0 || length > f->limit)
        return 0x6700;
    if (offset > size)
        return 0x6B00;
    if (offset == size) {
        switch (f->style) {
        case EndStyle::WrongLength:
            return 0x6700;
        case EndStyle::ShortAnswer:
            return 0x6282;
        default:
            return 0x6B00;
        }
    }
    if (offset + length > size) {
        const quint32 left = size - offset;
        switch (f->style) {
        case EndStyle::ShortAnswer:
            memcpy(out, f->data.constData() + offset, left);
            *received = left;
            return 0x6282;
        case EndStyle::ExactLength:
            return 0x6C00 | left;
        default:
            return 0x6700;
        }
    }
    memcpy(out, f->data.constData() + offset, length);
    *received = length + uint32_t(f->answerExtra);
    return 0x9000;
}

int ceilLog2(quint32 v)
{
    int n = 0;
    while ((1u << n) < v)
        ++n;
    return n;
}

int floorLog2(quint32 v)
{
    int n = 0;
    while ((2u << n) <= v)
        ++n;
    return n;
}

// The commands a read of a file of `length` bytes, at most `n` asked for,
// takes at least and at most, with chunks of `chunk` the card is known to
// accept: the full chunks, then the one across (or at) the end; for the
// answers that do not tell where the file ends, the last byte of that chunk
// alone (the card might refuse only the chunk), then a halving of the chunk.
QPair<int, int> expectedCommands(quint32 length, quint32 n, quint32 chunk, EndStyle style)
{
    if (length == n) {
        const int full = int((n + chunk - 1) / chunk);
        return {full, full};
    }
    const int f = int(length / chunk);
    const quint32 m = qMin(chunk, n - length / chunk * chunk);
    const quint32 left = length - length / chunk * chunk;
    const int probe = m > 1 ? 1 : 0;
    switch (style) {
    case EndStyle::ShortAnswer:
        return {f + 1, f + 1};
    case EndStyle::ExactLength:
        // 0x6Cxx and a read of the xx bytes; 0x6B00 at the end, its last
        // byte and the first byte again.
        return left > 0 ? qMakePair(f + 2, f + 2) : qMakePair(f + 1 + 2 * probe, f + 1 + 2 * probe);
    case EndStyle::WrongOffset:
        if (left == 0)
            return {f + 1 + 2 * probe, f + 1 + 2 * probe};
        return {f + 3, f + 3 + ceilLog2(m)};
    case EndStyle::WrongLength:
        break;
    }
    return {f + 1 + probe + floorLog2(m), f + 1 + probe + ceilLog2(m)};
}

QByteArray patternBytes(int n)
{
    QByteArray data(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        data[i] = char((i * 131 + 7) ^ (i >> 8));
    return data;
}

} // namespace

Q_DECLARE_METATYPE(EndStyle)

void tst_CardReader::readLoop_data()
{
    QTest::addColumn<int>("maxLength"); // the largest legal size of the file

    // First generation (Appendix 2, TCS_150): the cyclic files at their
    // largest, the fixed files; the workshop card's EF Calibration.
    QTest::newRow("EF ICC") << 25;
    QTest::newRow("EF IC") << 8;
    QTest::newRow("G1 EF Application_Identification") << 10;
    QTest::newRow("G1 certificate") << 194;
    QTest::newRow("EF Identification") << 143;
    QTest::newRow("EF Card_Download") << 4;
    QTest::newRow("EF Driving_Licence_Info") << 53;
    QTest::newRow("G1 EF Events_Data") << 1728;
    QTest::newRow("G1 EF Faults_Data") << 1152;
    QTest::newRow("EF Driver_Activity_Data") << 13780;
    QTest::newRow("G1 EF Vehicles_Used") << 6202;
    QTest::newRow("G1 EF Places") << 1121;
    QTest::newRow("EF Current_Usage") << 19;
    QTest::newRow("EF Control_Activity_Data") << 46;
    QTest::newRow("G1 EF Specific_Conditions") << 280;
    QTest::newRow("EF Calibration") << 26778;
    // Second generation (TCS_154), version 2 included.
    QTest::newRow("G2 EF Application_Identification") << 17;
    QTest::newRow("G2 certificate") << 341;
    QTest::newRow("G2 certificate without header") << 512;
    QTest::newRow("G2 EF Events_Data") << 3168;
    QTest::newRow("G2 EF Vehicles_Used") << 9602;
    QTest::newRow("G2 EF Places") << 2354;
    QTest::newRow("G2 EF Specific_Conditions") << 562;
    QTest::newRow("EF VehicleUnits_Used") << 2002;
    QTest::newRow("EF GNSS_Places") << 6050;
    QTest::newRow("EF GNSS_Places_Authentication") << 1682;
    QTest::newRow("EF Border_Crossings") << 19042;
    QTest::newRow("EF Load_Unload_Operations") << 32482;
    QTest::newRow("EF VU_Configuration") << 3072;
}

// Every length from 1 to the largest, with every way of answering at the
// end, with chunks of 255 and 126 bytes the card is known to take, and on a
// card of 126-byte chunks read as the first file: exactly the file's bytes,
// nothing written past the end of the buffer, and the expected commands.
void tst_CardReader::readLoop()
{
    QFETCH(int, maxLength);
    const quint32 n = quint32(maxLength);
    const QByteArray full = patternBytes(maxLength);
    const QList<EndStyle> styles = {EndStyle::WrongLength, EndStyle::WrongOffset, EndStyle::ShortAnswer,
                                    EndStyle::ExactLength};
    QByteArray buffer(maxLength + 16, '\0');
    uint8_t *destination = reinterpret_cast<uint8_t *>(buffer.data());
    for (EndStyle style : styles) {
        for (int variant = 0; variant < 3; ++variant) {
            // 0: 255-byte chunks known; 1: 126-byte chunks known; 2: a card of 126-byte chunks, nothing known.
            const quint32 chunk = variant == 0 ? 255 : 126;
            for (quint32 length = 1; length <= n; ++length) {
                FakeFile file;
                file.data = full.left(int(length));
                file.style = style;
                file.limit = chunk;
                ReadChunks chunks;
                readChunksInit(&chunks);
                if (variant < 2) {
                    chunks.chunk = chunk;
                    chunks.proven = chunk;
                }
                buffer.fill('\x5A');
                uint32_t bytesRead = 0;
                const uint32_t sw = readFileChunks(fakeTransmit, &file, &chunks, n, destination, &bytesRead);
                const auto where = [&] {
                    return QStringLiteral("style %1, variant %2, length %3: sw %4, %5 bytes, %6 commands")
                        .arg(int(style))
                        .arg(variant)
                        .arg(length)
                        .arg(sw, 4, 16)
                        .arg(bytesRead)
                        .arg(file.commands);
                };
                if (sw != (length == n ? 0x9000u : 0x6700u) || bytesRead != length ||
                    memcmp(destination, file.data.constData(), length) != 0)
                    QFAIL(qPrintable(where()));
                for (int i = maxLength; i < buffer.size(); ++i) {
                    if (buffer[i] != '\x5A')
                        QFAIL(qPrintable(QStringLiteral("written past the end: ") + where()));
                }
                const QPair<int, int> expected = expectedCommands(length, n, chunk, style);
                if (variant < 2 && (file.commands < expected.first || file.commands > expected.second))
                    QFAIL(qPrintable(
                        QStringLiteral("expected %1 to %2 commands: ").arg(expected.first).arg(expected.second) +
                        where()));
                // The chunk search, once: a refused chunk and its last byte, then halving 1..254.
                if (variant == 2 && file.commands > expected.second + 2 + 2 * ceilLog2(254))
                    QFAIL(qPrintable(QStringLiteral("too many commands: ") + where()));
                // Found when a chunk was refused inside the file (always so for a
                // file of its full length), and never smaller.
                if (variant == 2 &&
                    (length == n && n > chunk ? chunks.chunk != chunk
                                              : chunks.chunk != chunk && chunks.chunk != READ_CHUNK_MAX))
                    QFAIL(qPrintable(QStringLiteral("chunk %1 kept: ").arg(chunks.chunk) + where()));
            }
        }
    }
}

void tst_CardReader::chunkSearch_data()
{
    QTest::addColumn<int>("limit"); // the largest chunk the card takes
    for (int limit : {1, 2, 100, 126, 128, 200, 254, 255})
        QTest::newRow(qPrintable(QString::number(limit))) << limit;
}

// A file of known length read as a card's first: the card's chunk is found
// once and kept for the next file, which then takes the fewest commands.
void tst_CardReader::chunkSearch()
{
    QFETCH(int, limit);
    for (EndStyle style : {EndStyle::WrongLength, EndStyle::ExactLength}) {
        FakeFile file;
        file.data = patternBytes(1000);
        file.style = style;
        file.limit = quint32(limit);
        ReadChunks chunks;
        readChunksInit(&chunks);
        QByteArray buffer(1000, '\0');
        uint32_t bytesRead = 0;
        QCOMPARE(
            readFileChunks(fakeTransmit, &file, &chunks, 1000, reinterpret_cast<uint8_t *>(buffer.data()), &bytesRead),
            0x9000u);
        QCOMPARE(buffer, file.data);
        QCOMPARE(int(chunks.chunk), limit);
        const int fewest = (1000 + limit - 1) / limit;
        QVERIFY2(file.commands <= fewest + (limit < 255 ? 2 + ceilLog2(255) : 0),
                 qPrintable(QString::number(file.commands)));

        file.commands = 0;
        QCOMPARE(
            readFileChunks(fakeTransmit, &file, &chunks, 1000, reinterpret_cast<uint8_t *>(buffer.data()), &bytesRead),
            0x9000u);
        QCOMPARE(file.commands, fewest);
    }
}

void tst_CardReader::readLoopFailures_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("answerExtra");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("security status not satisfied") << 0x6982u << 0 << 0x6982u;
    QTest::newRow("transmission failed") << 0xFFFFu << 0 << 0xFFFFu;
    QTest::newRow("0x9000 with a byte less") << 0u << -1 << 0xFFFFu;
    QTest::newRow("0x9000 with a byte more") << 0u << 1 << 0xFFFFu;
}

void tst_CardReader::readLoopFailures()
{
    QFETCH(quint32, status);
    QFETCH(int, answerExtra);
    QFETCH(quint32, expected);
    FakeFile file;
    file.data = patternBytes(300);
    file.status = status;
    file.answerExtra = answerExtra;
    ReadChunks chunks;
    readChunksInit(&chunks);
    QByteArray buffer(300 + 16, '\x5A');
    uint32_t bytesRead = 99;
    QCOMPARE(readFileChunks(fakeTransmit, &file, &chunks, 300, reinterpret_cast<uint8_t *>(buffer.data()), &bytesRead),
             expected);
    QCOMPARE(bytesRead, 0u);
    QCOMPARE(file.commands, 1);
}

QTEST_GUILESS_MAIN(tst_CardReader)
#include "tst_cardreader.moc"
