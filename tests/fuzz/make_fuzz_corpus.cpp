// Writes the seed images of the decoder fuzz target into a folder.

#include "imagebuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
        return 2;
    }
    QDir dir(args.at(1));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }
    QList<imagebuilder::NamedImage> seeds = imagebuilder::seedImages();
    // A few broken shapes next to the valid ones, so that the error paths are seeded too.
    const QByteArray card = imagebuilder::compactDriverCard().image();
    seeds.append({QStringLiteral("card-truncated"), card.left(card.size() / 2)});
    seeds.append({QStringLiteral("vu-unknown-trep"), QByteArray::fromHex("7606") + QByteArray(40, '\0')});
    seeds.append({QStringLiteral("vu-short-overview"), QByteArray::fromHex("7601") + QByteArray(100, '\0')});
    int written = 0;
    for (const imagebuilder::NamedImage &seed : seeds) {
        QFile file(dir.filePath(seed.name + QStringLiteral(".ddd")));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.bytes) != seed.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        ++written;
    }
    std::printf("%d seed images in %s\n", written, qPrintable(dir.path()));
    return 0;
}
