// The driving and rest check on the events table: activity rows to
// intervals, the driver's rows read back, the report "Нарушения режима
// труда и отдыха", its JSON and the calendar days, and drovana-cli check.

#include "clirun.h"
#include "compliancereport.h"

#include "eventstore.h"
#include "imagebuilder.h"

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

private:
    void addActivity(int human, qint64 time, int type, int crew = 0, int inserted = 1, int slot = 0);
    void addEvent(int human, qint64 time, int type, const QByteArray &data);
    // A duty from 06:00 of `day` with `driving` minutes in one stretch, then
    // rest; the card's day starts with rest at 00:00.
    void addDay(int human, const QDate &day, int driving);
    int addHuman(const QString &fullname, const QString &cardnumber);

    QTemporaryDir m_dir;
    QString m_path;
    int m_driver = -1;
    int m_other = -1;
};

void tst_ReportsCompliance::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("compliance.db"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(m_path);
    QVERIFY(db.open());
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

void tst_ReportsCompliance::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles"})
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    m_driver = addHuman(QStringLiteral("Иванов <b>Иван</b>"), QStringLiteral("RUD0000000000001"));
    m_other = addHuman(QStringLiteral("Петров Пётр"), QStringLiteral("RUD0000000000002"));
}

int tst_ReportsCompliance::addHuman(const QString &fullname, const QString &cardnumber)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES (:f,:c,0)"));
    q.bindValue(QStringLiteral(":f"), fullname);
    q.bindValue(QStringLiteral(":c"), cardnumber);
    if (!q.exec())
        return -1;
    return q.lastInsertId().toInt();
}

void tst_ReportsCompliance::addEvent(int human, qint64 time, int type, const QByteArray &data)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) "
                             "VALUES (:h,:t,:y,:d,-1,'')"));
    q.bindValue(QStringLiteral(":h"), human);
    q.bindValue(QStringLiteral(":t"), time);
    q.bindValue(QStringLiteral(":y"), type);
    q.bindValue(QStringLiteral(":d"), data);
    QVERIFY(q.exec());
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
    QTest::newRow("card withdrawn: unknown") << QStringList{"0 2 0 0 0", "60 4 1 0 0"} << "0-60 4,60-1440 2";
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
        list.append({base + p[0].toLongLong() * 60, p[1].toInt(), (p[2] + ' ' + p[3] + ' ' + p[4]).toLatin1()});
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
                                         "<td>Ежедневное время управления (продлённый до 10 ч день)</td>"
                                         "<td>ст. 6(1)</td><td>12:00</td><td>10:00</td>")));
    QVERIFY(body.contains(QStringLiteral("Перерыв</td><td>ст. 7</td><td>12:00</td><td>4:30</td>")));
    QVERIFY(body.contains(QStringLiteral("<h2>Смены</h2>")));
    QVERIFY(body.contains(QStringLiteral("<h2>Недели</h2>")));
    QVERIFY(body.contains(QStringLiteral("<td>08.01.2024 – 14.01.2024</td><td>16:00</td>")));
    QCOMPARE(reportBody(ReportType::Compliance, s), body);
    QCOMPARE(suggestedReportFileName(ReportType::Compliance, QStringLiteral("a/b"), day0, day0),
             QStringLiteral("a_b_Compliance_08.01.2024-08.01.2024.html"));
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

QTEST_MAIN(tst_ReportsCompliance)
#include "tst_reports_compliance.moc"
