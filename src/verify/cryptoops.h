#pragma once

// The few public-key operations the signature checks need, on OpenSSL 3.
// Internal to drovana_verify.

#include <QByteArray>

#include <memory>

struct evp_pkey_st;

namespace verify {

struct PkeyDeleter
{
    void operator()(evp_pkey_st *key) const;
};
using Pkey = std::shared_ptr<evp_pkey_st>;

// RSA public key of modulus n and exponent e (big-endian); null when unusable.
Pkey rsaPublicKey(const QByteArray &modulus, const QByteArray &exponent);
// The raw public operation signature^e mod n, as many bytes as the modulus;
// empty when the input is not below the modulus or the operation fails.
QByteArray rsaRecover(const Pkey &key, const QByteArray &signature);
// RSA PKCS#1 v1.5 with SHA-1 over data.
bool rsaVerifySha1(const Pkey &key, const QByteArray &data, const QByteArray &signature);

// EC public key on the named curve (OpenSSL group name), point uncompressed
// (04 || X || Y); null when the point is not on the curve.
Pkey ecPublicKey(const char *groupName, const QByteArray &point);
// Size in bits of the key's curve order (256, 384, 512, 521).
int ecKeyBits(const Pkey &key);
// ECDSA over data with the hash of the key's size (SHA-256 up to 256 bits,
// SHA-384 up to 384, SHA-512 above); signature as plain r || s of equal halves.
bool ecdsaVerify(const Pkey &key, const QByteArray &data, const QByteArray &signature);

QByteArray sha1(const QByteArray &data);

} // namespace verify
