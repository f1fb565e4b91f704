#include "storedfiles.h"

#include "dbsettings.h"
#include "eventstore.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

bool storeFileFacts(int fileId, const StoredFileFacts &facts, QString *error)
{
    QSqlQuery q;
    bool done = q.prepare(QStringLiteral(
        "UPDATE uploadedfiles SET downloadtime = :downloadtime, cardexpiry = :cardexpiry WHERE file_id = :file_id"));
    if (done) {
        q.bindValue(QStringLiteral(":downloadtime"), facts.downloadTime);
        q.bindValue(QStringLiteral(":cardexpiry"), facts.cardExpiry);
        q.bindValue(QStringLiteral(":file_id"), fileId);
        done = q.exec();
    }
    if (!done && error)
        *error = q.lastError().text();
    return done;
}

qint64 effectiveDownloadTime(const QVariant &downloadtime, qint64 endtime)
{
    const qint64 recorded = downloadtime.isNull() ? -1 : downloadtime.toLongLong();
    return recorded > 0 && recorded >= endtime ? recorded : endtime;
}

QHash<QString, qint64> newestDownloadTimes(int unitType)
{
    QHash<QString, qint64> result;
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT unitname, downloadtime, endtime FROM uploadedfiles WHERE unittype = :unittype"));
    q.bindValue(QStringLiteral(":unittype"), unitType);
    if (!q.exec())
        return result;
    while (q.next()) {
        const QString name = q.value(0).toString().trimmed();
        if (name.isEmpty() || q.value(2).isNull())
            continue;
        const qint64 t = effectiveDownloadTime(q.value(1), q.value(2).toLongLong());
        if (t < 0)
            continue;
        auto it = result.find(name);
        if (it == result.end())
            result.insert(name, t);
        else if (t > *it)
            *it = t;
    }
    return result;
}

namespace {

// The rows of an owner's downloads, newest data last.
struct OwnerFile
{
    qint64 endtime = -1;
    qint64 downloadtime = -1;
    qint64 cardexpiry = -1;
};

QList<OwnerFile> ownerFiles(int unitType, const QString &unitName)
{
    QList<OwnerFile> files;
    if (unitName.trimmed().isEmpty())
        return files;
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT endtime, downloadtime, cardexpiry FROM uploadedfiles WHERE unittype = :unittype "
                             "AND unitname = :unitname ORDER BY endtime, file_id"));
    q.bindValue(QStringLiteral(":unittype"), unitType);
    q.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(unitName.trimmed()));
    if (!q.exec())
        return files;
    while (q.next()) {
        OwnerFile f;
        f.endtime = q.value(0).isNull() ? -1 : q.value(0).toLongLong();
        f.downloadtime = q.value(1).isNull() ? -1 : q.value(1).toLongLong();
        f.cardexpiry = q.value(2).isNull() ? -1 : q.value(2).toLongLong();
        files.append(f);
    }
    return files;
}

QString humanCardNumber(int humanId)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :id"));
    q.bindValue(QStringLiteral(":id"), humanId);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}

QDate utcDate(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).date();
}

} // namespace

qint64 newestRecordedDownloadTime(int unitType, const QString &unitName)
{
    const QList<OwnerFile> files = ownerFiles(unitType, unitName);
    return files.isEmpty() || files.constLast().downloadtime <= 0 ? -1 : files.constLast().downloadtime;
}

QDate cardExpiryDate(int humanId)
{
    // The newest download that records it: a card number keeps its expiry
    // (a renewed card has a new number), so any would do.
    const QList<OwnerFile> files = ownerFiles(1, humanCardNumber(humanId));
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        if (it->cardexpiry > 0)
            return utcDate(it->cardexpiry);
    }
    return QDate();
}

bool isInspectionPurpose(int purpose)
{
    return purpose != 5 && purpose != 6;
}

namespace {

struct CalibrationRow
{
    qint64 time;
    qint64 id;
    QByteArray data;
};

// The due date from a vehicle's calibration rows, newest first.
QDate calibrationDue(const std::vector<CalibrationRow> &newestFirst)
{
    for (const CalibrationRow &r : newestFirst) {
        // authorisedSpeed purpose nextCalibrationDate; earlier versions kept the speed only.
        const QList<qint64> fields = parseEventData(r.data);
        if (fields.size() >= 2 && !isInspectionPurpose(int(fields.at(1))))
            continue;
        const qint64 next = fields.size() >= 3 ? fields.at(2) : 0;
        if (next > 0)
            return utcDate(next);
        return utcDate(r.time).addYears(2);
    }
    return QDate();
}

bool newerCalibration(const CalibrationRow &a, const CalibrationRow &b)
{
    return a.time > b.time || (a.time == b.time && a.id > b.id);
}

} // namespace

QDate nextCalibrationDue(int unitId)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT event_time, event_id, event_data FROM events WHERE unit_id = :unit_id AND "
                             "event_type = :event_type"));
    q.bindValue(QStringLiteral(":unit_id"), unitId);
    q.bindValue(QStringLiteral(":event_type"), int(Calibration));
    if (!q.exec())
        return QDate();
    std::vector<CalibrationRow> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toByteArray()});
    std::sort(rows.begin(), rows.end(), newerCalibration);
    return calibrationDue(rows);
}

QHash<int, QDate> nextCalibrationDues()
{
    // A vehicle unit stores its calibrations without a driver (human_id -1):
    // one read of that range of the driver index serves every vehicle, where
    // each vehicle's own index would be read whole (the type follows the time
    // in it).
    QHash<int, QDate> due;
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT unit_id, event_time, event_id, event_data FROM events WHERE human_id = -1 AND "
                             "event_type = :event_type"));
    q.bindValue(QStringLiteral(":event_type"), int(Calibration));
    if (!q.exec())
        return due;
    QHash<int, std::vector<CalibrationRow>> rows;
    while (q.next())
        rows[q.value(0).toInt()].push_back(
            {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toByteArray()});
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        std::sort(it->begin(), it->end(), newerCalibration);
        due.insert(it.key(), calibrationDue(*it));
    }
    return due;
}
