#pragma once

// Common value types of first-generation tachograph data (Council Regulation
// (EEC) No 3821/85 Annex 1B, Appendix 1). Field names are the data-element
// names of the data dictionary. Integer fields are unsigned; date-times are
// UTC (Qt::UTC) QDateTime values.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

// A TimeReal as read: the UTC date-time and the zero flag (stored number 0 or
// 0xFFFFFFFF). Decoded records keep only the date-time.
struct TimeReal
{
    QDateTime dateTime;
    bool zero = true;
};

// CardNumber (16 bytes). The whole text is kept; the data dictionary's
// other five forms are cut from it by position, so that all six are there for
// every card number while a decoded one holds a single text (a download names
// the same few cards in thousands of records).
struct CardNumber
{
    QString cardNumber;                                                  // the whole 16-character text
    QString driverIdentification() const { return cardNumber.left(14); } // first 14 characters
    QString ownerIdentification() const { return cardNumber.left(13); }  // first 13 characters
    QChar cardConsecutiveIndex() const { return character(13); }         // 14th character
    QChar cardReplacementIndex() const { return character(14); }         // 15th character
    QChar cardRenewalIndex() const { return character(15); }             // 16th character

private:
    QChar character(qsizetype i) const { return i < cardNumber.size() ? cardNumber.at(i) : QChar(); }
};

// FullCardNumber (18 bytes).
struct FullCardNumber
{
    quint8 cardType = 0;
    quint8 cardIssuingMemberState = 0; // nation code
    CardNumber cardNumber;
};

// VehicleRegistrationIdentification (15 bytes).
struct VehicleRegistrationIdentification
{
    quint8 vehicleRegistrationNation = 0; // nation code
    QString vehicleRegistrationNumber;    // code-page text, 13 characters
};

// ExtendedSerialNumber (8 bytes).
struct ExtendedSerialNumber
{
    quint32 serialNumber = 0;
    quint8 month = 0; // BCD decoded
    quint16 year = 0; // 2000 + BCD decoded
    quint8 type = 0;
    quint8 manufacturerCode = 0;
};

// HolderName / CardHolderName (72 bytes).
struct CardHolderName
{
    QString holderSurname;    // code-page text, 35 characters
    QString holderFirstNames; // code-page text, 35 characters
};

// A certificate (194 bytes), kept undecoded and never checked.
struct Certificate
{
    QByteArray signature;                       // 128 bytes
    QByteArray publicKeyRemainder;              // 58 bytes
    QByteArray certificationAuthorityReference; // 8 bytes
};

// ActivityChangeInfo (2 bytes).
struct ActivityChangeInfo
{
    quint8 Slot = 0;       // 0 driver, 1 co-driver
    quint8 Crew = 0;       // 0 single, 1 crew
    bool Inserted = false; // a card is inserted in that slot
    quint8 Activity = 0;   // 0 break/rest, 1 availability, 2 work, 3 driving
    QTime Time;            // time of day of the change
};

// PlaceRecord (10 bytes).
struct PlaceRecord
{
    QDateTime entryTime;
    quint8 entryTypeDailyWorkPeriod = 0;
    quint8 dailyWorkPeriodCountry = 0; // nation code
    quint8 dailyWorkPeriodRegion = 0;
    quint32 vehicleOdometerValue = 0; // km
};

// SpecificConditionRecord (5 bytes).
struct SpecificConditionRecord
{
    QDateTime entryTime;
    quint8 SpecificConditionType = 0;
};

// A list that is also a decoded section: it carries the section's absent flag.
template <typename T> class SectionList : public QList<T>
{
public:
    bool absent = true;
};
