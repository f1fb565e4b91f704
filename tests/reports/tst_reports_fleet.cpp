// The fleet reports over a small SQLite file: the infringements of all
// drivers, the driver's letter; each as HTML, PDF and CSV, through the
// library and through drovana-cli report.

#include "clirun.h"
#include "compliancereport.h"
#include "fleetreports.h"
#include "reports.h"
#include "reportutil.h"

#include "eventstore.h"
#include "testrows.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using testrows::addEvent;
using testrows::addHuman;
using testrows::addUnit;
#ifdef DROVANA_TEST_PDF
#include <QPdfDocument>
#include <QPdfSelection>
#endif

using namespace compliance;

namespace {

// Monday 2024-01-08.
const QDate day0(2024, 1, 8);
// The command-line spelling of day0 and of day0 plus 14 days, both Mondays. The command-line tests
// compare their output with reports built from the QDate values, so the three must change
// together.
const QString fromText = QStringLiteral("08.01.2024");
const QString toText = QStringLiteral("22.01.2024");

// Takes the wall clock as UTC, so the stored seconds don't shift with the time zone of the
// machine. The hour needs two digits, as in "08:05"; a text that doesn't parse gives an invalid
// QTime, for which QDateTime takes midnight.
qint64 utc(const QDate &day, const QString &hm)
{
    return QDateTime(day, QTime::fromString(hm, QStringLiteral("hh:mm")), QTimeZone::utc()).toSecsSinceEpoch();
}

// Starts the built command-line program as a process of its own. It sees the test's data through
// the database file named by --sqlite, not through this process's connection. The working
// directory matters for the letter, whose company is read from options.ini there.
CliRun runCli(const QStringList &args, const QString &workingDirectory = QString())
{
    return runProgram(QStringLiteral(DROVANA_CLI_PATH), args, workingDirectory);
}

// The three bytes of the UTF-8 byte-order mark; csvLines skips the same number with mid(3).
const QByteArray bom("\xEF\xBB\xBF");

// The lines of a CSV file after its byte-order mark.
QStringList csvLines(const QByteArray &csv)
{
    // A table without the mark comes back as no lines at all, so that its absence fails the
    // caller's count or comparison instead of going unnoticed.
    if (!csv.startsWith(bom))
        return {};
    // The mark is cut off as bytes, before decoding. Splitting at CRLF alone means that rows ended
    // by a bare line feed would stay joined and fail the comparisons.
    QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    // The line end after the last row leaves one empty piece: "a\r\nb\r\n" splits into "a", "b"
    // and "". One such piece is dropped, so a further blank line at the end would still count as a
    // row.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns a time of the JSON output into the spelling of the CSV, for instance 2024-01-08T03:00:00Z
// into "2024-01-08 03:00". A time with another offset is converted to UTC first; a text that isn't
// an ISO time gives an empty string.
QString csvTime(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

#ifdef DROVANA_TEST_PDF
// What a test needs from a written PDF once the document is closed again.
struct PdfPages
{
    // Stays 0 when the file can't be loaded. insideMargins is then still true, so the callers
    // check the number of pages first.
    int count = 0;
    QStringList texts;
    // Whether every page's text stays inside the page, within the margins.
    bool insideMargins = true;
    // The measurements of the pages that break the margins, for the failure message.
    QString outside;
};

// Reads the PDF back and collects, page by page, its text and whether that text keeps to the side
// margins. A failed load returns the defaults, with no pages.
PdfPages pdfPages(const QString &path)
{
    PdfPages out;
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return out;
    out.count = pdf.pageCount();
    for (int i = 0; i < pdf.pageCount(); ++i) {
        const QPdfSelection all = pdf.getAllText(i);
        out.texts << all.text();
        const QSizeF size = pdf.pagePointSize(i);
        // The rectangle around all text of the page, in points, the unit of the page size too, so
        // the two can be compared directly.
        const QRectF box = all.boundingRectangle();
        // 12 mm margins left and right; what a table pushes past them is cut.
        const qreal margin = 12 / 25.4 * 72 - 2;
        // The margin comes to 12 / 25.4 * 72, about 34 points, less 2 points of tolerance: text
        // must start at 32 or more and end at least 32 before the right edge. A page without text
        // is passed over, because its empty rectangle starts at 0 and would look like an overrun.
        // Top and bottom aren't measured.
        if (!all.text().isEmpty() && (box.left() < margin || box.right() > size.width() - margin)) {
            out.insideMargins = false;
            // Appended, not assigned, so that one failure message names each offending page,
            // counted from 1.
            out.outside +=
                QStringLiteral("page %1: %2..%3 of %4; ").arg(i + 1).arg(box.left()).arg(box.right()).arg(size.width());
        }
    }
    return out;
}
#endif

} // namespace

// The tests share one SQLite file. init() empties it before each of them, and a test then stores
// the drivers' fleet or the vehicle's day, whichever it needs. The same file is read in this
// process through the default connection and by the command-line program through its path.
class tst_ReportsFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and before every data row of cliFailures, so
    // no test sees the rows of another.
    void init();

    void infringementsGroupedAndTotalled();
    void infringementsCsvIsCheckJson();
    void infringementsEmpty();
    void letter();
    void cliInfringements();
    void cliLetter();
    void workingTime();
    void cliWorkingTime();
    void withoutCard();
    void cardAgainstUnit();
    void cliVehicleReports();
    // Qt Test pairs this with cliFailures by the suffix _data; renaming one without the other
    // leaves the test without its rows.
    void cliFailures_data();
    void cliFailures();

private:
    // Stores one vehicle's day for the reports on driving without a card and on card against unit,
    // and sets m_v.
    void addVehicleFleet();
    // Stores one activity change of a driver's card, with no vehicle.
    void addActivity(int human, qint64 time, int type);
    // A day of activities: "hh:mm" and type, from 00:00 (rest) on.
    void addDay(int human, const QDate &day, const QList<QPair<QString, int>> &changes);
    // Stores the two weeks of driver activities behind the infringement, letter and working-time
    // tests.
    void addFleet();

    // Holds the database and the written reports; the directory goes away with the object.
    QTemporaryDir m_dir;
    QString m_path;
    // The keys of the drivers A, B and C, set anew by init() from what addHuman returns. The rows
    // below use -1 for "no driver", so -1 can't stand for a real one.
    int m_a = -1;
    int m_b = -1;
    int m_c = -1;
    // Set by addVehicleFleet alone; a test that stores the drivers' fleet instead has no vehicle
    // to ask for.
    int m_v = -1;
};

// Creates the database file and its tables once for the whole run; init() later clears rows and
// leaves the tables.
void tst_ReportsFleet::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("fleet.db"));
    // Added without a name, this becomes Qt's default connection, which every QSqlQuery built
    // without arguments uses, such as those in init() and addActivity().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(m_path);
    QVERIFY(db.open());
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

void tst_ReportsFleet::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles"})
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    // The markup in A's name shows whether the HTML escapes it. The "=" that starts B's name shows
    // whether the CSV keeps a spreadsheet from taking the cell for a formula.
    m_a = addHuman(QStringLiteral("Иванов <b>Иван</b>"), QStringLiteral("RUD0000000000001"));
    m_b = addHuman(QStringLiteral("=Петров Пётр"), QStringLiteral("RUD0000000000002"));
    // C never gets an event, so that the reports can be seen to leave out a driver without data.
    m_c = addHuman(QStringLiteral("Сидоров Без Данных"), QStringLiteral("RUD0000000000003"));
}

// Vehicle А123ВС77 on Monday 2024-02-05: A's card in the driver slot 06:00 to
// 08:00, then driving without a card 08:00 to 09:30 (the unit's activity
// records) with the unit's event "Driving without an appropriate card" 08:05
// to 09:20, then B's card 10:00 to 16:00. The unit's odometer runs 300 km
// that day; A's card covers 120 km of it, B's 50: 130 km are on no card.
// B's card has no daily record of the day (its download is missing). At
// 07:00 A's card says work where the unit says availability.
void tst_ReportsFleet::addVehicleFleet()
{
    // A day outside the two weeks of addFleet. Its numbers are tied together: changing a time or
    // an odometer here changes the minutes and kilometres expected by withoutCard, cardAgainstUnit
    // and cliVehicleReports.
    const QDate d(2024, 2, 5);
    m_v = addUnit(QStringLiteral("А123ВС77"));
    auto t = [&](const char *hm) { return utc(d, QLatin1String(hm)); };
    // Card sessions of the unit (slot, insertion, withdrawal, manual, odometers).
    addEvent(m_a, m_v, t("06:00"), CardInsertWithdraw, eventDataText({0, t("06:00"), t("08:00"), 0, 100000, 100120}));
    // Between A's withdrawal at 100120 and this insertion at 100200 the vehicle ran 80 km, and
    // from the withdrawal at 100250 to the day's end at 100300 another 50: together the 130 km
    // that are on no card.
    addEvent(m_b, m_v, t("10:00"), CardInsertWithdraw, eventDataText({0, t("10:00"), t("16:00"), 0, 100200, 100250}));
    // The unit's driver slot: crew inserted slot order.
    addEvent(-1, m_v, t("00:00"), ActivityRest, "0 0 0 0");
    // The second number is 1 while a card is in the slot and 0 while there is none; that, together
    // with the activity, makes driving with a card or without one.
    addEvent(m_a, m_v, t("06:00"), ActivityDriving, "0 1 0 0");
    // Until the next change at 07:30 the unit holds availability, while A's card holds work from
    // 07:00: the 30 minutes of disagreement.
    addEvent(m_a, m_v, t("07:00"), ActivityAvailability, "0 1 0 0");
    addEvent(m_a, m_v, t("07:30"), ActivityRest, "0 1 0 0");
    // Driving with an empty slot; it lasts until the next change at 09:30, which makes the 90
    // minutes of the activity period.
    addEvent(-1, m_v, t("08:00"), ActivityDriving, "0 0 0 0");
    addEvent(-1, m_v, t("09:30"), ActivityRest, "0 0 0 0");
    addEvent(m_b, m_v, t("10:00"), ActivityDriving, "0 1 0 0");
    addEvent(m_b, m_v, t("14:00"), ActivityRest, "0 1 0 0");
    // The unit's own event lies inside the driving period above and lasts 75 minutes, so the same
    // driving is known from two sources.
    addEvent(-1, m_v, t("08:05"), RecordedEvent, eventDataText({t("08:05"), t("09:20"), 4}));
    // An event of another kind, during B's session. It must not turn up among the periods without
    // a card.
    addEvent(-1, m_v, t("11:00"), RecordedEvent, eventDataText({t("11:00"), t("11:05"), 7})); // overspeeding
    // A's card: work at 07:00.
    addEvent(m_a, m_v, t("07:00"), ActivityWork, "0 1 0 0");
    // A's daily record with its 120 km. B gets no such row, and this is what makes B's card the
    // missing one.
    addEvent(m_a, -1, utc(d, QStringLiteral("00:00")), CardDailyRecord, "1 120");
    // Odometers at the start of the day and of the next.
    addEvent(-1, m_v, utc(d, QStringLiteral("00:00")), VuDailyRecord, "100000");
    // The difference of the two midnight readings, 100300 - 100000, is the day's 300 km; without
    // this later one the day would have no end to measure to.
    addEvent(-1, m_v, utc(d.addDays(1), QStringLiteral("00:00")), VuDailyRecord, "100300");
    // The cards' vehicle uses.
    addEvent(m_a, m_v, t("06:00"), VehicleUsed, eventDataText({t("06:00"), t("08:00"), 100000, 100120}));
    // B's 50 km, 100250 - 100200, are thus on record although B has no daily record. With A's 120
    // they make the 170 km of the cards.
    addEvent(m_b, m_v, t("10:00"), VehicleUsed, eventDataText({t("10:00"), t("16:00"), 100200, 100250}));
}

// Writes the row with its own statement instead of addEvent. An activity has no end of its own: it
// lasts until the driver's next row.
void tst_ReportsFleet::addActivity(int human, qint64 time, int type)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) "
                             "VALUES (:h,:t,:y,:d,-1,'')"));
    q.bindValue(QStringLiteral(":h"), human);
    q.bindValue(QStringLiteral(":t"), time);
    q.bindValue(QStringLiteral(":y"), type);
    q.bindValue(QStringLiteral(":d"), eventDataText({0, 1, 0}));
    // QVERIFY leaves the function it stands in with a plain return, so this helper has to return
    // void. A failed insert marks the running test as failed.
    QVERIFY(q.exec());
}

// The changes must be given in order of time, and the last one holds until the next stored row. An
// empty list makes a whole day of rest, which is still a day with data, unlike a day without rows.
void tst_ReportsFleet::addDay(int human, const QDate &day, const QList<QPair<QString, int>> &changes)
{
    // The rest at midnight ends whatever the day before left running, so each day can be read on
    // its own.
    addActivity(human, utc(day, QStringLiteral("00:00")), ActivityRest);
    for (const auto &c : changes)
        addActivity(human, utc(day, c.first), c.second);
}

// Driver A: 16 h of driving on Monday (MSI), then 6 h, 5 h and 4 h 45 min
// without a break (VSI, SI, MI). Driver B: a week of 61 h of other work
// (working time), then a week of 8 h days, and two reduced weekly rests in a
// row with no record of where they were taken (conditional); on Monday 22
// 4 h 45 min of driving without a break. Driver C has no data.
void tst_ReportsFleet::addFleet()
{
    // One-letter names keep the tables of changes below readable.
    const int D = ActivityDriving, W = ActivityWork, R = ActivityRest;
    // A's Monday: 4:30 + 4:30 + 4:30 + 2:30 = 16 h of driving. The breaks of 45 minutes keep each
    // stretch at 4 h 30 min, so continuous driving isn't broken on this day. The start at 03:00
    // puts one hour into the night period, and the end at 21:15 leaves 5 h 45 min of rest before
    // the 24 hours are over.
    addDay(m_a, day0,
           {{"03:00", D},
            {"07:30", R},
            {"08:15", D},
            {"12:45", R},
            {"13:30", D},
            {"18:00", R},
            {"18:45", D},
            {"21:15", R}});
    // Six hours without a break, 1 h 30 min over the 4 h 30 min allowed. The next two days are
    // over by 30 and 15 minutes, so each falls into a lower severity.
    addDay(m_a, day0.addDays(1), {{"08:00", D}, {"14:00", R}});
    addDay(m_a, day0.addDays(2), {{"08:00", D}, {"13:00", R}});
    addDay(m_a, day0.addDays(3), {{"08:00", D}, {"12:45", R}});
    // Stored rest from Friday to Sunday gives A a full weekly rest from Thursday 12:45 on. No rows
    // follow, so A has one week in the working-time report where B has three.
    for (int d = 4; d < 7; ++d)
        addDay(m_a, day0.addDays(d), {});
    // 5 x 12 h 12 min of work with 45 min of breaks.
    for (int d = 0; d < 5; ++d)
        addDay(m_b, day0.addDays(d),
               {{"06:00", W}, {"11:00", R}, {"11:30", W}, {"15:30", R}, {"15:45", W}, {"18:57", R}});
    // A free Saturday: the rest that began on Friday at 18:57 runs on.
    addDay(m_b, day0.addDays(5), {});
    // Half an hour of work on Sunday cuts the weekly rest to 41 h 3 min, below the regular 45 h.
    // It also lifts the week to 5 x 732 + 30 = 3690 minutes, the 61:30 expected in the reports.
    addDay(m_b, day0.addDays(6), {{"12:00", W}, {"12:30", R}});
    // The second week has 5 x 8 h and, with its Sunday, 2430 minutes: under the weekly limit, so
    // that the first week is the one reported.
    for (int d = 7; d < 12; ++d)
        addDay(m_b, day0.addDays(d), {{"08:00", W}, {"12:00", R}, {"12:30", W}, {"16:30", R}});
    addDay(m_b, day0.addDays(12), {});
    // The same trick again: from Friday 16:30 to Sunday 12:00 are 43 h 30 min, or 2610 minutes,
    // the second reduced rest in a row and the one that is reported.
    addDay(m_b, day0.addDays(13), {{"12:00", W}, {"12:30", R}});
    // 4 h 45 min without a break, on the last day of the period; this also puts 285 minutes into a
    // third week.
    addDay(m_b, day0.addDays(14), {{"08:00", D}, {"12:45", R}});
}

// Checks the report twice: the HTML piece by piece, then the CSV built from the same checks, so
// that the two can't drift apart.
void tst_ReportsFleet::infringementsGroupedAndTotalled()
{
    addFleet();
    // The check keeps an entry for C too; leaving out a driver without data is the work of the
    // report.
    const QList<FleetCheck> checks = checkDrivers(fleetDrivers(), day0, day0.addDays(14));
    QCOMPARE(checks.size(), 3);
    const FleetReport report = infringementsReport(checks, day0, day0.addDays(14));
    // A reference into report, which therefore has to stay alive to the end of the test.
    const QString &body = report.body;
    QVERIFY(body.startsWith(
        QStringLiteral("<h1>Нарушения режима труда и отдыха всех водителей с 08.01.2024 по 22.01.2024</h1>")));
    // Drivers with data, in card order; names escaped; C without data left out.
    const qsizetype a = body.indexOf(QStringLiteral("<h2>Иванов &lt;b&gt;Иван&lt;/b&gt; (RUD0000000000001)</h2>"));
    // The two headings are also the cutting points: A's section lies between them, and B's runs
    // from here to the end, with the totals after it.
    const qsizetype b = body.indexOf(QStringLiteral("<h2>=Петров Пётр (RUD0000000000002)</h2>"));
    QVERIFY(a > 0);
    QVERIFY(b > a);
    QVERIFY(!body.contains(QStringLiteral("Сидоров")));
    // A's groups from the most serious on.
    const QString ofA = body.mid(a, b - a);
    // Each heading carries its count. The two VSI are the 6 h of driving without a break and the
    // daily rest of 5 h 45 min.
    const QStringList groups{QStringLiteral("<h3>Наиболее серьёзные нарушения (MSI): 1</h3>"),
                             QStringLiteral("<h3>Очень серьёзные нарушения (VSI): 2</h3>"),
                             QStringLiteral("<h3>Серьёзные нарушения (SI): 1</h3>"),
                             QStringLiteral("<h3>Незначительные нарушения (MI): 1</h3>"),
                             QStringLiteral("<h3>Рабочее время (Директива 2002/15/ЕС): 1</h3>")};
    // Each heading must be found behind the one before. A missing one gives -1, which fails the
    // same comparison; starting at 0 works because the section itself begins with the driver's
    // heading.
    qsizetype at = 0;
    for (const QString &g : groups) {
        const qsizetype next = ofA.indexOf(g);
        QVERIFY2(next > at, qPrintable(g));
        at = next;
    }
    QVERIFY(ofA.contains(QStringLiteral("<td>Ежедневное время вождения</td><td>ст. 6(1)</td>"
                                        "<td>08.01.2024 03:00</td><td>08.01.2024 21:15</td>"
                                        "<td align='right'>16:00</td><td align='right'>10:00</td>")));
    QVERIFY(ofA.contains(QStringLiteral("<td>Рабочее время при ночной работе более 10 ч</td>"
                                        "<td>ст. 7(1) Директивы 2002/15/ЕС</td>")));
    // 1 + 2 + 1 + 1 infringements by severity and one of working time.
    QVERIFY(ofA.contains(QStringLiteral("<p>Всего нарушений у водителя: <b>6</b></p>")));
    // B's conditional infringement is marked and counted apart.
    const QString ofB = body.mid(b);
    QVERIFY(ofB.contains(QStringLiteral("<td>Еженедельный отдых (условно)</td><td>ст. 8(6)</td>")));
    QVERIFY(ofB.contains(QStringLiteral("<td>Рабочее время за неделю более 60 ч</td><td>ст. 4(a) Директивы "
                                        "2002/15/ЕС</td><td>08.01.2024 00:00</td><td>15.01.2024 00:00</td>"
                                        "<td align='right'>61:30</td><td align='right'>60:00</td>")));
    // The three are the weekly rest, the 4 h 45 min of driving and the week over 60 h. The
    // conditional one is among the three, not added to them.
    QVERIFY(ofB.contains(QStringLiteral("<p>Всего нарушений у водителя: <b>3</b>, из них условных: 1</p>")));
    // Totals per driver and for the fleet: MSI, VSI, SI, MI, working time,
    // conditional, all.
    QVERIFY(body.contains(QStringLiteral("<tr><td>Иванов &lt;b&gt;Иван&lt;/b&gt; (RUD0000000000001)</td>"
                                         "<td align='right'>1</td><td align='right'>2</td><td align='right'>1</td>"
                                         "<td align='right'>1</td><td align='right'>1</td><td align='right'>0</td>"
                                         "<td align='right'><b>6</b></td></tr>")));
    // 1 + 2 + 1 + 3 + 2 = 9. The conditional one is already counted under MI, so its column
    // doesn't enter the sum.
    QVERIFY(body.contains(QStringLiteral("<tr><td><b>Итого по парку</b></td><td align='right'><b>1</b></td>"
                                         "<td align='right'><b>2</b></td><td align='right'><b>1</b></td>"
                                         "<td align='right'><b>3</b></td><td align='right'><b>2</b></td>"
                                         "<td align='right'><b>1</b></td><td align='right'><b>9</b></td>"
                                         "</tr></table>")));

    // The same rows in the table, in the same order; B's name is guarded.
    const QStringList lines = csvLines(report.csv.toUtf8());
    // The header and nine infringements, six of A and three of B.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], QStringLiteral("card;name;rule;article;severity;start;end;value_min;limit_min;conditional"));
    QCOMPARE(lines[1], QStringLiteral("RUD0000000000001;Иванов <b>Иван</b>;daily_driving;6(1);MSI;2024-01-08 03:00;"
                                      "2024-01-08 21:15;960;600;0"));
    QStringList severities;
    // Sections count from 0, so 4 is the severity. No cell before it holds a semicolon in this
    // data, so a plain split will do.
    for (const QString &l : lines.mid(1))
        severities << l.section(QLatin1Char(';'), 4, 4);
    // The first six are A's, the last three B's. Infringements of working time have no severity
    // and come last for each driver.
    QCOMPARE(severities, (QStringList{"MSI", "VSI", "VSI", "SI", "MI", "", "MI", "MI", ""}));
    QCOMPARE(lines[6], QStringLiteral("RUD0000000000001;Иванов <b>Иван</b>;wtd_night;7(1);;2024-01-08 03:00;"
                                      "2024-01-08 21:15;960;600;0"));
    QVERIFY(lines[7].startsWith(QStringLiteral("RUD0000000000002;'=Петров Пётр;weekly_rest;8(6);MI;")));
    // 43 h 30 min of rest against the 45 h of a regular one, in minutes, and the mark of a
    // conditional infringement.
    QVERIFY(lines[7].endsWith(QStringLiteral(";2610;2700;1")));
    // The week is given from Monday to Monday, with its end not included: 3690 minutes against
    // 3600.
    QCOMPARE(lines[9], QStringLiteral("RUD0000000000002;'=Петров Пётр;wtd_weekly_max;4(a);;2024-01-08 00:00;"
                                      "2024-01-15 00:00;3690;3600;0"));
}

// The rows of the fleet table are those of check --driver ... --json.
void tst_ReportsFleet::infringementsCsvIsCheckJson()
{
    // Two ways through the program, one for the whole fleet and one per driver, must find the same
    // infringements with the same values.
    addFleet();
    const QString csvPath = m_dir.filePath(QStringLiteral("all.csv"));
    CliRun r = runCli({QStringLiteral("report"), QStringLiteral("infringements"), QStringLiteral("--all"),
                       QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText, QStringLiteral("--csv"),
                       csvPath, QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty()); // only the table was asked for
    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Drops the header; a file without the byte-order mark gives an empty list here and fails the
    // comparison below.
    QStringList got = csvLines(file.readAll()).mid(1);
    QStringList want;
    // C is asked too: the check has to succeed for a driver without data and add no rows.
    for (const FleetDriver &d : fleetDrivers()) {
        r = runCli({QStringLiteral("check"), QStringLiteral("--driver"), d.card, QStringLiteral("--from"), fromText,
                    QStringLiteral("--to"), toText, QStringLiteral("--json"), QStringLiteral("--sqlite"), m_path});
        QCOMPARE(r.exitCode, 0);
        for (const QJsonValue &v :
             QJsonDocument::fromJson(r.out).object().value(QStringLiteral("infringements")).toArray()) {
            const QJsonObject o = v.toObject();
            // Builds the row cell by cell in the column order of the CSV. The name goes through
            // the same guard as in the report, or B's "=" would make the rows differ. A null
            // severity turns into an empty string, as in the table.
            want << QStringList{d.card,
                                csvTextCell(d.fullname),
                                o.value(QStringLiteral("rule")).toString(),
                                o.value(QStringLiteral("article")).toString(),
                                o.value(QStringLiteral("severity")).toString(), // null for working time
                                csvTime(o.value(QStringLiteral("start")).toString()),
                                csvTime(o.value(QStringLiteral("end")).toString()),
                                QString::number(o.value(QStringLiteral("value")).toInt()),
                                QString::number(o.value(QStringLiteral("limit")).toInt()),
                                o.value(QStringLiteral("conditional")).toBool() ? QStringLiteral("1")
                                                                                : QStringLiteral("0")}
                        .join(QLatin1Char(';'));
        }
    }
    // Without this count two empty lists would compare as equal and the test would pass on
    // nothing.
    QCOMPARE(want.size(), 9);
    // The table is ordered by severity and the JSON needn't be, so the rows are compared as a set;
    // infringementsGroupedAndTotalled covers the order.
    got.sort();
    want.sort();
    QCOMPARE(got, want);
}

// No data has to look the same to both kinds of callers: an empty body from the library, exit code
// 1 and a message from the program.
void tst_ReportsFleet::infringementsEmpty()
{
    addFleet();
    // No driver has data in another month; a reversed period is nothing either.
    QVERIFY(infringementsReport(checkDrivers(fleetDrivers(), QDate(2024, 3, 1), QDate(2024, 3, 31)), QDate(2024, 3, 1),
                                QDate(2024, 3, 31))
                .body.isEmpty());
    // The check covers Monday, a day with data, so here it is the reversed period given to the
    // report that makes the body empty.
    QVERIFY(infringementsReport(checkDrivers(fleetDrivers(), day0, day0), day0.addDays(1), day0).body.isEmpty());
    const CliRun r = runCli({QStringLiteral("report"), QStringLiteral("infringements"), QStringLiteral("--all"),
                             QStringLiteral("--from"), QStringLiteral("01.03.2024"), QStringLiteral("--to"),
                             QStringLiteral("31.03.2024"), QStringLiteral("--sqlite"), m_path});
    // 1 stands for a proper request that finds nothing; wrong arguments give 2, as in cliFailures.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("Нет данных о деятельности водителей за указанный период\n"));
}

void tst_ReportsFleet::letter()
{
    addFleet();
    // All three drivers go in, C included, so that the letters have to choose for themselves whom
    // to write to.
    const QList<FleetCheck> checks = checkDrivers(fleetDrivers(), day0, day0.addDays(14));
    const QString body = driverLettersBody(checks, day0, day0.addDays(14),
                                           CompanyInfo{QStringLiteral("ООО «Груз & Ко»"), QStringLiteral("Москва")});
    // One letter per driver with infringements, each on a new page.
    QCOMPARE(body.count(QStringLiteral("<h1 class='newpage'>")), 2);
    // The company's name comes from a setting and is escaped like a driver's; it heads each of the
    // two letters.
    QCOMPARE(body.count(QStringLiteral("<b>ООО «Груз &amp; Ко»</b><br />Москва")), 2);
    QVERIFY(!body.contains(QStringLiteral("Сидоров")));
    // Cuts at B's name, not at the start of B's letter, so the company heading of that letter
    // still falls into the first part. The numbered items come after the name, so each part holds
    // those of its own driver.
    const qsizetype b = body.indexOf(QStringLiteral("=Петров Пётр (RUD0000000000002)"));
    const QString ofA = body.left(b);
    QVERIFY(ofA.contains(QStringLiteral("Водитель: <b>Иванов &lt;b&gt;Иван&lt;/b&gt; (RUD0000000000001)</b>")));
    // What, when, by how much, the article and what the rule asks for.
    QVERIFY(ofA.contains(
        QStringLiteral("<p><b>1. Ежедневное время вождения</b> — Наиболее серьёзные нарушения (MSI), ст. 6(1)<br />"
                       "Когда: с 08.01.2024 03:00 по 08.01.2024 21:15<br />"
                       "Насколько: 16 ч при норме не более 10 ч: превышение на 6 ч<br />"
                       "Что требуется: Ежедневное время вождения не должно превышать 9 часов")));
    // A limit that must be reached is worded as a shortfall, not as an excess: 9 h - 5 h 45 min =
    // 3 h 15 min, where the driving time above is over by 16 - 10 = 6 h.
    QVERIFY(ofA.contains(QStringLiteral("Насколько: 5 ч 45 мин при норме не менее 9 ч: недостаёт 3 ч 15 мин")));
    QVERIFY(ofA.contains(QStringLiteral("<p><b>6. Рабочее время при ночной работе более 10 ч</b> — Рабочее время "
                                        "(Директива 2002/15/ЕС), ст. 7(1) Директивы 2002/15/ЕС<br />")));
    // A's list ends at six, the same number as in the fleet report.
    QVERIFY(!ofA.contains(QStringLiteral("<p><b>7. ")));
    const QString ofB = body.mid(b);
    QVERIFY(ofB.contains(QStringLiteral("Что требуется: Еженедельный отдых начинается")));
    QVERIFY(ofB.contains(QStringLiteral("<br />Условное нарушение: это нарушение, только если")));
    // 61:30 - 60:00, the excess of B's first week.
    QVERIFY(ofB.contains(QStringLiteral("Насколько: 61 ч 30 мин при норме не более 60 ч: превышение на 1 ч 30 мин")));
    QVERIFY(ofA.contains(QStringLiteral("Объяснение водителя:")));
    // The lines for the signatures stand once in each letter.
    QCOMPARE(body.count(QStringLiteral("<td>Руководитель</td><td>Подпись ____________________</td>"
                                       "<td>Дата ______________</td>")),
             2);
    // Without a company setting the letter names none.
    QVERIFY(driverLettersBody(checks, day0, day0.addDays(14), CompanyInfo())
                .contains(QStringLiteral("</h1><p>Водитель: ")));
    // A driver without infringements gets no letter.
    QVERIFY(driverLettersBody({checks[2]}, day0, day0.addDays(14), CompanyInfo()).isEmpty());
}

// The program has to write exactly what the library returns, each format into the file named by
// its own option.
void tst_ReportsFleet::cliInfringements()
{
    addFleet();
    const QString html = m_dir.filePath(QStringLiteral("all.html"));
    const QString pdf = m_dir.filePath(QStringLiteral("all.pdf"));
    const QString csv = m_dir.filePath(QStringLiteral("all2.csv"));
    const CliRun r = runCli({QStringLiteral("report"), QStringLiteral("infringements"), QStringLiteral("--all"),
                             QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText,
                             QStringLiteral("--out"), html, QStringLiteral("--csv"), csv,
#ifdef DROVANA_TEST_PDF
                             QStringLiteral("--pdf"), pdf,
#endif
                             QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QFile h(html);
    QVERIFY(h.open(QIODevice::ReadOnly));
    // Built from the same database with the same period, so the files can be compared whole
    // instead of by samples.
    const FleetReport report =
        infringementsReport(checkDrivers(fleetDrivers(), day0, day0.addDays(14)), day0, day0.addDays(14));
    // The program wraps the body into a full document; the comparison needs the same wrapping.
    QCOMPARE(QString::fromUtf8(h.readAll()), reportDocument(report.body));
    QFile c(csv);
    QVERIFY(c.open(QIODevice::ReadOnly));
    // Compared as bytes, which covers the byte-order mark and the line ends as well.
    QCOMPARE(c.readAll(), report.csv.toUtf8());
#ifdef DROVANA_TEST_PDF
    const PdfPages pages = pdfPages(pdf);
    QCOMPARE(pages.count, 3);
    QVERIFY2(pages.insideMargins, qPrintable(pages.outside));
    // The totals stand on the first page, ahead of the drivers' own sections.
    QVERIFY(pages.texts[0].contains(QStringLiteral("Итого по парку")));
    QVERIFY(pages.texts.join(QLatin1Char(' ')).contains(QStringLiteral("Страница 3 из 3")));
#endif

    // --rules aetr checks every driver by the AETR.
    const CliRun aetr = runCli({QStringLiteral("report"), QStringLiteral("infringements"), QStringLiteral("--all"),
                                QStringLiteral("--rules"), QStringLiteral("aetr"), QStringLiteral("--from"), fromText,
                                QStringLiteral("--to"), toText, QStringLiteral("--sqlite"), m_path});
    QCOMPARE(aetr.exitCode, 0);
    // The line about the rules stands once in each driver's section; C has none, hence 2.
    QCOMPARE(QString::fromUtf8(aetr.out).count(QStringLiteral("<p>Правила: ЕСТР.</p>")), 2);
}

void tst_ReportsFleet::cliLetter()
{
    addFleet();
    // The company comes from options.ini of the working directory.
    QTemporaryDir work;
    // Put into a directory of its own, so that the run doesn't depend on settings lying where the
    // tests are started.
    QFile ini(work.filePath(QStringLiteral("options.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The values are stored as Base64 of their UTF-8 text, so they are encoded here before
    // writing.
    ini.write("company=" + QStringLiteral("ООО Перевозчик").toUtf8().toBase64() +
              "\ncompanyaddress=" + QStringLiteral("г. Тверь, ул. Дорожная, 1").toUtf8().toBase64() + "\n");
    // Flushes the file before the other process reads it.
    ini.close();
    const QString html = m_dir.filePath(QStringLiteral("letters.html"));
    const QString pdf = m_dir.filePath(QStringLiteral("letters.pdf"));
    CliRun r =
        runCli({QStringLiteral("report"), QStringLiteral("letter"), QStringLiteral("--all"), QStringLiteral("--from"),
                fromText, QStringLiteral("--to"), toText, QStringLiteral("--out"), html,
#ifdef DROVANA_TEST_PDF
                QStringLiteral("--pdf"), pdf,
#endif
                QStringLiteral("--sqlite"), m_path},
               work.path());
    QCOMPARE(r.exitCode, 0);
    QFile h(html);
    QVERIFY(h.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(h.readAll());
    QCOMPARE(document.count(QStringLiteral("<b>ООО Перевозчик</b><br />г. Тверь, ул. Дорожная, 1")), 2);
#ifdef DROVANA_TEST_PDF
    // Each letter on pages of its own: A's five infringements fill two pages,
    // B's letter starts on the third.
    const PdfPages pages = pdfPages(pdf);
    QVERIFY2(pages.count >= 2, qPrintable(QString::number(pages.count)));
    QVERIFY2(pages.insideMargins, qPrintable(pages.outside));
    QVERIFY(pages.texts.first().contains(QStringLiteral("RUD0000000000001")));
    // Ends up as the last page that names B, or -1 if none does.
    int bPage = -1;
    for (int i = 0; i < pages.count; ++i) {
        if (pages.texts[i].contains(QStringLiteral("RUD0000000000002")))
            bPage = i;
    }
    // Any page but the first, which belongs to A; this also rules out the -1 of a missing letter.
    QVERIFY(bPage > 0);
    QVERIFY(!pages.texts[bPage].contains(QStringLiteral("RUD0000000000001")));
    // The title on this page shows that B's letter begins there and doesn't run on from A's.
    QVERIFY(pages.texts[bPage].contains(QStringLiteral("Уведомление водителю")));
#endif

    // One driver, and a driver without infringements.
    r = runCli({QStringLiteral("report"), QStringLiteral("letter"), QStringLiteral("--driver"),
                QStringLiteral("RUD0000000000002"), QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText,
                QStringLiteral("--out"), QStringLiteral("-"), QStringLiteral("--sqlite"), m_path},
               work.path());
    QCOMPARE(r.exitCode, 0);
    // A dash for --out sends the document to the standard output, so one driver's letter can be
    // counted without a file.
    QCOMPARE(QString::fromUtf8(r.out).count(QStringLiteral("<h1 class='newpage'>")), 1);
    r = runCli({QStringLiteral("report"), QStringLiteral("letter"), QStringLiteral("--driver"),
                QStringLiteral("RUD0000000000003"), QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText,
                QStringLiteral("--pdf"), pdf, QStringLiteral("--sqlite"), m_path});
    // C is known but has no infringements: the same exit code as for a period without data, with a
    // message of its own.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("У водителя нет нарушений за указанный период\n"));
}

// Working time per ISO week: B's week of 61 h 30 min is over the 60 h of
// 2002/15/EC; the running average of the reference period and night work
// (A's driving from 03:00, in the night period 00:00-04:00) per week.
void tst_ReportsFleet::workingTime()
{
    addFleet();
    const QList<FleetCheck> checks = checkDrivers(fleetDrivers(), day0, day0.addDays(14));
    const FleetReport report = workingTimeReport(checks, day0, day0.addDays(14));
    // The average runs over the weeks so far: 3690, then (3690 + 2430) / 2 = 3060, then (3690 +
    // 2430 + 285) / 3 = 2135. A's 1905 minutes are 16 + 6 + 5 + 4:45 hours, and the 60 at the end
    // are the hour from 03:00 to 04:00.
    QCOMPARE(csvLines(report.csv.toUtf8()),
             (QStringList{"card;name;week;working_min;availability_min;average_min;night_work",
                          "RUD0000000000001;Иванов <b>Иван</b>;2024-W02;1905;0;1905;60",
                          "RUD0000000000002;'=Петров Пётр;2024-W02;3690;0;3690;0",
                          "RUD0000000000002;'=Петров Пётр;2024-W03;2430;0;3060;0",
                          "RUD0000000000002;'=Петров Пётр;2024-W04;285;0;2135;0"}));
    const QString &body = report.body;
    QVERIFY(body.startsWith(QStringLiteral("<h1>Рабочее время водителей с 08.01.2024 по 22.01.2024</h1>")));
    QVERIFY(!body.contains(QStringLiteral("Сидоров")));
    // A summary for the fleet, then each driver.
    QVERIFY(body.contains(QStringLiteral("<tr><td>=Петров Пётр (RUD0000000000002)</td><td align='right'>3</td>"
                                         "<td align='right'>61:30</td><td align='right'>35:35</td>"
                                         "<td align='right'>0:00</td><td align='right'>1</td></tr>")));
    const qsizetype b = body.indexOf(QStringLiteral("<h2>=Петров Пётр (RUD0000000000002)</h2>"));
    QVERIFY(b > 0);
    const QString ofB = body.mid(b);
    // The week's total is set in bold because it is over 60 h, here the same as the average since
    // it is the first week.
    QVERIFY(ofB.contains(QStringLiteral("<tr><td nowrap>2024-W02</td><td nowrap>08.01.2024 – 14.01.2024</td>"
                                        "<td align='right'><b>61:30</b></td><td align='right'>0:00</td>"
                                        "<td align='right'>61:30</td><td align='right'>0:00</td></tr>")));
    QVERIFY(ofB.contains(QStringLiteral("<h3>Нарушения Директивы 2002/15/ЕС: 1</h3>")));
    // The article stands alone here because the heading above already names the directive; the
    // infringements report has to spell it out.
    QVERIFY(ofB.contains(QStringLiteral("<td>Рабочее время за неделю более 60 ч</td><td>ст. 4(a)</td>")));
    QVERIFY(body.left(b).contains(QStringLiteral("<td align='right'>1:00</td></tr>"))); // A's night work
    // 3 January 2021 is a Sunday that still belongs to the last ISO week of 2020, so the year must
    // come from the week and not from the date.
    QCOMPARE(isoWeekText(reportutil::dayStartUtc(QDate(2021, 1, 3))), QStringLiteral("2020-W53"));
    // Nobody with data: nothing to report.
    QVERIFY(workingTimeReport(checkDrivers(fleetDrivers(), QDate(2024, 6, 1), QDate(2024, 6, 30)), QDate(2024, 6, 1),
                              QDate(2024, 6, 30))
                .body.isEmpty());
}

void tst_ReportsFleet::cliWorkingTime()
{
    addFleet();
    const QString html = m_dir.filePath(QStringLiteral("wt.html"));
    const QString pdf = m_dir.filePath(QStringLiteral("wt.pdf"));
    const QString csv = m_dir.filePath(QStringLiteral("wt.csv"));
    const CliRun r =
        runCli({QStringLiteral("report"), QStringLiteral("working-time"), QStringLiteral("--driver"),
                QStringLiteral("RUD0000000000002"), QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText,
                QStringLiteral("--out"), html, QStringLiteral("--csv"), csv,
#ifdef DROVANA_TEST_PDF
                QStringLiteral("--pdf"), pdf,
#endif
                QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    // A fleet of one driver, to match the --driver option of the run above.
    const FleetReport report =
        workingTimeReport(checkDrivers({fleetDriver(m_b)}, day0, day0.addDays(14)), day0, day0.addDays(14));
    QFile h(html);
    QVERIFY(h.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(h.readAll());
    QCOMPARE(document, reportDocument(report.body));
    QVERIFY(!document.contains(QStringLiteral("Итого по парку"))); // one driver: no summary
    QFile c(csv);
    QVERIFY(c.open(QIODevice::ReadOnly));
    // The header and B's three weeks.
    QCOMPARE(csvLines(c.readAll()).size(), 4);
#ifdef DROVANA_TEST_PDF
    const PdfPages pages = pdfPages(pdf);
    QCOMPARE(pages.count, 1);
    QVERIFY2(pages.insideMargins, qPrintable(pages.outside));
    QVERIFY(pages.texts[0].contains(QStringLiteral("2024-W04")));
#endif
}

// Follows the unit's day from the bare periods to the table and the page. The period from d to d
// includes the whole of that day.
void tst_ReportsFleet::withoutCard()
{
    addVehicleFleet();
    const QDate d(2024, 2, 5);
    const QList<WithoutCardPeriod> periods = withoutCardPeriods(fleetVehicle(m_v), d, d);
    // The driving and the unit's event overlap but are kept as two periods, since each comes from
    // another source. The overspeeding at 11:00 isn't among them.
    QCOMPARE(periods.size(), 2);
    QCOMPARE(periods[0].source, WithoutCardPeriod::Activity);
    QCOMPARE(periods[0].start, utc(d, QStringLiteral("08:00")));
    QCOMPARE(periods[0].end, utc(d, QStringLiteral("09:30")));
    QCOMPARE(periods[1].source, WithoutCardPeriod::Event);
    QCOMPARE(periods[1].start, utc(d, QStringLiteral("08:05")));
    for (const WithoutCardPeriod &p : periods) {
        // The drivers whose cards were in the slot last before and first after the gap, the ones
        // to ask about it.
        QCOMPARE(p.driverBefore, m_a);
        QCOMPARE(p.driverAfter, m_b);
    }
    const FleetReport report = withoutCardReport(fleetVehicles(), d, d);
    QCOMPARE(csvLines(report.csv.toUtf8()),
             (QStringList{"vehicle;start;end;minutes;source", "А123ВС77;2024-02-05 08:00;2024-02-05 09:30;90;activity",
                          "А123ВС77;2024-02-05 08:05;2024-02-05 09:20;75;event"}));
    QVERIFY(report.body.startsWith(QStringLiteral("<h1>Вождение без карты 05.02.2024</h1>")));
    QVERIFY(report.body.contains(QStringLiteral(
        "<tr><td>05.02.2024 08:00</td><td>05.02.2024 09:30</td><td align='right'>90</td><td>деятельность БУ</td>"
        "<td>Иванов &lt;b&gt;Иван&lt;/b&gt; (RUD0000000000001)</td><td>=Петров Пётр (RUD0000000000002)</td></tr>")));
    // The total takes the driving alone. Adding the event's 75 minutes would count the time from
    // 08:05 to 09:20 twice.
    QVERIFY(report.body.contains(QStringLiteral("по записям деятельности БУ: <b>1:30</b>")));
    // Another day: nothing.
    QVERIFY(withoutCardReport(fleetVehicles(), d.addDays(1), d.addDays(1)).body.isEmpty());
}

// Compares the two sides of one day: the distance by odometer against the distance on the cards,
// and the activities of one against those of the other.
void tst_ReportsFleet::cardAgainstUnit()
{
    addVehicleFleet();
    const QDate d(2024, 2, 5);
    const CardVsUnit c = cardVsUnit(fleetVehicle(m_v), d, d.addDays(1));
    // The period reaches into the next day, which has a single odometer reading and no activity,
    // so one row is left.
    QCOMPARE(c.days.size(), 1);
    QCOMPARE(c.days[0].unitKm, 300);
    // 120 km of A and 50 of B, against the unit's 300.
    QCOMPARE(c.days[0].cardKm, 170);
    QCOMPARE(c.days[0].drivers, (QList<int>{m_a, m_b}));
    // B's card was in the unit, but no download of it covers the day.
    QCOMPARE(c.missingCards.size(), 1);
    // B is named because the session is on the unit while no daily record of the card covers the
    // day; A has such a record and isn't listed.
    QCOMPARE(c.missingCards[0].driver, m_b);
    QCOMPARE(c.missingCards[0].start, utc(d, QStringLiteral("10:00")));
    QCOMPARE(c.missingCards[0].end, utc(d, QStringLiteral("16:00")));
    // 07:00 to 07:30 the card and the unit disagree.
    QCOMPARE(c.disagreements.size(), 1);
    QCOMPARE(c.disagreements[0].driver, m_a);
    QCOMPARE(c.disagreements[0].start, utc(d, QStringLiteral("07:00")));
    QCOMPARE(c.disagreements[0].end, utc(d, QStringLiteral("07:30")));

    const FleetReport report = cardVsUnitReport({fleetVehicle(m_v)}, d, d.addDays(1));
    // Both drivers share one cell. It starts with A's name, so the "=" of B isn't at its start and
    // gets no guard here. The missing distance is 300 - 170 = 130.
    QCOMPARE(csvLines(report.csv.toUtf8()),
             (QStringList{"vehicle;date;unit_km;card_km;missing_km;drivers",
                          "А123ВС77;2024-02-05;300;170;130;Иванов <b>Иван</b> (RUD0000000000001), =Петров Пётр "
                          "(RUD0000000000002)"}));
    const QString &body = report.body;
    QVERIFY(body.contains(QStringLiteral("<td align='right'>300</td><td align='right'>170</td>"
                                         "<td align='right'><b>130</b></td>")));
    QVERIFY(body.contains(QStringLiteral("<h3>Нет данных карты: запросите выгрузку карты</h3>")));
    QVERIFY(body.contains(QStringLiteral("<tr><td>=Петров Пётр (RUD0000000000002)</td><td>водитель</td>"
                                         "<td>05.02.2024 10:00</td><td>05.02.2024 16:00</td></tr>")));
    // The half hour from 07:00 in which the card says work and the unit availability.
    QVERIFY(body.contains(QStringLiteral("<p>Минут расхождения: <b>30</b></p>")));
}

void tst_ReportsFleet::cliVehicleReports()
{
    addVehicleFleet();
    // One call of the program, with the heading it must print and the number of CSV rows without
    // the header.
    struct Case
    {
        QStringList args;
        QString heading;
        int rows;
    };
    // A single vehicle in the database makes --vehicle and --all give the same result.
    const QList<Case> cases{
        {{"without-card", "--vehicle", "А123ВС77"}, QStringLiteral("<h1>Вождение без карты 05.02.2024</h1>"), 2},
        {{"without-card", "--all"}, QStringLiteral("<h1>Вождение без карты 05.02.2024</h1>"), 2},
        {{"card-vs-unit", "--vehicle", "А123ВС77"},
         QStringLiteral("<h1>Карты и бортовое устройство 05.02.2024</h1>"),
         1},
    };
    // The file names are the same in each turn, so a run has to replace what the one before has
    // written.
    for (const Case &k : cases) {
        const QString html = m_dir.filePath(QStringLiteral("v.html"));
        const QString pdf = m_dir.filePath(QStringLiteral("v.pdf"));
        const QString csv = m_dir.filePath(QStringLiteral("v.csv"));
        const CliRun r = runCli(QStringList{QStringLiteral("report")} + k.args +
                                QStringList{QStringLiteral("--from"), QStringLiteral("05.02.2024"),
                                            QStringLiteral("--to"), QStringLiteral("05.02.2024"),
                                            QStringLiteral("--out"), html, QStringLiteral("--csv"), csv,
#ifdef DROVANA_TEST_PDF
                                            QStringLiteral("--pdf"), pdf,
#endif
                                            QStringLiteral("--sqlite"), m_path});
        QCOMPARE(r.exitCode, 0);
        QFile h(html);
        QVERIFY(h.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(h.readAll()).contains(k.heading));
        QFile c(csv);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(csvLines(c.readAll()).size(), 1 + k.rows);
#ifdef DROVANA_TEST_PDF
        const PdfPages pages = pdfPages(pdf);
        QCOMPARE(pages.count, 1);
        QVERIFY2(pages.insideMargins, qPrintable(pages.outside));
        QVERIFY(pages.texts[0].contains(QStringLiteral("А123ВС77")));
#endif
    }
    // On the next day the unit has an odometer reading but no driving, so there is nothing to
    // report.
    const CliRun none = runCli({QStringLiteral("report"), QStringLiteral("without-card"), QStringLiteral("--all"),
                                QStringLiteral("--from"), QStringLiteral("06.02.2024"), QStringLiteral("--to"),
                                QStringLiteral("06.02.2024"), QStringLiteral("--sqlite"), m_path});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(QString::fromUtf8(none.err), QStringLiteral("Нет вождения без карты за указанный период\n"));
}

// The rows run on the drivers of init() alone, without any events: these requests have to fail
// because of their arguments. Exit code 2 is for arguments that don't make a valid request, 1 for
// a driver or vehicle that isn't in the database.
void tst_ReportsFleet::cliFailures_data()
{
    // The names and types of the columns have to match the QFETCH lines of cliFailures.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList period{QStringLiteral("--from"), fromText, QStringLiteral("--to"), toText};
    QTest::newRow("infringements without --all")
        << (QStringList{"infringements"} + period) << 2
        << QStringLiteral("Отчёт infringements строится для всех водителей: укажите --all");
    QTest::newRow("infringements of a vehicle")
        << (QStringList{"infringements", "--all", "--vehicle", "X"} + period) << 2
        << QStringLiteral("Параметр --vehicle не подходит к отчёту infringements");
    // Gives its own dates instead of the shared period, since their order is what is wrong.
    QTest::newRow("reversed") << QStringList{"infringements", "--all", "--from", toText, "--to", fromText} << 2
                              << QStringLiteral("Дата --from позже даты --to");
    QTest::newRow("no period") << QStringList{"infringements", "--all"} << 2
                               << QStringLiteral("Нужно указать период: --from и --to");
    // Written with "=", the option has an empty value; as two words the next argument could be
    // taken for the file name.
    QTest::newRow("empty csv") << (QStringList{"infringements", "--all", "--csv="} + period) << 2
                               << QStringLiteral("После --csv нужно имя файла");
    QTest::newRow("bad rules") << (QStringList{"infringements", "--all", "--rules", "us"} + period) << 2
                               << QStringLiteral("Неверные правила --rules: us (нужно eu или aetr)");
    QTest::newRow("doubled all") << (QStringList{"infringements", "--all", "--all"} + period) << 2
                                 << QStringLiteral("Параметр --all указан дважды");
    QTest::newRow("without-card of whom") << (QStringList{"without-card"} + period) << 2
                                          << QStringLiteral("Нужно указать ровно одно из --vehicle и --all");
    QTest::newRow("without-card of a driver")
        << (QStringList{"without-card", "--all", "--driver", "RUD0000000000001"} + period) << 2
        << QStringLiteral("Параметр --driver не подходит к отчёту without-card");
    QTest::newRow("unknown vehicle") << (QStringList{"card-vs-unit", "--vehicle", "X1"} + period) << 1
                                     << QStringLiteral(
                                            "Автомобиль с регистрационным номером «X1» не найден в базе данных");
    // The driver exists and the period is valid, so the missing output is what is left to complain
    // about.
    QTest::newRow("letter without pdf") << (QStringList{"letter", "--driver", "RUD0000000000001"} + period) << 2
                                        << QStringLiteral("Письмо записывается в PDF: укажите --pdf ФАЙЛ");
    QTest::newRow("letter of whom") << (QStringList{"letter", "--pdf", "x.pdf"} + period) << 2
                                    << QStringLiteral("Нужно указать ровно одно из --driver и --all");
    QTest::newRow("unknown driver") << (QStringList{"letter", "--driver", "RUD9", "--pdf", "x.pdf"} + period) << 1
                                    << QStringLiteral("Водитель с номером карты «RUD9» не найден в базе данных");
}

void tst_ReportsFleet::cliFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const CliRun r =
        runCli(QStringList{QStringLiteral("report")} + args + QStringList{QStringLiteral("--sqlite"), m_path});
    QCOMPARE(r.exitCode, exitCode);
    // A failed call writes nothing to the standard output, where a caller could take it for a
    // report.
    QVERIFY(r.out.isEmpty());
    // The message has to be the whole first line; further lines may follow it.
    QVERIFY2(QString::fromUtf8(r.err).startsWith(message + QLatin1Char('\n')), r.err.constData());
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(tst_ReportsFleet)
#include "tst_reports_fleet.moc"
