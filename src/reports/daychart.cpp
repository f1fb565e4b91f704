// The 24-hour activity chart of one day.

#include "reports.h"
#include "reportutil.h"

#include "eventstore.h"
#include "timelineload.h"

namespace {

// Totals index of a timeline activity: 0 availability, 1 driving, 2 work,
// 3 break/rest, 4 unknown.
int totalsIndex(timeline::Activity a)
{
    // The enum is mapped case by case, so its own numbering need not follow the totals order.
    // Unknown, and any value outside the enum, falls through to 4.
    switch (a) {
    case timeline::Activity::Availability:
        return 0;
    case timeline::Activity::Driving:
        return 1;
    case timeline::Activity::Work:
        return 2;
    case timeline::Activity::Rest:
        return 3;
    case timeline::Activity::Unknown:
        break;
    }
    return 4;
}

// Fill and height of a bar. Heights differ by activity, so the kinds can be told apart by level as
// well as by colour.
struct KindLook
{
    QStringView colour;
    int height;
};

// By totals index.
constexpr KindLook kindLook[5] = {
    {u"black", 12}, {u"green", 80}, {u"yellow", 55}, {u"red", 24}, {u"purple", 16},
};

// Takes seconds of the day and writes minutes, so a full day is 1440 wide: 5400 to 9000 gives x 90
// and width 60. Multiplying before dividing keeps whole minutes exact; leftover seconds are cut
// off. A negative y leaves the attribute out, which SVG reads as 0, the baseline of the bars.
void appendRect(QString &out, qint64 from, qint64 to, QStringView fill, int height, int y = -1)
{
    out += u"<rect x='";
    reportutil::appendNumber(out, from * 1440 / 86400);
    if (y >= 0) {
        out += u"' y='";
        reportutil::appendNumber(out, y);
    }
    out += u"' fill='";
    out += fill;
    out += u"' width='";
    reportutil::appendNumber(out, (to - from) * 1440 / 86400);
    out += u"' height='";
    reportutil::appendNumber(out, height);
    out += u"'></rect>";
}

// One interval of the day (seconds of the day): the bar of its activity;
// an entry by hand hatched over it, a conflict marked above it.
void appendBar(QString &out, qint64 from, qint64 to, const timeline::Interval &iv)
{
    // SVG paints later elements on top, so the activity's bar must come first for the hatch to
    // show over it. The conflict strip covers 88 to 96, clear of the tallest bar at 80.
    const KindLook &look = kindLook[totalsIndex(iv.activity)];
    appendRect(out, from, to, look.colour, look.height);
    if (iv.source == timeline::Source::Manual)
        appendRect(out, from, to, u"url(#manualhatch)", look.height);
    else if (iv.source == timeline::Source::Conflict)
        appendRect(out, from, to, u"darkorange", 8, 88);
}

const QString &legend()
{
    // Built once and shared by every chart. The text baselines, 20 to 120 in steps of 20, are
    // repeated by the day's figures, so moving a row here means moving its figure too.
    static const QString text = QStringLiteral("\t<g style='text-anchor:left;font-size:16px;'>"
                                               "\t\t<rect x='730' y='86' width='30' height='16' fill='purple'></rect>"
                                               "\t\t<text x='765' y='100'>= Нет данных</text>"
                                               "\t\t<rect x='730' y='66' width='30' height='16' fill='red'></rect>"
                                               "\t\t<text x='765' y='80'>= Перерыв/Отдых</text>"
                                               "\t\t<rect x='730' y='46' width='30' height='16' fill='yellow'></rect>"
                                               "\t\t<text x='765' y='60'>= Работа</text>"
                                               "\t\t<rect x='730' y='26' width='30' height='16' fill='green'></rect>"
                                               "\t\t<text x='765' y='40'>= Вождение</text>"
                                               "\t\t<rect x='730' y='6' width='30' height='16' fill='black'></rect>"
                                               "\t\t<text x='765' y='20'>= Готовность</text>"
                                               "\t\t<rect x='730' y='106' width='30' height='16' fill='white' "
                                               "stroke='black'></rect>"
                                               "\t\t<rect x='730' y='106' width='30' height='16' "
                                               "fill='url(#manualhatch)'></rect>"
                                               "\t\t<text x='765' y='120'>= в т.ч. вручную</text>"
                                               "\t</g>");
    return text;
}

} // namespace

// Builds the timeline of this one day from raw rows and hands it to appendDayActivityChart(),
// which draws it and adds to the totals.
QString dayActivityChart(const QDate &day, const QList<ChartRow> &rows, int slot, ActivityTotals &totals,
                         qint64 knownUntil)
{
    QList<TimelineRow> list;
    list.reserve(rows.size());
    // list.size() is read before the append, so the rows are numbered 0, 1, 2 in the order given.
    for (const ChartRow &r : rows)
        list.append({r.eventType, r.eventTime, r.eventData, -1, list.size()});
    // Slot -1 passes 1 and 0, slot 0 passes 2 and 0, slot 1 passes 2 and 1.
    timeline::Input in = timelineInput(list, slot == -1 ? 1 : 2, slot == 1 ? 1 : 0);
    in.dataEnd = knownUntil;
    const qint64 dayStart = reportutil::dayStartUtc(day);
    QString svg;
    reportutil::appendDayActivityChart(svg, day, timeline::buildTimeline(in, dayStart, dayStart + 86400), totals);
    return svg;
}

// Appends to svg and adds seconds to totals, clearing neither, so a caller can sum several days
// but must start from zeroed totals. Entries 0 to 4 follow totalsIndex(); entry 5 is time entered
// by hand.
void reportutil::appendDayActivityChart(QString &svg, const QDate &day,
                                        const std::vector<timeline::Interval> &intervals, ActivityTotals &totals)
{
    using reportutil::appendSvgOpen;

    const qint64 dayStart = reportutil::dayStartUtc(day);
    const qint64 dayEnd = dayStart + 86400;
    const std::vector<timeline::Interval> bars = timeline::slice(intervals, dayStart, dayEnd);

    appendSvgOpen(svg, 1000, 135);
    // The hatch of entries by hand, over the colour of their activity.
    svg += QLatin1String("<defs><pattern id='manualhatch' patternUnits='userSpaceOnUse' width='6' height='6' "
                         "patternTransform='rotate(45)'><rect width='3' height='6' fill='white' "
                         "fill-opacity='0.6'></rect></pattern></defs>");
    svg += QLatin1String("<g transform='translate(10,0)'>");
    // Flips the y axis and halves the width: a point (x, y) lands at (x / 2, 100 - y). Bars
    // therefore grow upwards from 100, and the 1440 minutes take 720 units, ending just before the
    // legend at 730.
    svg += QLatin1String("<g transform='scale(0.5,-1) translate(0,-100)'>");
    for (const timeline::Interval &iv : bars)
        appendBar(svg, iv.start - dayStart, iv.end - dayStart, iv);
    if (bars.empty()) // no data of the day at all
        appendRect(svg, 0, 86400, kindLook[4].colour, kindLook[4].height);

    // Counted from the intervals, not from the drawn bars, whose widths are cut to whole minutes.
    // The loop casts 0 to 4 to Activity and lets totalsIndex() reorder them.
    const timeline::DayTotals day_ = timeline::dayTotals(intervals, dayStart, dayEnd);
    qint64 sums[5] = {0, 0, 0, 0, 0};
    for (int a = 0; a < 5; ++a)
        sums[totalsIndex(timeline::Activity(a))] += qint64(day_.minutes[a]) * 60;
    // Assigned rather than added, so an empty day shows exactly 24 hours unknown, matching the
    // full-width bar drawn above.
    if (bars.empty())
        sums[4] = 86400;
    for (int i = 0; i < 5; ++i)
        totals[size_t(i)] += qint32(sums[i]);
    // Time by hand is already part of its activity's sum, so this entry must not be added to the
    // other five when checking for 24 hours.
    totals[5] += qint32(day_.manual) * 60;

    // The flipped group ends here; axis and legend text inside it would come out mirrored and
    // squeezed.
    svg += QLatin1String("</g>");
    reportutil::appendTimeAxis(svg);
    // The figures below are those of this day alone, not the running totals. They are passed in
    // reverse index order, from unknown down to availability, to match the legend's rows from y
    // 100 up to 20.
    svg += legend();
    // The totals stand well clear of the legend's longest text.
    svg += QStringLiteral("\t<g style='text-anchor:left;font-size:16px;'>"
                          "\t\t<text x='915' y='100'>(%1)</text>"
                          "\t\t<text x='915' y='80'>(%2)</text>"
                          "\t\t<text x='915' y='60'>(%3)</text>"
                          "\t\t<text x='915' y='40'>(%4)</text>"
                          "\t\t<text x='915' y='20'>(%5)</text>"
                          "\t\t<text x='915' y='120'>(%6)</text>"
                          "\t</g>")
               .arg(reportutil::hoursMinutes(sums[4]), reportutil::hoursMinutes(sums[3]),
                    reportutil::hoursMinutes(sums[2]), reportutil::hoursMinutes(sums[1]),
                    reportutil::hoursMinutes(sums[0]), reportutil::hoursMinutes(qint64(day_.manual) * 60));
    svg += QLatin1String("</g></svg>");
}
