// Test keys and certificates of both tachograph generations, made at run time, and the signing
// of download images built by the image builder. Nothing here is a real key.
//
//   Gen1Pki: RSA-1024 test root (its 144-byte key file), member-state, card and VU keys with
//            194-byte certificates in the public-key recovery layout (ISO/IEC 9796-2, SHA-1).
//   Gen2Pki: ECDSA test root (self-signed card verifiable certificate 7F21), member-state CA,
//            card sign and VU keys with their certificates on one curve; a second root with a link
//            certificate signed by the first.
//   signedGen1Card / signedGen1Vu: images of the builder with the test certificates in place and
//            every signature computed (RSA PKCS#1 v1.5, SHA-1).
//   gen2CardImage / gen2VuImage: second-generation images (card files with appendix 02 / 03,
//            transfer blocks of record arrays ending with the signature array), signed.
#pragma once

#include "gen2cardbuilder.h"
#include "imagebuilder.h"

#include <QByteArray>
#include <QList>

#include <memory>

struct evp_pkey_st;

namespace testpki {

class RsaKey
{
public:
    RsaKey();                    // a fresh 1024-bit key, exponent 65537
    QByteArray modulus() const;  // 128 bytes
    QByteArray exponent() const; // 8 bytes
    // The raw private operation on a 128-byte value below the modulus.
    QByteArray privateOperation(const QByteArray &value) const;
    // RSA PKCS#1 v1.5 signature with SHA-1.
    QByteArray signSha1(const QByteArray &data) const;

private:
    std::shared_ptr<evp_pkey_st> m_key;
};

class EcKey
{
public:
    // A fresh key on the curve (OpenSSL group name: brainpoolP256r1, prime256v1, secp521r1, ...).
    explicit EcKey(const char *curve = "brainpoolP256r1");
    QByteArray curveOid() const; // value of the object identifier
    QByteArray point() const;    // 04 || X || Y
    int bits() const;
    // ECDSA with the hash of the curve's size, as plain r || s.
    QByteArray sign(const QByteArray &data) const;

private:
    std::shared_ptr<evp_pkey_st> m_key;
    QByteArray m_curve;
};

// 144-byte root key file: key identifier (8) || n (128) || e (8).
QByteArray gen1RootKeyFile(const RsaKey &root, const QByteArray &kid);
// 194-byte certificate of subject (holder reference chr) signed by issuer (reference car).
QByteArray gen1Certificate(const RsaKey &issuer, const QByteArray &car, const RsaKey &subject, const QByteArray &chr);

// Card verifiable certificate 7F21 { 7F4E body, 5F37 signature }; equipmentType is the last byte
// of the holder authorisation (1 driver card, 6 VU, 13 member state, 14 root / link).
QByteArray cvCertificate(const EcKey &issuer, const QByteArray &car, const EcKey &subject, const QByteArray &chr,
                         quint8 equipmentType);

struct Gen1Pki
{
    Gen1Pki();
    RsaKey root, memberState, card, vu;
    QByteArray rootKid, memberStateKid, cardKid, vuKid;
    QByteArray rootKeyFile, memberStateCertificate, cardCertificate, vuCertificate;
    // One hierarchy per test program (key generation takes a while).
    static const Gen1Pki &shared();
    // Another, unrelated hierarchy (its root is unknown to a store holding shared()'s).
    static const Gen1Pki &other();
};

struct Gen2Pki
{
    explicit Gen2Pki(const char *curve = "brainpoolP256r1");
    EcKey root, memberState, card, vu;
    QByteArray rootChr, memberStateChr, cardChr, vuChr;
    QByteArray rootCertificate, memberStateCertificate, cardCertificate, vuCertificate;
    // A newer root, a link certificate for it signed by root, and a member-state CA under it.
    EcKey newRoot, newMemberState;
    QByteArray newRootCertificate, linkCertificate, newMemberStateCertificate, newCardCertificate;
    static const Gen2Pki &shared(const char *curve = "brainpoolP256r1");
    static const Gen2Pki &other();
};

// Replaces the content of every signature part of a card image (appendix 01: RSA signature of
// the file's appendix 00 data with gen1Card; appendix 03: ECDSA signature of its appendix 02
// data with gen2Card), fixing the part lengths. Parts of a generation without key stay as they are.
QByteArray signCardImage(const QByteArray &image, const RsaKey *gen1Card, const EcKey *gen2Card);

// The card's image with the test certificates and all signatures.
QByteArray signedGen1Card(imagebuilder::DriverCard card, const Gen1Pki &pki = Gen1Pki::shared());
// The VU download with the test certificates in its overview and every block signed (the
// overview's signature leaves out its two certificates).
QByteArray signedGen1Vu(imagebuilder::VuDownload vu, const Gen1Pki &pki = Gen1Pki::shared());

// A second-generation card image: EF ICC and IC with appendix 00, then the certificates
// (C100, C101, C108 and, with link, C109) and every file of the card with appendix 02 and a
// signature part with appendix 03. withGen1 puts the signed first-generation parts of
// gen1Pki first (a card with both applications).
struct Gen2CardOptions
{
    bool link = false;            // member-state CA under the newer root, link certificate in EF C109
    bool withGen1 = false;        // add the first-generation application (signed with Gen1Pki::shared())
    QList<quint16> omitSignature; // files without their appendix 03 part
};
QByteArray gen2CardImage(const imagebuilder::DriverCard &card, const Gen2Pki &pki = Gen2Pki::shared(),
                         const Gen2CardOptions &options = {});

// The second-generation card of the Gen2 card builder with the test certificates of both
// applications (gen1Pki for its first-generation part) and every signature computed.
QByteArray signedGen2Card(imagebuilder::Gen2DriverCard card, const Gen2Pki &pki = Gen2Pki::shared(),
                          const Gen1Pki &gen1Pki = Gen1Pki::shared());

// One record array: type (1), record size (2), number of records (2), records.
QByteArray recordArray(quint8 type, int recordSize, const QList<QByteArray> &records);
// A second-generation VU download: overview (certificate arrays, vehicle identification,
// registration, current time, downloadable period, card slots), `days` activities blocks,
// events and faults, detailed speed and technical data, each ended by its signature array.
// trepBase 0x20 gives TREPs 0x21..0x25, 0x30 the version 2 TREPs 0x31..0x33, 0x24 (detailed
// speed keeps its TREP in version 2) and 0x35.
// unsignedTrep: that block gets an empty signature array.
QByteArray gen2VuImage(const Gen2Pki &pki = Gen2Pki::shared(), int days = 2, quint8 trepBase = 0x20,
                       int unsignedTrep = -1);

// A second-generation VU image (any builder's) signed with pki: in the overview the certificate
// arrays get pki's member-state and VU certificates, and every block's signature array is replaced
// by the VU key's signature of the block's other arrays. The interface version block is kept.
QByteArray signGen2VuImage(const QByteArray &image, const Gen2Pki &pki = Gen2Pki::shared());

} // namespace testpki
