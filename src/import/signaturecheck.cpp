#include "signaturecheck.h"

#include "dbsettings.h"
#include "filesignatures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <atomic>

QStringList keyFolders()
{
    QStringList folders;
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    QString databaseFolder;
    if (db.isValid() && db.driverName() == QLatin1String("QSQLITE") && !db.databaseName().isEmpty() &&
        db.databaseName() != QLatin1String(":memory:"))
        databaseFolder = QFileInfo(db.databaseName()).absolutePath();
    else
        databaseFolder = QFileInfo(DbSettings::instance()->filePath()).absolutePath();
    folders << QDir(databaseFolder).filePath(QStringLiteral("keys"));
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keys"));
    return folders;
}

TrustStore importTrustStore()
{
    static QMutex mutex;
    static QStringList cachedFolders;
    static QList<qint64> cachedStamps;
    static TrustStore cached;
    static bool built = false;

    const QStringList folders = keyFolders();
    // A folder's modification time changes when a key file is added or removed.
    QList<qint64> stamps;
    for (const QString &f : folders) {
        const QFileInfo info(f);
        stamps << (info.isDir() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    QMutexLocker lock(&mutex);
    if (!built || folders != cachedFolders || stamps != cachedStamps) {
        cached = TrustStore::withFolders(folders);
        cachedFolders = folders;
        cachedStamps = stamps;
        built = true;
    }
    return cached;
}

QString signatureKeysFingerprint()
{
    TrustStore::shipped(); // makes the shipped keys' resources available
    QStringList folders{QStringLiteral(":/drovana/keys")};
    for (const QString &f : keyFolders()) {
        const QString canonical = QFileInfo(f).canonicalFilePath();
        if (!canonical.isEmpty() && !folders.contains(canonical))
            folders.append(canonical);
    }
    // The files TrustStore::addFolder() reads: regular, readable, a few kilobytes at most.
    QList<QByteArray> hashes;
    for (const QString &folder : std::as_const(folders)) {
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name)) {
            if (info.size() > 4096)
                continue;
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                hashes.append(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
        }
    }
    std::sort(hashes.begin(), hashes.end());
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (const QByteArray &h : std::as_const(hashes))
        all.addData(h);
    return QString::fromLatin1(all.result().toHex());
}

void noteUnknownRootFile(int fileId)
{
    bool readable = false;
    if (!recordedSignatureKeys(&readable).isEmpty() || !readable)
        return;
    {
        QSqlQuery q;
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral(
                "SELECT file_id FROM uploadedfiles WHERE signaturestatus = :status AND file_id <> :file_id")))
            return;
        q.bindValue(QStringLiteral(":status"), int(SignatureUnknownRoot));
        q.bindValue(QStringLiteral(":file_id"), fileId);
        if (!q.exec() || q.next())
            return;
    }
    recordSignatureKeys(signatureKeysFingerprint());
}

namespace {

std::atomic<bool> verificationOn{true};

} // namespace

void setImportVerification(bool on)
{
    verificationOn = on;
}

bool importVerification()
{
    return verificationOn;
}

SignatureReport verifyImportedImage(const QByteArray &image)
{
    return verifyDownloadSignatures(image, importTrustStore());
}

bool addSignatureStatusColumn()
{
    const QSqlRecord record = QSqlDatabase::database().record(QStringLiteral("uploadedfiles"));
    if (record.isEmpty() || record.contains(QStringLiteral("signaturestatus")))
        return false;
    QSqlQuery q;
    return q.exec(QStringLiteral("ALTER TABLE uploadedfiles ADD signaturestatus INTEGER NOT NULL DEFAULT 0"));
}

bool storeSignatureStatus(int fileId, const QByteArray &image)
{
    const SignatureReport report = verifyImportedImage(image);
    QSqlQuery q;
    if (!q.prepare(QStringLiteral("UPDATE uploadedfiles SET signaturestatus = :status WHERE file_id = :file_id")))
        return false;
    q.bindValue(QStringLiteral(":status"), int(report.status));
    q.bindValue(QStringLiteral(":file_id"), fileId);
    return q.exec();
}
