#include "bytereader.h"

#include "decodecache.h"

#include <QStringDecoder>

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// Per-byte Unicode tables of the single-byte character sets in use, made once
// with QStringDecoder. Byte 0x00 maps to a space: fixed and code-page texts
// read 0x00 as a blank, raw texts stop before it.
using ByteTable = std::array<char16_t, 256>;

ByteTable makeTable(const char *encoding)
{
    ByteTable table{};
    char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    for (int i = 0; i < 256; ++i) {
        const QString s = decoder.isValid() ? decoder.decode(QByteArrayView(bytes + i, 1)) : QString();
        table[i] = s.size() == 1 ? char16_t(s.at(0).unicode()) : (i < 0x80 ? char16_t(i) : char16_t(0xFFFD));
    }
    table[0] = u' ';
    return table;
}

ByteTable latin1Table()
{
    ByteTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] = char16_t(i); // Latin-1 is the identity
    table[0] = u' ';
    return table;
}

// ISO/IEC 8859-16 (Latin-10: Romanian, Polish, Hungarian, ...) from 0xA0 on;
// ICU as shipped has no table for it. Below 0xA0 it is Latin-1.
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

ByteTable iso8859_16Table()
{
    ByteTable table = latin1Table();
    for (int i = 0; i < 96; ++i)
        table[0xA0 + i] = kIso8859_16High[i];
    return table;
}

// Code pages of the data dictionary's character sets (chapter 4): the part
// numbers of ISO/IEC 8859 (1 to 16; ISO-8859-12 does not exist), and 80 and 85
// for KOI8-R and KOI8-U (Latin / Cyrillic).
constexpr int kLastCodePage = 16;
constexpr int kKoi8rCodePage = 80;
constexpr int kKoi8uCodePage = 85;

struct Tables
{
    ByteTable windows1251;
    ByteTable iso8859[kLastCodePage + 1]; // index 1..16; 0 is Latin-1
    ByteTable koi8r;
    ByteTable koi8u;
    Tables()
    {
        windows1251 = makeTable("windows-1251");
        // Read as Latin-1 where the platform has no table.
        koi8r = QStringDecoder("KOI8-R").isValid() ? makeTable("KOI8-R") : latin1Table();
        koi8u = QStringDecoder("KOI8-U").isValid() ? makeTable("KOI8-U") : latin1Table();
        iso8859[0] = latin1Table();
        iso8859[1] = iso8859[0];
        for (int cp = 2; cp <= kLastCodePage; ++cp) {
            const QByteArray name = "ISO-8859-" + QByteArray::number(cp);
            // A part the platform has no table for reads as Latin-1.
            iso8859[cp] = QStringDecoder(name.constData()).isValid() ? makeTable(name.constData()) : iso8859[0];
        }
        if (!QStringDecoder("ISO-8859-16").isValid())
            iso8859[16] = iso8859_16Table();
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

const ByteTable &codePageTable(int codePage)
{
    if (codePage == kKoi8rCodePage)
        return tables().koi8r;
    if (codePage == kKoi8uCodePage)
        return tables().koi8u;
    if (codePage <= 0 || codePage > kLastCodePage)
        codePage = 1;
    return tables().iso8859[codePage];
}

// Whether a field holds FF fillers only (an unknown or not applicable value).
bool allFF(const char *bytes, qsizetype length)
{
    if (length <= 0)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (uchar(bytes[i]) != 0xFF)
            return false;
    }
    return true;
}

// Blank texts of up to this many characters (empty card slots, unset names
// and registrations, in record after record) are one static text, as a
// QStringLiteral is: copies of it share it without counting references, and
// nothing is allocated for it.
constexpr int kStaticBlanks = 64;

struct Blanks
{
    char16_t text[kStaticBlanks];
    constexpr Blanks() : text()
    {
        for (char16_t &c : text)
            c = u' ';
    }
};

constexpr Blanks kBlanks;

// Whether every byte reads as a blank (0x00 and 0x20 do in every table).
bool blankBytes(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (bytes[i] != ' ' && bytes[i] != '\0')
            return false;
    }
    return true;
}

// n characters from the bytes there, 0x00 as a blank, padded with blanks. A
// field of FF fillers is blank.
QString fixedText(const ByteTable &table, const char *bytes, qsizetype have, int n)
{
    if (n <= 0)
        return QString();
    if (allFF(bytes, have))
        have = 0;
    if (n <= kStaticBlanks && blankBytes(bytes, have))
        return QString::fromRawData(reinterpret_cast<const QChar *>(kBlanks.text), n);
    QString text(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    qsizetype i = 0;
    for (; i < have; ++i)
        out[i] = table[in[i]];
    for (; i < n; ++i)
        out[i] = u' ';
    return text;
}

QString tableText(const ByteTable &table, const char *bytes, qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    for (qsizetype i = 0; i < length; ++i)
        out[i] = table[in[i]];
    return text;
}

inline quint8 bcd(quint8 b)
{
    return quint8((b >> 4) * 10 + (b & 0x0F));
}

} // namespace

thread_local DecodeCache *DecodeCache::s_current = nullptr;

ByteReader::ByteReader() : m_cache(DecodeCache::current()) {}

ByteReader::ByteReader(const char *data, qint64 size)
    : m_data(data), m_size(data && size > 0 ? size : 0), m_cache(DecodeCache::current())
{
}

namespace {

// The allocation of an array's data (null for raw data): reading its pointer
// changes nothing.
QTypedArrayData<char> *allocationOf(const QByteArray &data)
{
    return const_cast<QByteArray &>(data).data_ptr().d_ptr();
}

} // namespace

ByteReader::ByteReader(const QByteArray &data)
    : m_data(data.constData()), m_size(data.size()), m_owner(allocationOf(data)), m_cache(DecodeCache::current())
{
}

namespace {

// The state byte of an inline valid UTC date-time, if a row of values written
// that way equals Qt's own date-times of the same seconds in every respect
// decoders and their users read; 0 otherwise.
quintptr inlineUtcState()
{
    const auto wordOf = [](const QDateTime &t) {
        quintptr w;
        std::memcpy(&w, static_cast<const void *>(&t), sizeof w);
        return w;
    };
    const QDateTime null;
    const quintptr state = wordOf(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    if (!(wordOf(null) & 1) || (state & ~quintptr(0xFF)) != 0 || !(state & 1))
        return 0;
    for (const qint64 secs : {qint64(0), qint64(1), qint64(-1), qint64(86399), qint64(951782400), qint64(1700000000),
                              qint64(0x7FFFFFFF), qint64(0xFFFFFFFE), -(qint64(1) << 40), qint64(1) << 40}) {
        const QDateTime qt = QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
        QDateTime t;
        const quintptr word = state | (quintptr(secs * 1000) << 8);
        std::memcpy(static_cast<void *>(&t), &word, sizeof word);
        if (wordOf(qt) != word || !t.isValid() || t.timeSpec() != Qt::UTC || t.toMSecsSinceEpoch() != secs * 1000 ||
            t != qt || t.date() != qt.date() || t.time() != qt.time() || t.offsetFromUtc() != 0)
            return 0;
    }
    return state;
}

} // namespace

const quintptr ByteReader::s_utcState = inlineUtcState();

void ByteReader::setPos(qint64 position)
{
    m_pos = position < 0 ? 0 : (position > m_size ? m_size : position);
}

qsizetype ByteReader::take(qsizetype n, const char **out)
{
    if (n <= 0) {
        *out = m_data + m_pos;
        return 0;
    }
    const qint64 have = m_size - m_pos;
    const qsizetype got = n < have ? n : qsizetype(have);
    *out = m_data + m_pos;
    m_pos += got;
    return got;
}

quint32 ByteReader::readShortOdometer()
{
    const quint32 b0 = readByte();
    const quint32 b1 = readByte();
    const quint32 b2 = readByte();
    return (b0 << 16) | (b1 << 8) | b2;
}

TimeReal ByteReader::readTimeReal()
{
    TimeReal t;
    const qint64 secs = readTimeSecs(&t.zero);
    t.dateTime = toDateTime(secs);
    return t;
}

quint8 ByteReader::readBcd()
{
    return bcd(readByte());
}

quint16 ByteReader::readBcdWord()
{
    const quint16 high = readBcd();
    const quint16 low = readBcd();
    return quint16(high * 100 + low);
}

QDate ByteReader::readDatef()
{
    const int year = readBcdWord();
    const int month = readBcd();
    const int day = readBcd();
    return QDate(year, month, day);
}

// Fixed and raw texts are IA5 strings (card numbers, VIN, approval
// numbers...), in which 0xFF is no character: FF bytes after the text are
// fillers, read as blanks.
static qsizetype withoutTrailingFF(const char *bytes, qsizetype length)
{
    while (length > 0 && uchar(bytes[length - 1]) == 0xFF)
        --length;
    return length;
}

QString ByteReader::readFixedText(int n)
{
    const char *p;
    const qsizetype have = take(n, &p);
    return fixedText(tables().windows1251, p, withoutTrailingFF(p, have), n);
}

QString ByteReader::readCodePageText(int n)
{
    if (n <= 0)
        return QString();
    const int codePage = readByte();
    const char *p;
    const qsizetype have = take(n - 1, &p);
    return fixedText(codePageTable(codePage), p, have, n - 1);
}

QString ByteReader::readRawText(int n)
{
    const char *p;
    const qsizetype have = take(n, &p);
    const void *nul = have > 0 ? std::memchr(p, 0, size_t(have)) : nullptr;
    const qsizetype length = nul ? static_cast<const char *>(nul) - p : have;
    return tableText(tables().windows1251, p, withoutTrailingFF(p, length));
}

QByteArray ByteReader::readRawBytes(int n)
{
    const char *p;
    const qsizetype have = take(n, &p);
    if (m_owner && have > 0) {
        // A second reference to the same allocation, as a copy of the whole
        // array would hold, over these bytes only.
        m_owner->ref();
        return QByteArray(QByteArray::DataPointer(m_owner, const_cast<char *>(p), have));
    }
    return QByteArray(p, have);
}

QString ByteReader::readHexText(int n)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    const char *p;
    const qsizetype have = take(n, &p);
    QString text(have * 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < have; ++i) {
        const uchar b = uchar(p[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 0x0F];
    }
    return text;
}

CardNumber ByteReader::readCardNumber()
{
    CardNumber c;
    c.cardNumber = readFixedText(16);
    return c;
}

namespace {

// The value of the next Width bytes through the cache: decoded with decode()
// on a miss (and kept), copied on a hit. Short data always goes to decode(),
// which gives the short-data values.
template <typename Value, int Width, int Slots, typename Decode>
Value cachedRead(RawValueCache<Value, Width, Slots> *cache, const char *at, qint64 remaining, qint64 &pos,
                 Decode decode)
{
    if (!cache || remaining < Width)
        return decode();
    int slot;
    if (const Value *hit = cache->find(at, &slot)) {
        pos += Width;
        return *hit;
    }
    Value v = decode();
    cache->store(slot, at, v);
    return v;
}

} // namespace

FullCardNumber ByteReader::readFullCardNumber()
{
    return cachedRead(m_cache ? &m_cache->fullCardNumbers : nullptr, m_data + m_pos, remaining(), m_pos,
                      [this] { return decodeFullCardNumber(); });
}

VehicleRegistrationIdentification ByteReader::readVehicleRegistration()
{
    return cachedRead(m_cache ? &m_cache->registrations : nullptr, m_data + m_pos, remaining(), m_pos,
                      [this] { return decodeVehicleRegistration(); });
}

CardHolderName ByteReader::readHolderName()
{
    return cachedRead(m_cache ? &m_cache->holderNames : nullptr, m_data + m_pos, remaining(), m_pos,
                      [this] { return decodeHolderName(); });
}

QString ByteReader::readVehicleIdentificationNumber()
{
    return cachedRead(m_cache ? &m_cache->vehicleIdentificationNumbers : nullptr, m_data + m_pos, remaining(), m_pos,
                      [this] { return decodeVehicleIdentificationNumber(); });
}

QString ByteReader::decodeVehicleIdentificationNumber()
{
    const char *p;
    qsizetype n = take(17, &p);
    while (n > 0) {
        const char c = p[n - 1];
        if (c != ' ' && c != '\0' && c != char(0xFF))
            break;
        --n;
    }
    return decodeWindows1251(p, n);
}

FullCardNumber ByteReader::decodeFullCardNumber()
{
    FullCardNumber f;
    f.cardType = readByte();
    f.cardIssuingMemberState = readByte();
    f.cardNumber = readCardNumber();
    return f;
}

VehicleRegistrationIdentification ByteReader::decodeVehicleRegistration()
{
    VehicleRegistrationIdentification v;
    v.vehicleRegistrationNation = readByte();
    v.vehicleRegistrationNumber = readCodePageText(14);
    return v;
}

ExtendedSerialNumber ByteReader::readExtendedSerialNumber()
{
    uchar b[8] = {};
    const char *p;
    const qsizetype have = take(8, &p);
    if (have > 0)
        std::memcpy(b, p, size_t(have));
    ExtendedSerialNumber e;
    e.serialNumber = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    e.month = bcd(b[4]);
    e.year = quint16(2000 + bcd(b[5]));
    e.type = b[6];
    e.manufacturerCode = b[7];
    return e;
}

CardHolderName ByteReader::decodeHolderName()
{
    CardHolderName h;
    h.holderSurname = readCodePageText(36);
    h.holderFirstNames = readCodePageText(36);
    return h;
}

Certificate ByteReader::readCertificate()
{
    Certificate c;
    c.signature = readRawBytes(128);
    c.publicKeyRemainder = readRawBytes(58);
    c.certificationAuthorityReference = readRawBytes(8);
    return c;
}

namespace {

// ActivityChangeInfo for the five high bits of the word (time 00:00), and
// the time of day for the eleven low bits, so that a change costs two lookups,
// as the eight bytes of the value (its four one-byte fields and the QTime).
static_assert(sizeof(ActivityChangeInfo) == 8 && offsetof(ActivityChangeInfo, Time) == 4 && sizeof(QTime) == 4 &&
              std::is_trivially_copyable_v<ActivityChangeInfo>);

struct ActivityTables
{
    quint64 head[32];
    quint64 time[2048];
    ActivityTables()
    {
        for (int h = 0; h < 32; ++h) {
            ActivityChangeInfo a = ByteReader::activityChange(quint16(h << 11));
            a.Time = QTime();
            std::memcpy(&head[h], &a, 8);
            head[h] &= 0xFFFFFFFFull;
        }
        for (int m = 0; m < 2048; ++m) {
            const QTime t = ByteReader::activityChange(quint16(m)).Time;
            quint32 bits;
            std::memcpy(&bits, &t, 4);
            time[m] = quint64(bits) << 32;
        }
    }
};

const ActivityTables &activityTables()
{
    static const ActivityTables t;
    return t;
}

// The stored words of activity changes, read as ActivityChangeInfo values:
// a list made from a range of them is allocated once and filled in one pass.
class ActivityWords
{
public:
    using iterator_category = std::random_access_iterator_tag; // for std::distance; nothing else is used
    using value_type = ActivityChangeInfo;
    using difference_type = qsizetype;
    using pointer = const ActivityChangeInfo *;
    using reference = ActivityChangeInfo;

    ActivityWords(const uchar *at, const ActivityTables &tables) : m_at(at), m_tables(&tables) {}
    ActivityChangeInfo operator*() const
    {
        const uint w = (uint(m_at[0]) << 8) | m_at[1];
        const quint64 bits = m_tables->head[w >> 11] | m_tables->time[w & 0x07FF];
        ActivityChangeInfo a;
        std::memcpy(static_cast<void *>(&a), &bits, 8);
        return a;
    }
    ActivityWords &operator++()
    {
        m_at += 2;
        return *this;
    }
    difference_type operator-(const ActivityWords &o) const { return (m_at - o.m_at) / 2; }
    bool operator==(const ActivityWords &o) const { return m_at == o.m_at; }

private:
    const uchar *m_at;
    const ActivityTables *m_tables;
};

} // namespace

void ByteReader::readActivityChanges(qsizetype count, QList<ActivityChangeInfo> &list)
{
    if (count <= 0)
        return;
    const qsizetype whole = qMin<qint64>(count, remaining() / 2);
    const uchar *u = reinterpret_cast<const uchar *>(m_data + m_pos);
    const ActivityTables &tables = activityTables();
    QList<ActivityChangeInfo> read(ActivityWords(u, tables), ActivityWords(u + 2 * whole, tables));
    if (list.isEmpty())
        list = std::move(read);
    else
        list.append(std::move(read));
    m_pos += 2 * whole;
    // Changes past the end of the data read as the word 0, and the reader
    // is at the end (as after reading them one by one).
    if (whole < count) {
        list.insert(list.size(), count - whole, activityChange(0));
        m_pos = m_size;
    }
}

PlaceRecord ByteReader::readPlaceRecord()
{
    PlaceRecord r;
    readPlaceRecord(r);
    return r;
}

void ByteReader::readPlaceRecord(PlaceRecord &r)
{
    readDateTime(r.entryTime);
    r.entryTypeDailyWorkPeriod = readByte();
    r.dailyWorkPeriodCountry = readByte();
    r.dailyWorkPeriodRegion = readByte();
    r.vehicleOdometerValue = readOdometer();
}

SpecificConditionRecord ByteReader::readSpecificConditionRecord()
{
    SpecificConditionRecord r;
    readSpecificConditionRecord(r);
    return r;
}

void ByteReader::readSpecificConditionRecord(SpecificConditionRecord &r)
{
    readDateTime(r.entryTime);
    r.SpecificConditionType = readByte();
}

QString ByteReader::decodeWindows1251(const char *bytes, qsizetype length)
{
    return tableText(tables().windows1251, bytes, length > 0 ? length : 0);
}

QString ByteReader::decodeCodePage(int codePage, const char *bytes, qsizetype length)
{
    return tableText(codePageTable(codePage), bytes, length > 0 ? length : 0);
}
