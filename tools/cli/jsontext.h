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

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <cstdio>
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
    JsonValue() : m_text(QByteArrayLiteral("null")) {}
    JsonValue(Type) : JsonValue() {}
    JsonValue(bool b) : m_text(b ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) {}
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    JsonValue(I v)
        : m_text(QByteArray::number(static_cast<std::conditional_t<std::is_signed_v<I>, qint64, quint64>>(v)))
    {
    }
    JsonValue(const QString &s);
    JsonValue(const JsonObject &o);
    JsonValue(const JsonArray &a);

    // The compact JSON text.
    const QByteArray &text() const { return m_text; }

    // Appends the JSON string of s (quotes included) to out.
    static void appendString(QByteArray &out, QStringView s);

private:
    QByteArray m_text;
};

class JsonObject
{
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<std::pair<QString, JsonValue>> members) : m_members(members) {}
    void insert(const QString &key, const JsonValue &value) { m_members.append({key, value}); }
    bool isEmpty() const { return m_members.isEmpty(); }
    // {"key":value,...} with the keys sorted.
    QByteArray text() const;

private:
    QList<std::pair<QString, JsonValue>> m_members;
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
        m_text += value.text();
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
