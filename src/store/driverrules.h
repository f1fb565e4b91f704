#pragma once

// The driving and rest rules each driver is checked against (table
// driverrules): "eu", Regulation (EC) No 561/2006, for every driver without a
// row, or "aetr". Set in the window ("Правила: ЕС / ЕСТР").

#include <QString>

// "eu" or "aetr"; "eu" without a row, for an unknown value and on a failing
// query.
QString storedDriverRules(int humanId);
// Stores "eu" (removes the row) or "aetr" for the driver, in one
// transaction; false for any other value or when the database refuses.
bool storeDriverRules(int humanId, const QString &rules);
