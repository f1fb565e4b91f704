// The end of what an owner's newest stored download knows.

#include "reportutil.h"

#include "storedfiles.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace reportutil {

namespace {

// The owner's download name: card number or registration.
QString ownerUnitName(int kind, int id)
{
    QSqlQuery name;
    name.prepare(kind == 1 ? QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :id")
                           : QStringLiteral("SELECT name FROM units WHERE unit_id = :id"));
    name.bindValue(QStringLiteral(":id"), id);
    if (!name.exec() || !name.next())
        return QString();
    return name.value(0).toString().trimmed();
}

// 00:00 UTC of the driver's newest card activity day (type 101, written by
// card downloads only) if it is later than `after`; -1 without one. Bounded
// by time, the driver index finds it among the last rows instead of every
// row of the driver.
qint64 newestCardDayAfter(int humanId, qint64 after)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT MAX(event_time) FROM events WHERE human_id = :human_id AND event_time > :after "
                             "AND event_type = :event_type"));
    q.bindValue(QStringLiteral(":human_id"), humanId);
    q.bindValue(QStringLiteral(":after"), std::max<qint64>(-1, after));
    q.bindValue(QStringLiteral(":event_type"), 101);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

qint64 ownerDataEnd(int kind, int id)
{
    if (kind != 1 && kind != 2)
        return -1;
    const QString unitname = ownerUnitName(kind, id);
    if (unitname.isEmpty())
        return -1;
    // The newest download (by the end of its data) and the time it records.
    const qint64 downloaded = newestRecordedDownloadTime(kind, unitname);
    if (downloaded < 0 || kind == 2)
        return downloaded;
    // A card records its last download only when the download wrote it (a
    // card reader, or a vehicle unit's company download). It tells the end
    // of the data only on the card's newest activity day; a newest day that
    // began a day or more before the download tells nothing either, so only
    // the days after that are looked at.
    const qint64 newestDay = newestCardDayAfter(id, downloaded - 86400);
    if (newestDay < 0 || downloaded < newestDay || downloaded >= newestDay + 86400)
        return -1;
    return downloaded;
}

} // namespace reportutil
