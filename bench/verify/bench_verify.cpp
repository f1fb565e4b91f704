// Times the signature verification of downloads signed by the test keys:
//   card g1:   a full-size first-generation driver card (RSA);
//   card g2:   the same files as a second-generation card (ECDSA brainpoolP256r1);
//   card g1+g2: a card with both applications;
//   vu g1:     a 90-day first-generation vehicle-unit download;
//   vu v2:     a 28-day version 2 vehicle-unit download.
// Beside each figure, the reference: decoding the same image.
// Then a folder import (the files of `--files` cards and vehicle units into a
// new SQLite database): the whole import, and the verification of the same
// files alone, giving the share of the import the verification takes.
//
//   bench_verify [--runs N] [--files N]

#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventstore.h"
#include "fileimport.h"
#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "signaturecheck.h"
#include "signatures.h"
#include "testpki.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace ib = imagebuilder;

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    QList<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        t.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t.at(t.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 21;
    int files = 20;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--files"))
            files = std::max(1, args[i + 1].toInt());
    }

    TrustStore trust;
    trust.addGen1RootKey(testpki::Gen1Pki::shared().rootKeyFile);
    trust.addGen2RootCertificate(testpki::Gen2Pki::shared().rootCertificate);
    testpki::Gen2CardOptions both;
    both.withGen1 = true;
    const ib::DriverCard full = ib::fullSizeDriverCard();
    const QList<std::pair<const char *, QByteArray>> images = {
        {"card g1", testpki::signedGen1Card(full)},
        {"card g2 only", testpki::gen2CardImage(full)},
        {"card g1+g2", testpki::gen2CardImage(full, testpki::Gen2Pki::shared(), both)},
        {"card real g2 v2", testpki::signedGen2Card(ib::realGen2DriverCard(true))},
        {"vu g1 90 days", testpki::signedGen1Vu(ib::sampleVuDownload(90))},
        {"vu v2 28 days", testpki::signGen2VuImage(ib::realShapedGen2VuDownload(true, 28).image())},
    };
    std::printf("%-16s %9s %8s %12s %s\n", "image", "bytes", "blocks", "verify ms", "(reference: decode ms)");
    for (const auto &[name, image] : images) {
        SignatureReport report;
        const double verify = medianMs(runs, [&] { report = verifyDownloadSignatures(image, trust); });
        const double decode = medianMs(runs, [&] {
            DownloadDecoder d;
            int kinds = 0;
            d.decode(image, kinds);
        });
        std::printf("%-16s %9lld %8lld %12.3f (%.3f) %s\n", name, qint64(image.size()), qint64(report.blocks.size()),
                    verify, decode, qPrintable(report.text()));
    }

    // Folder imports: cards and vehicle units alternating, every one different; first-generation
    // files, then second-generation ones (version 2).
    QList<QByteArray> gen1Folder, gen2Folder;
    for (int i = 0; i < files; ++i) {
        const QByteArray number = QByteArray("D0000001") + QByteArray::number(10000000 + i);
        if (i % 2 == 0) {
            ib::DriverCard card = ib::sampleDriverCard(28);
            card.identification.cardNumber = number;
            gen1Folder.append(testpki::signedGen1Card(card));
            ib::Gen2DriverCard gen2 = ib::sampleGen2DriverCard(28, true);
            gen2.gen1.identification.cardNumber = number;
            gen2.identification.cardNumber = number;
            gen2Folder.append(testpki::signedGen2Card(gen2));
        } else {
            gen1Folder.append(testpki::signedGen1Vu(ib::sampleVuDownload(28, QDate(2024, 3, 1).addDays(28 * i), 1)));
            gen2Folder.append(testpki::signGen2VuImage(
                ib::realShapedGen2VuDownload(true, 28, QDate(2025, 3, 29).addDays(28 * i)).image()));
        }
    }
    QTemporaryDir dir;
    DbSettings *s = DbSettings::instance();
    int run = 0;
    // One folder import into a new database: milliseconds, or -1.
    auto importFolder = [&](const QList<QByteArray> &folder, bool verify) -> double {
        s->close();
        s->setSqlite(dir.filePath(QStringLiteral("bench%1.db").arg(++run)));
        QString error;
        if (!s->connect())
            return -1;
        QSqlDatabase db = s->database();
        if (!createSchema(db, SchemaEngine::SQLite, &error))
            return -1;
        // The files of a folder, imported the way the window and drovana-cli import a selection
        // (the next file's signatures verified while one is stored).
        QStringList paths;
        for (qsizetype i = 0; i < folder.size(); ++i) {
            paths << dir.filePath(QStringLiteral("%1-%2.ddd").arg(run).arg(i));
            QFile f(paths.last());
            if (!f.open(QIODevice::WriteOnly) || f.write(folder.at(i)) != folder.at(i).size())
                return -1;
        }
        setImportVerification(verify);
        QElapsedTimer timer;
        timer.start();
        int stored = 0;
        importFileSelection(
            paths, [&](const QString &, const ImportResult &r) { stored += r.status == ImportResult::Stored ? 1 : 0; });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        setImportVerification(true);
        return stored == folder.size() ? ms : -1;
    };
    for (const auto &[name, folder] : {std::pair{"first-generation", gen1Folder}, std::pair{"version 2", gen2Folder}}) {
        // Alternating, the median of 5 runs each.
        QList<double> with, without;
        for (int i = 0; i < 5; ++i) {
            without << importFolder(folder, false);
            with << importFolder(folder, true);
        }
        std::sort(with.begin(), with.end());
        std::sort(without.begin(), without.end());
        const double w = with.at(2), wo = without.at(2);
        std::printf("\nfolder import, %d %s files: %.1f ms with verification (reference: %.1f ms without): "
                    "%+.1f %%\n",
                    files, name, w, wo, 100.0 * (w - wo) / std::max(1.0, wo));
    }
    s->close();
    return 0;
}
