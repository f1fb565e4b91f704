// The 24-hour activity chart of one day.

#include "reports.h"
#include "reportutil.h"

#include "eventstore.h"

namespace {

// Totals index of the kind that an event type sets: 0 availability, 1
// driving, 2 work, 3 break/rest, 4 unknown (type 0).
int totalsIndex(int kind)
{
    switch (kind) {
    case ActivityAvailability:
        return 0;
    case ActivityDriving:
        return 1;
    case ActivityWork:
        return 2;
    case ActivityRest:
        return 3;
    default:
        return 4;
    }
}

struct KindLook
{
    QStringView colour;
    int height;
};

// By totals index.
constexpr KindLook kindLook[5] = {
    {u"black", 12}, {u"green", 80}, {u"yellow", 55}, {u"red", 24}, {u"purple", 16},
};

void appendBar(QString &out, qint64 from, qint64 to, int kind)
{
    const KindLook &look = kindLook[totalsIndex(kind)];
    out += u"<rect x='";
    reportutil::appendNumber(out, from * 1440 / 86400);
    out += u"' fill='";
    out += look.colour;
    out += u"' width='";
    reportutil::appendNumber(out, (to - from) * 1440 / 86400);
    out += u"' height='";
    reportutil::appendNumber(out, look.height);
    out += u"'></rect>";
}

const QString &legend()
{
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
                                               "\t</g>");
    return text;
}

} // namespace

QString dayActivityChart(const QDate &day, const QList<ChartRow> &rows, int slot, ActivityTotals &totals,
                         qint64 knownUntil)
{
    QString svg;
    reportutil::appendDayActivityChart(svg, day, rows, slot, totals, knownUntil);
    return svg;
}

void reportutil::appendDayActivityChart(QString &svg, const QDate &day, const QList<ChartRow> &rows, int slot,
                                        ActivityTotals &totals, qint64 knownUntil)
{
    using reportutil::appendSvgOpen;
    using reportutil::eventField;

    const qint64 dayStart = reportutil::dayStartUtc(day);
    const qint64 dayEnd = dayStart + 86400;

    // The bars go straight into the chart text after its fixed opening.
    appendSvgOpen(svg, 1000, 135);
    svg += QLatin1String("<g transform='translate(10,0)'>");
    svg += QLatin1String("<g transform='scale(0.5,-1) translate(0,-100)'>");
    QString &bars = svg;
    int kind = 0; // unknown until the first counted row
    qint64 segmentStart = 0;
    qint64 sums[5] = {0, 0, 0, 0, 0};
    // The download's end on its last day: nothing is known after it.
    const qint64 cutoff = knownUntil >= dayStart && knownUntil < dayEnd ? knownUntil - dayStart : -1;
    // Rows after the cutoff (another download knows more) move it back.
    qint64 lastCounted = -1;

    auto closeSegment = [&](qint64 secs, int newKind) {
        if (segmentStart != secs) {
            appendBar(bars, segmentStart, secs, kind);
            sums[totalsIndex(kind)] += secs - segmentStart;
        }
        segmentStart = secs;
        kind = newKind;
    };

    for (const ChartRow &row : rows) {
        if (row.eventTime < dayStart || row.eventTime >= dayEnd)
            continue;
        const qint64 secs = row.eventTime - dayStart;
        int newKind = 0;
        switch (row.eventType) {
        case ActivityRest:
        case ActivityAvailability:
        case ActivityWork:
        case ActivityDriving:
            // data: Crew Inserted Slot
            if (slot == -1) {
                newKind = eventField(row.eventData, 1) == 0 ? 0 : row.eventType;
            } else {
                if (eventField(row.eventData, 2) != slot)
                    continue;
                newKind = row.eventType;
            }
            break;
        case CardInsertWithdraw: {
            if (slot != -1)
                continue;
            // data: slot insertion withdrawal manual odoIn odoOut. Only a
            // withdrawal ends known time. An insertion row carries seconds
            // while the activity change it goes with carries its minute, so
            // the insertion never overrides what was recorded at or before it.
            const qint64 inserted = eventField(row.eventData, 1);
            const qint64 withdrawn = eventField(row.eventData, 2);
            if (!(withdrawn > inserted && row.eventTime == withdrawn))
                continue;
            newKind = 0;
            break;
        }
        default:
            continue;
        }
        lastCounted = secs;
        closeSegment(secs, newKind);
    }
    if (cutoff >= 0 && cutoff >= lastCounted && cutoff > segmentStart)
        closeSegment(cutoff, 0);
    sums[totalsIndex(kind)] += 86400 - segmentStart;
    if (segmentStart != 86399)
        appendBar(bars, segmentStart, 86400, kind);
    for (int i = 0; i < 5; ++i)
        totals[i] += qint32(sums[i]);

    svg += QLatin1String("</g>");
    reportutil::appendTimeAxis(svg);
    svg += legend();
    // The totals stand well clear of the legend's longest text.
    svg += QStringLiteral("\t<g style='text-anchor:left;font-size:16px;'>"
                          "\t\t<text x='915' y='100'>(%1)</text>"
                          "\t\t<text x='915' y='80'>(%2)</text>"
                          "\t\t<text x='915' y='60'>(%3)</text>"
                          "\t\t<text x='915' y='40'>(%4)</text>"
                          "\t\t<text x='915' y='20'>(%5)</text>"
                          "\t</g>")
               .arg(reportutil::hoursMinutes(sums[4]), reportutil::hoursMinutes(sums[3]),
                    reportutil::hoursMinutes(sums[2]), reportutil::hoursMinutes(sums[1]),
                    reportutil::hoursMinutes(sums[0]));
    svg += QLatin1String("</g></svg>");
}
