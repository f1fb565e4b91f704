#pragma once

// What each stored download records of itself, kept in its uploadedfiles row
// (downloadtime, cardexpiry) by the import and, for files stored by an earlier
// version, by the start-up upgrade; and the answers the Сводка, `drovana-cli
// due`, the reports and the window's due list read from the store without
// decoding a stored file.
//
// Times are seconds since 1970-01-01 00:00:00 UTC; dates are UTC dates.

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>

// The values the import stores with a file. -1: the file does not record it.
struct StoredFileFacts
{
    // When the download was made: a vehicle unit's overview currentDateTime
    // (its downloadingTime is the download before); a driver card's EF
    // Card_Download, the later of both applications of a second-generation
    // card (a card reader or a company download writes it; other readers may
    // leave an earlier download's time).
    qint64 downloadTime = -1;
    // A driver card's cardExpiryDate (EF Identification); -1 for a vehicle unit.
    qint64 cardExpiry = -1;
};

// Writes the facts into the row of file_id; false when the statement failed
// (the driver's text in *error).
bool storeFileFacts(int fileId, const StoredFileFacts &facts, QString *error = nullptr);

// When a stored download was made, as far as its row tells: its recorded
// download time, or the end of its data where the file records no download
// time or one before its data (a card's record of an earlier download).
// `downloadtime` is the column's value (NULL: not read yet).
qint64 effectiveDownloadTime(const QVariant &downloadtime, qint64 endtime);

// effectiveDownloadTime of the newest download per unitname of one unittype
// (1 driver cards, 2 vehicle units).
QHash<QString, qint64> newestDownloadTimes(int unitType);

// The download time recorded by the newest stored download (the one whose
// data reach furthest) of a card number (unitType 1) or registration
// (unitType 2); -1 without a download or when it records none.
qint64 newestRecordedDownloadTime(int unitType, const QString &unitName);

// The expiry date of a driver's card as the newest of its stored downloads
// that records one gives it; a null date when none does.
QDate cardExpiryDate(int humanId);

// Calibration purposes (CalibrationPurpose, Annex IC, Appendix 1): 1
// activation, 2 first installation, 3 installation, 4 periodic inspection;
// second generation also 5 entry of the registration by the company and 6 a
// time adjustment without calibration, which are no inspection.
bool isInspectionPurpose(int purpose);

// When a vehicle unit's next calibration (periodic inspection) is due: the
// nextCalibrationDate of its newest stored calibration that is an inspection
// (purposes other than 5 and 6; rows of earlier versions, which kept no
// purpose, count), or two years after that calibration when it sets none
// (Regulation (EU) No 165/2014, Article 23). A null date without calibrations.
QDate nextCalibrationDue(int unitId);
// nextCalibrationDue() of every vehicle with a calibration stored as a vehicle
// unit stores it (without a driver), from one read; a vehicle not in it: ask
// nextCalibrationDue().
QHash<int, QDate> nextCalibrationDues();
