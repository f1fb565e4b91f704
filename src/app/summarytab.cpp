#include "summarytab.h"

#include "clock.h"
#include "companydialog.h"
#include "dbsettings.h"
#include "duedates.h"

#include <QCheckBox>
#include <QCollator>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int SortRole = Qt::UserRole + 1; // number or text the column sorts by
constexpr int KindRole = Qt::UserRole + 2;
constexpr int IdRole = Qt::UserRole + 3;

// Numbers sort as numbers, texts in the Russian collation.
class SortedItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;

    bool operator<(const QTableWidgetItem &other) const override
    {
        const QVariant a = data(SortRole);
        const QVariant b = other.data(SortRole);
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
            return a.toLongLong() < b.toLongLong();
        static const QCollator collator = [] {
            QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
            c.setCaseSensitivity(Qt::CaseInsensitive);
            c.setNumericMode(true);
            return c;
        }();
        return collator.compare(text(), other.text()) < 0;
    }
};

// The names take the room the other columns leave, but never less than the
// widest name: a narrow window scrolls sideways instead of cutting them.
void fitNameColumn(QTableWidget *t)
{
    QHeaderView *header = t->horizontalHeader();
    if (t->columnCount() == 0)
        return;
    int others = 0;
    for (int c = 1; c < t->columnCount(); ++c)
        others += t->columnWidth(c);
    int names = header->sectionSizeHint(0);
    const int margin = 2 * t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 12;
    for (int r = 0; r < t->rowCount(); ++r) {
        if (const QTableWidgetItem *item = t->item(r, 0))
            names = qMax(names, t->fontMetrics().horizontalAdvance(item->text()) + margin);
    }
    if (names + others <= t->viewport()->width()) {
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    } else {
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        t->setColumnWidth(0, names);
    }
}

QTableWidget *makeTable(QWidget *parent, const char *name)
{
    auto *t = new QTableWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    // The owner's name takes the room that is left; the other columns are as
    // wide as their contents, so a long name is not cut for a wide last column.
    t->horizontalHeader()->setStretchLastSection(false);
    t->setWordWrap(false);
    return t;
}

} // namespace

QColor SummaryTab::overdueColour()
{
    return QColor(255, 190, 190);
}

QColor SummaryTab::soonColour()
{
    return QColor(255, 222, 140);
}

SummaryTab::SummaryTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tab_summary"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    auto *top = new QHBoxLayout();
    m_today = new QLabel(this);
    m_today->setObjectName(QStringLiteral("summary_today"));
    top->addWidget(m_today, 1);
    auto *driverLabel = new QLabel(QStringLiteral("Карты водителей: каждые"), this);
    top->addWidget(driverLabel);
    m_driverDays = new QSpinBox(this);
    m_driverDays->setObjectName(QStringLiteral("summary_driverDays"));
    m_driverDays->setRange(1, 365);
    m_driverDays->setSuffix(QStringLiteral(" дн."));
    top->addWidget(m_driverDays);
    auto *vehicleLabel = new QLabel(QStringLiteral("  бортовые устройства (БУ): каждые"), this);
    top->addWidget(vehicleLabel);
    m_vehicleDays = new QSpinBox(this);
    m_vehicleDays->setObjectName(QStringLiteral("summary_vehicleDays"));
    m_vehicleDays->setRange(1, 365);
    m_vehicleDays->setSuffix(QStringLiteral(" дн."));
    top->addWidget(m_vehicleDays);
    layout->addLayout(top);

    m_showAll = new QCheckBox(this);
    m_showAll->setObjectName(QStringLiteral("summary_showAll"));
    layout->addWidget(m_showAll);

    // Each table on a page of its own, as high as the tab allows.
    m_tables = new QTabWidget(this);
    m_tables->setObjectName(QStringLiteral("summary_tabs"));
    m_drivers = makeTable(m_tables, "summary_drivers");
    m_vehicles = makeTable(m_tables, "summary_vehicles");
    m_tables->addTab(m_drivers, QString());
    m_tables->addTab(m_vehicles, QString());
    layout->addWidget(m_tables, 1);

    // Reports over all drivers and vehicles: the period on the first line,
    // the reports on the second (one line would widen the window).
    auto *fleetBox = new QGroupBox(QStringLiteral("Отчёты по парку"), this);
    fleetBox->setObjectName(QStringLiteral("summary_fleet"));
    auto *fleetLines = new QVBoxLayout(fleetBox);
    auto *fleet = new QHBoxLayout();
    auto *reports = new QHBoxLayout();
    fleetLines->addLayout(fleet);
    fleetLines->addLayout(reports);
    fleet->addWidget(new QLabel(QStringLiteral("Период с"), this));
    m_fleetFrom = new QDateEdit(this);
    m_fleetFrom->setObjectName(QStringLiteral("summary_fleetFrom"));
    m_fleetTo = new QDateEdit(this);
    m_fleetTo->setObjectName(QStringLiteral("summary_fleetTo"));
    // The last four weeks up to today.
    m_fleetFrom->setDate(drovanaToday().addDays(-27));
    m_fleetTo->setDate(drovanaToday());
    for (QDateEdit *e : {m_fleetFrom, m_fleetTo}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    fleet->addWidget(m_fleetFrom);
    fleet->addWidget(new QLabel(QStringLiteral("по"), this));
    fleet->addWidget(m_fleetTo);
    const struct
    {
        const char *name;
        const char *text;
        int report;
    } buttons[] = {{"summary_infringements", "Нарушения всех водителей", FleetInfringements},
                   {"summary_workingTime", "Рабочее время", FleetWorkingTime},
                   {"summary_withoutCard", "Вождение без карты", FleetWithoutCard},
                   {"summary_cardVsUnit", "Карты и БУ", FleetCardVsUnit}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QLatin1String(b.name));
        reports->addWidget(button);
        const int report = b.report;
        connect(button, &QPushButton::clicked, this,
                [this, report] { emit fleetReportRequested(report, m_fleetFrom->date(), m_fleetTo->date()); });
    }
    reports->addStretch(1);
    fleet->addStretch(1);
    auto *company = new QPushButton(QStringLiteral("Организация..."), this);
    company->setObjectName(QStringLiteral("summary_company"));
    company->setToolTip(QStringLiteral("Название и адрес организации в письмах водителям"));
    fleet->addWidget(company);
    layout->addWidget(fleetBox);
    connect(company, &QPushButton::clicked, this, [this] { CompanyDialog::edit(this); });

    auto *legend = new QLabel(this);
    legend->setObjectName(QStringLiteral("summary_legend"));
    legend->setTextFormat(Qt::RichText);
    legend->setText(
        QStringLiteral(
            "<span style='background:%1'>&nbsp;просрочено&nbsp;</span> "
            "<span style='background:%2'>&nbsp;выгрузка через 7 дней и меньше, карта или калибровка — через 30 "
            "дней и меньше&nbsp;</span><br>"
            "Двойной щелчок открывает запись на вкладке «Отчёт». Все даты — по UTC.")
            .arg(overdueColour().name(), soonColour().name()));
    layout->addWidget(legend);

    for (QTableWidget *t : {m_drivers, m_vehicles}) {
        connect(t, &QTableWidget::cellDoubleClicked, this, [this, t](int row, int) {
            const QTableWidgetItem *item = t->item(row, 0);
            if (item)
                emit ownerActivated(item->data(KindRole).toInt(), item->data(IdRole).toInt());
        });
    }
    m_drivers->viewport()->installEventFilter(this);
    m_vehicles->viewport()->installEventFilter(this);
    connect(m_showAll, &QCheckBox::toggled, this, &SummaryTab::refresh);
    connect(m_driverDays, &QSpinBox::valueChanged, this, &SummaryTab::periodsEdited);
    connect(m_vehicleDays, &QSpinBox::valueChanged, this, &SummaryTab::periodsEdited);
}

bool SummaryTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        for (QTableWidget *t : {m_drivers, m_vehicles}) {
            if (watched == t->viewport())
                fitNameColumn(t);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SummaryTab::periodsEdited()
{
    DbSettings *settings = DbSettings::instance();
    if (settings->driverDueDays() == m_driverDays->value() && settings->vehicleDueDays() == m_vehicleDays->value())
        return;
    settings->setDriverDueDays(m_driverDays->value());
    settings->setVehicleDueDays(m_vehicleDays->value());
    settings->save();
    refresh();
}

void SummaryTab::refresh()
{
    const DbSettings *settings = DbSettings::instance();
    const QSignalBlocker b1(m_driverDays);
    const QSignalBlocker b2(m_vehicleDays);
    m_driverDays->setValue(settings->driverDueDays());
    m_vehicleDays->setValue(settings->vehicleDueDays());
    m_today->setText(QStringLiteral("Сегодня: %1 (UTC)").arg(drovanaToday().toString(QStringLiteral("dd.MM.yyyy"))));
    const int hiddenDrivers = fill(m_drivers, DueRow::Driver);
    const int hiddenVehicles = fill(m_vehicles, DueRow::Vehicle);
    m_showAll->setText(
        m_showAll->isChecked()
            ? QStringLiteral("Показать также водителей без выгрузки карты и автомобили без выгрузки БУ")
            : QStringLiteral(
                  "Показать также водителей без выгрузки карты и автомобили без выгрузки БУ (скрыто водителей: %1, "
                  "автомобилей: %2)")
                  .arg(hiddenDrivers)
                  .arg(hiddenVehicles));
    auto overdue = [](const QTableWidget *t) {
        int n = 0;
        for (int r = 0; r < t->rowCount(); ++r) {
            if (t->item(r, 0) && t->item(r, 0)->background().color() == overdueColour())
                ++n;
        }
        return n;
    };
    m_tables->setTabText(0, QStringLiteral("Водители: выгрузка карты (просрочено: %1)").arg(overdue(m_drivers)));
    m_tables->setTabText(1, QStringLiteral("Автомобили: выгрузка БУ (просрочено: %1)").arg(overdue(m_vehicles)));
}

int SummaryTab::fill(QTableWidget *table, int kind)
{
    const DbSettings *settings = DbSettings::instance();
    const DuePeriods periods{settings->driverDueDays(), settings->vehicleDueDays()};
    const bool infringements = dueHasInfringements(kind);
    QList<DueRow> rows = dueRows(kind, drovanaToday(), periods);
    // A driver without a card download is known from vehicle units only, a
    // vehicle without a unit download from driver cards only: nobody has to
    // download them, so they stay out of the way unless asked for.
    const qsizetype all = rows.size();
    if (!m_showAll->isChecked())
        rows.removeIf([](const DueRow &row) { return !row.hasDownload(); });
    const int hidden = int(all - rows.size());
    const QStringList headings = dueHeadings(kind, infringements);

    // Sorting is off while the rows go in, and the user's column stays.
    const int sortColumn = table->isSortingEnabled() ? table->horizontalHeader()->sortIndicatorSection() : -1;
    const Qt::SortOrder order = table->horizontalHeader()->sortIndicatorOrder();
    table->setSortingEnabled(false);
    table->clear();
    table->setColumnCount(int(headings.size()));
    // Headings in lines of about ten characters, so that the columns stay
    // narrow.
    QStringList shown = headings;
    for (int c = 1; c < shown.size(); ++c) {
        QStringList lines;
        for (const QString &word : shown[c].split(QLatin1Char(' '))) {
            if (!lines.isEmpty() && lines.last().size() + 1 + word.size() <= 10)
                lines.last() += QLatin1Char(' ') + word;
            else
                lines << word;
        }
        shown[c] = lines.join(QLatin1Char('\n'));
    }
    table->setHorizontalHeaderLabels(shown);
    if (infringements) {
        const int last = int(headings.size()) - 1;
        table->horizontalHeaderItem(last - 1)->setToolTip(
            QStringLiteral("Нарушения режима труда и отдыха (Регламент (ЕС) 561/2006 или ЕСТР) за "
                           "последние 28 дней, сегодня включительно; «усл.» — условные нарушения: два "
                           "сокращённых еженедельных отдыха подряд — не нарушение, если оба отдыха "
                           "были за пределами страны регистрации предприятия"));
        table->horizontalHeaderItem(last)->setToolTip(
            QStringLiteral("Нарушения рабочего времени (Директива 2002/15/ЕС) за последние 28 дней"));
    }
    table->setRowCount(int(rows.size()));

    const int driverOffset = kind == DueRow::Driver ? 1 : 0;
    for (int r = 0; r < rows.size(); ++r) {
        const DueRow &row = rows.at(r);
        const QStringList cells = dueCells(row, infringements);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new SortedItem(cells.at(c));
            item->setToolTip(cells.at(c)); // a long name may be cut short
            // 1 last download, 2 next due, 3 days left, 4 last day with data, 5 card expiry or
            // next calibration, 6 infringements, 7 working time
            const int field = c - driverOffset;
            QVariant sortKey;
            if (field >= 1) {
                switch (field) {
                case 1: // last download
                    sortKey = qint64(row.lastDownload);
                    break;
                case 2: // next due
                case 3: // days left: never downloaded sorts first
                    sortKey = row.hasDownload() ? qint64(row.daysLeft) : qint64(-1000000);
                    break;
                case 4:
                    sortKey = row.lastDataDay.isValid() ? qint64(row.lastDataDay.toJulianDay()) : qint64(0);
                    break;
                case 5:
                    sortKey = row.deadline.isValid() ? qint64(row.deadline.toJulianDay()) : qint64(0);
                    break;
                case 6:
                    sortKey = qint64(row.infringements);
                    break;
                case 7:
                    sortKey = qint64(row.workingTimeInfringements);
                    break;
                default:
                    break;
                }
            }
            if (sortKey.isValid())
                item->setData(SortRole, sortKey);
            item->setData(KindRole, kind);
            item->setData(IdRole, row.id);
            // The card expiry or calibration cell has a state of its own.
            const DueRow::State state = field == 5 && row.deadlineState != DueRow::Ok ? row.deadlineState : row.state;
            if (state == DueRow::Overdue)
                item->setBackground(overdueColour());
            else if (state == DueRow::Soon)
                item->setBackground(soonColour());
            if (state != DueRow::Ok)
                item->setForeground(Qt::black);
            table->setItem(r, c, item);
        }
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->resizeColumnsToContents();
    fitNameColumn(table);
    // Most urgent first until the user sorts by a column.
    table->horizontalHeader()->setSortIndicator(sortColumn, order);
    table->setSortingEnabled(true);
    return hidden;
}
