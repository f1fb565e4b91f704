// The driving and rest check on the events table, and its report.

#include "compliancereport.h"
#include "reportutil.h"
#include "timelineload.h"

#include "dbsettings.h"
#include "driverrules.h"
#include "eventstore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <tuple>

using namespace compliance;

namespace {

constexpr qint64 kDay = 86400;

qint64 dayStart(const QDate &d)
{
    return QDateTime(d, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

QDate utcDate(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).date();
}

QString isoTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString dateTimeText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// "h:mm" of a second count; hours may pass 24.
QString duration(qint64 secs)
{
    const qint64 m = secs / 60;
    return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

int minutesOf(qint64 secs)
{
    return int(secs / 60);
}

const char *restKindId(RestKind kind)
{
    switch (kind) {
    case RestKind::Open:
        return "open";
    case RestKind::Regular:
        return "regular";
    case RestKind::Split:
        return "split";
    case RestKind::Reduced:
        return "reduced";
    case RestKind::MultiManning:
        return "multi_manning";
    case RestKind::WeeklyRegular:
        return "weekly_regular";
    case RestKind::WeeklyReduced:
        return "weekly_reduced";
    case RestKind::Insufficient:
        break;
    }
    return "insufficient";
}

QString restKindName(RestKind kind)
{
    switch (kind) {
    case RestKind::Open:
        return QStringLiteral("нет данных");
    case RestKind::Regular:
        return QStringLiteral("ежедневный");
    case RestKind::Split:
        return QStringLiteral("ежедневный, 3 ч + 9 ч");
    case RestKind::Reduced:
        return QStringLiteral("ежедневный сокращённый");
    case RestKind::MultiManning:
        return QStringLiteral("ежедневный, экипаж");
    case RestKind::WeeklyRegular:
        return QStringLiteral("еженедельный");
    case RestKind::WeeklyReduced:
        return QStringLiteral("еженедельный сокращённый");
    case RestKind::Insufficient:
        break;
    }
    return QStringLiteral("недостаточный");
}

QString detailText(const std::string &detail)
{
    if (detail == "extended")
        return QStringLiteral("продлённый до 10 ч день");
    if (detail == "no_extension_left")
        return QStringLiteral("оба продления недели уже использованы");
    if (detail == "reduced_not_allowed")
        return QStringLiteral("сокращение не допускается");
    if (detail == "reduced_allowed")
        return QStringLiteral("меньше сокращённого отдыха");
    if (detail == "split")
        return QStringLiteral("разделённый отдых 3 ч + 9 ч");
    if (detail == "six_periods")
        return QStringLiteral("начат позже шести 24-часовых периодов");
    if (detail == "six_periods_open")
        return QStringLiteral("не начат к концу данных");
    if (detail == "before_regular")
        return QStringLiteral("до следующего полного еженедельного отдыха");
    if (detail == "consecutive_reduced")
        return QStringLiteral("два сокращённых еженедельных отдыха подряд");
    if (detail == "below_24h")
        return QStringLiteral("сокращённый еженедельный отдых меньше 24 ч");
    if (detail == "consecutive")
        return QStringLiteral("более 6 ч работы подряд без перерыва");
    if (detail == "total_6_9")
        return QStringLiteral("перерывов меньше 30 мин при работе от 6 до 9 ч");
    if (detail == "total_over_9")
        return QStringLiteral("перерывов меньше 45 мин при работе более 9 ч");
    if (detail == "calendar")
        return QStringLiteral("за календарный период");
    if (detail == "rolling")
        return QStringLiteral("за скользящий период");
    return QString();
}

QString noticeText(const std::string &code)
{
    if (code == "compensation_pending")
        return QStringLiteral("Компенсация сокращённого еженедельного отдыха в данных не найдена, но её срок ещё "
                              "не истёк или данные закончились раньше.");
    return QString::fromStdString(code);
}

QString conditionalText()
{
    return QStringLiteral("не нарушение, если оба отдыха были за пределами страны регистрации предприятия");
}

} // namespace

QString complianceArticleText(const Infringement &i)
{
    const QString article = QString::fromStdString(i.article);
    switch (i.regulation) {
    case Regulation::Aetr:
        return QStringLiteral("ст. %1 ЕСТР").arg(article);
    case Regulation::WorkingTime:
        return QStringLiteral("ст. %1 2002/15/ЕС").arg(article);
    case Regulation::Eu561:
        break;
    }
    return QStringLiteral("ст. %1").arg(article);
}

namespace {

const char *regulationId(Regulation r)
{
    switch (r) {
    case Regulation::Aetr:
        return "AETR";
    case Regulation::WorkingTime:
        return "2002/15/EC";
    case Regulation::Eu561:
        break;
    }
    return "561/2006";
}

// {"reference": "calendar_months" | "rolling_weeks", "months" | "weeks",
// "night_start", "night_end" ("HH:MM" UTC)}.
// "HH:MM" of minutes after midnight.
QString hhmm(int m)
{
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject workingTimeJson(const WorkingTimeOptions &o)
{
    QJsonObject j;
    if (o.reference == WorkingTimeOptions::Reference::RollingWeeks) {
        j.insert(QStringLiteral("reference"), QStringLiteral("rolling_weeks"));
        j.insert(QStringLiteral("weeks"), o.weeks);
    } else {
        j.insert(QStringLiteral("reference"), QStringLiteral("calendar_months"));
        j.insert(QStringLiteral("months"), o.months);
    }
    j.insert(QStringLiteral("night_start"), hhmm(o.nightStart));
    j.insert(QStringLiteral("night_end"), hhmm(o.nightEnd));
    return j;
}

// The first day of the reference period of the average weekly working time
// that holds `day`.
QDate referenceStart(const QDate &day, const WorkingTimeOptions &o)
{
    if (o.reference == WorkingTimeOptions::Reference::RollingWeeks)
        return day.addDays(-7 * qint64(o.weeks) - 7);
    return QDate(day.year(), (day.month() - 1) / o.months * o.months + 1, 1);
}

} // namespace

QString complianceRuleName(const std::string &rule)
{
    if (rule == "daily_driving")
        return QStringLiteral("Ежедневное время вождения");
    if (rule == "weekly_driving")
        return QStringLiteral("Еженедельное время вождения");
    if (rule == "fortnightly_driving")
        return QStringLiteral("Время вождения за две недели");
    if (rule == "break")
        return QStringLiteral("Перерыв");
    if (rule == "daily_rest")
        return QStringLiteral("Ежедневный отдых");
    if (rule == "weekly_rest")
        return QStringLiteral("Еженедельный отдых");
    if (rule == "weekly_rest_compensation")
        return QStringLiteral("Компенсация сокращённого еженедельного отдыха");
    if (rule == "multi_manning_rest")
        return QStringLiteral("Ежедневный отдых при работе экипажем");
    if (rule == "wtd_weekly_max")
        return QStringLiteral("Рабочее время за неделю более 60 ч");
    if (rule == "wtd_average")
        return QStringLiteral("Среднее рабочее время за неделю более 48 ч");
    if (rule == "wtd_break")
        return QStringLiteral("Перерывы в работе");
    if (rule == "wtd_night")
        return QStringLiteral("Рабочее время при ночной работе более 10 ч");
    return QString::fromStdString(rule);
}

QString complianceSeverityName(Severity severity)
{
    switch (severity) {
    case Severity::MSI:
        return QStringLiteral("Наиболее серьёзные нарушения (MSI)");
    case Severity::VSI:
        return QStringLiteral("Очень серьёзные нарушения (VSI)");
    case Severity::SI:
        return QStringLiteral("Серьёзные нарушения (SI)");
    case Severity::MI:
        break;
    }
    return QStringLiteral("Незначительные нарушения (MI)");
}

QString rulesText(Rules rules)
{
    return rules == Rules::Aetr ? QStringLiteral("ЕСТР") : QStringLiteral("ЕС (561/2006)");
}

bool parseWorkingTimePeriod(const QString &text, WorkingTimeOptions *options)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})([mw])$"));
    const QRegularExpressionMatch m = re.match(text.trimmed().toLower());
    if (!m.hasMatch())
        return false;
    const int n = m.captured(1).toInt();
    if (m.captured(2) == QLatin1String("m")) {
        if (n != 1 && n != 2 && n != 3 && n != 4 && n != 6)
            return false;
        options->reference = WorkingTimeOptions::Reference::CalendarMonths;
        options->months = n;
    } else {
        if (n < 1 || n > 26)
            return false;
        options->reference = WorkingTimeOptions::Reference::RollingWeeks;
        options->weeks = n;
    }
    return true;
}

bool parseNightPeriod(const QString &text, WorkingTimeOptions *options)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{2}):(\\d{2})-(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int sh = m.captured(1).toInt(), sm = m.captured(2).toInt();
    const int eh = m.captured(3).toInt(), em = m.captured(4).toInt();
    if (sm > 59 || em > 59)
        return false;
    const int start = sh * 60 + sm;
    const int end = eh * 60 + em;
    if (end > 7 * 60 || end - start < 4 * 60)
        return false;
    options->nightStart = start;
    options->nightEnd = end;
    return true;
}

QString workingTimePeriodText(const WorkingTimeOptions &options)
{
    const WorkingTimeOptions o = normalisedWorkingTime(options);
    if (o.reference == WorkingTimeOptions::Reference::RollingWeeks)
        return QStringLiteral("скользящий период %1 нед.").arg(o.weeks);
    return QStringLiteral("календарный период %1 мес. (с 1 января)").arg(o.months);
}

QString nightPeriodText(const WorkingTimeOptions &options)
{
    const WorkingTimeOptions o = normalisedWorkingTime(options);
    return QStringLiteral("%1–%2 UTC").arg(hhmm(o.nightStart), hhmm(o.nightEnd));
}

WorkingTimeOptions workingTimeOptions()
{
    WorkingTimeOptions o;
    const DbSettings *settings = DbSettings::instance();
    if (!settings->workingTimePeriod().isEmpty())
        parseWorkingTimePeriod(settings->workingTimePeriod(), &o);
    if (!settings->nightPeriod().isEmpty())
        parseNightPeriod(settings->nightPeriod(), &o);
    return o;
}

Rules driverRules(int humanId)
{
    return storedDriverRules(humanId) == QLatin1String("aetr") ? Rules::Aetr : Rules::Eu;
}

InfringementCounts infringementCounts(const CheckResult &r)
{
    InfringementCounts c;
    for (const Infringement &i : r.infringements) {
        if (i.conditional) {
            ++c.conditional;
        } else {
            ++c.definite;
            ++c.bySeverity[int(i.severity)];
        }
    }
    c.workingTime = int(r.workingTime.size());
    return c;
}

std::vector<ActivityInterval> complianceIntervals(const std::vector<timeline::Interval> &intervals)
{
    // The check gets what the timeline knows: time without a record and
    // after the newest download is left out (the check counts time between
    // intervals as unknown), a conflict counts with the activity the
    // timeline counts for it.
    std::vector<ActivityInterval> out;
    out.reserve(intervals.size());
    for (const timeline::Interval &iv : intervals) {
        if (iv.activity == timeline::Activity::Unknown)
            continue;
        ActivityInterval a;
        a.start = iv.start;
        a.end = iv.end;
        a.activity = Activity(int(iv.activity));
        const bool inserted = iv.source != timeline::Source::Manual;
        a.crew = inserted && iv.crew;
        a.coDriver = inserted && iv.slot == 1;
        out.push_back(a);
    }
    return out;
}

std::vector<ActivityInterval> activityIntervals(const QList<ActivityRow> &rows)
{
    QList<TimelineRow> list;
    list.reserve(rows.size());
    qint64 from = 0, to = 0;
    for (const ActivityRow &r : rows) {
        if (r.eventType < ActivityRest || r.eventType > ActivityDriving)
            continue;
        if (list.isEmpty() || r.time < from)
            from = r.time;
        to = std::max(to, r.time);
        list.append({r.eventType, r.time, r.data, -1, list.size()});
    }
    if (list.isEmpty())
        return {};
    return complianceIntervals(timeline::buildTimeline(timelineInput(list, 1), timeline::dayStartOf(from),
                                                       timeline::dayStartOf(to) + timeline::kDay));
}

DriverComplianceData loadDriverCompliance(int humanId, qint64 fromSecs, qint64 toSecs)
{
    DriverComplianceData data;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT event_type, event_time, event_data, unit_id, event_id FROM events WHERE "
                                  "human_id = :human_id AND event_time >= :event_time_from AND event_time < "
                                  ":event_time_to AND event_type IN (12, 13, 14, 16, 17)")))
        return data;
    q.bindValue(QStringLiteral(":human_id"), humanId);
    q.bindValue(QStringLiteral(":event_time_from"), std::max<qint64>(0, fromSecs));
    q.bindValue(QStringLiteral(":event_time_to"), std::min<qint64>(4294967295LL, toSecs));
    if (!q.exec())
        return data;
    struct Row
    {
        int type;
        qint64 time;
        QByteArray data;
        int unit;
        qint64 id;
    };
    std::vector<Row> rows;
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toByteArray(), q.value(3).toInt(),
                        q.value(4).toLongLong()});
    // Rows of one second in one order on every database, whatever its query
    // plan: by type, vehicle (none first) and storage.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return std::tie(a.time, a.type, a.unit, a.id) < std::tie(b.time, b.type, b.unit, b.id);
    });
    for (const Row &r : rows) {
        const int type = r.type;
        const qint64 time = r.time;
        if (type == SpecificCondition) {
            data.conditions.push_back({time, int(parseEventData(r.data).value(0))});
        } else if (type == WorkPeriodPlace) {
            // Where the driver was at the start or end of a working day.
            const qint64 country = parseEventData(r.data).value(1, -1);
            if (country > 0 && country < 0xFD)
                data.options.countries.push_back({time, int(country), int(country)});
        } else {
            data.options.borderDataAvailable = true;
            if (type == BorderCrossing) {
                data.options.borderCrossings.push_back(time);
                const QList<qint64> f = parseEventData(r.data);
                const qint64 left = f.value(0, -1), entered = f.value(1, -1);
                data.options.countries.push_back({time, left > 0 && left < 0xFD ? int(left) : -1,
                                                  entered > 0 && entered < 0xFD ? int(entered) : -1});
            }
        }
    }
    // The activity of the driver's timeline, the one every view reads.
    data.intervals = complianceIntervals(ownerTimeline(1, humanId, fromSecs, toSecs));
    return data;
}

CheckResult checkDriver(int humanId, const QDate &from, const QDate &to, const DriverCheck &how)
{
    if (humanId == -1 || !from.isValid() || !to.isValid() || from > to)
        return CheckResult();
    const WorkingTimeOptions wt = normalisedWorkingTime(how.workingTimeGiven ? how.workingTime : workingTimeOptions());
    const qint64 start = dayStart(from);
    const qint64 end = dayStart(to) + kDay;
    const qint64 loadFrom = std::min(start - 35 * kDay, wt.enabled ? dayStart(referenceStart(from, wt)) : start);
    DriverComplianceData data = loadDriverCompliance(humanId, loadFrom, end + 28 * kDay);
    data.options.multiManning = how.multiManning;
    data.options.rules = how.rulesGiven ? how.rules : driverRules(humanId);
    data.options.workingTime = wt;
    return check(data.intervals, data.conditions, start, end, data.options);
}

CheckResult checkDriver(int humanId, const QDate &from, const QDate &to, MultiManning multiManning)
{
    DriverCheck how;
    how.multiManning = multiManning;
    return checkDriver(humanId, from, to, how);
}

QString complianceReportBody(const QString &displayText, const QDate &from, const QDate &to, const CheckResult &r)
{
    using reportutil::html;
    const WorkingTimeOptions workingTime = r.workingTimeOptions;
    QString out;
    out += QStringLiteral("<h1>Нарушения режима труда и отдыха: %1 %2</h1>")
               .arg(html(displayText), html(periodText(from, to)));
    if (r.rules == Rules::Aetr)
        out += QStringLiteral("<p>Правила: ЕСТР (Европейское соглашение, касающееся работы экипажей транспортных "
                              "средств, производящих международные автомобильные перевозки); степени тяжести по "
                              "Регламенту (ЕС) 2016/403, приложение I. Время — UTC.</p>");
    else
        out += QStringLiteral("<p>Правила: Регламент (ЕС) № 561/2006 (с изменениями Регламента (ЕС) 2020/1054); "
                              "степени тяжести по Регламенту (ЕС) 2016/403, приложение I. Время — UTC.</p>");
    out += QStringLiteral("<p>Время без данных, принятое за отдых: <b>%1</b></p>").arg(duration(r.unknown));

    const QString tableHead = QStringLiteral("<table border='1' cellspacing='0' cellpadding='2'>");
    const QString infringementHead = QStringLiteral("<tr><th>Время</th><th>Период</th><th>Правило</th><th>Статья</th>"
                                                    "<th>Значение</th><th>Норма</th></tr>");
    auto row = [](const Infringement &i) {
        const QString detail = detailText(i.detail);
        return QStringLiteral("<tr><td>%1</td><td>%2 – %3</td><td>%4%5</td><td>%6</td><td>%7</td>"
                              "<td>%8</td></tr>")
            .arg(dateTimeText(i.at), dateTimeText(i.start), dateTimeText(i.end), html(complianceRuleName(i.rule)),
                 detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(html(detail)),
                 html(complianceArticleText(i)), duration(qint64(i.value) * 60), duration(qint64(i.limit) * 60));
    };
    const InfringementCounts counts = infringementCounts(r);
    if (counts.definite == 0) {
        out += QStringLiteral("<h2>Нарушений не обнаружено</h2>");
    } else {
        out += QStringLiteral("<h2>Нарушения: %1</h2>").arg(counts.definite);
        for (const Severity s : {Severity::MSI, Severity::VSI, Severity::SI, Severity::MI}) {
            QString rows;
            for (const Infringement &i : r.infringements) {
                if (i.severity == s && !i.conditional)
                    rows += row(i);
            }
            if (rows.isEmpty())
                continue;
            out += QStringLiteral("<h3>%1: %2</h3>").arg(complianceSeverityName(s)).arg(counts.bySeverity[int(s)]);
            out += tableHead + infringementHead + rows + QStringLiteral("</table>");
        }
    }
    if (counts.conditional > 0) {
        // Art. 8(6), second subparagraph: the data do not show where the
        // two reduced weekly rests were taken.
        out += QStringLiteral("<h2>Условные нарушения: %1</h2>").arg(counts.conditional);
        out += QStringLiteral("<p>%1.</p>").arg(html(conditionalText()));
        QString rows;
        for (const Infringement &i : r.infringements) {
            if (i.conditional)
                rows += row(i).replace(QLatin1String("</td></tr>"),
                                       QStringLiteral(" (%1)</td></tr>").arg(QLatin1String(severityName(i.severity))));
        }
        out += tableHead + infringementHead + rows + QStringLiteral("</table>");
    }
    out += QStringLiteral("<h2>Рабочее время, 2002/15/ЕС: %1</h2>")
               .arg(counts.workingTime == 0 ? QStringLiteral("нарушений нет")
                                            : QStringLiteral("нарушений %1").arg(counts.workingTime));
    out += QStringLiteral("<p>Рабочее время — вождение и другая работа; готовность не входит. Среднее за "
                          "неделю — %1; ночное время — %2. Степени тяжести по 2016/403 не установлены.</p>")
               .arg(html(workingTimePeriodText(workingTime)), html(nightPeriodText(workingTime)));
    if (counts.workingTime > 0) {
        QString rows;
        for (const Infringement &i : r.workingTime)
            rows += row(i);
        out += tableHead + infringementHead + rows + QStringLiteral("</table>");
    }
    if (!r.notices.empty()) {
        out += QStringLiteral("<h2>Требует проверки</h2><ul>");
        for (const Notice &n : r.notices) {
            out += QStringLiteral("<li>%1 – %2: %3</li>")
                       .arg(dateTimeText(n.start), dateTimeText(n.end), html(noticeText(n.code)));
        }
        out += QStringLiteral("</ul>");
    }

    out += QStringLiteral("<h2>Смены</h2>");
    out += tableHead;
    out += QStringLiteral("<tr><th>Начало</th><th>Конец</th><th>Вождение с</th><th>Вождение до</th>"
                          "<th>Вождение</th><th>Работа</th><th>Готовность</th><th>Перерывы</th>"
                          "<th>Нет данных</th><th>Вне сферы действия</th><th>Отдых после смены</th>"
                          "<th>Вид отдыха</th></tr>");
    for (const DutyDay &d : r.days) {
        out += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                              "<td>%8</td><td>%9</td>")
                   .arg(dateTimeText(d.start), dateTimeText(d.end),
                        d.drivingStart < 0 ? QString() : dateTimeText(d.drivingStart),
                        d.drivingEnd < 0 ? QString() : dateTimeText(d.drivingEnd), duration(d.driving),
                        duration(d.work), duration(d.availability), duration(d.rest), duration(d.unknown));
        out +=
            QStringLiteral("<td>%1</td><td>%2</td><td>%3%4</td></tr>")
                .arg(duration(d.outOfScope), d.restKind == RestKind::Open ? QString() : duration(d.restLength),
                     restKindName(d.restKind),
                     d.multiManning && d.restKind != RestKind::MultiManning ? QStringLiteral(", экипаж") : QString());
    }
    out += QStringLiteral("</table>");

    out += QStringLiteral("<h2>Недели</h2>");
    out += tableHead;
    out += QStringLiteral("<tr><th>Неделя</th><th>Вождение</th><th>Работа</th><th>Готовность</th><th>Отдых</th>"
                          "<th>Нет данных</th><th>Дней по 10 ч</th><th>Еженедельный отдых</th>"
                          "<th>Рабочее время</th><th>Ночью</th><th>Среднее за неделю</th></tr>");
    for (const FixedWeek &w : r.weeks) {
        const QString weekly = w.weeklyRestStart < 0
                                   ? QString()
                                   : QStringLiteral("%1 с %2%3")
                                         .arg(duration(w.weeklyRest), dateTimeText(w.weeklyRestStart),
                                              w.weeklyRestReduced ? QStringLiteral(", сокращённый") : QString());
        out += QStringLiteral("<tr><td>%1 – %2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                              "<td>%8</td><td>%9</td>")
                   .arg(utcDate(w.start).toString(QStringLiteral("dd.MM.yyyy")),
                        utcDate(w.start + 6 * kDay).toString(QStringLiteral("dd.MM.yyyy")), duration(w.driving),
                        duration(w.work), duration(w.availability), duration(w.rest), duration(w.unknown))
                   .arg(w.extendedDays)
                   .arg(weekly);
        out += QStringLiteral("<td>%1</td><td>%2</td><td>%3</td></tr>")
                   .arg(duration(w.workingTime), duration(w.nightWork),
                        w.averageWorkingTime < 0 ? QString() : duration(w.averageWorkingTime));
    }
    out += QStringLiteral("</table>");
    return out;
}

QString complianceReport(const ReportSelection &selection)
{
    if (selection.kind != ReportSelection::Driver || selection.id == -1 || selection.selectedDay.isNull())
        return QString();
    if (!reportutil::validPeriod(selection.from, selection.to))
        return QString();
    const CheckResult r = checkDriver(selection.id, selection.from, selection.to);
    if (r.days.empty() && r.weeks.empty())
        return QString();
    return complianceReportBody(selection.displayText, selection.from, selection.to, r);
}

QJsonObject complianceJson(const QString &driver, const QDate &from, const QDate &to, const CheckResult &r)
{
    QJsonArray days;
    for (const DutyDay &d : r.days) {
        QJsonObject o{
            {QStringLiteral("start"), isoTime(d.start)},
            {QStringLiteral("end"), isoTime(d.end)},
            {QStringLiteral("driving_start"), d.drivingStart < 0 ? QJsonValue() : QJsonValue(isoTime(d.drivingStart))},
            {QStringLiteral("driving_end"), d.drivingEnd < 0 ? QJsonValue() : QJsonValue(isoTime(d.drivingEnd))},
            {QStringLiteral("driving"), minutesOf(d.driving)},
            {QStringLiteral("work"), minutesOf(d.work)},
            {QStringLiteral("availability"), minutesOf(d.availability)},
            {QStringLiteral("rest"), minutesOf(d.rest)},
            {QStringLiteral("unknown"), minutesOf(d.unknown)},
            {QStringLiteral("out_of_scope"), minutesOf(d.outOfScope)},
            {QStringLiteral("multi_manning"), d.multiManning},
            {QStringLiteral("extended"), d.extended},
            {QStringLiteral("rest_start"), isoTime(d.restStart)},
            {QStringLiteral("rest_end"), isoTime(d.restEnd)},
            {QStringLiteral("rest_length"), minutesOf(d.restLength)},
            {QStringLiteral("rest_kind"), QLatin1String(restKindId(d.restKind))},
            {QStringLiteral("working_time"), minutesOf(d.workingTime)},
            {QStringLiteral("working_time_24h"), minutesOf(d.workingTime24h)},
            {QStringLiteral("night_work"), d.nightWork},
        };
        days.append(o);
    }
    QJsonArray weeks;
    for (const FixedWeek &w : r.weeks) {
        QJsonObject o{
            {QStringLiteral("start"), isoTime(w.start)},
            {QStringLiteral("end"), isoTime(w.start + 7 * kDay)},
            {QStringLiteral("driving"), minutesOf(w.driving)},
            {QStringLiteral("work"), minutesOf(w.work)},
            {QStringLiteral("availability"), minutesOf(w.availability)},
            {QStringLiteral("rest"), minutesOf(w.rest)},
            {QStringLiteral("unknown"), minutesOf(w.unknown)},
            {QStringLiteral("extended_days"), w.extendedDays},
            {QStringLiteral("weekly_rest_start"),
             w.weeklyRestStart < 0 ? QJsonValue() : QJsonValue(isoTime(w.weeklyRestStart))},
            {QStringLiteral("weekly_rest"), minutesOf(w.weeklyRest)},
            {QStringLiteral("weekly_rest_reduced"), w.weeklyRestReduced},
            {QStringLiteral("working_time"), minutesOf(w.workingTime)},
            {QStringLiteral("night_work"), minutesOf(w.nightWork)},
            {QStringLiteral("average_working_time"),
             w.averageWorkingTime < 0 ? QJsonValue() : QJsonValue(minutesOf(w.averageWorkingTime))},
            {QStringLiteral("reference_start"),
             w.averageWorkingTime < 0 ? QJsonValue() : QJsonValue(isoTime(w.referenceStart))},
            {QStringLiteral("reference_end"),
             w.averageWorkingTime < 0 ? QJsonValue() : QJsonValue(isoTime(w.referenceEnd))},
        };
        weeks.append(o);
    }
    std::vector<const Infringement *> all;
    for (const Infringement &i : r.infringements)
        all.push_back(&i);
    for (const Infringement &i : r.workingTime)
        all.push_back(&i);
    std::stable_sort(all.begin(), all.end(),
                     [](const Infringement *a, const Infringement *b) { return a->at < b->at; });
    QJsonArray infringements;
    for (const Infringement *p : all) {
        const Infringement &i = *p;
        QJsonObject o{
            {QStringLiteral("rule"), QString::fromStdString(i.rule)},
            {QStringLiteral("article"), QString::fromStdString(i.article)},
            {QStringLiteral("start"), isoTime(i.start)},
            {QStringLiteral("end"), isoTime(i.end)},
            {QStringLiteral("at"), isoTime(i.at)},
            {QStringLiteral("value"), i.value},
            {QStringLiteral("limit"), i.limit},
            {QStringLiteral("severity"), i.regulation == Regulation::WorkingTime
                                             ? QJsonValue()
                                             : QJsonValue(QLatin1String(severityName(i.severity)))},
            {QStringLiteral("regulation"), QLatin1String(regulationId(i.regulation))},
            {QStringLiteral("conditional"), i.conditional},
        };
        if (!i.detail.empty())
            o.insert(QStringLiteral("detail"), QString::fromStdString(i.detail));
        infringements.append(o);
    }
    QJsonArray notices;
    for (const Notice &n : r.notices) {
        notices.append(QJsonObject{
            {QStringLiteral("rule"), QString::fromStdString(n.rule)},
            {QStringLiteral("code"), QString::fromStdString(n.code)},
            {QStringLiteral("start"), isoTime(n.start)},
            {QStringLiteral("end"), isoTime(n.end)},
        });
    }
    return QJsonObject{
        {QStringLiteral("driver"), driver},
        {QStringLiteral("from"), from.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("to"), to.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("rules"), QLatin1String(rulesId(r.rules))},
        {QStringLiteral("working_time_settings"), workingTimeJson(r.workingTimeOptions)},
        {QStringLiteral("unknown_minutes"), minutesOf(r.unknown)},
        {QStringLiteral("days"), days},
        {QStringLiteral("weeks"), weeks},
        {QStringLiteral("infringements"), infringements},
        {QStringLiteral("notices"), notices},
    };
}

QString infringementText(const Infringement &i)
{
    const QString detail = detailText(i.detail);
    return QStringLiteral("%1%2, %3 — %4 при норме %5; %6")
        .arg(complianceRuleName(i.rule), detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail),
             complianceArticleText(i), duration(qint64(i.value) * 60), duration(qint64(i.limit) * 60),
             complianceSeverityName(i.severity));
}

QString dayInfringementsSection(int humanId, const QDate &day)
{
    using reportutil::html;
    const CheckResult r = checkDriver(humanId, day, day);
    QString items;
    int count = 0;
    for (const Infringement &i : r.infringements) {
        if (utcDate(i.at) != day)
            continue;
        ++count;
        items += QStringLiteral("<li>%1: %2%3</li>")
                     .arg(dateTimeText(i.at), html(infringementText(i)),
                          i.conditional ? QStringLiteral("; условное: %1").arg(html(conditionalText())) : QString());
    }
    if (count == 0)
        return QString();
    return QStringLiteral("<h2>Нарушения режима труда и отдыха в этот день: %1</h2><ul>%2</ul>").arg(count).arg(items);
}

QHash<QDate, QStringList> infringementDayTexts(int humanId, const QDate &from, const QDate &to)
{
    QHash<QDate, QStringList> days;
    const CheckResult r = checkDriver(humanId, from, to);
    for (const Infringement &i : r.infringements) {
        if (i.conditional)
            continue;
        const QDate d = utcDate(i.at);
        if (d >= from && d <= to)
            days[d].append(infringementText(i));
    }
    return days;
}

QSet<QDate> infringementDays(int humanId, const QDate &from, const QDate &to)
{
    const QHash<QDate, QStringList> texts = infringementDayTexts(humanId, from, to);
    QSet<QDate> days;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        days.insert(it.key());
    return days;
}
