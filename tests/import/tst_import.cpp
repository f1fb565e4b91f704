// End-to-end tests of the import: download images built in code, imported
// into a fresh database, checked through the rows they leave.

#include "dbsettings.h"
#include "dbupgrade.h"
#include "downloaddecoder.h"
#include "eventextraction.h"
#include "eventstore.h"
#include "fileimport.h"
#include "filesignatures.h"
#include "gen2cardbuilder.h"
#include "gen2cardextraction.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "importpipeline.h"
#include "realshapes.h"
#include "schemaupgrade.h"
#include "storedfiles.h"
#include "testpki.h"
#include "testserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace ib = imagebuilder;

namespace {

const QByteArray driverA = "D000000123456701";
const QByteArray driverB = "D000000765432102";
const QByteArray driverC = "D000000555555503";
const QByteArray driverD = "D000000444444404";

// One stored event with its driver and vehicle by name, so that databases
// with different keys compare.
struct Fact
{
    qint64 time = 0;
    int type = 0;
    QString card;
    QString unit;
    QByteArray data;
    QString caption;
};

QString factKey(const Fact &f)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(f.time)
        .arg(f.type)
        .arg(f.card, f.unit, QString::fromLatin1(f.data.toHex()), f.caption);
}

QList<Fact> facts(const QString &where = QString())
{
    QList<Fact> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT e.event_time, e.event_type, h.cardnumber, u.name, e.event_data, "
                                       "e.event_caption FROM events e LEFT JOIN humans h ON h.human_id = e.human_id "
                                       "LEFT JOIN units u ON u.unit_id = e.unit_id ") +
                        where + QStringLiteral(" ORDER BY e.event_time, e.event_type, e.event_id");
    if (!q.exec(sql))
        qWarning() << "facts:" << q.lastError().text();
    while (q.next()) {
        Fact f;
        f.time = q.value(0).toLongLong();
        f.type = q.value(1).toInt();
        f.card = q.value(2).toString();
        f.unit = q.value(3).toString();
        f.data = q.value(4).toByteArray();
        f.caption = q.value(5).toString();
        out.append(f);
    }
    return out;
}

QList<Fact> factsOfType(int type)
{
    return facts(QStringLiteral("WHERE e.event_type = %1").arg(type));
}

QStringList factKeys(const QList<Fact> &list)
{
    QStringList keys;
    for (const Fact &f : list)
        keys.append(factKey(f));
    keys.sort();
    return keys;
}

qint64 scalar(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next()) {
        qWarning() << sql << q.lastError().text();
        return -999;
    }
    return q.value(0).toLongLong();
}

struct FileRow
{
    bool exists = false;
    qint64 endtime = 0;
    QString hash;
    int unittype = -1;
    QString unitname;
    QByteArray filedata;
};

FileRow fileRow(int fileId)
{
    FileRow r;
    QSqlQuery q;
    q.prepare(QStringLiteral(
        "SELECT endtime, hash, unittype, unitname, filedata FROM uploadedfiles WHERE file_id = :file_id"));
    q.bindValue(QStringLiteral(":file_id"), fileId);
    if (q.exec() && q.next()) {
        r.exists = true;
        r.endtime = q.value(0).toLongLong();
        r.hash = q.value(1).toString();
        r.unittype = q.value(2).toInt();
        r.unitname = q.value(3).toString();
        r.filedata = q.value(4).toByteArray();
    }
    return r;
}

// The image is refused with the message, imported as an image and named as a file, and no
// file row is stored.
void refusedAsImageAndFile(const QByteArray &image, const QString &message)
{
    ImportResult r = importDownloadImage(image);
    QCOMPARE(r.status, ImportResult::NotDecoded);
    QCOMPARE(r.message, message);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("refused.ddd")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    r = importDownloadFile(f.fileName());
    QCOMPARE(r.status, ImportResult::NotDecoded);
    QCOMPARE(r.message, message);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
}

// ---- fixtures -----------------------------------------------------------------------------

ib::VehicleRegistration reg(const QString &number)
{
    ib::VehicleRegistration r;
    r.vehicleRegistrationNumber = ib::Text(number);
    return r;
}

ib::ActivityChange change(int minutes, int activity, int slot = 0, int crew = 0, bool inserted = true)
{
    ib::ActivityChange c;
    c.minutes = quint16(minutes);
    c.activity = quint8(activity);
    c.slot = quint8(slot);
    c.crew = quint8(crew);
    c.inserted = inserted;
    return c;
}

// A driver card with no records at all; tests add what they look at.
ib::DriverCard emptyCard(const QByteArray &number = driverA)
{
    ib::DriverCard card;
    card.identification.cardNumber = number;
    card.identification.cardHolderName.holderSurname = ib::Text("Petrov");
    card.identification.cardHolderName.holderFirstNames = ib::Text("Ivan");
    card.events.clear();
    card.faults.clear();
    card.activity.records.clear();
    card.vehicles.records.clear();
    card.places.records.clear();
    card.specificConditions.clear();
    return card;
}

ib::CardVehicleRecord vehicleUse(quint32 first, quint32 last, const QString &number, quint32 odo = 1000)
{
    ib::CardVehicleRecord v;
    v.vehicleFirstUse = first;
    v.vehicleLastUse = last;
    v.vehicleOdometerBegin = odo;
    v.vehicleOdometerEnd = odo + 100;
    v.vehicleRegistration = reg(number);
    return v;
}

ib::CardActivityDailyRecord cardDay(const QDate &day, const QList<ib::ActivityChange> &changes, int presence = 1,
                                    quint16 distance = 0)
{
    ib::CardActivityDailyRecord r;
    r.activityRecordDate = ib::dayStart(day);
    r.activityDailyPresenceCounter = presence;
    r.activityDayDistance = distance;
    r.activityChangeInfo = changes;
    return r;
}

ib::FullCardNumber cardNo(const QByteArray &number)
{
    ib::FullCardNumber n;
    n.cardNumber = number;
    return n;
}

ib::VuCardIWRecord insertion(const QByteArray &number, const char *surname, int slot, quint32 in, quint32 out)
{
    ib::VuCardIWRecord iw;
    iw.fullCardNumber = cardNo(number);
    iw.cardHolderName.holderSurname = ib::Text(surname);
    iw.cardHolderName.holderFirstNames = ib::Text("Test");
    iw.cardSlotNumber = quint8(slot);
    iw.cardInsertionTime = in;
    iw.cardWithdrawalTime = out;
    iw.vehicleOdometerValueAtInsertion = 5000;
    iw.vehicleOdometerValueAtWithdrawal = out > in ? 5300 : 0;
    return iw;
}

// A vehicle-unit download with an overview only; tests add blocks.
ib::VuDownload emptyVu(const QString &registration = QStringLiteral("A 123 BC 77"))
{
    ib::VuDownload vu;
    vu.overview.vehicleRegistrationIdentification = reg(registration);
    vu.overview.downloadingTime = ib::timeReal(2024, 3, 10, 12, 30);
    return vu;
}

ib::VuActivities vuDay(const QDate &day, const QList<ib::VuCardIWRecord> &iw, const QList<ib::ActivityChange> &changes,
                       quint32 odo = 100000)
{
    ib::VuActivities a;
    a.timeReal = ib::dayStart(day);
    a.odometerValueMidnight = odo;
    a.vuCardIWData = iw;
    a.vuActivityDailyData = changes;
    return a;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QDate day1(2024, 3, 4);

} // namespace

class tst_Import : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // driver card
    void card_storesRowsOfEveryKind();
    void card_activityVehicle_data();
    void card_activityVehicle();
    void card_knownNumberKeepsName();
    void card_withoutEventsFile();
    void card_endTimeWithoutVehicles();
    void card_overlappingDownloads();
    void card_vehicleRecordsNoLongerReachBack_data();
    void card_vehicleRecordsNoLongerReachBack();
    void card_storedUsesOfOneTimeOlderRecordCounts();

    // vehicle unit
    void vu_storesRowsOfEveryKind();
    void vu_activityDriver_data();
    void vu_activityDriver();
    void vu_eventDrivers_data();
    void vu_eventDrivers();
    void vu_optionalBlocksAbsent();
    void vu_endTimeWithoutActivities();
    void vu_overlappingDownloads();
    void vu_cardInsertionRows_data();
    void vu_cardInsertionRows();
    void vu_insertionDriver_data();
    void vu_insertionDriver();

    // specific conditions
    void conditions_card();
    void conditions_vu();
    void conditions_cardAndVuStoredOnce();

    // files and selections
    void files_undeterminedOwnerDeletesRow_data();
    void files_undeterminedOwnerDeletesRow();
    void files_sameBytesTwice();
    void files_selectionStopsAtBadFile();
    void files_failedExtractionRolledBack_data();
    void files_failedExtractionRolledBack();
    void files_insertFailureIsNotReportedAsDuplicate();
    void files_cardAndVehicleUnitInOneImage();

    // upgrade
    void upgrade_nothingToDo();
    void upgrade_oldSchemaRebuilt();
    void upgrade_cancel();
    void upgrade_failedProbeKeepsData_data();
    void upgrade_failedProbeKeepsData();
    void upgrade_cardAndVehicleUnitInOneImage();
    void upgrade_activityRowsExtractedAgain();

    // signatures
    void signatures_storedWithFile_data();
    void signatures_storedWithFile();
    void signatures_upgradeVerifiesStoredFiles();
    void signatures_unknownRootVerifiedAgainWhenKeysChange_data();
    void signatures_unknownRootVerifiedAgainWhenKeysChange();
    void signatures_olderDatabaseVerifiesUnknownRootOnce();

    // command line and other engines
    void cli_importDirectoryTwice();
    void server_endToEnd_data();
    void server_endToEnd();

    // downloads shaped like real ones
    void real_vuDayStamps_data();
    void real_vuDayStamps();
    void real_vuOverlappingStamps();
    void real_vuDriversOfRealDownload();
    void real_cardOpenVehicleSlot_data();
    void real_cardOpenVehicleSlot();
    void real_calibrationTimes_data();
    void real_calibrationTimes();
    void real_ffFillers();
    void real_card200VehicleSlots();
    void real_cardOpenEventsAndFaults_data();
    void real_cardOpenEventsAndFaults();
    void real_openEventClosedLater_data();
    void real_openEventClosedLater();
    void real_cardDayWithoutDate_data();
    void real_cardDayWithoutDate();

    // Second-generation and version 2 vehicle units.
    void gen2vu_sameRowsAsFirstGeneration_data();
    void gen2vu_sameRowsAsFirstGeneration();
    void gen2vu_facts_data();
    void gen2vu_facts();
    void gen2vu_overlappingDownloads();
    void gen2vu_registrationRecordSizes_data();
    void gen2vu_registrationRecordSizes();
    void gen2vu_eventCaptionsOfTheirGeneration_data();
    void gen2vu_eventCaptionsOfTheirGeneration();
    void gen2vu_cardAndUnitStoreAFactOnce_data();
    void gen2vu_cardAndUnitStoreAFactOnce();

    // Second-generation and version 2 driver cards.
    void gen2card_sameRowsAsFirstGeneration_data();
    void gen2card_sameRowsAsFirstGeneration();
    void gen2card_nothingStoredTwice_data();
    void gen2card_nothingStoredTwice();
    void gen2card_firstGenerationOnlyFacts();
    void gen2card_mergedDay_data();
    void gen2card_mergedDay();
    void gen2card_dayFromFirstGenerationUnit();
    void gen2card_applicationAlone();
    void gen2card_facts();
    void gen2card_version2Facts();

    // interrupted and refused imports
    void stop_truncatedDownloadRefused_data();
    void stop_truncatedDownloadRefused();
    void stop_damagedDownloadRefused_data();
    void stop_damagedDownloadRefused();
    void stop_oversizedFileRefused();
    void stop_notADownloadRefused_data();
    void stop_notADownloadRefused();
    void stop_unclassifiedRowFinished();
    void stop_fullDisk();
    void stop_killedCliImports();

    // several writers, import order
    void order_vuEventsLinkedToLaterDrivers_data();
    void order_vuEventsLinkedToLaterDrivers();
    void order_cardAndVehicleUnitActivity_data();
    void order_cardAndVehicleUnitActivity();
    void cli_parallelImports();
    void cli_pathsPrintedExactly();
    void cli_emptyDatabaseFile();
    void cli_badDatabaseOption_data();
    void cli_badDatabaseOption();
    void server_parallelImports_data();
    void server_parallelImports();
    void server_overlappingDownloadsAtOnce_data();
    void server_overlappingDownloadsAtOnce();
    void server_diesMidImport_data();
    void server_diesMidImport();
    void server_watchSurvivesRestart_data();
    void server_watchSurvivesRestart();
    void watch_inbox();

    // Files prepared on worker threads while one connection stores them
    void pipeline_sameAsOneByOne_data();
    void pipeline_sameAsOneByOne();
    void pipeline_stopStoresNothingAfter_data();
    void pipeline_stopStoresNothingAfter();
    void pipeline_cliFolderSameAsOneByOne();

    // What each file records of itself, stored with it.
    void stored_downloadTimes_data();
    void stored_downloadTimes();
    void stored_cliDueShowsDownloadDay();
    void stored_upgradeCompletesOldFiles();
    void stored_oneVehicleOfOneForm();
    void cli_folderNamesAndSkippedEntries();
    void upgrade_killedConversion();
    void vu_oneDailyOdometerPerDay_data();
    void vu_oneDailyOdometerPerDay();

private:
    void openSqlite(const QString &name);
    ImportResult import(const QByteArray &image);
    // Imports into a throw-away database and returns its facts: the
    // reference a test compares with.
    QStringList referenceFacts(const QList<QByteArray> &images);
    // Puts the test roots into the keys folder beside the test databases.
    void trustTestRoots();

    QTemporaryDir m_dir;
    int m_dbCount = 0;
};

void tst_Import::initTestCase()
{
    // Every time in the tables is UTC; a zone far from it shows a local-time slip.
    qputenv("TZ", "Asia/Vladivostok");
    tzset();
    QVERIFY(m_dir.isValid());
}

void tst_Import::init()
{
    openSqlite(QStringLiteral("db%1.sqlite").arg(++m_dbCount));
}

void tst_Import::cleanup()
{
    DbSettings::instance()->close();
}

void tst_Import::cleanupTestCase()
{
    DbSettings::destroyInstance();
}

void tst_Import::openSqlite(const QString &name)
{
    DbSettings *s = DbSettings::instance();
    s->close();
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    s->setSqlite(path);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QSqlDatabase db = s->database();
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

ImportResult tst_Import::import(const QByteArray &image)
{
    return importDownloadImage(image);
}

QStringList tst_Import::referenceFacts(const QList<QByteArray> &images)
{
    openSqlite(QStringLiteral("reference%1.sqlite").arg(++m_dbCount));
    for (const QByteArray &image : images) {
        const ImportResult r = importDownloadImage(image);
        if (r.status != ImportResult::Stored)
            qWarning() << "reference import:" << r.status << r.message;
    }
    const QStringList keys = factKeys(facts());
    openSqlite(QStringLiteral("db%1.sqlite").arg(++m_dbCount));
    return keys;
}

// ---- driver card ----------------------------------------------------------------------------

void tst_Import::card_storesRowsOfEveryKind()
{
    ib::DriverCard card = emptyCard("D000000123456701");
    const quint32 d = ib::dayStart(day1);
    card.vehicles.records = {vehicleUse(d + 6 * 3600, d + 18 * 3600, QStringLiteral("B-AB 1000  "), 150000)};
    card.activity.records = {
        cardDay(day1, {change(0, 0), change(7 * 60, 3, 1, 1, true), change(23 * 60 + 59, 1)}, 17, 412)};
    card.events = {{0x05, d + 7 * 3600, d + 7 * 3600 + 600, reg(QStringLiteral("B-AB 1000"))}};
    card.faults = {{0x32, d + 9 * 3600, d + 9 * 3600 + 45, reg(QString())}};

    const QByteArray image = card.image();
    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(r.unitType, 1);
    QVERIFY(r.message.isEmpty());

    const FileRow row = fileRow(r.fileId);
    QVERIFY(row.exists);
    QCOMPARE(row.unittype, 1);
    QCOMPARE(row.unitname, QStringLiteral("D000000123456701"));
    QCOMPARE(row.endtime, qint64(d + 18 * 3600));
    QCOMPARE(row.filedata, image);
    QCOMPARE(row.hash, QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex()));
    QCOMPARE(row.hash.size(), 32);

    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QSqlQuery h(QStringLiteral("SELECT fullname, cardnumber FROM humans"));
    QVERIFY(h.next());
    QCOMPARE(h.value(0).toString(), QStringLiteral("Petrov Ivan"));
    QCOMPARE(h.value(1).toString(), QStringLiteral("D000000123456701"));
    // The registration of the vehicle record is stored trimmed.
    QSqlQuery u(QStringLiteral("SELECT name FROM units"));
    QVERIFY(u.next());
    QCOMPARE(u.value(0).toString(), QStringLiteral("B-AB 1000"));
    QVERIFY(!u.next());

    const QString card16 = QStringLiteral("D000000123456701");
    const QString vehicle = QStringLiteral("B-AB 1000");
    const QStringList expected = factKeys({
        {d + 6 * 3600, VehicleUsed, card16, vehicle,
         QByteArray::number(d + 6 * 3600) + ' ' + QByteArray::number(d + 18 * 3600) + " 150000 150100",
         QStringLiteral("Использование автомобиля")},
        {d, CardDailyRecord, card16, QString(), "17 412", QStringLiteral("Суточная активность карты")},
        // minute 0 is the record date itself, outside the period of use
        {d, ActivityRest, card16, QString(), "0 1 0 0", QStringLiteral("Отдых (1)")},
        {d + 7 * 3600, ActivityDriving, card16, vehicle, "1 1 1 0", QStringLiteral("Вождение (2)")},
        {d + 23 * 3600 + 59 * 60, ActivityAvailability, card16, QString(), "0 1 0 0", QStringLiteral("Готовность (1)")},
        {d + 7 * 3600, RecordedEvent, card16, vehicle,
         QByteArray::number(d + 7 * 3600) + ' ' + QByteArray::number(d + 7 * 3600 + 600) + " 5",
         QStringLiteral("Ввод карты во время вождения")},
        // a fault without a registration has no vehicle
        {d + 9 * 3600, RecordedFault, card16, QString(),
         QByteArray::number(d + 9 * 3600) + ' ' + QByteArray::number(d + 9 * 3600 + 45) + " 50",
         QStringLiteral("Неисправность принтера")},
    });
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = -1 AND event_type = 101")), 1);
}

void tst_Import::card_activityVehicle_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("expected");

    // Periods of use: V1 08:00-12:00 (older record), V2 10:00-14:00. A
    // change at the first use is that vehicle's, one at the last use is not.
    QTest::newRow("at first use") << 8 * 60 << QStringLiteral("V1");
    QTest::newRow("just after first use") << 8 * 60 + 1 << QStringLiteral("V1");
    QTest::newRow("inside both: older record") << 11 * 60 << QStringLiteral("V1");
    QTest::newRow("at last use of the older") << 12 * 60 << QStringLiteral("V2");
    QTest::newRow("at last use of the newer") << 14 * 60 << QString();
    QTest::newRow("before any use") << 7 * 60 << QString();
}

void tst_Import::card_activityVehicle()
{
    QFETCH(int, minute);
    QFETCH(QString, expected);

    ib::DriverCard card = emptyCard();
    const quint32 d = ib::dayStart(day1);
    card.vehicles.records = {vehicleUse(d + 8 * 3600, d + 12 * 3600, QStringLiteral("V1")),
                             vehicleUse(d + 10 * 3600, d + 14 * 3600, QStringLiteral("V2"))};
    card.activity.records = {cardDay(day1, {change(minute, 2)})};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);

    const QList<Fact> work = factsOfType(ActivityWork);
    QCOMPARE(work.size(), 1);
    QCOMPARE(work.first().time, qint64(d) + minute * 60);
    QCOMPARE(work.first().unit, expected);
    QCOMPARE(work.first().caption, QStringLiteral("Работа (1)"));
}

void tst_Import::card_knownNumberKeepsName()
{
    QCOMPARE(findOrCreateHuman(QString::fromLatin1(driverA), QStringLiteral("Sidorov Petr")), 1);
    ib::DriverCard card = emptyCard(driverA);
    card.activity.records = {cardDay(day1, {change(60, 0)})};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QSqlQuery h(QStringLiteral("SELECT fullname FROM humans"));
    QVERIFY(h.next());
    QCOMPARE(h.value(0).toString(), QStringLiteral("Sidorov Petr"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id <> 1")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 2);
}

void tst_Import::card_withoutEventsFile()
{
    ib::DriverCard card = emptyCard();
    const quint32 d = ib::dayStart(day1);
    card.events = {{0x07, d + 3600, d + 3700, reg(QStringLiteral("E 1"))}};
    card.faults = {{0x31, d + 7200, d + 7300, reg(QStringLiteral("F 1"))}};
    card.activity.records = {cardDay(day1, {})}; // a day without changes: only its daily row
    card.omitFiles.insert(ib::EfEventsData);
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    QCOMPARE(factsOfType(RecordedEvent).size(), 0);
    QCOMPARE(factsOfType(RecordedFault).size(), 1);
    QCOMPARE(factsOfType(RecordedFault).first().unit, QStringLiteral("F 1"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 2);
}

void tst_Import::card_endTimeWithoutVehicles()
{
    ib::DriverCard card = emptyCard();
    card.identification.cardIssueDate = ib::timeReal(2019, 5, 6, 7, 8, 9);
    const ImportResult r = import(card.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(fileRow(r.fileId).endtime, qint64(ib::timeReal(2019, 5, 6, 7, 8, 9)));
}

void tst_Import::card_overlappingDownloads()
{
    auto download = [](int firstDay, int days) {
        ib::DriverCard card = emptyCard();
        for (int i = firstDay; i < firstDay + days; ++i) {
            const QDate day = day1.addDays(i);
            const quint32 d = ib::dayStart(day);
            card.vehicles.records.append(vehicleUse(d + 5 * 3600, d + 20 * 3600, QStringLiteral("V%1").arg(i % 2)));
            card.activity.records.append(cardDay(day, {change(0, 0), change(6 * 60, 3), change(12 * 60, 2)}, i));
        }
        card.lastCardDownload = ib::dayStart(day1.addDays(firstDay + days)); // the images differ anyway
        return card.image();
    };
    const QByteArray first = download(0, 5);  // days 0..4
    const QByteArray second = download(3, 5); // days 3..7
    const QStringList expected = referenceFacts({first, second});
    QCOMPARE(referenceFacts({download(0, 8)}), expected);

    QCOMPARE(import(first).status, ImportResult::Stored);
    const qint64 afterFirst = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    QCOMPARE(import(second).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    // 3 new days of 1 vehicle use, 1 daily record and 3 changes each
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), afterFirst + 3 * 5);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1")), 2);
}

// A later download of the same card whose vehicle records no longer reach back to its oldest
// days (the vehicle buffer is smaller than the activity buffer): the changes of those days are
// the same facts without their vehicle. In either order each change is stored once, with the
// vehicle where one download knows it.
void tst_Import::card_vehicleRecordsNoLongerReachBack_data()
{
    QTest::addColumn<bool>("olderFirst");
    QTest::newRow("download with the vehicles first") << true;
    QTest::newRow("download without them first") << false;
}

void tst_Import::card_vehicleRecordsNoLongerReachBack()
{
    QFETCH(bool, olderFirst);
    auto download = [](bool withOldVehicles) {
        ib::DriverCard card = emptyCard();
        for (int i = 0; i < 4; ++i) {
            const QDate day = day1.addDays(i);
            const quint32 d = ib::dayStart(day);
            if (withOldVehicles || i >= 2)
                card.vehicles.records.append(vehicleUse(d + 5 * 3600, d + 20 * 3600, QStringLiteral("V%1").arg(i)));
            card.activity.records.append(cardDay(day, {change(0, 0), change(6 * 60, 3), change(12 * 60, 2)}, i));
        }
        card.lastCardDownload = withOldVehicles ? 1 : 2; // the images differ anyway
        return card.image();
    };
    const QByteArray with = download(true);
    const QByteArray without = download(false);
    const QStringList expected = referenceFacts({with});
    QCOMPARE(import(olderFirst ? with : without).status, ImportResult::Stored);
    QCOMPARE(import(olderFirst ? without : with).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type BETWEEN 2 AND 5 AND unit_id = -1")),
             4); // the changes at 00:00, before each day's first use
}

// Two earlier downloads stored uses of two vehicles for the same time; the
// vehicle of an older day's change is the older record's (stored first), not
// the one the database happens to return first (here the vehicle stored
// earlier, with the smaller key, belongs to the newer record).
void tst_Import::card_storedUsesOfOneTimeOlderRecordCounts()
{
    QVERIFY(findOrCreateUnit(QStringLiteral("VA")) > 0);
    const quint32 d0 = ib::dayStart(day1);
    const quint32 d3 = ib::dayStart(day1.addDays(3));
    auto download = [&](const QString &dayOneVehicle, bool dayOneActivity, int serial) {
        ib::DriverCard card = emptyCard();
        if (!dayOneVehicle.isEmpty())
            card.vehicles.records.append(vehicleUse(d0 + 5 * 3600, d0 + 20 * 3600, dayOneVehicle));
        card.vehicles.records.append(vehicleUse(d3 + 5 * 3600, d3 + 20 * 3600, QStringLiteral("VC")));
        if (dayOneActivity)
            card.activity.records.append(cardDay(day1, {change(6 * 60, 3)}));
        card.activity.records.append(cardDay(day1.addDays(3), {change(6 * 60, 3)}));
        card.lastCardDownload = serial;
        return card.image();
    };
    QCOMPARE(import(download(QStringLiteral("VB"), false, 1)).status, ImportResult::Stored);
    QCOMPARE(import(download(QStringLiteral("VA"), false, 2)).status, ImportResult::Stored);
    QCOMPARE(import(download(QString(), true, 3)).status, ImportResult::Stored);
    const QList<Fact> driving = facts(
        QStringLiteral("WHERE e.event_type = %1 AND e.event_time = %2").arg(int(ActivityDriving)).arg(d0 + 6 * 3600));
    QCOMPARE(driving.size(), 1);
    QCOMPARE(driving.first().unit, QStringLiteral("VB"));
}

// ---- vehicle unit ---------------------------------------------------------------------------

void tst_Import::vu_storesRowsOfEveryKind()
{
    ib::VuDownload vu = emptyVu(QStringLiteral("A 123 BC 77   "));
    const quint32 d = ib::dayStart(day1);
    vu.activities = {
        vuDay(day1.addDays(-1), {}, {change(0, 0, 0, 0, false)}, 99000),
        vuDay(day1,
              {insertion(driverA, "Petrov", 0, d + 8 * 3600, d + 17 * 3600),
               insertion(driverB, "Ivanova", 1, d + 9 * 3600, 0)},
              {change(9 * 60, 3, 0, 1), change(10 * 60, 1, 1, 1)}, 100000),
    };
    ib::VuDetailedSpeedData speed;
    QByteArray speeds;
    for (int i = 0; i < 60; ++i)
        speeds.append(char(i * 2));
    speed.speedBlocks = {{d + 9 * 3600, speeds}};
    vu.detailedSpeed = speed;
    ib::VuTechnicalData tech;
    ib::VuCalibrationRecord cal;
    cal.authorisedSpeed = 90;
    cal.calibrationPurpose = 4; // periodic inspection
    cal.newTimeValue = d - 86400 * 100 + 5;
    cal.nextCalibrationDate = d + 86400 * 630;
    tech.vuCalibrations = {cal};
    vu.technicalData = tech;
    vu.eventsFaults = ib::VuEventsFaults();

    const ImportResult r = import(vu.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(r.unitType, 2);
    const FileRow row = fileRow(r.fileId);
    QCOMPARE(row.unittype, 2);
    QCOMPARE(row.unitname, QStringLiteral("A 123 BC 77"));
    QCOMPARE(row.endtime, qint64(d)); // the day of the last Activities block

    const QString a = QString::fromLatin1(driverA);
    const QString b = QString::fromLatin1(driverB);
    const QString v = QStringLiteral("A 123 BC 77");
    const QByteArray inA = QByteArray::number(d + 8 * 3600);
    const QByteArray outA = QByteArray::number(d + 17 * 3600);
    const QByteArray inB = QByteArray::number(d + 9 * 3600);
    QList<Fact> expected = {
        {d - 86400, VuDailyRecord, QString(), v, "99000", QStringLiteral("Суточная активность автомобиля")},
        {d - 86400, ActivityRest, QString(), v, "0 0 0 0", QStringLiteral("Отдых (1)")},
        {d, VuDailyRecord, QString(), v, "100000", QStringLiteral("Суточная активность автомобиля")},
        {d + 8 * 3600, CardInsertWithdraw, a, v, "0 " + inA + ' ' + outA + " 0 5000 5300",
         QStringLiteral("Вставка карты 1")},
        {d + 17 * 3600, CardInsertWithdraw, a, v, "0 " + inA + ' ' + outA + " 0 5000 5300",
         QStringLiteral("Извлечение карты 1")},
        {d + 9 * 3600, CardInsertWithdraw, b, v, "1 " + inB + " 0 0 5000 0",
         QStringLiteral("Вставка/Извлечение карты 2")},
        {d + 9 * 3600, ActivityDriving, a, v, "1 1 0 0", QStringLiteral("Вождение (1)")},
        {d + 10 * 3600, ActivityAvailability, b, v, "1 1 1 0", QStringLiteral("Готовность (2)")},
        {d + 9 * 3600, DetailedSpeed, QString(), v, speeds, QStringLiteral("Скоростной режим")},
        {d - 86400 * 100 + 5, Calibration, QString(), v, "90 4 " + QByteArray::number(d + 86400 * 630),
         QStringLiteral("Калибровка")},
    };
    QCOMPARE(factKeys(facts()), factKeys(expected));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units")), 1);
    // The speed bytes are stored as bytes, not as text.
    QCOMPARE(factsOfType(DetailedSpeed).first().data.size(), 60);
}

void tst_Import::vu_activityDriver_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("cardInserted"); // the change's card status
    QTest::addColumn<QString>("expected");

    // Cards: A in slot 0 from 08:00:00 to 12:00:00; D in slot 0 from
    // 12:20:10 to 12:40:50; B in slot 1 from 09:00:30, still inserted
    // (withdrawal 0); C in slot 0 from 13:00:00 with a withdrawal time before
    // its insertion (an open insertion too). A change carries only its minute:
    // in the minute of an insertion or a withdrawal it is the card's when it
    // records the card as inserted.
    const QString a = QString::fromLatin1(driverA);
    const QString b = QString::fromLatin1(driverB);
    const QString c = QString::fromLatin1(driverC);
    const QString d = QString::fromLatin1(driverD);
    QTest::newRow("slot 0 at the insertion second, card inserted") << 0 << 8 * 60 << true << a;
    QTest::newRow("slot 0 at the insertion second, no card") << 0 << 8 * 60 << false << QString();
    QTest::newRow("slot 0 before the insertion") << 0 << 7 * 60 + 59 << true << QString();
    QTest::newRow("slot 0 after insertion") << 0 << 8 * 60 + 1 << true << a;
    QTest::newRow("slot 0 at the withdrawal second") << 0 << 12 * 60 << true << QString();
    QTest::newRow("slot 0 in the insertion minute, card inserted") << 0 << 12 * 60 + 20 << true << d;
    QTest::newRow("slot 0 in the insertion minute, no card") << 0 << 12 * 60 + 20 << false << QString();
    QTest::newRow("slot 0 in the withdrawal minute, card inserted") << 0 << 12 * 60 + 40 << true << d;
    QTest::newRow("slot 0 in the withdrawal minute, card withdrawn") << 0 << 12 * 60 + 40 << false << QString();
    QTest::newRow("slot 0 after the withdrawal") << 0 << 12 * 60 + 41 << true << QString();
    QTest::newRow("slot 0 between two cards") << 0 << 12 * 60 + 50 << true << QString();
    QTest::newRow("slot 0 open insertion, withdrawal before insertion") << 0 << 13 * 60 + 1 << true << c;
    QTest::newRow("slot 1 before its card") << 1 << 8 * 60 + 59 << true << QString();
    QTest::newRow("slot 1 in its insertion minute, card inserted") << 1 << 9 * 60 << true << b;
    QTest::newRow("slot 1 in its insertion minute, no card") << 1 << 9 * 60 << false << QString();
    QTest::newRow("slot 1 still inserted") << 1 << 9 * 60 + 1 << true << b;
    QTest::newRow("slot 1 late in the day") << 1 << 23 * 60 + 59 << true << b;
    QTest::newRow("slot 0 while only slot 1 holds a card") << 0 << 12 * 60 + 45 << true << QString();
}

void tst_Import::vu_activityDriver()
{
    QFETCH(int, slot);
    QFETCH(int, minute);
    QFETCH(bool, cardInserted);
    QFETCH(QString, expected);

    ib::VuDownload vu = emptyVu();
    const quint32 d = ib::dayStart(day1);
    vu.activities = {vuDay(day1,
                           {insertion(driverA, "Petrov", 0, d + 8 * 3600, d + 12 * 3600),
                            insertion(driverD, "Orlov", 0, d + 12 * 3600 + 20 * 60 + 10, d + 12 * 3600 + 40 * 60 + 50),
                            insertion(driverB, "Ivanova", 1, d + 9 * 3600 + 30, 0),
                            insertion(driverC, "Sidorov", 0, d + 13 * 3600, d + 3600)},
                           {change(minute, 2, slot, 0, cardInserted)})};
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    const QList<Fact> work = factsOfType(ActivityWork);
    QCOMPARE(work.size(), 1);
    QCOMPARE(work.first().time, qint64(d) + minute * 60);
    QCOMPARE(work.first().card, expected);
}

void tst_Import::vu_eventDrivers_data()
{
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QByteArray>("driverSlot");
    QTest::addColumn<QByteArray>("codriverSlot");
    QTest::addColumn<QStringList>("expected");

    // A and B are known (inserted in this download), "D000000999999909" is not.
    const QByteArray unknown = "D000000999999909";
    const QString a = QString::fromLatin1(driverA);
    const QString b = QString::fromLatin1(driverB);
    for (const bool fault : {false, true}) {
        const char *kind = fault ? "fault" : "event";
        QTest::addRow("%s: driver and co-driver known", kind) << fault << driverA << driverB << QStringList{a, b};
        QTest::addRow("%s: only the co-driver known", kind) << fault << unknown << driverB << QStringList{b};
        QTest::addRow("%s: only the driver known", kind) << fault << driverA << unknown << QStringList{a};
        QTest::addRow("%s: no card", kind) << fault << QByteArray() << QByteArray() << QStringList{QString()};
        QTest::addRow("%s: co-driver slot only", kind) << fault << QByteArray() << driverA << QStringList{a};
    }
}

void tst_Import::vu_eventDrivers()
{
    QFETCH(bool, fault);
    QFETCH(QByteArray, driverSlot);
    QFETCH(QByteArray, codriverSlot);
    QFETCH(QStringList, expected);

    ib::VuDownload vu = emptyVu();
    const quint32 d = ib::dayStart(day1);
    vu.activities = {vuDay(
        day1,
        {insertion(driverA, "Petrov", 0, d + 3600, d + 7200), insertion(driverB, "Ivanova", 1, d + 3600, d + 7200)},
        {})};
    const ib::FullCardNumber first = driverSlot.isEmpty() ? ib::FullCardNumber::none() : cardNo(driverSlot);
    const ib::FullCardNumber second = codriverSlot.isEmpty() ? ib::FullCardNumber::none() : cardNo(codriverSlot);
    ib::VuEventsFaults ef;
    if (fault) {
        ib::VuFaultRecord f;
        f.faultType = 0x35;
        f.faultBeginTime = d + 5000;
        f.faultEndTime = d + 6000;
        f.cardNumberDriverSlotBegin = first;
        f.cardNumberCodriverSlotBegin = second;
        ef.vuFaults = {f};
    } else {
        ib::VuEventRecord e;
        e.eventType = 0x07;
        e.eventBeginTime = d + 5000;
        e.eventEndTime = d + 6000;
        e.cardNumberDriverSlotBegin = first;
        e.cardNumberCodriverSlotBegin = second;
        ef.vuEvents = {e};
    }
    vu.eventsFaults = ef;
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    // Unknown cards of events are looked up only, never created.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 2);

    const QList<Fact> rows = factsOfType(fault ? RecordedFault : RecordedEvent);
    QCOMPARE(factsOfType(fault ? RecordedEvent : RecordedFault).size(), 0);
    QStringList cards;
    for (const Fact &f : rows) {
        cards.append(f.card);
        QCOMPARE(f.time, qint64(d + 5000));
        QCOMPARE(f.data, QByteArray::number(d + 5000) + ' ' + QByteArray::number(d + 6000) + (fault ? " 53" : " 7"));
        QCOMPARE(f.caption, fault ? QStringLiteral("Неисправность датчика") : QStringLiteral("Превышение скорости"));
        QCOMPARE(f.unit, QStringLiteral("A 123 BC 77"));
    }
    cards.sort();
    QCOMPARE(cards, expected);
}

void tst_Import::vu_optionalBlocksAbsent()
{
    ib::VuDownload vu = ib::sampleVuDownload(2);
    vu.detailedSpeed.reset();
    vu.technicalData.reset();
    vu.eventsFaults.reset();
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type IN (7, 8, 9, 10)")), 0);
}

void tst_Import::vu_endTimeWithoutActivities()
{
    const ib::VuDownload vu = emptyVu();
    const ImportResult r = import(vu.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(fileRow(r.fileId).endtime, qint64(ib::timeReal(2024, 3, 10, 12, 30)));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
    QCOMPARE(fileRow(r.fileId).unittype, 2);
}

void tst_Import::vu_overlappingDownloads()
{
    auto download = [](int firstDay, int days) {
        ib::VuDownload vu = ib::sampleVuDownload(days, day1.addDays(firstDay), days);
        vu.overview.downloadingTime = ib::dayStart(day1.addDays(firstDay + days)); // the images differ anyway
        return vu.image();
    };
    const QByteArray first = download(0, 3);
    const QByteArray second = download(1, 3);
    const QStringList expected = referenceFacts({first, second});

    QCOMPARE(import(first).status, ImportResult::Stored);
    const qint64 afterFirst = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    QCOMPARE(import(second).status, ImportResult::Stored);
    QStringList keys = factKeys(facts());
    QCOMPARE(keys, expected);
    QCOMPARE(keys.removeDuplicates(), 0);
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) < 2 * afterFirst);
}

void tst_Import::vu_cardInsertionRows_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<quint32>("withdrawal");
    QTest::addColumn<QStringList>("expected"); // "event_time caption", in time order

    // The card goes in at 08:00:00.
    const quint32 in = ib::dayStart(day1) + 8 * 3600;
    auto row = [](quint32 time, const char *caption) {
        return QString::number(time) + QLatin1Char(' ') + QString::fromUtf8(caption);
    };
    QTest::newRow("withdrawn at 17:00, driver slot")
        << 0 << in + 9 * 3600 << QStringList{row(in, "Вставка карты 1"), row(in + 9 * 3600, "Извлечение карты 1")};
    QTest::newRow("withdrawn one second later, co-driver slot")
        << 1 << in + 1 << QStringList{row(in, "Вставка карты 2"), row(in + 1, "Извлечение карты 2")};
    QTest::newRow("withdrawal at the insertion second")
        << 0 << in << QStringList{row(in, "Вставка/Извлечение карты 1")};
    QTest::newRow("still inserted, withdrawal 0, co-driver slot")
        << 1 << 0u << QStringList{row(in, "Вставка/Извлечение карты 2")};
    QTest::newRow("withdrawal before the insertion")
        << 0 << in - 3600 << QStringList{row(in, "Вставка/Извлечение карты 1")};
}

void tst_Import::vu_cardInsertionRows()
{
    QFETCH(int, slot);
    QFETCH(quint32, withdrawal);
    QFETCH(QStringList, expected);

    const quint32 in = ib::dayStart(day1) + 8 * 3600;
    ib::VuCardIWRecord iw = insertion(driverA, "Petrov", slot, in, withdrawal);
    iw.manualInputFlag = 1;
    iw.vehicleOdometerValueAtInsertion = 5000;
    iw.vehicleOdometerValueAtWithdrawal = 5300;
    ib::VuDownload vu = emptyVu();
    vu.activities = {vuDay(day1, {iw}, {})};
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);

    // Every row of the record carries the same data text, the card's driver
    // and the vehicle.
    const QByteArray data =
        QByteArray::number(slot) + ' ' + QByteArray::number(in) + ' ' + QByteArray::number(withdrawal) + " 1 5000 5300";
    QStringList rows;
    for (const Fact &f : factsOfType(CardInsertWithdraw)) {
        rows.append(QString::number(f.time) + QLatin1Char(' ') + f.caption);
        QCOMPARE(f.data, data);
        QCOMPARE(f.card, QString::fromLatin1(driverA));
        QCOMPARE(f.unit, QStringLiteral("A 123 BC 77"));
    }
    QCOMPARE(rows, expected);
}

// ---- specific conditions -------------------------------------------------------------------

// A card's specific conditions become type 16 rows of its holder with the
// vehicle in use then, its first and last use included; records without a
// time or of an unknown type are left out.
void tst_Import::conditions_card()
{
    ib::DriverCard card = emptyCard();
    const quint32 d = ib::dayStart(day1);
    card.vehicles.records = {vehicleUse(d + 6 * 3600, d + 18 * 3600, QStringLiteral("B-AB 1000"))};
    card.activity.records = {cardDay(day1, {change(0, 0), change(7 * 60, 3)})};
    card.specificConditions = {{d + 6 * 3600, 1}, {d + 18 * 3600, 2}, {d + 20 * 3600, 3}, {d + 21 * 3600, 9}, {0, 4}};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    const QString a = QString::fromLatin1(driverA);
    const QString vehicle = QStringLiteral("B-AB 1000");
    QCOMPARE(factKeys(factsOfType(SpecificCondition)),
             factKeys({{d + 6 * 3600, SpecificCondition, a, vehicle, "1",
                        QStringLiteral("Особые условия: вне сферы действия (начало)")},
                       {d + 18 * 3600, SpecificCondition, a, vehicle, "2",
                        QStringLiteral("Особые условия: вне сферы действия (конец)")},
                       {d + 20 * 3600, SpecificCondition, a, QString(), "3",
                        QStringLiteral("Особые условия: паром/поезд (начало)")}}));
}

// A vehicle unit's specific conditions go to the card in the driver slot at
// that time, else to the one in the co-driver slot, or to no driver.
void tst_Import::conditions_vu()
{
    ib::VuDownload vu = emptyVu();
    const quint32 d = ib::dayStart(day1);
    ib::VuActivities day = vuDay(day1,
                                 {insertion(driverB, "Ivanova", 1, d + 6 * 3600, d + 20 * 3600),
                                  insertion(driverA, "Petrov", 0, d + 8 * 3600, d + 17 * 3600)},
                                 {change(0, 0), change(8 * 60, 3)});
    day.vuSpecificConditionData = {{d + 5 * 3600, 2}, {d + 7 * 3600, 3}, {d + 8 * 3600, 4}, {d + 12 * 3600, 1}};
    vu.activities = {day};
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    const QString a = QString::fromLatin1(driverA);
    const QString b = QString::fromLatin1(driverB);
    const QString v = QStringLiteral("A 123 BC 77");
    QCOMPARE(
        factKeys(factsOfType(SpecificCondition)),
        factKeys({{d + 5 * 3600, SpecificCondition, QString(), v, "2",
                   QStringLiteral("Особые условия: вне сферы действия (конец)")},
                  {d + 7 * 3600, SpecificCondition, b, v, "3", QStringLiteral("Особые условия: паром/поезд (начало)")},
                  {d + 8 * 3600, SpecificCondition, a, v, "4", QStringLiteral("Особые условия: паром/поезд (конец)")},
                  {d + 12 * 3600, SpecificCondition, a, v, "1",
                   QStringLiteral("Особые условия: вне сферы действия (начало)")}}));
}

// The same condition recorded by the card and by the vehicle unit it was
// entered in is one row.
void tst_Import::conditions_cardAndVuStoredOnce()
{
    const quint32 d = ib::dayStart(day1);
    ib::DriverCard card = emptyCard();
    card.vehicles.records = {vehicleUse(d + 6 * 3600, d + 18 * 3600, QStringLiteral("A 123 BC 77"))};
    card.activity.records = {cardDay(day1, {change(0, 0), change(7 * 60, 3)})};
    card.specificConditions = {{d + 9 * 3600, 1}};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);

    ib::VuDownload vu = emptyVu();
    ib::VuActivities day =
        vuDay(day1, {insertion(driverA, "Petrov", 0, d + 6 * 3600, d + 18 * 3600)}, {change(0, 0), change(7 * 60, 3)});
    day.vuSpecificConditionData = {{d + 9 * 3600, 1}};
    vu.activities = {day};
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 16")), 1);
}

void tst_Import::vu_insertionDriver_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("firstNames");
    QTest::addColumn<bool>("known"); // the card is stored already, as "Known Driver"
    QTest::addColumn<bool>("attached");
    QTest::addColumn<QString>("fullname"); // of the one driver afterwards; empty: no driver

    const QByteArray blank(16, ' ');
    QTest::newRow("unknown card with a name") << driverA << QStringLiteral("Petrov") << QStringLiteral("Ivan") << false
                                              << true << QStringLiteral("Petrov Ivan");
    QTest::newRow("name padded with blanks") << driverA << QStringLiteral("  Petrov  ") << QStringLiteral(" Ivan ")
                                             << false << true << QStringLiteral("Petrov Ivan");
    QTest::newRow("blank card number") << blank << QStringLiteral("Petrov") << QStringLiteral("Ivan") << false << false
                                       << QString();
    QTest::newRow("unknown card, blank name")
        << driverA << QStringLiteral("   ") << QStringLiteral("") << false << false << QString();
    QTest::newRow("known card, blank name")
        << driverA << QStringLiteral("") << QStringLiteral("  ") << true << true << QStringLiteral("Known Driver");
    QTest::newRow("known card, another name") << driverA << QStringLiteral("Petrov") << QStringLiteral("Ivan") << true
                                              << true << QStringLiteral("Known Driver");
}

void tst_Import::vu_insertionDriver()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, surname);
    QFETCH(QString, firstNames);
    QFETCH(bool, known);
    QFETCH(bool, attached);
    QFETCH(QString, fullname);

    if (known)
        QVERIFY(findOrCreateHuman(QString::fromLatin1(number), QStringLiteral("Known Driver")) > 0);
    const quint32 d = ib::dayStart(day1);
    ib::VuCardIWRecord iw = insertion(number, "x", 1, d + 8 * 3600, d + 17 * 3600);
    iw.cardHolderName.holderSurname = ib::Text(surname);
    iw.cardHolderName.holderFirstNames = ib::Text(firstNames);
    ib::VuDownload vu = emptyVu();
    vu.activities = {vuDay(day1, {iw}, {change(9 * 60, 3, 1, 1), change(16 * 60, 1, 1, 1)})};

    // A card without a known driver still gets its rows, with no driver.
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), fullname.isEmpty() ? 0 : 1);
    if (!fullname.isEmpty()) {
        QSqlQuery h(QStringLiteral("SELECT fullname FROM humans"));
        QVERIFY(h.next());
        QCOMPARE(h.value(0).toString(), fullname);
    }
    const QString where = attached ? QStringLiteral("human_id <> -1") : QStringLiteral("human_id = -1");
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 1 AND ") + where), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type IN (3, 5) AND ") + where), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT human_id) FROM events WHERE event_type <> 6")), 1);
    QCOMPARE(fileRow(1).unittype, 2);
}

// ---- files and selections -------------------------------------------------------------------

void tst_Import::files_undeterminedOwnerDeletesRow_data()
{
    QTest::addColumn<QByteArray>("image");

    ib::DriverCard blankNumber = emptyCard(QByteArray(16, ' '));
    blankNumber.vehicles.records = {vehicleUse(1000000, 2000000, QStringLiteral("V1"))};
    blankNumber.activity.records = {cardDay(day1, {change(60, 0)})};
    QTest::newRow("card with a blank number") << blankNumber.image();

    ib::DriverCard blankName = emptyCard(driverA);
    blankName.identification.cardHolderName.holderSurname = ib::Text("   ");
    blankName.identification.cardHolderName.holderFirstNames = ib::Text("");
    blankName.vehicles.records = {vehicleUse(1000000, 2000000, QStringLiteral("V1"))};
    QTest::newRow("unknown card with a blank holder name") << blankName.image();

    ib::VuDownload vu = ib::sampleVuDownload(1);
    vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("     "));
    QTest::newRow("vehicle unit with a blank registration") << vu.image();

    ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 3);
    v2.registration = reg(QStringLiteral("     "));
    QTest::newRow("version 2 unit with a blank registration") << v2.image();
    v2.recordSize[ib::Gen2RtVehicleRegistrationIdentification] = 14; // the number alone
    QTest::newRow("version 2 unit with a blank 14-byte registration") << v2.image();
}

void tst_Import::files_undeterminedOwnerDeletesRow()
{
    QFETCH(QByteArray, image);
    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::FileDeleted);
    QCOMPARE(r.fileId, -1);
    QVERIFY(!r.succeeded());
    QVERIFY(!importStopsSelection(r));
    for (const char *table : {"uploadedfiles", "humans", "units", "events"})
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);
}

void tst_Import::files_sameBytesTwice()
{
    const QString path = m_dir.filePath(QStringLiteral("twice.ddd"));
    QVERIFY(writeFile(path, ib::sampleDriverCard(3).image()));
    const ImportResult first = importDownloadFile(path);
    QCOMPARE(first.status, ImportResult::Stored);
    const qint64 events = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    QVERIFY(events > 0);

    const ImportResult second = importDownloadFile(path);
    QCOMPARE(second.status, ImportResult::AlreadyLoaded);
    QVERIFY(second.succeeded());
    QCOMPARE(second.message, QStringLiteral("Файл «%1» уже был загружен в базу данных").arg(path));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), events);
}

void tst_Import::files_selectionStopsAtBadFile()
{
    const QString card = m_dir.filePath(QStringLiteral("sel-card.ddd"));
    const QString junk = m_dir.filePath(QStringLiteral("sel-junk.ddd"));
    const QString vu = m_dir.filePath(QStringLiteral("sel-vu.ddd"));
    QVERIFY(writeFile(card, ib::sampleDriverCard(2).image()));
    QVERIFY(writeFile(junk, QByteArray("\x76\x06 not a download", 18)));
    QVERIFY(writeFile(vu, ib::sampleVuDownload(2).image()));

    QStringList seen;
    QList<ImportResult> results;
    const auto report = [&](const QString &path, const ImportResult &r) {
        seen.append(path);
        results.append(r);
    };
    QVERIFY(!importFileSelection({card, junk, vu}, report));
    QCOMPARE(seen, (QStringList{card, junk}));
    QCOMPARE(results.at(0).status, ImportResult::Stored);
    QCOMPARE(results.at(1).status, ImportResult::NotDecoded);
    QCOMPARE(results.at(1).message, QStringLiteral("Неизвестный блок БУ."));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1")), 1);

    // An already loaded file does not stop the selection; a missing one
    // (such as the empty part after a trailing separator) does.
    seen.clear();
    results.clear();
    QVERIFY(!importFileSelection({card, vu, QString(), junk}, report));
    QCOMPARE(seen, (QStringList{card, vu, QString()}));
    QCOMPARE(results.at(0).status, ImportResult::AlreadyLoaded);
    QCOMPARE(results.at(1).status, ImportResult::Stored);
    QCOMPARE(results.at(2).status, ImportResult::NotReadable);
    QCOMPARE(results.at(2).message, QStringLiteral("Не удалось открыть файл"));
    QVERIFY(importFileSelection({card, vu}, report));
}

void tst_Import::files_failedExtractionRolledBack_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("table"); // where an insert fails
    QTest::addColumn<int>("failAt");    // the insert that fails, counted from 1; -1: the last

    const QByteArray card = ib::sampleDriverCard(4).image();
    const QByteArray vu = ib::sampleVuDownload(3).image();
    const QString events = QStringLiteral("events");
    const QString humans = QStringLiteral("humans");
    const QString units = QStringLiteral("units");
    QTest::newRow("card, first event") << card << events << 1;
    QTest::newRow("card, middle event") << card << events << 20;
    QTest::newRow("card, its driver") << card << humans << 1;
    QTest::newRow("card, a vehicle used") << card << units << 2;
    QTest::newRow("vehicle unit, first event") << vu << events << 1;
    QTest::newRow("vehicle unit, middle event") << vu << events << 40;
    QTest::newRow("vehicle unit, its vehicle") << vu << units << 1;
    QTest::newRow("vehicle unit, an inserted card's driver") << vu << humans << 1;
    // The facts only second-generation units record come last, in the same transaction.
    const QByteArray v2 = ib::realShapedGen2VuDownload(true, 5).image();
    QTest::newRow("version 2 unit, middle event") << v2 << events << 40;
    QTest::newRow("version 2 unit, its last fact") << v2 << events << -1;
    QTest::newRow("version 2 unit, an inserted card's driver") << v2 << humans << 2;
}

void tst_Import::files_failedExtractionRolledBack()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, table);
    QFETCH(int, failAt);

    const QStringList expected = referenceFacts({image});
    const bool last = failAt == -1;
    if (last)
        failAt = int(expected.size());
    QVERIFY(expected.size() > failAt || last);

    QSqlQuery trigger;
    QVERIFY2(trigger.exec(QStringLiteral("CREATE TRIGGER injected_failure BEFORE INSERT ON %1 "
                                         "WHEN (SELECT COUNT(*) FROM %1) >= %2 "
                                         "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                              .arg(table)
                              .arg(failAt - 1)),
             qPrintable(trigger.lastError().text()));

    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::DatabaseError);
    QVERIFY(!r.succeeded());
    QVERIFY(importStopsSelection(r));
    QVERIFY2(r.message.startsWith(QStringLiteral("Не удалось сохранить данные файла в базе данных: ")),
             qPrintable(r.message));
    QVERIFY2(r.message.contains(QStringLiteral("injected failure")), qPrintable(r.message));
    QCOMPARE(r.fileId, -1);

    // Nothing of the file is left: neither its row nor its driver, vehicles
    // or events.
    for (const char *table : {"uploadedfiles", "events", "humans", "units"})
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);

    // The same bytes import again, completely.
    QVERIFY(trigger.exec(QStringLiteral("DROP TRIGGER injected_failure")));
    const ImportResult again = import(image);
    QCOMPARE(again.status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    QVERIFY(fileRow(again.fileId).unittype != 0);
    QCOMPARE(upgradeDatabase().pending, 0);
}

void tst_Import::files_insertFailureIsNotReportedAsDuplicate()
{
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_files BEFORE INSERT ON uploadedfiles "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    const ImportResult r = import(ib::sampleDriverCard(1).image());
    QCOMPARE(r.status, ImportResult::DatabaseError);
    QVERIFY2(r.message.contains(QStringLiteral("disk full")), qPrintable(r.message));
    QCOMPARE(r.fileId, -1);
}

void tst_Import::files_cardAndVehicleUnitInOneImage()
{
    const ImportResult r = import(ib::sampleDriverCard(2).image() + emptyVu().image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(r.kinds, 3);
    QCOMPARE(r.unitType, 2);
    const FileRow row = fileRow(r.fileId);
    QCOMPARE(row.unittype, 2);
    QCOMPARE(row.unitname, QStringLiteral("A 123 BC 77"));
    QCOMPARE(row.endtime, qint64(ib::timeReal(2024, 3, 10, 12, 30)));
    // Nothing of the card part is extracted.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
}

// ---- upgrade --------------------------------------------------------------------------------

namespace {

class RecordingObserver : public UpgradeObserver
{
public:
    int cancelAt = -1;
    QStringList calls;

    void upgradeStarted(int total) override { calls.append(QStringLiteral("start %1").arg(total)); }
    bool upgradeProgress(int done, int total) override
    {
        calls.append(QStringLiteral("step %1/%2").arg(done).arg(total));
        return done != cancelAt;
    }
    void upgradeFinished(int done, int total) override
    {
        calls.append(QStringLiteral("end %1/%2").arg(done).arg(total));
    }
};

// The tables of the version before classification (uploadedfiles without
// unittype and unitname), with a stale driver (of that card), vehicle and event.
bool createEarlierVersionTables(const QByteArray &staleCard)
{
    QSqlQuery q;
    for (const QString &sql :
         {QStringLiteral("CREATE TABLE uploadedfiles (file_id INTEGER PRIMARY KEY AUTOINCREMENT, uploaded INTEGER, "
                         "endtime INTEGER, filedata BLOB, hash TEXT UNIQUE)"),
          QStringLiteral("CREATE TABLE humans (human_id INTEGER PRIMARY KEY AUTOINCREMENT, fullname TEXT, cardnumber "
                         "TEXT, created INTEGER)"),
          QStringLiteral("CREATE TABLE units (unit_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, created INTEGER)"),
          QStringLiteral("CREATE TABLE events (event_id INTEGER PRIMARY KEY, human_id INTEGER, unit_id INTEGER, "
                         "event_time INTEGER, event_type INTEGER, event_data BLOB, event_caption TEXT)"),
          QStringLiteral("INSERT INTO humans (fullname, cardnumber, created) VALUES ('Stale Name', '%1', 1)")
              .arg(QString::fromLatin1(staleCard)),
          QStringLiteral("INSERT INTO units (name, created) VALUES ('OLD 1', 1)"),
          QStringLiteral("INSERT INTO events (human_id, unit_id, event_time, event_type, event_data, event_caption) "
                         "VALUES (1, 1, 5, 2, '0 0 0', 'stale')")}) {
        if (!q.exec(sql)) {
            qWarning() << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool insertRawFile(const QByteArray &bytes)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO uploadedfiles (uploaded, endtime, filedata, hash) VALUES "
                             "(:uploaded, :endtime, :filedata, :hash)"));
    q.bindValue(QStringLiteral(":uploaded"), 1000);
    q.bindValue(QStringLiteral(":endtime"), 2000);
    q.bindValue(QStringLiteral(":filedata"), bytes);
    q.bindValue(QStringLiteral(":hash"), downloadHash(bytes));
    if (!q.exec())
        qWarning() << q.lastError().text();
    return q.numRowsAffected() == 1;
}

} // namespace

void tst_Import::upgrade_nothingToDo()
{
    QCOMPARE(import(ib::sampleDriverCard(1).image()).status, ImportResult::Stored);
    const qint64 events = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    RecordingObserver observer;
    const UpgradeResult r = upgradeDatabase(&observer);
    QVERIFY(!r.schemaConverted);
    QCOMPARE(r.pending, 0);
    QCOMPARE(observer.calls, QStringList());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), events);
}

// Activity rows of an earlier version (without their order within the
// minute, a change at a vehicle's first use without the vehicle): the
// downloads are extracted again and the old rows go; once.
void tst_Import::upgrade_activityRowsExtractedAgain()
{
    ib::DriverCard card = emptyCard();
    const quint32 d = ib::dayStart(day1);
    card.vehicles.records = {vehicleUse(d + 8 * 3600 + 25, d + 12 * 3600, QStringLiteral("V1"))};
    card.activity.records = {cardDay(day1, {change(0, 0), change(8 * 60, 2), change(8 * 60, 3), change(11 * 60, 0)})};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    const QStringList current = factKeys(facts());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 5 AND unit_id <> -1")), 1);

    // As an earlier version stored them.
    QSqlQuery rows(QStringLiteral("SELECT event_id, event_data FROM events WHERE event_type BETWEEN 2 AND 5"));
    QList<std::pair<int, QByteArray>> old;
    while (rows.next())
        old.append({rows.value(0).toInt(), rows.value(1).toByteArray()});
    rows.finish();
    for (const auto &[id, data] : std::as_const(old)) {
        QSqlQuery u;
        u.prepare(QStringLiteral("UPDATE events SET event_data = :d, unit_id = -1 WHERE event_id = :id"));
        u.bindValue(QStringLiteral(":d"), data.left(5));
        u.bindValue(QStringLiteral(":id"), id);
        QVERIFY(u.exec());
    }
    QVERIFY(factKeys(facts()) != current);

    const UpgradeResult r = upgradeDatabase();
    QCOMPARE(r.reextracted, 1);
    QCOMPARE(factKeys(facts()), current);
    QCOMPARE(upgradeDatabase().reextracted, 0);
}

void tst_Import::upgrade_oldSchemaRebuilt()
{
    ib::DriverCard card = ib::sampleDriverCard(3);
    ib::VuDownload vu = ib::sampleVuDownload(2);
    vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("K 777 KK  "));
    const QByteArray cardImage = card.image();
    const QByteArray vuImage = vu.image();
    const QByteArray junk("not a download at all");
    const QStringList expected = referenceFacts({cardImage, vuImage});

    // The tables of the earlier version: uploadedfiles without the
    // classification columns, and stale rows in the other three.
    DbSettings *s = DbSettings::instance();
    s->close();
    const QString path = m_dir.filePath(QStringLiteral("old.sqlite"));
    s->setDbname(path);
    QVERIFY(s->connect());
    QVERIFY(createEarlierVersionTables(driverA));
    QVERIFY(insertRawFile(cardImage));
    QVERIFY(insertRawFile(junk));
    QVERIFY(insertRawFile(vuImage));

    RecordingObserver observer;
    const UpgradeResult r = upgradeDatabase(&observer);
    QVERIFY(r.schemaConverted);
    QCOMPARE(r.pending, 3);
    QCOMPARE(r.stored, 2);
    QCOMPARE(r.undecoded, 1);
    QCOMPARE(r.failed, 0);
    QVERIFY(!r.cancelled);
    QCOMPARE(observer.calls,
             (QStringList{QStringLiteral("start 3"), QStringLiteral("step 0/3"), QStringLiteral("step 1/3"),
                          QStringLiteral("step 2/3"), QStringLiteral("end 3/3")}));

    QCOMPARE(factKeys(facts()), expected);
    QSqlQuery files(QStringLiteral("SELECT file_id, unittype, unitname FROM uploadedfiles ORDER BY file_id"));
    QStringList classified;
    while (files.next())
        classified.append(files.value(1).toString() + QLatin1Char(' ') + files.value(2).toString());
    QCOMPARE(classified,
             (QStringList{QStringLiteral("1 D000000123456701"), QStringLiteral("0 "), QStringLiteral("2 K 777 KK")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units WHERE name = 'OLD 1'")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans WHERE fullname = 'Stale Name'")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                   "('unitnameindex', 'unittypeindex')")),
             2);

    // The next start: the file that never decodes is offered again, nothing changes.
    const UpgradeResult again = upgradeDatabase();
    QVERIFY(!again.schemaConverted);
    QCOMPARE(again.pending, 1);
    QCOMPARE(again.undecoded, 1);
    QCOMPARE(factKeys(facts()), expected);
}

void tst_Import::upgrade_cancel()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(insertRawFile(ib::sampleDriverCard(i + 1).image()));
    RecordingObserver observer;
    observer.cancelAt = 1;
    const UpgradeResult r = upgradeDatabase(&observer);
    QVERIFY(r.cancelled);
    QCOMPARE(r.stored, 1);
    QCOMPARE(observer.calls.last(), QStringLiteral("end 1/3"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 0")), 2);
    const UpgradeResult rest = upgradeDatabase();
    QCOMPARE(rest.pending, 2);
    QCOMPARE(rest.stored, 2);
}

void tst_Import::upgrade_failedProbeKeepsData_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("no uploadedfiles table") << false;
    QTest::newRow("database locked by another connection") << true;
}

void tst_Import::upgrade_failedProbeKeepsData()
{
    QFETCH(bool, locked);
    QCOMPARE(import(ib::sampleDriverCard(2).image()).status, ImportResult::Stored);
    const QStringList before = factKeys(facts());
    QVERIFY(!before.isEmpty());

    DbSettings *s = DbSettings::instance();
    const QString path = s->dbname();
    QSqlQuery q;
    if (!locked)
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE uploadedfiles RENAME TO uploadedfiles_elsewhere")));
    s->close();
    s->setOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1"));
    QVERIFY(s->connect());
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(path);
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        if (locked)
            QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));

        const UpgradeResult r = upgradeDatabase();
        QVERIFY(!r.schemaConverted);
        QCOMPARE(r.pending, 0);

        if (locked)
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // Nothing extracted so far was dropped.
    QCOMPARE(factKeys(facts()), before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    s->setOptions(QString());
}

void tst_Import::upgrade_cardAndVehicleUnitInOneImage()
{
    // The card part has a driver and days of its own, so that extracting it
    // would leave rows the vehicle unit alone does not.
    ib::DriverCard card = ib::sampleDriverCard(2);
    card.identification.cardNumber = driverC;
    ib::VuDownload vu = ib::sampleVuDownload(1);
    vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("M 1  "));
    const QStringList expected = referenceFacts({vu.image()});
    QVERIFY(insertRawFile(card.image() + vu.image()));

    const UpgradeResult r = upgradeDatabase();
    QCOMPARE(r.stored, 1);
    const FileRow row = fileRow(1);
    QCOMPARE(row.unittype, 2);
    QCOMPARE(row.unitname, QStringLiteral("M 1"));
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(
        scalar(QStringLiteral("SELECT COUNT(*) FROM humans WHERE cardnumber = '%1'").arg(QString::fromLatin1(driverC))),
        0);
}

// ---- command line ---------------------------------------------------------------------------

void tst_Import::trustTestRoots()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("keys")));
    QFile g1(m_dir.filePath(QStringLiteral("keys/test_root_g1.bin")));
    QVERIFY(g1.open(QIODevice::WriteOnly));
    g1.write(testpki::Gen1Pki::shared().rootKeyFile);
    QFile g2(m_dir.filePath(QStringLiteral("keys/test_root_g2.bin")));
    QVERIFY(g2.open(QIODevice::WriteOnly));
    g2.write(testpki::Gen2Pki::shared().rootCertificate);
}

void tst_Import::signatures_storedWithFile_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    const QByteArray card = testpki::signedGen1Card(ib::sampleDriverCard(2));
    QByteArray tamperedCard = card;
    // A byte of EF Identification's data (the holder's name): the file still decodes.
    qsizetype identification = 0; // the part header of EF Identification's data
    while (identification + 5 <= card.size() && card.mid(identification, 3) != QByteArray::fromHex("052000"))
        identification += 5 + ((quint8(card.at(identification + 3)) << 8) | quint8(card.at(identification + 4)));
    QVERIFY(identification + 5 < card.size());
    tamperedCard[identification + 5 + 40] = char(tamperedCard.at(identification + 5 + 40) ^ 0x20);
    const QByteArray vu = testpki::signedGen1Vu(ib::sampleVuDownload(2));
    QByteArray tamperedVu = vu;
    tamperedVu[tamperedVu.size() - 200] = char(tamperedVu.at(tamperedVu.size() - 200) ^ 0x01);

    QTest::newRow("signed card") << card << int(SignaturesVerified) << "Подписи проверены";
    QTest::newRow("card, a data byte changed")
        << tamperedCard << int(SignatureInvalid) << "Подпись неверна: EF 0520 Identification";
    QTest::newRow("card of an unknown root")
        << ib::sampleDriverCard(2).image() << int(SignatureUnknownRoot) << "Неизвестный корневой ключ";
    QTest::newRow("signed vehicle unit") << vu << int(SignaturesVerified) << "Подписи проверены";
    QTest::newRow("vehicle unit, a data byte changed")
        << tamperedVu << int(SignatureInvalid) << "Подпись неверна: TREP 05 Technical Data";
    const QByteArray gen2Card = testpki::signedGen2Card(ib::sampleGen2DriverCard(2, true));
    QTest::newRow("signed version 2 card (both applications)")
        << gen2Card << int(SignaturesVerified) << "Подписи проверены";
    const QByteArray gen2Vu = testpki::signGen2VuImage(ib::realShapedGen2VuDownload(true, 3).image());
    QTest::newRow("signed version 2 vehicle unit") << gen2Vu << int(SignaturesVerified) << "Подписи проверены";
    QByteArray badGen2Vu = gen2Vu;
    badGen2Vu[badGen2Vu.size() - 1] = char(badGen2Vu.at(badGen2Vu.size() - 1) ^ 0x01);
    QTest::newRow("version 2 vehicle unit, a signature byte changed")
        << badGen2Vu << int(SignatureInvalid) << "Подпись неверна: TREP 35 Technical Data";
}

// Import verifies the signatures, stores the status with the file and never refuses a file for it.
void tst_Import::signatures_storedWithFile()
{
    QFETCH(QByteArray, image);
    QFETCH(int, status);
    QFETCH(QString, text);
    trustTestRoots();
    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(int(r.signatureStatus), status);
    QCOMPARE(r.signatureText, text);
    QCOMPARE(scalar(QStringLiteral("SELECT signaturestatus FROM uploadedfiles WHERE file_id = %1").arg(r.fileId)),
             qint64(status));
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) > 0);
    // The owner's downloads as the browser and the reports see them.
    QSqlQuery q(QStringLiteral("SELECT unittype, unitname FROM uploadedfiles"));
    QVERIFY(q.next());
    const QList<StoredFileSignature> files = ownerFileSignatures(q.value(0).toInt(), q.value(1).toString());
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().status, status);
    QCOMPARE(ownerFileSignatures(q.value(0).toInt(), q.value(1).toString(), true).size(),
             status == SignaturesVerified ? 0 : 1);
}

// A database of an earlier version gets the column; the upgrade verifies the stored files once
// and leaves their events alone.
void tst_Import::signatures_upgradeVerifiesStoredFiles()
{
    trustTestRoots();
    const QByteArray good = testpki::signedGen1Card(ib::sampleDriverCard(2));
    QByteArray bad = testpki::signedGen1Vu(ib::sampleVuDownload(1));
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
    QCOMPARE(import(good).status, ImportResult::Stored);
    QCOMPARE(import(bad).status, ImportResult::Stored);
    QCOMPARE(import(ib::sampleDriverCard(1).image()).status, ImportResult::Stored);
    const qint64 events = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    QSqlQuery drop;
    QVERIFY2(drop.exec(QStringLiteral("ALTER TABLE uploadedfiles DROP COLUMN signaturestatus")),
             qPrintable(drop.lastError().text()));
    // A file imported into the older table is stored unchecked.
    QCOMPARE(import(testpki::signedGen1Card(ib::compactDriverCard())).status, ImportResult::Stored);

    RecordingObserver observer;
    const UpgradeResult r = upgradeDatabase(&observer);
    QVERIFY(r.signatureColumnAdded);
    QCOMPARE(r.pending, 0);
    QCOMPARE(r.signaturesChecked, 4);
    QCOMPARE(observer.calls.first(), QStringLiteral("start 4"));
    QSqlQuery q(QStringLiteral("SELECT signaturestatus FROM uploadedfiles ORDER BY file_id"));
    QList<int> statuses;
    while (q.next())
        statuses << q.value(0).toInt();
    QCOMPARE(statuses, (QList<int>{SignaturesVerified, SignatureInvalid, SignatureUnknownRoot, SignaturesVerified}));
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) > events);
    const qint64 after = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));

    RecordingObserver again;
    const UpgradeResult second = upgradeDatabase(&again);
    QVERIFY(!second.signatureColumnAdded);
    QCOMPARE(second.signaturesChecked, 0);
    QCOMPARE(again.calls, QStringList());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), after);
}

void tst_Import::signatures_unknownRootVerifiedAgainWhenKeysChange_data()
{
    QTest::addColumn<QByteArray>("image");    // of an unknown root until the key file is added
    QTest::addColumn<QStringList>("initial"); // key files in the folder from the start
    QTest::addColumn<QByteArray>("addedKey");

    const testpki::Gen2Pki &pki = testpki::Gen2Pki::shared();
    QTest::newRow("first-generation root added")
        << testpki::signedGen1Card(ib::sampleDriverCard(2)) << QStringList{} << testpki::Gen1Pki::shared().rootKeyFile;
    QTest::newRow("second-generation root added")
        << testpki::signGen2VuImage(ib::realShapedGen2VuDownload(true, 3).image()) << QStringList{}
        << pki.rootCertificate;
    // A card under a newer root whose download lacks the link certificate (EF C109).
    testpki::Gen2CardOptions linked;
    linked.link = true;
    QByteArray card = testpki::gen2CardImage(ib::compactDriverCard(), pki, linked);
    const qsizetype link = card.indexOf(QByteArray::fromHex("c10902"));
    QVERIFY(link > 0);
    card.remove(link, 5 + ((quint8(card.at(link + 3)) << 8) | quint8(card.at(link + 4))));
    QTest::newRow("link certificate added") << card << QStringList{QStringLiteral("root")} << pki.linkCertificate;
}

// Files of an unknown root are verified again at start-up once the key files have changed (a root
// key or a link certificate put into the keys folder), and not at a start with the same keys.
void tst_Import::signatures_unknownRootVerifiedAgainWhenKeysChange()
{
    QFETCH(QByteArray, image);
    QFETCH(QStringList, initial);
    QFETCH(QByteArray, addedKey);
    // A folder of its own: the keys folder beside this database holds only this test's keys.
    const QString folder = QStringLiteral("keychange%1").arg(++m_dbCount);
    QVERIFY(QDir(m_dir.path()).mkpath(folder + QStringLiteral("/keys")));
    openSqlite(folder + QStringLiteral("/tacho.db"));
    auto keyFile = [&](const QString &name) { return m_dir.filePath(folder + QStringLiteral("/keys/") + name); };
    if (initial.contains(QStringLiteral("root")))
        QVERIFY(writeFile(keyFile(QStringLiteral("root.bin")), testpki::Gen2Pki::shared().rootCertificate));
    auto statuses = [] {
        QList<int> out;
        QSqlQuery q(QStringLiteral("SELECT signaturestatus FROM uploadedfiles ORDER BY file_id"));
        while (q.next())
            out << q.value(0).toInt();
        return out;
    };
    auto upgrade = [](int expectedChecks, const QStringList &expectedStart) {
        RecordingObserver observer;
        const UpgradeResult r = upgradeDatabase(&observer);
        QCOMPARE(r.signaturesChecked, expectedChecks);
        QCOMPARE(observer.calls.mid(0, 1), expectedStart);
    };

    upgrade(0, {}); // the start of the new database
    // The first file of an unknown root records the keys it was verified with.
    QCOMPARE(import(image).signatureStatus, SignatureStatus::UnknownRoot);
    QCOMPARE(import(ib::sampleDriverCard(1).image()).signatureStatus, SignatureStatus::UnknownRoot);
    upgrade(0, {}); // the same keys: no file is read

    QVERIFY(writeFile(keyFile(QStringLiteral("added.bin")), addedKey));
    upgrade(2, {QStringLiteral("start 2")});
    QCOMPARE(statuses(), (QList<int>{SignaturesVerified, SignatureUnknownRoot}));
    upgrade(0, {}); // verified with these keys already

    // Other keys again (the file removed): only the file still of an unknown root is verified again.
    QVERIFY(QFile::remove(keyFile(QStringLiteral("added.bin"))));
    upgrade(1, {QStringLiteral("start 1")});
    QCOMPARE(statuses(), (QList<int>{SignaturesVerified, SignatureUnknownRoot}));
}

// A database of the version before the key record (no table signaturekeys): its files of an
// unknown root were verified with keys nobody knows, so the start-up upgrade verifies them once.
void tst_Import::signatures_olderDatabaseVerifiesUnknownRootOnce()
{
    const QString folder = QStringLiteral("olderkeys%1").arg(++m_dbCount);
    QVERIFY(QDir(m_dir.path()).mkpath(folder + QStringLiteral("/keys")));
    openSqlite(folder + QStringLiteral("/tacho.db"));
    QCOMPARE(import(testpki::signedGen1Card(ib::sampleDriverCard(2))).signatureStatus, SignatureStatus::UnknownRoot);
    QSqlQuery drop;
    QVERIFY2(drop.exec(QStringLiteral("DROP TABLE signaturekeys")), qPrintable(drop.lastError().text()));
    // Imported before the start that brings the table: it records nothing.
    QCOMPARE(import(ib::sampleDriverCard(1).image()).signatureStatus, SignatureStatus::UnknownRoot);
    QVERIFY(
        writeFile(m_dir.filePath(folder + QStringLiteral("/keys/root.bin")), testpki::Gen1Pki::shared().rootKeyFile));

    const UpgradeResult r = upgradeDatabase();
    QCOMPARE(r.signaturesChecked, 2);
    QCOMPARE(scalar(QStringLiteral("SELECT signaturestatus FROM uploadedfiles ORDER BY file_id")),
             qint64(SignaturesVerified));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM signaturekeys")), 1);
    QCOMPARE(upgradeDatabase().signaturesChecked, 0);
}

void tst_Import::cli_importDirectoryTwice()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("batch"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeFile(dir + QStringLiteral("/b-vehicle.V1B"), ib::sampleVuDownload(2).image()));
    QVERIFY(writeFile(dir + QStringLiteral("/a-card.ddd"), ib::sampleDriverCard(2).image()));
    QVERIFY(writeFile(dir + QStringLiteral("/notes.txt"), "not a download"));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub.ddd")));
    const QString db = m_dir.filePath(QStringLiteral("cli/tacho.db"));

    auto run = [&](const QStringList &args, QString *out) {
        QProcess p;
        p.setProgram(cli);
        p.setArguments(args);
        p.setWorkingDirectory(m_dir.path());
        p.start();
        if (!p.waitForFinished(60000))
            return -100;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -101;
    };

    QString out;
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--sqlite"), db, dir}, &out), 0);
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(dir + QStringLiteral("/a-card.ddd: загружен")), qPrintable(out));
    QVERIFY2(lines.at(1).startsWith(dir + QStringLiteral("/b-vehicle.V1B: загружен")), qPrintable(out));

    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--sqlite"), db, dir}, &out), 0);
    lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{dir + QStringLiteral("/a-card.ddd: уже был загружен в базу данных"),
                                 dir + QStringLiteral("/b-vehicle.V1B: уже был загружен в базу данных")}));

    // A bad file among good ones: every file is tried, the status says one failed.
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--sqlite"), db, dir + QStringLiteral("/notes.txt"),
                  dir + QStringLiteral("/a-card.ddd")},
                 &out),
             1);
    lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(dir + QStringLiteral("/notes.txt: ")), qPrintable(out));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("уже был загружен в базу данных")), qPrintable(out));

    QCOMPARE(run({QStringLiteral("upgrade"), QStringLiteral("--sqlite"), db}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("Обработано файлов: 0 из 0")), qPrintable(out));

    // Without --sqlite: the database of options.ini in the working directory,
    // a missing SQLite file made from the template.
    {
        DbSettings settings(m_dir.filePath(QStringLiteral("options.ini")));
        settings.setType(QStringLiteral("QSQLITE"));
        settings.setDbname(QStringLiteral("fromini.db"));
        settings.save();
    }
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("fromini.db"))));
    QCOMPARE(run({QStringLiteral("import"), dir + QStringLiteral("/a-card.ddd")}, &out), 0);
    QVERIFY2(out.startsWith(dir + QStringLiteral("/a-card.ddd: загружен")), qPrintable(out));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("fromini.db"))));
    QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("options.ini"))));
    QCOMPARE(run({QStringLiteral("import"), dir + QStringLiteral("/a-card.ddd")}, &out), 1);
}

// ---- MariaDB --------------------------------------------------------------------------------

namespace {

// The server engines of the tests below, each with ports of its own.
void serverEngines(int mariadbPort, int postgresPort)
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("port");
    QTest::newRow("mariadb") << "mariadb" << mariadbPort;
    QTest::newRow("postgres") << "postgres" << postgresPort;
}

} // namespace

void tst_Import::server_endToEnd_data()
{
    serverEngines(33062, 35432);
}

void tst_Import::server_endToEnd()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    // The server gets its own folder and port; the script creates the
    // database "tacho" with the schema and the user drovana.
    TestServer server(engine, m_dir.filePath(engine + QStringLiteral("-e2e")), port);
    START_SERVER(server);

    const QByteArray cardImage = ib::sampleDriverCard(3).image();
    const QByteArray vuImage = ib::sampleVuDownload(2).image();
    // Later downloads overlapping the first ones: their known facts, the
    // detailed speed bytes among them, must be found again on this server.
    const QByteArray laterCard = ib::sampleDriverCard(4).image();
    const QByteArray laterVu = ib::sampleVuDownload(3).image();
    // Facts without a driver that a later download replaces: a vehicle's
    // odometer of a day downloaded in part, an event going on without a card.
    auto driverless = [](bool later) {
        ib::VuDownload vu = emptyVu(QStringLiteral("E 2"));
        const quint32 d = ib::dayStart(day1);
        vu.overview.currentDateTime = later ? d + 86400 + 9 * 3600 : d + 11 * 3600;
        vu.activities = {vuDay(day1, {}, {change(0, 0, 0, 0, false)}, later ? 1350 : 1200)};
        vu.activities.last().timeReal = later ? d : d + 11 * 3600;
        ib::VuEventRecord e;
        e.eventType = 0x09;
        e.eventBeginTime = d + 3600;
        e.eventEndTime = later ? d + 7200 : ib::kFFTime;
        ib::VuEventsFaults ef;
        ef.vuEvents = {e};
        vu.eventsFaults = ef;
        return vu.image();
    };
    const QList<QByteArray> images{cardImage, vuImage, laterCard, laterVu, driverless(false), driverless(true)};
    const QStringList expected = referenceFacts(images);

    DbSettings *s = DbSettings::instance();
    s->close();
    // MariaDB over its socket (no port); PostgreSQL with the port in the address.
    server.configure(*s, server.mariadb() ? TestServer::Socket : TestServer::PortInAddress);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));

    QCOMPARE(import(cardImage).status, ImportResult::Stored);
    QCOMPARE(import(vuImage).status, ImportResult::Stored);
    QCOMPARE(import(vuImage).status, ImportResult::AlreadyLoaded);
    QCOMPARE(import(laterCard).status, ImportResult::Stored);
    QCOMPARE(import(laterVu).status, ImportResult::Stored);
    QCOMPARE(import(images[4]).status, ImportResult::Stored);
    QCOMPARE(import(images[5]).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype <> 0")), 6);
}

// ---- downloads shaped like real ones --------------------------------------------------------

namespace {

// A VU day: card A in the driver slot from 06:00:37 to 18:00:12; rest without
// a card, work and driving with it, rest after the withdrawal.
ib::VuActivities realDay(const QDate &day, quint32 odo)
{
    const quint32 d = ib::dayStart(day);
    return vuDay(day, {ib::insertionAt(driverA, "Petrov", 0, d + 6 * 3600 + 37, d + 18 * 3600 + 12, odo)},
                 {change(0, 0, 0, 0, false), change(360, 2), change(375, 3), change(1020, 2),
                  change(1080, 0, 0, 0, false), change(0, 0, 1, 0, false)},
                 odo);
}

ib::VuDownload stampedDownload(const QList<QDate> &days, const QList<ib::DayStamp> &stamps, quint32 odo = 200000)
{
    ib::VuDownload vu = emptyVu();
    for (qsizetype i = 0; i < days.size(); ++i) {
        const quint32 at = ib::dayStart(days[i]) + 14 * 3600 + 5 * 60 + 9; // a download at 14:05:09
        vu.activities.append(ib::stampedVuDay(realDay(days[i], odo), stamps.value(i, ib::DayStamp::Midnight), at));
        odo += 400;
    }
    vu.overview.downloadingTime = ib::dayStart(days.last()) + 14 * 3600 + 5 * 60 + 9;
    return vu;
}

} // namespace

void tst_Import::real_vuDayStamps_data()
{
    QTest::addColumn<int>("stamp");
    QTest::newRow("00:00:00") << int(ib::DayStamp::Midnight);
    QTest::newRow("23:59:59") << int(ib::DayStamp::EndOfDay);
    QTest::newRow("download time") << int(ib::DayStamp::DownloadTime);
}

// Whatever time of the day a unit stamps on an Activities block, its facts
// belong to that UTC date: the daily row at 00:00, the changes at their
// minute, each change inside the card's insertion with its driver.
void tst_Import::real_vuDayStamps()
{
    QFETCH(int, stamp);
    const QDate day2 = day1.addDays(1);
    const QList<QDate> days{day1, day2};
    const auto how = ib::DayStamp(stamp);
    const QStringList expected = referenceFacts({stampedDownload(days, {}).image()});

    const ImportResult r = import(stampedDownload(days, {how, how}).image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(fileRow(r.fileId).endtime, qint64(ib::dayStart(day2)));

    const QList<Fact> daily = factsOfType(VuDailyRecord);
    QCOMPARE(daily.size(), 2);
    QCOMPARE(daily[0].time, qint64(ib::dayStart(day1)));
    QCOMPARE(daily[1].time, qint64(ib::dayStart(day2)));
    const QList<Fact> work = factsOfType(ActivityWork);
    QCOMPARE(work.size(), 4);
    QCOMPARE(work[0].time, qint64(ib::dayStart(day1)) + 360 * 60);
    for (const Fact &f : work)
        QCOMPARE(f.card, QString::fromLatin1(driverA));
    for (const Fact &f : factsOfType(ActivityRest))
        QCOMPARE(f.card, QString());
}

// Two downloads of one unit share a day: the first stamped it with its
// download time, the second with 23:59:59. Each fact is stored once.
void tst_Import::real_vuOverlappingStamps()
{
    const QDate day2 = day1.addDays(1), day3 = day1.addDays(2);
    using S = ib::DayStamp;
    ib::VuDownload first = stampedDownload({day1, day2}, {S::EndOfDay, S::DownloadTime});
    ib::VuDownload second = stampedDownload({day2, day3}, {S::EndOfDay, S::DownloadTime}, 200400);
    ib::VuDownload firstMidnight = first, secondMidnight = second;
    for (ib::VuDownload *vu : {&firstMidnight, &secondMidnight}) {
        for (ib::VuActivities &a : vu->activities)
            a = ib::stampedVuDay(a, S::Midnight);
    }
    const QStringList expected = referenceFacts({firstMidnight.image(), secondMidnight.image()});

    QCOMPARE(import(first.image()).status, ImportResult::Stored);
    QCOMPARE(import(second.image()).status, ImportResult::Stored);
    QStringList keys = factKeys(facts());
    QCOMPARE(keys, expected);
    QCOMPARE(keys.removeDuplicates(), 0);
    QCOMPARE(factsOfType(VuDailyRecord).size(), 3);
    QCOMPARE(factsOfType(CardInsertWithdraw).size(), 6);
}

// A download as real units write it: every change recorded while the card
// was in keeps its driver, none lands on a day after the download.
void tst_Import::real_vuDriversOfRealDownload()
{
    const ib::VuDownload vu = ib::realVuDownload(3, day1);
    const ImportResult r = import(vu.image());
    QCOMPARE(r.status, ImportResult::Stored);
    const qint64 lastDay = ib::dayStart(day1.addDays(2));
    QCOMPARE(fileRow(r.fileId).endtime, lastDay);
    int withCard = 0;
    for (int type = ActivityRest; type <= ActivityDriving; ++type) {
        for (const Fact &f : factsOfType(type)) {
            QVERIFY2(f.time >= qint64(ib::dayStart(day1)) && f.time < lastDay + 86400, qPrintable(factKey(f)));
            const QList<qint64> fields = parseEventData(f.data);
            const bool inserted = fields.value(1) == 1 && fields.value(2) == 0;
            QCOMPARE(f.card.isEmpty(), !inserted);
            withCard += inserted;
        }
    }
    QVERIFY(withCard > 0);
    // The calibration without a new time is there at its old time.
    const QList<Fact> calibrations = factsOfType(Calibration);
    QCOMPARE(calibrations.size(), 2);
    QCOMPARE(calibrations[0].time, qint64(ib::timeReal(2019, 6, 1, 10)));
}

void tst_Import::real_cardOpenVehicleSlot_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::newRow("open slot imported first") << true;
    QTest::newRow("closed slot imported first") << false;
}

// The card downloaded while it sits in a vehicle unit: its newest slot has a
// first use only. The vehicle counts as in use until the end of the card's
// newest day, its use is stored with the end it has, and the later download
// that holds the slot closed replaces it.
void tst_Import::real_cardOpenVehicleSlot()
{
    QFETCH(bool, openFirst);
    const QDate day2 = day1.addDays(1), day3 = day1.addDays(2);
    const quint32 firstUse = ib::dayStart(day2) + 7 * 3600 + 30 * 60 + 15;

    ib::DriverCard open = emptyCard();
    open.vehicles.records = {vehicleUse(ib::dayStart(day1) + 8 * 3600, ib::dayStart(day1) + 12 * 3600, "V1"),
                             ib::openVehicleSlot(firstUse, reg("V2"), 2000)};
    open.activity.records = {cardDay(day1, {change(9 * 60, 3)}),
                             cardDay(day2, {change(8 * 60, 3), change(23 * 60 + 59, 0)})};
    ib::DriverCard closed = open;
    closed.vehicles.records[1].vehicleLastUse = ib::dayStart(day3) + 9 * 3600;
    closed.vehicles.records[1].vehicleOdometerEnd = 2450;
    closed.activity.records.append(cardDay(day3, {change(8 * 60, 3)}));

    const QByteArray openImage = open.image(), closedImage = closed.image();
    const QStringList expected = referenceFacts({closedImage});

    if (openFirst) {
        const ImportResult r = import(openImage);
        QCOMPARE(r.status, ImportResult::Stored);
        QCOMPARE(fileRow(r.fileId).endtime, qint64(firstUse));
        const QList<Fact> uses = factsOfType(VehicleUsed);
        QCOMPARE(uses.size(), 2);
        QCOMPARE(uses[1].unit, QStringLiteral("V2"));
        QCOMPARE(uses[1].time, qint64(firstUse));
        QCOMPARE(uses[1].data, QByteArray::number(firstUse) + " 0 2000 16777215");
        const QList<Fact> driving = factsOfType(ActivityDriving);
        QCOMPARE(driving.size(), 2);
        QCOMPARE(driving[1].unit, QStringLiteral("V2"));
        QCOMPARE(factsOfType(ActivityRest).first().unit, QStringLiteral("V2")); // 23:59 of the newest day
    }
    QCOMPARE(import(closedImage).status, ImportResult::Stored);
    if (!openFirst)
        QCOMPARE(import(openImage).status, ImportResult::Stored);

    const QList<Fact> uses = factsOfType(VehicleUsed);
    QCOMPARE(uses.size(), 2);
    QCOMPARE(uses[1].data,
             QByteArray::number(firstUse) + ' ' + QByteArray::number(ib::dayStart(day3) + 9 * 3600) + " 2000 2450");
    QCOMPARE(factKeys(facts()), expected);
}

void tst_Import::real_calibrationTimes_data()
{
    QTest::addColumn<quint32>("oldTime");
    QTest::addColumn<quint32>("newTime");
    QTest::addColumn<qint64>("expected"); // -1: no row

    const quint32 t0 = ib::timeReal(2023, 5, 4, 10, 15, 33), t1 = t0 + 47;
    QTest::newRow("new time set") << t0 << t1 << qint64(t1);
    QTest::newRow("new time 0") << t0 << 0u << qint64(t0);
    QTest::newRow("new time FF") << t0 << ib::kFFTime << qint64(t0);
    QTest::newRow("neither time set") << ib::kFFTime << 0u << qint64(-1);
}

void tst_Import::real_calibrationTimes()
{
    QFETCH(quint32, oldTime);
    QFETCH(quint32, newTime);
    QFETCH(qint64, expected);

    ib::VuDownload vu = emptyVu();
    ib::VuTechnicalData tech;
    ib::VuCalibrationRecord c = ib::calibrationWithoutNewTime(oldTime, newTime, 89);
    // Several calibrations without times must not collapse into one row at 1970.
    tech.vuCalibrations = {c, c};
    tech.vuCalibrations[1].authorisedSpeed = 85;
    vu.technicalData = tech;
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    const QList<Fact> rows = factsOfType(Calibration);
    if (expected < 0) {
        QCOMPARE(rows.size(), 0);
        return;
    }
    QCOMPARE(rows.size(), 2);
    for (const Fact &f : rows)
        QCOMPARE(f.time, expected);
    // Speed, purpose (installation) and the next calibration date.
    const QByteArray next = QByteArray::number(oldTime + 2 * 365 * 86400u);
    QCOMPARE(rows[0].data + ' ' + rows[1].data, "89 3 " + next + " 85 3 " + next);
}

// An event or fault still going on when the card was downloaded has no end
// (FF FF FF FF, or 0): it is stored with end 0, in both applications of a
// second-generation card. Only a slot of type 0 or without a begin is empty.
void tst_Import::real_cardOpenEventsAndFaults_data()
{
    QTest::addColumn<bool>("gen2");
    QTest::addColumn<quint32>("notSet");
    QTest::newRow("first generation, FF") << false << ib::kFFTime;
    QTest::newRow("first generation, 0") << false << quint32(0);
    QTest::newRow("second generation, FF") << true << ib::kFFTime;
}

void tst_Import::real_cardOpenEventsAndFaults()
{
    QFETCH(bool, gen2);
    QFETCH(quint32, notSet);
    const quint32 d = ib::dayStart(day1);
    const QList<ib::CardEventFaultRecord> events = {
        {0x09, d + 3600, notSet, reg(QStringLiteral("E 1"))},   // open motion data error
        {0x05, d + 7200, d + 7300, reg(QStringLiteral("E 1"))}, // closed
        {0x00, d + 9000, d + 9100, reg(QStringLiteral("E 1"))}, // empty slot: type 0
        {0x07, notSet, d + 9100, reg(QStringLiteral("E 1"))}};  // empty slot: no begin
    const QList<ib::CardEventFaultRecord> faults = {{0x35, d + 4000, notSet, reg(QStringLiteral("E 1"))}};
    QByteArray image;
    if (gen2) {
        ib::Gen2DriverCard card = ib::sampleGen2DriverCard(1);
        card.gen1.events = events;
        card.gen1.faults = faults;
        card.events = events;
        card.faults = faults;
        image = card.image();
    } else {
        ib::DriverCard card = emptyCard();
        card.events = events;
        card.faults = faults;
        card.activity.records = {cardDay(day1, {})};
        image = card.image();
    }
    QCOMPARE(import(image).status, ImportResult::Stored);
    QList<Fact> rows = factsOfType(RecordedEvent);
    rows.removeIf([&](const Fact &f) { return f.time < d || f.time >= d + 86400; });
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].data, QByteArray::number(d + 3600) + " 0 9");
    QCOMPARE(rows[0].caption, QStringLiteral("Ошибка данных о движении"));
    QCOMPARE(rows[1].data, QByteArray::number(d + 7200) + ' ' + QByteArray::number(d + 7300) + " 5");
    QList<Fact> faultRows = factsOfType(RecordedFault);
    faultRows.removeIf([&](const Fact &f) { return f.time < d || f.time >= d + 86400; });
    QCOMPARE(faultRows.size(), 1);
    QCOMPARE(faultRows[0].data, QByteArray::number(d + 4000) + " 0 53");
}

// A daily activity record whose date is not set (TimeReal 0, seen on a real card) belongs
// to no day: no daily row and none of its changes are stored (nothing at 1970-01-01), in
// either application of a second-generation card; the other days are stored.
void tst_Import::real_cardDayWithoutDate_data()
{
    QTest::addColumn<bool>("gen2");
    QTest::newRow("first generation") << false;
    QTest::newRow("second generation") << true;
}

void tst_Import::real_cardDayWithoutDate()
{
    QFETCH(bool, gen2);
    ib::CardActivityDailyRecord undated = cardDay(day1, {change(0, 0), change(60, 2), change(600, 1)}, 7, 55);
    undated.activityRecordDate = 0;
    const QList<ib::CardActivityDailyRecord> days = {cardDay(day1, {change(0, 0), change(480, 3), change(540, 0)}),
                                                     undated, cardDay(day1.addDays(1), {change(0, 0), change(420, 3)})};
    QByteArray image;
    if (gen2) {
        ib::Gen2DriverCard card = ib::sampleGen2DriverCard(1);
        card.gen1.activity.records = days;
        card.activity.records = days;
        image = card.image();
    } else {
        ib::DriverCard card = emptyCard();
        card.activity.records = days;
        image = card.image();
    }
    QCOMPARE(import(image).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_time < 86400 * 365")), 0);
    QList<Fact> daily = factsOfType(CardDailyRecord);
    daily.removeIf([](const Fact &f) { return f.time < ib::dayStart(day1); });
    QCOMPARE(daily.size(), 2);
    QCOMPARE(daily[0].time, qint64(ib::dayStart(day1)));
    QCOMPARE(daily[1].time, qint64(ib::dayStart(day1.addDays(1))));
    // Work and availability only on the undated record.
    QCOMPARE(factsOfType(ActivityWork).size() + factsOfType(ActivityAvailability).size(), 0);
    QVERIFY(factsOfType(ActivityDriving).size() >= 2);
}

void tst_Import::real_openEventClosedLater_data()
{
    QTest::addColumn<bool>("vu");
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("card, open first") << false << false;
    QTest::newRow("card, closed first") << false << true;
    QTest::newRow("vehicle unit, open first") << true << false;
    QTest::newRow("vehicle unit, closed first") << true << true;
}

// An event still going on at one download and ended at the next is one row, the ended one,
// whichever download is imported first; another code at the same time stays a row of its own.
void tst_Import::real_openEventClosedLater()
{
    QFETCH(bool, vu);
    QFETCH(bool, closedFirst);
    const quint32 d = ib::dayStart(day1);
    QByteArray open, closed;
    if (vu) {
        for (const bool ended : {false, true}) {
            ib::VuDownload unit = ib::realVuDownload(2);
            ib::VuEventRecord e = unit.eventsFaults->vuEvents[0];
            e.eventType = 0x09;
            e.eventBeginTime = d + 3600;
            e.eventEndTime = ended ? d + 7200 : ib::kFFTime;
            ib::VuEventRecord other = e;
            other.eventType = 0x08;
            other.eventEndTime = d + 3700;
            unit.eventsFaults->vuEvents = {e, other};
            (ended ? closed : open) = unit.image();
        }
    } else {
        for (const bool ended : {false, true}) {
            ib::DriverCard card = emptyCard();
            card.events = {{0x09, d + 3600, ended ? d + 7200 : ib::kFFTime, reg(QStringLiteral("E 1"))},
                           {0x08, d + 3600, d + 3700, reg(QStringLiteral("E 1"))}};
            card.activity.records = {cardDay(day1, {})};
            if (ended)
                card.lastCardDownload = d + 86400 * 3;
            (ended ? closed : open) = card.image();
        }
    }
    QCOMPARE(import(closedFirst ? closed : open).status, ImportResult::Stored);
    QCOMPARE(import(closedFirst ? open : closed).status, ImportResult::Stored);
    QList<Fact> rows = factsOfType(RecordedEvent);
    rows.removeIf([&](const Fact &f) { return f.time != qint64(d + 3600); });
    QStringList data;
    for (const Fact &f : rows)
        data.append(QString::fromLatin1(f.data));
    data.sort();
    data.removeDuplicates();
    QCOMPARE(data, (QStringList{QStringLiteral("%1 %2 8").arg(d + 3600).arg(d + 3700),
                                QStringLiteral("%1 %2 9").arg(d + 3600).arg(d + 7200)}));
    QCOMPARE(rows.size(), vu ? rows.size() : 2);
    for (const Fact &f : rows)
        QVERIFY2(!f.data.contains(" 0 "), f.data.constData());
}

// Empty card slots and unknown odometers filled with FF bytes: no driver is
// made of them, no name reads "яяяя", and an event without a co-driver is
// listed once.
void tst_Import::real_ffFillers()
{
    ib::VuDownload vu = emptyVu();
    const quint32 d = ib::dayStart(day1);
    ib::VuCardIWRecord ff = ib::insertionAt(QByteArray(16, '\xff'), "", 1, d + 9 * 3600, d + 10 * 3600);
    ff.fullCardNumber = ib::ffCardNumber();
    ff.cardHolderName = ib::ffHolderName();
    ff.vehicleOdometerValueAtWithdrawal = ib::kFFOdometer;
    ib::VuActivities day = vuDay(day1, {ib::insertionAt(driverA, "Petrov", 0, d + 3600, d + 7200), ff},
                                 {change(9 * 60 + 30, 2, 1)}, ib::kFFOdometer);
    vu.activities = {day};
    ib::VuEventRecord e;
    e.eventType = 0x05;
    e.eventBeginTime = d + 3700;
    e.eventEndTime = d + 3800;
    e.cardNumberDriverSlotBegin = cardNo(driverA);
    e.cardNumberCodriverSlotBegin = ib::ffCardNumber();
    ib::VuEventsFaults ef;
    ef.vuEvents = {e};
    vu.eventsFaults = ef;
    vu.overview.fullCardNumber = ib::ffCardNumber();
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);

    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT fullname, cardnumber FROM humans")));
    while (q.next()) {
        for (int i = 0; i < 2; ++i) {
            const QString text = q.value(i).toString();
            QVERIFY2(!text.contains(QChar(0x44F)) && !text.contains(QChar(0xFF)), qPrintable(text));
        }
    }
    const QList<Fact> events = factsOfType(RecordedEvent);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].card, QString::fromLatin1(driverA));
    QCOMPARE(factsOfType(ActivityWork).value(0).card, QString());
    QCOMPARE(factsOfType(VuDailyRecord).value(0).data, QByteArray("16777215"));
    const QList<Fact> insertions = factsOfType(CardInsertWithdraw);
    QCOMPARE(insertions.size(), 4);
    QCOMPARE(insertions[2].card, QString());
    QVERIFY(insertions[2].data.endsWith(" 16777215"));
}

// Cards with 200 vehicle slots, wrapped: every slot a vehicle use.
void tst_Import::real_card200VehicleSlots()
{
    const ib::DriverCard card = ib::cardWith200VehicleSlots(230);
    const ImportResult r = import(card.image());
    QCOMPARE(r.status, ImportResult::Stored);
    const QList<Fact> uses = factsOfType(VehicleUsed);
    QCOMPARE(uses.size(), 200);
    QCOMPARE(uses.first().unit, QStringLiteral("RV 31"));
    QCOMPARE(uses.last().unit, QStringLiteral("RV 230"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT unit_id) FROM events WHERE event_type = 102")), 200);
    QCOMPARE(fileRow(r.fileId).endtime, qint64(card.vehicles.records.last().vehicleLastUse));
}

// ---- second-generation vehicle units ----------------------------------------------------------

namespace {

QList<Fact> firstGenerationFacts()
{
    return facts(QStringLiteral("WHERE e.event_type <= 10"));
}

} // namespace

void tst_Import::gen2vu_sameRowsAsFirstGeneration_data()
{
    QTest::addColumn<bool>("v2");
    QTest::newRow("second generation") << false;
    QTest::newRow("version 2") << true;
}

// A second-generation or version 2 unit gives exactly the rows of a first-generation unit that
// recorded the same: insertions, activities per slot with their drivers (the crew day with its
// change of driver and co-driver included), the day rows at 00:00 UTC of the stamped day, speed,
// events and faults for both slots' drivers, calibrations.
void tst_Import::gen2vu_sameRowsAsFirstGeneration()
{
    QFETCH(bool, v2);
    const ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(v2);
    const QStringList reference = [&] {
        const QStringList all = referenceFacts({ib::firstGenerationTwin(vu).image()});
        QStringList firstGeneration;
        for (const QString &key : all)
            if (key.section(QLatin1Char('|'), 1, 1).toInt() <= 10)
                firstGeneration.append(key);
        return firstGeneration;
    }();
    const ImportResult r = import(vu.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(factKeys(firstGenerationFacts()), reference);

    const FileRow row = fileRow(r.fileId);
    QCOMPARE(row.unittype, 2);
    QCOMPARE(row.unitname, QStringLiteral("B-XY 2024"));
    QCOMPARE(row.endtime, qint64(ib::dayStart(QDate(2025, 3, 28))));
    // 28 day rows, each at 00:00 UTC of the day its block is stamped with (23:59:59).
    const QList<Fact> days = factsOfType(VuDailyRecord);
    QCOMPARE(days.size(), 28);
    for (int i = 0; i < 28; ++i)
        QCOMPARE(days.at(i).time, qint64(ib::dayStart(QDate(2025, 3, 1).addDays(i))));
    // The crew day: after the change at noon driver 2 drives in slot 0, driver 1 rests in slot 1.
    const qint64 change = ib::dayStart(QDate(2025, 3, 4)) + 12 * 3600 + 5 * 60;
    QStringList atChange;
    for (const Fact &f : facts(QStringLiteral("WHERE e.event_time = %1 AND e.event_type BETWEEN 2 AND 5").arg(change)))
        atChange.append(QStringLiteral("%1 %2 %3").arg(f.type).arg(f.card, QString::fromLatin1(f.data)));
    atChange.sort();
    QCOMPARE(atChange,
             QStringList({QStringLiteral("3 DF00000123456700 1 1 1 0"), QStringLiteral("5 DF00000765432100 1 1 0 0")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 7")), qint64(vu.speedBlocks.size()));
}

void tst_Import::gen2vu_facts_data()
{
    QTest::addColumn<bool>("v2");
    QTest::newRow("second generation") << false;
    QTest::newRow("version 2") << true;
}

// The facts only second-generation units record, with the event types and data of eventstore.h.
void tst_Import::gen2vu_facts()
{
    QFETCH(bool, v2);
    const ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(v2);
    QCOMPARE(import(vu.image()).status, ImportResult::Stored);
    const qint64 crewDay = ib::dayStart(QDate(2025, 3, 4));
    const QString driver1 = QStringLiteral("DF00000123456700");
    const QString driver2 = QStringLiteral("DF00000765432100");

    // GNSS places of accumulated driving: one a working day, two on crew days, for the driver.
    int expectedPlaces = 0;
    for (const ib::Gen2VuDay &d : vu.days)
        expectedPlaces += d.gnssAD.size();
    const QList<Fact> gnss = factsOfType(GnssPlace);
    QCOMPARE(gnss.size(), expectedPlaces);
    const Fact *second = nullptr;
    for (const Fact &f : gnss)
        if (f.time == crewDay + 15 * 3600 + 5 * 60)
            second = &f;
    QVERIFY(second);
    QCOMPARE(second->card, driver2);
    QCOMPARE(second->unit, QStringLiteral("B-XY 2024"));
    QCOMPARE(second->data,
             QByteArray("50480 14010 25 ") + QByteArray::number(vu.days.at(3).odometerValueMidnight + 700));
    QCOMPARE(second->caption, QStringLiteral("Место (ГНСС)"));

    // Places where daily work periods begin and end, each for its card.
    const QList<Fact> places =
        facts(QStringLiteral("WHERE e.event_type = 17 AND e.event_time >= %1 AND e.event_time < %2")
                  .arg(crewDay)
                  .arg(crewDay + 86400));
    QCOMPARE(places.size(), 4);
    QCOMPARE(places.at(2).card, driver2);
    QCOMPARE(places.at(2).time, crewDay + 19 * 3600 + 3 * 60 + 12);
    QCOMPARE(places.at(2).caption, QStringLiteral("Место окончания смены"));
    QCOMPARE(parseEventData(places.at(2).data),
             QList<qint64>({1, 0x0D, 0, vu.days.at(3).odometerValueMidnight + 900, 50110, 14420, 25}));

    // The ferry crossing of the first day (a rest day: no card inserted).
    const QList<Fact> conditions = factsOfType(SpecificCondition);
    QCOMPARE(conditions.size(), 1);
    QCOMPARE(conditions.first().time, qint64(ib::dayStart(QDate(2025, 3, 1)) + 20 * 3600));
    QCOMPARE(conditions.first().data, QByteArray("3"));
    QCOMPARE(conditions.first().card, QString());

    // Border crossing and unloading (version 2): listed for the driver and for the co-driver.
    const QList<Fact> crossings = factsOfType(BorderCrossing);
    const QList<Fact> unloads = factsOfType(LoadUnload);
    int crewDays = 0;
    for (const ib::Gen2VuDay &d : vu.days)
        crewDays += d.borderCrossings.size();
    QCOMPARE(crossings.size(), v2 ? 2 * crewDays : 0);
    QCOMPARE(unloads.size(), v2 ? 2 * crewDays : 0);
    if (v2) {
        const QByteArray odometer = QByteArray::number(vu.days.at(3).odometerValueMidnight + 760);
        QStringList seen;
        for (const Fact &f : crossings)
            if (f.time == crewDay + 16 * 3600 + 42 * 60 + 9) {
                QCOMPARE(f.data, QByteArray("13 26 50470 14080 25 ") + odometer);
                QCOMPARE(f.caption, QStringLiteral("Пересечение границы"));
                seen.append(f.card);
            }
        seen.sort();
        QCOMPARE(seen, QStringList({driver1, driver2}));
        for (const Fact &f : unloads)
            if (f.time == crewDay + 18 * 3600 + 20 * 60) {
                QCOMPARE(f.caption, QStringLiteral("Разгрузка"));
                QCOMPARE(parseEventData(f.data).value(0), 2);
            }
    }
}

// Two downloads of the same unit that overlap by three weeks store every fact once.
void tst_Import::gen2vu_overlappingDownloads()
{
    const QByteArray first = ib::realShapedGen2VuDownload(true, 28, QDate(2025, 3, 29)).image();
    const QByteArray second = ib::realShapedGen2VuDownload(true, 28, QDate(2025, 4, 5)).image();
    const QStringList a = referenceFacts({first});
    const QStringList b = referenceFacts({second});
    QCOMPARE(import(first).status, ImportResult::Stored);
    QCOMPARE(import(second).status, ImportResult::Stored);
    const QStringList both = factKeys(facts());
    QStringList unique = both;
    unique.removeDuplicates();
    QCOMPARE(unique.size(), both.size());
    // One end-of-day odometer per day: of the days both hold, the later download's, which holds
    // them whole (the generated units' odometers differ).
    QStringList expected = b;
    for (const QString &key : a) {
        const QString dayOdometer = key.section(QLatin1Char('|'), 0, 1) + QLatin1Char('|');
        const bool replaced =
            key.section(QLatin1Char('|'), 1, 1) == QString::number(VuDailyRecord) &&
            std::any_of(b.cbegin(), b.cend(), [&](const QString &k) { return k.startsWith(dayOdometer); });
        if (!replaced)
            expected.append(key);
    }
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(both, expected);
    QVERIFY(both.size() < a.size() + b.size());
}

void tst_Import::gen2vu_registrationRecordSizes_data()
{
    QTest::addColumn<bool>("v2");
    QTest::addColumn<int>("firstSize");
    QTest::addColumn<int>("secondSize");
    QTest::newRow("0x0B: 15 then 14 bytes") << false << 15 << 14;
    QTest::newRow("0x0B: 14 then 15 bytes") << false << 14 << 15;
    QTest::newRow("0x24: 14 then 15 bytes") << true << 14 << 15;
}

// The registration record of a second-generation overview holds the nation and the number
// (15 bytes) or the number alone (14 bytes), under either record type: its size tells which.
// Two downloads of one unit, one of each size, are one vehicle with the registration as
// recorded, and the dump shows it so.
void tst_Import::gen2vu_registrationRecordSizes()
{
    QFETCH(bool, v2);
    QFETCH(int, firstSize);
    QFETCH(int, secondSize);
    const quint8 type = v2 ? ib::Gen2RtVehicleRegistrationIdentification : ib::Gen2RtVehicleRegistrationNumber;
    ib::Gen2VuDownload first = ib::realShapedGen2VuDownload(v2, 3, QDate(2025, 3, 29));
    ib::Gen2VuDownload second = ib::realShapedGen2VuDownload(v2, 3, QDate(2025, 4, 5));
    first.recordSize[type] = firstSize;
    second.recordSize[type] = secondSize;
    const QString number = QString::fromLatin1(first.registration.vehicleRegistrationNumber.bytes).trimmed();
    for (const ib::Gen2VuDownload *vu : {&first, &second}) {
        DownloadDecoder d;
        int kinds = 0;
        QCOMPARE(d.decode(vu->image(), kinds), QString());
        const VehicleRegistrationIdentification &r = d.gen2Overview.vehicleRegistrationIdentification;
        QCOMPARE(r.vehicleRegistrationNumber.trimmed(), number);
        QCOMPARE(int(r.vehicleRegistrationNation),
                 vu->recordSize[type] >= 15 ? int(vu->registration.vehicleRegistrationNation) : 0);
    }
    QCOMPARE(import(first.image()).status, ImportResult::Stored);
    QCOMPARE(import(second.image()).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units")), 1);
    QSqlQuery q(QStringLiteral("SELECT name FROM units"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().trimmed(), number);
}

void tst_Import::gen2vu_eventCaptionsOfTheirGeneration_data()
{
    QTest::addColumn<int>("generation"); // 1, 2 (version 1), 3 (version 2)
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("caption");
    const QString undocumented = QStringLiteral("Недокументированная ошибка");
    QTest::newRow("gen2 0x0B") << 2 << 0x0B << QStringLiteral("Конфликт времени (ГНСС и внутренние часы БУ)");
    QTest::newRow("gen2 0x36") << 2 << 0x36 << QStringLiteral("Неисправность внутреннего приёмника ГНСС");
    QTest::newRow("gen2 0x1C") << 2 << 0x1C << undocumented;
    QTest::newRow("v2 0x1C") << 3 << 0x1C
                             << QStringLiteral(
                                    "Несоответствие данных о движении и записанных данных о деятельности водителя");
    QTest::newRow("gen1 0x0B") << 1 << 0x0B << undocumented;
    QTest::newRow("gen1 0x09") << 1 << 0x09 << QStringLiteral("Ошибка данных о движении");
}

// An event or fault code is captioned by the table of the unit's generation.
void tst_Import::gen2vu_eventCaptionsOfTheirGeneration()
{
    QFETCH(int, generation);
    QFETCH(int, code);
    QFETCH(QString, caption);
    QByteArray image;
    if (generation == 1) {
        ib::VuDownload vu = ib::realVuDownload(2);
        vu.eventsFaults->vuEvents[0].eventType = quint8(code);
        image = vu.image();
    } else {
        ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(generation == 3, 2);
        QVERIFY(!vu.events.isEmpty());
        vu.events[0].type = quint8(code);
        image = vu.image();
    }
    QCOMPARE(import(image).status, ImportResult::Stored);
    QStringList captions;
    for (const Fact &f : factsOfType(RecordedEvent)) {
        if (f.data.endsWith(' ' + QByteArray::number(code)))
            captions.append(f.caption);
    }
    QVERIFY(!captions.isEmpty());
    captions.removeDuplicates();
    QCOMPARE(captions, QStringList{caption});
}

void tst_Import::gen2vu_cardAndUnitStoreAFactOnce_data()
{
    QTest::addColumn<bool>("cardFirst");
    QTest::newRow("card first") << true;
    QTest::newRow("vehicle unit first") << false;
}

// The co-driver's version 2 card and the version 2 unit record the same GNSS place, work period
// place, border crossing and unloading of the crew day: each is one row for that driver.
void tst_Import::gen2vu_cardAndUnitStoreAFactOnce()
{
    QFETCH(bool, cardFirst);
    const ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(true);
    const ib::Gen2VuDay &day = vu.days.at(3);
    const qint64 d0 = ib::dayStart(QDate(2025, 3, 4));
    QCOMPARE(day.borderCrossings.size(), 1);

    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(1, true);
    const ib::FullCardNumberAndGeneration driver2 = ib::gen2Driver(2);
    for (ib::CardIdentification *id : {&card.identification, &card.gen1.identification}) {
        id->cardNumber = driver2.fullCardNumber.cardNumber;
        id->cardHolderName = ib::gen2DriverName(2);
    }
    ib::Gen2CardVehicleRecord use;
    use.vehicleFirstUse = quint32(d0 + 6 * 3600);
    use.vehicleLastUse = quint32(d0 + 19 * 3600 + 4 * 60);
    use.vehicleOdometerBegin = day.odometerValueMidnight;
    use.vehicleOdometerEnd = day.odometerValueMidnight + 900;
    use.vehicleRegistration = vu.registration;
    card.vehicles.records = {use};
    const auto place = [](const ib::GnssPlace &p) {
        ib::GnssPlaceAuthRecord r;
        r.timeStamp = p.timeStamp;
        r.gnssAccuracy = p.gnssAccuracy;
        r.geoCoordinates = {p.latitude, p.longitude};
        r.authenticationStatus = p.authenticationStatus;
        return r;
    };
    const ib::Gen2VuGnssAdRecord &ad = day.gnssAD.at(1); // driver 2 drives
    ib::GnssAccumulatedDrivingRecord gnss;
    gnss.timeStamp = ad.timeStamp;
    gnss.gnssPlaceRecord = place(ad.place);
    gnss.vehicleOdometerValue = ad.vehicleOdometerValue;
    card.gnssPlaces.records = {gnss};
    const ib::Gen2VuPlaceRecord &end = day.places.at(2); // driver 2's end of work
    ib::Gen2PlaceRecord cardPlace;
    static_cast<ib::PlaceRecord &>(cardPlace) = end.placeRecord;
    cardPlace.entryGNSSPlaceRecord = place(end.entryGnssPlace);
    card.places.records = {cardPlace};
    const ib::Gen2VuBorderCrossingRecord &b = day.borderCrossings.first();
    ib::CardBorderCrossingRecord crossing;
    crossing.countryLeft = b.countryLeft;
    crossing.countryEntered = b.countryEntered;
    crossing.gnssPlaceAuthRecord = place(b.place);
    crossing.vehicleOdometerValue = b.vehicleOdometerValue;
    card.borderCrossings.records = {crossing};
    const ib::Gen2VuLoadUnloadRecord &l = day.loadUnloads.first();
    ib::CardLoadUnloadRecord unloading;
    unloading.timeStamp = l.timeStamp;
    unloading.operationType = l.operationType;
    unloading.gnssPlaceAuthRecord = place(l.place);
    unloading.vehicleOdometerValue = l.vehicleOdometerValue;
    card.loadUnloadOperations.records = {unloading};

    const QByteArray images[] = {card.image(), vu.image()};
    // Each download alone has every one of these facts, with the same data.
    const QStringList cardAlone = referenceFacts({images[0]});
    const QStringList unitAlone = referenceFacts({images[1]});
    QCOMPARE(import(images[cardFirst ? 0 : 1]).status, ImportResult::Stored);
    QCOMPARE(import(images[cardFirst ? 1 : 0]).status, ImportResult::Stored);

    const QString number = QString::fromLatin1(driver2.fullCardNumber.cardNumber);
    const struct
    {
        int type;
        qint64 time;
    } shared[] = {{GnssPlace, ad.timeStamp},
                  {WorkPeriodPlace, end.placeRecord.entryTime},
                  {BorderCrossing, b.place.timeStamp},
                  {LoadUnload, l.timeStamp}};
    for (const auto &fact : shared) {
        const QList<Fact> rows =
            facts(QStringLiteral("WHERE e.event_type = %1 AND e.event_time = %2 AND h.cardnumber = '%3'")
                      .arg(fact.type)
                      .arg(fact.time)
                      .arg(number));
        QVERIFY2(rows.size() == 1, qPrintable(QStringLiteral("type %1: %2 rows").arg(fact.type).arg(rows.size())));
        QCOMPARE(rows.first().unit, QStringLiteral("B-XY 2024"));
        QVERIFY2(cardAlone.contains(factKey(rows.first())), qPrintable(factKey(rows.first())));
        QVERIFY2(unitAlone.contains(factKey(rows.first())), qPrintable(factKey(rows.first())));
    }
}

// ---- second-generation driver cards ---------------------------------------------------------

namespace {

// A first-generation card holding what the Gen2 part of `card` holds: its events in 6 groups
// of 22, its 200 vehicle slots, faults, activity and identification.
ib::DriverCard firstGenerationTwin(const ib::Gen2DriverCard &card)
{
    ib::DriverCard twin = card.gen1;
    twin.application.noOfEventsPerType = 22;
    twin.events = card.events;
    twin.application.noOfFaultsPerType = card.application.noOfFaultsPerType;
    twin.faults = card.faults;
    twin.application.noOfCardVehicleRecords = card.application.noOfCardVehicleRecords;
    twin.vehicles.records.clear();
    for (const ib::Gen2CardVehicleRecord &v : card.vehicles.records)
        twin.vehicles.records.append(v);
    twin.vehicles.firstSlot = card.vehicles.firstSlot;
    twin.application.activityStructureLength = card.application.activityStructureLength;
    twin.activity = card.activity;
    twin.identification = card.identification;
    return twin;
}

bool firstGenerationType(int type)
{
    return type <= Calibration || type >= CardDailyRecord;
}

QStringList firstGenerationKeys(const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys)
        if (firstGenerationType(key.section(QLatin1Char('|'), 1, 1).toInt()))
            out.append(key);
    return out;
}

} // namespace

void tst_Import::gen2card_sameRowsAsFirstGeneration_data()
{
    QTest::addColumn<bool>("v2");
    QTest::newRow("second generation") << false;
    QTest::newRow("version 2") << true;
}

// A real-shaped Gen2 card gives the rows a first-generation card holding its Gen2 data gives:
// 200 vehicle uses (the open one included), 11 event groups, faults, every activity day.
void tst_Import::gen2card_sameRowsAsFirstGeneration()
{
    QFETCH(bool, v2);
    const ib::Gen2DriverCard card = ib::realGen2DriverCard(v2);
    const QStringList reference = firstGenerationKeys(referenceFacts({firstGenerationTwin(card).image()}));
    const ImportResult r = import(card.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(r.unitType, 1);
    QCOMPARE(firstGenerationKeys(factKeys(facts())), reference);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 102")), 200);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 8")), 132);
    QCOMPARE(fileRow(r.fileId).unitname, QStringLiteral("D000000123456701"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    // The data end with the newest vehicle use, still open: its first use on the download day.
    QCOMPARE(fileRow(r.fileId).endtime, qint64(card.vehicles.records.last().vehicleFirstUse));
}

void tst_Import::gen2card_nothingStoredTwice_data()
{
    QTest::addColumn<QString>("second"); // the download imported after the Gen2 one
    QTest::newRow("first-generation part alone") << QStringLiteral("gen1");
    QTest::newRow("a later download of the same card") << QStringLiteral("later");
    QTest::newRow("through a vehicle unit") << QStringLiteral("vu");
    QTest::newRow("gen1 part first, then the gen2 download") << QStringLiteral("gen1 first");
}

// The same card again, or a download of its first-generation application alone, stores no
// fact twice; in whatever order they come, the rows are those of the Gen2 download alone.
void tst_Import::gen2card_nothingStoredTwice()
{
    QFETCH(QString, second);
    const ib::Gen2DriverCard card = ib::realGen2DriverCard(true);
    const QStringList alone = referenceFacts({card.image()});
    QByteArray other;
    if (second == QLatin1String("gen1") || second == QLatin1String("gen1 first")) {
        other = card.gen1.image();
    } else if (second == QLatin1String("later")) {
        ib::Gen2DriverCard later = card;
        later.lastCardDownload += 3600;
        later.gen1.lastCardDownload += 3600;
        other = later.image();
    } else {
        ib::Gen2DriverCard viaVu = card;
        viaVu.leadingVuHeader = true;
        other = viaVu.image();
    }
    QVERIFY(other != card.image());
    const bool gen1First = second == QLatin1String("gen1 first");
    QCOMPARE(import(gen1First ? other : card.image()).status, ImportResult::Stored);
    const qint64 between = scalar(QStringLiteral("SELECT COUNT(*) FROM events"));
    QCOMPARE(import(gen1First ? card.image() : other).status, ImportResult::Stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 2);
    const QStringList both = factKeys(facts());
    QCOMPARE(both, alone);
    if (!gen1First)
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), between);
}

// What only the first-generation part holds (a day, a vehicle use and an event written by a
// first-generation unit) is imported too; a day in both parts comes from the Gen2 part.
void tst_Import::gen2card_firstGenerationOnlyFacts()
{
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3);
    const QDate extraDay(2024, 2, 20);
    card.gen1.activity.records.prepend(ib::sampleCardDay(extraDay, 4, 77, 123));
    ib::CardVehicleRecord oldUse = card.gen1.vehicles.records.first();
    oldUse.vehicleFirstUse = ib::dayStart(extraDay) + 6 * 3600;
    oldUse.vehicleLastUse = ib::dayStart(extraDay) + 16 * 3600;
    oldUse.vehicleRegistration = reg(QStringLiteral("OLD 1"));
    card.gen1.vehicles.records.prepend(oldUse);
    card.gen1.events[1] = {0x05, ib::dayStart(extraDay) + 7 * 3600, ib::dayStart(extraDay) + 7 * 3600 + 60,
                           reg(QStringLiteral("OLD 1"))};
    // The Gen1 record of a day in both parts has a longer distance (a
    // first-generation unit wrote only that application): it counts.
    card.gen1.activity.records.last().activityDayDistance = 999;

    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    const qint64 extra = ib::dayStart(extraDay);
    const QList<Fact> days = factsOfType(CardDailyRecord);
    QCOMPARE(days.size(), 4);
    QCOMPARE(days.first().time, extra);
    QCOMPARE(days.first().data, QByteArray("77 123"));
    // The last day's presence counter comes from the Gen2 part, the longer
    // distance from the Gen1 one.
    QCOMPARE(days.last().data, QByteArray("3 999"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type BETWEEN 2 AND 5 AND event_time "
                                   "BETWEEN %1 AND %2")
                        .arg(extra)
                        .arg(extra + 86399)),
             4);
    const QList<Fact> uses = factsOfType(VehicleUsed);
    QCOMPARE(uses.size(), 4);
    QCOMPARE(uses.first().unit, QStringLiteral("OLD 1"));
    QCOMPARE(uses.first().time, qint64(extra + 6 * 3600));
    const QList<Fact> events = facts(QStringLiteral("WHERE e.event_type = 8 AND u.name = 'OLD 1'"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().caption, QStringLiteral("Ввод карты во время вождения"));
}

namespace {

// "hh:mm A[n]" per change: activity R A W D, n card not inserted.
QList<ActivityChangeInfo> dayChanges(const QString &text)
{
    QList<ActivityChangeInfo> out;
    for (const QString &c : text.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        ActivityChangeInfo a;
        a.Time = QTime::fromString(c.left(5), QStringLiteral("hh:mm"));
        a.Activity = quint8(QStringLiteral("RAWD").indexOf(c.at(6)));
        a.Inserted = !c.endsWith(QLatin1Char('n'));
        out.append(a);
    }
    return out;
}

QString dayText(const QList<ActivityChangeInfo> &changes)
{
    QStringList out;
    for (const ActivityChangeInfo &a : changes)
        out.append(a.Time.toString(QStringLiteral("hh:mm")) + QLatin1Char(' ') + QStringLiteral("RAWD").at(a.Activity) +
                   (a.Inserted ? QString() : QStringLiteral("n")));
    return out.join(QStringLiteral(", "));
}

} // namespace

// The two records of one day of a second-generation card: the changes of
// each minute from the application that recorded them.
void tst_Import::gen2card_mergedDay_data()
{
    QTest::addColumn<QString>("gen1");
    QTest::addColumn<QString>("gen2");
    QTest::addColumn<QString>("merged");
    const QString fullDay = QStringLiteral("00:00 R, 06:00 D, 10:00 R, 10:45 D, 15:01 R");
    QTest::newRow("first-generation unit: the second holds its 00:00 entry only")
        << fullDay << "00:00 Rn"
        << "00:00 Rn, 00:00 R, 06:00 D, 10:00 R, 10:45 D, 15:01 R";
    QTest::newRow("second-generation unit: both the same") << fullDay << fullDay << fullDay;
    QTest::newRow("a first- and a second-generation unit") << fullDay << "00:00 Rn, 10:45 D, 15:01 R"
                                                           << "00:00 Rn, 00:00 R, 06:00 D, 10:00 R, 10:45 D, 15:01 R";
    QTest::newRow("a minute only the second holds") << "00:00 R, 06:00 D"
                                                    << "00:00 R, 06:00 D, 06:00 W, 07:00 R"
                                                    << "00:00 R, 06:00 D, 06:00 W, 07:00 R";
    QTest::newRow("the first application empty") << ""
                                                 << "00:00 R, 06:00 D"
                                                 << "00:00 R, 06:00 D";
}

void tst_Import::gen2card_mergedDay()
{
    QFETCH(QString, gen1);
    QFETCH(QString, gen2);
    QFETCH(QString, merged);
    ActivityDailyRecord one, two;
    one.activityChangeInfo = dayChanges(gen1);
    one.activityDayDistance = 412;
    one.activityDailyPresenceCounter = 7;
    two.activityChangeInfo = dayChanges(gen2);
    two.activityDailyPresenceCounter = 8;
    const ActivityDailyRecord r = mergedCardDay(one, two);
    QCOMPARE(dayText(r.activityChangeInfo), merged);
    QCOMPARE(r.activityDayDistance, quint16(412));
    QCOMPARE(r.activityDailyPresenceCounter, quint16(8));
}

// A second-generation card used in a first-generation unit: the day of the
// first application keeps its driving although the second holds the day too.
void tst_Import::gen2card_dayFromFirstGenerationUnit()
{
    ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3);
    ib::CardActivityDailyRecord &g1 = card.gen1.activity.records.last();
    ib::CardActivityDailyRecord &g2 = card.activity.records.last();
    QCOMPARE(g1.activityRecordDate, g2.activityRecordDate);
    g1.activityChangeInfo = {change(0, 0), change(6 * 60, 3), change(10 * 60, 0), change(10 * 60 + 45, 3),
                             change(15 * 60 + 1, 0)};
    g2.activityChangeInfo = {change(0, 0, 0, 0, false)};
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    const qint64 d = g1.activityRecordDate;
    const QList<Fact> driving = factsOfType(ActivityDriving);
    QList<qint64> times;
    for (const Fact &f : driving) {
        if (f.time >= d && f.time < d + 86400)
            times.append(f.time - d);
    }
    QCOMPARE(times, (QList<qint64>{6 * 3600, 10 * 3600 + 45 * 60}));
}

// A download of the second-generation application alone (no Gen1 certificates, no Gen1 files)
// imports as the whole card does when both parts hold the same facts.
void tst_Import::gen2card_applicationAlone()
{
    const ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3, true);
    const QStringList whole = referenceFacts({card.image()});
    ib::Gen2DriverCard alone = card;
    alone.includeGen1 = false;
    const ImportResult r = import(alone.image());
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), whole);
    const FileRow row = fileRow(r.fileId);
    QCOMPARE(row.unittype, 1);
    QCOMPARE(row.unitname, QStringLiteral("D000000123456701"));
    QCOMPARE(row.endtime, qint64(card.vehicles.records.last().vehicleLastUse));
}

// The facts only the Gen2 part records, with the event types and data of eventstore.h; each
// attributed to the card holder and the vehicle in use at its time.
void tst_Import::gen2card_facts()
{
    const ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3);
    QCOMPARE(import(card.image()).status, ImportResult::Stored);
    const QString holder = QStringLiteral("D000000123456701");

    // GNSS places of accumulated driving: two a day, in the day's vehicle.
    const QList<Fact> gnss = factsOfType(GnssPlace);
    QCOMPARE(gnss.size(), card.gnssPlaces.records.size());
    const ib::GnssAccumulatedDrivingRecord &g = card.gnssPlaces.records.at(3);
    const Fact &f = gnss.at(3);
    QCOMPARE(f.time, qint64(g.timeStamp));
    QCOMPARE(f.card, holder);
    QCOMPARE(f.unit, QStringLiteral("B-AB 1001"));
    QCOMPARE(f.data, QByteArray::number(g.gnssPlaceRecord.geoCoordinates.latitude) + ' ' +
                         QByteArray::number(g.gnssPlaceRecord.geoCoordinates.longitude) + ' ' +
                         QByteArray::number(g.gnssPlaceRecord.gnssAccuracy) + ' ' +
                         QByteArray::number(g.vehicleOdometerValue));
    QCOMPARE(f.caption, QStringLiteral("Место (ГНСС)"));

    // Work period places: begin and end of each day, with the position; Madrid lies west.
    const QList<Fact> places = factsOfType(WorkPeriodPlace);
    QCOMPARE(places.size(), 6);
    QCOMPARE(places.at(0).caption, QStringLiteral("Место начала смены"));
    QCOMPARE(places.at(1).caption, QStringLiteral("Место окончания смены"));
    const ib::Gen2PlaceRecord &madrid = card.places.records.at(4);
    QCOMPARE(places.at(4).time, qint64(madrid.entryTime));
    QCOMPARE(places.at(4).data,
             QByteArray("0 15 0 100500 40262 -3434 ") + QByteArray::number(madrid.entryGNSSPlaceRecord.gnssAccuracy));
    // The entry time is the first use itself: the vehicle of that use.
    QCOMPARE(places.at(4).unit, QStringLiteral("B-AB 1002"));

    const QList<Fact> units = factsOfType(VehicleUnitUsed);
    QCOMPARE(units.size(), 3);
    QCOMPARE(units.at(1).data, QByteArray("34 2 875639350")); // "4126"
    QCOMPARE(units.at(1).unit, QStringLiteral("B-AB 1001"));
    QCOMPARE(units.at(1).caption, QStringLiteral("Бортовое устройство"));

    // Specific conditions (ferry crossing at 19:00 of the third day, after the vehicle's last use).
    const QList<Fact> conditions = factsOfType(SpecificCondition);
    QCOMPARE(conditions.size(), 2);
    QCOMPARE(conditions.at(0).data, QByteArray("3"));
    QCOMPARE(conditions.at(0).caption, QStringLiteral("Особые условия: паром/поезд (начало)"));
    QCOMPARE(conditions.at(0).unit, QString());
    QCOMPARE(conditions.at(1).caption, QStringLiteral("Особые условия: паром/поезд (конец)"));
    // No version 2 facts on a version 1 card.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type IN (12, 13, 14)")), 0);
}

void tst_Import::gen2card_version2Facts()
{
    const ib::Gen2DriverCard card = ib::sampleGen2DriverCard(4, true);
    QCOMPARE(import(card.image()).status, ImportResult::Stored);

    const QList<Fact> borders = factsOfType(BorderCrossing);
    QCOMPARE(borders.size(), card.borderCrossings.records.size());
    const ib::CardBorderCrossingRecord &b = card.borderCrossings.records.first();
    QCOMPARE(borders.first().time, qint64(b.gnssPlaceAuthRecord.timeStamp));
    QCOMPARE(borders.first().data, QByteArray::number(b.countryLeft) + ' ' + QByteArray::number(b.countryEntered) +
                                       ' ' + QByteArray::number(b.gnssPlaceAuthRecord.geoCoordinates.latitude) + ' ' +
                                       QByteArray::number(b.gnssPlaceAuthRecord.geoCoordinates.longitude) + ' ' +
                                       QByteArray::number(b.gnssPlaceAuthRecord.gnssAccuracy) + ' ' +
                                       QByteArray::number(b.vehicleOdometerValue));
    QCOMPARE(borders.first().caption, QStringLiteral("Пересечение границы"));
    QCOMPARE(borders.first().unit, QStringLiteral("B-AB 1001"));

    const QList<Fact> loads = factsOfType(LoadUnload);
    QCOMPARE(loads.size(), 8);
    QStringList captions;
    for (const Fact &l : loads)
        captions.append(l.caption);
    QCOMPARE(captions.mid(0, 4), (QStringList{QStringLiteral("Погрузка"), QStringLiteral("Погрузка/разгрузка"),
                                              QStringLiteral("Погрузка"), QStringLiteral("Разгрузка")}));
    QVERIFY(loads.at(1).data.startsWith("3 "));

    const QList<Fact> types = factsOfType(LoadTypeEntry);
    QCOMPARE(types.size(), 1);
    QCOMPARE(types.first().data, QByteArray("1"));
    QCOMPARE(types.first().caption, QStringLiteral("Тип груза"));
    QCOMPARE(types.first().unit, QStringLiteral("B-AB 1000"));
}

// ---- interrupted and refused imports ---------------------------------------------------------

namespace {

// The offset of the header of a card file part (data part with type 0).
qsizetype cardPartOffset(const QByteArray &image, quint16 fileId, quint8 type = 0)
{
    const QByteArray header = QByteArray(1, char(fileId >> 8)) + char(fileId & 0xFF) + char(type);
    return image.indexOf(header);
}

} // namespace

void tst_Import::stop_truncatedDownloadRefused_data()
{
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<int>("length"); // of the truncated copy
    QTest::addColumn<QString>("block");

    const QByteArray card = ib::sampleDriverCard(5).image();
    const qsizetype activity = cardPartOffset(card, ib::EfDriverActivityData);
    QVERIFY(activity > 0);
    QTest::newRow("inside the activity data") << card << int(activity + 5 + 100) << QStringLiteral("0504");
    QTest::newRow("inside a file header") << card << int(activity + 3) << QStringLiteral("0504");
    QTest::newRow("inside the last signature") << card << int(card.size() - 1) << QStringLiteral("0522");
    const QByteArray vu = ib::sampleVuDownload(3).image();
    QTest::newRow("vehicle unit inside its last block") << vu << int(vu.size() - 10) << QStringLiteral("БУ 0x05");
    const qsizetype secondDay = vu.indexOf(QByteArray("\x76\x02", 2), vu.indexOf(QByteArray("\x76\x02", 2)) + 2);
    QTest::newRow("vehicle unit inside an activities block") << vu << int(secondDay + 40) << QStringLiteral("БУ 0x02");
    // Second-generation and version 2 units: the blocks are record arrays.
    for (const bool v2 : {false, true}) {
        const ib::Gen2VuDownload gen2 = ib::realShapedGen2VuDownload(v2, 3);
        const QByteArray image = gen2.image();
        const QList<QByteArray> blocks = gen2.blocks();
        const char *name = v2 ? "v2" : "gen2";
        const quint8 dayTrep = v2 ? 0x32 : 0x22;
        const qsizetype day = image.indexOf(QByteArray(1, '\x76') + char(dayTrep));
        QVERIFY(day > 0);
        QTest::newRow(qPrintable(QStringLiteral("%1 unit inside its last block").arg(name)))
            << image << int(image.size() - 10) << (v2 ? QStringLiteral("БУ 0x35") : QStringLiteral("БУ 0x25"));
        QTest::newRow(qPrintable(QStringLiteral("%1 unit inside an activities block").arg(name)))
            << image << int(day + 40) << QStringLiteral("БУ 0x%1").arg(dayTrep, 2, 16);
        QTest::newRow(qPrintable(QStringLiteral("%1 unit inside a signature array").arg(name)))
            << image << int(day + blocks.at(v2 ? 2 : 1).size() - 3) << QStringLiteral("БУ 0x%1").arg(dayTrep, 2, 16);
    }
}

// A download that ends inside a block (a truncated copy) is refused with a
// clear message and stores nothing; the whole file imported later is stored
// once.
void tst_Import::stop_truncatedDownloadRefused()
{
    QFETCH(QByteArray, whole);
    QFETCH(int, length);
    QFETCH(QString, block);

    const QStringList expected = referenceFacts({whole});
    const ImportResult r = import(whole.left(length));
    QCOMPARE(r.status, ImportResult::NotDecoded);
    QVERIFY(importStopsSelection(r));
    QCOMPARE(r.message, QStringLiteral("Файл выгрузки неполный: он обрывается внутри блока %1. "
                                       "Файл не загружен: загрузите полную копию выгрузки.")
                            .arg(block.startsWith(QStringLiteral("БУ")) ? block : QStringLiteral("0x") + block));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 0);

    QCOMPARE(import(whole).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
}

// A file that is no download at all (saved under a download's name) is
// refused as such, not as a truncated copy whose whole copy would help.
void tst_Import::stop_damagedDownloadRefused_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<qint64>("offset"); // where the bytes that are no block start

    // A version 2 unit download whose four later parts lost their 76 xx headers.
    const ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 6);
    const QList<QByteArray> blocks = v2.blocks();
    QByteArray lost = blocks.mid(0, blocks.size() - 4).join();
    const qint64 lostAt = lost.size();
    for (const QByteArray &block : blocks.mid(blocks.size() - 4))
        lost += block.mid(2);
    QTest::newRow("v2 unit, later headers lost") << lost << lostAt;
    const QList<QByteArray> vu = ib::sampleVuDownload(3).blocks();
    QTest::newRow("9 stray bytes after the overview")
        << vu[0] + QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9) + vu.mid(1).join() << qint64(vu[0].size());
    const QByteArray card = ib::sampleDriverCard(3).image();
    QTest::newRow("text appended to a card") << card + QByteArray("\nsaved by reader 1.2\n") << qint64(card.size());
    QTest::newRow("zero bytes after a v2 unit") << v2.image() + QByteArray(64, '\0') << qint64(v2.image().size());
}

// Bytes after the last block that are no block: the file is damaged, refused with where, and
// nothing is stored (named directly as a file too).
void tst_Import::stop_damagedDownloadRefused()
{
    QFETCH(QByteArray, image);
    QFETCH(qint64, offset);
    const QString message = QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком "
                                           "выгрузки (не прочитано байт: %2). Файл не загружен: загрузите "
                                           "неповреждённую копию выгрузки.")
                                .arg(offset)
                                .arg(image.size() - offset);
    refusedAsImageAndFile(image, message);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
}

// A file larger than any download is refused without being decoded, named directly or as an
// image.
void tst_Import::stop_oversizedFileRefused()
{
    const QByteArray vu = ib::sampleVuDownload(3).image();
    const QByteArray image = vu.repeated(int(DownloadDecoder::kMaxImageBytes / vu.size()) + 1);
    const QString message = QStringLiteral("Файл слишком большой для выгрузки тахографа: %1 МБ (не больше 16 МБ)")
                                .arg((image.size() + 1048575) / 1048576);
    refusedAsImageAndFile(image, message);
    // Just below the limit the same unit's blocks repeated still import.
    const QByteArray below = vu.repeated(int(DownloadDecoder::kMaxImageBytes / vu.size()));
    QCOMPARE(import(below).status, ImportResult::Stored);
}

void tst_Import::stop_notADownloadRefused_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("message");
    const QString none = QStringLiteral("Файл не является выгрузкой тахографа");
    QTest::newRow("text") << QByteArray("hello, this is not a download\n") << none;
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n") << none;
    QTest::newRow("zip") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(300, '\x5a')
                         << QStringLiteral("Архив ZIP: распакуйте его и загрузите файлы");
    QTest::newRow("HTTP header in front")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n") + ib::sampleVuDownload(1).image() << none;
    // 'v' '2' reads as the header of a second-generation day block, which no download begins with.
    QTest::newRow("text beginning with v2") << QByteArray("v2.1 release notes\n") << none;
}

void tst_Import::stop_notADownloadRefused()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, message);
    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::NotDecoded);
    QCOMPARE(r.message, message);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 0);
}

// A row that an earlier version stored without its facts (interrupted
// between the two commits) is finished by importing the same bytes, not
// called loaded.
void tst_Import::stop_unclassifiedRowFinished()
{
    const QByteArray image = ib::sampleVuDownload(2).image();
    const QStringList expected = referenceFacts({image});
    QSqlQuery q;
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO uploadedfiles (uploaded, endtime, filedata, hash) VALUES "
                                     "(1, 2, :filedata, :hash)")));
    q.bindValue(QStringLiteral(":filedata"), image);
    q.bindValue(QStringLiteral(":hash"), downloadHash(image));
    QVERIFY(q.exec());
    const int fileId = q.lastInsertId().toInt();

    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::Stored);
    QCOMPARE(r.fileId, fileId);
    QCOMPARE(fileRow(fileId).unittype, 2);
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 1);
    QCOMPARE(import(image).status, ImportResult::AlreadyLoaded);
}

// A full disk: the import fails with the database's own reason, leaves the
// database as it was, and the same file imports completely once there is
// room.
void tst_Import::stop_fullDisk()
{
    const QByteArray first = ib::sampleDriverCard(2).image();
    const QByteArray big = ib::sampleVuDownload(6, day1, 6).image();
    const QStringList expected = referenceFacts({first, big});
    QCOMPARE(import(first).status, ImportResult::Stored);
    const QStringList before = factKeys(facts());

    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(scalar(QStringLiteral("PRAGMA page_count")) + 4)));
    const ImportResult r = import(big);
    QCOMPARE(r.status, ImportResult::DatabaseError);
    QVERIFY2(r.message.startsWith(QStringLiteral("Не удалось сохранить данные файла в базе данных: ")),
             qPrintable(r.message));
    QVERIFY2(r.message.contains(QStringLiteral("database or disk is full")), qPrintable(r.message));
    QCOMPARE(factKeys(facts()), before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 1);

    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));
    QCOMPARE(import(big).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
}

// drovana-cli import killed (kill -9) at random moments: each file is either
// stored with all its facts or not at all, a file reported loaded has its
// facts, and importing the folder again completes it.
void tst_Import::stop_killedCliImports()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("killed"));
    QVERIFY(QDir().mkpath(dir));
    QList<QByteArray> images;
    for (int i = 0; i < 4; ++i) {
        ib::VuDownload vu = ib::realVuDownload(8, day1.addDays(7 * i));
        vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("K %1").arg(i));
        vu.detailedSpeed->speedBlocks.clear();
        for (int d = 0; d < 8; ++d)
            vu.detailedSpeed->speedBlocks += ib::sampleSpeedDay(day1.addDays(7 * i + d));
        images.append(vu.image());
        ib::DriverCard card = ib::sampleDriverCard(28);
        card.identification.cardNumber = QByteArray("D00000000000") + QByteArray::number(1000 + i);
        images.append(card.image());
    }
    for (int i = 0; i < images.size(); ++i)
        QVERIFY(writeFile(dir + QStringLiteral("/%1.ddd").arg(i, 2, 10, QLatin1Char('0')), images[i]));
    const QStringList expected = referenceFacts(images);
    const QString db = m_dir.filePath(QStringLiteral("killed.sqlite"));
    const QStringList args{QStringLiteral("import"), QStringLiteral("--sqlite"), db, dir};

    // How long a whole run takes, to spread the kills over it.
    QElapsedTimer timer;
    {
        QProcess p;
        timer.start();
        p.start(cli, args);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
    }
    const qint64 duration = qMax<qint64>(timer.elapsed(), 50);
    QVERIFY(QFile::remove(db));

    auto storedCompletely = [&](const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QSqlQuery q;
        q.prepare(QStringLiteral("SELECT unittype FROM uploadedfiles WHERE hash = :hash"));
        q.bindValue(QStringLiteral(":hash"), downloadHash(f.readAll()));
        return q.exec() && q.next() && q.value(0).toInt() != 0;
    };

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int killed = 0;
    const int runs = 8;
    for (int run = 0; run < runs; ++run) {
        const QString context = QStringLiteral("seed %1, run %2").arg(seed).arg(run);
        QFile::remove(db);
        QProcess p;
        p.start(cli, args);
        QVERIFY(p.waitForStarted());
        if (!p.waitForFinished(int(random.bounded(duration)))) {
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            ++killed;
        }
        // Every file the killed run called loaded is there with its facts,
        // and no file is there without them.
        DbSettings::instance()->setSqlite(db);
        if (QFile::exists(db)) {
            QVERIFY(DbSettings::instance()->connect());
            const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                const qsizetype colon = line.indexOf(QStringLiteral(": загружен"));
                if (colon > 0)
                    QVERIFY2(storedCompletely(line.left(colon)), qPrintable(context + QStringLiteral(": ") + line));
            }
            QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 0")) <= 0,
                     qPrintable(context));
            DbSettings::instance()->close();
        }

        // Importing the folder again completes it.
        QProcess again;
        again.start(cli, args);
        QVERIFY(again.waitForFinished(120000));
        QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0,
                 qPrintable(context + QString::fromUtf8(again.readAllStandardOutput())));
        QVERIFY(DbSettings::instance()->connect());
        QVERIFY2(factKeys(facts()) == expected, qPrintable(context));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), qint64(images.size()));
        DbSettings::instance()->close();
    }
    qInfo("%d of %d runs killed (seed %u, a run takes %lld ms)", killed, runs, seed, duration);
    QVERIFY(killed > 0);
}

// ---- several writers, import order ------------------------------------------------------------

namespace {

// A vehicle unit whose events and faults name drivers A and B, who are not
// inserted in it, and the two drivers' cards.
struct OrderImages
{
    QByteArray vu, cardA, cardB;
};

OrderImages orderImages()
{
    OrderImages o;
    ib::VuDownload vu = emptyVu();
    const quint32 d = ib::dayStart(day1);
    vu.activities = {vuDay(day1, {insertion(driverC, "Sidorov", 0, d + 3600, d + 7200)}, {change(70, 2)})};
    ib::VuEventsFaults ef;
    ib::VuEventRecord both;
    both.eventType = 0x05;
    both.eventBeginTime = d + 4000;
    both.eventEndTime = d + 4100;
    both.cardNumberDriverSlotBegin = cardNo(driverA);
    both.cardNumberCodriverSlotBegin = cardNo(driverB);
    ib::VuEventRecord onlyB = both;
    onlyB.eventType = 0x07;
    onlyB.cardNumberDriverSlotBegin = ib::ffCardNumber();
    ib::VuEventRecord withC = both;
    withC.eventType = 0x01;
    withC.cardNumberDriverSlotBegin = cardNo(driverC);
    ef.vuEvents = {both, onlyB, withC};
    ib::VuFaultRecord fault;
    fault.faultType = 0x35;
    fault.faultBeginTime = d + 5000;
    fault.faultEndTime = d + 5100;
    fault.cardNumberDriverSlotBegin = cardNo(driverA);
    ef.vuFaults = {fault};
    vu.eventsFaults = ef;
    o.vu = vu.image();
    ib::DriverCard a = emptyCard(driverA);
    a.activity.records = {cardDay(day1, {change(60, 3)})};
    o.cardA = a.image();
    ib::DriverCard b = emptyCard(driverB);
    b.identification.cardHolderName.holderSurname = ib::Text("Ivanova");
    b.activity.records = {cardDay(day1, {change(90, 1)})};
    o.cardB = b.image();
    return o;
}

} // namespace

void tst_Import::order_vuEventsLinkedToLaterDrivers_data()
{
    QTest::addColumn<QString>("order"); // v: vehicle unit, a, b: cards
    QTest::newRow("vehicle unit first") << "vab";
    QTest::newRow("vehicle unit between the cards") << "bva";
    QTest::newRow("vehicle unit last") << "abv";
    QTest::newRow("co-driver's card first") << "vba";
}

// Vehicle-unit events and faults name their drivers' cards; whether a card
// is imported before or after the vehicle unit, its driver gets them.
void tst_Import::order_vuEventsLinkedToLaterDrivers()
{
    QFETCH(QString, order);
    const OrderImages o = orderImages();
    const QStringList expected = referenceFacts({o.cardA, o.cardB, o.vu});
    for (const QChar c : order) {
        const QByteArray &image = c == QLatin1Char('v') ? o.vu : (c == QLatin1Char('a') ? o.cardA : o.cardB);
        QCOMPARE(import(image).status, ImportResult::Stored);
    }
    QCOMPARE(factKeys(facts()), expected);
    // The event with both cards is listed for both, the fault for A.
    QStringList cards;
    for (const Fact &f : factsOfType(RecordedEvent))
        cards << QStringLiteral("%1 %2").arg(parseEventData(f.data).value(2)).arg(f.card);
    cards.sort();
    QStringList expectedCards{"1 " + QString::fromLatin1(driverB), "1 " + QString::fromLatin1(driverC),
                              "5 " + QString::fromLatin1(driverA), "5 " + QString::fromLatin1(driverB),
                              "7 " + QString::fromLatin1(driverB)};
    expectedCards.sort();
    QCOMPARE(cards, expectedCards);
    QCOMPARE(factsOfType(RecordedFault).value(0).card, QString::fromLatin1(driverA));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pendingdrivers")), 0);
}

void tst_Import::order_cardAndVehicleUnitActivity_data()
{
    QTest::addColumn<bool>("cardFirst");
    QTest::newRow("card first") << true;
    QTest::newRow("vehicle unit first") << false;
}

// A change that the card holds without a vehicle (its vehicle record begins
// at that very second) and the vehicle unit holds with its driver: one row,
// with the vehicle, in either order.
void tst_Import::order_cardAndVehicleUnitActivity()
{
    QFETCH(bool, cardFirst);
    const quint32 d = ib::dayStart(day1);
    ib::DriverCard card = emptyCard(driverA);
    card.vehicles.records = {vehicleUse(d + 6 * 3600, d + 18 * 3600, "A 123 BC 77")};
    card.activity.records = {cardDay(day1, {change(360, 2), change(400, 3)})};
    ib::VuDownload vu = emptyVu();
    vu.activities = {vuDay(day1, {ib::insertionAt(driverA, "Petrov", 0, d + 6 * 3600 + 20, d + 18 * 3600 + 5)},
                           {change(360, 2), change(400, 3)})};
    const QStringList expected = referenceFacts({card.image(), vu.image()});
    QCOMPARE(import(cardFirst ? card.image() : vu.image()).status, ImportResult::Stored);
    QCOMPARE(import(cardFirst ? vu.image() : card.image()).status, ImportResult::Stored);
    QCOMPARE(factKeys(facts()), expected);
    const QList<Fact> work = factsOfType(ActivityWork);
    QCOMPARE(work.size(), 1);
    QCOMPARE(work[0].unit, QStringLiteral("A 123 BC 77"));
    QCOMPARE(work[0].card, QString::fromLatin1(driverA));
}

namespace {

// Runs drovana-cli processes at once; returns their exit codes and outputs.
struct CliRun
{
    int exitCode = -1;
    QString out;
};

QList<CliRun> runAtOnce(const QList<QStringList> &argLists, const QString &workingDirectory = QString())
{
    QList<QProcess *> processes;
    for (const QStringList &args : argLists) {
        auto *p = new QProcess;
        if (!workingDirectory.isEmpty())
            p->setWorkingDirectory(workingDirectory);
        p->start(QStringLiteral(DROVANA_CLI_PATH), args);
        processes.append(p);
    }
    QList<CliRun> runs;
    for (QProcess *p : processes) {
        CliRun r;
        if (p->waitForFinished(300000) && p->exitStatus() == QProcess::NormalExit)
            r.exitCode = p->exitCode();
        r.out = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        runs.append(r);
        delete p;
    }
    return runs;
}

// Download files that parallel imports share: cards of drivers who are also
// inserted in the vehicle units, vehicle units that share vehicles.
QList<QByteArray> sharedDownloads()
{
    QList<QByteArray> images;
    for (int i = 0; i < 6; ++i) {
        ib::VuDownload vu = ib::realVuDownload(3, day1.addDays(3 * i));
        vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("P %1").arg(i % 3));
        for (ib::VuActivities &a : vu.activities)
            a.vuCardIWData[0].fullCardNumber = cardNo(i % 2 ? driverA : driverB);
        images.append(vu.image());
        ib::DriverCard card = ib::sampleDriverCard(3 + i);
        card.identification.cardNumber = i % 2 ? driverA : driverB;
        images.append(card.image());
    }
    return images;
}

// Which facts an order of imports added or lost, when it did.
void warnFactDifferences(const QStringList &got, const QStringList &expected)
{
    for (const QString &k : got)
        if (!expected.contains(k))
            qWarning("extra %s", qPrintable(k));
    for (const QString &k : expected)
        if (!got.contains(k))
            qWarning("missing %s", qPrintable(k));
}

// Each writer gets every file, in an order of its own.
QList<QStringList> importArgs(const QStringList &files, const QStringList &options, int writers)
{
    QList<QStringList> argLists;
    for (int w = 0; w < writers; ++w) {
        QStringList order = files;
        std::rotate(order.begin(), order.begin() + (w * 5) % order.size(), order.end());
        if (w % 2)
            std::reverse(order.begin(), order.end());
        argLists.append(QStringList{QStringLiteral("import")} + options + order);
    }
    return argLists;
}

} // namespace

// Several drovana-cli imports writing one SQLite database at once: one
// driver per card number, one vehicle per name, each fact once, each file
// once, and every run succeeds.
void tst_Import::cli_parallelImports()
{
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    const QList<QByteArray> images = sharedDownloads();
    const QStringList expected = referenceFacts(images);
    const QString dir = m_dir.filePath(QStringLiteral("parallel"));
    QVERIFY(QDir().mkpath(dir));
    QStringList files;
    for (int i = 0; i < images.size(); ++i) {
        files << dir + QStringLiteral("/%1.ddd").arg(i);
        QVERIFY(writeFile(files.last(), images[i]));
    }
    const QString db = m_dir.filePath(QStringLiteral("parallel.sqlite"));
    const QList<CliRun> runs = runAtOnce(importArgs(files, {QStringLiteral("--sqlite"), db}, 6));
    for (const CliRun &r : runs)
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));

    DbSettings::instance()->close();
    DbSettings::instance()->setSqlite(db);
    QVERIFY(DbSettings::instance()->connect());
    warnFactDifferences(factKeys(facts()), expected);
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units")),
             scalar(QStringLiteral("SELECT COUNT(DISTINCT name) FROM units")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype <> 0")), qint64(images.size()));
}

// Status lines carry each path exactly: "%1"-style text stays, a line feed
// is escaped and cannot start a line of its own.
void tst_Import::cli_pathsPrintedExactly()
{
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("names"));
    QVERIFY(QDir().mkpath(dir));
    const QString percent = dir + QStringLiteral("/a %1 b %2 %3.ddd");
    const QString forged = dir + QStringLiteral("/x\nforged.ddd: загружен (карта водителя, file_id 9).ddd");
    QVERIFY(writeFile(percent, ib::sampleDriverCard(1).image()));
    QVERIFY(writeFile(forged, ib::sampleVuDownload(1).image()));
    const QString db = m_dir.filePath(QStringLiteral("names.sqlite"));
    const QList<CliRun> runs = runAtOnce({{QStringLiteral("import"), QStringLiteral("--sqlite"), db, percent, forged}});
    QCOMPARE(runs[0].exitCode, 0);
    const QStringList lines = runs[0].out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], percent + QStringLiteral(": загружен (карта водителя, file_id 1)"));
    QCOMPARE(lines[1], dir + QStringLiteral("/x\\nforged.ddd: загружен (карта водителя, file_id 9).ddd: "
                                            "загружен (бортовое устройство, file_id 2)"));
}

// An empty SQLite file (made by the driver or by hand) gets the tables when
// drovana-cli opens it; a database made from the template is owner-only.
void tst_Import::cli_emptyDatabaseFile()
{
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    const QString file = m_dir.filePath(QStringLiteral("card.ddd"));
    QVERIFY(writeFile(file, ib::sampleDriverCard(1).image()));
    const QString empty = m_dir.filePath(QStringLiteral("empty.sqlite"));
    QVERIFY(writeFile(empty, QByteArray()));
    const QString made = m_dir.filePath(QStringLiteral("made/new.sqlite"));
    const QList<CliRun> runs = runAtOnce({{QStringLiteral("import"), QStringLiteral("--sqlite"), empty, file},
                                          {QStringLiteral("import"), QStringLiteral("--sqlite"), made, file}});
    for (const CliRun &r : runs) {
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral(": загружен (карта водителя, file_id 1)")), qPrintable(r.out));
    }
    QCOMPARE(QFile::permissions(made) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    DbSettings::instance()->close();
    DbSettings::instance()->setSqlite(empty);
    QVERIFY(DbSettings::instance()->connect());
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) > 0);
}

// A doubled or empty --sqlite stops import and upgrade before any database
// is opened or made: the files never land in a database the user did not mean.
void tst_Import::cli_badDatabaseOption_data()
{
    QTest::addColumn<QStringList>("args"); // {a} and {b}: two database paths, {file}: a download, {dir}: a folder
    QTest::addColumn<QString>("message");
    const QString twice = QStringLiteral("Параметр --sqlite указан дважды\n");
    QTest::newRow("import, twice") << QStringList{"import", "--sqlite", "{a}", "--sqlite", "{b}", "{file}"} << twice;
    QTest::newRow("import, twice with =") << QStringList{"import", "--sqlite={a}", "{file}", "--sqlite={b}"} << twice;
    QTest::newRow("upgrade, twice") << QStringList{"upgrade", "--sqlite={a}", "--sqlite", "{b}"} << twice;
    const QString noPath = QStringLiteral("После --sqlite нужен путь к файлу базы данных\n");
    QTest::newRow("import, empty path") << QStringList{"import", "--sqlite=", "{file}"} << noPath;
    QTest::newRow("import, empty argument") << QStringList{"import", "--sqlite", "", "{file}"} << noPath;
    QTest::newRow("upgrade, no path") << QStringList{"upgrade", "--sqlite"} << noPath;
    // Card reading checks its options before it looks for a reader.
    QTest::newRow("read, twice") << QStringList{"read", "--sqlite", "{a}", "--sqlite={b}"} << twice;
    QTest::newRow("read, empty path") << QStringList{"read", "--sqlite="} << noPath;
    QTest::newRow("read, two folders") << QStringList{"read", "--out", "{dir}", "--out={dir}"}
                                       << QStringLiteral("Параметр --out указан дважды\n");
}

void tst_Import::cli_badDatabaseOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    // A folder of its own with an options.ini naming a third database: an
    // empty path must not fall back on it either.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fallback = dir.filePath(QStringLiteral("fallback.sqlite"));
    DbSettings ini(dir.filePath(QStringLiteral("options.ini")));
    ini.setSqlite(fallback);
    ini.save();
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("options.ini"))));
    const QString file = dir.filePath(QStringLiteral("card.ddd"));
    QVERIFY(writeFile(file, ib::sampleDriverCard(1).image()));
    for (QString &a : args) {
        a.replace(QStringLiteral("{a}"), dir.filePath(QStringLiteral("a.sqlite")));
        a.replace(QStringLiteral("{b}"), dir.filePath(QStringLiteral("b.sqlite")));
        a.replace(QStringLiteral("{file}"), file);
        a.replace(QStringLiteral("{dir}"), dir.path());
    }
    const QList<CliRun> runs = runAtOnce({args}, dir.path());
    QCOMPARE(runs[0].exitCode, 2);
    QCOMPARE(runs[0].out, message);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files), QStringList());
}

// Several drovana-cli imports writing one server database at once: no
// driver, vehicle or fact twice.
void tst_Import::server_parallelImports_data()
{
    serverEngines(33063, 35433);
}

void tst_Import::server_parallelImports()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    TestServer server(engine, m_dir.filePath(engine + QStringLiteral("-parallel")), port);
    START_SERVER(server);

    const QList<QByteArray> images = sharedDownloads();
    const QStringList expected = referenceFacts(images);
    const QString work = m_dir.filePath(engine + QStringLiteral("-work"));
    QVERIFY(QDir().mkpath(work));
    QStringList files;
    for (int i = 0; i < images.size(); ++i) {
        files << work + QStringLiteral("/%1.ddd").arg(i);
        QVERIFY(writeFile(files.last(), images[i]));
    }
    {
        DbSettings settings(work + QStringLiteral("/options.ini"));
        server.configure(settings);
        settings.save();
    }
    const QList<CliRun> runs = runAtOnce(importArgs(files, {}, 6), work);
    for (const CliRun &r : runs)
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));

    DbSettings *s = DbSettings::instance();
    s->close();
    server.configure(*s);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units")),
             scalar(QStringLiteral("SELECT COUNT(DISTINCT name) FROM units")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype <> 0")), qint64(images.size()));
}

namespace {

// Routine downloads of one unit (vu_oneDailyOdometerPerDay_data).
QByteArray dailyOdometerDownload(int which)
{
    ib::VuDownload vu = emptyVu();
    const QList<quint32> made{ib::timeReal(2022, 9, 7, 11, 4), ib::timeReal(2022, 9, 7, 15, 30),
                              ib::timeReal(2022, 9, 8, 9, 0)};
    const QList<quint32> day7{1200, 1300, 1350};
    vu.overview.currentDateTime = made.at(which);
    vu.activities = {vuDay(QDate(2022, 9, 6), {}, {change(0, 0, 0, 0, false)}, 1000),
                     vuDay(QDate(2022, 9, 7), {}, {change(0, 0, 0, 0, false)}, day7.at(which))};
    // The unit stamps the current day with the download time.
    vu.activities.last().timeReal =
        made.at(which) > ib::timeReal(2022, 9, 8) ? ib::dayStart(QDate(2022, 9, 7)) : made.at(which);
    if (which == 2)
        vu.activities.append(vuDay(QDate(2022, 9, 8), {}, {change(0, 0, 0, 0, false)}, 1400));
    return vu.image();
}

// Different downloads whose facts overlap: overlapping cards of drivers who
// drive the vehicles of overlapping unit downloads; unit events naming cards
// imported later (pending drivers); a vehicle use open in one card and
// closed in the next; three downloads of one unit day (one odometer row);
// second-generation cards and units of both versions.
QList<QByteArray> overlappingDownloads()
{
    QList<QByteArray> images;
    const OrderImages o = orderImages();
    images << o.vu << o.cardA << o.cardB;
    for (int n = 2; n <= 5; ++n)
        images << ib::sampleDriverCard(n).image() << ib::sampleVuDownload(n).image();
    for (int which = 0; which < 3; ++which)
        images << dailyOdometerDownload(which);
    for (const bool v2 : {false, true}) {
        // Two units, two vehicles; a download of the unit's first 20 days beside all 28.
        ib::Gen2VuDownload vu = ib::realShapedGen2VuDownload(v2, 28);
        vu.registration.vehicleRegistrationNumber =
            ib::Text(v2 ? QStringLiteral("B-XY 2024") : QStringLiteral("B-XY 2023"));
        ib::Gen2VuDownload earlier = vu;
        earlier.days = vu.days.mid(0, 20);
        images << vu.image() << earlier.image() << ib::sampleGen2DriverCard(3, v2).image()
               << ib::sampleGen2DriverCard(5, v2).image();
    }
    return images;
}

} // namespace

// Four drovana-cli imports at once, each of a quarter of downloads whose
// facts overlap, then two more at once of all of them again: each fact
// once, no fact lost (the rows of one import after the other), one driver
// per card, one vehicle per registration, each file once.
void tst_Import::server_overlappingDownloadsAtOnce_data()
{
    serverEngines(33067, 35436);
    QTest::newRow("sqlite") << "sqlite" << 0;
}

void tst_Import::server_overlappingDownloadsAtOnce()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    const bool sqlite = engine == QLatin1String("sqlite");
    std::optional<TestServer> server;
    if (!sqlite) {
        server.emplace(engine, m_dir.filePath(engine + QStringLiteral("-overlap")), port);
        START_SERVER(*server);
    }

    const QList<QByteArray> images = overlappingDownloads();
    const QStringList expected = referenceFacts(images);
    const QString work = m_dir.filePath(engine + QStringLiteral("-overlap-work"));
    QVERIFY(QDir().mkpath(work));
    const QString sqliteFile = work + QStringLiteral("/overlap.sqlite");
    {
        DbSettings settings(work + QStringLiteral("/options.ini"));
        if (sqlite)
            settings.setSqlite(sqliteFile);
        else
            server->configure(settings);
        settings.save();
    }
    QList<QStringList> quarters(4);
    QStringList files;
    for (int i = 0; i < images.size(); ++i) {
        files << work + QStringLiteral("/%1.ddd").arg(i);
        QVERIFY(writeFile(files.last(), images[i]));
        quarters[i % 4] << files.last();
    }
    QList<QStringList> argLists;
    for (int q = 0; q < 4; ++q) {
        QStringList order = quarters[q];
        if (q % 2)
            std::reverse(order.begin(), order.end());
        argLists << QStringList{QStringLiteral("import")} + order;
    }
    for (const CliRun &r : runAtOnce(argLists, work))
        QVERIFY2(r.exitCode == 0 && !r.out.contains(QStringLiteral("Не удалось")), qPrintable(r.out));
    for (const CliRun &r : runAtOnce(importArgs(files, {}, 2), work))
        QVERIFY2(r.exitCode == 0 && !r.out.contains(QStringLiteral("Не удалось")), qPrintable(r.out));

    DbSettings *s = DbSettings::instance();
    s->close();
    if (sqlite)
        s->setSqlite(sqliteFile);
    else
        server->configure(*s);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    const QStringList got = factKeys(facts());
    warnFactDifferences(got, expected);
    QCOMPARE(got, expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM humans")),
             scalar(QStringLiteral("SELECT COUNT(DISTINCT cardkey) FROM humans")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units")),
             scalar(QStringLiteral("SELECT COUNT(DISTINCT namekey) FROM units")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype <> 0")), qint64(images.size()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pendingdrivers")), 0);

    // In one process, with nobody else writing: the locks of each download's
    // keys were all it needed (no attempt ran again).
    if (!sqlite) {
        const ImportRetries before = importRetries();
        QCOMPARE(import(ib::realShapedGen2VuDownload(true, 10, QDate(2025, 4, 9)).image()).status,
                 ImportResult::Stored);
        QCOMPARE(import(ib::sampleGen2DriverCard(7, true).image()).status, ImportResult::Stored);
        QCOMPARE(import(ib::realVuDownload(3, day1.addDays(40)).image()).status, ImportResult::Stored);
        QCOMPARE(importRetries().conflicts, before.conflicts);
    }
}

// The server dies (SIGKILL) while drovana-cli imports a folder: every file is
// either stored with all its facts or not at all, a file reported loaded has
// its facts, and importing the folder again completes it.
void tst_Import::server_diesMidImport_data()
{
    serverEngines(33065, 35434);
}

void tst_Import::server_diesMidImport()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    TestServer server(engine, m_dir.filePath(engine + QStringLiteral("-dies")), port);
    START_SERVER(server);

    QList<QByteArray> images;
    for (int i = 0; i < 4; ++i) {
        ib::VuDownload vu = ib::realVuDownload(8, day1.addDays(7 * i));
        vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("S %1").arg(i));
        vu.detailedSpeed->speedBlocks.clear();
        for (int d = 0; d < 8; ++d)
            vu.detailedSpeed->speedBlocks += ib::sampleSpeedDay(day1.addDays(7 * i + d));
        images.append(vu.image());
        ib::DriverCard card = ib::sampleDriverCard(28);
        card.identification.cardNumber = QByteArray("D00000000000") + QByteArray::number(2000 + i);
        images.append(card.image());
    }
    const QStringList expected = referenceFacts(images);
    const QString work = m_dir.filePath(engine + QStringLiteral("-dies-work"));
    QVERIFY(QDir().mkpath(work));
    for (int i = 0; i < images.size(); ++i)
        QVERIFY(writeFile(work + QStringLiteral("/%1.ddd").arg(i), images[i]));
    {
        DbSettings settings(work + QStringLiteral("/options.ini"));
        server.configure(settings);
        settings.save();
    }

    // The server dies once the first file is reported: the next one is on its way.
    QProcess import;
    import.setWorkingDirectory(work);
    import.start(QStringLiteral(DROVANA_CLI_PATH), {QStringLiteral("import"), work});
    QByteArray out;
    while (!out.contains('\n') && import.waitForReadyRead(60000))
        out += import.readAllStandardOutput();
    QVERIFY2(server.crash(), "the server could not be killed");
    QVERIFY(import.waitForFinished(120000));
    out += import.readAllStandardOutput();
    QCOMPARE(import.exitCode(), 1); // the files after the crash could not be stored
    // One message for the lost connection, naming what is stored and what
    // to do; no line per remaining file, no warnings of the toolkit.
    const QString err = QString::fromUtf8(import.readAllStandardError());
    QCOMPARE(err.count(QStringLiteral("Соединение с сервером базы данных потеряно")), 1);
    QVERIFY2(err.contains(QStringLiteral("загрузите папку ещё раз")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("QSql")) && !err.contains(QStringLiteral("::")), qPrintable(err));
    QCOMPARE(QString::fromUtf8(out).count(QLatin1Char('\n')),
             err.section(QStringLiteral("Сохранено файлов: "), 1).section(QLatin1Char(' '), 0, 0).toInt());
    QVERIFY2(server.resume(), "the server did not start again");

    DbSettings *s = DbSettings::instance();
    s->close();
    server.configure(*s);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 0")), 0);
    int reported = 0;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QStringLiteral(": загружен"));
        if (colon < 0)
            continue;
        ++reported;
        QFile f(line.left(colon));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QSqlQuery q;
        q.prepare(QStringLiteral("SELECT unittype FROM uploadedfiles WHERE hash = :hash"));
        q.bindValue(QStringLiteral(":hash"), downloadHash(f.readAll()));
        QVERIFY2(q.exec() && q.next() && q.value(0).toInt() != 0, qPrintable(line));
    }
    QVERIFY(reported >= 1 && reported < images.size());
    s->close();

    QProcess again;
    again.setWorkingDirectory(work);
    again.start(QStringLiteral(DROVANA_CLI_PATH), {QStringLiteral("import"), work});
    QVERIFY(again.waitForFinished(120000));
    QVERIFY2(again.exitCode() == 0, again.readAllStandardOutput().constData());
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QCOMPARE(factKeys(facts()), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), qint64(images.size()));
}

namespace {

// drovana-cli watch on a folder, its log read line by line.
class Watcher
{
public:
    Watcher(const QString &dir, const QStringList &options, const QString &workingDirectory = QString())
    {
        m_process.setWorkingDirectory(workingDirectory);
        m_process.start(QStringLiteral(DROVANA_CLI_PATH),
                        QStringList{QStringLiteral("watch"), dir, QStringLiteral("--interval"), QStringLiteral("0.4")} +
                            options);
    }
    ~Watcher()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until the log has a line containing `text` (beyond those seen
    // before); the line, or empty after `ms`.
    QString waitFor(const QString &text, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_log += QString::fromUtf8(m_process.readAllStandardOutput());
            const QStringList lines = m_log.split(QLatin1Char('\n'));
            for (qsizetype i = m_used; i + 1 < lines.size(); ++i) {
                if (lines[i].contains(text)) {
                    m_used = i + 1;
                    return lines[i];
                }
            }
            m_process.waitForReadyRead(100);
        }
        return QString();
    }
    // Stops the watch (SIGTERM); its exit code.
    int stop()
    {
        m_process.terminate();
        m_process.waitForFinished(20000);
        m_log += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString log() const { return m_log; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_log;
    qsizetype m_used = 0;
};

QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// The inbox of a remote-download service: a file written slowly is imported
// once complete (not refused half-written), a file renamed into the folder
// is imported, a broken one refused with its reason beside it, the same
// download again is moved as stored already, and a name taken in imported/
// gets "_2".
void tst_Import::watch_inbox()
{
    if (!QFile::exists(QStringLiteral(DROVANA_CLI_PATH)))
        QSKIP("drovana-cli is not built");
    const QString inbox = m_dir.filePath(QStringLiteral("inbox"));
    const QString db = m_dir.filePath(QStringLiteral("watch.sqlite"));
    QVERIFY(QDir().mkpath(inbox));
    const QByteArray card = ib::sampleDriverCard(5).image();
    const QByteArray vu = ib::sampleVuDownload(4).image();
    const QString month = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM"));
    Watcher watch(inbox, {QStringLiteral("--sqlite"), db});
    QVERIFY2(!watch.waitFor(QStringLiteral("наблюдение за папкой")).isEmpty(), qPrintable(watch.errors()));

    // Written in small pieces, more often than the interval: never taken half-way.
    {
        QFile slow(inbox + QStringLiteral("/slow.ddd"));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        for (qsizetype at = 0; at < vu.size(); at += vu.size() / 12 + 1) {
            slow.write(vu.mid(at, vu.size() / 12 + 1));
            slow.flush();
            QTest::qWait(150);
        }
    }
    QString line = watch.waitFor(QStringLiteral("slow.ddd"));
    QVERIFY2(line.contains(QStringLiteral("slow.ddd: загружен (бортовое устройство")), qPrintable(watch.log()));
    QVERIFY2(line.endsWith(QStringLiteral("→ imported/") + month + QStringLiteral("/slow.ddd")), qPrintable(line));

    // Written elsewhere and renamed in.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("card.part")), card));
    QVERIFY(QFile::rename(m_dir.filePath(QStringLiteral("card.part")), inbox + QStringLiteral("/card.DDD")));
    line = watch.waitFor(QStringLiteral("card.DDD"));
    QVERIFY2(line.contains(QStringLiteral("card.DDD: загружен (карта водителя")), qPrintable(watch.log()));

    // A broken file: refused, with the reason beside it.
    QVERIFY(writeFile(inbox + QStringLiteral("/broken.ddd"), card.left(card.size() / 2)));
    line = watch.waitFor(QStringLiteral("broken.ddd"));
    QVERIFY2(line.endsWith(QStringLiteral("→ refused/broken.ddd")), qPrintable(line));
    QFile reason(inbox + QStringLiteral("/refused/broken.ddd.txt"));
    QVERIFY(reason.open(QIODevice::ReadOnly));
    QVERIFY2(QString::fromUtf8(reason.readAll()).contains(QStringLiteral("неполный")), qPrintable(line));

    // The same download again, under a name imported/ holds already.
    QVERIFY(writeFile(inbox + QStringLiteral("/slow.ddd"), vu));
    line = watch.waitFor(QStringLiteral("slow.ddd"));
    QVERIFY2(line.contains(QStringLiteral("уже был загружен")) &&
                 line.endsWith(QStringLiteral("→ imported/") + month + QStringLiteral("/slow_2.ddd")),
             qPrintable(line));

    QCOMPARE(watch.stop(), 0);
    QCOMPARE(filesUnder(inbox), (QStringList{QStringLiteral("imported/") + month + QStringLiteral("/card.DDD"),
                                             QStringLiteral("imported/") + month + QStringLiteral("/slow.ddd"),
                                             QStringLiteral("imported/") + month + QStringLiteral("/slow_2.ddd"),
                                             "refused/broken.ddd", "refused/broken.ddd.txt"}));
    // One line per file, besides the start and the end.
    QCOMPARE(watch.log().count(QLatin1Char('\n')), 6);
    DbSettings::instance()->close();
    DbSettings::instance()->setSqlite(db);
    QVERIFY(DbSettings::instance()->connect());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 2);
}

void tst_Import::server_watchSurvivesRestart_data()
{
    serverEngines(33066, 35435);
}

// The database server goes away under a running watch and comes back: the
// files that arrive meanwhile stay in the folder and are imported once it
// answers again; none is lost or refused.
void tst_Import::server_watchSurvivesRestart()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    TestServer server(engine, m_dir.filePath(engine + QStringLiteral("-watch")), port);
    START_SERVER(server);
    const QString work = m_dir.filePath(engine + QStringLiteral("-watch-work"));
    const QString inbox = work + QStringLiteral("/inbox");
    QVERIFY(QDir().mkpath(inbox));
    {
        DbSettings settings(work + QStringLiteral("/options.ini"));
        server.configure(settings);
        settings.save();
    }
    Watcher watch(inbox, {}, work);
    QVERIFY(writeFile(inbox + QStringLiteral("/first.ddd"), ib::sampleDriverCard(6).image()));
    QVERIFY2(watch.waitFor(QStringLiteral("first.ddd")).contains(QStringLiteral("загружен")), qPrintable(watch.log()));

    QVERIFY2(server.crash(), "the server could not be killed");
    QVERIFY(writeFile(inbox + QStringLiteral("/during.ddd"), ib::sampleVuDownload(5).image()));
    QVERIFY2(!watch.waitFor(QStringLiteral("during.ddd")).isEmpty(), qPrintable(watch.log()));
    QVERIFY(!watch.waitFor(QStringLiteral("база данных недоступна")).isEmpty());
    QVERIFY(QFile::exists(inbox + QStringLiteral("/during.ddd")));
    QVERIFY2(server.resume(), "the server did not start again");
    QVERIFY2(!watch.waitFor(QStringLiteral("база данных снова доступна")).isEmpty(), qPrintable(watch.log()));
    const QString line = watch.waitFor(QStringLiteral("during.ddd"));
    QVERIFY2(line.contains(QStringLiteral("during.ddd: загружен (бортовое устройство")), qPrintable(watch.log()));
    QCOMPARE(watch.stop(), 0);
    QVERIFY(!QFile::exists(inbox + QStringLiteral("/during.ddd")));
    QVERIFY(!QDir(inbox + QStringLiteral("/refused")).exists());
    const QString errors = watch.errors();
    QVERIFY2(!errors.contains(QStringLiteral("QSql")) && !errors.contains(QStringLiteral("::")), qPrintable(errors));

    DbSettings *s = DbSettings::instance();
    s->close();
    server.configure(*s);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype <> 0")), 2);
}

QTEST_GUILESS_MAIN(tst_Import)

#include "tst_import.moc"

// ---- files prepared ahead ---------------------------------------------------------------

namespace {

// A list of files as users import them: Gen1 and Gen2 cards and vehicle
// units, a card whose driver a unit's events name before the card is known
// and one imported before them, a file that is no download, a truncated
// copy, an empty file, a missing path, the same bytes twice, two overlapping
// downloads of one unit and a unit without a registration (removed again).
QStringList pipelineFiles(const QString &dir)
{
    const OrderImages o = orderImages();
    const QByteArray card5 = ib::sampleDriverCard(5).image();
    ib::VuDownload noRegistration = emptyVu(QString());
    noRegistration.activities = {vuDay(day1, {}, {change(60, 2)})};
    const QList<std::pair<const char *, QByteArray>> images{
        {"card-a.ddd", o.cardA},
        {"real-vu.ddd", ib::realVuDownload(3).image()},
        {"vu-events.ddd", o.vu},
        {"junk.ddd", QByteArray("\x76\x06 not a download", 18)},
        {"truncated.ddd", card5.left(card5.size() - 1)},
        {"gen2-card.ddd", ib::realGen2DriverCard(false).image()},
        {"v2-card.ddd", testpki::signedGen2Card(ib::sampleGen2DriverCard(3, true))},
        {"v2-vu.ddd", testpki::signGen2VuImage(ib::realShapedGen2VuDownload(true, 5).image())},
        {"signed-card.ddd", testpki::signedGen1Card(ib::sampleDriverCard(2))},
        {"gen2-vu.ddd", ib::realShapedGen2VuDownload(false, 5).image()},
        {"real-vu-copy.ddd", ib::realVuDownload(3).image()},
        {"real-vu-later.ddd", ib::realVuDownload(4, QDate(2024, 3, 2)).image()},
        {"empty.ddd", QByteArray()},
        {"card-b.ddd", o.cardB},
        {"sample-vu.ddd", ib::sampleVuDownload(3).image()},
        {"card-200.ddd", ib::cardWith200VehicleSlots(150).image()},
        {"card-5.ddd", card5},
        {"no-registration.ddd", noRegistration.image()},
    };
    QDir().mkpath(dir);
    QStringList paths;
    for (const auto &[name, image] : images) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        if (!writeFile(path, image))
            qWarning() << "cannot write" << path;
        paths.append(path);
        if (paths.size() == 4)
            paths.append(QDir(dir).filePath(QStringLiteral("missing.ddd")));
    }
    return paths;
}

// Every row of every table (sqlite_sequence too) in key order; the times of
// import (uploaded, created) are left out.
QStringList allRows()
{
    QStringList rows;
    QSqlQuery tables(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    for (const QString &table : std::as_const(names)) {
        QSqlQuery q;
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table))) {
            rows.append(table + QStringLiteral(": ") + q.lastError().text());
            continue;
        }
        while (q.next()) {
            const QSqlRecord r = q.record();
            QString row = table;
            for (int i = 0; i < r.count(); ++i) {
                if (r.fieldName(i) == QLatin1String("uploaded") || r.fieldName(i) == QLatin1String("created"))
                    continue;
                const QVariant v = r.value(i);
                row +=
                    QLatin1Char('|') + r.fieldName(i) + QLatin1Char('=') +
                    (v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex()) : v.toString());
            }
            rows.append(row);
        }
    }
    return rows;
}

QString resultText(const QString &path, const ImportResult &r)
{
    return QStringLiteral("%1 status %2 file %3 kinds %4 unit %5 signature %6 %7: %8")
        .arg(QFileInfo(path).fileName())
        .arg(int(r.status))
        .arg(r.fileId)
        .arg(r.kinds)
        .arg(r.unitType)
        .arg(int(r.signatureStatus))
        .arg(r.signatureText, r.message);
}

// Delays of the workers: early files slow, so that later ones are ready first.
std::function<void(qsizetype)> slowFiles(QList<int> indexes, int ms)
{
    return [indexes, ms](qsizetype i) {
        if (indexes.contains(int(i)))
            QThread::msleep(ms);
    };
}

} // namespace

void tst_Import::pipeline_sameAsOneByOne_data()
{
    QTest::addColumn<int>("lookAhead");
    QTest::addColumn<QList<int>>("slow"); // files whose preparation waits

    QTest::newRow("default look-ahead, first files slow") << -1 << QList<int>{0, 1, 2};
    QTest::newRow("one ahead, every other file slow") << 1 << QList<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    QTest::newRow("whole list ahead, late files slow") << 30 << QList<int>{10, 14};
    QTest::newRow("whole list ahead, nothing slow") << 30 << QList<int>{};
}

// The files imported with the next ones prepared on workers (which finish out
// of order) leave the same rows in every table and give the same results in
// the same order as one file after another.
void tst_Import::pipeline_sameAsOneByOne()
{
    QFETCH(int, lookAhead);
    QFETCH(QList<int>, slow);
    trustTestRoots();
    const QStringList paths = pipelineFiles(m_dir.filePath(QStringLiteral("pipeline")));

    auto run = [&](const ImportPipelineOptions &options, QStringList *results) {
        return importDownloadFiles(
            paths,
            [&](qsizetype i, const ImportResult &r) {
                results->append(resultText(paths.at(i), r));
                return true;
            },
            options);
    };
    QStringList oneByOne;
    ImportPipelineOptions sequential;
    sequential.lookAhead = 0;
    QCOMPARE(run(sequential, &oneByOne), paths.size());
    const QStringList expectedRows = allRows();

    openSqlite(QStringLiteral("pipeline%1.sqlite").arg(++m_dbCount));
    QStringList ahead;
    ImportPipelineOptions parallel;
    parallel.lookAhead = lookAhead;
    parallel.beforePrepare = slowFiles(slow, 40);
    QCOMPARE(run(parallel, &ahead), paths.size());
    QCOMPARE(ahead, oneByOne);
    QCOMPARE(allRows(), expectedRows);

    // The list covers what it should: every kind of result, and facts of both generations.
    QStringList statuses;
    for (const QString &r : std::as_const(oneByOne))
        statuses << r.section(QLatin1Char(' '), 2, 2);
    for (const ImportResult::Status s : {ImportResult::Stored, ImportResult::AlreadyLoaded, ImportResult::NotDecoded,
                                         ImportResult::NotReadable, ImportResult::FileDeleted})
        QVERIFY2(statuses.contains(QString::number(int(s))), qPrintable(oneByOne.join(QLatin1Char('\n'))));
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = %1").arg(int(GnssPlace))) > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE signaturestatus = %1")
                        .arg(int(SignaturesVerified))),
             3);
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM events")) > 1000);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pendingdrivers")), 0);
}

void tst_Import::pipeline_stopStoresNothingAfter_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("at the first file") << 0;
    QTest::newRow("at the file that is no download") << 3;
    QTest::newRow("in the middle, files ahead prepared") << 9;
}

// When the caller stops (a bad file in the window, cancel), nothing after that
// file is stored, although the files after it were prepared already.
void tst_Import::pipeline_stopStoresNothingAfter()
{
    QFETCH(int, stopAt);
    const QStringList paths = pipelineFiles(m_dir.filePath(QStringLiteral("pipeline-stop")));
    ImportPipelineOptions sequential;
    sequential.lookAhead = 0;
    QCOMPARE(importDownloadFiles(paths.mid(0, stopAt + 1), {}, sequential), qsizetype(stopAt + 1));
    const QStringList expectedRows = allRows();

    openSqlite(QStringLiteral("pipeline%1.sqlite").arg(++m_dbCount));
    QList<qsizetype> reported;
    ImportPipelineOptions parallel;
    parallel.lookAhead = 30;
    const qsizetype n = importDownloadFiles(
        paths,
        [&](qsizetype i, const ImportResult &) {
            reported.append(i);
            return i < stopAt;
        },
        parallel);
    QCOMPARE(n, qsizetype(stopAt + 1));
    QCOMPARE(reported.size(), stopAt + 1);
    QCOMPARE(reported.last(), qsizetype(stopAt));
    QCOMPARE(allRows(), expectedRows);
}

// drovana-cli import of a folder (and of an empty one among the arguments)
// prints one line per file in name order and leaves the rows of an import
// one file after another.
void tst_Import::pipeline_cliFolderSameAsOneByOne()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("pipeline-cli"));
    pipelineFiles(dir);
    const QString empty = m_dir.filePath(QStringLiteral("pipeline-cli-empty"));
    QVERIFY(QDir().mkpath(empty));
    const QStringList files = downloadFilesInDirectory(dir);
    QVERIFY(files.size() > 10);

    ImportPipelineOptions sequential;
    sequential.lookAhead = 0;
    QCOMPARE(importDownloadFiles(files, {}, sequential), files.size());
    const QStringList expectedRows = allRows();

    const QString db = m_dir.filePath(QStringLiteral("pipeline-cli.sqlite"));
    openSqlite(QStringLiteral("pipeline-cli.sqlite"));
    DbSettings::instance()->close();
    QProcess p;
    p.start(cli, {QStringLiteral("import"), QStringLiteral("--sqlite"), db, empty, dir});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 1); // the broken files
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(files.at(i) + QStringLiteral(": ")), qPrintable(lines.at(i)));
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith(empty + QStringLiteral(": нет файлов выгрузки")));

    DbSettings *s = DbSettings::instance();
    s->setSqlite(db);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    QCOMPARE(allRows(), expectedRows);
}

// ---- what each file records of itself --------------------------------------------------

namespace {

struct StoredFacts
{
    QVariant downloadtime;
    QVariant cardexpiry;
};

StoredFacts storedFacts(int fileId)
{
    StoredFacts f;
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT downloadtime, cardexpiry FROM uploadedfiles WHERE file_id = :id"));
    q.bindValue(QStringLiteral(":id"), fileId);
    if (q.exec() && q.next()) {
        f.downloadtime = q.value(0);
        f.cardexpiry = q.value(1);
    }
    return f;
}

// A routine download: the unit's last data are of 29.08.2022, it was
// downloaded on 07.09.2022 at 10:15, and the download before was on 01.06.2022.
ib::VuDownload routineVuDownload()
{
    ib::VuDownload vu = emptyVu(QStringLiteral("A 123 BC 77"));
    vu.activities = {vuDay(QDate(2022, 8, 28), {}, {change(0, 0, 0, 0, false)}),
                     vuDay(QDate(2022, 8, 29), {}, {change(0, 0, 0, 0, false)})};
    vu.overview.currentDateTime = ib::timeReal(2022, 9, 7, 10, 15);
    vu.overview.downloadingTime = ib::timeReal(2022, 6, 1, 9, 0);
    ib::VuTechnicalData tech;
    ib::VuCalibrationRecord periodic = ib::calibrationWithoutNewTime(ib::timeReal(2021, 3, 4, 10), 0, 90);
    periodic.calibrationPurpose = 4;
    periodic.nextCalibrationDate = ib::timeReal(2023, 3, 4);
    // A later time adjustment without calibration is no inspection.
    ib::VuCalibrationRecord adjustment = ib::calibrationWithoutNewTime(ib::timeReal(2022, 1, 10, 8), 0, 90);
    adjustment.calibrationPurpose = 6;
    adjustment.nextCalibrationDate = ib::timeReal(2030, 1, 1);
    tech.vuCalibrations = {periodic, adjustment};
    vu.technicalData = tech;
    return vu;
}

} // namespace

void tst_Import::stored_downloadTimes_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<qint64>("downloadtime"); // -1 not recorded
    QTest::addColumn<qint64>("cardexpiry");   // -1 not a card

    // A vehicle unit's download time is its currentDateTime; downloadingTime is the download before.
    QTest::newRow("vehicle unit") << routineVuDownload().image() << qint64(ib::timeReal(2022, 9, 7, 10, 15))
                                  << qint64(-1);
    ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 3, QDate(2025, 3, 29));
    v2.currentDateTime = ib::timeReal(2025, 3, 29, 16, 40);
    v2.downloadingTime = ib::timeReal(2025, 1, 2, 8, 0);
    QTest::newRow("version 2 vehicle unit") << v2.image() << qint64(ib::timeReal(2025, 3, 29, 16, 40)) << qint64(-1);

    ib::DriverCard card = ib::sampleDriverCard(3);
    card.lastCardDownload = ib::timeReal(2024, 3, 3, 18, 5);
    card.identification.cardExpiryDate = ib::timeReal(2028, 6, 30);
    QTest::newRow("driver card") << card.image() << qint64(ib::timeReal(2024, 3, 3, 18, 5))
                                 << qint64(ib::timeReal(2028, 6, 30));
    card.lastCardDownload = 0;
    QTest::newRow("card without a recorded download")
        << card.image() << qint64(-1) << qint64(ib::timeReal(2028, 6, 30));
    // A second-generation card: the later download of its two applications.
    ib::Gen2DriverCard gen2 = ib::sampleGen2DriverCard(3);
    gen2.gen1.lastCardDownload = ib::timeReal(2024, 2, 1, 10);
    gen2.lastCardDownload = ib::timeReal(2024, 3, 3, 18, 5);
    QTest::newRow("second-generation card")
        << gen2.image() << qint64(ib::timeReal(2024, 3, 3, 18, 5)) << qint64(gen2.identification.cardExpiryDate);
    gen2.gen1.lastCardDownload = ib::timeReal(2024, 3, 4, 7);
    QTest::newRow("second-generation card, first application later")
        << gen2.image() << qint64(ib::timeReal(2024, 3, 4, 7)) << qint64(gen2.identification.cardExpiryDate);
}

void tst_Import::stored_downloadTimes()
{
    QFETCH(QByteArray, image);
    QFETCH(qint64, downloadtime);
    QFETCH(qint64, cardexpiry);
    const ImportResult r = import(image);
    QCOMPARE(r.status, ImportResult::Stored);
    const StoredFacts f = storedFacts(r.fileId);
    QCOMPARE(f.downloadtime.toLongLong(), downloadtime);
    QCOMPARE(f.cardexpiry.toLongLong(), cardexpiry);
    if (r.unitType == 1) {
        const int human = int(scalar(QStringLiteral("SELECT human_id FROM humans")));
        QCOMPARE(cardExpiryDate(human), QDateTime::fromSecsSinceEpoch(cardexpiry, Qt::UTC).date());
    }
}

// The Сводка's and `due`'s last download is the day of the download, not the
// end of its data; the next calibration is the periodic inspection's.
void tst_Import::stored_cliDueShowsDownloadDay()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("due"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeFile(dir + QStringLiteral("/unit.ddd"), routineVuDownload().image()));
    const QString db = dir + QStringLiteral("/tacho.db");
    QProcess p;
    p.start(cli, {QStringLiteral("import"), QStringLiteral("--sqlite"), db, dir + QStringLiteral("/unit.ddd")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    p.start(cli, {QStringLiteral("due"), QStringLiteral("--json"), QStringLiteral("--today"),
                  QStringLiteral("10.09.2022"), QStringLiteral("--sqlite"), db});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.contains("\"lastDownload\": \"07.09.2022 10:15:00\""), out.constData());
    p.start(cli, {QStringLiteral("due"), QStringLiteral("--today"), QStringLiteral("10.09.2022"),
                  QStringLiteral("--sqlite"), db});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Downloaded, due 90 days after the download, 87 days left, data up to 29.08.2022.
    QVERIFY2(text.contains(QRegularExpression(
                 QStringLiteral("A 123 BC 77 +07\\.09\\.2022 +06\\.12\\.2022 +87 дн\\. +29\\.08\\.2022"))),
             qPrintable(text));

    DbSettings *s = DbSettings::instance();
    s->close();
    s->setSqlite(db);
    QVERIFY2(s->connect(), qPrintable(s->lastErrorText()));
    const int unit = int(scalar(QStringLiteral("SELECT unit_id FROM units")));
    QCOMPARE(nextCalibrationDue(unit), QDate(2023, 3, 4));
}

// A database of the version before: its files get their download time, card
// expiry and calibration details at the start-up upgrade, once; no
// calibration is doubled, also where a newer import stored it again.
void tst_Import::stored_upgradeCompletesOldFiles()
{
    ib::DriverCard card = ib::sampleDriverCard(3);
    card.lastCardDownload = ib::timeReal(2024, 3, 3, 18, 5);
    ib::VuDownload older = routineVuDownload();
    ib::VuDownload newer = routineVuDownload();
    newer.activities.append(vuDay(QDate(2022, 8, 30), {}, {change(0, 0, 0, 0, false)}));
    newer.overview.currentDateTime = ib::timeReal(2022, 9, 8, 9, 0);
    const int cardFile = import(card.image()).fileId;
    const int olderFile = import(older.image()).fileId;
    QVERIFY(cardFile > 0 && olderFile > 0);
    const int unit = int(scalar(QStringLiteral("SELECT unit_id FROM units")));

    // The earlier version: no columns, calibrations with the speed alone.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("UPDATE events SET event_data = '90' WHERE event_type = 10")));
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE uploadedfiles DROP COLUMN downloadtime")));
    QVERIFY(q.exec(QStringLiteral("ALTER TABLE uploadedfiles DROP COLUMN cardexpiry")));
    // Without purposes the newest calibration counts, two years on.
    QCOMPARE(nextCalibrationDue(unit), QDate(2024, 1, 10));
    // A newer version's import before the upgrade read the files (drovana-cli import opens the
    // database with the schema upgrade alone): the same calibrations in the current form.
    QVERIFY(upgradeSchema().ok);
    const int newerFile = import(newer.image()).fileId;
    QVERIFY(newerFile > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE downloadtime IS NULL")), 2);

    const UpgradeResult r = upgradeDatabase();
    QCOMPARE(r.filesCompleted, 2);
    QCOMPARE(storedFacts(cardFile).downloadtime.toLongLong(), qint64(ib::timeReal(2024, 3, 3, 18, 5)));
    QCOMPARE(storedFacts(cardFile).cardexpiry.toLongLong(), qint64(card.identification.cardExpiryDate));
    QCOMPARE(storedFacts(olderFile).downloadtime.toLongLong(), qint64(ib::timeReal(2022, 9, 7, 10, 15)));
    QCOMPARE(storedFacts(olderFile).cardexpiry.toLongLong(), qint64(-1));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 10")), 2);
    QCOMPARE(nextCalibrationDue(unit), QDate(2023, 3, 4));
    // Every row as a fresh import makes it, the newer download's day added.
    const QStringList now = factKeys(facts());
    QCOMPARE(upgradeDatabase().filesCompleted, 0);
    openSqlite(QStringLiteral("fresh%1.sqlite").arg(++m_dbCount));
    for (const QByteArray &image : {card.image(), older.image(), newer.image()})
        QCOMPARE(import(image).status, ImportResult::Stored);
    QCOMPARE(now, factKeys(facts()));
}

void tst_Import::vu_oneDailyOdometerPerDay_data()
{
    QTest::addColumn<QList<int>>("order");     // of the downloads below
    QTest::addColumn<QStringList>("expected"); // "dd.MM odometer" of the type 6 rows
    // 0: made on 07.09 at 11:04, holds 06.09 and 07.09 up to then (odometer 1200);
    // 1: made on 07.09 at 15:30 (1300 by then); 2: made on 08.09 at 09:00, holds 07.09 whole (1350).
    const QStringList whole{"06.09 1000", "07.09 1350", "08.09 1400"};
    QTest::newRow("routine, then the next day's") << QList<int>{0, 2} << whole;
    QTest::newRow("the next day's first") << QList<int>{2, 0} << whole;
    QTest::newRow("three downloads") << QList<int>{1, 2, 0} << whole;
    QTest::newRow("three downloads, whole day in between") << QList<int>{0, 2, 1} << whole;
    // Made during the day both: the later one's reading.
    QTest::newRow("two of the same day") << QList<int>{0, 1} << QStringList{"06.09 1000", "07.09 1300"};
    QTest::newRow("two of the same day, later first") << QList<int>{1, 0} << QStringList{"06.09 1000", "07.09 1300"};
}

// Overlapping routine downloads of one unit: one end-of-day odometer per day,
// the one of the download that holds the whole day, whatever the order.
void tst_Import::vu_oneDailyOdometerPerDay()
{
    QFETCH(QList<int>, order);
    QFETCH(QStringList, expected);
    for (const int which : order)
        QCOMPARE(import(dailyOdometerDownload(which)).status, ImportResult::Stored);
    QStringList rows;
    for (const Fact &f : factsOfType(VuDailyRecord))
        rows << QDateTime::fromSecsSinceEpoch(f.time, Qt::UTC).toString(QStringLiteral("dd.MM")) + ' ' +
                    QString::fromLatin1(f.data);
    QCOMPARE(rows, expected);
}

// One vehicle written three ways by its downloads ("AB 1234" by its unit,
// "AB1234" on a driver's card, "АВ-1234" in Cyrillic by a later unit
// download): one vehicle, named as first recorded, with every download.
void tst_Import::stored_oneVehicleOfOneForm()
{
    ib::VuDownload first = routineVuDownload();
    first.overview.vehicleRegistrationIdentification = reg(QStringLiteral("AB 1234"));
    ib::DriverCard card = ib::sampleDriverCard(2);
    for (ib::CardVehicleRecord &v : card.vehicles.records)
        v.vehicleRegistration = reg(QStringLiteral("AB1234"));
    ib::VuDownload later = routineVuDownload();
    later.overview.vehicleRegistrationIdentification.vehicleRegistrationNumber = ib::Text(QStringLiteral("АВ-1234"), 5);
    later.overview.currentDateTime = ib::timeReal(2022, 9, 9, 8, 0);
    later.activities.append(vuDay(QDate(2022, 8, 30), {}, {change(0, 0, 0, 0, false)}));
    for (const QByteArray &image : {first.image(), card.image(), later.image()})
        QCOMPARE(import(image).status, ImportResult::Stored);
    // (The card's events name vehicles of their own.)
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM units WHERE name LIKE '%1234'")), 1);
    const int unit = int(scalar(QStringLiteral("SELECT unit_id FROM units WHERE name LIKE '%1234'")));
    QCOMPARE(unitName(unit), QStringLiteral("AB 1234"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 2 AND unitname = 'AB 1234'")),
             2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_type = 102 AND unit_id = ") +
                    QString::number(unit)),
             qint64(card.vehicles.records.size()));
    // The newest download counts for the vehicle, whichever way it wrote the registration.
    QCOMPARE(newestDownloadTimes(2).value(QStringLiteral("AB 1234")), qint64(ib::timeReal(2022, 9, 9, 8, 0)));
}

// drovana-cli import of a folder: a name that is no UTF-8 imports (in the
// folder and named directly); every entry that cannot be read is named with
// its reason; both, and a folder without downloads, make the exit status 1.
void tst_Import::cli_folderNamesAndSkippedEntries()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    const QString dir = m_dir.filePath(QStringLiteral("raw-names"));
    QVERIFY(QDir().mkpath(dir));
    const QByteArray rawDir = QFile::encodeName(dir);
    // "Иванов.ddd" in Windows-1251, as download tools on Windows name files.
    const QByteArray cp1251 = "\xc8\xe2\xe0\xed\xee\xe2.ddd";
    {
        const QByteArray image = ib::sampleDriverCard(3).image();
        FILE *f = std::fopen((rawDir + '/' + cp1251).constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(image.constData(), 1, size_t(image.size()), f), size_t(image.size()));
        std::fclose(f);
    }
    QVERIFY(writeFile(dir + QStringLiteral("/b.ddd"), ib::sampleVuDownload(2).image()));
    QVERIFY(QFile::link(dir + QStringLiteral("/missing.ddd"), dir + QStringLiteral("/gone.ddd")));
    QVERIFY(QFile::link(dir + QStringLiteral("/loop.ddd"), dir + QStringLiteral("/loop.ddd")));
    QCOMPARE(::mkfifo((rawDir + "/pipe.ddd").constData(), 0600), 0);
    const bool root = ::geteuid() == 0; // reads every file
    if (!root) {
        QVERIFY(writeFile(dir + QStringLiteral("/secret.ddd"), ib::sampleDriverCard(2).image()));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/secret.ddd"), QFileDevice::WriteOwner));
    }

    auto run = [&](const QStringList &args, QString *out, QString *err) {
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), args);
        if (!p.waitForFinished(60000))
            return -100;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -101;
    };
    QString out, err;
    const QString db = m_dir.filePath(QStringLiteral("raw-names.sqlite"));
    QCOMPARE(run({QStringLiteral("-c"), QStringLiteral("exec \"$0\" import --sqlite \"$1\" \"$2\""), cli, db, dir},
                 &out, &err),
             1);
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{
                 dir + QStringLiteral("/b.ddd: загружен (бортовое устройство, file_id 1)"),
                 dir + QStringLiteral("/\\xc8\\xe2\\xe0\\xed\\xee\\xe2.ddd: загружен (карта водителя, file_id 2)")}));
    QStringList skipped{dir + QStringLiteral("/gone.ddd: пропущен: символическая ссылка на несуществующий файл"),
                        dir + QStringLiteral("/loop.ddd: пропущен: петля символических ссылок"),
                        dir + QStringLiteral("/pipe.ddd: пропущен: не обычный файл (устройство, канал или сокет)")};
    if (!root)
        skipped << dir + QStringLiteral("/secret.ddd: пропущен: нет прав на чтение");
    QCOMPARE(err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), skipped);

    // Named directly, by the bytes of its name.
    const QString db2 = m_dir.filePath(QStringLiteral("raw-names2.sqlite"));
    QCOMPARE(
        run({QStringLiteral("-c"),
             QStringLiteral(
                 "exec \"$0\" import --sqlite \"$1\" \"$(printf '%s/\\310\\342\\340\\355\\356\\342.ddd' \"$2\")\""),
             cli, db2, dir},
            &out, &err),
        0);
    QCOMPARE(out, dir + QStringLiteral("/\\xc8\\xe2\\xe0\\xed\\xee\\xe2.ddd: загружен (карта водителя, file_id 1)\n"));

    // A folder without downloads fails too.
    const QString empty = m_dir.filePath(QStringLiteral("raw-names-empty"));
    QVERIFY(QDir().mkpath(empty));
    QCOMPARE(run({QStringLiteral("-c"), QStringLiteral("exec \"$0\" import --sqlite \"$1\" \"$2\""), cli, db2, empty},
                 &out, &err),
             1);
    QCOMPARE(err, empty + QStringLiteral(": нет файлов выгрузки (.ddd, .tgd, .esm, .c1b, .v1b, .m1b)\n"));
}

// drovana-cli upgrade of a database of the earlier version, killed (kill -9)
// at random moments: the tables are either still the old ones with their old
// rows, or converted without them; the next upgrade then gives every fact
// once, as a fresh import does.
void tst_Import::upgrade_killedConversion()
{
    const QString cli = QStringLiteral(DROVANA_CLI_PATH);
    if (!QFile::exists(cli))
        QSKIP("drovana-cli is not built");
    QList<QByteArray> images;
    for (int i = 0; i < 3; ++i) {
        ib::VuDownload vu = ib::realVuDownload(8, day1.addDays(7 * i));
        vu.overview.vehicleRegistrationIdentification = reg(QStringLiteral("K %1").arg(i));
        images.append(vu.image());
        ib::DriverCard card = ib::sampleDriverCard(28);
        card.identification.cardNumber = QByteArray("D00000000000") + QByteArray::number(1000 + i);
        images.append(card.image());
    }
    const QStringList expected = referenceFacts(images);

    // The tables of the earlier version with their own rows.
    DbSettings *s = DbSettings::instance();
    s->close();
    const QString original = m_dir.filePath(QStringLiteral("old-killed.sqlite"));
    s->setSqlite(original);
    QVERIFY(s->connect());
    QVERIFY(createEarlierVersionTables("D000000000001000"));
    for (const QByteArray &image : std::as_const(images))
        QVERIFY(insertRawFile(image));
    s->close();
    const QString db = m_dir.filePath(QStringLiteral("killed-upgrade.sqlite"));
    const QStringList args{QStringLiteral("upgrade"), QStringLiteral("--sqlite"), db};
    auto fresh = [&] {
        QFile::remove(db);
        return QFile::copy(original, db);
    };

    QElapsedTimer timer;
    {
        QVERIFY(fresh());
        QProcess p;
        timer.start();
        p.start(cli, args);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
    }
    const qint64 duration = qMax<qint64>(timer.elapsed(), 50);

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int killed = 0;
    int beforeConversion = 0;
    for (int run = 0; run < 12; ++run) {
        const QString context = QStringLiteral("seed %1, run %2").arg(seed).arg(run);
        QVERIFY(fresh());
        QProcess p;
        p.start(cli, args);
        QVERIFY(p.waitForStarted());
        // Half of the kills early, where the conversion runs.
        const qint64 wait = run % 2 ? random.bounded(duration) : random.bounded(qMin<qint64>(duration, 40));
        if (!p.waitForFinished(int(wait))) {
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            ++killed;
        }
        s->setSqlite(db);
        QVERIFY(s->connect());
        const bool converted =
            QSqlDatabase::database().record(QStringLiteral("uploadedfiles")).contains(QStringLiteral("unittype"));
        const qint64 stale = scalar(QStringLiteral("SELECT COUNT(*) FROM events WHERE event_caption = 'stale'")) +
                             scalar(QStringLiteral("SELECT COUNT(*) FROM units WHERE name = 'OLD 1'"));
        QVERIFY2(stale == (converted ? 0 : 2), qPrintable(context));
        beforeConversion += !converted;
        s->close();

        QProcess again;
        again.start(cli, args);
        QVERIFY(again.waitForFinished(120000));
        QVERIFY2(again.exitCode() == 0, qPrintable(context + QString::fromUtf8(again.readAllStandardError())));
        QVERIFY(s->connect());
        QVERIFY2(factKeys(facts()) == expected, qPrintable(context));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 0")), 0);
        s->close();
    }
    qInfo("%d of 12 runs killed, %d before the conversion ended (seed %u)", killed, beforeConversion, seed);
}
