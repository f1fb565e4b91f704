#pragma once

// Decoded TimeReal values are UTC date-times; the tables keep seconds since
// 1970-01-01 00:00:00 UTC.

#include <QDateTime>

// Seconds since 1970-01-01 00:00:00 UTC; 0 for a date-time that was never set.
inline qint64 importSeconds(const QDateTime &time)
{
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}
