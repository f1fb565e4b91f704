#include "dbupgrade.h"

#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventextraction.h"
#include "eventstore.h"
#include "fileimport.h"
#include "filesignatures.h"
#include "ownerkeys.h"
#include "schemaupgrade.h"
#include "signaturecheck.h"
#include "storedfiles.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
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

bool execChecked(const char *statement)
{
    QSqlQuery q;
    return q.exec(QString::fromLatin1(statement));
}

// The tables of an earlier version lack the classification columns: add
// them and their indexes, and drop everything extracted so far; the stored
// files (now all unclassified) are extracted again.
//
// One transaction under the write lock, so that a conversion killed at any
// moment leaves the old tables as they were (the next start converts them) or
// converted: never the columns without the drop, whose stale drivers, vehicles
// and events the new extraction would double. MySQL commits before each ALTER
// TABLE: there the drop comes first, so that a kill between them leaves old
// tables without extracted rows, which the next start converts as well.
//
// The drivers, vehicles and events are dropped only once the columns are
// really there (MySQL: only when the table is one of an earlier version): a
// probe that failed for another reason (a busy or broken connection, a missing
// table) must not empty the tables of a current database, whose classified
// files would never be extracted again.
bool convertOldSchema()
{
    DbSettings *settings = DbSettings::instance();
    QSqlDatabase db = QSqlDatabase::database();
    auto isOld = [&] {
        const QSqlRecord record = db.record(QStringLiteral("uploadedfiles"));
        return !record.isEmpty() && !hasClassificationColumns(record);
    };
    if (!isOld() || !settings->beginTransaction())
        return false;
    // Again under the lock: another writer may have converted it meanwhile.
    if (!isOld()) {
        settings->rollback();
        return false;
    }
    const bool ddlCommits = settings->isMySqlServer();
    auto dropExtracted = [] {
        // pendingdrivers is younger than the classification columns; the schema upgrade made it.
        runIgnoringResult("DELETE FROM pendingdrivers");
        return execChecked("DELETE FROM units") && execChecked("DELETE FROM humans") &&
               execChecked("DELETE FROM events");
    };
    bool ok = !ddlCommits || dropExtracted();
    // Whether the columns came is checked below; an index that exists already
    // (a conversion MySQL left half done) is no failure.
    runIgnoringResult("ALTER TABLE uploadedfiles ADD unittype INTEGER NOT NULL DEFAULT '0'");
    runIgnoringResult("ALTER TABLE uploadedfiles ADD unitname TEXT NOT NULL DEFAULT \"\"");
    runIgnoringResult("CREATE INDEX unitnameindex ON uploadedfiles(unitname ASC)");
    runIgnoringResult("CREATE INDEX unittypeindex ON uploadedfiles(unittype ASC)");
    ok = ok && hasClassificationColumns(db.record(QStringLiteral("uploadedfiles")));
    if (ok && !ddlCommits)
        ok = dropExtracted();
    if (!ok) {
        settings->rollback();
        return false;
    }
    return settings->commit();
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

// Files stored before the download time was kept with each file.
QList<int> filesWithoutFacts()
{
    QList<int> ids;
    if (!QSqlDatabase::database().record(QStringLiteral("uploadedfiles")).contains(QStringLiteral("downloadtime")))
        return ids;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT file_id FROM uploadedfiles WHERE downloadtime IS NULL"))) {
        while (q.next())
            ids.append(q.value(0).toInt());
    }
    return ids;
}

// The calibrations of a decoded vehicle-unit download, either generation.
QList<VuCalibrationRecord> calibrationsOf(const DownloadDecoder &decoder)
{
    if (!decoder.technicalData.absent)
        return decoder.technicalData.vuCalibrations;
    QList<VuCalibrationRecord> out;
    if (!decoder.gen2TechnicalData.absent)
        for (const Gen2VuCalibrationRecord &c : decoder.gen2TechnicalData.vuCalibrations)
            out.append(c.calibration);
    return out;
}

// The calibration rows an earlier version stored of this download (the speed
// alone) get the purpose and the next calibration date; a row stored since
// in the current form makes the old one a double, which goes.
bool completeCalibrationRows(const DownloadDecoder &decoder, const QString &unitName, QString *error)
{
    const QList<VuCalibrationRecord> calibrations = calibrationsOf(decoder);
    if (calibrations.isEmpty())
        return true;
    QSqlQuery unit;
    unit.prepare(QStringLiteral("SELECT unit_id FROM units WHERE namekey = :namekey"));
    unit.bindValue(QStringLiteral(":namekey"), DbSettings::instance()->sqlText(registrationKey(unitName)));
    if (!unit.exec()) {
        *error = unit.lastError().text();
        return false;
    }
    if (!unit.next())
        return true;
    const int unitId = unit.value(0).toInt();
    unit.finish();

    QSqlQuery rows;
    rows.setForwardOnly(true);
    QSqlQuery change;
    if (!rows.prepare(QStringLiteral("SELECT event_id, event_data FROM events WHERE unit_id = :unit_id AND "
                                     "event_time = :event_time AND event_type = :event_type"))) {
        *error = rows.lastError().text();
        return false;
    }
    for (const VuCalibrationRecord &c : calibrations) {
        const QDateTime &when = c.newTimeValue.isValid() ? c.newTimeValue : c.oldTimeValue;
        if (!when.isValid())
            continue;
        const QByteArray oldData = eventDataText({c.authorisedSpeed});
        const QByteArray newData = calibrationEventData(c);
        rows.bindValue(QStringLiteral(":unit_id"), unitId);
        rows.bindValue(QStringLiteral(":event_time"), qint32(when.toSecsSinceEpoch()));
        rows.bindValue(QStringLiteral(":event_type"), int(Calibration));
        if (!rows.exec()) {
            *error = rows.lastError().text();
            return false;
        }
        QList<int> oldRows;
        bool current = false;
        while (rows.next()) {
            const QByteArray data = rows.value(1).toByteArray();
            if (data == oldData)
                oldRows.append(rows.value(0).toInt());
            else if (data == newData)
                current = true;
        }
        rows.finish();
        for (const int id : std::as_const(oldRows)) {
            const bool prepared =
                current ? change.prepare(QStringLiteral("DELETE FROM events WHERE event_id = :event_id"))
                        : change.prepare(QStringLiteral("UPDATE events SET event_data = :event_data WHERE event_id = "
                                                        ":event_id"));
            if (prepared) {
                if (!current)
                    change.bindValue(QStringLiteral(":event_data"), newData);
                change.bindValue(QStringLiteral(":event_id"), id);
            }
            if (!prepared || !change.exec()) {
                *error = change.lastError().text();
                return false;
            }
            current = true;
        }
    }
    return true;
}

// What a file stored by an earlier version records of itself, written into
// its row (-1 where it records nothing, also for a file that no longer
// decodes, so that it is not read again), with its calibrations completed; in
// one transaction.
bool completeStoredFile(int fileId, const DownloadDecoder *decoder, int kinds, QString *error)
{
    DbSettings *db = DbSettings::instance();
    if (!db->beginTransaction()) {
        *error = db->lastErrorText();
        return false;
    }
    StoredFileFacts facts;
    if (decoder && kinds)
        facts = downloadFileFacts(*decoder, kinds);
    bool done = storeFileFacts(fileId, facts, error);
    if (done && decoder && (kinds & DownloadDecoder::DecodeVu)) {
        QSqlQuery name;
        name.prepare(QStringLiteral("SELECT unitname FROM uploadedfiles WHERE file_id = :file_id AND unittype = 2"));
        name.bindValue(QStringLiteral(":file_id"), fileId);
        done = name.exec();
        if (!done)
            *error = name.lastError().text();
        else if (name.next()) {
            const QString unitName = name.value(0).toString();
            name.finish();
            done = completeCalibrationRows(*decoder, unitName, error);
        }
    }
    if (!done) {
        db->rollback();
        return false;
    }
    if (!db->commit()) {
        *error = db->lastErrorText();
        return false;
    }
    return true;
}

// Activity rows as an earlier version stored them: "crew inserted slot"
// without the change's order within its minute. The statement's text is
// fixed; the eight possible data texts are bound.
const char *const kLegacyActivityWhere = " FROM events WHERE event_type IN (2, 3, 4, 5) AND event_data IN (:d0, "
                                         ":d1, :d2, :d3, :d4, :d5, :d6, :d7)";

void bindLegacyActivityData(QSqlQuery &q)
{
    for (int i = 0; i < 8; ++i)
        q.bindValue(QStringLiteral(":d%1").arg(i), eventDataText({(i >> 2) & 1, (i >> 1) & 1, i & 1}));
}

bool legacyActivityRows()
{
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT event_id") + QLatin1String(kLegacyActivityWhere)))
        return false;
    bindLegacyActivityData(q);
    return q.exec() && q.next();
}

// Once every stored download is extracted again, the old activity rows go:
// the new ones hold the same changes with their order, the Gen2 card days
// merged and the first-use vehicles set.
bool deleteLegacyActivityRows(QString *error)
{
    DbSettings *db = DbSettings::instance();
    if (!db->beginTransaction()) {
        *error = db->lastErrorText();
        return false;
    }
    QSqlQuery q;
    if (!q.prepare(QStringLiteral("DELETE") + QLatin1String(kLegacyActivityWhere))) {
        *error = q.lastError().text();
        db->rollback();
        return false;
    }
    bindLegacyActivityData(q);
    if (!q.exec()) {
        *error = q.lastError().text();
        db->rollback();
        return false;
    }
    if (!db->commit()) {
        *error = db->lastErrorText();
        return false;
    }
    return true;
}

QList<int> classifiedFiles()
{
    QList<int> ids;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT file_id FROM uploadedfiles WHERE unittype = 1 OR unittype = 2"))) {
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
    const QList<int> withoutFacts = filesWithoutFacts();
    const QSet<int> toComplete(withoutFacts.cbegin(), withoutFacts.cend());
    // Activity rows of an earlier version: every classified download is
    // extracted again (the order of changes within a minute, the merged
    // days of second-generation cards, the vehicle at a first use).
    const bool legacyRows = legacyActivityRows();
    const QList<int> classified = legacyRows ? classifiedFiles() : QList<int>();
    const QSet<int> toReextract(classified.cbegin(), classified.cend());
    bool reextractedAll = legacyRows;
    QSet<int> listed = unclassified;
    for (const QSet<int> *more : {&toVerify, &toComplete, &toReextract}) {
        for (const int id : *more) {
            if (!listed.contains(id)) {
                listed.insert(id);
                fileIds.append(id);
            }
        }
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
            if (toReextract.contains(fileId))
                reextractedAll = false;
            continue;
        }
        if (toVerify.contains(fileId)) {
            if (storeSignatureStatus(fileId, image))
                ++result.signaturesChecked;
            else
                allVerified = false;
        }
        const bool again = toReextract.contains(fileId);
        if (!unclassified.contains(fileId) && !toComplete.contains(fileId) && !again)
            continue;

        DownloadDecoder decoder;
        int kinds = 0;
        decoder.decode(image, kinds, DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
        image.clear();
        auto complete = [&](const DownloadDecoder *decoded) {
            if (!toComplete.contains(fileId))
                return;
            QString error;
            if (completeStoredFile(fileId, decoded, kinds, &error))
                ++result.filesCompleted;
            else
                result.messages.append(databaseFailureText(error));
        };
        if (!unclassified.contains(fileId) && !again) {
            complete(kinds ? &decoder : nullptr);
            continue;
        }
        if (kinds == 0) {
            if (again) {
                reextractedAll = false;
                complete(nullptr);
                continue;
            }
            // Left for the next start, as an unclassified file is.
            ++result.undecoded;
            continue;
        }

        // The extractors classify the row inside their own transaction, so
        // that a failed extraction leaves it unclassified for the next start.
        const ExtractResult extracted =
            (kinds & DownloadDecoder::DecodeVu) ? extractVuEvents(decoder, fileId) : extractCardEvents(decoder, fileId);
        switch (extracted.status) {
        case ExtractStatus::Stored:
            if (again)
                ++result.reextracted;
            else
                ++result.stored;
            complete(&decoder);
            break;
        case ExtractStatus::FileDeleted:
            ++result.deleted;
            break;
        case ExtractStatus::Failed:
            ++result.failed;
            result.messages.append(extracted.message);
            if (again)
                reextractedAll = false;
            break;
        }
    }
    if (reextractedAll && !result.cancelled) {
        QString error;
        if (!deleteLegacyActivityRows(&error))
            result.messages.append(databaseFailureText(error));
    }

    if (observer)
        observer->upgradeFinished(done, total);
    recordKeys();
    return result;
}
