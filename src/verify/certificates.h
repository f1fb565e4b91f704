#pragma once

// Certificates of both generations. Internal to drovana_verify.

#include "cryptoops.h"

#include <QByteArray>

namespace verify {

// A first-generation RSA public key with its 8-byte key identifier (the
// certificate holder reference of the certificate that carried it).
struct Gen1Key
{
    QByteArray kid;
    Pkey key;
};

// The European root key file: KID (8) || n (128) || e (8).
bool parseGen1RootKey(const QByteArray &file, Gen1Key *out);

enum class OpenResult
{
    Opened,
    Malformed,   // not 194 bytes
    BadSignature // the recovery format, the hash or the authority reference does not match
};

// Certification authority reference of a 194-byte certificate (its last 8 bytes).
QByteArray gen1CertificateAuthority(const QByteArray &certificate);
// Opens a certificate (Annex 1B, Appendix 11, CSM_018..CSM_020): Sign (128) ||
// Cn' (58) || CAR' (8). Sr' = Sign^e mod n must read 6A || Cr' (106) || H' (20)
// || BC; C' = Cr' || Cn' must hash to H' and hold CPI 01, CAR = CAR' = the
// issuer's KID; then CHA (7) || EOV (4) || CHR (8) || n (128) || e (8).
OpenResult openGen1Certificate(const QByteArray &certificate, const Gen1Key &issuer, Gen1Key *subject);

// A second-generation card verifiable certificate (Annex IC, Appendix 11, 9.3).
struct CvCertificate
{
    QByteArray body;      // 7F4E with tag and length: what the signature covers
    QByteArray signature; // value of 5F37: r || s
    QByteArray car;       // 42
    QByteArray chr;       // 5F20
    QByteArray cha;       // 5F4C
    quint32 effectiveDate = 0;
    quint32 expirationDate = 0;
    Pkey key; // the holder's public key (7F49: 06 domain parameters, 86 point)
};

// Parses the certificate at the start of bytes (trailing bytes, such as the
// padding of a card EF, are ignored). False when the structure or the public
// key is not usable.
// With requireKey false a certificate whose public key is unusable (a point off the curve, an
// unknown curve) is returned too, with a null key: its references still tell what it is.
bool parseCvCertificate(const QByteArray &bytes, CvCertificate *out, bool requireKey = true);
// Whether the certificate's signature verifies with the issuer's key.
bool verifyCvCertificate(const CvCertificate &certificate, const Pkey &issuerKey);

} // namespace verify
