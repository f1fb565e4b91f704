#pragma once

// Bringing the tables of the default connection up to the current schema
// (src/store/sql), for databases made empty by the driver or by an earlier
// version. Run at start-up (the upgrade) and by drovana-cli when it opens a
// database.

#include "eventstore.h"

#include <QString>

struct SchemaUpgradeResult
{
    bool ok = true;
    QString error;         // the first failure's text when !ok
    bool created = false;  // the database had no tables: the whole schema was created
    int mergedHumans = 0;  // duplicate drivers merged into the oldest row of their card number
    int mergedUnits = 0;   // duplicate vehicles merged into the oldest row of their name
    int removedEvents = 0; // events that the merges made identical, removed
};

// The schema engine of the default connection.
SchemaEngine currentSchemaEngine();

// - A database without any table gets the whole schema.
// - A table of the schema that is missing (pendingdrivers of an earlier
//   version) is created with its indexes.
// - Card numbers and registration numbers become unique: drivers that share
//   a card number (and vehicles that share a name), which concurrent writers
//   of an earlier version could create, are merged into the oldest row, whose
//   name is kept; their events move to it and events that thereby became
//   identical are stored once; then the unique indexes are created and the
//   old plain ones dropped.
// - Columns added since (uploadedfiles.downloadtime and cardexpiry) are
//   added, NULL in the rows already stored; the start-up upgrade
//   (upgradeDatabase) reads their values from the stored files.
// Nothing else of the data changes.
// Runs under the write lock (DbSettings::beginTransaction).
SchemaUpgradeResult upgradeSchema();
