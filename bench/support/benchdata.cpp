#include "benchdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <random>

namespace {

constexpr qint64 kDay = 86400;

int idOf(const QList<int> &ids, int n)
{
    return n < ids.size() ? ids.at(n) : n + 1;
}

// Rows per multi-row INSERT: 6 parameters each, well below SQLite's limit.
constexpr int kRowsPerInsert = 200;

QString multiRowInsert(int rows)
{
    QString sql =
        QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) VALUES ");
    for (int i = 0; i < rows; ++i) {
        if (i)
            sql += QLatin1Char(',');
        sql += QLatin1String("(?,?,?,?,?,?)");
    }
    return sql;
}

void bindRow(QSqlQuery &q, int row, const EventRecord &r)
{
    const int base = row * 6;
    q.bindValue(base + 0, r.human_id);
    q.bindValue(base + 1, r.event_time);
    q.bindValue(base + 2, r.event_type);
    q.bindValue(base + 3, r.event_data);
    q.bindValue(base + 4, r.unit_id);
    q.bindValue(base + 5, r.event_caption);
}

int insertedKey(QSqlDatabase &db, QSqlQuery &q)
{
    if (db.driverName() == QLatin1String("QODBC")) {
        QSqlQuery identity(db);
        if (identity.exec(QStringLiteral("SELECT @@IDENTITY")) && identity.next())
            return identity.value(0).toInt();
        return -1;
    }
    return q.lastInsertId().toInt();
}

} // namespace

QString benchCardNumber(int n)
{
    // 14 digits of card number, replacement and renewal indices: 16 characters.
    return QStringLiteral("RUD%1").arg(n + 1, 11, 10, QLatin1Char('0')) + QStringLiteral("00");
}

QString benchVehicleName(int n)
{
    static const char *const letters[] = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    return QString::fromUtf8(letters[n % 12]) + QStringLiteral("%1").arg(100 + n % 900, 3, 10, QLatin1Char('0')) +
           QString::fromUtf8(letters[(n / 12) % 12]) + QString::fromUtf8(letters[(n / 144) % 12]) +
           QStringLiteral(" %1").arg(77 + n / 1728);
}

QString benchFullName(int n)
{
    static const char *const surnames[] = {"ИВАНОВ", "ПЕТРОВ",   "СИДОРОВ", "КУЗНЕЦОВ", "СМИРНОВ",
                                           "ПОПОВ",  "ВАСИЛЬЕВ", "СОКОЛОВ", "МИХАЙЛОВ", "НОВИКОВ"};
    static const char *const names[] = {"ИВАН", "ПЁТР", "СЕРГЕЙ", "АЛЕКСЕЙ", "НИКОЛАЙ", "ДМИТРИЙ", "ОЛЕГ"};
    return QString::fromUtf8(surnames[n % 10]) + QLatin1Char(' ') + QString::fromUtf8(names[(n / 10) % 7]) +
           QStringLiteral(" %1").arg(n + 1);
}

void generateBenchEvents(const BenchDataPlan &plan, const QList<int> &humanIds, const QList<int> &unitIds,
                         const std::function<void(const EventRecord &)> &sink)
{
    if (plan.events <= 0 || plan.days <= 0 || plan.drivers <= 0 || plan.vehicles <= 0)
        return;
    std::mt19937 rng(plan.seed);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    const QString vuDaily = fixedEventCaption(VuDailyRecord);
    const QString speedCaption = fixedEventCaption(DetailedSpeed);
    const QString calibration = fixedEventCaption(Calibration);
    const QString cardDaily = fixedEventCaption(CardDailyRecord);
    const QString vehicleUsed = fixedEventCaption(VehicleUsed);
    QString activity[4][2];
    for (int a = 0; a < 4; ++a)
        for (int s = 0; s < 2; ++s)
            activity[a][s] = activityCaption(a + ActivityRest, s);
    const QString insertion = cardInsertWithdrawCaption(CardSlotCaption::Insertion, 0);
    const QString withdrawal = cardInsertWithdrawCaption(CardSlotCaption::Withdrawal, 0);

    QList<EventRecord> day;
    qint64 emitted = 0;
    QList<qint64> odometer(plan.vehicles, 100000);
    for (int d = 0; d < plan.days && emitted < plan.events; ++d) {
        const qint64 quota = plan.events * (d + 1) / plan.days - plan.events * d / plan.days;
        const qint64 midnight = plan.periodStart + d * kDay;
        day.clear();
        auto add = [&day](int human, int unit, qint64 t, int type, const QString &caption, QByteArray data) {
            EventRecord r;
            r.human_id = human;
            r.unit_id = unit;
            r.event_time = qint32(t);
            r.event_type = type;
            r.event_caption = caption;
            r.event_data = std::move(data);
            day.append(std::move(r));
        };

        // Who works today, on which vehicle, from when.
        struct Shift
        {
            int driver, vehicle;
            qint64 begin, end;
        };
        QList<Shift> shifts;
        for (int h = 0; h < plan.drivers; ++h) {
            if ((d + h) % 7 >= 5)
                continue; // two days off a week
            const int v = (h + d) % plan.vehicles;
            const qint64 begin = midnight + 5 * 3600 + (h % 6) * 1800 + uniform(0, 1799);
            shifts.append({h, v, begin, begin + 9 * 3600 + uniform(0, 3 * 3600)});
        }
        QList<bool> vehicleUsedToday(plan.vehicles, false);
        for (const Shift &s : shifts) {
            const int hid = idOf(humanIds, s.driver);
            const int uid = idOf(unitIds, s.vehicle);
            vehicleUsedToday[s.vehicle] = true;
            const qint64 km = uniform(80, 700);
            const qint64 odoIn = odometer[s.vehicle];
            odometer[s.vehicle] += km;
            add(hid, -1, midnight, CardDailyRecord, cardDaily, eventDataText({d % 10000, km}));
            add(hid, uid, s.begin, VehicleUsed, vehicleUsed, eventDataText({s.begin, s.end, odoIn, odoIn + km}));
            const QByteArray slotData = eventDataText({0, s.begin, s.end, 0, odoIn, odoIn + km});
            add(hid, uid, s.begin, CardInsertWithdraw, insertion, slotData);
            add(hid, uid, s.end, CardInsertWithdraw, withdrawal, slotData);
        }
        for (int v = 0; v < plan.vehicles; ++v) {
            if (!vehicleUsedToday[v])
                continue;
            add(-1, idOf(unitIds, v), midnight, VuDailyRecord, vuDaily, eventDataText({odometer[v]}));
            if ((d + v * 37) % 365 == 0)
                add(-1, idOf(unitIds, v), midnight + 12 * 3600, Calibration, calibration, eventDataText({90}));
        }
        // A few recorded events and faults a day.
        const int incidents = uniform(1, 5);
        for (int i = 0; i < incidents && !shifts.isEmpty(); ++i) {
            const Shift &s = shifts.at(uniform(0, int(shifts.size()) - 1));
            const qint64 t = s.begin + uniform(0, int(s.end - s.begin));
            const bool fault = uniform(0, 3) == 0;
            const int code = fault ? 0x30 + uniform(0, 5) : uniform(0, 0x0A);
            add(idOf(humanIds, s.driver), idOf(unitIds, s.vehicle), t, fault ? RecordedFault : RecordedEvent,
                eventFaultCaption(code), eventDataText({t, t + uniform(1, 3600), code}));
        }

        // The rest: activity changes, and about one row in six detailed speed.
        const qint64 fixedCount = day.size();
        qint64 rest = quota - fixedCount;
        if (rest > 0 && !shifts.isEmpty()) {
            const qint64 speedRows = rest / 6;
            const qint64 changes = rest - speedRows;
            QList<qint64> minutesUsed(plan.vehicles, 0);
            for (qint64 i = 0; i < speedRows; ++i) {
                const Shift &s = shifts.at(i % shifts.size());
                // Distinct minutes per vehicle and day, from 05:00 on.
                const qint64 minute = midnight + 5 * 3600 + 60 * minutesUsed[s.vehicle]++;
                QByteArray speeds(60, '\0');
                int base = uniform(30, 90);
                for (int k = 0; k < 60; ++k) {
                    base = std::clamp(base + uniform(-2, 2), 0, 120);
                    speeds[k] = char(base);
                }
                add(-1, idOf(unitIds, s.vehicle), minute, DetailedSpeed, speedCaption, speeds);
            }
            const qint64 perShift = changes / shifts.size();
            qint64 extra = changes % shifts.size();
            for (const Shift &s : shifts) {
                qint64 n = perShift + (extra > 0 ? 1 : 0);
                if (extra > 0)
                    --extra;
                const qint64 span = std::max<qint64>(1, (s.end - s.begin) / std::max<qint64>(1, n));
                const int hid = idOf(humanIds, s.driver);
                const int uid = idOf(unitIds, s.vehicle);
                int last = -1;
                for (qint64 k = 0; k < n; ++k) {
                    int a = uniform(0, 9);
                    a = a < 5 ? 3 : a < 7 ? 2 : a < 9 ? 0 : 1; // driving, work, rest, availability
                    if (a == last)
                        a = (a + 1) % 4;
                    last = a;
                    const int slot = s.driver % 10 == 9 ? 1 : 0;
                    const int crew = slot;
                    // Distinct times per driver: k-th change inside its own span.
                    const qint64 t =
                        s.begin + k * span + (span > 1 ? uniform(0, int(std::min<qint64>(span - 1, 59))) : 0);
                    add(hid, uid, t, a + ActivityRest, activity[a][slot], eventDataText({crew, 1, slot}));
                }
            }
        }
        std::stable_sort(day.begin(), day.end(),
                         [](const EventRecord &a, const EventRecord &b) { return a.event_time < b.event_time; });
        for (const EventRecord &r : day) {
            if (emitted >= plan.events)
                break;
            sink(r);
            ++emitted;
        }
    }
}

bool fillBenchDatabase(QSqlDatabase &db, const BenchDataPlan &plan, BenchDataResult *result, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    BenchDataResult local;
    BenchDataResult &res = result ? *result : local;
    res = BenchDataResult();
    auto fail = [&](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        db.rollback();
        return false;
    };
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    {
        QSqlQuery human(db);
        human.prepare(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES (?,?,?)"));
        for (int h = 0; h < plan.drivers; ++h) {
            human.bindValue(0, benchFullName(h));
            human.bindValue(1, benchCardNumber(h));
            human.bindValue(2, plan.periodStart);
            if (!human.exec())
                return fail(human);
            res.humanIds.append(insertedKey(db, human));
        }
        QSqlQuery unit(db);
        unit.prepare(QStringLiteral("INSERT INTO units(name,created) VALUES (?,?)"));
        for (int u = 0; u < plan.vehicles; ++u) {
            unit.bindValue(0, benchVehicleName(u));
            unit.bindValue(1, plan.periodStart);
            if (!unit.exec())
                return fail(unit);
            res.unitIds.append(insertedKey(db, unit));
        }
    }
    QSqlQuery multi(db);
    if (!multi.prepare(multiRowInsert(kRowsPerInsert)))
        return fail(multi);
    QSqlQuery single(db);
    if (!single.prepare(multiRowInsert(1)))
        return fail(single);

    QList<EventRecord> batch;
    batch.reserve(kRowsPerInsert);
    bool ok = true;
    QString failure;
    res.firstTime = std::numeric_limits<qint64>::max();
    res.lastTime = std::numeric_limits<qint64>::min();
    auto flush = [&]() {
        if (!ok || batch.isEmpty())
            return;
        if (batch.size() == kRowsPerInsert) {
            for (int i = 0; i < kRowsPerInsert; ++i)
                bindRow(multi, i, batch.at(i));
            if (!multi.exec()) {
                ok = false;
                failure = multi.lastError().text();
            }
        } else {
            for (const EventRecord &r : batch) {
                bindRow(single, 0, r);
                if (!single.exec()) {
                    ok = false;
                    failure = single.lastError().text();
                    break;
                }
            }
        }
        res.events += batch.size();
        batch.clear();
    };
    generateBenchEvents(plan, res.humanIds, res.unitIds, [&](const EventRecord &r) {
        res.firstTime = std::min<qint64>(res.firstTime, r.event_time);
        res.lastTime = std::max<qint64>(res.lastTime, r.event_time);
        batch.append(r);
        if (batch.size() == kRowsPerInsert)
            flush();
    });
    flush();
    if (res.events == 0)
        res.firstTime = res.lastTime = 0;
    if (!ok) {
        if (error)
            *error = failure;
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    res.seconds = timer.nsecsElapsed() / 1e9;
    if (error)
        error->clear();
    return true;
}

namespace {

// The indexes of the events table as the SQLite schema script creates them:
// a bulk fill without them and an index build afterwards is several times
// faster than keeping them up to date row by row.
QStringList eventIndexStatements(QSqlDatabase &db)
{
    QStringList statements;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'events' "
                              "AND sql IS NOT NULL ORDER BY name")))
        while (q.next())
            statements.append(q.value(0).toString());
    return statements;
}

bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text() + QStringLiteral(" (") + sql + QLatin1Char(')');
    return false;
}

} // namespace

bool createBenchSqlite(const QString &path, const BenchDataPlan &plan, BenchDataResult *result, QString *error)
{
    QFile::remove(path);
    const QString name = QStringLiteral("drovana_benchdata");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            // A benchmark file that is made again when lost: no journal.
            ok = createSchema(db, SchemaEngine::SQLite, error) &&
                 exec(db, QStringLiteral("PRAGMA journal_mode = OFF"), error) &&
                 exec(db, QStringLiteral("PRAGMA synchronous = OFF"), error);
            QStringList indexes = ok ? eventIndexStatements(db) : QStringList();
            for (const QString &statement : std::as_const(indexes)) {
                const QString indexName = statement.section(QLatin1Char(' '), 2, 2);
                ok = ok && exec(db, QStringLiteral("DROP INDEX ") + indexName, error);
            }
            ok = ok && fillBenchDatabase(db, plan, result, error);
            QElapsedTimer indexTimer;
            indexTimer.start();
            for (const QString &statement : std::as_const(indexes))
                ok = ok && exec(db, statement, error);
            if (ok && result)
                result->seconds += indexTimer.nsecsElapsed() / 1e9;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

BenchDataPlan fleetBenchPlan()
{
    BenchDataPlan plan;
    plan.events = 10000000;
    plan.drivers = 100;
    plan.vehicles = 50;
    plan.periodStart = 1546300800; // 2019-01-01 00:00:00 UTC
    plan.days = 1826;              // five years
    plan.seed = 20190101;
    return plan;
}

QString cachedBenchSqlite(const BenchDataPlan &plan, BenchDataResult *result, QString *error, bool *built)
{
    // Generator version: raise it when generateBenchEvents or the schema
    // changes, so that old files are not used any more.
    constexpr int kVersion = 3;
    const QString dir = QString::fromUtf8(DROVANA_BENCH_CACHE_DIR);
    QDir().mkpath(dir);
    const QString base = QStringLiteral("%1/events-v%2-%3e-%4h-%5u-%6d-%7-%8")
                             .arg(dir)
                             .arg(kVersion)
                             .arg(plan.events)
                             .arg(plan.drivers)
                             .arg(plan.vehicles)
                             .arg(plan.days)
                             .arg(plan.periodStart)
                             .arg(plan.seed);
    const QString path = base + QStringLiteral(".db");
    const QString info = base + QStringLiteral(".info"); // written last: the file is complete
    if (built)
        *built = false;
    BenchDataResult local;
    BenchDataResult &res = result ? *result : local;
    QFile infoFile(info);
    if (QFile::exists(path) && infoFile.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = infoFile.readAll().trimmed().split(' ');
        if (fields.size() == 4) {
            res = BenchDataResult();
            res.events = fields[0].toLongLong();
            res.firstTime = fields[1].toLongLong();
            res.lastTime = fields[2].toLongLong();
            res.seconds = fields[3].toDouble();
            const QString name = QStringLiteral("drovana_benchcache");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                if (db.open()) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("SELECT human_id FROM humans ORDER BY human_id"));
                    while (q.next())
                        res.humanIds.append(q.value(0).toInt());
                    q.exec(QStringLiteral("SELECT unit_id FROM units ORDER BY unit_id"));
                    while (q.next())
                        res.unitIds.append(q.value(0).toInt());
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(name);
            if (res.humanIds.size() == plan.drivers && res.unitIds.size() == plan.vehicles)
                return path;
        }
        infoFile.close();
    }
    QFile::remove(info);
    if (!createBenchSqlite(path, plan, &res, error))
        return QString();
    if (!infoFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = infoFile.errorString();
        return QString();
    }
    infoFile.write(QByteArray::number(res.events) + ' ' + QByteArray::number(res.firstTime) + ' ' +
                   QByteArray::number(res.lastTime) + ' ' + QByteArray::number(res.seconds) + '\n');
    infoFile.close();
    if (built)
        *built = true;
    return path;
}
