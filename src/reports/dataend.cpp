// The end of the data of an owner's newest stored download.

#include "reportutil.h"

#include "dbsettings.h"
#include "downloaddecoder.h"

#include <QSqlQuery>
#include <QVariant>

#include <utility>

namespace reportutil {

namespace {

qint64 secondsOf(const QDateTime &t)
{
    return t.isValid() ? t.toSecsSinceEpoch() : -1;
}

// The download time a vehicle unit's overview records: the first-generation
// overview's, else the second-generation one's.
qint64 vuDownloadTime(const DownloadDecoder &decoder)
{
    if (!decoder.overview.absent)
        return secondsOf(decoder.overview.downloadingTime);
    qint64 downloaded = -1;
    if (!decoder.gen2Overview.absent)
        for (const auto &download : decoder.gen2Overview.downloadActivityData)
            downloaded = qMax(downloaded, secondsOf(download.downloadingTime));
    return downloaded;
}

} // namespace

qint64 downloadTimeOf(const QByteArray &image, int kind)
{
    if (kind != 1 && kind != 2)
        return -1;
    DownloadDecoder decoder;
    int kinds = 0;
    decoder.decode(image, kinds, kind == 1 ? DownloadDecoder::DecodeCard : DownloadDecoder::DecodeVu);
    if (kind == 2)
        return (kinds & DownloadDecoder::DecodeVu) ? vuDownloadTime(decoder) : -1;
    if (!(kinds & DownloadDecoder::DecodeCard))
        return -1;
    qint64 downloaded = -1;
    for (const CardDownload *download : {&decoder.cardDownload, &decoder.gen2.cardDownload})
        if (!download->absent)
            downloaded = qMax(downloaded, secondsOf(download->lastCardDownload));
    return downloaded;
}

qint64 ownerDataEnd(int kind, int id)
{
    if (kind != 1 && kind != 2)
        return -1;
    // The owner's download name: card number or registration.
    QSqlQuery name;
    name.prepare(kind == 1 ? QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :id")
                           : QStringLiteral("SELECT name FROM units WHERE unit_id = :id"));
    name.bindValue(QStringLiteral(":id"), id);
    if (!name.exec() || !name.next())
        return -1;
    const QString unitname = name.value(0).toString().trimmed();
    if (unitname.isEmpty())
        return -1;

    // The newest download by the end of its data; only its bytes are read.
    QSqlQuery files;
    files.setForwardOnly(true);
    files.prepare(QStringLiteral(
        "SELECT file_id, endtime FROM uploadedfiles WHERE unittype = :unittype AND unitname = :unitname"));
    files.bindValue(QStringLiteral(":unittype"), kind);
    files.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(unitname));
    if (!files.exec())
        return -1;
    qint64 newestEnd = -1;
    int newestFile = -1;
    while (files.next()) {
        const qint64 end = files.value(1).toLongLong();
        if (newestFile == -1 || end > newestEnd) {
            newestEnd = end;
            newestFile = files.value(0).toInt();
        }
    }
    if (newestFile == -1)
        return -1;
    QSqlQuery data;
    data.prepare(QStringLiteral("SELECT filedata FROM uploadedfiles WHERE file_id = :file_id"));
    data.bindValue(QStringLiteral(":file_id"), newestFile);
    if (!data.exec() || !data.next())
        return -1;
    const QByteArray image = data.value(0).toByteArray();

    DownloadDecoder decoder;
    int kinds = 0;
    decoder.decode(image, kinds, kind == 1 ? DownloadDecoder::DecodeCard : DownloadDecoder::DecodeVu);
    if (kind == 2)
        return (kinds & DownloadDecoder::DecodeVu) ? vuDownloadTime(decoder) : -1;
    if (!(kinds & DownloadDecoder::DecodeCard) || (decoder.cardDownload.absent && decoder.gen2.cardDownload.absent))
        return -1;
    // A card records its last download only when the download wrote it (a
    // card reader, or a vehicle unit's company download). It tells the end
    // of the data only on the card's newest activity day. A second-generation
    // card has both in each of its applications: the later counts.
    qint64 downloaded = -1;
    qint64 newestDay = -1;
    for (const auto &[download, activity] : {std::pair(&decoder.cardDownload, &decoder.driverActivityData),
                                             std::pair(&decoder.gen2.cardDownload, &decoder.gen2.driverActivityData)}) {
        if (!download->absent)
            downloaded = qMax(downloaded, secondsOf(download->lastCardDownload));
        for (const ActivityDailyRecord &r : activity->records)
            newestDay = qMax(newestDay, secondsOf(r.activityRecordDate));
    }
    if (downloaded < 0 || newestDay < 0)
        return -1;
    if (downloaded < newestDay || downloaded >= newestDay + 86400)
        return -1;
    return downloaded;
}

} // namespace reportutil
