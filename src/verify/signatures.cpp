#include "signatures.h"

#include "bytereader.h"
#include "certificates.h"
#include "downloaddecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <optional>
#include <vector>

using namespace verify;

struct TrustStore::Data
{
    QList<Gen1Key> gen1Roots;
    QList<CvCertificate> gen2Roots;
    QList<CvCertificate> gen2Certificates; // link and further CA certificates
};

// ---- texts ---------------------------------------------------------------------------------

QString signatureStatusText(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::Verified:
        return QStringLiteral("Подписи проверены");
    case SignatureStatus::Invalid:
        return QStringLiteral("Подпись неверна");
    case SignatureStatus::UnknownRoot:
        return QStringLiteral("Неизвестный корневой ключ");
    case SignatureStatus::Missing:
        return QStringLiteral("Нет подписей");
    case SignatureStatus::Unchecked:
        break;
    }
    return QStringLiteral("Подписи не проверялись");
}

QString signatureStatusCode(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::Verified:
        return QStringLiteral("verified");
    case SignatureStatus::Invalid:
        return QStringLiteral("invalid");
    case SignatureStatus::UnknownRoot:
        return QStringLiteral("unknownRoot");
    case SignatureStatus::Missing:
        return QStringLiteral("missing");
    case SignatureStatus::Unchecked:
        break;
    }
    return QStringLiteral("unchecked");
}

namespace {

// Names of the card's elementary files (Annex IC, Appendix 2, 4.2; Annex 1B,
// Appendix 2, 4).
QString efName(int fileId, int generation)
{
    switch (fileId) {
    case 0x0002:
        return QStringLiteral("ICC");
    case 0x0005:
        return QStringLiteral("IC");
    case 0x0501:
        return QStringLiteral("Application_Identification");
    case 0x0502:
        return QStringLiteral("Events_Data");
    case 0x0503:
        return QStringLiteral("Faults_Data");
    case 0x0504:
        return QStringLiteral("Driver_Activity_Data");
    case 0x0505:
        return QStringLiteral("Vehicles_Used");
    case 0x0506:
        return QStringLiteral("Places");
    case 0x0507:
        return QStringLiteral("Current_Usage");
    case 0x0508:
        return QStringLiteral("Control_Activity_Data");
    case 0x0509:
        return QStringLiteral("Calibration_Add_Data");
    case 0x050A:
        return QStringLiteral("Calibration");
    case 0x050B:
        return QStringLiteral("Sensor_Installation_Data");
    case 0x050C:
        return QStringLiteral("Controller_Activity_Data");
    case 0x050D:
        return QStringLiteral("Company_Activity_Data");
    case 0x050E:
        return QStringLiteral("Card_Download");
    case 0x0520:
        return QStringLiteral("Identification");
    case 0x0521:
        return QStringLiteral("Driving_Licence_Info");
    case 0x0522:
        return QStringLiteral("Specific_Conditions");
    case 0x0523:
        return QStringLiteral("VehicleUnits_Used");
    case 0x0524:
        return QStringLiteral("GNSS_Places");
    case 0x0525:
        return QStringLiteral("Application_Identification_V2");
    case 0x0526:
        return QStringLiteral("Places_Authentication");
    case 0x0527:
        return QStringLiteral("GNSS_Places_Authentication");
    case 0x0528:
        return QStringLiteral("Border_Crossings");
    case 0x0529:
        return QStringLiteral("Load_Unload_Operations");
    case 0x0530:
        return QStringLiteral("Load_Type_Entries");
    case 0x0540:
        return QStringLiteral("VU_Configuration");
    case 0xC100:
    case 0xC200:
        return generation == 2 ? QStringLiteral("Card_MA_Certificate") : QStringLiteral("Card_Certificate");
    case 0xC101:
        return QStringLiteral("Card_SignCertificate");
    case 0xC108:
    case 0xC208:
        return QStringLiteral("CA_Certificate");
    case 0xC109:
        return QStringLiteral("Link_Certificate");
    default:
        break;
    }
    return QString();
}

QString trepName(int trep)
{
    switch (trep & 0x0F) {
    case 0x01:
        return QStringLiteral("Overview");
    case 0x02:
        return QStringLiteral("Activities");
    case 0x03:
        return QStringLiteral("Events and Faults");
    case 0x04:
        return QStringLiteral("Detailed Speed");
    case 0x05:
        return QStringLiteral("Technical Data");
    default:
        break;
    }
    return QString();
}

QString hex(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString SignedBlock::name() const
{
    if (fileId >= 0) {
        QString n = QStringLiteral("EF ") + hex(fileId, 4);
        const QString ef = efName(fileId, generation);
        if (!ef.isEmpty())
            n += QLatin1Char(' ') + ef;
        if (generation == 2)
            n += QStringLiteral(" (G2)");
        return n;
    }
    if (!certificate.isEmpty()) {
        QString what;
        if (certificate == QLatin1String("memberState"))
            what = QStringLiteral("сертификат государства-члена");
        else if (certificate == QLatin1String("link"))
            what = QStringLiteral("связующий сертификат");
        else
            what = QStringLiteral("сертификат БУ");
        return what + QStringLiteral(" (TREP ") + hex(trep, 2) + QLatin1Char(')');
    }
    QString n = QStringLiteral("TREP ") + hex(trep, 2);
    const QString t = trepName(trep);
    if (!t.isEmpty())
        n += QLatin1Char(' ') + t;
    if (index > 1)
        n += QStringLiteral(" №%1").arg(index);
    return n;
}

QString SignedBlock::resultCode() const
{
    switch (result) {
    case Valid:
        return QStringLiteral("verified");
    case Invalid:
        return QStringLiteral("invalid");
    case Missing:
        return QStringLiteral("missing");
    case UnknownRoot:
        return QStringLiteral("unknownRoot");
    case NotChecked:
        break;
    }
    return QStringLiteral("notChecked");
}

QString SignatureReport::text() const
{
    if (!damage.isEmpty())
        return damage;
    QString t = signatureStatusText(status);
    if (status == SignatureStatus::Invalid && firstFailure >= 0 && firstFailure < blocks.size())
        t += QStringLiteral(": ") + blocks.at(firstFailure).name();
    return t;
}

// ---- trust store ---------------------------------------------------------------------------

TrustStore::TrustStore() : d(std::make_shared<Data>()) {}
TrustStore::~TrustStore() = default;
TrustStore::TrustStore(const TrustStore &other) = default;
TrustStore &TrustStore::operator=(const TrustStore &other) = default;

bool TrustStore::addGen1RootKey(const QByteArray &keyFile)
{
    Gen1Key key;
    if (!parseGen1RootKey(keyFile, &key))
        return false;
    d = std::make_shared<Data>(*d);
    d->gen1Roots.append(key);
    return true;
}

bool TrustStore::addGen2RootCertificate(const QByteArray &certificate)
{
    CvCertificate cert;
    if (!parseCvCertificate(certificate, &cert) || cert.car != cert.chr || !verifyCvCertificate(cert, cert.key))
        return false;
    d = std::make_shared<Data>(*d);
    d->gen2Roots.append(cert);
    return true;
}

bool TrustStore::addGen2Certificate(const QByteArray &certificate)
{
    CvCertificate cert;
    if (!parseCvCertificate(certificate, &cert))
        return false;
    d = std::make_shared<Data>(*d);
    d->gen2Certificates.append(cert);
    return true;
}

bool TrustStore::addKeyFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\x7F\x21")) {
        CvCertificate cert;
        if (!parseCvCertificate(bytes, &cert))
            return false;
        return cert.car == cert.chr ? addGen2RootCertificate(bytes) : addGen2Certificate(bytes);
    }
    return addGen1RootKey(bytes);
}

int TrustStore::addFolder(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QDir dir(path);
    int added = 0;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.size() > 4096) // keys and certificates are a few hundred bytes
            continue;
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly) && addKeyFile(file.readAll()))
            ++added;
    }
    return added;
}

int TrustStore::gen1RootCount() const
{
    return int(d->gen1Roots.size());
}

int TrustStore::gen2RootCount() const
{
    return int(d->gen2Roots.size());
}

static void initShippedKeys()
{
    Q_INIT_RESOURCE(verifykeys);
}

TrustStore TrustStore::shipped()
{
    static const TrustStore store = [] {
        initShippedKeys();
        TrustStore s;
        QFile gen1(QStringLiteral(":/drovana/keys/EC_PK.bin"));
        if (gen1.open(QIODevice::ReadOnly))
            s.addGen1RootKey(gen1.readAll());
        QFile gen2(QStringLiteral(":/drovana/keys/ERCA_G2_1_root.bin"));
        if (gen2.open(QIODevice::ReadOnly))
            s.addGen2RootCertificate(gen2.readAll());
        return s;
    }();
    return store;
}

TrustStore TrustStore::withFolders(const QStringList &folders)
{
    TrustStore s = shipped();
    QStringList seen;
    for (const QString &folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.append(canonical);
        s.addFolder(canonical);
    }
    return s;
}

// ---- the image -----------------------------------------------------------------------------

namespace {

// Second-generation record types of the transfer blocks (Annex IC, Appendix 1, RecordType).
constexpr quint8 recordMemberStateCertificate = 0x04;
constexpr quint8 recordSignature = 0x08;
constexpr quint8 recordVuCertificate = 0x0F;

struct CardPart
{
    quint16 fileId = 0;
    int generation = 1;
    bool hasData = false;
    bool hasSignature = false;
    QByteArray data;
    QByteArray signature;
};

struct VuPart
{
    quint8 trep = 0;
    int generation = 1;
    int index = 1;
    QByteArray signedData;
    QByteArray signature;
    bool hasSignature = false;
    QByteArray memberStateCertificate; // overview only
    QByteArray vuCertificate;
};

struct SplitImage
{
    QList<CardPart> cardParts;
    QList<VuPart> vuParts;
    // Where each card file of a generation is in cardParts, and how many
    // blocks of each TREP there are so far: one look-up per block, whatever
    // the number of blocks.
    QHash<quint32, qsizetype> cardPartIndex;
    int trepCount[256] = {};
};

bool isGen2Trep(quint8 trep)
{
    return (trep >= 0x21 && trep <= 0x25) || (trep >= 0x31 && trep <= 0x35);
}

CardPart &cardPart(SplitImage &split, quint16 fileId, int generation)
{
    const quint32 key = quint32(fileId) | (quint32(generation) << 16);
    const auto it = split.cardPartIndex.constFind(key);
    if (it != split.cardPartIndex.constEnd())
        return split.cardParts[it.value()];
    split.cardPartIndex.insert(key, split.cardParts.size());
    CardPart p;
    p.fileId = fileId;
    p.generation = generation;
    split.cardParts.append(p);
    return split.cardParts.last();
}

// The 1-based number of the next block of a TREP.
int nextIndex(SplitImage &split, quint8 trep)
{
    return ++split.trepCount[trep];
}

// A second-generation transfer block: record arrays (type 1, size 2, count 2,
// records) up to and including the signature array. False when the image
// ends inside it.
bool readGen2Block(ByteReader &r, VuPart &part)
{
    const bool overview = (part.trep & 0x0F) == 0x01;
    while (!r.atEnd()) {
        const qint64 start = r.pos();
        if (r.remaining() < 5)
            return false;
        const quint8 type = r.readByte();
        const qint64 size = r.readWord();
        const qint64 count = r.readWord();
        const qint64 length = size * count;
        if (length > r.remaining())
            return false;
        const char *records = r.data() + r.pos();
        r.skip(length);
        if (type == recordSignature) {
            part.signature = QByteArray(records, length);
            part.hasSignature = length > 0;
            return true;
        }
        if (overview && type == recordMemberStateCertificate) {
            part.memberStateCertificate = QByteArray(records, count > 0 ? size : 0);
            continue;
        }
        if (overview && type == recordVuCertificate) {
            part.vuCertificate = QByteArray(records, count > 0 ? size : 0);
            continue;
        }
        part.signedData.append(r.data() + start, r.pos() - start);
    }
    return false;
}

// The blocks of the image up to end (where bytes that are no block start, as
// the decoder finds them).
SplitImage splitImage(const QByteArray &image, qint64 end)
{
    SplitImage split;
    ByteReader r(image);
    // A card downloaded through a vehicle unit comes with the unit's response header 76 06.
    if (image.size() >= 2 && quint8(image.at(0)) == 0x76 && quint8(image.at(1)) == 0x06)
        r.skip(2);
    while (!r.atEnd() && r.pos() < end) {
        const quint8 b = r.readByte();
        if (b == 0x76) {
            if (r.atEnd())
                break;
            const quint8 trep = r.readByte();
            if (trep == 0x00) {
                r.skip(2); // download interface version (version 2 units): not signed
                continue;
            }
            VuPart part;
            part.trep = trep;
            part.index = nextIndex(split, trep);
            if (isGen2Trep(trep)) {
                part.generation = 2;
                const bool complete = readGen2Block(r, part);
                split.vuParts.append(part);
                if (!complete)
                    break;
                continue;
            }
            const qint64 length = DownloadDecoder::vuBlockLength(r, trep);
            if (length < 128) {
                // An unknown block or one cut short: nothing after it can be told apart, and it
                // has no signature to verify.
                part.generation = 1;
                split.vuParts.append(part);
                break;
            }
            const QByteArray data = r.readRawBytes(int(length - 128));
            const QByteArray signature = r.readRawBytes(128);
            if (trep < 0x01 || trep > 0x05)
                continue; // 0x81 / 0x82: not signed data of a first-generation block
            part.generation = 1;
            if (trep == 0x01) {
                // The overview's signature covers its data without the two certificates.
                part.memberStateCertificate = data.left(194);
                part.vuCertificate = data.mid(194, 194);
                part.signedData = data.mid(388);
            } else {
                part.signedData = data;
            }
            part.signature = signature;
            part.hasSignature = true;
            split.vuParts.append(part);
            continue;
        }
        if (r.remaining() < 4)
            break;
        const quint16 fileId = quint16((b << 8) | r.readByte());
        const quint8 appendix = r.readByte();
        const int length = r.readWord();
        const QByteArray content = r.readRawBytes(length);
        if (appendix > 0x03)
            continue;
        CardPart &part = cardPart(split, fileId, appendix >= 0x02 ? 2 : 1);
        if (appendix % 2 == 0) {
            part.hasData = true;
            part.data = content;
        } else {
            part.hasSignature = true;
            part.signature = content;
        }
    }
    return split;
}

bool isCertificateFile(quint16 fileId)
{
    return (fileId & 0xFF00) == 0xC100 || (fileId & 0xFF00) == 0xC200;
}

// Files without a signature of their own: the chip's common files, the
// certificates and EF Card_Download.
bool signedFile(quint16 fileId)
{
    return fileId != 0x0002 && fileId != 0x0005 && fileId != 0x050E && !isCertificateFile(fileId);
}

const CardPart *findPart(const SplitImage &split, int generation, std::initializer_list<quint16> fileIds)
{
    for (quint16 fid : fileIds) {
        for (const CardPart &p : split.cardParts) {
            if (p.generation == generation && p.fileId == fid && p.hasData)
                return &p;
        }
    }
    return nullptr;
}

SignedBlock cardBlock(int generation, quint16 fileId, SignedBlock::Result result)
{
    SignedBlock b;
    b.generation = generation;
    b.fileId = fileId;
    b.appendix = generation == 2 ? 0x02 : 0x00;
    b.result = result;
    return b;
}

SignedBlock vuCertificateBlock(const VuPart &overview, const char *which, SignedBlock::Result result)
{
    SignedBlock b;
    b.generation = overview.generation;
    b.trep = overview.trep;
    b.index = overview.index;
    b.certificate = QString::fromLatin1(which);
    b.result = result;
    return b;
}

// A signature to verify once every chain is known: the checks of one image run together,
// spread over threads when there are many slow (ECDSA) ones.
struct PendingCheck
{
    qsizetype block = -1; // index in the report's blocks
    Pkey key;
    bool rsa = false;
    const QByteArray *data = nullptr;
    const QByteArray *signature = nullptr;
    qsizetype after = -1; // a block that must verify for this one to count (a certificate above it)
};

void runChecks(const QList<PendingCheck> &checks, QList<SignedBlock> &blocks)
{
    const qsizetype n = checks.size();
    std::vector<char> ok(size_t(n), 0);
    auto work = [&](qsizetype i) {
        const PendingCheck &c = checks.at(i);
        ok[size_t(i)] = c.rsa ? rsaVerifySha1(c.key, *c.data, *c.signature) : ecdsaVerify(c.key, *c.data, *c.signature);
    };
    qsizetype slow = 0;
    for (const PendingCheck &c : checks)
        slow += c.rsa ? 0 : 1;
    // A brainpool verification takes about 0.3 ms, an RSA-1024 one a few microseconds: many
    // slow ones are spread over the threads of a pool kept for this (no thread start per file).
    static QThreadPool pool;
    static const int poolThreads = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        return pool.maxThreadCount();
    }();
    const int helpers = int(std::min<qsizetype>(poolThreads, slow / 2)) - 1;
    if (helpers < 1) {
        for (qsizetype i = 0; i < n; ++i)
            work(i);
    } else {
        std::atomic<qsizetype> next{0};
        QSemaphore done;
        auto worker = [&] {
            for (qsizetype i = next++; i < n; i = next++)
                work(i);
        };
        for (int t = 0; t < helpers; ++t)
            pool.start([&] {
                worker();
                // The pool's threads outlive the checks (until the program ends): what OpenSSL
                // keeps per thread (the error queue of a failed check) is given back now, not
                // left to a thread exit that may come after OpenSSL's own clean-up.
                OPENSSL_thread_stop();
                done.release();
            });
        worker();
        done.acquire(helpers);
    }
    // Checks come in block order, and a block depends on earlier ones only.
    for (qsizetype i = 0; i < n; ++i) {
        const PendingCheck &c = checks.at(i);
        const bool above = c.after < 0 || blocks.at(c.after).result == SignedBlock::Valid;
        blocks[c.block].result = !above          ? SignedBlock::NotChecked
                                 : ok[size_t(i)] ? SignedBlock::Valid
                                                 : SignedBlock::Invalid;
    }
}

// ---- first generation ----

struct Gen1Chain
{
    SignedBlock::Result memberState = SignedBlock::Missing;
    SignedBlock::Result equipment = SignedBlock::Missing;
    Gen1Key key; // the card's or VU's key when both opened
};

Gen1Chain gen1Chain(const QByteArray *memberStateCertificate, const QByteArray *equipmentCertificate,
                    const TrustStore::Data &trust)
{
    Gen1Chain chain;
    if (!memberStateCertificate || memberStateCertificate->isEmpty())
        chain.memberState = SignedBlock::Missing;
    if (!equipmentCertificate || equipmentCertificate->isEmpty())
        chain.equipment = SignedBlock::Missing;
    if (!memberStateCertificate || memberStateCertificate->isEmpty() || !equipmentCertificate ||
        equipmentCertificate->isEmpty()) {
        if (memberStateCertificate && !memberStateCertificate->isEmpty())
            chain.memberState = SignedBlock::NotChecked;
        if (equipmentCertificate && !equipmentCertificate->isEmpty())
            chain.equipment = SignedBlock::NotChecked;
        return chain;
    }
    chain.equipment = SignedBlock::NotChecked;
    const QByteArray car = gen1CertificateAuthority(*memberStateCertificate);
    const Gen1Key *root = nullptr;
    for (const Gen1Key &k : trust.gen1Roots) {
        if (!car.isEmpty() && k.kid == car) {
            root = &k;
            break;
        }
    }
    if (memberStateCertificate->size() != 194) {
        chain.memberState = SignedBlock::Invalid;
        return chain;
    }
    if (!root) {
        chain.memberState = SignedBlock::UnknownRoot;
        return chain;
    }
    Gen1Key memberStateKey;
    if (openGen1Certificate(*memberStateCertificate, *root, &memberStateKey) != OpenResult::Opened) {
        chain.memberState = SignedBlock::Invalid;
        return chain;
    }
    chain.memberState = SignedBlock::Valid;
    Gen1Key equipmentKey;
    if (openGen1Certificate(*equipmentCertificate, memberStateKey, &equipmentKey) != OpenResult::Opened) {
        chain.equipment = SignedBlock::Invalid;
        return chain;
    }
    chain.equipment = SignedBlock::Valid;
    chain.key = equipmentKey;
    return chain;
}

// ---- second generation ----

// The certificates of a second-generation chain, parsed; their signatures are checked together
// with the data signatures (PendingCheck), each only counting when the one above it verified.
struct Gen2Chain
{
    SignedBlock::Result link = SignedBlock::NotChecked;
    bool linkUsed = false; // the image's link certificate is part of the chain
    SignedBlock::Result memberState = SignedBlock::Missing;
    SignedBlock::Result equipment = SignedBlock::Missing;
    CvCertificate linkCertificate, memberStateCertificate, equipmentCertificate;
    Pkey linkIssuer;        // root key for the image's link certificate
    Pkey memberStateIssuer; // root or link key; null: nothing to check
    Pkey key;               // the equipment's key; null: no data signature is checked
};

const CvCertificate *gen2Root(const TrustStore::Data &trust, const QByteArray &chr)
{
    for (const CvCertificate &c : trust.gen2Roots) {
        if (c.chr == chr)
            return &c;
    }
    return nullptr;
}

Gen2Chain gen2Chain(const QByteArray *memberStateCertificate, const QByteArray *equipmentCertificate,
                    const QByteArray *linkCertificate, const TrustStore::Data &trust)
{
    Gen2Chain chain;
    const bool haveMs = memberStateCertificate && !memberStateCertificate->isEmpty();
    const bool haveEq = equipmentCertificate && !equipmentCertificate->isEmpty();
    if (!haveMs || !haveEq) {
        chain.memberState = haveMs ? SignedBlock::NotChecked : SignedBlock::Missing;
        chain.equipment = haveEq ? SignedBlock::NotChecked : SignedBlock::Missing;
        return chain;
    }
    chain.equipment = SignedBlock::NotChecked;
    CvCertificate &memberState = chain.memberStateCertificate;
    if (!parseCvCertificate(*memberStateCertificate, &memberState)) {
        chain.memberState = SignedBlock::Invalid;
        return chain;
    }
    chain.memberState = SignedBlock::NotChecked;
    if (const CvCertificate *root = gen2Root(trust, memberState.car)) {
        chain.memberStateIssuer = root->key;
    } else {
        // A link certificate of the image (a card's EF Link_Certificate), then one of the trust
        // store, whose holder is the member-state CA's authority and whose authority is a root.
        CvCertificate link;
        if (linkCertificate && !linkCertificate->isEmpty() && parseCvCertificate(*linkCertificate, &link, false) &&
            link.chr == memberState.car) {
            chain.linkUsed = true;
            const CvCertificate *root = gen2Root(trust, link.car);
            if (!link.key) {
                chain.link = SignedBlock::Invalid; // the certificate the chain needs, with a broken key
                return chain;
            }
            if (!root) {
                chain.link = SignedBlock::UnknownRoot;
                return chain;
            }
            chain.linkCertificate = link;
            chain.linkIssuer = root->key;
            chain.memberStateIssuer = link.key;
        } else {
            for (const CvCertificate &c : trust.gen2Certificates) {
                const CvCertificate *root = c.chr == memberState.car ? gen2Root(trust, c.car) : nullptr;
                if (root && verifyCvCertificate(c, root->key)) {
                    chain.memberStateIssuer = c.key;
                    break;
                }
            }
        }
        if (!chain.memberStateIssuer) {
            chain.memberState = SignedBlock::UnknownRoot;
            return chain;
        }
    }
    CvCertificate &equipment = chain.equipmentCertificate;
    if (!parseCvCertificate(*equipmentCertificate, &equipment) || equipment.car != memberState.chr) {
        chain.equipment = SignedBlock::Invalid;
        return chain;
    }
    chain.key = equipment.key;
    return chain;
}

// Appends the chain's certificate blocks with their checks; returns the index of the equipment
// certificate's block (the one the data signatures depend on), or -1 when there is no key.
qsizetype appendGen2Chain(Gen2Chain &chain, QList<SignedBlock> &out, QList<PendingCheck> &checks,
                          const std::function<SignedBlock(const char *, SignedBlock::Result)> &block)
{
    qsizetype linkBlock = -1;
    if (chain.linkUsed) {
        linkBlock = out.size();
        out.append(block("link", chain.link));
        if (chain.linkIssuer)
            checks.append({linkBlock, chain.linkIssuer, false, &chain.linkCertificate.body,
                           &chain.linkCertificate.signature, -1});
    }
    const qsizetype msBlock = out.size();
    out.append(block("memberState", chain.memberState));
    if (chain.memberStateIssuer)
        checks.append({msBlock, chain.memberStateIssuer, false, &chain.memberStateCertificate.body,
                       &chain.memberStateCertificate.signature, linkBlock});
    const qsizetype eqBlock = out.size();
    out.append(block("equipment", chain.equipment));
    if (!chain.memberStateIssuer || !chain.key)
        return -1;
    checks.append({eqBlock, chain.memberStateCertificate.key, false, &chain.equipmentCertificate.body,
                   &chain.equipmentCertificate.signature, msBlock});
    return eqBlock;
}

// ---- per part ----

// The verification of one image: the parts, the second-generation chains (kept here so that
// the checks may point into them) and the checks.
struct Verification
{
    const TrustStore::Data &trust;
    QList<SignedBlock> &out;
    QList<PendingCheck> checks;
    std::list<Gen2Chain> chains;
};

void verifyCard(const SplitImage &split, int generation, Verification &v)
{
    bool application = false;
    for (const CardPart &p : split.cardParts) {
        if (p.generation == generation && p.fileId != 0x0002 && p.fileId != 0x0005)
            application = true;
    }
    if (!application)
        return;

    const quint16 caId = generation == 2 ? 0xC108 : (findPart(split, 1, {0xC108}) ? 0xC108 : 0xC208);
    const quint16 cardId = generation == 2 ? 0xC101 : (findPart(split, 1, {0xC100}) ? 0xC100 : 0xC200);
    const CardPart *ca = findPart(split, generation, {caId});
    const CardPart *card = findPart(split, generation, {cardId});
    const CardPart *link = generation == 2 ? findPart(split, 2, {0xC109}) : nullptr;

    Pkey key;
    qsizetype keyBlock = -1; // the certificate block the data signatures depend on
    if (generation == 1) {
        const Gen1Chain chain = gen1Chain(ca ? &ca->data : nullptr, card ? &card->data : nullptr, v.trust);
        v.out.append(cardBlock(1, caId, chain.memberState));
        v.out.append(cardBlock(1, cardId, chain.equipment));
        key = chain.key.key;
    } else {
        Gen2Chain &chain = v.chains.emplace_back(
            gen2Chain(ca ? &ca->data : nullptr, card ? &card->data : nullptr, link ? &link->data : nullptr, v.trust));
        keyBlock = appendGen2Chain(chain, v.out, v.checks, [&](const char *which, SignedBlock::Result result) {
            const QByteArray w(which);
            return cardBlock(2, w == "link" ? 0xC109 : w == "memberState" ? caId : cardId, result);
        });
        key = keyBlock >= 0 ? chain.key : Pkey();
    }

    for (const CardPart &p : split.cardParts) {
        if (p.generation != generation || !p.hasData || (!signedFile(p.fileId) && !p.hasSignature) ||
            isCertificateFile(p.fileId))
            continue;
        SignedBlock::Result result = SignedBlock::NotChecked;
        if (!p.hasSignature || p.signature.isEmpty())
            result = SignedBlock::Missing;
        else if (key)
            v.checks.append({v.out.size(), key, generation == 1, &p.data, &p.signature, keyBlock});
        v.out.append(cardBlock(generation, p.fileId, result));
    }
}

void verifyVu(const SplitImage &split, int generation, Verification &v)
{
    const VuPart *overview = nullptr;
    bool any = false;
    for (const VuPart &p : split.vuParts) {
        if (p.generation != generation)
            continue;
        any = true;
        if (!overview && (p.trep & 0x0F) == 0x01)
            overview = &p;
    }
    if (!any)
        return;

    VuPart none;
    none.generation = generation;
    none.trep = generation == 1 ? 0x01 : 0x21;
    const VuPart &certificates = overview ? *overview : none;
    Pkey key;
    qsizetype keyBlock = -1;
    if (generation == 1) {
        const Gen1Chain chain = gen1Chain(overview ? &overview->memberStateCertificate : nullptr,
                                          overview ? &overview->vuCertificate : nullptr, v.trust);
        v.out.append(vuCertificateBlock(certificates, "memberState", chain.memberState));
        v.out.append(vuCertificateBlock(certificates, "vu", chain.equipment));
        key = chain.key.key;
    } else {
        Gen2Chain &chain =
            v.chains.emplace_back(gen2Chain(overview ? &overview->memberStateCertificate : nullptr,
                                            overview ? &overview->vuCertificate : nullptr, nullptr, v.trust));
        keyBlock = appendGen2Chain(chain, v.out, v.checks, [&](const char *which, SignedBlock::Result result) {
            return vuCertificateBlock(certificates, QByteArray(which) == "equipment" ? "vu" : which, result);
        });
        key = keyBlock >= 0 ? chain.key : Pkey();
    }

    for (const VuPart &p : split.vuParts) {
        if (p.generation != generation)
            continue;
        SignedBlock b;
        b.generation = generation;
        b.trep = p.trep;
        b.index = p.index;
        b.result = SignedBlock::NotChecked;
        if (!p.hasSignature)
            b.result = SignedBlock::Missing;
        else if (key)
            v.checks.append({v.out.size(), key, generation == 1, &p.signedData, &p.signature, keyBlock});
        v.out.append(b);
    }
}

} // namespace

SignatureReport verifyDownloadSignatures(const QByteArray &image, const TrustStore &trust)
{
    SignatureReport report;
    report.damage = DownloadDecoder::imageSizeText(image.size());
    if (!report.damage.isEmpty()) {
        report.status = SignatureStatus::Missing;
        return report;
    }
    // The decoder's split tells whether the image is whole, and where its
    // blocks end.
    DownloadDecoder decoder;
    decoder.splitBlocks(image);
    if (decoder.truncated)
        report.damage = decoder.truncationText();
    const SplitImage split = splitImage(image, decoder.unreadOffset >= 0 ? decoder.unreadOffset : image.size());
    Verification v{*trust.d, report.blocks, {}, {}};
    verifyCard(split, 1, v);
    verifyCard(split, 2, v);
    verifyVu(split, 1, v);
    verifyVu(split, 2, v);
    runChecks(v.checks, report.blocks);

    int firstUnknown = -1, firstMissing = -1;
    for (int i = 0; i < report.blocks.size(); ++i) {
        switch (report.blocks.at(i).result) {
        case SignedBlock::Invalid:
            if (report.firstFailure < 0)
                report.firstFailure = i;
            break;
        case SignedBlock::UnknownRoot:
            if (firstUnknown < 0)
                firstUnknown = i;
            break;
        case SignedBlock::Missing:
            if (firstMissing < 0)
                firstMissing = i;
            break;
        case SignedBlock::Valid:
        case SignedBlock::NotChecked:
            break;
        }
    }
    if (report.blocks.isEmpty())
        report.status = SignatureStatus::Missing;
    else if (report.firstFailure >= 0)
        report.status = SignatureStatus::Invalid;
    else if (firstUnknown >= 0)
        report.status = SignatureStatus::UnknownRoot;
    else if (firstMissing >= 0)
        report.status = SignatureStatus::Missing;
    else if (report.damage.isEmpty())
        report.status = SignatureStatus::Verified;
    else
        report.status = SignatureStatus::Missing;
    return report;
}
