#pragma once

// A tachograph card as an APDU processor (Annex IC, Appendix 2): the master
// file with EF ICC and EF IC, the first-generation application DF
// Tachograph (FF 54 41 43 48 4F) with the card's other elementary files,
// optionally the second-generation application DF Tachograph_G2
// (FF 53 4D 52 44 54, see gen2card.h), and the commands a card reader uses
// to download it:
//
//   SELECT (by DF name, by EF identifier under the current DF, MF 3F00)
//   READ BINARY    - 0x6700 when offset + length passes the end of the file,
//                    0x6B00 when the offset lies beyond its end
//   UPDATE BINARY  - only on the card's download file (0x050E / 0x0509)
//   PERFORM HASH OF FILE, PSO: COMPUTE DIGITAL SIGNATURE - in DF Tachograph
//                    the builder's 128 bytes; in DF Tachograph_G2 the
//                    SHA-2 hash of the file as it is at PERFORM HASH, signed
//                    by the card's ECDSA test key (plain r || s; an Le other
//                    than 00 or the signature's length gets 0x6Cxx)
//
// File contents come from the test image builder, so that an image read
// from this card can be compared with DriverCard::image() byte for byte.
// Thread-safe: the link thread processes commands while a test inspects the
// card.

#include "imagebuilder.h"
#include "testpki.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <functional>
#include <memory>
#include <mutex>

namespace cardsim {

// Ready-made cards for the situations a card reader must handle.
enum class CardMode
{
    Driver,                  // a driver card with a few days of data
    Workshop,                // a workshop card (EF 0509 and EF Calibration, no EF 050E)
    NoDrivingLicence,        // a driver card without EF Driving_Licence_Info
    AlternativeCertificates, // certificates stored as 0xC200 and 0xC208
    ShortEventsData,         // EF Events_Data of 864 bytes (6 events per type)
    Exact126Multiple,        // EF Vehicles_Used of exactly 126 bytes (4 slots)
    EmptyDriver,             // a new driver card that has never been in a vehicle
    Activity9000,            // EF Driver_Activity_Data of 9,000 bytes
    Activity12492,           // EF Driver_Activity_Data of 12,492 bytes, as a real card has it
    NoCardDownload,          // a driver card without EF Card_Download
    FullSize,                // every file at its largest, full
};

// The builder card of a mode.
imagebuilder::DriverCard makeCard(CardMode mode);

class TachoCard
{
public:
    enum class Protocol
    {
        T0,
        T1
    };

    // The card's files as DriverCard::elementaryFiles() gives them, without
    // the files of card.omitFiles; signatures are card.signatureFor(fid).
    explicit TachoCard(const imagebuilder::DriverCard &card, Protocol protocol = Protocol::T1);

    // Adds DF Tachograph_G2 with these files; key signs them.
    void addGen2Application(const QList<imagebuilder::CardEf> &files, const testpki::EcKey &key);
    bool hasGen2Application() const;

    // The answer to reset (offers T=0 only, or T=1 only).
    QByteArray atr() const;
    Protocol protocol() const { return m_protocol; }

    // Power-on / reset: back to the master file, nothing selected.
    void reset();
    // Processes one command APDU; the response data and status word.
    QByteArray process(const QByteArray &apdu);

    // A card that misbehaves: the filter gets each command APDU and the
    // answer this card would give, and returns the answer actually sent
    // (any length, even shorter than a status word). Called with the card
    // locked: it must not call the card back.
    using AnswerFilter = std::function<QByteArray(const QByteArray &apdu, const QByteArray &answer)>;
    void setAnswerFilter(AnswerFilter filter);
    // DF Tachograph_G2: PSO: COMPUTE DIGITAL SIGNATURE with Le = 00 gets
    // 0x6Cxx (xx the signature's length) as from some T=0 cards; the hash
    // stays for the command asked again with that Le.
    void setExactSignatureLength(bool exact);
    // READ BINARY with Le above this gets 0x6700 wherever it reads, as from
    // cards whose buffer holds fewer than 255 bytes (0: no limit).
    void setMaxReadLength(int length);

    // Current content of an elementary file of the master file or DF
    // Tachograph (empty when the card has none).
    QByteArray file(quint16 fileId) const;
    bool hasFile(quint16 fileId) const;
    // Replaces (or adds, in the application DF) a file's content.
    void setFile(quint16 fileId, const QByteArray &content);
    void removeFile(quint16 fileId);
    // The same for the files of DF Tachograph_G2.
    QByteArray gen2File(quint16 fileId) const;
    void setGen2File(quint16 fileId, const QByteArray &content);
    void removeGen2File(quint16 fileId);

    // Command APDUs processed since construction (power and ATR requests of
    // the reader do not count), and the commands themselves.
    int commandCount() const;
    QList<QByteArray> commands() const;
    // The READ BINARY commands with the file they read and their answer.
    struct Read
    {
        int fileId = -1;   // -1 when no EF was selected
        bool gen2 = false; // a file of DF Tachograph_G2
        quint32 offset = 0;
        int length = 0;
        quint16 statusWord = 0;
    };
    QList<Read> reads() const;
    // Number of READ BINARY commands answered with the given status word.
    int readAnswers(quint16 statusWord) const;

private:
    // Where a file lives: the key of m_files is (df << 16) | file identifier.
    enum Df : quint32
    {
        MasterFile = 0,
        Gen1 = 1,
        Gen2 = 2
    };
    static quint32 key(Df df, quint16 fileId) { return quint32(df) << 16 | fileId; }
    static Df dfOf(quint16 fileId);

    struct Ef
    {
        QByteArray data;
        QByteArray signature;
    };

    QByteArray processLocked(const QByteArray &apdu);
    QByteArray select(quint8 p1, const QByteArray &data);
    QByteArray readBinary(quint32 offset, int length);
    QByteArray updateBinary(quint32 offset, const QByteArray &data);
    Ef *currentEf();

    mutable std::mutex m_mutex;
    Protocol m_protocol;
    QMap<quint32, Ef> m_files;
    bool m_hasGen2 = false;
    bool m_exactSignatureLength = false;
    int m_maxReadLength = 0;
    std::unique_ptr<testpki::EcKey> m_key;
    Df m_df = MasterFile;    // the current DF
    int m_selected = -1;     // file identifier of the current EF, -1 none
    int m_hashed = -1;       // file identifier hashed by PERFORM HASH OF FILE, -1 none
    QByteArray m_hashedData; // DF Tachograph_G2: the file's content when it was hashed
    QList<QByteArray> m_commands;
    QList<Read> m_reads;
    AnswerFilter m_filter;
};

} // namespace cardsim
