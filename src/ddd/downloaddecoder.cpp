#include "downloaddecoder.h"

#include <QHash>

#include <cstring>

QString DownloadDecoder::decode(const char *bytes, qint64 length, int &kinds, int mode)
{
    ByteReader reader(bytes, length);
    return decode(reader, kinds, mode);
}

QString DownloadDecoder::decode(const QByteArray &image, int &kinds, int mode)
{
    ByteReader reader(image);
    return decode(reader, kinds, mode);
}

QString DownloadDecoder::decode(ByteReader &image, int &kinds, int mode)
{
    kinds = 0;
    QString text = splitBlocks(image);
    if (!text.isEmpty())
        return text;
    if (mode & DecodeCard) {
        text = decodeCard();
        if (text.isEmpty()) {
            kinds |= DecodeCard;
            if (!gen2.absent)
                kinds |= DecodeGen2Card;
        }
    }
    if (mode & DecodeVu) {
        text = decodeVu();
        if (text.isEmpty()) {
            kinds |= DecodeVu;
            if (!gen2Overview.absent)
                kinds |= DecodeGen2Vu;
        }
    }
    if (kinds != 0)
        return QString();
    return text;
}

QString DownloadDecoder::splitBlocks(const char *bytes, qint64 length)
{
    ByteReader reader(bytes, length);
    return splitBlocks(reader);
}

QString DownloadDecoder::splitBlocks(const QByteArray &image)
{
    ByteReader reader(image);
    return splitBlocks(reader);
}

namespace {

// Card elementary files of both generations (Annex 1B Appendix 2; Annex IC
// Appendix 2): EF ICC, EF IC, the application files 05xx and the
// certificates Cxxx. A header naming no such file is no card file.
bool isCardFileId(quint16 fileId)
{
    return fileId == 0x0002 || fileId == 0x0005 || (fileId >= 0x0500 && fileId <= 0x05FF) ||
           (fileId >= 0xC100 && fileId <= 0xC2FF);
}

bool startsWith(const ByteReader &reader, const char *prefix, qint64 length)
{
    return reader.size() >= length && std::memcmp(reader.data(), prefix, size_t(length)) == 0;
}

} // namespace

QString DownloadDecoder::splitBlocks(ByteReader &reader)
{
    unreadOffset = -1;
    unreadLength = 0;
    nationalCard = false;
    const QString sizeText = imageSizeText(reader.size());
    const bool zip = startsWith(reader, "PK\x03\x04", 4) || startsWith(reader, "PK\x05\x06", 4);
    if (!sizeText.isEmpty() || zip) {
        clearSplit();
        return zip ? QStringLiteral("Архив ZIP: распакуйте его и загрузите файлы") : sizeText;
    }
    QString message = splitParts(reader);
    if (unreadOffset < 0)
        return message;
    // Bytes after the last block that are no block: a damaged file. What
    // was read still decodes, but it is no whole download.
    if (!truncated) {
        truncated = true;
        truncatedFileId = 0;
        truncatedTrep = -1;
    }
    return message;
}

void DownloadDecoder::clearSplit()
{
    cardFiles.clear();
    gen2CardFiles.clear();
    vuBlocks.clear();
    truncated = false;
    truncatedFileId = 0;
    truncatedTrep = -1;
}

QString DownloadDecoder::splitParts(ByteReader &reader)
{
    clearSplit();
    bool cutInsideContent = false;
    bool cutInGen2 = false; // the file the image ends in belongs to the Gen2 application

    QHash<quint16, qsizetype> fileIndex;
    QHash<quint16, qsizetype> gen2FileIndex;
    qsizetype trepIndex[256];
    for (qsizetype &i : trepIndex)
        i = -1;
    // A card downloaded through a vehicle unit comes with the unit's
    // response header 76 06 in front of its files.
    if (startsWithCardDownloadHeader(reader))
        reader.skip(2);

    while (!reader.atEnd()) {
        const qint64 blockStart = reader.pos();
        const quint8 b = reader.readByte();
        if (b == 0x76) {
            const bool trepPresent = !reader.atEnd();
            const quint8 trep = reader.readByte();
            if ((trep == 0x00 && trepPresent) || vuTrepGeneration(trep) >= 2) {
                // Download interface version (2 bytes, unsigned), or a block
                // of record arrays ending with its signature array.
                qint64 signatureAt = 0;
                const qint64 len =
                    trep == 0x00 ? (reader.remaining() >= 2 ? 2 : -2) : gen2VuBlockLength(reader, &signatureAt);
                if (len < 0) {
                    // The image ends inside the block (its arrays promise more
                    // than is left, or its signature array never comes): a
                    // truncated copy, as for a first-generation block. Every
                    // download begins with the interface version or the
                    // overview, whose first array holds the member-state
                    // certificate: a cut block after neither is no download
                    // (a text beginning with "v1" or "v2").
                    bool downloadStart = trep == 0x00 || !vuBlocks.isEmpty();
                    if (!downloadStart && (trep & 0x0F) == 0x01) {
                        const qint64 p = reader.pos();
                        downloadStart = reader.atEnd() || reader.readByte() == RtMemberStateCertificate;
                        reader.setPos(p);
                    }
                    if (!downloadStart) {
                        unreadOffset = blockStart;
                        break;
                    }
                    if (!truncated) {
                        truncated = true;
                        truncatedTrep = trep;
                    }
                    return QStringLiteral("Некорректная длина.");
                }
                qsizetype index;
                const bool repeats = trep == 0x22 || trep == 0x32;
                if (repeats || trepIndex[trep] < 0) {
                    index = vuBlocks.size();
                    vuBlocks.append(VuTransferBlock());
                    vuBlocks.last().trep = trep;
                    if (!repeats)
                        trepIndex[trep] = index;
                } else {
                    index = trepIndex[trep];
                }
                VuTransferBlock &block = vuBlocks[index];
                block.dataOffset = reader.pos();
                if (trep == 0x00) {
                    block.data = reader.readRawBytes(2);
                    block.signature = QByteArray();
                } else {
                    block.data = reader.readRawBytes(int(signatureAt));
                    reader.skip(5); // the signature array's header
                    block.signature = reader.readRawBytes(int(len - signatureAt - 5));
                }
                continue;
            }
            const qint64 len = vuBlockLength(reader, trep);
            if (len == -1) {
                if (!vuBlocks.isEmpty() || !cardFiles.isEmpty() || !gen2CardFiles.isEmpty()) {
                    unreadOffset = blockStart;
                    break;
                }
                return QStringLiteral("Неизвестный блок БУ.");
            }
            // A block whose counts promise more than the image holds: a
            // truncated copy, unless a card file ended inside it before.
            if (len == -2 && !truncated) {
                truncated = true;
                truncatedTrep = trep;
            }
            // A block shorter than its signature cannot be split (only
            // possible for TREP 0x81/0x82, whose length is stored).
            if (len < 128)
                return QStringLiteral("Некорректная длина.");
            qsizetype index;
            if (trep == 0x02 || trepIndex[trep] < 0) {
                index = vuBlocks.size();
                vuBlocks.append(VuTransferBlock());
                vuBlocks.last().trep = trep;
                if (trep != 0x02)
                    trepIndex[trep] = index;
            } else {
                index = trepIndex[trep];
            }
            VuTransferBlock &block = vuBlocks[index];
            block.dataOffset = reader.pos();
            block.data = reader.readRawBytes(int(len - 128));
            // The signature is always there (the length includes it) and the
            // validation below drops it: it is not copied at all.
            reader.skip(128);
        } else {
            // A header cut by the end of the image.
            const bool wholeHeader = reader.remaining() >= 4;
            const quint8 c = reader.readByte();
            const quint16 fileId = quint16((b << 8) | c);
            const quint8 type = reader.readByte();
            const quint16 fileLength = reader.readWord();
            // A header of a card file: one of the card's files, or another
            // identifier with an appendix byte of 0 to 3 whose part lies
            // within the image. A card part after vehicle-unit blocks begins
            // with EF ICC, as every card download does. Anything else (text,
            // zero padding, records whose block header was lost) is no block.
            bool isFile = isCardFileId(fileId) || (fileId != 0x0000 && fileId != 0xFFFF && type <= 3 && wholeHeader &&
                                                   reader.remaining() >= fileLength);
            if (!vuBlocks.isEmpty() && cardFiles.isEmpty() && gen2CardFiles.isEmpty() && fileId != 0x0002)
                isFile = false;
            if (!isFile) {
                unreadOffset = blockStart;
                break;
            }
            // Russian national cards (СКЗИ): signatures of appendix 0x81, the
            // certificate in EF C209.
            if (type == 0x81 || fileId == 0xC209)
                nationalCard = true;
            // Appendix 0x02 / 0x03: data / signature of the second-generation
            // application; every other type belongs to the first generation.
            const bool gen2 = type == 2 || type == 3;
            QHash<quint16, qsizetype> &index = gen2 ? gen2FileIndex : fileIndex;
            QList<CardFileBlock> &files = gen2 ? gen2CardFiles : cardFiles;
            auto it = index.constFind(fileId);
            qsizetype at;
            if (it == index.constEnd()) {
                at = files.size();
                index.insert(fileId, at);
                files.append(CardFileBlock());
                files.last().fileId = fileId;
            } else {
                at = it.value();
            }
            // A declared length past the end of the image takes what remains.
            if (!wholeHeader || reader.remaining() < fileLength) {
                if (!truncated) {
                    truncatedFileId = fileId;
                    cutInsideContent = wholeHeader;
                    cutInGen2 = gen2;
                }
                truncated = true;
            }
            QByteArray content = reader.readRawBytes(fileLength);
            CardFileBlock &file = files[at];
            if (type == 0 || type == 2)
                file.data = std::move(content);
            else
                file.signature = std::move(content);
        }
    }

    if (unreadOffset >= 0) {
        if (cardFiles.isEmpty() && gen2CardFiles.isEmpty() && vuBlocks.isEmpty()) {
            // Not one block from the start: no download at all.
            unreadOffset = -1;
            return QStringLiteral("Файл не является выгрузкой тахографа");
        }
        unreadLength = reader.size() - unreadOffset;
    }
    if (cardFiles.isEmpty() && gen2CardFiles.isEmpty() && vuBlocks.isEmpty())
        return QStringLiteral("Нет данных.");

    QString message;
    if (!cardFiles.isEmpty() || !gen2CardFiles.isEmpty()) {
        // EF ICC and EF IC may come with either application. A download of
        // the second-generation application alone has no first-generation
        // certificates to look for.
        const bool gen1Part = gen2CardFiles.isEmpty() || hasGen1Application();
        if (!fileIndex.contains(0x0002) && !gen2FileIndex.contains(0x0002)) {
            message = QStringLiteral("На карте отсутствует блок EF ICC.");
            // Every card download begins with EF ICC: without it the image
            // is no download at all (a text, a PDF, an archive), not a
            // truncated copy of one, whatever length its first bytes promise.
            if (truncatedTrep < 0) {
                truncated = false;
                truncatedFileId = 0;
            }
        } else if (!fileIndex.contains(0x0005) && !gen2FileIndex.contains(0x0005))
            message = QStringLiteral("На карте отсутствует блок EF IC.");
        else if (gen1Part && !fileIndex.contains(0xC108) && !fileIndex.contains(0xC208))
            message = QStringLiteral("На карте отсутствует блок EF CA_Certificate.");
        else if (gen1Part && !fileIndex.contains(0xC100) && !fileIndex.contains(0xC200))
            message = QStringLiteral("На карте отсутствует блок EF Card_Certificate.");
        else {
            for (CardFileBlock &file : cardFiles) {
                // The file a truncated copy ends in lacks what was cut off;
                // it decodes as far as it goes (truncated tells why).
                const bool cut = cutInsideContent && !cutInGen2 && file.fileId == truncatedFileId;
                if (!cut && (file.data.isEmpty() || (needsSignature(file.fileId) && file.signature.isEmpty()))) {
                    message = QStringLiteral("На карте блок 0x%1 не имеет подписи или она некорректная")
                                  .arg(file.fileId, 4, 16, QLatin1Char('0'));
                    break;
                }
                file.signature = QByteArray();
            }
        }
        if (message.isEmpty())
            message = validateGen2Files(cutInsideContent && cutInGen2 ? int(truncatedFileId) : -1);
        if (!message.isEmpty()) {
            if (nationalCard)
                message = QStringLiteral("Карта российского национального формата (СКЗИ) не поддерживается");
            cardFiles.clear();
            gen2CardFiles.clear();
        }
    }

    if (!vuBlocks.isEmpty()) {
        // A mixed image with a bad card part goes on as a vehicle-unit download.
        message.clear();
        if (trepIndex[0x01] < 0 && trepIndex[0x21] < 0 && trepIndex[0x31] < 0)
            return QStringLiteral("Нет блока БУ «Overview».");
        // Second-generation signatures stay with their blocks (first-
        // generation ones are not copied at all).
        for (VuTransferBlock &block : vuBlocks)
            if (vuTrepGeneration(block.trep) < 2)
                block.signature = QByteArray();
    }
    return message;
}

QString DownloadDecoder::imageSizeText(qint64 size)
{
    if (size <= kMaxImageBytes)
        return QString();
    return QStringLiteral("Файл слишком большой для выгрузки тахографа: %1 МБ (не больше %2 МБ)")
        .arg((size + 1024 * 1024 - 1) / (1024 * 1024))
        .arg(kMaxImageBytes / (1024 * 1024));
}

QString DownloadDecoder::truncationText() const
{
    if (!truncated)
        return QString();
    if (unreadLength > 0)
        return QStringLiteral("Файл выгрузки повреждён: с позиции %1 идут данные, не являющиеся блоком выгрузки "
                              "(не прочитано байт: %2).")
            .arg(unreadOffset)
            .arg(unreadLength);
    if (truncatedTrep >= 0)
        return QStringLiteral("Файл выгрузки неполный: он обрывается внутри блока БУ 0x%1.")
            .arg(truncatedTrep, 2, 16, QLatin1Char('0'));
    return QStringLiteral("Файл выгрузки неполный: он обрывается внутри блока 0x%1.")
        .arg(truncatedFileId, 4, 16, QLatin1Char('0'));
}

qint64 DownloadDecoder::vuBlockLength(ByteReader &reader, quint8 trep)
{
    const qint64 p = reader.pos();
    const qint64 available = reader.size() - p;
    qint64 total = -1;
    switch (trep) {
    case 0x01: {
        reader.setPos(p + 491);
        const qint64 locks = reader.readByte();
        reader.skip(98 * locks);
        const qint64 controls = reader.readByte();
        total = 621 + 98 * locks + 31 * controls;
        break;
    }
    case 0x02: {
        reader.setPos(p + 7);
        const qint64 iw = reader.readWord();
        reader.skip(129 * iw);
        const qint64 changes = reader.readWord();
        reader.skip(2 * changes);
        const qint64 places = reader.readByte();
        reader.skip(28 * places);
        const qint64 conditions = reader.readWord();
        total = 142 + 129 * iw + 2 * changes + 28 * places + 5 * conditions;
        break;
    }
    case 0x03: {
        const qint64 faults = reader.readByte();
        reader.skip(82 * faults);
        const qint64 events = reader.readByte();
        reader.skip(83 * events + 9);
        const qint64 overSpeeding = reader.readByte();
        reader.skip(31 * overSpeeding);
        const qint64 adjustments = reader.readByte();
        total = 141 + 82 * faults + 83 * events + 31 * overSpeeding + 98 * adjustments;
        break;
    }
    case 0x04:
        total = 130 + 64 * qint64(reader.readWord());
        break;
    case 0x05:
        reader.setPos(p + 136);
        total = 265 + 167 * qint64(reader.readByte());
        break;
    case 0x81:
    case 0x82:
        if (reader.readWord() == 0x3082)
            total = qint64(reader.readWord()) + 4;
        break;
    default:
        break;
    }
    reader.setPos(p);
    if (total != -1 && total > available)
        return -2;
    return total;
}

qint64 DownloadDecoder::vuBlockLength(const char *bytes, qint64 length, qint64 position, quint8 trep)
{
    ByteReader reader(bytes, length);
    reader.setPos(position);
    return vuBlockLength(reader, trep);
}

bool DownloadDecoder::needsSignature(quint16 fileId)
{
    switch (fileId) {
    case 0x0002:
    case 0x0005:
    case 0xC100:
    case 0xC108:
    case 0xC200:
    case 0xC208:
    case 0x050E:
        return false;
    default:
        return true;
    }
}

const CardFileBlock *DownloadDecoder::cardFile(quint16 fileId) const
{
    for (const CardFileBlock &f : cardFiles)
        if (f.fileId == fileId)
            return &f;
    return nullptr;
}

const VuTransferBlock *DownloadDecoder::vuBlock(quint8 trep) const
{
    for (const VuTransferBlock &b : vuBlocks)
        if (b.trep == trep)
            return &b;
    return nullptr;
}
