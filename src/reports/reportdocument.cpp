// Document frame, period text, warning texts, file names and owner lookups.

#include "reports.h"

#include "dbsettings.h"
#include "eventstore.h"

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

QString reportDocument(const QString &body)
{
    const QString head = reportDocumentHead();
    const QString tail = reportDocumentTail();
    QString doc;
    doc.reserve(head.size() + body.size() + tail.size());
    doc += head;
    doc += body;
    doc += tail;
    return doc;
}

QString dayReportDocument(const QString &body)
{
    const QString head = dayReportDocumentHead();
    const QString tail = reportDocumentTail();
    QString doc;
    doc.reserve(head.size() + body.size() + tail.size());
    doc += head;
    doc += body;
    doc += tail;
    return doc;
}

QString emptyReportText(ReportType type)
{
    switch (type) {
    case ReportType::Activity:
        return QStringLiteral("Отсутсвуют данные о деятельности за указаный период");
    case ReportType::Speed:
        return QStringLiteral("Отсутсвуют данные о скоростном режиме за указаный период");
    case ReportType::Events:
        break;
    }
    return QStringLiteral("Отсутсвуют данные о событиях за указаный период");
}

QString emptyReportTitle()
{
    return QStringLiteral("Формирование отчёта");
}

namespace {

// A driver's name or a registration comes from a download file: keep it from
// naming another folder or a device, and from characters that other systems
// refuse in file names.
QString fileNameSafe(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace

QString suggestedReportFileName(ReportType type, const QString &name, const QDate &from, const QDate &to)
{
    QString pattern;
    switch (type) {
    case ReportType::Activity:
        pattern = QStringLiteral("%1_Activity_%2-%3.html");
        break;
    case ReportType::Speed:
        pattern = QStringLiteral("%1_Speed_%2-%3.html");
        break;
    case ReportType::Events:
        pattern = QStringLiteral("%1_Events_%2-%3.html");
        break;
    }
    const QString format = QStringLiteral("dd.MM.yyyy");
    return pattern.arg(fileNameSafe(name), from.toString(format), to.toString(format));
}

QString suggestedDayReportFileName(const QString &name, const QDate &day)
{
    return QStringLiteral("%1_%2.html").arg(fileNameSafe(name), day.toString(QStringLiteral("dd.MM.yyyy")));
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

int findDriverByCardNumber(const QString &cardnumber)
{
    const QString key = cardnumber.trimmed();
    if (key.isEmpty())
        return -1;
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT human_id FROM humans WHERE cardnumber = :cardnumber"));
    query.bindValue(QStringLiteral(":cardnumber"), DbSettings::instance()->sqlText(key));
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

int findVehicleByName(const QString &name)
{
    const QString key = name.trimmed();
    if (key.isEmpty())
        return -1;
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT unit_id FROM units WHERE name = :name"));
    query.bindValue(QStringLiteral(":name"), DbSettings::instance()->sqlText(key));
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}
