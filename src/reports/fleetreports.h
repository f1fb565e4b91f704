#pragma once

// Reports over the whole fleet, for the office: the infringements of all
// drivers, the notice handed to a driver about his infringements ("Письмо
// водителю"), driving without a card, card against vehicle unit, and working
// time. Each gives an HTML body for the viewer, printing and PDF, and the
// same rows as a spreadsheet table (csvtable.h). An empty body means that
// there is nothing to report.
//
// The infringements come from checkDriver() (compliancereport.h), the one
// check that drovana-cli check and the window's "Нарушения" report use too,
// so that the rows of every view of a driver and period are the same.

#include "compliance.h"
#include "compliancereport.h"
#include "csvtable.h"

#include <QDate>
#include <QList>
#include <QString>

// A driver as the fleet reports name him.
struct FleetDriver
{
    int id = -1;      // human_id
    QString card;     // card number
    QString fullname; // as stored
};

// Every driver of the database, ordered by card number; empty on a failing
// query.
QList<FleetDriver> fleetDrivers();
// The driver with that human_id; id -1 when there is none.
FleetDriver fleetDriver(int humanId);

// One driver's check over a period.
struct FleetCheck
{
    FleetDriver driver;
    compliance::CheckResult result;
};

// checkDriver() of each driver over from .. to (each with his own rules
// unless `how` gives them).
QList<FleetCheck> checkDrivers(const QList<FleetDriver> &drivers, const QDate &from, const QDate &to,
                               const DriverCheck &how = DriverCheck());

// The infringements of a result in the order of the reports: 561/2006 or
// the AETR by severity, MSI first, then working time (2002/15/EC); within a
// group by the time the limit was passed. Conditional ones included.
std::vector<const compliance::Infringement *> orderedInfringements(const compliance::CheckResult &result);

// What a report gives: the body for the viewer and the spreadsheet table.
struct FleetReport
{
    QString body; // empty: nothing to report
    CsvTable csv;
    explicit FleetReport(const QStringList &header) : csv(header) {}
};

// ---- Infringements of all drivers ------------------------------------------

// card;name;rule;article;severity;start;end;value_min;limit_min;conditional
QStringList infringementCsvHeader();
// One row: the infringement as drovana-cli check --json gives it; times
// "yyyy-MM-dd hh:mm" UTC, severity empty for working time (it has none),
// conditional 1 or 0.
QStringList infringementCsvCells(const FleetDriver &driver, const compliance::Infringement &infringement);

// Grouped by driver, then MSI, VSI, SI, MI and working time (conditional
// ones marked and counted apart as well); a total per driver and for the
// fleet. Drivers without data in the period are left
// out; the body is empty when no driver has data.
FleetReport infringementsReport(const QList<FleetCheck> &checks, const QDate &from, const QDate &to);

// ---- The driver's letter ---------------------------------------------------

// Who writes the letters (options.ini: company, companyaddress).
struct CompanyInfo
{
    QString name;
    QString address;
};

// One A4 letter per driver with infringements in the period, each on pages
// of its own: per infringement what happened, when, by how much, the article
// and what the rule requires; room for the driver's explanation; signature
// and date lines for the driver and the manager. Empty when no driver has
// an infringement.
QString driverLettersBody(const QList<FleetCheck> &checks, const QDate &from, const QDate &to,
                          const CompanyInfo &company);

// What the rule of the infringement requires, in plain words.
QString infringementRequirementText(const compliance::Infringement &infringement);

// ---- Working time ----------------------------------------------------------

// "2024-W02": the ISO week of the fixed week starting at weekStart.
QString isoWeekText(qint64 weekStart);

// card;name;week;working_min;availability_min;average_min;night_work
QStringList workingTimeCsvHeader();

// Per driver: the fixed weeks of the period with working time (driving and
// other work), availability, the running average of the reference period
// and night work (minutes of working time in the night period), and the
// infringements of Directive 2002/15/EC; a summary for several drivers.
// Drivers without weeks in the period are left out.
FleetReport workingTimeReport(const QList<FleetCheck> &checks, const QDate &from, const QDate &to);

// ---- Vehicles --------------------------------------------------------------

struct FleetVehicle
{
    int id = -1; // unit_id
    QString name;
};

// Every vehicle of the database, ordered by registration.
QList<FleetVehicle> fleetVehicles();
FleetVehicle fleetVehicle(int unitId);

// A period in which the vehicle unit recorded driving in the driver slot with
// no card in it (source Activity, from the unit's timeline of that slot), or
// one of its events "Driving without an appropriate card" (source Event).
struct WithoutCardPeriod
{
    enum Source
    {
        Activity,
        Event
    };
    FleetVehicle vehicle;
    qint64 start = 0; // seconds since 1970-01-01 00:00:00 UTC
    qint64 end = 0;
    Source source = Activity;
    int driverBefore = -1; // human_id of the driver-slot card withdrawn last before it, -1 none
    int driverAfter = -1;  // of the card inserted first after it
};

QList<WithoutCardPeriod> withoutCardPeriods(const FleetVehicle &vehicle, const QDate &from, const QDate &to);

// vehicle;start;end;minutes;source (activity or event)
QStringList withoutCardCsvHeader();
FleetReport withoutCardReport(const QList<FleetVehicle> &vehicles, const QDate &from, const QDate &to);

// One day of a vehicle: the distance its unit recorded (odometer at the
// start of the next day minus at the start of this one; -1 when one of them
// is missing) and the part of it that card vehicle-use records cover.
struct UnitDay
{
    QDate date;
    qint64 unitKm = -1;
    qint64 cardKm = 0;
    QList<int> drivers; // human_id of the cards with a vehicle use on the day
};

// A card the unit shows in a slot on days that no stored download of that
// card covers.
struct MissingCardData
{
    int driver = -1; // human_id, -1 a card not in the database
    int slot = 0;
    qint64 start = 0;
    qint64 end = 0;
};

// Minutes where a driver's card and the unit record different activities
// (the driver's timeline has a conflict there, naming this vehicle).
struct Disagreement
{
    int driver = -1;
    qint64 start = 0;
    qint64 end = 0;
    int activity = 0;      // the one counted (timeline::Activity)
    int otherActivity = 0; // the other record's
};

struct CardVsUnit
{
    FleetVehicle vehicle;
    QList<UnitDay> days;
    QList<MissingCardData> missingCards;
    QList<Disagreement> disagreements;
};

CardVsUnit cardVsUnit(const FleetVehicle &vehicle, const QDate &from, const QDate &to);

// vehicle;date;unit_km;card_km;missing_km;drivers
QStringList cardVsUnitCsvHeader();
FleetReport cardVsUnitReport(const QList<FleetVehicle> &vehicles, const QDate &from, const QDate &to);
