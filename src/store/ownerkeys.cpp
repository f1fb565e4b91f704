/*
 * Folds registrations and card numbers into comparable keys and puts a kind prefix before them, or
 * before a file hash, so that equal text of different kinds never yields the same lock name.
 */
#include "ownerkeys.h"

QString registrationKey(const QString &registration)
{
    // Cyrillic capitals and the Latin capitals they look like.
    static const char16_t cyrillic[] = u"АВЕІКМНОРСТУХ";
    // Matched by position with the array above, so both need the same length and order.
    static const char latin[] = "ABEIKMHOPCTYX";
    QString key;
    key.reserve(registration.size());
    // Capitals are made first, as the table holds no small letters.
    for (const QChar c : registration.toUpper()) {
        if (c.isSpace() || c == QLatin1Char('-') || (c.unicode() >= 0x2010 && c.unicode() <= 0x2015) ||
            c.unicode() == 0x2212)
            continue;
        QChar folded = c;
        for (int i = 0; cyrillic[i]; ++i) {
            if (c.unicode() == cyrillic[i]) {
                folded = QLatin1Char(latin[i]);
                break;
            }
        }
        key.append(folded);
    }
    return key;
}

QString cardNumberKey(const QString &cardNumber)
{
    return cardNumber.trimmed().toUpper();
}

QString driverLockKey(const QString &cardNumber)
{
    const QString key = cardNumberKey(cardNumber);
    return key.isEmpty() ? QString() : QStringLiteral("driver ") + key;
}

QString vehicleLockKey(const QString &registration)
{
    const QString trimmed = registration.trimmed();
    return trimmed.isEmpty() ? QString() : QStringLiteral("vehicle ") + registrationKey(trimmed);
}

QString fileLockKey(const QString &hash)
{
    return hash.isEmpty() ? QString() : QStringLiteral("file ") + hash;
}

QString driverDayLockKey(const QString &cardNumber, qint64 day)
{
    const QString key = cardNumberKey(cardNumber);
    return key.isEmpty() ? QString() : QStringLiteral("driverday %1 ").arg(day) + key;
}

qint64 lockDay(qint64 time)
{
    // Rounds down, where plain division would put -1 into day 0: (1 + 86399) / 86400 is 1, so the
    // day is -1.
    return time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
}

bool isDriverLockKey(const QString &key)
{
    // The trailing space keeps "driverday " keys out.
    return key.startsWith(QLatin1String("driver "));
}
