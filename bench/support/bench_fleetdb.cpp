// Builds (or finds) the cached 10,000,000-event fleet database and prints its
// path, for other benchmarks and for trying queries by hand:
//
//     bench_fleetdb            (prints the path; builds the file when missing)

#include "benchdata.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchDataResult r;
    QString error;
    bool built = false;
    const QString path = cachedBenchSqlite(fleetBenchPlan(), &r, &error, &built);
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n%lld events, %lld drivers, %lld vehicles, %s in %.1f s\n", qPrintable(path),
                static_cast<long long>(r.events), static_cast<long long>(r.humanIds.size()),
                static_cast<long long>(r.unitIds.size()), built ? "built" : "found (built earlier)", r.seconds);
    return 0;
}
