#include "demofleet.h"

#include "imagebuilder.h"

namespace ib = imagebuilder;

namespace demofleet {

QList<Person> people()
{
    return {
        {QStringLiteral("Иванов"), QStringLiteral("Пётр Сергеевич"), "RUD0000001234501", 33},
        {QStringLiteral("Смирнова"), QStringLiteral("Анна Викторовна"), "RUD0000002345602", 23},
        {QStringLiteral("Кузнецов"), QStringLiteral("Олег Иванович"), "RUD0000003456703", 2},
    };
}

QList<Vehicle> vehicles()
{
    return {
        {QStringLiteral("А123ВС77"), 100},
        {QStringLiteral("В456ОР99"), 85},
        {QStringLiteral("Е789КХ50"), 1},
    };
}

namespace {

ib::VehicleRegistration registrationOf(const QString &text)
{
    ib::VehicleRegistration r;
    r.vehicleRegistrationNation = 0x2C; // RUS
    r.vehicleRegistrationNumber = ib::Text(text, 5);
    return r;
}

ib::FullCardNumber cardOf(const Person &p)
{
    ib::FullCardNumber n;
    n.cardType = 1;
    n.cardIssuingMemberState = 0x2C;
    n.cardNumber = p.cardNumber;
    return n;
}

QByteArray cardImage(const Person &p, int index, const QDate &today)
{
    const int days = 14;
    const QDate last = today.addDays(-p.lastDayAgo);
    const QDate first = last.addDays(-(days - 1));
    ib::DriverCard card = ib::sampleDriverCard(1);
    card.identification.cardNumber = p.cardNumber;
    card.identification.cardHolderName.holderSurname = ib::Text(p.surname, 5);
    card.identification.cardHolderName.holderFirstNames = ib::Text(p.firstNames, 5);
    card.identification.cardExpiryDate = ib::timeReal(2030, 12, 31);
    card.events.clear();
    card.faults.clear();
    card.lastCardDownload = ib::dayStart(first) - 86400;
    card.activity.records.clear();
    card.vehicles.records.clear();
    card.places.records.clear();
    const QList<Vehicle> fleet = vehicles();
    quint32 odo = 250000 + quint32(index) * 50000;
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        // Saturdays and Sundays off; the rest like a working day of the sample.
        const bool off = day.dayOfWeek() >= Qt::Saturday;
        card.activity.records.append(ib::sampleCardDay(day, off ? 1 : 8, d + 1, off ? 0 : quint16(300 + 10 * index)));
        if (off)
            continue;
        ib::CardVehicleRecord v;
        v.vehicleOdometerBegin = odo;
        v.vehicleOdometerEnd = odo + 300;
        v.vehicleFirstUse = ib::dayStart(day) + 6 * 3600;
        v.vehicleLastUse = ib::dayStart(day) + 18 * 3600;
        v.vehicleRegistration = registrationOf(fleet.at(index % fleet.size()).registration);
        v.vuDataBlockCounter = d;
        card.vehicles.records.append(v);
        odo += 300;
    }
    card.currentUsage.sessionOpenTime = ib::dayStart(last) + 6 * 3600;
    card.currentUsage.sessionOpenVehicle = registrationOf(fleet.at(index % fleet.size()).registration);
    card.controlActivity = ib::CardControlActivityDataRecord();
    card.specificConditions.clear();
    return card.image();
}

QByteArray vuImage(const Vehicle &v, int index, const QDate &today)
{
    const int days = 7;
    const QDate last = today.addDays(-v.lastDayAgo);
    const QDate first = last.addDays(-(days - 1));
    ib::VuDownload vu = ib::sampleVuDownload(days, first, 0);
    vu.overview.vehicleRegistrationIdentification = registrationOf(v.registration);
    vu.overview.vehicleIdentificationNumber = QByteArray("XTA21099000") + QByteArray::number(100000 + index);
    vu.overview.companyOrWorkshopName = ib::Text(QStringLiteral("ООО «Пример»"), 5);
    const Person driver = people().at(index % people().size());
    quint32 odo = 400000 + quint32(index) * 100000;
    for (ib::VuActivities &a : vu.activities) {
        a.odometerValueMidnight = odo;
        for (ib::VuCardIWRecord &iw : a.vuCardIWData) {
            iw.cardHolderName.holderSurname = ib::Text(driver.surname, 5);
            iw.cardHolderName.holderFirstNames = ib::Text(driver.firstNames, 5);
            iw.fullCardNumber = cardOf(driver);
            iw.vehicleOdometerValueAtInsertion = odo;
            iw.vehicleOdometerValueAtWithdrawal = odo + 400;
        }
        odo += 400;
    }
    ib::VuDetailedSpeedData speed;
    for (int d = qMax(0, days - 2); d < days; ++d)
        speed.speedBlocks += ib::sampleSpeedDay(first.addDays(d));
    // One stretch a little over the limit of the calibration (90 km/h).
    for (int i = 0; i < speed.speedBlocks.size() && i < 12; ++i) {
        for (int s = 0; s < 60; ++s)
            speed.speedBlocks[i].speedsPerSecond[s] = char(92 + (s % 6));
    }
    vu.detailedSpeed = speed;
    if (vu.eventsFaults) {
        for (auto &f : vu.eventsFaults->vuFaults) {
            f.cardNumberDriverSlotBegin = cardOf(driver);
            f.cardNumberDriverSlotEnd = cardOf(driver);
        }
    }
    return vu.image();
}

} // namespace

QList<Download> downloads(const QDate &today)
{
    QList<Download> result;
    const QList<Person> ps = people();
    for (int i = 0; i < ps.size(); ++i) {
        const QDate last = today.addDays(-ps.at(i).lastDayAgo);
        result.append({QStringLiteral("C_%1_%2.ddd")
                           .arg(last.toString(QStringLiteral("yyyyMMdd")), QString::fromLatin1(ps.at(i).cardNumber)),
                       cardImage(ps.at(i), i, today)});
    }
    const QList<Vehicle> vs = vehicles();
    for (int i = 0; i < vs.size(); ++i) {
        const QDate last = today.addDays(-vs.at(i).lastDayAgo);
        result.append({QStringLiteral("M_%1_%2.DDD").arg(last.toString(QStringLiteral("yyyyMMdd"))).arg(i + 1),
                       vuImage(vs.at(i), i, today)});
    }
    return result;
}

} // namespace demofleet
