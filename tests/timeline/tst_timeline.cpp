// The activity timeline: which record counts for each minute.

#include "timeline.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

using namespace timeline;

namespace {

// 2024-03-04 00:00 UTC, a Monday.
constexpr Seconds kBase = 1709510400;

// "hh:mm" or "+1 hh:mm" (days after kBase).
Seconds at(const QString &text)
{
    QString t = text;
    Seconds day = 0;
    if (t.startsWith(QLatin1Char('+'))) {
        const int blank = t.indexOf(QLatin1Char(' '));
        // The digits between the plus sign and the blank are the day, so "+3 10:00" gives 3. The
        // blank is needed: without it the text is not cut and the day number is read again as
        // hours.
        day = t.mid(1, blank - 1).toLongLong();
        t = t.mid(blank + 1);
    }
    const QStringList p = t.split(QLatin1Char(':'));
    // Missing fields count as 0, since value() past the end gives an empty string. For "15:30:20"
    // this line adds 15 * 3600 + 30 * 60 = 55800 to kBase, and the seconds below make it 55820.
    Seconds s = kBase + day * kDay + p.value(0).toLongLong() * 3600 + p.value(1).toLongLong() * 60;
    if (p.size() > 2)
        s += p.value(2).toLongLong();
    return s;
}

// "[+d ]hh:mm ACTIVITY [flags]": activity R A W D; flags: s (co-driver
// slot), c (crew / known), n (card not inserted), o<N> (order), v<N> (other).
Change change(const QString &pattern)
{
    QStringList p = pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A time with a day prefix is two words after the split ("+1", "08:00"), so they are joined
    // again before at() reads them.
    QString time = p.takeFirst();
    if (time.startsWith(QLatin1Char('+')))
        time += QLatin1Char(' ') + p.takeFirst();
    Change c;
    c.time = at(time);
    // The letter's position is the activity code: R 0, A 1, W 2, D 3. text() indexes its own
    // letters in the same order, so the two strings must stay in step.
    c.activity = QStringLiteral("RAWD").indexOf(p.takeFirst());
    // Flags may come in any sequence. A field without a flag keeps the default of Change, and an
    // unknown flag is ignored.
    for (const QString &f : p) {
        if (f == QLatin1String("s"))
            c.slot = 1;
        else if (f == QLatin1String("c"))
            c.crew = true;
        else if (f == QLatin1String("n"))
            c.inserted = false;
        else if (f.startsWith(QLatin1Char('o')))
            c.order = f.mid(1).toInt();
        else if (f.startsWith(QLatin1Char('v')))
            c.other = f.mid(1).toInt();
    }
    return c;
}

// Turns a time back into the notation of at(), for comparison with the expected strings. Seconds
// are dropped, and t must not lie before kBase, because the division rounds towards zero.
QString hm(Seconds t)
{
    const Seconds d = (t - kBase) / kDay;
    const Seconds s = (t - kBase) % kDay;
    QString text =
        QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    // Midnight closing the first day reads as 24:00, so an interval up to the end of the day is
    // written "12:30-24:00" and not "12:30-+1 00:00".
    if (s == 0 && d > 0)
        return d == 1 ? QStringLiteral("24:00") : QStringLiteral("+%1 00:00").arg(d);
    return d == 0 ? text : QStringLiteral("+%1 %2").arg(d).arg(text);
}

// "from-to AS[x][vN]": activity R A W D U, source C M U N A X; for a conflict
// the other record's activity follows the source.
QString text(const std::vector<Interval> &intervals)
{
    QStringList out;
    for (const Interval &iv : intervals) {
        // Both letters are picked by the enumerator's numeric value, so reordering Activity or
        // Source would change the output of every row. Driving from the card becomes "DC".
        QString s = hm(iv.start) + QLatin1Char('-') + hm(iv.end) + QLatin1Char(' ') +
                    QStringLiteral("RAWDU").at(int(iv.activity)) + QStringLiteral("CMUNAX").at(int(iv.source));
        // A conflict shows both activities around the X: "DXW" is driving in the interval and work
        // in the other record.
        if (iv.source == Source::Conflict)
            s += QStringLiteral("RAWDU").at(int(iv.conflictWith));
        // -1 stands for no other party (driver or vehicle) and prints nothing, so a row that
        // expects no "v" also checks that none was assigned.
        if (iv.other != -1)
            s += QStringLiteral(" v%1").arg(iv.other);
        out.append(s);
    }
    return out.join(QStringLiteral(", "));
}

// "slot hh:mm[:ss] hh:mm[:ss]|open [other]".
Session session(const QString &pattern)
{
    const QStringList p = pattern.split(QLatin1Char(' '));
    Session s;
    s.slot = p.value(0).toInt();
    s.inserted = at(p.value(1));
    // A withdrawal time of 0 marks a card that is still in the slot.
    s.withdrawn = p.value(2) == QLatin1String("open") ? 0 : at(p.value(2));
    s.other = p.size() > 3 ? p.value(3).toInt() : -1;
    return s;
}

} // namespace

// Qt Test calls build() and vehicleUse() once per row of the matching _data() slot; totals() and
// randomTimelines() carry their own input.
class tst_Timeline : public QObject
{
    Q_OBJECT

private slots:
    void build_data();
    void build();
    void vehicleUse_data();
    void vehicleUse();
    void totals();
    void randomTimelines();
};

// Each row names the owner, the input in the notation of change() and session(), and the first day
// as text() prints it. Only that day is compared, so input on "+1" is there to show that it does
// not leak back.
void tst_Timeline::build_data()
{
    QTest::addColumn<int>("owner"); // -1 driver, 0 / 1 vehicle slot
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("sessions");
    QTest::addColumn<QStringList>("cardDays"); // "+d" days with a card record
    QTest::addColumn<QString>("dataEnd");      // empty: unknown
    QTest::addColumn<QString>("expected");     // over the first day

    const QStringList cardDay0{QStringLiteral("+0")};
    QTest::newRow("card day") << -1 << QStringList{"00:00 R", "08:00 D", "12:00 W", "12:30 R"} << QStringList()
                              << cardDay0 << QString()
                              << "00:00-08:00 RC, 08:00-12:00 DC, 12:00-12:30 WC, 12:30-24:00 RC";
    // ActivityChangeInfo: card not inserted, 'c' = 1 known (entered by
    // hand), 'c' = 0 unknown.
    QTest::newRow("manual entries") << -1 << QStringList{"00:00 R n c", "06:00 D n c", "07:00 W n", "08:00 D"}
                                    << QStringList() << cardDay0 << QString()
                                    << "00:00-06:00 RM, 06:00-07:00 DM, 07:00-08:00 UN, 08:00-24:00 DC";
    // A driver known only from a vehicle unit: the unit's slot activity
    // belongs to the driver only while the card was in the slot.
    QTest::newRow("unit-only driver withdrawn at 15:01")
        << -1 << QStringList{"07:10 W", "07:19 D", "11:30 R", "12:15 D", "14:57 W"}
        << QStringList{"0 07:10:42 15:01:20"} << QStringList() << QString()
        << "00:00-07:10 UN, 07:10-07:19 WU, 07:19-11:30 DU, 11:30-12:15 RU, 12:15-14:57 DU, 14:57-15:01 WU, "
           "15:01-24:00 UN";
    // The second session is in slot 1 while the 13:00 change belongs to slot 0, so the open
    // session does not cover it and the time after 09:30 stays unknown.
    QTest::newRow("unit-only driver, two sessions")
        << -1 << QStringList{"06:00 D", "09:00 W", "13:00 D"} << QStringList{"0 05:59:10 09:30:00", "1 12:40:00 open"}
        << QStringList() << QString() << "00:00-06:00 UN, 06:00-09:00 DU, 09:00-09:30 WU, 09:30-24:00 UN";
    QTest::newRow("unit-only driver, co-driver slot")
        << -1 << QStringList{"06:00 D s", "09:00 W s"} << QStringList{"1 05:59:10 open"} << QStringList() << QString()
        << "00:00-06:00 UN, 06:00-09:00 DU, 09:00-24:00 WU";
    // A card moved from slot 2 to slot 1 in one minute: the withdrawal's
    // "not inserted" change comes first, the insertion's rest after it.
    QTest::newRow("slot change within one minute")
        << -1 << QStringList{"00:00 R s", "10:05 W s n o0", "10:05 R o1", "10:40 D"} << QStringList() << cardDay0
        << QString() << "00:00-10:05 RC, 10:05-10:40 RC, 10:40-24:00 DC";
    // The changes are listed in reverse on purpose. Order 1 comes after order 0 within the minute,
    // so driving holds from 10:05 and the rest at order 0 takes up no time.
    QTest::newRow("record order, not code order")
        << -1 << QStringList{"00:00 R", "10:05 D o1", "10:05 R o0"} << QStringList() << cardDay0 << QString()
        << "00:00-10:05 RC, 10:05-24:00 DC";
    // Two records with the same minute, slot and order but different activities are a conflict,
    // which lasts until the next change at 11:00.
    QTest::newRow("card and unit disagree")
        << -1 << QStringList{"00:00 R", "10:00 D", "10:00 W", "11:00 R"} << QStringList() << cardDay0 << QString()
        << "00:00-10:00 RC, 10:00-11:00 DXW, 11:00-24:00 RC";
    // Equal records of one minute merge into one, with no conflict.
    QTest::newRow("the same change twice") << -1 << QStringList{"00:00 R", "10:00 D", "10:00 D"} << QStringList()
                                           << cardDay0 << QString() << "00:00-10:00 RC, 10:00-24:00 DC";
    // The end of data is cut to its minute: 15:30:20 ends the driving at 15:30, and the rest of
    // the day is unknown with source A.
    QTest::newRow("after the download") << -1 << QStringList{"00:00 R", "08:00 D"} << QStringList() << cardDay0
                                        << "15:30:20"
                                        << "00:00-08:00 RC, 08:00-15:30 DC, 15:30-24:00 UA";
    // The change at 16:00 lies after the end of data, so a newer source must have supplied it.
    // Nothing is marked as after the download then, and driving runs on to 16:00.
    QTest::newRow("a later download knows more")
        << -1 << QStringList{"00:00 R", "08:00 D", "16:00 R"} << QStringList() << cardDay0 << "15:30:20"
        << "00:00-08:00 RC, 08:00-16:00 DC, 16:00-24:00 RC";
    // With a change later than the end of data the limit does not apply, so the time before 08:00
    // is plainly unknown (N) and not after the download (A).
    QTest::newRow("download before the first change")
        << -1 << QStringList{"08:00 D"} << QStringList() << cardDay0 << "07:00"
        << "00:00-08:00 UN, 08:00-24:00 DC";
    QTest::newRow("no change on the day")
        << -1 << QStringList{"+1 08:00 D"} << QStringList() << QStringList{"+1"} << QString() << "00:00-24:00 UN";
    QTest::newRow("a change ends with its day")
        << -1 << QStringList{"22:00 D", "+1 10:00 R"} << QStringList() << QStringList{"+0", "+1"} << QString()
        << "00:00-22:00 UN, 22:00-24:00 DC";
    // The 09:00 change is for the other slot and does not cut the interval. Driver 7 stays until
    // the next change at 12:00 although the session ends at 11:00, and the change without a card
    // names no driver.
    QTest::newRow("vehicle slot 1") << 0 << QStringList{"06:00 D v7", "09:00 W s v8", "12:00 R n"}
                                    << QStringList{"0 05:59:00 11:00:00 7"} << QStringList() << QString()
                                    << "00:00-06:00 UN, 06:00-12:00 DU v7, 12:00-24:00 RU";
    // The change at 09:00 carries no driver of its own, so driver 8 is taken from the session,
    // whose insertion at 08:59:30 covers that minute. The 06:00 change is for slot 0 and is left
    // out.
    QTest::newRow("vehicle slot 2, driver from the session")
        << 1 << QStringList{"06:00 D", "09:00 W s", "12:00 R s n"} << QStringList{"1 08:59:30 11:00:00 8"}
        << QStringList() << QString() << "00:00-09:00 UN, 09:00-12:00 WU v8, 12:00-24:00 RU";
}

void tst_Timeline::build()
{
    QFETCH(int, owner);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, sessions);
    QFETCH(QStringList, cardDays);
    QFETCH(QString, dataEnd);
    QFETCH(QString, expected);

    Input in;
    in.owner = owner < 0 ? Owner::Driver : Owner::VehicleSlot;
    // A driver has owner -1, which must not become a slot number, so it is raised to 0.
    in.slot = std::max(owner, 0);
    for (const QString &c : changes)
        in.changes.push_back(change(c));
    for (const QString &s : sessions)
        in.sessions.push_back(session(s));
    for (const QString &d : cardDays)
        in.cardDays.push_back(kBase + d.mid(1).toLongLong() * kDay);
    // -1 means that the end of the data is unknown, so no time is marked as after a download.
    in.dataEnd = dataEnd.isEmpty() ? -1 : at(dataEnd);
    const std::vector<Interval> day = buildTimeline(in, kBase, kBase + kDay);
    QCOMPARE(text(day), expected);
    // The same minutes whether the day is built alone or cut from a longer
    // period.
    const std::vector<Interval> week = buildTimeline(in, kBase - 3 * kDay, kBase + 4 * kDay);
    QCOMPARE(text(slice(week, kBase, kBase + kDay)), expected);
}

void tst_Timeline::vehicleUse_data()
{
    QTest::addColumn<QStringList>("uses"); // "first last|open vehicle"
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("vehicle");

    QTest::newRow("inside") << QStringList{"07:10:42 15:01:20 3"} << "10:00" << 3;
    // The change the insertion causes carries the insertion's minute.
    QTest::newRow("minute of the first use") << QStringList{"07:10:42 15:01:20 3"} << "07:10" << 3;
    QTest::newRow("first use at 00:00") << QStringList{"00:00:00 15:01:20 3"} << "00:00" << 3;
    QTest::newRow("before the first use") << QStringList{"07:10:42 15:01:20 3"} << "07:09" << -1;
    // A use that ends exactly on the minute does not include that minute, while one ending 20
    // seconds into it, as in the next row, does.
    QTest::newRow("at the last use") << QStringList{"07:10:00 15:01:00 3"} << "15:01" << -1;
    QTest::newRow("minute of the last use") << QStringList{"07:10:00 15:01:20 3"} << "15:01" << 3;
    // Both uses touch 12:00, since the second one's start at 12:00:50 is cut to its minute. The
    // earlier use wins, and the next row shows vehicle 4 from 12:01.
    QTest::newRow("vehicle changed within a minute")
        << QStringList{"07:10:00 12:00:20 3", "12:00:50 18:00:00 4"} << "12:00" << 3;
    QTest::newRow("next vehicle") << QStringList{"07:10:00 12:00:20 3", "12:00:50 18:00:00 4"} << "12:01" << 4;
    QTest::newRow("open use") << QStringList{"07:10:00 open 5"} << "+3 10:00" << 5;
    // The open use is listed first and also covers 08:30, yet the closed use wins, so the list's
    // sequence does not decide.
    QTest::newRow("closed use before an open one")
        << QStringList{"07:10:00 open 5", "08:00:00 09:00:00 6"} << "08:30" << 6;
}

void tst_Timeline::vehicleUse()
{
    QFETCH(QStringList, uses);
    QFETCH(QString, time);
    QFETCH(int, vehicle);
    std::vector<VehicleUse> list;
    for (const QString &u : uses) {
        const QStringList p = u.split(QLatin1Char(' '));
        // As with sessions, 0 as the last use marks one still open.
        list.push_back({at(p[0]), p[1] == QLatin1String("open") ? 0 : at(p[1]), p[2].toInt()});
    }
    QCOMPARE(vehicleAt(list, at(time)), vehicle);

    // A card-recorded change at that time gets the same vehicle.
    Input in;
    in.changes.push_back(change(time + QStringLiteral(" D")));
    in.uses = list;
    // The day must be listed as a card day, otherwise the change would count as a vehicle unit's
    // and need a session.
    in.cardDays.push_back(dayStartOf(at(time)));
    const std::vector<Interval> t = buildTimeline(in, dayStartOf(at(time)), dayStartOf(at(time)) + kDay);
    // The only change runs to the end of its day, so the last interval is the one that starts with
    // it. Where no use fits, -1 is expected here too.
    QCOMPARE(t.back().other, vehicle);
}

void tst_Timeline::totals()
{
    Input in;
    // The day in minutes: 360 manual rest, 60 manual driving, 60 unknown, 120 driving, 60 conflict
    // of work and driving, 540 rest up to 20:00, then 240 after the download.
    for (const char *c : {"00:00 R n c", "06:00 D n c", "07:00 W n", "08:00 D", "10:00 W", "10:00 D", "11:00 R"})
        in.changes.push_back(change(QLatin1String(c)));
    in.cardDays = {kBase};
    in.dataEnd = at(QStringLiteral("20:00:30"));
    const std::vector<Interval> t = buildTimeline(in, kBase, kBase + kDay);
    const DayTotals d = dayTotals(t, kBase, kBase + kDay);
    QCOMPARE(d.of(Activity::Rest), 6 * 60 + 9 * 60);
    // The conflict hour counts as driving although its work record comes first: 60 manual + 120 +
    // 60 = 240. This is why work is 0 below.
    QCOMPARE(d.of(Activity::Driving), 60 + 3 * 60);
    QCOMPARE(d.of(Activity::Work), 0);
    // Time after the download counts as unknown as well as in its own total: 60 + 240.
    QCOMPARE(d.of(Activity::Unknown), 60 + 4 * 60);
    QCOMPARE(d.manual, 7 * 60);
    QCOMPARE(d.manualOf[int(Activity::Rest)], 6 * 60);
    QCOMPARE(d.manualOf[int(Activity::Driving)], 60);
    QCOMPARE(d.conflict, 60);
    QCOMPARE(d.afterDownload, 4 * 60);
    QCOMPARE(d.total(), 1440);
    // Manual rest from 00:00 is already known time, so the first known moment is the start of the
    // day.
    QCOMPARE(firstKnown(t), kBase);
}

// Random timelines of a driver with card days, days from vehicle units only,
// manual entries, conflicts and sessions: the intervals cover the period in
// whole minutes without gap or overlap, the days add up to the period, and a
// vehicle unit's activity never reaches outside the card's sessions.
void tst_Timeline::randomTimelines()
{
    // The fixed seed gives the same 300 timelines on each run, so a failure can be repeated.
    QRandomGenerator rng(20240304);
    for (int round = 0; round < 300; ++round) {
        Input in;
        const int days = 1 + int(rng.bounded(6));
        for (int d = 0; d < days; ++d) {
            const bool cardDay = rng.bounded(2) == 0;
            if (cardDay)
                in.cardDays.push_back(kBase + d * kDay);
            Seconds t = kBase + d * kDay;
            int order = 0;
            // Each day starts with a change at 00:00, so the list is never empty, and its times
            // never go backwards.
            while (t < kBase + (d + 1) * kDay) {
                Change c;
                c.time = t;
                c.order = order;
                c.activity = int(rng.bounded(4));
                c.slot = int(rng.bounded(2));
                // Only on card days can a change come without an inserted card, about one in five.
                // Together with the random crew flag this yields both manual entries and unknown
                // time.
                c.inserted = !cardDay || rng.bounded(5) != 0;
                c.crew = rng.bounded(2) == 0;
                in.changes.push_back(c);
                // The copy shares minute, slot and order but draws its own activity, so it is
                // either a repeat or a conflict.
                if (rng.bounded(8) == 0) // a second record of the same minute
                    in.changes.push_back(Change{t, int(rng.bounded(4)), c.slot, c.crew, c.inserted, order, -1});
                if (rng.bounded(6) == 0) {
                    ++order; // another change in the same minute
                } else {
                    order = 0;
                    // Moves on by 1 to 300 minutes, which also ends the loop. A step past midnight
                    // is discarded, as the next day starts again at 00:00.
                    t += kMinute * (1 + Seconds(rng.bounded(300)));
                }
            }
        }
        for (int s = 0; s < 3; ++s) {
            const Seconds a = kBase + Seconds(rng.bounded(quint32(days * kDay)));
            // Sessions may overlap or reach past the last day. A length of 0 makes the withdrawal
            // equal to the insertion, which the check below treats as an open session.
            in.sessions.push_back({int(rng.bounded(2)), a, a + Seconds(rng.bounded(quint32(kDay))), -1});
        }
        if (rng.bounded(2) == 0)
            in.dataEnd = kBase + Seconds(rng.bounded(quint32(days * kDay)));

        // The period has an empty day on either side of the data, so time without any record is
        // covered too: with 3 days of data, 5 days are built.
        const Seconds from = kBase - kDay;
        const Seconds to = kBase + (days + 1) * kDay;
        const std::vector<Interval> t = buildTimeline(in, from, to);
        QVERIFY(!t.empty());
        QCOMPARE(t.front().start, from);
        QCOMPARE(t.back().end, to);
        int minutes[5] = {0, 0, 0, 0, 0};
        for (size_t i = 0; i < t.size(); ++i) {
            // Checking the starts is enough for whole minutes, since each end equals the next
            // start and the last end equals the period's.
            QCOMPARE(t[i].start % kMinute, Seconds(0));
            QVERIFY(t[i].end > t[i].start);
            if (i > 0)
                QCOMPARE(t[i].start, t[i - 1].end);
            if (t[i].source == Source::Unit) {
                // Tested minute by minute, because one interval may be covered by several sessions
                // that overlap or touch, with none of them covering it whole.
                for (Seconds m = t[i].start; m < t[i].end; m += kMinute) {
                    bool inside = false;
                    for (const Session &s : in.sessions) {
                        // The withdrawal's minute is excluded: a card taken out at 15:01:20 covers
                        // minutes up to 15:00. A withdrawal not later than the insertion means
                        // open, up to the end of the period.
                        const Seconds end = s.withdrawn > s.inserted ? minuteOf(s.withdrawn) : to;
                        inside = inside || (s.slot == t[i].slot && minuteOf(s.inserted) <= m && m < end);
                    }
                    QVERIFY2(inside, "a unit's activity outside the card's sessions");
                }
                // On a day with a card record the card decides, so no interval there may come from
                // a vehicle unit.
                QVERIFY(!std::binary_search(in.cardDays.begin(), in.cardDays.end(), dayStartOf(t[i].start)));
            }
            // Applies only when no change lies at or after the end of data, as later records lift
            // that limit. back() is the latest change because the list was filled in time order.
            if (in.dataEnd >= 0 && t[i].start >= minuteOf(in.dataEnd) && in.changes.back().time < minuteOf(in.dataEnd))
                QCOMPARE(int(t[i].source), int(Source::AfterDownload));
            minutes[int(t[i].activity)] += int((t[i].end - t[i].start) / kMinute);
        }
        DayTotals sum;
        for (Seconds d = from; d < to; d += kDay) {
            // Intervals may cross midnight, so each day must count only its own part of them.
            // Every day then has 1440 minutes.
            const DayTotals one = dayTotals(t, d, d + kDay);
            QCOMPARE(one.total(), 1440);
            for (int k = 0; k < 5; ++k)
                sum.minutes[k] += one.minutes[k];
        }
        // The per-day sums must match the totals taken from the intervals directly, which shows
        // any minute lost or counted twice at a day boundary.
        for (int k = 0; k < 5; ++k)
            QCOMPARE(sum.minutes[k], minutes[k]);
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Timeline)
#include "tst_timeline.moc"
