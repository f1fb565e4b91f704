// Decoder throughput: decodes synthetic full-size downloads in a loop and
// prints the input bytes decoded per second (one core).
//
//   bench_ddd [SECONDS]   (time per image, default 3)
//   bench_ddd SECONDS vu30|vu375|card|gen2vu30|gen2vu375|gen2card|gen2v1card   (one image only, e.g. under perf;
//   gen2 shapes are version 2 but gen2v1card, the second-generation card before version 2)
//
// The real-shaped downloads (bench/support/realdownloads.h) come first: a
// full card, 30-day and 375-day units with 1,440 minutes of speed. Each line
// gives the ratio to the 30-day unit of the same run, so that a shared
// machine's noise shows as noise: the cost per day is flat when the 375-day
// unit runs at about the 30-day unit's MB/s (target: at least 90 %).

#include "downloaddecoder.h"
#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "realdownloads.h"
#include "realshapes.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

struct Result
{
    double megabytesPerSecond = 0;
    double microsecondsPerImage = 0;
    qint64 decodes = 0;
};

Result run(const QByteArray &image, int expectedKinds, double seconds)
{
    // Warm-up, and a check that the image decodes as intended.
    {
        DownloadDecoder decoder;
        int kinds = 0;
        const QString message = decoder.decode(image, kinds);
        if (kinds != expectedKinds) {
            std::fprintf(stderr, "unexpected decode result %d: %s\n", kinds, qPrintable(message));
            std::exit(1);
        }
    }
    Result r;
    QElapsedTimer timer;
    timer.start();
    const qint64 budget = qint64(seconds * 1e9);
    qint64 elapsed = 0;
    int kinds = 0;
    do {
        for (int i = 0; i < 16; ++i) {
            DownloadDecoder decoder;
            decoder.decode(image, kinds);
        }
        r.decodes += 16;
        elapsed = timer.nsecsElapsed();
    } while (elapsed < budget);
    r.megabytesPerSecond = double(image.size()) * double(r.decodes) / 1e6 / (double(elapsed) / 1e9);
    r.microsecondsPerImage = double(elapsed) / 1e3 / double(r.decodes);
    return r;
}

void print(const char *name, const QByteArray &image, const Result &r, const Result *reference = nullptr)
{
    std::printf("%-46s %8lld bytes %10.1f us/image %8.1f MB/s", name, static_cast<long long>(image.size()),
                r.microsecondsPerImage, r.megabytesPerSecond);
    if (reference)
        std::printf("  %5.1f %% of the 30-day unit", 100.0 * r.megabytesPerSecond / reference->megabytesPerSecond);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    double seconds = args.size() > 1 ? args.at(1).toDouble() : 3.0;
    if (seconds <= 0)
        seconds = 3.0;

    using namespace imagebuilder;

    if (args.size() > 2) {
        const QString only = args.at(2);
        const bool card = only.endsWith(QLatin1String("card"));
        const bool gen2 = only.startsWith(QLatin1String("gen2"));
        const bool v2 = only != QLatin1String("gen2v1card");
        const int days = only.endsWith(QLatin1String("30")) ? 30 : 375;
        const QByteArray image =
            gen2 ? (card ? realGen2DriverCard(v2).image() : realShapedGen2VuDownload(true, days).image())
                 : (card ? benchimages::realCard().image() : benchimages::realVu(days).image());
        const int kinds = (card ? DownloadDecoder::DecodeCard : DownloadDecoder::DecodeVu) |
                          (gen2 ? (card ? DownloadDecoder::DecodeGen2Card : DownloadDecoder::DecodeGen2Vu) : 0);
        const Result r = run(image, kinds, seconds);
        print(qPrintable(only), image, r);
        std::printf("%lld decodes\n", static_cast<long long>(r.decodes));
        return 0;
    }

    std::printf("real-shaped downloads (target: at least 600 MB/s each; best of 5 rounds, taken in turn):\n");
    struct Shape
    {
        const char *name;
        QByteArray image;
        int kinds;
        Result best;
    };
    QList<Shape> shapes = {
        {"vehicle unit, 30 days, 1440 speed minutes", benchimages::realVu(30).image(), DownloadDecoder::DecodeVu, {}},
        {"vehicle unit, 375 days, 1440 speed minutes", benchimages::realVu(375).image(), DownloadDecoder::DecodeVu, {}},
        {"driver card, 200 vehicle slots, full buffers",
         benchimages::realCard().image(),
         DownloadDecoder::DecodeCard,
         {}},
        {"Gen2 v2 vehicle unit, 30 days",
         realShapedGen2VuDownload(true, 30).image(),
         DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu,
         {}},
        {"Gen2 v2 vehicle unit, 375 days",
         realShapedGen2VuDownload(true, 375).image(),
         DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu,
         {}},
        {"Gen2 v2 driver card, full buffers",
         realGen2DriverCard(true).image(),
         DownloadDecoder::DecodeCard | DownloadDecoder::DecodeGen2Card,
         {}},
    };
    // Rounds in turn, so that a change of load on a shared machine hits every
    // shape alike; the best round of each is kept.
    for (int round = 0; round < 5; ++round)
        for (Shape &shape : shapes) {
            const Result r = run(shape.image, shape.kinds, seconds / 5);
            if (r.megabytesPerSecond > shape.best.megabytesPerSecond)
                shape.best = r;
        }
    for (const Shape &shape : std::as_const(shapes))
        print(shape.name, shape.image, shape.best, &shapes.first().best);
    std::printf("(Gen2 lines: %.1f %% of the Gen2 30-day unit for the Gen2 375-day unit)\n",
                100.0 * shapes[4].best.megabytesPerSecond / shapes[3].best.megabytesPerSecond);

    std::printf("\nsmall samples of the test image builder:\n");
    // Full-size first-generation driver card: events 1728 bytes, faults 1152,
    // a 13776-byte activity buffer full of daily records, 84 vehicle slots, 112 places.
    const QByteArray card = fullSizeDriverCard().image();
    const Result gen1Card = run(card, DownloadDecoder::DecodeCard, seconds);
    print("driver card (full size)", card, gen1Card);

    // Second-generation and version 2 driver cards, real-shaped: the full first-generation part
    // and the Gen2 part with 200 vehicles, 11 event groups, full and wrapped GNSS buffers
    // (target: at least 300 MB/s); beside each the full-size first-generation card of this run.
    const int gen2CardKinds = DownloadDecoder::DecodeCard | DownloadDecoder::DecodeGen2Card;
    for (const bool v2 : {false, true}) {
        const QByteArray image = realGen2DriverCard(v2).image();
        const Result r = run(image, gen2CardKinds, seconds);
        print(v2 ? "version 2 driver card (real-shaped)" : "gen2 driver card (real-shaped)", image, r);
        std::printf("%44s first generation above: %.1f MB/s (%.2fx)\n", "", gen1Card.megabytesPerSecond,
                    r.megabytesPerSecond / gen1Card.megabytesPerSecond);
    }

    // 28-day vehicle-unit download with one day of detailed speed.
    const QByteArray vu = sampleVuDownload(28, QDate(2024, 3, 1), 1).image();
    const Result gen1 = run(vu, DownloadDecoder::DecodeVu, seconds);
    print("vehicle unit (28 days, 1 day detailed speed)", vu, gen1);

    // Second-generation and version 2 units, real-shaped: 28 day blocks, one day of detailed
    // speed, GNSS places, border crossings and load/unload (version 2), oversized records;
    // beside each the first-generation figure of this run.
    const int gen2Kinds = DownloadDecoder::DecodeVu | DownloadDecoder::DecodeGen2Vu;
    for (const bool v2 : {false, true}) {
        const QByteArray image = realShapedGen2VuDownload(v2, 28).image();
        const Result r = run(image, gen2Kinds, seconds);
        print(v2 ? "version 2 vehicle unit (28 days, 1 day speed)" : "gen2 vehicle unit (28 days, 1 day speed)", image,
              r);
        std::printf("%44s first generation above: %.1f MB/s (%.2fx)\n", "", gen1.megabytesPerSecond,
                    r.megabytesPerSecond / gen1.megabytesPerSecond);
    }

    // Work grows linearly with the records: the rate stays flat as the download grows.
    std::printf("\nscaling:\n");
    for (int days : {7, 28, 112}) {
        const QByteArray image = sampleVuDownload(days, QDate(2024, 1, 1), days / 7).image();
        const QByteArray name =
            "vehicle unit (" + QByteArray::number(days) + " days, " + QByteArray::number(days / 7) + " days speed)";
        print(name.constData(), image, run(image, DownloadDecoder::DecodeVu, seconds / 3));
    }
    // Version 2 downloads of more days with one day of speed, each beside a first-generation
    // download of as many days and one day of speed.
    for (int days : {7, 28, 112}) {
        const QByteArray image = realShapedGen2VuDownload(true, days).image();
        const QByteArray name = "version 2 vehicle unit (" + QByteArray::number(days) + " days, 1 day speed)";
        print(name.constData(), image, run(image, gen2Kinds, seconds / 3));
        const QByteArray reference = sampleVuDownload(days, QDate(2024, 1, 1), 1).image();
        const QByteArray referenceName = "  first generation (" + QByteArray::number(days) + " days, 1 day speed)";
        print(referenceName.constData(), reference, run(reference, DownloadDecoder::DecodeVu, seconds / 3));
    }
    return 0;
}
