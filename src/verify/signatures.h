#pragma once

// Verification of the digital signatures of a download image.
//
// First generation (Annex 1B, Appendix 11): RSA certificates opened by
// public-key recovery (ISO/IEC 9796-2 with SHA-1) along European root key ->
// member-state certificate -> card or VU certificate; each signed card EF
// and each VU transfer block carries an RSA PKCS#1 v1.5 SHA-1 signature.
// Second generation (Regulation (EU) 2016/799, Annex IC, Appendix 11): card
// verifiable certificates 7F21 { 7F4E body, 5F37 signature } along ERCA root
// (-> link certificate) -> member-state CA -> card sign or VU certificate,
// ECDSA with the hash of the signer's curve over each EF of appendix 02 and
// over the record arrays of each transfer block except its signature array.
//
// The verifier reads the raw image itself (card files: FID 2 bytes, appendix
// 1 byte, length 2 bytes; VU blocks: 0x76 TREP ...) through ByteReader, so it
// sees the signature parts that the decoder drops. It never fails: every
// outcome is a status with per-block results.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// The stored codes of the uploadedfiles column signaturestatus.
enum class SignatureStatus
{
    Unchecked = 0,   // not verified yet (rows stored before verification existed)
    Verified = 1,    // "Подписи проверены"
    Invalid = 2,     // "Подпись неверна"
    UnknownRoot = 3, // "Неизвестный корневой ключ"
    Missing = 4,     // "Нет подписей"
};

// "Подписи проверены", "Подпись неверна", "Неизвестный корневой ключ",
// "Нет подписей"; "Подписи не проверялись" for Unchecked.
QString signatureStatusText(SignatureStatus status);
// "verified", "invalid", "unknownRoot", "missing", "unchecked".
QString signatureStatusCode(SignatureStatus status);

// One signed part of an image: a card EF (with its appendix) or a VU
// transfer block, or one of the certificates they rest on.
struct SignedBlock
{
    enum Result
    {
        Valid,       // signature (or certificate) verified
        Invalid,     // it does not verify
        Missing,     // the signature or certificate is not in the image
        UnknownRoot, // the certificate's authority is no known root key
        NotChecked,  // not checked: the chain above it did not verify
    };

    int generation = 1;  // 1 or 2
    int fileId = -1;     // card EF identifier, -1 for a VU block
    int appendix = -1;   // card: appendix of the data part (0x00 or 0x02)
    int trep = -1;       // VU: transfer response parameter
    int index = 0;       // VU: 1-based number among the blocks of the same TREP
    QString certificate; // non-empty for a certificate: "memberState", "vu", "card", "link"
    Result result = NotChecked;

    // "EF 0504 Driver_Activity_Data", "EF 0504 Driver_Activity_Data (G2)",
    // "TREP 02 Activities №2", "сертификат БУ (TREP 01)", ...
    QString name() const;
    // "verified", "invalid", "missing", "unknownRoot", "notChecked".
    QString resultCode() const;
};

struct SignatureReport
{
    SignatureStatus status = SignatureStatus::Missing;
    QList<SignedBlock> blocks;
    int firstFailure = -1; // index in blocks of the block that decided an Invalid status
    // The decoder's text when the image is damaged (it ends inside a block,
    // or bytes after its last block are no block); such an image is never
    // Verified (status Missing instead: those bytes are signed by nothing).
    QString damage;

    // The status text; for Invalid followed by ": " and the failing block;
    // damage when the image is damaged.
    QString text() const;
};

// Root keys and further certificates the chains may use.
class TrustStore
{
public:
    TrustStore();
    ~TrustStore();
    TrustStore(const TrustStore &other);
    TrustStore &operator=(const TrustStore &other);

    // The European root public key of the first generation: key identifier
    // (8) || modulus n (128) || exponent e (8), 144 bytes.
    bool addGen1RootKey(const QByteArray &keyFile);
    // A second-generation root certificate: self-signed, its signature must
    // verify. Returns false (and adds nothing) otherwise.
    bool addGen2RootCertificate(const QByteArray &certificate);
    // A second-generation link certificate (or any further CA certificate):
    // used where a chain names its holder reference; it is trusted only when
    // its own chain reaches a root.
    bool addGen2Certificate(const QByteArray &certificate);
    // Any of the above, told by its form: 144 bytes without the 7F21 tag a
    // first-generation root key, a self-signed certificate a root, any other
    // certificate a link.
    bool addKeyFile(const QByteArray &bytes);
    // Every regular file of a folder, through addKeyFile; files that are no
    // key are skipped. Returns the number of keys added.
    int addFolder(const QString &path);

    int gen1RootCount() const;
    int gen2RootCount() const;

    // The shipped root keys: the European root key of the first generation
    // (EC_PK.bin) and the ERCA Gen2 (1) root certificate.
    static TrustStore shipped();
    // shipped() plus the files of every folder given ("keys" beside the
    // database and beside the program).
    static TrustStore withFolders(const QStringList &folders);

    struct Data;

private:
    friend SignatureReport verifyDownloadSignatures(const QByteArray &image, const TrustStore &trust);
    std::shared_ptr<Data> d;
};

// Verifies every signature of the image against the trust store.
SignatureReport verifyDownloadSignatures(const QByteArray &image, const TrustStore &trust);
