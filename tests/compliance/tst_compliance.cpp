// Driving and rest rules on hand-built timelines. Every expected result is
// worked out from Regulation (EC) No 561/2006 (as amended by 2020/1054) and
// the bands of Regulation (EU) 2016/403, Annex I; the comment of each table
// names the article that decides it.

#include "compliance.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace compliance;

namespace {

constexpr Seconds M = 60;
constexpr Seconds H = 3600;
constexpr Seconds D = 86400;
// Monday 2024-01-01 00:00 UTC.
constexpr Seconds kMonday = 1704067200;

struct Timeline
{
    Seconds t = kMonday;
    std::vector<ActivityInterval> v;
    std::vector<ConditionEntry> conditions;

    Timeline &add(Activity a, Seconds len, bool crew = false, bool coDriver = false)
    {
        if (len > 0)
            v.push_back({t, t + len, a, crew, coDriver});
        t += len;
        return *this;
    }
    Timeline &drive(Seconds len, bool crew = false) { return add(Activity::Driving, len, crew); }
    Timeline &work(Seconds len, bool crew = false) { return add(Activity::Work, len, crew); }
    Timeline &avail(Seconds len, bool crew = false) { return add(Activity::Availability, len, crew); }
    Timeline &rest(Seconds len, bool crew = false) { return add(Activity::Rest, len, crew); }
    // No record at all: unknown time.
    Timeline &gap(Seconds len)
    {
        t += len;
        return *this;
    }
    Timeline &restUntil(Seconds when) { return rest(when - t); }
    // Driving in stretches of 4 h 30 with 45-minute breaks between them.
    Timeline &driveWithBreaks(Seconds total, bool crew = false)
    {
        while (total > 0) {
            const Seconds part = std::min<Seconds>(total, 270 * M);
            drive(part, crew);
            total -= part;
            if (total > 0)
                rest(45 * M, crew);
        }
        return *this;
    }
    Timeline &condition(int type)
    {
        conditions.push_back({t, type});
        return *this;
    }

    CheckResult check(const CheckOptions &options = CheckOptions()) const
    {
        return compliance::check(v, conditions, kMonday - 60 * D, kMonday + 120 * D, options);
    }
};

std::vector<Infringement> ofRule(const CheckResult &r, const char *rule)
{
    std::vector<Infringement> out;
    for (const Infringement &i : r.infringements) {
        if (i.rule == rule)
            out.push_back(i);
    }
    return out;
}

QString severities(const std::vector<Infringement> &list)
{
    QStringList out;
    for (const Infringement &i : list)
        out << QStringLiteral("%1 %2/%3").arg(QLatin1String(severityName(i.severity))).arg(i.value).arg(i.limit);
    return out.join(QLatin1Char(','));
}

// "SI 601/540": severity, value and limit in minutes.
QString expect(const char *severity, Seconds value, Seconds limit)
{
    return QStringLiteral("%1 %2/%3").arg(QLatin1String(severity)).arg(value / M).arg(limit / M);
}

// A day of duty from 06:00 on day `day` (0 = Monday): driving in stretches,
// then rest until 06:00 of the next day.
void dutyDay(Timeline &tl, int day, Seconds driving, bool crew = false)
{
    tl.restUntil(kMonday + day * D + 6 * H);
    tl.driveWithBreaks(driving, crew);
    tl.restUntil(kMonday + (day + 1) * D + 6 * H);
}

// Ends the data with a short spell of work, so that the last rest is whole.
void close(Timeline &tl)
{
    tl.work(10 * M);
}

} // namespace

class TestCompliance : public QObject
{
    Q_OBJECT

private slots:
    void dailyDriving_data();
    void dailyDriving();
    void dailyDrivingWeekOfDutyStart();
    void weeklyDriving_data();
    void weeklyDriving();
    void fortnightlyDriving_data();
    void fortnightlyDriving();
    void breaks_data();
    void breaks();
    void multiManningBreak_data();
    void multiManningBreak();
    void dailyRest_data();
    void dailyRest();
    void fourthReducedDailyRest_data();
    void fourthReducedDailyRest();
    void splitDailyRest_data();
    void splitDailyRest();
    void multiManning_data();
    void multiManning();
    void multiManningDecidedByItsDuty();
    void sixPeriods_data();
    void sixPeriods();
    void compensation_data();
    void compensation();
    void consecutiveReducedWeeklyRests_data();
    void consecutiveReducedWeeklyRests();
    void consecutiveReducedCompensation_data();
    void consecutiveReducedCompensation();
    void weeklyRestBelow24h_data();
    void weeklyRestBelow24h();
    void weekBoundaryInsideRest();
    void unknownCountsAsRest();
    void outOfScope();
    void ferryInterruptsRest_data();
    void ferryInterruptsRest();
    void periodFilter();
    void workedWeek();
    void workingTimeWeek_data();
    void workingTimeWeek();
    void workingTimeBreaks_data();
    void workingTimeBreaks();
    void workingTimeNight_data();
    void workingTimeNight();
    void workingTimeAverage_data();
    void workingTimeAverage();
    void aetrDiffers();
    void randomTimelines();
};

// Art. 6(1): 9 h, or 10 h at most twice in the fixed week. Bands from
// Regulation (EU) 2016/403, Annex I, Section 1 (as replaced by 2022/694;
// consolidated 02016R0403-20220523), table for 561/2006, rows 2-7:
// without the extension 10h <= ... < 11h SI (row 2), 11h <= ... VSI (row 3),
// 13h30 <= ... MSI (row 4); with the extension still allowed
// 11h <= ... < 12h SI (row 5), 12h <= ... VSI (row 6), 15h <= ... MSI
// (row 7). Above the limit but below the first band: MI. The rows take each
// band edge just below, at and above.
void TestCompliance::dailyDriving_data()
{
    QTest::addColumn<int>("extendedBefore"); // 10-hour days earlier in the week
    QTest::addColumn<int>("drivingMinutes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("9h, no extension needed") << 2 << 540 << QString();
    QTest::newRow("10h, first extension") << 0 << 600 << QString();
    QTest::newRow("10h, second extension") << 1 << 600 << QString();
    QTest::newRow("10h01 extended: MI") << 0 << 601 << expect("MI", 601 * M, 10 * H);
    QTest::newRow("10h59 extended: MI") << 1 << 659 << expect("MI", 659 * M, 10 * H);
    QTest::newRow("11h extended: SI") << 0 << 660 << expect("SI", 11 * H, 10 * H);
    QTest::newRow("11h59 extended: SI") << 1 << 719 << expect("SI", 719 * M, 10 * H);
    QTest::newRow("12h extended: VSI") << 0 << 720 << expect("VSI", 12 * H, 10 * H);
    QTest::newRow("14h59 extended: VSI") << 0 << 899 << expect("VSI", 899 * M, 10 * H);
    QTest::newRow("15h extended: MSI") << 0 << 900 << expect("MSI", 15 * H, 10 * H);
    QTest::newRow("9h01, third long day: MI") << 2 << 541 << expect("MI", 541 * M, 9 * H);
    QTest::newRow("9h59, third long day: MI") << 2 << 599 << expect("MI", 599 * M, 9 * H);
    QTest::newRow("10h, third long day: SI") << 2 << 600 << expect("SI", 10 * H, 9 * H);
    QTest::newRow("10h59, third long day: SI") << 2 << 659 << expect("SI", 659 * M, 9 * H);
    QTest::newRow("11h, third long day: VSI") << 2 << 660 << expect("VSI", 11 * H, 9 * H);
    QTest::newRow("13h29, third long day: VSI") << 2 << 809 << expect("VSI", 809 * M, 9 * H);
    QTest::newRow("13h30, third long day: MSI") << 2 << 810 << expect("MSI", 810 * M, 9 * H);
}

void TestCompliance::dailyDriving()
{
    QFETCH(int, extendedBefore);
    QFETCH(int, drivingMinutes);
    QFETCH(QString, expected);

    Timeline tl;
    int day = 0;
    for (; day < extendedBefore; ++day)
        dutyDay(tl, day, 9 * H + 30 * M);
    dutyDay(tl, day, drivingMinutes * M);
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(severities(ofRule(r, "daily_driving")), expected);
    // From 14h59 on, the rest left before 06:00 is too short to end the duty
    // (less than 7 h): it runs into the last spell of work.
    QVERIFY(r.days.size() >= size_t(extendedBefore + 1));
    QCOMPARE(r.days[size_t(extendedBefore)].driving, Seconds(drivingMinutes) * M);
}

// The two 10-hour days are counted in the fixed week in which the duty
// starts (Art. 4(i), 6(1)): two on Saturday and Sunday do not use up
// Monday's.
void TestCompliance::dailyDrivingWeekOfDutyStart()
{
    Timeline tl;
    dutyDay(tl, 5, 10 * H);
    dutyDay(tl, 6, 10 * H);
    dutyDay(tl, 7, 10 * H);
    dutyDay(tl, 8, 10 * H);
    dutyDay(tl, 9, 9 * H + 1 * M);
    close(tl);
    const CheckResult r = tl.check();
    const std::vector<Infringement> list = ofRule(r, "daily_driving");
    QCOMPARE(severities(list), expect("MI", 541 * M, 9 * H));
    QCOMPARE(list[0].start, kMonday + 9 * D + 6 * H);
    // The limit was passed when driving went on after 9 h of driving and two
    // breaks.
    QCOMPARE(list[0].at, kMonday + 9 * D + 6 * H + 9 * H + 90 * M);
    QCOMPARE(r.weeks.size(), size_t(2));
    QCOMPARE(r.weeks[0].extendedDays, 2);
    QCOMPARE(r.weeks[1].extendedDays, 2);
}

// Art. 6(2): 56 h in a fixed week. 2016/403, Annex I, 561/2006 table,
// rows 8-10: 60h <= ... < 65h SI, 65h <= ... < 70h VSI, 70h <= ... MSI
// ("by 25 % or more").
void TestCompliance::weeklyDriving_data()
{
    QTest::addColumn<int>("weekMinutes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("56h") << 56 * 60 << QString();
    QTest::newRow("56h01: MI") << 56 * 60 + 1 << expect("MI", 56 * H + M, 56 * H);
    QTest::newRow("59h59: MI") << 60 * 60 - 1 << expect("MI", 60 * H - M, 56 * H);
    QTest::newRow("60h: SI") << 60 * 60 << expect("SI", 60 * H, 56 * H);
    QTest::newRow("64h59: SI") << 65 * 60 - 1 << expect("SI", 65 * H - M, 56 * H);
    QTest::newRow("65h: VSI") << 65 * 60 << expect("VSI", 65 * H, 56 * H);
    QTest::newRow("69h59: VSI") << 70 * 60 - 1 << expect("VSI", 70 * H - M, 56 * H);
    QTest::newRow("70h: MSI") << 70 * 60 << expect("MSI", 70 * H, 56 * H);
}

// Seven days of driving from Monday, the week's minutes spread evenly.
static void drivingWeek(Timeline &tl, int firstDay, int weekMinutes)
{
    for (int d = 0; d < 7; ++d) {
        const int share = weekMinutes / 7 + (d < weekMinutes % 7 ? 1 : 0);
        dutyDay(tl, firstDay + d, Seconds(share) * M);
    }
}

void TestCompliance::weeklyDriving()
{
    QFETCH(int, weekMinutes);
    QFETCH(QString, expected);
    Timeline tl;
    drivingWeek(tl, 0, weekMinutes);
    close(tl);
    const CheckResult r = tl.check();
    const std::vector<Infringement> list = ofRule(r, "weekly_driving");
    QCOMPARE(severities(list), expected);
    QCOMPARE(r.weeks[0].driving, Seconds(weekMinutes) * M);
    if (!list.empty()) {
        QCOMPARE(list[0].start, kMonday);
        QCOMPARE(list[0].end, kMonday + 7 * D);
        QVERIFY(list[0].at > kMonday + 5 * D && list[0].at < kMonday + 7 * D);
    }
}

// Art. 6(3): 90 h in any two consecutive weeks. 2016/403, Annex I, 561/2006
// table, rows 11-13: 100h <= ... < 105h SI, 105h <= ... < 112h30 VSI,
// 112h30 <= ... MSI ("by 25 % or more").
void TestCompliance::fortnightlyDriving_data()
{
    QTest::addColumn<int>("firstWeek");
    QTest::addColumn<int>("secondWeek");
    QTest::addColumn<QString>("expected");
    QTest::newRow("90h") << 45 * 60 << 45 * 60 << QString();
    QTest::newRow("90h01: MI") << 45 * 60 << 45 * 60 + 1 << expect("MI", 90 * H + M, 90 * H);
    QTest::newRow("99h59: MI") << 50 * 60 << 50 * 60 - 1 << expect("MI", 100 * H - M, 90 * H);
    QTest::newRow("100h: SI") << 50 * 60 << 50 * 60 << expect("SI", 100 * H, 90 * H);
    QTest::newRow("104h59: SI") << 52 * 60 << 53 * 60 - 1 << expect("SI", 105 * H - M, 90 * H);
    QTest::newRow("105h: VSI") << 52 * 60 << 53 * 60 << expect("VSI", 105 * H, 90 * H);
    QTest::newRow("112h29: VSI") << 56 * 60 << 56 * 60 + 29 << expect("VSI", 112 * H + 29 * M, 90 * H);
    QTest::newRow("112h30: MSI") << 56 * 60 << 56 * 60 + 30 << expect("MSI", 112 * H + 30 * M, 90 * H);
}

void TestCompliance::fortnightlyDriving()
{
    QFETCH(int, firstWeek);
    QFETCH(int, secondWeek);
    QFETCH(QString, expected);
    Timeline tl;
    drivingWeek(tl, 0, firstWeek);
    drivingWeek(tl, 7, secondWeek);
    close(tl);
    const std::vector<Infringement> list = ofRule(tl.check(), "fortnightly_driving");
    QCOMPARE(severities(list), expected);
    if (!list.empty()) {
        QCOMPARE(list[0].start, kMonday);
        QCOMPARE(list[0].end, kMonday + 14 * D);
    }
}

// Art. 7: after 4 h 30 of driving a break of 45 min, or 15 min followed by
// 30 min. 2016/403, Annex I, 561/2006 table, rows 14-15 ("uninterrupted
// driving time of 4,5 hours before taking the break"): 5h <= ... < 6h SI,
// 6h <= ... VSI; the Annex has no MSI for it.
void TestCompliance::breaks_data()
{
    QTest::addColumn<QList<int>>("pattern"); // minutes: driving, break, driving, ...
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("atMinute"); // when 4 h 30 of driving were passed

    QTest::newRow("4h30 then 45") << QList<int>{270, 45, 120} << QString() << 0;
    QTest::newRow("4h31 then 45: MI") << QList<int>{271, 45, 120} << expect("MI", 271 * M, 270 * M) << 270;
    QTest::newRow("4h59: MI") << QList<int>{299, 45, 60} << expect("MI", 299 * M, 270 * M) << 270;
    QTest::newRow("5h: SI") << QList<int>{300, 45, 60} << expect("SI", 300 * M, 270 * M) << 270;
    QTest::newRow("5h59: SI") << QList<int>{359, 45, 60} << expect("SI", 359 * M, 270 * M) << 270;
    QTest::newRow("6h: VSI") << QList<int>{360, 45, 60} << expect("VSI", 360 * M, 270 * M) << 270;
    QTest::newRow("44 minutes do not count")
        << QList<int>{200, 44, 71, 45, 60} << expect("MI", 271 * M, 270 * M) << 314;
    QTest::newRow("15 then 30 in that order") << QList<int>{120, 15, 150, 30, 200} << QString() << 0;
    // A 30-minute break first counts as the first part only; the 15 after it
    // does not complete it.
    QTest::newRow("30 then 15: wrong order")
        << QList<int>{120, 30, 150, 15, 60, 45, 30} << expect("SI", 330 * M, 270 * M) << 315;
    QTest::newRow("14 then 30 does not split")
        << QList<int>{120, 14, 150, 30, 60, 45, 30} << expect("SI", 330 * M, 270 * M) << 314;
    QTest::newRow("15 then 30 then 15 then 30")
        << QList<int>{100, 15, 100, 30, 100, 15, 100, 30, 100} << QString() << 0;
}

void TestCompliance::breaks()
{
    QFETCH(QList<int>, pattern);
    QFETCH(QString, expected);
    QFETCH(int, atMinute);
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    const Seconds start = tl.t;
    for (int i = 0; i < pattern.size(); ++i) {
        if (i % 2 == 0)
            tl.drive(pattern[i] * M);
        else
            tl.rest(pattern[i] * M);
    }
    tl.rest(12 * H);
    close(tl);
    const std::vector<Infringement> list = ofRule(tl.check(), "break");
    QCOMPARE(severities(list), expected);
    if (!list.empty()) {
        QCOMPARE(list[0].start, start);
        QCOMPARE(list[0].at, start + atMinute * M);
    }
}

// Art. 7, third paragraph (2020/1054): a driver engaged in multi-manning
// "may take a break of 45 minutes in a vehicle driven by another driver";
// recorded as availability it counts as that break, whole: a break is time
// used exclusively for recuperation (Art. 4(d)), so availability is never a
// part of a split break. For a single driver, and under the AETR (which has
// no such rule), availability is no break.
void TestCompliance::multiManningBreak_data()
{
    QTest::addColumn<bool>("crew");
    QTest::addColumn<bool>("aetr");
    QTest::addColumn<QList<int>>("pattern"); // minutes: driving, availability, work, availability
    QTest::addColumn<QString>("expected");
    QTest::newRow("crew, 45 availability") << true << false << QList<int>{270, 45, 0, 0} << QString();
    QTest::newRow("crew, 44 availability")
        << true << false << QList<int>{270, 44, 0, 0} << expect("VSI", 8 * H + 30 * M, 270 * M);
    QTest::newRow("crew, 15 + 30 availability: no split break")
        << true << false << QList<int>{200, 15, 5, 30} << expect("VSI", 7 * H + 20 * M, 270 * M);
    QTest::newRow("single, 45 availability")
        << false << false << QList<int>{270, 45, 0, 0} << expect("VSI", 8 * H + 30 * M, 270 * M);
    QTest::newRow("AETR crew, 45 availability")
        << true << true << QList<int>{270, 45, 0, 0} << expect("VSI", 8 * H + 30 * M, 270 * M);
}

void TestCompliance::multiManningBreak()
{
    QFETCH(bool, crew);
    QFETCH(bool, aetr);
    QFETCH(QList<int>, pattern);
    QFETCH(QString, expected);
    CheckOptions options;
    options.rules = aetr ? Rules::Aetr : Rules::Eu;
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    tl.drive(pattern[0] * M, crew).avail(pattern[1] * M, crew).work(pattern[2] * M, crew).avail(pattern[3] * M, crew);
    tl.drive(4 * H, crew);
    tl.rest(12 * H);
    close(tl);
    const CheckResult r = tl.check(options);
    QCOMPARE(r.days.front().multiManning, crew);
    QCOMPARE(severities(ofRule(r, "break")), expected);
}

// Art. 8(2): within 24 h of the end of the previous rest, a daily rest of
// 11 h, or a reduced one of 9 h. While a reduction is still allowed
// (Art. 8(4)) 2016/403 has 7h <= ... < 8h SI, ... < 7h VSI; 8 h up to 9 h is
// below the bands.
void TestCompliance::dailyRest_data()
{
    QTest::addColumn<int>("restMinutes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("kind");
    QTest::newRow("11h regular") << 660 << QString() << int(RestKind::Regular);
    QTest::newRow("9h reduced") << 540 << QString() << int(RestKind::Reduced);
    QTest::newRow("8h59: MI") << 539 << expect("MI", 539 * M, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("8h: MI") << 480 << expect("MI", 8 * H, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("7h59: SI") << 479 << expect("SI", 479 * M, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("7h: SI") << 420 << expect("SI", 7 * H, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("6h59: VSI") << 419 << expect("VSI", 419 * M, 9 * H) << int(RestKind::Insufficient);
}

void TestCompliance::dailyRest()
{
    QFETCH(int, restMinutes);
    QFETCH(QString, expected);
    QFETCH(int, kind);
    // Duty from 06:00; its rest ends at 06:00 the next day, so the whole rest
    // lies inside the 24 hours.
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    const Seconds duty = 24 * H - restMinutes * M;
    tl.driveWithBreaks(std::min<Seconds>(duty, 8 * H)).work(duty - std::min<Seconds>(duty, 8 * H + 45 * M));
    tl.restUntil(kMonday + D + 6 * H);
    tl.driveWithBreaks(4 * H).rest(12 * H);
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(severities(ofRule(r, "daily_rest")), expected);
    QCOMPARE(int(r.days.front().restKind), kind);
    if (!expected.isEmpty()) {
        const Infringement i = ofRule(r, "daily_rest").front();
        QCOMPARE(i.start, kMonday + 6 * H);
        QCOMPARE(i.article, std::string("8(2)"));
    }
}

// Art. 8(4): at most three reduced daily rests between two weekly rests.
// The fourth is judged against 11 h: 8h30 <= ... < 10h SI, ... < 8h30 VSI.
void TestCompliance::fourthReducedDailyRest_data()
{
    QTest::addColumn<int>("fourthRest");
    QTest::addColumn<QString>("expected");
    QTest::newRow("11h") << 660 << QString();
    QTest::newRow("10h59: MI") << 659 << expect("MI", 659 * M, 11 * H);
    QTest::newRow("10h: MI") << 600 << expect("MI", 10 * H, 11 * H);
    QTest::newRow("9h59: SI") << 599 << expect("SI", 599 * M, 11 * H);
    QTest::newRow("8h30: SI") << 510 << expect("SI", 510 * M, 11 * H);
    QTest::newRow("8h29: VSI") << 509 << expect("VSI", 509 * M, 11 * H);
}

void TestCompliance::fourthReducedDailyRest()
{
    QFETCH(int, fourthRest);
    QFETCH(QString, expected);
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    const int rests[4] = {10 * 60, 9 * 60, 10 * 60, fourthRest};
    for (int d = 0; d < 4; ++d) {
        tl.driveWithBreaks(8 * H).work(24 * H - rests[d] * M - (8 * H + 45 * M));
        tl.rest(rests[d] * M);
    }
    tl.driveWithBreaks(4 * H).rest(12 * H);
    close(tl);
    QCOMPARE(severities(ofRule(tl.check(), "daily_rest")), expected);
}

// Art. 4(g): a regular daily rest may be taken as 3 h followed by 9 h. With a
// first part of 3 h the second part is judged against 9 h:
// 3h + [7h <= ... < 8h] SI, 3h + [... < 7h] VSI.
void TestCompliance::splitDailyRest_data()
{
    QTest::addColumn<int>("firstPart");
    QTest::addColumn<int>("secondPart");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("kind");
    QTest::newRow("3h + 9h") << 180 << 540 << QString() << int(RestKind::Split);
    QTest::newRow("2h59 + 9h is a reduced rest") << 179 << 540 << QString() << int(RestKind::Reduced);
    QTest::newRow("3h + 8h59: MI") << 180 << 539 << expect("MI", 539 * M, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("3h + 7h59: SI") << 180 << 479 << expect("SI", 479 * M, 9 * H) << int(RestKind::Insufficient);
    QTest::newRow("3h + 6h59: VSI") << 180 << 419 << expect("VSI", 419 * M, 9 * H) << int(RestKind::Insufficient);
}

void TestCompliance::splitDailyRest()
{
    QFETCH(int, firstPart);
    QFETCH(int, secondPart);
    QFETCH(QString, expected);
    QFETCH(int, kind);
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    tl.drive(4 * H).rest(firstPart * M).drive(4 * H);
    // The second part ends 24 h after the duty started.
    tl.work(kMonday + 30 * H - secondPart * M - tl.t).rest(secondPart * M);
    tl.driveWithBreaks(4 * H).rest(12 * H);
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(severities(ofRule(r, "daily_rest")), expected);
    QCOMPARE(int(r.days.front().restKind), kind);
    // The first part stays inside the duty as rest; a second part below 7 h
    // does not end the duty either.
    QCOMPARE(r.days.front().rest, Seconds(firstPart + (secondPart < 420 ? secondPart : 0)) * M);
}

// Art. 8(5): with multi-manning, 9 h of daily rest within 30 h. 2016/403:
// 7h <= ... < 8h SI, ... < 7h VSI. Multi-manning is detected from the crew
// status or the co-driver slot after the first hour (Art. 4(o)), or forced.
void TestCompliance::multiManning_data()
{
    QTest::addColumn<int>("mode"); // MultiManning
    QTest::addColumn<bool>("crew");
    QTest::addColumn<bool>("soloFirstHour");
    QTest::addColumn<int>("restMinutes");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("expected");

    const int detect = int(MultiManning::Detect);
    QTest::newRow("crew, 21h duty, 9h rest") << detect << true << false << 540 << "multi_manning_rest" << QString();
    QTest::newRow("crew after a solo first hour") << detect << true << true << 540 << "multi_manning_rest" << QString();
    QTest::newRow("crew, 8h59: MI") << detect << true << false << 539 << "multi_manning_rest"
                                    << expect("MI", 539 * M, 9 * H);
    QTest::newRow("crew, 7h59: SI") << detect << true << false << 479 << "multi_manning_rest"
                                    << expect("SI", 479 * M, 9 * H);
    QTest::newRow("crew, 6h59: VSI") << detect << true << false << 419 << "multi_manning_rest"
                                     << expect("VSI", 419 * M, 9 * H);
    // The same 21 h duty alone leaves 3 h of the 24 for rest.
    QTest::newRow("single, 21h duty") << detect << false << false << 540 << "daily_rest" << expect("VSI", 3 * H, 9 * H);
    QTest::newRow("single records, forced")
        << int(MultiManning::Always) << false << false << 540 << "multi_manning_rest" << QString();
    QTest::newRow("crew records, never") << int(MultiManning::Never) << true << false << 540 << "daily_rest"
                                         << expect("VSI", 3 * H, 9 * H);
}

void TestCompliance::multiManning()
{
    QFETCH(int, mode);
    QFETCH(bool, crew);
    QFETCH(bool, soloFirstHour);
    QFETCH(int, restMinutes);
    QFETCH(QString, rule);
    QFETCH(QString, expected);
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    if (soloFirstHour)
        tl.work(50 * M, false);
    // Two drivers taking turns: this one drives 4 h, then rides along.
    while (tl.t < kMonday + 27 * H) {
        tl.drive(std::min<Seconds>(4 * H, kMonday + 27 * H - tl.t), crew);
        tl.add(Activity::Availability, std::min<Seconds>(4 * H, kMonday + 27 * H - tl.t), crew, crew);
    }
    // The rest ends 30 h after the duty started.
    tl.work(kMonday + 36 * H - restMinutes * M - tl.t, crew).rest(restMinutes * M, crew);
    tl.driveWithBreaks(4 * H).rest(12 * H);
    close(tl);
    CheckOptions options;
    options.multiManning = MultiManning(mode);
    const CheckResult r = tl.check(options);
    QCOMPARE(severities(ofRule(r, rule.toLatin1().constData())), expected);
}

// Art. 4(o), 8(5): whether a duty is multi-manned is decided by that duty,
// up to the rest that ends it. A two-driver duty of 20 h with 8 h of rest
// (2016/403: 7h <= ... < 8h SI, 8 h up to 9 h below the bands) followed by
// solo driving within the 30 h stays multi-manned: multi_manning_rest, not
// daily_rest under Art. 8(2).
void TestCompliance::multiManningDecidedByItsDuty()
{
    for (const int restMinutes : {8 * 60, 7 * 60 + 59}) {
        Timeline tl;
        tl.restUntil(kMonday + 6 * H);
        while (tl.t < kMonday + 26 * H) {
            tl.drive(std::min<Seconds>(4 * H, kMonday + 26 * H - tl.t), true);
            tl.add(Activity::Availability, std::min<Seconds>(4 * H, kMonday + 26 * H - tl.t), true, true);
        }
        tl.rest(restMinutes * M, true);
        QVERIFY(tl.t < kMonday + 6 * H + 30 * H);
        tl.driveWithBreaks(4 * H).rest(12 * H); // alone
        close(tl);
        const CheckResult r = tl.check();
        QVERIFY(r.days.front().multiManning);
        QCOMPARE(severities(ofRule(r, "daily_rest")), QString());
        QCOMPARE(severities(ofRule(r, "multi_manning_rest")),
                 expect(restMinutes >= 8 * 60 ? "MI" : "SI", restMinutes * M, 9 * H));
        QVERIFY(!r.days[1].multiManning);
    }
}

// Art. 8(6): a weekly rest starts no later than at the end of six 24-hour
// periods from the end of the previous one. 2016/403, Annex I, as amended by
// 2022/694: 3h <= ... < 12h over SI, 12h <= ... over VSI.
void TestCompliance::sixPeriods_data()
{
    QTest::addColumn<int>("overMinutes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exactly 144h") << 0 << QString();
    QTest::newRow("1 minute over: MI") << 1 << expect("MI", 144 * H + M, 144 * H);
    QTest::newRow("2h59 over: MI") << 179 << expect("MI", 146 * H + 59 * M, 144 * H);
    QTest::newRow("3h over: SI") << 180 << expect("SI", 147 * H, 144 * H);
    QTest::newRow("11h59 over: SI") << 719 << expect("SI", 155 * H + 59 * M, 144 * H);
    QTest::newRow("12h over: VSI") << 720 << expect("VSI", 156 * H, 144 * H);
}

void TestCompliance::sixPeriods()
{
    QFETCH(int, overMinutes);
    QFETCH(QString, expected);
    Timeline tl;
    tl.work(H).rest(45 * H); // weekly rest ending Wednesday 22:00
    const Seconds end = tl.t;
    for (int d = 0; d < 5; ++d)
        tl.driveWithBreaks(8 * H).work(4 * H + 15 * M).rest(11 * H);
    tl.work(end + 144 * H + overMinutes * M - tl.t);
    tl.rest(45 * H);
    close(tl);
    const CheckResult r = tl.check();
    const std::vector<Infringement> list = ofRule(r, "weekly_rest");
    QCOMPARE(severities(list), expected);
    if (!list.empty()) {
        QCOMPARE(list[0].start, end);
        QCOMPARE(list[0].at, end + 144 * H);
        QCOMPARE(list[0].detail, std::string("six_periods"));
    }
}

// Art. 8(6), third subparagraph, and 8(7): the reduction of a reduced weekly
// rest is made up en bloc, attached to a rest of 9 h or more, before the end
// of the third week following. No band of 2016/403 covers a missing
// compensation: MI.
void TestCompliance::compensation_data()
{
    QTest::addColumn<int>("reducedHours");
    QTest::addColumn<int>("laterRestMinutes"); // a later rest in week 2
    QTest::addColumn<int>("laterWeekly");      // the regular weekly rest of week 3, minutes
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("pending");

    QTest::newRow("24h, 66h weekly rest later") << 24 << 11 * 60 << 66 * 60 << QString() << false;
    QTest::newRow("24h, 65h59 is one minute short")
        << 24 << 11 * 60 << 66 * 60 - 1 << expect("MI", 20 * H + 59 * M, 21 * H) << false;
    QTest::newRow("36h, 18h daily rest later") << 36 << 18 * 60 << 45 * 60 << QString() << false;
    QTest::newRow("36h, 17h59 daily rest later")
        << 36 << 18 * 60 - 1 << 45 * 60 << expect("MI", 8 * H + 59 * M, 9 * H) << false;
    QTest::newRow("24h, not yet compensated when the data end") << 24 << 11 * 60 << 0 << QString() << true;
}

void TestCompliance::compensation()
{
    QFETCH(int, reducedHours);
    QFETCH(int, laterRestMinutes);
    QFETCH(int, laterWeekly);
    QFETCH(QString, expected);
    QFETCH(bool, pending);

    Timeline tl;
    tl.work(H).restUntil(kMonday + 6 * H + 45 * H); // regular weekly rest to Wednesday 03:00
    auto days = [&tl](int n, Seconds lastRest) {
        for (int d = 0; d < n; ++d)
            tl.driveWithBreaks(8 * H).work(3 * H).rest(d + 1 == n ? lastRest : 12 * H + 15 * M);
    };
    days(5, reducedHours * H);     // the reduced weekly rest, week 2
    days(2, laterRestMinutes * M); // the rest that may carry the compensation
    days(3, 12 * H);
    if (laterWeekly > 0) {
        tl.rest(laterWeekly * M - 12 * H);
        days(6, 12 * H);
        // Far beyond the deadline: regular weekly rests only.
        for (int w = 0; w < 3; ++w) {
            tl.rest(45 * H - 12 * H);
            days(5, 12 * H);
        }
    }
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(severities(ofRule(r, "weekly_rest_compensation")), expected);
    const bool noticed = std::any_of(r.notices.begin(), r.notices.end(),
                                     [](const Notice &n) { return n.code == "compensation_pending"; });
    QCOMPARE(noticed, pending);
    QVERIFY(ofRule(r, "weekly_rest").empty());
}

// Art. 8(6): in two consecutive weeks at least one regular weekly rest; two
// reduced ones in a row are allowed only in international goods transport
// outside the Member State of establishment (second subparagraph,
// 2020/1054). Where the rests were taken comes from the place records and
// border crossings; the country of the first place of the duty before the
// first of them stands for the Member State of establishment. Taken there:
// an infringement; both shown elsewhere: the derogation; not shown: a
// conditional infringement. Under the AETR (Art. 8(6)(a)) never allowed.
// Judged as a weekly rest of less than 45 h where the reduction is not
// allowed: 36h <= ... < 42h SI, ... < 36h VSI.
void TestCompliance::consecutiveReducedWeeklyRests_data()
{
    QTest::addColumn<int>("secondReduced"); // minutes
    QTest::addColumn<int>("where");         // 0 no evidence, 1 the second rest at home, 2 both abroad
    QTest::addColumn<bool>("aetr");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("conditional");
    QTest::newRow("no evidence: conditional") << 24 * 60 << 0 << false << expect("VSI", 24 * H, 45 * H) << true;
    QTest::newRow("at home: 24h VSI") << 24 * 60 << 1 << false << expect("VSI", 24 * H, 45 * H) << false;
    QTest::newRow("at home: 35h59 VSI") << 36 * 60 - 1 << 1 << false << expect("VSI", 36 * H - M, 45 * H) << false;
    QTest::newRow("at home: 36h SI") << 36 * 60 << 1 << false << expect("SI", 36 * H, 45 * H) << false;
    QTest::newRow("at home: 41h59 SI") << 42 * 60 - 1 << 1 << false << expect("SI", 42 * H - M, 45 * H) << false;
    QTest::newRow("at home: 42h MI") << 42 * 60 << 1 << false << expect("MI", 42 * H, 45 * H) << false;
    QTest::newRow("both abroad: derogation") << 24 * 60 << 2 << false << QString() << false;
    QTest::newRow("AETR, both abroad") << 24 * 60 << 2 << true << expect("VSI", 24 * H, 45 * H) << false;
    QTest::newRow("AETR, no evidence") << 24 * 60 << 0 << true << expect("VSI", 24 * H, 45 * H) << false;
}

void TestCompliance::consecutiveReducedWeeklyRests()
{
    QFETCH(int, secondReduced);
    QFETCH(int, where);
    QFETCH(bool, aetr);
    QFETCH(QString, expected);
    QFETCH(bool, conditional);

    constexpr int home = 17, abroad = 13; // NationNumeric
    CheckOptions options;
    options.rules = aetr ? Rules::Aetr : Rules::Eu;
    Timeline tl;
    tl.work(H).rest(45 * H);
    auto days = [&tl](int n, Seconds lastRest) {
        for (int d = 0; d < n; ++d)
            tl.driveWithBreaks(8 * H).work(3 * H).rest(d + 1 == n ? lastRest : 12 * H + 15 * M);
    };
    // The place where the first duty began.
    if (where > 0)
        options.countries.push_back({tl.t, home, home});
    days(5, 24 * H);
    if (where > 0) // the end of the working day before the first reduced rest
        options.countries.push_back({tl.t - 24 * H - M, abroad, abroad});
    days(5, secondReduced * M);
    if (where > 0) {
        const int country = where == 1 ? home : abroad;
        options.countries.push_back({tl.t - secondReduced * M, country, country});
    }
    // The following regular weekly rest carries both compensations.
    days(5, 45 * H + (45 * H - 24 * H) + (45 * H - secondReduced * M));
    days(2, 12 * H);
    close(tl);
    const CheckResult r = tl.check(options);
    const std::vector<Infringement> list = ofRule(r, "weekly_rest");
    QCOMPARE(severities(list), expected);
    if (!list.empty()) {
        QCOMPARE(list[0].conditional, conditional);
        QCOMPARE(list[0].detail, std::string(aetr ? "reduced_not_allowed" : "consecutive_reduced"));
        QCOMPARE(list[0].regulation, aetr ? Regulation::Aetr : Regulation::Eu561);
    }
    QVERIFY(r.notices.empty());
    QCOMPARE(severities(ofRule(r, "weekly_rest_compensation")), QString());
}

// Art. 8(6b) (2020/1054): after two consecutive reduced weekly rests the
// next weekly rest is preceded by the compensation of both; 2016/403,
// Annex I, as amended by 2022/694 (VSI865): not so compensated, VSI.
void TestCompliance::consecutiveReducedCompensation_data()
{
    QTest::addColumn<int>("compensationMinutes"); // what the next weekly rest has beyond 45 h
    QTest::addColumn<QString>("expected");
    QTest::newRow("42h owed, 42h given") << 42 * 60 << QString();
    QTest::newRow("42h owed, 41h59 given") << 42 * 60 - 1 << expect("VSI", 42 * H - M, 42 * H);
    QTest::newRow("42h owed, none given") << 0 << expect("VSI", 0, 42 * H);
}

void TestCompliance::consecutiveReducedCompensation()
{
    QFETCH(int, compensationMinutes);
    QFETCH(QString, expected);
    CheckOptions options;
    Timeline tl;
    tl.work(H).rest(45 * H);
    auto days = [&tl](int n, Seconds lastRest) {
        for (int d = 0; d < n; ++d)
            tl.driveWithBreaks(8 * H).work(3 * H).rest(d + 1 == n ? lastRest : 12 * H + 15 * M);
    };
    options.countries.push_back({tl.t, 17, 17});
    days(5, 24 * H);
    options.countries.push_back({tl.t - 24 * H - M, 13, 13});
    days(5, 24 * H);
    options.countries.push_back({tl.t - 24 * H - M, 13, 13});
    days(5, 45 * H + compensationMinutes * M);
    days(2, 12 * H);
    close(tl);
    const CheckResult r = tl.check(options);
    QCOMPARE(severities(ofRule(r, "weekly_rest")), QString());
    const std::vector<Infringement> list = ofRule(r, "weekly_rest_compensation");
    QCOMPARE(severities(list), expected);
    if (!list.empty()) {
        QCOMPARE(list[0].detail, std::string("before_regular"));
        QCOMPARE(list[0].article, std::string("8(6b)"));
    }
}

// A weekly rest shorter than 24 h (Art. 8(6)): 2016/403, Annex I, as amended
// by 2022/694: 20h <= ... < 22h SI, ... < 20h VSI; 22 h up to 24 h is below
// the bands. A rest of 18 h or more taken in time counts as that weekly rest
// (so a 23 h weekend rest is not a six-periods VSI); a shorter one is a daily
// rest, and the six 24-hour periods run on.
void TestCompliance::weeklyRestBelow24h_data()
{
    QTest::addColumn<int>("restMinutes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("detail");
    QTest::newRow("24h: reduced, allowed") << 24 * 60 << QString() << QString();
    QTest::newRow("23h: MI") << 23 * 60 << expect("MI", 23 * H, 24 * H) << "below_24h";
    QTest::newRow("22h: MI") << 22 * 60 << expect("MI", 22 * H, 24 * H) << "below_24h";
    QTest::newRow("21h59: SI") << 22 * 60 - 1 << expect("SI", 22 * H - M, 24 * H) << "below_24h";
    QTest::newRow("20h: SI") << 20 * 60 << expect("SI", 20 * H, 24 * H) << "below_24h";
    QTest::newRow("19h59: VSI") << 20 * 60 - 1 << expect("VSI", 20 * H - M, 24 * H) << "below_24h";
    QTest::newRow("18h: VSI") << 18 * 60 << expect("VSI", 18 * H, 24 * H) << "below_24h";
}

void TestCompliance::weeklyRestBelow24h()
{
    QFETCH(int, restMinutes);
    QFETCH(QString, expected);
    QFETCH(QString, detail);
    Timeline tl;
    tl.work(H).rest(45 * H); // regular weekly rest to Wednesday 22:00
    for (int d = 0; d < 4; ++d)
        tl.driveWithBreaks(8 * H).work(4 * H + 15 * M).rest(11 * H);
    tl.driveWithBreaks(8 * H).work(2 * H);
    tl.rest(restMinutes * M); // the weekend rest, from Monday 00:00
    for (int d = 0; d < 4; ++d)
        tl.driveWithBreaks(8 * H).work(4 * H + 15 * M).rest(11 * H);
    tl.rest(45 * H);
    close(tl);
    const CheckResult r = tl.check();
    const std::vector<Infringement> list = ofRule(r, "weekly_rest");
    QCOMPARE(severities(list), expected);
    if (!list.empty())
        QCOMPARE(QString::fromStdString(list[0].detail), detail);
    QCOMPARE(r.days[5].restKind, RestKind::WeeklyReduced);
}

// Art. 4(i): fixed weeks from Monday 00:00 UTC. A rest across the week
// boundary is split between the two weeks' totals; the weekly rest belongs
// to the week in which it starts; the duty and its 10-hour day to the week
// in which the duty starts.
void TestCompliance::weekBoundaryInsideRest()
{
    Timeline tl;
    tl.restUntil(kMonday + 6 * D + 14 * H); // Sunday 14:00
    tl.driveWithBreaks(9 * H + 30 * M);     // to 00:15 Monday
    tl.rest(11 * H);                        // daily rest across nothing but Monday
    tl.driveWithBreaks(9 * H + 30 * M);
    tl.rest(50 * H); // weekly rest from Monday to Wednesday
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(r.weeks.size(), size_t(2));
    QCOMPARE(r.days.size(), size_t(3));
    QCOMPARE(r.days[0].start, kMonday + 6 * D + 14 * H);
    QCOMPARE(r.days[0].restKind, RestKind::Regular);
    QCOMPARE(r.days[0].driving, 9 * H + 30 * M);
    // Sunday's duty runs into the second week: its second break spans
    // midnight, its last 30 minutes of driving fall on Monday.
    QCOMPARE(r.weeks[0].driving, 9 * H);
    QCOMPARE(r.weeks[1].driving, 10 * H);
    QCOMPARE(r.weeks[0].extendedDays, 1);
    QCOMPARE(r.weeks[1].extendedDays, 1);
    QCOMPARE(r.weeks[1].weeklyRest, 50 * H);
    QCOMPARE(r.weeks[1].weeklyRestStart, r.days[1].end);
    // The first week's weekly rest is the rest before the data's first duty.
    QCOMPARE(r.weeks[0].weeklyRestStart, kMonday);
    QCOMPARE(r.days[1].restKind, RestKind::WeeklyRegular);
    QVERIFY(r.infringements.empty());

    // A regular weekly rest from Saturday to Monday counts in its first week.
    Timeline w;
    w.work(H);
    for (int d = 0; d < 5; ++d)
        dutyDay(w, d, 8 * H);
    w.driveWithBreaks(4 * H).work(kMonday + 5 * D + 12 * H - w.t);
    w.rest(45 * H); // Saturday 12:00 to Monday 09:00
    w.driveWithBreaks(4 * H);
    close(w);
    const CheckResult wr = w.check();
    QCOMPARE(wr.weeks[0].weeklyRestStart, kMonday + 5 * D + 12 * H);
    QCOMPARE(wr.weeks[0].weeklyRest, 45 * H);
    QCOMPARE(wr.weeks[0].weeklyRestReduced, false);
    QCOMPARE(wr.weeks[1].weeklyRestStart, Seconds(-1));
    QCOMPARE(wr.weeks[1].rest, 9 * H);
}

// Addendum of Annex IC: time without any record counts as rest, and the
// result says how much of it was assumed.
void TestCompliance::unknownCountsAsRest()
{
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    tl.driveWithBreaks(8 * H);
    tl.gap(11 * H);
    tl.driveWithBreaks(4 * H).rest(30 * M).gap(15 * M).drive(H);
    tl.rest(12 * H);
    close(tl);
    const CheckResult r = tl.check();
    QVERIFY(r.infringements.empty());
    QCOMPARE(r.days.front().restKind, RestKind::Regular);
    QCOMPARE(r.days.front().restLength, 11 * H);
    // The 30 min rest and the 15 min unknown make one break of 45 min.
    QCOMPARE(r.days[1].unknown, 15 * M);
    QCOMPARE(r.unknown, 11 * H + 15 * M);
    QCOMPARE(r.weeks.front().unknown, 11 * H + 15 * M);
}

// Out-of-scope periods (specific conditions 1 and 2): the driving there is
// other work (Art. 4(e)) and counts for no driving limit.
void TestCompliance::outOfScope()
{
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    tl.condition(OutOfScopeBegin).drive(6 * H).condition(OutOfScopeEnd);
    tl.driveWithBreaks(4 * H + 30 * M);
    tl.rest(12 * H);
    close(tl);
    const CheckResult r = tl.check();
    QVERIFY(ofRule(r, "break").empty());
    QVERIFY(ofRule(r, "daily_driving").empty());
    QCOMPARE(r.days.front().driving, 4 * H + 30 * M);
    QCOMPARE(r.days.front().outOfScope, 6 * H);
    QCOMPARE(r.days.front().work, 6 * H);
    QCOMPARE(r.weeks.front().driving, 4 * H + 30 * M);
}

// Art. 9(1): a regular daily rest (and, as amended by 2020/1054, a reduced
// weekly rest) taken while the vehicle goes by ferry or train may be
// interrupted at most twice, by at most one hour in all. Second-generation
// equipment records the begin and the end of the crossing; first-generation
// equipment one condition as the vehicle boards, which marks the rest it
// falls in. AETR Art. 8bis: a regular daily rest only.
void TestCompliance::ferryInterruptsRest_data()
{
    QTest::addColumn<int>("ferry");    // 0 none, 1 begin and end, 2 one condition at boarding, 3 one in the rest
    QTest::addColumn<int>("onBoard");  // minutes driving onto the ferry
    QTest::addColumn<int>("offBoard"); // minutes driving off it
    QTest::addColumn<int>("onFerry");  // hours of rest on board
    QTest::addColumn<bool>("aetr");
    QTest::addColumn<bool>("bridged");
    QTest::newRow("two interruptions, 60 min") << 1 << 30 << 30 << 6 << false << true;
    QTest::newRow("61 min in all") << 1 << 30 << 31 << 6 << false << false;
    QTest::newRow("no ferry") << 0 << 30 << 30 << 6 << false << false;
    QTest::newRow("Gen1, condition while boarding") << 2 << 30 << 30 << 6 << false << true;
    QTest::newRow("Gen1, condition on board") << 3 << 30 << 30 << 6 << false << true;
    QTest::newRow("Gen1, 61 min in all") << 2 << 30 << 31 << 6 << false << false;
    QTest::newRow("AETR, daily rest") << 1 << 30 << 30 << 6 << true << true;
    QTest::newRow("reduced weekly rest on board") << 1 << 30 << 30 << 25 << false << true;
    QTest::newRow("AETR, reduced weekly rest on board") << 1 << 30 << 30 << 25 << true << false;
}

void TestCompliance::ferryInterruptsRest()
{
    QFETCH(int, ferry);
    QFETCH(int, onBoard);
    QFETCH(int, offBoard);
    QFETCH(int, onFerry);
    QFETCH(bool, aetr);
    QFETCH(bool, bridged);
    CheckOptions options;
    options.rules = aetr ? Rules::Aetr : Rules::Eu;
    Timeline tl;
    tl.work(H).rest(45 * H); // a regular weekly rest before
    const Seconds start = tl.t;
    tl.driveWithBreaks(8 * H).work(2 * H);
    tl.rest(4 * H);
    if (ferry == 2)
        tl.condition(FerryTrainBegin); // as the driver drives on board
    tl.drive(onBoard * M);
    if (ferry == 1)
        tl.condition(FerryTrainBegin);
    tl.rest(H);
    if (ferry == 3)
        tl.condition(FerryTrainBegin);
    tl.rest((onFerry - 1) * H);
    if (ferry == 1)
        tl.condition(FerryTrainEnd);
    tl.drive(offBoard * M).rest(90 * M);
    tl.driveWithBreaks(4 * H).rest(12 * H);
    close(tl);
    const CheckResult r = tl.check(options);
    QCOMPARE(ofRule(r, "daily_rest").empty(), bridged);
    // Not bridged, the two duties run into one of some 17 h.
    if (onFerry < 24)
        QCOMPARE(ofRule(r, "daily_driving").empty(), bridged);
    const DutyDay &d = r.days[1];
    QCOMPARE(d.start, start);
    if (bridged) {
        QCOMPARE(d.restKind, onFerry < 24 ? RestKind::Regular : RestKind::WeeklyReduced);
        QCOMPARE(d.restLength, Seconds(4 + onFerry) * H + 90 * M);
        QCOMPARE(d.driving, 8 * H + Seconds(onBoard + offBoard) * M);
    }
}

// Only what touches the period is kept; the analysis still sees everything.
void TestCompliance::periodFilter()
{
    Timeline tl;
    for (int d = 0; d < 14; ++d)
        dutyDay(tl, d, d == 2 ? 11 * H : 8 * H);
    close(tl);
    const CheckResult all = tl.check();
    QCOMPARE(ofRule(all, "daily_driving").size(), size_t(1));
    const CheckResult second =
        compliance::check(tl.v, tl.conditions, kMonday + 7 * D, kMonday + 14 * D, CheckOptions());
    QVERIFY(ofRule(second, "daily_driving").empty());
    QCOMPARE(second.weeks.size(), size_t(1));
    QCOMPARE(second.weeks.front().start, kMonday + 7 * D);
    QCOMPARE(second.days.front().start, kMonday + 7 * D + 6 * H);
    QCOMPARE(second.days.size(), size_t(7));
    QCOMPARE(weekStart(kMonday + 7 * D - 1), kMonday);
    QCOMPARE(weekStart(kMonday + 7 * D), kMonday + 7 * D);

    // A duty from Sunday noon driving 11 h into Monday: the limit of Art. 6(1)
    // was passed on Sunday, so the infringement belongs to the first week
    // only, although the duty reaches into the second.
    Timeline late;
    late.restUntil(kMonday + 6 * D + 12 * H);
    late.driveWithBreaks(11 * H);
    QVERIFY(late.t > kMonday + 7 * D);
    late.rest(11 * H);
    close(late);
    const std::vector<Infringement> first =
        ofRule(compliance::check(late.v, late.conditions, kMonday, kMonday + 7 * D, CheckOptions()), "daily_driving");
    QCOMPARE(first.size(), size_t(1));
    QVERIFY(first.front().at < kMonday + 7 * D);
    QVERIFY(first.front().end > kMonday + 7 * D);
    QVERIFY(ofRule(compliance::check(late.v, late.conditions, kMonday + 7 * D, kMonday + 14 * D, CheckOptions()),
                   "daily_driving")
                .empty());
}

// A week worked out by hand from the definitions of Art. 4 and the rules of
// Art. 6 to 8:
// Mon 06:00  4h30 driving, 45 break, 4h30 driving, 2h work; rest 11h (regular, Art. 4(g)).
// Tue 04:45  5h driving, 45 break, 4h30 driving (9h30: first 10-hour day, Art. 6(1));
//            rest 9h (first reduced daily rest, Art. 8(4)).
//            The first stretch of 5 h passed the 4 h 30 of Art. 7 at 09:15: SI (5h <= ... < 6h).
// Wed 00:00  2h driving, 15 break, 2h30 driving, 30 break, 2h driving (split break, Art. 7),
//            5h work, rest 3h, 1h work, rest 9h to Thu 01:15. Of the second part only 7h45 fall
//            within 24 h of Wed 00:00 (Art. 8(2)): split rest 3h + 7h45, SI (3h + [7h <= ... < 8h]).
// Thu 01:15  10h driving with two breaks (second 10-hour day); rest 11h.
// Thu 23:45  9h45 driving with two breaks: the week's third day over 9 h, no extension left,
//            MI (9h < ... < 10h), passed when driving resumed after the second break at
//            Fri 10:15; then 45 h of weekly rest from Fri 11:00 (Art. 4(h)).
// Week: 44h45 of driving, below 56 h (Art. 6(2)).
void TestCompliance::workedWeek()
{
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    tl.drive(270 * M).rest(45 * M).drive(270 * M).work(2 * H).rest(11 * H);
    tl.drive(5 * H).rest(45 * M).drive(270 * M).rest(9 * H);
    QCOMPARE(tl.t, kMonday + 2 * D);
    tl.drive(2 * H).rest(15 * M).drive(150 * M).rest(30 * M).drive(2 * H).work(5 * H);
    tl.rest(3 * H).work(H).rest(9 * H);
    QCOMPARE(tl.t, kMonday + 3 * D + H + 15 * M);
    tl.driveWithBreaks(10 * H).rest(11 * H);
    tl.driveWithBreaks(9 * H + 45 * M).rest(45 * H);
    close(tl);
    const CheckResult r = tl.check();

    QStringList got;
    for (const Infringement &i : r.infringements)
        got << QStringLiteral("%1 %2 %3 %4/%5 %6")
                   .arg(QString::fromStdString(i.rule), QString::fromStdString(i.article))
                   .arg(QLatin1String(severityName(i.severity)))
                   .arg(i.value)
                   .arg(i.limit)
                   .arg((i.at - kMonday) / M);
    QCOMPARE(got, (QStringList{
                      QStringLiteral("break 7 SI 300/270 %1").arg((D + 9 * H + 15 * M) / M),
                      QStringLiteral("daily_rest 8(2) SI 465/540 %1").arg((2 * D + 15 * H) / M),
                      QStringLiteral("daily_driving 6(1) MI 585/540 %1").arg((4 * D + 10 * H + 15 * M) / M),
                  }));
    QCOMPARE(r.days.size(), size_t(6));
    const RestKind kinds[] = {RestKind::Regular, RestKind::Reduced,       RestKind::Insufficient,
                              RestKind::Regular, RestKind::WeeklyRegular, RestKind::Open};
    for (size_t i = 0; i < r.days.size(); ++i)
        QCOMPARE(r.days[i].restKind, kinds[i]);
    QCOMPARE(r.days[2].rest, 3 * H + 45 * M);
    QVERIFY(r.days[1].extended && r.days[3].extended && !r.days[4].extended);
    QCOMPARE(r.weeks.front().driving, 44 * H + 45 * M);
    QCOMPARE(r.weeks.front().extendedDays, 2);
}

std::vector<Infringement> ofWorkingTime(const CheckResult &r, const char *rule)
{
    CheckResult working;
    working.infringements = r.workingTime;
    return ofRule(working, rule);
}

QString details(const std::vector<Infringement> &list)
{
    QStringList out;
    for (const Infringement &i : list)
        out << QStringLiteral("%1 %2/%3").arg(QString::fromStdString(i.detail)).arg(i.value).arg(i.limit);
    return out.join(QLatin1Char(','));
}

// Directive 2002/15/EC, Art. 4(a): at most 60 h of working time (driving and
// other work, Art. 3(a); availability is not working time) in a fixed week.
void TestCompliance::workingTimeWeek_data()
{
    QTest::addColumn<int>("extraMinutes"); // on the sixth day
    QTest::addColumn<int>("availability"); // minutes a day
    QTest::addColumn<QString>("expected");
    QTest::newRow("60h") << 0 << 0 << QString();
    QTest::newRow("60h01") << 1 << 0 << QStringLiteral(" 3601/3600");
    QTest::newRow("60h and availability") << 0 << 120 << QString();
}

void TestCompliance::workingTimeWeek()
{
    QFETCH(int, extraMinutes);
    QFETCH(int, availability);
    QFETCH(QString, expected);
    Timeline tl;
    for (int d = 0; d < 6; ++d) {
        tl.restUntil(kMonday + d * D + 6 * H);
        tl.drive(4 * H).work(H).rest(45 * M).work(5 * H + (d == 5 ? extraMinutes * M : 0));
        tl.avail(availability * M);
    }
    tl.rest(48 * H);
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(details(ofWorkingTime(r, "wtd_weekly_max")), expected);
    QCOMPARE(r.weeks.front().workingTime, 60 * H + extraMinutes * M);
    QVERIFY(ofWorkingTime(r, "wtd_break").empty());
    for (const Infringement &i : r.workingTime)
        QCOMPARE(i.regulation, Regulation::WorkingTime);
    if (!expected.isEmpty()) {
        const Infringement i = ofWorkingTime(r, "wtd_weekly_max").front();
        QCOMPARE(i.article, std::string("4(a)"));
        QCOMPARE(i.start, kMonday);
        QCOMPARE(i.at, kMonday + 5 * D + 6 * H + 10 * H + 45 * M);
    }
}

// Art. 5(1): no more than six consecutive hours of work without a break;
// for more than 6 h up to 9 h of working time 30 min of breaks, for more
// than 9 h 45 min; breaks in parts of at least 15 min.
void TestCompliance::workingTimeBreaks_data()
{
    QTest::addColumn<QList<int>>("pattern"); // minutes: work, rest, work, ...
    QTest::addColumn<QString>("expected");
    QTest::newRow("6h without a break") << QList<int>{360} << QString();
    QTest::newRow("6h01 without a break") << QList<int>{361} << QStringLiteral("consecutive 361/360,total_6_9 0/30");
    QTest::newRow("7h with 30 min") << QList<int>{240, 30, 180} << QString();
    QTest::newRow("7h with 29 min") << QList<int>{240, 29, 180} << QStringLiteral("total_6_9 29/30");
    QTest::newRow("7h with 15 + 15 min") << QList<int>{180, 15, 120, 15, 120} << QString();
    QTest::newRow("7h with 14 + 16 min") << QList<int>{180, 14, 120, 16, 120} << QStringLiteral("total_6_9 16/30");
    QTest::newRow("9h with 30 min") << QList<int>{300, 30, 240} << QString();
    QTest::newRow("10h with 45 min") << QList<int>{300, 45, 300} << QString();
    QTest::newRow("10h with 44 min") << QList<int>{300, 44, 300} << QStringLiteral("total_over_9 44/45");
    QTest::newRow("10h with 30 + 15 min") << QList<int>{200, 30, 200, 15, 200} << QString();
    // Availability is neither working time nor a break.
    QTest::newRow("7h with 30 min of availability") << QList<int>{240, -30, 180} << QStringLiteral("total_6_9 0/30");
}

void TestCompliance::workingTimeBreaks()
{
    QFETCH(QList<int>, pattern);
    QFETCH(QString, expected);
    Timeline tl;
    tl.restUntil(kMonday + 6 * H);
    for (int i = 0; i < pattern.size(); ++i) {
        if (i % 2 == 0)
            tl.work(pattern[i] * M);
        else if (pattern[i] < 0)
            tl.avail(-pattern[i] * M);
        else
            tl.rest(pattern[i] * M);
    }
    tl.rest(14 * H);
    close(tl);
    const CheckResult r = tl.check();
    QCOMPARE(details(ofWorkingTime(r, "wtd_break")), expected);
}

// Art. 7(1): with night work (Art. 3(j): any work in the night period,
// 00:00-04:00 UTC by default), at most 10 h of working time in the 24 hours
// from the start of the duty.
void TestCompliance::workingTimeNight_data()
{
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("workMinutes");
    QTest::addColumn<int>("nightStart"); // minutes; -1 the default
    QTest::addColumn<QString>("expected");
    QTest::newRow("night, 10h") << 20 << 600 << -1 << QString();
    QTest::newRow("night, 10h01") << 20 << 601 << -1 << QStringLiteral(" 601/600");
    QTest::newRow("day, 10h01") << 6 << 601 << -1 << QString();
    // From 16:00 the work ends at 02:46: inside 00:00-04:00, before 03:00-07:00.
    QTest::newRow("night 03:00-07:00, work ends before it") << 16 << 601 << 180 << QString();
    QTest::newRow("default night, work ends at 02:46") << 16 << 601 << -1 << QStringLiteral(" 601/600");
    QTest::newRow("night 03:00-07:00") << 18 << 601 << 180 << QStringLiteral(" 601/600");
}

void TestCompliance::workingTimeNight()
{
    QFETCH(int, startHour);
    QFETCH(int, workMinutes);
    QFETCH(int, nightStart);
    QFETCH(QString, expected);
    CheckOptions options;
    if (nightStart >= 0) {
        options.workingTime.nightStart = nightStart;
        options.workingTime.nightEnd = std::min(nightStart + 240, 420);
    }
    Timeline tl;
    tl.restUntil(kMonday + D + startHour * H);
    tl.work(5 * H).rest(45 * M).work((workMinutes - 300) * M);
    tl.rest(14 * H);
    close(tl);
    const CheckResult r = tl.check(options);
    QCOMPARE(details(ofWorkingTime(r, "wtd_night")), expected);
    if (nightStart < 0)
        QCOMPARE(r.days[0].nightWork, startHour != 6);
}

// Art. 4(a): an average of 48 h a week over the reference period; Art. 8(1)
// lets it be six months. Calendar periods of months from 1 January, or a
// rolling number of weeks. 2024-01-01 to 2024-07-01 are 26 weeks exactly.
void TestCompliance::workingTimeAverage_data()
{
    QTest::addColumn<int>("weeks");       // of data, from Monday 2024-01-01
    QTest::addColumn<int>("weekMinutes"); // working time of each week
    QTest::addColumn<int>("extra");       // minutes more in the first week
    QTest::addColumn<QString>("period");  // "6m", "17w", "4m"
    QTest::addColumn<QString>("expected");
    QTest::newRow("6 months, 48h") << 27 << 48 * 60 << 0 << "6m" << QString();
    QTest::newRow("6 months, 48h01 on average") << 27 << 48 * 60 << 26 << "6m" << QStringLiteral("calendar 2881/2880");
    QTest::newRow("6 months not over yet") << 25 << 50 * 60 << 0 << "6m" << QString();
    QTest::newRow("17 weeks, 48h") << 18 << 48 * 60 << 0 << "17w" << QString();
    QTest::newRow("17 weeks, 48h01 on average") << 18 << 48 * 60 << 17 << "17w" << QStringLiteral("rolling 2881/2880");
    // January to April 2024: 121 days, 17 weeks and two days of work.
    QTest::newRow("4 months, 50h") << 19 << 50 * 60 << 0 << "4m" << QStringLiteral("calendar 3008/2880");
}

void TestCompliance::workingTimeAverage()
{
    QFETCH(int, weeks);
    QFETCH(int, weekMinutes);
    QFETCH(int, extra);
    QFETCH(QString, period);
    QFETCH(QString, expected);
    CheckOptions options;
    const int n = period.chopped(1).toInt();
    if (period.endsWith(QLatin1Char('w'))) {
        options.workingTime.reference = WorkingTimeOptions::Reference::RollingWeeks;
        options.workingTime.weeks = n;
    } else {
        options.workingTime.months = n;
    }
    Timeline tl;
    for (int w = 0; w < weeks; ++w) {
        // Six days, 06:00 on, in two spells with 45 min between them.
        const Seconds total = Seconds(weekMinutes + (w == 0 ? extra : 0)) * M;
        for (int d = 0; d < 6; ++d) {
            const Seconds share = total / 6 + (d == 0 ? total % 6 : 0);
            tl.restUntil(kMonday + (w * 7 + d) * D + 6 * H);
            tl.work(share / 2).rest(45 * M).work(share - share / 2);
        }
    }
    tl.restUntil(kMonday + weeks * 7 * D + 6 * H);
    close(tl);
    const CheckResult r = compliance::check(tl.v, tl.conditions, kMonday, kMonday + 400 * D, options);
    const std::vector<Infringement> list = ofWorkingTime(r, "wtd_average");
    QCOMPARE(details(list), expected);
    if (!list.empty() && period == QLatin1String("6m")) {
        QCOMPARE(list[0].start, kMonday);
        QCOMPARE(list[0].end, kMonday + 26 * 7 * D);
    }
    // The running average of the first week is its own working time.
    QCOMPARE(r.weeks.front().averageWorkingTime, Seconds(weekMinutes + extra) * M);
    QCOMPARE(r.weeks.front().referenceStart, period.endsWith(QLatin1Char('w')) ? kMonday - (n - 1) * 7 * D : kMonday);
}

// The same timeline under 561/2006 and under the AETR: two reduced weekly
// rests in a row, both shown abroad, allowed by Art. 8(6) second
// subparagraph; the AETR (Art. 8(6)(a)) does not allow them.
void TestCompliance::aetrDiffers()
{
    Timeline tl;
    CheckOptions options;
    tl.work(H).rest(45 * H);
    auto days = [&tl](int n, Seconds lastRest) {
        for (int d = 0; d < n; ++d)
            tl.driveWithBreaks(8 * H).work(3 * H).rest(d + 1 == n ? lastRest : 12 * H + 15 * M);
    };
    options.countries.push_back({tl.t, 17, 17});
    days(5, 30 * H);
    options.countries.push_back({tl.t - 30 * H - M, 17, 13}); // crossing into another country
    days(5, 30 * H);
    options.countries.push_back({tl.t + M, 13, 13});
    days(5, 45 * H + 30 * H);
    days(2, 12 * H);
    close(tl);
    const CheckResult eu = tl.check(options);
    QCOMPARE(eu.rules, Rules::Eu);
    QVERIFY(eu.infringements.empty());
    options.rules = Rules::Aetr;
    const CheckResult aetr = tl.check(options);
    QCOMPARE(aetr.rules, Rules::Aetr);
    QCOMPARE(severities(aetr.infringements), expect("VSI", 30 * H, 45 * H));
    QCOMPARE(aetr.infringements.front().regulation, Regulation::Aetr);
    QCOMPARE(aetr.infringements.front().detail, std::string("reduced_not_allowed"));
    Rules parsed = Rules::Eu;
    QVERIFY(parseRules("AETR", &parsed) && parsed == Rules::Aetr);
    QVERIFY(parseRules("eu", &parsed) && parsed == Rules::Eu);
    QVERIFY(!parseRules("ru", &parsed));
}

// Whatever the timeline (gaps, overlaps, any order, conditions without their
// end), the weeks hold every second of the data once, the duties follow each
// other without overlapping, and every infringement is a well-formed period.
void TestCompliance::randomTimelines()
{
    std::mt19937 rng(20201054);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int run = 0; run < 300; ++run) {
        std::vector<ActivityInterval> v;
        std::vector<ConditionEntry> conditions;
        Seconds t = kMonday + uniform(0, 7 * 24) * H;
        const int n = uniform(1, 400);
        for (int i = 0; i < n; ++i) {
            const Seconds len = uniform(1, 4) == 1 ? uniform(1, 60) * H : uniform(1, 300) * M;
            const Activity a = Activity(uniform(0, 4));
            v.push_back({t, t + len, a, uniform(0, 3) == 0, uniform(0, 5) == 0});
            t += len;
            if (uniform(0, 9) == 0)
                t += uniform(1, 40) * H; // a gap
            if (uniform(0, 9) == 0)
                t -= uniform(1, 30) * M; // an overlap
            if (uniform(0, 19) == 0)
                conditions.push_back({t, uniform(1, 4)});
        }
        std::shuffle(v.begin(), v.end(), rng);
        CheckOptions options;
        options.multiManning = MultiManning(uniform(0, 2));
        options.borderDataAvailable = uniform(0, 1) == 1;
        const CheckResult r = compliance::check(v, conditions, kMonday - 30 * D, kMonday + 400 * D, options);
        QVERIFY(r.dataEnd > r.dataStart);
        Seconds weekTotal = 0;
        for (const FixedWeek &w : r.weeks)
            weekTotal += w.driving + w.work + w.availability + w.rest + w.unknown;
        QCOMPARE(weekTotal, r.dataEnd - r.dataStart);
        for (size_t i = 0; i < r.days.size(); ++i) {
            const DutyDay &d = r.days[i];
            QVERIFY(d.start <= d.end && d.end <= d.restEnd);
            if (i > 0)
                QVERIFY(r.days[i - 1].restEnd <= d.start);
        }
        for (const Infringement &i : r.infringements) {
            QVERIFY(i.start <= i.end);
            QVERIFY(i.limit > 0);
            QVERIFY(i.value >= 0);
        }
    }
}

QTEST_APPLESS_MAIN(TestCompliance)
#include "tst_compliance.moc"
