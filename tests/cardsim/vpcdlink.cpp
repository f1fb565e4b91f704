#include "vpcdlink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace cardsim {

namespace {

// Reads exactly n bytes, giving up when stop is set; false on end or error.
bool readFully(int fd, char *buffer, size_t n, const std::atomic<bool> &stop)
{
    size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (stop)
            return false;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        // vpcd writes the length and the payload of a message separately:
        // acknowledge at once, or its Nagle wait meets our delayed ACK and
        // every exchange takes 40 ms.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t got = ::recv(fd, buffer + done, n - done, 0);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool sendMessage(int fd, const QByteArray &payload)
{
    QByteArray message;
    message.append(char((payload.size() >> 8) & 0xFF));
    message.append(char(payload.size() & 0xFF));
    message.append(payload);
    size_t done = 0;
    while (done < size_t(message.size())) {
        const ssize_t sent = ::send(fd, message.constData() + done, size_t(message.size()) - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

} // namespace

VpcdLink::VpcdLink(std::shared_ptr<TachoCard> card, quint16 port) : m_card(std::move(card)), m_port(port) {}

VpcdLink::~VpcdLink()
{
    remove();
}

bool VpcdLink::insert(int timeoutMs)
{
    remove();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_powered = false;
        m_seenAt.reset();
        m_error.clear();
    }
    m_stop = false;
    m_pulledOut = false;
    m_thread = std::thread([this] { run(); });
    // pcscd powers a newly inserted card up at once (power on, then the ATR);
    // a card it still took for present is powered up on demand only, so a
    // card that vpcd has taken in without that is accepted after a while.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_powered) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (m_seenAt && now - *m_seenAt > std::chrono::milliseconds(1500))
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    lock.unlock();
    // pcscd publishes the new card state right after powering it up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

void VpcdLink::remove()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_connected = false;
}

void VpcdLink::pullOutAfter(int commands)
{
    m_answered = 0;
    m_pullAfter = commands;
}

QByteArray VpcdLink::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void VpcdLink::run()
{
    // vpcd accepts its emulator when pcscd polls the reader; keep trying
    // until it listens or the link is stopped.
    while (!m_stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_connected = true;
            const bool stopped = serve(fd);
            if (stopped)
                pullOut(fd);
            m_connected = false;
            ::close(fd);
            if (stopped)
                return;
        } else {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_error = QByteArray("cannot connect to vpcd on port ") + QByteArray::number(m_port) + ": " +
                          std::strerror(errno);
            }
            ::close(fd);
        }
        for (int i = 0; i < 4 && !m_stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Takes the card out so that the reader notices: no more answers, and the
// connection is closed only after vpcd has closed its end, which it does when
// its next request (pcscd polls every 400 ms) goes unanswered. By then pcscd
// has registered the removal, and a card inserted next is seen as a new one.
void VpcdLink::pullOut(int fd)
{
    ::shutdown(fd, SHUT_WR);
    char sink[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got <= 0)
            return;
    }
}

// Serves one connection; true when the link was stopped or the card pulled
// out (do not reconnect), false when vpcd closed the connection.
bool VpcdLink::serve(int fd)
{
    bool poweredOn = false;
    while (!m_stop) {
        unsigned char header[2];
        if (!readFully(fd, reinterpret_cast<char *>(header), 2, m_stop))
            return m_stop;
        const size_t length = size_t(header[0]) << 8 | header[1];
        QByteArray payload(qsizetype(length), '\0');
        if (length > 0 && !readFully(fd, payload.data(), length, m_stop))
            return m_stop;
        if (length == 1) {
            switch (quint8(payload[0])) {
            case 0x00: // power off
                poweredOn = false;
                break;
            case 0x01: // power on
            case 0x02: // reset
                m_card->reset();
                poweredOn = true;
                break;
            case 0x04: // ATR
                if (!sendMessage(fd, m_card->atr()))
                    return m_stop;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (poweredOn)
                        m_powered = true;
                    if (!m_seenAt) // vpcd asks whenever it checks for the card
                        m_seenAt = std::chrono::steady_clock::now();
                }
                m_changed.notify_all();
                break;
            default:
                break;
            }
            continue;
        }
        if (!sendMessage(fd, m_card->process(payload)))
            return m_stop;
        const int limit = m_pullAfter;
        if (limit >= 0 && ++m_answered >= limit) {
            m_pullAfter = -1;
            m_pulledOut = true;
            return true;
        }
    }
    return true;
}

} // namespace cardsim
