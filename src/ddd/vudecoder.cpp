#include "downloaddecoder.h"

void DownloadDecoder::resetVuSections() {}

QString DownloadDecoder::decodeVu()
{
    resetVuSections();
    return QStringLiteral("Нет ни одного блока данных VU.");
}
