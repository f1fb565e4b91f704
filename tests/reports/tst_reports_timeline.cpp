// Every view reads one activity timeline: the activity report's totals, the
// calendar's day totals, the CSV table and the driving-rules check agree with
// each other and with the records, on rows shaped as the imports store them.

#include "activitycsv.h"
#include "compliancereport.h"
#include "dbsettings.h"
#include "reports.h"
#include "timelineload.h"

#include "eventstore.h"
#include "testrows.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using testrows::addEvent;
using testrows::addHuman;
using testrows::addUnit;

namespace {

// Monday 2024-03-04.
const QDate day0(2024, 3, 4);

qint64 utc(const QDate &day, const QString &hms)
{
    const QString f = hms.size() > 5 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    return QDateTime(day, QTime::fromString(hms, f), QTimeZone::utc()).toSecsSinceEpoch();
}

// Minutes per activity of a period: driving, work, availability, rest,
// unknown, manual.
struct Minutes
{
    int v[6] = {0, 0, 0, 0, 0, 0};
    bool operator==(const Minutes &o) const { return std::equal(v, v + 6, o.v); }
};

char *toString(const Minutes &m)
{
    return qstrdup(QStringLiteral("driving %1 work %2 availability %3 rest %4 unknown %5 manual %6")
                       .arg(m.v[0])
                       .arg(m.v[1])
                       .arg(m.v[2])
                       .arg(m.v[3])
                       .arg(m.v[4])
                       .arg(m.v[5])
                       .toUtf8()
                       .constData());
}

int hm(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(':'));
    return p.value(0).toInt() * 60 + p.value(1).toInt();
}

} // namespace

class tst_ReportsTimeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void faults_data();
    void faults();
    void randomTimelines();

private:
    // "hh:mm[:ss] TYPE DATA..." rows of day0 for the driver, unit m_unit
    // (VEHICLE rows carry "u-" for no vehicle).
    void addRows(const QStringList &rows);

    // The views' minutes of the days from .. to.
    Minutes reportMinutes(const QDate &from, const QDate &to);
    Minutes calendarMinutes(const QDate &from, const QDate &to);
    Minutes csvMinutes(const QDate &from, const QDate &to, QStringList *rows = nullptr);
    Minutes checkMinutes(const QDate &from, const QDate &to);

    QTemporaryDir m_dir;
    int m_driver = -1;
    int m_unit = -1;
};

void tst_ReportsTimeline::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DbSettings *settings = DbSettings::instance();
    settings->setSqlite(m_dir.filePath(QStringLiteral("timeline.db")));
    QVERIFY2(settings->connect(), qPrintable(settings->lastErrorText()));
    QSqlDatabase db = settings->database();
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));
}

void tst_ReportsTimeline::init()
{
    QSqlQuery q;
    for (const char *table : {"events", "humans", "units", "uploadedfiles"})
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    m_driver = addHuman(QStringLiteral("Иванов Иван"), QStringLiteral("RUD0000000000001"));
    m_unit = addUnit(QStringLiteral("A 123 BC 77"));
}

void tst_ReportsTimeline::addRows(const QStringList &rows)
{
    for (const QString &r : rows) {
        QStringList p = r.split(QLatin1Char(' '));
        int human = m_driver;
        int unit = m_unit;
        while (p.first() == QLatin1String("nobody") || p.first() == QLatin1String("novehicle")) {
            if (p.takeFirst() == QLatin1String("nobody"))
                human = -1;
            else
                unit = -1;
        }
        const qint64 t = utc(day0, p.takeFirst());
        const int type = p.takeFirst().toInt();
        QStringList data;
        for (const QString &f : std::as_const(p)) {
            // "@hh:mm:ss": a time of day0 in seconds.
            data.append(f.startsWith(QLatin1Char('@')) ? QString::number(utc(day0, f.mid(1))) : f);
        }
        addEvent(human, unit, t, type, data.join(QLatin1Char(' ')).toLatin1());
    }
}

Minutes tst_ReportsTimeline::reportMinutes(const QDate &from, const QDate &to)
{
    ReportSelection s;
    s.kind = ReportSelection::Driver;
    s.id = m_driver;
    s.selectedDay = from;
    s.from = from;
    s.to = to.addDays(from == to ? 1 : 0); // the totals table needs two days; the next one has no row
    const QString body = activityReport(s);
    Minutes m;
    static const char *const names[6] = {"Вождение",      "Работа",     "Готовность",
                                         "Перерыв/Отдых", "Нет данных", "в т.ч. внесено вручную"};
    for (int i = 0; i < 6; ++i) {
        const QRegularExpression re(
            QStringLiteral("<td width=200>%1</td><td width=200>(\\d+:\\d\\d)</td>").arg(QString::fromUtf8(names[i])));
        const QRegularExpressionMatch match = re.match(body);
        m.v[i] = match.hasMatch() ? hm(match.captured(1)) : -1;
    }
    return m;
}

Minutes tst_ReportsTimeline::calendarMinutes(const QDate &from, const QDate &to)
{
    Minutes m;
    const QHash<QDate, QList<timeline::DayTotals>> days = ownerSlotDayTotals(1, m_driver, from, to);
    for (const QList<timeline::DayTotals> &timelines : days) {
        const timeline::DayTotals &t = timelines.value(0); // a driver has one timeline
        m.v[0] += t.of(timeline::Activity::Driving);
        m.v[1] += t.of(timeline::Activity::Work);
        m.v[2] += t.of(timeline::Activity::Availability);
        m.v[3] += t.of(timeline::Activity::Rest);
        m.v[4] += t.of(timeline::Activity::Unknown);
        m.v[5] += t.manual;
    }
    return m;
}

Minutes tst_ReportsTimeline::csvMinutes(const QDate &from, const QDate &to, QStringList *rows)
{
    const QString text = QString::fromUtf8(activityCsv({m_driver}, from, to).toUtf8()).remove(QChar(0xFEFF));
    QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QString header = lines.takeFirst();
    if (header != QLatin1String("date;card;name;driving;work;availability;rest;unknown;manual;vehicles;distance_km"))
        qWarning("header %s", qPrintable(header));
    Minutes m;
    for (const QString &line : std::as_const(lines)) {
        const QStringList c = line.split(QLatin1Char(';'));
        int sum = 0;
        for (int i = 0; i < 6; ++i) {
            m.v[i] += c.value(3 + i).toInt();
            if (i < 5)
                sum += c.value(3 + i).toInt();
        }
        if (sum != 1440)
            qWarning("day of %d minutes: %s", sum, qPrintable(line));
    }
    if (rows)
        *rows = lines;
    return m;
}

Minutes tst_ReportsTimeline::checkMinutes(const QDate &from, const QDate &to)
{
    // The check's intervals of the period (unknown time is what they leave).
    const qint64 a = utc(from, QStringLiteral("00:00"));
    const qint64 b = utc(to, QStringLiteral("00:00")) + 86400;
    DriverComplianceData d = loadDriverCompliance(m_driver, a, b);
    Minutes m;
    int known = 0;
    for (const compliance::ActivityInterval &i : d.intervals) {
        const qint64 s = std::max<qint64>(i.start, a), e = std::min<qint64>(i.end, b);
        if (e <= s)
            continue;
        const int minutes = int((e - s) / 60);
        known += minutes;
        switch (i.activity) {
        case compliance::Activity::Driving:
            m.v[0] += minutes;
            break;
        case compliance::Activity::Work:
            m.v[1] += minutes;
            break;
        case compliance::Activity::Availability:
            m.v[2] += minutes;
            break;
        case compliance::Activity::Rest:
            m.v[3] += minutes;
            break;
        default:
            break;
        }
    }
    m.v[4] = int((b - a) / 60) - known;
    m.v[5] = -1; // the check does not tell entries by hand
    return m;
}

// Rows as the imports store them for each fault of the issue; the minutes of
// the day by the records.
void tst_ReportsTimeline::faults_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("expected"); // driving work availability rest unknown manual
    QTest::addColumn<QString>("vehicles");    // of the CSV row

    // A driver known only from a vehicle unit: the card withdrawn at
    // 15:01:20 after 7 h 42 of driving; the slot's rows after it have no
    // driver. The day shows 7 h 42 of driving, not 16 h 41.
    QTest::newRow("unit-only driver withdrawn at 15:01")
        << QStringList{"07:10:42 1 0 @07:10:42 @15:01:20 0 5000 5300",
                       "15:01:20 1 0 @07:10:42 @15:01:20 0 5000 5300",
                       "07:10 4 0 1 0 0",
                       "07:19 5 0 1 0 0",
                       "11:30 2 0 1 0 0",
                       "12:15 5 0 1 0 0",
                       "14:57 4 0 1 0 0",
                       "nobody 15:01 2 0 0 0 0"}
        << QList<int>{251 + 162, 9 + 4, 0, 45, 1440 - 413 - 13 - 45, 0} << "A 123 BC 77;300";
    // Entered by hand: card not inserted, status known.
    QTest::newRow("manual entries") << QStringList{"00:00 101 3 120",           "novehicle 00:00 2 1 0 0 0",
                                                   "novehicle 05:00 4 1 0 0 0", "06:00 5 0 1 0 0",
                                                   "10:00 2 0 1 0 0",           "novehicle 11:00 2 0 0 0 0"}
                                    << QList<int>{240, 60, 0, 300 + 60, 780, 360} << "A 123 BC 77";
    // A change at the minute of the first use (07:10 against 07:10:42)
    // belongs to the vehicle; the vehicle list and the distance come from
    // the use.
    QTest::newRow("change at first use") << QStringList{"00:00 101 3 300", "07:10:42 102 @07:10:42 @15:01:20 5000 5300",
                                                        "novehicle 00:00 2 0 1 0 0", "novehicle 07:10 5 0 1 0 0",
                                                        "15:01 2 0 1 0 0"}
                                         << QList<int>{471, 0, 0, 1440 - 471, 0, 0} << "A 123 BC 77;300";
    // A card moved from slot 2 to slot 1 in one minute: the rest after it
    // stays rest.
    QTest::newRow("slot change within one minute") << QStringList{"00:00 101 3 0",
                                                                  "novehicle 00:00 2 0 1 1 0",
                                                                  "novehicle 10:05 4 0 0 1 0",
                                                                  "novehicle 10:05 2 0 1 0 1",
                                                                  "novehicle 10:40 5 0 1 0 0",
                                                                  "novehicle 12:00 2 0 1 0 0"}
                                                   << QList<int>{80, 0, 0, 1440 - 80, 0, 0} << QString();
}

void tst_ReportsTimeline::faults()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, expected);
    QFETCH(QString, vehicles);
    addRows(rows);

    Minutes records;
    std::copy(expected.begin(), expected.end(), records.v);
    QStringList csvRows;
    QCOMPARE(csvMinutes(day0, day0, &csvRows), records);
    QCOMPARE(calendarMinutes(day0, day0), records);
    QCOMPARE(reportMinutes(day0, day0), records);
    Minutes check = records;
    check.v[5] = -1;
    QCOMPARE(checkMinutes(day0, day0), check);
    QCOMPARE(csvRows.size(), 1);
    QVERIFY2(csvRows.first().endsWith(vehicles.contains(QLatin1Char(';')) ? vehicles : vehicles + QLatin1Char(';')),
             qPrintable(csvRows.first()));

    // The check's duties hold the same driving.
    const compliance::CheckResult r = checkDriver(m_driver, day0, day0);
    qint64 driving = 0;
    for (const compliance::DutyDay &d : r.days)
        driving += d.driving + d.outOfScope;
    QCOMPARE(driving, qint64(records.v[0]) * 60);
}

// Random days of card records, vehicle-unit rows with sessions, entries by
// hand, several changes of one minute and conflicting records: every view
// reads the same minutes.
void tst_ReportsTimeline::randomTimelines()
{
    QRandomGenerator rng(21);
    for (int round = 0; round < 12; ++round) {
        init();
        const int days = 2 + int(rng.bounded(5));
        for (int d = 0; d < days; ++d) {
            const QDate day = day0.addDays(d);
            const qint64 start = utc(day, QStringLiteral("00:00"));
            const bool cardDay = rng.bounded(3) != 0;
            if (cardDay)
                addEvent(m_driver, -1, start, CardDailyRecord, "1 100");
            else {
                const qint64 in = start + 60 * qint64(rng.bounded(600)) + 17;
                const qint64 out = in + 60 * qint64(60 + rng.bounded(700)) + 5;
                const QByteArray data = eventDataText({0, in, out, 0, 1000, 1100});
                addEvent(m_driver, m_unit, in, CardInsertWithdraw, data);
                addEvent(m_driver, m_unit, out, CardInsertWithdraw, data);
            }
            qint64 t = start;
            int order = 0;
            while (t < start + 86400) {
                const int type = ActivityRest + int(rng.bounded(4));
                const int inserted = cardDay ? int(rng.bounded(4) != 0) : 1;
                const int crew = int(rng.bounded(2));
                addEvent(m_driver, m_unit, t, type, eventDataText({crew, inserted, 0, order}));
                if (rng.bounded(10) == 0) // a second record that disagrees
                    addEvent(m_driver, -1, t, ActivityRest + int(rng.bounded(4)), eventDataText({0, 1, 0, order}));
                if (rng.bounded(5) == 0) {
                    ++order;
                } else {
                    order = 0;
                    t += 60 * qint64(1 + rng.bounded(240));
                }
            }
        }
        const QDate last = day0.addDays(days - 1);
        const Minutes csv = csvMinutes(day0, last);
        QCOMPARE(calendarMinutes(day0, last), csv);
        Minutes report = reportMinutes(day0, last);
        QCOMPARE(report, csv);
        Minutes check = checkMinutes(day0, last);
        Minutes csvCheck = csv;
        csvCheck.v[5] = -1;
        QCOMPARE(check, csvCheck);
    }
}

QTEST_GUILESS_MAIN(tst_ReportsTimeline)
#include "tst_reports_timeline.moc"
