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
