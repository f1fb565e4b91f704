#pragma once

// Import from a card reader: reads the driver card in one reader through the
// card reader library Quellard, step by step, decodes the image as a driver
// card download and stores and extracts it like an imported file. Shows
// nothing itself: the caller turns the outcome into a message box
// (cardImportMessage) and the progress callback into a progress dialog.
//
// The library is not linked: the caller loads it by name and hands over the
// seven resolved entry points.

#include "../../cardreader/include/quellard.h"

#include "signatures.h"

#include <QString>
#include <QStringList>

#include <functional>

class QLibrary;

// The seven exports of Quellard, resolved at run time.
struct QuellardEntryPoints
{
    TSCListReadersFn listReaders = nullptr;
    TSCFreeListFn freeList = nullptr;
    TSCReadStartFn readStart = nullptr;
    TSCReadProcFn readProc = nullptr;
    TSCGetCardTypeFn getCardType = nullptr;
    TSCGetBufferFn getBuffer = nullptr;
    TSCReadStopFn readStop = nullptr;

    // Whether all seven are set.
    bool isComplete() const;
};

// Resolves the seven exports from a loaded (or loadable) library. Returns
// isComplete() of the result; unresolved entries stay null.
bool resolveQuellard(QLibrary &library, QuellardEntryPoints *entryPoints);

// The reader names of TSCListReaders (freed again with TSCFreeList); empty
// when there is no reader, the call fails or the entry points are missing.
QStringList listCardReaders(const QuellardEntryPoints &entryPoints);

enum class CardImportOutcome
{
    NoReader,      // empty reader name: nothing was done, nothing to show
    CannotOpen,    // TSCReadStart failed: "Невозможно открыть карту"
    NotDriverCard, // the card type after the first three steps is not 1
    ReadFailed,    // a read step failed: "Карта не может быть прочитана"
    Cancelled,     // the callback asked to stop: nothing shown, nothing stored
    DecodeFailed,  // the image does not decode: message = the decoder's text
    EmptyCard,     // no vehicle-used record: "Карта пустая", nothing stored
    Duplicate, // the file row was refused: "Эти данные карты уже есть в базе данных: …"
    StoreFailed,  // extraction failed and was rolled back: message = database text
    FileRemoved,  // stored, but the card number is blank: removed again silently
    Imported,     // stored and extracted
    ReadComplete, // readCardImage only: the card was read completely, nothing stored
};

struct CardImportResult
{
    CardImportOutcome outcome = CardImportOutcome::NoReader;
    // DecodeFailed: the decoder's message. StoreFailed: "Не удалось сохранить
    // данные файла в базе данных: " and the driver's text. Otherwise empty.
    QString message;
    // The uploadedfiles row: Imported, and StoreFailed when the row stays
    // stored unclassified; -1 otherwise.
    int fileId = -1;
    // Imported: the signatures of the image, as stored with the row.
    SignatureStatus signatureStatus = SignatureStatus::Unchecked;
    QString signatureText;
};

// Progress of a read. Called once with value 0 and the total announced by
// TSCReadStart before the first step (show the dialog now: range 0..total),
// then after every step with the running sum of progress units (which may
// exceed the total). Return false to cancel: the read stops after the step
// just done, the reader is released and nothing is stored.
using CardImportProgress = std::function<bool(int value, int total)>;

// Steps 3 to 8 of a card-reader import on `readerName`. TSCReadStop is called
// on every path after a successful TSCReadStart. A null progress callback
// reads without reporting and never cancels.
CardImportResult importFromCardReader(const QuellardEntryPoints &entryPoints, const QString &readerName,
                                      const CardImportProgress &progress);

// Steps 3 to 6 and 8 without storing: reads the card on `readerName` into
// *image (a copy, taken before TSCReadStop). The outcome is ReadComplete
// with the image, or NoReader, CannotOpen, NotDriverCard, ReadFailed or
// Cancelled with *image empty.
CardImportResult readCardImage(const QuellardEntryPoints &entryPoints, const QString &readerName,
                               const CardImportProgress &progress, QByteArray *image);

enum class CardImportMessageKind
{
    None,     // nothing to show
    Critical, // QMessageBox::critical
    Warning,  // QMessageBox::warning
};

// The message box of an outcome: its kind, title and text.
CardImportMessageKind cardImportMessage(const CardImportResult &result, QString *title, QString *text);
