// Events and faults report: one table per day, one row per recorded event
// or fault with its kind, begin, end, description and the other party.

#include "facttexts.h"
#include "reports.h"
#include "reportutil.h"
#include "signaturenotice.h"

#include "eventstore.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

QString eventsReport(const ReportSelection &selection)
{
    using namespace reportutil;

    if (!ownerSelected(selection.kind, selection.id, selection.selectedDay))
        return QString();
    const QDate &from = selection.from;
    const QDate &to = selection.to;
    if (!validPeriod(from, to))
        return QString();
    const bool driver = selection.kind == ReportSelection::Driver;
    const bool multiDay = from != to;

    QSqlQuery query;
    if (!execOwnerPeriodQuery(query, selection,
                              QStringLiteral("SELECT event_type, event_time, event_data, unit_id, event_caption FROM "
                                             "events WHERE human_id = :human_id AND event_time >= :event_time_from "
                                             "AND event_time < :event_time_to AND (event_type=8 OR event_type=9 OR "
                                             "(event_type>=11 AND event_type<=17)) "
                                             "ORDER BY event_time, event_type, unit_id, event_id"),
                              QStringLiteral("SELECT event_type, event_time, event_data, human_id, event_caption FROM "
                                             "events WHERE unit_id = :unit_id AND event_time >= :event_time_from "
                                             "AND event_time < :event_time_to AND (event_type=8 OR event_type=9 OR "
                                             "(event_type>=11 AND event_type<=17)) "
                                             "ORDER BY event_time, event_type, event_id")))
        return QString();

    const QString tableHead =
        QStringLiteral("<table border='1' cellspacing='0' cellpadding='2'><tr><td width='110'>Тип события</td>"
                       "<td width='110'>Время начала</td><td width='130'>Время окончания</td>"
                       "<td width='360'>Описание события</td><td width='150'>%1</td></tr>")
            .arg(driver ? QStringLiteral("Автомобиль") : QStringLiteral("Водитель"));
    const QString rowFormat = QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>");
    const QString eventText = QStringLiteral("Событие");
    const QString faultText = QStringLiteral("Ошибка");

    // The other party's cell, looked up once per identifier.
    QHash<int, QString> partyCells;
    auto partyCell = [&](int id) {
        auto it = partyCells.constFind(id);
        if (it != partyCells.constEnd())
            return *it;
        const QString name = driver ? unitName(id) : humanDisplayName(id);
        const QString cell = name.isEmpty() ? QStringLiteral("&nbsp;") : html(name);
        partyCells.insert(id, cell);
        return cell;
    };

    // A fact recorded for a two-driver crew (an event, a border crossing, an
    // unloading) is stored once for each crew member: rows of the same kind,
    // time and content are one row naming both.
    struct Row
    {
        int type = 0;
        qint64 time = 0;
        QByteArray data;
        QString caption;
        QList<int> parties;
    };
    QList<Row> rows;
    qsizetype runStart = 0; // the first row of the same time and type
    while (query.next()) {
        Row row;
        row.type = query.value(0).toInt();
        row.time = query.value(1).toLongLong();
        row.data = query.value(2).toByteArray();
        row.caption = shownEventCaption(query.value(4).toString());
        const int other = query.value(3).isNull() ? -1 : query.value(3).toInt();
        if (runStart < rows.size() && (rows.at(runStart).time != row.time || rows.at(runStart).type != row.type))
            runStart = rows.size();
        bool merged = false;
        for (qsizetype i = runStart; i < rows.size() && !merged; ++i) {
            Row &same = rows[i];
            if (same.data == row.data && same.caption == row.caption) {
                if (!same.parties.contains(other))
                    same.parties.append(other);
                merged = true;
            }
        }
        if (!merged) {
            row.parties = {other};
            rows.append(std::move(row));
        }
    }
    auto partiesCell = [&](const QList<int> &ids) {
        QStringList cells;
        for (const int id : ids) {
            const QString cell = partyCell(id);
            if (cell != QLatin1String("&nbsp;"))
                cells.append(cell);
        }
        return cells.isEmpty() ? QStringLiteral("&nbsp;") : cells.join(QStringLiteral(", "));
    };

    QString sections;
    QDate day;
    for (const Row &row : std::as_const(rows)) {
        const int type = row.type;
        const qint64 time = row.time;
        const QByteArray &data = row.data;

        const QDate rowDay = utcDate(time);
        if (rowDay != day) {
            if (!day.isNull())
                sections += QLatin1String("</table>");
            day = rowDay;
            if (multiDay)
                appendDayHeading(sections, day);
            sections += tableHead;
        }

        // The facts of second-generation tachographs: the caption and what
        // the row says, at its time.
        if (reporttexts::isFactType(type)) {
            // The kind of fact in the type column, what it says beside it.
            const QString details = reporttexts::factDetails(type, data);
            sections +=
                rowFormat.arg(html(row.caption), utcTimeOfDay(time), QStringLiteral("&nbsp;"),
                              details.isEmpty() ? QStringLiteral("&nbsp;") : html(details), partiesCell(row.parties));
            continue;
        }

        // data: begin end code, times as unsigned seconds
        const qint64 begin = qint64(quint32(eventField(data, 0)));
        const qint64 end = qint64(quint32(eventField(data, 1)));
        // An event or fault still going on at download time has no end (0).
        const QString endCell = end == 0                         ? QStringLiteral("продолжается")
                                : utcDate(end) != utcDate(begin) ? utcDateTime(end)
                                                                 : utcTimeOfDay(end);
        // The caption import gave the code for the generation that recorded
        // it; rows stored before every code had one are captioned here.
        QString description = row.caption;
        if (eventFieldCount(data) > 2 &&
            (description.isEmpty() || description == QStringLiteral("Недокументированная ошибка"))) {
            const qint64 code = eventField(data, 2);
            description = eventFaultCaption(code >= 0 && code <= 0xFF ? int(code) : -1);
        }
        sections += rowFormat.arg(type == RecordedEvent ? eventText : faultText, utcTimeOfDay(begin), endCell,
                                  html(description), partiesCell(row.parties));
    }
    if (day.isNull())
        return QString();
    sections += QLatin1String("</table>");

    const QString heading = driver ? QStringLiteral("<h1>Отчёт о событиях водителя %1 %2</h1>")
                                   : QStringLiteral("<h1>Отчёт о событиях автомобиля %1 %2</h1>");
    QString body = heading.arg(html(selection.displayText), periodText(from, to));
    appendUtcNote(body);
    appendSignatureNotice(body, selection);
    body += sections;
    return body;
}
