#include "jsontext.h"

#include <algorithm>
#include <numeric>

JsonValue::JsonValue(const QString &s)
{
    m_text.reserve(s.size() + 2);
    appendString(m_text, s);
}

JsonValue::JsonValue(const JsonObject &o) : m_text(o.text()) {}

JsonValue::JsonValue(const JsonArray &a) : m_text(a.text()) {}

void JsonValue::appendString(QByteArray &out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const char16_t *p = s.utf16();
    const char16_t *end = p + s.size();
    while (p != end) {
        // A run of plain ASCII in one go.
        const char16_t *run = p;
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const qsizetype at = out.size();
            out.resize(at + (p - run));
            char *o = out.data() + at;
            for (const char16_t *q = run; q != p; ++q)
                *o++ = char(*q);
        }
        if (p == end)
            break;
        const char16_t u = *p++;
        if (u < 0x80) {
            out += '\\';
            switch (u) {
            case u'"':
                out += '"';
                break;
            case u'\\':
                out += '\\';
                break;
            case 0x08:
                out += 'b';
                break;
            case 0x0C:
                out += 'f';
                break;
            case 0x0A:
                out += 'n';
                break;
            case 0x0D:
                out += 'r';
                break;
            case 0x09:
                out += 't';
                break;
            default:
                out += "u00";
                out += hex[u >> 4];
                out += hex[u & 0x0F];
                break;
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            out += "\\u";
            out += hex[u >> 12];
            out += hex[(u >> 8) & 0x0F];
            out += hex[(u >> 4) & 0x0F];
            out += hex[u & 0x0F];
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

QByteArray JsonObject::text() const
{
    const qsizetype n = m_members.size();
    if (n == 0)
        return QByteArrayLiteral("{}");
    // Stable: of a repeated key the last value stays (QJsonObject::insert replaces).
    QVarLengthArray<int, 32> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_members[a].first < m_members[b].first; });
    qsizetype size = 2;
    for (const auto &m : m_members)
        size += m.first.size() + 4 + m.second.text().size();
    QByteArray out;
    out.reserve(size);
    out += '{';
    bool first = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (i + 1 < n && m_members[order[i]].first == m_members[order[i + 1]].first)
            continue;
        if (!first)
            out += ',';
        first = false;
        const auto &m = m_members[order[i]];
        JsonValue::appendString(out, m.first);
        out += ':';
        out += m.second.text();
    }
    out += '}';
    return out;
}

void JsonStreamObject::insert(const QString &key, const JsonValue &value)
{
    m_buffer += m_first ? '{' : ',';
    m_first = false;
    JsonValue::appendString(m_buffer, key);
    m_buffer += ':';
    if (value.text().size() > 65536) {
        write(m_buffer);
        m_buffer.clear();
        write(value.text());
    } else {
        m_buffer += value.text();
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
