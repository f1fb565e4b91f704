#pragma once

// The one bounds-checked cursor through which every decoder reads a card file
// or a vehicle-unit transfer block. It never reads outside its buffer: a read
// that finds too few bytes yields the defined short-data value of each reader
// (zero, blank or fewer bytes) and moves the position to the end.

#include "tachotypes.h"

struct DecodeCache;

#include <QByteArray>
#include <QString>

#include <cstring>

class ByteReader
{
public:
    ByteReader();
    ByteReader(const char *data, qint64 size);
    // Reads the bytes of data; the array must outlive the reader. Raw bytes
    // read from it share its data (see readRawBytes).
    explicit ByteReader(const QByteArray &data);
    ByteReader(QByteArray &&) = delete; // would read a destroyed temporary

    // A reader over length bytes from offset of this one's buffer (clamped to
    // it), at its start; it shares what this one shares.
    ByteReader part(qint64 offset, qint64 length) const
    {
        ByteReader r = *this;
        const qint64 from = offset < 0 ? 0 : (offset > m_size ? m_size : offset);
        r.m_data = m_data + from;
        r.m_size = length < 0 ? 0 : (length > m_size - from ? m_size - from : length);
        r.m_pos = 0;
        return r;
    }
    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    // Moves the read position; positions outside 0..size() are clamped.
    void setPos(qint64 position);
    void skip(qint64 count) { setPos(m_pos + (count > 0 ? count : 0)); }
    qint64 remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    const char *data() const { return m_data; }

    quint8 readByte()
    {
        if (m_pos >= m_size)
            return 0;
        return quint8(m_data[m_pos++]);
    }
    quint16 readWord()
    {
        if (m_size - m_pos < 2) {
            m_pos = m_size;
            return 0;
        }
        const uchar *u = reinterpret_cast<const uchar *>(m_data + m_pos);
        m_pos += 2;
        return quint16((u[0] << 8) | u[1]);
    }
    quint32 readDword()
    {
        if (m_size - m_pos < 4) {
            m_pos = m_size;
            return 0;
        }
        const uchar *u = reinterpret_cast<const uchar *>(m_data + m_pos);
        m_pos += 4;
        return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
    }
    // 24-bit big-endian value; FF FF FF (not set) stays 16777215.
    quint32 readOdometer()
    {
        if (m_size - m_pos < 3)
            return readShortOdometer();
        const uchar *u = reinterpret_cast<const uchar *>(m_data + m_pos);
        m_pos += 3;
        return (quint32(u[0]) << 16) | (quint32(u[1]) << 8) | quint32(u[2]);
    }
    TimeReal readTimeReal();
    // TimeReal as seconds since 1970 (0xFFFFFFFF reads as 0); *zero receives the zero flag.
    qint64 readTimeSecs(bool *zero = nullptr)
    {
        quint32 v = readDword();
        if (v == 0xFFFFFFFFu)
            v = 0;
        if (zero)
            *zero = v == 0;
        return qint64(v);
    }
    // A TimeReal as the decoded records keep it: a null date-time when it is
    // not set (0 or 0xFFFFFFFF), otherwise the UTC date-time.
    QDateTime readDateTime()
    {
        QDateTime t;
        readDateTime(t);
        return t;
    }
    // The same into a date-time that is null (default-constructed): it stays
    // null when the time is not set.
    void readDateTime(QDateTime &t)
    {
        bool zero = false;
        const qint64 secs = readTimeSecs(&zero);
        if (!zero)
            setUtc(t, secs);
    }
    quint8 readBcd();
    quint16 readBcdWord();
    QDate readDatef();

    QString readFixedText(int n);
    QString readCodePageText(int n);
    QString readRawText(int n);
    // n bytes (fewer at the end). Read through a reader over a QByteArray, they
    // share its data instead of being copied (one allocation less per speed
    // block, certificate or transfer block; the array's data stays allocated
    // while any of them lives, and changing one copies it first, as for any
    // shared QByteArray); otherwise, or when the array holds raw data
    // (QByteArray::fromRawData), they are copied.
    QByteArray readRawBytes(int n);
    QString readHexText(int n);

    CardNumber readCardNumber();
    FullCardNumber readFullCardNumber();
    VehicleRegistrationIdentification readVehicleRegistration();
    ExtendedSerialNumber readExtendedSerialNumber();
    CardHolderName readHolderName();
    Certificate readCertificate();
    ActivityChangeInfo readActivityChangeInfo() { return activityChange(readWord()); }
    // Appends count activity changes read one after another.
    void readActivityChanges(qsizetype count, QList<ActivityChangeInfo> &list);
    PlaceRecord readPlaceRecord();
    SpecificConditionRecord readSpecificConditionRecord();
    // The same into a default record.
    void readPlaceRecord(PlaceRecord &r);
    void readSpecificConditionRecord(SpecificConditionRecord &r);

    // The ActivityChangeInfo of a stored word.
    static ActivityChangeInfo activityChange(quint16 w)
    {
        ActivityChangeInfo a;
        a.Slot = quint8((w >> 15) & 1);
        a.Crew = quint8((w >> 14) & 1);
        a.Inserted = (w & 0x2000) == 0;
        a.Activity = quint8((w >> 11) & 3);
        int minutes = w & 0x07FF; // wraps at midnight
        if (minutes >= 1440)
            minutes -= 1440;
        a.Time = QTime::fromMSecsSinceStartOfDay(minutes * 60000);
        return a;
    }
    // Seconds since 1970-01-01 00:00:00 UTC as a UTC date-time, the same
    // value as QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).
    static QDateTime toDateTime(qint64 secs)
    {
        QDateTime t;
        setUtc(t, secs);
        return t;
    }
    // Sets t to that date-time. Decoding makes one for nearly every record,
    // and Qt's own ways take several calls into the library each (about 9 ns
    // on Qt 6.4, against 2 ns for this): a UTC date-time of these years is
    // one word, the state bits of any valid UTC date-time and the
    // milliseconds since 1970 above them, so the word is written directly
    // while t holds such a word (as a default-constructed or UTC date-time
    // does). The state bits are taken from a date-time that Qt made, and on
    // first use a row of values made both ways is compared: if this Qt keeps
    // date-times otherwise, every one is made by Qt.
    static void setUtc(QDateTime &t, qint64 secs)
    {
        if (secs <= kInlineSecs && secs >= -kInlineSecs && s_utcState != 0) {
            quintptr word;
            std::memcpy(&word, static_cast<const void *>(&t), sizeof word);
            if (word & kInlineFlag) {
                word = s_utcState | (quintptr(secs * 1000) << 8);
                std::memcpy(static_cast<void *>(&t), &word, sizeof word);
                return;
            }
        }
        t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    }
    // Single-byte text decoding. Windows-1251 for fixed and raw texts; for
    // code-page texts the ISO-8859 part named by codePage (1 to 16; part 16
    // from a table of our own where the platform has none), ISO-8859-1 for
    // every other code page and for a part the platform lacks.
    static QString decodeWindows1251(const char *bytes, qsizetype length);
    static QString decodeCodePage(int codePage, const char *bytes, qsizetype length);

private:
    // Seconds whose milliseconds fit the 56 bits of an inline date-time with room to
    // spare (a TimeReal holds at most 2^32 - 1).
    static constexpr qint64 kInlineSecs = qint64(1) << 40;
    static constexpr quintptr kInlineFlag = 1;
    static_assert(sizeof(QDateTime) == sizeof(quintptr) && sizeof(quintptr) == 8);
    // The low byte of an inline valid UTC date-time of this Qt; 0 when Qt's own
    // construction must be used (set once at start-up, see bytereader.cpp).
    static const quintptr s_utcState;
    quint32 readShortOdometer(); // the bytes that are left, each missing one as 0
    // Takes up to n bytes at the position; returns how many were there.
    qsizetype take(qsizetype n, const char **out);
    FullCardNumber decodeFullCardNumber();
    CardHolderName decodeHolderName();
    VehicleRegistrationIdentification decodeVehicleRegistration();

    const char *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    // The allocation m_data lies in, shared by readRawBytes; may be null.
    QTypedArrayData<char> *m_owner = nullptr;
    // Repeated values of the current decode (decodecache.h); may be null.
    DecodeCache *m_cache = nullptr;
};
