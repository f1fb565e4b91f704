#include "dbupgrade.h"

#include "downloaddecoder.h"
#include "eventextraction.h"
#include "filesignatures.h"
#include "schemaupgrade.h"
#include "signaturecheck.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

UpgradeObserver::~UpgradeObserver() = default;

void UpgradeObserver::upgradeStarted(int) {}

bool UpgradeObserver::upgradeProgress(int, int)
{
    return true;
}

void UpgradeObserver::upgradeFinished(int, int) {}

namespace {

void runIgnoringResult(const char *statement)
{
    QSqlQuery q;
    q.exec(QString::fromLatin1(statement));
}

bool hasClassificationColumns(const QSqlRecord &record)
{
    return record.contains(QStringLiteral("unittype")) && record.contains(QStringLiteral("unitname"));
}

// The tables of an earlier version lack the classification columns: add
// them and their indexes, and drop everything extracted so far; the stored
// files (now all unclassified) are extracted again.
//
// The drivers, vehicles and events are dropped only once the columns are
// really there: a probe that failed for another reason (a busy or broken
// connection, a missing table) must not empty the tables of a current
// database, whose classified files would never be extracted again.
bool convertOldSchema()
{
    QSqlDatabase db = QSqlDatabase::database();
    const QSqlRecord before = db.record(QStringLiteral("uploadedfiles"));
    if (before.isEmpty() || hasClassificationColumns(before))
        return false;
    runIgnoringResult("ALTER TABLE uploadedfiles ADD unittype INTEGER NOT NULL DEFAULT '0'");
    runIgnoringResult("ALTER TABLE uploadedfiles ADD unitname TEXT NOT NULL DEFAULT \"\"");
    runIgnoringResult("CREATE INDEX unitnameindex ON uploadedfiles(unitname ASC)");
    runIgnoringResult("CREATE INDEX unittypeindex ON uploadedfiles(unittype ASC)");
    if (!hasClassificationColumns(db.record(QStringLiteral("uploadedfiles"))))
        return false;
    runIgnoringResult("DELETE FROM units");
    runIgnoringResult("DELETE FROM humans");
    runIgnoringResult("DELETE FROM events");
    runIgnoringResult("DELETE FROM pendingdrivers");
    return true;
}

QList<int> filesWithSignatureStatus(int status)
{
    QList<int> ids;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT file_id FROM uploadedfiles WHERE signaturestatus = :status")))
        return ids;
    q.bindValue(QStringLiteral(":status"), status);
    if (q.exec()) {
        while (q.next())
            ids.append(q.value(0).toInt());
    }
    return ids;
}

} // namespace

UpgradeResult upgradeDatabase(UpgradeObserver *observer)
{
    UpgradeResult result;

    // An empty database gets its tables, an earlier one the tables and
    // unique indexes it lacks.
    const SchemaUpgradeResult schema = upgradeSchema();
    if (!schema.ok)
        result.messages.append(databaseFailureText(schema.error));
    result.schemaCreated = schema.created;

    {
        QSqlQuery probe;
        if (!probe.exec(QStringLiteral("SELECT unittype, unitname FROM uploadedfiles WHERE unittype=0"))) {
            probe.finish();
            result.schemaConverted = convertOldSchema();
        }
    }

    // The keys first, then one file at a time: no read stays open while the
    // extractions write and commit, and only one image is in memory.
    QList<int> fileIds;
    {
        QSqlQuery q;
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT file_id FROM uploadedfiles WHERE unittype=0"))) {
            while (q.next())
                fileIds.append(q.value(0).toInt());
        }
    }
    result.pending = int(fileIds.size());
    // Files whose signatures were never verified (all files of a table that just got the
    // column) are verified in the same walk.
    result.signatureColumnAdded = addSignatureStatusColumn();
    QList<int> unchecked = filesWithSignatureStatus(SignaturesUnchecked);
    // Files whose chain reached no known root are verified again when the keys differ from
    // those they were verified with (a root key or link certificate added to a keys folder
    // since): once per change of the keys, so that an unchanged start reads no file.
    const QString keys = signatureKeysFingerprint();
    bool keysReadable = false;
    const QString recordedKeys = recordedSignatureKeys(&keysReadable);
    const QList<int> unknownRoot =
        keysReadable && recordedKeys != keys ? filesWithSignatureStatus(SignatureUnknownRoot) : QList<int>();
    unchecked += unknownRoot;
    const QSet<int> unclassified(fileIds.cbegin(), fileIds.cend());
    const QSet<int> toVerify(unchecked.cbegin(), unchecked.cend());
    for (const int id : std::as_const(toVerify)) {
        if (!unclassified.contains(id))
            fileIds.append(id);
    }
    std::sort(fileIds.begin(), fileIds.end());
    bool allVerified = true;
    auto recordKeys = [&] {
        // Nothing is written while no file depends on the keys.
        if (!unknownRoot.isEmpty() && allVerified && !result.cancelled)
            recordSignatureKeys(keys);
    };
    if (fileIds.isEmpty()) {
        recordKeys();
        return result;
    }

    const int total = int(fileIds.size());
    if (observer)
        observer->upgradeStarted(total);

    QSqlQuery select;
    select.setForwardOnly(true);
    const bool prepared = select.prepare(QStringLiteral("SELECT filedata FROM uploadedfiles WHERE file_id = :file_id"));

    int done = 0;
    for (const int fileId : fileIds) {
        if (observer && !observer->upgradeProgress(done, total)) {
            result.cancelled = true;
            break;
        }
        ++done;

        QByteArray image;
        bool found = false;
        if (prepared) {
            select.bindValue(QStringLiteral(":file_id"), fileId);
            if (select.exec() && select.next()) {
                image = select.value(0).toByteArray();
                found = true;
            }
            select.finish();
        }
        if (!found) {
            if (unclassified.contains(fileId))
                ++result.undecoded;
            continue;
        }
        if (toVerify.contains(fileId)) {
            if (storeSignatureStatus(fileId, image))
                ++result.signaturesChecked;
            else
                allVerified = false;
        }
        if (!unclassified.contains(fileId))
            continue;

        DownloadDecoder decoder;
        int kinds = 0;
        decoder.decode(image, kinds, DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
        image.clear();
        if (kinds == 0) {
            ++result.undecoded;
            continue;
        }

        // The extractors classify the row inside their own transaction, so
        // that a failed extraction leaves it unclassified for the next start.
        const ExtractResult extracted =
            (kinds & DownloadDecoder::DecodeVu) ? extractVuEvents(decoder, fileId) : extractCardEvents(decoder, fileId);
        switch (extracted.status) {
        case ExtractStatus::Stored:
            ++result.stored;
            break;
        case ExtractStatus::FileDeleted:
            ++result.deleted;
            break;
        case ExtractStatus::Failed:
            ++result.failed;
            result.messages.append(extracted.message);
            break;
        }
    }

    if (observer)
        observer->upgradeFinished(done, total);
    recordKeys();
    return result;
}
