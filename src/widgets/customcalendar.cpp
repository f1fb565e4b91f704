#include "customcalendar.h"

#include "clock.h"
#include "drovanaresources.h"
#include "eventstore.h"
#include "reportutil.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolTip>
#include <QVariant>
#include <QtMath>

#include <algorithm>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kJulianDayOfEpoch = 2440588; // 1970-01-01

// 00:00:00 UTC of a day, in seconds since 1970-01-01 00:00:00 UTC.
qint64 utcMidnight(const QDate &day)
{
    return (day.toJulianDay() - kJulianDayOfEpoch) * kSecondsPerDay;
}

// The UTC calendar date of a time in seconds since 1970-01-01 00:00:00 UTC.
QDate utcDate(qint64 secs)
{
    qint64 days = secs / kSecondsPerDay;
    if (secs % kSecondsPerDay < 0)
        --days;
    return QDate::fromJulianDay(days + kJulianDayOfEpoch);
}

QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

const QColor kSelectedFill(150, 150, 255);
const QColor kRestColour(255, 20, 20);
const QColor kAvailabilityColour(20, 20, 20);
const QColor kWorkColour(255, 255, 20);
const QColor kDrivingColour(20, 255, 20);
const QColor kOutsideMonthText(140, 140, 140);
const QColor kWeekdayText(0, 140, 0);
const QColor kWeekendText(140, 0, 0);
const QColor kGridLine(100, 100, 100);
// Days holding a driving or rest infringement: a magenta badge.
const QColor kInfringementMark(200, 0, 170);
const QColor kConflictColour(255, 140, 0);
const QColor kInvalidText(100, 100, 100);
const QColor kTodayFrame(230, 110, 0);
// The selected day while the calendar has the keyboard focus.
const QColor kFocusFrame(0, 0, 160);

const char *const kMarksDriverSql = "SELECT event_type, event_time FROM events WHERE human_id = :human_id AND "
                                    "event_time >= :event_time_from AND event_time < :event_time_to";
const char *const kMarksVehicleSql = "SELECT event_type, event_time FROM events WHERE unit_id = :unit_id AND "
                                     "event_time >= :event_time_from AND event_time < :event_time_to";
const char *const kPrevDriverSql = "SELECT MAX(event_time) FROM events WHERE human_id = :human_id AND "
                                   "event_time < :event_time";
const char *const kPrevVehicleSql = "SELECT MAX(event_time) FROM events WHERE unit_id = :unit_id AND "
                                    "event_time < :event_time";
const char *const kNextDriverSql = "SELECT MIN(event_time) FROM events WHERE human_id = :human_id AND "
                                   "event_time >= :event_time";
const char *const kNextVehicleSql = "SELECT MIN(event_time) FROM events WHERE unit_id = :unit_id AND "
                                    "event_time >= :event_time";

} // namespace

customcalendar::customcalendar(QWidget *parent) : QWidget(parent)
{
    drovanaInitResources();
    m_wheelImage.load(QStringLiteral(":/Drovana/Resources/wheel.png"));
    m_errorImage.load(QStringLiteral(":/Drovana/Resources/error.png"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    recomputeHeights();
}

customcalendar::~customcalendar() = default;

quint32 customcalendar::markBitsForEventType(int eventType)
{
    switch (eventType) {
    case ActivityRest:
        return MarkAnyEvent | MarkRest;
    case ActivityAvailability:
        return MarkAnyEvent | MarkAvailability;
    case ActivityWork:
        return MarkAnyEvent | MarkWork;
    case ActivityDriving:
        return MarkAnyEvent | MarkDriving;
    case DetailedSpeed:
        return MarkAnyEvent | MarkDetailedSpeed;
    case RecordedFault:
        return MarkAnyEvent | MarkFault;
    default:
        return MarkAnyEvent;
    }
}

quint32 customcalendar::dayMarks(int index) const
{
    if (index < 0 || index >= GridDays)
        return 0;
    return m_dayMarks[static_cast<size_t>(index)];
}

int customcalendar::gridIndex(const QDate &day) const
{
    if (!m_gridStart.isValid() || !day.isValid())
        return -1;
    const qint64 index = m_gridStart.daysTo(day);
    return index >= 0 && index < GridDays ? int(index) : -1;
}

quint32 customcalendar::marksOf(const QDate &day) const
{
    return dayMarks(gridIndex(day));
}

bool customcalendar::hasOwner() const
{
    return (m_ownerKind == OwnerDriver || m_ownerKind == OwnerVehicle) && m_ownerId != -1;
}

void customcalendar::initCalendar()
{
    if (auto *prev = findChild<QPushButton *>(QStringLiteral("goprevdate"), Qt::FindDirectChildrenOnly))
        connect(prev, &QPushButton::clicked, this, &customcalendar::goprevdate, Qt::UniqueConnection);
    if (auto *next = findChild<QPushButton *>(QStringLiteral("gonextdate"), Qt::FindDirectChildrenOnly))
        connect(next, &QPushButton::clicked, this, &customcalendar::gonextdate, Qt::UniqueConnection);
    placeButtons();

    const QDate today = drovanaToday();
    m_selected = firstOfMonth(today);
    emit changeDateSelection(m_selected);
    setMonth(today);
}

void customcalendar::setOwner(int kind, int identifier)
{
    m_ownerKind = kind;
    m_ownerId = identifier;
    reloadMarks();
}

void customcalendar::setMonth(const QDate &date)
{
    if (!date.isValid())
        return;
    m_monthStart = firstOfMonth(date);
    m_monthEnd = m_monthStart.addDays(m_monthStart.daysInMonth() - 1);
    m_gridStart = m_monthStart.addDays(1 - m_monthStart.dayOfWeek()); // Monday on or before
    m_rows = 6;
    m_gridEnd = m_gridStart.addDays(GridDays - 1);
    update();
    emit changeDateRange(m_monthStart, m_monthEnd);
}

void customcalendar::reloadMarks()
{
    m_dayMarks.fill(0);
    m_dayTotals.fill(QList<timeline::DayTotals>());
    m_infringementTexts.fill(QStringList());
    if (!hasOwner() || !m_gridStart.isValid())
        return;

    const qint64 from = utcMidnight(m_gridStart);
    const qint64 to = utcMidnight(m_gridEnd.addDays(1));
    const bool driver = m_ownerKind == OwnerDriver;

    QSqlQuery query;
    query.setForwardOnly(true);
    if (query.prepare(QLatin1String(driver ? kMarksDriverSql : kMarksVehicleSql))) {
        query.bindValue(driver ? QStringLiteral(":human_id") : QStringLiteral(":unit_id"), m_ownerId);
        query.bindValue(QStringLiteral(":event_time_from"), from);
        query.bindValue(QStringLiteral(":event_time_to"), to);
        if (query.exec()) {
            while (query.next()) {
                const qint64 offset = query.value(1).toLongLong() - from;
                if (offset < 0)
                    continue;
                const qint64 index = offset / kSecondsPerDay;
                if (index >= GridDays)
                    continue;
                quint32 bits = markBitsForEventType(query.value(0).toInt());
                if (m_activitySource)
                    bits &= ~quint32(MarkRest | MarkAvailability | MarkWork | MarkDriving);
                m_dayMarks[static_cast<size_t>(index)] |= bits;
            }
        }
    }
    if (m_activitySource) {
        // The bars of the days' activity, as every report counts it.
        static const quint32 bitOf[4] = {MarkRest, MarkAvailability, MarkWork, MarkDriving};
        const QHash<QDate, QList<timeline::DayTotals>> totals =
            m_activitySource(m_ownerKind, m_ownerId, m_gridStart, m_gridEnd);
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            const int index = gridIndex(it.key());
            if (index < 0)
                continue;
            quint32 &f = m_dayMarks[static_cast<size_t>(index)];
            m_dayTotals[static_cast<size_t>(index)] = it.value();
            for (const timeline::DayTotals &t : it.value()) {
                for (int a = 0; a < 4; ++a) {
                    if (t.minutes[a] > 0)
                        f |= MarkAnyEvent | bitOf[a];
                }
                if (t.manual > 0)
                    f |= MarkManual;
                if (t.conflict > 0)
                    f |= MarkConflict;
            }
        }
    }
    if (m_infringementSource) {
        const QHash<QDate, QStringList> days = m_infringementSource(m_ownerKind, m_ownerId, m_gridStart, m_gridEnd);
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            const int index = gridIndex(it.key());
            if (index < 0)
                continue;
            m_dayMarks[static_cast<size_t>(index)] |= MarkInfringement;
            m_infringementTexts[static_cast<size_t>(index)] = it.value();
        }
    }
    update();
}

std::array<int, 4> customcalendar::barWidths(const timeline::DayTotals &totals, int width)
{
    std::array<int, 4> widths{};
    if (width <= 0)
        return widths;
    qint64 known = 0;
    for (int k = 0; k < 4; ++k)
        known += qMax(0, totals.minutes[k]);
    const qint64 scale = qMax<qint64>(known, 24 * 60);
    // Rounded at the parts' ends, so that a fully known day fills the bar.
    qint64 sum = 0;
    int end = 0;
    for (int k = 0; k < 4; ++k) {
        sum += qMax(0, totals.minutes[k]);
        const int next = int((sum * width + scale / 2) / scale);
        widths[size_t(k)] = next - end;
        end = next;
    }
    int excess = 0;
    for (int k = 0; k < 4; ++k) {
        if (totals.minutes[k] > 0 && widths[size_t(k)] < kMinBarWidth) {
            excess += kMinBarWidth - widths[size_t(k)];
            widths[size_t(k)] = kMinBarWidth;
        }
    }
    // What the short ones got is taken from the widest, as far as the bar
    // is longer than all the minimum widths.
    while (excess > 0) {
        auto widest = std::max_element(widths.begin(), widths.end());
        const int cut = qMin(excess, *widest - kMinBarWidth);
        if (cut <= 0)
            break;
        *widest -= cut;
        excess -= cut;
    }
    return widths;
}

QString customcalendar::dayToolTip(const QDate &day) const
{
    const int index = gridIndex(day);
    if (index < 0)
        return QString();
    const QLocale russian(QLocale::Russian);
    QStringList lines;
    lines << QStringLiteral("%1, %2").arg(day.toString(QStringLiteral("dd.MM.yyyy")),
                                          russian.dayName(day.dayOfWeek(), QLocale::LongFormat));
    const quint32 f = m_dayMarks[size_t(index)];
    const QList<timeline::DayTotals> &timelines = m_dayTotals[size_t(index)];
    const auto time = [](int minutes) { return reportutil::hoursMinutes(qint64(minutes) * 60); };
    // Driving first: what the day is looked at for.
    static const int order[4] = {3, 2, 1, 0};
    static const char16_t *const names[4] = {u"Перерыв/Отдых", u"Готовность", u"Работа", u"Вождение"};
    static const quint32 bits[4] = {MarkRest, MarkAvailability, MarkWork, MarkDriving};
    const int unknown = int(timeline::Activity::Unknown);
    if (m_activitySource && timelines.size() == 1) {
        // A driver: every activity's time, one a line.
        const timeline::DayTotals &t = timelines.first();
        if (t.total() > t.minutes[unknown]) {
            for (const int k : order)
                lines << QStringLiteral("%1: %2").arg(QString::fromUtf16(names[k]), time(t.minutes[k]));
            if (t.minutes[unknown] > 0)
                lines << QStringLiteral("Нет данных: %1").arg(time(t.minutes[unknown]));
        }
    } else if (m_activitySource) {
        // A vehicle: a line for each slot with known time.
        static const char16_t *const slotNames[2] = {u"Водитель", u"Второй водитель"};
        for (int slot = 0; slot < qMin(2, int(timelines.size())); ++slot) {
            const timeline::DayTotals &t = timelines.at(slot);
            QStringList parts;
            for (const int k : order) {
                if (t.minutes[k] > 0)
                    parts << QStringLiteral("%1 %2").arg(QString::fromUtf16(names[k]).toLower(), time(t.minutes[k]));
            }
            if (parts.isEmpty())
                continue;
            if (t.minutes[unknown] > 0)
                parts << QStringLiteral("нет данных %1").arg(time(t.minutes[unknown]));
            lines << QStringLiteral("%1: %2").arg(QString::fromUtf16(slotNames[slot]),
                                                  parts.join(QStringLiteral(", ")));
        }
    } else {
        QStringList kinds;
        for (const int k : order) {
            if (f & bits[k])
                kinds << QString::fromUtf16(names[k]).toLower();
        }
        if (!kinds.isEmpty())
            lines << QStringLiteral("Записи: %1").arg(kinds.join(QStringLiteral(", ")));
    }
    int manual = 0, conflict = 0;
    for (const timeline::DayTotals &t : timelines) {
        manual += t.manual;
        conflict += t.conflict;
    }
    if (manual > 0)
        lines << QStringLiteral("в т.ч. внесено вручную: %1").arg(time(manual));
    if (conflict > 0)
        lines << QStringLiteral("Записи расходятся: %1").arg(time(conflict));
    if (f & MarkDetailedSpeed)
        lines << QStringLiteral("Есть записи скорости");
    if (f & MarkFault)
        lines << QStringLiteral("Есть записи ошибок");
    const QStringList &infringements = m_infringementTexts[size_t(index)];
    if (f & MarkInfringement) {
        lines << QStringLiteral("Нарушения режима труда и отдыха: %1").arg(qMax(1, int(infringements.size())));
        for (const QString &text : infringements)
            lines << QStringLiteral("• ") + text;
    }
    if (lines.size() == 1)
        lines << (f & MarkAnyEvent ? QStringLiteral("Есть записи") : QStringLiteral("Нет записей"));
    return lines.join(QLatin1Char('\n'));
}

void customcalendar::setActivitySource(ActivitySource source)
{
    m_activitySource = std::move(source);
    reloadMarks();
}

void customcalendar::setInfringementSource(InfringementSource source)
{
    m_infringementSource = std::move(source);
    reloadMarks();
}

qint64 customcalendar::neighbourEventTime(bool previous, qint64 bound) const
{
    const bool driver = m_ownerKind == OwnerDriver;
    const char *sql =
        previous ? (driver ? kPrevDriverSql : kPrevVehicleSql) : (driver ? kNextDriverSql : kNextVehicleSql);
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.prepare(QLatin1String(sql)))
        return 0;
    query.bindValue(driver ? QStringLiteral(":human_id") : QStringLiteral(":unit_id"), m_ownerId);
    query.bindValue(QStringLiteral(":event_time"), bound);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toLongLong(); // NULL reads as 0
}

void customcalendar::goprevdate()
{
    const QDate monthStart = m_monthStart.isValid() ? m_monthStart : firstOfMonth(drovanaToday());
    const qint64 latest = hasOwner() ? neighbourEventTime(true, utcMidnight(monthStart)) : 0;
    m_selected = latest != 0 ? utcDate(latest) : monthStart.addMonths(-1);
    emit changeDateSelection(m_selected);
    setMonth(m_selected);
    reloadMarks();
}

void customcalendar::gonextdate()
{
    const QDate monthStart = m_monthStart.isValid() ? m_monthStart : firstOfMonth(drovanaToday());
    const QDate followingMonth = monthStart.addMonths(1);
    const qint64 earliest = hasOwner() ? neighbourEventTime(false, utcMidnight(followingMonth)) : 0;
    m_selected = earliest != 0 ? utcDate(earliest) : followingMonth;
    emit changeDateSelection(m_selected);
    setMonth(m_selected);
    reloadMarks();
}

int customcalendar::rowTop(int row) const
{
    if (m_rows < 1)
        return m_headerHeight;
    return (m_gridHeight - 1) * row / m_rows + m_headerHeight;
}

QRect customcalendar::cellRect(int row, int column) const
{
    const int w = width();
    const int top = rowTop(row);
    return QRect((w - 1) * column / 7 + 1, top + 1, (w - 1) / 7, rowTop(row + 1) - top);
}

QDate customcalendar::dayAt(const QPoint &pos) const
{
    if (m_rows < 1 || !m_gridStart.isValid() || m_gridHeight <= 0)
        return {};
    const int y = pos.y() - m_headerHeight;
    if (y <= 0 || y >= m_gridHeight)
        return {};
    const int w = width();
    const int row = std::clamp(y * m_rows / m_gridHeight, 0, m_rows - 1);
    const int column = w > 1 ? std::clamp(pos.x() * 7 / (w - 1), 0, 6) : 0;
    return m_gridStart.addDays(row * 7 + column);
}

QString customcalendar::titleText() const
{
    if (!m_monthStart.isValid())
        return {};
    QString month = QLocale(QLocale::Russian).standaloneMonthName(m_monthStart.month(), QLocale::LongFormat);
    if (!month.isEmpty())
        month[0] = month[0].toUpper();
    return QStringLiteral("%1 %2").arg(month).arg(m_monthStart.year());
}

void customcalendar::selectDay(const QDate &day)
{
    m_selected = day;
    if (day < m_monthStart || day > m_monthEnd) {
        setMonth(day);
        reloadMarks();
    }
    update();
    emit changeDateSelection(m_selected);
}

void customcalendar::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const QDate day = dayAt(QPoint(qFloor(p.x()), qFloor(p.y())));
    if (!day.isValid())
        return;
    event->accept();
    selectDay(day);
}

bool customcalendar::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QDate day = dayAt(help->pos());
    const QString text = dayToolTip(day);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const int index = gridIndex(day);
    QToolTip::showText(help->globalPos(), text, this, cellRect(index / 7, index % 7));
    return true;
}

void customcalendar::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void customcalendar::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void customcalendar::keyPressEvent(QKeyEvent *event)
{
    if (!m_gridStart.isValid()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QDate from = m_selected.isValid() ? m_selected : m_monthStart;
    QDate to;
    switch (event->key()) {
    case Qt::Key_Left:
        to = from.addDays(-1);
        break;
    case Qt::Key_Right:
        to = from.addDays(1);
        break;
    case Qt::Key_Up:
        to = from.addDays(-7);
        break;
    case Qt::Key_Down:
        to = from.addDays(7);
        break;
    case Qt::Key_Home:
        to = m_monthStart;
        break;
    case Qt::Key_End:
        to = m_monthEnd;
        break;
    case Qt::Key_PageUp:
        goprevdate();
        return;
    case Qt::Key_PageDown:
        gonextdate();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selected.isValid())
            emit dblclickDate(m_selected);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (to.isValid())
        selectDay(to);
}

void customcalendar::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const QDate day = dayAt(QPoint(qFloor(p.x()), qFloor(p.y())));
    if (!day.isValid())
        return;
    event->accept();
    emit dblclickDate(day);
}

void customcalendar::recomputeHeights()
{
    m_headerHeight = height() / 7;
    m_gridHeight = height() - m_headerHeight;
}

int customcalendar::weekdayRowHeight() const
{
    // Only where the names can be read: a title row of 24 pixels or more.
    if (m_headerHeight < 24)
        return 0;
    return qMin(m_headerHeight / 2, fontMetrics().height() + 2);
}

void customcalendar::placeButtons()
{
    const int w = width();
    const int h = m_headerHeight - weekdayRowHeight();
    if (auto *prev = findChild<QPushButton *>(QStringLiteral("goprevdate"), Qt::FindDirectChildrenOnly))
        prev->setGeometry(0, 0, w / 7, h);
    if (auto *next = findChild<QPushButton *>(QStringLiteral("gonextdate"), Qt::FindDirectChildrenOnly))
        next->setGeometry(w - w / 7, 0, w / 7, h);
}

void customcalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    recomputeHeights();
    placeButtons();
}

void customcalendar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();

    if (m_rows < 1 || m_rows > 19 || !m_gridStart.isValid()) {
        painter.fillRect(rect(), QColor(0, 0, 0));
        painter.setPen(kInvalidText);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Некорректный интервал"));
        return;
    }

    painter.fillRect(rect(), QColor(255, 255, 255));
    const int weekdayRow = weekdayRowHeight();
    painter.drawText(QRect(0, 0, w, m_headerHeight - 1 - weekdayRow), Qt::AlignCenter, titleText());
    if (weekdayRow > 0) {
        // Monday first, as the grid.
        static const char16_t *const names[7] = {u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб", u"Вс"};
        for (int j = 0; j < 7; ++j) {
            const int x = (w - 1) * j / 7 + 1;
            painter.setPen(j >= 5 ? kWeekendText : kWeekdayText);
            painter.drawText(QRect(x, m_headerHeight - weekdayRow, (w - 1) / 7, weekdayRow), Qt::AlignCenter,
                             QString::fromUtf16(names[j]));
        }
        painter.setPen(QPen());
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QDate today = drovanaToday();
    // The day number's room at the top of a cell: bars stay below it, the
    // marker images beside it.
    QFont boldFont = painter.font();
    boldFont.setWeight(QFont::Bold);
    const QFontMetrics numberMetrics(boldFont);
    const int numberHeight = numberMetrics.height();
    const int numberWidth = numberMetrics.horizontalAdvance(QStringLiteral("28"));

    static const QColor barColours[4] = {kRestColour, kAvailabilityColour, kWorkColour, kDrivingColour};
    static const quint32 barBits[4] = {MarkRest, MarkAvailability, MarkWork, MarkDriving};

    for (int i = 0; i < m_rows; ++i) {
        const QFont rowFont = painter.font();
        for (int j = 0; j < 7; ++j) {
            const QRect cell = cellRect(i, j);
            const int x = cell.x(), y = cell.y(), cw = cell.width(), ch = cell.height();
            const int index = i * 7 + j;
            const QDate d = m_gridStart.addDays(index);
            const quint32 f = dayMarks(index);

            if (d == m_selected)
                painter.fillRect(cell, kSelectedFill);

            // The bars take the bottom third, but never the rows of the day
            // number: in small cells they get thinner, or stay away.
            const int barTop = qMax(y + ch * 2 / 3, y + numberHeight);
            const int barHeight = y + ch - barTop;
            if (m_activitySource) {
                // One bar across the cell for each timeline (a vehicle's
                // second driver below its driver when there is room), each
                // activity as long as its share of the day.
                const QList<timeline::DayTotals> &timelines = m_dayTotals[static_cast<size_t>(index)];
                const int lanes = timelines.size() >= 2 && barHeight >= 4 ? 2 : 1;
                for (int lane = 0; lane < lanes && lane < timelines.size() && barHeight >= 2; ++lane) {
                    const timeline::DayTotals &t = timelines.at(lane);
                    const int top = barTop + barHeight * lane / lanes;
                    const int height = barTop + barHeight * (lane + 1) / lanes - top;
                    const std::array<int, 4> widths = barWidths(t, cw - 2);
                    int left = x + 1;
                    for (int k = 0; k < 4; ++k) {
                        const QRect bar = QRect(left, top, widths[size_t(k)], height).intersected(cell);
                        left += widths[size_t(k)];
                        if (bar.isEmpty())
                            continue;
                        painter.fillRect(bar, barColours[k]);
                        // Entered by hand: hatched over the activity's colour.
                        if (t.manualOf[k] > 0 /* bar k is timeline::Activity k */)
                            painter.fillRect(bar, QBrush(k == 1 ? Qt::white : Qt::black, Qt::BDiagPattern));
                    }
                }
            } else {
                // Without the day totals a quarter of the cell for each
                // activity recorded.
                for (int k = 0; k < 4 && barHeight >= 2; ++k) {
                    if (f & barBits[k])
                        painter.fillRect(QRect(x + cw * k / 4, barTop, cw / 4, barHeight), barColours[k]);
                }
            }
            // Records that disagree: a frame around the bars.
            if ((f & MarkConflict) && barHeight >= 2) {
                painter.save();
                painter.setPen(QPen(kConflictColour, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRect(x + 1, barTop, cw - 2, barHeight - 1));
                painter.restore();
            }

            // Images in the top corners, clear of the centred number: the
            // error sign on the left, on the right the infringement badge or
            // the wheel (the badge is a driver's, the wheel a vehicle's).
            int s = cw / 4 < ch / 2 ? cw / 4 : ch / 2;
            s = qMin(s, (cw - numberWidth) / 2 - 2);
            const QRect topRight(x + cw - s - 1, y + 1, s, s);
            if ((f & MarkFault) && s >= 5)
                painter.drawImage(QRect(x + 1, y + 1, s, s), m_errorImage);
            if ((f & MarkDetailedSpeed) && !(f & MarkInfringement) && s >= 5)
                painter.drawImage(topRight, m_wheelImage);

            if (d == today) {
                painter.save();
                painter.setPen(QPen(kTodayFrame, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRect(x + 1, y + 1, cw - 3, ch - 3));
                painter.restore();
            }

            if ((f & MarkInfringement) && s >= 5) {
                // A round magenta badge with a white "!".
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(kInfringementMark);
                painter.drawEllipse(topRight);
                QFont mark = rowFont;
                mark.setBold(true);
                mark.setPixelSize(std::max(5, s * 4 / 5));
                painter.setFont(mark);
                painter.setPen(QColor(255, 255, 255));
                painter.drawText(topRight, Qt::AlignCenter, QStringLiteral("!"));
                painter.restore();
            }

            if (f & MarkAnyEvent) {
                QFont bold = rowFont;
                bold.setWeight(QFont::Bold);
                painter.setFont(bold);
            }
            if (d < m_monthStart || d > m_monthEnd)
                painter.setPen(kOutsideMonthText);
            else if (d.dayOfWeek() >= Qt::Saturday)
                painter.setPen(kWeekendText);
            else
                painter.setPen(kWeekdayText);
            painter.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, QString::number(d.day()));
            painter.setFont(rowFont);
        }
        painter.setPen(kGridLine);
        painter.drawLine(0, rowTop(i), w, rowTop(i));
    }

    painter.setPen(kGridLine);
    painter.drawLine(0, m_headerHeight, 0, h);
    for (int j = 1; j <= 7; ++j)
        painter.drawLine((w - 1) * j / 7, m_headerHeight, (w - 1) * j / 7, h);
    painter.drawLine(0, h - 1, w, h - 1);

    // The keyboard's day: a double frame on its grid lines.
    const int focused = hasFocus() ? gridIndex(m_selected) : -1;
    if (focused >= 0) {
        const QRect cell = cellRect(focused / 7, focused % 7);
        painter.setPen(QPen(kFocusFrame, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(cell.x() - 1, cell.y() - 1, cell.width(), cell.height()));
        painter.drawRect(QRect(cell.x(), cell.y(), cell.width() - 2, cell.height() - 2));
    }
}
