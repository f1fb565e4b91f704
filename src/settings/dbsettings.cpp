#include "dbsettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {

DbSettings *s_instance = nullptr;

// One read returns at most this many bytes, up to and including a line feed.
constexpr qint64 kLineBufferSize = 1048576;

const char *const kKeys[] = {"type", "username", "password", "addr", "dbname", "options"};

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
    const QString values[] = {m_type, m_username, m_password, m_addr, m_dbname, m_options};
    QByteArray out;
    for (int i = 0; i < 6; ++i) {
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
    QSqlDatabase db = QSqlDatabase::addDatabase(m_type);
    m_hasConnection = true;
    db.setHostName(m_addr);
    if (m_type == QLatin1String("QODBC"))
        db.setDatabaseName(odbcConnectionString(m_addr, m_dbname, m_username, m_password));
    else
        db.setDatabaseName(m_dbname);
    db.setUserName(m_username);
    db.setPassword(m_password);
    db.setConnectOptions(effectiveConnectOptions(m_type, m_options));
    if (db.open()) {
        m_lastErrorText.clear();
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
    db = QSqlDatabase();
    close();
    return false;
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
    if (!m_namedLockHeld)
        return;
    m_namedLockHeld = false;
    QSqlQuery q(database());
    q.exec(QStringLiteral("SELECT RELEASE_LOCK('drovana.write')"));
}

bool DbSettings::beginTransaction()
{
    if (!m_hasConnection)
        return false;
    m_transactionErrorText.clear();
    QSqlDatabase db = database();
    if (m_type == QLatin1String("QSQLITE")) {
        // The driver's own BEGIN is deferred: the write lock would come only
        // with the first write, after the lookups.
        return execWhileBusy(db, QStringLiteral("BEGIN IMMEDIATE"), &m_transactionErrorText);
    }
    if (isMySqlServer()) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT GET_LOCK('drovana.write', %1)").arg(kWriteLockWaitSeconds)) || !q.next() ||
            q.value(0).toInt() != 1) {
            m_transactionErrorText = q.lastError().isValid() && !errorText(q.lastError()).isEmpty()
                                         ? errorText(q.lastError())
                                         : QStringLiteral("база данных занята другой загрузкой");
            return false;
        }
        q.finish();
        m_namedLockHeld = true;
        if (!db.transaction()) {
            releaseNamedLock();
            return false;
        }
        return true;
    }
    if (!db.transaction())
        return false;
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
                                         const QString &password)
{
    QString s;
    const bool haveAddr = !addr.isEmpty();
    if (!dbname.contains(QLatin1String("SERVER="), Qt::CaseInsensitive) && haveAddr)
        s += QLatin1String("SERVER=") + addr + QLatin1Char(';');
    if (!dbname.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) && haveAddr)
        s += QLatin1String("DRIVER={SQL SERVER};");
    if (!dbname.contains(QLatin1String("DATABASE="), Qt::CaseInsensitive) && haveAddr)
        s += QLatin1String("DATABASE=") + dbname +
             (username.isEmpty() && password.isEmpty() ? QLatin1String(";Trusted_Connection=Yes") : QLatin1String(""));
    else
        s += dbname;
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
