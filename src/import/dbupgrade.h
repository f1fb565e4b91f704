#pragma once

// The start-up upgrade: gives an empty database its tables and an earlier one
// the tables and unique indexes it lacks (upgradeSchema), brings an
// uploadedfiles table of an earlier version (without unittype and unitname)
// up to date, rebuilding drivers, vehicles and events from the stored
// downloads, and re-processes every stored file that is not classified yet.
// It also adds the signature status column to an older table and verifies
// the signatures of every file not checked yet, and, when the key files
// differ from those recorded in signaturekeys (keys added to a keys folder),
// again those of the files stored as "Неизвестный корневой ключ".
// Files stored before the download time was kept with each file get it, and
// the card expiry date, from their bytes (storedfiles.h); the calibration
// rows of such a vehicle-unit download get the purpose and the next
// calibration date.

#include <QString>
#include <QStringList>

// How the upgrade reports progress and asks whether to go on. The window
// turns it into its progress dialog ("Обновление базы данных", "Отмена");
// drovana-cli into a text line. No call is made when no file needs work.
class UpgradeObserver
{
public:
    virtual ~UpgradeObserver();
    // Once, before the first file, with the number of files to process.
    virtual void upgradeStarted(int total);
    // Before each file; `done` files of `total` are handled. Returning false
    // cancels: the files handled so far keep their results, the rest are
    // handled by the next upgrade.
    virtual bool upgradeProgress(int done, int total);
    // Once, after the last file or after a cancel.
    virtual void upgradeFinished(int done, int total);
};

struct UpgradeResult
{
    bool schemaCreated = false;        // the database had no tables: the schema was created (upgradeSchema)
    bool schemaConverted = false;      // the table lacked unittype/unitname and was converted
    int pending = 0;                   // unclassified files found
    int stored = 0;                    // classified and extracted
    int undecoded = 0;                 // left unclassified: neither a card nor a vehicle-unit download
    int deleted = 0;                   // removed: driver or vehicle could not be determined
    int failed = 0;                    // extraction failed and was rolled back; left unclassified
    bool signatureColumnAdded = false; // uploadedfiles lacked signaturestatus and got it
    int signaturesChecked = 0;         // stored files whose signatures were verified now (or again)
    // Files stored by an earlier version that got their download time, card
    // expiry and calibration details from their bytes now.
    int filesCompleted = 0;
    int reextracted = 0;    // classified files extracted again (activity rows of an earlier version)
    bool cancelled = false; // the observer cancelled; the caller ends the program
    QStringList messages;   // one message per failed file

    int processed() const { return stored + undecoded + deleted + failed; }
};

UpgradeResult upgradeDatabase(UpgradeObserver *observer = nullptr);
