#pragma once

// Values as real tachographs write them, where the data dictionary's own
// reading is not enough (Annex IC, Appendix 1, 2: "the default value for an
// unknown or a not applicable content will consist in filling the data
// element with 'FF'-Bytes").
//
// - A TimeReal of 0 or FF FF FF FF is "not set"; the decoders keep it as a
//   null QDateTime.
// - An OdometerShort of FF FF FF is "not set"; the decoders keep the value
//   (16777215) and consumers test odometerSet().
// - Texts and card numbers filled with FF bytes are blank.
// - Vehicle units stamp an Activities block's timeReal with 00:00:00, with
//   23:59:59 of the day it covers, or (the block of the download day) with the
//   download time: the day is the UTC date of timeReal, whatever its time.

#include <QDate>
#include <QDateTime>
#include <QtGlobal>

constexpr quint32 kOdometerNotSet = 0xFFFFFF;

inline bool odometerSet(quint32 km)
{
    return km != kOdometerNotSet;
}

// The day an Activities block covers (first and second generation): the UTC
// date of its timeReal; invalid for a time that is not set.
inline QDate vuActivityDay(const QDateTime &timeReal)
{
    if (!timeReal.isValid())
        return QDate();
    return timeReal.toUTC().date();
}

// 00:00 UTC of that day, in seconds since 1970-01-01 00:00:00 UTC; 0 for a
// time that is not set. Activity changes of the block are this plus their
// minutes.
inline qint64 vuActivityDayStart(const QDateTime &timeReal)
{
    if (!timeReal.isValid())
        return 0;
    const qint64 secs = timeReal.toSecsSinceEpoch();
    return secs - ((secs % 86400) + 86400) % 86400;
}
