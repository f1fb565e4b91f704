#pragma once

// The database engines of the benchmarks that compare them: SQLite, and
// private MariaDB and PostgreSQL servers started with the tests' own scripts
// (tests/support/mariadb.sh, postgres.sh), and the "--name value" options of
// those benchmarks.

#include <QHash>
#include <QString>
#include <QStringList>

class DbSettings;

namespace benchengines {

struct Engine
{
    QString name;   // sqlite, mariadb, postgres
    QString script; // empty for SQLite
    int port = 0;
};

// Runs the engine's script (start DIR PORT, stop DIR, ...); a failure is
// printed on stdout unless quiet.
bool runScript(const Engine &e, const QStringList &args, bool quiet = false);

// The settings of the engine's database: SQLite at sqlitePath, a server's
// database "tacho" as the scripts' test user over loopback.
void configureEngine(DbSettings &s, const Engine &e, const QString &sqlitePath);

// "--name value" pairs and the given flags (value "1") of args; the first
// argument that is neither goes to *unknown.
QHash<QString, QString> options(const QStringList &args, const QStringList &flags, QString *unknown);

// The fleet and runs of --drivers, --vehicles, --months, --runs, --dir
// (default: the fleet of 200 drivers, 50 vehicles, 12 months; 3 runs;
// no folder, a temporary one).
struct FleetOptions
{
    int drivers = 200;
    int vehicles = 50;
    int months = 12;
    int runs = 3;
    QString dir;
};
FleetOptions fleetOptions(const QHash<QString, QString> &options);

} // namespace benchengines
