// Tests of the month calendar customcalendar and the program clock.
//
// The events fixture is an SQLite database in memory with the program's schema,
// on the default connection, the connection the calendar queries. The test runs
// in a time zone far from UTC (set by CTest) so that a local-time day boundary
// would put events on the wrong day.

#include "clock.h"
#include "customcalendar.h"
#include "eventstore.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>

namespace {

// Seconds since 1970-01-01 00:00:00 UTC.
qint64 utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // The zone is named so the result doesn't depend on the zone the test process runs in.
    // Left-out time parts mean midnight: utc(1970, 1, 2) gives 86400.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

// Kept as int because the data tables stream these values into int columns, and Qt Test requires a
// streamed value to have exactly the column's type.
constexpr int kDriver = customcalendar::OwnerDriver;
constexpr int kVehicle = customcalendar::OwnerVehicle;

// Owners of the fixture.
constexpr int kVehicleA = 3;     // marks tests
constexpr int kDriverA = 7;      // marks tests, shares some events with kVehicleA
constexpr int kDriverSameId = 3; // a driver whose id equals kVehicleA's
constexpr int kVehicleNav = 5;   // navigation tests
constexpr int kVehicleEmpty = 9; // has no events at all

// One row of the events table, filled by position in kFixture, so the order of the members must
// not change without the table. An owner of -1 is written to the database as it is, not as NULL;
// it is how a row says that it belongs to no driver or to no vehicle.
struct FixtureEvent
{
    int human;
    int unit;
    qint64 time;
    // Decides which mark bits the day gets. By the expected words in marks_data, types 2, 3, 4 and
    // 5 add 0x02, 0x04, 0x08 and 0x10, type 7 adds 0x20 and type 9 adds 0x40, on top of 0x01,
    // which any event sets.
    int type;
};

// May 2026: the 1st is a Friday, the grid runs from Monday 27 April to Sunday 7 June.
const FixtureEvent kFixture[] = {
    // Driving and a fault on Monday 4 May.
    {kDriverA, kVehicleA, utc(2026, 5, 4, 8, 0), 5},
    {kDriverA, kVehicleA, utc(2026, 5, 4, 9, 15), 9},
    // All four activities on 5 May.
    {kDriverA, kVehicleA, utc(2026, 5, 5, 0, 0), 2},
    {kDriverA, kVehicleA, utc(2026, 5, 5, 6, 0), 3},
    {kDriverA, kVehicleA, utc(2026, 5, 5, 7, 0), 4},
    {kDriverA, kVehicleA, utc(2026, 5, 5, 23, 59, 59), 5},
    // Types that only set the "any event" bit, one day each.
    {-1, kVehicleA, utc(2026, 5, 6, 10, 0), 1},
    {-1, kVehicleA, utc(2026, 5, 7, 0, 0), 6},
    {kDriverA, kVehicleA, utc(2026, 5, 8, 12, 0), 8},
    {-1, kVehicleA, utc(2026, 5, 11, 12, 0), 10},
    {kDriverA, -1, utc(2026, 5, 12, 0, 0), 101},
    {kDriverA, kVehicleA, utc(2026, 5, 14, 6, 0), 102},
    // Detailed speed on a grey day before the month.
    {-1, kVehicleA, utc(2026, 4, 28, 14, 0), 7},
    // Rest at 23:30 UTC on the month's last day: still 31 May, not 1 June.
    {kDriverA, kVehicleA, utc(2026, 5, 31, 23, 30), 2},
    // The edges of the grid: one second before it, its last second, the second after it.
    {kDriverA, kVehicleA, utc(2026, 4, 26, 23, 59, 59), 4},
    {kDriverA, kVehicleA, utc(2026, 6, 7, 23, 59, 59), 3},
    {kDriverA, kVehicleA, utc(2026, 6, 8, 0, 0), 2},
    // Another driver with the id number of vehicle A, on another day.
    {kDriverSameId, 11, utc(2026, 5, 20, 10, 0), 9},

    // Navigation owner: nothing in February to April 2026 nor after May 2026.
    {-1, kVehicleNav, utc(2025, 11, 3, 10, 0), 5},
    {-1, kVehicleNav, utc(2026, 1, 31, 23, 30), 5},
    {-1, kVehicleNav, utc(2026, 5, 10, 12, 0), 7},
};

// Records the calendar's signals in the order they come.
struct SignalLog
{
    // A single list for the three signals, so that a comparison also checks the order between
    // different signals, which a separate QSignalSpy for each could not show.
    QStringList entries;
    // Attach after the setup whose signals don't matter and before the action under test. The
    // lambdas hold a pointer to this log and the connections have no context object, so the log
    // must neither move nor be destroyed while the calendar can still emit.
    void attach(customcalendar &c)
    {
        // The text must stay the same as that of rangeEntry(), and the one below the same as that
        // of selectEntry(), since the tests compare the two as strings.
        QObject::connect(&c, &customcalendar::changeDateRange, [this](QDate from, QDate to) {
            entries << QStringLiteral("range %1 %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
        });
        QObject::connect(&c, &customcalendar::changeDateSelection,
                         [this](QDate d) { entries << QStringLiteral("select %1").arg(d.toString(Qt::ISODate)); });
        QObject::connect(&c, &customcalendar::dblclickDate,
                         [this](QDate d) { entries << QStringLiteral("dblclick %1").arg(d.toString(Qt::ISODate)); });
    }
};

// The expected counterpart of a changeDateRange entry in SignalLog, for example "range 2026-05-01
// 2026-05-31".
QString rangeEntry(const QDate &from, const QDate &to)
{
    return QStringLiteral("range %1 %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

// The expected counterpart of a changeDateSelection entry in SignalLog, for example "select
// 2026-05-04".
QString selectEntry(const QDate &d)
{
    return QStringLiteral("select %1").arg(d.toString(Qt::ISODate));
}

// Delivers the event straight to the widget and returns when it has been handled, so signals can
// be checked on the next line. As no window system picks the target, positions outside the widget
// arrive too; hitTest relies on this for (-5, 100) and for y = 70 in a widget 70 pixels high.
void sendMouse(QWidget &w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    // In Qt the set of held buttons no longer contains a button that is being released, while for
    // a press and a double click it does.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Press and release at the same place. The calendar may switch its month on the press, so a cell
// position worked out before the click can stand for another day afterwards.
void click(QWidget &w, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(w, QEvent::MouseButtonPress, pos, button);
    sendMouse(w, QEvent::MouseButtonRelease, pos, button);
}

// The calendar's idea of where a grid cell is, for clicking into it.
QPoint cellCentre(const customcalendar &c, int row, int column)
{
    return c.cellRect(row, column).center();
}

// Paints the calendar's present state into an image as large as the widget, with no need for the
// screen. Each call paints afresh, so an image taken before a change of owner, month or focus
// doesn't show that change.
QImage renderCalendar(customcalendar &c)
{
    QImage image(c.size(), QImage::Format_RGB32);
    // A colour the tests never expect in the cells they check, so a spot the calendar failed to
    // paint can't pass for white.
    image.fill(Qt::magenta);
    // Empty flags leave out the child widgets and the window background: what is checked is the
    // calendar's own painting.
    c.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Place of a day in the shown grid, counted from gridStart() in rows of seven. With a grid from 27
// April, 5 May has index 8 and so row 1, column 1. A month must have been set and the day must lie
// in the grid; outside it the index is no valid cell.
QRect cellOf(const customcalendar &c, const QDate &day)
{
    const int index = int(c.gridStart().daysTo(day));
    return c.cellRect(index / 7, index % 7);
}

// Counts pixels of exactly this colour. Smoothed glyph edges would be blends and not count, which
// is why the painting tests that look at text turn antialiasing off in their fonts.
int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    // The area is cut to the image because pixelColor() must not be asked for a point outside it.
    // If nothing is left, the bounds of the empty rectangle make the loops run zero times and the
    // result is 0.
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                ++n;
    return n;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, calling a test once for each row
// of the _data slot of the same name. initTestCase() and cleanupTestCase() frame the whole run,
// init() comes before each test and each row. The tests share the database, which they only read,
// and the date of the program clock, which init() sets again; each builds its own calendars.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Has to stay the first test: its check means something only as long as no calendar has been
    // built.
    void imagesRegisteredAtStart();
    void images_data();
    void images();
    void clock();

    void geometry_data();
    void geometry();
    void buttonsFollowResize();
    void hitTest_data();
    void hitTest();

    void setMonthGrid_data();
    void setMonthGrid();
    void titleIsRussian_data();
    void titleIsRussian();
    void initCalendarSelectsFirstDayOfMonth();

    void clickIntoNextMonth();
    void doubleClickOnGreyDay();

    void marks_data();
    void marks();
    void marksNeedAnOwner();
    void infringementMarks_data();
    void infringementMarks();
    void dayToolTips_data();
    void dayToolTips();

    void navigation_data();
    void navigation();
    void browserSequenceLandsOnLatestData();

    void paintBeforeFirstMonth();
    void paintCells();
    void paintBoldForMarkedDays();
    void paintReadability_data();
    void paintReadability();
    void barWidths_data();
    void barWidths();
    void barsInProportion();

    void keyboard_data();
    void keyboard();
    void focusFrame();
};

// A failure here makes Qt Test skip the test functions, so none of them needs to check whether the
// database is usable.
void TestWidgets::initTestCase()
{
    // Neither Russian nor English, so a Russian month name or tooltip can't come from the default
    // locale. It is set before the first widget exists, because widgets take their locale from the
    // default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Without a connection name this becomes the default connection, which QSqlQuery also uses
    // when it is given no database.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    // An in-memory SQLite database belongs to its one connection: a second connection would see an
    // empty database, and closing this one drops the tables.
    db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    // The program's own schema (tables and indexes), as in a new tacho.db.
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
    QSqlQuery q;
    // Prepared once and executed for each fixture row; the named values are bound anew every time.
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,"
                                     "event_caption) VALUES (:human_id,:event_time,:event_type,:event_data,"
                                     ":unit_id,:event_caption)")));
    for (const FixtureEvent &e : kFixture) {
        q.bindValue(QStringLiteral(":human_id"), e.human);
        q.bindValue(QStringLiteral(":event_time"), e.time);
        q.bindValue(QStringLiteral(":event_type"), e.type);
        // Data and caption are the same in each row, so the differences the tests expect between
        // days come from owner, time and type alone.
        q.bindValue(QStringLiteral(":event_data"), QByteArray("0 0 0"));
        q.bindValue(QStringLiteral(":unit_id"), e.unit);
        q.bindValue(QStringLiteral(":event_caption"), QStringLiteral("x"));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

// Runs again before each data row as well. This also undoes what clock() leaves behind, as that
// test ends with the real date. 20 May 2026 is what paintReadability looks for as today and what
// the browser sequence counts its months from.
void TestWidgets::init()
{
    setDrovanaTodayForTesting(QDate(2026, 5, 20));
}

void TestWidgets::cleanupTestCase()
{
    // An invalid date ends the override and gives the real date back.
    setDrovanaTodayForTesting(QDate());
    {
        // The handle lives in a block of its own because removeDatabase() wants no QSqlDatabase
        // object of the connection left; otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::database();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

void TestWidgets::imagesRegisteredAtStart()
{
    // No calendar exists yet and nobody called drovanaInitResources(): linking is enough.
    QVERIFY(QFile::exists(QStringLiteral(":/Drovana/Resources/wheel.png")));
    QVERIFY(QFile::exists(QStringLiteral(":/Drovana/Resources/img_exit.png")));
}

// The height does double duty: it is the expected size and also picks the pixel limits in
// images(), where 48 means a square sign and 160 a tab with a caption.
void TestWidgets::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("wheel") << QStringLiteral("wheel.png") << QSize(48, 48);
    QTest::newRow("error") << QStringLiteral("error.png") << QSize(48, 48);
    QTest::newRow("about tab") << QStringLiteral("img_about.png") << QSize(48, 160);
    QTest::newRow("import tab") << QStringLiteral("img_upload.png") << QSize(48, 160);
    QTest::newRow("report tab") << QStringLiteral("img_report.png") << QSize(48, 160);
    QTest::newRow("exit tab") << QStringLiteral("img_exit.png") << QSize(48, 160);
}

void TestWidgets::images()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QString path = QStringLiteral(":/Drovana/Resources/") + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The eight bytes with which a PNG file begins, so the content is checked and not just the
    // suffix. The hex escape ends at the P because P is no hex digit.
    QVERIFY(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    QImage image(path);
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Transparent background, something drawn on it.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
    int opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255)
                ++opaque;
    // A square sign has 48 x 48 = 2304 pixels, so more than 500 is over a fifth of it. A tab image
    // has 7680, mostly empty, and there just over 150 fully opaque pixels are enough.
    QVERIFY(opaque > (size.height() == 48 ? 500 : 150));
    if (size.height() == 160) {
        // The caption below the pictogram: opaque pixels in the lower half.
        int lower = 0;
        // Alpha above 128 is asked here instead of 255, so the smoothed edges of thin letters
        // count as well.
        for (int y = 80; y < 160; ++y)
            for (int x = 0; x < 48; ++x)
                if (qAlpha(argb.pixel(x, y)) > 128)
                    ++lower;
        QVERIFY(lower > 50);
    }
}

// The override holds until it is replaced or lifted, and setting a second date replaces the first
// without a reset between them.
void TestWidgets::clock()
{
    QCOMPARE(drovanaToday(), QDate(2026, 5, 20));
    setDrovanaTodayForTesting(QDate(2031, 2, 28));
    QCOMPARE(drovanaToday(), QDate(2031, 2, 28));
    // Lifting the override matters to the last comparison only; init() sets the fixed date again
    // before the next test.
    setDrovanaTodayForTesting(QDate());
    QCOMPARE(drovanaToday(), QDate::currentDate());
}

// The expected numbers fit these rules, with divisions rounded down: the title row is a seventh of
// the height, the grid is the rest, row i starts at header + (grid - 1) * i / 6 and column k at (W
// - 1) * k / 7. A cell begins one pixel after its lines. For 375x70, row 1 starts at 10 + 59 / 6 =
// 19 and column 1 at 374 / 7 = 53, hence the cell at (54, 20).
void TestWidgets::geometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QRect>("cell");

    // Height 70: a title row of 10 pixels and a grid of 60; rows start at 10, 19, 29, 39, 49, 59 (end 69).
    QTest::newRow("375x70 first") << QSize(375, 70) << 10 << 60 << 0 << 0 << QRect(1, 11, 53, 9);
    QTest::newRow("375x70 row1 col1") << QSize(375, 70) << 10 << 60 << 1 << 1 << QRect(54, 20, 53, 10);
    QTest::newRow("375x70 last") << QSize(375, 70) << 10 << 60 << 5 << 6 << QRect(321, 60, 53, 10);
    // 350x245: header 35, grid 210; rows at 35, 69, 104, 139, 174, 209 (end 244).
    QTest::newRow("350x245 first") << QSize(350, 245) << 35 << 210 << 0 << 0 << QRect(1, 36, 49, 34);
    QTest::newRow("350x245 middle") << QSize(350, 245) << 35 << 210 << 2 << 3 << QRect(150, 105, 49, 35);
    QTest::newRow("350x245 last") << QSize(350, 245) << 35 << 210 << 5 << 6 << QRect(300, 210, 49, 35);
    // 701x561: header 80, grid 481; W - 1 = 700 divides by 7 exactly.
    QTest::newRow("701x561 first") << QSize(701, 561) << 80 << 481 << 0 << 0 << QRect(1, 81, 100, 80);
    QTest::newRow("701x561 last") << QSize(701, 561) << 80 << 481 << 5 << 6 << QRect(601, 481, 100, 80);
    // Small and odd: 50x20 gives header 2, grid 18; rows at 2, 4, 7, 10, 13, 16 (end 19).
    QTest::newRow("50x20 row0") << QSize(50, 20) << 2 << 18 << 0 << 0 << QRect(1, 3, 7, 2);
    QTest::newRow("50x20 row1") << QSize(50, 20) << 2 << 18 << 1 << 4 << QRect(29, 5, 7, 3);
    QTest::newRow("50x20 last") << QSize(50, 20) << 2 << 18 << 5 << 6 << QRect(43, 17, 7, 3);
}

void TestWidgets::geometry()
{
    QFETCH(QSize, size);
    customcalendar c;
    c.setMonth(QDate(2026, 5, 1));
    c.resize(size);
    c.show();
    // Makes sure that showing the window didn't change the size, since the expected numbers hold
    // for exactly this one.
    QCOMPARE(c.size(), size);
    QTEST(c.headerHeight(), "header");
    QTEST(c.gridHeight(), "grid");
    QFETCH(int, row);
    QFETCH(int, column);
    QTEST(c.cellRect(row, column), "cell");

    // Rows follow each other without gaps, the last one ends on the widget's last line.
    for (int i = 0; i < c.rows() - 1; ++i)
        QCOMPARE(c.cellRect(i + 1, 0).top(), c.cellRect(i, 0).bottom() + 1);
    QCOMPARE(c.cellRect(c.rows() - 1, 0).bottom(), size.height() - 1);
}

// The calendar lays out two child buttons that it knows by their object names; their captions
// don't matter. The buttons are children of the calendar and are deleted with it.
void TestWidgets::buttonsFollowResize()
{
    customcalendar c;
    auto *prev = new QPushButton(QStringLiteral("<"), &c);
    prev->setObjectName(QStringLiteral("goprevdate"));
    prev->setGeometry(0, 0, 41, 23);
    auto *next = new QPushButton(QStringLiteral(">"), &c);
    next->setObjectName(QStringLiteral("gonextdate"));
    // Deliberately not where the layout puts it, so the comparison below fails if the resize
    // doesn't move the button.
    next->setGeometry(334, 0, 41, 23);
    c.resize(375, 70);
    c.show();
    // A button is a seventh of the widget wide and as high as the title row: 375 / 7 = 53 and 70 /
    // 7 = 10. The right one ends at the widget's edge, 375 - 53 = 322. Ten pixels have no room for
    // weekday names, so the buttons get the full height.
    QCOMPARE(prev->geometry(), QRect(0, 0, 53, 10));
    QCOMPARE(next->geometry(), QRect(322, 0, 53, 10));
    // With room for it, the weekday names take the bottom of the title row
    // and the buttons stay above them.
    c.resize(700, 350);
    // The names take the font's height plus 2, but at most half of the title row, which is 350 / 7
    // = 50 pixels high here. A font 16 pixels high would give them 18 and leave the buttons 32.
    const int names = qMin(25, c.fontMetrics().height() + 2);
    QCOMPARE(prev->geometry(), QRect(0, 0, 100, 50 - names));
    QCOMPARE(next->geometry(), QRect(600, 0, 100, 50 - names));
}

// The rows sit on both sides of each kind of edge. A line between two rows or columns belongs to
// the cell before it: y = 19 is still row 0, y = 20 is row 1. Horizontally a position beyond the
// grid counts as the nearest column, so x = 360 in a widget 350 wide gives column 6 and x = -5
// column 0; vertically it is no day at all.
void TestWidgets::hitTest_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("cellIndex"); // -1: ignored

    // 375x70: header 10, grid 60, W - 1 = 374.
    QTest::newRow("title row") << QSize(375, 70) << QPoint(100, 5) << -1;
    QTest::newRow("line just below the title") << QSize(375, 70) << QPoint(100, 10) << -1;
    QTest::newRow("first grid line") << QSize(375, 70) << QPoint(0, 11) << 0;
    QTest::newRow("row 0 last column end") << QSize(375, 70) << QPoint(374, 11) << 6;
    QTest::newRow("column boundary 53") << QSize(375, 70) << QPoint(53, 30) << 14;
    QTest::newRow("column boundary 54") << QSize(375, 70) << QPoint(54, 30) << 15;
    QTest::newRow("row boundary y 19") << QSize(375, 70) << QPoint(0, 19) << 0;
    QTest::newRow("row boundary y 20") << QSize(375, 70) << QPoint(0, 20) << 7;
    // Row 5, as the last row starts at 59, and column 3, as 200 lies between the column lines at
    // 160 and 213: 5 * 7 + 3 = 38.
    QTest::newRow("bottom line") << QSize(375, 70) << QPoint(200, 69) << 38;
    QTest::newRow("below the grid") << QSize(375, 70) << QPoint(200, 70) << -1;
    // 350x245: header 35, grid 210, 35 pixels per row.
    QTest::newRow("350 header edge") << QSize(350, 245) << QPoint(10, 35) << -1;
    QTest::newRow("350 row 0") << QSize(350, 245) << QPoint(10, 36) << 0;
    QTest::newRow("350 row 1 starts") << QSize(350, 245) << QPoint(10, 70) << 7;
    QTest::newRow("350 last cell") << QSize(350, 245) << QPoint(349, 244) << 41;
    QTest::newRow("350 right of the last column") << QSize(350, 245) << QPoint(360, 100) << 13;
    QTest::newRow("350 left of the widget") << QSize(350, 245) << QPoint(-5, 100) << 7;
}

// Checks dayAt(), the press and the double click against the same expected day, so the three can't
// drift apart in how they turn a position into a date.
void TestWidgets::hitTest()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(int, cellIndex);

    customcalendar c;
    const QDate june(2026, 6, 1); // a Monday: cell 0 is the 1st, cells 30 to 41 lie in July
    c.setMonth(june);
    c.resize(size);
    c.show();
    // A miss is expected as an invalid date, which is also what dayAt() has to return.
    const QDate expected = cellIndex < 0 ? QDate() : c.gridStart().addDays(cellIndex);
    QCOMPARE(c.dayAt(pos), expected);

    // A press and a double click act on the same day, or do nothing at all.
    SignalLog log;
    log.attach(c);
    const QDate before = c.selected();
    // The right button is used so that selecting is shown not to depend on the left one.
    sendMouse(c, QEvent::MouseButtonPress, pos, Qt::RightButton);
    sendMouse(c, QEvent::MouseButtonRelease, pos, Qt::RightButton);
    if (cellIndex < 0) {
        QCOMPARE(log.entries, QStringList());
        QCOMPARE(c.selected(), before);
    } else {
        QStringList expectedLog;
        // A day of July makes the calendar switch its month first and select afterwards, so the
        // range entry comes before the selection.
        if (expected.month() != june.month())
            expectedLog << rangeEntry(QDate(2026, 7, 1), QDate(2026, 7, 31));
        expectedLog << selectEntry(expected);
        QCOMPARE(log.entries, expectedLog);
        QCOMPARE(c.selected(), expected);
    }
    // The press may have moved the grid to July, where the same position is another day. The log
    // is cleared after this call because setMonth() itself announces the range.
    c.setMonth(june);
    log.entries.clear();
    sendMouse(c, QEvent::MouseButtonDblClick, pos);
    // A double click on its own reports the day and neither selects it nor changes the month, so
    // for a July day there is no range entry either.
    QCOMPARE(log.entries, cellIndex < 0
                              ? QStringList()
                              : QStringList() << QStringLiteral("dblclick ") + expected.toString(Qt::ISODate));
}

// The grid begins on the Monday on or before the 1st. June 2026 starts on a Monday and gets no
// grey days in front; March 2026 starts on a Sunday and gets the most there can be, six, from 23
// February.
void TestWidgets::setMonthGrid_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("monthStart");
    QTest::addColumn<QDate>("monthEnd");
    QTest::addColumn<QDate>("gridStart");

    QTest::newRow("starts on Monday") << QDate(2026, 6, 17) << QDate(2026, 6, 1) << QDate(2026, 6, 30)
                                      << QDate(2026, 6, 1);
    QTest::newRow("starts on Sunday") << QDate(2026, 3, 31) << QDate(2026, 3, 1) << QDate(2026, 3, 31)
                                      << QDate(2026, 2, 23);
    QTest::newRow("February of a leap year")
        << QDate(2028, 2, 29) << QDate(2028, 2, 1) << QDate(2028, 2, 29) << QDate(2028, 1, 31);
    QTest::newRow("December") << QDate(2026, 12, 1) << QDate(2026, 12, 1) << QDate(2026, 12, 31) << QDate(2026, 11, 30);
}

void TestWidgets::setMonthGrid()
{
    QFETCH(QDate, date);
    QFETCH(QDate, monthStart);
    QFETCH(QDate, monthEnd);
    QFETCH(QDate, gridStart);

    customcalendar c;
    // Both spies must exist before setMonth(), as a spy records from its creation on.
    QSignalSpy range(&c, &customcalendar::changeDateRange);
    QSignalSpy selection(&c, &customcalendar::changeDateSelection);
    c.setMonth(date);
    QCOMPARE(c.monthStart(), monthStart);
    QCOMPARE(c.monthEnd(), monthEnd);
    QCOMPARE(c.gridStart(), gridStart);
    QCOMPARE(c.gridStart().dayOfWeek(), int(Qt::Monday));
    // Six rows of seven days, so the last one is 41 days after the first, whatever the length of
    // the month. For March 2026 that is 23 February to 5 April.
    QCOMPARE(c.gridEnd(), gridStart.addDays(41));
    QCOMPARE(c.rows(), 6);
    // Any day of the month may be passed; the signal carries the whole month. setMonth() announces
    // it once and selects nothing, unlike the navigation slots, which do both.
    QCOMPARE(range.size(), 1);
    QCOMPARE(range.at(0).at(0).toDate(), monthStart);
    QCOMPARE(range.at(0).at(1).toDate(), monthEnd);
    QCOMPARE(selection.size(), 0);
}

void TestWidgets::titleIsRussian_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("title");
    QTest::newRow("January") << QDate(2026, 1, 15) << QStringLiteral("Январь 2026");
    QTest::newRow("May") << QDate(2026, 5, 1) << QStringLiteral("Май 2026");
    QTest::newRow("August") << QDate(1999, 8, 31) << QStringLiteral("Август 1999");
    QTest::newRow("December") << QDate(2026, 12, 24) << QStringLiteral("Декабрь 2026");
}

void TestWidgets::titleIsRussian()
{
    QFETCH(QDate, date);
    customcalendar c;
    // Before a month is set there is no title.
    QCOMPARE(c.titleText(), QString());
    // A locale set on the widget must not change the month name either; together with the German
    // default this leaves the calendar itself as the source of the Russian text.
    c.setLocale(QLocale(QLocale::English));
    c.setMonth(date);
    QTEST(c.titleText(), "title");
}

// Start-up and the two buttons announce the selection first and the range after it. A mouse click
// into another month does it the other way round, and the receivers may rely on either, so both
// orders are pinned by tests.
void TestWidgets::initCalendarSelectsFirstDayOfMonth()
{
    customcalendar c;
    auto *prev = new QPushButton(QStringLiteral("<"), &c);
    // The names must be set before initCalendar(), which looks for the buttons by name to connect
    // them to the slots of the same names.
    prev->setObjectName(QStringLiteral("goprevdate"));
    auto *next = new QPushButton(QStringLiteral(">"), &c);
    next->setObjectName(QStringLiteral("gonextdate"));
    c.resize(375, 350);
    SignalLog log;
    log.attach(c);
    c.initCalendar();
    QCOMPARE(log.entries,
             QStringList() << selectEntry(QDate(2026, 5, 1)) << rangeEntry(QDate(2026, 5, 1), QDate(2026, 5, 31)));
    QCOMPARE(c.selected(), QDate(2026, 5, 1));

    // The buttons are wired: without an owner they step by one month.
    log.entries.clear();
    next->click();
    QCOMPARE(log.entries,
             QStringList() << selectEntry(QDate(2026, 6, 1)) << rangeEntry(QDate(2026, 6, 1), QDate(2026, 6, 30)));
    log.entries.clear();
    // From June back to May and then to April: two clicks, four entries, each pair complete before
    // the next click is handled.
    prev->click();
    prev->click();
    QCOMPARE(log.entries,
             QStringList() << selectEntry(QDate(2026, 5, 1)) << rangeEntry(QDate(2026, 5, 1), QDate(2026, 5, 31))
                           << selectEntry(QDate(2026, 4, 1)) << rangeEntry(QDate(2026, 4, 1), QDate(2026, 4, 30)));

    // A second initCalendar does not connect the buttons twice.
    c.initCalendar();
    log.entries.clear();
    next->click();
    // One selection and one range. Were the button connected twice, a click would take two steps
    // and leave four entries.
    QCOMPARE(log.entries.size(), 2);
}

// Follows one calendar through clicks into a later month, within the month and back into the
// earlier one, checking the order of signals and the marks along the way.
void TestWidgets::clickIntoNextMonth()
{
    customcalendar c;
    c.resize(350, 245);
    c.show();
    c.setOwner(kVehicle, kVehicleA);
    c.setMonth(QDate(2026, 4, 10)); // grid 30 March .. 10 May
    // Needed because setMonth() keeps the marks of the grid shown before.
    c.reloadMarks();
    // 0x51 = 0x40 + 0x10 + 0x01: a fault, driving and the bit for any event.
    QCOMPARE(c.marksOf(QDate(2026, 5, 4)), 0x51u); // already visible as a grey day
    SignalLog log;
    log.attach(c);

    click(c, cellCentre(c, 5, 0)); // Monday 4 May, a grey day
    // The range must come first, so that a receiver already knows the month when it hears of the
    // selected day in it.
    QCOMPARE(log.entries,
             QStringList() << rangeEntry(QDate(2026, 5, 1), QDate(2026, 5, 31)) << selectEntry(QDate(2026, 5, 4)));
    QCOMPARE(c.selected(), QDate(2026, 5, 4));
    QCOMPARE(c.monthStart(), QDate(2026, 5, 1));
    QCOMPARE(c.gridStart(), QDate(2026, 4, 27));
    // The marks were read again for the new grid.
    QCOMPARE(c.marksOf(QDate(2026, 5, 31)), 0x03u);
    // Cell 41 is Sunday 7 June, whose event falls in the last second of the grid. The event one
    // second later must not add its 0x02.
    QCOMPARE(c.dayMarks(41), 0x05u);

    // A click within the month only selects.
    log.entries.clear();
    // Row 2, column 2 is index 16, and 27 April plus 16 days is 13 May.
    click(c, cellCentre(c, 2, 2));
    QCOMPARE(log.entries, QStringList() << selectEntry(QDate(2026, 5, 13)));
    // Any button selects.
    log.entries.clear();
    click(c, cellCentre(c, 2, 3), Qt::RightButton);
    click(c, cellCentre(c, 2, 4), Qt::MiddleButton);
    QCOMPARE(log.entries, QStringList() << selectEntry(QDate(2026, 5, 14)) << selectEntry(QDate(2026, 5, 15)));

    // A grey day of the previous month switches back.
    log.entries.clear();
    click(c, cellCentre(c, 0, 1));
    QCOMPARE(log.entries,
             QStringList() << rangeEntry(QDate(2026, 4, 1), QDate(2026, 4, 30)) << selectEntry(QDate(2026, 4, 28)));
}

// The sequence Qt delivers for a double click, all at one pixel: press, release, double click,
// release. The position is taken once, before the press, as a real pointer wouldn't move either.
void TestWidgets::doubleClickOnGreyDay()
{
    customcalendar c;
    c.resize(350, 245);
    c.show();
    c.setMonth(QDate(2026, 5, 1)); // grid 27 April .. 7 June
    SignalLog log;
    log.attach(c);
    const QPoint pos = cellCentre(c, 5, 6); // Sunday 7 June
    sendMouse(c, QEvent::MouseButtonPress, pos);
    sendMouse(c, QEvent::MouseButtonRelease, pos);
    sendMouse(c, QEvent::MouseButtonDblClick, pos);
    sendMouse(c, QEvent::MouseButtonRelease, pos);
    // The press switched to June (grid 1 June .. 12 July); the double click reports
    // the day now under the pointer and leaves the selection alone.
    QCOMPARE(log.entries, QStringList() << rangeEntry(QDate(2026, 6, 1), QDate(2026, 6, 30))
                                        << selectEntry(QDate(2026, 6, 7)) << QStringLiteral("dblclick 2026-07-12"));
    QCOMPARE(c.selected(), QDate(2026, 6, 7));
}

// The words are sums of the bits listed at FixtureEvent, for example 0x1F = 0x01 + 0x02 + 0x04 +
// 0x08 + 0x10 for the day with the four activities. Several rows expect 0 on purpose: they hold a
// day next to an event, or the same day seen by an owner the event doesn't belong to.
void TestWidgets::marks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<uint>("flags");

    const QDate may4(2026, 5, 4);
    QTest::newRow("vehicle: driving and fault") << kVehicle << kVehicleA << may4 << 0x51u;
    QTest::newRow("driver: driving and fault") << kDriver << kDriverA << may4 << 0x51u;
    QTest::newRow("vehicle: four activities") << kVehicle << kVehicleA << QDate(2026, 5, 5) << 0x1Fu;
    QTest::newRow("card insertion only") << kVehicle << kVehicleA << QDate(2026, 5, 6) << 0x01u;
    QTest::newRow("vehicle daily record only") << kVehicle << kVehicleA << QDate(2026, 5, 7) << 0x01u;
    QTest::newRow("recorded event only") << kVehicle << kVehicleA << QDate(2026, 5, 8) << 0x01u;
    QTest::newRow("calibration only") << kVehicle << kVehicleA << QDate(2026, 5, 11) << 0x01u;
    QTest::newRow("card daily record, driver") << kDriver << kDriverA << QDate(2026, 5, 12) << 0x01u;
    // The record of 12 May has a driver but the unit -1, so it must not reach any vehicle.
    QTest::newRow("card daily record not on the vehicle") << kVehicle << kVehicleA << QDate(2026, 5, 12) << 0u;
    QTest::newRow("vehicle used") << kDriver << kDriverA << QDate(2026, 5, 14) << 0x01u;
    QTest::newRow("detailed speed on a grey day") << kVehicle << kVehicleA << QDate(2026, 4, 28) << 0x21u;
    QTest::newRow("speed not on the driver") << kDriver << kDriverA << QDate(2026, 4, 28) << 0u;
    QTest::newRow("23:30 UTC on the last day") << kVehicle << kVehicleA << QDate(2026, 5, 31) << 0x03u;
    QTest::newRow("the day after stays empty") << kVehicle << kVehicleA << QDate(2026, 6, 1) << 0u;
    QTest::newRow("second before the grid not in cell 0") << kDriver << kDriverA << QDate(2026, 4, 27) << 0u;
    QTest::newRow("last second of the grid") << kDriver << kDriverA << QDate(2026, 6, 7) << 0x05u;
    // Driver 3 has a fault on this day. Vehicle 3 would show it if the query matched the id
    // against the wrong column.
    QTest::newRow("driver id is not a vehicle id") << kVehicle << kVehicleA << QDate(2026, 5, 20) << 0u;
    QTest::newRow("driver with that id") << kDriver << kDriverSameId << QDate(2026, 5, 20) << 0x41u;
    QTest::newRow("vehicle without events") << kVehicle << kVehicleEmpty << may4 << 0u;
}

// Besides the expected word this pins who reads the database: setOwner() reads at once for the
// shown month, setMonth() doesn't, and reloadMarks() does. Callers that change the month with an
// owner set have to reload.
void TestWidgets::marks()
{
    QFETCH(int, kind);
    QFETCH(int, owner);
    QFETCH(QDate, day);
    QFETCH(uint, flags);

    customcalendar c;
    c.setMonth(QDate(2026, 5, 15));
    c.setOwner(kind, owner); // reloads
    QCOMPARE(c.marksOf(day), flags);

    // setMonth alone keeps the words; reloadMarks reads them for the new grid.
    QList<quint32> before;
    for (int i = 0; i < customcalendar::GridDays; ++i)
        before << c.dayMarks(i);
    c.setMonth(QDate(2026, 6, 15));
    for (int i = 0; i < customcalendar::GridDays; ++i)
        QCOMPARE(c.dayMarks(i), before.at(i));
    // Reads June and then May again, so the final comparison shows that the words are replaced and
    // not added to those of another month.
    c.reloadMarks();
    c.setMonth(QDate(2026, 5, 15));
    c.reloadMarks();
    QCOMPARE(c.marksOf(day), flags);

    // Nothing outside the fixture's days leaks into other cells.
    quint32 all = 0;
    for (int i = 0; i < customcalendar::GridDays; ++i)
        all |= c.dayMarks(i);
    // 0x7F covers the seven bits that events can set, 0x01 to 0x40. No infringement source is set
    // in this test, so nothing above them may appear.
    QVERIFY((all & ~0x7Fu) == 0);
}

namespace {

// A source of infringement texts for May 2026 (a driver's) and of 1 July.
customcalendar::InfringementSource fakeInfringements(QList<QList<QVariant>> *asked = nullptr)
{
    // The pointer to the list of questions is kept in the returned function, so the list must
    // exist whenever the calendar may ask. Null means that the questions aren't recorded. The
    // dates asked for are ignored when answering: picking the days of its own grid is left to the
    // calendar.
    return [asked](int kind, int id, QDate from, QDate to) {
        if (asked)
            asked->append({kind, id, from, to});
        QHash<QDate, QStringList> days;
        if (kind != customcalendar::OwnerDriver)
            return days;
        days.insert(QDate(2026, 5, 5), {QStringLiteral("Ежедневное время вождения, ст. 6(1) — 10:30 при норме "
                                                       "10:00; Серьёзные нарушения (SI)")});
        days.insert(QDate(2026, 5, 15), {QStringLiteral("Перерыв, ст. 7 — 4:45 при норме 4:30; Нарушения (MI)"),
                                         QStringLiteral("Ежедневный отдых, ст. 8(2) — 8:00 при норме 9:00; "
                                                        "Серьёзные нарушения (SI)")});
        // A day present with no texts. infringementMarks expects it to be marked all the same, so
        // it is the key that marks a day, not the number of texts.
        days.insert(QDate(2026, 7, 1), {});
        return days;
    };
}

// Day totals of minutes: rest, availability, work, driving, unknown.
timeline::DayTotals totalsOf(int rest, int availability, int work, int driving, int unknown = 0)
{
    // The positions in minutes are the order used throughout: rest, availability, work, driving,
    // unknown. Everything else in the totals stays as the constructor leaves it.
    timeline::DayTotals t;
    t.minutes[0] = rest;
    t.minutes[1] = availability;
    t.minutes[2] = work;
    t.minutes[3] = driving;
    t.minutes[4] = unknown;
    return t;
}

// A source of day totals for May 2026: a driver's one timeline, a vehicle's two.
customcalendar::ActivitySource fakeTotals()
{
    // The range and the id are ignored, which lets barsInProportion call the function itself with
    // invalid dates to get the numbers it expects. In a vehicle's list the driver comes first and
    // the second driver second; a driver has one entry.
    return [](int kind, int, QDate, QDate) {
        QHash<QDate, QList<timeline::DayTotals>> days;
        if (kind == customcalendar::OwnerVehicle) {
            days.insert(QDate(2026, 5, 7), {totalsOf(600, 60, 120, 540, 120), totalsOf(1440, 0, 0, 0)});
            // The second entry is unknown for all 1440 minutes. In the tooltip such a timeline
            // gets no line, and its bar stays empty.
            days.insert(QDate(2026, 5, 8), {totalsOf(900, 0, 0, 540), totalsOf(0, 0, 0, 0, 1440)});
            return days;
        }
        // 600 + 120 + 180 + 525 + 15 = 1440, a full day. The manual and conflicting minutes set
        // below are part of these and don't add to them.
        timeline::DayTotals t = totalsOf(600, 120, 180, 525, 15);
        t.manual = 20;
        t.manualOf[3] = 20;
        t.conflict = 10;
        days.insert(QDate(2026, 5, 5), {t});
        days.insert(QDate(2026, 5, 6), {totalsOf(0, 0, 6, 0, 1434)});
        days.insert(QDate(2026, 5, 7), {totalsOf(1440, 0, 0, 0)});
        days.insert(QDate(2026, 5, 15), {totalsOf(900, 0, 0, 540)});
        return days;
    };
}

// A shown calendar for May 2026 with a fixed font, without an owner. It has no parent, so the
// caller must delete it; the tests hold it in a QScopedPointer.
customcalendar *calendarWithFont(int pixelSize, const QSize &size)
{
    auto *c = new customcalendar;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    // Without smoothing, the pixels of a glyph have exactly the pen's colour, which countColour()
    // and the pixel comparisons need.
    font.setStyleStrategy(QFont::NoAntialias);
    c->setFont(font);
    c->resize(size);
    c->show();
    c->setMonth(QDate(2026, 5, 1));
    return c;
}

} // namespace

// Days with a driving or rest infringement, as the source tells for the
// shown grid: their own bit and a magenta badge in the top right corner,
// beside the other marks and clear of the day number.
void TestWidgets::infringementMarks_data()
{
    // The smallest size matters most: in low cells the badge, the day number and the other marks
    // compete for the same few pixels.
    QTest::addColumn<QSize>("size");
    QTest::newRow("report tab's size") << QSize(371, 163);
    QTest::newRow("medium") << QSize(350, 245);
    QTest::newRow("large") << QSize(700, 500);
}

void TestWidgets::infringementMarks()
{
    QFETCH(QSize, size);
    // Two calendars alike in font, size, month and owner. The first gets no infringement source,
    // so whatever differs between their images comes from the infringements.
    QScopedPointer<customcalendar> plain(calendarWithFont(12, size));
    QScopedPointer<customcalendar> marked(calendarWithFont(12, size));
    customcalendar &c = *marked;
    plain->setOwner(kDriver, kDriverA);
    c.setOwner(kDriver, kDriverA);
    QList<QList<QVariant>> asked;
    c.setInfringementSource(fakeInfringements(&asked));
    // Owner and month are known by now, so setting the source makes the calendar ask at once, and
    // just once, for the whole grid including the grey days.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), (QList<QVariant>{kDriver, kDriverA, QDate(2026, 4, 27), QDate(2026, 6, 7)}));
    QVERIFY(c.marksOf(QDate(2026, 5, 5)) & customcalendar::MarkInfringement);
    QVERIFY(c.marksOf(QDate(2026, 5, 5)) & customcalendar::MarkRest);
    // Compared for equality because the driver has no event on this day: an infringement sets its
    // own bit and not the one for any event.
    QCOMPARE(c.marksOf(QDate(2026, 5, 15)), quint32(customcalendar::MarkInfringement));
    QCOMPARE(c.marksOf(QDate(2026, 5, 4)) & customcalendar::MarkInfringement, 0u);

    const QImage without = renderCalendar(*plain);
    const QImage image = renderCalendar(c);
    const QColor badge(200, 0, 170);
    const QColor green(0, 140, 0);
    for (const QDate &day : {QDate(2026, 5, 5), QDate(2026, 5, 15)}) {
        const QByteArray what = day.toString(Qt::ISODate).toLatin1();
        const QRect cell = cellOf(c, day);
        // The badge in the top right quarter of the cell, nowhere else.
        const QRect topRight(cell.center().x() + 1, cell.top(), cell.width() / 2, cell.height() / 2);
        QVERIFY2(countColour(image, topRight, badge) >= 20, what.constData());
        // Equal counts for the cell and its top right quarter mean that no badge pixel lies
        // anywhere else in the cell.
        QCOMPARE(countColour(image, cell, badge), countColour(image, topRight, badge));
        // Every pixel of the day number is where it is without the badge.
        QRect digits;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (without.pixelColor(x, y) == green) {
                    QCOMPARE(image.pixelColor(x, y), green);
                    // Grows the bounding box of the digits; joining with the empty start rectangle
                    // gives the first pixel alone. Both days are weekdays of the shown month, so
                    // their numbers are green.
                    digits |= QRect(x, y, 1, 1);
                }
        // Proves that a number was found at all. Without digits the loop above would compare
        // nothing, and the check for the gap would pass for an empty box.
        QVERIFY2(digits.width() >= 4, what.constData());
        // The box is widened by one pixel on each side, so the badge must not even touch the
        // number.
        QVERIFY2(countColour(image, digits.adjusted(-1, -1, 1, 1), badge) == 0, what.constData());
    }
    // The bars of 5 May are those of the day without the badge.
    const QRect five = cellOf(c, QDate(2026, 5, 5));
    const QRect bars(five.left(), five.bottom() - 2, five.width(), 1);
    // First that there are bars in this pixel row, then that they are the same in both images; two
    // rows without bars would agree too.
    QVERIFY(countColour(image, bars, QColor(255, 20, 20)) > 0);
    for (int x = bars.left(); x <= bars.right(); ++x)
        QCOMPARE(image.pixelColor(x, bars.top()), without.pixelColor(x, bars.top()));
    // A day without an infringement has no badge.
    QCOMPARE(countColour(image, cellOf(c, QDate(2026, 5, 4)), badge), 0);

    // Another month asks again for its grid; a vehicle gets no badge.
    c.setMonth(QDate(2026, 6, 10));
    // The month alone asks nothing; the source is asked again together with the marks. The new
    // grid runs from 1 June to 12 July, so 1 July lies in it as a grey day.
    c.reloadMarks();
    QCOMPARE(asked.last().at(2).toDate(), QDate(2026, 6, 1));
    QVERIFY(c.marksOf(QDate(2026, 7, 1)) & customcalendar::MarkInfringement);
    c.setOwner(kVehicle, kVehicleA);
    // Changing the owner has to drop the bits of the driver shown before, for the source answers
    // nothing for a vehicle.
    for (int i = 0; i < customcalendar::GridDays; ++i)
        QCOMPARE(c.dayMarks(i) & customcalendar::MarkInfringement, 0u);
}

// What a day's tooltip says: the activity times of the day totals (driving
// first), the other marks and the infringements as the source gave them.
void TestWidgets::dayToolTips_data()
{
    // The sources column decides whether the totals and infringements are supplied. Without them
    // the tooltip falls back on the mark bits and names the kinds recorded, without times.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("sources");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("tip");

    const QDate may5(2026, 5, 5);
    // 525 minutes of driving are 8:45, 180 of work 3:00, 120 of availability 2:00, 600 of rest
    // 10:00 and 15 unknown 0:15. The lines for manual and conflicting time follow since both are
    // above zero here; the later rows, where they are zero, don't have them.
    QTest::newRow("driver, all activities and an infringement")
        << kDriver << kDriverA << true << may5
        << QStringLiteral("05.05.2026, вторник\nВождение: 8:45\nРабота: 3:00\nГотовность: 2:00\nПерерыв/Отдых: "
                          "10:00\nНет данных: 0:15\nв т.ч. внесено вручную: 0:20\nЗаписи расходятся: 0:10\n"
                          "Нарушения режима труда и отдыха: 1\n• Ежедневное время вождения, ст. 6(1) — 10:30 при "
                          "норме 10:00; Серьёзные нарушения (SI)");
    QTest::newRow("two infringements")
        << kDriver << kDriverA << true << QDate(2026, 5, 15)
        << QStringLiteral("15.05.2026, пятница\nВождение: 9:00\nРабота: 0:00\nГотовность: 0:00\nПерерыв/Отдых: "
                          "15:00\nНарушения режима труда и отдыха: 2\n• Перерыв, ст. 7 — 4:45 при норме 4:30; "
                          "Нарушения (MI)\n• Ежедневный отдых, ст. 8(2) — 8:00 при норме 9:00; Серьёзные нарушения "
                          "(SI)");
    // A driver's tooltip lists the four activities even at 0:00, while a vehicle's line leaves out
    // those without time.
    QTest::newRow("six minutes of work")
        << kDriver << kDriverA << true << QDate(2026, 5, 6)
        << QStringLiteral("06.05.2026, среда\nВождение: 0:00\nРабота: 0:06\nГотовность: 0:00\nПерерыв/Отдых: 0:00\n"
                          "Нет данных: 23:54");
    // The driver has a driving event on this day, but the source gives no totals for it, so
    // neither times nor kinds are listed and the fault alone remains.
    QTest::newRow("a fault, no activity") << kDriver << kDriverA << true << QDate(2026, 5, 4)
                                          << QStringLiteral("04.05.2026, понедельник\nЕсть записи ошибок");
    QTest::newRow("nothing recorded") << kDriver << kDriverA << true << QDate(2026, 5, 21)
                                      << QStringLiteral("21.05.2026, четверг\nНет записей");
    QTest::newRow("vehicle: a line for each slot")
        << kVehicle << kVehicleA << true << QDate(2026, 5, 7)
        << QStringLiteral("07.05.2026, четверг\nВодитель: вождение 9:00, работа 2:00, готовность 1:00, перерыв/отдых "
                          "10:00, нет данных 2:00\nВторой водитель: перерыв/отдых 24:00");
    QTest::newRow("vehicle: nothing known of the second driver")
        << kVehicle << kVehicleA << true << QDate(2026, 5, 8)
        << QStringLiteral("08.05.2026, пятница\nВодитель: вождение 9:00, перерыв/отдых 15:00");
    QTest::newRow("without sources: the kinds recorded")
        << kVehicle << kVehicleA << false << may5
        << QStringLiteral("05.05.2026, вторник\nЗаписи: вождение, работа, готовность, перерыв/отдых");
    QTest::newRow("without sources: speed") << kVehicle << kVehicleA << false << QDate(2026, 4, 28)
                                            << QStringLiteral("28.04.2026, вторник\nЕсть записи скорости");
    QTest::newRow("without sources: a card insertion")
        << kVehicle << kVehicleA << false << QDate(2026, 5, 6) << QStringLiteral("06.05.2026, среда\nЕсть записи");
    // 8 June is the day after the grid's last one and gives an empty text, although the driver has
    // an event there.
    QTest::newRow("outside the grid") << kDriver << kDriverA << true << QDate(2026, 6, 8) << QString();
}

void TestWidgets::dayToolTips()
{
    QFETCH(int, kind);
    QFETCH(int, owner);
    QFETCH(bool, sources);
    QFETCH(QDate, day);

    QScopedPointer<customcalendar> c(calendarWithFont(12, QSize(350, 245)));
    c->setOwner(kind, owner);
    if (sources) {
        c->setActivitySource(fakeTotals());
        c->setInfringementSource(fakeInfringements());
    }
    QTEST(c->dayToolTip(day), "tip");
    // A day outside the grid has no cell to point at, so the part with the pointer is skipped for
    // it.
    if (!day.isValid() || c->dayToolTip(day).isEmpty())
        return;

    // Resting the pointer on the day (or on its badge) shows it; the title row shows none.
    const QRect cell = cellOf(*c, day);
    for (const QPoint &pos : {cell.center(), QPoint(cell.right() - 4, cell.top() + 4)}) {
        // Sent directly, which saves waiting for the pointer to rest. The comparison is retried
        // because the tooltip is shown and hidden with the help of timers.
        QHelpEvent help(QEvent::ToolTip, pos, c->mapToGlobal(pos));
        QApplication::sendEvent(c.data(), &help);
        QTRY_COMPARE(QToolTip::text(), c->dayToolTip(day));
    }
    // (175, 5) lies in the title row, 35 pixels high at this size. The tooltip of the day is still
    // open here, so this also checks that it is taken away.
    QHelpEvent title(QEvent::ToolTip, QPoint(175, 5), c->mapToGlobal(QPoint(175, 5)));
    QApplication::sendEvent(c.data(), &title);
    QTRY_COMPARE(QToolTip::text(), QString());
}

// Both parts of the owner count: an id without a kind and a kind without an id each clear the
// marks of the owner before.
void TestWidgets::marksNeedAnOwner()
{
    customcalendar c;
    c.setMonth(QDate(2026, 5, 15));
    c.setOwner(kVehicle, kVehicleA);
    // Shows that there was something to clear; otherwise the zeros below would prove nothing.
    QVERIFY(c.marksOf(QDate(2026, 5, 4)) != 0);
    c.setOwner(kVehicle, -1);
    for (int i = 0; i < customcalendar::GridDays; ++i)
        QCOMPARE(c.dayMarks(i), 0u);
    c.setOwner(-1, kVehicleA);
    for (int i = 0; i < customcalendar::GridDays; ++i)
        QCOMPARE(c.dayMarks(i), 0u);
    // Before any month is shown there is nothing to mark.
    customcalendar fresh;
    fresh.setOwner(kVehicle, kVehicleA);
    QCOMPARE(fresh.dayMarks(0), 0u);
}

// Backward means the day of the latest event before the shown month, forward that of the earliest
// event after it, however many months are skipped. Events within the shown month don't count. If
// there is none in that direction, or no owner, the step is one month and the day is the 1st,
// whatever day was passed to setMonth().
void TestWidgets::navigation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QDate>("selected");

    QTest::newRow("no owner back") << -1 << -1 << QDate(2026, 5, 17) << false << QDate(2026, 4, 1);
    QTest::newRow("no owner forward") << -1 << -1 << QDate(2026, 5, 17) << true << QDate(2026, 6, 1);
    QTest::newRow("no owner back over the year") << -1 << -1 << QDate(2026, 1, 31) << false << QDate(2025, 12, 1);
    QTest::newRow("no owner forward over the year") << -1 << -1 << QDate(2026, 12, 1) << true << QDate(2027, 1, 1);
    // The event lies half an hour before midnight UTC. Read in a local time ahead of UTC it would
    // land on 1 February.
    QTest::newRow("skips empty months back to 23:30 UTC")
        << kVehicle << kVehicleNav << QDate(2026, 5, 1) << false << QDate(2026, 1, 31);
    // The event of 31 January is in the shown month and is passed over.
    QTest::newRow("from January back to November")
        << kVehicle << kVehicleNav << QDate(2026, 1, 31) << false << QDate(2025, 11, 3);
    QTest::newRow("nothing earlier: previous month")
        << kVehicle << kVehicleNav << QDate(2025, 11, 3) << false << QDate(2025, 10, 1);
    QTest::newRow("skips empty months forward")
        << kVehicle << kVehicleNav << QDate(2026, 1, 1) << true << QDate(2026, 5, 10);
    QTest::newRow("nothing later: next month")
        << kVehicle << kVehicleNav << QDate(2026, 5, 31) << true << QDate(2026, 6, 1);
    QTest::newRow("owner without events")
        << kVehicle << kVehicleEmpty << QDate(2026, 5, 1) << false << QDate(2026, 4, 1);
    // Matched against vehicles instead, id 3 would lead to 8 June, where vehicle 3 has its last
    // event.
    QTest::newRow("driver seeks in its own events")
        << kDriver << kDriverSameId << QDate(2026, 8, 1) << false << QDate(2026, 5, 20);
    // There are events on 7 and 8 June; the earlier one is nearer to May and wins.
    QTest::newRow("driver forward") << kDriver << kDriverA << QDate(2026, 5, 1) << true << QDate(2026, 6, 7);
}

void TestWidgets::navigation()
{
    QFETCH(int, kind);
    QFETCH(int, owner);
    QFETCH(QDate, shown);
    QFETCH(bool, forward);
    QFETCH(QDate, selected);

    customcalendar c;
    c.setMonth(shown);
    // After setMonth(), because setOwner() reads the marks for the month shown at that time. The
    // log is attached later, so setMonth()'s own range signal isn't in it.
    c.setOwner(kind, owner);
    SignalLog log;
    log.attach(c);
    forward ? c.gonextdate() : c.goprevdate();

    // The range announced is the full month of the landing day, from its 1st to its last day.
    const QDate first(selected.year(), selected.month(), 1);
    const QDate last = first.addDays(first.daysInMonth() - 1);
    QCOMPARE(log.entries, QStringList() << selectEntry(selected) << rangeEntry(first, last));
    QCOMPARE(c.selected(), selected);
    QCOMPARE(c.monthStart(), first);
    // The marks belong to the new month (an owner's landing day holds its event).
    if (kind != -1 && selected.day() != 1)
        QVERIFY(c.marksOf(selected) & customcalendar::MarkAnyEvent);
}

void TestWidgets::browserSequenceLandsOnLatestData()
{
    // What the browser does on selecting a vehicle: owner, today + 1 month, then back.
    customcalendar c;
    SignalLog log;
    log.attach(c);
    // No month is shown yet, so there are no marks to read here. goprevdate() reads them once it
    // has found its month.
    c.setOwner(kVehicle, kVehicleNav);
    // One month ahead, June here, because the step back ignores the shown month: only so can it
    // find events of the current one.
    c.setMonth(drovanaToday().addMonths(1));
    c.goprevdate();
    QCOMPARE(c.selected(), QDate(2026, 5, 10));
    QCOMPARE(c.monthStart(), QDate(2026, 5, 1));
    // 0x21 = 0x20 + 0x01: detailed speed and the bit for any event.
    QCOMPARE(c.marksOf(QDate(2026, 5, 10)), 0x21u);
    QCOMPARE(log.entries.last(), rangeEntry(QDate(2026, 5, 1), QDate(2026, 5, 31)));

    // Without data the first day of the current month is selected.
    c.setOwner(kVehicle, kVehicleEmpty);
    c.setMonth(drovanaToday().addMonths(1));
    c.goprevdate();
    QCOMPARE(c.selected(), QDate(2026, 5, 1));
}

void TestWidgets::paintBeforeFirstMonth()
{
    customcalendar c;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::NoAntialias);
    c.setFont(font);
    c.resize(350, 245);
    c.show();
    const QImage image = renderCalendar(c);
    // Without a month the whole widget is black, checked at two opposite corners, with a grey
    // message on it.
    QCOMPARE(image.pixelColor(0, 0), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(349, 244), QColor(0, 0, 0));
    QVERIFY(countColour(image, image.rect(), QColor(100, 100, 100)) > 20); // "Некорректный интервал"
    // Clicks are ignored without a month.
    QSignalSpy selection(&c, &customcalendar::changeDateSelection);
    // Inside what would be the grid if there were a month, so it is the missing month that makes
    // the click do nothing.
    click(c, QPoint(100, 100));
    QCOMPARE(selection.size(), 0);
}

void TestWidgets::paintCells()
{
    customcalendar c;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    c.setFont(font);
    c.resize(350, 245);
    c.show();
    c.setMonth(QDate(2026, 5, 1));
    // Following setMonth(), it reads the marks for May, so no reloadMarks() is needed. No activity
    // source is set: the bars show which activities were recorded, not how long they took.
    c.setOwner(kVehicle, kVehicleA);
    // Vehicle A has no event on 13 May, so bars or signs can't cover the selection colour checked
    // below.
    click(c, cellOf(c, QDate(2026, 5, 13)).center());
    QCOMPARE(c.selected(), QDate(2026, 5, 13));
    const QImage image = renderCalendar(c);
    const QColor white(255, 255, 255);

    // Selected cell (no marks): light blue apart from its number.
    QRect cell = cellOf(c, QDate(2026, 5, 13));
    QCOMPARE(image.pixelColor(cell.center()), QColor(150, 150, 255));
    QCOMPARE(image.pixelColor(cell.left() + 2, cell.bottom() - 2), QColor(150, 150, 255));
    // An unselected day without marks stays white.
    cell = cellOf(c, QDate(2026, 5, 15));
    QCOMPARE(image.pixelColor(cell.center()), white);

    // 5 May: four bars in the bottom third, rest/availability/work/driving left to right.
    cell = cellOf(c, QDate(2026, 5, 5));
    // The middle of the bottom third. The cell is 35 pixels high, which gives 23 + 5 = 28 pixels
    // below its top.
    const int barY = cell.top() + cell.height() * 2 / 3 + cell.height() / 6;
    const QColor bars[] = {QColor(255, 20, 20), QColor(20, 20, 20), QColor(255, 255, 20), QColor(20, 255, 20)};
    // Samples the middle of each quarter of the cell's width. At 49 pixels these are 6, 18, 30 and
    // 42 pixels from the left.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(image.pixelColor(cell.left() + cell.width() * k / 4 + cell.width() / 8, barY), bars[k]);
    // Above the bars the cell is white again.
    QCOMPARE(image.pixelColor(cell.left() + cell.width() / 8, cell.top() + cell.height() / 2), white);

    // 4 May, driving and fault: only the right quarter bar, the error sign top left.
    cell = cellOf(c, QDate(2026, 5, 4));
    const int barY4 = cell.top() + cell.height() * 2 / 3 + cell.height() / 6;
    for (int k = 0; k < 3; ++k)
        QCOMPARE(image.pixelColor(cell.left() + cell.width() * k / 4 + cell.width() / 8, barY4), white);
    QCOMPARE(image.pixelColor(cell.left() + cell.width() * 3 / 4 + cell.width() / 8, barY4), QColor(20, 255, 20));
    // Side of the square in which a sign is expected: a quarter of the width or half of the
    // height, whichever is less. For this cell that is min(12, 17) = 12.
    const int s = qMin(cell.width() / 4, cell.height() / 2);
    QVERIFY(s >= 8);
    const QRect errorArea(cell.left(), cell.top(), s, s);
    // The picture is scaled down and its colours are blended, so anything clearly red counts. More
    // than 36 of the 144 pixels must be.
    int reddish = 0;
    for (int y = errorArea.top(); y <= errorArea.bottom(); ++y)
        for (int x = errorArea.left(); x <= errorArea.right(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.red() > 150 && px.green() < 100 && px.blue() < 100)
                ++reddish;
        }
    QVERIFY2(reddish > s * s / 4, "error image expected in the top left corner");
    QCOMPARE(image.pixelColor(cell.right() - s / 2, cell.top() + s / 2), white); // no wheel

    // 28 April, a grey day with detailed speed: the wheel top right, the number grey.
    cell = cellOf(c, QDate(2026, 4, 28));
    // The same square as for the error sign, but against the right edge. 28 April lies in row 0,
    // one pixel lower than the other rows, which leaves the side at 12.
    const QRect wheelArea(cell.left() + cell.width() - s, cell.top(), s, s);
    int dark = 0;
    for (int y = wheelArea.top(); y <= wheelArea.bottom(); ++y)
        for (int x = wheelArea.left(); x <= wheelArea.right(); ++x)
            if (image.pixelColor(x, y).lightness() < 90)
                ++dark;
    QVERIFY2(dark > s * s / 4, "wheel image expected in the top right corner");

    // Day numbers: grey outside the month, green on weekdays, dark red at weekends.
    const QColor grey(140, 140, 140), green(0, 140, 0), darkRed(140, 0, 0);
    // 7 June is a Sunday outside the month: grey goes before the weekend colour.
    struct
    {
        QDate day;
        QColor expected;
    } numbers[] = {
        {QDate(2026, 4, 27), grey},   {QDate(2026, 4, 30), grey},    {QDate(2026, 6, 1), grey},
        {QDate(2026, 6, 7), grey},    {QDate(2026, 5, 6), green},    {QDate(2026, 5, 15), green},
        {QDate(2026, 5, 2), darkRed}, {QDate(2026, 5, 31), darkRed},
    };
    for (const auto &n : numbers) {
        const QRect r = cellOf(c, n.day);
        // The upper half holds the number and keeps the bars at the bottom of the cell out of the
        // count.
        const QRect textArea(r.left(), r.top(), r.width(), r.height() / 2);
        const QByteArray what = n.day.toString(Qt::ISODate).toLatin1();
        QVERIFY2(countColour(image, textArea, n.expected) > 5, what.constData());
        // The two other colours must be absent, or a number painted twice in different colours
        // would pass.
        for (const QColor &other : {grey, green, darkRed})
            if (other != n.expected)
                QVERIFY2(countColour(image, textArea, other) == 0, what.constData());
    }

    // The grid frame and row lines.
    const QColor line(100, 100, 100);
    // One point each on the left edge, on the top line of row 3, on the bottom edge and on a line
    // between two columns. For the last, 349 * 3 / 7 = 149, the pixel before the cells of column
    // 3.
    QCOMPARE(image.pixelColor(0, 200), line);
    QCOMPARE(image.pixelColor(175, c.rowTop(3)), line);
    QCOMPARE(image.pixelColor(175, 244), line);
    QCOMPARE(image.pixelColor((349 * 3) / 7, 120), line);
}

void TestWidgets::paintBoldForMarkedDays()
{
    // 6 May holds a card insertion only: same cell, same digit, bold when marked.
    auto greenPixels = [](int ownerKind) {
        customcalendar c;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        font.setStyleStrategy(QFont::NoAntialias);
        c.setFont(font);
        c.resize(350, 245);
        c.show();
        c.setMonth(QDate(2026, 5, 1));
        // A kind of -1 is no owner and leaves the day unmarked. Day, cell and font are the same in
        // both runs, so the weight of the digit is what changes the number of green pixels.
        c.setOwner(ownerKind, kVehicleA);
        const QImage image = renderCalendar(c);
        return countColour(image, cellOf(c, QDate(2026, 5, 6)), QColor(0, 140, 0));
    };
    const int plain = greenPixels(-1);
    const int bold = greenPixels(kVehicle);
    QVERIFY(plain > 0);
    QVERIFY2(bold > plain, qPrintable(QStringLiteral("plain %1, bold %2").arg(plain).arg(bold)));
}

// The title rows are 40, 35 and 10 pixels high. The last has no room for weekday names, and there
// they must be missing instead of being squeezed in.
void TestWidgets::paintReadability_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("weekdayRow");
    QTest::newRow("default size") << QSize(375, 280) << true;
    QTest::newRow("narrow") << QSize(220, 245) << true;
    QTest::newRow("smallest") << QSize(140, 70) << false;
}

void TestWidgets::paintReadability()
{
    QFETCH(QSize, size);
    QFETCH(bool, weekdayRow);
    customcalendar c;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    c.setFont(font);
    c.resize(size);
    c.show();
    c.setMonth(QDate(2026, 5, 1));
    c.setOwner(kVehicle, kVehicleA);
    const QImage image = renderCalendar(c);
    const QColor green(0, 140, 0), darkRed(140, 0, 0);

    // Weekday names under the title, weekend ones dark red, where they fit.
    const QRect band(0, c.headerHeight() / 2, size.width(), c.headerHeight() / 2);
    // The last two columns, Saturday and Sunday, a little narrowed so that the neighbouring name
    // doesn't count.
    const QRect weekend(size.width() * 5 / 7 + 1, band.top(), size.width() * 2 / 7 - 2, band.height());
    // Comparing with the flag checks both directions: names where they fit and none where they
    // don't.
    QCOMPARE(countColour(image, band, green) > 5, weekdayRow);
    QCOMPARE(countColour(image, weekend, darkRed) > 5, weekdayRow);

    // Today (20 May) framed.
    const QRect today = cellOf(c, QDate(2026, 5, 20));
    // More pixels than one side of the cell is high, so a single stroke isn't enough. Nothing is
    // selected in this test; the frame comes from the date init() sets.
    QVERIFY(countColour(image, today, QColor(230, 110, 0)) > today.height());
    QCOMPARE(countColour(image, cellOf(c, QDate(2026, 5, 21)), QColor(230, 110, 0)), 0);

    QFont bold = font;
    // Days with marks have bold numbers, so the height of the bold font decides how much room the
    // number takes.
    bold.setWeight(QFont::Bold);
    const int numberHeight = QFontMetrics(bold).height();
    const QColor bars[] = {QColor(255, 20, 20), QColor(20, 20, 20), QColor(255, 255, 20), QColor(20, 255, 20)};
    // 5 May has all four bars: never over the rows of the day number.
    const QRect five = cellOf(c, QDate(2026, 5, 5));
    // In the smallest size the cell is lower than the font. The rows of the number are then the
    // whole cell, and the loop below demands that there are no bars in it.
    const QRect numberRows(five.left(), five.top(), five.width(), qMin(numberHeight, five.height()));
    for (const QColor &bar : bars)
        QCOMPARE(countColour(image, numberRows, bar), 0);
    // Bars are demanded only where more than 2 pixels are left under the number.
    if (five.height() > numberHeight + 2)
        QVERIFY(countColour(image, five, bars[3]) > 0);

    // 4 May (fault): the error sign stays left of the number, with a gap.
    const QRect four = cellOf(c, QDate(2026, 5, 4));
    // Start values for nothing found: a sign at -1 lies left of any digit, and a digit just past
    // the cell lies right of any sign. Where no sign is painted, the comparison at the end
    // therefore holds.
    int rightmostSign = -1;
    int leftmostDigit = four.right() + 1;
    for (int y = four.top(); y < four.top() + qMin(numberHeight, four.height()); ++y) {
        for (int x = four.left(); x <= four.right(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.red() > 150 && px.green() < 100 && px.blue() < 100)
                rightmostSign = qMax(rightmostSign, x);
            if (px == QColor(140, 140, 140) || px == green)
                leftmostDigit = qMin(leftmostDigit, x);
        }
    }
    // At least one free column: with the sign ending at x = 10 the digit may begin at 12, not at
    // 11.
    QVERIFY2(rightmostSign < leftmostDigit - 1,
             qPrintable(QStringLiteral("sign to %1, digit from %2").arg(rightmostSign).arg(leftmostDigit)));
}

// The expected widths fit rounding the running sums, not the single shares. For 600, 120, 180 and
// 540 minutes on 47 pixels the sums end at 20, 24, 29 and 47, which gives 20, 4, 5 and 18. Rounded
// one by one the shares would be 20, 4, 6 and 18, a pixel too wide.
void TestWidgets::barWidths_data()
{
    QTest::addColumn<QList<int>>("minutes"); // rest, availability, work, driving, unknown
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("widths");

    QTest::newRow("a day of rest") << QList<int>{1440, 0, 0, 0, 0} << 47 << QList<int>{47, 0, 0, 0};
    QTest::newRow("shares of a known day") << QList<int>{600, 120, 180, 540, 0} << 47 << QList<int>{20, 4, 5, 18};
    QTest::newRow("unknown time stays empty") << QList<int>{0, 0, 0, 60, 1380} << 48 << QList<int>{0, 0, 0, 2};
    // 6 of 1440 minutes on 47 pixels round to nothing, but an activity that took place keeps at
    // least 2 pixels.
    QTest::newRow("six minutes keep their bar") << QList<int>{0, 0, 6, 0, 1434} << 47 << QList<int>{0, 0, 2, 0};
    // With the whole day known there is no empty space for the minimum of 2 pixels, so the widest
    // part gives them up: 47 becomes 45.
    QTest::newRow("taken from the widest") << QList<int>{1434, 0, 6, 0, 0} << 47 << QList<int>{45, 0, 2, 0};
    // 1440 + 500 + 940 = 2880 minutes. The sum takes the place of the day's 1440, so the parts
    // still end at the full width: 24 + 8 + 16 = 48.
    QTest::newRow("more known than a day") << QList<int>{1440, 0, 500, 940, 0} << 48 << QList<int>{24, 0, 8, 16};
    // The minimum goes before the width: four parts of 2 pixels make 8, although 6 were given.
    // Only a width of 0 makes them vanish.
    QTest::newRow("narrower than the minimum widths") << QList<int>{1, 1, 1, 1, 1436} << 6 << QList<int>{2, 2, 2, 2};
    QTest::newRow("no room") << QList<int>{600, 120, 180, 540, 0} << 0 << QList<int>{0, 0, 0, 0};
    QTest::newRow("nothing known") << QList<int>{0, 0, 0, 0, 1440} << 47 << QList<int>{0, 0, 0, 0};
}

void TestWidgets::barWidths()
{
    QFETCH(QList<int>, minutes);
    QFETCH(int, width);
    QFETCH(QList<int>, widths);
    const std::array<int, 4> got =
        customcalendar::barWidths(totalsOf(minutes[0], minutes[1], minutes[2], minutes[3], minutes[4]), width);
    QCOMPARE(QList<int>(got.begin(), got.end()), widths);
}

// With the day totals each day has one bar across the cell, its parts as
// long as the activities' shares of the day, left to right rest,
// availability, work, driving, then the unknown rest of the day empty.
void TestWidgets::barsInProportion()
{
    QScopedPointer<customcalendar> c(calendarWithFont(12, QSize(350, 245)));
    c->setOwner(kDriver, kDriverA);
    c->setActivitySource(fakeTotals());
    const QImage image = renderCalendar(*c);
    const QColor colours[] = {QColor(255, 20, 20), QColor(20, 20, 20), QColor(255, 255, 20), QColor(20, 255, 20)};
    const QColor white(255, 255, 255);
    // The parts along a pixel row of a cell, left to right, then white.
    const auto checkRow = [&](const QImage &image, const QRect &cell, int y, const timeline::DayTotals &totals) {
        // The bar leaves one pixel free at either side of the cell. A cell 49 wide gives it 47,
        // the width used in most rows of barWidths_data.
        const std::array<int, 4> widths = customcalendar::barWidths(totals, cell.width() - 2);
        int x = cell.left() + 1;
        if (image.pixelColor(cell.left(), y) != white)
            return false;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < widths[size_t(k)]; ++i, ++x)
                if (image.pixelColor(x, y) != colours[k])
                    return false;
        // What barWidths() leaves over, the unknown time, has to be white up to the free pixel at
        // the right.
        for (; x < cell.right(); ++x)
            if (image.pixelColor(x, y) != white)
                return false;
        return true;
    };
    // The numbers come from the same function the calendar was given, so the expectation can't
    // differ from what was painted. It ignores the dates, hence the invalid ones.
    const QHash<QDate, QList<timeline::DayTotals>> totals = fakeTotals()(kDriver, kDriverA, QDate(), QDate());
    for (const QDate &day : {QDate(2026, 5, 6), QDate(2026, 5, 7), QDate(2026, 5, 15)}) {
        const QRect cell = cellOf(*c, day);
        QVERIFY2(checkRow(image, cell, cell.bottom() - 2, totals.value(day).first()),
                 qPrintable(day.toString(Qt::ISODate)));
    }
    // 4 May has activity rows but no totals: no bar.
    const QRect four = cellOf(*c, QDate(2026, 5, 4));
    // Once a source of totals is set, the mark bits no longer produce bars of their own.
    for (const QColor &colour : colours)
        QCOMPARE(countColour(image, QRect(four.left(), four.bottom() - 2, four.width(), 1), colour), 0);

    // A vehicle: its driver's bar above the second driver's.
    c->setOwner(kVehicle, kVehicleA);
    // The activity source is still set, so changing the owner was enough for the calendar to ask
    // it about the vehicle.
    const QImage vehicle = renderCalendar(*c);
    const QHash<QDate, QList<timeline::DayTotals>> timelines = fakeTotals()(kVehicle, kVehicleA, QDate(), QDate());
    for (const QDate &day : {QDate(2026, 5, 7), QDate(2026, 5, 8)}) {
        const QRect cell = cellOf(*c, day);
        const QByteArray what = day.toString(Qt::ISODate).toLatin1();
        // Two probes in the bottom third, one near its top for the driver and one just above the
        // cell's last line for the second driver. On 8 May the second must be white all along,
        // since nothing is known of him.
        QVERIFY2(checkRow(vehicle, cell, cell.top() + cell.height() * 2 / 3 + 1, timelines.value(day).at(0)),
                 what.constData());
        QVERIFY2(checkRow(vehicle, cell, cell.bottom() - 1, timelines.value(day).at(1)), what.constData());
    }
}

// The arrow keys act like a click: on leaving the month the range comes before the selection. The
// page keys act like the buttons: selection first, then the range, and with an owner they skip
// months without data.
void TestWidgets::keyboard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QDate>("start"); // clicked first
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("log");

    const QDate may13(2026, 5, 13);
    QTest::newRow("right") << -1 << -1 << may13 << int(Qt::Key_Right) << QStringList{selectEntry(QDate(2026, 5, 14))};
    QTest::newRow("up a week") << -1 << -1 << may13 << int(Qt::Key_Up) << QStringList{selectEntry(QDate(2026, 5, 6))};
    QTest::newRow("left into April") << -1 << -1 << QDate(2026, 5, 1) << int(Qt::Key_Left)
                                     << QStringList{rangeEntry(QDate(2026, 4, 1), QDate(2026, 4, 30)),
                                                    selectEntry(QDate(2026, 4, 30))};
    // 28 May plus a week is 4 June; the date is counted on across the end of the month and not
    // held at its last day.
    QTest::newRow("down into June") << -1 << -1 << QDate(2026, 5, 28) << int(Qt::Key_Down)
                                    << QStringList{rangeEntry(QDate(2026, 6, 1), QDate(2026, 6, 30)),
                                                   selectEntry(QDate(2026, 6, 4))};
    QTest::newRow("home") << -1 << -1 << may13 << int(Qt::Key_Home) << QStringList{selectEntry(QDate(2026, 5, 1))};
    QTest::newRow("end") << -1 << -1 << may13 << int(Qt::Key_End) << QStringList{selectEntry(QDate(2026, 5, 31))};
    QTest::newRow("page up: the previous month")
        << -1 << -1 << may13 << int(Qt::Key_PageUp)
        << QStringList{selectEntry(QDate(2026, 4, 1)), rangeEntry(QDate(2026, 4, 1), QDate(2026, 4, 30))};
    QTest::newRow("page down: the next month with data, as \">\"")
        << kVehicle << kVehicleNav << QDate(2026, 1, 15) << int(Qt::Key_PageDown)
        << QStringList{selectEntry(QDate(2026, 5, 10)), rangeEntry(QDate(2026, 5, 1), QDate(2026, 5, 31))};
    QTest::newRow("page up: the previous month with data, as \"<\"")
        << kVehicle << kVehicleNav << QDate(2026, 1, 15) << int(Qt::Key_PageUp)
        << QStringList{selectEntry(QDate(2025, 11, 3)), rangeEntry(QDate(2025, 11, 1), QDate(2025, 11, 30))};
    // Return and Enter send the signal of a double click for the selected day and leave selection
    // and month as they are.
    QTest::newRow("return: the day's reports")
        << -1 << -1 << may13 << int(Qt::Key_Return) << QStringList{QStringLiteral("dblclick 2026-05-13")};
    QTest::newRow("enter: the day's reports") << kVehicle << kVehicleA << QDate(2026, 6, 2) << int(Qt::Key_Enter)
                                              << QStringList{QStringLiteral("dblclick 2026-06-02")};
    QTest::newRow("other keys do nothing") << -1 << -1 << may13 << int(Qt::Key_A) << QStringList();
}

void TestWidgets::keyboard()
{
    QFETCH(int, kind);
    QFETCH(int, owner);
    QFETCH(QDate, start);
    QFETCH(int, key);

    customcalendar c;
    c.resize(350, 245);
    c.show();
    c.setOwner(kind, owner);
    c.setMonth(start);
    // setOwner() ran before any month was shown, and setMonth() reads no marks, so they have to be
    // fetched here.
    c.reloadMarks();
    // The keys start from the selected day, and setMonth() selects none. The day lies in the shown
    // month, so the click doesn't switch it; the log is attached afterwards and holds what the key
    // caused.
    click(c, cellOf(c, start).center());
    QCOMPARE(c.selected(), start);
    SignalLog log;
    log.attach(c);
    QTest::keyClick(&c, Qt::Key(key));
    QTEST(log.entries, "log");
    // The marks follow the shown month.
    if (kind == kVehicle && key == Qt::Key_PageDown)
        QVERIFY(c.marksOf(c.selected()) & customcalendar::MarkAnyEvent);
}

// With the keyboard focus the selected day is framed, and the frame follows it.
void TestWidgets::focusFrame()
{
    customcalendar c;
    c.resize(350, 245);
    c.setMonth(QDate(2026, 5, 1));
    QCOMPARE(c.focusPolicy(), Qt::StrongFocus);
    c.show();
    // The window must be on the screen before it can become active, and without an active window
    // the calendar can't have the keyboard focus.
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    click(c, cellOf(c, QDate(2026, 5, 13)).center());
    const QColor frame(0, 0, 160);
    // Paints anew on each call. The area reaches one pixel beyond the cell because the frame may
    // lie on the grid lines around it.
    const auto framed = [&](const QDate &day) {
        return countColour(renderCalendar(c), cellOf(c, day).adjusted(-1, -1, 1, 1), frame);
    };
    // Whatever focus showing the window or clicking has given is taken away first, so the check
    // for no frame starts from a known state.
    c.clearFocus();
    QCOMPARE(framed(QDate(2026, 5, 13)), 0);
    c.activateWindow();
    c.setFocus();
    // Activation is answered by the window system later, so the focus is waited for.
    QTRY_VERIFY(c.hasFocus());
    const QRect cell = cellOf(c, QDate(2026, 5, 13));
    // For a cell of 49 x 35 pixels that is 168. A line one pixel wide just around the cell has 172
    // pixels, one along its inside 164, so the frame must go round the cell or be thicker.
    QVERIFY(framed(QDate(2026, 5, 13)) >= 2 * (cell.width() + cell.height()));
    QTest::keyClick(&c, Qt::Key_Right);
    QVERIFY(framed(QDate(2026, 5, 14)) >= 2 * (cell.width() + cell.height()));
    // 12 May is checked and not 13 May, whose widened area reaches the line it shares with the
    // newly framed 14 May.
    QCOMPARE(framed(QDate(2026, 5, 12)), 0);
    c.clearFocus();
    QCOMPARE(framed(QDate(2026, 5, 14)), 0);
}

// Makes the QApplication that widgets need and then runs the test class. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
