#include "signaturenotice.h"

#include "filesignatures.h"
#include "reportutil.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The stored name of the owner's downloads: the card number or the registration.
QString ownerUnitName(int kind, int id)
{
    QSqlQuery q;
    if (kind == ReportSelection::Driver)
        q.prepare(QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :id"));
    else if (kind == ReportSelection::Vehicle)
        q.prepare(QStringLiteral("SELECT name FROM units WHERE unit_id = :id"));
    else
        return QString();
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString().trimmed();
}

QString minuteText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

} // namespace

void appendSignatureNotice(QString &out, const ReportSelection &selection)
{
    const QString name = ownerUnitName(selection.kind, selection.id);
    if (name.isEmpty())
        return;
    const qint64 from =
        selection.from.isValid() ? QDateTime(selection.from, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() : 0;
    const QList<StoredFileSignature> files = ownerFileSignatures(selection.kind, name, true, from);
    if (files.isEmpty())
        return;
    QStringList items;
    for (const StoredFileSignature &f : files) {
        // The download is named by when it was made, as the user knows it; a
        // file that does not record that, or records a time before its own
        // data (a card's record of an earlier download), by its import.
        const qint64 downloaded = f.downloadtime;
        const QString name = downloaded > 0 && downloaded >= f.endtime
                                 ? QStringLiteral("выгрузка от %1").arg(minuteText(downloaded))
                                 : QStringLiteral("выгрузка, загруженная в базу %1").arg(minuteText(f.uploaded));
        items << QStringLiteral("%1 (данные по %2): %3")
                     .arg(name,
                          QDateTime::fromSecsSinceEpoch(f.endtime, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy")),
                          storedSignatureStatusText(f.status));
    }
    out += QStringLiteral("<p class='signatures'>Подписи не подтверждены: ") + items.join(QStringLiteral("; ")) +
           QStringLiteral(".</p>");
}
