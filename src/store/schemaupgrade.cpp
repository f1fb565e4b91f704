#include "schemaupgrade.h"

#include "dbsettings.h"
#include "ownerkeys.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

class Upgrade
{
public:
    explicit Upgrade(SchemaUpgradeResult &result) : m_result(result) {}

    bool failed() const { return !m_result.ok; }

    void fail(const QSqlQuery &q)
    {
        if (failed())
            return;
        m_result.ok = false;
        m_result.error = q.lastError().text().trimmed();
        if (m_result.error.isEmpty())
            m_result.error = QStringLiteral("ошибка выполнения запроса");
    }

    void fail(const QString &text)
    {
        if (failed())
            return;
        m_result.ok = false;
        m_result.error = text;
    }

    bool exec(const QString &sql)
    {
        if (failed())
            return false;
        QSqlQuery q;
        if (!q.exec(sql)) {
            fail(q);
            return false;
        }
        return true;
    }

    // A statement with one bound integer or text per name, in order.
    bool exec(const QString &sql, const QList<QPair<QString, QVariant>> &values)
    {
        if (failed())
            return false;
        QSqlQuery q;
        if (!q.prepare(sql)) {
            fail(q);
            return false;
        }
        for (const auto &v : values)
            q.bindValue(v.first, v.second);
        if (!q.exec()) {
            fail(q);
            return false;
        }
        return true;
    }

    SchemaUpgradeResult &m_result;
};

bool indexExists(SchemaEngine engine, const QString &name)
{
    QSqlQuery q;
    switch (engine) {
    case SchemaEngine::SQLite:
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :name"));
        break;
    case SchemaEngine::MySql:
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND INDEX_NAME = :name"));
        break;
    case SchemaEngine::SqlServer:
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM sys.indexes WHERE name = :name"));
        break;
    case SchemaEngine::PostgreSql:
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                                 "indexname = :name"));
        break;
    }
    q.bindValue(QStringLiteral(":name"), DbSettings::instance()->sqlText(name));
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// The statements of the engine's script that create `table` and its indexes.
QStringList tableStatements(SchemaEngine engine, const QString &table)
{
    QStringList out;
    const QStringList statements = splitSqlScript(schemaScript(engine));
    for (const QString &st : statements) {
        const QString head = st.section(QLatin1Char('('), 0, 0).simplified();
        const bool createsTable = head.compare(QStringLiteral("CREATE TABLE ") + table, Qt::CaseInsensitive) == 0;
        const bool indexesTable = head.startsWith(QLatin1String("CREATE "), Qt::CaseInsensitive) &&
                                  head.contains(QLatin1String(" INDEX "), Qt::CaseInsensitive) &&
                                  head.endsWith(QStringLiteral(" ON ") + table, Qt::CaseInsensitive);
        if (createsTable || indexesTable)
            out.append(st);
    }
    return out;
}

struct OwnerTable
{
    const char *table;
    const char *key;       // cardnumber / name
    const char *id;        // human_id / unit_id
    const char *unique;    // the unique index of the current schema
    const char *plain;     // the plain index of earlier versions
    int unittype;          // of the owner's files in uploadedfiles
    const char *keyColumn; // the compared form: cardkey / namekey
    const char *keyUnique; // its unique index
    QString (*keyOf)(const QString &);
};

const OwnerTable kHumans{
    "humans",  "cardnumber",          "human_id",   "humanscardnumberunique", "humanscardnumberindex", 1,
    "cardkey", "humanscardkeyunique", cardNumberKey};
const OwnerTable kUnits{"units",          "name", "unit_id", "unitsnameunique",
                        "unitsnameindex", 2,      "namekey", "unitsnamekeyunique",
                        registrationKey};

// Events of one driver or vehicle that are identical in every compared
// column (time, driver, vehicle, type, data): all but the first removed.
void removeIdenticalEvents(Upgrade &u, const OwnerTable &t, int keep)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT event_id, event_time, human_id, unit_id, event_type, event_data FROM events "
                                  "WHERE %1 = :id ORDER BY event_id")
                       .arg(QLatin1String(t.id)))) {
        u.fail(q);
        return;
    }
    q.bindValue(QStringLiteral(":id"), keep);
    if (!q.exec()) {
        u.fail(q);
        return;
    }
    QSet<QByteArray> seen;
    QList<int> duplicates;
    while (q.next()) {
        const QByteArray key = QByteArray::number(q.value(1).toLongLong()) + ' ' +
                               QByteArray::number(q.value(2).toLongLong()) + ' ' +
                               QByteArray::number(q.value(3).toLongLong()) + ' ' +
                               QByteArray::number(q.value(4).toLongLong()) + ' ' + q.value(5).toByteArray().toHex();
        if (seen.contains(key))
            duplicates.append(q.value(0).toInt());
        else
            seen.insert(key);
    }
    q.finish();
    for (const int id : std::as_const(duplicates)) {
        if (!u.exec(QStringLiteral("DELETE FROM events WHERE event_id = :id"), {{QStringLiteral(":id"), id}}))
            return;
        ++u.m_result.removedEvents;
    }
}

// The stored name or card number of a row; false when it cannot be read.
bool ownerText(Upgrade &u, const OwnerTable &t, int id, QVariant *text)
{
    QSqlQuery q;
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :id")
                       .arg(QLatin1String(t.key), QLatin1String(t.table), QLatin1String(t.id)))) {
        u.fail(q);
        return false;
    }
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec()) {
        u.fail(q);
        return false;
    }
    *text = q.next() ? q.value(0) : QVariant();
    return true;
}

// Row `other` merged into `keep`: its events (and a vehicle's pending driver
// links) move to keep, its downloads are named as keep, and it goes.
bool mergeRow(Upgrade &u, const OwnerTable &t, int keep, int other)
{
    QVariant keepText, otherText;
    if (!ownerText(u, t, keep, &keepText) || !ownerText(u, t, other, &otherText))
        return false;
    const QList<QPair<QString, QVariant>> ids{{QStringLiteral(":keep"), keep}, {QStringLiteral(":other"), other}};
    u.exec(QStringLiteral("UPDATE events SET %1 = :keep WHERE %1 = :other").arg(QLatin1String(t.id)), ids);
    if (t.id == kUnits.id)
        u.exec(QStringLiteral("UPDATE pendingdrivers SET unit_id = :keep WHERE unit_id = :other"), ids);
    if (!keepText.isNull() && !otherText.isNull() && keepText.toString() != otherText.toString()) {
        DbSettings *db = DbSettings::instance();
        u.exec(QStringLiteral("UPDATE uploadedfiles SET unitname = :keep WHERE unittype = :unittype AND unitname = "
                              ":other"),
               {{QStringLiteral(":keep"), db->sqlText(keepText.toString())},
                {QStringLiteral(":unittype"), t.unittype},
                {QStringLiteral(":other"), db->sqlText(otherText.toString())}});
    }
    u.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = :other").arg(QLatin1String(t.table), QLatin1String(t.id)),
           {{QStringLiteral(":other"), other}});
    return !u.failed();
}

// Merges the rows that share a key into the oldest one.
int mergeDuplicates(Upgrade &u, const OwnerTable &t)
{
    QList<QPair<QVariant, int>> groups; // key, oldest id
    {
        QSqlQuery q;
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1, MIN(%2) FROM %3 WHERE %1 IS NOT NULL GROUP BY %1 HAVING COUNT(*) > 1")
                        .arg(QLatin1String(t.key), QLatin1String(t.id), QLatin1String(t.table)))) {
            u.fail(q);
            return 0;
        }
        while (q.next())
            groups.append({q.value(0), q.value(1).toInt()});
    }
    int merged = 0;
    for (const auto &group : std::as_const(groups)) {
        QList<int> others;
        {
            QSqlQuery q;
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :key AND %1 <> :keep")
                          .arg(QLatin1String(t.id), QLatin1String(t.table), QLatin1String(t.key)));
            q.bindValue(QStringLiteral(":key"), DbSettings::instance()->sqlText(group.first.toString()));
            q.bindValue(QStringLiteral(":keep"), group.second);
            if (!q.exec()) {
                u.fail(q);
                return merged;
            }
            while (q.next())
                others.append(q.value(0).toInt());
        }
        for (const int other : std::as_const(others)) {
            if (!mergeRow(u, t, group.second, other))
                return merged;
            ++merged;
        }
        removeIdenticalEvents(u, t, group.second);
    }
    return merged;
}

// Every row gets its compared form; rows of one form (one vehicle stored as
// "AB 1234" and "AB1234", one card in two cases) are merged into the oldest,
// as duplicates are; then the form's unique index is made.
void makeKeysUnique(Upgrade &u, SchemaEngine engine, const OwnerTable &t, int *merged)
{
    if (u.failed())
        return;
    struct Row
    {
        int id;
        QString key;
        QVariant stored;
    };
    QList<Row> rows;
    {
        QSqlQuery q;
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %1")
                        .arg(QLatin1String(t.id), QLatin1String(t.key), QLatin1String(t.keyColumn),
                             QLatin1String(t.table)))) {
            u.fail(q);
            return;
        }
        while (q.next())
            rows.append({q.value(0).toInt(), t.keyOf(q.value(1).toString()), q.value(2)});
    }
    QHash<QString, int> oldest; // key -> id, oldest first by the order above
    QSet<int> keeps;
    for (const Row &r : std::as_const(rows)) {
        if (r.key.isEmpty())
            continue;
        const auto it = oldest.constFind(r.key);
        if (it == oldest.constEnd()) {
            oldest.insert(r.key, r.id);
            continue;
        }
        if (!mergeRow(u, t, *it, r.id))
            return;
        keeps.insert(*it);
        ++*merged;
    }
    for (const int keep : std::as_const(keeps))
        removeIdenticalEvents(u, t, keep);
    DbSettings *db = DbSettings::instance();
    for (const Row &r : std::as_const(rows)) {
        if (r.key.isEmpty() || oldest.value(r.key) != r.id || (!r.stored.isNull() && r.stored.toString() == r.key))
            continue;
        if (!u.exec(QStringLiteral("UPDATE %1 SET %2 = :key WHERE %3 = :id")
                        .arg(QLatin1String(t.table), QLatin1String(t.keyColumn), QLatin1String(t.id)),
                    {{QStringLiteral(":key"), db->sqlText(r.key)}, {QStringLiteral(":id"), r.id}}))
            return;
    }
    if (!indexExists(engine, QLatin1String(t.keyUnique)))
        u.exec(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2(%3)%4")
                   .arg(QLatin1String(t.keyUnique), QLatin1String(t.table), QLatin1String(t.keyColumn),
                        engine == SchemaEngine::SqlServer
                            ? QStringLiteral(" WHERE %1 IS NOT NULL").arg(QLatin1String(t.keyColumn))
                            : QString()));
}

void makeUnique(Upgrade &u, SchemaEngine engine, const OwnerTable &t, int *merged)
{
    if (u.failed() || indexExists(engine, QLatin1String(t.unique)))
        return;
    *merged = mergeDuplicates(u, t);
    u.exec(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2(%3)")
               .arg(QLatin1String(t.unique), QLatin1String(t.table), QLatin1String(t.key)));
    if (u.failed() || !indexExists(engine, QLatin1String(t.plain)))
        return;
    // The unique index serves the lookups; the old one is dropped (a failure
    // leaves it, which does no harm).
    QSqlQuery drop;
    if (engine == SchemaEngine::SQLite || engine == SchemaEngine::PostgreSql)
        drop.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(t.plain)));
    else
        drop.exec(QStringLiteral("DROP INDEX %1 ON %2").arg(QLatin1String(t.plain), QLatin1String(t.table)));
}

} // namespace

SchemaEngine currentSchemaEngine()
{
    DbSettings *db = DbSettings::instance();
    if (db->type() == QLatin1String("QSQLITE"))
        return SchemaEngine::SQLite;
    if (db->isMySqlServer())
        return SchemaEngine::MySql;
    if (db->isPostgreSql())
        return SchemaEngine::PostgreSql;
    return SchemaEngine::SqlServer;
}

namespace {

// The tables of the database, lower case; false when they cannot be read
// (SQLite: another connection holds the file).
bool readTables(SchemaEngine engine, QStringList *tables, Upgrade &u)
{
    tables->clear();
    if (engine == SchemaEngine::SQLite) {
        QSqlQuery q;
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
            u.fail(q);
            return false;
        }
        while (q.next())
            tables->append(q.value(0).toString().toLower());
    } else {
        for (const QString &name : DbSettings::instance()->database().tables(QSql::Tables))
            tables->append(name.toLower());
    }
    tables->removeAll(QStringLiteral("sqlite_sequence"));
    return true;
}

const char *const kTables[] = {"uploadedfiles",  "humans",        "units",      "events",
                               "pendingdrivers", "signaturekeys", "driverrules"};

// Indexes of earlier versions that no query uses any more: dropped, as each
// costs every insert. eventshumanactivityindex (a driver's activity rows with
// their data) served a check that now reads the driver's timeline rows (card
// sessions, days and vehicle uses too) through eventshumanindex.
const char *const kDroppedIndexes[] = {"eventshumanactivityindex"};

bool droppedIndexesExist(SchemaEngine engine)
{
    for (const char *index : kDroppedIndexes)
        if (indexExists(engine, QLatin1String(index)))
            return true;
    return false;
}

void dropOldIndexes(Upgrade &u, SchemaEngine engine)
{
    for (const char *index : kDroppedIndexes) {
        if (u.failed() || !indexExists(engine, QLatin1String(index)))
            continue;
        u.exec(engine == SchemaEngine::SQLite || engine == SchemaEngine::PostgreSql
                   ? QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))
                   : QStringLiteral("DROP INDEX %1 ON events").arg(QLatin1String(index)));
    }
}

// Columns that later versions added to tables that already existed; NULL in
// the rows stored before (the start-up upgrade fills them from the files).
struct AddedColumn
{
    const char *table;
    const char *column;
    const char *type[4]; // SQLite, MySQL, SQL Server, PostgreSQL
};
#define DROVANA_KEY_TYPES                                                                                              \
    {                                                                                                                  \
        "TEXT", "VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", "NVARCHAR(255) COLLATE Latin1_General_BIN2", \
            "TEXT COLLATE \"C\""                                                                                       \
    }
const AddedColumn kAddedColumns[] = {
    {"uploadedfiles", "downloadtime", {"BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
    {"uploadedfiles", "cardexpiry", {"BIGINT", "BIGINT", "BIGINT", "BIGINT"}},
    {"humans", "cardkey", DROVANA_KEY_TYPES},
    {"units", "namekey", DROVANA_KEY_TYPES},
};
#undef DROVANA_KEY_TYPES

bool addedColumnsExist()
{
    const QSqlDatabase db = DbSettings::instance()->database();
    for (const AddedColumn &c : kAddedColumns) {
        const QSqlRecord record = db.record(QLatin1String(c.table));
        if (!record.isEmpty() && !record.contains(QLatin1String(c.column)))
            return false;
    }
    return true;
}

const char *columnType(const AddedColumn &c, SchemaEngine engine)
{
    switch (engine) {
    case SchemaEngine::SQLite:
        return c.type[0];
    case SchemaEngine::MySql:
        return c.type[1];
    case SchemaEngine::SqlServer:
        return c.type[2];
    case SchemaEngine::PostgreSql:
        return c.type[3];
    }
    return c.type[0];
}

void addMissingColumns(Upgrade &u, SchemaEngine engine)
{
    const QSqlDatabase db = DbSettings::instance()->database();
    for (const AddedColumn &c : kAddedColumns) {
        const QSqlRecord record = db.record(QLatin1String(c.table));
        if (!u.failed() && !record.isEmpty() && !record.contains(QLatin1String(c.column)))
            u.exec(QStringLiteral("ALTER TABLE %1 ADD %2 %3")
                       .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(columnType(c, engine))));
    }
}

// The owner indexes of the scripts: the vehicle's with event_type, so that
// the readers of one kind of a vehicle's rows skip the others in the index;
// on MySQL/MariaDB both with event_data inside (earlier versions: a BLOB
// outside them). Earlier versions had eventsunitindex (unit_id, event_time).
bool ownerIndexesCurrent(SchemaEngine engine)
{
    QSqlQuery q;
    bool ran = false;
    int expected = 1;
    switch (engine) {
    case SchemaEngine::MySql:
        ran = q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                    "DATABASE() AND TABLE_NAME = 'events' AND COLUMN_NAME = 'event_data' AND "
                                    "INDEX_NAME IN ('eventshumanindex', 'eventsunitindex')"));
        expected = 2;
        break;
    case SchemaEngine::SQLite:
        ran = q.exec(
            QStringLiteral("SELECT COUNT(*) FROM pragma_index_info('eventsunitindex') WHERE name = 'event_type'"));
        break;
    case SchemaEngine::PostgreSql:
        ran = q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                                    "indexname = 'eventsunitindex' AND indexdef LIKE '%event_type%'"));
        break;
    case SchemaEngine::SqlServer:
        ran = q.exec(QStringLiteral(
            "SELECT COUNT(*) FROM sys.index_columns ic JOIN sys.indexes i ON i.object_id = ic.object_id AND "
            "i.index_id = ic.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = "
            "ic.column_id WHERE i.name = 'eventsunitindex' AND c.name = 'event_type'"));
        break;
    }
    return ran && q.next() && q.value(0).toInt() >= expected;
}

// Makes the owner indexes those of the script. MySQL/MariaDB: one ALTER
// TABLE (the server copies the table once); data longer than the column would
// be cut, so such a database keeps its BLOB. The others: the vehicle index
// made again from the script's statement.
void updateOwnerIndexes(Upgrade &u, SchemaEngine engine)
{
    if (u.failed() || ownerIndexesCurrent(engine))
        return;
    if (engine == SchemaEngine::MySql) {
        QSqlQuery longer;
        if (!longer.exec(QStringLiteral("SELECT COUNT(*) FROM events WHERE LENGTH(event_data) > 3000")) ||
            !longer.next() || longer.value(0).toInt() > 0)
            return;
        u.exec(QStringLiteral("ALTER TABLE events MODIFY event_data VARBINARY(3000), DROP INDEX eventshumanindex, "
                              "DROP INDEX eventsunitindex, ADD INDEX eventshumanindex (human_id, event_time, "
                              "event_type, unit_id, event_data), ADD INDEX eventsunitindex (unit_id, event_time, "
                              "event_type, human_id, event_data)"));
        return;
    }
    QString create;
    for (const QString &st : splitSqlScript(schemaScript(engine)))
        if (st.startsWith(QLatin1String("CREATE ")) && st.contains(QLatin1String(" INDEX eventsunitindex ON ")))
            create = st;
    if (create.isEmpty())
        return;
    if (indexExists(engine, QStringLiteral("eventsunitindex")))
        u.exec(engine == SchemaEngine::SqlServer ? QStringLiteral("DROP INDEX eventsunitindex ON events")
                                                 : QStringLiteral("DROP INDEX eventsunitindex"));
    u.exec(create);
}

bool upToDate(SchemaEngine engine, const QStringList &tables)
{
    for (const char *table : kTables) {
        if (!tables.contains(QLatin1String(table)))
            return false;
    }
    return addedColumnsExist() && indexExists(engine, QLatin1String(kHumans.keyUnique)) &&
           indexExists(engine, QLatin1String(kUnits.keyUnique)) && indexExists(engine, QLatin1String(kHumans.unique)) &&
           indexExists(engine, QLatin1String(kUnits.unique)) && !droppedIndexesExist(engine) &&
           ownerIndexesCurrent(engine);
}

} // namespace

SchemaUpgradeResult upgradeSchema()
{
    SchemaUpgradeResult result;
    Upgrade u(result);
    DbSettings *settings = DbSettings::instance();
    QSqlDatabase db = settings->database();
    if (!db.isOpen()) {
        u.fail(QStringLiteral("нет подключения к базе данных"));
        return result;
    }
    const SchemaEngine engine = currentSchemaEngine();

    // Most starts find everything in place and need no write lock.
    QStringList tables;
    if (!readTables(engine, &tables, u) || upToDate(engine, tables))
        return result;

    if (!settings->beginTransaction()) {
        u.fail(settings->lastErrorText());
        return result;
    }
    // Again under the lock: another writer may have done it meanwhile.
    if (readTables(engine, &tables, u) && tables.isEmpty()) {
        // A file the driver made empty, or a new server database.
        for (const QString &st : splitSqlScript(schemaScript(engine))) {
            if (!u.exec(st))
                break;
        }
        result.created = !u.failed();
    } else {
        for (const char *table : kTables) {
            if (u.failed() || tables.contains(QLatin1String(table)))
                continue;
            for (const QString &st : tableStatements(engine, QLatin1String(table))) {
                if (!u.exec(st))
                    break;
            }
        }
        makeUnique(u, engine, kHumans, &result.mergedHumans);
        makeUnique(u, engine, kUnits, &result.mergedUnits);
        dropOldIndexes(u, engine);
        addMissingColumns(u, engine);
        updateOwnerIndexes(u, engine);
        makeKeysUnique(u, engine, kHumans, &result.mergedHumans);
        makeKeysUnique(u, engine, kUnits, &result.mergedUnits);
    }
    if (u.failed()) {
        settings->rollback();
        return result;
    }
    if (!settings->commit())
        u.fail(settings->lastErrorText());
    return result;
}
