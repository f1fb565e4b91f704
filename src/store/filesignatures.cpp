#include "filesignatures.h"

#include "dbsettings.h"
#include "russianplural.h"

#include <QMap>
#include <QSqlQuery>
#include <QVariant>

QString storedSignatureStatusText(int code)
{
    switch (code) {
    case SignaturesVerified:
        return QStringLiteral("Подписи проверены");
    case SignatureInvalid:
        return QStringLiteral("Подпись неверна");
    case SignatureUnknownRoot:
        return QStringLiteral("Неизвестный корневой ключ");
    case SignaturesMissing:
        return QStringLiteral("Нет подписей");
    default:
        break;
    }
    return QStringLiteral("Подписи не проверялись");
}

QList<StoredFileSignature> ownerFileSignatures(int unitType, const QString &unitName, bool notVerifiedOnly,
                                               qint64 endFrom)
{
    QList<StoredFileSignature> files;
    if (unitName.isEmpty())
        return files;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT file_id, uploaded, endtime, signaturestatus, downloadtime FROM uploadedfiles WHERE "
                           "unittype = :unittype AND unitname = :unitname ORDER BY uploaded, file_id")))
        return files;
    q.bindValue(QStringLiteral(":unittype"), unitType);
    q.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(unitName));
    if (!q.exec())
        return files;
    while (q.next()) {
        StoredFileSignature f;
        f.fileId = q.value(0).toInt();
        f.uploaded = q.value(1).toLongLong();
        f.endtime = q.value(2).toLongLong();
        f.status = q.value(3).toInt();
        f.downloadtime = q.value(4).isNull() ? -1 : q.value(4).toLongLong();
        if (notVerifiedOnly && f.status == SignaturesVerified)
            continue;
        if (endFrom > 0 && f.endtime < endFrom)
            continue;
        files.append(f);
    }
    return files;
}

QString signatureSummaryText(const QList<StoredFileSignature> &files)
{
    if (files.isEmpty())
        return QString();
    QMap<int, int> counts;
    for (const StoredFileSignature &f : files)
        ++counts[f.status == SignaturesVerified || f.status == SignatureInvalid || f.status == SignatureUnknownRoot ||
                         f.status == SignaturesMissing
                     ? f.status
                     : SignaturesUnchecked];
    const QString downloads =
        countText(files.size(), QStringLiteral("выгрузка"), QStringLiteral("выгрузки"), QStringLiteral("выгрузок"));
    auto statusText = [](int code) {
        QString text = storedSignatureStatusText(code);
        text[0] = text.at(0).toLower();
        return text;
    };
    // One status for all of them: "1 выгрузка: подписи проверены",
    // "4 выгрузки: подписи проверены у всех".
    if (counts.size() == 1)
        return downloads + QStringLiteral(": ") + statusText(counts.firstKey()) +
               (files.size() > 1 ? QStringLiteral(" у всех") : QString());
    QStringList parts;
    for (int code :
         {SignaturesVerified, SignatureInvalid, SignatureUnknownRoot, SignaturesMissing, SignaturesUnchecked}) {
        if (counts.value(code) > 0)
            parts << statusText(code) + QStringLiteral(" у ") + QString::number(counts.value(code));
    }
    return downloads + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString recordedSignatureKeys(bool *ok)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    const bool read = q.exec(QStringLiteral("SELECT fingerprint FROM signaturekeys"));
    if (ok)
        *ok = read;
    // Two rows (writers that raced) that disagree record nothing certain.
    QString fingerprint;
    bool first = true;
    while (read && q.next()) {
        const QString value = q.value(0).toString();
        if (!first && value != fingerprint)
            return QString();
        fingerprint = value;
        first = false;
    }
    return fingerprint;
}

bool recordSignatureKeys(const QString &fingerprint)
{
    DbSettings *db = DbSettings::instance();
    if (!db->beginTransaction())
        return false;
    QSqlQuery q;
    bool done = q.exec(QStringLiteral("DELETE FROM signaturekeys"));
    if (done) {
        done = q.prepare(QStringLiteral("INSERT INTO signaturekeys (fingerprint) VALUES (:fingerprint)"));
        if (done) {
            q.bindValue(QStringLiteral(":fingerprint"), db->sqlText(fingerprint));
            done = q.exec();
        }
    }
    q.finish();
    if (!done) {
        db->rollback();
        return false;
    }
    return db->commit();
}
