// Inputs of about 200 MB of several shapes, each imported by drovana-cli into a
// new SQLite database: the time and the peak memory of each run (from
// /usr/bin/time). Each must be imported or refused within 5 s and 300 MB.
//   repeated vu g1:  an overview and activities blocks repeated (one day each);
//   repeated vu v2:  the same for a version 2 unit (76 32 blocks);
//   repeated card:   a card's files repeated (each file stored once, the last);
//   many card files: card file headers of every identifier, short parts;
//   zero padding:    a vehicle-unit download and then zero bytes (damaged);
//   random bytes:    no download at all.
//
//   bench_large_input [--megabytes N] [--only NAME]

#include "gen2vubuilder.h"
#include "imagebuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace ib = imagebuilder;

namespace {

QByteArray repeatedUpTo(const QByteArray &head, const QByteArray &unit, qint64 bytes)
{
    QByteArray out = head;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    qint64 megabytes = 200;
    QString only;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--megabytes"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
    }
    const qint64 bytes = megabytes * 1024 * 1024;

    const QList<QByteArray> vu = ib::sampleVuDownload(2).blocks();
    ib::Gen2VuDownload v2 = ib::realShapedGen2VuDownload(true, 2);
    const QList<QByteArray> v2Blocks = v2.blocks(); // 76 00, overview, days, ...
    const QByteArray card = ib::sampleDriverCard(28).image();
    QList<std::pair<QString, std::function<QByteArray()>>> shapes = {
        {QStringLiteral("repeated vu g1"), [&] { return repeatedUpTo(vu[0], vu[1], bytes); }},
        {QStringLiteral("repeated vu v2"), [&] { return repeatedUpTo(v2Blocks[0] + v2Blocks[1], v2Blocks[2], bytes); }},
        {QStringLiteral("repeated card"), [&] { return repeatedUpTo(QByteArray(), card, bytes); }},
        {QStringLiteral("many card files"),
         [&] {
             QByteArray out = card;
             quint16 id = 0x0600;
             while (out.size() < bytes) {
                 out += ib::cardPart(id, 0, QByteArray(8, 'x'));
                 out += ib::cardPart(id, 1, QByteArray(8, 's'));
                 id = id == 0xBFFF ? 0x0600 : quint16(id + 1);
             }
             return out;
         }},
        {QStringLiteral("zero padding"), [&] { return vu.join() + QByteArray(bytes, '\0'); }},
        {QStringLiteral("random bytes"),
         [&] {
             QByteArray out(bytes, '\0');
             QRandomGenerator generator(2024);
             generator.fillRange(reinterpret_cast<quint32 *>(out.data()), out.size() / 4);
             out[0] = 'q';
             return out;
         }},
    };

    QTemporaryDir dir;
    std::printf("%-16s %8s %8s %9s  %s\n", "shape", "MB", "s", "peak MB", "exit");
    for (const auto &[name, make] : shapes) {
        if (!only.isEmpty() && name != only)
            continue;
        const QString file = dir.filePath(QStringLiteral("input.ddd"));
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(make());
        }
        const QString db = dir.filePath(name + QStringLiteral(".sqlite"));
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("/usr/bin/time"),
                {QStringLiteral("-f"), QStringLiteral("TIME %e %M"), QStringLiteral(DROVANA_CLI_PATH),
                 QStringLiteral("import"), QStringLiteral("--sqlite"), db, file});
        p.waitForFinished(600000);
        const QList<QByteArray> lines = p.readAllStandardError().split('\n');
        double seconds = -1;
        double peakMb = -1;
        for (const QByteArray &line : lines) {
            if (line.startsWith("TIME ")) {
                const QList<QByteArray> f = line.split(' ');
                seconds = f.value(1).toDouble();
                peakMb = f.value(2).toDouble() / 1024.0;
            }
        }
        std::printf("%-16s %8.1f %8.2f %9.1f  %d\n", qPrintable(name), double(QFileInfo(file).size()) / 1048576.0,
                    seconds, peakMb, p.exitCode());
        QFile::remove(file);
        QFile::remove(db);
    }
    return 0;
}
