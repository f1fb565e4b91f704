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
QString vehicleLockKey(const QString &registration);
QString fileLockKey(const QString &hash);
