#pragma once

// customcalendar: the month calendar of the report tab.
//
// Shows one month as six weeks (Monday first), marks the days on which the
// owner (a driver or a vehicle) has events, lets the user select a day and
// reports double clicks. It reads the events table on the default database
// connection; all day boundaries are 00:00 UTC. A day's tooltip says its
// activity times and infringements.
//
// Keys: the arrows move the selected day (by a day, by a week), Home / End
// go to the month's first / last day, PgUp / PgDn do what "<" / ">" do, and
// Enter / Return report the selected day as a double click does. With the
// focus, the selected day is framed.
//
// Wiring: the navigation buttons are child QPushButtons of the calendar named
// "goprevdate" and "gonextdate"; initCalendar() connects them and resizeEvent
// places them in the title row.

#include <QDate>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <QHash>
#include <QStringList>

#include "timeline.h"

#include <array>
#include <functional>

class customcalendar : public QWidget
{
    Q_OBJECT

public:
    // Bits of a day's flag word in dayMarks.
    enum DayMark : quint32
    {
        MarkAnyEvent = 0x01,      // any event: bold day number
        MarkRest = 0x02,          // ActivityRest: bar (255, 20, 20)
        MarkAvailability = 0x04,  // ActivityAvailability: bar (20, 20, 20)
        MarkWork = 0x08,          // ActivityWork: bar (255, 255, 20)
        MarkDriving = 0x10,       // ActivityDriving: bar (20, 255, 20)
        MarkDetailedSpeed = 0x20, // DetailedSpeed: wheel image top right
        MarkFault = 0x40,         // RecordedFault: error image top left
        MarkInfringement = 0x80,  // a driving or rest infringement: magenta badge with "!" top right
        MarkManual = 0x100,       // activity entered by hand: its bar hatched
        MarkConflict = 0x200,     // the records of the day disagree: a frame around the bars
    };

    // Owner kinds.
    enum OwnerKind : int
    {
        NoOwner = -1,
        OwnerDriver = 1,
        OwnerVehicle = 2,
    };

    static constexpr int GridDays = 42;

    explicit customcalendar(QWidget *parent = nullptr);
    ~customcalendar() override;

    // Connects the child buttons "goprevdate"/"gonextdate", selects the first
    // day of the current month (emitting changeDateSelection) and shows the
    // current month.
    void initCalendar();
    // kind 1 = driver (human_id), 2 = vehicle (unit_id), -1 = none; reloads the marks.
    void setOwner(int kind, int identifier);
    // Shows the month containing `date`; emits changeDateRange. Does not reload the marks.
    void setMonth(const QDate &date);
    // Reads the marks of the 42 shown days for the owner and repaints.
    void reloadMarks();

    // The days from .. to of the owner (kind, identifier) that hold an
    // infringement of the driving and rest rules, each with one text per
    // infringement (its tooltip lines); asked by reloadMarks for the shown
    // grid. Without a source no day gets MarkInfringement.
    using InfringementSource = std::function<QHash<QDate, QStringList>(int kind, int identifier, QDate from, QDate to)>;
    void setInfringementSource(InfringementSource source);

    // The activity minutes per day of the owner (kind, identifier), from the
    // activity timelines: one DayTotals for a driver, two for a vehicle (its
    // driver's slot, then the second driver's); asked by reloadMarks for the
    // shown grid. With a source the activity bars are those of the days'
    // totals: a bar across the cell for each timeline (a vehicle's two one
    // above the other), each activity's part as long as its share of the day
    // (see barWidths), hatched when part of it was entered by hand; without
    // one, a quarter of the cell for each activity type that has rows that day.
    using ActivitySource =
        std::function<QHash<QDate, QList<timeline::DayTotals>>(int kind, int identifier, QDate from, QDate to)>;
    void setActivitySource(ActivitySource source);

    // The flag bits an event of the given type sets (0x01 plus its own bit).
    static quint32 markBitsForEventType(int eventType);

    // The widths of the rest, availability, work and driving parts of a day's
    // bar `width` pixels long: in proportion to their minutes in a day of
    // 24 h (in all the known minutes should they be more), unknown time left
    // empty; an activity with minutes keeps kMinBarWidth pixels, taken from
    // the widest part.
    static constexpr int kMinBarWidth = 2;
    static std::array<int, 4> barWidths(const timeline::DayTotals &totals, int width);

    // The tooltip of a grid day: the date, the activity times (driving first),
    // the other marks and the infringements the source named; empty outside
    // the grid.
    QString dayToolTip(const QDate &day) const;

    // State, read-only.
    QDate monthStart() const { return m_monthStart; }
    QDate monthEnd() const { return m_monthEnd; }
    QDate gridStart() const { return m_gridStart; }
    QDate gridEnd() const { return m_gridEnd; }
    QDate selected() const { return m_selected; }
    int rows() const { return m_rows; }
    int headerHeight() const { return m_headerHeight; }
    int gridHeight() const { return m_gridHeight; }
    int ownerKind() const { return m_ownerKind; }
    int ownerId() const { return m_ownerId; }
    // Flag word of grid cell `index` (row * 7 + column); 0 outside 0..41.
    quint32 dayMarks(int index) const;
    // The flag word of a day, 0 when the day is not in the grid.
    quint32 marksOf(const QDate &day) const;

    // Geometry, for the current size and rows.
    int rowTop(int row) const;
    QRect cellRect(int row, int column) const;
    // The grid day under a widget position, or a null date when the position
    // is in the title row, below the grid or no month is shown.
    QDate dayAt(const QPoint &pos) const;

    // Room for six readable rows; the report tab's layout may give more.
    QSize sizeHint() const override { return QSize(375, 280); }
    QSize minimumSizeHint() const override { return QSize(140, 70); }

    // The title text of the shown month, e.g. "Декабрь 2026" (Russian month
    // name whatever the system locale).
    QString titleText() const;

signals:
    void changeDateRange(QDate from, QDate to);
    void changeDateSelection(QDate selection);
    void dblclickDate(QDate date);

public slots:
    void goprevdate();
    void gonextdate();

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool hasOwner() const;
    // Grid index of a day, -1 outside the grid.
    int gridIndex(const QDate &day) const;
    // Selects a day, showing its month first when it lies outside the shown one.
    void selectDay(const QDate &day);
    void recomputeHeights();
    void placeButtons();
    // Height of the weekday names' row at the bottom of the title row; 0
    // when the title row is too small for them.
    int weekdayRowHeight() const;
    // Runs the previous/next query; 0 when there is no such event.
    qint64 neighbourEventTime(bool previous, qint64 bound) const;

    QDate m_monthStart;
    QDate m_monthEnd;
    QDate m_gridStart;
    QDate m_gridEnd;
    QDate m_selected;
    int m_headerHeight = 0;
    int m_gridHeight = 0;
    int m_rows = 0;
    std::array<quint32, GridDays> m_dayMarks{};
    int m_ownerKind = NoOwner;
    int m_ownerId = -1;
    QImage m_wheelImage;
    QImage m_errorImage;
    InfringementSource m_infringementSource;
    ActivitySource m_activitySource;
    std::array<QList<timeline::DayTotals>, GridDays> m_dayTotals{};
    std::array<QStringList, GridDays> m_infringementTexts{};
};
