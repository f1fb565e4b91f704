/*
 * Chooses a noun's form by the count's last digits, alone or after the number.
 */
#include "russianplural.h"

QString pluralForm(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 abs = n < 0 ? -n : n;
    const qint64 lastTwo = abs % 100;
    const qint64 last = abs % 10;
    // Must precede the last-digit tests: 112 ends in 2 but takes many.
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

QString countText(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + pluralForm(n, one, few, many);
}
