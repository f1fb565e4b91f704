#pragma once

// The "Сводка" tab: who is due for a download. Two sortable tables (drivers'
// cards, vehicle units), each on a page of its own that fills the tab, with
// the last download, the next due date and the days left; overdue rows red,
// rows due within a week amber. By default only drivers with a card download
// and vehicles with a unit download are listed (the others are known from
// other downloads only); a switch shows them too. The two download periods
// are edited here and kept in options.ini. A double click on a row asks the
// window to show that driver or vehicle in the browser. Below them: the
// infringements of all drivers over a chosen period, and the company that
// heads the letters to drivers.

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

class SummaryTab : public QWidget
{
    Q_OBJECT
public:
    explicit SummaryTab(QWidget *parent = nullptr);

    // Rebuilds both tables from the database as of today.
    void refresh();

    QTableWidget *driversTable() const { return m_drivers; }
    QTableWidget *vehiclesTable() const { return m_vehicles; }
    QTabWidget *tables() const { return m_tables; }

    // Background colours of overdue rows and of rows due within a week.
    static QColor overdueColour();
    static QColor soonColour();

    // The reports over all drivers or vehicles of the row below the tables.
    enum FleetReportKind
    {
        FleetInfringements, // "Нарушения всех водителей"
        FleetWorkingTime,   // "Рабочее время"
        FleetWithoutCard,   // "Вождение без карты"
        FleetCardVsUnit     // "Карты и БУ"
    };
    // The period of the fleet reports.
    QDateEdit *fleetFrom() const { return m_fleetFrom; }
    QDateEdit *fleetTo() const { return m_fleetTo; }

signals:
    void ownerActivated(int kind, int id);
    // One of the fleet reports over the chosen period.
    void fleetReportRequested(int report, const QDate &from, const QDate &to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The rows shown and how many were left out.
    int fill(QTableWidget *table, int kind);
    void periodsEdited();

    QLabel *m_today = nullptr;
    QCheckBox *m_showAll = nullptr;
    QTabWidget *m_tables = nullptr;
    QSpinBox *m_driverDays = nullptr;
    QSpinBox *m_vehicleDays = nullptr;
    QTableWidget *m_drivers = nullptr;
    QTableWidget *m_vehicles = nullptr;
    QDateEdit *m_fleetFrom = nullptr;
    QDateEdit *m_fleetTo = nullptr;
};
