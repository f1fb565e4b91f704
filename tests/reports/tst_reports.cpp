// Report builders over a small SQLite database made in memory: day chart
// segments and sums, activity totals and odometer, speed lines and limits,
// events table cells, headings, escaping and the document frame.

#include "compliancereport.h"
#include "csvtable.h"
#include "duedates.h"
#include "reports.h"

#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"

#include "eventstore.h"
#include "testrows.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

using testrows::addEvent;
using testrows::addHuman;
using testrows::addUnit;

namespace {

const QDate day0(2015, 6, 5);

qint64 utc(const QDate &day, const QString &hms)
{
    return QDateTime(day, QTime::fromString(hms, QStringLiteral("hh:mm:ss")), QTimeZone::utc()).toSecsSinceEpoch();
}

// "hh:mm:ss TYPE DATA..." with an optional leading "+N " / "-N " day offset
// from day0.
ChartRow chartRow(const QString &plan)
{
    QStringList parts = plan.split(QLatin1Char(' '));
    int offset = 0;
    if (parts.first().startsWith(QLatin1Char('+')) || parts.first().startsWith(QLatin1Char('-')))
        offset = parts.takeFirst().toInt();
    ChartRow row;
    row.eventTime = utc(day0.addDays(offset), parts.takeFirst());
    row.eventType = parts.takeFirst().toInt();
    row.eventData = parts.join(QLatin1Char(' ')).toLatin1();
    return row;
}

// "x colour width height" per bar.
QString bars(const QStringList &specs)
{
    QString out;
    for (const QString &s : specs) {
        const QStringList p = s.split(QLatin1Char(' '));
        out += QStringLiteral("<rect x='%1' fill='%2' width='%3' height='%4'></rect>").arg(p[0], p[1], p[2], p[3]);
    }
    return out;
}

// The bars of a chart: the content of the scaled group.
QString chartBars(const QString &svg)
{
    const QString open = QStringLiteral("<g transform='scale(0.5,-1) translate(0,-100)'>");
    const qsizetype a = svg.indexOf(open);
    if (a < 0)
        return QStringLiteral("<no bar group>");
    const qsizetype b = svg.indexOf(QStringLiteral("</g>"), a);
    return svg.mid(a + open.size(), b - a - open.size());
}

QByteArray activity(int crew, int inserted, int slot)
{
    return QStringLiteral("%1 %2 %3").arg(crew).arg(inserted).arg(slot).toLatin1();
}

QByteArray fields(std::initializer_list<qint64> values)
{
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' ')).toLatin1();
}

int countOf(const QString &text, const QString &what)
{
    return int(text.count(what));
}

} // namespace

class tst_Reports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void periodText_data();
    void periodText();

    void csvCells_data();
    void csvCells();
    void csvDocument();

    void chartSegments_data();
    void chartSegments();
    void chartFixedText();

    void activityDriverDay();
    void activityDriverDistance_data();
    void activityDriverDistance();
    void activityDriverPeriod();
    void activityTotalsPastHundredHours();
    void activityVehicleSlots();
    void activityVehicleOdometer_data();
    void activityVehicleOdometer();
    void activitySpeedOnlyDay();

    void emptyBodies_data();
    void emptyBodies();
    void unsignedDayBounds_data();
    void unsignedDayBounds();

    void speedLines_data();
    void speedLines();
    void speedLimit_data();
    void speedLimit();
    void speedPeriod();
    void speedFigures_data();
    void speedFigures();
    void chartKnownUntil_data();
    void chartKnownUntil();
    void activityEndsAtDownload_data();
    void activityEndsAtDownload();
    void signatureNotice_data();
    void signatureNotice();
    void dueStates_data();
    void dueStates();
    void dueOrderAndCells();
    void dueDeadlines_data();
    void dueDeadlines();
    void dueInfringementsOfTheLastFourWeeks();

    void eventsCells();
    void eventsPartyAndOrder();
    void eventsPeriod();
    void eventsFacts_data();
    void eventsFacts();
    void eventsCrewFactOnce_data();
    void eventsCrewFactOnce();
    void activityPlaces();

    void hostileTextsAreEscaped();
    void dayReportOrder();
    void documentFrame();
    void fileNames_data();
    void fileNames();
    void owners();

private:
    ReportSelection driverSelection(const QDate &from, const QDate &to) const;
    ReportSelection vehicleSelection(const QDate &from, const QDate &to) const;

    int m_driver = -1;
    int m_vehicle = -1;
};

void tst_Reports::initTestCase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

void tst_Reports::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles"})
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    m_driver = addHuman(QStringLiteral("Иванов Иван"), QStringLiteral("RUD0000000000001"));
    m_vehicle = addUnit(QStringLiteral("А123ВС77"));
}

ReportSelection tst_Reports::driverSelection(const QDate &from, const QDate &to) const
{
    ReportSelection s;
    s.kind = ReportSelection::Driver;
    s.id = m_driver;
    s.selectedDay = from;
    s.displayText = QStringLiteral("Иванов Иван (RUD0000000000001)");
    s.from = from;
    s.to = to;
    return s;
}

ReportSelection tst_Reports::vehicleSelection(const QDate &from, const QDate &to) const
{
    ReportSelection s;
    s.kind = ReportSelection::Vehicle;
    s.id = m_vehicle;
    s.selectedDay = from;
    s.displayText = QStringLiteral("А123ВС77");
    s.from = from;
    s.to = to;
    return s;
}

// ---- period text --------------------------------------------------------------

void tst_Reports::csvCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "MUSTERMANN"
                           << "MUSTERMANN";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                             << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("plus") << "+7 1"
                          << "'+7 1";
    QTest::newRow("minus") << "-1"
                           << "'-1";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::newRow("tab") << "\tX"
                         << "'\tX";
    QTest::newRow("semicolon") << "A;B"
                               << "\"A;B\"";
    QTest::newRow("line break") << "A\nB"
                                << "\"A\nB\"";
    QTest::newRow("cyrillic") << QString::fromUtf8("ИВАНОВ") << QString::fromUtf8("ИВАНОВ");
}

void tst_Reports::csvCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(csvTextCell(text), cell);
}

void tst_Reports::csvDocument()
{
    CsvTable table({"date", "card"});
    table.addRow({csvNumberCell("-5"), csvTextCell("-5")});
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.toUtf8(), QByteArray("\xEF\xBB\xBF"
                                        "date;card\r\n-5;'-5\r\n"));
}

void tst_Reports::periodText_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one day") << QDate(2015, 6, 5) << QDate(2015, 6, 5) << QStringLiteral("05.06.2015");
    QTest::newRow("month") << QDate(2015, 6, 1) << QDate(2015, 6, 30) << QStringLiteral("с 01.06.2015 по 30.06.2015");
    QTest::newRow("reversed") << QDate(2015, 6, 30) << QDate(2015, 6, 1)
                              << QStringLiteral("с 30.06.2015 по 01.06.2015");
}

void tst_Reports::periodText()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, expected);
    QCOMPARE(::periodText(from, to), expected);
}

// ---- day chart ------------------------------------------------------------------

void tst_Reports::chartSegments_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QStringList>("expectedBars");
    // seconds per totals index: availability, driving, work, rest, unknown
    QTest::addColumn<QList<int>>("sums");

    QTest::newRow("faults only") << QStringList{QStringLiteral("10:00:00 9 1433498400 1433502000 7")} << -1
                                 << QStringList{QStringLiteral("0 purple 1440 16")} << QList<int>{0, 0, 0, 0, 86400};
    QTest::newRow("driving from 08:00") << QStringList{QStringLiteral("08:00:00 5 0 1 0")} << -1
                                        << QStringList{QStringLiteral("0 purple 480 16"),
                                                       QStringLiteral("480 green 960 80")}
                                        << QList<int>{0, 57600, 0, 0, 28800};
    QTest::newRow("every kind") << QStringList{QStringLiteral("01:00:00 2 0 1 0"), QStringLiteral("02:00:00 3 0 1 0"),
                                               QStringLiteral("03:00:00 4 0 1 0"), QStringLiteral("04:00:00 5 0 1 0")}
                                << -1
                                << QStringList{QStringLiteral("0 purple 60 16"), QStringLiteral("60 red 60 24"),
                                               QStringLiteral("120 black 60 12"), QStringLiteral("180 yellow 60 55"),
                                               QStringLiteral("240 green 1200 80")}
                                << QList<int>{3600, 72000, 3600, 3600, 3600};
    QTest::newRow("same second") << QStringList{QStringLiteral("10:00:00 2 0 1 0"), QStringLiteral("10:00:00 5 0 1 0")}
                                 << -1
                                 << QStringList{QStringLiteral("0 purple 600 16"), QStringLiteral("600 green 840 80")}
                                 << QList<int>{0, 50400, 0, 0, 36000};
    // Changes are recorded to the minute: a row's seconds do not count, and
    // of the rows of one minute the last one stored holds it.
    QTest::newRow("last row 23:59:59") << QStringList{QStringLiteral("00:00:00 2 0 1 0"),
                                                      QStringLiteral("23:59:59 5 0 1 0")}
                                       << -1
                                       << QStringList{QStringLiteral("0 red 1439 24"),
                                                      QStringLiteral("1439 green 1 80")}
                                       << QList<int>{0, 60, 0, 86340, 0};
    QTest::newRow("rows of one minute") << QStringList{QStringLiteral("12:00:00 4 0 1 0"),
                                                       QStringLiteral("12:00:30 2 0 1 0")}
                                        << -1
                                        << QStringList{QStringLiteral("0 purple 720 16"),
                                                       QStringLiteral("720 red 720 24")}
                                        << QList<int>{0, 0, 0, 43200, 43200};
    QTest::newRow("driver chart, no card")
        << QStringList{QStringLiteral("06:00:00 5 0 0 0")} << -1 << QStringList{QStringLiteral("0 purple 1440 16")}
        << QList<int>{0, 0, 0, 0, 86400};
    QTest::newRow("vehicle chart, no card")
        << QStringList{QStringLiteral("06:00:00 5 0 0 0")} << 0
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 green 1080 80")}
        << QList<int>{0, 64800, 0, 0, 21600};
    QTest::newRow("slot 2 ignores slot 1")
        << QStringList{QStringLiteral("06:00:00 5 0 1 0"), QStringLiteral("12:00:00 4 1 1 1"),
                       QStringLiteral("13:00:00 2 0 1 0")}
        << 1 << QStringList{QStringLiteral("0 purple 720 16"), QStringLiteral("720 yellow 720 55")}
        << QList<int>{0, 0, 43200, 0, 43200};
    QTest::newRow("slot 1 ignores slot 2")
        << QStringList{QStringLiteral("06:00:00 5 0 1 0"), QStringLiteral("12:00:00 4 1 1 1")} << 0
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 green 1080 80")}
        << QList<int>{0, 64800, 0, 0, 21600};
    // Card rows: data slot insertion withdrawal manual odoIn odoOut. Only a
    // withdrawal ends known time; an insertion (with its seconds) never
    // overrides the activity recorded at or before it.
    const auto t = [](const char *hms) { return QString::number(utc(day0, QLatin1String(hms))); };
    QTest::newRow("card row without times, driver chart")
        << QStringList{QStringLiteral("06:00:00 5 0 1 0"), QStringLiteral("10:00:00 1 0 0 0 0 0 0")} << -1
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 green 1080 80")}
        << QList<int>{0, 64800, 0, 0, 21600};
    // A day of a vehicle unit's rows (no card record): the activity is the
    // driver's only from the minute of the insertion to that of the
    // withdrawal.
    QTest::newRow("insertion seconds after its activity change")
        << QStringList{QStringLiteral("06:00:00 2 0 1 0"),
                       QStringLiteral("10:21:00 4 0 1 0"),
                       QStringLiteral("10:21:44 1 0 %1 %2 0 0 0").arg(t("10:21:44"), t("18:00:30")),
                       QStringLiteral("12:00:00 5 0 1 0"),
                       QStringLiteral("18:00:00 2 0 0 0"),
                       QStringLiteral("18:00:30 1 0 %1 %2 0 0 0").arg(t("10:21:44"), t("18:00:30"))}
        << -1
        << QStringList{QStringLiteral("0 purple 621 16"), QStringLiteral("621 yellow 99 55"),
                       QStringLiteral("720 green 360 80"), QStringLiteral("1080 purple 360 16")}
        << QList<int>{0, 21600, 5940, 0, 37260 + 21600};
    QTest::newRow("insertion before any activity of the day")
        << QStringList{QStringLiteral("07:59:10 1 1 %1 %2 0 0 0").arg(t("07:59:10"), t("09:00:00")),
                       QStringLiteral("08:00:00 5 0 1 1")}
        << -1
        << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 60 80"),
                       QStringLiteral("540 purple 900 16")}
        << QList<int>{0, 3600, 0, 0, 82800};
    QTest::newRow("card day: the card's record")
        << QStringList{QStringLiteral("00:00:00 101 17 412"),
                       QStringLiteral("07:59:10 1 1 %1 %2 0 0 0").arg(t("07:59:10"), t("09:00:00")),
                       QStringLiteral("08:00:00 5 0 1 1")}
        << -1 << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 960 80")}
        << QList<int>{0, 57600, 0, 0, 28800};
    QTest::newRow("withdrawal ends known time")
        << QStringList{QStringLiteral("08:00:00 4 0 1 0"),
                       QStringLiteral("16:30:20 1 0 %1 %2 0 0 0").arg(t("07:59:10"), t("16:30:20"))}
        << -1
        << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 yellow 510 55"),
                       QStringLiteral("990 purple 450 16")}
        << QList<int>{0, 0, 30600, 0, 28800 + 27000};
    QTest::newRow("card row, vehicle chart")
        << QStringList{QStringLiteral("06:00:00 5 0 1 0"), QStringLiteral("10:00:00 1 0 0 0 0 0 0")} << 0
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 green 1080 80")}
        << QList<int>{0, 64800, 0, 0, 21600};
    QTest::newRow("rows of other days") << QStringList{QStringLiteral("-1 23:00:00 5 0 1 0"),
                                                       QStringLiteral("12:00:00 4 0 1 0"),
                                                       QStringLiteral("+1 00:00:00 2 0 1 0")}
                                        << -1
                                        << QStringList{QStringLiteral("0 purple 720 16"),
                                                       QStringLiteral("720 yellow 720 55")}
                                        << QList<int>{0, 0, 43200, 0, 43200};
    // "0  1": Crew 0, an empty Inserted field that reads as 0, Slot 1.
    QTest::newRow("empty field, driver chart")
        << QStringList{QStringLiteral("06:00:00 5 0  1")} << -1
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 purple 1080 16")}
        << QList<int>{0, 0, 0, 0, 86400};
    QTest::newRow("empty field, vehicle chart slot 2")
        << QStringList{QStringLiteral("06:00:00 5 0  1")} << 1
        << QStringList{QStringLiteral("0 purple 360 16"), QStringLiteral("360 green 1080 80")}
        << QList<int>{0, 64800, 0, 0, 21600};
    QTest::newRow("short data") << QStringList{QStringLiteral("12:00:00 5"), QStringLiteral("18:00:00 4 0 1")} << -1
                                << QStringList{QStringLiteral("0 purple 1080 16"), QStringLiteral("1080 yellow 360 55")}
                                << QList<int>{0, 0, 21600, 0, 64800};
}

void tst_Reports::chartSegments()
{
    QFETCH(QStringList, rows);
    QFETCH(int, slot);
    QFETCH(QStringList, expectedBars);
    QFETCH(QList<int>, sums);

    QList<ChartRow> chartRows;
    for (const QString &r : rows)
        chartRows.append(chartRow(r));
    // The chart adds to the caller's totals.
    ActivityTotals totals{1, 2, 3, 4, 5, 6};
    const QString svg = dayActivityChart(day0, chartRows, slot, totals);
    QCOMPARE(chartBars(svg), bars(expectedBars));
    QCOMPARE(totals[0], sums[0] + 1);
    QCOMPARE(totals[1], sums[1] + 2);
    QCOMPARE(totals[2], sums[2] + 3);
    QCOMPARE(totals[3], sums[3] + 4);
    QCOMPARE(totals[4], sums[4] + 5);
    QCOMPARE(totals[5], 6);
    QCOMPARE(sums[0] + sums[1] + sums[2] + sums[3] + sums[4], 86400);

    // The day's sums in the rows of unknown, rest, work, driving, availability.
    auto hm = [](int secs) { return QString::asprintf("(%d:%02d)", secs / 3600, secs / 60 % 60); };
    const QString sumsText = QStringLiteral("\t<g style='text-anchor:left;font-size:16px;'>\t\t<text x='915' "
                                            "y='100'>%1</text>\t\t<text x='915' y='80'>%2</text>\t\t<text x='915' "
                                            "y='60'>%3</text>\t\t<text x='915' y='40'>%4</text>\t\t<text x='915' "
                                            "y='20'>%5</text>\t\t<text x='915' y='120'>(0:00)</text>\t</g></g></svg>")
                                 .arg(hm(sums[4]), hm(sums[3]), hm(sums[2]), hm(sums[1]), hm(sums[0]));
    QVERIFY2(svg.endsWith(sumsText), qPrintable(svg.right(400)));
}

void tst_Reports::chartFixedText()
{
    ActivityTotals totals{0, 0, 0, 0, 0};
    const QString svg = dayActivityChart(day0, {chartRow(QStringLiteral("07:45:00 5 0 1 0"))}, -1, totals);
    QVERIFY(svg.startsWith(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='135' "
                                          "font-family=\"'Liberation Serif', 'Times New Roman', serif\">"
                                          "<defs><pattern id='manualhatch' patternUnits='userSpaceOnUse' width='6' "
                                          "height='6' patternTransform='rotate(45)'><rect width='3' height='6' "
                                          "fill='white' fill-opacity='0.6'></rect></pattern></defs>"
                                          "<g transform='translate(10,0)'><g transform='scale(0.5,-1) "
                                          "translate(0,-100)'><rect x='0' fill='purple' width='465' height='16'>")));
    QVERIFY(svg.contains(QStringLiteral("<text x='915' y='100'>(7:45)</text>")));
    QVERIFY(svg.contains(QStringLiteral("<text x='915' y='40'>(16:15)</text>")));

    const QString axis = QStringLiteral("<text x='0' y='118'>0</text>\t\t<text x='30' y='118'>1</text>");
    QVERIFY(svg.contains(axis));
    QVERIFY(
        svg.contains(QStringLiteral("<text x='720' y='118'>24</text>\t\t<text x='360' y='132'>Время (UTC)</text>")));
    QVERIFY(svg.contains(QStringLiteral("<line x1='720' y1='100' x2='720' y2='104'/>\t\t<polyline points='0,0 720,0 "
                                        "720,100 0,100 0,0' style='fill:none;'/>")));
    QCOMPARE(countOf(svg, QStringLiteral("y2='104'/>")), 25);
    QVERIFY(svg.contains(QStringLiteral("<rect x='730' y='86' width='30' height='16' fill='purple'></rect>\t\t"
                                        "<text x='765' y='100'>= Нет данных</text>")));
    QVERIFY(svg.contains(QStringLiteral("<rect x='730' y='6' width='30' height='16' fill='black'></rect>\t\t"
                                        "<text x='765' y='20'>= Готовность</text>")));
}

// ---- activity report ------------------------------------------------------------------

void tst_Reports::activityDriverDay()
{
    addEvent(m_driver, -1, utc(day0, QStringLiteral("00:00:00")), CardDailyRecord, "17 412");
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("08:00:00")), ActivityDriving, activity(0, 1, 0));
    // another driver's row on the same day stays out
    const int other = addHuman(QStringLiteral("Петров Пётр"), QStringLiteral("RUD0000000000002"));
    addEvent(other, m_vehicle, utc(day0, QStringLiteral("04:00:00")), ActivityWork, activity(0, 1, 0));

    const QString body = activityReport(driverSelection(day0, day0));
    const QString start = QStringLiteral(
        "<h1>Отчёт о работе водителя Иванов Иван (RUD0000000000001) 05.06.2015</h1><p>Время указано по UTC.</p>"
        "<p>Общее расстояние, пройденное за данный день: <b>412</b> км.</p><p>Деятельность водителя:</p>"
        "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='135' font-family=\"'Liberation Serif', 'Times "
        "New Roman', serif\">");
    QVERIFY2(body.startsWith(start), qPrintable(body.left(300)));
    QVERIFY(body.endsWith(QStringLiteral("</svg><br />")));
    QCOMPARE(chartBars(body), bars({QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 960 80")}));
    QVERIFY(!body.contains(QStringLiteral("<h2>")));
    QCOMPARE(countOf(body, QStringLiteral("<svg")), 1);
}

void tst_Reports::activityDriverDistance_data()
{
    QTest::addColumn<QStringList>("dailyRecords"); // "hh:mm:ss data"
    QTest::addColumn<QString>("distanceLine");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("zero") << QStringList{QStringLiteral("00:00:00 17 0")} << QString();
    QTest::newRow("last wins") << QStringList{QStringLiteral("00:00:00 17 412"), QStringLiteral("12:00:00 3 95")}
                               << QStringLiteral("<b>95</b>");
    QTest::newRow("later zero wins") << QStringList{QStringLiteral("00:00:00 17 412"), QStringLiteral("12:00:00 3 0")}
                                     << QString();
    QTest::newRow("one field") << QStringList{QStringLiteral("00:00:00 17")} << QString();
}

void tst_Reports::activityDriverDistance()
{
    QFETCH(QStringList, dailyRecords);
    QFETCH(QString, distanceLine);
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("08:00:00")), ActivityWork, activity(0, 1, 0));
    for (const QString &r : dailyRecords) {
        const qsizetype blank = r.indexOf(QLatin1Char(' '));
        addEvent(m_driver, -1, utc(day0, r.left(blank)), CardDailyRecord, r.mid(blank + 1).toLatin1());
    }
    const QString body = activityReport(driverSelection(day0, day0));
    const QString prefix = QStringLiteral("<p>Общее расстояние, пройденное за данный день: ");
    if (distanceLine.isEmpty()) {
        QVERIFY(!body.contains(prefix));
        QVERIFY(body.contains(
            QStringLiteral("05.06.2015</h1><p>Время указано по UTC.</p><p>Деятельность водителя:</p><svg")));
    } else {
        QVERIFY(body.contains(prefix + distanceLine + QStringLiteral(" км.</p><p>Деятельность водителя:</p>")));
    }
}

void tst_Reports::activityDriverPeriod()
{
    // Only the second day of the period holds rows.
    const QDate day1 = day0.addDays(1);
    addEvent(m_driver, m_vehicle, utc(day1, QStringLiteral("06:00:00")), ActivityDriving, activity(0, 1, 0));
    addEvent(m_driver, m_vehicle, utc(day1, QStringLiteral("18:00:00")), ActivityRest, activity(0, 1, 0));

    const QString body = activityReport(driverSelection(day0, day1));
    const QString expectedStart =
        QStringLiteral("<h1>Отчёт о работе водителя Иванов Иван (RUD0000000000001) с 05.06.2015 по "
                       "06.06.2015</h1><p>Время указано по UTC.</p>"
                       "<h2>Суммарно за период:</h2><p>Суммарное время по видам деятельности:</p>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>Готовность</td>"
                       "<td width=200>0:00</td></tr></table>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>Вождение</td>"
                       "<td width=200>12:00</td></tr></table>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>Работа</td>"
                       "<td width=200>0:00</td></tr></table>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>Перерыв/Отдых</td>"
                       "<td width=200>6:00</td></tr></table>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>Нет данных</td>"
                       "<td width=200>6:00</td></tr></table>"
                       "<table border='1' cellspacing='0' cellpadding='2'><tr><td width=200>в т.ч. внесено "
                       "вручную</td><td width=200>0:00</td></tr></table>"
                       "<h2>06.06.2015</h2><p>Деятельность водителя:</p><svg");
    QVERIFY2(body.startsWith(expectedStart), qPrintable(body.left(1200)));
    QCOMPARE(countOf(body, QStringLiteral("<h2>")), 2);
    QVERIFY(!body.contains(QStringLiteral("Водитель 1")));
}

void tst_Reports::activityTotalsPastHundredHours()
{
    // Five days of driving from midnight to midnight plus 59 minutes of work:
    // 120 hours of driving in the totals.
    const QDate first = day0;
    const QDate last = day0.addDays(4);
    for (QDate d = first; d <= last; d = d.addDays(1))
        addEvent(m_driver, m_vehicle, utc(d, QStringLiteral("00:00:00")), ActivityDriving, activity(0, 1, 0));
    addEvent(m_driver, m_vehicle, utc(last, QStringLiteral("23:01:00")), ActivityWork, activity(0, 1, 0));

    const QString body = activityReport(driverSelection(first, last));
    QVERIFY(body.contains(QStringLiteral("<td width=200>Вождение</td><td width=200>119:01</td>")));
    QVERIFY(body.contains(QStringLiteral("<td width=200>Работа</td><td width=200>0:59</td>")));
    QVERIFY(body.contains(QStringLiteral("<td width=200>Нет данных</td><td width=200>0:00</td>")));
    QCOMPARE(countOf(body, QStringLiteral("<h2>")), 6);
}

void tst_Reports::activityVehicleSlots()
{
    // Every activity of the day recorded for the co-driver slot; the rest
    // entered by hand is hatched.
    addEvent(-1, m_vehicle, utc(day0, QStringLiteral("00:00:00")), VuDailyRecord, "123456");
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("06:00:00")), ActivityDriving, activity(1, 1, 1));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("12:00:00")), ActivityRest, activity(1, 0, 1));

    const QString body = activityReport(vehicleSelection(day0, day0));
    const QString allUnknown = QStringLiteral("<g transform='scale(0.5,-1) translate(0,-100)'>"
                                              "<rect x='0' fill='purple' width='1440' height='16'></rect></g>");
    const QString coDriver =
        QStringLiteral("<g transform='scale(0.5,-1) translate(0,-100)'><rect x='0' fill='purple' width='360' "
                       "height='16'></rect><rect x='360' fill='green' width='360' height='80'></rect><rect x='720' "
                       "fill='red' width='720' height='24'></rect><rect x='720' fill='url(#manualhatch)' width='720' "
                       "height='24'></rect></g>");
    QVERIFY2(body.startsWith(QStringLiteral(
                 "<h1>Отчёт о работе автомобиля А123ВС77 05.06.2015</h1><p>Время указано по UTC.</p><p>Показание "
                 "счётчика пробега на конец суток: <b>123456</b> км.</p><p>Деятельность "
                 "водителя 1:</p><svg")),
             qPrintable(body.left(300)));
    const qsizetype second = body.indexOf(QStringLiteral("</svg><br /><p><br />Деятельность водителя 2:</p><svg"));
    QVERIFY(second > 0);
    QVERIFY(body.left(second).contains(allUnknown));
    QVERIFY2(body.mid(second).contains(coDriver), qPrintable(body.mid(second, 900)));
    QVERIFY(body.endsWith(QStringLiteral("</svg><br />")));
    QVERIFY(!body.contains(QStringLiteral("Суммарно")));
}

void tst_Reports::activityVehicleOdometer_data()
{
    QTest::addColumn<QList<int>>("readings"); // one per day, 0 = a record reading 0
    QTest::addColumn<QString>("changeLine");
    // Readings before the period: pairs of (days before day0, reading).
    QTest::addColumn<QList<int>>("before");
    QTest::newRow("1000, 0, 1200") << QList<int>{1000, 0, 1200}
                                   << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>200</b> км.</p>")
                                   << QList<int>{};
    QTest::newRow("falling") << QList<int>{5000, 4000}
                             << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>1000</b> км.</p>")
                             << QList<int>{};
    QTest::newRow("single reading") << QList<int>{0, 734512}
                                    << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>0</b> км.</p>")
                                    << QList<int>{};
    QTest::newRow("no reading") << QList<int>{0, 0} << QString() << QList<int>{};
    // The reading stored with a day is the one at its end: the period's
    // distance starts from the end of the day before the period.
    QTest::newRow("the day before counts the first day")
        << QList<int>{1000, 0, 1200} << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>300</b> км.</p>")
        << QList<int>{1, 900};
    QTest::newRow("latest non-zero reading before")
        << QList<int>{1000, 1200} << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>250</b> км.</p>")
        << QList<int>{5, 800, 2, 950, 1, 0};
    QTest::newRow("reading before above the period's (odometer replaced)")
        << QList<int>{1000, 1200} << QStringLiteral("<p>Показание счётчика пробега изменилось на <b>200</b> км.</p>")
        << QList<int>{1, 99999};
    QTest::newRow("no reading in the period, one before") << QList<int>{0, 0} << QString() << QList<int>{1, 900};
}

void tst_Reports::activityVehicleOdometer()
{
    QFETCH(QList<int>, readings);
    QFETCH(QString, changeLine);
    QFETCH(QList<int>, before);
    for (int i = 0; i + 1 < before.size(); i += 2)
        addEvent(-1, m_vehicle, utc(day0.addDays(-before[i]), QStringLiteral("00:00:00")), VuDailyRecord,
                 QByteArray::number(before[i + 1]));
    for (int i = 0; i < readings.size(); ++i)
        addEvent(-1, m_vehicle, utc(day0.addDays(i), QStringLiteral("00:00:00")), VuDailyRecord,
                 QByteArray::number(readings[i]));
    const QString body = activityReport(vehicleSelection(day0, day0.addDays(readings.size() - 1)));
    QCOMPARE(countOf(body, QStringLiteral("<h2>")), int(readings.size()) + 1);
    int lines = 0;
    for (int r : readings) {
        if (r != 0) {
            ++lines;
            QVERIFY(body.contains(
                QStringLiteral("<p>Показание счётчика пробега на конец суток: <b>%1</b> км.</p>").arg(r)));
        }
    }
    QCOMPARE(countOf(body, QStringLiteral("на конец суток")), lines);
    const QString summaryStart = QStringLiteral("</h1><p>Время указано по UTC.</p><h2>Суммарно за период:</h2>");
    QVERIFY(body.contains(summaryStart + changeLine +
                          QStringLiteral("<p>Суммарное время по видам деятельности:</p><p>Водитель 1:</p>")));
    QVERIFY(body.contains(QStringLiteral("</table><p><br />Водитель 2:</p><table")));
    QCOMPARE(countOf(body,
                     QStringLiteral("<td width=200>Нет данных</td><td width=200>%1:00</td>").arg(24 * readings.size())),
             2);
}

void tst_Reports::activitySpeedOnlyDay()
{
    // A day holding only detailed speed still gets its section, all unknown.
    addEvent(-1, m_vehicle, utc(day0, QStringLiteral("10:00:00")), DetailedSpeed, QByteArray(60, char(50)));
    const QString body = activityReport(vehicleSelection(day0, day0));
    QCOMPARE(countOf(body, QStringLiteral("<rect x='0' fill='purple' width='1440' height='16'></rect></g>")), 2);
}

// ---- empty bodies ------------------------------------------------------------------

void tst_Reports::emptyBodies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("selectedDay");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("activityEmpty");
    QTest::addColumn<bool>("eventsEmpty");
    QTest::addColumn<bool>("speedEmpty");

    const QDate d = day0;
    QTest::newRow("vehicle, data") << 2 << false << true << d << d << false << false << false;
    QTest::newRow("driver, data") << 1 << false << true << d << d << false << false << true;
    QTest::newRow("reversed period") << 2 << false << true << d.addDays(1) << d << true << true << true;
    QTest::newRow("no day selected") << 2 << false << false << d << d << true << true << true;
    QTest::newRow("no kind") << -1 << false << true << d << d << true << true << true;
    QTest::newRow("other vehicle") << 2 << true << true << d << d << true << true << true;
    QTest::newRow("day without rows") << 2 << false << true << d.addDays(1) << d.addDays(1) << true << true << true;
}

void tst_Reports::emptyBodies()
{
    QFETCH(int, kind);
    QFETCH(bool, otherOwner);
    QFETCH(bool, selectedDay);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, activityEmpty);
    QFETCH(bool, eventsEmpty);
    QFETCH(bool, speedEmpty);

    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("08:00:00")), ActivityDriving, activity(0, 1, 0));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("09:00:00")), RecordedFault,
             fields({utc(day0, QStringLiteral("09:00:00")), utc(day0, QStringLiteral("09:10:00")), 0x32}));
    addEvent(-1, m_vehicle, utc(day0, QStringLiteral("10:00:00")), DetailedSpeed, QByteArray(60, char(80)));
    // for the driver the speed row is the vehicle's only
    const int otherVehicle = addUnit(QStringLiteral("В999ОО99"));

    ReportSelection s = kind == ReportSelection::Driver ? driverSelection(from, to) : vehicleSelection(from, to);
    s.kind = kind;
    if (otherOwner)
        s.id = otherVehicle;
    if (!selectedDay)
        s.selectedDay = QDate();
    QCOMPARE(activityReport(s).isEmpty(), activityEmpty);
    QCOMPARE(eventsReport(s).isEmpty(), eventsEmpty);
    QCOMPARE(speedReport(s).isEmpty(), speedEmpty);
}

void tst_Reports::unsignedDayBounds_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("days"); // day headings of each report, none: empty bodies

    const QDate epoch(1970, 1, 1);
    QTest::newRow("day before 1970") << epoch.addDays(-1) << epoch.addDays(-1) << QStringList{};
    QTest::newRow("years before 1970") << QDate(1901, 1, 1) << epoch.addDays(-1) << QStringList{};
    QTest::newRow("across 1970-01-01") << epoch.addDays(-1) << epoch << QStringList{QStringLiteral("01.01.1970")};
}

void tst_Reports::unsignedDayBounds()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, days);

    // event_time is a signed column: a time past 2038 reads as negative and
    // must not turn up on a day before 1970. Day bounds are unsigned.
    const qint64 wrapped2106 = qint32(quint32(4294924096u)); // 06.02.2106 12:00:00, 31.12.1969 if signed
    const qint64 wrapped2038 = qint32(quint32(0x80000000u) + 3600);
    const qint64 t1970 = 6 * 3600;
    for (qint64 time : {wrapped2106, wrapped2038, t1970}) {
        addEvent(m_driver, m_vehicle, time, ActivityDriving, activity(0, 1, 0));
        addEvent(m_driver, m_vehicle, time, RecordedEvent, fields({time, time + 60, 0x07}));
        addEvent(-1, m_vehicle, time, DetailedSpeed, QByteArray(60, char(90)));
    }

    const ReportSelection s = vehicleSelection(from, to);
    const QRegularExpression dayHeading(QStringLiteral("<h2>(\\d\\d\\.\\d\\d\\.\\d{4})</h2>"));
    for (const QString &body : {activityReport(s), eventsReport(s), speedReport(s)}) {
        QCOMPARE(body.isEmpty(), days.isEmpty());
        QStringList headings;
        for (const QRegularExpressionMatch &m : dayHeading.globalMatch(body))
            headings << m.captured(1);
        QCOMPARE(headings, days);
    }
}

// ---- speed report ------------------------------------------------------------------

void tst_Reports::speedLines_data()
{
    QTest::addColumn<QList<QByteArray>>("minutes"); // at 10:00, 10:01, ... unless `sameTime`
    QTest::addColumn<bool>("sameTime");
    QTest::addColumn<QString>("lines");

    QTest::newRow("90 km/h") << QList<QByteArray>{QByteArray(60, char(90))} << false
                             << QStringLiteral("<line x1='600' y1='0' x2='600' y2='45'/>");
    QTest::newRow("1 km/h draws nothing") << QList<QByteArray>{QByteArray(60, char(1))} << false << QString();
    QTest::newRow("255 km/h") << QList<QByteArray>{QByteArray(60, char(255))} << false
                              << QStringLiteral("<line x1='600' y1='0' x2='600' y2='127'/>");
    QTest::newRow("30 seconds of data") << QList<QByteArray>{QByteArray(30, char(120))} << false
                                        << QStringLiteral("<line x1='600' y1='0' x2='600' y2='30'/>");
    QTest::newRow("two minutes") << QList<QByteArray>{QByteArray(60, char(40)), QByteArray(60, char(3))} << false
                                 << QStringLiteral("<line x1='600' y1='0' x2='600' y2='20'/>"
                                                   "<line x1='601' y1='0' x2='601' y2='1'/>");
    QTest::newRow("same time, first drawn") << QList<QByteArray>{QByteArray(60, char(40)), QByteArray(60, char(100))}
                                            << true << QStringLiteral("<line x1='600' y1='0' x2='600' y2='20'/>");
}

void tst_Reports::speedLines()
{
    QFETCH(QList<QByteArray>, minutes);
    QFETCH(bool, sameTime);
    QFETCH(QString, lines);
    for (int i = 0; i < minutes.size(); ++i)
        addEvent(-1, m_vehicle, utc(day0, QStringLiteral("10:00:00")) + (sameTime ? 0 : 60 * i), DetailedSpeed,
                 minutes[i]);

    QString body = speedReport(vehicleSelection(day0, day0));
    // The day's figures stand before the chart (speedFigures checks them).
    body.remove(QRegularExpression(QStringLiteral("<p>Максимальная скорость: [^\\n]*?</p>")));
    const QString expected =
        QStringLiteral("<h1>Отчёт о скоростном режиме автомобиля А123ВС77 05.06.2015</h1><p>Время указано по UTC.</p>"
                       "<svg xmlns='http://www.w3.org/2000/svg' width='900' height='135' font-family=\"'Liberation "
                       "Serif', 'Times New Roman', serif\"><g transform='translate(10,0)'>"
                       "<g transform='scale(0.5,-1) translate(0,-100)' style='stroke:black;stroke-width:1;'>") +
        lines +
        QStringLiteral("<line x1='0' y1='100' x2='1440' y2='100' style=\"stroke:rgb(255,0,0);stroke-width:1\"/>"
                       "\t\t<line x1='1440' y1='0' x2='1450' y2='0' style=\"stroke-width:2\"/>"
                       "\t\t<line x1='1440' y1='15' x2='1450' y2='15' style=\"stroke-width:2\"/>");
    QVERIFY2(body.startsWith(expected), qPrintable(body.left(expected.size() + 40)));
    QVERIFY(body.contains(QStringLiteral("<line x1='1440' y1='90' x2='1450' y2='90' style=\"stroke-width:2\"/></g>")));
    QVERIFY(body.contains(QStringLiteral("<text x='360' y='132'>Время (UTC)</text>")));
    QVERIFY(body.endsWith(QStringLiteral("<text x='730' y='105'>0</text>\t\t<text x='730' y='90'>30</text>\t\t<text "
                                         "x='730' y='75'>60</text>\t\t<text x='730' y='60'>90</text>\t\t<text "
                                         "x='730' y='45'>120</text>\t\t<text x='730' y='30'>150</text>\t\t<text "
                                         "x='730' y='15'>180</text>\t</g></g></svg>")));
}

void tst_Reports::speedLimit_data()
{
    QTest::addColumn<QStringList>("calibrations"); // "dayOffset hh:mm:ss data"
    QTest::addColumn<int>("y");
    QTest::newRow("none") << QStringList{} << 100;
    QTest::newRow("91 km/h") << QStringList{QStringLiteral("0 09:00:00 91")} << 45;
    QTest::newRow("latest wins") << QStringList{QStringLiteral("-30 12:00:00 120"), QStringLiteral("-1 12:00:00 80"),
                                                QStringLiteral("0 23:59:59 90")}
                                 << 45;
    QTest::newRow("earlier day") << QStringList{QStringLiteral("-400 12:00:00 130")} << 65;
    QTest::newRow("next day ignored") << QStringList{QStringLiteral("-2 00:00:00 70"), QStringLiteral("1 00:00:00 110")}
                                      << 35;
    QTest::newRow("empty data") << QStringList{QStringLiteral("0 01:00:00")} << 0;
    QTest::newRow("other vehicle ignored") << QStringList{QStringLiteral("other 0 01:00:00 50")} << 100;
}

void tst_Reports::speedLimit()
{
    QFETCH(QStringList, calibrations);
    QFETCH(int, y);
    const int otherVehicle = addUnit(QStringLiteral("В999ОО99"));
    for (QString c : calibrations) {
        int unit = m_vehicle;
        if (c.startsWith(QStringLiteral("other "))) {
            unit = otherVehicle;
            c = c.mid(6);
        }
        QStringList p = c.split(QLatin1Char(' '));
        const qint64 t = utc(day0.addDays(p[0].toInt()), p[1]);
        addEvent(-1, unit, t, Calibration, p.mid(2).join(QLatin1Char(' ')).toLatin1(), QStringLiteral("Калибровка"));
    }
    addEvent(-1, m_vehicle, utc(day0, QStringLiteral("10:00:00")), DetailedSpeed, QByteArray(60, char(90)));
    const QString body = speedReport(vehicleSelection(day0, day0));
    QVERIFY2(body.contains(QStringLiteral("<line x1='0' y1='%1' x2='1440' y2='%1' "
                                          "style=\"stroke:rgb(255,0,0);stroke-width:1\"/>")
                               .arg(y)),
             qPrintable(body.left(600)));
}

void tst_Reports::speedFigures_data()
{
    QTest::addColumn<int>("limit");                 // 0: no calibration (200 km/h)
    QTest::addColumn<QList<QByteArray>>("minutes"); // speed rows of day0 from 10:00, one a minute
    QTest::addColumn<int>("maxSpeed");
    QTest::addColumn<QString>("overTime");
    QTest::addColumn<int>("labelY");

    QByteArray mixed(60, char(80));
    for (int i = 0; i < 7; ++i)
        mixed[i] = char(91 + i); // 7 seconds above 90, the top 97
    mixed[50] = char(90);        // at the limit is not above it
    QTest::newRow("seconds above the limit")
        << 90 << QList<QByteArray>{mixed, QByteArray(60, char(100))} << 100 << QStringLiteral("0:01:07") << 52;
    QTest::newRow("no calibration: 200") << 0 << QList<QByteArray>{QByteArray(60, char(201))} << 201
                                         << QStringLiteral("0:01:00") << 13;
    QTest::newRow("short data counts its seconds")
        << 80 << QList<QByteArray>{QByteArray(20, char(120))} << 120 << QStringLiteral("0:00:20") << 57;
}

void tst_Reports::speedFigures()
{
    QFETCH(int, limit);
    QFETCH(QList<QByteArray>, minutes);
    QFETCH(int, maxSpeed);
    QFETCH(QString, overTime);
    QFETCH(int, labelY);
    if (limit != 0)
        addEvent(-1, m_vehicle, utc(day0.addDays(-3), QStringLiteral("08:00:00")), Calibration,
                 QByteArray::number(limit));
    for (int i = 0; i < minutes.size(); ++i)
        addEvent(-1, m_vehicle, utc(day0, QStringLiteral("10:00:00")) + 60 * i, DetailedSpeed, minutes[i]);
    const int shownLimit = limit != 0 ? limit : 200;
    const QString body = speedReport(vehicleSelection(day0, day0));
    QVERIFY2(body.contains(QStringLiteral("<p>Максимальная скорость: <b>%1</b> км/ч. Время с превышением "
                                          "ограничения %2 км/ч: <b>%3</b>.</p><svg")
                               .arg(maxSpeed)
                               .arg(shownLimit)
                               .arg(overTime)),
             qPrintable(body.left(400)));
    // The limit line is labelled, in the unscaled group after the ticks.
    QVERIFY2(body.contains(QStringLiteral("y2='90' style=\"stroke-width:2\"/></g>\t<text x='4' y='%1' "
                                          "style='font-size:12px;fill:rgb(255,0,0);'>Ограничение %2 км/ч</text>")
                               .arg(labelY)
                               .arg(shownLimit)),
             qPrintable(body));

    // Over a period: the day figures and the period's maximum and sum.
    addEvent(-1, m_vehicle, utc(day0.addDays(2), QStringLiteral("10:00:00")), DetailedSpeed, QByteArray(60, char(250)));
    const QString period = speedReport(vehicleSelection(day0, day0.addDays(2)));
    const QStringList parts = overTime.split(QLatin1Char(':'));
    const int overSeconds = parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() + 60;
    QVERIFY2(period.contains(QStringLiteral("<p>За период: максимальная скорость <b>250</b> км/ч, время с "
                                            "превышением ограничения <b>0:%1:%2</b>.</p><h2>05.06.2015</h2>")
                                 .arg(overSeconds / 60, 2, 10, QLatin1Char('0'))
                                 .arg(overSeconds % 60, 2, 10, QLatin1Char('0'))),
             qPrintable(period.left(400)));
}

void tst_Reports::chartKnownUntil_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("knownUntil"); // hh:mm:ss of day0, or "d+1 hh:mm:ss", or empty
    QTest::addColumn<QStringList>("expectedBars");
    QTest::addColumn<QList<int>>("expectedTotals");
    const QStringList driving{QStringLiteral("08:00:00 5 0 1 0")};
    QTest::newRow("download at 15:30: unknown after it")
        << driving << "15:30:00"
        << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 450 80"),
                       QStringLiteral("930 purple 510 16")}
        << QList<int>{0, 27000, 0, 0, 28800 + 30600};
    QTest::newRow("download on the next day: no cut")
        << driving << "d+1 00:30:00"
        << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 960 80")}
        << QList<int>{0, 57600, 0, 0, 28800};
    QTest::newRow("rows after the download time win")
        << QStringList{QStringLiteral("08:00:00 5 0 1 0"), QStringLiteral("16:00:00 2 0 1 0")} << "15:30:00"
        << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 480 80"),
                       QStringLiteral("960 red 480 24")}
        << QList<int>{0, 28800, 0, 28800, 28800};
    QTest::newRow("download before the first row of the day")
        << driving << "07:00:00" << QStringList{QStringLiteral("0 purple 480 16"), QStringLiteral("480 green 960 80")}
        << QList<int>{0, 57600, 0, 0, 28800};
    QTest::newRow("no download time") << driving << ""
                                      << QStringList{QStringLiteral("0 purple 480 16"),
                                                     QStringLiteral("480 green 960 80")}
                                      << QList<int>{0, 57600, 0, 0, 28800};
}

void tst_Reports::chartKnownUntil()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, knownUntil);
    QFETCH(QStringList, expectedBars);
    QFETCH(QList<int>, expectedTotals);
    QList<ChartRow> chartRows;
    for (const QString &r : rows)
        chartRows.append(chartRow(r));
    qint64 until = -1;
    if (knownUntil.startsWith(QLatin1String("d+1 ")))
        until = utc(day0.addDays(1), knownUntil.mid(4));
    else if (!knownUntil.isEmpty())
        until = utc(day0, knownUntil);
    ActivityTotals totals{0, 0, 0, 0, 0};
    const QString svg = dayActivityChart(day0, chartRows, -1, totals, until);
    QCOMPARE(chartBars(svg), bars(expectedBars));
    QCOMPARE(QList<int>(totals.begin(), totals.begin() + 5), expectedTotals);
}

void tst_Reports::activityEndsAtDownload_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("downloaded"); // hh:mm of the last day, as stored with the file; "-1" an earlier day
    QTest::addColumn<bool>("cut");
    QTest::newRow("vehicle unit downloaded at 15:30") << 2 << "15:30" << true;
    QTest::newRow("driver card downloaded at 15:30") << 1 << "15:30" << true;
    // A card's last download from before its newest day tells nothing of it.
    QTest::newRow("card download time of an earlier day") << 1 << "-1" << false;
}

void tst_Reports::activityEndsAtDownload()
{
    // The last day of a download: the afternoon after the download is
    // unknown, the days before are drawn in full. The download time is the
    // one the import stored with the file; the report reads no stored file.
    QFETCH(int, kind); // 1 card, 2 vehicle unit
    QFETCH(QString, downloaded);
    QFETCH(bool, cut);
    const QDate last = day0.addDays(1);
    const qint64 downloadTime = downloaded == QLatin1String("-1") ? utc(day0, QStringLiteral("12:00:00"))
                                                                  : utc(last, downloaded + QStringLiteral(":00"));
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname,"
                                 "downloadtime) VALUES (0,:e,'not read',:h,:t,:n,:dt)"));
        q.bindValue(QStringLiteral(":e"), utc(last, QStringLiteral("00:00:00")));
        q.bindValue(QStringLiteral(":h"), QStringLiteral("h1"));
        q.bindValue(QStringLiteral(":t"), kind);
        q.bindValue(QStringLiteral(":n"), kind == 1 ? QStringLiteral("RUD0000000000001") : QStringLiteral("А123ВС77"));
        q.bindValue(QStringLiteral(":dt"), downloadTime);
        QVERIFY(q.exec());
    }
    for (const QDate &d : {day0, last}) {
        addEvent(m_driver, m_vehicle, utc(d, QStringLiteral("08:00:00")), ActivityDriving, activity(0, 1, 0));
        if (kind == 1)
            addEvent(m_driver, -1, utc(d, QStringLiteral("00:00:00")), CardDailyRecord, "4 120");
    }
    const QString body = activityReport(kind == 2 ? vehicleSelection(day0, last) : driverSelection(day0, last));
    if (!cut) {
        QCOMPARE(countOf(body, QStringLiteral("<rect x='480' fill='green' width='960' height='80'></rect>")), 2);
        return;
    }
    const qsizetype second = body.indexOf(QStringLiteral("<h2>06.06.2015</h2>"));
    QVERIFY(second > 0);
    QVERIFY(body.left(second).contains(QStringLiteral("<rect x='480' fill='green' width='960' height='80'></rect>")));
    QVERIFY2(body.mid(second).contains(QStringLiteral("<rect x='480' fill='green' width='450' height='80'></rect>"
                                                      "<rect x='930' fill='purple' width='510' height='16'></rect>")),
             qPrintable(body.mid(second, 1500)));
    // The unknown afternoon is counted as unknown: driving 16h00 + 7h30.
    QVERIFY(body.contains(QStringLiteral("<td width=200>Вождение</td><td width=200>23:30</td>")));
}

void tst_Reports::signatureNotice_data()
{
    QTest::addColumn<int>("unittype"); // of the stored file
    QTest::addColumn<QString>("unitname");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("endOffset");         // days from day0
    QTest::addColumn<QVariant>("downloadtime"); // as stored with the file; null: not read yet
    QTest::addColumn<QString>("notice");        // in both the driver's and the vehicle's report; empty: none

    const QString card = QStringLiteral("RUD0000000000001");
    const QString vehicle = QStringLiteral("А123ВС77");
    auto notice = [](const QString &download, const QString &status) {
        return QStringLiteral("<p class='signatures'>Подписи не подтверждены: %1 (данные по 06.06.2015): %2.</p>")
            .arg(download, status);
    };
    // Downloaded on 06.06.2015 at 14:25, imported on 08.06.2015 at 09:00.
    const QVariant downloaded = utc(day0.addDays(1), QStringLiteral("14:25:00"));
    const QString byDownload = QStringLiteral("выгрузка от 06.06.2015 14:25");
    const QString byImport = QStringLiteral("выгрузка, загруженная в базу 08.06.2015 09:00");
    // The card's record of its last download is older than its data: another download's.
    const QVariant olderDownload = utc(day0.addDays(-20), QStringLiteral("10:00:00"));
    const QVariant notRecorded = qint64(-1);
    const QVariant notRead;

    QTest::newRow("driver, verified") << 1 << card << 1 << 1 << downloaded << QString();
    QTest::newRow("driver, invalid") << 1 << card << 2 << 1 << downloaded << notice(byDownload, "Подпись неверна");
    QTest::newRow("driver, card without a recorded download")
        << 1 << card << 2 << 1 << notRecorded << notice(byImport, "Подпись неверна");
    QTest::newRow("driver, card recording an older download")
        << 1 << card << 2 << 1 << olderDownload << notice(byImport, "Подпись неверна");
    QTest::newRow("driver, file not read since an earlier version")
        << 1 << card << 2 << 1 << notRead << notice(byImport, "Подпись неверна");
    QTest::newRow("vehicle, invalid") << 2 << vehicle << 2 << 1 << downloaded << notice(byDownload, "Подпись неверна");
    QTest::newRow("vehicle, unknown root")
        << 2 << vehicle << 3 << 1 << downloaded << notice(byDownload, "Неизвестный корневой ключ");
    QTest::newRow("driver, not checked yet")
        << 1 << card << 0 << 1 << downloaded << notice(byDownload, "Подписи не проверялись");
    QTest::newRow("data ended before the period") << 1 << card << 2 << -1 << downloaded << QString();
    QTest::newRow("another driver's file")
        << 1 << QStringLiteral("RUD0000000000002") << 2 << 1 << downloaded << QString();
    QTest::newRow("a vehicle file named like the card") << 2 << card << 2 << 1 << downloaded << QString();
}

// The heading names the owner's downloads that did not verify, by when they were made.
void tst_Reports::signatureNotice()
{
    QFETCH(int, unittype);
    QFETCH(QString, unitname);
    QFETCH(int, status);
    QFETCH(int, endOffset);
    QFETCH(QVariant, downloadtime);
    QFETCH(QString, notice);
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname,"
                             "signaturestatus,downloadtime) VALUES (:u,:e,'not read','h',:t,:n,:s,:dt)"));
    q.bindValue(QStringLiteral(":u"), utc(day0.addDays(3), QStringLiteral("09:00:00")));
    q.bindValue(QStringLiteral(":e"), utc(day0.addDays(endOffset), QStringLiteral("00:00:00")));
    q.bindValue(QStringLiteral(":t"), unittype);
    q.bindValue(QStringLiteral(":n"), unitname);
    q.bindValue(QStringLiteral(":s"), status);
    q.bindValue(QStringLiteral(":dt"), downloadtime);
    QVERIFY(q.exec());
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("08:00:00")), ActivityDriving, activity(0, 1, 0));

    const bool driverFile = unittype == 1 && unitname == QStringLiteral("RUD0000000000001");
    const bool vehicleFile = unittype == 2 && unitname == QStringLiteral("А123ВС77");
    const QString driver = activityReport(driverSelection(day0, day0));
    const QString vehicle = activityReport(vehicleSelection(day0, day0));
    QVERIFY(!driver.isEmpty() && !vehicle.isEmpty());
    QCOMPARE(driver.contains(QStringLiteral("class='signatures'")), driverFile && !notice.isEmpty());
    QCOMPARE(vehicle.contains(QStringLiteral("class='signatures'")), vehicleFile && !notice.isEmpty());
    if (!notice.isEmpty())
        QVERIFY2((driverFile ? driver : vehicle).contains(QStringLiteral("<p>Время указано по UTC.</p>") + notice),
                 qPrintable((driverFile ? driver : vehicle).left(600)));
}

void tst_Reports::dueStates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("daysAgo"); // of the newest download's end; -1 none
    QTest::addColumn<int>("daysLeft");
    QTest::addColumn<int>("state");
    // Cards every 28 days, vehicle units every 90, as of today.
    QTest::newRow("card: due tomorrow") << 1 << 27 << 1 << int(DueRow::Soon);
    QTest::newRow("card: due today") << 1 << 28 << 0 << int(DueRow::Soon);
    QTest::newRow("card: a day late") << 1 << 29 << -1 << int(DueRow::Overdue);
    QTest::newRow("card: 7 days left") << 1 << 21 << 7 << int(DueRow::Soon);
    QTest::newRow("card: 8 days left") << 1 << 20 << 8 << int(DueRow::Ok);
    QTest::newRow("card: downloaded today") << 1 << 0 << 28 << int(DueRow::Ok);
    QTest::newRow("card: never") << 1 << -1 << 0 << int(DueRow::Overdue);
    QTest::newRow("vehicle unit: 83 days ago") << 2 << 83 << 7 << int(DueRow::Soon);
    QTest::newRow("vehicle unit: 82 days ago") << 2 << 82 << 8 << int(DueRow::Ok);
    QTest::newRow("vehicle unit: 91 days ago") << 2 << 91 << -1 << int(DueRow::Overdue);
    QTest::newRow("vehicle unit: never") << 2 << -1 << 0 << int(DueRow::Overdue);
}

void tst_Reports::dueStates()
{
    QFETCH(int, kind);
    QFETCH(int, daysAgo);
    QFETCH(int, daysLeft);
    QFETCH(int, state);
    const QDate today(2026, 6, 15);
    if (daysAgo >= 0) {
        // An older download and the newest one; the newest counts. The
        // newest ends late in its day: the date is what counts.
        for (int i = 0; i < 2; ++i) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) "
                                     "VALUES (0,:e,'x',:h,:t,:n)"));
            q.bindValue(QStringLiteral(":e"),
                        utc(today.addDays(-daysAgo - (i == 0 ? 40 : 0)), QStringLiteral("23:59:59")));
            q.bindValue(QStringLiteral(":h"), QStringLiteral("h%1").arg(i));
            q.bindValue(QStringLiteral(":t"), kind);
            // Stored names are compared trimmed.
            q.bindValue(QStringLiteral(":n"),
                        kind == 1 ? QStringLiteral("RUD0000000000001 ") : QStringLiteral("А123ВС77"));
            QVERIFY(q.exec());
        }
    }
    const QList<DueRow> rows = dueRows(kind, today, DuePeriods());
    QCOMPARE(rows.size(), 1);
    const DueRow &r = rows.first();
    QCOMPARE(r.id, kind == 1 ? m_driver : m_vehicle);
    QCOMPARE(r.hasDownload(), daysAgo >= 0);
    QCOMPARE(int(r.state), state);
    if (daysAgo >= 0) {
        QCOMPARE(r.daysLeft, daysLeft);
        QCOMPARE(r.nextDue, today.addDays(daysLeft));
    }
    QCOMPARE(r.knownFromVehicleUnitsOnly, kind == 1 && daysAgo < 0);
    QCOMPARE(r.infringements, kind == 1 ? 0 : -1); // the driving-rules check; no activity, nothing found
}

void tst_Reports::dueOrderAndCells()
{
    const QDate today(2026, 6, 15);
    addHuman(QStringLiteral("Абрамов Олег"), QStringLiteral("RUD0000000000002"));
    addHuman(QStringLiteral("Яковлев Ян"), QStringLiteral("RUD0000000000003"));
    const int h4 = addHuman(QStringLiteral("Ёлкин Егор"), QStringLiteral("RUD0000000000004"));
    for (const auto &[card, ago] :
         {std::pair{"RUD0000000000001", 10}, std::pair{"RUD0000000000004", 10}, std::pair{"RUD0000000000003", 30}}) {
        QSqlQuery q;
        q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) "
                                 "VALUES (0,:e,'x',:h,1,:n)"));
        q.bindValue(QStringLiteral(":e"), utc(today.addDays(-ago), QStringLiteral("18:00:00")));
        q.bindValue(QStringLiteral(":h"), QString::fromLatin1(card));
        q.bindValue(QStringLiteral(":n"), QString::fromLatin1(card));
        QVERIFY(q.exec());
    }
    addEvent(h4, -1, utc(today.addDays(-11), QStringLiteral("13:00:00")), ActivityWork, activity(0, 1, 0));
    const QList<DueRow> rows = dueRows(DueRow::Driver, today, DuePeriods{28, 90});
    QStringList names;
    for (const DueRow &r : rows)
        names << r.name;
    // Never downloaded first, then by days left, then by name (Ё with Е, after Г).
    QCOMPARE(names, (QStringList{"Абрамов Олег", "Яковлев Ян", "Ёлкин Егор", "Иванов Иван"}));
    QCOMPARE(dueHeadings(DueRow::Driver, false),
             (QStringList{"Водитель", "Номер карты", "Выгрузка карты", "Выгрузить до", "Осталось", "Данные по",
                          "Карта действительна до"}));
    QCOMPARE(dueCells(rows[0], false),
             (QStringList{"Абрамов Олег", "RUD0000000000002", "нет (известен только по БУ)", "сейчас", "—", "—", "—"}));
    QCOMPARE(dueCells(rows[2], false),
             (QStringList{"Ёлкин Егор", "RUD0000000000004", "05.06.2026", "03.07.2026", "18 дн.", "04.06.2026", "—"}));
    QCOMPARE(dueCells(rows[1], false).mid(2, 3), (QStringList{"16.05.2026", "13.06.2026", "просрочено на 2 дн."}));

    // The driving-rules column, with a counter installed.
    setInfringementCounter([](int kind, int id, const QDate &from, const QDate &to) {
        return kind == DueRow::Driver && from == QDate(2026, 5, 19) && to == QDate(2026, 6, 15) ? id * 10 : -5;
    });
    const QList<DueRow> counted = dueRows(DueRow::Driver, today, DuePeriods{28, 90});
    setInfringementCounter(nullptr);
    QCOMPARE(dueHeadings(DueRow::Driver, true).mid(7),
             (QStringList{"Нарушений за 28 дн.", "Рабочее время, 2002/15/ЕС"}));
    for (const DueRow &r : counted) {
        QCOMPARE(r.infringements, r.id * 10);
        QCOMPARE(dueCells(r, true).mid(7), (QStringList{QString::number(r.id * 10), "—"}));
    }
    // Conditional infringements apart in the same cell.
    DueRow withConditional = counted.first();
    withConditional.conditionalInfringements = 2;
    withConditional.workingTimeInfringements = 3;
    QCOMPARE(dueCells(withConditional, true).mid(7),
             (QStringList{QStringLiteral("%1 (+2 усл.)").arg(withConditional.id * 10), "3"}));
    // nullptr brings the driving-rules check back.
    for (const DueRow &r : dueRows(DueRow::Driver, today, DuePeriods{28, 90})) {
        QCOMPARE(r.infringements, 0);
        QCOMPARE(r.conditionalInfringements, 0);
        // Ёлкин's work from 13:00 to midnight: 11 h without a break (2002/15/EC, Art. 5).
        QCOMPARE(r.workingTimeInfringements, r.id == h4 ? 1 : 0);
    }
    QVERIFY(dueHasInfringements(DueRow::Driver));
    QVERIFY(!dueHasInfringements(DueRow::Vehicle));
}

// The other dates to keep: a card's expiry (amber 30 days ahead) and a vehicle
// unit's next calibration (its date, or two years after the calibration).
void tst_Reports::dueDeadlines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("stored"); // card: expiry days from today; vehicle: "days-ago purpose next-in-days"
    QTest::addColumn<QDate>("deadline");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("cell");
    const QDate today(2026, 6, 15);
    QTest::newRow("card: none recorded") << 1 << QStringList() << QDate() << int(DueRow::Ok) << "—";
    QTest::newRow("card: expired yesterday")
        << 1 << QStringList{"-1"} << today.addDays(-1) << int(DueRow::Overdue) << "14.06.2026 (истекла)";
    QTest::newRow("card: last day today")
        << 1 << QStringList{"0"} << today << int(DueRow::Soon) << "15.06.2026 (скоро)";
    QTest::newRow("card: in 30 days") << 1 << QStringList{"30"} << today.addDays(30) << int(DueRow::Soon)
                                      << "15.07.2026 (скоро)";
    QTest::newRow("card: in 31 days") << 1 << QStringList{"31"} << today.addDays(31) << int(DueRow::Ok) << "16.07.2026";
    QTest::newRow("vehicle: next calibration set")
        << 2 << QStringList{"400 4 300"} << today.addDays(300) << int(DueRow::Ok) << "11.04.2027";
    QTest::newRow("vehicle: none set, two years after")
        << 2 << QStringList{"720 4 0"} << today.addDays(-720).addYears(2) << int(DueRow::Soon) << "25.06.2026 (скоро)";
    QTest::newRow("vehicle: overdue") << 2 << QStringList{"800 4 -2"} << today.addDays(-2) << int(DueRow::Overdue)
                                      << "13.06.2026 (просрочена)";
    QTest::newRow("vehicle: a time adjustment is no calibration")
        << 2 << QStringList{"800 4 -2", "10 6 700"} << today.addDays(-2) << int(DueRow::Overdue)
        << "13.06.2026 (просрочена)";
    QTest::newRow("vehicle: none") << 2 << QStringList() << QDate() << int(DueRow::Ok) << "—";
}

void tst_Reports::dueDeadlines()
{
    QFETCH(int, kind);
    QFETCH(QStringList, stored);
    QFETCH(QDate, deadline);
    QFETCH(int, state);
    QFETCH(QString, cell);
    const QDate today(2026, 6, 15);
    for (const QString &s : stored) {
        const QStringList p = s.split(QLatin1Char(' '));
        if (kind == 1) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname,"
                                     "cardexpiry) VALUES (0,:e,'x','h',1,'RUD0000000000001',:x)"));
            q.bindValue(QStringLiteral(":e"), utc(today.addDays(-3), QStringLiteral("12:00:00")));
            q.bindValue(QStringLiteral(":x"), utc(today.addDays(p[0].toInt()), QStringLiteral("00:00:00")));
            QVERIFY(q.exec());
        } else {
            const qint64 at = utc(today.addDays(-p[0].toInt()), QStringLiteral("10:00:00"));
            const qint64 next =
                p[2] == QLatin1String("0") ? 0 : utc(today.addDays(p[2].toInt()), QStringLiteral("00:00:00"));
            addEvent(-1, m_vehicle, at, Calibration,
                     QByteArray("90 ") + p[1].toLatin1() + ' ' + QByteArray::number(next),
                     QStringLiteral("Калибровка"));
        }
    }
    const QList<DueRow> rows = dueRows(kind, today, DuePeriods());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().deadline, deadline);
    QCOMPARE(int(rows.first().deadlineState), state);
    const int column = kind == 1 ? 6 : 5;
    QCOMPARE(dueHeadings(kind, dueHasInfringements(kind)).value(column),
             kind == 1 ? QStringLiteral("Карта действительна до") : QStringLiteral("Калибровка до"));
    QCOMPARE(dueCells(rows.first(), dueHasInfringements(kind)).value(column), cell);
}

void tst_Reports::dueInfringementsOfTheLastFourWeeks()
{
    // 13 hours of driving without a break three days ago, and the same 40
    // days ago: only the recent day counts.
    const QDate today(2026, 6, 15);
    for (const int ago : {3, 40}) {
        const QDate d = today.addDays(-ago);
        addEvent(m_driver, m_vehicle, utc(d, QStringLiteral("00:00:00")), ActivityRest, activity(0, 1, 0));
        addEvent(m_driver, m_vehicle, utc(d, QStringLiteral("06:00:00")), ActivityDriving, activity(0, 1, 0));
        addEvent(m_driver, m_vehicle, utc(d, QStringLiteral("19:00:00")), ActivityRest, activity(0, 1, 0));
        for (int i = 1; i <= 2; ++i)
            addEvent(m_driver, m_vehicle, utc(d.addDays(i), QStringLiteral("00:00:00")), ActivityRest,
                     activity(0, 1, 0));
    }
    const QList<DueRow> rows = dueRows(DueRow::Driver, today, DuePeriods());
    QCOMPARE(rows.size(), 1);
    const int recent = int(checkDriver(m_driver, today.addDays(-27), today).infringements.size());
    QVERIFY(recent >= 2); // daily driving and the missing break
    QCOMPARE(rows.first().infringements, recent);
    QCOMPARE(dueCells(rows.first(), true).last(), QString::number(recent));
    QVERIFY(int(checkDriver(m_driver, today.addDays(-45), today).infringements.size()) > recent);
}

void tst_Reports::speedPeriod()
{
    // Three days; the middle one has no speed data; calibrations on the second
    // and third day leave the first day's limit alone.
    addEvent(-1, m_vehicle, utc(day0, QStringLiteral("00:00:00")), DetailedSpeed, QByteArray(60, char(60)));
    addEvent(-1, m_vehicle, utc(day0.addDays(1), QStringLiteral("12:00:00")), Calibration, "150");
    addEvent(-1, m_vehicle, utc(day0.addDays(2), QStringLiteral("00:00:00")), Calibration, "90");
    addEvent(-1, m_vehicle, utc(day0.addDays(2), QStringLiteral("23:59:00")), DetailedSpeed, QByteArray(60, char(60)));
    const QString body = speedReport(vehicleSelection(day0, day0.addDays(2)));
    QVERIFY(body.startsWith(QStringLiteral(
        "<h1>Отчёт о скоростном режиме автомобиля А123ВС77 с 05.06.2015 по "
        "07.06.2015</h1><p>Время указано по UTC.</p><p>За период: максимальная скорость <b>60</b> км/ч, время "
        "с превышением ограничения <b>0:00:00</b>.</p><h2>05.06.2015</h2><p>Максимальная "
        "скорость: <b>60</b> км/ч. Время с превышением ограничения 200 км/ч: "
        "<b>0:00:00</b>.</p><svg")));
    QCOMPARE(countOf(body, QStringLiteral("<h2>")), 2);
    QCOMPARE(countOf(body, QStringLiteral("<svg")), 2);
    const qsizetype third = body.indexOf(QStringLiteral("<h2>07.06.2015</h2>"));
    QVERIFY(third > 0);
    QVERIFY(body.left(third).contains(QStringLiteral("<line x1='0' y1='0' x2='0' y2='30'/><line x1='0' y1='100'")));
    QVERIFY(body.mid(third).contains(
        QStringLiteral("<line x1='1439' y1='0' x2='1439' y2='30'/><line x1='0' y1='45' x2='1440' y2='45'")));
}

// ---- events report ------------------------------------------------------------------

void tst_Reports::eventsCells()
{
    const qint64 t = utc(day0, QStringLiteral("23:50:00"));
    // fault across midnight, with the caption import gave it
    addEvent(m_driver, m_vehicle, t, RecordedFault, fields({t, t + 1200, 0x35}),
             QStringLiteral("Неисправность датчика"));
    // two fields: the stored caption
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("01:02:03")), RecordedEvent,
             fields({utc(day0, QStringLiteral("01:02:03")), utc(day0, QStringLiteral("01:12:03"))}),
             QStringLiteral("Превышение скорости"));
    // a second-generation code stored without a caption of its own by an earlier version
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("02:00:00")), RecordedEvent,
             fields({utc(day0, QStringLiteral("02:00:00")), utc(day0, QStringLiteral("02:00:00")), 0x0B}),
             QStringLiteral("Недокументированная ошибка"));
    // still going on at download time: no end
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("03:00:00")), RecordedEvent,
             fields({utc(day0, QStringLiteral("03:00:00")), 0, 0x09}));

    const QString body = eventsReport(driverSelection(day0, day0));
    const QString expected = QStringLiteral(
        "<h1>Отчёт о событиях водителя Иванов Иван (RUD0000000000001) 05.06.2015</h1><p>Время указано по UTC.</p>"
        "<table border='1' cellspacing='0' cellpadding='2'><tr><td width='110'>Тип события</td><td "
        "width='110'>Время начала</td><td width='130'>Время окончания</td><td width='360'>Описание "
        "события</td><td width='150'>Автомобиль</td></tr>"
        "<tr><td>Событие</td><td>01:02:03</td><td>01:12:03</td><td>Превышение скорости</td>"
        "<td>А123ВС77</td></tr>"
        "<tr><td>Событие</td><td>02:00:00</td><td>02:00:00</td><td>Конфликт времени (ГНСС и внутренние часы "
        "БУ)</td>"
        "<td>А123ВС77</td></tr>"
        "<tr><td>Событие</td><td>03:00:00</td><td>продолжается</td><td>Ошибка данных о движении</td>"
        "<td>А123ВС77</td></tr>"
        "<tr><td>Ошибка</td><td>23:50:00</td><td>06.06.2015 00:10:00</td><td>Неисправность "
        "датчика</td><td>А123ВС77</td></tr>"
        "</table>");
    QCOMPARE(body, expected);
}

void tst_Reports::eventsPartyAndOrder()
{
    const qint64 t = utc(day0, QStringLiteral("12:00:00"));
    // the fault is inserted first, the event still comes first
    addEvent(m_driver, m_vehicle, t, RecordedFault, fields({t, t + 60, 0x31}));
    addEvent(m_driver, m_vehicle, t, RecordedEvent, fields({t - 5, t + 60, 0x07}));
    addEvent(-1, m_vehicle, t + 10, RecordedEvent, fields({t + 10, t + 20, 0x08}));

    const QString body = eventsReport(vehicleSelection(day0, day0));
    QVERIFY(body.startsWith(QStringLiteral("<h1>Отчёт о событиях автомобиля А123ВС77 05.06.2015</h1>")));
    QVERIFY2(body.contains(QStringLiteral("<td width='150'>Водитель</td></tr>"
                                          "<tr><td>Событие</td><td>11:59:55</td><td>12:01:00</td><td>Превышение "
                                          "скорости</td><td>Иванов Иван (RUD0000000000001)</td></tr>"
                                          "<tr><td>Ошибка</td><td>12:00:00</td><td>12:01:00</td><td>Внутренняя "
                                          "неисправность БУ</td><td>Иванов Иван (RUD0000000000001)</td></tr>"
                                          "<tr><td>Событие</td><td>12:00:10</td><td>12:00:20</td><td>Прекращение "
                                          "электропитания</td><td>&nbsp;</td></tr></table>")),
             qPrintable(body));
}

void tst_Reports::eventsPeriod()
{
    for (int i : {0, 2}) {
        const qint64 t = utc(day0.addDays(i), QStringLiteral("08:00:00"));
        addEvent(m_driver, 9999, t, RecordedEvent, fields({t, t + 60, 0x05}));
    }
    const QString body = eventsReport(driverSelection(day0, day0.addDays(2)));
    QVERIFY(body.startsWith(QStringLiteral("<h1>Отчёт о событиях водителя Иванов Иван (RUD0000000000001) с 05.06.2015 "
                                           "по 07.06.2015</h1><p>Время указано по UTC.</p>"
                                           "<h2>05.06.2015</h2><table")));
    QVERIFY(body.contains(QStringLiteral("&nbsp;</td></tr></table><h2>07.06.2015</h2><table")));
    QCOMPARE(countOf(body, QStringLiteral("<table")), 2);
    QCOMPARE(countOf(body, QStringLiteral("</table>")), 2);
    QVERIFY(body.endsWith(QStringLiteral("</table>")));
}

// ---- escaping, day report, document -------------------------------------------------

void tst_Reports::hostileTextsAreEscaped()
{
    const QString hostile = QStringLiteral("<script>alert('x')</script>&amp;\"");
    const QString escaped = QStringLiteral("&lt;script&gt;alert('x')&lt;/script&gt;&amp;amp;&quot;");
    const int human = addHuman(hostile, QStringLiteral("<b>card</b>"));
    const int unit = addUnit(QStringLiteral("<img src=x>"));
    const qint64 t = utc(day0, QStringLiteral("08:00:00"));
    addEvent(human, unit, t, ActivityDriving, activity(0, 1, 0));
    addEvent(human, unit, t, RecordedEvent, fields({t, t + 60}), hostile);

    ReportSelection vehicle = vehicleSelection(day0, day0);
    vehicle.id = unit;
    vehicle.displayText = browserEntryText(ReportSelection::Vehicle, unit);
    ReportSelection driver = driverSelection(day0, day0);
    driver.id = human;
    driver.displayText = browserEntryText(ReportSelection::Driver, human);
    QCOMPARE(driver.displayText, hostile + QStringLiteral(" (<b>card</b>)"));

    const QString vehicleEvents = eventsReport(vehicle);
    const QString driverEvents = eventsReport(driver);
    const QString driverActivity = activityReport(driver);
    QVERIFY(vehicleEvents.startsWith(QStringLiteral("<h1>Отчёт о событиях автомобиля &lt;img src=x&gt; ")));
    QVERIFY(
        vehicleEvents.contains(QStringLiteral("<td>%1</td><td>%1 (&lt;b&gt;card&lt;/b&gt;)</td></tr>").arg(escaped)));
    QVERIFY(driverEvents.contains(QStringLiteral("<td>%1</td><td>&lt;img src=x&gt;</td></tr>").arg(escaped)));
    QVERIFY(driverActivity.startsWith(
        QStringLiteral("<h1>Отчёт о работе водителя %1 (&lt;b&gt;card&lt;/b&gt;) 05.06.2015</h1>").arg(escaped)));
    for (const QString &body : {vehicleEvents, driverEvents, driverActivity}) {
        QVERIFY(!body.contains(QStringLiteral("<script")));
        QVERIFY(!body.contains(QStringLiteral("<img")));
        QVERIFY(!body.contains(QStringLiteral("<b>card")));
    }

    // A placeholder in a name is not filled with the period.
    driver.displayText = QStringLiteral("%2 %1");
    QVERIFY(activityReport(driver).startsWith(QStringLiteral("<h1>Отчёт о работе водителя %2 %1 05.06.2015</h1>")));
}

void tst_Reports::dayReportOrder()
{
    const qint64 t = utc(day0, QStringLiteral("08:00:00"));
    addEvent(m_driver, m_vehicle, t, ActivityDriving, activity(0, 1, 0));
    addEvent(m_driver, m_vehicle, t, RecordedEvent, fields({t, t + 60, 0x07}));
    addEvent(-1, m_vehicle, t, DetailedSpeed, QByteArray(60, char(90)));

    ReportSelection vehicle = vehicleSelection(day0.addDays(-3), day0.addDays(3));
    const QString body = dayReport(vehicle, day0);
    const qsizetype a = body.indexOf(QStringLiteral("<h1>Отчёт о работе автомобиля А123ВС77 05.06.2015</h1>"));
    const qsizetype e = body.indexOf(QStringLiteral("<h1>Отчёт о событиях автомобиля А123ВС77 05.06.2015</h1>"));
    const qsizetype s =
        body.indexOf(QStringLiteral("<h1>Отчёт о скоростном режиме автомобиля А123ВС77 05.06.2015</h1>"));
    QCOMPARE(a, 0);
    QVERIFY(a < e && e < s);
    QVERIFY(!body.contains(QStringLiteral("<h2>")));

    const QString driverDay = dayReport(driverSelection(day0, day0), day0);
    QCOMPARE(countOf(driverDay, QStringLiteral("<h1>")), 2);
    QVERIFY(!driverDay.contains(QStringLiteral("скоростном")));
    QVERIFY(dayReport(vehicle, day0.addDays(1)).isEmpty());
}

void tst_Reports::documentFrame()
{
    const QString head = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                        "charset=utf-8\" /><title>Отчёт</title></head><body>");
    const QString dayHead = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                           "content=\"application/xhtml+xml; charset=utf-8\" /><title>Отчёт</title>"
                                           "</head><body>");
    QCOMPARE(reportDocumentHead(), head);
    QCOMPARE(dayReportDocumentHead(), dayHead);
    QCOMPARE(reportDocumentTail(), QStringLiteral("</body></html>"));
    QCOMPARE(reportDocument(QStringLiteral("<h1>x</h1>")), head + QStringLiteral("<h1>x</h1></body></html>"));
    QCOMPARE(dayReportDocument(QStringLiteral("<p/>")), dayHead + QStringLiteral("<p/></body></html>"));

    QCOMPARE(emptyReportText(ReportType::Activity),
             QStringLiteral("Отсутствуют данные о деятельности за указанный период"));
    QCOMPARE(emptyReportText(ReportType::Speed),
             QStringLiteral("Отсутствуют данные о скоростном режиме за указанный период"));
    QCOMPARE(emptyReportText(ReportType::Events), QStringLiteral("Отсутствуют данные о событиях за указанный период"));
    QCOMPARE(emptyReportTitle(), QStringLiteral("Формирование отчёта"));
}

void tst_Reports::fileNames_data()
{
    QTest::addColumn<int>("type"); // -1 day report
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("activity") << int(ReportType::Activity) << QStringLiteral("Иванов Иван (RUD0000000000001)")
                              << QStringLiteral(
                                     "Деятельность_Иванов Иван (RUD0000000000001)_01.06.2015-30.06.2015.html");
    QTest::newRow("speed") << int(ReportType::Speed) << QStringLiteral("А123ВС77")
                           << QStringLiteral("Скоростной режим_А123ВС77_01.06.2015-30.06.2015.html");
    QTest::newRow("events without a name")
        << int(ReportType::Events) << QString() << QStringLiteral("События_01.06.2015-30.06.2015.html");
    QTest::newRow("compliance") << int(ReportType::Compliance) << QStringLiteral(" B-AB 12 ")
                                << QStringLiteral("Нарушения_B-AB 12_01.06.2015-30.06.2015.html");
    QTest::newRow("day") << -1 << QStringLiteral("А123ВС77") << QStringLiteral("День_А123ВС77_05.06.2015.html");
    QTest::newRow("path in a name") << int(ReportType::Activity) << QStringLiteral("../../etc/x\\y:z*\n")
                                    << QStringLiteral("Деятельность_.._.._etc_x_y_z__01.06.2015-30.06.2015.html");
}

void tst_Reports::fileNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString got = type < 0
                            ? suggestedDayReportFileName(name, day0)
                            : suggestedReportFileName(ReportType(type), name, QDate(2015, 6, 1), QDate(2015, 6, 30));
    QCOMPARE(got, expected);
}

void tst_Reports::owners()
{
    QCOMPARE(driverEntryText(QStringLiteral("Иванов Иван"), QStringLiteral("RUD1")),
             QStringLiteral("Иванов Иван (RUD1)"));
    QCOMPARE(browserEntryText(ReportSelection::Driver, m_driver), QStringLiteral("Иванов Иван (RUD0000000000001)"));
    QCOMPARE(browserEntryText(ReportSelection::Vehicle, m_vehicle), QStringLiteral("А123ВС77"));
    QCOMPARE(browserEntryText(ReportSelection::Vehicle, -1), QString());
    QCOMPARE(browserEntryText(ReportSelection::Driver, 4711), QString());

    QCOMPARE(findDriverByCardNumber(QStringLiteral(" RUD0000000000001 ")), m_driver);
    QCOMPARE(findDriverByCardNumber(QStringLiteral("RUD0000000000009")), -1);
    QCOMPARE(findDriverByCardNumber(QStringLiteral("  ")), -1);
    QCOMPARE(findVehicleByName(QStringLiteral("А123ВС77")), m_vehicle);
    QCOMPARE(findVehicleByName(QStringLiteral("а123вс77")), -1);
}

// The facts of second-generation tachographs in the events report: the caption and what the
// row says, at its time; the other party as for events.
void tst_Reports::eventsFacts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("description");

    QTest::newRow("gnss place") << int(GnssPlace) << fields({54412, 25168, 12, 412100}) << "Место (ГНСС)"
                                << "Место (ГНСС): 54°41,2′ с.ш. 25°16,8′ в.д., пробег 412100 км";
    QTest::newRow("gnss place west, odometer not set")
        << int(GnssPlace) << fields({40250, -3422, 12, 16777215}) << "Место (ГНСС)"
        << "Место (ГНСС): 40°25,0′ с.ш. 3°42,2′ з.д.";
    QTest::newRow("unknown position") << int(GnssPlace) << fields({8388607, 8388607, 0, 100}) << "Место (ГНСС)"
                                      << "Место (ГНСС): координаты неизвестны, пробег 100 км";
    QTest::newRow("border crossing") << int(BorderCrossing) << fields({0x1F, 0x28, 54100, 23200, 5, 412300})
                                     << "Пересечение границы"
                                     << "Пересечение границы: LT → PL, 54°10,0′ с.ш. 23°20,0′ в.д., пробег 412300 км";
    QTest::newRow("border of an unknown code")
        << int(BorderCrossing) << fields({0x0D, 0x99, 54100, 23200, 5, 1}) << "Пересечение границы"
        << "Пересечение границы: D → код 0x99, 54°10,0′ с.ш. 23°20,0′ в.д., "
           "пробег 1 км";
    QTest::newRow("unloading") << int(LoadUnload) << fields({2, -33512, -70400, 3, 5000}) << "Разгрузка"
                               << "Разгрузка: 33°51,2′ ю.ш. 70°40,0′ з.д., пробег 5000 км";
    QTest::newRow("load type") << int(LoadTypeEntry) << fields({2}) << "Тип груза"
                               << "Тип груза: пассажиры";
    QTest::newRow("vehicle unit") << int(VehicleUnitUsed) << fields({0xA1, 1, 0x34313236}) << "Бортовое устройство"
                                  << "Бортовое устройство: код изготовителя 161, устройство 1, версия ПО 4126";
    QTest::newRow("vehicle unit, version no text")
        << int(VehicleUnitUsed) << fields({0x21, 1, 0x00040201}) << "Бортовое устройство"
        << "Бортовое устройство: код изготовителя 33, устройство 1, версия ПО 00040201";
    QTest::newRow("specific condition") << int(SpecificCondition) << fields({3})
                                        << "Особые условия: паром/поезд (начало)"
                                        << "Особые условия: паром/поезд (начало)";
    QTest::newRow("work period place") << int(WorkPeriodPlace) << fields({1, 0x28, 0, 412500, 52138, 21007, 9})
                                       << "Место окончания смены"
                                       << "Место окончания смены: PL, 52°13,8′ с.ш. 21°00,7′ в.д., пробег 412500 км";
}

void tst_Reports::eventsFacts()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, caption);
    QFETCH(QString, description);
    const qint64 t = utc(day0, QStringLiteral("10:11:12"));
    addEvent(m_driver, m_vehicle, t, type, data, caption);
    addEvent(m_driver, m_vehicle, t - 60, RecordedEvent, fields({t - 60, t, 0x07}));
    const QString body = eventsReport(driverSelection(day0, day0));
    // The kind of fact in the type column (not a bare "Запись"), what it says beside it.
    const QString prefix = caption + QStringLiteral(": ");
    const QString details =
        description.startsWith(prefix) ? description.mid(prefix.size()).toHtmlEscaped() : QStringLiteral("&nbsp;");
    QVERIFY2(body.contains(QStringLiteral("<tr><td>Событие</td><td>10:10:12</td><td>10:11:12</td><td>Превышение "
                                          "скорости</td><td>А123ВС77</td></tr>"
                                          "<tr><td>%1</td><td>10:11:12</td><td>&nbsp;</td><td>%2</td>"
                                          "<td>А123ВС77</td></tr></table>")
                               .arg(caption.toHtmlEscaped(), details)),
             qPrintable(body));
    // The vehicle's report lists it for the driver.
    QVERIFY(eventsReport(vehicleSelection(day0, day0))
                .contains(QStringLiteral("<td>%1</td><td>Иванов Иван (RUD0000000000001)</td>").arg(details)));
}

void tst_Reports::eventsCrewFactOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("first");  // stored for the driver
    QTest::addColumn<QByteArray>("second"); // the same time, stored for the co-driver
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("once"); // one row naming both

    const qint64 t = utc(day0, QStringLiteral("10:11:12"));
    const QByteArray border = fields({0x0D, 0x26, 50480, 14010, 5, 412300});
    const QByteArray unloading = fields({2, 50480, 14010, 5, 412310});
    const QByteArray place = fields({50480, 14010, 5, 412320});
    const QString crossing = QStringLiteral("Пересечение границы");
    QTest::newRow("border crossing") << int(BorderCrossing) << border << border << crossing << true;
    QTest::newRow("unloading") << int(LoadUnload) << unloading << unloading << QStringLiteral("Разгрузка") << true;
    QTest::newRow("GNSS place") << int(GnssPlace) << place << place << QStringLiteral("Место (ГНСС)") << true;
    QTest::newRow("power supply interruption")
        << int(RecordedEvent) << fields({t, t + 600, 0x08}) << fields({t, t + 600, 0x08}) << QString() << true;
    QTest::newRow("fault") << int(RecordedFault) << fields({t, t + 60, 0x31}) << fields({t, t + 60, 0x31}) << QString()
                           << true;
    // Facts that differ stay two rows, each with its driver.
    QTest::newRow("border crossings at two odometer readings")
        << int(BorderCrossing) << border << fields({0x0D, 0x26, 50480, 14010, 5, 412301}) << crossing << false;
    QTest::newRow("events of two kinds") << int(RecordedEvent) << fields({t, t + 600, 0x08})
                                         << fields({t, t + 600, 0x07}) << QString() << false;
    QTest::newRow("events of different ends")
        << int(RecordedEvent) << fields({t, t + 600, 0x08}) << fields({t, t + 660, 0x08}) << QString() << false;
}

// A fact recorded for a two-driver crew, stored once for each of them, is one row of the
// vehicle's events report naming both; each driver's own report still lists it.
void tst_Reports::eventsCrewFactOnce()
{
    QFETCH(int, type);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, caption);
    QFETCH(bool, once);
    const int codriver = addHuman(QStringLiteral("Петров Пётр"), QStringLiteral("RUD0000000000002"));
    const qint64 t = utc(day0, QStringLiteral("10:11:12"));
    // Another row of the same time between them in the order stored.
    addEvent(m_driver, m_vehicle, t, type, first, caption);
    addEvent(m_driver, m_vehicle, t, ActivityDriving, activity(0, 1, 0));
    addEvent(codriver, m_vehicle, t, type, second, caption);

    const QString body = eventsReport(vehicleSelection(day0, day0));
    const QString ivanov = QStringLiteral("Иванов Иван (RUD0000000000001)");
    const QString petrov = QStringLiteral("Петров Пётр (RUD0000000000002)");
    if (once) {
        QCOMPARE(countOf(body, QStringLiteral("<tr><td>")), 1);
        QVERIFY2(body.contains(QStringLiteral("<td>%1, %2</td></tr></table>").arg(ivanov, petrov)), qPrintable(body));
    } else {
        QCOMPARE(countOf(body, QStringLiteral("<tr><td>")), 2);
        QCOMPARE(countOf(body, QStringLiteral("<td>%1</td></tr>").arg(ivanov)), 1);
        QCOMPARE(countOf(body, QStringLiteral("<td>%1</td></tr>").arg(petrov)), 1);
    }
    for (const int human : {m_driver, codriver}) {
        ReportSelection s = driverSelection(day0, day0);
        s.id = human;
        QCOMPARE(countOf(eventsReport(s), QStringLiteral("<tr><td>")), 1);
    }
    // The vehicle's day places list a crew's border crossing once.
    if (type == BorderCrossing)
        QCOMPARE(countOf(activityReport(vehicleSelection(day0, day0)), QStringLiteral("граница")), once ? 1 : 2);
}

// The places of a day under its chart: work period begin and end with their positions and the
// border crossings, in time order; a day without places has no such line.
void tst_Reports::activityPlaces()
{
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("06:00:47")), WorkPeriodPlace,
             fields({0, 0x1F, 0, 412000, 54412, 25168, 9}), QStringLiteral("Место начала смены"));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("06:01:00")), ActivityDriving, activity(0, 1, 0));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("11:20:34")), BorderCrossing,
             fields({0x1F, 0x28, 54100, 23200, 5, 412300}), QStringLiteral("Пересечение границы"));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("14:00:00")), GnssPlace, fields({53000, 22000, 5, 412400}),
             QStringLiteral("Место (ГНСС)"));
    addEvent(m_driver, m_vehicle, utc(day0, QStringLiteral("17:42:05")), WorkPeriodPlace,
             fields({5, 0x28, 0, 412500, 52138, -21007, 9}), QStringLiteral("Место окончания смены"));
    addEvent(m_driver, m_vehicle, utc(day0.addDays(1), QStringLiteral("08:00:00")), ActivityDriving, activity(0, 1, 0));

    const QString body = activityReport(driverSelection(day0, day0.addDays(1)));
    const QString line =
        QStringLiteral("<p>Места: 06:00:47 начало смены: LT, 54°41,2′ с.ш. 25°16,8′ в.д., пробег 412000 км; "
                       "11:20:34 граница: LT → PL, 54°10,0′ с.ш. 23°20,0′ в.д., пробег 412300 км; "
                       "17:42:05 конец смены: PL, 52°13,8′ с.ш. 21°00,7′ з.д., пробег 412500 км</p>");
    QVERIFY2(body.contains(line.toHtmlEscaped()
                               .replace(QStringLiteral("&lt;p&gt;"), QStringLiteral("<p>"))
                               .replace(QStringLiteral("&lt;/p&gt;"), QStringLiteral("</p>"))),
             qPrintable(body));
    QCOMPARE(countOf(body, QStringLiteral("<p>Места: ")), 1);
    // The line follows the day's chart, before the next day.
    QVERIFY(body.indexOf(QStringLiteral("<p>Места: ")) < body.lastIndexOf(QStringLiteral("06.06.2015")));
    // A vehicle's report shows it too.
    QCOMPARE(countOf(activityReport(vehicleSelection(day0, day0)), QStringLiteral("<p>Места: 06:00:47")), 1);
}

QTEST_GUILESS_MAIN(tst_Reports)
#include "tst_reports.moc"
