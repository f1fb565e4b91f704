#include "fileimport.h"

#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventextraction.h"
#include "eventstore.h"
#include "filenames.h"
#include "importpipeline.h"
#include "importtime.h"
#include "ownerkeys.h"
#include "signaturecheck.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {

// The stored row with this hash: its file_id and unittype; file_id 0 when
// there is none, -1 when the lookup failed (error in *error).
struct StoredFile
{
    int fileId = 0;
    int unitType = 0;
};

StoredFile storedFile(const QString &hash, QString *error)
{
    StoredFile f;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT file_id, unittype FROM uploadedfiles WHERE hash = :hash"))) {
        *error = q.lastError().text();
        f.fileId = -1;
        return f;
    }
    q.bindValue(QStringLiteral(":hash"), DbSettings::instance()->sqlText(hash));
    if (!q.exec()) {
        *error = q.lastError().text();
        f.fileId = -1;
        return f;
    }
    if (q.next()) {
        f.fileId = q.value(0).toInt();
        f.unitType = q.value(1).toInt();
    }
    return f;
}

QString reasonText(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("неизвестная ошибка") : text.trimmed();
}

ImportResult databaseError(const QString &reason)
{
    ImportResult result;
    result.status = ImportResult::DatabaseError;
    result.message = databaseFailureText(reasonText(reason));
    return result;
}

} // namespace

QString alreadyLoadedText(const QString &path)
{
    return QStringLiteral("Файл «%1» уже был загружен в базу данных").arg(path);
}

QString truncatedDownloadText(const DownloadDecoder &decoder)
{
    if (decoder.unreadLength > 0)
        return decoder.truncationText() + QStringLiteral(" Файл не загружен: загрузите неповреждённую копию выгрузки.");
    return decoder.truncationText() + QStringLiteral(" Файл не загружен: загрузите полную копию выгрузки.");
}

QString fileNotReadableText()
{
    return QStringLiteral("Не удалось открыть файл");
}

QString downloadHash(const QByteArray &image)
{
    return QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex());
}

namespace {

// The end of a card application's data: the newest vehicle's last use, or,
// while that vehicle is still in use, the later of its first use and the
// newest activity day; without vehicles the card's issue date.
template <typename Vehicle>
qint64 cardDataEnd(const QList<Vehicle> &vehicles, const CardDriverActivity &activity,
                   const CardIdentification &identification)
{
    if (!vehicles.isEmpty()) {
        const CardVehicleRecord &newest = vehicles.constLast();
        if (!newest.open())
            return importSeconds(newest.vehicleLastUse);
        // Still in use at download time: the data reach the newest activity day.
        qint64 end = importSeconds(newest.vehicleFirstUse);
        for (const ActivityDailyRecord &day : activity.records)
            end = std::max(end, importSeconds(day.activityRecordDate));
        return end;
    }
    return importSeconds(identification.cardIssueDate);
}

} // namespace

qint64 downloadEndTime(const DownloadDecoder &decoder, int kinds)
{
    if (kinds & DownloadDecoder::DecodeVu) {
        if (!decoder.activities.isEmpty())
            return vuActivityDayStart(decoder.activities.constLast().timeReal);
        if (!decoder.gen2Activities.isEmpty())
            return vuActivityDayStart(decoder.gen2Activities.constLast().dateOfDayDownloaded);
        if (!decoder.gen2Overview.absent && !decoder.gen2Overview.downloadActivityData.isEmpty())
            return importSeconds(decoder.gen2Overview.downloadActivityData.constLast().downloadingTime);
        return importSeconds(decoder.overview.downloadingTime);
    }
    // A second-generation card: the later end of its two applications.
    if (!decoder.gen2.absent)
        return std::max(
            cardDataEnd(decoder.vehiclesUsed.records, decoder.driverActivityData, decoder.cardIdentification),
            cardDataEnd(decoder.gen2.vehiclesUsed.records, decoder.gen2.driverActivityData,
                        decoder.gen2.cardIdentification));
    return cardDataEnd(decoder.vehiclesUsed.records, decoder.driverActivityData, decoder.cardIdentification);
}

namespace {

qint64 recordedSeconds(const QDateTime &time)
{
    return time.isValid() ? time.toSecsSinceEpoch() : -1;
}

} // namespace

StoredFileFacts downloadFileFacts(const DownloadDecoder &decoder, int kinds)
{
    StoredFileFacts facts;
    if (kinds & DownloadDecoder::DecodeVu) {
        facts.downloadTime = !decoder.overview.absent       ? recordedSeconds(decoder.overview.currentDateTime)
                             : !decoder.gen2Overview.absent ? recordedSeconds(decoder.gen2Overview.currentDateTime)
                                                            : -1;
        return facts;
    }
    if (!(kinds & DownloadDecoder::DecodeCard))
        return facts;
    for (const CardDownload *download : {&decoder.cardDownload, &decoder.gen2.cardDownload}) {
        if (!download->absent)
            facts.downloadTime = std::max(facts.downloadTime, recordedSeconds(download->lastCardDownload));
    }
    for (const CardIdentification *id : {&decoder.cardIdentification, &decoder.gen2.cardIdentification}) {
        if (!id->absent)
            facts.cardExpiry = std::max(facts.cardExpiry, recordedSeconds(id->cardExpiryDate));
    }
    return facts;
}

namespace {

ImportResult truncatedResult(const DownloadDecoder &decoder, int kinds)
{
    ImportResult result;
    result.status = ImportResult::NotDecoded;
    result.kinds = kinds;
    result.message = truncatedDownloadText(decoder);
    return result;
}

ImportRetries s_retries;

// One attempt of storeComplete() under the locks of keys.
ImportResult storeAttempt(const QByteArray &image, DownloadDecoder &decoder, int kinds, const QString &hash,
                          const std::optional<SignatureReport> &signatures, const QStringList &keys,
                          const QHash<QString, bool> &drivers)
{
    const bool vu = kinds & DownloadDecoder::DecodeVu;
    ImportResult result;
    result.kinds = kinds;
    result.unitType = vu ? 2 : 1;

    // The signatures are stored with the file; whatever their status, the file is kept.
    result.signatureStatus = signatures ? signatures->status : SignatureStatus::Unchecked;
    result.signatureText = signatures ? signatures->text() : QString();

    // The row and everything extracted from it in one transaction, which
    // holds the write lock from before the duplicate lookup: an interrupted
    // or failed import leaves nothing, and the same file imports again.
    DbSettings *db = DbSettings::instance();
    auto failed = [&](const QString &reason) {
        db->rollback();
        ImportResult r = databaseError(reason);
        r.kinds = kinds;
        r.unitType = vu ? 2 : 1;
        r.signatureStatus = result.signatureStatus;
        r.signatureText = result.signatureText;
        return r;
    };
    if (!db->beginImportTransaction(keys, drivers))
        return failed(db->lastErrorText());

    QString error;
    const StoredFile stored = storedFile(hash, &error);
    if (stored.fileId < 0)
        return failed(error);
    int fileId = stored.fileId;
    if (fileId > 0 && stored.unitType != 0) {
        db->rollback();
        result.status = ImportResult::AlreadyLoaded;
        return result;
    }
    const QSqlRecord columns = QSqlDatabase::database().record(QStringLiteral("uploadedfiles"));
    // A row stored without its facts (by an earlier version, interrupted
    // between the two) is finished now instead of being called loaded.
    if (fileId == 0) {
        // A table of an earlier version, before the start-up upgrade added the column, keeps the
        // file unchecked; the upgrade verifies it.
        const bool statusColumn = columns.contains(QStringLiteral("signaturestatus"));
        QSqlQuery q;
        bool inserted =
            statusColumn
                ? q.prepare(QStringLiteral("INSERT INTO uploadedfiles (uploaded, endtime, filedata, hash, "
                                           "signaturestatus) VALUES (:uploaded, :endtime, :filedata, :hash, "
                                           ":signaturestatus)"))
                : q.prepare(QStringLiteral("INSERT INTO uploadedfiles (uploaded, endtime, filedata, hash) VALUES "
                                           "(:uploaded, :endtime, :filedata, :hash)"));
        if (inserted) {
            if (statusColumn)
                q.bindValue(QStringLiteral(":signaturestatus"), int(result.signatureStatus));
            q.bindValue(QStringLiteral(":uploaded"), QDateTime::currentSecsSinceEpoch());
            q.bindValue(QStringLiteral(":endtime"), downloadEndTime(decoder, kinds));
            q.bindValue(QStringLiteral(":filedata"), image);
            q.bindValue(QStringLiteral(":hash"), db->sqlText(hash));
            inserted = q.exec();
        }
        if (!inserted)
            return failed(q.lastError().text());
        fileId = db->lastInsertId(q);
        q.finish();
        if (fileId <= 0)
            return failed(QStringLiteral("не получен ключ новой записи файла"));
    }

    // A table of an earlier version gets the column, and the value, at the start-up upgrade.
    if (columns.contains(QStringLiteral("downloadtime"))) {
        QString factsError;
        if (!storeFileFacts(fileId, downloadFileFacts(decoder, kinds), &factsError))
            return failed(factsError);
    }

    const ExtractResult extracted = vu ? extractVuEvents(decoder, fileId, ExtractTransaction::Caller)
                                       : extractCardEvents(decoder, fileId, ExtractTransaction::Caller);
    if (extracted.status == ExtractStatus::Failed) {
        db->rollback();
        result.status = ImportResult::DatabaseError;
        result.message = extracted.message;
        return result;
    }
    if (!db->commit())
        return failed(db->lastErrorText());
    if (extracted.status == ExtractStatus::FileDeleted) {
        result.status = ImportResult::FileDeleted;
    } else {
        result.status = ImportResult::Stored;
        result.fileId = fileId;
        if (result.signatureStatus == SignatureStatus::UnknownRoot)
            noteUnknownRootFile(fileId);
    }
    return result;
}

// Stores a complete decoded image whose hash and signatures (nullopt:
// unchecked) are known.
ImportResult storeComplete(const QByteArray &image, DownloadDecoder &decoder, int kinds, const QString &hash,
                           const std::optional<SignatureReport> &signatures)
{
    DbSettings *db = DbSettings::instance();
    const DownloadLocks locks = downloadLocks(decoder, kinds);
    QStringList keys = locks.keys;
    keys.append(fileLockKey(hash));
    QHash<QString, bool> drivers; // driver lock -> taken shared
    if (db->isMySqlServer() || db->isPostgreSql()) {
        // As the database has them now, before the transaction and its
        // locks: the vehicles this import will create (under their lock),
        // and for a unit download the drivers stored already (their lock
        // shared, their facts' days alone).
        EventWriter lookup;
        for (const QString &name : downloadVehicleNames(decoder, kinds))
            if (lookup.findOrCreateUnit(name, false) == -1)
                keys.append(vehicleLockKey(name));
        const bool vu = kinds & DownloadDecoder::DecodeVu;
        for (const QString &card : locks.cards)
            drivers.insert(driverLockKey(card), vu && lookup.findOrCreateHuman(card, QString()) > 0);
        if (lookup.hasError()) {
            // Nothing written yet: failed as a transaction that could not begin.
            ImportResult failed = databaseError(lookup.errorText());
            failed.kinds = kinds;
            failed.unitType = vu ? 2 : 1;
            failed.signatureStatus = signatures ? signatures->status : SignatureStatus::Unchecked;
            failed.signatureText = signatures ? signatures->text() : QString();
            return failed;
        }
    }
    for (int attempt = 1;; ++attempt) {
        ImportResult result = storeAttempt(image, decoder, kinds, hash, signatures, keys, drivers);
        if (result.status != ImportResult::DatabaseError || !db->transactionConflicted() || attempt == kImportAttempts)
            return result;
        // Lost to another import and rolled back whole: again, after a pause
        // that differs between the importers, with any lock it missed.
        ++s_retries.conflicts;
        const QStringList missed = db->missedLocks();
        if (!missed.isEmpty())
            ++s_retries.missedLocks;
        for (const QString &key : missed) {
            if (isDriverLockKey(key))
                drivers.insert(key, false); // alone
            else if (!keys.contains(key))
                keys.append(key);
        }
        QThread::msleep(QRandomGenerator::global()->bounded(5u, 20u * unsigned(attempt)));
    }
}

ImportResult notDecodedResult(const DownloadDecoder &decoder, const QString &message)
{
    ImportResult result;
    result.status = ImportResult::NotDecoded;
    result.message = decoder.truncated ? truncatedDownloadText(decoder) : message;
    return result;
}

} // namespace

ImportResult storeDecodedDownload(const QByteArray &image, DownloadDecoder &decoder, int kinds)
{
    if (decoder.truncated)
        return truncatedResult(decoder, kinds);
    // The signatures are verified and stored with the file.
    std::optional<SignatureReport> signatures;
    if (importVerification())
        signatures = verifyImportedImage(image);
    return storeComplete(image, decoder, kinds, downloadHash(image), signatures);
}

ImportRetries importRetries()
{
    return s_retries;
}

ImportResult importDownloadImage(const QByteArray &image)
{
    DownloadDecoder decoder;
    int kinds = 0;
    const QString message = decoder.decode(image, kinds, DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
    if (kinds == 0)
        return notDecodedResult(decoder, message);
    return storeDecodedDownload(image, decoder, kinds);
}

PreparedDownload prepareDownloadFile(const QString &path, const TrustStore *trust)
{
    PreparedDownload p;
    p.path = path;
    p.decoder = std::make_shared<DownloadDecoder>();
    {
        QFile file;
        // By the bytes of its name: a name that is no UTF-8 opens too (filenames.h).
        if (openForReading(file, path)) {
            // A file too large for a download is not read at all.
            p.decodeMessage = DownloadDecoder::imageSizeText(file.size());
            if (!p.decodeMessage.isEmpty()) {
                p.readable = true;
                return p;
            }
            p.image = file.readAll();
            p.readable = file.error() == QFileDevice::NoError;
        }
    }
    if (!p.readable) {
        p.image.clear();
        return p;
    }
    p.decodeMessage = p.decoder->decode(p.image, p.kinds, DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
    if (p.kinds == 0 || p.decoder->truncated)
        return p;
    p.hash = downloadHash(p.image);
    if (trust)
        p.signatures = verifyDownloadSignatures(p.image, *trust);
    return p;
}

ImportResult storePreparedDownload(PreparedDownload &p)
{
    ImportResult result;
    if (!p.readable) {
        result.status = ImportResult::NotReadable;
        result.message = fileNotReadableText();
        return result;
    }
    if (p.kinds == 0)
        return notDecodedResult(*p.decoder, p.decodeMessage);
    if (p.decoder->truncated)
        return truncatedResult(*p.decoder, p.kinds);
    result = storeComplete(p.image, *p.decoder, p.kinds, p.hash, p.signatures);
    if (result.status == ImportResult::AlreadyLoaded)
        result.message = alreadyLoadedText(p.path);
    return result;
}

ImportResult importDownloadFile(const QString &path)
{
    std::optional<TrustStore> trust;
    if (importVerification())
        trust = importTrustStore();
    PreparedDownload prepared = prepareDownloadFile(path, trust ? &*trust : nullptr);
    return storePreparedDownload(prepared);
}

bool importStopsSelection(const ImportResult &result)
{
    switch (result.status) {
    case ImportResult::Stored:
    case ImportResult::AlreadyLoaded:
    case ImportResult::FileDeleted:
        return false;
    case ImportResult::NotDecoded:
    case ImportResult::NotReadable:
    case ImportResult::DatabaseError:
        break;
    }
    return true;
}

bool importFileSelection(const QStringList &paths,
                         const std::function<void(const QString &path, const ImportResult &result)> &report)
{
    bool stopped = false;
    importDownloadFiles(paths, [&](qsizetype i, const ImportResult &result) {
        if (report)
            report(paths.at(i), result);
        stopped = importStopsSelection(result);
        return !stopped;
    });
    return !stopped;
}

QStringList downloadFileSuffixes()
{
    return {QStringLiteral("ddd"), QStringLiteral("tgd"), QStringLiteral("esm"),
            QStringLiteral("c1b"), QStringLiteral("v1b"), QStringLiteral("m1b")};
}

bool isDownloadFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return downloadFileSuffixes().contains(fileName.mid(dot + 1).toLower());
}

QStringList downloadFilesInDirectory(const QString &directory)
{
    return listDownloadFolder(directory).files;
}
