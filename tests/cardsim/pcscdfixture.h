#pragma once

// A pcscd with the vpcd virtual reader for tests, started and stopped through
// tests/support/pcscd.sh. Typical use in a Qt Test:
//
//     void initTestCase() {
//         QString error;
//         if (!m_pcscd.start(&error))
//             PCSCD_UNAVAILABLE(error); // fails under CI=true, skips otherwise
//         ... load Quellard only now: it connects to pcscd when it is loaded
//     }
//     void cleanupTestCase() { m_pcscd.stop(); }
//
// and then insert an emulated card:
//
//     auto card = std::make_shared<cardsim::TachoCard>(cardsim::makeCard(cardsim::CardMode::Driver));
//     cardsim::VpcdLink link(card);   // slot 0, reader "Virtual PCD 00 00"
//     QVERIFY(link.insert());
//
// The CTest entries of such tests carry RESOURCE_LOCK "pcscd".

#include <QString>

#include <QtTest/QTest>

namespace cardsim {

class PcscdFixture
{
public:
    PcscdFixture() = default;
    ~PcscdFixture() { stop(); }
    PcscdFixture(const PcscdFixture &) = delete;
    PcscdFixture &operator=(const PcscdFixture &) = delete;

    // Starts pcscd (or finds one running with the vpcd reader); false with a
    // reason when that is impossible. There is one pcscd per machine, so the
    // fixture first takes a machine-wide lock (a file lock, waiting up to
    // lockTimeoutMs) that keeps test programs of other build trees from
    // using the virtual reader at the same time; stop() releases it.
    bool start(QString *error, int lockTimeoutMs = 480000);
    // Stops the pcscd that start() started and starts it again, with the
    // vpcd reader (named readerBaseName + " 00 00" and " 00 01"; empty: the
    // usual "Virtual PCD") or without any reader. False (with a reason) when
    // that is impossible, e.g. because the running pcscd was not started here.
    bool restart(bool withReader, QString *error, const QString &readerBaseName = QString());
    void stop();
    bool isRunning() const { return m_running; }

    // Reader name of vpcd slot 0 (port 35963) and slot 1 (port 35964).
    static QString readerName(int slot = 0);
    // Whether the tests run in CI (CI=true): a missing pcscd is then a failure.
    static bool inCi();

private:
    void releaseLock();
    bool runScript(const QString &verb, bool withReader, QString *error, const QString &readerBaseName = QString());

    bool m_running = false;
    int m_lockFd = -1;
    QString m_dir;
};

} // namespace cardsim

// Ends the current test function when pcscd cannot be used: a failure under
// CI=true, a skip elsewhere.
#define PCSCD_UNAVAILABLE(reason)                                                                                      \
    do {                                                                                                               \
        const QByteArray pcscdUnavailableWhy_ =                                                                        \
            QStringLiteral("pcscd with the vpcd reader is not available: %1").arg(reason).toLocal8Bit();               \
        if (cardsim::PcscdFixture::inCi())                                                                             \
            QFAIL(pcscdUnavailableWhy_.constData());                                                                   \
        QSKIP(pcscdUnavailableWhy_.constData());                                                                       \
    } while (false)
