#pragma once

// Import of download images: decode, store the raw bytes in uploadedfiles
// with their MD5 text and the end time of their data, then extract the
// driver-card or vehicle-unit facts (eventextraction.h). The window's file
// import, the card-reader import and drovana-cli use these functions; they
// show nothing themselves.

#include "signatures.h"
#include "storedfiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DownloadDecoder;

struct ImportResult
{
    enum Status
    {
        Stored,        // stored and extracted; fileId is its uploadedfiles row
        AlreadyLoaded, // the same bytes are stored already (unique hash)
        NotDecoded,    // neither a card nor a vehicle-unit download, or a truncated copy of one
                       // (it ends inside a block); message = the decoder's text or truncatedDownloadText()
        NotReadable,   // the file could not be opened; message = "Не удалось открыть файл"
        FileDeleted,   // stored, but its driver or vehicle could not be determined: removed again
        DatabaseError, // a statement or the commit failed, nothing of the file is stored;
                       // message = "Не удалось сохранить данные файла в базе данных: " + the reason
    };

    Status status = NotDecoded;
    int fileId = -1;  // the uploadedfiles row of Stored
    int kinds = 0;    // DownloadDecoder::DecodeCard / DecodeVu bits of the decode
    int unitType = 0; // 1 driver card, 2 vehicle unit (what it was imported as)
    QString message;  // see Status; empty for Stored and FileDeleted
    // Signatures of the image (stored with the file; never a reason to refuse it): Unchecked
    // until the image was verified, for every status that stored or found the file.
    SignatureStatus signatureStatus = SignatureStatus::Unchecked;
    QString signatureText; // SignatureReport::text(), naming the first failing block

    // Stored or already there: what a batch import counts as success.
    bool succeeded() const { return status == Stored || status == AlreadyLoaded; }
};

// "Файл «%1» уже был загружен в базу данных" with the path as listed.
QString alreadyLoadedText(const QString &path);
// What import says of a truncated or damaged download: the decoder's
// truncationText() and "Файл не загружен: загрузите полную копию выгрузки."
// (damaged: "... неповреждённую копию выгрузки.").
QString truncatedDownloadText(const DownloadDecoder &decoder);
// "Не удалось открыть файл".
QString fileNotReadableText();

// MD5 of the image as 32 lower-case hexadecimal digits.
QString downloadHash(const QByteArray &image);

// End of the data of a decoded download, seconds since 1970-01-01 00:00:00
// UTC. Vehicle unit (DecodeVu in kinds): 00:00 UTC of the day of the last
// Activities block (vuActivityDay), or downloadingTime of the overview when
// there is none. Driver card: the last use of the newest vehicle record; for
// an open one (in use at download time) its first use or 00:00 UTC of the
// newest activity day, whichever is later; cardIssueDate without a record.
qint64 downloadEndTime(const DownloadDecoder &decoder, int kinds);

// What a decoded download records of itself (storedfiles.h): a vehicle unit's
// currentDateTime (first generation, else second), a card's last download
// (EF Card_Download, the later of both applications) and expiry date.
StoredFileFacts downloadFileFacts(const DownloadDecoder &decoder, int kinds);

// Stores an image that `decoder` has decoded with result `kinds` (non-zero)
// and extracts it: as a vehicle-unit download when kinds has DecodeVu,
// otherwise as a driver-card download. The uploadedfiles row and every fact
// are committed in one transaction (holding the locks of the file and its
// owners, downloadLocks(), from before the duplicate lookup): after a
// failure, a full disk or an interruption at any moment nothing of the file
// is stored and it can be imported again. A transaction that loses to
// another import (a deadlock, a lock wait that ran out, a driver or vehicle
// stored meanwhile, a lock it missed) is rolled back whole and run again, up
// to kImportAttempts times. Bytes already stored are AlreadyLoaded only when
// their row is classified; a row left unclassified (by an earlier version) is
// extracted now. A truncated download is refused (NotDecoded).
ImportResult storeDecodedDownload(const QByteArray &image, DownloadDecoder &decoder, int kinds);
constexpr int kImportAttempts = 8;
// Files of this process run again after such a loss, and among them the
// ones whose keys missed a lock (for tests and benchmarks).
struct ImportRetries
{
    int conflicts = 0;
    int missedLocks = 0;
};
ImportRetries importRetries();

// A download file made ready to be stored without touching the database:
// read, decoded, its MD5 text taken and its signatures verified. It is made on
// any thread (prepareDownloadFile) and stored on the thread of the database
// connection (storePreparedDownload), so that the files of a selection are
// decoded while the one before them is stored (importDownloadFiles).
struct PreparedDownload
{
    QString path;
    bool readable = false;
    QByteArray image;
    std::shared_ptr<DownloadDecoder> decoder; // set when readable
    int kinds = 0;                            // of the decode; 0: not decoded
    QString decodeMessage;                    // the decoder's message when kinds is 0
    QString hash;                             // downloadHash(image) of a decoded, complete image
    // Of a decoded, complete image when signatures were checked (`trust` given).
    std::optional<SignatureReport> signatures;
};

// Reads and prepares a file. Touches no database connection and no shared
// state: safe on any thread. `trust` is the store to verify against (from
// importTrustStore() on the connection's thread), or nullptr to leave the
// signatures unchecked (see importVerification()).
PreparedDownload prepareDownloadFile(const QString &path, const TrustStore *trust);

// Stores a prepared file on the connection's thread: exactly what
// importDownloadFile does after reading and decoding it.
ImportResult storePreparedDownload(PreparedDownload &prepared);

// Decodes an image with DecodeCard | DecodeVu and stores it as above.
ImportResult importDownloadImage(const QByteArray &image);

// Reads a file and imports its bytes (prepareDownloadFile, then
// storePreparedDownload). AlreadyLoaded carries alreadyLoadedText(path) as
// message.
ImportResult importDownloadFile(const QString &path);

// A selection of files as the import tab processes it: in order, going on
// after a file that is already loaded or was removed again, stopping at the
// first file that cannot be read, does not decode or cannot be saved. `report`
// is called once per processed file. Returns true when every path was
// processed without stopping. The files after the one being stored are
// prepared ahead on worker threads (importDownloadFiles).
bool importFileSelection(const QStringList &paths,
                         const std::function<void(const QString &path, const ImportResult &result)> &report);

// Whether an import result ends a selection (importFileSelection).
bool importStopsSelection(const ImportResult &result);

// File name extensions of download files, lower case without the dot:
// ddd, tgd, esm, c1b, v1b, m1b.
QStringList downloadFileSuffixes();
// Whether a file name has one of them, in any case.
bool isDownloadFileName(const QString &fileName);
// The download files directly inside a folder, as paths, in name order
// (listDownloadFolder, filenames.h, which also names those it cannot read).
QStringList downloadFilesInDirectory(const QString &directory);
