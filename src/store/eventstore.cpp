#include "eventstore.h"

#include "dbsettings.h"
#include "ownerkeys.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace {

EventWriter *s_current = nullptr;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A null byte array would be bound as SQL NULL, which never compares equal;
// bind an empty value as zero bytes instead.
QByteArray bindableBytes(const QByteArray &data)
{
    if (data.isNull())
        return QByteArray("");
    return data;
}

// Keeps the driver's text of the first failed statement in *error; a
// conflict with another writer makes the import run the file again.
void noteFailure(const QSqlQuery &query, QString *error)
{
    DbSettings::instance()->noteStatementError(query.lastError());
    if (!error->isEmpty())
        return;
    *error = query.lastError().text().trimmed();
    if (error->isEmpty())
        *error = QStringLiteral("ошибка выполнения запроса");
}

enum class Lookup
{
    Found,
    NotFound,
    Failed
};

// Runs select and reads the key in the first column of its first row into
// *key. Leaves select finished.
Lookup selectKey(QSqlQuery &select, int *key, QString *error)
{
    if (!select.exec()) {
        noteFailure(select, error);
        return Lookup::Failed;
    }
    const bool found = select.next();
    if (found)
        *key = select.value(0).toInt();
    select.finish();
    return found ? Lookup::Found : Lookup::NotFound;
}

// Runs insert and returns the key it generated. A failed insert has no key:
// -1 rather than whatever key the connection generated last.
int insertKey(QSqlQuery &insert, QString *error)
{
    if (!insert.exec()) {
        noteFailure(insert, error);
        return -1;
    }
    // PostgreSQL's statements say the key themselves (RETURNING); none when
    // the row was refused by a unique key (ON CONFLICT DO NOTHING).
    const int id = insert.isSelect() ? (insert.next() ? insert.value(0).toInt() : -1)
                                     : DbSettings::instance()->lastInsertId(insert);
    insert.finish();
    if (id <= 0) {
        if (error->isEmpty())
            *error = QStringLiteral("не получен ключ новой записи");
        return -1;
    }
    return id;
}

// The handle of the default connection when its driver is `driver` and
// names the handle's type as one of `typeNames` (a typedef or its struct);
// nullptr otherwise. The drivers use the system's libraries, which this
// program links too, so the handle is one of the same library.
void *driverHandle(const char *driver, std::initializer_list<const char *> typeNames)
{
    const QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (!db.isValid() || !db.isOpen() || db.driverName() != QLatin1String(driver))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid())
        return nullptr;
    for (const char *name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void *const *>(handle.constData());
    return nullptr;
}

// The connection of Qt's SQLite driver, or nullptr for other drivers.
sqlite3 *nativeSqlite()
{
    return static_cast<sqlite3 *>(driverHandle("QSQLITE", {"sqlite3*"}));
}

// The connection of Qt's PostgreSQL driver on the default connection, or
// nullptr for other drivers (the driver's libpq, which this program links).
PGconn *nativePostgres()
{
    return static_cast<PGconn *>(driverHandle("QPSQL", {"PGconn*", "pg_conn*"}));
}

// Rows in PostgreSQL's binary COPY format: the same values the multi-row
// INSERT binds (integers, event_data as bytes, the caption as UTF-8 text, a
// null caption as NULL, as SQLite stores it).
class CopyBuffer
{
public:
    CopyBuffer()
    {
        static const char signature[] = "PGCOPY\n\xff\r\n";
        m_bytes.append(signature, 11);
        int32(0); // flags
        int32(0); // header extension
    }
    void row(int fields) { int16(qint16(fields)); }
    void integer(qint32 value)
    {
        int32(4);
        int32(value);
    }
    void bytes(const QByteArray &value)
    {
        int32(qint32(value.size()));
        m_bytes.append(value);
    }
    void text(const QString &value)
    {
        if (value.isNull()) {
            int32(-1);
            return;
        }
        bytes(value.toUtf8());
    }
    const QByteArray &finished()
    {
        int16(-1);
        return m_bytes;
    }

private:
    void int16(qint16 v)
    {
        const char b[2] = {char((v >> 8) & 0xff), char(v & 0xff)};
        m_bytes.append(b, 2);
    }
    void int32(qint32 v)
    {
        const quint32 u = quint32(v);
        const char b[4] = {char(u >> 24), char((u >> 16) & 0xff), char((u >> 8) & 0xff), char(u & 0xff)};
        m_bytes.append(b, 4);
    }
    QByteArray m_bytes;
};

// Stores `data` (a CopyBuffer) with a fixed COPY statement in the open
// transaction of Qt's connection. False with the server's text in *error;
// the transaction is then to be rolled back.
bool copyIn(PGconn *pg, const char *statement, const QByteArray &data, QString *error)
{
    auto fail = [&](PGresult *result) {
        const QByteArray sqlState = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
        const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(pg)).trimmed();
        DbSettings::instance()->noteStatementError(
            QSqlError(QString(), text, QSqlError::StatementError, QString::fromLatin1(sqlState)));
        if (error->isEmpty())
            *error = text.isEmpty() ? QStringLiteral("ошибка выполнения запроса") : text;
        PQclear(result);
        while (PGresult *rest = PQgetResult(pg))
            PQclear(rest);
        return false;
    };
    PGresult *start = PQexec(pg, statement);
    if (PQresultStatus(start) != PGRES_COPY_IN)
        return fail(start);
    PQclear(start);
    constexpr qsizetype kChunk = 1 << 20;
    for (qsizetype at = 0; at < data.size(); at += kChunk) {
        if (PQputCopyData(pg, data.constData() + at, int(std::min(kChunk, data.size() - at))) != 1) {
            PQputCopyEnd(pg, "the client stopped");
            return fail(PQgetResult(pg));
        }
    }
    if (PQputCopyEnd(pg, nullptr) != 1)
        return fail(PQgetResult(pg));
    PGresult *done = PQgetResult(pg);
    if (PQresultStatus(done) != PGRES_COMMAND_OK)
        return fail(done);
    PQclear(done);
    while (PGresult *rest = PQgetResult(pg))
        PQclear(rest);
    return true;
}

// The connection of Qt's MySQL/MariaDB driver on the default connection, or
// nullptr for other drivers (the driver's libmariadb, which this program
// links).
MYSQL *nativeMariaDb()
{
    return static_cast<MYSQL *>(driverHandle("QMYSQL", {"MYSQL*", "st_mysql*"}));
}

// The rows of one bulk INSERT on MariaDB, column by column, with the values
// Qt's driver binds (integers, event_data as a blob, the caption as UTF-8
// text, a null caption as NULL).
struct BulkColumns
{
    std::vector<int> human, time, type, unit;
    std::vector<const char *> data, caption;
    std::vector<unsigned long> dataLength, captionLength;
    std::vector<char> captionIndicator;
    std::vector<QByteArray> captionBytes;
};

// A statement of the event writer run through SQLite's own interface on that
// connection: the lookup and the insert run for every fact of every download,
// and Qt's binding layer (values copied into QVariants and found by
// placeholder name on every call) cost as much as SQLite itself. The texts
// are the writer's fixed statements; values are bound as Qt's driver binds
// them (integers, QString as UTF-16 text, QByteArray as a blob), so the rows
// are the same. Errors read as Qt's driver words them.
class NativeStatement
{
public:
    NativeStatement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
            m_error = errorText(QStringLiteral("Unable to execute statement"));
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~NativeStatement() { sqlite3_finalize(m_stmt); }
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    // The preparation's failure, or empty.
    const QString &prepareError() const { return m_error; }

    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    // The bytes must stay alive until the statement is reset.
    void bind(int index, const QByteArray &bytes)
    {
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
    void bind(int index, const QString &text)
    {
        if (text.isNull())
            sqlite3_bind_null(m_stmt, index);
        else
            sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_STATIC);
    }

    // Runs the statement to its first row: SQLITE_ROW, SQLITE_DONE, or an
    // error with its text in *error (the first one kept).
    int step(QString *error)
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && error->isEmpty())
            *error = errorText(QStringLiteral("Unable to fetch row"));
        return rc;
    }
    int columnInt(int column) const { return sqlite3_column_int(m_stmt, column); }
    qint64 columnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool columnNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    const void *columnBlob(int column) const { return sqlite3_column_blob(m_stmt, column); }
    int columnBytes(int column) const { return sqlite3_column_bytes(m_stmt, column); }
    // Ends the run: the statement holds no lock or bound bytes afterwards.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

private:
    QString errorText(const QString &driverText) const
    {
        const QString database = QString::fromUtf8(sqlite3_errmsg(m_db)).trimmed();
        return database.isEmpty() ? driverText : database + QLatin1Char(' ') + driverText;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};

} // namespace

struct EventWriter::Statements
{
    std::optional<QSqlQuery> selectHuman;
    std::optional<QSqlQuery> insertHuman;
    std::optional<QSqlQuery> selectUnit;
    std::optional<QSqlQuery> insertUnit;
    std::optional<QSqlQuery> selectEvent;
    std::optional<QSqlQuery> insertEvent;
    std::optional<QSqlQuery> selectPending;
    std::optional<QSqlQuery> insertPending;
    std::optional<QSqlQuery> selectDriverRows;
    std::optional<bool> pendingTable; // whether the database has pendingdrivers
    QString error;

    // The batched writer of a server (setBatched): the stored facts of the
    // periods read so far and the rows held back, all in `rows`.
    struct CachedRow
    {
        int id; // the stored key, or the writer's own for a row held back
        int human;
        int unit;
        qint32 time;
        int type;
        QByteArray data;
        QString caption;
        bool heldBack;
        bool dead;           // deleted
        qsizetype next = -1; // the row read or held back before it with the same driver, time and type
    };
    struct DriverKey
    {
        int human;
        qint32 time;
        int type;
        bool operator==(const DriverKey &o) const { return human == o.human && time == o.time && type == o.type; }
    };
    friend size_t qHash(const DriverKey &k, size_t seed = 0) { return qHashMulti(seed, k.human, k.time, k.type); }
    struct PeriodKey
    {
        bool human;
        int owner;
        bool sparse; // the types of sparseType()
        qint64 period;
        bool operator==(const PeriodKey &o) const
        {
            return human == o.human && owner == o.owner && sparse == o.sparse && period == o.period;
        }
    };
    friend size_t qHash(const PeriodKey &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.human, k.owner, k.sparse, k.period);
    }
    // Events, faults, calibrations, vehicle uses and the second
    // generation's crossings, operations and load types: a few a day or
    // fewer, reaching back further than a download's activity days (a card
    // holds a year of events). They are read apart from the other rows, in
    // longer periods, so that an old event does not read the days of
    // activity around it. The statements below name the same types.
    static bool sparseType(int type)
    {
        switch (type) {
        case RecordedEvent:
        case RecordedFault:
        case Calibration:
        case VehicleUsed:
        case BorderCrossing:
        case LoadUnload:
        case LoadTypeEntry:
        case VehicleUnitUsed:
            return true;
        default:
            return false;
        }
    }
    // About 12 days (sparse types: about 194): a download's facts of one
    // driver or vehicle come in a few queries, each of a moderate number of
    // rows.
    static constexpr int kPeriodShift = 20;
    static constexpr int kSparsePeriodShift = 24;
    // Keys of rows held back count down from here, above any stored key a
    // database of this program reaches.
    static constexpr int kFirstHeldBackId = 2000000000;
    static constexpr int kRowsPerStatement = 400;
    bool batched = false;
    QList<CachedRow> rows;
    QHash<int, qsizetype> rowById;
    // The newest row of `rows` of each driver (-1 for rows without one), time
    // and type; CachedRow::next leads to the others, deleted ones among them.
    QHash<DriverKey, qsizetype> rowsAt;
    QSet<PeriodKey> periodsRead;
    int heldBack = 0;
    int nextHeldBackId = kFirstHeldBackId;
    std::optional<QSqlQuery> selectHumanPeriod;
    std::optional<QSqlQuery> selectUnitPeriod;
    std::optional<QSqlQuery> selectHumanSparsePeriod;
    std::optional<QSqlQuery> selectUnitSparsePeriod;
    std::optional<QSqlQuery> selectHumanNewest;
    std::optional<QSqlQuery> selectUnitNewest;
    std::optional<QSqlQuery> insertMany;
    // The newest stored event_time of a driver (or a vehicle), as read: a
    // period that begins later holds none of its rows, so it is not read. A
    // download's facts are mostly newer than what is stored.
    QHash<PeriodKey, qint64> newestOfOwner; // period unused (0)
    // Drivers and vehicles found or created by this writer, by their
    // compared form: a download names the same vehicle in most of its facts.
    // Only a batched writer keeps them; it lives in one transaction, in
    // which a found or created row stays.
    QHash<QString, int> humanIds;
    QHash<QString, int> unitIds;
    QHash<QString, int> unitIdsByText; // by the registration as the download wrote it

    void forgetRows()
    {
        rows.clear();
        rowById.clear();
        rowsAt.clear();
        periodsRead.clear();
        newestOfOwner.clear();
        heldBack = 0;
    }
    // SQLite's own statements for the event lookup and insert (SQLite only).
    std::optional<sqlite3 *> native;
    std::unique_ptr<NativeStatement> nativeSelectEvent;
    std::unique_ptr<NativeStatement> nativeInsertEvent;
    std::unique_ptr<NativeStatement> nativeDriverRows;
    std::unique_ptr<NativeStatement> nativeHumanNewest;
    std::unique_ptr<NativeStatement> nativeUnitNewest;

    // Skipping the lookup of facts newer than everything stored (SQLite only).
    // The writer works inside one transaction that holds the write lock, so
    // nothing but this transaction changes the events meanwhile. A stored row
    // equal to a new fact has its driver and its vehicle, so none exists when
    // the fact is later than the newest stored row of either, unless this
    // writer inserted it: those rows are kept in `written`. Rows changed by
    // other statements (eventsChangedElsewhere) end the skipping.
    struct FactKey
    {
        qint64 time;
        int human;
        int unit;
        int type;
        QByteArray data;
        bool operator==(const FactKey &o) const
        {
            return time == o.time && human == o.human && unit == o.unit && type == o.type && data == o.data;
        }
    };
    friend size_t qHash(const FactKey &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.time, k.human, k.unit, k.type, k.data);
    }
    bool skipLookups = true;
    int lookups = 0;                // a short-lived writer (one or two facts) looks up as always
    QHash<int, qint64> humanNewest; // newest stored event_time of a driver, when asked
    QHash<int, qint64> unitNewest;  // ... of a vehicle
    QHash<FactKey, int> written;    // the rows this writer inserted, with their keys

    sqlite3 *nativeDb()
    {
        if (!native)
            native = nativeSqlite();
        return *native;
    }
    // Prepares a native statement at its first use; nullptr (and the error
    // noted) when that fails.
    NativeStatement *nativeGet(std::unique_ptr<NativeStatement> &slot, const char *text)
    {
        if (!slot)
            slot = std::make_unique<NativeStatement>(nativeDb(), text);
        if (!slot->prepareError().isEmpty()) {
            if (error.isEmpty())
                error = slot->prepareError();
            return nullptr;
        }
        return slot.get();
    }

    // A database of an earlier version that could not be given the table
    // (no right to create tables on its server) imports as before, without
    // linking events to drivers imported later.
    bool hasPendingTable()
    {
        if (!pendingTable) {
            const QStringList tables =
                QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).tables(QSql::Tables);
            pendingTable = tables.contains(QStringLiteral("pendingdrivers"), Qt::CaseInsensitive);
        }
        return *pendingTable;
    }

    void addRow(CachedRow row);
    void dropRow(qsizetype i);
    // Stores the rows `held` of `rows` with MariaDB's bulk statements: 1, 0
    // after a failure (noted), -1 when the server has none (nothing done).
    int bulkInsert(MYSQL *my, const QList<qsizetype> &held);
    // Reads the stored facts of a driver (or a vehicle) in the period that
    // holds `time`, unless read already; false after a failed statement.
    bool readPeriod(bool human, int owner, qint32 time, int type);

    // Prepares the statement on the default connection at its first use.
    static QSqlQuery &get(std::optional<QSqlQuery> &slot, const char *text)
    {
        if (!slot) {
            slot.emplace(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
            slot->setForwardOnly(true);
            slot->prepare(QLatin1String(text));
        }
        return *slot;
    }
};

void EventWriter::Statements::addRow(CachedRow row)
{
    const qsizetype i = rows.size();
    rowById.insert(row.id, i);
    const auto newest = rowsAt.find({row.human, row.time, row.type});
    if (newest == rowsAt.end()) {
        row.next = -1;
        rowsAt.insert({row.human, row.time, row.type}, i);
    } else {
        row.next = *newest;
        *newest = i;
    }
    if (row.heldBack)
        ++heldBack;
    rows.append(std::move(row));
}

void EventWriter::Statements::dropRow(qsizetype i)
{
    CachedRow &row = rows[i];
    rowById.remove(row.id);
    row.dead = true;
}

int EventWriter::Statements::bulkInsert(MYSQL *my, const QList<qsizetype> &held)
{
    MYSQL_STMT *stmt = mysql_stmt_init(my);
    auto fail = [&] {
        const QString text =
            stmt ? QString::fromUtf8(mysql_stmt_error(stmt)).trimmed() : QString::fromUtf8(mysql_error(my)).trimmed();
        const unsigned int code = stmt ? mysql_stmt_errno(stmt) : mysql_errno(my);
        DbSettings::instance()->noteStatementError(
            QSqlError(QString(), text, QSqlError::StatementError, QString::number(code)));
        if (error.isEmpty())
            error = text.isEmpty() ? QStringLiteral("ошибка выполнения запроса") : text;
        if (stmt)
            mysql_stmt_close(stmt);
        return 0;
    };
    static const char sql[] = "INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) "
                              "VALUES (?,?,?,?,?,?)";
    if (!stmt || mysql_stmt_prepare(stmt, sql, sizeof sql - 1) != 0)
        return fail();
    // A MariaDB server with bulk statements (not MySQL, where the library
    // would run the statement row by row), inside the open transaction.
    unsigned long capabilities = 0, extended = 0;
    unsigned int status = 0;
    const bool bulk = mariadb_get_infov(my, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0 &&
                      mariadb_get_infov(my, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) == 0 &&
                      mariadb_get_infov(my, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
                      !(capabilities & CLIENT_MYSQL) && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) &&
                      (status & SERVER_STATUS_IN_TRANS);
    if (!bulk) {
        mysql_stmt_close(stmt);
        return -1;
    }
    constexpr qsizetype kRowsPerRun = 5000;
    BulkColumns c;
    for (qsizetype first = 0; first < held.size(); first += kRowsPerRun) {
        const qsizetype n = std::min(kRowsPerRun, held.size() - first);
        c = BulkColumns();
        c.captionBytes.reserve(size_t(n));
        for (qsizetype k = first; k < first + n; ++k) {
            const CachedRow &r = rows[held[k]];
            c.human.push_back(r.human);
            c.time.push_back(r.time);
            c.type.push_back(r.type);
            c.unit.push_back(r.unit);
            c.data.push_back(r.data.constData());
            c.dataLength.push_back((unsigned long)r.data.size());
            c.captionBytes.push_back(r.caption.toUtf8());
            c.caption.push_back(c.captionBytes.back().constData());
            c.captionLength.push_back((unsigned long)c.captionBytes.back().size());
            c.captionIndicator.push_back(r.caption.isNull() ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE);
        }
        MYSQL_BIND bind[6];
        std::memset(bind, 0, sizeof bind);
        int *integers[] = {c.human.data(), c.time.data(), c.type.data(), nullptr, c.unit.data()};
        for (int i : {0, 1, 2, 4}) {
            bind[i].buffer_type = MYSQL_TYPE_LONG;
            bind[i].buffer = integers[i];
        }
        bind[3].buffer_type = MYSQL_TYPE_BLOB;
        bind[3].buffer = c.data.data();
        bind[3].length = c.dataLength.data();
        bind[5].buffer_type = MYSQL_TYPE_STRING;
        bind[5].buffer = c.caption.data();
        bind[5].length = c.captionLength.data();
        bind[5].u.indicator = c.captionIndicator.data();
        unsigned int size = (unsigned int)n;
        if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &size) != 0 || mysql_stmt_bind_param(stmt, bind) != 0 ||
            mysql_stmt_execute(stmt) != 0)
            return fail();
    }
    mysql_stmt_close(stmt);
    return 1;
}

bool EventWriter::Statements::readPeriod(bool human, int owner, qint32 time, int type)
{
    const bool sparse = sparseType(type);
    const int shift = sparse ? kSparsePeriodShift : kPeriodShift;
    const PeriodKey key{human, owner, sparse, qint64(time) >> shift};
    if (periodsRead.contains(key))
        return true;
    const PeriodKey ownerKey{human, owner, false, 0};
    auto newest = newestOfOwner.constFind(ownerKey);
    if (newest == newestOfOwner.constEnd()) {
        QSqlQuery &max = human ? get(selectHumanNewest, "SELECT MAX(event_time) FROM events WHERE human_id = :owner")
                               : get(selectUnitNewest, "SELECT MAX(event_time) FROM events WHERE unit_id = :owner");
        max.bindValue(QStringLiteral(":owner"), owner);
        if (!max.exec()) {
            noteFailure(max, &error);
            return false;
        }
        const qint64 value =
            max.next() && !max.value(0).isNull() ? max.value(0).toLongLong() : std::numeric_limits<qint64>::min();
        max.finish();
        newest = newestOfOwner.insert(ownerKey, value);
    }
    if ((key.period << shift) > *newest) {
        periodsRead.insert(key);
        return true;
    }
    // A vehicle's period is read for its facts without a driver only: a
    // fact with a driver is looked up among the driver's rows.
    QSqlQuery *q = nullptr;
    if (human && !sparse)
        q = &get(selectHumanPeriod, "SELECT event_id, unit_id, event_time, event_type, event_data FROM events WHERE "
                                    "human_id = :owner AND event_time >= :first AND event_time < :end AND "
                                    "event_type NOT IN (8, 9, 10, 12, 13, 14, 15, 102)");
    else if (human)
        q = &get(selectHumanSparsePeriod, "SELECT event_id, unit_id, event_time, event_type, event_data FROM events "
                                          "WHERE human_id = :owner AND event_time >= :first AND event_time < :end "
                                          "AND event_type IN (8, 9, 10, 12, 13, 14, 15, 102)");
    else if (!sparse)
        q = &get(selectUnitPeriod, "SELECT event_id, unit_id, event_time, event_type, event_data FROM events WHERE "
                                   "unit_id = :owner AND human_id = -1 AND event_time >= :first AND event_time < "
                                   ":end AND event_type NOT IN (8, 9, 10, 12, 13, 14, 15, 102)");
    else
        q = &get(selectUnitSparsePeriod, "SELECT event_id, unit_id, event_time, event_type, event_data FROM events "
                                         "WHERE unit_id = :owner AND human_id = -1 AND event_time >= :first AND "
                                         "event_time < :end AND event_type IN (8, 9, 10, 12, 13, 14, 15, 102)");
    q->bindValue(QStringLiteral(":owner"), owner);
    q->bindValue(QStringLiteral(":first"), key.period << shift);
    q->bindValue(QStringLiteral(":end"), (key.period + 1) << shift);
    if (!q->exec()) {
        noteFailure(*q, &error);
        return false;
    }
    while (q->next()) {
        const int id = q->value(0).toInt();
        if (rowById.contains(id))
            continue; // read already with the other owner
        QByteArray data = q->value(4).toByteArray();
        if (data.isNull())
            data = QByteArray("");
        addRow({id, human ? owner : -1, q->value(1).toInt(), q->value(2).toInt(), q->value(3).toInt(), data, QString(),
                false, false});
    }
    q->finish();
    periodsRead.insert(key);
    return true;
}

void EventWriter::setBatched(bool batched)
{
    // SQLite's own statements cost no round trip: they stay as they are.
    d->batched = batched && !d->nativeDb();
}

bool EventWriter::flush()
{
    if (!d->batched)
        return !hasError();
    if (hasError()) {
        d->forgetRows();
        return false;
    }
    QList<qsizetype> held;
    held.reserve(d->heldBack);
    for (qsizetype i = 0; i < d->rows.size(); ++i)
        if (d->rows[i].heldBack && !d->rows[i].dead)
            held.append(i);
    // MariaDB: the INSERT run once for many rows (the server's bulk
    // statements), when the server has them.
    MYSQL *my = held.isEmpty() ? nullptr : nativeMariaDb();
    if (my) {
        const int stored = d->bulkInsert(my, held);
        if (stored >= 0) {
            d->forgetRows();
            return stored == 1;
        }
    }
    // PostgreSQL: one COPY, in the transaction (which then holds the rows,
    // as after the INSERTs), when the connection is idle in it; the INSERTs
    // of Qt's driver cost the server more than the rows themselves.
    PGconn *pg = held.isEmpty() ? nullptr : nativePostgres();
    if (pg && PQtransactionStatus(pg) == PQTRANS_ACTIVE) {
        // Qt's driver reads a statement's last result only when the next one
        // comes: a statement of its own (not forward-only, read at once)
        // makes it do so.
        QSqlQuery settle(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
        settle.exec(QStringLiteral("SELECT 1"));
    }
    if (pg && PQtransactionStatus(pg) == PQTRANS_INTRANS) {
        CopyBuffer copy;
        for (const qsizetype i : std::as_const(held)) {
            const Statements::CachedRow &r = d->rows[i];
            copy.row(6);
            copy.integer(r.human);
            copy.integer(r.time);
            copy.integer(r.type);
            copy.bytes(r.data);
            copy.integer(r.unit);
            copy.text(r.caption);
        }
        const bool ok = copyIn(pg,
                               "COPY events(human_id,event_time,event_type,event_data,unit_id,event_caption) FROM "
                               "STDIN (FORMAT binary)",
                               copy.finished(), &d->error);
        d->forgetRows();
        return ok;
    }
    DbSettings *db = DbSettings::instance();
    const QSqlDatabase connection = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    auto statementOf = [](qsizetype n) {
        QString sql = QStringLiteral(
            "INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) VALUES ");
        for (qsizetype i = 0; i < n; ++i)
            sql += i ? QStringLiteral(",(?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?)");
        return sql;
    };
    for (qsizetype first = 0; first < held.size(); first += Statements::kRowsPerStatement) {
        const qsizetype n = std::min<qsizetype>(Statements::kRowsPerStatement, held.size() - first);
        QSqlQuery partial(connection);
        QSqlQuery *q = &partial;
        if (n == Statements::kRowsPerStatement) {
            if (!d->insertMany) {
                d->insertMany.emplace(connection);
                d->insertMany->prepare(statementOf(n));
            }
            q = &*d->insertMany;
        } else {
            partial.prepare(statementOf(n));
        }
        for (qsizetype k = first; k < first + n; ++k) {
            const Statements::CachedRow &r = d->rows[held[k]];
            q->addBindValue(r.human);
            q->addBindValue(r.time);
            q->addBindValue(r.type);
            q->addBindValue(r.data);
            q->addBindValue(r.unit);
            q->addBindValue(db->sqlText(r.caption));
        }
        if (!q->exec()) {
            noteFailure(*q, &d->error);
            d->forgetRows();
            return false;
        }
        q->finish();
    }
    // The stored rows have keys of the database now: read again when needed.
    d->forgetRows();
    return true;
}

EventWriter::EventWriter() : d(std::make_unique<Statements>()), m_previous(s_current)
{
    s_current = this;
}

EventWriter::~EventWriter()
{
    if (s_current == this) {
        s_current = m_previous;
    } else {
        for (EventWriter *w = s_current; w; w = w->m_previous) {
            if (w->m_previous == this) {
                w->m_previous = m_previous;
                break;
            }
        }
    }
}

bool EventWriter::hasError() const
{
    return !d->error.isEmpty();
}

QString EventWriter::errorText() const
{
    return d->error;
}

void EventWriter::clearError()
{
    d->error.clear();
}

EventWriter *EventWriter::current()
{
    return s_current;
}

int EventWriter::findOrCreateHuman(const QString &cardnumber, const QString &fullname)
{
    const QString card = cardnumber.trimmed();
    const QString name = fullname.trimmed();
    if (card.isEmpty())
        return -1;
    const QString cardKey = cardNumberKey(card);
    if (d->batched) {
        if (const auto known = d->humanIds.constFind(cardKey); known != d->humanIds.constEnd())
            return *known;
    }
    const int id = findOrCreateHumanStored(card, cardKey, name);
    if (d->batched && id > 0)
        d->humanIds.insert(cardKey, id);
    return id;
}

int EventWriter::findOrCreateHumanStored(const QString &card, const QString &cardKey, const QString &name)
{
    DbSettings *db = DbSettings::instance();
    // Card numbers compare without case (cardNumberKey); a row stored without the
    // compared form (by an earlier version since the upgrade) by its number as it stands.
    QSqlQuery &select = Statements::get(d->selectHuman, "SELECT human_id FROM humans WHERE cardkey = :cardkey OR "
                                                        "(cardkey IS NULL AND cardnumber = :cardnumber)");
    select.bindValue(QStringLiteral(":cardkey"), db->sqlText(cardKey));
    select.bindValue(QStringLiteral(":cardnumber"), db->sqlText(card));
    int id = -1;
    const Lookup found = selectKey(select, &id, &d->error);
    if (found == Lookup::Found)
        return id;
    if (found == Lookup::Failed || name.isEmpty())
        return -1;
    // On PostgreSQL a refused statement would end the transaction: a driver
    // stored meanwhile by another writer makes the insert do nothing instead.
    QSqlQuery &insert = Statements::get(
        d->insertHuman, db->isPostgreSql() ? "INSERT INTO humans(fullname,cardnumber,cardkey,created) VALUES "
                                             "(:fullname,:cardnumber,:cardkey,:created) ON CONFLICT DO NOTHING "
                                             "RETURNING human_id"
                                           : "INSERT INTO humans(fullname,cardnumber,cardkey,created) "
                                             "VALUES (:fullname,:cardnumber,:cardkey,:created)");
    insert.bindValue(QStringLiteral(":fullname"), db->sqlText(name));
    insert.bindValue(QStringLiteral(":cardnumber"), db->sqlText(card));
    insert.bindValue(QStringLiteral(":cardkey"), db->sqlText(cardKey));
    insert.bindValue(QStringLiteral(":created"), nowSeconds());
    QString insertError;
    id = insertKey(insert, &insertError);
    if (id > 0) {
        linkPendingDriver(card, id);
        return id;
    }
    // Refused by the unique card number: another writer stored the driver
    // meanwhile. Its row is the driver.
    if (selectKey(select, &id, &d->error) == Lookup::Found)
        return id;
    if (d->error.isEmpty())
        d->error = insertError;
    return -1;
}

void EventWriter::linkPendingDriver(const QString &cardnumber, int human_id)
{
    if (!d->hasPendingTable())
        return;
    DbSettings *db = DbSettings::instance();
    struct Pending
    {
        qint64 unit;
        qint64 time;
        qint64 type;
        QByteArray data;
    };
    QList<Pending> pending;
    {
        QSqlQuery q(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT unit_id, event_time, event_type, event_data FROM pendingdrivers "
                                 "WHERE cardnumber = :cardnumber"));
        q.bindValue(QStringLiteral(":cardnumber"), db->sqlText(cardnumber));
        if (!q.exec()) {
            noteFailure(q, &d->error);
            return;
        }
        while (q.next())
            pending.append(
                {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toByteArray()});
    }
    if (pending.isEmpty())
        return;
    // The events are read and changed by the statements below.
    if (d->batched && !flush())
        return;
    for (const Pending &p : std::as_const(pending)) {
        // The event's row without a driver takes this one; with drivers
        // already (the other slot's card), this one gets a row of its own.
        QSqlQuery rows(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
        rows.setForwardOnly(true);
        rows.prepare(
            QStringLiteral("SELECT event_id, human_id, event_caption FROM events WHERE unit_id = :unit_id AND "
                           "event_time = :event_time AND event_type = :event_type AND event_data = :event_data"));
        rows.bindValue(QStringLiteral(":unit_id"), p.unit);
        rows.bindValue(QStringLiteral(":event_time"), p.time);
        rows.bindValue(QStringLiteral(":event_type"), p.type);
        rows.bindValue(QStringLiteral(":event_data"), bindableBytes(p.data));
        if (!rows.exec()) {
            noteFailure(rows, &d->error);
            return;
        }
        int withoutDriver = -1;
        bool stored = false;
        QString caption;
        while (rows.next()) {
            stored = true;
            caption = rows.value(2).toString();
            if (rows.value(1).toInt() == -1 && withoutDriver == -1)
                withoutDriver = rows.value(0).toInt();
        }
        rows.finish();
        if (withoutDriver != -1) {
            eventsChangedElsewhere();
            // Only while still without a driver: an import of the other
            // card's driver may have given it that one meanwhile (it holds
            // that driver's lock, not this one's); then this driver gets a
            // row of its own.
            QSqlQuery update(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
            update.prepare(
                QStringLiteral("UPDATE events SET human_id = :human_id WHERE event_id = :event_id AND human_id = -1"));
            update.bindValue(QStringLiteral(":human_id"), human_id);
            update.bindValue(QStringLiteral(":event_id"), withoutDriver);
            if (!update.exec()) {
                noteFailure(update, &d->error);
                return;
            }
            if (update.numRowsAffected() == 0)
                withoutDriver = -1;
        }
        if (withoutDriver == -1 && stored) {
            EventRecord copy;
            copy.human_id = human_id;
            copy.unit_id = qint32(p.unit);
            copy.event_time = qint32(p.time);
            copy.event_type = qint32(p.type);
            copy.event_data = p.data;
            copy.event_caption = caption;
            insertUniqueEvent(copy);
            if (hasError())
                return;
        }
    }
    QSqlQuery remove(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    remove.prepare(QStringLiteral("DELETE FROM pendingdrivers WHERE cardnumber = :cardnumber"));
    remove.bindValue(QStringLiteral(":cardnumber"), db->sqlText(cardnumber));
    if (!remove.exec())
        noteFailure(remove, &d->error);
}

void EventWriter::notePendingDriver(const QString &cardnumber, const EventRecord &record)
{
    const QString card = cardnumber.trimmed();
    if (card.isEmpty() || hasError() || !d->hasPendingTable())
        return;
    DbSettings *db = DbSettings::instance();
    const QByteArray data = bindableBytes(record.event_data);
    QSqlQuery &select =
        Statements::get(d->selectPending, "SELECT COUNT(*) FROM pendingdrivers WHERE cardnumber = :cardnumber AND "
                                          "unit_id = :unit_id AND event_time = :event_time AND "
                                          "event_type = :event_type AND event_data = :event_data");
    select.bindValue(QStringLiteral(":cardnumber"), db->sqlText(card));
    select.bindValue(QStringLiteral(":unit_id"), record.unit_id);
    select.bindValue(QStringLiteral(":event_time"), record.event_time);
    select.bindValue(QStringLiteral(":event_type"), record.event_type);
    select.bindValue(QStringLiteral(":event_data"), data);
    int count = 0;
    if (selectKey(select, &count, &d->error) == Lookup::Failed || count > 0)
        return;
    QSqlQuery &insert = Statements::get(
        d->insertPending, "INSERT INTO pendingdrivers(cardnumber,unit_id,event_time,event_type,"
                          "event_data) VALUES (:cardnumber,:unit_id,:event_time,:event_type,:event_data)");
    insert.bindValue(QStringLiteral(":cardnumber"), db->sqlText(card));
    insert.bindValue(QStringLiteral(":unit_id"), record.unit_id);
    insert.bindValue(QStringLiteral(":event_time"), record.event_time);
    insert.bindValue(QStringLiteral(":event_type"), record.event_type);
    insert.bindValue(QStringLiteral(":event_data"), data);
    if (!insert.exec())
        noteFailure(insert, &d->error);
    insert.finish();
}

int EventWriter::findOrCreateUnit(const QString &name, bool create)
{
    // A download writes the same registration into most of its facts: the
    // text as given finds it before its normal form is made again.
    if (d->batched) {
        if (const auto known = d->unitIdsByText.constFind(name); known != d->unitIdsByText.constEnd())
            return *known;
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return -1;
    // Registrations compare by their normal form (registrationKey).
    const QString key = registrationKey(trimmed);
    int id = -1;
    if (const auto known = d->unitIds.constFind(key); d->batched && known != d->unitIds.constEnd())
        id = *known;
    else
        id = findOrCreateUnitStored(trimmed, key, create);
    if (d->batched && id > 0) {
        d->unitIds.insert(key, id);
        d->unitIdsByText.insert(name, id);
    }
    return id;
}

int EventWriter::findOrCreateUnitStored(const QString &trimmed, const QString &key, bool create)
{
    DbSettings *db = DbSettings::instance();
    QSqlQuery &select = Statements::get(d->selectUnit, "SELECT unit_id FROM units WHERE namekey = :namekey OR "
                                                       "(namekey IS NULL AND name = :name)");
    select.bindValue(QStringLiteral(":namekey"), db->sqlText(key));
    select.bindValue(QStringLiteral(":name"), db->sqlText(trimmed));
    int id = -1;
    const Lookup found = selectKey(select, &id, &d->error);
    if (found == Lookup::Found)
        return id;
    if (found == Lookup::Failed || !create)
        return -1;
    QSqlQuery &insert = Statements::get(
        d->insertUnit, db->isPostgreSql() ? "INSERT INTO units(name,namekey,created) VALUES (:name,:namekey,:created) "
                                            "ON CONFLICT DO NOTHING RETURNING unit_id"
                                          : "INSERT INTO units(name,namekey,created) VALUES (:name,:namekey,:created)");
    insert.bindValue(QStringLiteral(":name"), db->sqlText(trimmed));
    insert.bindValue(QStringLiteral(":namekey"), db->sqlText(key));
    insert.bindValue(QStringLiteral(":created"), nowSeconds());
    QString insertError;
    id = insertKey(insert, &insertError);
    if (id > 0)
        return id;
    // Refused by the unique name: another writer stored the vehicle meanwhile.
    if (selectKey(select, &id, &d->error) == Lookup::Found)
        return id;
    if (d->error.isEmpty())
        d->error = insertError;
    return -1;
}

void EventWriter::insertUniqueEvent(EventRecord &record)
{
    const QByteArray data = bindableBytes(record.event_data);
    if (d->nativeDb()) {
        insertUniqueEventNative(record, data);
        return;
    }
    if (d->batched) {
        record.event_id = -1;
        // A fact with a driver is among the driver's rows; one without, among
        // the vehicle's.
        const bool viaHuman = record.human_id != -1 || record.unit_id == -1;
        if (hasError() ||
            !d->readPeriod(viaHuman, viaHuman ? record.human_id : record.unit_id, record.event_time, record.event_type))
            return;
        for (qsizetype i = d->rowsAt.value({record.human_id, record.event_time, record.event_type}, -1); i != -1;
             i = d->rows[i].next) {
            const Statements::CachedRow &row = d->rows[i];
            if (!row.dead && row.unit == record.unit_id && row.data == data) {
                record.event_id = row.id;
                return;
            }
        }
        record.event_id = d->nextHeldBackId--;
        d->addRow({record.event_id, record.human_id, record.unit_id, record.event_time, record.event_type, data,
                   record.event_caption, true, false});
        return;
    }
    DbSettings *db = DbSettings::instance();
    QSqlQuery &select = Statements::get(d->selectEvent, "SELECT event_id FROM events WHERE event_time = :event_time "
                                                        "AND human_id = :human_id AND unit_id = :unit_id "
                                                        "AND event_type = :event_type AND event_data = :event_data");
    select.bindValue(QStringLiteral(":event_time"), record.event_time);
    select.bindValue(QStringLiteral(":human_id"), record.human_id);
    select.bindValue(QStringLiteral(":unit_id"), record.unit_id);
    select.bindValue(QStringLiteral(":event_type"), record.event_type);
    select.bindValue(QStringLiteral(":event_data"), data);
    const Lookup found = selectKey(select, &record.event_id, &d->error);
    if (found == Lookup::Found)
        return;
    if (found == Lookup::Failed) {
        record.event_id = -1;
        return;
    }
    QSqlQuery &insert = Statements::get(
        d->insertEvent,
        db->isPostgreSql()
            ? "INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption)VALUES "
              "(:human_id,:event_time,:event_type,:event_data,:unit_id,:event_caption) RETURNING event_id"
            : "INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption)VALUES "
              "(:human_id,:event_time,:event_type,:event_data,:unit_id,:event_caption)");
    insert.bindValue(QStringLiteral(":human_id"), record.human_id);
    insert.bindValue(QStringLiteral(":event_time"), record.event_time);
    insert.bindValue(QStringLiteral(":event_type"), record.event_type);
    insert.bindValue(QStringLiteral(":event_data"), data);
    insert.bindValue(QStringLiteral(":unit_id"), record.unit_id);
    insert.bindValue(QStringLiteral(":event_caption"), db->sqlText(record.event_caption));
    record.event_id = insertKey(insert, &d->error);
}

// The newest event_time of the events of one driver or vehicle; the smallest
// value when it has none; false after a failed statement.
bool EventWriter::newestStored(bool human, int id, qint64 *newest)
{
    QHash<int, qint64> &known = human ? d->humanNewest : d->unitNewest;
    if (const auto it = known.constFind(id); it != known.constEnd()) {
        *newest = *it;
        return true;
    }
    NativeStatement *q =
        human ? d->nativeGet(d->nativeHumanNewest, "SELECT MAX(event_time) FROM events WHERE human_id = ?")
              : d->nativeGet(d->nativeUnitNewest, "SELECT MAX(event_time) FROM events WHERE unit_id = ?");
    if (!q)
        return false;
    q->bind(1, id);
    const int rc = q->step(&d->error);
    const bool ok = rc == SQLITE_ROW;
    *newest = ok && !q->columnNull(0) ? q->columnInt64(0) : std::numeric_limits<qint64>::min();
    q->reset();
    if (ok)
        known.insert(id, *newest);
    return ok;
}

void EventWriter::eventsChangedElsewhere()
{
    if (d->batched)
        flush();
    d->skipLookups = false;
    d->written.clear();
    d->humanNewest.clear();
    d->unitNewest.clear();
}

bool EventWriter::deleteEvent(int eventId)
{
    if (d->batched) {
        if (hasError())
            return false;
        const auto it = d->rowById.constFind(eventId);
        const bool heldBack = it != d->rowById.constEnd() && d->rows[*it].heldBack;
        if (it != d->rowById.constEnd()) {
            if (heldBack)
                --d->heldBack;
            d->dropRow(*it);
        }
        if (heldBack)
            return true;
    } else {
        eventsChangedElsewhere();
    }
    QSqlQuery q(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (!q.prepare(QStringLiteral("DELETE FROM events WHERE event_id = :event_id"))) {
        noteFailure(q, &d->error);
        return false;
    }
    q.bindValue(QStringLiteral(":event_id"), eventId);
    if (!q.exec()) {
        noteFailure(q, &d->error);
        return false;
    }
    return true;
}

bool EventWriter::setEventUnit(int eventId, int unitId)
{
    if (d->batched) {
        if (hasError())
            return false;
        const auto it = d->rowById.constFind(eventId);
        bool heldBack = false;
        if (it != d->rowById.constEnd()) {
            Statements::CachedRow row = d->rows[*it];
            heldBack = row.heldBack;
            if (heldBack)
                --d->heldBack;
            d->dropRow(*it);
            row.unit = unitId;
            row.dead = false;
            d->addRow(std::move(row));
        }
        if (heldBack)
            return true;
    } else {
        eventsChangedElsewhere();
    }
    QSqlQuery q(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (!q.prepare(QStringLiteral("UPDATE events SET unit_id = :unit_id WHERE event_id = :event_id"))) {
        noteFailure(q, &d->error);
        return false;
    }
    q.bindValue(QStringLiteral(":unit_id"), unitId);
    q.bindValue(QStringLiteral(":event_id"), eventId);
    if (!q.exec()) {
        noteFailure(q, &d->error);
        return false;
    }
    return true;
}

void EventWriter::insertUniqueEventNative(EventRecord &record, const QByteArray &data)
{
    record.event_id = -1;
    // After the first few facts of a download, a fact newer than every stored
    // row of its driver or its vehicle needs no lookup (Statements::skipLookups).
    bool lookUp = true;
    if (d->skipLookups && ++d->lookups > 2) {
        qint64 newest = 0;
        if (!newestStored(true, record.human_id, &newest))
            return;
        bool beyond = record.event_time > newest;
        if (!beyond) {
            if (!newestStored(false, record.unit_id, &newest))
                return;
            beyond = record.event_time > newest;
        }
        if (beyond) {
            const auto it =
                d->written.constFind({record.event_time, record.human_id, record.unit_id, record.event_type, data});
            if (it != d->written.constEnd()) {
                record.event_id = *it;
                return;
            }
            lookUp = false;
        }
    }
    if (lookUp && !lookUpNative(record, data))
        return;
    if (record.event_id > 0)
        return;
    NativeStatement *insert = d->nativeGet(
        d->nativeInsertEvent,
        "INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption)VALUES (?,?,?,?,?,?)");
    if (!insert)
        return;
    insert->bind(1, record.human_id);
    insert->bind(2, record.event_time);
    insert->bind(3, record.event_type);
    insert->bind(4, data);
    insert->bind(5, record.unit_id);
    insert->bind(6, record.event_caption);
    const int done = insert->step(&d->error);
    const qint64 id = done == SQLITE_DONE ? insert->lastInsertRowId() : -1;
    insert->reset();
    if (done != SQLITE_DONE)
        return;
    if (id <= 0 || id > std::numeric_limits<int>::max()) {
        if (d->error.isEmpty())
            d->error = QStringLiteral("не получен ключ новой записи");
        return;
    }
    record.event_id = int(id);
    // Kept only where a later lookup of the same fact would be skipped: beyond
    // the newest stored time of its driver or vehicle as known now (a newest
    // time asked later counts this row already).
    auto beyondKnown = [&](const QHash<int, qint64> &newest, int owner) {
        const auto it = newest.constFind(owner);
        return it != newest.constEnd() && record.event_time > *it;
    };
    if (d->skipLookups &&
        (!lookUp || beyondKnown(d->humanNewest, record.human_id) || beyondKnown(d->unitNewest, record.unit_id)))
        d->written.insert({record.event_time, record.human_id, record.unit_id, record.event_type, data},
                          record.event_id);
}

// The duplicate lookup: sets record.event_id to the stored row, if any; false
// after a failed statement.
bool EventWriter::lookUpNative(EventRecord &record, const QByteArray &data)
{
    NativeStatement *select =
        d->nativeGet(d->nativeSelectEvent, "SELECT event_id FROM events WHERE event_time = ? AND human_id = ? AND "
                                           "unit_id = ? AND event_type = ? AND event_data = ?");
    if (!select)
        return false;
    select->bind(1, record.event_time);
    select->bind(2, record.human_id);
    select->bind(3, record.unit_id);
    select->bind(4, record.event_type);
    select->bind(5, data);
    const int found = select->step(&d->error);
    if (found == SQLITE_ROW)
        record.event_id = select->columnInt(0);
    select->reset();
    return found == SQLITE_ROW || found == SQLITE_DONE;
}

bool EventWriter::driverRowsAt(int humanId, qint32 time, int type, QList<StoredEventRow> *rows, int unitId)
{
    rows->clear();
    if (hasError())
        return false;
    const bool ofVehicle = humanId == -1;
    if (d->batched) {
        // Looked up where insertUniqueEvent looks a fact up: facts without a
        // driver are read with their vehicle's.
        const bool viaHuman = !ofVehicle || unitId == -1;
        if (!d->readPeriod(viaHuman, viaHuman ? humanId : unitId, time, type))
            return false;
        for (qsizetype i = d->rowsAt.value({humanId, time, type}, -1); i != -1; i = d->rows[i].next) {
            const Statements::CachedRow &row = d->rows[i];
            if (!row.dead && (!ofVehicle || row.unit == unitId))
                rows->append({row.id, row.unit, row.data});
        }
        return true;
    }
    if (d->nativeDb()) {
        NativeStatement *q = d->nativeGet(d->nativeDriverRows, "SELECT event_id, unit_id, event_data FROM events "
                                                               "WHERE human_id = ? AND event_time = ? AND "
                                                               "event_type = ?");
        if (!q)
            return false;
        q->bind(1, humanId);
        q->bind(2, time);
        q->bind(3, type);
        int rc = q->step(&d->error);
        while (rc == SQLITE_ROW) {
            if (!ofVehicle || q->columnInt(1) == unitId) {
                const auto *bytes = static_cast<const char *>(q->columnBlob(2));
                rows->append({q->columnInt(0), q->columnInt(1), QByteArray(bytes ? bytes : "", q->columnBytes(2))});
            }
            rc = q->step(&d->error);
        }
        q->reset();
        return rc == SQLITE_DONE;
    }
    QSqlQuery &q = Statements::get(d->selectDriverRows, "SELECT event_id, unit_id, event_data FROM events WHERE "
                                                        "human_id = :human_id AND event_time = :event_time AND "
                                                        "event_type = :event_type");
    q.bindValue(QStringLiteral(":human_id"), humanId);
    q.bindValue(QStringLiteral(":event_time"), time);
    q.bindValue(QStringLiteral(":event_type"), type);
    if (!q.exec()) {
        noteFailure(q, &d->error);
        return false;
    }
    while (q.next())
        if (!ofVehicle || q.value(1).toInt() == unitId)
            rows->append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toByteArray()});
    q.finish();
    return true;
}

namespace {

// Calls f with the current writer, or with a writer of its own for this one
// call when there is none.
template <typename F> auto withWriter(F f)
{
    if (EventWriter *w = EventWriter::current())
        return f(*w);
    EventWriter once;
    return f(once);
}

} // namespace

int findOrCreateHuman(const QString &cardnumber, const QString &fullname)
{
    return withWriter([&](EventWriter &w) { return w.findOrCreateHuman(cardnumber, fullname); });
}

int findOrCreateUnit(const QString &name)
{
    return withWriter([&](EventWriter &w) { return w.findOrCreateUnit(name); });
}

void insertUniqueEvent(EventRecord &record)
{
    withWriter([&](EventWriter &w) { w.insertUniqueEvent(record); });
}

QString humanDisplayName(int human_id)
{
    if (human_id == -1)
        return QString();
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT fullname, cardnumber FROM humans WHERE human_id = :human_id "));
    q.bindValue(QStringLiteral(":human_id"), human_id);
    if (q.exec() && q.next())
        return q.value(0).toString() + QStringLiteral(" (") + q.value(1).toString() + QLatin1Char(')');
    return QString();
}

QString unitName(int unit_id)
{
    if (unit_id == -1)
        return QString();
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT name FROM units WHERE unit_id = :unit_id "));
    q.bindValue(QStringLiteral(":unit_id"), unit_id);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QString();
}

QString shownEventCaption(const QString &stored)
{
    // Captions an earlier version stored, in the words of the current one.
    static const QHash<QString, QString> renamed{
        {QStringLiteral("Ввод недействительной карточки"), QStringLiteral("Ввод недействительной карты")},
        {QStringLiteral("Несовместимость карточек"), QStringLiteral("Несовместимость карт")},
        {QStringLiteral("Управление без соответствующей карточки"),
         QStringLiteral("Вождение без соответствующей карты")},
        {QStringLiteral("Ввод карточки в процессе управления"), QStringLiteral("Ввод карты во время вождения")},
        {QStringLiteral("Последний сеанс использования карточки завершен неправильно"),
         QStringLiteral("Последний сеанс использования карты завершён неправильно")},
        {QStringLiteral("Сбой в аутентификации карточки тахографа"),
         QStringLiteral("Сбой в аутентификации карты тахографа")},
        {QStringLiteral("Нарушение целостности при вводе данных на карточку"),
         QStringLiteral("Нарушение целостности при вводе данных на карту")},
        {QStringLiteral("Датчик: нарушение целостности сохраненных данных"),
         QStringLiteral("Датчик: нарушение целостности сохранённых данных")},
        {QStringLiteral("Место (GNSS)"), QStringLiteral("Место (ГНСС)")},
    };
    return renamed.value(stored, stored);
}

QString eventFaultCaption(int code, int generation)
{
    // EventFaultType (Regulation (EU) 2016/799, Annex IC, Appendix 1,
    // 2.70): 0x0_ general events, 0x1_ vehicle unit security breach
    // attempts, 0x2_ motion sensor security breach attempts, 0x3_ recording
    // equipment faults, 0x4_ card faults, 0x80 to 0xFF manufacturer specific.
    // Each generation adds codes to those of the one before and changes
    // none; a code gets its caption from the generation that defines it,
    // when the generation that recorded it is that one or a later one.
    struct Entry
    {
        quint8 code;
        quint8 generation; // 1, 2 (Gen2 version 1) or 3 (version 2)
        const char *text;
    };
    static const Entry entries[] = {
        {0x00, 1, "Дополнительно не уточняется"},
        {0x01, 1, "Ввод недействительной карты"},
        {0x02, 1, "Несовместимость карт"},
        {0x03, 1, "Нестыковка времени"},
        {0x04, 1, "Вождение без соответствующей карты"},
        {0x05, 1, "Ввод карты во время вождения"},
        {0x06, 1, "Последний сеанс использования карты завершён неправильно"},
        {0x07, 1, "Превышение скорости"},
        {0x08, 1, "Прекращение электропитания"},
        {0x09, 1, "Ошибка данных о движении"},
        {0x0A, 1, "Несовпадение данных скорости из нескольких источников"},
        {0x0B, 2, "Конфликт времени (ГНСС и внутренние часы БУ)"},
        {0x0C, 2, "Ошибка связи с оборудованием дистанционной связи"},
        {0x0D, 2, "Отсутствие информации о местоположении от приёмника ГНСС"},
        {0x0E, 2, "Ошибка связи с внешним оборудованием ГНСС"},
        {0x0F, 3, "Аномалия ГНСС"},
        {0x10, 1, "Попытка нарушения защиты бортового устройства"},
        {0x11, 1, "Сбой в аутентификации датчика движения"},
        {0x12, 1, "Сбой в аутентификации карты тахографа"},
        {0x13, 1, "Несанкционированная замена датчика движения"},
        {0x14, 1, "Нарушение целостности при вводе данных на карту"},
        {0x15, 1, "Нарушение целостности данных пользователя"},
        {0x16, 1, "Внутренняя ошибка при передаче данных"},
        {0x17, 1, "Несанкционированное вскрытие корпуса"},
        {0x18, 1, "Нарушение целостности аппаратного оборудования"},
        {0x19, 2, "Обнаружено вмешательство в ГНСС"},
        {0x1A, 2, "Сбой в аутентификации внешнего оборудования ГНСС"},
        {0x1B, 2, "Истёк срок действия сертификата внешнего оборудования ГНСС"},
        {0x1C, 3, "Несоответствие данных о движении и записанных данных о деятельности водителя"},
        // Russian units with a navigation and cryptographic module (НКМ).
        {0x1F, 1, "Ошибка НКМ"},
        {0x20, 1, "Датчик: попытка нарушения защиты"},
        {0x21, 1, "Датчик: сбой в аутентификации"},
        {0x22, 1, "Датчик: нарушение целостности сохранённых данных"},
        {0x23, 1, "Датчик: внутренняя ошибка при передаче данных"},
        {0x24, 1, "Датчик: несанкционированное вскрытие корпуса"},
        {0x25, 1, "Датчик: нарушение целостности аппаратного оборудования"},
        {0x30, 1, "Неисправность контрольного устройства"},
        {0x31, 1, "Внутренняя неисправность БУ"},
        {0x32, 1, "Неисправность принтера"},
        {0x33, 1, "Неисправность дисплея"},
        {0x34, 1, "Ошибка при загрузке"},
        {0x35, 1, "Неисправность датчика"},
        {0x36, 2, "Неисправность внутреннего приёмника ГНСС"},
        {0x37, 2, "Неисправность внешнего оборудования ГНСС"},
        {0x38, 2, "Неисправность оборудования дистанционной связи"},
        {0x39, 2, "Неисправность интерфейса ИТС"},
        {0x3A, 3, "Неисправность внутреннего датчика"},
        {0x3F, 1, "Ошибка НКМ"},
        {0x40, 1, "Ошибка карты"},
        {0x41, 1, "Ошибка карты"},
    };
    if (code >= 0x80 && code <= 0xFF)
        return QStringLiteral("Код изготовителя 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    for (const Entry &e : entries) {
        if (e.code == code && e.generation <= generation)
            return QString::fromUtf8(e.text);
    }
    return QStringLiteral("Недокументированная ошибка");
}

QByteArray eventDataText(std::initializer_list<qint64> fields)
{
    QByteArray out;
    bool first = true;
    for (qint64 v : fields) {
        if (!first)
            out += ' ';
        out += QByteArray::number(v);
        first = false;
    }
    return out;
}

QList<qint64> parseEventData(const QByteArray &data)
{
    QList<qint64> out;
    if (data.isEmpty())
        return out;
    const QList<QByteArray> parts = data.split(' ');
    out.reserve(parts.size());
    for (const QByteArray &p : parts) {
        bool ok = false;
        const qint64 v = p.toLongLong(&ok, 10);
        out.append(ok ? v : 0);
    }
    return out;
}

int activityEventType(int activity)
{
    return (activity & 3) + ActivityRest;
}

QString activityCaption(int eventType, int slot)
{
    QString base;
    switch (eventType) {
    case ActivityRest:
        base = QStringLiteral("Отдых");
        break;
    case ActivityAvailability:
        base = QStringLiteral("Готовность");
        break;
    case ActivityWork:
        base = QStringLiteral("Работа");
        break;
    case ActivityDriving:
        base = QStringLiteral("Вождение");
        break;
    default:
        return QString();
    }
    return base + (slot == 0 ? QStringLiteral(" (1)") : QStringLiteral(" (2)"));
}

QString cardInsertWithdrawCaption(CardSlotCaption kind, int slot)
{
    switch (kind) {
    case CardSlotCaption::Insertion:
        return QStringLiteral("Вставка карты %1").arg(slot + 1);
    case CardSlotCaption::Withdrawal:
        return QStringLiteral("Извлечение карты %1").arg(slot + 1);
    case CardSlotCaption::InsertionWithdrawal:
        break;
    }
    return QStringLiteral("Вставка/Извлечение карты %1").arg(slot + 1);
}

QString fixedEventCaption(int eventType)
{
    switch (eventType) {
    case VuDailyRecord:
        return QStringLiteral("Суточная активность автомобиля");
    case DetailedSpeed:
        return QStringLiteral("Скоростной режим");
    case Calibration:
        return QStringLiteral("Калибровка");
    case CardDailyRecord:
        return QStringLiteral("Суточная активность карты");
    case VehicleUsed:
        return QStringLiteral("Использование автомобиля");
    default:
        return QString();
    }
}

QString factEventCaption(int eventType, const QList<qint64> &fields)
{
    const qint64 first = fields.isEmpty() ? -1 : fields.first();
    switch (eventType) {
    case GnssPlace:
        return QStringLiteral("Место (ГНСС)");
    case BorderCrossing:
        return QStringLiteral("Пересечение границы");
    case LoadUnload:
        if (first == 1)
            return QStringLiteral("Погрузка");
        if (first == 2)
            return QStringLiteral("Разгрузка");
        return QStringLiteral("Погрузка/разгрузка");
    case LoadTypeEntry:
        return QStringLiteral("Тип груза");
    case VehicleUnitUsed:
        return QStringLiteral("Бортовое устройство");
    case SpecificCondition:
        switch (first) {
        case 1:
            return QStringLiteral("Особые условия: вне сферы действия (начало)");
        case 2:
            return QStringLiteral("Особые условия: вне сферы действия (конец)");
        case 3:
            return QStringLiteral("Особые условия: паром/поезд (начало)");
        case 4:
            return QStringLiteral("Особые условия: паром/поезд (конец)");
        default:
            return QStringLiteral("Особые условия");
        }
    case WorkPeriodPlace:
        // EntryTypeDailyWorkPeriod: even values begin, odd values end.
        return (first >= 0 && first % 2 == 1) ? QStringLiteral("Место окончания смены")
                                              : QStringLiteral("Место начала смены");
    default:
        return QString();
    }
}
