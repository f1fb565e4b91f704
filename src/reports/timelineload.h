#pragma once

// The one reader of the events table for the activity timeline
// (src/timeline): the rows of a driver or a vehicle turned into the
// timeline's input. Every view that shows or counts activity (day chart,
// report totals, calendar bars, the driving-rules check, CSV) builds its
// timeline here.

#include "timeline.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>

#include <vector>

// One events row as the timeline reads it.
struct TimelineRow
{
    int eventType = 0;
    qint64 eventTime = 0; // seconds since 1970-01-01 00:00:00 UTC
    QByteArray eventData;
    int other = -1;     // unit_id of a driver's row, human_id of a vehicle's
    qint64 eventId = 0; // the order in which the rows were stored
};

// The timeline input of rows: activity changes (types 2 to 5, data "crew
// inserted slot [order]"), card insertions and withdrawals (type 1), the
// card's daily records (type 101) and vehicle uses (type 102); other types are
// skipped. kind 1 driver, 2 vehicle (slot 0 or 1). Rows stored without their
// order within the minute (by an earlier version) keep the order in which
// they were stored.
timeline::Input timelineInput(const QList<TimelineRow> &rows, int kind, int slot = 0);

// The rows of the driver (kind 1, human_id) or vehicle (kind 2, unit_id)
// that the timeline of [from, to) needs, with dataEnd from ownerDataEnd().
// Empty on a failing query.
timeline::Input loadTimelineInput(int kind, int id, qint64 from, qint64 to, int slot = 0);

// buildTimeline(loadTimelineInput(...), from, to).
std::vector<timeline::Interval> ownerTimeline(int kind, int id, qint64 from, qint64 to, int slot = 0);

// The day totals of the owner's timelines for the days from .. to (UTC,
// inclusive) that hold any record: a driver's one, a vehicle's two (slot 0,
// the driver, then slot 1, the second driver); days without any record are
// left out. The calendar's activity bars.
QHash<QDate, QList<timeline::DayTotals>> ownerSlotDayTotals(int kind, int id, const QDate &from, const QDate &to);

// An activity (timeline::Activity's order) as a word of running text:
// "отдых", "готовность", "работа", "вождение"; "нет данных" for the unknown
// and anything else.
QString activityWord(int activity);

// The conflicts of a timeline, one text each: "10:00–11:00 (вождение /
// работа)", the activity counted first, then the other record's.
QStringList conflictTexts(const std::vector<timeline::Interval> &intervals);
