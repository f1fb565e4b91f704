#include "eventextraction.h"

#include "dbsettings.h"
#include "downloaddecoder.h"
#include "eventstore.h"
#include "gen2cardextraction.h"
#include "gen2vuextraction.h"
#include "importtime.h"
#include "ownerkeys.h"
#include "specificconditions.h"
#include "tachovalues.h"
#include "timeline.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

bool dailyOdometerStands(qint64 value, bool wholeDay, bool storedWholeDay, const QList<qint64> &otherValues)
{
    if (otherValues.isEmpty() || wholeDay)
        return true;
    if (storedWholeDay)
        return false;
    // Parts of the day only: the later download's reading, the greater one.
    return value > *std::max_element(otherValues.cbegin(), otherValues.cend());
}

namespace {

// One extraction: the prepared statements, the first failure and the
// transaction.
class Extraction
{
public:
    Extraction(int fileId, ExtractTransaction transaction)
        : m_fileId(fileId), m_ownTransaction(transaction == ExtractTransaction::Own)
    {
        // On a server the facts are looked up a period at a time and stored
        // many per statement, before the commit (finish()).
        m_writer.setBatched(true);
    }

    bool failed() const { return !m_error.isEmpty(); }

    void fail(const QString &driverText)
    {
        if (m_error.isEmpty())
            m_error = driverText.trimmed().isEmpty() ? QStringLiteral("неизвестная ошибка") : driverText.trimmed();
    }

    // A lookup or creation result: -1 is a valid "none" only where allowed;
    // 0 and other negative values are what a failed statement leaves.
    int checkedId(int id, bool noneAllowed)
    {
        if (failed())
            return -1;
        if (id > 0 || (id == -1 && noneAllowed))
            return id;
        fail(id == -1 ? QStringLiteral("запись не найдена и не создана")
                      : QStringLiteral("не получен ключ новой записи"));
        return -1;
    }

    // A failed statement of the writer ends the extraction with its text.
    bool writerFailed()
    {
        if (!m_writer.hasError())
            return false;
        fail(m_writer.errorText());
        return true;
    }

    int human(const QString &cardNumber, const QString &fullName)
    {
        if (failed())
            return -1;
        // -1 is a valid answer for a blank card number and for an unknown
        // card without a name (a pure lookup); with both given the driver is
        // found or created.
        const bool noneAllowed = cardNumber.trimmed().isEmpty() || fullName.trimmed().isEmpty();
        // A driver created here takes the facts noted for the card: only
        // under the driver's lock alone; under the shared one the driver is
        // looked up (stored before the transaction), its facts checked by day.
        const QString key = driverLockKey(cardNumber);
        const bool alone = DbSettings::instance()->holdsLock(key);
        const int id = m_writer.findOrCreateHuman(cardNumber, alone ? fullName : QString());
        if (writerFailed())
            return -1;
        if (id == -1 && !alone && !noneAllowed) {
            missedLock(key);
            return -1;
        }
        if (id > 0)
            m_humanCards.insert(id, alone ? QString() : cardNumber);
        return checkedId(id, noneAllowed);
    }

    int unit(const QString &name)
    {
        if (failed())
            return -1;
        // -1 is allowed only for a blank number.
        const bool noneAllowed = name.trimmed().isEmpty();
        // Created only under its lock (downloadVehicleNames).
        const QString key = vehicleLockKey(name);
        const bool locked = DbSettings::instance()->holdsLock(key);
        const int id = m_writer.findOrCreateUnit(name, locked);
        if (writerFailed())
            return -1;
        if (id == -1 && !noneAllowed) {
            missedLock(key);
            return -1;
        }
        if (id > 0)
            m_unitKeys.insert(id, locked ? QString() : key);
        return checkedId(id, noneAllowed);
    }

    // Whether the transaction holds the lock of a fact's owner (its driver;
    // without one, its vehicle), so that no other import reads or writes the
    // owner's rows until the commit. A lock that downloadLocks() missed
    // ends the attempt: the import runs the file again with it.
    bool ownerLocked(const EventRecord &record)
    {
        if (failed())
            return false;
        const bool human = record.human_id != -1;
        DbSettings *db = DbSettings::instance();
        if (!db->locksKeysOnly() || (!human && record.unit_id == -1))
            return true;
        const QHash<int, QString> &keys = human ? m_humanCards : m_unitKeys;
        const auto it = keys.constFind(human ? record.human_id : record.unit_id);
        if (it != keys.constEnd() && it->isEmpty())
            return true;
        if (it == keys.constEnd()) {
            // An owner that came from elsewhere than a lookup of this extraction.
            fail(QStringLiteral("не найдена блокировка водителя или автомобиля записи"));
            return false;
        }
        if (!human) {
            missedLock(*it);
            return false;
        }
        // A driver under the shared lock: the lock of the fact's day.
        const qint64 day = lockDay(record.event_time);
        const QPair<int, qint64> dayOf{record.human_id, day};
        if (m_lockedDays.contains(dayOf))
            return true;
        const QString dayKey = driverDayLockKey(*it, day);
        if (!db->holdsLock(dayKey)) {
            missedLock(dayKey);
            return false;
        }
        m_lockedDays.insert(dayOf);
        return true;
    }

    void missedLock(const QString &key)
    {
        DbSettings::instance()->noteMissedLock(key);
        fail(QStringLiteral("данные водителя или автомобиля заняты другой загрузкой"));
    }

    void insert(EventRecord &record)
    {
        if (!ownerLocked(record))
            return;
        record.event_id = -1;
        m_writer.insertUniqueEvent(record);
        if (writerFailed())
            return;
        if (record.event_id <= 0)
            fail(QStringLiteral("не получен ключ новой записи"));
    }

    // A vehicle use. The open slot of a vehicle in use at download time and
    // the same slot closed in a later download are one use: the closed row
    // replaces the open one, and an open row is not added beside a closed one.
    // A fact whose end a download may not hold yet: a vehicle use (type 102,
    // an open slot) or an event or fault still going on (types 8 and 9, the
    // same code). Field 1 is its end, 0 while open. A closed row replaces the
    // open rows of the same fact; an open one is not stored beside a closed
    // one, whichever download comes first.
    void insertClosable(EventRecord &record, bool open)
    {
        if (!ownerLocked(record))
            return;
        // The driver's facts of that type starting at that time.
        if (!m_writer.driverRowsAt(record.human_id, record.event_time, record.event_type, &m_driverRows,
                                   record.unit_id)) {
            writerFailed();
            return;
        }
        const QList<qint64> own = parseEventData(record.event_data);
        const bool sameCode = record.event_type == RecordedEvent || record.event_type == RecordedFault;
        QList<int> openRows;
        bool closedStored = false;
        for (const EventWriter::StoredEventRow &row : std::as_const(m_driverRows)) {
            if (row.unitId != record.unit_id)
                continue;
            const QList<qint64> fields = parseEventData(row.eventData);
            if (sameCode && (fields.size() < 3 || own.size() < 3 || fields.at(2) != own.at(2)))
                continue;
            const bool rowOpen = fields.size() >= 2 && fields.at(1) == 0;
            if (rowOpen)
                openRows.append(row.eventId);
            else
                closedStored = true;
        }
        if (open && closedStored)
            return;
        if (!open) {
            for (const int id : std::as_const(openRows)) {
                if (!m_writer.deleteEvent(id)) {
                    writerFailed();
                    return;
                }
            }
        }
        insert(record);
    }

    // A vehicle's end-of-day odometer (type 6): one row per vehicle and day
    // (dailyOdometerStands).
    void insertVuDailyRecord(EventRecord &record, bool wholeDay, bool storedWholeDay)
    {
        if (!ownerLocked(record))
            return;
        if (!m_writer.driverRowsAt(record.human_id, record.event_time, record.event_type, &m_driverRows,
                                   record.unit_id)) {
            writerFailed();
            return;
        }
        QList<int> others;
        QList<qint64> otherValues;
        for (const EventWriter::StoredEventRow &row : std::as_const(m_driverRows)) {
            if (row.unitId != record.unit_id || row.eventData == record.event_data)
                continue;
            others.append(row.eventId);
            otherValues.append(parseEventData(row.eventData).value(0));
        }
        if (!dailyOdometerStands(parseEventData(record.event_data).value(0), wholeDay, storedWholeDay, otherValues))
            return;
        for (const int id : std::as_const(others)) {
            if (!m_writer.deleteEvent(id)) {
                writerFailed();
                return;
            }
        }
        insert(record);
    }

    // The newest download time recorded by the other stored downloads of a
    // vehicle unit (its registration as classified); 0 when none records one.
    qint64 otherDownloadsUntil(const QString &unitName)
    {
        if (failed())
            return 0;
        QSqlQuery q;
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT MAX(downloadtime) FROM uploadedfiles WHERE unittype = 2 AND unitname = "
                                      ":unitname AND file_id <> :file_id"))) {
            // A table of an earlier version, before the upgrade added the column: none known.
            return 0;
        }
        q.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(unitName));
        q.bindValue(QStringLiteral(":file_id"), m_fileId);
        if (!q.exec() || !q.next() || q.value(0).isNull())
            return 0;
        return q.value(0).toLongLong();
    }

    void notePendingDriver(const QString &cardNumber, const EventRecord &record)
    {
        if (failed())
            return;
        const QString key = driverLockKey(cardNumber);
        if (!DbSettings::instance()->holdsLock(key)) {
            missedLock(key);
            return;
        }
        m_writer.notePendingDriver(cardNumber, record);
        writerFailed();
    }

    // An activity change of the card holder. The same change stored with its
    // vehicle and without one (from a download whose vehicle records no longer
    // reach back to that day) is one fact: the row with the vehicle stands, a
    // row without it is not added beside it and is given the vehicle when a
    // download knows it.
    void insertCardActivity(EventRecord &record)
    {
        if (!ownerLocked(record))
            return;
        if (!m_writer.driverRowsAt(record.human_id, record.event_time, record.event_type, &m_driverRows,
                                   record.unit_id)) {
            writerFailed();
            return;
        }
        int same = -1, withVehicle = -1, withoutVehicle = -1;
        for (const EventWriter::StoredEventRow &row : std::as_const(m_driverRows)) {
            if (row.eventData != record.event_data)
                continue;
            if (row.unitId == record.unit_id)
                same = row.eventId;
            else if (row.unitId == -1)
                withoutVehicle = row.eventId;
            else
                withVehicle = row.eventId;
        }
        if (same == -1 && record.unit_id == -1 && withVehicle != -1)
            same = withVehicle;
        if (same != -1) {
            record.event_id = same;
            return;
        }
        if (record.unit_id != -1 && withoutVehicle != -1) {
            if (!m_writer.setEventUnit(withoutVehicle, record.unit_id)) {
                writerFailed();
                return;
            }
            record.event_id = withoutVehicle;
            return;
        }
        insert(record);
    }

    // The vehicle of a stored vehicle use (type 102) of the driver whose
    // period holds t: by the timeline's rule (timeline::vehicleAt), or with
    // both bounds when `bounds`; the
    // older use first; -1 when none. For a fact of an older day whose use the
    // download itself no longer holds.
    int storedVehicleAt(int humanId, qint64 t, bool bounds)
    {
        if (failed())
            return -1;
        if (m_storedUsesOf != humanId) {
            m_storedUsesOf = humanId;
            m_storedUses.clear();
            m_longestStoredUse = 0;
            // The uses this download stored already are read too.
            if (!m_writer.flush()) {
                writerFailed();
                return -1;
            }
            QSqlQuery q;
            q.setForwardOnly(true);
            if (!q.prepare(QStringLiteral("SELECT unit_id, event_data, event_id FROM events WHERE human_id = "
                                          ":human_id AND event_type = :event_type"))) {
                fail(q.lastError().text());
                return -1;
            }
            q.bindValue(QStringLiteral(":human_id"), humanId);
            q.bindValue(QStringLiteral(":event_type"), int(VehicleUsed));
            if (!q.exec()) {
                fail(q.lastError().text());
                return -1;
            }
            while (q.next()) {
                const QList<qint64> f = parseEventData(q.value(1).toByteArray());
                // An open use (last use 0) is left out: its end is not known.
                if (f.size() < 2 || f.at(1) <= f.at(0))
                    continue;
                m_storedUses.append({f.at(0), f.at(1), q.value(0).toInt(), q.value(2).toLongLong()});
                m_longestStoredUse = std::max(m_longestStoredUse, f.at(1) - f.at(0));
            }
            // Uses that begin at the same time: the older record (stored
            // first) counts, whatever order the database gives the rows in.
            std::sort(m_storedUses.begin(), m_storedUses.end(), [](const StoredUse &a, const StoredUse &b) {
                return a.first < b.first || (a.first == b.first && a.eventId < b.eventId);
            });
        }
        // The uses that begin before t (or in its minute), newest first, down
        // to the longest use before it; the oldest of those holding t counts.
        auto it = std::upper_bound(m_storedUses.cbegin(), m_storedUses.cend(), t + 59,
                                   [](qint64 time, const StoredUse &u) { return time < u.first; });
        int found = -1;
        while (it != m_storedUses.cbegin()) {
            --it;
            if (it->first < t - m_longestStoredUse)
                break;
            const bool holds = bounds ? (it->first <= t && t <= it->last)
                                      : timeline::vehicleAt({{it->first, it->last, it->unitId}}, t) != -1;
            if (holds)
                found = it->unitId;
        }
        return found;
    }

    bool deleteFile()
    {
        QSqlQuery q;
        if (!q.prepare(QStringLiteral("DELETE FROM uploadedfiles WHERE file_id = :file_id"))) {
            fail(q.lastError().text());
            return false;
        }
        q.bindValue(QStringLiteral(":file_id"), m_fileId);
        if (!q.exec()) {
            fail(q.lastError().text());
            return false;
        }
        return true;
    }

    // Opens the extraction's transaction (taking the write lock before the
    // first lookup), unless the caller runs it inside its own.
    bool begin()
    {
        if (!m_ownTransaction)
            return true;
        DbSettings *db = DbSettings::instance();
        if (!db->beginTransaction()) {
            fail(db->lastErrorText());
            return false;
        }
        m_inTransaction = true;
        return true;
    }

    // The stored name or card number of the owner found (`sql` selects it by
    // :id); `given` when it cannot be read.
    QString storedName(const QString &sql, int id, const QString &given)
    {
        if (failed())
            return given;
        QSqlQuery q;
        if (!q.prepare(sql)) {
            fail(q.lastError().text());
            return given;
        }
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec()) {
            fail(q.lastError().text());
            return given;
        }
        return q.next() ? q.value(0).toString() : given;
    }

    void classify(const QString &statement, const QString &name)
    {
        if (failed())
            return;
        QSqlQuery q;
        if (!q.prepare(statement)) {
            fail(q.lastError().text());
            return;
        }
        q.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(name));
        q.bindValue(QStringLiteral(":file_id"), m_fileId);
        if (!q.exec())
            fail(q.lastError().text());
    }

    // Commits, or rolls back after a failure.
    ExtractResult finish(int ownerId)
    {
        ExtractResult result;
        result.ownerId = ownerId;
        DbSettings *db = DbSettings::instance();
        if (!failed() && !m_writer.flush())
            writerFailed();
        if (m_inTransaction) {
            m_inTransaction = false;
            if (!failed() && !db->commit())
                fail(db->lastErrorText());
            if (failed())
                db->rollback();
        }
        if (failed()) {
            result.status = ExtractStatus::Failed;
            result.message = databaseFailureText(m_error);
        } else {
            result.status = ExtractStatus::Stored;
        }
        return result;
    }

    ExtractResult deleted()
    {
        deleteFile();
        ExtractResult result = finish(-1);
        if (result.ok())
            result.status = ExtractStatus::FileDeleted;
        return result;
    }

    ExtractResult failure() { return finish(-1); }

private:
    int m_fileId;
    bool m_ownTransaction;
    EventWriter m_writer;
    QList<EventWriter::StoredEventRow> m_driverRows; // of insertCardActivity, kept for its capacity
    struct StoredUse
    {
        qint64 first;
        qint64 last;
        int unitId;
        qint64 eventId;
    };
    QList<StoredUse> m_storedUses;
    int m_storedUsesOf = -2;
    qint64 m_longestStoredUse = 0;
    QString m_error;
    bool m_inTransaction = false;
    // The drivers and vehicles looked up (ownerLocked()): empty when the
    // transaction holds the owner's lock alone; else a driver's card number
    // (its lock held shared, its facts' days checked) or a vehicle's key.
    QHash<int, QString> m_humanCards;
    QHash<int, QString> m_unitKeys;
    QSet<QPair<int, qint64>> m_lockedDays;
};

QString fullName(const CardHolderName &name)
{
    return name.holderSurname.trimmed() + QLatin1Char(' ') + name.holderFirstNames.trimmed();
}

// Seconds of the day of an activity change.
qint64 minuteOffset(const QTime &time)
{
    if (!time.isValid())
        return 0;
    return qint64(time.msecsSinceStartOfDay() / 60000) * 60;
}

// order: the change's position among the changes of its minute in its
// record (a card's daily record, a vehicle unit's slot), so that several
// changes of one minute keep the order they were recorded in.
void fillActivity(EventRecord &record, const ActivityChangeInfo &change, qint64 time, int order)
{
    record.event_type = activityEventType(change.Activity);
    record.event_time = qint32(time);
    record.event_caption = activityCaption(record.event_type, change.Slot);
    record.event_data = eventDataText({change.Crew, change.Inserted ? 1 : 0, change.Slot, order});
}

// Counts the changes of each minute, per key, as they come in record order.
class MinuteOrder
{
public:
    int next(qint64 minute, int key)
    {
        if (minute != m_minute) {
            m_minute = minute;
            m_counts[0] = m_counts[1] = 0;
        }
        return m_counts[key == 1 ? 1 : 0]++;
    }

private:
    qint64 m_minute = std::numeric_limits<qint64>::min();
    int m_counts[2] = {0, 0};
};

// The end of the card's newest activity day (00:00 UTC of the day after it);
// 0 without activity days.
qint64 newestActivityDayEnd(const DownloadDecoder &decoder)
{
    qint64 newest = -1;
    for (const ActivityDailyRecord &day : decoder.driverActivityData.records) {
        if (day.activityRecordDate.isValid())
            newest = std::max(newest, vuActivityDayStart(day.activityRecordDate));
    }
    return newest < 0 ? 0 : newest + 86400;
}

// Whether the activity change at t (the start of its minute) of a slot
// belongs to the card inserted there at `inserted` and withdrawn at
// `withdrawn` (a withdrawal not after the insertion: still inserted).
// Insertion and withdrawal times carry seconds, the change only its minute:
// in the minute of the insertion the change is the card's when it records the
// card as inserted (the change the insertion itself caused), and so in the
// minute of the withdrawal; between those minutes every change is the card's.
bool changeOfInsertion(qint64 t, bool cardInserted, qint64 inserted, qint64 withdrawn)
{
    const qint64 insertedMinute = inserted - inserted % 60;
    if (t < insertedMinute)
        return false;
    if (t <= inserted && !cardInserted)
        return false;
    if (withdrawn < inserted) // still inserted
        return true;
    if (t >= withdrawn)
        return false;
    const qint64 withdrawnMinute = withdrawn - withdrawn % 60;
    return t < withdrawnMinute || cardInserted;
}

template <typename List> qsizetype countedSize(const List &list, qint64 count)
{
    return qsizetype(std::min<qint64>(list.size(), count));
}

} // namespace

QString databaseFailureText(const QString &driverText)
{
    return QStringLiteral("Не удалось сохранить данные файла в базе данных: ") + driverText;
}

QStringList downloadVehicleNames(const DownloadDecoder &decoder, int kinds)
{
    QStringList names;
    if (kinds & DownloadDecoder::DecodeVu)
        return names;
    QSet<QString> seen;
    auto add = [&names, &seen](const VehicleRegistrationIdentification &registration) {
        const QString name = registration.vehicleRegistrationNumber.trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const CardVehicleRecord &v : decoder.vehiclesUsed.records)
        add(v.vehicleRegistration);
    for (const Gen2CardVehicleRecord &v : decoder.gen2.vehiclesUsed.records)
        add(v.vehicleRegistration);
    for (const SectionList<CardEventRecord> *events : {&decoder.eventsData, &decoder.gen2.eventsData})
        for (const CardEventRecord &e : *events)
            add(e.eventVehicleRegistration);
    for (const SectionList<CardFaultRecord> *faults : {&decoder.faultsData, &decoder.gen2.faultsData})
        for (const CardFaultRecord &f : *faults)
            add(f.faultVehicleRegistration);
    return names;
}

DownloadLocks downloadLocks(const DownloadDecoder &decoder, int kinds)
{
    DownloadLocks locks;
    QSet<QString> seen;
    auto key = [&locks, &seen](const QString &k) {
        if (!k.isEmpty() && !seen.contains(k)) {
            seen.insert(k);
            locks.keys.append(k);
        }
    };
    QSet<QString> seenCards;
    auto card = [&](const QString &number) {
        const QString trimmed = number.trimmed();
        if (!trimmed.isEmpty() && !seenCards.contains(cardNumberKey(trimmed))) {
            seenCards.insert(cardNumberKey(trimmed));
            locks.cards.append(trimmed);
        }
    };
    if (!(kinds & DownloadDecoder::DecodeVu)) {
        card(decoder.cardIdentification.cardNumber.cardNumber);
        card(decoder.gen2.cardIdentification.cardNumber.cardNumber);
        return locks;
    }
    key(vehicleLockKey(decoder.overview.vehicleRegistrationIdentification.vehicleRegistrationNumber));
    key(vehicleLockKey(decoder.gen2Overview.vehicleRegistrationIdentification.vehicleRegistrationNumber));
    // A named card and the time of one of its driver's facts.
    auto fact = [&](const FullCardNumber &number, qint64 time) {
        card(number.cardNumber.cardNumber);
        key(driverDayLockKey(number.cardNumber.cardNumber, lockDay(time)));
    };
    auto gen2Fact = [&](const FullCardNumberAndGeneration &number, const QDateTime &time) {
        fact(number.fullCardNumber, importSeconds(time));
    };
    for (const VuActivities &day : decoder.activities) {
        const qint64 dayStart = vuActivityDayStart(day.timeReal);
        const QList<ConditionRow> conditions = vuSpecificConditions(day);
        for (const VuCardIWRecord &iw : day.vuCardIWData) {
            // Its insertion rows, its activity changes, the conditions while inserted.
            fact(iw.fullCardNumber, importSeconds(iw.cardInsertionTime));
            fact(iw.fullCardNumber, importSeconds(iw.cardWithdrawalTime));
            fact(iw.fullCardNumber, dayStart);
            for (const ConditionRow &c : conditions)
                fact(iw.fullCardNumber, c.time);
        }
    }
    for (const VuEventRecord &e : decoder.eventsFaults.vuEvents) {
        fact(e.cardNumberDriverSlotBegin, importSeconds(e.eventBeginTime));
        fact(e.cardNumberCodriverSlotBegin, importSeconds(e.eventBeginTime));
    }
    for (const VuFaultRecord &f : decoder.eventsFaults.vuFaults) {
        fact(f.cardNumberDriverSlotBegin, importSeconds(f.faultBeginTime));
        fact(f.cardNumberCodriverSlotBegin, importSeconds(f.faultBeginTime));
    }
    for (const Gen2VuActivities &day : decoder.gen2Activities) {
        const qint64 dayStart = vuActivityDayStart(day.dateOfDayDownloaded);
        for (const Gen2VuCardIWRecord &iw : day.vuCardIWData) {
            const FullCardNumber &number = iw.fullCardNumberAndGeneration.fullCardNumber;
            fact(number, importSeconds(iw.cardInsertionTime));
            fact(number, importSeconds(iw.cardWithdrawalTime));
            fact(number, dayStart);
            for (const SpecificConditionRecord &c : day.vuSpecificConditionData)
                fact(number, importSeconds(c.entryTime));
        }
        for (const Gen2VuPlaceDailyWorkPeriodRecord &p : day.vuPlaceDailyWorkPeriodData)
            gen2Fact(p.fullCardNumberAndGeneration, p.placeRecord.entryTime);
        for (const Gen2VuGNSSADRecord &g : day.vuGNSSADData)
            gen2Fact(g.cardNumberAndGenDriverSlot, g.timeStamp);
        for (const Gen2VuBorderCrossingRecord &b : day.vuBorderCrossingData) {
            gen2Fact(b.cardNumberAndGenDriverSlot, b.gnssPlaceAuthRecord.timeStamp);
            gen2Fact(b.cardNumberAndGenCodriverSlot, b.gnssPlaceAuthRecord.timeStamp);
        }
        for (const Gen2VuLoadUnloadRecord &l : day.vuLoadUnloadData) {
            gen2Fact(l.cardNumberAndGenDriverSlot, l.timeStamp);
            gen2Fact(l.cardNumberAndGenCodriverSlot, l.timeStamp);
        }
    }
    for (const Gen2VuEventRecord &e : decoder.gen2EventsFaults.vuEvents) {
        gen2Fact(e.cardNumberAndGenDriverSlotBegin, e.eventBeginTime);
        gen2Fact(e.cardNumberAndGenCodriverSlotBegin, e.eventBeginTime);
    }
    for (const Gen2VuFaultRecord &f : decoder.gen2EventsFaults.vuFaults) {
        gen2Fact(f.cardNumberAndGenDriverSlotBegin, f.faultBeginTime);
        gen2Fact(f.cardNumberAndGenCodriverSlotBegin, f.faultBeginTime);
    }
    return locks;
}

ExtractResult extractCardEvents(DownloadDecoder &decoder, int file_id, ExtractTransaction transaction)
{
    if (!decoder.gen2.absent)
        return extractGen2CardEvents(decoder, file_id, transaction);
    return extractCardEvents(decoder, file_id, std::function<void(CardFactSink &, int)>(), transaction);
}

ExtractResult extractCardEvents(DownloadDecoder &decoder, int file_id,
                                const std::function<void(CardFactSink &sink, int humanId)> &moreFacts,
                                ExtractTransaction transaction)
{
    Extraction x(file_id, transaction);
    if (!x.begin())
        return x.failure();

    const QString cardNumber = decoder.cardIdentification.cardNumber.cardNumber.trimmed();
    const int humanId = x.human(cardNumber, fullName(decoder.driverCardHolderIdentification.cardHolderName));
    if (x.failed())
        return x.failure();
    if (humanId == -1)
        return x.deleted();

    // The downloads of one driver carry the card number as the driver has it stored.
    x.classify(QStringLiteral("UPDATE uploadedfiles SET unittype = 1, unitname = :unitname WHERE file_id = :file_id"),
               x.storedName(QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :id"), humanId, cardNumber));

    EventRecord rec;
    rec.human_id = humanId;

    // Vehicles first: the activity changes below look their vehicle up by
    // the periods of use.
    QList<CardVehicleRecord> &vehicles = decoder.vehiclesUsed.records;
    for (CardVehicleRecord &v : vehicles) {
        if (x.failed())
            break;
        v.unitId = x.unit(v.vehicleRegistration.vehicleRegistrationNumber);
        const qint64 firstUse = importSeconds(v.vehicleFirstUse);
        rec.unit_id = v.unitId;
        rec.event_type = VehicleUsed;
        rec.event_time = qint32(firstUse);
        rec.event_caption = fixedEventCaption(VehicleUsed);
        // An open slot (the vehicle in use at download time) is stored with
        // the end it has: last use 0, the end odometer as recorded.
        rec.event_data =
            eventDataText({firstUse, importSeconds(v.vehicleLastUse), v.vehicleOdometerBegin, v.vehicleOdometerEnd});
        x.insertClosable(rec, v.open());
    }

    // Periods of use, in list order, for the vehicle search. The vehicle of
    // an open slot counts as in use until the end of the card's newest
    // activity day.
    struct Use
    {
        qint64 first;
        qint64 last;
        int unitId;
    };
    const qint64 openUseEnd = newestActivityDayEnd(decoder);
    QList<Use> uses;
    std::vector<timeline::VehicleUse> timelineUses;
    uses.reserve(vehicles.size());
    qint64 oldestUse = std::numeric_limits<qint64>::max();
    for (const CardVehicleRecord &v : vehicles) {
        uses.append(
            {importSeconds(v.vehicleFirstUse), v.open() ? openUseEnd : importSeconds(v.vehicleLastUse), v.unitId});
        timelineUses.push_back({uses.last().first, uses.last().last, v.unitId});
        oldestUse = std::min(oldestUse, uses.last().first);
    }

    for (const ActivityDailyRecord &day : decoder.driverActivityData.records) {
        if (x.failed())
            break;
        // A daily record whose date is not set (TimeReal 0, seen on real
        // cards) belongs to no day: neither it nor its changes are stored.
        if (!day.activityRecordDate.isValid())
            continue;
        const qint64 date = importSeconds(day.activityRecordDate);
        rec.unit_id = -1;
        rec.event_type = CardDailyRecord;
        rec.event_time = qint32(date);
        rec.event_caption = fixedEventCaption(CardDailyRecord);
        rec.event_data = eventDataText({day.activityDailyPresenceCounter, day.activityDayDistance});
        x.insert(rec);

        MinuteOrder order;
        for (const ActivityChangeInfo &change : day.activityChangeInfo) {
            if (x.failed())
                break;
            const qint64 t = date + minuteOffset(change.Time);
            // The vehicle in use then, by the timeline's rule (a change at the
            // minute of the first use is that vehicle's).
            rec.unit_id = timeline::vehicleAt(timelineUses, t);
            // A day older than the download's vehicle records: the vehicle an
            // earlier download of the card stored for that time.
            if (rec.unit_id == -1 && t < oldestUse)
                rec.unit_id = x.storedVehicleAt(humanId, t, false);
            fillActivity(rec, change, t, order.next(t, 0));
            x.insertCardActivity(rec);
        }
    }

    // Specific conditions, with the vehicle in use then; a condition entered
    // at the insertion or the withdrawal still belongs to that use (as for
    // second-generation cards).
    for (const ConditionRow &c : cardSpecificConditions(decoder)) {
        if (x.failed())
            break;
        rec.unit_id = -1;
        for (const Use &use : uses) {
            if (use.first <= c.time && c.time <= use.last) {
                rec.unit_id = use.unitId;
                break;
            }
        }
        if (rec.unit_id == -1 && c.time < oldestUse)
            rec.unit_id = x.storedVehicleAt(humanId, c.time, true);
        fillSpecificCondition(rec, c);
        x.insert(rec);
    }

    if (!decoder.eventsData.absent) {
        for (const CardEventRecord &e : decoder.eventsData) {
            if (x.failed())
                break;
            const qint64 begin = importSeconds(e.eventBeginTime);
            rec.unit_id = x.unit(e.eventVehicleRegistration.vehicleRegistrationNumber);
            rec.event_type = RecordedEvent;
            rec.event_time = qint32(begin);
            rec.event_caption = eventFaultCaption(e.eventType);
            rec.event_data = eventDataText({begin, importSeconds(e.eventEndTime), e.eventType});
            x.insertClosable(rec, !e.eventEndTime.isValid());
        }
    }

    if (!decoder.faultsData.absent) {
        for (const CardFaultRecord &f : decoder.faultsData) {
            if (x.failed())
                break;
            const qint64 begin = importSeconds(f.faultBeginTime);
            rec.unit_id = x.unit(f.faultVehicleRegistration.vehicleRegistrationNumber);
            rec.event_type = RecordedFault;
            rec.event_time = qint32(begin);
            rec.event_caption = eventFaultCaption(f.faultType);
            rec.event_data = eventDataText({begin, importSeconds(f.faultEndTime), f.faultType});
            x.insertClosable(rec, !f.faultEndTime.isValid());
        }
    }

    if (moreFacts && !x.failed()) {
        struct Sink : CardFactSink
        {
            Extraction &x;
            int humanId;
            Sink(Extraction &extraction, int human) : x(extraction), humanId(human) {}
            int unit(const QString &registration) override { return x.unit(registration); }
            void insert(EventRecord &record) override
            {
                record.human_id = humanId;
                x.insert(record);
            }
            bool failed() const override { return x.failed(); }
        } sink(x, humanId);
        moreFacts(sink, humanId);
    }

    return x.finish(humanId);
}

namespace {

// EquipmentType of a driver card.
constexpr quint8 kDriverCardType = 1;

// Events and faults of a vehicle unit: listed for the driver-slot card and
// again for the co-driver-slot card when both are known.
template <typename Record>
void insertVuEventOrFault(Extraction &x, EventRecord &rec, const Record &r, int type, int code,
                          const QDateTime &beginTime, const QDateTime &endTime, int generation)
{
    const FullCardNumber &card1 = r.cardNumberDriverSlotBegin;
    const FullCardNumber &card2 = r.cardNumberCodriverSlotBegin;
    int d1 = x.human(card1.cardNumber.cardNumber, QString());
    int d2 = x.human(card2.cardNumber.cardNumber, QString());
    // Driver cards not known yet: the event goes to their driver once the
    // card is imported.
    QStringList unknownCards;
    for (const auto &[card, id] : {std::pair{&card1, d1}, std::pair{&card2, d2}}) {
        if (id == -1 && card->cardType == kDriverCardType && !card->cardNumber.cardNumber.trimmed().isEmpty())
            unknownCards.append(card->cardNumber.cardNumber);
    }
    if (d1 == -1) {
        d1 = d2;
        d2 = -1;
    }
    const qint64 begin = importSeconds(beginTime);
    rec.human_id = d1;
    rec.event_type = type;
    rec.event_time = qint32(begin);
    rec.event_caption = eventFaultCaption(code, generation);
    rec.event_data = eventDataText({begin, importSeconds(endTime), code});
    const bool open = !endTime.isValid();
    x.insertClosable(rec, open);
    if (d2 != -1) {
        rec.human_id = d2;
        x.insertClosable(rec, open);
    }
    for (const QString &card : std::as_const(unknownCards))
        x.notePendingDriver(card, rec);
}

} // namespace

QByteArray calibrationEventData(const VuCalibrationRecord &c)
{
    return eventDataText({c.authorisedSpeed, c.calibrationPurpose, importSeconds(c.nextCalibrationDate)});
}

ExtractResult extractVuEvents(DownloadDecoder &decoder, int file_id, ExtractTransaction transaction)
{
    if (decoder.overview.absent && !decoder.gen2Overview.absent)
        return extractGen2VuEvents(decoder, file_id, transaction);
    return extractVuEvents(decoder, file_id, std::function<void(FactSink &, int)>(), transaction);
}

ExtractResult extractVuEvents(DownloadDecoder &decoder, int file_id,
                              const std::function<void(FactSink &sink, int unitId)> &moreFacts,
                              ExtractTransaction transaction, int eventFaultGeneration)
{
    Extraction x(file_id, transaction);
    if (!x.begin())
        return x.failure();

    const QString name = decoder.overview.vehicleRegistrationIdentification.vehicleRegistrationNumber.trimmed();
    const int unitId = x.unit(name);
    if (x.failed())
        return x.failure();
    if (unitId == -1)
        return x.deleted();

    // The downloads of one vehicle carry its registration as stored ("AB 1234" for "AB1234").
    const QString unitName = x.storedName(QStringLiteral("SELECT name FROM units WHERE unit_id = :id"), unitId, name);
    x.classify(QStringLiteral("UPDATE uploadedfiles SET unittype = 2, unitname = :unitname WHERE file_id = :file_id"),
               unitName);

    EventRecord rec;
    rec.unit_id = unitId;

    // A download holds the day it was made in up to that time only.
    const qint64 downloaded = importSeconds(decoder.overview.currentDateTime);
    const qint64 othersUntil = decoder.activities.isEmpty() ? 0 : x.otherDownloadsUntil(unitName);

    for (VuActivities &block : decoder.activities) {
        if (x.failed())
            break;
        const qint64 day = vuActivityDayStart(block.timeReal);
        rec.human_id = -1;
        rec.event_type = VuDailyRecord;
        rec.event_time = qint32(day);
        rec.event_caption = fixedEventCaption(VuDailyRecord);
        rec.event_data = eventDataText({block.odometerValueMidnight});
        x.insertVuDailyRecord(rec, downloaded >= day + 86400, othersUntil >= day + 86400);

        // Insertions before the activity changes, which look their driver up.
        const qsizetype iwCount = countedSize(block.vuCardIWData, block.noOfVuCardIWRecords);
        for (qsizetype i = 0; i < iwCount && !x.failed(); ++i) {
            VuCardIWRecord &iw = block.vuCardIWData[i];
            iw.humanId = x.human(iw.fullCardNumber.cardNumber.cardNumber, fullName(iw.cardHolderName));
            const qint64 inserted = importSeconds(iw.cardInsertionTime);
            const qint64 withdrawn = importSeconds(iw.cardWithdrawalTime);
            rec.human_id = iw.humanId;
            rec.event_type = CardInsertWithdraw;
            rec.event_data = eventDataText({iw.cardSlotNumber, inserted, withdrawn, iw.manualInputFlag,
                                            iw.vehicleOdometerValueAtInsertion, iw.vehicleOdometerValueAtWithdrawal});
            if (withdrawn > inserted) {
                rec.event_time = qint32(inserted);
                rec.event_caption = cardInsertWithdrawCaption(CardSlotCaption::Insertion, iw.cardSlotNumber);
                x.insert(rec);
                rec.event_time = qint32(withdrawn);
                rec.event_caption = cardInsertWithdrawCaption(CardSlotCaption::Withdrawal, iw.cardSlotNumber);
                x.insert(rec);
            } else {
                rec.event_time = qint32(inserted);
                rec.event_caption = cardInsertWithdrawCaption(CardSlotCaption::InsertionWithdrawal, iw.cardSlotNumber);
                x.insert(rec);
            }
        }

        const qsizetype changeCount = countedSize(block.vuActivityDailyData, block.noOfActivityChanges);
        MinuteOrder order;
        for (qsizetype i = 0; i < changeCount && !x.failed(); ++i) {
            const ActivityChangeInfo &change = block.vuActivityDailyData.at(i);
            const qint64 t = day + minuteOffset(change.Time);
            rec.human_id = -1;
            for (qsizetype j = 0; j < iwCount; ++j) {
                const VuCardIWRecord &iw = block.vuCardIWData.at(j);
                if (iw.cardSlotNumber != change.Slot)
                    continue;
                if (changeOfInsertion(t, change.Inserted, importSeconds(iw.cardInsertionTime),
                                      importSeconds(iw.cardWithdrawalTime))) {
                    rec.human_id = iw.humanId;
                    break;
                }
            }
            fillActivity(rec, change, t, order.next(t, change.Slot));
            // The driver's change is the one the card holds too: a card row
            // stored without a vehicle (the card's vehicle records do not
            // reach it) is given this vehicle rather than doubled, whichever
            // download comes first.
            if (rec.human_id != -1)
                x.insertCardActivity(rec);
            else
                x.insert(rec);
        }

        // Specific conditions of the day, for the driver-slot card then.
        for (const ConditionRow &c : vuSpecificConditions(block)) {
            if (x.failed())
                break;
            rec.human_id = vuDriverSlotHolder(block, iwCount, c.time);
            fillSpecificCondition(rec, c);
            x.insert(rec);
        }
    }

    if (!decoder.detailedSpeed.absent) {
        const VuDetailedSpeedData &speed = decoder.detailedSpeed;
        const qsizetype count = countedSize(speed.speedBlocks, speed.noOfSpeedBlocks);
        rec.human_id = -1;
        rec.event_type = DetailedSpeed;
        rec.event_caption = fixedEventCaption(DetailedSpeed);
        for (qsizetype i = 0; i < count && !x.failed(); ++i) {
            const VuDetailedSpeedBlock &b = speed.speedBlocks.at(i);
            rec.human_id = -1;
            rec.event_time = qint32(importSeconds(b.speedBlockBeginDate));
            rec.event_data = b.speedsPerSecond;
            x.insert(rec);
        }
    }

    if (!decoder.eventsFaults.absent) {
        const VuEventsFaults &ef = decoder.eventsFaults;
        const qsizetype events = countedSize(ef.vuEvents, ef.noOfVuEvents);
        for (qsizetype i = 0; i < events && !x.failed(); ++i) {
            const VuEventRecord &e = ef.vuEvents.at(i);
            insertVuEventOrFault(x, rec, e, RecordedEvent, e.eventType, e.eventBeginTime, e.eventEndTime,
                                 eventFaultGeneration);
        }
        const qsizetype faults = countedSize(ef.vuFaults, ef.noOfVuFaults);
        for (qsizetype i = 0; i < faults && !x.failed(); ++i) {
            const VuFaultRecord &f = ef.vuFaults.at(i);
            insertVuEventOrFault(x, rec, f, RecordedFault, f.faultType, f.faultBeginTime, f.faultEndTime,
                                 eventFaultGeneration);
        }
    }

    if (!decoder.technicalData.absent) {
        const VuTechnicalData &tech = decoder.technicalData;
        const qsizetype count = countedSize(tech.vuCalibrations, tech.noOfVuCalibrationRecords);
        for (qsizetype i = 0; i < count && !x.failed(); ++i) {
            const VuCalibrationRecord &c = tech.vuCalibrations.at(i);
            // Many calibrations leave newTimeValue not set (the clock was not
            // adjusted): the old time is when it happened. With neither time
            // there is nothing to place the calibration at: no row.
            const QDateTime &when = c.newTimeValue.isValid() ? c.newTimeValue : c.oldTimeValue;
            if (!when.isValid())
                continue;
            rec.human_id = -1;
            rec.event_type = Calibration;
            rec.event_time = qint32(importSeconds(when));
            rec.event_caption = fixedEventCaption(Calibration);
            rec.event_data = calibrationEventData(c);
            x.insert(rec);
        }
    }

    if (moreFacts && !x.failed()) {
        struct Sink : FactSink
        {
            Extraction &x;
            int unitId;
            Sink(Extraction &extraction, int unit) : x(extraction), unitId(unit) {}
            int driver(const QString &cardNumber) override { return x.human(cardNumber, QString()); }
            void insert(EventRecord &record) override
            {
                record.unit_id = unitId;
                x.insert(record);
            }
            bool failed() const override { return x.failed(); }
        } sink(x, unitId);
        moreFacts(sink, unitId);
    }

    return x.finish(unitId);
}
