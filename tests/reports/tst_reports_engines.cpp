// The readers of the reports on every database engine (DROVANA_TEST_ENGINE:
// sqlite, a copy of the template database; mysql, QMYSQL over the server's
// socket; postgres, QPSQL over the loopback port; the servers prepared by
// tests/support/mariadb.sh and postgres.sh). A server returns rows in the
// order of its query plan, which is not the order in which they were stored;
// and a server driver may drop a result read row by row when the connection
// runs another statement. The rows of these tests are stored with their keys
// out of order, so that on a server their place in the table differs from
// their key order.

#include "compliancereport.h"
#include "dbsettings.h"
#include "duedates.h"
#include "reports.h"
#include "storedfiles.h"
#include "timelineload.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

constexpr qint64 kDay = 86400;
const qint64 day0 = QDateTime(QDate(2024, 3, 4), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();

bool exec(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q;
    if (!q.prepare(sql)) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

struct Row
{
    qint64 id;
    int human;
    int unit;
    qint64 time;
    int type;
    QByteArray data;
};

// Stores the rows in the given order, keys as given.
bool store(const QList<Row> &rows)
{
    for (const Row &r : rows) {
        if (!exec(QStringLiteral("INSERT INTO events (event_id, human_id, unit_id, event_time, event_type, "
                                 "event_data, event_caption) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {r.id, r.human, r.unit, r.time, r.type, r.data, QString()}))
            return false;
    }
    return true;
}

} // namespace

class TestReportsEngines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dueRowsListEveryOwner();
    void calibrationDueOfEveryVehicle();
    void sameMinuteRecordsInStoredOrder();
    void sameDayRecordsNewestLast();
    void sameSecondConditionsInStoredOrder();

private:
    QString m_engine;
    QTemporaryDir m_dir;
};

void TestReportsEngines::initTestCase()
{
    m_engine = qEnvironmentVariable("DROVANA_TEST_ENGINE", QStringLiteral("sqlite"));
    DbSettings *s = DbSettings::instance();
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    if (m_engine == QLatin1String("sqlite")) {
        const QString path = m_dir.filePath(QStringLiteral("tacho.db"));
        QVERIFY(QFile::copy(QStringLiteral(DROVANA_TEMPLATE_DB), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        s->setSqlite(path);
        QVERIFY(s->connect());
        return;
    }
    const bool postgres = m_engine == QLatin1String("postgres");
    QVERIFY(postgres || m_engine == QLatin1String("mysql"));
    const QString dir = qEnvironmentVariable(postgres ? "DROVANA_POSTGRES_DIR" : "DROVANA_MARIADB_DIR");
    QFile unavailable(dir + QStringLiteral("/unavailable"));
    if (unavailable.open(QIODevice::ReadOnly)) {
        const QString why = QStringLiteral("no database server: ") + QString::fromUtf8(unavailable.readAll().trimmed());
        if (!ci)
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    s->setType(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QMYSQL"));
    s->setAddr(QStringLiteral("127.0.0.1"));
    s->setPort(qEnvironmentVariable(postgres ? "DROVANA_POSTGRES_PORT" : "DROVANA_MARIADB_PORT"));
    s->setDbname(QStringLiteral("tacho"));
    s->setUsername(QStringLiteral("drovana"));
    s->setPassword(QStringLiteral("drovana-test"));
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
}

void TestReportsEngines::init()
{
    for (const char *table : {"events", "humans", "units", "uploadedfiles", "driverrules"})
        QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    for (int h = 1; h <= 3; ++h)
        QVERIFY(
            exec(QStringLiteral("INSERT INTO humans (human_id, fullname, cardnumber, cardkey) VALUES (?, ?, ?, ?)"),
                 {h, QStringLiteral("ВОДИТЕЛЬ %1").arg(h), QStringLiteral("RU000000000000%1").arg(h, 2, 10, QChar('0')),
                  QStringLiteral("RU000000000000%1").arg(h, 2, 10, QChar('0'))}));
    for (int u = 1; u <= 2; ++u)
        QVERIFY(exec(QStringLiteral("INSERT INTO units (unit_id, name, namekey) VALUES (?, ?, ?)"),
                     {u, QStringLiteral("А10%1АА77").arg(u), QStringLiteral("A10%1AA77").arg(u)}));
}

// The due dates read every driver and vehicle, although each row runs queries
// of its own (the card's expiry, the infringements of the last 28 days).
void TestReportsEngines::dueRowsListEveryOwner()
{
    QVERIFY(store({{5, 2, 1, day0 + 8 * 3600, 5, "0 1 0 0"}, {4, 1, 2, day0 + 9 * 3600, 5, "0 1 0 0"}}));
    const QDate today(2024, 3, 10);
    const QList<DueRow> drivers = dueRows(DueRow::Driver, today, DuePeriods());
    QCOMPARE(drivers.size(), 3);
    QStringList cards;
    for (const DueRow &r : drivers)
        cards << r.cardNumber;
    cards.sort();
    QCOMPARE(cards, QStringList({"RU00000000000001", "RU00000000000002", "RU00000000000003"}));
    QCOMPARE(dueRows(DueRow::Vehicle, today, DuePeriods()).size(), 2);
}

// The Сводка's calibration dates, read for all vehicles at once: the newest
// inspection's next date (a newer time adjustment, purpose 5, is no
// inspection), the same as for one vehicle; none without calibrations.
void TestReportsEngines::calibrationDueOfEveryVehicle()
{
    const qint64 next = QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    QVERIFY(store({{31, -1, 1, day0 - 400 * kDay, 10, QByteArray("90 3 ") + QByteArray::number(next)},
                   {30, -1, 1, day0 - 100 * kDay, 10, "90 5 0"},
                   {32, -1, 1, day0 - 900 * kDay, 10, "90 3 0"}}));
    const QList<DueRow> vehicles = dueRows(DueRow::Vehicle, QDate(2024, 3, 10), DuePeriods());
    QCOMPARE(vehicles.size(), 2);
    for (const DueRow &r : vehicles) {
        QCOMPARE(r.deadline, nextCalibrationDue(r.id));
        QCOMPARE(r.deadline, r.id == 1 ? QDate(2025, 3, 1) : QDate());
    }
}

// Two records of one minute that agree on the activity but not on the rest
// (the card: driving alone; the unit: driving in a crew): the timeline takes
// the one stored first, on every engine, whatever order the rows come in.
void TestReportsEngines::sameMinuteRecordsInStoredOrder()
{
    const qint64 t = day0 + 8 * 3600;
    QList<Row> rows;
    // A day of rest around a driving hour, stored newest key first.
    rows << Row{40, 1, 1, t + 3600, 2, "0 1 0 0"} << Row{30, 1, 1, t, 5, "1 1 0 0"} << Row{20, 1, 1, t, 5, "0 1 0 0"}
         << Row{10, 1, 1, day0, 2, "0 1 0 0"};
    QVERIFY(store(rows));
    const std::vector<timeline::Interval> line = ownerTimeline(1, 1, day0, day0 + kDay);
    bool found = false;
    for (const timeline::Interval &iv : line) {
        if (iv.activity != timeline::Activity::Driving)
            continue;
        found = true;
        QCOMPARE(iv.start, t);
        QCOMPARE(iv.end, t + 3600);
        QVERIFY(!iv.crew); // key 20's
    }
    QVERIFY(found);
}

// Two downloads that stored a different record of the same card day: the
// activity report gives the distance of the one stored last.
void TestReportsEngines::sameDayRecordsNewestLast()
{
    QVERIFY(store({{60, 1, -1, day0, 101, "500 402"},
                   {50, 1, -1, day0, 101, "400 357"},
                   {70, 1, 1, day0 + 3600, 5, "0 1 0 0"},
                   {55, 1, 1, day0 + 7200, 2, "0 1 0 0"}}));
    ReportSelection s;
    s.kind = ReportSelection::Driver;
    s.id = 1;
    s.selectedDay = QDate(2024, 3, 4);
    s.from = s.to = s.selectedDay;
    s.displayText = QStringLiteral("ВОДИТЕЛЬ 1");
    const QString html = activityReport(s);
    QVERIFY2(html.contains(QStringLiteral("за данный день: <b>402</b> км")), qPrintable(html.left(2000)));
}

// Specific conditions of one second (the end of one "out of scope" and the
// begin of the next) reach the check in the order they were stored.
void TestReportsEngines::sameSecondConditionsInStoredOrder()
{
    const qint64 t = day0 + 10 * 3600;
    QVERIFY(store({{90, 1, -1, t, 16, "1"}, {80, 1, -1, t, 16, "2"}, {85, 1, -1, t - 3600, 16, "1"}}));
    const DriverComplianceData data = loadDriverCompliance(1, day0, day0 + kDay);
    QCOMPARE(data.conditions.size(), size_t(3));
    QCOMPARE(data.conditions[0].time, t - 3600);
    QCOMPARE(data.conditions[1].type, 2); // key 80 before key 90
    QCOMPARE(data.conditions[2].type, 1);
}

QTEST_GUILESS_MAIN(TestReportsEngines)
#include "tst_reports_engines.moc"
