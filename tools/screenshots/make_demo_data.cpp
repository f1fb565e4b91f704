// Writes the generated demo fleet (three drivers' cards, three vehicle
// units; no real person's data) into a folder, as of a day:
//   make_demo_data FOLDER [dd.MM.yyyy]
#include "demofleet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: make_demo_data FOLDER [dd.MM.yyyy]\n");
        return 2;
    }
    QDate today = QDate::currentDate();
    if (args.size() == 2) {
        today = QDate::fromString(args.at(1), QStringLiteral("dd.MM.yyyy"));
        if (!today.isValid()) {
            std::fprintf(stderr, "bad date: %s\n", qPrintable(args.at(1)));
            return 2;
        }
    }
    const QDir out(args.first());
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    for (const demofleet::Download &d : demofleet::downloads(today)) {
        QFile f(out.filePath(d.fileName));
        if (!f.open(QIODevice::WriteOnly) || f.write(d.image) != d.image.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        std::printf("%s\n", qPrintable(f.fileName()));
    }
    return 0;
}
