#include "downloaddecoder.h"

void DownloadDecoder::resetCardSections() {}

QString DownloadDecoder::decodeCard()
{
    resetCardSections();
    return QStringLiteral("Нет ни одного блока данных карты.");
}
