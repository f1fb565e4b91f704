/*
 * Stores a driver's rule set as a row only when it is "aetr"; a missing row reads as "eu", so
 * storing "eu" is just the delete.
 */
#include "driverrules.h"

#include "dbsettings.h"

#include <QSqlQuery>
#include <QVariant>

QString storedDriverRules(int humanId)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT rules FROM driverrules WHERE human_id = :human_id")))
        return QStringLiteral("eu");
    q.bindValue(QStringLiteral(":human_id"), humanId);
    if (!q.exec() || !q.next())
        return QStringLiteral("eu");
    // Case and outer spaces are ignored, so " AETR " reads as "aetr"; NULL or other text gives
    // "eu".
    return q.value(0).toString().trimmed().toLower() == QLatin1String("aetr") ? QStringLiteral("aetr")
                                                                              : QStringLiteral("eu");
}

bool storeDriverRules(int humanId, const QString &rules)
{
    if (rules != QLatin1String("eu") && rules != QLatin1String("aetr"))
        return false;
    DbSettings *settings = DbSettings::instance();
    // Takes the write lock first, so concurrent calls cannot interleave their delete and insert.
    if (!settings->beginTransaction())
        return false;
    QSqlQuery del;
    bool ok = del.prepare(QStringLiteral("DELETE FROM driverrules WHERE human_id = :human_id"));
    del.bindValue(QStringLiteral(":human_id"), humanId);
    ok = ok && del.exec();
    if (ok && rules == QLatin1String("aetr")) {
        QSqlQuery ins;
        ok = ins.prepare(QStringLiteral("INSERT INTO driverrules (human_id, rules) VALUES (:human_id, :rules)"));
        ins.bindValue(QStringLiteral(":human_id"), humanId);
        ins.bindValue(QStringLiteral(":rules"), rules);
        ok = ok && ins.exec();
    }
    // Rolling back restores the deleted row, so a failed insert leaves the earlier choice in
    // force.
    if (!ok) {
        settings->rollback();
        return false;
    }
    return settings->commit();
}
