#include "cardimport.h"

#include "downloaddecoder.h"
#include "fileimport.h"

#include <QByteArray>
#include <QLibrary>

namespace {

// Progress units after the first three steps: the card type is known then.
constexpr int unitsWhenCardTypeKnown = TSC_UNITS_CARD_TYPE_KNOWN;

const char16_t *utf16(const QString &text)
{
    static_assert(sizeof(QChar) == sizeof(char16_t));
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// Runs the read loop on an open handle; 0 when the image is complete.
int readCard(const QuellardEntryPoints &api, TSCReadHandle *handle, int total, const CardImportProgress &progress,
             bool *cancelled)
{
    if (progress && !progress(0, total)) {
        *cancelled = true;
        return -1;
    }
    int sum = 0;
    int result = 0;
    do {
        int32_t units = 0;
        result = api.readProc(handle, &units);
        sum += units;
        if (sum == unitsWhenCardTypeKnown && api.getCardType(handle) != TSC_CARD_DRIVER) {
            result = -2;
            break;
        }
        if (progress && !progress(sum, total)) {
            *cancelled = true;
            result = -1;
            break;
        }
    } while (result > 0);
    return result;
}

CardImportResult storeImage(const QByteArray &image)
{
    CardImportResult result;
    DownloadDecoder decoder;
    int kinds = 0;
    const QString message = decoder.decode(image, kinds, DownloadDecoder::DecodeCard);
    if (!message.isEmpty()) {
        result.outcome = CardImportOutcome::DecodeFailed;
        result.message = message;
        return result;
    }
    // A second-generation card may hold its vehicles in its Gen2 application only.
    if (decoder.vehiclesUsed.records.isEmpty() && decoder.gen2.vehiclesUsed.records.isEmpty()) {
        result.outcome = CardImportOutcome::EmptyCard;
        return result;
    }
    const ImportResult stored = storeDecodedDownload(image, decoder, DownloadDecoder::DecodeCard);
    switch (stored.status) {
    case ImportResult::Stored:
        result.outcome = CardImportOutcome::Imported;
        result.fileId = stored.fileId;
        result.signatureStatus = stored.signatureStatus;
        result.signatureText = stored.signatureText;
        break;
    case ImportResult::AlreadyLoaded:
        result.outcome = CardImportOutcome::Duplicate;
        break;
    case ImportResult::FileDeleted:
        result.outcome = CardImportOutcome::FileRemoved;
        break;
    case ImportResult::DatabaseError:
    case ImportResult::NotDecoded:
    case ImportResult::NotReadable:
        result.outcome = CardImportOutcome::StoreFailed;
        result.message = stored.message;
        result.fileId = stored.fileId;
        break;
    }
    return result;
}

} // namespace

bool QuellardEntryPoints::isComplete() const
{
    return listReaders && freeList && readStart && readProc && getCardType && getBuffer && readStop;
}

bool resolveQuellard(QLibrary &library, QuellardEntryPoints *entryPoints)
{
    QuellardEntryPoints api;
    api.listReaders = reinterpret_cast<TSCListReadersFn>(library.resolve("TSCListReaders"));
    api.freeList = reinterpret_cast<TSCFreeListFn>(library.resolve("TSCFreeList"));
    api.readStart = reinterpret_cast<TSCReadStartFn>(library.resolve("TSCReadStart"));
    api.readProc = reinterpret_cast<TSCReadProcFn>(library.resolve("TSCReadProc"));
    api.getCardType = reinterpret_cast<TSCGetCardTypeFn>(library.resolve("TSCGetCardType"));
    api.getBuffer = reinterpret_cast<TSCGetBufferFn>(library.resolve("TSCGetBuffer"));
    api.readStop = reinterpret_cast<TSCReadStopFn>(library.resolve("TSCReadStop"));
    if (entryPoints)
        *entryPoints = api;
    return api.isComplete();
}

QStringList listCardReaders(const QuellardEntryPoints &entryPoints)
{
    QStringList names;
    if (!entryPoints.listReaders || !entryPoints.freeList)
        return names;
    char16_t *list = nullptr;
    const int32_t rv = entryPoints.listReaders(&list);
    if (list == nullptr)
        return names;
    if (rv == 0) {
        for (const char16_t *p = list; *p != 0;) {
            const char16_t *end = p;
            while (*end != 0)
                ++end;
            names.append(QString::fromUtf16(p, end - p));
            p = end + 1;
        }
    }
    entryPoints.freeList(list);
    return names;
}

namespace {

// Steps 3 to 6 and 8; a complete image goes to `complete` while the card is
// still held (step 7), and its result is the result.
CardImportResult readThen(const QuellardEntryPoints &api, const QString &readerName, const CardImportProgress &progress,
                          const std::function<CardImportResult(const QByteArray &)> &complete)
{
    CardImportResult result;
    if (readerName.isEmpty())
        return result;
    if (!api.isComplete()) {
        result.outcome = CardImportOutcome::CannotOpen;
        return result;
    }

    TSCReadHandle *handle = nullptr;
    int32_t total = 0;
    if (api.readStart(utf16(readerName), &handle, &total) != 0 || handle == nullptr) {
        result.outcome = CardImportOutcome::CannotOpen;
        return result;
    }

    bool cancelled = false;
    const int read = readCard(api, handle, total, progress, &cancelled);
    if (cancelled) {
        result.outcome = CardImportOutcome::Cancelled;
    } else if (read == -2 || read == TSC_READ_UNKNOWN_CARD_TYPE) {
        // Not a driver card, or a card of no known type.
        result.outcome = CardImportOutcome::NotDriverCard;
    } else if (read < 0) {
        result.outcome = CardImportOutcome::ReadFailed;
    } else {
        const uint8_t *data = nullptr;
        uint32_t length = 0;
        api.getBuffer(handle, &data, &length);
        // The image belongs to the library until TSCReadStop: keep a copy.
        const QByteArray image(reinterpret_cast<const char *>(data), data ? qsizetype(length) : 0);
        result = complete(image);
    }
    api.readStop(handle);
    return result;
}

} // namespace

CardImportResult readCardImage(const QuellardEntryPoints &api, const QString &readerName,
                               const CardImportProgress &progress, QByteArray *image)
{
    if (image)
        image->clear();
    return readThen(api, readerName, progress, [image](const QByteArray &read) {
        if (image)
            *image = read;
        CardImportResult result;
        result.outcome = CardImportOutcome::ReadComplete;
        return result;
    });
}

CardImportResult importFromCardReader(const QuellardEntryPoints &api, const QString &readerName,
                                      const CardImportProgress &progress)
{
    return readThen(api, readerName, progress, storeImage);
}

CardImportMessageKind cardImportMessage(const CardImportResult &result, QString *title, QString *text)
{
    QString t;
    QString m;
    CardImportMessageKind kind = CardImportMessageKind::Critical;
    switch (result.outcome) {
    case CardImportOutcome::NoReader:
    case CardImportOutcome::Cancelled:
    case CardImportOutcome::FileRemoved:
    case CardImportOutcome::Imported:
    case CardImportOutcome::ReadComplete:
        kind = CardImportMessageKind::None;
        break;
    case CardImportOutcome::CannotOpen:
        t = QStringLiteral("Ошибка чтения карты");
        m = QStringLiteral("Невозможно открыть карту");
        break;
    case CardImportOutcome::NotDriverCard:
        t = QStringLiteral("Ошибка чтения карты");
        m = QStringLiteral("Карта не является картой водителя");
        break;
    case CardImportOutcome::ReadFailed:
        t = QStringLiteral("Ошибка чтения карты");
        m = QStringLiteral("Карта не может быть прочитана");
        break;
    case CardImportOutcome::DecodeFailed:
        t = QStringLiteral("Ошибка анализа прочитанных данных");
        m = result.message;
        break;
    case CardImportOutcome::EmptyCard:
        t = QStringLiteral("Карта пустая");
        m = QStringLiteral("На карте отсутствуют записи об использовании транспортных средств");
        break;
    case CardImportOutcome::Duplicate:
        kind = CardImportMessageKind::Warning;
        t = QStringLiteral("Чтение карты");
        m = QStringLiteral("Эти данные карты уже есть в базе данных: с последней загрузки на карте ничего не "
                           "изменилось");
        break;
    case CardImportOutcome::StoreFailed:
        t = QStringLiteral("Чтение карты");
        m = result.message;
        break;
    }
    if (title)
        *title = t;
    if (text)
        *text = m;
    return kind;
}
