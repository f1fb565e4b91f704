#include "dbsettings.h"
#include "eventstore.h"
#include "filesignatures.h"
#include "schemaupgrade.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

// Runs against the engine named by DROVANA_TEST_ENGINE: sqlite (a copy of the
// template database), mysql (QMYSQL over the server's socket), odbc (QODBC
// with the MariaDB driver over the loopback port, whole connection string in
// dbname and no addr) or postgres (QPSQL over the loopback port). The server
// runs are prepared by tests/support/mariadb.sh and postgres.sh.

namespace {

enum class Engine
{
    SQLite,
    MySql,
    Odbc,
    Postgres
};

int count(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

EventRecord rec(int human, int unit, qint32 time, int type, const QByteArray &data,
                const QString &caption = QStringLiteral("c"))
{
    EventRecord r;
    r.human_id = human;
    r.unit_id = unit;
    r.event_time = time;
    r.event_type = type;
    r.event_data = data;
    r.event_caption = caption;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(EventRecord)

class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void signatureSummaryTexts_data();
    void signatureSummaryTexts();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void schemaScripts_data();
    void schemaScripts();
    void templateHoldsEmptyTables();
    void lookupsUseIndexes_data();
    void lookupsUseIndexes();
    void duplicateHashRefused();
    void filedataIsBinary();

    void findOrCreateHuman_data();
    void findOrCreateHuman();
    void findOrCreateHumanKeepsFirstName();
    void findOrCreateUnit_data();
    void findOrCreateUnit();

    void insertUniqueEvent_data();
    void insertUniqueEvent();
    void insertUniqueEventStoresBytes_data();
    void insertUniqueEventStoresBytes();
    void eventWriterReusedAcrossTransaction();
    void eventWriterNesting();
    void eventWriterNewFactsAfterOtherChanges_data();
    void eventWriterNewFactsAfterOtherChanges();

    void displayNames();
    void textsStoredExactly();

    void eventFaultCaption_data();
    void eventFaultCaption();
    void captionsAndData();

    void failedInsertGivesNoKey();
    void writerKeepsFirstFailure();

    void ownersAreUnique();
    void upgradeMergesDuplicateOwners();
    void upgradeMergesOwnersOfOneForm();
    void unusedActivityIndexDropped();
    void vehicleIndexWithType();
    void ownerRowsFromIndexAloneOnMySql();
    void emptyDatabaseGetsSchema();

private:
    bool connectEngine();

    Engine m_engine = Engine::SQLite;
    QTemporaryDir m_dir;
    QString m_startDir;
};

bool TestStore::connectEngine()
{
    DbSettings *s = DbSettings::instance();
    if (m_engine == Engine::SQLite) {
        s->setType(QStringLiteral("QSQLITE"));
        s->setDbname(QStringLiteral("tacho.db"));
        return s->connect();
    }
    if (m_engine == Engine::Postgres) {
        s->setType(QStringLiteral("QPSQL"));
        s->setAddr(QStringLiteral("127.0.0.1"));
        s->setPort(qEnvironmentVariable("DROVANA_POSTGRES_PORT", QStringLiteral("35431")));
        s->setDbname(qEnvironmentVariable("DROVANA_POSTGRES_DB", QStringLiteral("tacho")));
        s->setUsername(qEnvironmentVariable("DROVANA_POSTGRES_USER", QStringLiteral("drovana")));
        s->setPassword(qEnvironmentVariable("DROVANA_POSTGRES_PASSWORD", QStringLiteral("drovana-test")));
        return s->connect();
    }
    const QString dir = qEnvironmentVariable("DROVANA_MARIADB_DIR");
    s->setUsername(qEnvironmentVariable("DROVANA_MARIADB_USER", QStringLiteral("drovana")));
    s->setPassword(qEnvironmentVariable("DROVANA_MARIADB_PASSWORD", QStringLiteral("drovana-test")));
    const QString db = qEnvironmentVariable("DROVANA_MARIADB_DB", QStringLiteral("tacho"));
    if (m_engine == Engine::MySql) {
        QFile socketFile(dir + QStringLiteral("/socket-path"));
        if (!socketFile.open(QIODevice::ReadOnly))
            return false;
        s->setType(QStringLiteral("QMYSQL"));
        s->setAddr(QStringLiteral("localhost"));
        s->setDbname(db);
        s->setOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromUtf8(socketFile.readAll().trimmed()));
    } else {
        s->setType(QStringLiteral("QODBC"));
        s->setAddr(QString());
        s->setDbname(QStringLiteral("DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=%1;DATABASE=%2")
                         .arg(qEnvironmentVariable("DROVANA_MARIADB_PORT", QStringLiteral("33061")), db));
    }
    return s->connect();
}

void TestStore::initTestCase()
{
    const QString engine = qEnvironmentVariable("DROVANA_TEST_ENGINE", QStringLiteral("sqlite"));
    if (engine == QLatin1String("mysql"))
        m_engine = Engine::MySql;
    else if (engine == QLatin1String("odbc"))
        m_engine = Engine::Odbc;
    else if (engine == QLatin1String("postgres"))
        m_engine = Engine::Postgres;
    else
        QCOMPARE(engine, QStringLiteral("sqlite"));

    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    if (m_engine == Engine::SQLite) {
        QVERIFY2(QFile::copy(QStringLiteral(DROVANA_TEMPLATE_DB), QStringLiteral("tacho.db")), DROVANA_TEMPLATE_DB);
        QFile::setPermissions(QStringLiteral("tacho.db"), QFile::ReadOwner | QFile::WriteOwner);
    }
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    QFile unavailable(
        qEnvironmentVariable(m_engine == Engine::Postgres ? "DROVANA_POSTGRES_DIR" : "DROVANA_MARIADB_DIR") +
        QStringLiteral("/unavailable"));
    if (m_engine != Engine::SQLite && unavailable.open(QIODevice::ReadOnly)) {
        const QString why = QStringLiteral("no database server: ") + QString::fromUtf8(unavailable.readAll().trimmed());
        if (!ci)
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    if (!connectEngine()) {
        const QString why =
            QStringLiteral("cannot open the %1 database: %2").arg(engine, DbSettings::instance()->lastErrorText());
        if (m_engine != Engine::SQLite && !ci)
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

void TestStore::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles", "pendingdrivers"})
        QVERIFY2(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), qPrintable(q.lastError().text()));
}

void TestStore::cleanupTestCase()
{
    DbSettings::destroyInstance();
    QDir::setCurrent(m_startDir);
}

void TestStore::schemaScripts_data()
{
    if (m_engine != Engine::SQLite)
        QSKIP("no database involved");
    QTest::addColumn<int>("engine");
    QTest::newRow("sqlite") << int(SchemaEngine::SQLite);
    QTest::newRow("mysql") << int(SchemaEngine::MySql);
    QTest::newRow("sqlserver") << int(SchemaEngine::SqlServer);
    QTest::newRow("postgresql") << int(SchemaEngine::PostgreSql);
}

void TestStore::schemaScripts()
{
    QFETCH(int, engine);
    const QStringList statements = splitSqlScript(schemaScript(SchemaEngine(engine)));
    QVERIFY(statements.size() >= 4);
    QStringList tables;
    for (const QString &st : statements) {
        QVERIFY2(st.startsWith(QLatin1String("CREATE ")), qPrintable(st));
        QVERIFY2(!st.contains(QLatin1Char(';')), qPrintable(st));
        QVERIFY2(!st.contains(QLatin1String("--")), qPrintable(st));
        if (st.startsWith(QLatin1String("CREATE TABLE ")))
            tables << st.section(QLatin1Char(' '), 2, 2);
    }
    tables.sort();
    QCOMPARE(tables, (QStringList{"driverrules", "events", "humans", "pendingdrivers", "signaturekeys", "units",
                                  "uploadedfiles"}));
    // Every engine carries the same indexes.
    const QString all = statements.join(QLatin1Char('\n'));
    for (const char *index : {"unitnameindex", "unittypeindex", "humanscardnumberunique", "unitsnameunique",
                              "eventshumanindex", "eventsunitindex", "pendingdriverscardindex"})
        QVERIFY2(all.contains(QLatin1String(index)), index);
    QVERIFY(all.contains(QLatin1String("UNIQUE")));
}

void TestStore::templateHoldsEmptyTables()
{
    const QSqlDatabase db = DbSettings::instance()->database();
    QStringList tables = db.tables();
    for (const char *name :
         {"events", "humans", "units", "uploadedfiles", "pendingdrivers", "signaturekeys", "driverrules"})
        QVERIFY2(tables.contains(QLatin1String(name)), name);
    if (m_engine == Engine::SQLite) {
        tables.removeAll(QStringLiteral("sqlite_sequence"));
        QCOMPARE(tables.size(), 7);
    }
    const QStringList columns[] = {
        {"file_id", "uploaded", "endtime", "filedata", "hash", "unittype", "unitname", "signaturestatus",
         "downloadtime", "cardexpiry"},
        {"human_id", "fullname", "cardnumber", "created", "cardkey"},
        {"unit_id", "name", "created", "namekey"},
        {"event_id", "human_id", "unit_id", "event_time", "event_type", "event_data", "event_caption"},
    };
    const char *names[] = {"uploadedfiles", "humans", "units", "events"};
    for (int t = 0; t < 4; ++t) {
        QSqlQuery probe;
        QVERIFY(probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QLatin1String(names[t]))));
        const QSqlRecord r = probe.record();
        QStringList got;
        for (int i = 0; i < r.count(); ++i)
            got << r.fieldName(i);
        QCOMPARE(got, columns[t]);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(names[t]))), 0);
    }
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='uploadedfiles' "
                                   "AND sql IS NOT NULL ORDER BY name"));
        QStringList indexes;
        while (q.next())
            indexes << q.value(0).toString();
        QCOMPARE(indexes, (QStringList{"unitnameindex", "unittypeindex"}));
    }
    // A new row gets the classification defaults.
    QSqlQuery ins;
    QVERIFY(ins.exec(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,hash) VALUES (1,2,'h')")));
    QSqlQuery sel(QStringLiteral("SELECT unittype, unitname, signaturestatus FROM uploadedfiles"));
    QVERIFY(sel.next());
    QCOMPARE(sel.value(0).toInt(), 0);
    QCOMPARE(sel.value(1).toString(), QString());
    QVERIFY(!sel.value(1).isNull());
    QVERIFY(!sel.value(2).isNull());
    QCOMPARE(sel.value(2).toInt(), 0); // not checked yet
}

void TestStore::lookupsUseIndexes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("event duplicate lookup")
        << "SELECT event_id FROM events WHERE event_time = 5 AND human_id = 1 AND unit_id = 2 AND event_type = 3 "
           "AND event_data = 'x'"
        << "events";
    QTest::newRow("events of a driver") << "SELECT event_id FROM events WHERE human_id = 1 AND event_time >= 0 AND "
                                           "event_time < 86400 ORDER BY event_time"
                                        << "events";
    QTest::newRow("events of a vehicle") << "SELECT event_id FROM events WHERE unit_id = 1 AND event_time >= 0 AND "
                                            "event_time < 86400 ORDER BY event_time"
                                         << "events";
    // Values that exist in the rows the server run adds below.
    QTest::newRow("driver by card") << "SELECT human_id FROM humans WHERE cardnumber = 'c3'"
                                    << "humans";
    QTest::newRow("vehicle by name") << "SELECT unit_id FROM units WHERE name = 'u3'"
                                     << "units";
    QTest::newRow("files by name") << "SELECT file_id FROM uploadedfiles WHERE unitname = 'n3'"
                                   << "uploadedfiles";
    QTest::newRow("files by kind") << "SELECT file_id FROM uploadedfiles WHERE unittype = 0"
                                   << "uploadedfiles";
    QTest::newRow("file by hash") << "SELECT file_id FROM uploadedfiles WHERE hash = 'h3'"
                                  << "uploadedfiles";
}

void TestStore::lookupsUseIndexes()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QSqlQuery q;
    if (m_engine == Engine::SQLite) {
        QVERIFY2(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql), qPrintable(q.lastError().text()));
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(!plan.contains(QStringLiteral("SCAN")), qPrintable(plan));
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX")) || plan.contains(QStringLiteral("USING COVERING INDEX")),
                 qPrintable(plan));
    } else {
        // An empty table may be answered without an index ("no matching
        // row"); give the optimizer something to choose from.
        QSqlQuery fill;
        for (int i = 0; i < 50; ++i) {
            if (table == QLatin1String("events"))
                QVERIFY(
                    fill.exec(QStringLiteral("INSERT INTO events(human_id,unit_id,event_time,event_type,event_data) "
                                             "VALUES (%1,%2,%3,3,'x')")
                                  .arg(i % 7)
                                  .arg(i % 5)
                                  .arg(i * 100)));
            else if (table == QLatin1String("humans"))
                QVERIFY(fill.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber) VALUES ('n','c%1')").arg(i)));
            else if (table == QLatin1String("units"))
                QVERIFY(fill.exec(QStringLiteral("INSERT INTO units(name) VALUES ('u%1')").arg(i)));
            else
                QVERIFY(fill.exec(QStringLiteral("INSERT INTO uploadedfiles(hash,unittype,unitname) VALUES "
                                                 "('h%1',%2,'n%3')")
                                      .arg(i)
                                      .arg(i % 3)
                                      .arg(i)));
        }
        if (m_engine == Engine::Postgres) {
            // The planner reads 50 rows faster without an index: it is
            // asked for a plan without a table scan, which needs an index.
            QVERIFY(fill.exec(QStringLiteral("ANALYZE ") + table));
            QVERIFY(fill.exec(QStringLiteral("SET enable_seqscan = off")));
            QVERIFY2(q.exec(QStringLiteral("EXPLAIN ") + sql), qPrintable(q.lastError().text()));
            QString plan;
            while (q.next())
                plan += q.value(0).toString() + QLatin1Char('\n');
            QVERIFY(fill.exec(QStringLiteral("SET enable_seqscan = on")));
            QVERIFY2(!plan.contains(QStringLiteral("Seq Scan")), qPrintable(plan));
            QVERIFY2(plan.contains(QStringLiteral("Index")), qPrintable(plan));
            return;
        }
        QVERIFY(fill.exec(QStringLiteral("ANALYZE TABLE ") + table));
        QVERIFY2(q.exec(QStringLiteral("EXPLAIN ") + sql), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        const QString type = q.value(q.record().indexOf(QStringLiteral("type"))).toString();
        const QString key = q.value(q.record().indexOf(QStringLiteral("key"))).toString();
        QVERIFY2(type != QLatin1String("ALL"), qPrintable(type));
        QVERIFY2(!key.isEmpty(), qPrintable(sql));
    }
}

void TestStore::duplicateHashRefused()
{
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    QSqlQuery q;
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash) "
                                     "VALUES (:uploaded,:endtime,:filedata,:hash)")));
    q.bindValue(QStringLiteral(":uploaded"), 100);
    q.bindValue(QStringLiteral(":endtime"), 200);
    q.bindValue(QStringLiteral(":filedata"), QByteArray("first"));
    q.bindValue(QStringLiteral(":hash"), DbSettings::instance()->sqlText(hash));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    const int first = DbSettings::instance()->lastInsertId(q);
    QVERIFY(first > 0);
    q.bindValue(QStringLiteral(":uploaded"), 300);
    q.bindValue(QStringLiteral(":filedata"), QByteArray("second"));
    QVERIFY(!q.exec());
    QSqlQuery check(QStringLiteral("SELECT file_id, uploaded, filedata FROM uploadedfiles"));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), first);
    QCOMPARE(check.value(1).toInt(), 100);
    QCOMPARE(check.value(2).toByteArray(), QByteArray("first"));
    QVERIFY(!check.next());
}

void TestStore::filedataIsBinary()
{
    // A download image of a realistic size, every byte value included.
    QByteArray image;
    for (int i = 0; i < 4096; ++i)
        image += allBytes();
    QSqlQuery q;
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash) "
                                     "VALUES (:uploaded,:endtime,:filedata,:hash)")));
    q.bindValue(QStringLiteral(":uploaded"), 1);
    q.bindValue(QStringLiteral(":endtime"), 2);
    q.bindValue(QStringLiteral(":filedata"), image);
    q.bindValue(QStringLiteral(":hash"),
                DbSettings::instance()->sqlText(QStringLiteral("ffffffffffffffffffffffffffffffff")));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    const int id = DbSettings::instance()->lastInsertId(q);
    QSqlQuery sel;
    QVERIFY(sel.prepare(QStringLiteral("SELECT filedata FROM uploadedfiles WHERE file_id = :file_id")));
    sel.bindValue(QStringLiteral(":file_id"), id);
    QVERIFY(sel.exec());
    QVERIFY(sel.next());
    QCOMPARE(sel.value(0).toByteArray(), image);
}

void TestStore::findOrCreateHuman_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("created");
    QTest::newRow("new driver") << "RUD0000000001000" << QStringLiteral("ИВАНОВ ИВАН") << true;
    QTest::newRow("card of blanks") << "      "
                                    << "Someone" << false;
    QTest::newRow("empty card") << ""
                                << "Someone" << false;
    QTest::newRow("unknown card, empty name") << "RUD0000000002000"
                                              << "" << false;
    QTest::newRow("unknown card, blank name") << "RUD0000000002000"
                                              << " \t " << false;
}

void TestStore::findOrCreateHuman()
{
    QFETCH(QString, card);
    QFETCH(QString, name);
    QFETCH(bool, created);
    const int id = ::findOrCreateHuman(card, name);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), created ? 1 : 0);
    if (!created) {
        QCOMPARE(id, -1);
        return;
    }
    QSqlQuery q(QStringLiteral("SELECT human_id, fullname, cardnumber, created FROM humans"));
    QVERIFY(q.next());
    QCOMPARE(id, q.value(0).toInt());
    QCOMPARE(q.value(1).toString(), name);
    QCOMPARE(q.value(2).toString(), card);
    QVERIFY(qAbs(q.value(3).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    // Found again, by the trimmed number, also as a pure lookup.
    QCOMPARE(::findOrCreateHuman(QStringLiteral("  ") + card + QStringLiteral(" "), QString()), id);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
}

void TestStore::findOrCreateHumanKeepsFirstName()
{
    const int a = ::findOrCreateHuman(QStringLiteral(" RUD1 "), QStringLiteral("  ПЕТРОВ ПЁТР  "));
    const int b = ::findOrCreateHuman(QStringLiteral("RUD1"), QStringLiteral("OTHER NAME"));
    const int c = ::findOrCreateHuman(QStringLiteral("rud1"), QStringLiteral("LOWER CASE"));
    const int d = ::findOrCreateHuman(QStringLiteral("RUD10"), QStringLiteral("OTHER CARD"));
    QVERIFY(a > 0);
    QCOMPARE(b, a);
    QCOMPARE(c, a); // card numbers compare without case
    QVERIFY(d > 0 && d != a);
    QCOMPARE(humanDisplayName(a), QStringLiteral("ПЕТРОВ ПЁТР (RUD1)"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 2);
}

void TestStore::findOrCreateUnit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sameVehicle");  // written otherwise, found as that vehicle
    QTest::addColumn<QString>("otherVehicle"); // a vehicle of its own
    QTest::newRow("plain") << "AB123CD"
                           << "AB123CD"
                           << "ab123cd"
                           << "AB123CE";
    QTest::newRow("trailing blanks") << QStringLiteral("А123ВС 77   ") << QStringLiteral("А123ВС 77")
                                     << QStringLiteral("А123ВС77") << QStringLiteral("А123ВС 78");
    QTest::newRow("blanks inside") << "AB 1234"
                                   << "AB 1234"
                                   << "AB1234"
                                   << "AB 12345";
    QTest::newRow("hyphens") << "AB-12-34"
                             << "AB-12-34"
                             << "AB 1234"
                             << "AB 12 3";
    // Cyrillic letters and the Latin ones they look like, either way round.
    QTest::newRow("Cyrillic as recorded, typed in Latin")
        << QStringLiteral("А 123 ВС 77") << QStringLiteral("А 123 ВС 77") << QStringLiteral("A123BC77")
        << QStringLiteral("A123BD77");
    QTest::newRow("Latin as recorded, typed in Cyrillic") << QStringLiteral("KMX 4031") << QStringLiteral("KMX 4031")
                                                          << QStringLiteral("КМХ‐4031") << QStringLiteral("КМЖ4031");
    QTest::newRow("blank") << "   "
                           << "" << QString() << QString();
    QTest::newRow("empty") << ""
                           << "" << QString() << QString();
}

void TestStore::findOrCreateUnit()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    const int id = ::findOrCreateUnit(name);
    if (stored.isEmpty()) {
        QCOMPARE(id, -1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 0);
        return;
    }
    QFETCH(QString, sameVehicle);
    QFETCH(QString, otherVehicle);
    QVERIFY(id > 0);
    QCOMPARE(unitName(id), stored);
    QCOMPARE(::findOrCreateUnit(stored), id);
    QCOMPARE(::findOrCreateUnit(sameVehicle), id);
    QCOMPARE(unitName(id), stored); // kept as first recorded
    const int other = ::findOrCreateUnit(otherVehicle);
    QVERIFY(other > 0 && other != id);
    QCOMPARE(unitName(other), otherVehicle);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 2);
}

void TestStore::insertUniqueEvent_data()
{
    QTest::addColumn<EventRecord>("a");
    QTest::addColumn<EventRecord>("b");
    QTest::addColumn<bool>("same");
    const EventRecord base = rec(1, 2, 1600000000, ActivityDriving, "0 1 0", QStringLiteral("Вождение (1)"));
    auto with = [&base](auto change) {
        EventRecord r = base;
        change(r);
        return r;
    };
    QTest::newRow("identical") << base << base << true;
    QTest::newRow("caption differs only")
        << base << with([](EventRecord &r) { r.event_caption = QStringLiteral("Другое"); }) << true;
    QTest::newRow("driver differs (driver and co-driver)")
        << base << with([](EventRecord &r) { r.human_id = 3; }) << false;
    QTest::newRow("vehicle differs") << base << with([](EventRecord &r) { r.unit_id = -1; }) << false;
    QTest::newRow("time differs") << base << with([](EventRecord &r) { r.event_time += 1; }) << false;
    QTest::newRow("type differs") << base << with([](EventRecord &r) { r.event_type = ActivityWork; }) << false;
    QTest::newRow("data longer") << base << with([](EventRecord &r) { r.event_data += " 0"; }) << false;
    QTest::newRow("data with trailing blank") << base << with([](EventRecord &r) { r.event_data += ' '; }) << false;
    QTest::newRow("data with trailing zero byte")
        << base << with([](EventRecord &r) { r.event_data += '\0'; }) << false;
    QTest::newRow("data differs in case")
        << rec(-1, -1, 0, RecordedEvent, "a") << rec(-1, -1, 0, RecordedEvent, "A") << false;
    const QByteArray speeds = allBytes().mid(190, 60);
    QByteArray otherSpeeds = speeds;
    otherSpeeds[59] = char(0xFF - otherSpeeds.at(59));
    QTest::newRow("speed minute identical")
        << rec(-1, 2, 1600000020, DetailedSpeed, speeds) << rec(-1, 2, 1600000020, DetailedSpeed, speeds) << true;
    QTest::newRow("speed minute, last second differs")
        << rec(-1, 2, 1600000020, DetailedSpeed, speeds) << rec(-1, 2, 1600000020, DetailedSpeed, otherSpeeds) << false;
    QTest::newRow("no driver and no vehicle compare like any value")
        << rec(-1, -1, 5, VuDailyRecord, "123") << rec(-1, -1, 5, VuDailyRecord, "123") << true;
    QTest::newRow("empty data") << rec(1, 1, 5, Calibration, QByteArray()) << rec(1, 1, 5, Calibration, QByteArray(""))
                                << true;
    QTest::newRow("extreme times") << rec(1, 1, std::numeric_limits<qint32>::max(), RecordedFault, "1")
                                   << rec(1, 1, std::numeric_limits<qint32>::min(), RecordedFault, "1") << false;
}

void TestStore::insertUniqueEvent()
{
    QFETCH(EventRecord, a);
    QFETCH(EventRecord, b);
    QFETCH(bool, same);
    EventRecord first = a;
    ::insertUniqueEvent(first);
    QVERIFY(first.event_id > 0);
    EventRecord again = a;
    again.event_id = 12345;
    ::insertUniqueEvent(again);
    QCOMPARE(again.event_id, first.event_id);
    EventRecord second = b;
    ::insertUniqueEvent(second);
    QVERIFY(second.event_id > 0);
    QCOMPARE(second.event_id == first.event_id, same);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), same ? 1 : 2);
    // The stored row is the first record, caption included.
    QSqlQuery q;
    QVERIFY(q.prepare(QStringLiteral("SELECT human_id, unit_id, event_time, event_type, event_data, event_caption "
                                     "FROM events WHERE event_id = :id")));
    q.bindValue(QStringLiteral(":id"), first.event_id);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toInt(), a.human_id);
    QCOMPARE(q.value(1).toInt(), a.unit_id);
    QCOMPARE(q.value(2).toInt(), a.event_time);
    QCOMPARE(q.value(3).toInt(), a.event_type);
    QCOMPARE(q.value(4).toByteArray(), QByteArray(a.event_data.isNull() ? "" : a.event_data));
    QCOMPARE(q.value(5).toString(), a.event_caption);
}

void TestStore::insertUniqueEventStoresBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("speed minute with zero bytes") << QByteArray(60, '\0');
    QTest::newRow("every byte value") << allBytes();
    QTest::newRow("high bytes") << QByteArray(60, char(0xFF));
    QTest::newRow("text") << QByteArray("1600000000 1600003600 7");
}

void TestStore::insertUniqueEventStoresBytes()
{
    QFETCH(QByteArray, data);
    EventRecord r = rec(-1, 4, 1600000060, DetailedSpeed, data, fixedEventCaption(DetailedSpeed));
    ::insertUniqueEvent(r);
    QVERIFY(r.event_id > 0);
    QSqlQuery q(QStringLiteral("SELECT event_data FROM events"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toByteArray(), data);
    EventRecord dup = r;
    ::insertUniqueEvent(dup);
    QCOMPARE(dup.event_id, r.event_id);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 1);
}

void TestStore::eventWriterReusedAcrossTransaction()
{
    DbSettings *s = DbSettings::instance();
    for (bool keep : {false, true}) {
        EventWriter writer;
        QCOMPARE(EventWriter::current(), &writer);
        QVERIFY(s->beginTransaction());
        const int human = ::findOrCreateHuman(QStringLiteral("RUD7"), QStringLiteral("N"));
        const int unit = writer.findOrCreateUnit(QStringLiteral("X1"));
        QVERIFY(human > 0 && unit > 0);
        QList<int> ids;
        for (int i = 0; i < 300; ++i) {
            EventRecord r = rec(human, unit, 1600000000 + 60 * (i % 150), ActivityWork, eventDataText({0, 1, 0}));
            if (i % 2)
                writer.insertUniqueEvent(r);
            else
                ::insertUniqueEvent(r);
            ids << r.event_id;
        }
        QCOMPARE(ids.mid(150), ids.mid(0, 150)); // the second half repeats the first
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 150);
        QVERIFY(keep ? s->commit() : s->rollback());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), keep ? 150 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), keep ? 1 : 0);
    }
    QCOMPARE(EventWriter::current(), nullptr);
}

void TestStore::eventWriterNewFactsAfterOtherChanges_data()
{
    QTest::addColumn<QString>("change");   // a statement run beside the writer on the row at 1600009000
    QTest::addColumn<int>("expectedRows"); // besides the three stored before
    QTest::newRow("nothing changed") << QString() << 29;
    QTest::newRow("row deleted") << "DELETE FROM events WHERE event_time = 1600009000" << 29;
    QTest::newRow("row given a vehicle") << "UPDATE events SET unit_id = 77 WHERE event_time = 1600009000" << 30;
    QTest::newRow("row given a driver") << "UPDATE events SET human_id = 78 WHERE event_time = 1600009000" << 30;
}

// Facts newer than anything stored of their driver or vehicle are stored by
// the writer without a lookup when it knows that none can be there; after rows
// were changed beside it (and it was told so), repeating a fact stores what a
// lookup finds: nothing twice, nothing lost.
void TestStore::eventWriterNewFactsAfterOtherChanges()
{
    QFETCH(QString, change);
    QFETCH(int, expectedRows);
    DbSettings *s = DbSettings::instance();
    // Older rows of the driver and of the vehicle, and a newer one of another driver in the vehicle.
    for (const EventRecord &old :
         {rec(5, -1, 1600000000, ActivityWork, "0 1 0"), rec(-1, 6, 1600000060, VuDailyRecord, "100"),
          rec(9, 6, 1700000000, ActivityDriving, "0 1 0")}) {
        EventRecord r = old;
        ::insertUniqueEvent(r);
    }
    QVERIFY(s->beginTransaction());
    {
        EventWriter writer;
        auto fact = [](int i) { return rec(5, i % 2 ? 6 : -1, 1600000000 + 1000 * (i % 10), ActivityWork, "0 1 0"); };
        QList<int> ids;
        for (int i = 0; i < 20; ++i) {
            EventRecord r = fact(i);
            writer.insertUniqueEvent(r);
            ids << r.event_id;
        }
        QCOMPARE(ids.mid(10), ids.mid(0, 10));
        if (!change.isEmpty()) {
            writer.eventsChangedElsewhere();
            QSqlQuery q;
            QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
        }
        // The same facts again, and new ones after them.
        for (int i = 0; i < 30; ++i) {
            EventRecord r = i < 10 ? fact(i) : rec(5, 6, 1600100000 + 60 * i, ActivityRest, "0 1 0");
            writer.insertUniqueEvent(r);
            QVERIFY(r.event_id > 0);
            QVERIFY(!writer.hasError());
        }
        QVERIFY(s->commit());
    }
    // The stored rows, as a writer that looks up every fact would leave them.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), expectedRows + 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT human_id, unit_id, event_time, event_type, "
                                  "event_data FROM events) AS facts")),
             expectedRows + 3);
}

void TestStore::eventWriterNesting()
{
    auto outer = std::make_unique<EventWriter>();
    auto inner = std::make_unique<EventWriter>();
    QCOMPARE(EventWriter::current(), inner.get());
    outer.reset(); // out of order: the inner one stays current
    QCOMPARE(EventWriter::current(), inner.get());
    EventRecord r = rec(1, 1, 1, Calibration, "90");
    ::insertUniqueEvent(r);
    QVERIFY(r.event_id > 0);
    inner.reset();
    QCOMPARE(EventWriter::current(), nullptr);
    ::insertUniqueEvent(r);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 1);
}

void TestStore::displayNames()
{
    const int h = ::findOrCreateHuman(QStringLiteral("RUD0000000009000"), QStringLiteral("СИДОРОВ СИДОР"));
    const int u = ::findOrCreateUnit(QStringLiteral("Х777ХХ 99"));
    QCOMPARE(humanDisplayName(h), QStringLiteral("СИДОРОВ СИДОР (RUD0000000009000)"));
    QCOMPARE(unitName(u), QStringLiteral("Х777ХХ 99"));
    QCOMPARE(humanDisplayName(-1), QString());
    QCOMPARE(unitName(-1), QString());
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("DELETE FROM humans")));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM units")));
    QCOMPARE(humanDisplayName(h), QString());
    QCOMPARE(unitName(u), QString());
}

void TestStore::textsStoredExactly()
{
    // Compared with literals, so that a value stored with anything extra (a
    // terminating zero, padding) is caught even where reading back hides it.
    const int h = ::findOrCreateHuman(QStringLiteral("RUD0000000009001"), QStringLiteral("ЁЛКИН ЁЖ"));
    const int u = ::findOrCreateUnit(QStringLiteral("Е001КХ 77"));
    EventRecord r = rec(h, u, 1600000000, ActivityRest, "0 1 0", QStringLiteral("Отдых (1)"));
    ::insertUniqueEvent(r);
    QVERIFY(r.event_id > 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans WHERE cardnumber = 'RUD0000000009001' AND "
                                  "fullname = 'ЁЛКИН ЁЖ'")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units WHERE name = 'Е001КХ 77'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_caption = 'Отдых (1)'")), 1);
    QSqlQuery q(QStringLiteral("SELECT cardnumber FROM humans"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().size(), 16);
}

void TestStore::eventFaultCaption_data()
{
    if (m_engine != Engine::SQLite)
        QSKIP("no database involved");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("generation"); // 0: the default (the newest)
    QTest::addColumn<QString>("caption");
    const QString undocumented = QStringLiteral("Недокументированная ошибка");
    QTest::newRow("0x00") << 0x00 << 1 << QStringLiteral("Дополнительно не уточняется");
    QTest::newRow("0x07") << 0x07 << 1 << QStringLiteral("Превышение скорости");
    QTest::newRow("0x0A") << 0x0A << 1 << QStringLiteral("Несовпадение данных скорости из нескольких источников");
    QTest::newRow("0x10") << 0x10 << 1 << QStringLiteral("Попытка нарушения защиты бортового устройства");
    QTest::newRow("0x18") << 0x18 << 1 << QStringLiteral("Нарушение целостности аппаратного оборудования");
    QTest::newRow("0x1F") << 0x1F << 1 << QStringLiteral("Ошибка НКМ");
    QTest::newRow("0x21") << 0x21 << 1 << QStringLiteral("Датчик: сбой в аутентификации");
    QTest::newRow("0x25") << 0x25 << 1 << QStringLiteral("Датчик: нарушение целостности аппаратного оборудования");
    QTest::newRow("0x30") << 0x30 << 1 << QStringLiteral("Неисправность контрольного устройства");
    QTest::newRow("0x32") << 0x32 << 1 << QStringLiteral("Неисправность принтера");
    QTest::newRow("0x35") << 0x35 << 1 << QStringLiteral("Неисправность датчика");
    QTest::newRow("0x3F") << 0x3F << 1 << QStringLiteral("Ошибка НКМ");
    QTest::newRow("0x40") << 0x40 << 1 << QStringLiteral("Ошибка карты");
    QTest::newRow("0x41") << 0x41 << 1 << QStringLiteral("Ошибка карты");
    // Second generation, version 1: the codes real cards hold.
    QTest::newRow("0x0B gen2") << 0x0B << 2 << QStringLiteral("Конфликт времени (ГНСС и внутренние часы БУ)");
    QTest::newRow("0x0C gen2") << 0x0C << 2 << QStringLiteral("Ошибка связи с оборудованием дистанционной связи");
    QTest::newRow("0x0D gen2") << 0x0D << 2
                               << QStringLiteral("Отсутствие информации о местоположении от приёмника ГНСС");
    QTest::newRow("0x0E gen2") << 0x0E << 2 << QStringLiteral("Ошибка связи с внешним оборудованием ГНСС");
    QTest::newRow("0x19 gen2") << 0x19 << 2 << QStringLiteral("Обнаружено вмешательство в ГНСС");
    QTest::newRow("0x1B gen2") << 0x1B << 2
                               << QStringLiteral("Истёк срок действия сертификата внешнего оборудования ГНСС");
    QTest::newRow("0x36 gen2") << 0x36 << 2 << QStringLiteral("Неисправность внутреннего приёмника ГНСС");
    QTest::newRow("0x39 gen2") << 0x39 << 2 << QStringLiteral("Неисправность интерфейса ИТС");
    // Version 2 adds three.
    QTest::newRow("0x0F v2") << 0x0F << 3 << QStringLiteral("Аномалия ГНСС");
    QTest::newRow("0x1C v2") << 0x1C << 3
                             << QStringLiteral(
                                    "Несоответствие данных о движении и записанных данных о деятельности водителя");
    QTest::newRow("0x1C default")
        << 0x1C << 0 << QStringLiteral("Несоответствие данных о движении и записанных данных о деятельности водителя");
    QTest::newRow("0x3A v2") << 0x3A << 3 << QStringLiteral("Неисправность внутреннего датчика");
    QTest::newRow("manufacturer 0x80") << 0x80 << 1 << QStringLiteral("Код изготовителя 0x80");
    QTest::newRow("manufacturer 0xFF") << 0xFF << 0 << QStringLiteral("Код изготовителя 0xff");
    // Codes the recording generation does not define.
    for (int code : {0x0B, 0x0E, 0x19, 0x1B, 0x36, 0x39})
        QTest::newRow(qPrintable(QStringLiteral("gen1 undocumented %1").arg(code))) << code << 1 << undocumented;
    for (int code : {0x0F, 0x1C, 0x3A})
        QTest::newRow(qPrintable(QStringLiteral("gen2 undocumented %1").arg(code))) << code << 2 << undocumented;
    for (int code : {0x1D, 0x1E, 0x26, 0x2F, 0x3B, 0x3E, 0x42, 0x4F, 0x50, 0x7F, 0x100, -1})
        QTest::newRow(qPrintable(QStringLiteral("undocumented %1").arg(code))) << code << 0 << undocumented;
}

void TestStore::eventFaultCaption()
{
    QFETCH(int, code);
    QFETCH(int, generation);
    QFETCH(QString, caption);
    QCOMPARE(generation == 0 ? ::eventFaultCaption(code) : ::eventFaultCaption(code, generation), caption);
}

void TestStore::captionsAndData()
{
    if (m_engine != Engine::SQLite)
        QSKIP("no database involved");
    // Availability in the co-driver slot, crew, card inserted.
    QCOMPARE(activityEventType(1), int(ActivityAvailability));
    QCOMPARE(activityCaption(activityEventType(1), 1), QStringLiteral("Готовность (2)"));
    QCOMPARE(eventDataText({1, 1, 1}), QByteArray("1 1 1"));
    QCOMPARE(activityCaption(ActivityRest, 0), QStringLiteral("Отдых (1)"));
    QCOMPARE(activityCaption(ActivityWork, 0), QStringLiteral("Работа (1)"));
    QCOMPARE(activityCaption(ActivityDriving, 1), QStringLiteral("Вождение (2)"));
    QCOMPARE(activityCaption(RecordedEvent, 0), QString());
    QCOMPARE(eventDataText({17, 412}), QByteArray("17 412"));
    QCOMPARE(eventDataText({4294967295LL, 0}), QByteArray("4294967295 0"));
    QCOMPARE(eventDataText({}), QByteArray());
    QCOMPARE(parseEventData("1600000000 1600003600 7"), (QList<qint64>{1600000000, 1600003600, 7}));
    QCOMPARE(parseEventData("5 x 6"), (QList<qint64>{5, 0, 6}));
    QCOMPARE(parseEventData(""), QList<qint64>());
    QCOMPARE(cardInsertWithdrawCaption(CardSlotCaption::Insertion, 0), QStringLiteral("Вставка карты 1"));
    QCOMPARE(cardInsertWithdrawCaption(CardSlotCaption::Withdrawal, 0), QStringLiteral("Извлечение карты 1"));
    QCOMPARE(cardInsertWithdrawCaption(CardSlotCaption::InsertionWithdrawal, 1),
             QStringLiteral("Вставка/Извлечение карты 2"));
    QCOMPARE(fixedEventCaption(VuDailyRecord), QStringLiteral("Суточная активность автомобиля"));
    QCOMPARE(fixedEventCaption(DetailedSpeed), QStringLiteral("Скоростной режим"));
    QCOMPARE(fixedEventCaption(Calibration), QStringLiteral("Калибровка"));
    QCOMPARE(fixedEventCaption(CardDailyRecord), QStringLiteral("Суточная активность карты"));
    QCOMPARE(fixedEventCaption(VehicleUsed), QStringLiteral("Использование автомобиля"));
    QCOMPARE(fixedEventCaption(CardInsertWithdraw), QString());
}

void TestStore::failedInsertGivesNoKey()
{
    // On a database without the tables (as with a missing template) the
    // operations fail quietly and report no driver, vehicle or event.
    if (m_engine != Engine::SQLite)
        QSKIP("uses a second SQLite file");
    ::findOrCreateUnit(QStringLiteral("BEFORE")); // leaves a generated key behind
    DbSettings *s = DbSettings::instance();
    s->setDbname(QStringLiteral("empty.db"));
    QVERIFY(s->connect());
    QCOMPARE(::findOrCreateHuman(QStringLiteral("RUD1"), QStringLiteral("N")), -1);
    QCOMPARE(::findOrCreateUnit(QStringLiteral("X")), -1);
    EventRecord r = rec(1, 1, 1, Calibration, "90");
    r.event_id = 99;
    ::insertUniqueEvent(r);
    QCOMPARE(r.event_id, -1);
    QCOMPARE(humanDisplayName(1), QString());
    s->setDbname(QStringLiteral("tacho.db"));
    QVERIFY(s->connect());
}

void TestStore::writerKeepsFirstFailure()
{
    if (m_engine != Engine::SQLite)
        QSKIP("the triggers are written for SQLite");
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_units BEFORE INSERT ON units "
                                  "BEGIN SELECT RAISE(ABORT, 'units refused'); END")));
    {
        EventWriter w;
        QVERIFY(!w.hasError());
        QVERIFY(w.findOrCreateHuman(QStringLiteral("RUD1"), QStringLiteral("N")) > 0);
        QVERIFY(!w.hasError());
        QCOMPARE(w.findOrCreateUnit(QStringLiteral("X 1")), -1);
        QVERIFY(w.hasError());
        QVERIFY2(w.errorText().contains(QStringLiteral("units refused")), qPrintable(w.errorText()));
        // Later failures keep the first text; clearError starts afresh.
        EventRecord r = rec(-1, -1, 1, Calibration, "90");
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_events BEFORE INSERT ON events "
                                      "BEGIN SELECT RAISE(ABORT, 'events refused'); END")));
        w.insertUniqueEvent(r);
        QCOMPARE(r.event_id, -1);
        QVERIFY(w.errorText().contains(QStringLiteral("units refused")));
        w.clearError();
        QVERIFY(!w.hasError());
        w.insertUniqueEvent(r);
        QVERIFY2(w.errorText().contains(QStringLiteral("events refused")), qPrintable(w.errorText()));
    }
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_units")));
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_events")));
}

// A card number is one driver and a registration number one vehicle, also
// for writers that go around the lookups.
void TestStore::ownersAreUnique()
{
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES ('A','RUD1',1)")));
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES ('B','RUD1',2)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('A 1',1)")));
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('A 1',2)")));
    // Byte for byte: another case is another number.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('a 1',3)")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 2);
}

// A database of an earlier version, written by concurrent writers: drivers
// sharing a card number, vehicles sharing a name, events stored twice under
// them. The upgrade merges each into its oldest row, keeps every fact once,
// and makes the numbers unique; a second run changes nothing.
void TestStore::unusedActivityIndexDropped()
{
    // Earlier versions kept a second, partial index of a driver's activity
    // rows with their data. No query uses it (the check reads the driver's
    // timeline rows through eventshumanindex) and every insert paid for it:
    // the start-up upgrade drops it, the rows stay as they were.
    if (m_engine != Engine::SQLite && m_engine != Engine::Postgres)
        QSKIP("the index existed on SQLite, PostgreSQL and SQL Server only");
    auto indexCount = [&] {
        return count(
            m_engine == Engine::SQLite
                ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'eventshumanactivityindex'")
                : QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'eventshumanactivityindex'"));
    };
    QCOMPARE(indexCount(), 0);
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                                  "VALUES (1,2,600,5,'0 1 0','x')")));
    QVERIFY2(
        q.exec(m_engine == Engine::SQLite
                   ? QStringLiteral("CREATE INDEX eventshumanactivityindex ON events(human_id ASC, event_time ASC, "
                                    "event_type ASC, event_data) WHERE event_type IN (2, 3, 4, 5, 12, 13, 14, 16)")
                   : QStringLiteral("CREATE INDEX eventshumanactivityindex ON events(human_id ASC, event_time ASC, "
                                    "event_type ASC) INCLUDE (event_data) WHERE event_type IN (2, 3, 4, 5, 12, "
                                    "13, 14, 16)")),
        qPrintable(q.lastError().text()));
    QCOMPARE(indexCount(), 1);
    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(indexCount(), 0);
    QVERIFY(q.exec(QStringLiteral("SELECT event_time, event_data FROM events WHERE human_id = 1")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 600);
    QCOMPARE(q.value(1).toByteArray(), QByteArray("0 1 0"));
    if (m_engine == Engine::SQLite) {
        QVERIFY(q.exec(QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT event_id, event_type, event_time, event_data, unit_id FROM events WHERE "
            "human_id = 1 AND event_time >= 0 AND event_time < 86400 AND event_type IN (1, 2, 3, 4, 5, 101, 102)")));
        QVERIFY(q.next());
        QVERIFY2(q.value(3).toString().contains(QLatin1String("eventshumanindex")), qPrintable(q.value(3).toString()));
    }
    QVERIFY(upgradeSchema().ok);
}

// The vehicle index holds the type, so that reading one kind of a vehicle's
// rows (events, speed, odometer) skips the others in the index; a database of
// an earlier version (unit_id, event_time) gets it from the start-up upgrade.
void TestStore::vehicleIndexWithType()
{
    if (m_engine != Engine::SQLite && m_engine != Engine::Postgres)
        QSKIP("SQLite and PostgreSQL (MySQL/MariaDB: ownerRowsFromIndexAloneOnMySql)");
    auto typed = [&] {
        return count(m_engine == Engine::SQLite
                         ? QStringLiteral("SELECT COUNT(*) FROM pragma_index_info('eventsunitindex') WHERE name = "
                                          "'event_type'")
                         : QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'eventsunitindex' AND "
                                          "indexdef LIKE '%event_type%'"));
    };
    QCOMPARE(typed(), 1);
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                                  "VALUES (1,2,600,8,'600 660 7','x')")));
    QVERIFY(q.exec(QStringLiteral("DROP INDEX eventsunitindex")));
    QVERIFY(q.exec(QStringLiteral("CREATE INDEX eventsunitindex ON events(unit_id ASC, event_time ASC)")));
    QCOMPARE(typed(), 0);
    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(typed(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = 2 AND event_type = 8")), 1);
    QVERIFY(upgradeSchema().ok);
    QCOMPARE(typed(), 1);
}

// MySQL/MariaDB keep the rows in key order: a driver's or vehicle's rows
// found through an owner index are read from the index alone only with
// event_data in it. A database of an earlier version (event_data a BLOB
// outside the indexes) gets that from the start-up upgrade, its data
// unchanged.
void TestStore::ownerRowsFromIndexAloneOnMySql()
{
    if (m_engine != Engine::MySql && m_engine != Engine::Odbc)
        QSKIP("MySQL/MariaDB only");
    auto covered = [](const QString &owner) {
        QSqlQuery q;
        QString extra;
        if (q.exec(QStringLiteral("EXPLAIN SELECT event_id, event_type, event_time, event_data, unit_id, human_id "
                                  "FROM events WHERE %1 = 1 AND event_time >= 0 AND event_time < 86400 AND "
                                  "event_type IN (1, 2, 3, 4, 5)")
                       .arg(owner)) &&
            q.next())
            extra = q.value(q.record().indexOf(QStringLiteral("Extra"))).toString();
        return extra.contains(QLatin1String("Using index")) && !extra.contains(QLatin1String("Using index condition"));
    };
    QVERIFY(covered(QStringLiteral("human_id")));
    QVERIFY(covered(QStringLiteral("unit_id")));

    QSqlQuery q;
    QVERIFY2(q.exec(QStringLiteral("ALTER TABLE events MODIFY event_data BLOB, DROP INDEX eventshumanindex, DROP INDEX "
                                   "eventsunitindex, ADD INDEX eventshumanindex (human_id, event_time, event_type, "
                                   "unit_id), ADD INDEX eventsunitindex (unit_id, event_time)")),
             qPrintable(q.lastError().text()));
    QVERIFY(!covered(QStringLiteral("human_id")));
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO events (human_id, unit_id, event_time, event_type, event_data, "
                                     "event_caption) VALUES (1, 1, 600, 5, :data, 'x')")));
    q.bindValue(QStringLiteral(":data"), allBytes());
    QVERIFY(q.exec());
    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(covered(QStringLiteral("human_id")));
    QVERIFY(covered(QStringLiteral("unit_id")));
    QVERIFY(q.exec(QStringLiteral("SELECT event_data FROM events WHERE human_id = 1 AND event_time = 600")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toByteArray(), allBytes());
    QVERIFY(upgradeSchema().ok);
}

void TestStore::upgradeMergesDuplicateOwners()
{
    QSqlQuery q;
    const bool sqlite = m_engine == Engine::SQLite || m_engine == Engine::Postgres; // DROP INDEX without ON
    auto dropUnique = [&](const char *index, const char *table) {
        return q.exec(sqlite ? QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))
                             : QStringLiteral("DROP INDEX %1 ON %2").arg(QLatin1String(index), QLatin1String(table)));
    };
    QVERIFY2(dropUnique("humanscardnumberunique", "humans"), qPrintable(q.lastError().text()));
    QVERIFY2(dropUnique("unitsnameunique", "units"), qPrintable(q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("CREATE INDEX humanscardnumberindex ON humans(cardnumber)")));
    for (const char *sql : {"INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (5,'First','RUD1',1)",
                            "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (6,'Second','RUD1',2)",
                            "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (7,'Other','RUD2',3)",
                            "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (8,'Third','RUD1',4)",
                            "INSERT INTO units(unit_id,name,created) VALUES (3,'A 1',1)",
                            "INSERT INTO units(unit_id,name,created) VALUES (4,'A 1',2)",
                            // the same fact under both copies of the driver and of the vehicle
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (5,3,100,5,'0 1 0','x')",
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (6,4,100,5,'0 1 0','x')",
                            // facts of one copy only
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (6,-1,200,101,'1 2','x')",
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (8,4,300,4,'0 1 0','x')",
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (-1,4,400,6,'7','x')",
                            "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                            "VALUES (7,3,500,2,'0 1 0','x')"})
        QVERIFY2(q.exec(QLatin1String(sql)), qPrintable(q.lastError().text()));

    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.mergedHumans, 2);
    QCOMPARE(r.mergedUnits, 1);
    QCOMPARE(r.removedEvents, 1);
    QSqlQuery rows;
    QVERIFY(rows.exec(QStringLiteral("SELECT human_id, fullname FROM humans ORDER BY human_id")));
    QStringList humans;
    while (rows.next())
        humans << rows.value(0).toString() + QLatin1Char(' ') + rows.value(1).toString();
    QCOMPARE(humans, (QStringList{"5 First", "7 Other"}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 1);
    QVERIFY(rows.exec(QStringLiteral("SELECT event_time, human_id, unit_id FROM events ORDER BY event_time")));
    QStringList events;
    while (rows.next())
        events << QStringLiteral("%1 %2 %3")
                      .arg(rows.value(0).toInt())
                      .arg(rows.value(1).toInt())
                      .arg(rows.value(2).toInt());
    QCOMPARE(events, (QStringList{"100 5 3", "200 5 -1", "300 5 3", "400 -1 3", "500 7 3"}));
    // Unique now, through the upgrade's index.
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES ('B','RUD1',9)")));
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('A 1',9)")));

    const SchemaUpgradeResult again = upgradeSchema();
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.mergedHumans + again.mergedUnits + again.removedEvents, 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 5);
}

// A database of the version before: one vehicle stored as "AB 1234",
// "AB1234" and "АВ-1234" (Cyrillic), one card in two cases. The upgrade
// merges each into its oldest row, as it does duplicates, and names their
// downloads as that row.
void TestStore::upgradeMergesOwnersOfOneForm()
{
    QSqlQuery q;
    const bool sqlite = m_engine == Engine::SQLite || m_engine == Engine::Postgres; // DROP INDEX without ON
    auto dropIndex = [&](const char *index, const char *table) {
        return q.exec(sqlite ? QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))
                             : QStringLiteral("DROP INDEX %1 ON %2").arg(QLatin1String(index), QLatin1String(table)));
    };
    QVERIFY2(dropIndex("humanscardkeyunique", "humans"), qPrintable(q.lastError().text()));
    QVERIFY2(dropIndex("unitsnamekeyunique", "units"), qPrintable(q.lastError().text()));
    const QStringList statements{
        "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (5,'First','rud1',1)",
        "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (6,'Second','RUD1',2)",
        "INSERT INTO humans(human_id,fullname,cardnumber,created) VALUES (7,'Other','RUD2',3)",
        "INSERT INTO units(unit_id,name,created) VALUES (3,'AB 1234',1)",
        "INSERT INTO units(unit_id,name,created) VALUES (4,'AB1234',2)",
        QStringLiteral("INSERT INTO units(unit_id,name,created) VALUES (5,'АВ-1234',3)"),
        "INSERT INTO units(unit_id,name,created) VALUES (6,'AB 12345',4)",
        // the same fact under two copies of the vehicle
        "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
        "VALUES (5,3,100,5,'0 1 0','x')",
        "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
        "VALUES (6,4,100,5,'0 1 0','x')",
        "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
        "VALUES (-1,5,400,6,'7','x')",
        "INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
        "VALUES (7,6,500,2,'0 1 0','x')",
        "INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) VALUES (0,0,'x','h1',2,'AB1234')",
        QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) "
                       "VALUES (0,0,'x','h2',2,'АВ-1234')"),
        "INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) VALUES (0,0,'x','h3',1,'RUD1')",
        "INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) VALUES (0,0,'x','h4',2,'AB "
        "12345')",
    };
    for (const QString &sql : statements)
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));

    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.mergedHumans, 1);
    QCOMPARE(r.mergedUnits, 2);
    QCOMPARE(r.removedEvents, 1);
    QSqlQuery rows;
    auto list = [&](const QString &sql) {
        QStringList out;
        if (rows.exec(sql))
            while (rows.next())
                out << rows.value(0).toString() + QLatin1Char(' ') + rows.value(1).toString();
        return out;
    };
    QCOMPARE(list(QStringLiteral("SELECT human_id, cardnumber FROM humans ORDER BY human_id")),
             (QStringList{"5 rud1", "7 RUD2"}));
    QCOMPARE(list(QStringLiteral("SELECT unit_id, name FROM units ORDER BY unit_id")),
             (QStringList{"3 AB 1234", "6 AB 12345"}));
    QCOMPARE(list(QStringLiteral("SELECT hash, unitname FROM uploadedfiles ORDER BY hash")),
             (QStringList{"h1 AB 1234", "h2 AB 1234", "h3 rud1", "h4 AB 12345"}));
    QCOMPARE(list(QStringLiteral("SELECT event_time, unit_id FROM events ORDER BY event_time")),
             (QStringList{"100 3", "400 3", "500 6"}));
    // Found by their forms now, and the forms are unique.
    QCOMPARE(::findOrCreateUnit(QStringLiteral("ав 1234")), 3);
    QCOMPARE(::findOrCreateHuman(QStringLiteral("Rud1"), QString()), 5);
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO units(name,namekey,created) VALUES ('AB-1234','AB1234',9)")));
    const SchemaUpgradeResult again = upgradeSchema();
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.mergedHumans + again.mergedUnits + again.removedEvents, 0);
}

// An empty SQLite file (the driver's own, without the template) gets the
// tables: imports work instead of failing with "no such table".
void TestStore::emptyDatabaseGetsSchema()
{
    if (m_engine != Engine::SQLite)
        QSKIP("uses a second SQLite file");
    DbSettings *s = DbSettings::instance();
    QFile::remove(QStringLiteral("blank.db"));
    s->setDbname(QStringLiteral("blank.db"));
    QVERIFY(s->connect());
    QVERIFY(s->database().tables().isEmpty());
    const SchemaUpgradeResult r = upgradeSchema();
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.created);
    QVERIFY(::findOrCreateHuman(QStringLiteral("RUD1"), QStringLiteral("N")) > 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pendingdrivers")), 0);
    // A database with its tables is left alone.
    QVERIFY(!upgradeSchema().created);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    s->setDbname(QStringLiteral("tacho.db"));
    QVERIFY(s->connect());
}

void TestStore::signatureSummaryTexts_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("one verified") << QList<int>{SignaturesVerified} << QStringLiteral("1 выгрузка: подписи проверены");
    QTest::newRow("all verified") << QList<int>{SignaturesVerified, SignaturesVerified, SignaturesVerified}
                                  << QStringLiteral("3 выгрузки: подписи проверены у всех");
    QTest::newRow("mixed") << QList<int>{SignatureInvalid, SignaturesVerified, SignaturesMissing, SignaturesVerified,
                                         SignaturesVerified}
                           << QStringLiteral(
                                  "5 выгрузок: подписи проверены у 3, подпись неверна у 1, нет подписей у 1");
    QTest::newRow("not checked, unknown code")
        << QList<int>{SignaturesUnchecked, 99, SignatureUnknownRoot}
        << QStringLiteral("3 выгрузки: неизвестный корневой ключ у 1, подписи не проверялись у 2");
    QList<int> many(21, SignaturesMissing);
    QTest::newRow("21 without signatures") << many << QStringLiteral("21 выгрузка: нет подписей у всех");
}

void TestStore::signatureSummaryTexts()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, expected);
    QList<StoredFileSignature> files;
    for (int status : statuses) {
        StoredFileSignature f;
        f.status = status;
        files.append(f);
    }
    QCOMPARE(signatureSummaryText(files), expected);
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
