#pragma once

// Drivers (humans), vehicles (units) and event records (events): the one
// contract between the writers (imports, upgrade) and the readers (browser,
// calendar, reports) of the events table. Everything runs on the default
// database connection held by DbSettings.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

class QSqlDatabase;

// Event codes stored in events.event_type. No other code is written.
//
// Values that the download leaves "not set" are written into event_data as
// follows (every type): a time (TimeReal 0 or FF FF FF FF) as 0, an odometer
// (OdometerShort FF FF FF) as 16777215. So the vehicle use of a vehicle still
// in use at download time (type 102, an open Vehicles_Used slot) has lastUse 0
// and usually odoEnd 16777215; a later download that holds the same use
// closed replaces that row. Type 1 has withdrawal 0 for a card still inserted.
// Type 6 is stored at 00:00 UTC of the day its Activities block covers (the
// UTC date of the block's timeReal, vuActivityDay()), whatever time of that
// day the unit stamped on it; activity changes are that day plus their minute.
// Type 10 is stored at newTimeValue, or at oldTimeValue when the new time is
// not set; a calibration with neither time gives no row.
enum EventType : int
{
    CardInsertWithdraw = 1,   // data: slot insertion withdrawal manual odoIn odoOut
    ActivityRest = 2,         // data: crew inserted slot
    ActivityAvailability = 3, // data: crew inserted slot
    ActivityWork = 4,         // data: crew inserted slot
    ActivityDriving = 5,      // data: crew inserted slot
    VuDailyRecord = 6,        // data: odometerValueMidnight
    DetailedSpeed = 7,        // data: 60 raw bytes, km/h per second
    RecordedEvent = 8,        // data: begin end code
    RecordedFault = 9,        // data: begin end code
    Calibration = 10,         // data: authorisedSpeed purpose nextCalibrationDate
                              //   (calibrationPurpose; next 0 when not set; rows of
                              //   earlier versions have the speed alone)
    CardDailyRecord = 101,    // data: presenceCounter dayDistance
    VehicleUsed = 102,        // data: firstUse lastUse odoBegin odoEnd

    // Facts of second-generation cards and vehicle units (Regulation (EU)
    // 2016/799, Annex IC, Appendix 1; version 2: Regulation (EU) 2021/1228),
    // and specific conditions of both generations. A card and a vehicle unit
    // that record the same fact write the same row (same time, driver,
    // vehicle, type and data), so insertUniqueEvent stores it once.
    //
    // lat, lon: GeoCoordinates as recorded, signed, +-DDMM.M x 10 (north and
    // east positive), written with a leading "-" when negative; the unknown
    // values of the data dictionary are stored as they are. accuracy:
    // gnssAccuracy (0.1 m units as recorded). odometer: vehicleOdometerValue
    // (km), 16777215 when not set.
    //
    // human_id is the driver the fact belongs to and unit_id the vehicle. A
    // vehicle unit writes: GNSS places for the driver-slot card; border
    // crossings and load/unload operations for the driver-slot card and again
    // for the co-driver-slot card (as events and faults); work period places
    // for the card of the place record; specific conditions for the card
    // inserted at that time (driver slot first), else -1. A driver card
    // writes every such fact for its holder, with the vehicle of the card's
    // vehicle use whose period holds the fact's time (first and last use
    // included, an open use lasting on; the older use first), else -1; only
    // cards write types 14 and 15. A second-generation card also gives the
    // rows of types 2 to 9, 16, 101 and 102 as a first-generation card does,
    // from its second-generation data where that has the fact. An activity
    // change or specific condition of a card on a day older than the
    // download's vehicle records gets the vehicle of the driver's stored
    // vehicle use (type 102) of that time; an activity change of a driver
    // stored with a vehicle and without one is one row, the one with the
    // vehicle, whichever download (card or vehicle unit) came first.
    GnssPlace = 11,         // time: timeStamp of the GNSS accumulated driving record
                            // data: lat lon accuracy odometer
    BorderCrossing = 12,    // time: timeStamp of the crossing's GNSS place
                            // data: countryLeft countryEntered lat lon accuracy odometer
    LoadUnload = 13,        // time: timeStamp of the operation
                            // data: operationType lat lon accuracy odometer
                            //   (OperationType: 1 load, 2 unload, 3 simultaneous)
    LoadTypeEntry = 14,     // time: timeStamp of the entry; data: loadTypeEntered
                            //   (0 not defined, 1 goods, 2 passengers)
    VehicleUnitUsed = 15,   // time: timeStamp of the card vehicle unit record
                            // data: manufacturerCode deviceID vuSoftwareVersion
                            //   (the 4 software version bytes as one big-endian number)
    SpecificCondition = 16, // time: entryTime; data: specificConditionType
                            //   (1 out of scope begin, 2 out of scope end,
                            //    3 ferry/train crossing begin, 4 ferry/train crossing end)
    WorkPeriodPlace = 17,   // time: entryTime of a GNSS place record (Gen2 only)
                            // data: entryTypeDailyWorkPeriod country region odometer lat lon accuracy
};

// The in-memory event row passed to insertUniqueEvent. An importer fills one,
// inserts it, and may change a field and insert it again.
struct EventRecord
{
    qint32 event_id = -1; // output of insertUniqueEvent
    qint32 unit_id = -1;
    qint32 human_id = -1;
    qint32 event_time = 0; // seconds since 1970-01-01 00:00:00 UTC
    qint32 event_type = 0;
    QString event_caption;
    QByteArray event_data;
};

// Trims both texts; an empty card number gives -1. A known card number (compared
// without case, cardNumberKey) gives its human_id (the name is neither compared nor changed). An unknown one with
// an empty name gives -1 (pure lookup); otherwise a new driver is created.
int findOrCreateHuman(const QString &cardnumber, const QString &fullname);
// Trims the registration number; empty gives -1; otherwise the unit_id of the
// vehicle whose registration has the same normal form (registrationKey: "AB
// 1234" is "AB1234"), or of a new one stored with the text as given.
int findOrCreateUnit(const QString &name);
// Stores the record unless an event with the same event_time, human_id,
// unit_id, event_type and byte-identical event_data exists; sets event_id to
// the found or the new key. event_caption takes no part in the comparison.
void insertUniqueEvent(EventRecord &record);

// fullname + " (" + cardnumber + ")", or empty for -1 or an unknown driver.
QString humanDisplayName(int human_id);
// The registration number, or empty for -1 or an unknown vehicle.
QString unitName(int unit_id);
// Generations of EventFaultType: first, second version 1, second version 2.
enum EventFaultGeneration : int
{
    EventFaultGen1 = 1,
    EventFaultGen2 = 2,
    EventFaultGen2V2 = 3,
};
// Caption of an EventFaultType code recorded by equipment of the given
// generation: "Недокументированная ошибка" for a code that generation does
// not define, "Код изготовителя 0x.." for the manufacturer-specific ones.
// A driver card holds what the units it was used in wrote: its codes are
// captioned under the newest generation.
QString eventFaultCaption(int code, int generation = EventFaultGen2V2);
// The caption of a stored event as it is shown: rows stored by an earlier
// version keep the wording of that version ("Управление без соответствующей
// карточки"); they are shown in the current one ("Вождение без
// соответствующей карты"). Other captions are returned unchanged.
QString shownEventCaption(const QString &stored);

// Holds the statements that run once per event or per looked-up card number,
// prepared once on the default connection and reused. While an EventWriter
// exists, the free functions findOrCreateHuman, findOrCreateUnit and
// insertUniqueEvent use the most recently created live writer, so an importer
// only has to keep one alive for the duration of an import:
//
//     EventWriter writer;              // prepares the statements
//     DbSettings::instance()->beginTransaction();
//     ... insertUniqueEvent(rec) ...   // or writer.insertUniqueEvent(rec)
//     DbSettings::instance()->commit();
//
// A writer must not outlive the connection it was created on: destroy it
// before DbSettings::close() or connect().
class EventWriter
{
public:
    EventWriter();
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    // A driver or vehicle that another writer created between the lookup and
    // the insert (the unique card number or name refuses the second row) is
    // found again. A new driver takes over the vehicle-unit events and faults
    // noted for its card (notePendingDriver).
    int findOrCreateHuman(const QString &cardnumber, const QString &fullname);
    // With create false a pure lookup: -1 for an unknown vehicle.
    int findOrCreateUnit(const QString &name, bool create = true);
    void insertUniqueEvent(EventRecord &record);
    // A vehicle-unit event or fault, as just stored, that names a driver card
    // not known yet: kept in pendingdrivers, so that the driver gets the
    // event when the card becomes known (a row without a driver is given
    // the driver; with a driver already, the new one gets a row of its own,
    // as the import does for driver and co-driver). Import order then does
    // not change the result.
    void notePendingDriver(const QString &cardnumber, const EventRecord &record);

    // The stored rows of a driver's facts of one type at one time, for the
    // import's rules that compare them; for humanId -1, those of the vehicle
    // unitId without a driver (the caller may compare the vehicle too).
    // False when the lookup failed.
    struct StoredEventRow
    {
        int eventId;
        int unitId;
        QByteArray eventData;
    };
    bool driverRowsAt(int humanId, qint32 time, int type, QList<StoredEventRow> *rows, int unitId = -1);
    // Deletes an event row, or gives it a vehicle; false when the statement
    // failed (see hasError()).
    bool deleteEvent(int eventId);
    bool setEventUnit(int eventId, int unitId);
    // To be called before events are changed or deleted by other statements
    // inside the writer's transaction (the two above do it themselves): the
    // writer stores what it holds back and looks every fact up again.
    void eventsChangedElsewhere();

    // On a server (not SQLite), a batched writer reads the stored facts of a
    // driver or vehicle one period at a time (one query each) and holds the
    // new rows back, to store them many rows per statement at flush(): a
    // round trip per fact would cost more than the rest of an import. The
    // keys it gives new rows meanwhile are its own, good for deleteEvent()
    // and setEventUnit() of this writer only. Other statements that read or
    // change events inside the transaction must come after flush() or
    // eventsChangedElsewhere(); a batched writer destroyed without flush()
    // stores nothing of what it held back (the caller rolls back). It also
    // keeps the drivers and vehicles it found or created, and does not read a
    // period later than the newest stored row of its driver or vehicle. A
    // batched writer serves one transaction, which holds the write lock
    // (DbSettings::beginTransaction).
    void setBatched(bool batched);
    // Stores the rows held back; false when that failed (see hasError()).
    bool flush();

    // Whether a statement run through this writer failed (a lookup as well
    // as an insert), and the driver's text of the first such failure. A
    // failed lookup never goes on to insert: the operation gives -1 instead.
    // Sticky until clearError().
    bool hasError() const;
    QString errorText() const;
    void clearError();

    // The writer the free functions currently use, or nullptr.
    static EventWriter *current();

private:
    int findOrCreateHumanStored(const QString &card, const QString &cardKey, const QString &name);
    int findOrCreateUnitStored(const QString &trimmed, const QString &key, bool create);
    void linkPendingDriver(const QString &cardnumber, int human_id);
    void insertUniqueEventNative(EventRecord &record, const QByteArray &data);
    bool lookUpNative(EventRecord &record, const QByteArray &data);
    bool newestStored(bool human, int id, qint64 *newest);

    struct Statements;
    std::unique_ptr<Statements> d;
    EventWriter *m_previous = nullptr;
};

// ---- event_data texts and captions ----------------------------------------

// Decimal numbers separated by single blanks, no trailing blank.
QByteArray eventDataText(std::initializer_list<qint64> fields);
// Splits an event_data text at single blanks into base-10 integers; a field
// that is not a number reads as 0.
QList<qint64> parseEventData(const QByteArray &data);

// Event type of an activity value (0 rest, 1 availability, 2 work, 3
// driving): activity + 2.
int activityEventType(int activity);
// "Отдых", "Готовность", "Работа" or "Вождение" followed by " (1)" for slot 0
// or " (2)" for slot 1; empty for types other than 2 to 5.
QString activityCaption(int eventType, int slot);

enum class CardSlotCaption
{
    Insertion,
    Withdrawal,
    InsertionWithdrawal
};
// "Вставка карты %1", "Извлечение карты %1" or "Вставка/Извлечение карты %1"
// with %1 = slot + 1.
QString cardInsertWithdrawCaption(CardSlotCaption kind, int slot);

// Fixed captions of the other event types ("Суточная активность автомобиля",
// "Скоростной режим", "Калибровка", "Суточная активность карты",
// "Использование автомобиля"); empty for types 1 to 5, 8 and 9, whose
// captions depend on the data.
QString fixedEventCaption(int eventType);
// Captions of the types 11 to 17 from their event_data fields: "Место (ГНСС)",
// "Пересечение границы", "Погрузка" / "Разгрузка" / "Погрузка/разгрузка",
// "Тип груза", "Бортовое устройство", "Особые условия: ..." and
// "Место начала смены" / "Место окончания смены"; empty for other types.
QString factEventCaption(int eventType, const QList<qint64> &fields);

// ---- schema ------------------------------------------------------------------

enum class SchemaEngine
{
    SQLite,
    MySql,
    SqlServer,
    PostgreSql
};
// The schema script of an engine (tables and indexes), as kept in src/store/sql.
QString schemaScript(SchemaEngine engine);
// Splits a script into statements at ";" line ends, dropping "--" comments.
QStringList splitSqlScript(const QString &script);
// Runs every statement of the engine's script on `db`; stops at the first
// failure and returns false with the driver text in *error.
bool createSchema(QSqlDatabase &db, SchemaEngine engine, QString *error = nullptr);
