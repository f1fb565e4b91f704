#pragma once

// drovana-cli report for the fleet reports (fleetreports.h): infringements,
// letter, without-card, card-vs-unit, working-time.

#include <QString>
#include <QStringList>

// The fleet report named among the arguments of report, or empty when it is
// another report.
QString fleetReportType(const QStringList &args);

int cmdFleetReport(const QString &type, const QStringList &args);
