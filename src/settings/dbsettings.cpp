#include "dbsettings.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <QtEndian>

#include <algorithm>

namespace {

DbSettings *s_instance = nullptr;

// The key of the PostgreSQL advisory lock beginTransaction() takes (imports
// take it shared).
constexpr qint64 kPostgresWriteLock = 0x64726f76616e61; // "drovana"

// The import side of the write lock on MySQL/MariaDB, whose named locks have
// no shared mode: an import takes one of these, beginTransaction() takes all
// (after "drovana.write", the lock earlier versions take alone).
constexpr int kImportSlots = 16;

QString importSlotName(int slot)
{
    return QStringLiteral("drovana.write.%1").arg(slot);
}

// The lock of a key: 64 bits of its SHA-256, the same in every process. Two
// keys that share one only make their imports wait for each other.
quint64 lockNumber(const QString &key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<quint64>(digest.constData());
}

// Errors of a statement that lost to another writer, as the servers number
// them: MySQL/MariaDB deadlock, lock wait timeout, duplicate key, record
// changed since read, user-lock deadlock; PostgreSQL deadlock, lock timeout,
// serialization failure, unique violation.
bool conflictError(const QSqlError &error)
{
    static const QStringList codes{QStringLiteral("1213"),  QStringLiteral("1205"),  QStringLiteral("1062"),
                                   QStringLiteral("1020"),  QStringLiteral("3058"),  QStringLiteral("40P01"),
                                   QStringLiteral("55P03"), QStringLiteral("40001"), QStringLiteral("23505")};
    return codes.contains(error.nativeErrorCode().trimmed());
}

// One read returns at most this many bytes, up to and including a line feed.
constexpr qint64 kLineBufferSize = 1048576;

const char *const kKeys[] = {"type", "username", "password", "addr", "dbname", "options", "port"};

QString decodeValue(const QByteArray &encoded)
{
    // The default Base64 decoding is lenient: the line end and any other byte
    // outside the alphabet is skipped.
    QByteArray raw = QByteArray::fromBase64(encoded);
    const qsizetype zero = raw.indexOf('\0');
    if (zero >= 0)
        raw.truncate(zero);
    return QString::fromUtf8(raw);
}

} // namespace

DbSettings *DbSettings::instance()
{
    if (!s_instance) {
        s_instance = new DbSettings(QStringLiteral("options.ini"));
        s_instance->load();
    }
    return s_instance;
}

void DbSettings::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

DbSettings::DbSettings(const QString &filePath) : m_filePath(filePath) {}

DbSettings::~DbSettings()
{
    close();
    if (s_instance == this)
        s_instance = nullptr;
}

void DbSettings::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The file holds the settings: one that has no line for a setting (SQLite
    // writes none for the server's) leaves it empty.
    m_type.clear();
    m_username.clear();
    m_password.clear();
    m_addr.clear();
    m_dbname.clear();
    m_options.clear();
    m_port.clear();
    QByteArray buffer(kLineBufferSize, '\0');
    for (;;) {
        const qint64 n = file.readLine(buffer.data(), kLineBufferSize);
        if (n <= 0)
            break;
        const QByteArray line(buffer.constData(), n);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq));
        const QString value = decodeValue(line.mid(eq + 1));
        if (key == QLatin1String("type"))
            m_type = value;
        else if (key == QLatin1String("username"))
            m_username = value;
        else if (key == QLatin1String("password"))
            m_password = value;
        else if (key == QLatin1String("addr"))
            m_addr = value;
        else if (key == QLatin1String("dbname"))
            m_dbname = value;
        else if (key == QLatin1String("options"))
            m_options = value;
        else if (key == QLatin1String("port"))
            m_port = value;
        else if (key == QLatin1String("driverdue"))
            setDriverDueDays(value.toInt());
        else if (key == QLatin1String("vehicledue"))
            setVehicleDueDays(value.toInt());
        else if (key == QLatin1String("company"))
            m_companyName = value;
        else if (key == QLatin1String("companyaddress"))
            m_companyAddress = value;
        else if (key == QLatin1String("wtdperiod"))
            setWorkingTimePeriod(value);
        else if (key == QLatin1String("wtdnight"))
            setNightPeriod(value);
        else if (key == QLatin1String("importfolder"))
            m_importFolder = value;
        else if (key == QLatin1String("savefolder"))
            m_saveFolder = value;
    }
    file.close();
}

void DbSettings::save() const
{
    QFile file(m_filePath);
    // The file is readable and writable by its owner only: it holds the
    // password, which Base64 does not hide. An existing file is made so too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString values[] = {m_type, m_username, m_password, m_addr, m_dbname, m_options, m_port};
    // A SQLite file needs no server, user or password: whatever the fields of
    // another engine still hold is not written (the password would be
    // readable in the file).
    const bool sqlite = m_type == QLatin1String("QSQLITE");
    QByteArray out;
    for (int i = 0; i < 7; ++i) {
        if (sqlite && i != 0 && i != 4 && i != 5)
            continue;
        out += kKeys[i];
        out += '=';
        out += values[i].toUtf8().toBase64();
        out += '\n';
    }
    if (m_driverDueDays != 28)
        out += "driverdue=" + QByteArray::number(m_driverDueDays).toBase64() + '\n';
    if (m_vehicleDueDays != 90)
        out += "vehicledue=" + QByteArray::number(m_vehicleDueDays).toBase64() + '\n';
    if (!m_companyName.isEmpty())
        out += "company=" + m_companyName.toUtf8().toBase64() + '\n';
    if (!m_companyAddress.isEmpty())
        out += "companyaddress=" + m_companyAddress.toUtf8().toBase64() + '\n';
    if (!m_wtdPeriod.isEmpty())
        out += "wtdperiod=" + m_wtdPeriod.toUtf8().toBase64() + '\n';
    if (!m_wtdNight.isEmpty())
        out += "wtdnight=" + m_wtdNight.toUtf8().toBase64() + '\n';
    if (!m_importFolder.isEmpty())
        out += "importfolder=" + m_importFolder.toUtf8().toBase64() + '\n';
    if (!m_saveFolder.isEmpty())
        out += "savefolder=" + m_saveFolder.toUtf8().toBase64() + '\n';
    file.write(out);
    file.close();
}

void DbSettings::setSqlite(const QString &path)
{
    m_type = QStringLiteral("QSQLITE");
    m_username.clear();
    m_password.clear();
    m_addr.clear();
    m_dbname = path;
    m_options.clear();
    m_port.clear();
}

bool DbSettings::connect()
{
    close();
    // A new SQLite file holds names and card numbers: the driver would create
    // it with the process's default permissions; it is made owner-only first.
    if (m_type == QLatin1String("QSQLITE") && !m_dbname.isEmpty() && m_dbname != QLatin1String(":memory:") &&
        !m_dbname.startsWith(QLatin1String("file:")) && !QFile::exists(m_dbname)) {
        QFile created(m_dbname);
        if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            created.close();
    }
    m_connectFailureText.clear();
    QString host = m_addr;
    int port = 0;
    if (m_type != QLatin1String("QSQLITE")) {
        QString why;
        if (!hostAndPort(m_addr, m_port, &host, &port, &why)) {
            m_lastErrorText = why;
            m_connectFailureText = why;
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_type);
    m_hasConnection = true;
    db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    if (m_type == QLatin1String("QODBC"))
        db.setDatabaseName(odbcConnectionString(host, m_dbname, m_username, m_password, port));
    else
        db.setDatabaseName(m_dbname);
    db.setUserName(m_username);
    db.setPassword(m_password);
    db.setConnectOptions(effectiveConnectOptions(m_type, m_options));
    if (db.open()) {
        m_lastErrorText.clear();
        if (m_type == QLatin1String("QSQLITE")) {
            // Reads through a memory map of the file rather than a read call
            // per page into the connection's own 2 MB page cache: a year of a
            // fleet's rows spans far more pages than that (check --all of 200
            // drivers on 5 M events: 6.3 s -> 4.1 s, the due dates 7.1 s ->
            // 2.1 s). Writes, the journal and their syncs are as before;
            // SQLite caps the size at its own limit.
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA mmap_size = 2147418112"));
        }
        if (m_type == QLatin1String("QODBC")) {
            // SQL Server and MySQL/MariaDB both answer @@VERSION; only the
            // latter two with a bare "x.y.z..." version number.
            QSqlQuery probe(db);
            static const QRegularExpression mysqlVersion(QStringLiteral("^\\d+\\.\\d+\\.\\d+"));
            m_textAsUtf8 = probe.exec(QStringLiteral("SELECT @@VERSION")) && probe.next() &&
                           mysqlVersion.match(probe.value(0).toString()).hasMatch();
        }
        return true;
    }
    m_lastErrorText = db.lastError().text();
    m_connectFailureText = describeConnectFailure(db.lastError(), host, port);
    db = QSqlDatabase();
    close();
    return false;
}

bool DbSettings::hostAndPort(const QString &addr, const QString &port, QString *host, int *portNumber, QString *error)
{
    *host = addr.trimmed();
    *portNumber = 0;
    auto parsePort = [&](const QString &text, int *out) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok, 10);
        if (!ok || n < 1 || n > 65535) {
            *error = QStringLiteral("Порт «%1» не годится: укажите число от 1 до 65535 или оставьте поле пустым "
                                    "(порт по умолчанию).")
                         .arg(text.trimmed());
            return false;
        }
        *out = n;
        return true;
    };
    int inAddr = 0;
    // "host:port" and "[v6 address]:port"; a bare IPv6 address has several
    // colons and no port.
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:\\[\\]]*):([^:]*)$"));
    const QRegularExpressionMatch m = withPort.match(*host);
    if (m.hasMatch()) {
        QString h = m.captured(1);
        if (h.startsWith(QLatin1Char('[')))
            h = h.mid(1, h.size() - 2);
        if (!parsePort(m.captured(2), &inAddr))
            return false;
        *host = h;
    } else if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']'))) {
        *host = host->mid(1, host->size() - 2);
    }
    int field = 0;
    if (!port.trimmed().isEmpty() && !parsePort(port, &field))
        return false;
    if (inAddr && field && inAddr != field) {
        *error = QStringLiteral("Адрес «%1» называет порт %2, а поле «Порт» — %3: оставьте один из них.")
                     .arg(addr.trimmed())
                     .arg(inAddr)
                     .arg(field);
        return false;
    }
    *portNumber = field ? field : inAddr;
    return true;
}

QString DbSettings::describeConnectFailure(const QSqlError &error, const QString &host, int port) const
{
    const QString driverText = error.text().trimmed();
    const QString code = error.nativeErrorCode();
    auto has = [&](const char *text) { return driverText.contains(QLatin1String(text), Qt::CaseInsensitive); };
    const QString server = (host.isEmpty() ? QStringLiteral("localhost") : host) +
                           (port > 0 ? QStringLiteral(":%1").arg(port) : QString());
    QString what;
    if (m_type == QLatin1String("QSQLITE")) {
        what = QStringLiteral("Не удалось открыть файл базы данных «%1». Проверьте путь к файлу и права доступа к "
                              "нему и к его папке.")
                   .arg(m_dbname);
    } else if (!QSqlDatabase::isDriverAvailable(m_type)) {
        what = QStringLiteral("Драйвер базы данных «%1» не установлен.").arg(m_type);
    } else if (code == QLatin1String("2005") || has("Unknown server host") || has("Unknown MySQL server host") ||
               has("could not translate host name") || has("Name or service not known")) {
        what = QStringLiteral("Сервер «%1» не найден. Проверьте адрес сервера базы данных.")
                   .arg(host.isEmpty() ? QStringLiteral("localhost") : host);
    } else if (code == QLatin1String("1045") || code == QLatin1String("18456") || has("Access denied") ||
               has("password authentication failed") || has("no password supplied") || has("Login failed") ||
               (has("role \"") && has("does not exist"))) {
        what = QStringLiteral("Сервер %1 не принял пользователя «%2» с этим паролем. Проверьте имя пользователя и "
                              "пароль.")
                   .arg(server, m_username);
    } else if (code == QLatin1String("1049") || has("Unknown database") ||
               (has("database \"") && has("does not exist")) || has("Cannot open database")) {
        what = QStringLiteral("На сервере %1 нет базы данных «%2». Проверьте имя базы данных.").arg(server, m_dbname);
    } else if (m_type == QLatin1String("QODBC") && (has("Data source name not found") || has("Can't open lib") ||
                                                    has("driver not found") || has("IM002"))) {
        what = QStringLiteral("Драйвер ODBC или источник данных не найден. Проверьте имя драйвера (DRIVER=...) или "
                              "источника данных в поле «Имя базы данных».");
    } else if (code == QLatin1String("2002") || code == QLatin1String("2003") || has("Can't connect") ||
               has("Connection refused") || has("could not connect") || has("timed out") || has("timeout")) {
        what = QStringLiteral("Сервер базы данных %1 не отвечает. Проверьте адрес и порт и запущен ли сервер.")
                   .arg(server);
    } else {
        what = QStringLiteral("Не удалось подключиться к базе данных на сервере %1. Проверьте адрес, порт, имя "
                              "пользователя и пароль и запущен ли сервер.")
                   .arg(server);
    }
    if (driverText.isEmpty())
        return what;
    return what + QStringLiteral("\n\nСообщение драйвера: ") + driverText;
}

void DbSettings::close()
{
    if (!m_hasConnection)
        return;
    QString name;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isOpen())
            db.close();
        name = db.connectionName();
    }
    if (name.isEmpty())
        name = QLatin1String(QSqlDatabase::defaultConnection);
    QSqlDatabase::removeDatabase(name);
    m_hasConnection = false;
    m_textAsUtf8 = false;
    m_namedLockHeld = false; // the server drops it with the connection
    m_transactionErrorText.clear();
}

bool DbSettings::isConnected() const
{
    return m_hasConnection && database().isOpen();
}

QSqlDatabase DbSettings::database() const
{
    if (!m_hasConnection)
        return QSqlDatabase();
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

namespace {

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the database.
bool sqliteBusy(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

QString errorText(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (database.isEmpty())
        return driver;
    if (driver.isEmpty())
        return database;
    return database + QStringLiteral(" (") + driver + QLatin1Char(')');
}

// Runs a statement on SQLite, again while another connection holds the
// database (up to the write-lock wait); a failure leaves the database's reason
// in *error.
bool execWhileBusy(const QSqlDatabase &db, const QString &statement, QString *error)
{
    QSqlQuery q(db);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (q.exec(statement))
            return true;
        if (!sqliteBusy(q.lastError()) || waited.elapsed() > DbSettings::kWriteLockWaitSeconds * 1000LL) {
            *error = errorText(q.lastError());
            return false;
        }
        QThread::msleep(20);
    }
}

} // namespace

bool DbSettings::isMySqlServer() const
{
    return m_type == QLatin1String("QMYSQL") || (m_type == QLatin1String("QODBC") && m_textAsUtf8);
}

void DbSettings::releaseNamedLock()
{
    m_keyLocks = false;
    if (!m_namedLockHeld)
        return;
    m_namedLockHeld = false;
    QSqlQuery q(database());
    q.exec(QStringLiteral("SELECT RELEASE_ALL_LOCKS()"));
}

namespace {

// Runs a GET_LOCK statement; false with the reason in *error when the lock
// was not had (*timedOut when the wait ran out).
bool getNamedLock(QSqlQuery &q, bool prepared, const QString &statement, QString *error, bool *timedOut)
{
    const bool ran = prepared ? q.exec() : q.exec(statement);
    if (ran && q.next() && q.value(0).toInt() == 1) {
        q.finish();
        return true;
    }
    *timedOut = ran && q.lastError().type() == QSqlError::NoError;
    *error = !*timedOut && !errorText(q.lastError()).isEmpty() ? errorText(q.lastError())
                                                               : QStringLiteral("база данных занята другой загрузкой");
    q.finish();
    return false;
}

} // namespace

namespace {

// A lock of beginImportTransaction(): its number and how it is taken.
struct KeyLock
{
    quint64 number;
    enum Mode
    {
        Plain,          // exclusive, a key nobody takes shared
        GroupExclusive, // exclusive, a key others may take shared
        GroupShared,
    } mode;
};

// The locks of the keys, each once (the strongest mode of a key given
// twice), in the one order every import takes them.
QList<KeyLock> keyLocks(const QStringList &keys, const QHash<QString, bool> &groupLocks)
{
    QHash<quint64, KeyLock::Mode> modes;
    for (const QString &key : keys)
        modes.insert(lockNumber(key), KeyLock::Plain);
    for (auto it = groupLocks.cbegin(); it != groupLocks.cend(); ++it) {
        const quint64 number = lockNumber(it.key());
        const KeyLock::Mode mode = it.value() ? KeyLock::GroupShared : KeyLock::GroupExclusive;
        const auto known = modes.constFind(number);
        if (known == modes.constEnd() || (*known == KeyLock::GroupShared && mode == KeyLock::GroupExclusive))
            modes.insert(number, mode);
    }
    QList<KeyLock> locks;
    locks.reserve(modes.size());
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        locks.append({it.key(), it.value()});
    std::sort(locks.begin(), locks.end(), [](const KeyLock &a, const KeyLock &b) { return a.number < b.number; });
    return locks;
}

// A group key's lock on MySQL/MariaDB, whose named locks have no shared mode:
// kGroupSlots named locks, one of which a shared holder takes, all of which
// an exclusive one.
constexpr int kGroupSlots = 8;

} // namespace

bool DbSettings::lockMySqlImport(const QStringList &keys, const QHash<QString, bool> &groupLocks)
{
    QSqlQuery q(database());
    bool timedOut = false;
    m_namedLockHeld = true; // released by the caller on failure
    auto failed = [&]() {
        m_conflict = m_conflict || timedOut;
        noteStatementError(q.lastError());
        return false;
    };
    // A free slot of the import side if there is one, else the wait for one.
    const int first = int(QRandomGenerator::global()->bounded(kImportSlots));
    bool slot = false;
    for (int i = 0; i < kImportSlots && !slot; ++i) {
        slot = getNamedLock(q, false,
                            QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(importSlotName((first + i) % kImportSlots)),
                            &m_transactionErrorText, &timedOut);
        if (!slot && !timedOut)
            return failed();
    }
    timedOut = false;
    if (!slot &&
        !getNamedLock(q, false,
                      QStringLiteral("SELECT GET_LOCK('%1', %2)").arg(importSlotName(first)).arg(kWriteLockWaitSeconds),
                      &m_transactionErrorText, &timedOut))
        return failed();
    QSqlQuery wait(database());
    QSqlQuery tryLock(database());
    if (!wait.prepare(QStringLiteral("SELECT GET_LOCK(:name, %1)").arg(kWriteLockWaitSeconds)) ||
        !tryLock.prepare(QStringLiteral("SELECT GET_LOCK(:name, 0)"))) {
        m_transactionErrorText = errorText(wait.lastError());
        return false;
    }
    auto lock = [&](QSqlQuery &statement, const QString &name) {
        statement.bindValue(QStringLiteral(":name"), sqlText(name));
        if (getNamedLock(statement, true, QString(), &m_transactionErrorText, &timedOut))
            return true;
        m_conflict = m_conflict || timedOut;
        noteStatementError(statement.lastError());
        return false;
    };
    for (const KeyLock &k : keyLocks(keys, groupLocks)) {
        const QString name = QStringLiteral("drovana.k.%1").arg(k.number, 16, 16, QLatin1Char('0'));
        if (k.mode == KeyLock::Plain) {
            if (!lock(wait, name))
                return false;
        } else if (k.mode == KeyLock::GroupExclusive) {
            for (int i = 0; i < kGroupSlots; ++i)
                if (!lock(wait, name + QStringLiteral(".%1").arg(i)))
                    return false;
        } else {
            // A free slot if there is one, else the wait for one.
            const int start = int(QRandomGenerator::global()->bounded(kGroupSlots));
            bool had = false;
            for (int i = 0; i < kGroupSlots && !had; ++i) {
                tryLock.bindValue(QStringLiteral(":name"),
                                  sqlText(name + QStringLiteral(".%1").arg((start + i) % kGroupSlots)));
                had = getNamedLock(tryLock, true, QString(), &m_transactionErrorText, &timedOut);
                if (!had && !timedOut)
                    return failed();
            }
            timedOut = false;
            if (!had && !lock(wait, name + QStringLiteral(".%1").arg(start)))
                return false;
        }
    }
    return true;
}

bool DbSettings::beginImportTransaction(const QStringList &lockKeys, const QHash<QString, bool> &groupLocks)
{
    m_conflict = false;
    m_missedLocks.clear();
    if (!m_hasConnection)
        return false;
    if (!isMySqlServer() && !isPostgreSql())
        return beginTransaction();
    m_transactionErrorText.clear();
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        // The driver closed the connection after a failed statement.
        m_transactionErrorText = errorText(db.lastError());
        if (m_transactionErrorText.isEmpty())
            m_transactionErrorText = QStringLiteral("соединение с сервером базы данных закрыто");
        return false;
    }
    if (isMySqlServer()) {
        // The locks before the transaction's first read: InnoDB's snapshot
        // (repeatable read) begins with that read, after every lock is had.
        if (!lockMySqlImport(lockKeys, groupLocks)) {
            releaseNamedLock();
            return false;
        }
        if (!db.transaction()) {
            releaseNamedLock();
            return false;
        }
    } else {
        if (!db.transaction())
            return false;
        // Each statement sees what was committed before it: what the last
        // holder of a lock wrote, once the lock is had.
        QSqlQuery q(db);
        QSqlQuery shared(db);
        bool ok = q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED")) &&
                  q.exec(QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(kWriteLockWaitSeconds)) &&
                  q.exec(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(kPostgresWriteLock)) &&
                  q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(:key)")) &&
                  shared.prepare(QStringLiteral("SELECT pg_advisory_xact_lock_shared(:key)"));
        QSqlQuery *failedQuery = ok ? nullptr : &q;
        for (const KeyLock &k : keyLocks(lockKeys, groupLocks)) {
            if (!ok)
                break;
            QSqlQuery &statement = k.mode == KeyLock::GroupShared ? shared : q;
            statement.bindValue(QStringLiteral(":key"), qint64(k.number));
            ok = statement.exec();
            if (!ok)
                failedQuery = &statement;
        }
        if (!ok) {
            m_transactionErrorText = errorText(failedQuery->lastError());
            noteStatementError(failedQuery->lastError());
            db.rollback();
            return false;
        }
    }
    m_keyLocks = true;
    m_lockKeys = QSet<QString>(lockKeys.cbegin(), lockKeys.cend());
    for (auto it = groupLocks.cbegin(); it != groupLocks.cend(); ++it)
        if (!it.value())
            m_lockKeys.insert(it.key());
    return true;
}

bool DbSettings::holdsLock(const QString &key) const
{
    return !m_keyLocks || m_lockKeys.contains(key);
}

void DbSettings::noteMissedLock(const QString &key)
{
    m_conflict = true;
    if (!m_missedLocks.contains(key))
        m_missedLocks.append(key);
}

void DbSettings::noteStatementError(const QSqlError &error)
{
    if (conflictError(error))
        m_conflict = true;
}

bool DbSettings::beginTransaction()
{
    if (!m_hasConnection)
        return false;
    m_transactionErrorText.clear();
    m_conflict = false;
    m_keyLocks = false;
    QSqlDatabase db = database();
    if (m_type == QLatin1String("QSQLITE")) {
        // The driver's own BEGIN is deferred: the write lock would come only
        // with the first write, after the lookups.
        return execWhileBusy(db, QStringLiteral("BEGIN IMMEDIATE"), &m_transactionErrorText);
    }
    if (isMySqlServer()) {
        // The whole lock: the one of earlier versions, then every slot of the
        // imports' side, in order.
        QSqlQuery q(db);
        bool timedOut = false;
        m_namedLockHeld = true;
        bool locked =
            getNamedLock(q, false, QStringLiteral("SELECT GET_LOCK('drovana.write', %1)").arg(kWriteLockWaitSeconds),
                         &m_transactionErrorText, &timedOut);
        for (int i = 0; i < kImportSlots && locked; ++i)
            locked = getNamedLock(
                q, false, QStringLiteral("SELECT GET_LOCK('%1', %2)").arg(importSlotName(i)).arg(kWriteLockWaitSeconds),
                &m_transactionErrorText, &timedOut);
        if (!locked) {
            releaseNamedLock();
            return false;
        }
        if (!db.transaction()) {
            releaseNamedLock();
            return false;
        }
        return true;
    }
    if (!db.transaction())
        return false;
    if (isPostgreSql()) {
        // An advisory lock of the transaction, released by its end.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(kWriteLockWaitSeconds)) ||
            !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPostgresWriteLock))) {
            m_transactionErrorText = errorText(q.lastError());
            db.rollback();
            return false;
        }
        return true;
    }
    if (m_type == QLatin1String("QODBC")) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("EXEC sp_getapplock @Resource = 'drovana.write', @LockMode = 'Exclusive', "
                                   "@LockOwner = 'Transaction', @LockTimeout = %1")
                        .arg(kWriteLockWaitSeconds * 1000))) {
            m_transactionErrorText = errorText(q.lastError());
            db.rollback();
            return false;
        }
    }
    return true;
}

bool DbSettings::commit()
{
    if (!m_hasConnection)
        return false;
    m_transactionErrorText.clear();
    QSqlDatabase db = database();
    if (m_type == QLatin1String("QSQLITE")) {
        // Readers may hold the file a moment longer than the busy timeout;
        // the transaction stays open and the commit can be repeated. The
        // statement keeps the database's reason of a failure (e.g. "database
        // or disk is full").
        return execWhileBusy(db, QStringLiteral("COMMIT"), &m_transactionErrorText);
    }
    const bool ok = db.commit();
    if (ok)
        releaseNamedLock();
    return ok;
}

bool DbSettings::rollback()
{
    if (!m_hasConnection)
        return false;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        // The connection is gone (the driver closed it), and its transaction with it.
        m_namedLockHeld = false;
        m_keyLocks = false;
        return false;
    }
    bool ok;
    if (m_type == QLatin1String("QSQLITE")) {
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral("ROLLBACK"));
    } else {
        ok = db.rollback();
    }
    releaseNamedLock();
    return ok;
}

QString DbSettings::lastErrorText() const
{
    if (m_hasConnection) {
        if (!m_transactionErrorText.isEmpty())
            return m_transactionErrorText;
        return errorText(database().lastError());
    }
    return m_lastErrorText;
}

bool DbSettings::connectionLost() const
{
    if (!m_hasConnection || m_type == QLatin1String("QSQLITE"))
        return false;
    const QSqlDatabase db = database();
    if (!db.isOpen())
        return true;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

int DbSettings::lastInsertId(QSqlQuery &query) const
{
    if (m_type == QLatin1String("QODBC")) {
        QSqlQuery identity(database());
        if (identity.exec(QStringLiteral("SELECT @@IDENTITY")) && identity.next())
            return identity.value(0).toInt();
        return 0;
    }
    return query.lastInsertId().toInt();
}

QVariant DbSettings::sqlText(const QString &text) const
{
    if (!m_textAsUtf8)
        return QVariant(text);
    if (text.isNull())
        return QVariant(QMetaType::fromType<QString>());
    QByteArray utf8 = text.toUtf8();
    if (utf8.isNull())
        utf8 = QByteArray("");
    return QVariant(utf8);
}

QString DbSettings::odbcConnectionString(const QString &addr, const QString &dbname, const QString &username,
                                         const QString &password, int port)
{
    QString s;
    const bool haveAddr = !addr.isEmpty();
    const bool ownServer = dbname.contains(QLatin1String("SERVER="), Qt::CaseInsensitive);
    if (!ownServer && haveAddr)
        s += QLatin1String("SERVER=") + addr + (port > 0 ? QStringLiteral(",%1").arg(port) : QString()) +
             QLatin1Char(';');
    if (!dbname.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) && haveAddr)
        s += QLatin1String("DRIVER={SQL SERVER};");
    if (!dbname.contains(QLatin1String("DATABASE="), Qt::CaseInsensitive) && haveAddr)
        s += QLatin1String("DATABASE=") + dbname +
             (username.isEmpty() && password.isEmpty() ? QLatin1String(";Trusted_Connection=Yes") : QLatin1String(""));
    else
        s += dbname;
    if (port > 0 && (ownServer || !haveAddr) && !dbname.contains(QLatin1String("PORT="), Qt::CaseInsensitive)) {
        if (!s.isEmpty() && !s.endsWith(QLatin1Char(';')))
            s += QLatin1Char(';');
        s += QStringLiteral("PORT=%1").arg(port);
    }
    return s;
}

QString DbSettings::effectiveConnectOptions(const QString &type, const QString &options)
{
    if (type != QLatin1String("QSQLITE"))
        return options;
    // The SQLite driver reads its options as ";"-separated names, matched from
    // the start of each trimmed entry.
    const QStringList parts = options.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (part.trimmed().startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT")))
            return options;
    }
    const QLatin1String busy("QSQLITE_BUSY_TIMEOUT=5000");
    if (options.trimmed().isEmpty())
        return busy;
    return options + QLatin1Char(';') + busy;
}
