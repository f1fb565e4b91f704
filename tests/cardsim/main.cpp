// cardsim: an emulated tachograph card in the vsmartcard virtual reader.
//
//   cardsim [--port N] [--mode MODE] [--gen2 | --v2] [--t0] [--pull-after N]
//
// Connects to vpcd (default port 35963, reader "Virtual PCD 00 00"), serves
// the card until interrupted (Ctrl+C) and prints the card's EF Card_Download
// when it ends. MODE: driver (default), workshop, no-licence, c2-certificates,
// short-events, exact-126, empty. --gen2 serves a second-generation driver
// card instead (the test builder's sample card with the test certificates),
// --v2 one of version 2.

#include "gen2card.h"
#include "tachocard.h"
#include "vpcdlink.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    interrupted = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QList<QPair<QString, cardsim::CardMode>> modes = {
        {QStringLiteral("driver"), cardsim::CardMode::Driver},
        {QStringLiteral("workshop"), cardsim::CardMode::Workshop},
        {QStringLiteral("no-licence"), cardsim::CardMode::NoDrivingLicence},
        {QStringLiteral("c2-certificates"), cardsim::CardMode::AlternativeCertificates},
        {QStringLiteral("short-events"), cardsim::CardMode::ShortEventsData},
        {QStringLiteral("exact-126"), cardsim::CardMode::Exact126Multiple},
        {QStringLiteral("empty"), cardsim::CardMode::EmptyDriver},
    };
    quint16 port = cardsim::VpcdLink::defaultPort;
    cardsim::CardMode mode = cardsim::CardMode::Driver;
    auto protocol = cardsim::TachoCard::Protocol::T1;
    int pullAfter = -1;
    int generation2 = 0; // 1 version 1, 2 version 2
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool known = true;
        if (a == QLatin1String("--port")) {
            port = quint16(value.toUInt());
            ++i;
        } else if (a == QLatin1String("--pull-after")) {
            pullAfter = value.toInt();
            ++i;
        } else if (a == QLatin1String("--gen2")) {
            generation2 = 1;
        } else if (a == QLatin1String("--v2")) {
            generation2 = 2;
        } else if (a == QLatin1String("--t0")) {
            protocol = cardsim::TachoCard::Protocol::T0;
        } else if (a == QLatin1String("--mode")) {
            known = false;
            for (const auto &m : modes) {
                if (m.first == value) {
                    mode = m.second;
                    known = true;
                }
            }
            ++i;
        } else {
            known = false;
        }
        if (!known || port == 0) {
            std::fprintf(stderr, "usage: cardsim [--port N] [--mode MODE] [--gen2 | --v2] [--t0] [--pull-after N]\n"
                                 "MODE: driver workshop no-licence c2-certificates short-events exact-126 empty\n");
            return 2;
        }
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto card = generation2 > 0
                    ? cardsim::makeGen2Card(imagebuilder::sampleGen2DriverCard(3, generation2 == 2), protocol)
                    : std::make_shared<cardsim::TachoCard>(cardsim::makeCard(mode), protocol);
    cardsim::VpcdLink link(card, port);
    if (pullAfter >= 0)
        link.pullOutAfter(pullAfter);
    if (!link.insert()) {
        std::fprintf(stderr, "cardsim: the reader did not power the card up: %s\n", link.lastError().constData());
        return 1;
    }
    std::printf("cardsim: card inserted (vpcd port %u)\n", unsigned(port));
    std::fflush(stdout);
    while (!interrupted && (link.isInserted() || !link.pulledOut()))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link.remove();
    std::printf("cardsim: %d commands, EF Card_Download %s\n", card->commandCount(),
                card->file(0x050E).toHex(' ').constData());
    return 0;
}
