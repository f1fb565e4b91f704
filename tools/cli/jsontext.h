#pragma once

// JSON written as text while it is produced, for drovana-cli dump: no
// document tree. A JsonValue is the compact JSON text of one value; a
// JsonObject or JsonArray collects the texts of its members and becomes a
// JsonValue when written into its parent (or out). The text is exactly what
// QJsonDocument::toJson(QJsonDocument::Compact) gives for the same values
// (the output of drovana-cli dump stays as it was): object keys sorted by
// UTF-16 code units as QJsonObject keeps them (a repeated key: the last
// value), integers in decimal, strings escaped as Qt escapes them (\" \\ \b
// \f \n \r \t, other controls and lone surrogates as \u with lower-case
// digits, everything else as UTF-8).
//
// The classes have the construction and insert/append calls of QJsonObject,
// QJsonArray and QJsonValue that the dump uses, so the dump reads as before.
//
// Why not a JSON library's writer (RapidJSON's Writer, say): the dump must
// stay byte for byte what it was, and that is Qt's text: keys in QJsonObject
// order rather than in the order written, \u escapes with lower-case digits,
// lone surrogates written as \u escapes (RapidJSON's UTF-16 to UTF-8 writer
// refuses them). With such a writer the keys would still have to be sorted
// here and the strings escaped here before handing them over as raw values,
// so it would add a dependency and keep all of this code. tests/cli checks
// the escaping against QJsonDocument for every UTF-16 code unit.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVarLengthArray>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

class JsonObject;
class JsonArray;

class JsonValue
{
public:
    enum Type
    {
        Null
    };
    JsonValue() { setInline("null", 4); }
    JsonValue(Type) : JsonValue() {}
    JsonValue(bool b) { b ? setInline("true", 4) : setInline("false", 5); }
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0> JsonValue(I v)
    {
        if constexpr (std::is_signed_v<I>)
            setInteger(qint64(v) < 0, qint64(v) < 0 ? 0 - quint64(qint64(v)) : quint64(v));
        else
            setInteger(false, quint64(v));
    }
    JsonValue(const QString &s);
    JsonValue(const JsonObject &o);
    JsonValue(const JsonArray &a);

    // The compact JSON text.
    QByteArray text() const { return m_inlineSize ? QByteArray(m_inline, m_inlineSize) : m_text; }
    void appendTo(QByteArray &out) const
    {
        if (m_inlineSize)
            out.append(m_inline, m_inlineSize);
        else
            out += m_text;
    }
    qsizetype size() const { return m_inlineSize ? m_inlineSize : m_text.size(); }
    // Copies the text to where (size() bytes); returns the end.
    char *copyTo(char *where) const
    {
        const char *from = m_inlineSize ? m_inline : m_text.constData();
        const qsizetype n = size();
        std::memcpy(where, from, size_t(n));
        return where + n;
    }
    // A value of JSON text written elsewhere (e.g. by QJsonDocument), as it is.
    static JsonValue fromText(const QByteArray &json)
    {
        JsonValue v;
        v.m_inlineSize = 0;
        v.m_text = json;
        return v;
    }
    // Times as the dump writes them, as QDateTime / QDate / QTime::toString
    // would ("yyyy-MM-ddTHH:mm:ssZ" in UTC, "yyyy-MM-dd", "HH:mm"); an
    // invalid date-time or date is null, an invalid time of day "".
    static JsonValue utcTime(const QDateTime &t);
    static JsonValue date(const QDate &d);
    static JsonValue timeOfDay(const QTime &t);

    // Appends the JSON string of s (quotes included) to out.
    static void appendString(QByteArray &out, QStringView s);

private:
    void setInline(const char *text, int size)
    {
        std::memcpy(m_inline, text, size_t(size));
        m_inlineSize = quint8(size);
    }
    void setInteger(bool negative, quint64 magnitude);

    // Null, booleans, integers and short times are kept here, without an allocation.
    char m_inline[23];
    quint8 m_inlineSize = 0;
    QByteArray m_text; // everything else
};

class JsonObject
{
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<std::pair<QString, JsonValue>> members)
    {
        m_members.reserve(qsizetype(members.size()));
        for (const auto &m : members)
            m_members.append(m);
    }
    void insert(const QString &key, const JsonValue &value) { m_members.append({key, value}); }
    bool isEmpty() const { return m_members.isEmpty(); }
    // {"key":value,...} with the keys sorted.
    QByteArray text() const;
    void writeTo(QByteArray &out) const;

private:
    QVarLengthArray<std::pair<QString, JsonValue>, 20> m_members;
};

class JsonArray
{
public:
    JsonArray() = default;
    JsonArray(std::initializer_list<JsonValue> values)
    {
        for (const JsonValue &v : values)
            append(v);
    }
    void append(const JsonValue &value)
    {
        m_text += m_text.isEmpty() ? '[' : ',';
        value.appendTo(m_text);
    }
    // An object straight into the array's text.
    void append(const JsonObject &object)
    {
        m_text += m_text.isEmpty() ? '[' : ',';
        object.writeTo(m_text);
    }
    bool isEmpty() const { return m_text.isEmpty(); }
    QByteArray text() const { return m_text.isEmpty() ? QByteArrayLiteral("[]") : m_text + ']'; }

private:
    QByteArray m_text; // "[v,v" so far; empty for no values
};

// An object whose members keep the order they are written in, written out
// to a stream member by member (the dump's top level: file, message, kinds,
// then the sections).
class JsonStreamObject
{
public:
    explicit JsonStreamObject(std::FILE *out) : m_out(out) {}
    void insert(const QString &key, const JsonValue &value);
    // Writes the closing brace and a newline.
    void finish();

private:
    void write(const QByteArray &bytes);

    std::FILE *m_out;
    QByteArray m_buffer;
    bool m_first = true;
};
