#include "cryptoops.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace verify {

namespace {

struct CtxDeleter
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

struct BnDeleter
{
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct ParamBldDeleter
{
    void operator()(OSSL_PARAM_BLD *bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter
{
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
};

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

Bn toBn(const QByteArray &b)
{
    return Bn(BN_bin2bn(bytes(b), int(b.size()), nullptr));
}

Pkey fromParams(const char *type, OSSL_PARAM *params)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return {};
    return Pkey(key, PkeyDeleter());
}

bool digestVerify(const Pkey &key, const EVP_MD *md, const QByteArray &data, const QByteArray &signature)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx ||
        EVP_DigestVerifyInit_ex(ctx.get(), nullptr, EVP_MD_get0_name(md), nullptr, nullptr, key.get(), nullptr) <= 0)
        return false;
    return EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(data), size_t(data.size())) ==
           1;
}

} // namespace

void PkeyDeleter::operator()(evp_pkey_st *key) const
{
    EVP_PKEY_free(key);
}

Pkey rsaPublicKey(const QByteArray &modulus, const QByteArray &exponent)
{
    Bn n = toBn(modulus);
    Bn e = toBn(exponent);
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get()))
        return {};
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return {};
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return {};
    return fromParams("RSA", params.get());
}

QByteArray rsaRecover(const Pkey &key, const QByteArray &signature)
{
    if (!key)
        return {};
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0)
        return {};
    const int size = EVP_PKEY_get_size(key.get());
    if (size <= 0 || signature.size() != size)
        return {};
    QByteArray out(size, '\0');
    size_t outLength = size_t(size);
    if (EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength, bytes(signature),
                                size_t(signature.size())) <= 0)
        return {};
    // The recovered value is as wide as the modulus; keep leading zeros.
    if (outLength < size_t(size))
        out = QByteArray(int(size_t(size) - outLength), '\0') + out.left(qsizetype(outLength));
    return out;
}

bool rsaVerifySha1(const Pkey &key, const QByteArray &data, const QByteArray &signature)
{
    if (!key || signature.size() != EVP_PKEY_get_size(key.get()))
        return false;
    return digestVerify(key, EVP_sha1(), data, signature);
}

Pkey ecPublicKey(const char *groupName, const QByteArray &point)
{
    if (point.isEmpty() || quint8(point.at(0)) != 0x04)
        return {};
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size())))
        return {};
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params)
        return {};
    return fromParams("EC", params.get());
}

int ecKeyBits(const Pkey &key)
{
    return key ? EVP_PKEY_get_bits(key.get()) : 0;
}

bool ecdsaVerify(const Pkey &key, const QByteArray &data, const QByteArray &signature)
{
    const int bits = ecKeyBits(key);
    if (bits <= 0)
        return false;
    const int half = (bits + 7) / 8;
    if (signature.size() != 2 * half)
        return false;
    ECDSA_SIG *sig = ECDSA_SIG_new();
    if (!sig)
        return false;
    BIGNUM *r = BN_bin2bn(bytes(signature), half, nullptr);
    BIGNUM *s = BN_bin2bn(bytes(signature) + half, half, nullptr);
    if (!r || !s || !ECDSA_SIG_set0(sig, r, s)) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (derLength <= 0)
        return false;
    const QByteArray derSignature(reinterpret_cast<const char *>(der), derLength);
    OPENSSL_free(der);
    const EVP_MD *md = bits <= 256 ? EVP_sha256() : bits <= 384 ? EVP_sha384() : EVP_sha512();
    return digestVerify(key, md, data, derSignature);
}

QByteArray sha1(const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, EVP_sha1(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

} // namespace verify
