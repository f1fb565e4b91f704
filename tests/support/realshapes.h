// Downloads shaped like the ones real tachographs write, where they differ
// from the data dictionary's own reading (first generation):
//   * Activities blocks stamped 23:59:59 of the day they cover, the block of
//     the download day stamped with the download time (some units: 00:00:00);
//   * FF fillers for unknown values: card numbers (card type 255, member state
//     255), registrations (code page 255), odometers (FF FF FF = 16777215),
//     times (FF FF FF FF);
//   * the card's Vehicles_Used slot of the vehicle in use at download time:
//     first use set, last use FF FF FF FF, end odometer FF FF FF;
//   * calibrations whose newTimeValue is not set;
//   * a driver card with 200 vehicle slots;
//   * card insertions and withdrawals at hh:mm:ss.
//
// These are additions to the image builder (imagebuilder.h), kept in a file of
// their own; everything lives in namespace imagebuilder as well.
#pragma once

#include "imagebuilder.h"

namespace imagebuilder {

constexpr quint32 kFFOdometer = 0xFFFFFF;
constexpr quint32 kFFTime = 0xFFFFFFFF;

// How a unit stamps an Activities block's timeReal.
enum class DayStamp
{
    Midnight,     // 00:00:00 of the day (the data dictionary's reading)
    EndOfDay,     // 23:59:59 of the day (most units)
    DownloadTime, // the download time, for the block of the download day
};

// The timeReal of the block of `day` stamped as given; `downloadTime` is the
// time used for DayStamp::DownloadTime (it should lie on `day`).
quint32 dayStamp(const QDate &day, DayStamp stamp, quint32 downloadTime = 0);
// The block of a day with its timeReal stamped as given.
VuActivities stampedVuDay(VuActivities day, DayStamp stamp, quint32 downloadTime = 0);

// FF fillers.
FullCardNumber ffCardNumber();        // card type 255, member state 255, sixteen FF bytes
VehicleRegistration ffRegistration(); // nation 255, code page 255, thirteen FF bytes
HolderName ffHolderName();            // code page 255 and FF bytes in both names

// A card insertion at the given UTC times of day (hh:mm:ss on `day`); withdrawn
// not after inserted (e.g. 0 or kFFTime) means still inserted.
VuCardIWRecord insertionAt(const QByteArray &cardNumber, const char *surname, int slot, quint32 inserted,
                           quint32 withdrawn, quint32 odometer = 100000);

// The Vehicles_Used slot of the vehicle in use at download time.
CardVehicleRecord openVehicleSlot(quint32 firstUse, const VehicleRegistration &vehicle, quint32 odometerBegin);

// A calibration whose newTimeValue is not set (0 or FF FF FF FF as given).
VuCalibrationRecord calibrationWithoutNewTime(quint32 oldTime, quint32 notSet = 0, quint8 speed = 90);

// A driver card with noOfCardVehicleRecords 200 and `used` slots filled
// (one per day from firstDay, vehicles "RV 1", "RV 2", ...), wrapped when
// more than 200.
DriverCard cardWith200VehicleSlots(int used, const QDate &firstDay = QDate(2024, 1, 1));

// A vehicle-unit download as a real unit writes it: `days` days from firstDay
// (sampleVuDay), each block stamped 23:59:59 except the last one, stamped with
// the download time (10:41:17 on the last day); card insertions at
// 06:00:37 / withdrawals at 18:00:12; the co-driver slot of events and faults
// and the unused fields of the overview filled with FF; the first calibration
// without a new time.
VuDownload realVuDownload(int days = 3, const QDate &firstDay = QDate(2024, 3, 1));
// The download time of realVuDownload(days, firstDay).
quint32 realVuDownloadTime(int days = 3, const QDate &firstDay = QDate(2024, 3, 1));

} // namespace imagebuilder
