#pragma once

// The main window of Drovana: four image tabs (about, import, report, exit),
// the driver and vehicle browser with its month calendar and day event list,
// the file and card imports, the download export and the reports.

#include <QDate>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "cardreaderlibrary.h"

class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class SummaryTab;
struct ImportResult;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QTabWidget;
class QTextBrowser;
class QVBoxLayout;
class customcalendar;
class reportsimpleview;
struct ReportSelection;

// What one import run did, for the status bar.
struct ImportCounts
{
    int stored = 0;
    int alreadyLoaded = 0;
    int failed = 0;
    int unverified = 0;             // stored, but their signatures were not verified
    QStringList signatureFailures;  // "file: Подпись неверна: ..." of the files whose signature fails
    QStringList alreadyLoadedNames; // file names of the downloads the database held already
};

// The closing summary of a run of several files that met downloads already
// stored: their count and names (the first 40, then how many more).
QString alreadyLoadedSummaryText(const QStringList &names);

// The one message of a run stopped by a lost server connection: the file at
// which it was lost and the driver's reason, how many files were stored (each
// whole), how many were not loaded (that one and those after it), and that
// importing the files (the folder, when `folder`) again completes the rest.
QString lostConnectionText(const QString &fileName, const QString &reason, int stored, qsizetype notLoaded,
                           bool folder);

// The periods offered beside «Интервал с/по», as of `today` (a UTC date).
enum class PeriodPreset
{
    Custom,      // the dates as typed or shown by the calendar
    ThisMonth,   // the whole current month
    LastMonth,   // the whole month before
    Last28Days,  // today and the 27 days before
    Last13Weeks, // today and the 90 days before
    ThisYear,    // 1 January to today
};
// The names in the order of the enum, for the combo box.
QStringList periodPresetNames();
// The first and last day of a preset; false for Custom.
bool presetPeriod(PeriodPreset preset, const QDate &today, QDate *from, QDate *to);

// "Загружено файлов: 2, уже были в базе: 1, с ошибкой: 0".
QString importCountsText(const ImportCounts &counts);

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Brings the program up on this window, in order: binds the card reader
    // library, provides "tacho.db" from the template, builds the widgets,
    // connects the database (or runs the settings dialog when that fails or
    // `arguments` hold "-dboptions"), wires the calendar, upgrades the
    // database and shows the window. Returns -1 when the window is up and the
    // event loop should run, otherwise the status the program ends with.
    int start(const QStringList &arguments);

    // Selection state shared by the browser, the export and the reports.
    int selectionKind = -1; // 1 drivers, 2 vehicles, -1 none
    int selectionId = -1;   // human_id or unit_id, -1 none
    QDate selectedDay;      // null until the calendar reports a day
    QString searchKey;      // lower-cased, without spaces

    // keepView: the report tab is shown again; the calendar's month and day
    // and the period stay when the same entry is current again.
    void fillList(bool keepView = false);
    void fillDayEvents();
    void refreshReaders();
    // Re-processes unclassified stored downloads with a progress dialog.
    // False when the user cancelled it (the program then ends).
    bool upgradeDatabase();

    const QuellardEntryPoints &cardReaderFunctions() const { return m_quellard; }

public slots:
    void ExitClicked();
    void onClearDBSettings();
    void ChooseFileClicked();
    void ImportFromFileClicked();
    void ImportFromCardReaderClicked();
    void TabChanged(int newtabid);
    void DateRangeChanged();
    // A period chosen in the combo box beside the date edits.
    void periodPresetChosen(int index);
    void changeDateRange(QDate from, QDate to);
    void changeDateSelection(QDate selection);
    void dblclickDate(QDate day);
    void onPrintClicked();
    // "Сохранить PDF" of the open viewer: the report on A4 pages into a PDF file.
    void onSavePdfClicked();
    void setDriversSelection(bool on);
    void setVUSelection(bool on);
    void selectSelectionElement(int row);
    void makeReportClicked();
    void makeComplianceReportClicked();
    void rulesChosen(int index);
    void makeSpeedReportClicked();
    void makeEventReportClicked();
    void deleteItemClicked();
    void downloadDDDClicked();
    void searchStringEdited(const QString &text);
    // "Папка…" of the import tab: every download file of a chosen folder.
    void ImportFromFolderClicked();
    // "Нет" of the exit tab: back to the tab shown before it.
    void ExitCancelled();

public:
    // Imports files and folders (a folder stands for its download files) with
    // one progress dialog; the status bar then names the counts.
    void importPaths(const QStringList &paths);
    // The owner's entry in the browser: switches to the report tab, lists the
    // kind and selects the entry (the Сводка tab's double click).
    void showOwner(int kind, int id);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setupUi();
    void retranslateUi();
    // The action buttons for the list kind, enabled only with an entry selected.
    void updateActionButtons();
    ReportSelection currentSelection() const;
    QString currentEntryText() const;
    QString selectedOwnerName() const;
    // The line above the day list: the signature statuses of the selected owner's downloads.
    void showOwnerSignatures();
    // The rules box for the selected driver (disabled for vehicles).
    void showDriverRules();
    void runReport(int type);
    // csv: the report's table for "Сохранить CSV" (none when null);
    // driverLetter: the "Нарушения" report of the selected driver, with
    // "Письмо водителю".
    void showReport(const QString &document, const QString &suggestedName, const QByteArray &csv = QByteArray(),
                    bool driverLetter = false);
    void saveDriverLetter();
    // A report of the Сводка tab's row over all drivers (SummaryTab::FleetReportKind).
    void fleetReportRequested(int report, const QDate &from, const QDate &to);
    // Writes the selected owner's stored downloads whose data end within
    // [begin, end] (seconds, UTC) into folder; *failed when one could not be written.
    int exportOwnerFiles(const QString &folder, qint64 begin, qint64 end, bool *failed);
    bool importOneFile(const QString &path, const ImportResult &result, bool *stop, ImportCounts *counts);
    void showEmptyDatabaseHint(bool inStatusBar = true);
    QString showImportCounts(const ImportCounts &counts);
    // Imports the files with one progress dialog; true when none stopped it.
    // folder: the paths are the files of folders (the message of a lost
    // connection asks to import the folder again).
    bool importFiles(const QStringList &paths, bool folder = false);
    // A server connection lost earlier (the server restarted since), or one
    // that could not be opened again then, is opened again; false with the
    // reason in *error when that fails.
    bool reopenLostConnection(QString *error);

    CardReaderLibrary cardReaderLibrary;
    QuellardEntryPoints m_quellard;
    reportsimpleview *m_viewer = nullptr; // the open viewer, while its dialog runs
    QString m_viewerPdfName;              // suggested PDF file name of the open viewer
    bool m_built = false;
    int m_tabBeforeExit = -1;   // the tab "Нет" returns to
    bool m_fillPending = false; // fillList(true) is running: selection changes wait
    int m_pendingRow = -1;

    // Widget tree.
    QWidget *centralWidget = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QTabWidget *mainTabWidget = nullptr;

    QWidget *tab_about = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_2 = nullptr;
    QTextBrowser *textBrowser = nullptr;

    QWidget *tab_import = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label_7 = nullptr;
    QComboBox *cardreaders_comboBox = nullptr;
    QPushButton *pushButton_7 = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *label_8 = nullptr;
    QLineEdit *filename_lineEdit = nullptr;
    QPushButton *pushButton_8 = nullptr;
    QPushButton *pushButton_9 = nullptr;
    QPushButton *pushButton_folder = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;

    QWidget *tab_report = nullptr;
    QGridLayout *gridLayout_9 = nullptr;
    QGroupBox *groupBox_5 = nullptr;
    QGridLayout *gridLayout_7 = nullptr;
    QRadioButton *human_radioButton = nullptr;
    QRadioButton *unit_radioButton = nullptr;
    QLabel *label_search = nullptr;
    QLineEdit *searchstring = nullptr;
    QListWidget *unitlist = nullptr;
    QLabel *label_emptydb = nullptr;
    customcalendar *calendar = nullptr;
    QLabel *label_legend = nullptr;
    QPushButton *goprevdate = nullptr;
    QPushButton *gonextdate = nullptr;
    QGroupBox *groupBox_7 = nullptr;
    QGridLayout *gridLayout_11 = nullptr;
    QListWidget *eventlist = nullptr;
    QLabel *signatures_label = nullptr;
    QGroupBox *groupBox_9 = nullptr;
    QGridLayout *gridLayout_6 = nullptr;
    QLabel *label_10 = nullptr;
    QDateEdit *dateEdit_from = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QLabel *label_11 = nullptr;
    QDateEdit *dateEdit_to = nullptr;
    QComboBox *comboBox_period = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QPushButton *pushButton_deleteitem = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *pushButton_activity = nullptr;
    QPushButton *pushButton_compliance = nullptr;
    // The driving and rest rules of the selected driver: ЕС (561/2006) or
    // ЕСТР, kept per driver in the database (driverrules.h).
    QComboBox *comboBox_rules = nullptr;
    QPushButton *pushButton_eventsreport = nullptr;
    QPushButton *pushButton_speedreport = nullptr;
    QPushButton *pushButton_download_ddd = nullptr;

    SummaryTab *tab_summary = nullptr;

    QWidget *tab_exit = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QLabel *label = nullptr;
    QPushButton *pushButton = nullptr;
    QPushButton *pushButton_no = nullptr;
};
