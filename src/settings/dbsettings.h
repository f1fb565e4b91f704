#pragma once

// The six database settings kept in "options.ini" and the one default
// database connection of the process.
//
// File format: one "key=value" line per setting, each ended by a single line
// feed, in the order type, username, password, addr, dbname, options, port.
// The key is plain UTF-8; the value is the setting's UTF-8 text in standard
// Base64. Only the settings of the chosen engine are written: for SQLite
// type, dbname and options; for a server all seven.
// The file is created readable and writable by its owner only. Nothing here
// writes the password to a log or a message.

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlError;
class QSqlQuery;

class DbSettings
{
public:
    // The process-wide object; created and loaded from "options.ini" in the
    // working directory on the first call.
    static DbSettings *instance();
    // Destroys the process-wide object (closing its connection); the next
    // instance() creates and loads a fresh one.
    static void destroyInstance();

    // A settings object bound to another file, for tools and tests. Only one
    // object at a time should hold the default connection.
    explicit DbSettings(const QString &filePath = QStringLiteral("options.ini"));
    ~DbSettings();
    DbSettings(const DbSettings &) = delete;
    DbSettings &operator=(const DbSettings &) = delete;

    QString filePath() const { return m_filePath; }

    // Reads the file; a missing or unreadable file leaves the settings as they
    // are, a readable one sets all seven (empty where it has no line).
    // Malformed lines and unknown keys are skipped.
    void load();
    // Writes the file and makes it owner-only (0600), also when it existed
    // with other permissions; failures are silent.
    void save() const;

    QString type() const { return m_type; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString addr() const { return m_addr; }
    QString dbname() const { return m_dbname; }
    QString options() const { return m_options; }
    // The server's TCP port as typed; empty for the driver's default.
    QString port() const { return m_port; }
    void setType(const QString &v) { m_type = v; }
    void setUsername(const QString &v) { m_username = v; }
    void setPassword(const QString &v) { m_password = v; }
    void setAddr(const QString &v) { m_addr = v; }
    void setDbname(const QString &v) { m_dbname = v; }
    void setOptions(const QString &v) { m_options = v; }
    void setPort(const QString &v) { m_port = v; }
    // Download periods of the "Сводка" tab and `drovana-cli due`, in days:
    // keys "driverdue" and "vehicledue" after the six above, written only
    // when they differ from the defaults 28 and 90. Values below 1 read as
    // the default.
    int driverDueDays() const { return m_driverDueDays; }
    int vehicleDueDays() const { return m_vehicleDueDays; }
    void setDriverDueDays(int days) { m_driverDueDays = days >= 1 ? days : 28; }
    void setVehicleDueDays(int days) { m_vehicleDueDays = days >= 1 ? days : 90; }
    // The company named in letters to drivers: keys "company" and
    // "companyaddress", written only when not empty.
    QString companyName() const { return m_companyName; }
    QString companyAddress() const { return m_companyAddress; }
    void setCompanyName(const QString &v) { m_companyName = v; }
    void setCompanyAddress(const QString &v) { m_companyAddress = v; }
    // Working time of mobile workers (Directive 2002/15/EC) in the driving
    // and rest check: keys "wtdperiod" (the reference period of the average
    // weekly working time: "4m" four calendar months, the default, "6m"; "1m"
    // "2m" "3m" also; or "17w", a rolling period of that many fixed weeks, 1
    // to 26) and "wtdnight" (the night period, "HH:MM-HH:MM" UTC, at least
    // 4 h between 00:00 and 07:00; default "00:00-04:00"). Written only when
    // set; an empty text is the default. The check reads them through
    // workingTimeOptions() (src/reports/compliancereport.h).
    QString workingTimePeriod() const { return m_wtdPeriod; }
    QString nightPeriod() const { return m_wtdNight; }
    void setWorkingTimePeriod(const QString &v) { m_wtdPeriod = v.trimmed(); }
    void setNightPeriod(const QString &v) { m_wtdNight = v.trimmed(); }
    // The folders the window's file dialogs open in, remembered across
    // restarts: keys "importfolder" (where downloads were last imported
    // from) and "savefolder" (where reports and copies of downloads were
    // last saved), written only when set.
    QString importFolder() const { return m_importFolder; }
    QString saveFolder() const { return m_saveFolder; }
    void setImportFolder(const QString &v) { m_importFolder = v; }
    void setSaveFolder(const QString &v) { m_saveFolder = v; }
    // All seven at once for the SQLite file at path: type "QSQLITE", dbname
    // path, the others empty. Like the setters, nothing is written to the file.
    void setSqlite(const QString &path);

    // (Re)opens the default connection from the current settings. A missing
    // SQLite file is created owner-only (0600) and empty. On failure
    // the error text is kept for lastErrorText() and no connection remains;
    // connectFailureText() says it in Russian.
    bool connect();
    // After a failed connect(): what failed and what to check (address,
    // port, user and password, whether the server runs), in Russian, with the
    // driver's text on the lines below. Empty after a successful one.
    QString connectFailureText() const { return m_connectFailureText; }

    // The host and TCP port to connect to: `addr` may carry the port itself
    // ("db.local:3307", "[::1]:5432"); `port` is the port field. Port 0 is the
    // driver's default. False with a Russian reason in *error for a port that
    // is not a number from 1 to 65535, or two different ports.
    static bool hostAndPort(const QString &addr, const QString &port, QString *host, int *portNumber, QString *error);
    // Closes and unregisters the default connection, if there is one.
    void close();
    bool isConnected() const;
    // The default connection (invalid when there is none).
    QSqlDatabase database() const;

    // Transaction helpers on the default connection; without one they do
    // nothing. The results tell whether the driver accepted the call.
    //
    // beginTransaction() takes the database's write lock at once, so that
    // concurrent writers (the window, drovana-cli runs) never both find a
    // driver or vehicle missing and create it twice: SQLite "BEGIN IMMEDIATE"
    // (waiting while another writer holds the database, up to
    // kWriteLockWaitSeconds), MySQL/MariaDB a named lock (GET_LOCK) held until
    // commit() or rollback(), SQL Server an application lock of the
    // transaction (sp_getapplock), PostgreSQL an advisory lock of the
    // transaction (pg_advisory_xact_lock).
    static constexpr int kWriteLockWaitSeconds = 300;
    bool beginTransaction();
    bool commit();
    bool rollback();

    // The transaction of one download (imports). On MySQL/MariaDB and
    // PostgreSQL it runs beside other imports: it takes the import side of
    // the write lock (shared by imports, refused while a beginTransaction()
    // holds it) and then a lock of each of lockKeys (the drivers, vehicles
    // and file whose rows the import reads and writes; see
    // src/store/ownerkeys.h), always in one order, so that imports never wait
    // for each other in a circle, and all before the first read, so that
    // what it reads is what the last holder of each lock committed. Other
    // engines: beginTransaction(). A lock not had within
    // kWriteLockWaitSeconds fails the call as a conflict
    // (transactionConflicted()).
    //
    // groupLocks: keys that imports take either shared with each other (true)
    // or alone (false); a key some import takes shared must be given here by
    // every import that takes it (on MySQL/MariaDB, whose named locks have no
    // shared mode, such a key is several named locks).
    bool beginImportTransaction(const QStringList &lockKeys, const QHash<QString, bool> &groupLocks = {});
    // Whether the open transaction may read and write the rows of key: it
    // holds the whole write lock, or that key's lock alone (true outside a
    // transaction).
    bool holdsLock(const QString &key) const;
    // Whether the open transaction holds the locks of its keys only (not the
    // whole write lock).
    bool locksKeysOnly() const { return m_keyLocks; }
    // A key the transaction needed and had not locked: kept for the next
    // attempt (missedLocks()); the transaction counts as in conflict.
    void noteMissedLock(const QString &key);
    QStringList missedLocks() const { return m_missedLocks; }
    // To be told of every failed statement of an import: notes whether it
    // failed for a conflict with another writer (a deadlock, a lock wait
    // timeout, a unique key that another transaction took meanwhile).
    void noteStatementError(const QSqlError &error);
    // Whether the transaction begun last failed for a conflict with another
    // writer: rolled back, it can be run again and succeed.
    bool transactionConflicted() const { return m_conflict; }

    // With a connection: the text of its last error, the database's own
    // reason (e.g. "database or disk is full") first, then the driver's;
    // without one: the full text of the last failed connect().
    QString lastErrorText() const;

    // After a failed statement: whether the connection to the server is gone
    // (the server stopped, the network is down), asked by a trivial query.
    // False without a connection and for SQLite.
    bool connectionLost() const;

    // The key generated by the INSERT that `query` has just executed. For
    // "QODBC" this asks "SELECT @@IDENTITY" (0 when it yields no row).
    int lastInsertId(QSqlQuery &query) const;

    // A text value to bind to a statement parameter on the default
    // connection. Normally the text itself. Through QODBC to a MySQL or
    // MariaDB server the text goes as its UTF-8 bytes instead: Qt's ODBC
    // driver passes the length of a bound text including its terminating
    // zero, and that driver stores the zero as part of the value. A null text
    // stays SQL NULL.
    QVariant sqlText(const QString &text) const;

    // Whether the connection is to a MySQL or MariaDB server (QMYSQL, or
    // QODBC to such a server); false for SQLite, PostgreSQL and SQL Server.
    bool isMySqlServer() const;
    // Whether the connection is to a PostgreSQL server (QPSQL).
    bool isPostgreSql() const { return m_type == QLatin1String("QPSQL"); }

    // The database name handed to the ODBC driver: `dbname` completed with
    // SERVER=, DRIVER={SQL SERVER} and DATABASE=... for whatever of these it
    // lacks, but only when `addr` is not empty. The DATABASE= part adds
    // ";Trusted_Connection=Yes" (Windows sign-in) only when neither a user
    // name nor a password is set: with them, the server checks those. A
    // port other than 0 goes into the SERVER= part written here as
    // "host,port" (SQL Server's form), or, when `dbname` names the server
    // itself, as ";PORT=port" unless it has a PORT= of its own.
    static QString odbcConnectionString(const QString &addr, const QString &dbname, const QString &username = QString(),
                                        const QString &password = QString(), int port = 0);

    // The connect-options string handed to the driver: for "QSQLITE" the
    // user's options plus a 5 s busy timeout (QSQLITE_BUSY_TIMEOUT=5000)
    // unless the options set one themselves; other drivers get `options`
    // unchanged.
    static QString effectiveConnectOptions(const QString &type, const QString &options);

private:
    QString m_filePath;
    QString m_type;
    QString m_username;
    QString m_password;
    QString m_addr;
    QString m_dbname;
    QString m_options;
    QString m_port;
    int m_driverDueDays = 28;
    int m_vehicleDueDays = 90;
    QString m_companyName;
    QString m_companyAddress;
    QString m_wtdPeriod;
    QString m_wtdNight;
    QString m_importFolder;
    QString m_saveFolder;
    QString m_lastErrorText;
    QString m_connectFailureText;
    bool m_hasConnection = false;
    bool m_textAsUtf8 = false;
    bool m_namedLockHeld = false;   // MySQL/MariaDB GET_LOCK of beginTransaction()
    bool m_keyLocks = false;        // the open transaction holds the locks of m_lockKeys only
    QSet<QString> m_lockKeys;       // of beginImportTransaction(), those taken alone
    QStringList m_missedLocks;      // noteMissedLock()
    bool m_conflict = false;        // transactionConflicted()
    QString m_transactionErrorText; // why beginTransaction() failed, when no statement says it
    void releaseNamedLock();
    bool lockMySqlImport(const QStringList &keys, const QHash<QString, bool> &groupLocks);
    QString describeConnectFailure(const QSqlError &error, const QString &host, int port) const;
};
