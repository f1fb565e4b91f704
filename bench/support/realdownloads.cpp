#include "realdownloads.h"

#include <QDir>
#include <QFile>

namespace ib = imagebuilder;

namespace benchimages {

namespace {

constexpr quint32 kDay = 86400;
constexpr quint32 kOpen = 0xFFFFFFFFu; // a time not (yet) recorded

ib::Text cyrillic(const QString &text)
{
    return ib::Text(text, 5);
}

const char *const surnames[] = {"ИВАНОВ", "ПЕТРОВ",   "СИДОРОВ", "КУЗНЕЦОВ", "СМИРНОВ",
                                "ПОПОВ",  "ВАСИЛЬЕВ", "СОКОЛОВ", "МИХАЙЛОВ", "НОВИКОВ"};
const char *const firstNames[] = {"ИВАН", "ПЁТР", "СЕРГЕЙ", "АЛЕКСЕЙ", "НИКОЛАЙ", "ДМИТРИЙ", "ОЛЕГ"};

ib::HolderName holder(int n)
{
    ib::HolderName h;
    h.holderSurname = cyrillic(QString::fromUtf8(surnames[n % 10]));
    h.holderFirstNames = cyrillic(QString::fromUtf8(firstNames[(n / 10) % 7]) + QStringLiteral(" %1").arg(n + 1));
    return h;
}

ib::FullCardNumber driverCard(int n)
{
    return {1, 0x2F, cardNumber(n)}; // Russian Federation
}

ib::VehicleRegistration registration(int n)
{
    ib::VehicleRegistration r;
    r.vehicleRegistrationNation = 0x2F;
    r.vehicleRegistrationNumber = cyrillic(registrationNumber(n));
    return r;
}

// A small deterministic generator (the shapes must not change between runs).
struct Lcg
{
    quint32 state;
    explicit Lcg(quint32 seed) : state(seed * 2654435761u + 1) {}
    int next(int lo, int hi) // lo..hi
    {
        state = state * 1664525u + 1013904223u;
        return lo + int((state >> 8) % quint32(hi - lo + 1));
    }
};

struct Span
{
    int from, to; // minutes of the day
};

// Driving periods of a working day: from about 06:00, 4.5 h blocks of
// driving interrupted by short stops (work) and a 45 minute break.
QList<Span> drivingSpans(Lcg &rng, int dayStartMinute)
{
    QList<Span> spans;
    int t = dayStartMinute + 20;
    for (int block = 0; block < 2; ++block) {
        int driven = 0;
        while (driven < 250 && t < 1380) {
            const int len = rng.next(8, 45);
            spans.append({t, qMin(t + len, 1439)});
            driven += len;
            t += len + rng.next(1, 6); // a stop with work
        }
        t += 45; // break
    }
    return spans;
}

// The activity changes of one slot for a day with the given driving spans:
// rest before, work around the driving, stops as work, rest after.
void addDayChanges(QList<ib::ActivityChange> &out, const QList<Span> &spans, quint8 slot, bool crew, bool codriver)
{
    auto change = [&](int minute, quint8 activity, bool inserted) {
        ib::ActivityChange c;
        c.slot = slot;
        c.crew = crew ? 1 : 0;
        c.inserted = inserted;
        c.activity = activity;
        c.minutes = quint16(minute);
        out.append(c);
    };
    change(0, 0, false);
    if (spans.isEmpty())
        return;
    const int begin = spans.first().from - 15;
    change(begin, 2, true);
    for (qsizetype i = 0; i < spans.size(); ++i) {
        // The co-driver is available while the other drives.
        change(spans[i].from, codriver ? 1 : 3, true);
        const int next = i + 1 < spans.size() ? spans[i + 1].from : -1;
        if (next < 0 || next - spans[i].to > 30)
            change(spans[i].to, 0, true); // break
        else
            change(spans[i].to, 2, true); // a stop
    }
    change(qMin(spans.last().to + 10, 1439), 0, false);
}

// The card of the fleet's driver n: driver n itself, or with a team the
// team's (n mod its size)th member.
int teamCard(const QList<int> &team, int n)
{
    return team.isEmpty() ? n % 100 : team[n % team.size()];
}

ib::VuActivities vuDay(const QDate &day, int vehicle, int dayIndex, quint32 odometer, bool lastDay,
                       QList<Span> *spansOut, const QList<int> &team)
{
    Lcg rng(quint32(vehicle * 7919 + dayIndex));
    ib::VuActivities a;
    const quint32 midnight = ib::dayStart(day);
    a.timeReal = midnight + kDay - 1; // real units stamp the day 23:59:59
    a.odometerValueMidnight = odometer;

    const int startMinute = 300 + rng.next(0, 90);
    const QList<Span> spans = drivingSpans(rng, startMinute);
    if (spansOut)
        *spansOut = spans;
    const bool crew = dayIndex % 4 == 0;
    // Without a team every vehicle is driven by many drivers of the fleet;
    // with one, its members take turns (driver, co-driver, a second driver).
    const int driver = teamCard(team, team.isEmpty() ? vehicle * 3 + dayIndex : dayIndex);
    const int codriver = team.isEmpty() ? (driver + 50) % 100 : teamCard(team, dayIndex + 1);
    const int visitor = team.isEmpty() ? (driver + 17) % 100 : teamCard(team, dayIndex + 2);
    const int km = 300 + rng.next(0, 400);

    // Card insertions: the driver, the co-driver on crew days, and a short
    // visit of another card (a control or a second driver) on some days.
    auto insertion = [&](int card, quint8 slotNo, int fromMinute, int toMinute, bool open) {
        ib::VuCardIWRecord iw;
        iw.cardHolderName = holder(card);
        iw.fullCardNumber = driverCard(card);
        iw.cardExpiryDate = ib::timeReal(2028, 12, 31);
        iw.cardInsertionTime = midnight + quint32(fromMinute) * 60 + quint32(rng.next(0, 59));
        iw.vehicleOdometerValueAtInsertion = odometer + quint32(fromMinute) * quint32(km) / 1440;
        iw.cardSlotNumber = slotNo;
        iw.cardWithdrawalTime = open ? kOpen : midnight + quint32(toMinute) * 60 + quint32(rng.next(0, 59));
        iw.vehicleOdometerValueAtWithdrawal = open ? 0xFFFFFF : odometer + quint32(toMinute) * quint32(km) / 1440;
        iw.previousVehicleRegistration = registration(team.isEmpty() ? (vehicle + 1) % 50 : vehicle);
        iw.previousCardWithdrawalTime = midnight - kDay + 18 * 3600;
        iw.manualInputFlag = quint8(rng.next(0, 3) == 0);
        a.vuCardIWData.append(iw);
    };
    const int end = qMin(spans.last().to + 10, 1439);
    insertion(driver, 0, startMinute, end, lastDay);
    if (crew)
        insertion(codriver, 1, startMinute, end, lastDay);
    if (dayIndex % 3 == 0)
        insertion(visitor, crew ? 0 : 1, 200, 230, false);

    addDayChanges(a.vuActivityDailyData, spans, 0, crew, false);
    if (crew)
        addDayChanges(a.vuActivityDailyData, spans, 1, true, true);
    else {
        ib::ActivityChange empty{1, 0, false, 0, 0};
        a.vuActivityDailyData.append(empty);
    }

    ib::VuPlaceDailyWorkPeriodRecord begin;
    begin.fullCardNumber = driverCard(driver);
    begin.placeRecord = {midnight + quint32(startMinute) * 60, 0, 0x2F, 0x11, odometer};
    a.vuPlaceDailyWorkPeriodData.append(begin);
    ib::VuPlaceDailyWorkPeriodRecord finish = begin;
    finish.placeRecord = {midnight + quint32(end) * 60, 1, 0x2F, 0x24, odometer + quint32(km)};
    a.vuPlaceDailyWorkPeriodData.append(finish);
    if (crew) {
        ib::VuPlaceDailyWorkPeriodRecord co = begin;
        co.fullCardNumber = driverCard(codriver);
        a.vuPlaceDailyWorkPeriodData.append(co);
    }
    if (dayIndex % 10 == 5) {
        a.vuSpecificConditionData.append({midnight + 20 * 3600, 0x01});
        a.vuSpecificConditionData.append({midnight + 23 * 3600, 0x02});
    }
    return a;
}

} // namespace

QByteArray cardNumber(int n)
{
    // 13 digits of driver identification, consecutive, replacement and renewal index.
    return "RU" + QByteArray::number(qint64(1000000000000LL + n)).right(12) + "00";
}

QString registrationNumber(int n)
{
    static const char *const letters[] = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    return QString::fromUtf8(letters[n % 12]) + QStringLiteral("%1").arg(100 + n % 900, 3, 10, QLatin1Char('0')) +
           QString::fromUtf8(letters[(n / 12) % 12]) + QString::fromUtf8(letters[(n / 144) % 12]) +
           QStringLiteral("%1").arg(77 + n / 1728);
}

ib::VuDownload realVu(int days, int vehicle, const QDate &lastDay, int speedMinutes, const QList<int> &team)
{
    ib::VuDownload vu;
    const QDate firstDay = lastDay.addDays(1 - qMax(days, 1));
    const quint32 begin = ib::dayStart(firstDay);
    const quint32 end = ib::dayStart(lastDay) + kDay - 1;

    vu.overview.vehicleIdentificationNumber = "XTC65115" + QByteArray::number(100000000 + vehicle).right(9);
    vu.overview.vehicleRegistrationIdentification = registration(vehicle);
    vu.overview.currentDateTime = end - 3 * 3600;
    vu.overview.minDownloadableTime = begin;
    vu.overview.maxDownloadableTime = end - 3 * 3600;
    vu.overview.cardSlotsStatus = 0x01;
    vu.overview.downloadingTime = end - 3 * 3600;
    vu.overview.fullCardNumber = {4, 0x2F, "RU00000000000401"};
    vu.overview.companyOrWorkshopName = cyrillic(QString::fromUtf8("ООО «ТРАНСЛОГИСТИК»"));
    for (int i = 0; i < 2; ++i) {
        ib::CompanyLocksRecord lock;
        lock.lockInTime = begin - kDay * quint32(400 * (2 - i));
        lock.lockOutTime = i == 0 ? begin - kDay * 400 : kOpen;
        lock.companyName = vu.overview.companyOrWorkshopName;
        lock.companyAddress = cyrillic(QString::fromUtf8("г. Москва, ул. Складочная, 1"));
        lock.companyCardNumber = vu.overview.fullCardNumber;
        vu.overview.companyLocks.append(lock);
    }
    for (int i = 0; i < 5; ++i) {
        ib::ControlActivityRecord control;
        control.controlType = quint8(i % 2 ? 0x02 : 0x04);
        control.controlTime = begin + quint32(i) * quint32(qMax(days, 1)) * kDay / 5 + 10 * 3600;
        control.controlCardNumber = {i % 2 ? quint8(3) : quint8(4), 0x2F, "RU00000000000301"};
        control.downloadPeriodBeginTime = begin;
        control.downloadPeriodEndTime = control.controlTime;
        vu.overview.controls.append(control);
    }

    quint32 odometer = 250000 + quint32(vehicle) * 1000;
    QList<QList<Span>> dayDriving;
    for (int d = 0; d < days; ++d) {
        QList<Span> spans;
        vu.activities.append(vuDay(firstDay.addDays(d), vehicle, d, odometer, d == days - 1, &spans, team));
        dayDriving.append(spans);
        odometer += 500;
    }

    ib::VuEventsFaults ef;
    Lcg rng(quint32(vehicle + 1));
    auto somewhen = [&]() { return begin + quint32(rng.next(0, qMax(days, 1) * 24 - 1)) * 3600; };
    for (int i = 0; i < 30; ++i) {
        ib::VuFaultRecord f;
        f.faultType = quint8(0x30 + i % 6);
        f.faultRecordPurpose = quint8(1 + i % 3);
        f.faultBeginTime = somewhen();
        f.faultEndTime = i == 29 ? kOpen : f.faultBeginTime + quint32(rng.next(1, 600));
        f.cardNumberDriverSlotBegin = driverCard(teamCard(team, i));
        f.cardNumberDriverSlotEnd = driverCard(teamCard(team, i));
        ef.vuFaults.append(f);
    }
    for (int i = 0; i < 80; ++i) {
        ib::VuEventRecord e;
        e.eventType = quint8(1 + i % 10);
        e.eventRecordPurpose = quint8(1 + i % 5);
        e.eventBeginTime = somewhen();
        e.eventEndTime = e.eventBeginTime + quint32(rng.next(1, 3600));
        e.cardNumberDriverSlotBegin = driverCard(teamCard(team, i));
        e.cardNumberDriverSlotEnd = driverCard(teamCard(team, i));
        if (i % 4 == 0) {
            const int codriver = team.isEmpty() ? (i + 50) % 100 : teamCard(team, i + 1);
            e.cardNumberCodriverSlotBegin = driverCard(codriver);
            e.cardNumberCodriverSlotEnd = driverCard(codriver);
        }
        e.similarEventsNumber = quint8(rng.next(0, 5));
        ef.vuEvents.append(e);
    }
    ef.lastOverspeedControlTime = begin;
    ef.firstOverspeedSince = begin + 11 * 3600;
    ef.numberOfOverspeedSince = 10;
    for (int i = 0; i < 10; ++i) {
        ib::VuOverSpeedingEventRecord os;
        os.eventBeginTime = somewhen();
        os.eventEndTime = os.eventBeginTime + quint32(rng.next(61, 400));
        os.maxSpeedValue = quint8(rng.next(95, 120));
        os.averageSpeedValue = quint8(rng.next(91, 95));
        os.cardNumberDriverSlotBegin = driverCard(team.isEmpty() ? i : teamCard(team, i));
        os.similarEventsNumber = quint8(rng.next(0, 3));
        ef.vuOverSpeedingEvents.append(os);
    }
    for (int i = 0; i < 6; ++i) {
        ib::VuTimeAdjustmentRecord adj;
        adj.oldTimeValue = somewhen();
        adj.newTimeValue = adj.oldTimeValue + quint32(rng.next(1, 90));
        adj.workshopName = cyrillic(QString::fromUtf8("АВТОСЕРВИС «ТАХОГРАФ»"));
        adj.workshopAddress = cyrillic(QString::fromUtf8("г. Подольск, ул. Правды, 12"));
        adj.workshopCardNumber = {2, 0x2F, "RU00000000000201"};
        ef.vuTimeAdjustments.append(adj);
    }
    vu.eventsFaults = ef;

    // Detailed speed: the driving minutes of the last days, newest last.
    ib::VuDetailedSpeedData speed;
    QList<ib::VuDetailedSpeedBlock> blocks;
    for (int d = days - 1; d >= 0 && blocks.size() < speedMinutes; --d) {
        QList<ib::VuDetailedSpeedBlock> day;
        const quint32 midnight = ib::dayStart(firstDay.addDays(d));
        for (const Span &s : dayDriving[d]) {
            for (int m = s.from; m < s.to; ++m) {
                ib::VuDetailedSpeedBlock b;
                b.speedBlockBeginDate = midnight + quint32(m) * 60;
                int v = 40 + (m * 7) % 50;
                for (int k = 0; k < 60; ++k) {
                    v = qBound(0, v + ((m + k) % 5) - 2, 110);
                    b.speedsPerSecond[k] = char(v);
                }
                day.append(b);
            }
        }
        blocks = day + blocks;
    }
    while (blocks.size() > speedMinutes)
        blocks.removeFirst();
    speed.speedBlocks = blocks;
    vu.detailedSpeed = speed;

    ib::VuTechnicalData tech;
    tech.vuManufacturerName = cyrillic(QString::fromUtf8("Континентал Аутомотив"));
    tech.vuManufacturerAddress = cyrillic(QString::fromUtf8("Виллинген-Швеннинген"));
    tech.vuSerialNumber = QByteArray::fromHex("00A1B2C3") + QByteArray::number(1000 + vehicle % 9000);
    tech.vuSoftInstallationDate = ib::timeReal(2019, 5, 1);
    tech.vuManufacturingDate = ib::timeReal(2019, 4, 1);
    tech.sensorPairingDateFirst = ib::timeReal(2019, 6, 1);
    for (int i = 0; i < 5; ++i) {
        ib::VuCalibrationRecord c;
        c.calibrationPurpose = quint8(i == 0 ? 1 : 3);
        c.workshopName = tech.vuManufacturerName;
        c.workshopAddress = cyrillic(QString::fromUtf8("г. Подольск, ул. Правды, 12"));
        c.workshopCardNumber = {2, 0x2F, "RU00000000000201"};
        c.workshopCardExpiryDate = ib::timeReal(2027, 1, 1);
        c.vehicleIdentificationNumber = vu.overview.vehicleIdentificationNumber;
        c.vehicleRegistrationIdentification = registration(vehicle);
        c.oldOdometerValue = quint32(i) * 50000;
        c.newOdometerValue = quint32(i) * 50000 + 1;
        c.oldTimeValue = ib::timeReal(2019 + i, 6, 1, 10);
        c.newTimeValue = c.oldTimeValue + 60;
        c.nextCalibrationDate = ib::timeReal(2021 + i, 6, 1);
        tech.vuCalibrations.append(c);
    }
    vu.technicalData = tech;
    return vu;
}

ib::DriverCard realCard(int driver, const QDate &lastDay, int teamVehicle)
{
    // The vehicle of a day / of a record: without a team one of 50 by the
    // day, with one the team's vehicle.
    auto vehicleOf = [&](int n) { return teamVehicle < 0 ? n % 50 : teamVehicle; };
    ib::DriverCard card;
    card.application.noOfCardVehicleRecords = 200;
    card.application.noOfCardPlaceRecords = 112;
    card.identification.cardIssuingMemberState = 0x2F;
    card.identification.cardNumber = cardNumber(driver);
    card.identification.cardIssuingAuthorityName = cyrillic(QString::fromUtf8("ФБУ «РОСАВТОТРАНС»"));
    card.identification.cardIssueDate = ib::timeReal(2022, 1, 10);
    card.identification.cardValidityBegin = ib::timeReal(2022, 1, 10);
    card.identification.cardExpiryDate = ib::timeReal(2027, 1, 9);
    card.identification.cardHolderName = holder(driver);
    card.identification.cardHolderPreferredLanguage = "ru";
    card.drivingLicence.drivingLicenceIssuingAuthority = cyrillic(QString::fromUtf8("ГИБДД 7701"));
    card.drivingLicence.drivingLicenceIssuingNation = 0x2F;
    card.lastCardDownload = ib::dayStart(lastDay) - 28 * kDay;

    // What the card holds of a calendar day is the same in every download
    // of it (as a real card's overlapping downloads are): days, vehicle uses,
    // places, events and conditions are made from the date, not from their
    // place in the download.
    auto dayNumber = [](const QDate &day) { return int(day.toJulianDay() % 100000); };

    // Activity buffer: days of ~80 changes until the 13,776 bytes are full,
    // newest day last; the buffer wraps (oldest record somewhere inside).
    QList<ib::CardActivityDailyRecord> days;
    int used = 0;
    for (int d = 0;; ++d) {
        const QDate day = lastDay.addDays(-d);
        Lcg dayRng(quint32(driver * 7919 + dayNumber(day)));
        ib::CardActivityDailyRecord rec;
        rec.activityRecordDate = ib::dayStart(day);
        rec.activityDailyPresenceCounter = quint16(dayNumber(day) % 10000);
        rec.activityDayDistance = quint16(300 + dayRng.next(0, 400));
        if ((dayNumber(day) + driver) % 7 < 5) {
            const QList<Span> spans = drivingSpans(dayRng, 300 + dayRng.next(0, 90));
            addDayChanges(rec.activityChangeInfo, spans, 0, false, false);
        } else {
            rec.activityChangeInfo.append(ib::ActivityChange{0, 0, false, 0, 0});
        }
        if (used + rec.length() > 13776)
            break;
        used += rec.length();
        days.prepend(rec);
    }
    card.activity.records = days;
    card.activity.oldestOffset = 13776 - used / 2; // wrapped
    card.activity.fill = '\0';

    // 200 vehicle slots, all used, wrapped; 112 places.
    auto odometerOf = [&](const QDate &day, int half) {
        return 400000 + quint32(dayNumber(day) % 2000) * 500 + quint32(half) * 250;
    };
    for (int i = 0; i < 200; ++i) {
        const QDate day = lastDay.addDays(i / 2 - 100);
        ib::CardVehicleRecord v;
        v.vehicleOdometerBegin = odometerOf(day, i % 2);
        v.vehicleOdometerEnd = v.vehicleOdometerBegin + 250;
        v.vehicleFirstUse = ib::dayStart(day) + quint32(6 + 6 * (i % 2)) * 3600;
        v.vehicleLastUse = v.vehicleFirstUse + 5 * 3600;
        v.vehicleRegistration = registration(vehicleOf(driver + dayNumber(day) / 10));
        v.vuDataBlockCounter = quint16((dayNumber(day) * 2 + i % 2) % 10000);
        card.vehicles.records.append(v);
    }
    card.vehicles.firstSlot = 137;
    for (int i = 0; i < 112; ++i) {
        const QDate day = lastDay.addDays(i / 2 - 56);
        card.places.records.append(
            {ib::dayStart(day) + quint32(6 + 12 * (i % 2)) * 3600, quint8(i % 2), 0x2F, 0x11, odometerOf(day, i % 2)});
    }
    card.places.firstSlot = 71;
    // Events every 4th, faults every 6th calendar day of the last 300.
    const QDate eventsFrom = lastDay.addDays(-300 - dayNumber(lastDay) % 4);
    for (int i = 0; i < 72; ++i) {
        const QDate day = eventsFrom.addDays(4 * i);
        const quint32 t = ib::dayStart(day) + 9 * 3600;
        card.events.append(
            {quint8(1 + dayNumber(day) / 4 % 6), t, t + 600, registration(vehicleOf(driver + dayNumber(day)))});
    }
    const QDate faultsFrom = lastDay.addDays(-300 - dayNumber(lastDay) % 6);
    for (int i = 0; i < 48; ++i) {
        const QDate day = faultsFrom.addDays(6 * i);
        const quint32 t = ib::dayStart(day) + 14 * 3600;
        card.faults.append(
            {quint8(0x31 + dayNumber(day) / 6 % 2), t, t + 120, registration(vehicleOf(driver + dayNumber(day)))});
    }
    card.currentUsage.sessionOpenTime = ib::dayStart(lastDay) + 6 * 3600;
    card.currentUsage.sessionOpenVehicle = registration(vehicleOf(driver));
    card.controlActivity.controlType = 0x01;
    card.controlActivity.controlTime = ib::dayStart(lastDay.addDays(-10)) + 12 * 3600;
    card.controlActivity.controlCardNumber = {3, 0x2F, "RU00000000000301"};
    card.controlActivity.controlVehicleRegistration = registration(vehicleOf(driver));
    card.controlActivity.controlDownloadPeriodBegin = ib::dayStart(lastDay.addDays(-38));
    card.controlActivity.controlDownloadPeriodEnd = ib::dayStart(lastDay.addDays(-10));
    for (int i = 0; i < 56; ++i) {
        const QDate day = lastDay.addDays(-56 + i);
        card.specificConditions.append({ib::dayStart(day) + 20 * 3600, quint8(dayNumber(day) % 2 ? 0x02 : 0x01)});
    }
    return card;
}

qint64 writeRealFolder(const QString &dir, int count)
{
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const bool vu = i % 10 == 9;
        const QDate last = defaultLastDay().addDays(-28 * (i / 100));
        const QByteArray image = vu ? realVu(30, i / 10 % 50, last, 1440).image() : realCard(i % 100, last).image();
        QFile f(QDir(dir).filePath(QStringLiteral("%1_%2.ddd")
                                       .arg(i, 4, 10, QLatin1Char('0'))
                                       .arg(vu ? QStringLiteral("vu") : QStringLiteral("card"))));
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return -1;
        bytes += image.size();
    }
    return bytes;
}

int teamVehicle(int driver, int drivers, int vehicles)
{
    const int size = qMax(1, drivers / qMax(1, vehicles));
    return qMin(driver / size, qMax(1, vehicles) - 1);
}

QList<int> team(int vehicle, int drivers, int vehicles)
{
    QList<int> members;
    for (int d = 0; d < drivers; ++d)
        if (teamVehicle(d, drivers, vehicles) == vehicle)
            members.append(d);
    return members;
}

Fleet writeFleet(const QString &dir, int drivers, int vehicles, int months, bool teams)
{
    Fleet fleet;
    fleet.quarters.resize(4);
    // The quarter of a download: by driver / vehicle number, or with teams
    // by the team's vehicle (a quarter of the teams, cards and units).
    auto write = [&](const QString &name, int n, int m, const auto &image) {
        const QString path = QDir(dir).filePath(name);
        if (!QFile::exists(path)) {
            QFile f(path);
            const QByteArray bytes = image();
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return false;
        }
        fleet.all << path;
        if (m < 3) {
            fleet.newest << path;
            fleet.quarters[n % 4] << path; // n: the owner's quarter number
        }
        return true;
    };
    const QDate last = defaultLastDay();
    for (int m = months - 1; m >= 0; --m) {
        const QDate end = last.addMonths(-m);
        for (int d = 0; d < drivers; ++d) {
            const int vehicle = teams ? teamVehicle(d, drivers, vehicles) : -1;
            if (!write(QStringLiteral("C_%1_%2.ddd").arg(d, 4, 10, QLatin1Char('0')).arg(m), teams ? vehicle : d, m,
                       [&] { return realCard(d, end, vehicle).image(); }))
                return Fleet();
        }
        if (m % 3 != 0)
            continue;
        for (int v = 0; v < vehicles; ++v) {
            if (!write(QStringLiteral("V_%1_%2.ddd").arg(v, 4, 10, QLatin1Char('0')).arg(m), v, m, [&] {
                    return realVu(90, v, end, 1440, teams ? team(v, drivers, vehicles) : QList<int>()).image();
                }))
                return Fleet();
        }
    }
    return fleet;
}

} // namespace benchimages
