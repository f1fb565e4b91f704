#pragma once

// HTML report builders: the activity report with its 24-hour day charts, the
// speed report and the events-and-faults report of one driver or vehicle for
// a period of days, plus the document frame the viewer and drovana-cli wrap
// around a report body.
//
// The builders are pure functions over the process's default database
// connection: they take the browser's selection as a value, run their queries
// with bound parameters and return the report body. An empty body means that
// there is nothing to report (no selection, a reversed period, no rows or a
// failing query). Every text that comes from the database is HTML-escaped.
// All days run from 00:00:00 UTC to the next 00:00:00 UTC; all times shown
// are UTC.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <array>

// What the reports are about: the browser's selection and the report period.
struct ReportSelection
{
    enum Kind
    {
        None = -1,
        Driver = 1,
        Vehicle = 2
    };

    int kind = None;     // 1 drivers, 2 vehicles, -1 none
    int id = -1;         // human_id (drivers) or unit_id (vehicles), -1 none
    QDate selectedDay;   // the calendar's selected day; null gates every report off
    QString displayText; // text of the browser's list entry, names the owner in headings
    QDate from;          // first day of the period
    QDate to;            // last day of the period (inclusive)

    // The same selection for another period (the day report uses one day twice).
    ReportSelection withPeriod(const QDate &first, const QDate &last) const
    {
        ReportSelection s = *this;
        s.from = first;
        s.to = last;
        return s;
    }
};

// Running second counts per activity kind, indexed 0 availability, 1 driving,
// 2 work, 3 break/rest, 4 unknown; 5 is the part of the first four entered by
// hand.
using ActivityTotals = std::array<qint32, 6>;

// One row of the events table as the day chart reads it.
struct ChartRow
{
    int eventType = 0;
    qint64 eventTime = 0; // seconds since 1970-01-01 00:00:00 UTC
    QByteArray eventData;
};

// "dd.MM.yyyy" for a one-day period, otherwise "с dd.MM.yyyy по dd.MM.yyyy".
QString periodText(const QDate &from, const QDate &to);

// The 24-hour chart of one day as inline SVG, drawn from the day's activity
// timeline (src/timeline) of rows: the day's rows in the order they were
// stored; rows outside the day are skipped. slot is -1 for a driver chart or
// 0 / 1 for driver slot 1 / 2 of a vehicle chart. knownUntil (seconds since
// 1970-01-01 UTC, -1 none) is the end of the newest download's data. Entries
// by hand are hatched over their activity's colour, conflicting records
// marked above the bar. The day's seconds per kind are added to totals.
QString dayActivityChart(const QDate &day, const QList<ChartRow> &rows, int slot, ActivityTotals &totals,
                         qint64 knownUntil = -1);

// Report bodies for selection.from .. selection.to. The activity and the
// events report need kind 1 or 2, an id and a selected day; the speed report
// needs kind 2 and a selected day. A reversed period gives an empty body.
QString activityReport(const ReportSelection &selection);
QString speedReport(const ReportSelection &selection);
QString eventsReport(const ReportSelection &selection);

// The three reports of one day, in the order activity, events, speed, as the
// calendar's double click shows them (period = day .. day).
QString dayReport(const ReportSelection &selection, const QDate &day);

// ---- Document frame -------------------------------------------------------

enum class ReportType
{
    Activity,
    Speed,
    Events,
    Compliance // "Нарушения режима труда и отдыха", drivers only (compliancereport.h)
};

// The body of the report of that type (activityReport, speedReport or
// eventsReport).
QString reportBody(ReportType type, const ReportSelection &selection);

// Head of a report document; the day report of a double click uses the
// "application/xhtml+xml" variant.
QString reportDocumentHead();
QString dayReportDocumentHead();
// Tail of every report document.
QString reportDocumentTail();
// head + body + tail.
QString reportDocument(const QString &body);
QString dayReportDocument(const QString &body);

// The warning shown when a report's body is empty ("Отсутствуют ...").
QString emptyReportText(ReportType type);
// Title of that warning box.
QString emptyReportTitle();

// Suggested file names for saving a report: its kind, its owner and its
// period, "<kind>_<owner>_<from>-<to>.<suffix>" with dates "dd.MM.yyyy", one
// date for a one-day period, no owner part for an empty owner. The owner's
// name comes from downloads and is made safe (safefilename.h); the kinds are
// "Деятельность", "Скоростной режим", "События", "Нарушения", "День" (the day
// report) and those the window names for the fleet's reports.
QString reportFileName(const QString &kind, const QString &owner, const QDate &from, const QDate &to,
                       const QString &suffix = QStringLiteral("html"));
QString suggestedReportFileName(ReportType type, const QString &name, const QDate &from, const QDate &to);
QString suggestedDayReportFileName(const QString &name, const QDate &day);

// ---- Owners ---------------------------------------------------------------

// The browser's list entry text: fullname + " (" + cardnumber + ")" for a
// driver, the registration for a vehicle.
QString driverEntryText(const QString &fullname, const QString &cardnumber);
// Entry text of the driver (kind 1) or vehicle (kind 2) with that key, read
// from the database; empty when there is no such row.
QString browserEntryText(int kind, int id);

// human_id of the driver with that card number, unit_id of the vehicle with
// that registration (compared as the store compares them, ownerkeys.h: the
// card number without case, the registration by its normal form); -1 when unknown.
int findDriverByCardNumber(const QString &cardnumber);
int findVehicleByName(const QString &name);
