#pragma once

// The activity table for spreadsheets (payroll offices): one row per driver
// and UTC day with data, from the driver's activity timeline, with the header
// date;card;name;driving;work;availability;rest;unknown;manual;vehicles;distance_km
// The five activity columns are whole minutes and add up to 1440 (time after
// the newest download is unknown); manual is the part of the first four
// entered by hand; vehicles are the registrations used that day, separated by
// blanks; distance_km is the distance driven that day from the vehicle uses,
// empty when not known.

#include "csvtable.h"

#include <QDate>
#include <QList>

// The rows of the drivers (human_id) for the days from .. to, in the order
// given, each driver's days in date order.
CsvTable activityCsv(const QList<int> &humanIds, const QDate &from, const QDate &to);

// Every driver of the database, by card number.
QList<int> allDriverIds();
