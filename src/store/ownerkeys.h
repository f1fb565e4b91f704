#pragma once

// The forms in which registrations and card numbers are compared when a
// vehicle or a driver is looked up (units.namekey, humans.cardkey). The
// stored name and card number stay as recorded.

#include <QString>

// A registration number without spaces, hyphens and dashes, in capitals,
// with the Cyrillic letters that registrations share with Latin ones (А В Е
// І К М Н О Р С Т У Х) written as those Latin letters: "АВ 12-34", "AB1234"
// and "ab 1234" are one vehicle. Empty for a blank number.
QString registrationKey(const QString &registration);

// A card number trimmed and in capitals: card numbers compare without case.
QString cardNumberKey(const QString &cardNumber);

// The keys of the locks an import takes before it reads (see
// DbSettings::beginImportTransaction): a driver's by the compared card
// number, a vehicle's by the compared registration, a stored file's by its
// hash. Empty for a blank number.
QString driverLockKey(const QString &cardNumber);
// Whether a key is a driver's lock (driverLockKey), which imports take shared
// or alone.
bool isDriverLockKey(const QString &key);
QString vehicleLockKey(const QString &registration);
QString fileLockKey(const QString &hash);
// The lock of a driver's facts of one day (UTC, days since 1970-01-01), which
// vehicle-unit downloads take beside the driver's own lock taken shared.
QString driverDayLockKey(const QString &cardNumber, qint64 day);
// The day of a time (seconds since 1970-01-01 00:00:00 UTC) for that lock.
qint64 lockDay(qint64 time);
