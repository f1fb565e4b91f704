// Writes the seed images of the decoder fuzz target into a folder.

#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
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
    // Second-generation and version 2 vehicle units: small real-shaped downloads, field
    // deviations, and framing faults of the record arrays.
    for (const bool v2 : {false, true}) {
        imagebuilder::Gen2VuDownload vu = imagebuilder::realShapedGen2VuDownload(v2, 4);
        vu.speedBlocks = vu.speedBlocks.mid(0, 3);
        const QString prefix = v2 ? QStringLiteral("v2-vu") : QStringLiteral("gen2-vu");
        const QByteArray image = vu.image();
        seeds.append({prefix + QStringLiteral("-4days"), image});
        seeds.append({prefix + QStringLiteral("-overview-only"), vu.blocks().mid(0, v2 ? 2 : 1).join()});
        seeds.append({prefix + QStringLiteral("-truncated"), image.left(image.size() * 2 / 3)});
        imagebuilder::Gen2VuDownload odd = vu;
        odd.recordSize[imagebuilder::Gen2RtVuCalibrationRecord] = 222;
        odd.recordSize[imagebuilder::Gen2RtVehicleRegistrationIdentification] = 14;
        odd.recordSize[imagebuilder::Gen2RtVuCardIWRecord] = 140;
        odd.extraArray = imagebuilder::recordArray(0x7E, 3, {"abc", "def"});
        seeds.append({prefix + QStringLiteral("-deviations"), odd.image()});
    }
    // Second-generation and version 2 driver cards: both applications, the Gen2 one alone,
    // through a vehicle unit, longer records, a wrapped real-shaped card cut short.
    for (const bool v2 : {false, true}) {
        const QString prefix = v2 ? QStringLiteral("v2-card") : QStringLiteral("gen2-card");
        const imagebuilder::Gen2DriverCard card = imagebuilder::compactGen2DriverCard(v2);
        seeds.append({prefix + QStringLiteral("-compact"), card.image()});
        imagebuilder::Gen2DriverCard alone = card;
        alone.includeGen1 = false;
        alone.leadingVuHeader = true;
        seeds.append({prefix + QStringLiteral("-alone-via-vu"), alone.image()});
        imagebuilder::Gen2DriverCard longer = card;
        longer.extraRecordBytes = 3;
        seeds.append({prefix + QStringLiteral("-longer-records"), longer.gen2Part()});
        const QByteArray real = imagebuilder::sampleGen2DriverCard(2, v2).image();
        seeds.append({prefix + QStringLiteral("-truncated"), real.left(real.size() * 3 / 4)});
    }
    seeds.append({QStringLiteral("gen1-and-v2-vu"),
                  imagebuilder::sampleVuDownload(1).image() + imagebuilder::realShapedGen2VuDownload(true, 1).image()});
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
