#pragma once

// Puts a TachoCard into a vsmartcard virtual reader: connects to vpcd (the
// pcscd driver of the Debian package vsmartcard-vpcd) on loopback and serves
// its requests in a thread of its own. vpcd speaks a simple protocol over
// TCP: every message is a 2-byte big-endian length and that many bytes; a
// 1-byte message is a control request (0 power off, 1 power on, 2 reset,
// 4 send the ATR), anything longer a command APDU answered by the response
// APDU. The card counts as inserted while the connection is open.

#include "tachocard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace cardsim {

class VpcdLink
{
public:
    static constexpr quint16 defaultPort = 35963;

    explicit VpcdLink(std::shared_ptr<TachoCard> card, quint16 port = defaultPort);
    ~VpcdLink(); // removes the card

    // Inserts the card: connects to vpcd and waits until pcscd has powered
    // it up, or (a card pcscd never saw leave) until vpcd has taken it in a
    // while ago; up to timeoutMs. False when neither happened.
    bool insert(int timeoutMs = 10000);
    // Pulls the card out: stops answering and closes the connection once
    // vpcd has noticed (up to 5 s).
    void remove();
    bool isInserted() const { return m_connected; }

    // Pulls the card out when the given number of command APDUs (counted
    // from now) has been answered; -1 never.
    void pullOutAfter(int commands);
    // True once a pull-out by pullOutAfter has happened.
    bool pulledOut() const { return m_pulledOut; }

    TachoCard &card() { return *m_card; }
    std::shared_ptr<TachoCard> cardPointer() const { return m_card; }

    // The last connection error, for test messages.
    QByteArray lastError() const;

private:
    void run();
    bool serve(int fd);
    void pullOut(int fd);

    std::shared_ptr<TachoCard> m_card;
    quint16 m_port;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_pulledOut{false};
    std::atomic<int> m_pullAfter{-1};
    std::atomic<int> m_answered{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_powered = false;
    std::optional<std::chrono::steady_clock::time_point> m_seenAt;
    QByteArray m_error;
};

} // namespace cardsim
