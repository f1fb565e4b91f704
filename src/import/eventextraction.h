#pragma once

// Turning one decoded download into drivers, vehicles and event rows.
//
// Both extractors work on the default database connection (DbSettings) and
// expect the raw download to be stored already as the uploadedfiles row
// `file_id`. Everything runs in one transaction, which takes the database's
// write lock before the first lookup (DbSettings::beginTransaction): the
// driver (card) or the vehicle (vehicle unit) is found or created, the row is
// classified (unittype, unitname) and every fact is stored through
// insertUniqueEvent, so facts already known from an overlapping download are
// not stored twice. When the driver or vehicle cannot be determined (blank
// card number, unknown card with a blank holder name, blank registration
// number) the stored row is deleted instead and nothing else is written.
//
// Every statement is checked. On the first failure the transaction is rolled
// back: nothing of the extraction stays (the row stays unclassified, unittype
// 0, for the start-up upgrade to try again), and the result carries a message
// for the user with the database's own reason.
//
// With ExtractTransaction::Caller the extraction runs inside a transaction the
// caller has begun (the file import stores the row in the same one): it
// neither begins, commits nor rolls back; after a failure the caller must roll
// back.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DownloadDecoder;
struct EventRecord;
struct VuCalibrationRecord;

enum class ExtractTransaction
{
    Own,    // begin, commit or roll back the extraction's own transaction
    Caller, // run inside the caller's transaction
};

enum class ExtractStatus
{
    Stored,      // row classified, every fact stored
    FileDeleted, // driver or vehicle could not be determined: row deleted
    Failed,      // a statement failed; everything of the extraction rolled back
};

struct ExtractResult
{
    ExtractStatus status = ExtractStatus::Failed;
    // The driver (human_id) of a card download or the vehicle (unit_id) of a
    // vehicle-unit download; -1 when not determined.
    int ownerId = -1;
    // For Failed: "Не удалось сохранить данные файла в базе данных: " and the
    // driver's error text.
    QString message;

    bool ok() const { return status == ExtractStatus::Stored; }
};

// The prefix of the message of a failed extraction or file insert.
QString databaseFailureText(const QString &driverText);

// The locks a download's extraction writes under when imports run side by
// side (DbSettings::beginImportTransaction, ownerkeys.h). A card download:
// its holder's driver lock, alone. A vehicle-unit download: its vehicle's
// lock, and for every card it names (its facts are those drivers' rows) the
// driver's lock, shared with other unit downloads when the driver is stored
// (then with the lock of each day of the driver's facts in the download,
// driverDayLockKey), alone when not (a driver imported meanwhile takes the
// facts noted for the card, of any day). The extraction checks every fact
// against them: a lock missed here ends the attempt, and the import runs the
// file again with it.
struct DownloadLocks
{
    QStringList keys;  // taken alone: the unit's vehicle, the days of its drivers' facts
    QStringList cards; // the card holder, or every card a unit download names
};
DownloadLocks downloadLocks(const DownloadDecoder &decoder, int kinds);
// The vehicles a card download names (its vehicle uses, events and faults).
// One not stored yet is created by the extraction, which only one import at
// a time may do: the import takes its lock as well (vehicleLockKey), and
// the extraction looks a vehicle up without creating it when it lacks that
// lock (a vehicle stored meanwhile is found; one still missing ends the
// attempt as a missed lock).
QStringList downloadVehicleNames(const DownloadDecoder &decoder, int kinds);

// Driver card download. Sets unitId of every CardVehicleRecord of
// decoder.vehiclesUsed to the vehicle found or created for it. A card with a
// second-generation application goes to extractGen2CardEvents
// (gen2cardextraction.h).
ExtractResult extractCardEvents(DownloadDecoder &decoder, int file_id,
                                ExtractTransaction transaction = ExtractTransaction::Own);

// Whether a vehicle unit's end-of-day odometer (odometerValueMidnight, type
// 6) of a day is the day's row, beside the differing values stored for the
// same vehicle and day (otherValues): one row per vehicle and day, the one
// of a download that holds the whole day (made after the day ended:
// wholeDay; storedWholeDay when a stored download of the unit does), else,
// of downloads made during the day, the later one's (the greater reading).
// The row replaces the others when it stands; so the import order does not
// change the result.
bool dailyOdometerStands(qint64 value, bool wholeDay, bool storedWholeDay, const QList<qint64> &otherValues);

// The event_data of a calibration (type 10): authorisedSpeed,
// calibrationPurpose and nextCalibrationDate (0 when not set).
QByteArray calibrationEventData(const VuCalibrationRecord &calibration);

// Vehicle-unit download. Sets humanId of every VuCardIWRecord of
// decoder.activities to the driver found or created for it.
ExtractResult extractVuEvents(DownloadDecoder &decoder, int file_id,
                              ExtractTransaction transaction = ExtractTransaction::Own);

// Facts beyond those of a first-generation vehicle unit, written by a caller
// of extractVuEvents inside the extraction's transaction.
class FactSink
{
public:
    virtual ~FactSink() = default;
    // The driver of a card number (a lookup: no driver is created), or -1.
    virtual int driver(const QString &cardNumber) = 0;
    // Stores the record through insertUniqueEvent (unit_id is the vehicle's).
    virtual void insert(EventRecord &record) = 0;
    virtual bool failed() const = 0;
};

// A vehicle-unit download whose first-generation sections are given in
// `decoder`; moreFacts runs after them in the same transaction.
// eventFaultGeneration: the EventFaultGeneration (eventstore.h) of the unit that recorded
// the events and faults (their captions).
ExtractResult extractVuEvents(DownloadDecoder &decoder, int file_id,
                              const std::function<void(FactSink &sink, int unitId)> &moreFacts,
                              ExtractTransaction transaction = ExtractTransaction::Own, int eventFaultGeneration = 1);

// Facts beyond those of a first-generation card, written by a caller of
// extractCardEvents inside the extraction's transaction.
class CardFactSink
{
public:
    virtual ~CardFactSink() = default;
    // The vehicle of a registration number, found or created; -1 for a blank one.
    virtual int unit(const QString &registration) = 0;
    // Stores the record through insertUniqueEvent (human_id is the card holder's).
    virtual void insert(EventRecord &record) = 0;
    virtual bool failed() const = 0;
};

// A card download whose first-generation sections are given in `decoder`;
// moreFacts runs after them in the same transaction, when the unitId of every
// vehicle record is set.
ExtractResult extractCardEvents(DownloadDecoder &decoder, int file_id,
                                const std::function<void(CardFactSink &sink, int humanId)> &moreFacts,
                                ExtractTransaction transaction = ExtractTransaction::Own);
