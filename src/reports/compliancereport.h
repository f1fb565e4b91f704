#pragma once

// The driving and rest check of one driver on the events table: the
// activity intervals of the driver's rows, the report "Нарушения режима
// труда и отдыха", its JSON form for drovana-cli, and the days of the
// calendar that hold an infringement.

#include "compliance.h"
#include "reports.h"
#include "timeline.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// What the check needs of one driver, read from the events table.
struct DriverComplianceData
{
    std::vector<compliance::ActivityInterval> intervals;
    std::vector<compliance::ConditionEntry> conditions;
    compliance::CheckOptions options;
};

// One activity row of the events table (types 2 to 5, data "crew inserted
// slot", Annex 1B, Appendix 1, ActivityChangeInfo).
struct ActivityRow
{
    qint64 time = 0;
    int eventType = 0;
    QByteArray data;
};

// The check's intervals of a timeline (src/timeline): every interval with a
// known activity; unknown time stays out (the check counts it as unknown).
std::vector<compliance::ActivityInterval> complianceIntervals(const std::vector<timeline::Interval> &intervals);

// The intervals of activity rows ordered by time, through the timeline of a
// driver (their "crew inserted slot" fields); other types are skipped.
std::vector<compliance::ActivityInterval> activityIntervals(const QList<ActivityRow> &rows);

// Rows of the driver from fromSecs (inclusive) to toSecs (exclusive): the
// activity changes (2 to 5), specific conditions (16) and border crossings
// (12); the data can hold border crossings when any second-generation
// version 2 fact (12, 13, 14) is among them. Empty on a failing query.
DriverComplianceData loadDriverCompliance(int humanId, qint64 fromSecs, qint64 toSecs);

// How a driver is checked.
struct DriverCheck
{
    compliance::MultiManning multiManning = compliance::MultiManning::Detect;
    // The rules: the driver's own setting (storedDriverRules(), "Правила: ЕС
    // / ЕСТР" in the window) unless set here.
    bool rulesGiven = false;
    compliance::Rules rules = compliance::Rules::Eu;
    // The working time settings: those of options.ini unless given here.
    bool workingTimeGiven = false;
    compliance::WorkingTimeOptions workingTime;
};

// The check of the days from .. to (UTC, inclusive), on the driver's data of
// five weeks before to four weeks after them, and from the start of the
// reference period of the average weekly working time that holds `from`.
compliance::CheckResult checkDriver(int humanId, const QDate &from, const QDate &to, const DriverCheck &how);
compliance::CheckResult checkDriver(int humanId, const QDate &from, const QDate &to,
                                    compliance::MultiManning multiManning = compliance::MultiManning::Detect);

// The driver's rules of the database (Rules::Eu without a setting).
compliance::Rules driverRules(int humanId);

// The working time settings of options.ini (DbSettings::workingTimePeriod(),
// nightPeriod()); a value that does not parse gives the default.
compliance::WorkingTimeOptions workingTimeOptions();
// "4m" (calendar months: 1, 2, 3, 4, 6) or "17w" (rolling weeks, 1 to 26);
// false for anything else, leaving *options as it was.
bool parseWorkingTimePeriod(const QString &text, compliance::WorkingTimeOptions *options);
// "HH:MM-HH:MM" (UTC), at least 4 h, within 00:00 to 07:00.
bool parseNightPeriod(const QString &text, compliance::WorkingTimeOptions *options);
// "4 календарных месяца", "17 недель подряд"; "00:00–04:00 UTC".
QString workingTimePeriodText(const compliance::WorkingTimeOptions &options);
QString nightPeriodText(const compliance::WorkingTimeOptions &options);
// "ЕС (561/2006)" or "ЕСТР".
QString rulesText(compliance::Rules rules);

// The report body for a driver selection; empty when no driver is selected,
// the period is reversed or the driver has no activity in it.
QString complianceReport(const ReportSelection &selection);
// The body for a check already made.
QString complianceReportBody(const QString &displayText, const QDate &from, const QDate &to,
                             const compliance::CheckResult &result);

// {"driver", "from", "to", "rules", "working_time_settings",
// "unknown_minutes", "days", "weeks", "infringements", "notices"}; times
// "YYYY-MM-DDTHH:MM:SSZ", durations in minutes. "infringements" holds those
// of 561/2006 or the AETR and those of 2002/15/EC (rule ids wtd_..., severity
// null), ordered by "at"; each has "regulation" ("561/2006", "AETR",
// "2002/15/EC") and "conditional".
QJsonObject complianceJson(const QString &driver, const QDate &from, const QDate &to,
                           const compliance::CheckResult &result);

// Counts of a result: definite infringements of 561/2006 or the AETR by
// severity (index Severity), conditional ones, and those of 2002/15/EC.
struct InfringementCounts
{
    int bySeverity[4] = {0, 0, 0, 0};
    int definite = 0;
    int conditional = 0;
    int workingTime = 0;
};
InfringementCounts infringementCounts(const compliance::CheckResult &result);

// UTC days from .. to on which a definite infringement of 561/2006 or the
// AETR of the driver happened (its time "at").
QSet<QDate> infringementDays(int humanId, const QDate &from, const QDate &to);
// The same days, each with its infringements in the order of the check, one
// infringementText() each: what the calendar's badge of that day says.
QHash<QDate, QStringList> infringementDayTexts(int humanId, const QDate &from, const QDate &to);
// "Ежедневное время вождения (продлённый до 10 ч день), ст. 6(1) — 10:30 при
// норме 10:00; Серьёзные нарушения (SI)": rule, detail, article, value, limit and
// severity as the reports say them, plain text.
QString infringementText(const compliance::Infringement &infringement);

// "<h2>Нарушения режима труда и отдыха в этот день: N</h2><ul>...</ul>": the
// infringements of the driver whose limit was passed on that UTC day (the
// day the calendar marks), with rule, article, value, limit and severity;
// empty without any.
QString dayInfringementsSection(int humanId, const QDate &day);

// Russian names: "Ежедневное время вождения" ...; the rule id for unknown ones.
QString complianceRuleName(const std::string &rule);
QString complianceSeverityName(compliance::Severity severity);
// "ст. 6(1)", "ст. 8(6) ЕСТР", "ст. 5(1) 2002/15/ЕС".
QString complianceArticleText(const compliance::Infringement &infringement);
