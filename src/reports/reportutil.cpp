#include "reportutil.h"

#include <QByteArrayView>

namespace reportutil {

namespace {

constexpr qint64 unixEpochJulianDay = 2440588; // QDate(1970, 1, 1).toJulianDay()

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void appendTwoDigits(QString &out, int value)
{
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

} // namespace

qint64 dayStartUtc(const QDate &day)
{
    return (day.toJulianDay() - unixEpochJulianDay) * 86400;
}

qint64 eventField(const QByteArray &data, int index)
{
    if (index < 0)
        return 0;
    qsizetype begin = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype blank = data.indexOf(' ', begin);
        if (blank < 0)
            return 0;
        begin = blank + 1;
    }
    qsizetype end = data.indexOf(' ', begin);
    if (end < 0)
        end = data.size();
    bool ok = false;
    const qint64 value = QByteArrayView(data.constData() + begin, end - begin).toLongLong(&ok, 10);
    return ok ? value : 0;
}

int eventFieldCount(const QByteArray &data)
{
    return int(data.count(' ')) + 1;
}

QDate utcDate(qint64 secs)
{
    return QDate::fromJulianDay(floorDiv(secs, 86400) + unixEpochJulianDay);
}

QString utcTimeOfDay(qint64 secs)
{
    const int s = int(secs - floorDiv(secs, 86400) * 86400);
    QString out;
    out.reserve(8);
    appendTwoDigits(out, s / 3600);
    out += QLatin1Char(':');
    appendTwoDigits(out, s / 60 % 60);
    out += QLatin1Char(':');
    appendTwoDigits(out, s % 60);
    return out;
}

QString utcDateTime(qint64 secs)
{
    return utcDate(secs).toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + utcTimeOfDay(secs);
}

QString hoursMinutes(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    return QString::asprintf("%u:%02u", unsigned(minutes / 60), unsigned(minutes % 60));
}

void appendDayHeading(QString &out, const QDate &day)
{
    out += QStringLiteral("<h2>%1</h2>").arg(day.toString(QStringLiteral("dd.MM.yyyy")));
}

void appendNumber(QString &out, qint64 value)
{
    char16_t buffer[24];
    int n = 0;
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    do {
        buffer[sizeof(buffer) / sizeof(buffer[0]) - 1 - n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        buffer[sizeof(buffer) / sizeof(buffer[0]) - 1 - n++] = u'-';
    out.append(QStringView(buffer + sizeof(buffer) / sizeof(buffer[0]) - n, n));
}

void appendSvgOpen(QString &out, int width, int height)
{
    // The coordinates of the texts assume the metrics of Times: Liberation
    // Serif has them (Debian fonts-liberation); the generic serif may be wider.
    out += QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2' "
                          "font-family=\"'Liberation Serif', 'Times New Roman', serif\">")
               .arg(width)
               .arg(height);
}

void appendUtcNote(QString &out)
{
    out += QStringLiteral("<p>Время указано по UTC.</p>");
}

void appendTimeAxis(QString &out)
{
    static const QString axis = [] {
        QString s = QStringLiteral("\t<g style='text-anchor:middle;font-size:16px;'>");
        for (int h = 0; h <= 24; ++h)
            s += QStringLiteral("\t\t<text x='%1' y='118'>%2</text>").arg(30 * h).arg(h);
        s += QStringLiteral("\t\t<text x='360' y='132'>Время (UTC)</text>\t</g>");
        s += QStringLiteral("\t<g style='stroke:black;stroke-width:2;'>");
        for (int h = 0; h <= 24; ++h)
            s += QStringLiteral("\t\t<line x1='%1' y1='100' x2='%1' y2='104'/>").arg(30 * h);
        s += QStringLiteral("\t\t<polyline points='0,0 720,0 720,100 0,100 0,0' style='fill:none;'/>\t</g>");
        return s;
    }();
    out += axis;
}

bool ownerSelected(int kind, int id, const QDate &selectedDay)
{
    return (kind == 1 || kind == 2) && id != -1 && !selectedDay.isNull();
}

bool validPeriod(const QDate &from, const QDate &to)
{
    return from.isValid() && to.isValid() && from <= to;
}

} // namespace reportutil

#include <QSqlQuery>
#include <QVariant>

namespace reportutil {

bool execPeriodQuery(QSqlQuery &query, const QString &sql, const QString &ownerParameter, int id, const QDate &from,
                     const QDate &to)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    // The day bounds are unsigned 32-bit second counts, like the tachograph's
    // TimeReal: only the days from 1970-01-01 to 2106-02-06 have bounds of
    // their own, and the others hold no rows. An event_time that reads as
    // negative is not a day before 1970.
    constexpr qint64 lastDayEnd = (qint64(1) << 32) / 86400 * 86400;
    query.bindValue(ownerParameter, id);
    query.bindValue(QStringLiteral(":event_time_from"), qBound(qint64(0), dayStartUtc(from), lastDayEnd));
    query.bindValue(QStringLiteral(":event_time_to"), qBound(qint64(0), dayStartUtc(to) + 86400, lastDayEnd));
    return query.exec();
}

bool execOwnerPeriodQuery(QSqlQuery &query, const ReportSelection &selection, const QString &driverSql,
                          const QString &vehicleSql)
{
    if (selection.kind == ReportSelection::Driver)
        return execPeriodQuery(query, driverSql, QStringLiteral(":human_id"), selection.id, selection.from,
                               selection.to);
    return execPeriodQuery(query, vehicleSql, QStringLiteral(":unit_id"), selection.id, selection.from, selection.to);
}

} // namespace reportutil
