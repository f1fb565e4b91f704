#include "jsontext.h"

JsonValue::JsonValue(const QString &s)
{
    m_text.reserve(s.size() + 2);
    appendString(m_text, s);
}

JsonValue::JsonValue(const JsonObject &o) : m_text(o.text()) {}

JsonValue::JsonValue(const JsonArray &a) : m_text(a.text()) {}

void JsonValue::setInteger(bool negative, quint64 magnitude)
{
    char digits[21];
    int n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int at = 0;
    if (negative)
        m_inline[at++] = '-';
    while (n)
        m_inline[at++] = digits[--n];
    m_inlineSize = quint8(at);
}

namespace {

char *twoDigits(char *p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
    return p;
}

// Year, month, day of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(qint64 z, int &y, int &m, int &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

} // namespace

JsonValue JsonValue::utcTime(const QDateTime &t)
{
    if (!t.isValid())
        return JsonValue();
    const qint64 secs = t.toSecsSinceEpoch();
    const qint64 days = (secs >= 0 ? secs : secs - 86399) / 86400;
    const int inDay = int(secs - days * 86400);
    int y, m, d;
    civilFromDays(days, y, m, d);
    if (y < 1000 || y > 9999 || t.time().msec() != 0) // Qt's own text beyond four-digit years
        return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
    JsonValue v;
    char *p = v.m_inline;
    *p++ = '"';
    p = twoDigits(p, y / 100);
    p = twoDigits(p, y % 100);
    *p++ = '-';
    p = twoDigits(p, m);
    *p++ = '-';
    p = twoDigits(p, d);
    *p++ = 'T';
    p = twoDigits(p, inDay / 3600);
    *p++ = ':';
    p = twoDigits(p, inDay / 60 % 60);
    *p++ = ':';
    p = twoDigits(p, inDay % 60);
    *p++ = 'Z';
    *p++ = '"';
    v.m_inlineSize = quint8(p - v.m_inline);
    return v;
}

JsonValue JsonValue::date(const QDate &date)
{
    if (!date.isValid())
        return JsonValue();
    const int y = date.year();
    if (y < 1000 || y > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    JsonValue v;
    char *p = v.m_inline;
    *p++ = '"';
    p = twoDigits(p, y / 100);
    p = twoDigits(p, y % 100);
    *p++ = '-';
    p = twoDigits(p, date.month());
    *p++ = '-';
    p = twoDigits(p, date.day());
    *p++ = '"';
    v.m_inlineSize = quint8(p - v.m_inline);
    return v;
}

JsonValue JsonValue::timeOfDay(const QTime &t)
{
    JsonValue v;
    if (!t.isValid()) {
        v.setInline("\"\"", 2);
        return v;
    }
    char *p = v.m_inline;
    *p++ = '"';
    p = twoDigits(p, t.hour());
    *p++ = ':';
    p = twoDigits(p, t.minute());
    *p++ = '"';
    v.m_inlineSize = quint8(p - v.m_inline);
    return v;
}

void JsonValue::appendString(QByteArray &out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    // The exact length first (most texts are plain ASCII), so that out
    // grows once, to its size.
    qsizetype length = 2;
    {
        const char16_t *p = s.utf16();
        const char16_t *end = p + s.size();
        for (; p != end; ++p) {
            const char16_t u = *p;
            if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\')
                ++length;
            else if (u < 0x80)
                length +=
                    u == u'"' || u == u'\\' || u == 0x08 || u == 0x0C || u == 0x0A || u == 0x0D || u == 0x09 ? 2 : 6;
            else if (u < 0x800)
                length += 2;
            else if (QChar::isHighSurrogate(u) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
                length += 4;
                ++p;
            } else if (QChar::isSurrogate(u))
                length += 6;
            else
                length += 3;
        }
    }
    const qsizetype start = out.size();
    out.resize(start + length);
    char *o = out.data() + start;
    *o++ = '"';
    const char16_t *p = s.utf16();
    const char16_t *end = p + s.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *o++ = char(u);
                continue;
            }
            *o++ = '\\';
            switch (u) {
            case u'"':
                *o++ = '"';
                break;
            case u'\\':
                *o++ = '\\';
                break;
            case 0x08:
                *o++ = 'b';
                break;
            case 0x0C:
                *o++ = 'f';
                break;
            case 0x0A:
                *o++ = 'n';
                break;
            case 0x0D:
                *o++ = 'r';
                break;
            case 0x09:
                *o++ = 't';
                break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[u >> 4];
                *o++ = hex[u & 0x0F];
                break;
            }
        } else if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *o++ = '\\';
            *o++ = 'u';
            *o++ = hex[u >> 12];
            *o++ = hex[(u >> 8) & 0x0F];
            *o++ = hex[(u >> 4) & 0x0F];
            *o++ = hex[u & 0x0F];
        } else {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    *o++ = '"';
}

namespace {

// "key": of a member. The dump writes the same few hundred literal keys over
// and over: each is escaped once and kept, found again by where its
// characters are (an entry holds a copy of its key, so that memory cannot be
// reused for another key while the entry lasts).
const QByteArray &keyText(const QString &key)
{
    struct Entry
    {
        QString key;
        QByteArray text;
    };
    static Entry cache[2048];
    const quint64 at = quint64(quintptr(key.constData())) ^ quint64(key.size());
    Entry &e = cache[(at * 0x9E3779B97F4A7C15ull) >> 53];
    if (e.key.constData() != key.constData() || e.key.size() != key.size()) {
        e.key = key;
        e.text.clear();
        JsonValue::appendString(e.text, key);
        e.text += ':';
    }
    return e.text;
}

// Code-unit order, as QJsonObject keeps its keys; 0 for equal keys.
int keyCompare(const QString &a, const QString &b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return 0;
    const qsizetype n = qMin(a.size(), b.size());
    const QChar *p = a.constData();
    const QChar *q = b.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != q[i])
            return p[i].unicode() < q[i].unicode() ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

QByteArray JsonObject::text() const
{
    QByteArray out;
    writeTo(out);
    return out;
}

void JsonObject::writeTo(QByteArray &out) const
{
    const qsizetype n = m_members.size();
    if (n == 0) {
        out += "{}";
        return;
    }
    // Insertion sort of the few keys, stable: of a repeated key the last
    // value stays (QJsonObject::insert replaces).
    QVarLengthArray<int, 32> order(n);
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype j = i;
        while (j > 0 && keyCompare(m_members[i].first, m_members[order[j - 1]].first) < 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = int(i);
    }
    // The size first, then one copy of every piece into place.
    // Copies (shared, not deep): a later key may take the cache entry of an earlier one.
    QVarLengthArray<QByteArray, 32> keys(n);
    qsizetype size = 1; // '{' and the commas, '}' for the last
    for (qsizetype i = 0; i < n; ++i) {
        const auto &m = m_members[order[i]];
        if (i + 1 < n && keyCompare(m.first, m_members[order[i + 1]].first) == 0) {
            continue; // keys[i] stays null
        }
        keys[i] = keyText(m.first);
        size += keys[i].size() + m.second.size() + 1;
    }
    const qsizetype start = out.size();
    if (out.capacity() < start + size)
        out.reserve(qMax(start + size, 2 * out.capacity()));
    out.resize(start + size);
    char *o = out.data() + start;
    *o++ = '{';
    for (qsizetype i = 0; i < n; ++i) {
        if (keys[i].isNull())
            continue;
        std::memcpy(o, keys[i].constData(), size_t(keys[i].size()));
        o += keys[i].size();
        o = m_members[order[i]].second.copyTo(o);
        *o++ = ',';
    }
    o[-1] = '}';
}

void JsonStreamObject::insert(const QString &key, const JsonValue &value)
{
    m_buffer += m_first ? '{' : ',';
    m_first = false;
    JsonValue::appendString(m_buffer, key);
    m_buffer += ':';
    if (value.size() > 65536) {
        write(m_buffer);
        m_buffer.clear();
        write(value.text());
    } else {
        value.appendTo(m_buffer);
    }
    if (m_buffer.size() > 65536) {
        write(m_buffer);
        m_buffer.clear();
    }
}

void JsonStreamObject::finish()
{
    m_buffer += m_first ? QByteArrayLiteral("{}\n") : QByteArrayLiteral("}\n");
    m_first = true;
    write(m_buffer);
    m_buffer.clear();
    std::fflush(m_out);
}

void JsonStreamObject::write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
}
