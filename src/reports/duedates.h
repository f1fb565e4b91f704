#pragma once

// Download due dates: when each driver card and each vehicle unit has to be
// downloaded next. Commission Regulation (EU) No 581/2010 sets the longest
// periods between downloads: 28 days for a driver card, 90 days for a
// vehicle unit; both are settings, since a member state may ask for less.
//
// The window's "Сводка" tab and `drovana-cli due` show the same rows, built
// here from the store on the default connection.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct DueRow
{
    enum Kind
    {
        Driver = 1,
        Vehicle = 2
    };
    enum State
    {
        Ok,      // more than a week left
        Soon,    // due within 7 days (today included)
        Overdue, // past its due date, or never downloaded
    };

    int kind = Driver;
    int id = -1;
    QString name;       // driver: full name; vehicle: registration
    QString cardNumber; // drivers only
    // When the newest stored download of this card or vehicle unit was made,
    // as stored with the file (effectiveDownloadTime, storedfiles.h: the time
    // the file records, else the end of its data), seconds since 1970-01-01
    // 00:00:00 UTC; -1 when none is stored.
    qint64 lastDownload = -1;
    QDate nextDue;     // UTC date of the last download + the period; null without one
    int daysLeft = 0;  // days from today to nextDue (negative: overdue); 0 without a download
    QDate lastDataDay; // UTC date of the newest stored event; null without one
    // Drivers: definite infringements of the driving and rest times
    // (Regulation (EC) No 561/2006 or the AETR) in the last 28 days, today
    // included; conditional ones (compliance::Infringement::conditional) and
    // those of the working time (Directive 2002/15/EC) apart; -1 for
    // vehicles.
    int infringements = -1;
    int conditionalInfringements = -1;
    int workingTimeInfringements = -1;
    // A driver whose card was never downloaded: known from vehicle units only.
    bool knownFromVehicleUnitsOnly = false;
    State state = Overdue;
    // The other date to keep: a driver's card expiry (cardExpiryDate of its
    // newest download that records one), a vehicle unit's next calibration
    // (nextCalibrationDue); null when the stored downloads do not say. Its
    // state: Overdue once passed, Soon within 30 days, else Ok.
    QDate deadline;
    State deadlineState = Ok;

    bool hasDownload() const { return lastDownload >= 0; }
};

// The two periods in days (defaults 28 and 90).
struct DuePeriods
{
    int driverDays = 28;
    int vehicleDays = 90;
};

// Rows of all drivers (kind 1) or vehicles (kind 2) as of `today`, most
// urgent first: never downloaded, then by days left, then by name in the
// Russian collation.
QList<DueRow> dueRows(int kind, const QDate &today, const DuePeriods &periods);

// "12 дн.", "сегодня", "просрочено на 252 дн.".
QString dueDaysText(int daysLeft);

// The state for a number of days left.
DueRow::State dueState(int daysLeft);
// The state of a card expiry or calibration date as of today: Overdue once it
// has passed (an expiry date is the card's last valid day), Soon from 30 days
// before, Ok otherwise and without a date.
DueRow::State deadlineState(const QDate &deadline, const QDate &today);

// Column headings and the cells of a row as both the tab and the CLI show
// them. With `withInfringements` the infringement columns are included (the
// drivers' table has them): "Нарушений за 28 дн." (definite ones, and the
// conditional ones apart as " (+N усл.)") and "Рабочее время, 2002/15/ЕС"
// (its infringements in the 28 days).
QStringList dueHeadings(int kind, bool withInfringements);
QStringList dueCells(const DueRow &row, bool withInfringements);
// Whether the table of that kind has the infringement column: drivers.
bool dueHasInfringements(int kind);

// The infringement counts of an owner (kind, id) for the days from .. to
// (UTC, inclusive). By default the driving and rest check of the driver
// (checkDriver, compliancereport.h), -1 for vehicles; a replacement is for
// tests (a plain number is the definite count, the others then -1).
// setInfringementCounter(nullptr) restores the default.
struct DueInfringements
{
    DueInfringements(int definite = -1, int conditional = -1, int workingTime = -1)
        : definite(definite), conditional(conditional), workingTime(workingTime)
    {
    }
    int definite;
    int conditional;
    int workingTime;
};
using InfringementCounter = std::function<DueInfringements(int kind, int id, const QDate &from, const QDate &to)>;
void setInfringementCounter(InfringementCounter counter);
