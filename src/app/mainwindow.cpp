#include "mainwindow.h"

#include "activitycsv.h"
#include "cardimport.h"
#include "clock.h"
#include "compliancereport.h"
#include "config_dialog.h"
#include "customcalendar.h"
#include "dbsettings.h"
#include "dbupgrade.h"
#include "driverrules.h"
#include "eventstore.h"
#include "facttexts.h"
#include "fileimport.h"
#include "filenames.h"
#include "filesignatures.h"
#include "fleetreports.h"
#include "importpipeline.h"
#include "reportpdf.h"
#include "reports.h"
#include "reportsimpleview.h"
#include "russianplural.h"
#include "safefilename.h"
#include "signaturecheck.h"
#include "summarytab.h"
#include "timelineload.h"
#include "userdialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace {
// Seconds since 1970-01-01 00:00:00 UTC as the unsigned 32-bit value the
// event times are compared with.
QVariant timeBound(const QDateTime &t)
{
    return QVariant::fromValue<qint64>(static_cast<quint32>(t.toSecsSinceEpoch()));
}

// A day list line's text: the stored caption with the slot of an activity
// said in words and the details a fact holds (countries, coordinates) as the
// reports give them.
QString dayEventText(int eventType, const QString &caption, const QByteArray &data)
{
    QString text = shownEventCaption(caption);
    if (eventType >= ActivityRest && eventType <= ActivityDriving) {
        if (text.endsWith(QLatin1String(" (1)")))
            text = text.chopped(4) + QStringLiteral(" (водитель)");
        else if (text.endsWith(QLatin1String(" (2)")))
            text = text.chopped(4) + QStringLiteral(" (второй водитель)");
    }
    const QString details = reporttexts::factDetails(eventType, data);
    if (!details.isEmpty())
        text += QStringLiteral(": ") + details;
    return text;
}

QDateTime utcMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

// The file dialog's filter: every download extension in lower and upper case
// (the toolkit's own dialog matches any case anyway), then all files.
QString downloadFileFilter()
{
    QStringList patterns;
    for (const QString &suffix : downloadFileSuffixes())
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return QStringLiteral("Файлы выгрузки (%1);;Все файлы (*)").arg(patterns.join(QLatin1Char(' ')));
}

// The window's file dialogs open where the user last imported from or saved
// to, also after a restart (options.ini, keys importfolder and savefolder).
enum class DialogFolder
{
    Import, // downloads imported from files and folders
    Save    // reports, tables, letters and copies of downloads
};

// The remembered folder of that purpose while it still exists; else empty.
QString rememberedFolder(DialogFolder purpose)
{
    const DbSettings *settings = DbSettings::instance();
    const QString folder = purpose == DialogFolder::Import ? settings->importFolder() : settings->saveFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(DialogFolder purpose, const QString &folder)
{
    if (folder.isEmpty())
        return;
    DbSettings *settings = DbSettings::instance();
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (path == (purpose == DialogFolder::Import ? settings->importFolder() : settings->saveFolder()))
        return;
    if (purpose == DialogFolder::Import)
        settings->setImportFolder(path);
    else
        settings->setSaveFolder(path);
    settings->save();
}

// A folder chosen in the dialog, which opens in the folder remembered for
// the purpose (the home folder at first); the choice is remembered.
QString chooseFolder(QWidget *parent, const QString &caption, DialogFolder purpose)
{
    const QString remembered = rememberedFolder(purpose);
    const QString folder =
        userDialogs().existingDirectory(parent, caption, remembered.isEmpty() ? QDir::homePath() : remembered);
    rememberFolder(purpose, folder);
    return folder;
}

// The path to save a file to; the dialog offers `name` in the folder last
// saved to, and that folder is remembered.
QString chooseSavePath(QWidget *parent, const QString &caption, const QString &name, const QString &filter)
{
    const QString remembered = rememberedFolder(DialogFolder::Save);
    const QString path = userDialogs().saveFileName(
        parent, caption, remembered.isEmpty() ? name : QDir(remembered).filePath(name), filter);
    if (!path.isEmpty())
        rememberFolder(DialogFolder::Save, QFileInfo(path).absolutePath());
    return path;
}

// Files stand for themselves, folders for the download files directly in them;
// what a folder holds that cannot be read goes to *skipped, as lines.
QStringList expandImportPaths(const QStringList &paths, QStringList *skipped)
{
    QStringList files;
    for (const QString &p : paths) {
        if (!isFolder(p)) {
            files << p;
            continue;
        }
        const FolderListing listing = listDownloadFolder(p);
        if (!listing.readable)
            *skipped << p + QStringLiteral(": ") + listing.error;
        for (const SkippedFolderEntry &e : listing.skipped)
            *skipped << skippedEntryText(e);
        files += listing.files;
    }
    return files;
}

// A progress dialog that stays up to its end and lets the window repaint
// behind it, but takes no other input while it runs.
std::unique_ptr<QProgressDialog> makeProgress(QWidget *parent, const QString &label, int maximum)
{
    auto dlg = std::make_unique<QProgressDialog>(label, QStringLiteral("Отмена"), 0, maximum, parent);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setAutoReset(false);
    dlg->setAutoClose(false);
    dlg->setMinimumDuration(0);
    return dlg;
}

class UpgradeProgress : public UpgradeObserver
{
public:
    explicit UpgradeProgress(QWidget *parent) : m_parent(parent) {}

    void upgradeStarted(int) override
    {
        m_dialog = makeProgress(m_parent, QStringLiteral("Обновление базы данных"), 0);
        m_dialog->show();
    }
    bool upgradeProgress(int, int) override
    {
        if (m_dialog && m_dialog->wasCanceled())
            return false;
        QCoreApplication::processEvents();
        return !(m_dialog && m_dialog->wasCanceled());
    }
    void upgradeFinished(int, int) override
    {
        if (m_dialog)
            m_dialog->hide();
        m_dialog.reset();
    }

private:
    QWidget *m_parent;
    std::unique_ptr<QProgressDialog> m_dialog;
};
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {}

MainWindow::~MainWindow() = default;

int MainWindow::start(const QStringList &arguments)
{
    QString loadError;
    if (!cardReaderLibrary.load(&loadError)) {
        criticalBox(nullptr, QStringLiteral("Ошибка запуска"),
                    QStringLiteral("Не удалось загрузить библиотеку считывателя карт «Quellard»:\n%1").arg(loadError));
        return 1;
    }

    // A new SQLite database starts as a copy of the template; an existing one
    // is never replaced.
    // It holds names and card numbers: owner-only.
    if (!QFile::exists(QStringLiteral("tacho.db")) &&
        QFile::copy(QStringLiteral("data/tacho.db"), QStringLiteral("tacho.db")))
        QFile::setPermissions(QStringLiteral("tacho.db"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    m_quellard = cardReaderLibrary.resolve();

    setupUi();
    m_built = true;

    DbSettings *settings = DbSettings::instance();
    bool needDialog = arguments.contains(QStringLiteral("-dboptions"));
    if (!needDialog)
        needDialog = !settings->connect();
    if (needDialog) {
        config_dialog dialog(nullptr);
        if (userDialogs().exec(&dialog) != QDialog::Accepted) {
            userDialogs().exitProcess(0);
            return 0;
        }
    }

    dateEdit_from->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    dateEdit_to->calendarWidget()->setFirstDayOfWeek(Qt::Monday);

    calendar->initCalendar();
    // Days of the selected driver that hold a driving or rest infringement.
    calendar->setInfringementSource([](int kind, int id, QDate from, QDate to) {
        return kind == customcalendar::OwnerDriver ? infringementDayTexts(id, from, to) : QHash<QDate, QStringList>();
    });
    // The activity bars: the day totals of the owner's timeline.
    calendar->setActivitySource(
        [](int kind, int id, QDate from, QDate to) { return ownerSlotDayTotals(kind, id, from, to); });
    connect(calendar, &customcalendar::changeDateRange, this, &MainWindow::changeDateRange);
    connect(calendar, &customcalendar::changeDateSelection, this, &MainWindow::changeDateSelection);
    connect(calendar, &customcalendar::dblclickDate, this, &MainWindow::dblclickDate);
    calendar->setMonth(drovanaToday());

    selectionKind = -1;
    selectionId = -1;

    if (!upgradeDatabase()) {
        ExitClicked();
        return 0;
    }

    setAcceptDrops(true);
    showEmptyDatabaseHint();
    show();
    return -1;
}

QString importCountsText(const ImportCounts &counts)
{
    return QStringLiteral("Загружено файлов: %1, уже были в базе: %2, с ошибкой: %3")
        .arg(counts.stored)
        .arg(counts.alreadyLoaded)
        .arg(counts.failed);
}

// The status line after an import, of files or of a card: the counts and the
// downloads stored whose signatures were not verified. Returns its text.
QString MainWindow::showImportCounts(const ImportCounts &counts)
{
    showEmptyDatabaseHint(false);
    QString text = importCountsText(counts);
    if (counts.unverified > 0)
        text += QStringLiteral("; подписи не подтверждены: %1").arg(counts.unverified);
    statusBar()->showMessage(text);
    return text;
}

QString alreadyLoadedSummaryText(const QStringList &names)
{
    constexpr qsizetype shown = 40;
    QString text = QStringLiteral("Уже были в базе данных и не загружались повторно (%1):\n").arg(names.size());
    text += names.mid(0, shown).join(QLatin1Char('\n'));
    if (names.size() > shown)
        text += QStringLiteral("\n… и ещё %1").arg(names.size() - shown);
    return text;
}

QString lostConnectionText(const QString &fileName, const QString &reason, int stored, qsizetype notLoaded, bool folder)
{
    QString text = QStringLiteral("Соединение с сервером базы данных потеряно при загрузке файла «%1».").arg(fileName);
    if (!reason.trimmed().isEmpty())
        text += QStringLiteral("\nПричина: ") + reason.trimmed();
    text += QStringLiteral("\n\n");
    const QString files = QStringLiteral("файл"), few = QStringLiteral("файла"), many = QStringLiteral("файлов");
    if (stored > 0)
        text += QStringLiteral("Сохранены в базе данных, каждый полностью: ") + countText(stored, files, few, many) +
                QStringLiteral(".\n");
    else
        text += QStringLiteral("Ни один файл не сохранён.\n");
    if (notLoaded > 1)
        text += QStringLiteral("Не загружены: ") + countText(notLoaded, files, few, many) +
                QStringLiteral(" (этот и следующие).\n\n");
    else
        text += QStringLiteral("Этот файл не загружен.\n\n");
    text += folder ? QStringLiteral("Когда сервер снова будет доступен, загрузите папку ещё раз: сохранённые файлы "
                                    "будут пропущены, остальные загружены.")
                   : QStringLiteral("Когда сервер снова будет доступен, загрузите эти файлы ещё раз: сохранённые "
                                    "будут пропущены, остальные загружены.");
    return text;
}

// An empty database (no driver and no vehicle yet) points to the import tab.
void MainWindow::showEmptyDatabaseHint(bool inStatusBar)
{
    QSqlQuery query;
    bool empty = true;
    for (const char *sql : {"SELECT COUNT(*) FROM humans", "SELECT COUNT(*) FROM units"}) {
        if (query.exec(QString::fromLatin1(sql)) && query.next() && query.value(0).toLongLong() > 0)
            empty = false;
    }
    label_emptydb->setVisible(empty);
    if (empty && inStatusBar)
        statusBar()->showMessage(QStringLiteral("База данных пуста: загрузите выгрузки на вкладке «Импорт»."));
}

bool MainWindow::upgradeDatabase()
{
    UpgradeProgress progress(this);
    const UpgradeResult result = ::upgradeDatabase(&progress);
    return !result.cancelled;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (mainTabWidget)
        mainTabWidget->setCurrentWidget(tab_exit);
    event->ignore();
}

void MainWindow::ExitClicked()
{
    DbSettings::destroyInstance();
    userDialogs().exitProcess(0);
}

void MainWindow::onClearDBSettings()
{
    DbSettings *settings = DbSettings::instance();
    const QStringList before{settings->type(),     settings->addr(),     settings->dbname(),
                             settings->username(), settings->password(), settings->options()};
    int result = QDialog::Rejected;
    {
        config_dialog dialog(this);
        result = userDialogs().exec(&dialog);
    }
    if (result != QDialog::Accepted) {
        // Cancelled: the window goes on with the settings of options.ini; a
        // test in the dialog may have changed or closed the connection.
        const QStringList now{settings->type(),     settings->addr(),     settings->dbname(),
                              settings->username(), settings->password(), settings->options()};
        if (now != before || !settings->isConnected()) {
            settings->load();
            if (!settings->connect())
                criticalBox(this, QStringLiteral("Подключение к базе данных"), settings->lastErrorText());
        }
        return;
    }
    // The accepted dialog saved the settings: a new instance starts on them.
    // exit(), not quit(): quit() first asks the windows to close, and this
    // window's close handler refuses, which would leave this instance running
    // beside the new one.
    userDialogs().exitEventLoop(0);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("-dboptions"));
    userDialogs().startDetached(QCoreApplication::applicationFilePath(), arguments);
}

bool MainWindow::reopenLostConnection(QString *error)
{
    DbSettings *settings = DbSettings::instance();
    // Also after a reopening that failed (no connection is left then).
    if ((settings->isConnected() && !settings->connectionLost()) || settings->connect())
        return true;
    *error = settings->connectFailureText();
    return false;
}

void MainWindow::TabChanged(int newtabid)
{
    if (newtabid != mainTabWidget->indexOf(tab_exit))
        m_tabBeforeExit = newtabid;
    // The lists and reports read the database: a server that was restarted
    // is reached again.
    if (newtabid == mainTabWidget->indexOf(tab_report) ||
        (tab_summary && newtabid == mainTabWidget->indexOf(tab_summary))) {
        QString error;
        if (!reopenLostConnection(&error))
            statusBar()->showMessage(QStringLiteral("Нет соединения с базой данных: ") +
                                     error.section(QLatin1Char('\n'), 0, 0));
    }
    if (newtabid == mainTabWidget->indexOf(tab_import))
        refreshReaders();
    else if (newtabid == mainTabWidget->indexOf(tab_report))
        fillList(m_built);
    else if (tab_summary && newtabid == mainTabWidget->indexOf(tab_summary))
        tab_summary->refresh();
}

void MainWindow::ExitCancelled()
{
    const int back = m_tabBeforeExit >= 0 ? m_tabBeforeExit : mainTabWidget->indexOf(tab_report);
    mainTabWidget->setCurrentIndex(back);
}

void MainWindow::showOwner(int kind, int id)
{
    if (kind != 1 && kind != 2)
        return;
    mainTabWidget->setCurrentWidget(tab_report);
    if (!searchstring->text().isEmpty() || !searchKey.isEmpty()) {
        searchstring->clear();
        searchKey.clear();
    }
    QRadioButton *radio = kind == 1 ? human_radioButton : unit_radioButton;
    if (!radio->isChecked())
        radio->setChecked(true);
    else
        fillList();
    for (int row = 0; row < unitlist->count(); ++row) {
        if (unitlist->item(row)->data(Qt::UserRole).toInt() == id) {
            unitlist->setCurrentRow(row);
            unitlist->scrollToItem(unitlist->item(row));
            return;
        }
    }
}

void MainWindow::refreshReaders()
{
    cardreaders_comboBox->clear();
    // Only the first reader is offered.
    const QStringList readers = listCardReaders(m_quellard);
    if (!readers.isEmpty() && !readers.first().isEmpty()) {
        cardreaders_comboBox->addItem(readers.first());
        // With a placeholder text the box does not pick its first entry itself.
        cardreaders_comboBox->setCurrentIndex(0);
    }
}

// ---- browser ------------------------------------------------------------------

void MainWindow::updateActionButtons()
{
    // Nothing selected (a kind just chosen, a search that finds nobody): the
    // buttons would do nothing.
    const bool any = selectionKind != -1 && selectionId != -1;
    const bool drivers = selectionKind == 1;
    pushButton_activity->setEnabled(any);
    pushButton_compliance->setEnabled(any && drivers);
    pushButton_deleteitem->setEnabled(any);
    // Driver cards hold events and faults too.
    pushButton_eventsreport->setEnabled(any);
    pushButton_speedreport->setEnabled(any && !drivers);
    pushButton_download_ddd->setEnabled(any);
}

void MainWindow::setDriversSelection(bool on)
{
    searchKey.clear();
    searchstring->clear();
    if (!on)
        return;
    selectionKind = 1;
    fillList();
    updateActionButtons();
}

void MainWindow::setVUSelection(bool on)
{
    searchKey.clear();
    searchstring->clear();
    if (!on)
        return;
    selectionKind = 2;
    fillList();
    updateActionButtons();
}

void MainWindow::searchStringEdited(const QString &text)
{
    QString key = text;
    key.remove(QLatin1Char(' '));
    searchKey = key.toLower();
    fillList();
}

void MainWindow::selectSelectionElement(int row)
{
    if (m_fillPending) {
        // fillList() decides what happens once the list is complete.
        m_pendingRow = row;
        return;
    }
    selectionId = -1;
    if (row != -1) {
        if (QListWidgetItem *item = unitlist->item(row))
            selectionId = item->data(Qt::UserRole).toInt();
    }
    updateActionButtons();
    calendar->setOwner(selectionKind, selectionId);
    calendar->setMonth(drovanaToday().addMonths(1));
    calendar->goprevdate();
    fillDayEvents();
    showOwnerSignatures();
    showDriverRules();
}

void MainWindow::showDriverRules()
{
    const bool driver = selectionKind == 1 && selectionId != -1;
    comboBox_rules->setEnabled(driver);
    const QSignalBlocker block(comboBox_rules);
    comboBox_rules->setCurrentIndex(driver && driverRules(selectionId) == compliance::Rules::Aetr ? 1 : 0);
}

void MainWindow::rulesChosen(int index)
{
    if (selectionKind != 1 || selectionId == -1)
        return;
    const QString rules = comboBox_rules->itemData(index).toString();
    if (!storeDriverRules(selectionId, rules)) {
        warningBox(this, QStringLiteral("Правила"),
                   QStringLiteral("Не удалось сохранить правила водителя в базе данных."));
        showDriverRules();
        return;
    }
    // The calendar's infringement days follow the driver's rules.
    calendar->reloadMarks();
}

void MainWindow::changeDateRange(QDate from, QDate to)
{
    dateEdit_from->setDate(from);
    dateEdit_to->setDate(to);
}

QStringList periodPresetNames()
{
    return {QStringLiteral("свой период"),       QStringLiteral("этот месяц"),          QStringLiteral("прошлый месяц"),
            QStringLiteral("последние 28 дней"), QStringLiteral("последние 13 недель"), QStringLiteral("этот год")};
}

bool presetPeriod(PeriodPreset preset, const QDate &today, QDate *from, QDate *to)
{
    const QDate monthStart(today.year(), today.month(), 1);
    switch (preset) {
    case PeriodPreset::ThisMonth:
        *from = monthStart;
        *to = monthStart.addMonths(1).addDays(-1);
        return true;
    case PeriodPreset::LastMonth:
        *from = monthStart.addMonths(-1);
        *to = monthStart.addDays(-1);
        return true;
    case PeriodPreset::Last28Days:
        *from = today.addDays(-27);
        *to = today;
        return true;
    case PeriodPreset::Last13Weeks:
        *from = today.addDays(-13 * 7 + 1);
        *to = today;
        return true;
    case PeriodPreset::ThisYear:
        *from = QDate(today.year(), 1, 1);
        *to = today;
        return true;
    case PeriodPreset::Custom:
        break;
    }
    return false;
}

void MainWindow::periodPresetChosen(int index)
{
    QDate from;
    QDate to;
    if (!presetPeriod(PeriodPreset(index), drovanaToday(), &from, &to))
        return;
    const QSignalBlocker blockFrom(dateEdit_from);
    const QSignalBlocker blockTo(dateEdit_to);
    dateEdit_from->setDate(from);
    dateEdit_to->setDate(to);
}

void MainWindow::DateRangeChanged()
{
    // Dates typed or shown by the calendar that are no longer the chosen period.
    QDate from;
    QDate to;
    const auto preset = PeriodPreset(comboBox_period->currentIndex());
    if (preset != PeriodPreset::Custom && presetPeriod(preset, drovanaToday(), &from, &to) &&
        (dateEdit_from->date() != from || dateEdit_to->date() != to)) {
        const QSignalBlocker block(comboBox_period);
        comboBox_period->setCurrentIndex(int(PeriodPreset::Custom));
    }
}

void MainWindow::changeDateSelection(QDate selection)
{
    selectedDay = selection;
    fillDayEvents();
}

void MainWindow::fillList(bool keepView)
{
    // An entry may have an empty text (a vehicle without a name): whether
    // there was a current entry is kept apart from its text.
    QString remembered;
    const QListWidgetItem *current = unitlist->currentItem();
    const bool hadCurrent = current != nullptr;
    if (hadCurrent)
        remembered = current->text();
    const int previousId = selectionId;
    // Coming back to the tab keeps the calendar's month, its selected day and
    // the period the user typed: the selection runs only once the list is
    // complete, and not at all when the same entry is current again.
    m_fillPending = keepView;
    m_pendingRow = -1;
    unitlist->clear();

    struct Entry
    {
        int key;
        QString text;
        bool othersOnly; // no download of its own
    };
    QList<Entry> entries;

    DbSettings *settings = DbSettings::instance();
    settings->beginTransaction();
    QSqlQuery query;
    bool ran = false;
    // Drivers whose card was never downloaded are known from vehicle units
    // only, vehicles whose unit was never downloaded from driver cards only.
    QSet<QString> downloaded;
    if (selectionKind == 1 || selectionKind == 2) {
        QSqlQuery own;
        own.prepare(QStringLiteral("SELECT DISTINCT unitname FROM uploadedfiles WHERE unittype = :unittype"));
        own.bindValue(QStringLiteral(":unittype"), selectionKind);
        if (own.exec()) {
            while (own.next())
                downloaded.insert(own.value(0).toString().trimmed());
        }
    }
    if (selectionKind == 1)
        ran = query.exec(QStringLiteral("SELECT human_id, fullname, cardnumber FROM humans ORDER BY fullname"));
    else if (selectionKind == 2)
        ran = query.exec(QStringLiteral("SELECT unit_id,name FROM units ORDER BY name"));
    while (ran && query.next()) {
        const int key = query.value(0).toInt();
        const QString text = selectionKind == 1 ? driverEntryText(query.value(1).toString(), query.value(2).toString())
                                                : query.value(1).toString();
        if (!searchKey.isEmpty()) {
            QString compact = text;
            compact.remove(QLatin1Char(' '));
            if (!compact.toLower().contains(searchKey))
                continue;
        }
        const QString ownName = query.value(selectionKind == 1 ? 2 : 1).toString().trimmed();
        entries.append({key, text, !downloaded.contains(ownName)});
    }
    // Alphabetical in the Russian collation, whatever the database sorts by.
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const Entry &a, const Entry &b) { return collator.compare(a.text, b.text) < 0; });
    for (const Entry &e : std::as_const(entries)) {
        auto *item = new QListWidgetItem(e.text);
        item->setData(Qt::UserRole, e.key);
        if (e.othersOnly) {
            QFont italic = unitlist->font();
            italic.setItalic(true);
            item->setFont(italic);
            item->setForeground(QColor(110, 110, 110));
            item->setToolTip(
                selectionKind == 1
                    ? QStringLiteral("Известен только по выгрузкам бортовых устройств: карта не выгружалась")
                    : QStringLiteral("Известен только по выгрузкам карт водителей: бортовое устройство "
                                     "не выгружалось"));
        }
        unitlist->addItem(item);
        if (hadCurrent && e.text == remembered)
            unitlist->setCurrentItem(item);
    }
    settings->commit();

    if (keepView) {
        m_fillPending = false;
        const QListWidgetItem *now = unitlist->currentItem();
        const int nowId = now ? now->data(Qt::UserRole).toInt() : -1;
        if (now && nowId == previousId) {
            // Same entry: fresh marks and day list, the view stays as it was.
            calendar->reloadMarks();
            fillDayEvents();
        } else if (now || hadCurrent) {
            selectSelectionElement(m_pendingRow);
        }
    }
}

void MainWindow::fillDayEvents()
{
    eventlist->clear();
    if (selectedDay.isNull() || selectionKind == -1 || selectionId == -1)
        return;

    QSqlQuery query;
    if (selectionKind == 1) {
        query.prepare(QStringLiteral(
            "SELECT event_type, event_time, event_caption, event_data FROM events WHERE human_id = :human_id AND "
            "event_time >= :event_time_from AND event_time < :event_time_to ORDER BY event_time, event_type, unit_id, "
            "event_id"));
        query.bindValue(QStringLiteral(":human_id"), selectionId);
        query.bindValue(QStringLiteral(":event_time_from"), timeBound(utcMidnight(selectedDay)));
        query.bindValue(QStringLiteral(":event_time_to"), timeBound(utcMidnight(selectedDay.addDays(1))));
    } else {
        // Vehicle days are UTC days too, like the calendar's and the reports'.
        query.prepare(QStringLiteral(
            "SELECT event_type, event_time, event_caption, event_data FROM events WHERE unit_id = :unit_id AND "
            "event_time >= :event_time_from AND event_time < :event_time_to ORDER BY event_time, event_type, "
            "event_id"));
        query.bindValue(QStringLiteral(":unit_id"), selectionId);
        query.bindValue(QStringLiteral(":event_time_from"), timeBound(utcMidnight(selectedDay)));
        query.bindValue(QStringLiteral(":event_time_to"), timeBound(utcMidnight(selectedDay.addDays(1))));
    }
    if (!query.exec())
        return;
    QStringList lines;
    qint64 lineTime = -1;
    qsizetype firstOfSecond = 0;
    while (query.next()) {
        if (query.value(0).toInt() == DetailedSpeed)
            continue;
        const qint64 secs = query.value(1).toLongLong();
        const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
        const QString line =
            t.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(": ") +
            dayEventText(query.value(0).toInt(), query.value(2).toString(), query.value(3).toByteArray());
        if (secs != lineTime) {
            lineTime = secs;
            firstOfSecond = lines.size();
        }
        // A vehicle's fact recorded for both members of a crew (a border
        // crossing, an unloading, a place) is stored for each of them: the
        // vehicle's list shows it once. The slot is part of an activity's
        // caption, so the two drivers' own changes stay apart.
        if (selectionKind == 2 && lines.indexOf(line, firstOfSecond) >= 0)
            continue;
        lines << line;
    }
    // Minutes on which the records disagree, from the day's timeline (both
    // slots of a vehicle), at their time among the day's events.
    const qint64 dayStart = utcMidnight(selectedDay).toSecsSinceEpoch();
    for (int slot = 0; slot < (selectionKind == 2 ? 2 : 1); ++slot) {
        const QStringList conflicts =
            conflictTexts(ownerTimeline(selectionKind, selectionId, dayStart, dayStart + 86400, slot));
        for (const QString &c : conflicts) {
            const QString line = c.left(5) + QStringLiteral(":00: Записи расходятся до ") + c.mid(6) +
                                 (selectionKind == 2 ? QStringLiteral(" (%1)").arg(slot + 1) : QString());
            qsizetype at = 0;
            while (at < lines.size() && lines.at(at).left(8) <= line.left(8))
                ++at;
            lines.insert(at, line);
        }
    }
    eventlist->addItems(lines);
}

// The card number of the selected driver or the registration of the selected
// vehicle as stored (the name of its downloads); empty when there is no such row.
QString MainWindow::selectedOwnerName() const
{
    QSqlQuery query;
    if (selectionKind == 1) {
        query.prepare(QStringLiteral("SELECT cardnumber FROM humans WHERE human_id = :human_id"));
        query.bindValue(QStringLiteral(":human_id"), selectionId);
    } else {
        query.prepare(QStringLiteral("SELECT name FROM units WHERE unit_id = :unit_id"));
        query.bindValue(QStringLiteral(":unit_id"), selectionId);
    }
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

void MainWindow::showOwnerSignatures()
{
    QList<StoredFileSignature> files;
    if (selectionKind != -1 && selectionId != -1)
        files = ownerFileSignatures(selectionKind, selectedOwnerName());
    const QString summary = signatureSummaryText(files);
    signatures_label->setText(summary);
    QStringList lines;
    for (const StoredFileSignature &f : files) {
        lines << QStringLiteral("Загружен %1, данные по %2: %3")
                     .arg(QDateTime::fromSecsSinceEpoch(f.uploaded).toString(QStringLiteral("dd.MM.yyyy hh:mm")),
                          QDateTime::fromSecsSinceEpoch(f.endtime, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy")),
                          storedSignatureStatusText(f.status));
    }
    signatures_label->setToolTip(lines.join(QLatin1Char('\n')));
}

void MainWindow::deleteItemClicked()
{
    if (selectionKind == -1 || selectionId == -1)
        return;
    const bool driver = selectionKind == 1;
    const QString name = selectedOwnerName();
    if (name.isEmpty())
        return;

    const QString title =
        driver ? QStringLiteral("Удаление записи водителя") : QStringLiteral("Удаление записи автомобиля");
    // The driver by name and card number, as the list shows him.
    const QString entry = driver ? browserEntryText(1, selectionId) : name;
    const QString shown = entry.isEmpty() ? name : entry;
    const QString keyName = driver ? QStringLiteral(":human_id") : QStringLiteral(":unit_id");
    auto countOf = [&](const QString &sql, bool byName) {
        QSqlQuery q;
        q.prepare(sql);
        if (byName) {
            q.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(name));
            q.bindValue(QStringLiteral(":unittype"), selectionKind);
        } else {
            q.bindValue(keyName, selectionId);
        }
        return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    };
    const qint64 files = countOf(
        QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = :unittype AND unitname = :unitname"), true);
    const qint64 events = countOf(driver ? QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = :human_id")
                                         : QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = :unit_id"),
                                  false);

    // The stored downloads go with the record: say so, and offer to keep a copy.
    QString text = (driver ? QStringLiteral("Удалить запись водителя %1?\n\nВместе с ней из базы данных будут удалены "
                                            "события водителя (%2) и сохранённые файлы выгрузки его карты (%3).")
                           : QStringLiteral("Удалить запись автомобиля %1?\n\nВместе с ней из базы данных будут "
                                            "удалены события автомобиля (%2) и сохранённые файлы выгрузки его "
                                            "бортового устройства (%3)."))
                       .arg(shown)
                       .arg(events)
                       .arg(files);
    QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (files > 0) {
        text += QStringLiteral(
            "\n\nСначала сохранить копии этих файлов в папку?\n«Да» — сохранить и удалить, «Нет» — удалить "
            "без копий, «Отмена» — ничего не удалять.");
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    const QMessageBox::StandardButton answer =
        userDialogs().message(QMessageBox::Question, this, title, text, buttons, QMessageBox::Cancel);
    if (!(buttons & answer) || answer == QMessageBox::Cancel)
        return;
    QString exportedTo;
    if (answer == QMessageBox::Yes) {
        const QString folder =
            chooseFolder(this, QStringLiteral("Выберите папку для сохранения выгрузок"), DialogFolder::Save);
        if (folder.isEmpty())
            return;
        bool failed = false;
        const int written = exportOwnerFiles(folder, 0, 4294967295LL, &failed);
        if (failed || written < files) {
            criticalBox(this, title,
                        QStringLiteral("Не удалось записать все файлы выгрузки в папку %1 (записано: %2 из %3). "
                                       "Запись не удалена.")
                            .arg(QDir::toNativeSeparators(folder))
                            .arg(written)
                            .arg(files));
            return;
        }
        exportedTo = folder;
    }

    const QStringList statements =
        driver ? QStringList{QStringLiteral("DELETE FROM events WHERE human_id = :human_id"),
                             QStringLiteral("DELETE FROM humans WHERE human_id = :human_id"),
                             QStringLiteral("DELETE FROM uploadedfiles WHERE unittype = 1 AND unitname = :unitname")}
               : QStringList{QStringLiteral("DELETE FROM events WHERE unit_id = :unit_id"),
                             QStringLiteral("DELETE FROM units WHERE unit_id = :unit_id"),
                             QStringLiteral("DELETE FROM uploadedfiles WHERE unittype = 2 AND unitname = :unitname")};
    for (const QString &sql : statements) {
        QSqlQuery del;
        del.prepare(sql);
        if (sql.contains(QLatin1String(":unitname")))
            del.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(name));
        else
            del.bindValue(keyName, selectionId);
        del.exec();
    }
    fillList();
    QString done = (driver ? QStringLiteral("Запись водителя %1 удалена: событий %2, файлов выгрузки %3")
                           : QStringLiteral("Запись автомобиля %1 удалена: событий %2, файлов выгрузки %3"))
                       .arg(shown)
                       .arg(events)
                       .arg(files);
    if (!exportedTo.isEmpty())
        done += QStringLiteral(" (файлы сохранены в %1)").arg(QDir::toNativeSeparators(exportedTo));
    statusBar()->showMessage(done);
}

// ---- export -------------------------------------------------------------------

int MainWindow::exportOwnerFiles(const QString &folder, qint64 begin, qint64 end, bool *failed)
{
    const QString name = selectedOwnerName().trimmed();
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT file_id, endtime, filedata FROM uploadedfiles WHERE unitname = :unitname AND "
                                 "unittype = :unittype AND (endtime >= :begin_time AND endtime <= :end_time) "
                                 "ORDER BY endtime, file_id"));
    query.bindValue(QStringLiteral(":unitname"), DbSettings::instance()->sqlText(name));
    query.bindValue(QStringLiteral(":unittype"), selectionKind);
    query.bindValue(QStringLiteral(":begin_time"), QVariant::fromValue<qint64>(begin));
    query.bindValue(QStringLiteral(":end_time"), QVariant::fromValue<qint64>(end));
    int count = 0;
    if (!query.exec()) {
        *failed = true;
        return 0;
    }
    while (query.next()) {
        const QByteArray data = query.value(2).toByteArray();
        // The name comes from a download file: it is made safe, and a file of
        // that name already there is kept (the next one gets "_2", "_3"...).
        const QString path = downloadFilePath(folder, name, query.value(1).toLongLong(), data);
        if (QFileInfo::exists(path)) { // these very bytes from an earlier export
            ++count;
            continue;
        }
        // Written beside the target and renamed only when complete, so a
        // failed write never leaves a truncated download behind.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            file.cancelWriting();
            *failed = true;
            continue;
        }
        ++count;
    }
    return count;
}

void MainWindow::downloadDDDClicked()
{
    if (selectionId == -1)
        return;
    const QString title = QStringLiteral("Сохранение DDD-файлов");
    const QString folder = chooseFolder(this, QStringLiteral("Выберите папку для сохранения"), DialogFolder::Save);
    if (folder.isEmpty())
        return;
    // The period's days are UTC days, as in the reports and the calendar.
    bool failed = false;
    const int count = exportOwnerFiles(folder, utcMidnight(dateEdit_from->date()).toSecsSinceEpoch(),
                                       utcMidnight(dateEdit_to->date().addDays(1)).toSecsSinceEpoch() - 1, &failed);
    if (count > 0) {
        const QString where = QDir::toNativeSeparators(folder);
        informationBox(this, title,
                       failed ? QStringLiteral("Сохранено файлов: %1 в папку %2; некоторые файлы записать не удалось")
                                    .arg(count)
                                    .arg(where)
                              : QStringLiteral("Сохранено файлов: %1 в папку %2").arg(count).arg(where));
    } else if (failed)
        criticalBox(this, title, QStringLiteral("Не удалось сохранить DDD-файлы"));
    else
        warningBox(this, title, QStringLiteral("Не найдено ни одного DDD-файла с данными за этот период"));
}

// ---- imports ------------------------------------------------------------------

void MainWindow::ChooseFileClicked()
{
    const QString remembered = rememberedFolder(DialogFolder::Import);
    const QStringList files =
        userDialogs().openFileNames(this, QStringLiteral("Выберите DDD-файлы"),
                                    remembered.isEmpty() ? QDir::homePath() : remembered, downloadFileFilter());
    if (!files.isEmpty())
        rememberFolder(DialogFolder::Import, QFileInfo(files.first()).absolutePath());
    filename_lineEdit->setText(files.join(QLatin1Char(';')));
}

bool MainWindow::importOneFile(const QString &path, const ImportResult &result, bool *stop, ImportCounts *counts)
{
    if (result.status == ImportResult::Stored && result.signatureStatus != SignatureStatus::Verified) {
        ++counts->unverified;
        if (result.signatureStatus == SignatureStatus::Invalid)
            counts->signatureFailures << QFileInfo(path).fileName() + QStringLiteral(": ") + result.signatureText;
    }
    if (result.status == ImportResult::Stored)
        ++counts->stored;
    else if (result.status == ImportResult::AlreadyLoaded) {
        ++counts->alreadyLoaded;
        counts->alreadyLoadedNames << QFileInfo(path).fileName();
    } else
        ++counts->failed;
    switch (result.status) {
    case ImportResult::NotReadable:
        criticalBox(this, QStringLiteral("Ошибка чтения файла"), fileNotReadableText());
        break;
    case ImportResult::NotDecoded:
        criticalBox(this, QStringLiteral("Ошибка разбора файла"), result.message);
        break;
    case ImportResult::AlreadyLoaded:
        // Told once at the end of the run, with the others of its kind.
        break;
    case ImportResult::DatabaseError:
        criticalBox(this, QStringLiteral("Загрузка файла"), result.message);
        break;
    case ImportResult::Stored:
    case ImportResult::FileDeleted:
        break;
    }
    *stop = importStopsSelection(result);
    return result.status == ImportResult::Stored;
}

void MainWindow::ImportFromFileClicked()
{
    // Nothing chosen yet: ask for the files first.
    if (filename_lineEdit->text().isEmpty()) {
        ChooseFileClicked();
        if (filename_lineEdit->text().isEmpty())
            return;
    }
    const QStringList paths = filename_lineEdit->text().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (importFiles(paths))
        filename_lineEdit->clear();
}

void MainWindow::ImportFromFolderClicked()
{
    const QString folder =
        chooseFolder(this, QStringLiteral("Выберите папку с файлами выгрузки"), DialogFolder::Import);
    if (folder.isEmpty())
        return;
    importPaths({folder});
}

void MainWindow::importPaths(const QStringList &paths)
{
    QStringList skipped;
    const QStringList files = expandImportPaths(paths, &skipped);
    if (!skipped.isEmpty())
        warningBox(this, QStringLiteral("Загрузка файлов"),
                   QStringLiteral("Не загружены (не удалось прочитать):\n") + skipped.join(QLatin1Char('\n')));
    if (files.isEmpty()) {
        warningBox(this, QStringLiteral("Загрузка файлов"),
                   QStringLiteral("Файлы выгрузки не найдены (.ddd, .tgd, .esm, .c1b, .v1b, .m1b)."));
        return;
    }
    importFiles(files, std::any_of(paths.begin(), paths.end(), [](const QString &p) { return isFolder(p); }));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        // The name's own bytes, also where they are no UTF-8 (filenames.h).
        if (url.isLocalFile())
            paths << decodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    mainTabWidget->setCurrentWidget(tab_import);
    importPaths(paths);
}

bool MainWindow::importFiles(const QStringList &paths, bool folder)
{
    // A server connection lost in an earlier run is opened again before the
    // files are stored.
    DbSettings *settings = DbSettings::instance();
    QString connectError;
    if (!reopenLostConnection(&connectError)) {
        criticalBox(this, QStringLiteral("Загрузка файлов"),
                    QStringLiteral("Нет соединения с базой данных; файлы не загружены.\n\n") + connectError);
        return false;
    }

    // A long list gets a progress dialog: one step per file; cancelling
    // stops after the file being imported.
    std::unique_ptr<QProgressDialog> progress;
    if (paths.size() > 1) {
        progress = makeProgress(this, QStringLiteral("Загрузка файлов"), int(paths.size()));
        progress->setValue(0);
        progress->show();
        QCoreApplication::processEvents();
    }

    int done = 0;
    ImportCounts counts;
    qsizetype lostAt = -1; // the file at which the server connection was lost
    QString lostReason;
    auto finish = [&] {
        if (progress)
            progress->hide();
        const QString text = showImportCounts(counts);
        if (lostAt >= 0) {
            statusBar()->showMessage(
                text + QStringLiteral("; соединение с сервером потеряно, не загружено: %1").arg(paths.size() - lostAt));
            criticalBox(this, QStringLiteral("Загрузка файлов"),
                        lostConnectionText(QDir::toNativeSeparators(paths.at(lostAt)), lostReason, counts.stored,
                                           paths.size() - lostAt, folder));
        }
        // Importing the whole download folder again is the weekly routine: the
        // files already stored are named once, not one box each.
        if (paths.size() == 1 && counts.alreadyLoaded == 1)
            warningBox(this, QStringLiteral("Загрузка файла"), alreadyLoadedText(paths.first()));
        else if (!counts.alreadyLoadedNames.isEmpty())
            informationBox(this, QStringLiteral("Загрузка файлов"),
                           text + QStringLiteral("\n\n") + alreadyLoadedSummaryText(counts.alreadyLoadedNames));
        // The files are kept; a signature that fails is told once per run.
        if (!counts.signatureFailures.isEmpty())
            warningBox(this, QStringLiteral("Проверка подписей"),
                       (counts.signatureFailures.size() == 1
                            ? QStringLiteral("Файл сохранён в базе данных, но его подпись неверна:\n")
                            : QStringLiteral("Файлы сохранены в базе данных, но их подписи неверны (%1):\n")
                                  .arg(counts.signatureFailures.size())) +
                           counts.signatureFailures.join(QLatin1Char('\n')));
    };
    if (progress && progress->wasCanceled()) {
        finish();
        return false;
    }
    // The files after the one being stored are decoded and verified meanwhile.
    bool stop = false;
    importDownloadFiles(paths, [&](qsizetype i, const ImportResult &result) {
        if (result.status == ImportResult::DatabaseError && settings->connectionLost()) {
            // Every further file would fail the same way: one message at the
            // end, and the files stored so far are whole.
            lostAt = i;
            lostReason = result.message;
            stop = true;
            return false;
        }
        importOneFile(paths.at(i), result, &stop, &counts);
        if (stop)
            return false;
        ++done;
        if (progress) {
            progress->setValue(done);
            QCoreApplication::processEvents();
        }
        return !(progress && progress->wasCanceled());
    });
    finish();
    return !stop && done == paths.size();
}

void MainWindow::ImportFromCardReaderClicked()
{
    const QString reader = cardreaders_comboBox->currentText();
    if (reader.isEmpty())
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    std::unique_ptr<QProgressDialog> dialog;
    auto progress = [&](int value, int total) -> bool {
        if (!dialog) {
            dialog = makeProgress(this, QStringLiteral("Чтение карты"), 100);
            dialog->setMaximum(total);
            dialog->show();
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        }
        // The library's units add up to more than the total it announces.
        dialog->setValue(qMin(value, dialog->maximum()));
        QCoreApplication::processEvents();
        return !dialog->wasCanceled();
    };
    const CardImportResult result = importFromCardReader(m_quellard, reader, progress);
    if (dialog)
        dialog->hide();
    dialog.reset();

    QString title;
    QString text;
    switch (cardImportMessage(result, &title, &text)) {
    case CardImportMessageKind::Critical:
        criticalBox(this, title, text);
        break;
    case CardImportMessageKind::Warning:
        warningBox(this, title, text);
        break;
    case CardImportMessageKind::None:
        break;
    }
    // The status line of a file import.
    ImportCounts counts;
    if (result.outcome == CardImportOutcome::Imported) {
        ++counts.stored;
        counts.unverified += result.signatureStatus != SignatureStatus::Verified;
    } else if (result.outcome == CardImportOutcome::Duplicate) {
        ++counts.alreadyLoaded;
    } else if (result.outcome != CardImportOutcome::Cancelled) {
        ++counts.failed;
    }
    showImportCounts(counts);
    // The card's download is kept whatever its signatures; one that fails is told.
    if (result.outcome == CardImportOutcome::Imported && result.signatureStatus == SignatureStatus::Invalid)
        warningBox(this, QStringLiteral("Проверка подписей"),
                   QStringLiteral("Данные карты сохранены в базе данных, но их подпись неверна:\n") +
                       result.signatureText);
}

// ---- reports ------------------------------------------------------------------

QString MainWindow::currentEntryText() const
{
    QListWidgetItem *item = unitlist->currentItem();
    return item ? item->text() : QString();
}

ReportSelection MainWindow::currentSelection() const
{
    ReportSelection s;
    s.kind = selectionKind;
    s.id = selectionId;
    s.selectedDay = selectedDay;
    s.displayText = currentEntryText();
    s.from = dateEdit_from->date();
    s.to = dateEdit_to->date();
    return s;
}

void MainWindow::runReport(int type)
{
    const ReportType reportType = static_cast<ReportType>(type);
    const ReportSelection selection = currentSelection();
    const QString body = reportBody(reportType, selection);
    if (body.isEmpty()) {
        warningBox(this, emptyReportTitle(), emptyReportText(reportType));
        return;
    }
    // A driver's activity report offers its table for spreadsheets too.
    const QByteArray csv = reportType == ReportType::Activity && selection.kind == ReportSelection::Driver
                               ? activityCsv({selection.id}, selection.from, selection.to).toUtf8()
                               : QByteArray();
    showReport(reportDocument(body),
               suggestedReportFileName(reportType, selection.displayText, selection.from, selection.to), csv,
               reportType == ReportType::Compliance);
}

void MainWindow::fleetReportRequested(int kind, const QDate &from, const QDate &to)
{
    FleetReport report{QStringList()};
    QString name, empty;
    switch (kind) {
    case SummaryTab::FleetWithoutCard:
        report = withoutCardReport(fleetVehicles(), from, to);
        name = QStringLiteral("Вождение без карты");
        empty = QStringLiteral("Нет вождения без карты за указанный период");
        break;
    case SummaryTab::FleetCardVsUnit:
        report = cardVsUnitReport(fleetVehicles(), from, to);
        name = QStringLiteral("Карты и БУ");
        empty = QStringLiteral("Нет данных бортовых устройств за указанный период");
        break;
    case SummaryTab::FleetWorkingTime:
        report = workingTimeReport(checkDrivers(fleetDrivers(), from, to), from, to);
        name = QStringLiteral("Рабочее время водителей");
        empty = QStringLiteral("Нет данных о деятельности водителей за указанный период");
        break;
    default:
        report = infringementsReport(checkDrivers(fleetDrivers(), from, to), from, to);
        name = QStringLiteral("Нарушения всех водителей");
        empty = QStringLiteral("Нет данных о деятельности водителей за указанный период");
        break;
    }
    if (report.body.isEmpty()) {
        warningBox(this, emptyReportTitle(), empty);
        return;
    }
    showReport(reportDocument(report.body), reportFileName(name, QString(), from, to), report.csv.toUtf8());
}

void MainWindow::saveDriverLetter()
{
    const ReportSelection selection = currentSelection();
    if (selection.kind != ReportSelection::Driver || selection.id == -1)
        return;
    DbSettings *settings = DbSettings::instance();
    const QString body =
        driverLettersBody(checkDrivers({fleetDriver(selection.id)}, selection.from, selection.to), selection.from,
                          selection.to, CompanyInfo{settings->companyName(), settings->companyAddress()});
    if (body.isEmpty()) {
        informationBox(this, QStringLiteral("Письмо водителю"),
                       QStringLiteral("У водителя нет нарушений за указанный период"));
        return;
    }
    const QString suggested = reportFileName(QStringLiteral("Письмо водителю"), selection.displayText, selection.from,
                                             selection.to, QStringLiteral("pdf"));
    const QString path =
        chooseSavePath(this, QStringLiteral("Сохранить письмо водителю"), suggested, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    ReportPdfRenderer renderer;
    QString error;
    const QByteArray pdf = renderer.renderPdf(reportDocument(body).toUtf8(), &error);
    QSaveFile file(path);
    if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        criticalBox(this, QStringLiteral("Письмо водителю"),
                    error.isEmpty() ? QStringLiteral("Не удалось записать файл %1").arg(path) : error);
        return;
    }
    statusBar()->showMessage(QStringLiteral("Письмо водителю сохранено: %1").arg(path));
}

void MainWindow::makeReportClicked()
{
    runReport(int(ReportType::Activity));
}

void MainWindow::makeComplianceReportClicked()
{
    runReport(int(ReportType::Compliance));
}

void MainWindow::makeSpeedReportClicked()
{
    runReport(int(ReportType::Speed));
}

void MainWindow::makeEventReportClicked()
{
    runReport(int(ReportType::Events));
}

void MainWindow::dblclickDate(QDate day)
{
    const ReportSelection selection = currentSelection();
    const QString body = dayReport(selection, day);
    if (body.isEmpty())
        return;
    showReport(dayReportDocument(body), suggestedDayReportFileName(selection.displayText, day));
}

void MainWindow::showReport(const QString &document, const QString &suggestedName, const QByteArray &csv,
                            bool driverLetter)
{
    const QByteArray utf8 = document.toUtf8();
    int result = QDialog::Rejected;
    {
        reportsimpleview viewer(this);
        m_viewer = &viewer;
        m_viewerPdfName = suggestedName.endsWith(QLatin1String(".html"))
                              ? suggestedName.chopped(5) + QStringLiteral(".pdf")
                              : suggestedName + QStringLiteral(".pdf");
        connect(viewer.printButton, &QPushButton::clicked, this, &MainWindow::onPrintClicked);
        connect(viewer.pdfButton, &QPushButton::clicked, this, &MainWindow::onSavePdfClicked);
        if (!csv.isNull()) {
            const QString csvName = m_viewerPdfName.chopped(4) + QStringLiteral(".csv");
            connect(viewer.addActionButton(QStringLiteral("csvButton"), QStringLiteral("Сохранить CSV")),
                    &QPushButton::clicked, this, [this, csv, csvName] {
                        const QString path = chooseSavePath(this, QStringLiteral("Сохранить таблицу CSV"), csvName,
                                                            QStringLiteral("CSV (*.csv)"));
                        if (path.isEmpty())
                            return;
                        QSaveFile file(path);
                        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
                            criticalBox(this, QStringLiteral("Сохранение отчёта"),
                                        QStringLiteral("Не удалось записать файл %1").arg(path));
                    });
        }
        if (driverLetter)
            connect(viewer.addActionButton(QStringLiteral("letterButton"), QStringLiteral("Письмо водителю")),
                    &QPushButton::clicked, this, &MainWindow::saveDriverLetter);
        viewer.setDocument(utf8);
        result = userDialogs().exec(&viewer);
        m_viewer = nullptr;
    }
    if (result != QDialog::Accepted)
        return;
    const QString path =
        chooseSavePath(this, QStringLiteral("Сохранить отчёт"), suggestedName, QStringLiteral("HTML (*.html)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(utf8);
    file.close();
}

void MainWindow::onPrintClicked()
{
    if (!m_viewer)
        return;
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать отчёта"));
    if (userDialogs().exec(&dialog) != QDialog::Accepted)
        return;
    // The printed pages are those of the PDF: numbered, the heading repeated.
    ReportPdfRenderer renderer;
    QString error;
    const QByteArray pdf = renderer.renderPdf(m_viewer->document(), &error);
    if (pdf.isEmpty() || !printPdfPages(pdf, &printer))
        criticalBox(this, QStringLiteral("Печать отчёта"),
                    error.isEmpty() ? QStringLiteral("Не удалось напечатать отчёт") : error);
}

void MainWindow::onSavePdfClicked()
{
    if (!m_viewer)
        return;
    const QString path =
        chooseSavePath(this, QStringLiteral("Сохранить отчёт в PDF"), m_viewerPdfName, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    ReportPdfRenderer renderer;
    QString error;
    const QByteArray pdf = renderer.renderPdf(m_viewer->document(), &error);
    QSaveFile file(path);
    if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        criticalBox(this, QStringLiteral("Сохранение отчёта"),
                    error.isEmpty() ? QStringLiteral("Не удалось записать файл %1").arg(path) : error);
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("Отчёт сохранён в PDF: %1 (страниц: %2)").arg(path).arg(renderer.pageCount()));
}
