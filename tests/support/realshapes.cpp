#include "realshapes.h"

namespace imagebuilder {

quint32 dayStamp(const QDate &day, DayStamp stamp, quint32 downloadTime)
{
    switch (stamp) {
    case DayStamp::Midnight:
        break;
    case DayStamp::EndOfDay:
        return dayStart(day) + 86399;
    case DayStamp::DownloadTime:
        return downloadTime;
    }
    return dayStart(day);
}

VuActivities stampedVuDay(VuActivities day, DayStamp stamp, quint32 downloadTime)
{
    const QDate date = utcDateTime(day.timeReal).date();
    day.timeReal = dayStamp(date, stamp, downloadTime);
    return day;
}

FullCardNumber ffCardNumber()
{
    return {0xFF, 0xFF, QByteArray(16, '\xFF'), '\xFF'};
}

VehicleRegistration ffRegistration()
{
    VehicleRegistration r;
    r.vehicleRegistrationNation = 0xFF;
    r.vehicleRegistrationNumber = Text::raw(0xFF, QByteArray(13, '\xFF'), '\xFF');
    return r;
}

HolderName ffHolderName()
{
    HolderName h;
    h.holderSurname = Text::raw(0xFF, QByteArray(35, '\xFF'), '\xFF');
    h.holderFirstNames = Text::raw(0xFF, QByteArray(35, '\xFF'), '\xFF');
    return h;
}

VuCardIWRecord insertionAt(const QByteArray &cardNumber, const char *surname, int slot, quint32 inserted,
                           quint32 withdrawn, quint32 odometer)
{
    VuCardIWRecord iw;
    iw.fullCardNumber.cardNumber = cardNumber;
    iw.cardHolderName.holderSurname = Text(surname);
    iw.cardHolderName.holderFirstNames = Text("Test");
    iw.cardExpiryDate = timeReal(2029, 12, 31);
    iw.cardSlotNumber = quint8(slot);
    iw.cardInsertionTime = inserted;
    iw.cardWithdrawalTime = withdrawn;
    iw.vehicleOdometerValueAtInsertion = odometer;
    const bool stillInserted = withdrawn == kFFTime || withdrawn <= inserted;
    iw.vehicleOdometerValueAtWithdrawal = stillInserted ? kFFOdometer : odometer + 300;
    iw.previousVehicleRegistration = ffRegistration();
    iw.previousCardWithdrawalTime = kFFTime;
    return iw;
}

CardVehicleRecord openVehicleSlot(quint32 firstUse, const VehicleRegistration &vehicle, quint32 odometerBegin)
{
    CardVehicleRecord v;
    v.vehicleFirstUse = firstUse;
    v.vehicleLastUse = kFFTime;
    v.vehicleOdometerBegin = odometerBegin;
    v.vehicleOdometerEnd = kFFOdometer;
    v.vehicleRegistration = vehicle;
    v.vuDataBlockCounter = 12;
    return v;
}

VuCalibrationRecord calibrationWithoutNewTime(quint32 oldTime, quint32 notSet, quint8 speed)
{
    VuCalibrationRecord c;
    c.calibrationPurpose = 3;
    c.workshopCardExpiryDate = timeReal(2026, 1, 1);
    c.authorisedSpeed = speed;
    c.oldOdometerValue = 120000;
    c.newOdometerValue = 120000;
    c.oldTimeValue = oldTime;
    c.newTimeValue = notSet;
    c.nextCalibrationDate = oldTime + 2 * 365 * 86400u;
    return c;
}

DriverCard cardWith200VehicleSlots(int used, const QDate &firstDay)
{
    DriverCard card = sampleDriverCard(1);
    card.application.noOfCardVehicleRecords = 200;
    card.vehicles.records.clear();
    card.vehicles.firstSlot = 0;
    quint32 odometer = 10000;
    for (int i = 0; i < used; ++i) {
        const QDate day = firstDay.addDays(i);
        CardVehicleRecord v;
        v.vehicleFirstUse = dayStart(day) + 6 * 3600 + 17;
        v.vehicleLastUse = dayStart(day) + 17 * 3600 + 42;
        v.vehicleOdometerBegin = odometer;
        v.vehicleOdometerEnd = odometer + 250;
        v.vehicleRegistration.vehicleRegistrationNumber = Text(QStringLiteral("RV %1").arg(i + 1));
        v.vuDataBlockCounter = i % 10000;
        card.vehicles.records.append(v);
        odometer += 250;
    }
    // The buffer keeps the newest 200: the oldest are overwritten.
    if (card.vehicles.records.size() > 200) {
        const int drop = int(card.vehicles.records.size()) - 200;
        card.vehicles.records.remove(0, drop);
        card.vehicles.firstSlot = drop % 200;
    }
    return card;
}

namespace {

QDateTime downloadDateTime(int days, const QDate &firstDay)
{
    return QDateTime(firstDay.addDays(qMax(days, 1) - 1), QTime(10, 41, 17), Qt::UTC);
}

} // namespace

quint32 realVuDownloadTime(int days, const QDate &firstDay)
{
    return timeReal(downloadDateTime(days, firstDay));
}

VuDownload realVuDownload(int days, const QDate &firstDay)
{
    VuDownload vu = sampleVuDownload(days, firstDay, 1);
    const quint32 downloaded = realVuDownloadTime(days, firstDay);
    vu.overview.currentDateTime = downloaded;
    vu.overview.downloadingTime = downloaded;
    vu.overview.maxDownloadableTime = downloaded;
    for (CompanyLocksRecord &lock : vu.overview.companyLocks)
        lock.lockOutTime = kFFTime; // an open lock
    for (int d = 0; d < vu.activities.size(); ++d) {
        VuActivities &day = vu.activities[d];
        const bool last = d + 1 == vu.activities.size();
        day = stampedVuDay(day, last ? DayStamp::DownloadTime : DayStamp::EndOfDay, downloaded);
        for (VuCardIWRecord &iw : day.vuCardIWData) {
            iw.cardInsertionTime += 37;  // 06:00:37
            iw.cardWithdrawalTime += 12; // 18:00:12
            iw.previousVehicleRegistration = ffRegistration();
        }
    }
    if (vu.eventsFaults) {
        for (VuFaultRecord &f : vu.eventsFaults->vuFaults) {
            f.cardNumberCodriverSlotBegin = ffCardNumber();
            f.cardNumberCodriverSlotEnd = ffCardNumber();
        }
        for (VuEventRecord &e : vu.eventsFaults->vuEvents) {
            e.cardNumberCodriverSlotBegin = ffCardNumber();
            e.cardNumberCodriverSlotEnd = ffCardNumber();
        }
        vu.eventsFaults->lastOverspeedControlTime = kFFTime;
    }
    if (vu.technicalData && !vu.technicalData->vuCalibrations.isEmpty()) {
        VuCalibrationRecord &first = vu.technicalData->vuCalibrations.first();
        first = calibrationWithoutNewTime(first.oldTimeValue, kFFTime, first.authorisedSpeed);
    }
    return vu;
}

} // namespace imagebuilder
