#include "certificates.h"

#include "bytereader.h"

namespace verify {

namespace {

constexpr int gen1CertificateSize = 194;
constexpr int gen1SignatureSize = 128;
constexpr int gen1RecoverablePart = 106; // Cr
constexpr int gen1HashSize = 20;

// One BER-TLV: tag (one or more bytes), length (short form or 81 / 82), value.
struct Tlv
{
    quint32 tag = 0;
    qint64 start = 0; // position of the tag
    qint64 valueStart = 0;
    qint64 length = 0;
    qint64 end() const { return valueStart + length; }
};

bool readTlv(ByteReader &r, Tlv *out)
{
    out->start = r.pos();
    if (r.remaining() < 2)
        return false;
    quint32 tag = r.readByte();
    if ((tag & 0x1F) == 0x1F) {
        quint8 b = 0;
        int extra = 0;
        do {
            if (r.atEnd() || ++extra > 3)
                return false;
            b = r.readByte();
            tag = (tag << 8) | b;
        } while (b & 0x80);
    }
    if (r.atEnd())
        return false;
    const quint8 first = r.readByte();
    qint64 length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first == 0x81) {
        if (r.remaining() < 1)
            return false;
        length = r.readByte();
    } else if (first == 0x82) {
        if (r.remaining() < 2)
            return false;
        length = r.readWord();
    } else {
        return false;
    }
    if (length > r.remaining())
        return false;
    out->tag = tag;
    out->valueStart = r.pos();
    out->length = length;
    r.skip(length);
    return true;
}

QByteArray value(const QByteArray &bytes, const Tlv &t)
{
    return bytes.mid(t.valueStart, t.length);
}

// OpenSSL group names of the curves of Annex IC, Appendix 11 (CSM_48), by
// the value of their object identifier.
const char *curveName(const QByteArray &oid)
{
    static const struct
    {
        const char *oidHex;
        const char *name;
    } curves[] = {
        {"2b2403030208010107", "brainpoolP256r1"},
        {"2b240303020801010b", "brainpoolP384r1"},
        {"2b240303020801010d", "brainpoolP512r1"},
        {"2a8648ce3d030107", "prime256v1"},
        {"2b81040022", "secp384r1"},
        {"2b81040023", "secp521r1"},
    };
    const QByteArray hex = oid.toHex();
    for (const auto &c : curves) {
        if (hex == c.oidHex)
            return c.name;
    }
    return nullptr;
}

} // namespace

bool parseGen1RootKey(const QByteArray &file, Gen1Key *out)
{
    if (file.size() != 144)
        return false;
    Gen1Key key;
    key.kid = file.left(8);
    key.key = rsaPublicKey(file.mid(8, 128), file.mid(136, 8));
    if (!key.key)
        return false;
    *out = key;
    return true;
}

QByteArray gen1CertificateAuthority(const QByteArray &certificate)
{
    if (certificate.size() != gen1CertificateSize)
        return {};
    return certificate.right(8);
}

OpenResult openGen1Certificate(const QByteArray &certificate, const Gen1Key &issuer, Gen1Key *subject)
{
    if (certificate.size() != gen1CertificateSize)
        return OpenResult::Malformed;
    const QByteArray sign = certificate.left(gen1SignatureSize);
    const QByteArray cn = certificate.mid(gen1SignatureSize, gen1CertificateSize - gen1SignatureSize - 8);
    const QByteArray car = certificate.right(8);
    const QByteArray sr = rsaRecover(issuer.key, sign);
    if (sr.size() != gen1SignatureSize || quint8(sr.at(0)) != 0x6A || quint8(sr.at(gen1SignatureSize - 1)) != 0xBC)
        return OpenResult::BadSignature;
    const QByteArray c = sr.mid(1, gen1RecoverablePart) + cn;
    if (sha1(c) != sr.mid(1 + gen1RecoverablePart, gen1HashSize))
        return OpenResult::BadSignature;
    // C: CPI (1) CAR (8) CHA (7) EOV (4) CHR (8) n (128) e (8).
    if (quint8(c.at(0)) != 0x01 || c.mid(1, 8) != car || car != issuer.kid)
        return OpenResult::BadSignature;
    Gen1Key key;
    key.kid = c.mid(20, 8);
    key.key = rsaPublicKey(c.mid(28, 128), c.mid(156, 8));
    if (!key.key)
        return OpenResult::BadSignature;
    *subject = key;
    return OpenResult::Opened;
}

bool parseCvCertificate(const QByteArray &bytes, CvCertificate *out, bool requireKey)
{
    ByteReader r(bytes);
    Tlv outer;
    if (!readTlv(r, &outer) || outer.tag != 0x7F21)
        return false;
    ByteReader inner(bytes.constData(), outer.end());
    inner.setPos(outer.valueStart);
    Tlv bodyTlv, signatureTlv;
    if (!readTlv(inner, &bodyTlv) || bodyTlv.tag != 0x7F4E || !readTlv(inner, &signatureTlv) ||
        signatureTlv.tag != 0x5F37)
        return false;

    CvCertificate cert;
    cert.body = bytes.mid(bodyTlv.start, bodyTlv.end() - bodyTlv.start);
    cert.signature = value(bytes, signatureTlv);
    bool haveProfile = false;
    QByteArray oid, point;
    ByteReader body(bytes.constData(), bodyTlv.end());
    body.setPos(bodyTlv.valueStart);
    while (!body.atEnd()) {
        Tlv t;
        if (!readTlv(body, &t))
            return false;
        switch (t.tag) {
        case 0x5F29: // certificate profile identifier
            haveProfile = t.length == 1 && quint8(bytes.at(t.valueStart)) == 0x00;
            break;
        case 0x42:
            cert.car = value(bytes, t);
            break;
        case 0x5F4C:
            cert.cha = value(bytes, t);
            break;
        case 0x7F49: {
            ByteReader key(bytes.constData(), t.end());
            key.setPos(t.valueStart);
            while (!key.atEnd()) {
                Tlv k;
                if (!readTlv(key, &k))
                    return false;
                if (k.tag == 0x06)
                    oid = value(bytes, k);
                else if (k.tag == 0x86)
                    point = value(bytes, k);
            }
            break;
        }
        case 0x5F20:
            cert.chr = value(bytes, t);
            break;
        case 0x5F25:
        case 0x5F24: {
            ByteReader d(bytes.constData(), t.end());
            d.setPos(t.valueStart);
            (t.tag == 0x5F25 ? cert.effectiveDate : cert.expirationDate) = d.readDword();
            break;
        }
        default:
            break;
        }
    }
    if (!haveProfile || cert.car.size() != 8 || cert.chr.size() != 8 || cert.signature.isEmpty())
        return false;
    const char *curve = curveName(oid);
    if (curve)
        cert.key = ecPublicKey(curve, point);
    if (!cert.key && requireKey)
        return false;
    *out = cert;
    return true;
}

bool verifyCvCertificate(const CvCertificate &certificate, const Pkey &issuerKey)
{
    return ecdsaVerify(issuerKey, certificate.body, certificate.signature);
}

} // namespace verify
