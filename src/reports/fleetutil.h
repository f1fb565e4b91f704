#pragma once

// Texts shared by the fleet report builders (fleetreports.cpp,
// workingtimereport.cpp, fleetvehicles.cpp); not part of the interface.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace fleetutil {

// "yyyy-MM-dd HH:mm" UTC, as the spreadsheet tables write times.
inline QString csvTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// "dd.MM.yyyy HH:mm" UTC, as the reports show times.
inline QString shownTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// "h:mm" of a minute count; hours may pass 24.
inline QString minutesText(qint64 minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

inline QString tableHead()
{
    return QStringLiteral("<table border='1' cellspacing='0' cellpadding='2'>");
}

} // namespace fleetutil
