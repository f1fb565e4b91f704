// Document frame, period text, warning texts, file names and owner lookups.

#include "reports.h"

#include "compliancereport.h"
#include "dbsettings.h"
#include "eventstore.h"
#include "ownerkeys.h"
#include "safefilename.h"

#include <QSqlQuery>
#include <QVariant>

QString periodText(const QDate &from, const QDate &to)
{
    const QString format = QStringLiteral("dd.MM.yyyy");
    if (from == to)
        return from.toString(format);
    return QStringLiteral("с %1 по %2").arg(from.toString(format), to.toString(format));
}

QString reportBody(ReportType type, const ReportSelection &selection)
{
    switch (type) {
    case ReportType::Activity:
        return activityReport(selection);
    case ReportType::Speed:
        return speedReport(selection);
    case ReportType::Compliance:
        return complianceReport(selection);
    case ReportType::Events:
        break;
    }
    return eventsReport(selection);
}

QString reportDocumentHead()
{
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                          "<title>Отчёт</title></head><body>");
}

QString dayReportDocumentHead()
{
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; "
                          "charset=utf-8\" /><title>Отчёт</title></head><body>");
}

QString reportDocumentTail()
{
    return QStringLiteral("</body></html>");
}

namespace {

QString framedDocument(const QString &head, const QString &body)
{
    const QString tail = reportDocumentTail();
    QString doc;
    doc.reserve(head.size() + body.size() + tail.size());
    doc += head;
    doc += body;
    doc += tail;
    return doc;
}

} // namespace

QString reportDocument(const QString &body)
{
    return framedDocument(reportDocumentHead(), body);
}

QString dayReportDocument(const QString &body)
{
    return framedDocument(dayReportDocumentHead(), body);
}

QString emptyReportText(ReportType type)
{
    switch (type) {
    case ReportType::Activity:
    case ReportType::Compliance:
        return QStringLiteral("Отсутствуют данные о деятельности за указанный период");
    case ReportType::Speed:
        return QStringLiteral("Отсутствуют данные о скоростном режиме за указанный период");
    case ReportType::Events:
        break;
    }
    return QStringLiteral("Отсутствуют данные о событиях за указанный период");
}

QString emptyReportTitle()
{
    return QStringLiteral("Формирование отчёта");
}

QString reportFileName(const QString &kind, const QString &owner, const QDate &from, const QDate &to,
                       const QString &suffix)
{
    const QString format = QStringLiteral("dd.MM.yyyy");
    QString name = kind;
    const QString safeOwner = safeFileNamePart(owner.trimmed());
    if (!safeOwner.isEmpty())
        name += QLatin1Char('_') + safeOwner;
    name += QLatin1Char('_') + from.toString(format);
    if (to != from)
        name += QLatin1Char('-') + to.toString(format);
    return name + QLatin1Char('.') + suffix;
}

QString suggestedReportFileName(ReportType type, const QString &name, const QDate &from, const QDate &to)
{
    QString kind;
    switch (type) {
    case ReportType::Activity:
        kind = QStringLiteral("Деятельность");
        break;
    case ReportType::Speed:
        kind = QStringLiteral("Скоростной режим");
        break;
    case ReportType::Events:
        kind = QStringLiteral("События");
        break;
    case ReportType::Compliance:
        kind = QStringLiteral("Нарушения");
        break;
    }
    return reportFileName(kind, name, from, to);
}

QString suggestedDayReportFileName(const QString &name, const QDate &day)
{
    return reportFileName(QStringLiteral("День"), name, day, day);
}

QString driverEntryText(const QString &fullname, const QString &cardnumber)
{
    return fullname + QStringLiteral(" (") + cardnumber + QLatin1Char(')');
}

QString browserEntryText(int kind, int id)
{
    if (kind == ReportSelection::Driver)
        return humanDisplayName(id);
    if (kind == ReportSelection::Vehicle)
        return unitName(id);
    return QString();
}

namespace {

// The key that `sql` selects: it compares :key with the compared form and, for
// a row stored without it (by an earlier version), :text with the trimmed text
// itself; -1 for an empty key or no row.
int keyForText(const QString &sql, const QString &key, const QString &text)
{
    if (key.isEmpty())
        return -1;
    QSqlQuery query;
    query.prepare(sql);
    query.bindValue(QStringLiteral(":key"), DbSettings::instance()->sqlText(key));
    query.bindValue(QStringLiteral(":text"), DbSettings::instance()->sqlText(text.trimmed()));
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

int findDriverByCardNumber(const QString &cardnumber)
{
    return keyForText(QStringLiteral("SELECT human_id FROM humans WHERE cardkey = :key OR (cardkey IS NULL AND "
                                     "cardnumber = :text)"),
                      cardNumberKey(cardnumber), cardnumber);
}

int findVehicleByName(const QString &name)
{
    return keyForText(
        QStringLiteral("SELECT unit_id FROM units WHERE namekey = :key OR (namekey IS NULL AND name = :text)"),
        registrationKey(name), name);
}
