#include "downloaddecoder.h"

QString DownloadDecoder::decode(const char *bytes, qint64 length, int &kinds, int mode)
{
    kinds = 0;
    QString text = splitBlocks(bytes, length);
    if (!text.isEmpty())
        return text;
    if (mode & DecodeCard) {
        text = decodeCard();
        if (text.isEmpty())
            kinds |= DecodeCard;
    }
    if (mode & DecodeVu) {
        text = decodeVu();
        if (text.isEmpty())
            kinds |= DecodeVu;
    }
    return text;
}

QString DownloadDecoder::decode(const QByteArray &image, int &kinds, int mode)
{
    return decode(image.constData(), image.size(), kinds, mode);
}

QString DownloadDecoder::splitBlocks(const char *, qint64)
{
    cardFiles.clear();
    vuBlocks.clear();
    return QStringLiteral("Нет данных.");
}

qint64 DownloadDecoder::vuBlockLength(ByteReader &, quint8)
{
    return -1;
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
