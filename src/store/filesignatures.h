#pragma once

// The signature status stored with each download (uploadedfiles.signaturestatus)
// and the lookups the browser and the reports make of it.

#include <QList>
#include <QString>

// Codes of uploadedfiles.signaturestatus.
enum StoredSignatureStatus
{
    SignaturesUnchecked = 0,  // stored before verification existed; the upgrade verifies it
    SignaturesVerified = 1,   // "Подписи проверены"
    SignatureInvalid = 2,     // "Подпись неверна"
    SignatureUnknownRoot = 3, // "Неизвестный корневой ключ"
    SignaturesMissing = 4,    // "Нет подписей"
};

// The status text of a stored code ("Подписи не проверялись" for 0 and unknown codes).
QString storedSignatureStatusText(int code);

struct StoredFileSignature
{
    int fileId = -1;
    qint64 uploaded = 0; // seconds since 1970-01-01 00:00:00 UTC
    qint64 endtime = 0;
    qint64 downloadtime = -1; // as the file records it (storedfiles.h); -1 not recorded or not read yet
    int status = SignaturesUnchecked;
};

// The downloads of a driver (unitType 1, card number) or vehicle (2, registration), oldest
// upload first. notVerifiedOnly: those whose status is not SignaturesVerified. endFrom > 0:
// only files whose data ends at or after that time.
QList<StoredFileSignature> ownerFileSignatures(int unitType, const QString &unitName, bool notVerifiedOnly = false,
                                               qint64 endFrom = 0);

// "5 выгрузок: подписи проверены у 4, подпись неверна у 1", "1 выгрузка: подписи
// проверены", "3 выгрузки: нет подписей у всех" — one line for the browser; empty
// without downloads.
QString signatureSummaryText(const QList<StoredFileSignature> &files);

// The key fingerprint stored in signaturekeys: the keys with which the files stored as
// SignatureUnknownRoot were last verified. Empty when none is recorded; *ok false when the
// table cannot be read (then nothing is known about it).
QString recordedSignatureKeys(bool *ok);
// Records the fingerprint (one row, replacing the one before, in one transaction).
bool recordSignatureKeys(const QString &fingerprint);
