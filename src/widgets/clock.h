#pragma once

#include <QDate>

// "Today" of the program: the local calendar date, unless a test has fixed it.
// The calendar and the driver/vehicle browser take today from here, never from
// QDate::currentDate() directly.
QDate drovanaToday();

// Fixes the date drovanaToday() returns; a null date goes back to the system
// clock. For tests and demos only.
void setDrovanaTodayForTesting(const QDate &day);
