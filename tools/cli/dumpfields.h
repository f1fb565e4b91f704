#pragma once

// Field writers shared by the parts of drovana-cli dump: times, dates,
// odometers and lists in the dump's JSON conventions.

#include "jsontext.h"
#include "tachovalues.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace dumpfields {

// A TimeReal as "YYYY-MM-DDTHH:MM:SSZ", null when not set.
inline JsonValue jTime(const QDateTime &t)
{
    return JsonValue::utcTime(t);
}

inline JsonValue jDate(const QDate &d)
{
    return JsonValue::date(d);
}

// An OdometerShort; FF FF FF is not set.
inline JsonValue jOdometer(quint32 km)
{
    if (!odometerSet(km))
        return JsonValue::Null;
    return qint64(km);
}

inline JsonValue jHex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex());
}

template <typename T, typename F> JsonArray jList(const QList<T> &list, F toJson)
{
    JsonArray a;
    for (const T &item : list)
        a.append(toJson(item));
    return a;
}

} // namespace dumpfields
