// The driving and rest check on the events table: activity rows to
// intervals, the driver's rows read back, the report "Нарушения режима
// труда и отдыха", its JSON and the calendar days, and drovana-cli check.

#include "clirun.h"
#include "compliancereport.h"
#include "dbsettings.h"
#include "driverrules.h"

#include "eventstore.h"
#include "imagebuilder.h"
#include "testrows.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using testrows::addHuman;

namespace {
// A row of the driver without a vehicle.
void addEvent(int human, qint64 time, int type, const QByteArray &data)
{
    testrows::addEvent(human, -1, time, type, data);
}
} // namespace

using namespace compliance;
namespace ib = imagebuilder;

namespace {

// Monday 2024-01-08.
const QDate day0(2024, 1, 8);

qint64 utc(const QDate &day, const QString &hm)
{
    return QDateTime(day, QTime::fromString(hm, QStringLiteral("hh:mm")), QTimeZone::utc()).toSecsSinceEpoch();
}

CliRun runCli(const QStringList &args, const QString &workingDirectory = QString())
{
    return runProgram(QStringLiteral(DROVANA_CLI_PATH), args, workingDirectory);
}

QString intervalsText(const std::vector<ActivityInterval> &v, qint64 base)
{
    QStringList out;
    for (const ActivityInterval &i : v) {
        out << QStringLiteral("%1-%2 %3%4%5")
                   .arg((i.start - base) / 60)
                   .arg((i.end - base) / 60)
                   .arg(int(i.activity))
                   .arg(i.crew ? QStringLiteral("c") : QString())
                   .arg(i.coDriver ? QStringLiteral("s") : QString());
    }
    return out.join(QLatin1Char(','));
}

// The infringements of one regulation ("561/2006", "AETR", "2002/15/EC").
QJsonArray ofRegulation(const QJsonArray &all, const char *regulation)
{
    QJsonArray out;
    for (const QJsonValue &v : all) {
        if (v.toObject().value(QStringLiteral("regulation")).toString() == QLatin1String(regulation))
            out.append(v);
    }
    return out;
}

} // namespace

class tst_ReportsCompliance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void intervals_data();
    void intervals();
    void driverRows();
    void report();
    void reportNeedsDriverAndData();
    void json();
    void calendarDays();

    void cliCheck();
    void cliAll();
    void cliImportedCard();
    void cliFailures_data();
    void cliFailures();
    void cliHelpListsOptions();
    void cliWorkingTimeLimits_data();
    void cliWorkingTimeLimits();
    void cliRulesAndConditional();

private:
    // Activity spells (event type, minutes) from `start`, as a card records
    // them: a change at each spell's start and at each midnight it runs over.
    void addSpells(int human, qint64 start, const QList<QPair<int, int>> &spells);
    // check --json of the driver; the infringements.
    QJsonObject checkJson(const QString &card, const QDate &from, const QDate &to, const QStringList &extra);
    void addActivity(int human, qint64 time, int type, int crew = 0, int inserted = 1, int slot = 0);
    // A duty from 06:00 of `day` with `driving` minutes in one stretch, then
    // rest; the card's day starts with rest at 00:00.
    void addDay(int human, const QDate &day, int driving);

    QTemporaryDir m_dir;
    QString m_path;
    int m_driver = -1;
    int m_other = -1;
};

void tst_ReportsCompliance::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("compliance.db"));
    // The connection of the program (its write lock, for the driver's rules).
    DbSettings *settings = DbSettings::instance();
    settings->setSqlite(m_path);
    QVERIFY2(settings->connect(), qPrintable(settings->lastErrorText()));
    QSqlDatabase db = settings->database();
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

void tst_ReportsCompliance::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles", "driverrules"})
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    m_driver = addHuman(QStringLiteral("Иванов <b>Иван</b>"), QStringLiteral("RUD0000000000001"));
    m_other = addHuman(QStringLiteral("Петров Пётр"), QStringLiteral("RUD0000000000002"));
}

void tst_ReportsCompliance::addActivity(int human, qint64 time, int type, int crew, int inserted, int slot)
{
    addEvent(human, time, type, eventDataText({crew, inserted, slot}));
}

void tst_ReportsCompliance::addDay(int human, const QDate &day, int driving)
{
    addActivity(human, utc(day, QStringLiteral("00:00")), ActivityRest);
    addActivity(human, utc(day, QStringLiteral("06:00")), ActivityDriving);
    addActivity(human, utc(day, QStringLiteral("06:00")) + driving * 60, ActivityRest);
}

// Each row lasts until the next one but not past midnight UTC; without the
// card, "unknown" unless entered by hand (crew bit set: driving status
// known, Annex 1B, Appendix 1).
void tst_ReportsCompliance::intervals_data()
{
    QTest::addColumn<QStringList>("rows"); // "minute type crew inserted slot"
    QTest::addColumn<QString>("expected"); // "from-to activity[c][s]" in minutes

    QTest::newRow("until the next row") << QStringList{"0 2 0 1 0", "360 5 0 1 0", "900 2 0 1 0"}
                                        << "0-360 0,360-900 3,900-1440 0";
    QTest::newRow("last row ends at midnight") << QStringList{"1380 5 0 1 0"} << "1380-1440 3";
    QTest::newRow("a day without rows is unknown")
        << QStringList{"1200 2 0 1 0", "2880 4 0 1 0"} << "1200-1440 0,2880-4320 2";
    // Unknown time is left out: the check counts time between intervals as
    // unknown. A change with the card not inserted and the status "known" is
    // an entry by hand and counts as its activity.
    QTest::newRow("card withdrawn: unknown") << QStringList{"0 2 0 0 0", "60 4 1 0 0"} << "60-1440 2";
    QTest::newRow("entered by hand") << QStringList{"0 2 1 0 0", "60 5 1 0 1", "120 4 0 1 0"}
                                     << "0-60 0,60-120 3,120-1440 2";
    QTest::newRow("record order within a minute")
        << QStringList{"0 2 0 1 0", "60 5 0 1 0 1", "60 2 0 1 0 0"} << "0-60 0,60-1440 3";
    QTest::newRow("crew and co-driver slot") << QStringList{"0 5 1 1 0", "60 3 1 1 1"} << "0-60 3c,60-1440 1cs";
    QTest::newRow("same minute: the last counts")
        << QStringList{"0 2 0 1 0", "60 5 0 1 0", "60 4 0 1 0"} << "0-60 0,60-1440 2";
}

void tst_ReportsCompliance::intervals()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    const qint64 base = utc(day0, QStringLiteral("00:00"));
    QList<ActivityRow> list;
    for (const QString &r : rows) {
        const QStringList p = r.split(QLatin1Char(' '));
        list.append({base + p[0].toLongLong() * 60, p[1].toInt(), p.mid(2).join(QLatin1Char(' ')).toLatin1()});
    }
    QCOMPARE(intervalsText(activityIntervals(list), base), expected);
}

// The driver's own rows only; specific conditions and border crossings go
// to the check.
void tst_ReportsCompliance::driverRows()
{
    addDay(m_driver, day0, 11 * 60);
    addDay(m_other, day0, 12 * 60);
    addEvent(m_driver, utc(day0, QStringLiteral("08:00")), SpecificCondition, "1");
    addEvent(m_driver, utc(day0, QStringLiteral("09:00")), SpecificCondition, "2");
    const qint64 from = utc(day0, QStringLiteral("00:00"));
    DriverComplianceData d = loadDriverCompliance(m_driver, from, from + 86400);
    QCOMPARE(d.intervals.size(), size_t(3));
    QCOMPARE(d.conditions.size(), size_t(2));
    QCOMPARE(d.conditions[0].type, int(OutOfScopeBegin));
    QVERIFY(!d.options.borderDataAvailable);

    // 11 h of driving, 1 h of it out of scope: 10 h, the first extension.
    CheckResult r = checkDriver(m_driver, day0, day0);
    QCOMPARE(r.days.size(), size_t(1));
    QCOMPARE(r.days[0].driving, qint64(10 * 3600));
    QVERIFY(r.infringements.empty() || r.infringements[0].rule != "daily_driving");

    addEvent(m_driver, utc(day0, QStringLiteral("10:00")), BorderCrossing, "1 2 0 0 0 0");
    d = loadDriverCompliance(m_driver, from, from + 86400);
    QVERIFY(d.options.borderDataAvailable);
    QCOMPARE(d.options.borderCrossings.size(), size_t(1));

    r = checkDriver(m_other, day0, day0);
    QCOMPARE(r.days[0].driving, qint64(12 * 3600));
}

void tst_ReportsCompliance::report()
{
    addDay(m_driver, day0, 12 * 60); // 12 h without a break: daily driving VSI, break VSI
    addDay(m_driver, day0.addDays(1), 4 * 60);
    ReportSelection s;
    s.kind = ReportSelection::Driver;
    s.id = m_driver;
    s.selectedDay = day0;
    s.displayText = browserEntryText(s.kind, s.id);
    s.from = day0;
    s.to = day0.addDays(1);
    const QString body = complianceReport(s);
    QVERIFY(body.startsWith(QStringLiteral("<h1>Нарушения режима труда и отдыха: Иванов &lt;b&gt;Иван&lt;/b&gt; "
                                           "(RUD0000000000001) с 08.01.2024 по 09.01.2024</h1>")));
    QVERIFY(!body.contains(QStringLiteral("<b>Иван")));
    QVERIFY(body.contains(QStringLiteral("<h3>Очень серьёзные нарушения (VSI): 2</h3>")));
    QVERIFY(!body.contains(QStringLiteral("(MSI)")));
    QVERIFY(body.contains(QStringLiteral("<td>08.01.2024 16:00</td><td>08.01.2024 06:00 – 08.01.2024 18:00</td>"
                                         "<td>Ежедневное время вождения (продлённый до 10 ч день)</td>"
                                         "<td>ст. 6(1)</td><td>12:00</td><td>10:00</td>")));
    QVERIFY(body.contains(QStringLiteral("Перерыв</td><td>ст. 7</td><td>12:00</td><td>4:30</td>")));
    QVERIFY(body.contains(QStringLiteral("<h2>Смены</h2>")));
    QVERIFY(body.contains(QStringLiteral("<h2>Недели</h2>")));
    QVERIFY(body.contains(QStringLiteral("<td>08.01.2024 – 14.01.2024</td><td>16:00</td>")));
    QCOMPARE(reportBody(ReportType::Compliance, s), body);
    QCOMPARE(suggestedReportFileName(ReportType::Compliance, QStringLiteral("a/b"), day0, day0),
             QStringLiteral("Нарушения_a_b_08.01.2024.html"));
}

void tst_ReportsCompliance::reportNeedsDriverAndData()
{
    ReportSelection s;
    s.kind = ReportSelection::Driver;
    s.id = m_driver;
    s.selectedDay = day0;
    s.from = day0;
    s.to = day0;
    QVERIFY(complianceReport(s).isEmpty()); // no rows
    addDay(m_driver, day0, 4 * 60);
    QVERIFY(complianceReport(s).contains(QStringLiteral("<h2>Нарушений не обнаружено</h2>")));
    ReportSelection vehicle = s;
    vehicle.kind = ReportSelection::Vehicle;
    QVERIFY(complianceReport(vehicle).isEmpty());
    ReportSelection reversed = s.withPeriod(day0.addDays(1), day0);
    QVERIFY(complianceReport(reversed).isEmpty());
    ReportSelection noDay = s;
    noDay.selectedDay = QDate();
    QVERIFY(complianceReport(noDay).isEmpty());
}

void tst_ReportsCompliance::json()
{
    addDay(m_driver, day0, 12 * 60);
    const CheckResult r = checkDriver(m_driver, day0, day0);
    const QJsonObject o = complianceJson(QStringLiteral("RUD0000000000001"), day0, day0, r);
    for (const char *key : {"driver", "from", "to", "days", "weeks", "infringements"})
        QVERIFY2(o.contains(QLatin1String(key)), key);
    const QJsonArray all = o.value(QStringLiteral("infringements")).toArray();
    const QJsonArray inf = ofRegulation(all, "561/2006");
    QCOMPARE(inf.size(), 2);
    // 12 h of driving without a break is also more than 6 h of work without
    // one (2002/15/EC, Art. 5(1)); no severity class. The breaks of the whole
    // duty are not judged while the data end in it.
    const QJsonArray wtd = ofRegulation(all, "2002/15/EC");
    QCOMPARE(wtd.size(), 1);
    for (const QJsonValue &v : wtd) {
        QCOMPARE(v.toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("wtd_break"));
        QVERIFY(v.toObject().value(QStringLiteral("severity")).isNull());
        QCOMPARE(v.toObject().value(QStringLiteral("conditional")).toBool(), false);
    }
    QCOMPARE(o.value(QStringLiteral("rules")).toString(), QStringLiteral("eu"));
    const QJsonObject first = inf.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("rule")).toString(), QStringLiteral("break"));
    QCOMPARE(first.value(QStringLiteral("article")).toString(), QStringLiteral("7"));
    QCOMPARE(first.value(QStringLiteral("start")).toString(), QStringLiteral("2024-01-08T06:00:00Z"));
    QCOMPARE(first.value(QStringLiteral("end")).toString(), QStringLiteral("2024-01-08T18:00:00Z"));
    QCOMPARE(first.value(QStringLiteral("value")).toInt(), 720);
    QCOMPARE(first.value(QStringLiteral("limit")).toInt(), 270);
    QCOMPARE(first.value(QStringLiteral("severity")).toString(), QStringLiteral("VSI"));
    const QJsonObject day = o.value(QStringLiteral("days")).toArray().at(0).toObject();
    QCOMPARE(day.value(QStringLiteral("driving")).toInt(), 720);
    // The data end at midnight, six hours into the rest: not yet judged.
    QCOMPARE(day.value(QStringLiteral("rest_kind")).toString(), QStringLiteral("open"));
    QCOMPARE(o.value(QStringLiteral("unknown_minutes")).toInt(), 0);
}

void tst_ReportsCompliance::calendarDays()
{
    addDay(m_driver, day0, 4 * 60);
    addDay(m_driver, day0.addDays(1), 5 * 60); // break infringement on the 9th
    addDay(m_driver, day0.addDays(2), 4 * 60);
    const QSet<QDate> days = infringementDays(m_driver, day0.addDays(-3), day0.addDays(30));
    QCOMPARE(days, QSet<QDate>{day0.addDays(1)});
    QVERIFY(infringementDays(m_driver, day0.addDays(2), day0.addDays(30)).isEmpty());
}

void tst_ReportsCompliance::cliCheck()
{
    addDay(m_driver, day0, 12 * 60);
    CliRun r = runCli({QStringLiteral("check"), QStringLiteral("--driver"), QStringLiteral("RUD0000000000001"),
                       QStringLiteral("--from"), QStringLiteral("08.01.2024"), QStringLiteral("--to"),
                       QStringLiteral("08.01.2024"), QStringLiteral("--json"), QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value(QStringLiteral("driver")).toString(), QStringLiteral("RUD0000000000001"));
    QCOMPARE(ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "561/2006").size(), 2);
    const QRegularExpression isoTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    for (const QJsonValue &v : o.value(QStringLiteral("infringements")).toArray()) {
        for (const char *key : {"start", "end"})
            QVERIFY(isoTime.match(v.toObject().value(QLatin1String(key)).toString()).hasMatch());
    }

    r = runCli({QStringLiteral("check"), QStringLiteral("--driver"), QStringLiteral("RUD0000000000001"),
                QStringLiteral("--from"), QStringLiteral("08.01.2024"), QStringLiteral("--to"),
                QStringLiteral("08.01.2024"), QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    const QString text = QString::fromUtf8(r.out);
    QVERIFY(text.startsWith(QStringLiteral("Нарушения режима труда и отдыха: Иванов <b>Иван</b> (RUD0000000000001) "
                                           "08.01.2024\n")));
    QVERIFY(text.contains(QStringLiteral("Нарушений: 2 (MSI 0, VSI 2, SI 0, MI 0)")));
}

void tst_ReportsCompliance::cliAll()
{
    addDay(m_driver, day0, 12 * 60);
    addDay(m_other, day0, 4 * 60);
    const CliRun r = runCli({QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--from"),
                             QStringLiteral("08.01.2024"), QStringLiteral("--to"), QStringLiteral("14.01.2024"),
                             QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("RUD0000000000001\t")));
    QVERIFY(lines[0].contains(QStringLiteral("нарушений 2 (MSI 0, VSI 2, SI 0, MI 0)")));
    QVERIFY(lines[1].contains(QStringLiteral("нарушений 0")));
}

// A driver card imported with drovana-cli and checked: 6 h of driving
// without a break on 4 March (Art. 7, 6h <= ... VSI), an out-of-scope
// stretch on the 5th that counts for nothing (specific conditions 1 and 2).
void tst_ReportsCompliance::cliImportedCard()
{
    ib::DriverCard card = ib::sampleDriverCard(2);
    card.identification.cardNumber = "RUD0000000000777";
    const QDate d1(2024, 3, 4);
    auto change = [](int minutes, int activity) {
        ib::ActivityChange c;
        c.minutes = quint16(minutes);
        c.activity = quint8(activity);
        return c;
    };
    ib::CardActivityDailyRecord day1;
    day1.activityRecordDate = ib::dayStart(d1);
    day1.activityDailyPresenceCounter = 1;
    day1.activityChangeInfo = {change(0, 0), change(6 * 60, 3), change(12 * 60, 0)};
    ib::CardActivityDailyRecord day2 = day1;
    day2.activityRecordDate = ib::dayStart(d1.addDays(1));
    day2.activityDailyPresenceCounter = 2;
    day2.activityChangeInfo = {change(0, 0), change(6 * 60, 3), change(13 * 60, 0)};
    card.activity.records = {day1, day2};
    card.specificConditions = {{ib::dayStart(d1.addDays(1)) + 6 * 3600, 1},
                               {ib::dayStart(d1.addDays(1)) + 13 * 3600, 2}};
    const QString file = m_dir.filePath(QStringLiteral("card.ddd"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(card.image());
    }
    const QString db = m_dir.filePath(QStringLiteral("imported.db"));
    CliRun r = runCli({QStringLiteral("import"), QStringLiteral("--sqlite"), db, file});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    r = runCli({QStringLiteral("check"), QStringLiteral("--driver"), QStringLiteral("RUD0000000000777"),
                QStringLiteral("--from"), QStringLiteral("04.03.2024"), QStringLiteral("--to"),
                QStringLiteral("05.03.2024"), QStringLiteral("--json"), QStringLiteral("--sqlite"), db});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonArray inf = ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "561/2006");
    QCOMPARE(inf.size(), 1);
    // The out-of-scope driving is other work: 7 h of it without a break
    // (2002/15/EC, Art. 5(1)).
    const QJsonArray wtd = ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "2002/15/EC");
    QCOMPARE(wtd.size(), 2);
    QCOMPARE(wtd.at(0).toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("consecutive"));
    QCOMPARE(wtd.at(1).toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("total_6_9"));
    QCOMPARE(inf.at(0).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("break"));
    QCOMPARE(inf.at(0).toObject().value(QStringLiteral("severity")).toString(), QStringLiteral("VSI"));
    QCOMPARE(inf.at(0).toObject().value(QStringLiteral("value")).toInt(), 360);
    const QJsonArray days = o.value(QStringLiteral("days")).toArray();
    QCOMPARE(days.size(), 2);
    QCOMPARE(days.at(1).toObject().value(QStringLiteral("driving")).toInt(), 0);
    QCOMPARE(days.at(1).toObject().value(QStringLiteral("out_of_scope")).toInt(), 7 * 60);
}

void tst_ReportsCompliance::cliFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList period{QStringLiteral("--from"), QStringLiteral("08.01.2024"), QStringLiteral("--to"),
                             QStringLiteral("08.01.2024")};
    QTest::newRow("unknown driver") << (QStringList{"--driver", "RUD9"} + period) << 1
                                    << QStringLiteral("Водитель с номером карты «RUD9» не найден");
    QTest::newRow("driver and all") << (QStringList{"--driver", "RUD9", "--all"} + period) << 2
                                    << QStringLiteral("ровно одно из --driver и --all");
    QTest::newRow("no period") << QStringList{"--all"} << 2 << QStringLiteral("Нужно указать период");
    QTest::newRow("bad date") << QStringList{"--all", "--from", "2024-01-08", "--to", "08.01.2024"} << 2
                              << QStringLiteral("Неверная дата --from");
    QTest::newRow("reversed") << QStringList{"--all", "--from", "09.01.2024", "--to", "08.01.2024"} << 2
                              << QStringLiteral("позже");
    // With a --sqlite of its own the row gets no second one; the options.ini
    // of the folder it runs in names the database, and must not be used.
    QTest::newRow("empty database path") << (QStringList{"--all", "--sqlite="} + period) << 2
                                         << QStringLiteral("После --sqlite нужен путь к файлу базы данных");
    QTest::newRow("unknown rules") << (QStringList{"--all", "--rules", "ru"} + period) << 2
                                   << QStringLiteral("Неверные правила --rules: ru");
    QTest::newRow("doubled rules") << (QStringList{"--all", "--rules", "eu", "--rules=aetr"} + period) << 2
                                   << QStringLiteral("Параметр --rules указан дважды");
    QTest::newRow("five months") << (QStringList{"--all", "--wtd-period", "5m"} + period) << 2
                                 << QStringLiteral("Неверный период --wtd-period: 5m");
    QTest::newRow("27 weeks") << (QStringList{"--all", "--wtd-period", "27w"} + period) << 2
                              << QStringLiteral("Неверный период --wtd-period: 27w");
    QTest::newRow("night of 3 h") << (QStringList{"--all", "--night", "00:00-03:00"} + period) << 2
                                  << QStringLiteral("Неверное ночное время --night");
    QTest::newRow("night past 07:00") << (QStringList{"--all", "--night", "04:00-08:00"} + period) << 2
                                      << QStringLiteral("Неверное ночное время --night");
}

void tst_ReportsCompliance::cliFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QStringList all = QStringList{QStringLiteral("check")} + args;
    if (!args.join(QLatin1Char(' ')).contains(QLatin1String("--sqlite")))
        all << QStringLiteral("--sqlite") << m_path;
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QFile ini(here.filePath(QStringLiteral("options.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("type=" + QByteArray("QSQLITE").toBase64() + "\ndbname=" + m_path.toUtf8().toBase64() + '\n');
    ini.close();
    const CliRun r = runCli(all, here.path());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
}

void tst_ReportsCompliance::addSpells(int human, qint64 start, const QList<QPair<int, int>> &spells)
{
    qint64 t = start;
    for (const auto &[type, minutes] : spells) {
        const qint64 end = t + qint64(minutes) * 60;
        addActivity(human, t, type);
        for (qint64 midnight = (t / 86400 + 1) * 86400; midnight < end; midnight += 86400)
            addActivity(human, midnight, type);
        t = end;
    }
}

QJsonObject tst_ReportsCompliance::checkJson(const QString &card, const QDate &from, const QDate &to,
                                             const QStringList &extra)
{
    const CliRun r = runCli(QStringList{QStringLiteral("check"), QStringLiteral("--driver"), card,
                                        QStringLiteral("--from"), from.toString(QStringLiteral("dd.MM.yyyy")),
                                        QStringLiteral("--to"), to.toString(QStringLiteral("dd.MM.yyyy")),
                                        QStringLiteral("--json"), QStringLiteral("--sqlite"), m_path} +
                            extra);
    if (r.exitCode != 0)
        qWarning("%s", r.err.constData());
    return QJsonDocument::fromJson(r.out).object();
}

// check --help names every option, and drovana-cli help the check's.
void tst_ReportsCompliance::cliHelpListsOptions()
{
    const CliRun help = runCli({QStringLiteral("check"), QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const CliRun main = runCli({QStringLiteral("help")});
    QCOMPARE(main.exitCode, 0);
    for (const char *option : {"--driver", "--all", "--from", "--to", "--json", "--multi-manning", "--rules",
                               "--wtd-period", "--night", "--sqlite"}) {
        QVERIFY2(help.out.contains(option), option);
        QVERIFY2(main.out.contains(option), option);
    }
}

// Directive 2002/15/EC through check --json, at the limits: 60 h / 60 h 01
// in a week (Art. 4(a)); 6 h / 6 h 01 without a break, 30 / 29 min for more
// than 6 h, 45 / 44 min for more than 9 h (Art. 5); 10 h / 10 h 01 with
// night work (Art. 7); an average of 48 h a week exactly and above it
// (Art. 4(a), a rolling period of 17 weeks here). No severity class.
void tst_ReportsCompliance::cliWorkingTimeLimits_data()
{
    QTest::addColumn<int>("days");           // days of the same duty, from Monday 8 January 2024
    QTest::addColumn<int>("startHour");      // of each duty
    QTest::addColumn<QList<int>>("pattern"); // minutes: work, rest, work, ...
    QTest::addColumn<int>("extra");          // minutes of work after a break on the last day
    QTest::addColumn<QString>("period");     // --wtd-period, or empty
    QTest::addColumn<QString>("expected");   // "rule detail value/limit", ...
    QTest::newRow("60h") << 6 << 6 << QList<int>{300, 45, 300} << 0 << QString() << QString();
    QTest::newRow("60h01") << 6 << 6 << QList<int>{300, 45, 300} << 1 << QString()
                           << QStringLiteral("wtd_weekly_max  3601/3600");
    QTest::newRow("6h without a break") << 1 << 6 << QList<int>{360} << 0 << QString() << QString();
    QTest::newRow("6h01 without a break") << 1 << 6 << QList<int>{361} << 0 << QString()
                                          << QStringLiteral("wtd_break consecutive 361/360,wtd_break total_6_9 0/30");
    QTest::newRow("7h, 30 min") << 1 << 6 << QList<int>{240, 30, 180} << 0 << QString() << QString();
    QTest::newRow("7h, 29 min") << 1 << 6 << QList<int>{240, 29, 180} << 0 << QString()
                                << QStringLiteral("wtd_break total_6_9 29/30");
    QTest::newRow("10h, 45 min") << 1 << 6 << QList<int>{300, 45, 300} << 0 << QString() << QString();
    QTest::newRow("10h, 44 min") << 1 << 6 << QList<int>{300, 44, 300} << 0 << QString()
                                 << QStringLiteral("wtd_break total_over_9 44/45");
    QTest::newRow("night, 10h") << 1 << 20 << QList<int>{300, 45, 300} << 0 << QString() << QString();
    QTest::newRow("night, 10h01") << 1 << 20 << QList<int>{300, 45, 301} << 0 << QString()
                                  << QStringLiteral("wtd_night  601/600");
    QTest::newRow("average 48h") << 17 * 6 << 6 << QList<int>{240, 30, 240} << 0 << QStringLiteral("17w") << QString();
}

void tst_ReportsCompliance::cliWorkingTimeLimits()
{
    QFETCH(int, days);
    QFETCH(int, startHour);
    QFETCH(QList<int>, pattern);
    QFETCH(int, extra);
    QFETCH(QString, period);
    QFETCH(QString, expected);
    // Six days a week, Monday to Saturday.
    QDate last;
    for (int i = 0; i < days; ++i) {
        const QDate day = day0.addDays(i / 6 * 7 + i % 6);
        QList<QPair<int, int>> spells{{ActivityRest, startHour * 60}};
        for (int k = 0; k < pattern.size(); ++k)
            spells.append({k % 2 == 0 ? ActivityWork : ActivityRest, pattern[k]});
        if (i + 1 == days && extra > 0)
            spells << QPair<int, int>{ActivityRest, 15} << QPair<int, int>{ActivityWork, extra};
        spells.append({ActivityRest, 14 * 60});
        addSpells(m_driver, utc(day, QStringLiteral("00:00")), spells);
        last = day;
    }
    // The data go on after the last rest.
    addSpells(m_driver, utc(last.addDays(2), QStringLiteral("00:00")), {{ActivityRest, 600}, {ActivityWork, 10}});
    const QStringList args = period.isEmpty() ? QStringList() : QStringList{QStringLiteral("--wtd-period"), period};
    const QJsonObject o = checkJson(QStringLiteral("RUD0000000000001"), day0, last.addDays(1), args);
    QStringList got;
    for (const QJsonValue &v : ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "2002/15/EC")) {
        const QJsonObject i = v.toObject();
        QVERIFY(i.value(QStringLiteral("severity")).isNull());
        got << QStringLiteral("%1 %2 %3/%4")
                   .arg(i.value(QStringLiteral("rule")).toString(), i.value(QStringLiteral("detail")).toString())
                   .arg(i.value(QStringLiteral("value")).toInt())
                   .arg(i.value(QStringLiteral("limit")).toInt());
    }
    QCOMPARE(got.join(QLatin1Char(',')), expected);
    const QJsonArray weeks = o.value(QStringLiteral("weeks")).toArray();
    QVERIFY(!weeks.isEmpty());
    if (period == QLatin1String("17w")) {
        QCOMPARE(o.value(QStringLiteral("working_time_settings")).toObject().value(QStringLiteral("weeks")).toInt(),
                 17);
        QCOMPARE(weeks.at(16).toObject().value(QStringLiteral("average_working_time")).toInt(), 48 * 60);
        // One minute more a week on average: 17 more minutes in the first week.
        addSpells(m_driver, utc(day0, QStringLiteral("22:00")), {{ActivityWork, 17}, {ActivityRest, 60}});
        const QJsonObject above = checkJson(QStringLiteral("RUD0000000000001"), day0, last.addDays(1), args);
        const QJsonArray list = ofRegulation(above.value(QStringLiteral("infringements")).toArray(), "2002/15/EC");
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("wtd_average"));
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("value")).toInt(), 48 * 60 + 1);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("article")).toString(), QStringLiteral("4(a)"));
    }
}

// Two reduced weekly rests in a row (30 h each) between regular ones. With no
// record of where they were taken, a conditional infringement: "conditional"
// in the JSON, the words in the text and the report. With place records
// abroad (a second-generation card's places, type 17) the EU derogation
// applies and nothing is reported; under the AETR, set for the driver in the
// database or given with --rules, the second one is an infringement.
void tst_ReportsCompliance::cliRulesAndConditional()
{
    QList<QPair<int, int>> spells{{ActivityRest, 6 * 60}};
    auto days = [&spells](int n, int lastRest) {
        for (int d = 0; d < n; ++d) {
            spells.append({ActivityDriving, 270});
            spells.append({ActivityRest, 45});
            spells.append({ActivityDriving, 210});
            spells.append({ActivityWork, 180});
            spells.append({ActivityRest, d + 1 == n ? lastRest : 12 * 60 + 15});
        }
    };
    days(1, 45 * 60);
    days(5, 30 * 60);
    days(5, 30 * 60);
    days(5, 75 * 60);
    days(2, 12 * 60);
    addSpells(m_driver, utc(day0, QStringLiteral("00:00")), spells);
    const QDate to = day0.addDays(27);

    QJsonObject o = checkJson(QStringLiteral("RUD0000000000001"), day0, to, {});
    QJsonArray list = ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "561/2006");
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("weekly_rest"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("consecutive_reduced"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("conditional")).toBool(), true);
    CliRun text = runCli({QStringLiteral("check"), QStringLiteral("--driver"), QStringLiteral("RUD0000000000001"),
                          QStringLiteral("--from"), day0.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("--to"),
                          to.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("--sqlite"), m_path});
    QVERIFY(QString::fromUtf8(text.out).contains(QStringLiteral("Нарушений: 0 (")));
    QVERIFY(QString::fromUtf8(text.out).contains(QStringLiteral("Условных нарушений: 1")));
    QVERIFY(QString::fromUtf8(text.out).contains(
        QStringLiteral("не нарушение, если оба отдыха были за пределами страны регистрации предприятия")));
    const QString report = complianceReportBody(QStringLiteral("x"), day0, to, checkDriver(m_driver, day0, to));
    QVERIFY(report.contains(QStringLiteral("Условные нарушения: 1")));
    QVERIFY(report.contains(QStringLiteral("не нарушение, если оба отдыха были за пределами страны регистрации "
                                           "предприятия")));
    QVERIFY(report.contains(QStringLiteral("Нарушений не обнаружено")));
    QVERIFY(infringementDays(m_driver, day0, to).isEmpty());

    // Places: the first duty began in country 17, both reduced rests were
    // taken in country 13 (an end-of-day place before each, a start after).
    const CheckResult first = checkDriver(m_driver, day0, to);
    addEvent(m_driver, first.days.at(1).start, WorkPeriodPlace, eventDataText({0, 17, 0, 1000, 0, 0, 0}));
    for (const DutyDay &d : first.days) {
        if (d.restKind != RestKind::WeeklyReduced)
            continue;
        addEvent(m_driver, d.restStart, WorkPeriodPlace, eventDataText({1, 13, 0, 2000, 0, 0, 0}));
        addEvent(m_driver, d.restEnd, WorkPeriodPlace, eventDataText({0, 13, 0, 2000, 0, 0, 0}));
    }
    o = checkJson(QStringLiteral("RUD0000000000001"), day0, to, {});
    QCOMPARE(o.value(QStringLiteral("rules")).toString(), QStringLiteral("eu"));
    QCOMPARE(ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "561/2006").size(), 0);

    // The same timeline under the AETR: from the driver's setting, and from --rules.
    QVERIFY(storeDriverRules(m_driver, QStringLiteral("aetr")));
    o = checkJson(QStringLiteral("RUD0000000000001"), day0, to, {});
    QCOMPARE(o.value(QStringLiteral("rules")).toString(), QStringLiteral("aetr"));
    list = ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "AETR");
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("reduced_not_allowed"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("conditional")).toBool(), false);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("severity")).toString(), QStringLiteral("VSI"));
    o = checkJson(QStringLiteral("RUD0000000000001"), day0, to, {QStringLiteral("--rules"), QStringLiteral("eu")});
    QCOMPARE(o.value(QStringLiteral("infringements")).toArray().size(),
             ofRegulation(o.value(QStringLiteral("infringements")).toArray(), "2002/15/EC").size());
    QVERIFY(storeDriverRules(m_driver, QStringLiteral("eu")));
    QCOMPARE(storedDriverRules(m_driver), QStringLiteral("eu"));
    o = checkJson(QStringLiteral("RUD0000000000001"), day0, to, {QStringLiteral("--rules"), QStringLiteral("AETR")});
    QCOMPARE(o.value(QStringLiteral("rules")).toString(), QStringLiteral("aetr"));
}

QTEST_MAIN(tst_ReportsCompliance)
#include "tst_reports_compliance.moc"
