#include "testpki.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QMap>
#include <QtGlobal>

namespace ib = imagebuilder;

namespace testpki {

namespace {

void freeKey(EVP_PKEY *key)
{
    EVP_PKEY_free(key);
}

const unsigned char *ubytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

QByteArray bnParam(EVP_PKEY *key, const char *name, int width)
{
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        qFatal("testpki: no key parameter %s", name);
    QByteArray out(width, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char *>(out.data()), width);
    BN_free(bn);
    return out;
}

QByteArray digestSign(EVP_PKEY *key, const EVP_MD *md, const QByteArray &data)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) <= 0 ||
        EVP_DigestSign(ctx, nullptr, &length, ubytes(data), size_t(data.size())) <= 0)
        qFatal("testpki: cannot sign");
    QByteArray out(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(out.data()), &length, ubytes(data),
                       size_t(data.size())) <= 0)
        qFatal("testpki: cannot sign");
    EVP_MD_CTX_free(ctx);
    out.resize(qsizetype(length));
    return out;
}

QByteArray berLength(qsizetype length)
{
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
    } else if (length < 0x100) {
        out.append(char(0x81));
        out.append(char(length));
    } else {
        out.append(char(0x82));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
    }
    return out;
}

QByteArray tlv(const QByteArray &tag, const QByteArray &value)
{
    return tag + berLength(value.size()) + value;
}

QByteArray word(int v)
{
    QByteArray out;
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
    return out;
}

QByteArray dword(quint32 v)
{
    return word(int(v >> 16)) + word(int(v & 0xFFFF));
}

QByteArray reference(const char *prefix, int serial)
{
    QByteArray r = QByteArray(prefix).leftJustified(6, '\0', true);
    r.append(char(serial >> 8));
    r.append(char(serial & 0xFF));
    return r;
}

} // namespace

// ---- keys ----------------------------------------------------------------------------------

RsaKey::RsaKey()
{
    EVP_PKEY *key = EVP_RSA_gen(1024);
    if (!key)
        qFatal("testpki: RSA key generation failed");
    m_key.reset(key, freeKey);
}

QByteArray RsaKey::modulus() const
{
    return bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_N, 128);
}

QByteArray RsaKey::exponent() const
{
    return bnParam(m_key.get(), OSSL_PKEY_PARAM_RSA_E, 8);
}

QByteArray RsaKey::privateOperation(const QByteArray &value) const
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr);
    size_t length = 128;
    QByteArray out(128, '\0');
    if (!ctx || EVP_PKEY_sign_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(out.data()), &length, ubytes(value),
                      size_t(value.size())) <= 0)
        qFatal("testpki: raw RSA operation failed");
    EVP_PKEY_CTX_free(ctx);
    return out.left(qsizetype(length)).rightJustified(128, '\0');
}

QByteArray RsaKey::signSha1(const QByteArray &data) const
{
    return digestSign(m_key.get(), EVP_sha1(), data);
}

EcKey::EcKey(const char *curve) : m_curve(curve)
{
    EVP_PKEY *key = EVP_EC_gen(curve);
    if (!key)
        qFatal("testpki: EC key generation failed for %s", curve);
    m_key.reset(key, freeKey);
}

QByteArray EcKey::curveOid() const
{
    static const QMap<QByteArray, QByteArray> oids = {
        {"brainpoolP256r1", QByteArray::fromHex("2b2403030208010107")},
        {"brainpoolP384r1", QByteArray::fromHex("2b240303020801010b")},
        {"brainpoolP512r1", QByteArray::fromHex("2b240303020801010d")},
        {"prime256v1", QByteArray::fromHex("2a8648ce3d030107")},
        {"secp384r1", QByteArray::fromHex("2b81040022")},
        {"secp521r1", QByteArray::fromHex("2b81040023")},
    };
    return oids.value(m_curve);
}

QByteArray EcKey::point() const
{
    unsigned char buffer[256];
    size_t length = 0;
    if (!EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer,
                                         &length))
        qFatal("testpki: no public point");
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length));
}

int EcKey::bits() const
{
    return EVP_PKEY_get_bits(m_key.get());
}

QByteArray EcKey::sign(const QByteArray &data) const
{
    const int b = bits();
    const EVP_MD *md = b <= 256 ? EVP_sha256() : b <= 384 ? EVP_sha384() : EVP_sha512();
    const QByteArray der = digestSign(m_key.get(), md, data);
    const unsigned char *p = ubytes(der);
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    if (!sig)
        qFatal("testpki: bad ECDSA signature");
    const int half = (b + 7) / 8;
    QByteArray out(2 * half, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char *>(out.data()), half);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char *>(out.data()) + half, half);
    ECDSA_SIG_free(sig);
    return out;
}

// ---- certificates --------------------------------------------------------------------------

QByteArray gen1RootKeyFile(const RsaKey &root, const QByteArray &kid)
{
    return kid.leftJustified(8, '\0', true) + root.modulus() + root.exponent();
}

QByteArray gen1Certificate(const RsaKey &issuer, const QByteArray &car, const RsaKey &subject, const QByteArray &chr)
{
    // C: CPI || CAR || CHA || EOV || CHR || n || e (164 bytes).
    QByteArray c;
    c.append(char(0x01));
    c.append(car.leftJustified(8, '\0', true));
    c.append(QByteArray::fromHex("ff544143484f00")); // holder authorisation
    c.append(QByteArray(4, char(0xFF)));             // end of validity: none
    c.append(chr.leftJustified(8, '\0', true));
    c.append(subject.modulus());
    c.append(subject.exponent());
    // Sr = 6A || Cr (106) || SHA-1(C) || BC, signed with the raw private operation.
    QByteArray sr;
    sr.append(char(0x6A));
    sr.append(c.left(106));
    QByteArray hash(EVP_MAX_MD_SIZE, '\0');
    unsigned int hashLength = 0;
    EVP_Digest(c.constData(), size_t(c.size()), reinterpret_cast<unsigned char *>(hash.data()), &hashLength, EVP_sha1(),
               nullptr);
    sr.append(hash.left(int(hashLength)));
    sr.append(char(0xBC));
    return issuer.privateOperation(sr) + c.mid(106) + car.leftJustified(8, '\0', true);
}

QByteArray cvCertificate(const EcKey &issuer, const QByteArray &car, const EcKey &subject, const QByteArray &chr,
                         quint8 equipmentType)
{
    QByteArray cha = QByteArray::fromHex("ff534d524454");
    cha.append(char(equipmentType));
    const QByteArray publicKey =
        tlv(QByteArray::fromHex("7f49"), tlv("\x06", subject.curveOid()) + tlv("\x86", subject.point()));
    const QByteArray body =
        tlv(QByteArray::fromHex("7f4e"), tlv(QByteArray::fromHex("5f29"), QByteArray(1, '\0')) + tlv("\x42", car) +
                                             tlv(QByteArray::fromHex("5f4c"), cha) + publicKey +
                                             tlv(QByteArray::fromHex("5f20"), chr) +
                                             tlv(QByteArray::fromHex("5f25"), dword(ib::timeReal(2020, 1, 1))) +
                                             tlv(QByteArray::fromHex("5f24"), dword(ib::timeReal(2040, 1, 1))));
    return tlv(QByteArray::fromHex("7f21"), body + tlv(QByteArray::fromHex("5f37"), issuer.sign(body)));
}

Gen1Pki::Gen1Pki()
{
    static int serial = 0;
    ++serial;
    rootKid = reference("TROOT", serial);
    memberStateKid = reference("TMS", serial);
    cardKid = reference("TCARD", serial);
    vuKid = reference("TVU", serial);
    rootKeyFile = gen1RootKeyFile(root, rootKid);
    memberStateCertificate = gen1Certificate(root, rootKid, memberState, memberStateKid);
    cardCertificate = gen1Certificate(memberState, memberStateKid, card, cardKid);
    vuCertificate = gen1Certificate(memberState, memberStateKid, vu, vuKid);
}

const Gen1Pki &Gen1Pki::shared()
{
    static const Gen1Pki pki;
    return pki;
}

const Gen1Pki &Gen1Pki::other()
{
    static const Gen1Pki pki;
    return pki;
}

Gen2Pki::Gen2Pki(const char *curve)
    : root(curve), memberState(curve), card(curve), vu(curve), newRoot(curve), newMemberState(curve)
{
    static int serial = 0;
    ++serial;
    rootChr = reference("\xFDTR2", serial);
    memberStateChr = reference("TMSCA", serial);
    cardChr = reference("TCSIGN", serial);
    vuChr = reference("TVUSIG", serial);
    rootCertificate = cvCertificate(root, rootChr, root, rootChr, 14);
    memberStateCertificate = cvCertificate(root, rootChr, memberState, memberStateChr, 13);
    cardCertificate = cvCertificate(memberState, memberStateChr, card, cardChr, 1);
    vuCertificate = cvCertificate(memberState, memberStateChr, vu, vuChr, 6);
    const QByteArray newRootChr = reference("\xFDTN2", serial);
    const QByteArray newMemberStateChr = reference("TMSCN", serial);
    newRootCertificate = cvCertificate(newRoot, newRootChr, newRoot, newRootChr, 14);
    linkCertificate = cvCertificate(root, rootChr, newRoot, newRootChr, 14);
    newMemberStateCertificate = cvCertificate(newRoot, newRootChr, newMemberState, newMemberStateChr, 13);
    newCardCertificate = cvCertificate(newMemberState, newMemberStateChr, card, cardChr, 1);
}

const Gen2Pki &Gen2Pki::shared(const char *curve)
{
    static QMap<QByteArray, std::shared_ptr<Gen2Pki>> byCurve;
    std::shared_ptr<Gen2Pki> &p = byCurve[QByteArray(curve)];
    if (!p)
        p = std::make_shared<Gen2Pki>(curve);
    return *p;
}

const Gen2Pki &Gen2Pki::other()
{
    static const Gen2Pki pki;
    return pki;
}

// ---- images --------------------------------------------------------------------------------

namespace {

struct Part
{
    quint16 fileId;
    quint8 appendix;
    QByteArray content;
};

// Card parts of an image that holds card files only; raw bytes before an unreadable rest are kept.
QList<Part> cardParts(const QByteArray &image, QByteArray *rest)
{
    QList<Part> parts;
    qsizetype pos = 0;
    while (image.size() - pos >= 5) {
        const quint16 fid = quint16((quint8(image.at(pos)) << 8) | quint8(image.at(pos + 1)));
        const quint8 appendix = quint8(image.at(pos + 2));
        const int length = (quint8(image.at(pos + 3)) << 8) | quint8(image.at(pos + 4));
        if (image.size() - pos - 5 < length)
            break;
        parts.append({fid, appendix, image.mid(pos + 5, length)});
        pos += 5 + length;
    }
    *rest = image.mid(pos);
    return parts;
}

QByteArray part(quint16 fileId, quint8 appendix, const QByteArray &content)
{
    return word(fileId) + QByteArray(1, char(appendix)) + word(int(content.size())) + content;
}

} // namespace

QByteArray signCardImage(const QByteArray &image, const RsaKey *gen1Card, const EcKey *gen2Card)
{
    // A card downloaded through a vehicle unit: the unit's response header 76 06 first.
    if (image.startsWith(QByteArray::fromHex("7606")))
        return image.left(2) + signCardImage(image.mid(2), gen1Card, gen2Card);
    QByteArray rest;
    const QList<Part> parts = cardParts(image, &rest);
    QMap<quint32, QByteArray> data;
    for (const Part &p : parts) {
        if (p.appendix == 0x00 || p.appendix == 0x02)
            data.insert((quint32(p.fileId) << 8) | p.appendix, p.content);
    }
    QByteArray out;
    for (const Part &p : parts) {
        QByteArray content = p.content;
        const quint32 dataKey = (quint32(p.fileId) << 8) | quint8(p.appendix - 1);
        if (p.appendix == 0x01 && gen1Card && data.contains(dataKey))
            content = gen1Card->signSha1(data.value(dataKey));
        else if (p.appendix == 0x03 && gen2Card && data.contains(dataKey))
            content = gen2Card->sign(data.value(dataKey));
        out.append(part(p.fileId, p.appendix, content));
    }
    return out + rest;
}

QByteArray signedGen1Card(ib::DriverCard card, const Gen1Pki &pki)
{
    card.cardCertificate = pki.cardCertificate;
    card.caCertificate = pki.memberStateCertificate;
    return signCardImage(card.image(), &pki.card, nullptr);
}

QByteArray signedGen2Card(ib::Gen2DriverCard card, const Gen2Pki &pki, const Gen1Pki &gen1Pki)
{
    card.gen1.cardCertificate = gen1Pki.cardCertificate;
    card.gen1.caCertificate = gen1Pki.memberStateCertificate;
    card.cardSignCertificate = pki.cardCertificate;
    card.caCertificate = pki.memberStateCertificate;
    return signCardImage(card.image(), &gen1Pki.card, &pki.card);
}

QByteArray signedGen1Vu(ib::VuDownload vu, const Gen1Pki &pki)
{
    vu.overview.memberStateCertificate = pki.memberStateCertificate;
    vu.overview.vuCertificate = pki.vuCertificate;
    QByteArray out;
    for (const QByteArray &block : vu.blocks()) {
        const quint8 trep = quint8(block.at(1));
        const QByteArray data = block.mid(2, block.size() - 130);
        const QByteArray signedData = trep == ib::TrepOverview ? data.mid(388) : data;
        out.append(ib::vuBlock(trep, data, pki.vu.signSha1(signedData)));
    }
    return out;
}

QByteArray gen2CardImage(const ib::DriverCard &card, const Gen2Pki &pki, const Gen2CardOptions &options)
{
    QByteArray out;
    if (options.withGen1)
        out = signedGen1Card(card);
    else
        out = part(ib::EfIcc, 0x00, card.efData(ib::EfIcc)) + part(ib::EfIc, 0x00, card.efData(ib::EfIc));
    const QByteArray cardCertificate = options.link ? pki.newCardCertificate : pki.cardCertificate;
    out.append(part(0xC100, 0x02, cardCertificate));
    out.append(part(0xC101, 0x02, cardCertificate));
    out.append(part(0xC108, 0x02, options.link ? pki.newMemberStateCertificate : pki.memberStateCertificate));
    if (options.link)
        out.append(part(0xC109, 0x02, pki.linkCertificate));
    for (const ib::CardEf &ef : card.elementaryFiles()) {
        if (!ef.inImage || ef.fileId == ib::EfIcc || ef.fileId == ib::EfIc || (ef.fileId & 0xFF00) == 0xC100)
            continue;
        out.append(part(ef.fileId, 0x02, ef.data));
        if (ef.signedFile && !options.omitSignature.contains(ef.fileId))
            out.append(part(ef.fileId, 0x03, pki.card.sign(ef.data)));
    }
    return out;
}

QByteArray recordArray(quint8 type, int recordSize, const QList<QByteArray> &records)
{
    QByteArray out;
    out.append(char(type));
    out.append(word(recordSize));
    out.append(word(int(records.size())));
    for (const QByteArray &r : records)
        out.append(r.leftJustified(recordSize, '\0', true));
    return out;
}

QByteArray gen2VuImage(const Gen2Pki &pki, int days, quint8 trepBase, int unsignedTrep)
{
    QByteArray out;
    auto block = [&](quint8 trep, const QByteArray &signedArrays, const QByteArray &certificateArrays) {
        const int half = (pki.vu.bits() + 7) / 8;
        const QByteArray signature = int(trep) == unsignedTrep
                                         ? recordArray(0x08, 2 * half, {})
                                         : recordArray(0x08, 2 * half, {pki.vu.sign(signedArrays)});
        out.append(char(0x76));
        out.append(char(trep));
        out.append(certificateArrays + signedArrays + signature);
    };
    const quint32 firstDay = ib::timeReal(2024, 3, 1);
    // Overview: certificates, vehicle identification number, registration, current time,
    // downloadable period, card slots status.
    const QByteArray certificates =
        recordArray(0x04, int(pki.memberStateCertificate.size()), {pki.memberStateCertificate}) +
        recordArray(0x0F, int(pki.vuCertificate.size()), {pki.vuCertificate});
    ib::Writer registration;
    ib::VehicleRegistration().write(registration);
    block(trepBase + 1,
          recordArray(0x0A, 17, {"WDB9340321L123456"}) + recordArray(0x24, 15, {registration.data()}) +
              recordArray(0x03, 4, {dword(firstDay + 86400u * days)}) +
              recordArray(0x13, 8, {dword(firstDay) + dword(firstDay + 86400u * days)}) +
              recordArray(0x02, 1, {QByteArray(1, '\0')}),
          certificates);
    for (int day = 0; day < days; ++day) {
        QList<QByteArray> changes;
        for (int i = 0; i < 6; ++i)
            changes.append(word(0x1800 * (i % 2) + 120 * i + day));
        block(trepBase + 2,
              recordArray(0x06, 4, {dword(firstDay + 86400u * day)}) +
                  recordArray(0x05, 3, {QByteArray::fromHex("0186a0")}) + recordArray(0x0D, 131, {}) +
                  recordArray(0x01, 2, changes) + recordArray(0x1C, 21, {}) + recordArray(0x09, 5, {}),
              {});
    }
    block(trepBase + 3,
          recordArray(0x18, 83, {QByteArray(83, '\x01')}) + recordArray(0x15, 83, {QByteArray(83, '\x02')}), {});
    QByteArray speed = dword(firstDay + 6 * 3600) + QByteArray(60, char(80));
    block(trepBase == 0x30 ? 0x24 : trepBase + 4, recordArray(0x12, 64, {speed, speed}), {});
    block(trepBase + 5, recordArray(0x19, 116, {QByteArray(116, 'V')}) + recordArray(0x0C, 200, {QByteArray(200, 'C')}),
          {});
    return out;
}

QByteArray signGen2VuImage(const QByteArray &image, const Gen2Pki &pki)
{
    QByteArray out;
    qsizetype pos = 0;
    const int half = (pki.vu.bits() + 7) / 8;
    while (pos + 2 <= image.size() && quint8(image.at(pos)) == 0x76) {
        const quint8 trep = quint8(image.at(pos + 1));
        pos += 2;
        if (trep == 0x00) {
            out.append(image.mid(pos - 2, 4));
            pos += 2;
            continue;
        }
        const bool overview = (trep & 0x0F) == 0x01;
        QByteArray certificates, signedArrays;
        while (pos + 5 <= image.size()) {
            const quint8 type = quint8(image.at(pos));
            const int size = (quint8(image.at(pos + 1)) << 8) | quint8(image.at(pos + 2));
            const int count = (quint8(image.at(pos + 3)) << 8) | quint8(image.at(pos + 4));
            const QByteArray array = image.mid(pos, 5 + qsizetype(size) * count);
            pos += array.size();
            if (type == 0x08)
                break;
            if (overview && type == 0x04)
                certificates.append(
                    recordArray(0x04, int(pki.memberStateCertificate.size()), {pki.memberStateCertificate}));
            else if (overview && type == 0x0F)
                certificates.append(recordArray(0x0F, int(pki.vuCertificate.size()), {pki.vuCertificate}));
            else
                signedArrays.append(array);
        }
        out.append(char(0x76));
        out.append(char(trep));
        out.append(certificates + signedArrays + recordArray(0x08, 2 * half, {pki.vu.sign(signedArrays)}));
    }
    return out + image.mid(pos);
}

} // namespace testpki
