#include "dbsettings.h"
#include "russianplural.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

struct Six
{
    QString type, username, password, addr, dbname, options;
};

Six sixOf(const DbSettings &s)
{
    return {s.type(), s.username(), s.password(), s.addr(), s.dbname(), s.options()};
}

void setSix(DbSettings &s, const Six &v)
{
    s.setType(v.type);
    s.setUsername(v.username);
    s.setPassword(v.password);
    s.setAddr(v.addr);
    s.setDbname(v.dbname);
    s.setOptions(v.options);
}

QByteArray b64(const QString &s)
{
    return s.toUtf8().toBase64();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void saveLoadRoundTrip_data();
    void saveLoadRoundTrip();
    void savedFileFormat_data();
    void savedFileFormat();
    void hostAndPort_data();
    void hostAndPort();
    void connectFailureInRussian_data();
    void connectFailureInRussian();
    void duePeriods_data();
    void duePeriods();
    void newFileIsOwnerOnly();
    void load_data();
    void load();
    void loadMissingFileKeepsSettings();
    void instanceLoadsWorkingDirectoryFile();

    void odbcConnectionString_data();
    void odbcConnectionString();
    void connectOptions_data();
    void connectOptions();

    void sqliteRelativeFileIsCreated();
    void reconnectLeavesOneConnection();
    void failedConnect_data();
    void failedConnect();
    void errorTextNeverHoldsPassword_data();
    void errorTextNeverHoldsPassword();
    void lastInsertIdSqlite();
    void sqliteConnectionSettings();
    void transactions();
    void helpersWithoutConnection();
    void sqliteWriterWaitsForLock();
    void russianPlurals_data();
    void russianPlurals();
    void rememberedFolders();

private:
    QTemporaryDir m_dir;
    QString m_startDir;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestSettings::cleanup()
{
    DbSettings::destroyInstance();
    QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
}

void TestSettings::saveLoadRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("dbname");
    QTest::addColumn<QString>("options");
    QTest::newRow("sqlite") << "QSQLITE"
                            << ""
                            << ""
                            << ""
                            << "tacho.db"
                            << "";
    QTest::newRow("cyrillic, empty password")
        << "QMYSQL" << QStringLiteral("Диспетчер") << "" << QStringLiteral("сервер.local") << QStringLiteral("тахо")
        << "MYSQL_OPT_RECONNECT=1";
    QTest::newRow("separators and padding in values") << "QODBC"
                                                      << "a=b"
                                                      << "p=;\n\r x"
                                                      << "srv1"
                                                      << "DRIVER={X};DATABASE=tacho;"
                                                      << "SQL_ATTR_TRACE=0";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << ""
                               << "";
}

void TestSettings::saveLoadRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, addr);
    QFETCH(QString, dbname);
    QFETCH(QString, options);
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.ini"));
    QFile::remove(path);
    {
        DbSettings out(path);
        setSix(out, {type, username, password, addr, dbname, options});
        out.save();
    }
    DbSettings in(path);
    setSix(in, {"x", "x", "x", "x", "x", "x"});
    in.load();
    QCOMPARE(in.type(), type);
    QCOMPARE(in.username(), username);
    QCOMPARE(in.password(), password);
    QCOMPARE(in.addr(), addr);
    QCOMPARE(in.dbname(), dbname);
    QCOMPARE(in.options(), options);
}

void TestSettings::savedFileFormat_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("expected");
    // A server engine writes all seven; SQLite only its own three: user,
    // password, address and port left over from a server are not written.
    QTest::newRow("server") << "QMYSQL"
                            << QByteArray("type=UU1ZU1FM\n"
                                          "username=" +
                                          b64(QStringLiteral("Пётр")) +
                                          "\n"
                                          "password=" +
                                          b64("pw") +
                                          "\n"
                                          "addr=aA==\n"
                                          "dbname=dGFjaG8uZGI=\n"
                                          "options=\n"
                                          "port=" +
                                          b64("3307") + "\n");
    QTest::newRow("sqlite") << "QSQLITE"
                            << QByteArray("type=UVNRTElURQ==\n"
                                          "dbname=dGFjaG8uZGI=\n"
                                          "options=\n");
}

void TestSettings::savedFileFormat()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, expected);
    const QString path = m_dir.filePath(QStringLiteral("format.ini"));
    // Overwriting a longer file must truncate it.
    writeFile(path, QByteArray(4096, 'z'));
    DbSettings s(path);
    setSix(s, {type, QStringLiteral("Пётр"), "pw", "h", "tacho.db", ""});
    s.setPort(QStringLiteral("3307"));
    s.save();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
    DbSettings in(path);
    in.load();
    QCOMPARE(in.port(), type == QLatin1String("QSQLITE") ? QString() : QStringLiteral("3307"));
    QCOMPARE(in.password(), type == QLatin1String("QSQLITE") ? QString() : QStringLiteral("pw"));
}

void TestSettings::hostAndPort_data()
{
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("portNumber");
    QTest::newRow("host alone: driver default") << "db.local"
                                                << "" << true << "db.local" << 0;
    QTest::newRow("port field") << "db.local"
                                << "3307" << true << "db.local" << 3307;
    QTest::newRow("port in the address") << "127.0.0.1:33462"
                                         << "" << true << "127.0.0.1" << 33462;
    QTest::newRow("same port in both") << " 127.0.0.1:33462 "
                                       << " 33462" << true << "127.0.0.1" << 33462;
    QTest::newRow("bracketed IPv6 with port") << "[::1]:5432"
                                              << "" << true << "::1" << 5432;
    QTest::newRow("bare IPv6 has no port") << "fe80::1"
                                           << "5432" << true << "fe80::1" << 5432;
    QTest::newRow("empty address") << ""
                                   << "" << true << "" << 0;
    QTest::newRow("two different ports") << "db:1"
                                         << "2" << false << "" << 0;
    QTest::newRow("port not a number") << "db"
                                       << "33o6" << false << "" << 0;
    QTest::newRow("port out of range") << "db"
                                       << "65536" << false << "" << 0;
    QTest::newRow("port zero") << "db"
                               << "0" << false << "" << 0;
    QTest::newRow("address ending in a colon") << "db:"
                                               << "" << false << "" << 0;
}

void TestSettings::hostAndPort()
{
    QFETCH(QString, addr);
    QFETCH(QString, port);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, portNumber);
    QString gotHost, error;
    int gotPort = -1;
    QCOMPARE(DbSettings::hostAndPort(addr, port, &gotHost, &gotPort, &error), ok);
    if (ok) {
        QCOMPARE(gotHost, host);
        QCOMPARE(gotPort, portNumber);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.contains(QStringLiteral("порт"), Qt::CaseInsensitive), qPrintable(error));
    }
}

void TestSettings::connectFailureInRussian_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("says");
    // Nothing listens on port 9 of the loopback address.
    QTest::newRow("mysql, no server on the port") << "QMYSQL"
                                                  << "127.0.0.1"
                                                  << "9"
                                                  << "не отвечает";
    QTest::newRow("mysql, unknown host") << "QMYSQL"
                                         << "no-such-host.invalid"
                                         << ""
                                         << "не найден";
    QTest::newRow("postgresql, no server on the port") << "QPSQL"
                                                       << "127.0.0.1:9"
                                                       << ""
                                                       << "не отвечает";
    QTest::newRow("postgresql, unknown host") << "QPSQL"
                                              << "no-such-host.invalid"
                                              << "5432"
                                              << "не найден";
    QTest::newRow("bad port, no driver called") << "QMYSQL"
                                                << "127.0.0.1"
                                                << "port"
                                                << "от 1 до 65535";
    QTest::newRow("sqlite") << "QSQLITE"
                            << ""
                            << ""
                            << "Проверьте путь";
}

void TestSettings::connectFailureInRussian()
{
    QFETCH(QString, type);
    QFETCH(QString, addr);
    QFETCH(QString, port);
    QFETCH(QString, says);
    if (!QSqlDatabase::isDriverAvailable(type))
        QSKIP("driver not installed");
    DbSettings *s = DbSettings::instance();
    s->setType(type);
    s->setAddr(addr);
    s->setPort(port);
    s->setUsername(QStringLiteral("nobody"));
    s->setPassword(QStringLiteral("Very-Secret-7319"));
    s->setDbname(type == QLatin1String("QSQLITE") ? QStringLiteral("/nonexistent-folder/x.db") : QStringLiteral("t"));
    s->setOptions(type == QLatin1String("QPSQL") ? QStringLiteral("connect_timeout=5") : QString());
    QVERIFY(!s->connect());
    const QString text = s->connectFailureText();
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Very-Secret-7319")), qPrintable(text));
    if (port != QLatin1String("port"))
        QVERIFY2(text.contains(QStringLiteral("Сообщение драйвера: ")), qPrintable(text)); // the driver's text below
    s->setSqlite(m_dir.filePath(QStringLiteral("fine.db")));
    QVERIFY(s->connect());
    QCOMPARE(s->connectFailureText(), QString());
}

void TestSettings::duePeriods_data()
{
    QTest::addColumn<QByteArray>("extra"); // lines after the six
    QTest::addColumn<int>("driverDays");
    QTest::addColumn<int>("vehicleDays");
    QTest::addColumn<QByteArray>("saved"); // what save() writes after the six
    QTest::newRow("defaults: nothing written") << QByteArray() << 28 << 90 << QByteArray();
    QTest::newRow("both set") << QByteArray("driverdue=" + b64("14") + "\nvehicledue=" + b64("60") + "\n") << 14 << 60
                              << QByteArray("driverdue=" + b64("14") + "\nvehicledue=" + b64("60") + "\n");
    QTest::newRow("only the vehicle period")
        << QByteArray("vehicledue=" + b64("30") + "\n") << 28 << 30 << QByteArray("vehicledue=" + b64("30") + "\n");
    QTest::newRow("nonsense and zero read as defaults")
        << QByteArray("driverdue=" + b64("abc") + "\nvehicledue=" + b64("0") + "\n") << 28 << 90 << QByteArray();
    QTest::newRow("default values are not written")
        << QByteArray("driverdue=" + b64("28") + "\n") << 28 << 90 << QByteArray();
}

void TestSettings::duePeriods()
{
    QFETCH(QByteArray, extra);
    QFETCH(int, driverDays);
    QFETCH(int, vehicleDays);
    QFETCH(QByteArray, saved);
    const QString path = m_dir.filePath(QStringLiteral("due.ini"));
    const QByteArray six =
        "type=" + b64("QSQLITE") + "\nusername=\npassword=\naddr=\ndbname=" + b64("t.db") + "\noptions=\n";
    const QByteArray written = "type=" + b64("QSQLITE") + "\ndbname=" + b64("t.db") + "\noptions=\n";
    writeFile(path, six + extra);
    DbSettings s(path);
    s.load();
    QCOMPARE(s.driverDueDays(), driverDays);
    QCOMPARE(s.vehicleDueDays(), vehicleDays);
    QCOMPARE(s.dbname(), QStringLiteral("t.db"));
    s.save();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), written + saved);
}

void TestSettings::newFileIsOwnerOnly()
{
    const QString path = m_dir.filePath(QStringLiteral("perm.ini"));
    QFile::remove(path);
    DbSettings s(path);
    s.setPassword(QStringLiteral("secret"));
    s.save();
    const QFile::Permissions p = QFile::permissions(path);
    QCOMPARE(p & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner), QFile::Permissions());
    QVERIFY(p & QFile::ReadOwner);
    QVERIFY(p & QFile::WriteOwner);

    // A file that others could read before becomes owner-only when saved.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther |
                                            QFile::WriteOther));
    s.save();
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // type, username, password, addr, dbname, options

    const QByteArray full = "type=" + b64("QMYSQL") + "\nusername=" + b64("u") + "\npassword=" + b64("pw") +
                            "\naddr=" + b64("host") + "\ndbname=" + b64("tacho") + "\noptions=" + b64("opt") + "\n";
    const QStringList fullValues{"QMYSQL", "u", "pw", "host", "tacho", "opt"};
    QTest::newRow("line feeds") << full << fullValues;
    QByteArray crlf = full;
    crlf.replace("\n", "\r\n");
    QTest::newRow("carriage return line feeds") << crlf << fullValues;
    QTest::newRow("no final line feed") << full.chopped(1) << fullValues;
    QTest::newRow("space before equals sign is another key")
        << QByteArray("type =" + b64("QMYSQL") + "\n") << QStringList{"", "", "", "", "", ""};
    QTest::newRow("space after equals sign is skipped by base64")
        << QByteArray("type= " + b64("QMYSQL") + "\n") << QStringList{"QMYSQL", "", "", "", "", ""};
    QTest::newRow("only the first equals sign separates")
        << QByteArray("dbname=" + b64("ab") + "\n") // "YWI=" ends with padding
        << QStringList{"", "", "", "", "ab", ""};
    QTest::newRow("capital keys are ignored")
        << QByteArray("TYPE=" + b64("QMYSQL") + "\nPassword=" + b64("x") + "\n") << QStringList{"", "", "", "", "", ""};
    QTest::newRow("missing options stay empty")
        << QByteArray("type=" + b64("QSQLITE") + "\ndbname=" + b64("tacho.db") + "\n")
        << QStringList{"QSQLITE", "", "", "", "tacho.db", ""};
    QTest::newRow("later line wins") << QByteArray("addr=" + b64("one") + "\naddr=" + b64("two") + "\n")
                                     << QStringList{"", "", "", "two", "", ""};
    QTest::newRow("lines without equals sign and unknown keys are skipped")
        << QByteArray("garbage\n\nfoo=" + b64("bar") + "\nusername=" + b64("u") + "\n")
        << QStringList{"", "u", "", "", "", ""};
    QTest::newRow("invalid base64 characters are skipped")
        << QByteArray("username=dX*Nl!cg==\n") << QStringList{"", "user", "", "", "", ""};
    QTest::newRow("value ends at its first zero byte")
        << QByteArray("password=" + QByteArray("ab\0cd", 5).toBase64() + "\n") << QStringList{"", "", "ab", "", "", ""};
    // One read takes at most 1,048,575 bytes: the rest of a longer line is
    // read as a line of its own.
    QTest::newRow("line of exactly one read, then a setting")
        << QByteArray(QByteArray(1048575, 'x') + "type=" + b64("QMYSQL") + "\n")
        << QStringList{"QMYSQL", "", "", "", "", ""};
    QTest::newRow("key cut by the end of a read")
        << QByteArray(QByteArray(1048574, 'x') + "type=" + b64("QMYSQL") + "\n") << QStringList{"", "", "", "", "", ""};
    QTest::newRow("cyrillic key value") << QByteArray("dbname=" + b64(QStringLiteral("База")) + "\n")
                                        << QStringList{"", "", "", "", QStringLiteral("База"), ""};
}

void TestSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString path = m_dir.filePath(QStringLiteral("load.ini"));
    writeFile(path, content);
    DbSettings s(path);
    s.load();
    const Six got = sixOf(s);
    QCOMPARE((QStringList{got.type, got.username, got.password, got.addr, got.dbname, got.options}), expected);
}

void TestSettings::loadMissingFileKeepsSettings()
{
    DbSettings s(m_dir.filePath(QStringLiteral("does-not-exist.ini")));
    s.setType(QStringLiteral("QSQLITE"));
    s.setDbname(QStringLiteral("keep.db"));
    s.load();
    QCOMPARE(s.type(), QStringLiteral("QSQLITE"));
    QCOMPARE(s.dbname(), QStringLiteral("keep.db"));
}

void TestSettings::instanceLoadsWorkingDirectoryFile()
{
    writeFile(QStringLiteral("options.ini"), "type=" + b64("QSQLITE") + "\ndbname=" + b64("инст.db") + "\n");
    DbSettings *s = DbSettings::instance();
    QCOMPARE(DbSettings::instance(), s);
    QCOMPARE(s->type(), QStringLiteral("QSQLITE"));
    QCOMPARE(s->dbname(), QStringLiteral("инст.db"));
    QCOMPARE(s->filePath(), QStringLiteral("options.ini"));
    QFile::remove(QStringLiteral("options.ini"));
}

void TestSettings::odbcConnectionString_data()
{
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("dbname");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("port");
    // Windows sign-in only without a user name and a password of its own.
    QTest::newRow("user name and password") << "srv1"
                                            << "tacho"
                                            << "SERVER=srv1;DRIVER={SQL SERVER};DATABASE=tacho"
                                            << "fleet"
                                            << "secret" << 0;
    QTest::newRow("user name only") << "srv1"
                                    << "tacho"
                                    << "SERVER=srv1;DRIVER={SQL SERVER};DATABASE=tacho"
                                    << "fleet"
                                    << "" << 0;
    QTest::newRow("password only") << "srv1"
                                   << "tacho"
                                   << "SERVER=srv1;DRIVER={SQL SERVER};DATABASE=tacho"
                                   << ""
                                   << "secret" << 0;
    QTest::newRow("server and database name")
        << "srv1"
        << "tacho"
        << "SERVER=srv1;DRIVER={SQL SERVER};DATABASE=tacho;Trusted_Connection=Yes" << QString() << QString() << 0;
    QTest::newRow("data source name without address") << ""
                                                      << "TachoDSN"
                                                      << "TachoDSN" << QString() << QString() << 0;
    QTest::newRow("connection string without address")
        << ""
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;DATABASE=t"
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;DATABASE=t" << QString() << QString() << 0;
    QTest::newRow("keywords found regardless of case")
        << "srv1"
        << "server=x;driver={y};database=z"
        << "server=x;driver={y};database=z" << QString() << QString() << 0;
    QTest::newRow("only the server is put in front")
        << "srv1"
        << "DRIVER={X};DATABASE=tacho"
        << "SERVER=srv1;DRIVER={X};DATABASE=tacho" << QString() << QString() << 0;
    QTest::newRow("driver given, database added")
        << "srv1"
        << "Driver={X}"
        << "SERVER=srv1;DATABASE=Driver={X};Trusted_Connection=Yes" << QString() << QString() << 0;
    QTest::newRow("empty database name") << "srv1"
                                         << ""
                                         << "SERVER=srv1;DRIVER={SQL SERVER};DATABASE=;Trusted_Connection=Yes"
                                         << QString() << QString() << 0;
    QTest::newRow("port after the server written here") << "srv1"
                                                        << "tacho"
                                                        << "SERVER=srv1,1433;DRIVER={SQL SERVER};DATABASE=tacho"
                                                        << "fleet"
                                                        << "secret" << 1433;
    QTest::newRow("port added to a connection string")
        << ""
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;DATABASE=t"
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;DATABASE=t;PORT=3307" << QString() << QString() << 3307;
    QTest::newRow("a connection string's own port stands")
        << ""
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;DATABASE=t"
        << "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;DATABASE=t" << QString() << QString() << 3307;
    QTest::newRow("both empty") << ""
                                << ""
                                << "" << QString() << QString() << 0;
}

void TestSettings::odbcConnectionString()
{
    QFETCH(QString, addr);
    QFETCH(QString, dbname);
    QFETCH(QString, expected);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(int, port);
    QCOMPARE(DbSettings::odbcConnectionString(addr, dbname, username, password, port), expected);
}

void TestSettings::connectOptions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sqlite, no options") << "QSQLITE"
                                        << ""
                                        << "QSQLITE_BUSY_TIMEOUT=5000";
    QTest::newRow("sqlite, user options kept") << "QSQLITE"
                                               << "QSQLITE_OPEN_READONLY"
                                               << "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000";
    QTest::newRow("sqlite, user timeout wins") << "QSQLITE"
                                               << "QSQLITE_ENABLE_REGEXP; QSQLITE_BUSY_TIMEOUT=100"
                                               << "QSQLITE_ENABLE_REGEXP; QSQLITE_BUSY_TIMEOUT=100";
    QTest::newRow("mysql unchanged") << "QMYSQL"
                                     << ""
                                     << "";
    QTest::newRow("odbc unchanged") << "QODBC"
                                    << "SQL_ATTR_LOGIN_TIMEOUT=3"
                                    << "SQL_ATTR_LOGIN_TIMEOUT=3";
    QTest::newRow("type is case-sensitive") << "qsqlite"
                                            << ""
                                            << "";
}

void TestSettings::connectOptions()
{
    QFETCH(QString, type);
    QFETCH(QString, options);
    QFETCH(QString, expected);
    QCOMPARE(DbSettings::effectiveConnectOptions(type, options), expected);
}

void TestSettings::sqliteRelativeFileIsCreated()
{
    QFile::remove(QStringLiteral("tacho.db"));
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(QStringLiteral("tacho.db"));
    QVERIFY(s->connect());
    QVERIFY(s->isConnected());
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(x INTEGER)")));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("tacho.db"))));
    QCOMPARE(s->lastErrorText(), QString());
    // It holds names and card numbers: owner-only.
    QCOMPARE(QFile::permissions(QStringLiteral("tacho.db")) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TestSettings::reconnectLeavesOneConnection()
{
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(m_dir.filePath(QStringLiteral("first.db")));
    QVERIFY(s->connect());
    s->setDbname(m_dir.filePath(QStringLiteral("second.db")));
    QVERIFY(s->connect());
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{QLatin1String(QSqlDatabase::defaultConnection)});
    QCOMPARE(QSqlDatabase::database().databaseName(), m_dir.filePath(QStringLiteral("second.db")));
    QCOMPARE(QSqlDatabase::database().connectOptions(), QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    s->close();
    QVERIFY(!s->isConnected());
    QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    s->close(); // a second close does nothing
}

void TestSettings::failedConnect_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("dbname");
    QTest::newRow("unknown driver") << "QNOSUCHDRIVER"
                                    << "x";
    QTest::newRow("empty type") << ""
                                << "x";
    QTest::newRow("sqlite file in a missing folder") << "QSQLITE"
                                                     << "/nonexistent-folder/sub/tacho.db";
}

void TestSettings::failedConnect()
{
    QFETCH(QString, type);
    QFETCH(QString, dbname);
    DbSettings *s = DbSettings::instance();
    s->setType(type);
    s->setDbname(dbname);
    QVERIFY(!s->connect());
    QVERIFY(!s->isConnected());
    QVERIFY(!s->lastErrorText().isEmpty());
    QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    // A later good connect clears the stored text.
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(m_dir.filePath(QStringLiteral("good.db")));
    QVERIFY(s->connect());
    QCOMPARE(s->lastErrorText(), QString());
}

void TestSettings::errorTextNeverHoldsPassword_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("dbname");
    QTest::addColumn<QString>("options");
    // No server listens on a socket in a missing folder.
    QTest::newRow("mysql") << "QMYSQL"
                           << "localhost"
                           << "tacho"
                           << "UNIX_SOCKET=/nonexistent-folder/mysql.sock";
    QTest::newRow("odbc, unknown driver") << "QODBC"
                                          << ""
                                          << "DRIVER={No Such Driver};DATABASE=tacho"
                                          << "";
    QTest::newRow("odbc, unknown data source") << "QODBC"
                                               << "srv1"
                                               << "tacho"
                                               << "";
}

void TestSettings::errorTextNeverHoldsPassword()
{
    QFETCH(QString, type);
    QFETCH(QString, addr);
    QFETCH(QString, dbname);
    QFETCH(QString, options);
    const QString password = QStringLiteral("Very-Secret-7319");
    DbSettings *s = DbSettings::instance();
    s->setType(type);
    s->setAddr(addr);
    s->setUsername(QStringLiteral("nobody"));
    s->setPassword(password);
    s->setDbname(dbname);
    s->setOptions(options);
    QVERIFY(!s->connect());
    QVERIFY(!s->lastErrorText().isEmpty());
    QVERIFY2(!s->lastErrorText().contains(password), qPrintable(s->lastErrorText()));
}

void TestSettings::lastInsertIdSqlite()
{
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(m_dir.filePath(QStringLiteral("ids.db")));
    QFile::remove(s->dbname());
    QVERIFY(s->connect());
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO t(id, v) VALUES (41, 'a')")));
    QCOMPARE(s->lastInsertId(q), 41);
    for (int expected : {42, 43}) {
        QSqlQuery ins;
        QVERIFY(ins.exec(QStringLiteral("INSERT INTO t(v) VALUES ('b')")));
        QCOMPARE(s->lastInsertId(ins), expected);
    }
    QSqlQuery none;
    QCOMPARE(s->lastInsertId(none), 0);
}

// A SQLite connection reads through a memory map of the file; its durability
// stays SQLite's default: a rollback journal and a full sync at every commit,
// so that every committed download survives a power loss.
void TestSettings::sqliteConnectionSettings()
{
    DbSettings *s = DbSettings::instance();
    s->setSqlite(m_dir.filePath(QStringLiteral("pragmas.db")));
    QFile::remove(s->dbname());
    QVERIFY(s->connect());
    auto pragma = [](const char *name) {
        QSqlQuery q;
        return q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && q.next() ? q.value(0).toString()
                                                                                        : QString();
    };
    QVERIFY2(pragma("mmap_size").toLongLong() >= 1LL << 30, qPrintable(pragma("mmap_size")));
    QCOMPARE(pragma("journal_mode"), QStringLiteral("delete"));
    QCOMPARE(pragma("synchronous"), QStringLiteral("2")); // FULL
}

void TestSettings::transactions()
{
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(m_dir.filePath(QStringLiteral("tx.db")));
    QFile::remove(s->dbname());
    QVERIFY(s->connect());
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t(v INTEGER)")));
    auto count = [] {
        QSqlQuery c(QStringLiteral("SELECT COUNT(*) FROM t"));
        return c.next() ? c.value(0).toInt() : -1;
    };
    QVERIFY(s->beginTransaction());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QVERIFY(s->rollback());
    QCOMPARE(count(), 0);
    QVERIFY(s->beginTransaction());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
    QVERIFY(s->commit());
    QCOMPARE(count(), 1);

    // A commit without a transaction fails: its error text names the
    // database's own reason (as it does for "database or disk is full").
    QVERIFY(!s->commit());
    QVERIFY2(s->lastErrorText().contains(QStringLiteral("no transaction is active")), qPrintable(s->lastErrorText()));

    // The transaction holds the write lock from its start: a second
    // connection can neither write nor begin one until it ends.
    QVERIFY(s->beginTransaction());
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(s->dbname());
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
        QVERIFY(other.open());
        QSqlQuery begin(other);
        QVERIFY(!begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY2(begin.lastError().databaseText().contains(QStringLiteral("locked")),
                 qPrintable(begin.lastError().text()));
        QVERIFY(s->rollback());
        QVERIFY2(begin.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(begin.lastError().text()));
        QVERIFY(begin.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

void TestSettings::helpersWithoutConnection()
{
    DbSettings s(m_dir.filePath(QStringLiteral("none.ini")));
    QVERIFY(!s.isConnected());
    QVERIFY(!s.beginTransaction());
    QVERIFY(!s.commit());
    QVERIFY(!s.rollback());
    QCOMPARE(s.lastErrorText(), QString());
    QVERIFY(!s.database().isValid());
    s.close();
}

void TestSettings::sqliteWriterWaitsForLock()
{
    const QString path = m_dir.filePath(QStringLiteral("busy.db"));
    QFile::remove(path);
    DbSettings *s = DbSettings::instance();
    s->setType(QStringLiteral("QSQLITE"));
    s->setDbname(path);
    QVERIFY(s->connect());
    QVERIFY(QSqlQuery().exec(QStringLiteral("CREATE TABLE t(v INTEGER)")));

    // Another writer (as another program would) holds the write lock for a while.
    std::atomic<int> state{0}; // 1 locked, 2 released, -1 failed
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QSqlQuery q(db);
            if (!db.open() || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")) ||
                !q.exec(QStringLiteral("INSERT INTO t VALUES (1)"))) {
                state = -1;
            } else {
                state = 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                q.exec(QStringLiteral("COMMIT"));
                state = 2;
            }
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    });
    QElapsedTimer waited;
    waited.start();
    while (state == 0 && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCOMPARE(state.load(), 1);
    waited.restart();
    QSqlQuery q;
    const bool ok = q.exec(QStringLiteral("INSERT INTO t VALUES (2)"));
    const qint64 ms = waited.elapsed();
    other.join();
    QVERIFY2(ok, qPrintable(q.lastError().text()));
    QVERIFY2(ms >= 300, qPrintable(QString::number(ms)));
    QSqlQuery c(QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY(c.next());
    QCOMPARE(c.value(0).toInt(), 2);
}

void TestSettings::russianPlurals_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("expected");
    const QList<std::pair<qint64, const char *>> cases{
        {0, "0 файлов"},     {1, "1 файл"},        {2, "2 файла"},      {4, "4 файла"},      {5, "5 файлов"},
        {11, "11 файлов"},   {12, "12 файлов"},    {14, "14 файлов"},   {21, "21 файл"},     {22, "22 файла"},
        {25, "25 файлов"},   {101, "101 файл"},    {111, "111 файлов"}, {112, "112 файлов"}, {122, "122 файла"},
        {1001, "1001 файл"}, {1011, "1011 файлов"}};
    for (const auto &[n, text] : cases)
        QTest::newRow(text) << n << QString::fromUtf8(text);
}

void TestSettings::russianPlurals()
{
    QFETCH(qint64, n);
    QFETCH(QString, expected);
    QCOMPARE(countText(n, QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов")), expected);
}

// The window's remembered folders: written only when set, read back as
// they were (spaces, Cyrillic), kept by a save of other settings.
void TestSettings::rememberedFolders()
{
    const QString path = m_dir.filePath(QStringLiteral("folders.ini"));
    DbSettings s(path);
    s.setSqlite(QStringLiteral("t.db"));
    s.save();
    QFile plain(path);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QVERIFY(!plain.readAll().contains("folder"));
    plain.close();
    s.setImportFolder(QStringLiteral("/home/офис/Выгрузки карт"));
    s.setSaveFolder(QStringLiteral("C:/Отчёты 2026"));
    s.save();
    DbSettings again(path);
    again.load();
    QCOMPARE(again.importFolder(), QStringLiteral("/home/офис/Выгрузки карт"));
    QCOMPARE(again.saveFolder(), QStringLiteral("C:/Отчёты 2026"));
    QCOMPARE(again.dbname(), QStringLiteral("t.db"));
    again.setCompanyName(QStringLiteral("ООО «Рейс»"));
    again.save();
    DbSettings third(path);
    third.load();
    QCOMPARE(third.importFolder(), QStringLiteral("/home/офис/Выгрузки карт"));
    QCOMPARE(third.saveFolder(), QStringLiteral("C:/Отчёты 2026"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
