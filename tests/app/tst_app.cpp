// The program's window, start-up, settings dialog, browser, imports, export
// and report viewer, offscreen, with the dialogs answered by FakeDialogs.

#include "fakedialogs.h"

#include "cardreaderlibrary.h"
#include "clock.h"
#include "companydialog.h"
#include "compliancereport.h"
#include "config_dialog.h"
#include "customcalendar.h"
#include "dbsettings.h"
#include "demofleet.h"
#include "driverrules.h"
#include "duedates.h"
#include "fileimport.h"
#include "gen2card.h"
#include "gen2cardbuilder.h"
#include "gen2vubuilder.h"
#include "imagebuilder.h"
#include "mainwindow.h"
#include "pcscdfixture.h"
#include "reportpdf.h"
#include "reports.h"
#include "reportsimpleview.h"
#include "safefilename.h"
#include "summarytab.h"
#include "tachocard.h"
#include "testpki.h"
#include "testserver.h"
#include "toolkittranslation.h"
#include "vpcdlink.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>

#include <ctime>
#include <memory>

namespace ib = imagebuilder;

namespace {

// cardReaderImport: the mode of a second-generation (version 2) card.
constexpr int gen2CardMode = 100;

qint64 utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// A text parameter as the program binds it on the default connection.
QVariant boundText(const QString &value)
{
    return DbSettings::instance()->sqlText(value);
}

void setTimeZone(const QByteArray &tz)
{
    qputenv("TZ", tz);
    ::tzset();
}

struct StoredFile
{
    int unittype = 1;
    QString unitname;
    qint64 endtime = 0;
};
} // namespace

Q_DECLARE_METATYPE(QList<StoredFile>)

class tst_app : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupPaths_data();
    void startupPaths();
    void startupTemplate_data();
    void startupTemplate();
    void startupWithoutCardReaderLibrary();
    void startupDialogAccepted();
    void upgradeAtStart();
    void upgradeCancelEndsProgram();
    void windowLayout();
    void closeButtonShowsExitTab();
    void restartIntoSettings();
    void tabChangesRefreshLists();
    void toolkitDialogsInRussian();

    void browserSearch_data();
    void browserSearch();
    void selectionKeptAcrossSearch();
    void selectDriverWithOldData();
    void dayListBounds_data();
    void dayListBounds();
    void dayListSkipsDetailedSpeed();
    void dayListShowsConflicts();
    void dayListOfVersion2Unit();
    void dayListOfVersion2Card();
    void deleteTouchesOnlyItsRows_data();
    void deleteTouchesOnlyItsRows();
    void unnamedEntryStaysCurrent();

    void exportFiles_data();
    void exportFiles();
    void safeFileNames_data();
    void safeFileNames();

    void settingsDialogDrivers();
    void settingsDialogLayout_data();
    void settingsDialogLayout();
    void settingsDialogEnabling_data();
    void settingsDialogEnabling();
    void settingsDialogReset();
    void settingsDialogFailedOkSaves();
    void settingsDialogResetWritesOnlySqlite();
    void settingsDialogConnectionErrorInRussian();
    void settingsDialogTestClosesConnection();

    void chooseFiles();
    void dialogsRememberFolders();
    void importMessages_data();
    void importMessages();
    void importCancelStopsAfterCurrentFile();
    void importSignatures();

    void cardReaderImport_data();
    void cardReaderImport();

    void viewerForm();
    void emptyReportWarnings_data();
    void emptyReportWarnings();
    void reportViewerPrintsAndSaves();
    void reportsOfImportedVehicle_data();
    void reportsOfImportedVehicle();
    void complianceReportOfImportedCard();
    void largeReportPrintsToPdf();
    void wideTablesFitA4();
    void dayChartLegendFits();
    void viewerRunsNoScriptAndFetchesNothing();

    void exitTabNoReturnsToPreviousTab();
    void messageBoxesArePlainText();
    void emptyDatabasePointsToImport();
    void importFolderAndDrop();
    void reportTabKeepsMonthAndPeriod();
    void driverListCollatedAndMarked();
    void reportTabFitsWithStatusMessage();
    void actionButtonsNeedASelection();
    void periodPresets_data();
    void periodPresets();
    void summaryTab();
    void fleetInfringementsAndLetter();
    void summaryAgreesWithCli();
    void reportPdfPages();
    void driverEventsReport();

    void odbcDeleteAndExport();
    void lostConnectionTexts_data();
    void lostConnectionTexts();
    void importFolderServerDies_data();
    void importFolderServerDies();

    // Ends the real event loop: run last, in a process of its own.
    void restartEndsEventLoop();

private:
    void importDemoFleet();
    void provideTemplate();
    void writeSqliteOptions(const QString &dbname = QStringLiteral("tacho.db"));
    int startProgram(const QStringList &extra = {});
    bool ready();
    template <typename T> T *widget(const char *name) const
    {
        return m_window ? m_window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    void listKind(int kind);
    // What typing gives: the new text and textEdited (QTest's key clicks are ASCII only).
    void typeSearch(const QString &text);
    bool selectEntry(const QString &text);
    QStringList listTexts(const char *name) const;

    int addHuman(const QString &fullname, const QString &card);
    int addUnit(const QString &name);
    void addEvent(int human, int unit, qint64 time, int type, const QByteArray &data, const QString &caption);
    int addFile(int unittype, const QString &unitname, qint64 endtime, const QByteArray &data);
    int count(const QString &sql);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
    FakeDialogs m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

void tst_app::init()
{
    m_oldCwd = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_dialogs = FakeDialogs();
    setUserDialogs(&m_dialogs);
    setDrovanaTodayForTesting(QDate(2026, 6, 15));
    CardReaderLibrary::setCandidates({});
    setTimeZone("UTC");
}

void tst_app::cleanup()
{
    m_window.reset();
    DbSettings::destroyInstance();
    setUserDialogs(nullptr);
    setDrovanaTodayForTesting(QDate());
    CardReaderLibrary::setCandidates({});
    setTimeZone("UTC");
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

void tst_app::provideTemplate()
{
    QVERIFY(QDir().mkpath(QStringLiteral("data")));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/data/tacho.db"),
                        QStringLiteral("data/tacho.db")));
}

void tst_app::writeSqliteOptions(const QString &dbname)
{
    DbSettings s(QStringLiteral("options.ini"));
    s.setType(QStringLiteral("QSQLITE"));
    s.setDbname(dbname);
    s.save();
}

int tst_app::startProgram(const QStringList &extra)
{
    m_window = std::make_unique<MainWindow>();
    return m_window->start(QStringList{QStringLiteral("Drovana")} + extra);
}

bool tst_app::ready()
{
    provideTemplate();
    writeSqliteOptions();
    return startProgram() == -1 && m_window->isVisible();
}

void tst_app::listKind(int kind)
{
    (kind == 1 ? widget<QRadioButton>("human_radioButton") : widget<QRadioButton>("unit_radioButton"))
        ->setChecked(true);
}

void tst_app::typeSearch(const QString &text)
{
    auto *edit = widget<QLineEdit>("searchstring");
    edit->setText(text);
    emit edit->textEdited(text);
}

bool tst_app::selectEntry(const QString &text)
{
    auto *list = widget<QListWidget>("unitlist");
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    list->setCurrentItem(items.first());
    return true;
}

QStringList tst_app::listTexts(const char *name) const
{
    QStringList l;
    auto *list = widget<QListWidget>(name);
    for (int i = 0; list && i < list->count(); ++i)
        l << list->item(i)->text();
    return l;
}

int tst_app::addHuman(const QString &fullname, const QString &card)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES (:f,:c,0)"));
    q.bindValue(QStringLiteral(":f"), boundText(fullname));
    q.bindValue(QStringLiteral(":c"), boundText(card));
    if (!q.exec())
        return -1;
    return DbSettings::instance()->lastInsertId(q);
}

int tst_app::addUnit(const QString &name)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO units(name,created) VALUES (:n,0)"));
    q.bindValue(QStringLiteral(":n"), boundText(name));
    if (!q.exec())
        return -1;
    return DbSettings::instance()->lastInsertId(q);
}

void tst_app::addEvent(int human, int unit, qint64 time, int type, const QByteArray &data, const QString &caption)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO events(human_id,unit_id,event_time,event_type,event_data,event_caption) "
                             "VALUES (:h,:u,:t,:y,:d,:c)"));
    q.bindValue(QStringLiteral(":h"), human);
    q.bindValue(QStringLiteral(":u"), unit);
    q.bindValue(QStringLiteral(":t"), time);
    q.bindValue(QStringLiteral(":y"), type);
    q.bindValue(QStringLiteral(":d"), data);
    q.bindValue(QStringLiteral(":c"), boundText(caption));
    QVERIFY(q.exec());
}

int tst_app::addFile(int unittype, const QString &unitname, qint64 endtime, const QByteArray &data)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash,unittype,unitname) "
                             "VALUES (0,:e,:d,:h,:t,:n)"));
    q.bindValue(QStringLiteral(":e"), endtime);
    q.bindValue(QStringLiteral(":d"), data);
    q.bindValue(QStringLiteral(":h"),
                boundText(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())));
    q.bindValue(QStringLiteral(":t"), unittype);
    q.bindValue(QStringLiteral(":n"), boundText(unitname));
    if (!q.exec())
        return -1;
    return DbSettings::instance()->lastInsertId(q);
}

int tst_app::count(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// ---- start-up -----------------------------------------------------------------

void tst_app::startupPaths_data()
{
    QTest::addColumn<bool>("options");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("dialog");

    QTest::newRow("valid settings") << true << QStringList() << false;
    QTest::newRow("-dboptions with valid settings") << true << QStringList{"-dboptions"} << true;
    QTest::newRow("-dboptions after other arguments") << true << QStringList{"-x", "-dboptions"} << true;
    QTest::newRow("missing options.ini") << false << QStringList() << true;
    QTest::newRow("upper-case switch not recognised") << true << QStringList{"-DBOPTIONS"} << false;
}

void tst_app::startupPaths()
{
    QFETCH(bool, options);
    QFETCH(QStringList, arguments);
    QFETCH(bool, dialog);

    provideTemplate();
    if (options)
        writeSqliteOptions();
    const int status = startProgram(arguments);
    if (dialog) {
        // The dialog is cancelled: the program ends with status 0, unshown.
        QCOMPARE(m_dialogs.execClasses, QStringList{"config_dialog"});
        QCOMPARE(m_dialogs.exits, QList<int>{0});
        QCOMPARE(status, 0);
        QVERIFY(!m_window->isVisible());
    } else {
        QVERIFY(m_dialogs.execClasses.isEmpty());
        QVERIFY(m_dialogs.exits.isEmpty());
        QCOMPARE(status, -1);
        QVERIFY(m_window->isVisible());
        QVERIFY(DbSettings::instance()->isConnected());
    }
}

void tst_app::startupTemplate_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("missing database is copied from the template") << false;
    QTest::newRow("existing database is never overwritten") << true;
}

void tst_app::startupTemplate()
{
    QFETCH(bool, existing);
    provideTemplate();
    writeSqliteOptions();
    QByteArray before;
    if (existing) {
        // A database of our own, holding a driver the template lacks.
        QVERIFY(QFile::copy(QStringLiteral("data/tacho.db"), QStringLiteral("tacho.db")));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(QStringLiteral("tacho.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES ('A B','C1',0)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }
    QFile f(QStringLiteral("tacho.db"));
    if (existing) {
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
        f.close();
    }
    QCOMPARE(startProgram(), -1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    f.close();
    if (existing) {
        QCOMPARE(after, before);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    } else {
        QFile t(QStringLiteral("data/tacho.db"));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(after, t.readAll());
    }
}

void tst_app::startupWithoutCardReaderLibrary()
{
    provideTemplate();
    writeSqliteOptions();
    CardReaderLibrary::setCandidates({m_dir->filePath(QStringLiteral("NoSuchQuellard"))});
    QCOMPARE(startProgram(), 1);
    QCOMPARE(m_dialogs.boxes.size(), 1);
    const FakeDialogs::Box box = m_dialogs.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Ошибка запуска"));
    QVERIFY2(box.text.contains(QLatin1String("Quellard")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("NoSuchQuellard")), qPrintable(box.text)); // the loader's text
    QVERIFY(m_dialogs.execClasses.isEmpty());
    QVERIFY(!m_window->isVisible());
    QVERIFY(!QFile::exists(QStringLiteral("tacho.db")));
}

void tst_app::startupDialogAccepted()
{
    // No options.ini: the dialog opens; "Сброс" and OK give a working SQLite
    // database and the window comes up on it.
    provideTemplate();
    m_dialogs.onExec = [](QDialog *d) {
        d->findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
        d->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        return d->result();
    };
    QCOMPARE(startProgram(), -1);
    QCOMPARE(m_dialogs.execClasses, QStringList{"config_dialog"});
    QVERIFY(m_window->isVisible());
    DbSettings reread(QStringLiteral("options.ini"));
    reread.load();
    QCOMPARE(reread.type(), QStringLiteral("QSQLITE"));
    QCOMPARE(reread.dbname(), QStringLiteral("tacho.db"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
}

void tst_app::upgradeAtStart()
{
    // A stored download that was never classified is decoded and extracted
    // before the window shows; the progress dialog is gone afterwards.
    provideTemplate();
    writeSqliteOptions();
    QVERIFY(QFile::copy(QStringLiteral("data/tacho.db"), QStringLiteral("tacho.db")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(QStringLiteral("tacho.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash) VALUES (0,0,:d,'x')"));
        q.bindValue(QStringLiteral(":d"), ib::sampleDriverCard(3).image());
        QVERIFY(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));

    QCOMPARE(startProgram(), -1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM events")) > 0);
    QVERIFY(!m_window->findChild<QProgressDialog *>());
    QVERIFY(m_dialogs.exits.isEmpty());
}

void tst_app::upgradeCancelEndsProgram()
{
    // "Отмена" in the upgrade's progress dialog ends the program with status
    // 0 through the exit path: the connection is closed, no window shows.
    provideTemplate();
    writeSqliteOptions();
    QVERIFY(QFile::copy(QStringLiteral("data/tacho.db"), QStringLiteral("tacho.db")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(QStringLiteral("tacho.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (int days : {3, 4}) {
            q.prepare(QStringLiteral("INSERT INTO uploadedfiles(uploaded,endtime,filedata,hash) VALUES (0,0,:d,:h)"));
            q.bindValue(QStringLiteral(":d"), ib::sampleDriverCard(days).image());
            q.bindValue(QStringLiteral(":h"), QString::number(days));
            QVERIFY(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));

    QString label;
    QString cancelText;
    QPair<int, int> range{-1, -1};
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, this, [&] {
        auto *p = m_window ? m_window->findChild<QProgressDialog *>() : nullptr;
        if (!p || !p->isVisible() || p->wasCanceled())
            return;
        label = p->labelText();
        range = {p->minimum(), p->maximum()};
        if (auto *button = p->findChild<QPushButton *>())
            cancelText = button->text();
        p->cancel();
    });
    canceller.start(0);
    const int status = startProgram();
    canceller.stop();

    QCOMPARE(status, 0);
    QCOMPARE(m_dialogs.exits, QList<int>{0});
    QCOMPARE(label, QStringLiteral("Обновление базы данных"));
    QCOMPARE(cancelText, QStringLiteral("Отмена"));
    QCOMPARE(range, qMakePair(0, 0)); // a busy indicator
    QVERIFY(!m_window->isVisible());
    QVERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
}

void tst_app::windowLayout()
{
    QVERIFY(ready());
    QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Ольвен: Drovana"));

    auto *tabs = widget<QTabWidget>("mainTabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QCOMPARE(tabs->iconSize(), QSize(48, 160));
    const QStringList pages{"tab_about", "tab_import", "tab_report", "tab_summary", "tab_exit"};
    QCOMPARE(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
        QVERIFY(tabs->tabText(i).isEmpty());
        QVERIFY(!tabs->tabIcon(i).isNull());
    }
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_report"));

    QVERIFY(!widget<QRadioButton>("human_radioButton")->isChecked());
    QVERIFY(!widget<QRadioButton>("unit_radioButton")->isChecked());
    for (const char *name : {"pushButton_deleteitem", "pushButton_activity", "pushButton_eventsreport",
                             "pushButton_speedreport", "pushButton_download_ddd"})
        QVERIFY2(!widget<QPushButton>(name)->isEnabled(), name);

    const QList<QPair<const char *, QString>> texts{
        {"label_2", "Ольвен: Drovana 1.0.3"},
        {"label_7", "Считыватель"},
        {"pushButton_7", "Считать"},
        {"label_8", "Файл:"},
        {"pushButton_8", "..."},
        {"pushButton_9", "Загрузить"},
        {"pushButton_folder", "Папка..."},
        {"pushButton_2", "Изменить настройки БД"},
        {"human_radioButton", "Водители"},
        {"unit_radioButton", "Автомобили"},
        {"goprevdate", "<"},
        {"gonextdate", ">"},
        {"label_10", "с:"},
        {"label_11", "по:"},
        {"pushButton_deleteitem", "Удалить запись"},
        {"pushButton_activity", "Отчёт по деятельности"},
        {"pushButton_eventsreport", "Отчёт по событиям/ошибкам"},
        {"pushButton_speedreport", "Отчёт по скоростному режиму"},
        {"pushButton_download_ddd", "Сохранить DDD"},
        {"label", "Выйти из программы?"},
        {"pushButton", "Да"},
        {"pushButton_no", "Нет"},
    };
    for (const auto &[name, text] : texts) {
        QObject *o = m_window->findChild<QObject *>(QString::fromLatin1(name));
        QVERIFY2(o, name);
        QCOMPARE(o->property("text").toString(), text);
    }
    const QList<QPair<const char *, QString>> titles{
        {"groupBox_2", "Карта водителя"}, {"groupBox_3", "Загрузка DDD-файлов"}, {"groupBox_4", "Другое"},
        {"groupBox_5", "Выборка"},        {"groupBox_7", "События (время UTC)"}, {"groupBox_9", "Действия"},
    };
    for (const auto &[name, title] : titles) {
        auto *box = widget<QGroupBox>(name);
        QVERIFY2(box, name);
        QCOMPARE(box->title(), title);
    }
    QCOMPARE(m_window->size(), QSize(965, 604));
    QCOMPARE(tabs->font().pointSize(), 8);
    QCOMPARE(widget<QPushButton>("pushButton")->font().pointSize(), 24);
    QCOMPARE(widget<QPushButton>("pushButton_deleteitem")->icon().isNull(), false);
    QCOMPARE(widget<QComboBox>("cardreaders_comboBox")->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(widget<QComboBox>("cardreaders_comboBox")->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The two period edits pop up a calendar whose weeks start on Monday.
    for (const char *name : {"dateEdit_from", "dateEdit_to"}) {
        auto *edit = widget<QDateEdit>(name);
        QVERIFY2(edit->calendarPopup(), name);
        QCOMPARE(edit->calendarWidget()->firstDayOfWeek(), Qt::Monday);
    }
    auto *importLayout = qobject_cast<QBoxLayout *>(widget<QWidget>("tab_import")->layout());
    QVERIFY(importLayout);
    QCOMPARE(importLayout->stretch(0), 2);
    QCOMPARE(importLayout->stretch(1), 2);
    QCOMPARE(importLayout->stretch(2), 0);
    auto *reportGrid = qobject_cast<QGridLayout *>(widget<QWidget>("tab_report")->layout());
    QVERIFY(reportGrid);
    QCOMPARE(reportGrid->objectName(), QStringLiteral("gridLayout_9"));
    QCOMPARE((QList<int>{reportGrid->rowStretch(0), reportGrid->rowStretch(1), reportGrid->rowStretch(2)}),
             (QList<int>{1, 2, 1}));
    QCOMPARE((QList<int>{reportGrid->columnStretch(0), reportGrid->columnStretch(1), reportGrid->columnStretch(2)}),
             (QList<int>{0, 1, 1}));
    auto *exitGrid = qobject_cast<QGridLayout *>(widget<QWidget>("tab_exit")->layout());
    QVERIFY(exitGrid);
    QCOMPARE(exitGrid->verticalSpacing(), 24);
    QVERIFY(widget<QLineEdit>("filename_lineEdit")->isReadOnly());
    QVERIFY(widget<QTextBrowser>("textBrowser")->isReadOnly());
    // «О программе» names both generations of tachographs.
    const QString about = widget<QTextBrowser>("textBrowser")->toPlainText();
    QVERIFY2(about.contains(QStringLiteral("первого поколения")) &&
                 about.contains(QStringLiteral("второго поколения")) && about.contains(QStringLiteral("версий 1 и 2")),
             qPrintable(about));
    QCOMPARE(widget<QLabel>("label")->font().pointSize(), 24);
    QCOMPARE(widget<QLabel>("label_2")->font().pointSize(), 18);
    QVERIFY(widget<QPushButton>("goprevdate")->parent() == widget<customcalendar>("calendar"));
    // A legend of the calendar's marks below it.
    const QString legend = widget<QLabel>("label_legend")->text();
    for (const char *word :
         {"отдых", "готовность", "работа", "вождение", "wheel.png", "error.png", "ошибка", "!", "нарушение", "сегодня"})
        QVERIFY2(legend.contains(QString::fromUtf8(word)), word);
    // The calendar has shown the current month into the date edits.
    QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 6, 1));
    QCOMPARE(widget<QDateEdit>("dateEdit_to")->date(), QDate(2026, 6, 30));
    QVERIFY(m_window->selectedDay.isNull());
}

void tst_app::closeButtonShowsExitTab()
{
    QVERIFY(ready());
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QCOMPARE(widget<QTabWidget>("mainTabWidget")->currentWidget()->objectName(), QStringLiteral("tab_exit"));
    QVERIFY(m_dialogs.exits.isEmpty());

    widget<QPushButton>("pushButton")->click(); // "Да"
    QCOMPARE(m_dialogs.exits, QList<int>{0});
    QVERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
}

void tst_app::restartIntoSettings()
{
    QVERIFY(ready());
    addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    // «Отмена», also after a test of other settings: the window stays, on its database.
    m_dialogs.onExec = [](QDialog *d) -> int {
        if (auto *dialog = qobject_cast<config_dialog *>(d)) {
            dialog->findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->setText(QStringLiteral("other.db"));
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
        }
        return QDialog::Rejected;
    };
    widget<QPushButton>("pushButton_2")->click();
    QCOMPARE(m_dialogs.execClasses, QStringList{"config_dialog"});
    QVERIFY(m_dialogs.started.isEmpty());
    QVERIFY(m_dialogs.loopExits.isEmpty());
    QVERIFY(m_dialogs.exits.isEmpty());
    QCOMPARE(DbSettings::instance()->dbname(), QStringLiteral("tacho.db"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    listKind(1);
    QCOMPARE(widget<QListWidget>("unitlist")->count(), 1);

    // Accepted: a new instance starts with the program's arguments, never a
    // piled-up "-dboptions".
    m_dialogs.onExec = [](QDialog *) -> int { return QDialog::Accepted; };
    widget<QPushButton>("pushButton_2")->click();
    QCOMPARE(m_dialogs.started.size(), 1);
    QCOMPARE(m_dialogs.started.first().first, QCoreApplication::applicationFilePath());
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("-dboptions"));
    QCOMPARE(m_dialogs.started.first().second, arguments);
    // The event loop is told to end (restartEndsEventLoop runs it for real).
    QCOMPARE(m_dialogs.loopExits, QList<int>{0});
}

void tst_app::tabChangesRefreshLists()
{
    QVERIFY(ready());
    addHuman(QStringLiteral("First Driver"), QStringLiteral("C1"));
    listKind(1);
    QCOMPARE(listTexts("unitlist"), QStringList{"First Driver (C1)"});
    addHuman(QStringLiteral("Second Driver"), QStringLiteral("C2"));
    QCOMPARE(listTexts("unitlist").size(), 1);

    auto *tabs = widget<QTabWidget>("mainTabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    // At most the first reader is offered (whatever this machine has).
    QVERIFY(widget<QComboBox>("cardreaders_comboBox")->count() <= 1);
    tabs->setCurrentWidget(widget<QWidget>("tab_report"));
    QCOMPARE(listTexts("unitlist"), (QStringList{"First Driver (C1)", "Second Driver (C2)"}));
    // Without a reader "Считать" does nothing.
    widget<QComboBox>("cardreaders_comboBox")->clear();
    // An empty list says that no reader was found.
    QCOMPARE(widget<QComboBox>("cardreaders_comboBox")->placeholderText(), QStringLiteral("Считыватель не найден"));
    QCOMPARE(widget<QComboBox>("cardreaders_comboBox")->currentIndex(), -1);
    widget<QPushButton>("pushButton_7")->click();
    QVERIFY(!m_window->findChild<QProgressDialog *>());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// ---- browser ------------------------------------------------------------------

void tst_app::toolkitDialogsInRussian()
{
    QTranslator *translator = installToolkitTranslation(qApp);
    if (!translator) {
        if (qgetenv("CI") == "true")
            QFAIL("no Russian translation of the toolkit (package qt6-translations-l10n)");
        QSKIP("no Russian translation of the toolkit (package qt6-translations-l10n)");
    }
    const auto removeTranslator = qScopeGuard([translator] { delete translator; });

    // A question box as the program's own seam shows it (not the tests' fake).
    QMap<QMessageBox::StandardButton, QString> buttonTexts;
    QTimer::singleShot(0, [&buttonTexts] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *b : box->buttons())
            buttonTexts.insert(box->standardButton(b), b->text().remove(QLatin1Char('&')));
        box->reject();
    });
    UserDialogs plain;
    plain.message(QMessageBox::Question, nullptr, QStringLiteral("Удаление записи водителя"),
                  QStringLiteral("Вы уверены, что хотите удалить запись водителя 1?"),
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No, QMessageBox::Cancel);
    QCOMPARE(buttonTexts.value(QMessageBox::Cancel), QStringLiteral("Отмена"));
    QCOMPARE(buttonTexts.value(QMessageBox::Yes), QStringLiteral("Да"));
    QCOMPARE(buttonTexts.value(QMessageBox::No), QStringLiteral("Нет"));
    QCOMPARE(buttonTexts.value(QMessageBox::Ok), QStringLiteral("OK"));

    // The toolkit's save dialog, as the report viewer and the export open it.
    QFileDialog save(nullptr, QStringLiteral("Сохранить отчёт"), QString(), QStringLiteral("HTML (*.html)"));
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    auto *lookIn = save.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text().remove(QLatin1Char('&')), QStringLiteral("Перейти к:"));
    QStringList dialogButtons;
    for (QPushButton *b : save.findChildren<QPushButton *>())
        dialogButtons.append(b->text().remove(QLatin1Char('&')));
    QVERIFY2(dialogButtons.contains(QStringLiteral("Сохранить")), qPrintable(dialogButtons.join(QLatin1Char(','))));
    QVERIFY2(dialogButtons.contains(QStringLiteral("Отмена")), qPrintable(dialogButtons.join(QLatin1Char(','))));

    // Its columns as the program's dialogs show them: sizes, types and dates in Russian.
    const QString folder = m_dir->filePath(QStringLiteral("listing"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Папка")));
    const QList<QPair<QString, qint64>> files{
        {QStringLiteral("card.DDD"), 5000}, {QStringLiteral("notes.txt"), 50}, {QStringLiteral("one"), 1}};
    for (const auto &[name, size] : files) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    QFileDialog open(nullptr, QStringLiteral("Выберите DDD-файлы"), folder);
    russianFileDialogColumns(&open);
    open.setViewMode(QFileDialog::Detail);
    open.show();
    auto *view = open.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view && view->model());
    QMap<QString, QStringList> rows;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            rows.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r) {
                QStringList cells;
                for (int c = 1; c < 4; ++c)
                    cells << view->model()->index(r, c, root).data().toString();
                rows.insert(view->model()->index(r, 0, root).data().toString(), cells);
            }
            return rows.size() == 4;
        }(),
        5000);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy "));
    QCOMPARE(rows.value(QStringLiteral("card.DDD")).mid(0, 2),
             (QStringList{QStringLiteral("4,9\u00a0КБ"), QStringLiteral("Файл выгрузки тахографа")}));
    QCOMPARE(rows.value(QStringLiteral("notes.txt")).mid(0, 2),
             (QStringList{QStringLiteral("50 байт"), QStringLiteral("Файл TXT")}));
    QCOMPARE(rows.value(QStringLiteral("one")).mid(0, 2),
             (QStringList{QStringLiteral("1 байт"), QStringLiteral("Файл")}));
    QCOMPARE(rows.value(QStringLiteral("Папка")).value(1), QStringLiteral("Папка"));
    QVERIFY2(rows.value(QStringLiteral("card.DDD")).value(2).startsWith(today),
             qPrintable(rows.value(QStringLiteral("card.DDD")).join(QLatin1Char('|'))));
    QCOMPARE(russianFileSize(1023), QStringLiteral("1023 байта"));
    QCOMPARE(russianFileSize(1024), QStringLiteral("1,0\u00a0КБ"));
    QCOMPARE(russianFileSize(15 * 1024 * 1024 + 1), QStringLiteral("15\u00a0МБ"));
    QCOMPARE(russianFileSize(qint64(3) << 30), QStringLiteral("3,0\u00a0ГБ"));
}

void tst_app::browserSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    const QString ivanov = QStringLiteral("Иванов Пётр (RUD0000001234501)");
    const QString petrov = QStringLiteral("Петров Иван (RUD0000009999902)");
    const QString anna = QStringLiteral("Ivanova Anna (D000000123456701)");
    // Russian collation: Cyrillic names before Latin ones.
    QTest::newRow("empty lists all") << QString() << QStringList{ivanov, petrov, anna};
    QTest::newRow("capitals and spaces") << QStringLiteral("  ИВА нов ") << QStringList{ivanov};
    QTest::newRow("across the name and the card") << QStringLiteral("Пётр (RUD") << QStringList{ivanov};
    QTest::newRow("part of a card number") << QStringLiteral("99999") << QStringList{petrov};
    QTest::newRow("latin capitals") << QStringLiteral("IVANOVA") << QStringList{anna};
    QTest::newRow("nothing matches") << QStringLiteral("zzz") << QStringList();
}

void tst_app::browserSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    QVERIFY(ready());
    addHuman(QStringLiteral("Иванов Пётр"), QStringLiteral("RUD0000001234501"));
    addHuman(QStringLiteral("Петров Иван"), QStringLiteral("RUD0000009999902"));
    addHuman(QStringLiteral("Ivanova Anna"), QStringLiteral("D000000123456701"));
    listKind(1);
    typeSearch(search);
    QCOMPARE(listTexts("unitlist"), expected);
    if (expected.isEmpty())
        QCOMPARE(m_window->selectionId, -1);
}

void tst_app::selectionKeptAcrossSearch()
{
    QVERIFY(ready());
    const int ivanov = addHuman(QStringLiteral("Иванов Пётр"), QStringLiteral("RUD0000001234501"));
    addHuman(QStringLiteral("Петров Иван"), QStringLiteral("RUD0000009999902"));
    addEvent(ivanov, -1, utc(2026, 4, 20, 10), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Иванов Пётр (RUD0000001234501)")));
    QCOMPARE(m_window->selectionId, ivanov);

    // Still listed: still current, and selected again (calendar on its data).
    widget<customcalendar>("calendar")->setMonth(QDate(2025, 1, 1));
    typeSearch(QStringLiteral("иван"));
    QCOMPARE(listTexts("unitlist").size(), 2);
    QCOMPARE(widget<QListWidget>("unitlist")->currentItem()->text(), QStringLiteral("Иванов Пётр (RUD0000001234501)"));
    QCOMPARE(m_window->selectionId, ivanov);
    QCOMPARE(widget<customcalendar>("calendar")->monthStart(), QDate(2026, 4, 1));
    QCOMPARE(m_window->selectedDay, QDate(2026, 4, 20));

    // No longer listed: the selection ends.
    typeSearch(QStringLiteral("петров"));
    QCOMPARE(listTexts("unitlist"), QStringList{"Петров Иван (RUD0000009999902)"});
    QCOMPARE(m_window->selectionId, -1);
}

void tst_app::selectDriverWithOldData()
{
    QVERIFY(ready());
    const int a = addHuman(QStringLiteral("Old Data"), QStringLiteral("A1"));
    addHuman(QStringLiteral("No Data"), QStringLiteral("B2"));
    addEvent(a, 7, utc(2026, 2, 3, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(a, 7, utc(2026, 3, 10, 9, 30), 2, "0 1 0", QStringLiteral("Отдых (1)"));
    addEvent(a, 7, utc(2026, 3, 10, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    listKind(1);

    QVERIFY(selectEntry(QStringLiteral("Old Data (A1)")));
    auto *cal = widget<customcalendar>("calendar");
    QCOMPARE(cal->monthStart(), QDate(2026, 3, 1));
    QCOMPARE(m_window->selectedDay, QDate(2026, 3, 10));
    QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 3, 1));
    QCOMPARE(widget<QDateEdit>("dateEdit_to")->date(), QDate(2026, 3, 31));
    QCOMPARE(listTexts("eventlist"), (QStringList{"08:00:00: Вождение (водитель)", "09:30:00: Отдых (водитель)"}));

    QVERIFY(selectEntry(QStringLiteral("No Data (B2)")));
    QCOMPARE(cal->monthStart(), QDate(2026, 6, 1));
    QCOMPARE(m_window->selectedDay, QDate(2026, 6, 1));
    QVERIFY(listTexts("eventlist").isEmpty());
}

void tst_app::dayListBounds_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QStringList>("expected");

    // One event at 22:30 UTC on 10 March, 01:30 on 11 March in Moscow (UTC+3).
    const QStringList line{"22:30:00: Работа (водитель)"};
    // Vehicle days are UTC days, like driver days, the calendar and the reports.
    QTest::newRow("vehicle, east of UTC: not the next local day")
        << QByteArray("Europe/Moscow") << 2 << QDate(2026, 3, 11) << QStringList();
    QTest::newRow("vehicle, east of UTC: the UTC day")
        << QByteArray("Europe/Moscow") << 2 << QDate(2026, 3, 10) << line;
    QTest::newRow("vehicle in UTC") << QByteArray("UTC") << 2 << QDate(2026, 3, 10) << line;
    QTest::newRow("driver days stay UTC") << QByteArray("Europe/Moscow") << 1 << QDate(2026, 3, 10) << line;
    QTest::newRow("driver, not the local day")
        << QByteArray("Europe/Moscow") << 1 << QDate(2026, 3, 11) << QStringList();
    QTest::newRow("vehicle, west of UTC") << QByteArray("America/New_York") << 2 << QDate(2026, 3, 10) << line;
}

void tst_app::dayListBounds()
{
    QFETCH(QByteArray, tz);
    QFETCH(int, kind);
    QFETCH(QDate, day);
    QFETCH(QStringList, expected);
    setTimeZone(tz);
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    const int u = addUnit(QStringLiteral("Truck"));
    addEvent(h, u, utc(2026, 3, 10, 22, 30), 4, "0 1 0", QStringLiteral("Работа (1)"));
    listKind(kind);
    QVERIFY(selectEntry(kind == 1 ? QStringLiteral("Driver (C1)") : QStringLiteral("Truck")));
    m_window->changeDateSelection(day);
    QCOMPARE(listTexts("eventlist"), expected);
}

void tst_app::dayListSkipsDetailedSpeed()
{
    QVERIFY(ready());
    const int u = addUnit(QStringLiteral("Truck"));
    addEvent(-1, u, utc(2026, 3, 10), 6, "100000", QStringLiteral("Суточная активность автомобиля"));
    addEvent(-1, u, utc(2026, 3, 10, 10), 7, QByteArray(60, char(80)), QStringLiteral("Скоростной режим"));
    addEvent(-1, u, utc(2026, 3, 10, 10, 1), 7, QByteArray(60, char(81)), QStringLiteral("Скоростной режим"));
    addEvent(-1, u, utc(2026, 3, 10, 10), 1, "0 1773136800 0 0 1 2", QStringLiteral("Вставка карты 1"));
    // A caption stored by an earlier version is shown in the current words.
    addEvent(-1, u, utc(2026, 3, 10, 11), 8, "1773140400 1773140460 4",
             QStringLiteral("Управление без соответствующей карточки"));
    listKind(2);
    QVERIFY(selectEntry(QStringLiteral("Truck")));
    QCOMPARE(m_window->selectedDay, QDate(2026, 3, 10));
    QCOMPARE(listTexts("eventlist"),
             (QStringList{"00:00:00: Суточная активность автомобиля", "10:00:00: Вставка карты 1",
                          "11:00:00: Вождение без соответствующей карты"}));
    QVERIFY(widget<QPushButton>("pushButton_speedreport")->isEnabled());
}

// Minutes on which two records of the driver disagree are listed among the
// day's events, and the calendar frames the day.
void tst_app::dayListShowsConflicts()
{
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    addEvent(h, -1, utc(2026, 3, 10), 2, "0 1 0 0", QStringLiteral("Отдых (1)"));
    addEvent(h, -1, utc(2026, 3, 10, 10), 5, "0 1 0 0", QStringLiteral("Вождение (1)"));
    addEvent(h, -1, utc(2026, 3, 10, 10), 4, "0 1 0 0", QStringLiteral("Работа (1)"));
    addEvent(h, -1, utc(2026, 3, 10, 11), 2, "0 1 0 0", QStringLiteral("Отдых (1)"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Driver (C1)")));
    QCOMPARE(m_window->selectedDay, QDate(2026, 3, 10));
    QCOMPARE(listTexts("eventlist"),
             (QStringList{"00:00:00: Отдых (водитель)", "10:00:00: Работа (водитель)", "10:00:00: Вождение (водитель)",
                          "10:00:00: Записи расходятся до 11:00 (вождение / работа)", "11:00:00: Отдых (водитель)"}));
    auto *cal = widget<customcalendar>("calendar");
    QVERIFY(cal->marksOf(QDate(2026, 3, 10)) & customcalendar::MarkConflict);
    QVERIFY(cal->marksOf(QDate(2026, 3, 10)) & customcalendar::MarkDriving);
}

// A version 2 unit in the browser: its vehicle, the days marked in the calendar, and the day list
// with the crew's GNSS place, border crossing and unloading beside the activities.
void tst_app::dayListOfVersion2Unit()
{
    QVERIFY(ready());
    QCOMPARE(importDownloadImage(ib::realShapedGen2VuDownload(true).image()).status, ImportResult::Stored);
    listKind(2);
    QVERIFY(selectEntry(QStringLiteral("B-XY 2024")));
    m_window->changeDateSelection(QDate(2025, 3, 4));
    const QStringList lines = listTexts("eventlist");
    // The slot in words; a fact with its countries and coordinates, as the reports give them.
    for (const char *line : {"00:00:00: Суточная активность автомобиля", "12:05:00: Вождение (водитель)",
                             "12:05:00: Готовность (второй водитель)"})
        QVERIFY2(lines.contains(QString::fromUtf8(line)), qPrintable(lines.join(QLatin1Char('\n'))));
    for (const char *line : {"15:05:00: Место (ГНСС): ", "16:42:09: Пересечение границы: ", "18:20:00: Разгрузка: ",
                             "19:03:12: Место окончания смены: "})
        QVERIFY2(
            lines.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(line)) +
                                            QStringLiteral(".*с\\.ш\\.")))
                    .size() == 1,
            qPrintable(lines.join(QLatin1Char('\n'))));
    // Stored for the driver and the co-driver, shown once for the vehicle; both drivers' own
    // changes of the same minute stay apart.
    QCOMPARE(lines.filter(QStringLiteral("16:42:09: Пересечение границы")).size(), 1);
    QVERIFY(lines.filter(QStringLiteral("16:42:09: Пересечение границы")).first().contains(QStringLiteral(" → ")));
    QCOMPARE(lines.filter(QStringLiteral("18:20:00: Разгрузка")).size(), 1);
}

// A version 2 driver card in the browser: the driver, the days of its Gen2 data marked in the
// calendar, and the day list with the places, GNSS positions, border crossing, loading and
// vehicle unit of a day beside the activities.
void tst_app::dayListOfVersion2Card()
{
    QVERIFY(ready());
    QCOMPARE(importDownloadImage(ib::realGen2DriverCard(true).image()).status, ImportResult::Stored);
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Mustermann Max (D000000123456701)")));
    auto *cal = widget<customcalendar>("calendar");
    QCOMPARE(cal->monthStart(), QDate(2026, 3, 1));
    QVERIFY(cal->marksOf(QDate(2026, 3, 29)) != 0);
    m_window->changeDateSelection(QDate(2026, 3, 29));
    const QStringList lines = listTexts("eventlist");
    for (const char *line :
         {"06:00:44: Место начала смены: ", "06:00:44: Бортовое устройство: ", "07:05:00: Погрузка: ",
          "09:47:00: Место (ГНСС): ", "11:20:34: Пересечение границы: ", "13:47:00: Место (ГНСС): ",
          "15:05:00: Разгрузка: ", "17:42:05: Место окончания смены: ", "06:00:44: Использование автомобиля"})
        QVERIFY2(
            lines.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(line))))
                    .size() == 1,
            qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.filter(QStringLiteral("Вождение")).size() > 0);
}

void tst_app::deleteTouchesOnlyItsRows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("answer");
    QTest::newRow("driver, deleted without a copy") << 1 << int(QMessageBox::No);
    QTest::newRow("driver, cancelled") << 1 << int(QMessageBox::Cancel);
    QTest::newRow("driver, not answered") << 1 << int(QMessageBox::Ok);
    QTest::newRow("vehicle, saved and deleted") << 2 << int(QMessageBox::Yes);
}

void tst_app::deleteTouchesOnlyItsRows()
{
    QFETCH(int, kind);
    QFETCH(int, answer);
    const bool confirm = answer == QMessageBox::Yes || answer == QMessageBox::No;
    QVERIFY(ready());
    // Driver A1 shares its text with vehicle A1: the delete must not mix them.
    const int a = addHuman(QStringLiteral("Driver A"), QStringLiteral("A1"));
    const int b = addHuman(QStringLiteral("Driver B"), QStringLiteral("B2"));
    const int u = addUnit(QStringLiteral("A1"));
    const int v = addUnit(QStringLiteral("V2"));
    addEvent(a, u, utc(2026, 3, 1, 1), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(a, -1, utc(2026, 3, 1), 101, "1 100", QStringLiteral("Суточная активность карты"));
    addEvent(b, u, utc(2026, 3, 1, 2), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(-1, u, utc(2026, 3, 1), 6, "1000", QStringLiteral("Суточная активность автомобиля"));
    addEvent(-1, v, utc(2026, 3, 1), 6, "2000", QStringLiteral("Суточная активность автомобиля"));
    addFile(1, QStringLiteral("A1"), utc(2026, 3, 2), "card A1 first");
    addFile(1, QStringLiteral("A1"), utc(2026, 3, 3), "card A1 second");
    addFile(1, QStringLiteral("B2"), utc(2026, 3, 2), "card B2");
    addFile(2, QStringLiteral("A1"), utc(2026, 3, 2), "vehicle A1");
    addFile(2, QStringLiteral("V2"), utc(2026, 3, 2), "vehicle V2");

    listKind(kind);
    QVERIFY(selectEntry(kind == 1 ? QStringLiteral("Driver A (A1)") : QStringLiteral("A1")));
    m_dialogs.answer = QMessageBox::StandardButton(answer);
    const QString copies = m_dir->filePath(QStringLiteral("copies"));
    QVERIFY(QDir().mkpath(copies));
    m_dialogs.directory = copies;
    widget<QPushButton>("pushButton_deleteitem")->click();

    // The question says that the stored downloads go too and offers a copy first.
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes[0].icon, QMessageBox::Question);
    const QString offer = QStringLiteral("\n\nСначала сохранить копии этих файлов в папку?\n«Да» — сохранить и "
                                         "удалить, «Нет» — удалить без копий, «Отмена» — ничего не удалять.");
    if (kind == 1) {
        QCOMPARE(m_dialogs.boxes[0].title, QStringLiteral("Удаление записи водителя"));
        QCOMPARE(m_dialogs.boxes[0].text,
                 QStringLiteral("Удалить запись водителя Driver A (A1)?\n\nВместе с ней из базы данных будут удалены "
                                "события водителя (2) и сохранённые файлы выгрузки его карты (2).") +
                     offer);
    } else {
        QCOMPARE(m_dialogs.boxes[0].title, QStringLiteral("Удаление записи автомобиля"));
        QCOMPARE(m_dialogs.boxes[0].text,
                 QStringLiteral("Удалить запись автомобиля A1?\n\nВместе с ней из базы данных будут удалены события "
                                "автомобиля (3) и сохранённые файлы выгрузки его бортового устройства (1).") +
                     offer);
    }
    // «Да» saves the owner's downloads of every period before they go.
    QCOMPARE(QDir(copies).entryList(QDir::Files),
             answer == QMessageBox::Yes ? QStringList{"A1_20260302_0000.ddd"} : QStringList());

    const int events = count(QStringLiteral("SELECT COUNT(*) FROM events"));
    const int files = count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles"));
    if (!confirm) {
        QCOMPARE(events, 5);
        QCOMPARE(files, 5);
        QCOMPARE(m_window->selectionId, a);
        return;
    }
    QCOMPARE(m_window->selectionId, -1);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             kind == 1 ? QStringLiteral("Запись водителя Driver A (A1) удалена: событий 2, файлов выгрузки 2")
                       : QStringLiteral("Запись автомобиля A1 удалена: событий 3, файлов выгрузки 1 (файлы "
                                        "сохранены в %1)")
                             .arg(QDir::toNativeSeparators(copies)));
    if (kind == 1) {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE human_id = %1").arg(a)), 0);
        QCOMPARE(events, 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1 AND unitname = 'A1'")), 0);
        QCOMPARE(files, 3);
        QCOMPARE(listTexts("unitlist"), QStringList{"Driver B (B2)"});
    } else {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE unit_id = %1").arg(u)), 0);
        // Driver A's card daily record has no vehicle and stays.
        QCOMPARE(events, 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1 AND unitname = 'A1'")), 2);
        QCOMPARE(files, 4);
        QCOMPARE(listTexts("unitlist"), QStringList{"V2"});
    }
}

void tst_app::unnamedEntryStaysCurrent()
{
    // A vehicle row without a name lists with an empty text. Refilling the
    // list (coming back to the report tab) keeps it current like any other.
    QVERIFY(ready());
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('',0)")));
    const int unnamed = count(QStringLiteral("SELECT unit_id FROM units WHERE name = ''"));
    QVERIFY(unnamed > 0);
    addUnit(QStringLiteral("Truck"));
    addEvent(-1, unnamed, utc(2026, 4, 20, 10), 6, "1000", QStringLiteral("Суточная активность автомобиля"));
    listKind(2);
    QCOMPARE(listTexts("unitlist"), (QStringList{QString(), QStringLiteral("Truck")}));
    widget<QListWidget>("unitlist")->setCurrentRow(0);
    QCOMPARE(m_window->selectionId, unnamed);

    auto *tabs = widget<QTabWidget>("mainTabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    tabs->setCurrentWidget(widget<QWidget>("tab_report"));
    QCOMPARE(widget<QListWidget>("unitlist")->currentRow(), 0);
    QCOMPARE(m_window->selectionId, unnamed);
    QCOMPARE(m_window->selectedDay, QDate(2026, 4, 20));
    QCOMPARE(listTexts("eventlist"), QStringList{"10:00:00: Суточная активность автомобиля"});
}

// ---- export -------------------------------------------------------------------

void tst_app::exportFiles_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<StoredFile>>("files");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("existing"); // other files of these names in the folder before
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("box");

    const QDate feb1(2026, 2, 1);
    const QDate feb28(2026, 2, 28);
    const QString none =
        QStringLiteral("Сохранение DDD-файлов|Не найдено ни одного DDD-файла с данными за этот период");
    auto written = [](int n) {
        return QStringLiteral("Сохранение DDD-файлов|Сохранено файлов: %1 в папку {out}").arg(n);
    };

    QTest::newRow("no stored file in the period")
        << QByteArray("UTC") << 1 << "D1" << QList<StoredFile>{{1, "D1", utc(2026, 1, 10)}} << feb1 << feb28
        << QStringList() << QStringList() << none;
    // Named as drovana-cli read names them: "_2" for the second of a minute.
    QTest::newRow("two files ending in the same minute")
        << QByteArray("UTC") << 1 << "D1"
        << QList<StoredFile>{{1, "D1", utc(2026, 2, 10, 10, 0, 5)}, {1, "D1", utc(2026, 2, 10, 10, 0, 40)}} << feb1
        << feb28 << QStringList() << QStringList{"D1_20260210_1000.ddd", "D1_20260210_1000_2.ddd"} << written(2);
    QTest::newRow("another file of that name is kept")
        << QByteArray("UTC") << 1 << "D1" << QList<StoredFile>{{1, "D1", utc(2026, 2, 10, 10, 0, 5)}} << feb1 << feb28
        << QStringList{"D1_20260210_1000.ddd"} << QStringList{"D1_20260210_1000.ddd", "D1_20260210_1000_2.ddd"}
        << written(1);
    QTest::newRow("last second of the last day in, next midnight out")
        << QByteArray("UTC") << 1 << "D1"
        << QList<StoredFile>{{1, "D1", utc(2026, 2, 28, 23, 59, 59)},
                             {1, "D1", utc(2026, 3, 1)},
                             {1, "D1", utc(2026, 2, 1)},
                             {1, "D1", utc(2026, 1, 31, 23, 59, 59)}}
        << feb1 << feb28 << QStringList() << QStringList{"D1_20260201_0000.ddd", "D1_20260228_2359.ddd"} << written(2);
    QTest::newRow("vehicle files only by unittype 2")
        << QByteArray("UTC") << 2 << "X1"
        << QList<StoredFile>{{1, "X1", utc(2026, 2, 10, 10)}, {2, "X1", utc(2026, 2, 11, 10)}} << feb1 << feb28
        << QStringList() << QStringList{"X1_20260211_1000.ddd"} << written(1);
    // Days and names in UTC, as everywhere else in the program.
    QTest::newRow("period and names in UTC in any time zone")
        << QByteArray("Europe/Moscow") << 1 << "D1"
        << QList<StoredFile>{{1, "D1", utc(2026, 1, 31, 21, 30)}, {1, "D1", utc(2026, 2, 28, 21, 0)}} << feb1 << feb28
        << QStringList() << QStringList{"D1_20260228_2100.ddd"} << written(1);
    QTest::newRow("registration climbing out of the folder")
        << QByteArray("UTC") << 2 << "../../x" << QList<StoredFile>{{2, "../../x", utc(2026, 2, 10, 10)}} << feb1
        << feb28 << QStringList() << QStringList{"___.._x_20260210_1000.ddd"} << written(1);
    QTest::newRow("registration of dots only")
        << QByteArray("UTC") << 2 << ".." << QList<StoredFile>{{2, "..", utc(2026, 2, 10, 10)}} << feb1 << feb28
        << QStringList() << QStringList{"__20260210_1000.ddd"} << written(1);
    QTest::newRow("characters a file name cannot hold")
        << QByteArray("UTC") << 2 << "A:B*C?\"<>|\\\tD"
        << QList<StoredFile>{{2, "A:B*C?\"<>|\\\tD", utc(2026, 2, 10, 10)}} << feb1 << feb28 << QStringList()
        << QStringList{"A_B_C_______D_20260210_1000.ddd"} << written(1);
}

void tst_app::exportFiles()
{
    QFETCH(QByteArray, tz);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QList<StoredFile>, files);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, expected);
    QFETCH(QString, box);
    setTimeZone(tz);
    QVERIFY(ready());
    if (kind == 1)
        addHuman(QStringLiteral("Driver"), name);
    else
        addUnit(name);
    QSet<QByteArray> data;
    for (const StoredFile &f : files) {
        const QByteArray bytes = QByteArray("file ") + QByteArray::number(data.size() + 1);
        QVERIFY(addFile(f.unittype, f.unitname, f.endtime, bytes) > 0);
        data.insert(bytes);
    }
    listKind(kind);
    QVERIFY(selectEntry(kind == 1 ? QStringLiteral("Driver (%1)").arg(name) : name));
    widget<QDateEdit>("dateEdit_from")->setDate(from);
    widget<QDateEdit>("dateEdit_to")->setDate(to);

    const QString out = m_dir->filePath(QStringLiteral("out/inner"));
    QVERIFY(QDir().mkpath(out));
    const QByteArray older("an older file, longer than the stored file");
    for (const QString &n : existing) {
        QFile old(out + QLatin1Char('/') + n);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(older);
    }
    m_dialogs.directory = out;
    widget<QPushButton>("pushButton_download_ddd")->click();

    QCOMPARE(m_dialogs.boxTexts(), QString(box).replace(QStringLiteral("{out}"), QDir::toNativeSeparators(out)));
    QCOMPARE(m_dialogs.fileDialogs.value(0).value(0), QStringLiteral("Выберите папку для сохранения"));
    QDir dir(out);
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), expected);
    QSet<QByteArray> seen;
    for (const QString &n : expected) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (existing.contains(n)) {
            QCOMPARE(bytes, older);
            continue;
        }
        QVERIFY(data.contains(bytes));
        QVERIFY(!seen.contains(bytes));
        seen.insert(bytes);
    }
    // Saving the same files again makes no copies.
    m_dialogs.boxes.clear();
    widget<QPushButton>("pushButton_download_ddd")->click();
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), expected);
    // Nothing lands anywhere else.
    QDirIterator it(m_dir->path(), {QStringLiteral("*.ddd")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QVERIFY2(QFileInfo(p).absolutePath() == QFileInfo(out).absoluteFilePath(), qPrintable(p));
    }
}

void tst_app::safeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "AB 123 C"
                           << "AB 123 C";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("path") << "../../x"
                          << ".._.._x";
    QTest::newRow("one dot") << "."
                             << "_";
    QTest::newRow("three dots") << "..."
                                << "_";
    QTest::newRow("dots with a letter") << "..a"
                                        << "..a";
    QTest::newRow("reserved") << "a/b\\c:d*e?f\"g<h>i|j"
                              << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("control characters") << QStringLiteral("a\nb\x01"
                                                          "c\x7f")
                                        << "a_b_c_";
    QTest::newRow("cyrillic kept") << "АВ 123"
                                   << "АВ 123";
}

void tst_app::safeFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safeFileNamePart(name), expected);
}

// ---- settings dialog ------------------------------------------------------------

void tst_app::settingsDialogDrivers()
{
    DbSettings s(QStringLiteral("options.ini"));
    s.setType(QStringLiteral("QMYSQL"));
    s.setAddr(QStringLiteral("db.example"));
    s.setDbname(QStringLiteral("tacho"));
    s.setUsername(QStringLiteral("user"));
    s.setPassword(QStringLiteral("secret"));
    s.setPort(QStringLiteral("3307"));
    s.save();

    config_dialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка базы данных"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("dbport_lineEdit"))->text(), QStringLiteral("3307"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("dbtype_comboBox"));
    QStringList expected;
    const QStringList available = QSqlDatabase::drivers();
    for (const auto &[driver, shown] :
         {std::pair{"QODBC", "ODBC"}, {"QSQLITE", "SQLite"}, {"QMYSQL", "MySQL"}, {"QPSQL", "PostgreSQL"}})
        if (available.contains(QLatin1String(driver)))
            expected << QString::fromLatin1(shown);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    QCOMPARE(offered, expected);
    QCOMPARE(combo->currentText(), QStringLiteral("MySQL"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("dbaddress_lineEdit"))->text(), QStringLiteral("db.example"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->text(), QStringLiteral("tacho"));
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("dbpassword_lineEdit"));
    QCOMPARE(password->text(), QStringLiteral("secret"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void tst_app::settingsDialogLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("type label") << "label" << QRect(37, 10, 181, 21) << "Тип базы данных:";
    QTest::newRow("type") << "dbtype_comboBox" << QRect(257, 10, 311, 21) << QString();
    QTest::newRow("address label") << "label_2" << QRect(37, 40, 181, 21) << "Адрес базы данных:";
    QTest::newRow("address") << "dbaddress_lineEdit" << QRect(257, 40, 311, 21) << QString();
    QTest::newRow("port label") << "label_8" << QRect(37, 70, 181, 21) << "Порт:";
    QTest::newRow("port") << "dbport_lineEdit" << QRect(257, 70, 311, 21) << QString();
    QTest::newRow("name label") << "label_3" << QRect(37, 100, 181, 21) << "Имя базы данных:";
    QTest::newRow("name") << "dbname_lineEdit" << QRect(257, 100, 311, 21) << QString();
    QTest::newRow("user label") << "label_4" << QRect(37, 130, 181, 21) << "Имя пользователя БД:";
    QTest::newRow("user") << "dbusername_lineEdit" << QRect(257, 130, 311, 21) << QString();
    QTest::newRow("password label") << "label_5" << QRect(37, 160, 181, 21) << "Пароль БД:";
    QTest::newRow("password") << "dbpassword_lineEdit" << QRect(257, 160, 311, 21) << QString();
    QTest::newRow("options label") << "label_6" << QRect(37, 190, 201, 21) << "Дополнительные опции БД:";
    QTest::newRow("options") << "dboptions_lineEdit" << QRect(257, 190, 311, 21) << QString();
    QTest::newRow("test") << "pushButton_2" << QRect(40, 240, 211, 27) << "Проверить подключение";
    QTest::newRow("ok") << "pushButton" << QRect(280, 240, 91, 27) << "OK";
    QTest::newRow("reset") << "pushButton_4" << QRect(380, 240, 91, 27) << "Сброс";
    QTest::newRow("cancel") << "pushButton_3" << QRect(480, 240, 91, 27) << "Отмена";
}

void tst_app::settingsDialogLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    config_dialog dialog;
    QCOMPARE(dialog.size(), QSize(589, 292));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка базы данных"));
    auto *w = dialog.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), geometry);
    if (!text.isEmpty())
        QCOMPARE(w->property("text").toString(), text);
    // The title is not said again inside the dialog.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        QVERIFY2(label->text() != dialog.windowTitle(), qPrintable(label->objectName()));
}

void tst_app::settingsDialogEnabling_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("SQLite") << "SQLite" << false;
    QTest::newRow("MySQL") << "MySQL" << true;
    QTest::newRow("ODBC") << "ODBC" << true;
    QTest::newRow("PostgreSQL") << "PostgreSQL" << true;
}

void tst_app::settingsDialogEnabling()
{
    QFETCH(QString, shown);
    QFETCH(bool, enabled);
    config_dialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("dbtype_comboBox"));
    if (combo->findText(shown) < 0)
        QSKIP("driver not installed");
    // Start from the opposite state so that the change is seen.
    combo->setCurrentIndex(combo->findText(enabled ? QStringLiteral("SQLite") : QStringLiteral("MySQL")));
    combo->setCurrentIndex(combo->findText(shown));
    for (const char *name :
         {"dbaddress_lineEdit", "dbport_lineEdit", "dbusername_lineEdit", "dbpassword_lineEdit", "dboptions_lineEdit"})
        QCOMPARE(dialog.findChild<QLineEdit *>(QString::fromLatin1(name))->isEnabled(), enabled);
    QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->isEnabled());
}

void tst_app::settingsDialogReset()
{
    config_dialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("dbtype_comboBox"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("MySQL")));
    dialog.findChild<QLineEdit *>(QStringLiteral("dbaddress_lineEdit"))->setText(QStringLiteral("srv1"));
    dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->setText(QStringLiteral("tacho"));
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    QCOMPARE(combo->currentText(), QStringLiteral("SQLite"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->text(), QStringLiteral("tacho.db"));
    auto *addr = dialog.findChild<QLineEdit *>(QStringLiteral("dbaddress_lineEdit"));
    QCOMPARE(addr->text(), QStringLiteral("srv1"));
    QVERIFY(!addr->isEnabled());
}

void tst_app::settingsDialogFailedOkSaves()
{
    config_dialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("dbtype_comboBox"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("SQLite")));
    const QString bad = m_dir->filePath(QStringLiteral("no/such/folder/x.db"));
    dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->setText(bad);
    dialog.findChild<QLineEdit *>(QStringLiteral("dbusername_lineEdit"))->setText(QStringLiteral("Пользователь"));
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(m_dialogs.boxes[0].title, QStringLiteral("Проверка подключения"));
    QVERIFY(!m_dialogs.boxes[0].text.isEmpty());
    QVERIFY(!DbSettings::instance()->isConnected());

    DbSettings reread(QStringLiteral("options.ini"));
    reread.load();
    QCOMPARE(reread.type(), QStringLiteral("QSQLITE"));
    QCOMPARE(reread.dbname(), bad);
    // A greyed-out field of a server engine is not kept for SQLite.
    QCOMPARE(reread.username(), QString());
}

void tst_app::settingsDialogResetWritesOnlySqlite()
{
    {
        DbSettings s(QStringLiteral("options.ini"));
        s.setType(QStringLiteral("QMYSQL"));
        s.setAddr(QStringLiteral("db.example"));
        s.setPort(QStringLiteral("3307"));
        s.setDbname(QStringLiteral("tacho"));
        s.setUsername(QStringLiteral("dispatch"));
        s.setPassword(QStringLiteral("Very-Secret-7319"));
        s.setOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
        s.save();
    }
    DbSettings::instance()->load();
    config_dialog dialog;
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QFile file(QStringLiteral("options.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written, QByteArray("type=" + QByteArray("QSQLITE").toBase64() +
                                 "\ndbname=" + QByteArray("tacho.db").toBase64() + "\noptions=\n"));
}

void tst_app::settingsDialogConnectionErrorInRussian()
{
    config_dialog dialog;
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("dbtype_comboBox"));
    if (combo->findText(QStringLiteral("MySQL")) < 0)
        QSKIP("driver not installed");
    combo->setCurrentIndex(combo->findText(QStringLiteral("MySQL")));
    // Nothing listens on port 9 of the loopback address.
    dialog.findChild<QLineEdit *>(QStringLiteral("dbaddress_lineEdit"))->setText(QStringLiteral("127.0.0.1"));
    dialog.findChild<QLineEdit *>(QStringLiteral("dbport_lineEdit"))->setText(QStringLiteral("9"));
    dialog.findChild<QLineEdit *>(QStringLiteral("dbname_lineEdit"))->setText(QStringLiteral("tacho"));
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    QCOMPARE(m_dialogs.boxes.size(), 1);
    const QString text = m_dialogs.boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Сервер базы данных 127.0.0.1:9 не отвечает. Проверьте адрес и порт и "
                                            "запущен ли сервер.")),
             qPrintable(text));
    // The driver's own words below.
    QVERIFY2(text.contains(QStringLiteral("\n\nСообщение драйвера: ")) && text.contains(QStringLiteral("127.0.0.1")),
             qPrintable(text));
}

void tst_app::settingsDialogTestClosesConnection()
{
    config_dialog dialog;
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_4"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    QCOMPARE(m_dialogs.boxTexts(), QStringLiteral("Проверка подключения|Подключение прошло успешно"));
    QVERIFY(!DbSettings::instance()->isConnected());
    // A test saves nothing; only an accepted dialog does.
    QVERIFY(!QFile::exists(QStringLiteral("options.ini")));

    // OK connects again, saves and accepts.
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(DbSettings::instance()->isConnected());
    QVERIFY(QFile::exists(QStringLiteral("options.ini")));
}

// ---- file import --------------------------------------------------------------

void tst_app::chooseFiles()
{
    QVERIFY(ready());
    m_dialogs.openFiles = {QStringLiteral("/a/one.ddd"), QStringLiteral("/b/two.ddd")};
    widget<QPushButton>("pushButton_8")->click();
    QCOMPARE(widget<QLineEdit>("filename_lineEdit")->text(), QStringLiteral("/a/one.ddd;/b/two.ddd"));
    QCOMPARE(m_dialogs.fileDialogs.value(0),
             (QStringList{"Выберите DDD-файлы", QDir::homePath(),
                          "Файлы выгрузки (*.ddd *.DDD *.tgd *.TGD *.esm *.ESM *.c1b *.C1B *.v1b *.V1B *.m1b *.M1B);;"
                          "Все файлы (*)"}));
    m_dialogs.openFiles.clear();
    widget<QPushButton>("pushButton_8")->click();
    QCOMPARE(widget<QLineEdit>("filename_lineEdit")->text(), QString());
}

// The file dialogs open where the user last imported from (files or a folder)
// and where he last saved to, also after a restart; a remembered folder that
// is gone gives the home folder again.
void tst_app::dialogsRememberFolders()
{
    QVERIFY(ready());
    const QString in = m_dir->filePath(QStringLiteral("from card reader"));
    const QString out = m_dir->filePath(QStringLiteral("отчёты"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/week 2")));
    QVERIFY(QDir().mkpath(out));
    m_dialogs.openFiles = {in + QStringLiteral("/one.ddd")};
    widget<QPushButton>("pushButton_8")->click();
    m_dialogs.directory = in + QStringLiteral("/week 2"); // an empty folder: nothing imported
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(m_dialogs.fileDialogs.last().value(1), in);
    const int driver = addHuman(QStringLiteral("Иванов Пётр"), QStringLiteral("RUD0000001234501"));
    addFile(1, QStringLiteral("RUD0000001234501"), utc(2026, 6, 1), QByteArray("card bytes"));
    Q_UNUSED(driver);
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Иванов Пётр (RUD0000001234501)")));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 5, 1));
    m_dialogs.directory = out;
    widget<QPushButton>("pushButton_download_ddd")->click();
    QCOMPARE(m_dialogs.fileDialogs.last().value(1), QDir::homePath()); // nothing saved before

    // A new start of the program on the same options.ini.
    m_window.reset();
    DbSettings::destroyInstance();
    m_dialogs.fileDialogs.clear();
    QCOMPARE(startProgram(), -1);
    m_dialogs.openFiles.clear();
    widget<QPushButton>("pushButton_8")->click();
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(m_dialogs.fileDialogs.value(0).value(1), in + QStringLiteral("/week 2"));
    QCOMPARE(m_dialogs.fileDialogs.value(1).value(1), in + QStringLiteral("/week 2"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Иванов Пётр (RUD0000001234501)")));
    m_dialogs.directory.clear(); // cancelled: the folder stays
    widget<QPushButton>("pushButton_download_ddd")->click();
    QCOMPARE(m_dialogs.fileDialogs.last().value(1), out);
    // (The save dialogs of reports, tables and letters: reportViewerPrintsAndSaves,
    // fleetInfringementsAndLetter.)

    // Gone folders: the home folder again.
    QVERIFY(QDir(in).removeRecursively());
    QVERIFY(QDir(out).removeRecursively());
    widget<QPushButton>("pushButton_8")->click();
    QCOMPARE(m_dialogs.fileDialogs.last().value(1), QDir::homePath());
    widget<QPushButton>("pushButton_download_ddd")->click();
    QCOMPARE(m_dialogs.fileDialogs.last().value(1), QDir::homePath());
}

void tst_app::importMessages_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("cleared");

    const QString unreadable = QStringLiteral("Ошибка чтения файла|Не удалось открыть файл");
    // An empty field asks for files (none chosen here) instead of failing to open "".
    QTest::newRow("empty line edit") << "" << QStringList() << 0 << false;
    QTest::newRow("one file") << "{card}" << QStringList() << 1 << true;
    QTest::newRow("card and vehicle unit") << "{card};{vu}" << QStringList() << 2 << true;
    QTest::newRow("trailing separator") << "{card};{vu};" << QStringList{unreadable} << 2 << false;
    QTest::newRow("missing file stops the rest") << "{missing};{card}" << QStringList{unreadable} << 0 << false;
    // The files already stored are named once at the end of the run.
    QTest::newRow("same file twice") << "{card};{card};{vu}"
                                     << QStringList{"Загрузка файлов|Загружено файлов: 2, уже были в базе: 1, с "
                                                    "ошибкой: 0; подписи не подтверждены: 2\n\nУже были в базе "
                                                    "данных и не загружались повторно (1):\ncard.ddd"}
                                     << 2 << true;
    QTest::newRow("one file again") << "{card};{card}"
                                    << QStringList{"Загрузка файлов|Загружено файлов: 1, уже были в базе: 1, с "
                                                   "ошибкой: 0; подписи не подтверждены: 1\n\nУже были в базе "
                                                   "данных и не загружались повторно (1):\ncard.ddd"}
                                    << 1 << true;
    QTest::newRow("not a download stops the rest")
        << "{card};{junk};{vu}" << QStringList{"Ошибка разбора файла|*"} << 1 << false;
}

void tst_app::importMessages()
{
    QFETCH(QString, list);
    QFETCH(QStringList, boxes);
    QFETCH(int, stored);
    QFETCH(bool, cleared);
    QVERIFY(ready());

    const QMap<QString, QByteArray> files{
        {"card", ib::sampleDriverCard(3).image()},
        {"vu", ib::sampleVuDownload(3).image()},
        {"junk", QByteArray("this is not a tachograph download")},
    };
    auto pathOf = [this](const QString &key) { return m_dir->filePath(key + QStringLiteral(".ddd")); };
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(pathOf(it.key()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
    auto expand = [&](QString s) {
        for (const char *key : {"card", "vu", "junk", "missing"})
            s.replace(QStringLiteral("{%1}").arg(QLatin1String(key)), pathOf(QLatin1String(key)));
        return s;
    };

    auto *edit = widget<QLineEdit>("filename_lineEdit");
    edit->setText(expand(list));
    widget<QPushButton>("pushButton_9")->click();

    QCOMPARE(m_dialogs.boxes.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i) {
        const QString want = expand(boxes[i]);
        const QString got = m_dialogs.boxes[i].title + QLatin1Char('|') + m_dialogs.boxes[i].text;
        if (want.endsWith(QLatin1String("|*"))) {
            QCOMPARE(m_dialogs.boxes[i].title, want.chopped(2));
            QVERIFY(!m_dialogs.boxes[i].text.isEmpty());
        } else {
            QCOMPARE(got, want);
        }
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), stored);
    QCOMPARE(edit->text(), cleared ? QString() : expand(list));
    QVERIFY(!m_window->findChild<QProgressDialog *>() || !m_window->findChild<QProgressDialog *>()->isVisible());
}

// Signatures never stop an import: a file whose signature fails is stored and named once per run;
// the status bar counts the files not verified, the browser shows the owner's statuses.
void tst_app::importSignatures()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("keys")));
    QFile root(m_dir->filePath(QStringLiteral("keys/test_root.bin")));
    QVERIFY(root.open(QIODevice::WriteOnly));
    root.write(testpki::Gen1Pki::shared().rootKeyFile);
    root.close();
    QVERIFY(ready());

    const ib::VuDownload download = ib::sampleVuDownload(3);
    QByteArray vu = testpki::signedGen1Vu(download);
    const qsizetype secondDay = download.blocks().at(0).size() + download.blocks().at(1).size();
    vu[secondDay + 30] = char(vu.at(secondDay + 30) ^ 0x01);
    const QMap<QString, QByteArray> files{{"good.ddd", testpki::signedGen1Card(ib::sampleDriverCard(3))},
                                          {"bad.ddd", vu}};
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(m_dir->filePath(it.key()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
    widget<QLineEdit>("filename_lineEdit")
        ->setText(m_dir->filePath(QStringLiteral("good.ddd")) + QLatin1Char(';') +
                  m_dir->filePath(QStringLiteral("bad.ddd")));
    widget<QPushButton>("pushButton_9")->click();

    QCOMPARE(m_dialogs.boxTexts(), QStringLiteral("Проверка подписей|Файл сохранён в базе данных, но его подпись "
                                                  "неверна:\nbad.ddd: Подпись неверна: TREP 02 Activities №2"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Загружено файлов: 2, уже были в базе: 0, с ошибкой: 0; подписи не подтверждены: 1"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE signaturestatus = 2")), 1);

    auto *line = widget<QLabel>("signatures_label");
    QVERIFY(line);
    listKind(2);
    QVERIFY(selectEntry(QStringLiteral("B-AB 1000"))); // a vehicle of the card's records only
    QCOMPARE(line->text(), QString());
    QVERIFY(selectEntry(QStringLiteral("B-AB 1234")));
    QCOMPARE(line->text(), QStringLiteral("1 выгрузка: подпись неверна"));
    QVERIFY(line->toolTip().endsWith(QStringLiteral(": Подпись неверна")));
    listKind(1);
    QVERIFY(selectEntry(listTexts("unitlist").value(0)));
    QCOMPARE(line->text(), QStringLiteral("1 выгрузка: подписи проверены"));
    // No selection, no line.
    typeSearch(QStringLiteral("nobody"));
    QCOMPARE(line->text(), QString());
}

void tst_app::importCancelStopsAfterCurrentFile()
{
    QVERIFY(ready());
    const QString card = m_dir->filePath(QStringLiteral("card.ddd"));
    const QString vu = m_dir->filePath(QStringLiteral("vu.ddd"));
    for (const auto &[path, bytes] :
         {std::pair{card, ib::sampleDriverCard(3).image()}, std::pair{vu, ib::sampleVuDownload(3).image()}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Cancelled while the dialog is up after the first file.
    QString label;
    int maximum = 0;
    QTimer canceller;
    canceller.setInterval(0);
    connect(&canceller, &QTimer::timeout, this, [&] {
        auto *progress = m_window->findChild<QProgressDialog *>();
        if (!progress || !progress->isVisible() || progress->value() < 1)
            return;
        label = progress->labelText();
        maximum = progress->maximum();
        progress->cancel();
        canceller.stop();
    });
    canceller.start();
    auto *edit = widget<QLineEdit>("filename_lineEdit");
    edit->setText(card + QLatin1Char(';') + card + QLatin1Char(';') + vu);
    widget<QPushButton>("pushButton_9")->click();

    QCOMPARE(label, QStringLiteral("Загрузка файлов"));
    QCOMPARE(maximum, 3);
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 2")), 0);
    QVERIFY(!edit->text().isEmpty());
}

// ---- card reader --------------------------------------------------------------

void tst_app::cardReaderImport_data()
{
    QTest::addColumn<int>("mode"); // -1: no card in the reader; gen2CardMode: a version 2 Gen2 card
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("stored");

    QTest::newRow("driver card") << int(cardsim::CardMode::Driver) << false << QString() << 1;
    QTest::newRow("second-generation driver card") << gen2CardMode << false << QString() << 1;
    QTest::newRow("no card") << -1 << false << "Ошибка чтения карты|Невозможно открыть карту" << 0;
    QTest::newRow("workshop card") << int(cardsim::CardMode::Workshop) << false
                                   << "Ошибка чтения карты|Карта не является картой водителя" << 0;
    QTest::newRow("card never used in a vehicle")
        << int(cardsim::CardMode::EmptyDriver) << false
        << "Карта пустая|На карте отсутствуют записи об использовании транспортных средств" << 0;
    QTest::newRow("cancelled") << int(cardsim::CardMode::Driver) << true << QString() << 0;
    QTest::newRow("activity data of 12,492 bytes") << int(cardsim::CardMode::Activity12492) << false << QString() << 1;
    QTest::newRow("no EF Card_Download") << int(cardsim::CardMode::NoCardDownload) << false << QString() << 1;
}

void tst_app::cardReaderImport()
{
    QFETCH(int, mode);
    QFETCH(bool, cancel);
    QFETCH(QString, box);
    QFETCH(int, stored);

    // pcscd must run before Quellard is loaded: the library connects to it
    // when it is loaded.
    static cardsim::PcscdFixture pcscd;
    if (!pcscd.isRunning()) {
        QString error;
        if (!pcscd.start(&error))
            PCSCD_UNAVAILABLE(error);
    }
    std::unique_ptr<cardsim::VpcdLink> link;
    if (mode >= 0) {
        // vpcd takes a moment to listen again after the previous card left.
        for (int attempt = 0; attempt < 3; ++attempt) {
            link = std::make_unique<cardsim::VpcdLink>(
                mode == gen2CardMode
                    ? cardsim::makeGen2Card(imagebuilder::sampleGen2DriverCard(3, true))
                    : std::make_shared<cardsim::TachoCard>(cardsim::makeCard(cardsim::CardMode(mode))));
            if (link->insert(30000))
                break;
            link.reset();
            QTest::qWait(1000);
        }
        QVERIFY2(link, "the emulated card could not be inserted");
    }
    QVERIFY(ready());
    widget<QTabWidget>("mainTabWidget")->setCurrentWidget(widget<QWidget>("tab_import"));
    auto *readers = widget<QComboBox>("cardreaders_comboBox");
    QCOMPARE(readers->count(), 1); // only the first of the two vpcd readers
    QCOMPARE(readers->currentText(), cardsim::PcscdFixture::readerName(0));

    // pcscd needs a moment after a card comes or goes before clients see it.
    const QuellardEntryPoints &api = m_window->cardReaderFunctions();
    const QString reader = readers->currentText();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 10000) {
        TSCReadHandle *handle = nullptr;
        int32_t total = 0;
        const bool opened = api.readStart(reinterpret_cast<const char16_t *>(reader.utf16()), &handle, &total) == 0;
        if (opened)
            api.readStop(handle);
        if (opened == (mode >= 0))
            break;
        QTest::qWait(50);
    }

    QTimer canceller;
    QString label;
    int seenMaximum = 0;
    connect(&canceller, &QTimer::timeout, this, [&] {
        if (auto *p = m_window->findChild<QProgressDialog *>()) {
            if (p->isVisible()) {
                label = p->labelText();
                seenMaximum = p->maximum();
                if (cancel && p->value() > 0)
                    p->cancel();
            }
        }
    });
    canceller.start(0);
    widget<QPushButton>("pushButton_7")->click();
    canceller.stop();

    QCOMPARE(m_dialogs.boxTexts(), box);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), stored);
    if (mode >= 0) {
        QCOMPARE(label, QStringLiteral("Чтение карты"));
        QCOMPARE(seenMaximum, mode == gen2CardMode ? 164 : 68);
    } else {
        QVERIFY(label.isEmpty()); // the card could not be opened: no progress dialog
    }
    if (stored) {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
        // The status line of a file import, and the empty-database hint gone.
        QVERIFY2(m_window->statusBar()->currentMessage().startsWith(QStringLiteral(
                     "Загружено файлов: 1, уже были в базе: 0, с ошибкой: 0; подписи не подтверждены: 1")),
                 qPrintable(m_window->statusBar()->currentMessage()));
        QVERIFY(!widget<QLabel>("label_emptydb")->isVisibleTo(m_window.get()));
        if (mode != gen2CardMode) {
            QSqlQuery q;
            QVERIFY(q.exec(QStringLiteral("SELECT filedata FROM uploadedfiles")) && q.next());
            QCOMPARE(q.value(0).toByteArray(), cardsim::makeCard(cardsim::CardMode(mode)).image());
        }
    }
    if (mode == int(cardsim::CardMode::Driver)) {
        // The reader has been released: a second read can connect again.
        m_dialogs.boxes.clear();
        widget<QPushButton>("pushButton_7")->click();
        QVERIFY(!m_dialogs.boxTexts().contains(QLatin1String("Невозможно открыть карту")));
    }
}

// ---- reports ------------------------------------------------------------------

void tst_app::viewerForm()
{
    QWidget parent;
    reportsimpleview viewer(&parent);
    QCOMPARE(viewer.objectName(), QStringLiteral("reportsimpleview"));
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Отчёт"));
    QCOMPARE(viewer.size(), QSize(1095, 755));
    QCOMPARE(viewer.webView->objectName(), QStringLiteral("webView"));
    QCOMPARE(viewer.webView->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(viewer.webView->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    const QList<QPair<QPushButton *, QString>> buttons{{viewer.printButton, "Печать"},
                                                       {viewer.okButton, "Сохранить"},
                                                       {viewer.pdfButton, "Сохранить PDF"},
                                                       {viewer.cancelButton, "Закрыть"}};
    auto *row = viewer.findChild<QHBoxLayout *>(QStringLiteral("hboxLayout"));
    QVERIFY(row);
    QCOMPARE(row->spacing(), 6);
    QCOMPARE(row->contentsMargins(), QMargins(0, 0, 0, 0));
    QVERIFY(row->itemAt(0)->spacerItem()); // the spacer first, then the buttons
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i].first->text(), buttons[i].second);
        QCOMPARE(row->itemAt(i + 1)->widget(), buttons[i].first);
        QCOMPARE(buttons[i].first->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(buttons[i].first->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    // "Сохранить" accepts, "Закрыть" rejects.
    viewer.okButton->click();
    QCOMPARE(viewer.result(), int(QDialog::Accepted));
    viewer.cancelButton->click();
    QCOMPARE(viewer.result(), int(QDialog::Rejected));
}

void tst_app::emptyReportWarnings_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("activity without data") << 2 << "pushButton_activity"
                                           << "Отсутствуют данные о деятельности за указанный период";
    QTest::newRow("events without data") << 2 << "pushButton_eventsreport"
                                         << "Отсутствуют данные о событиях за указанный период";
    QTest::newRow("speed of a driver") << 1 << "speed"
                                       << "Отсутствуют данные о скоростном режиме за указанный период";
}

void tst_app::emptyReportWarnings()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    const int u = addUnit(QStringLiteral("Truck"));
    addEvent(h, u, utc(2026, 5, 10, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    listKind(kind);
    QVERIFY(selectEntry(kind == 1 ? QStringLiteral("Driver (C1)") : QStringLiteral("Truck")));
    // A period without data (or the speed report, which only vehicles have).
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 1, 1));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2026, 1, 31));
    if (button == QLatin1String("speed"))
        m_window->makeSpeedReportClicked();
    else
        widget<QPushButton>(button.toLatin1().constData())->click();
    QCOMPARE(m_dialogs.boxTexts(), QStringLiteral("Формирование отчёта|") + text);
    QVERIFY(m_dialogs.execClasses.isEmpty());

    // A double click on a day without anything: no window, no message.
    m_dialogs.boxes.clear();
    m_window->dblclickDate(QDate(2026, 1, 5));
    QVERIFY(m_dialogs.boxes.isEmpty());
    QVERIFY(m_dialogs.execClasses.isEmpty());
}

void tst_app::reportViewerPrintsAndSaves()
{
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Иванов <b>Пётр</b>"), QStringLiteral("C1"));
    addEvent(h, -1, utc(2026, 5, 10, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(h, -1, utc(2026, 5, 10, 12), 2, "0 1 0", QStringLiteral("Отдых (1)"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Иванов <b>Пётр</b> (C1)")));
    QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 5, 1));

    const QString pdf = m_dir->filePath(QStringLiteral("printed.pdf"));
    const QString saved = m_dir->filePath(QStringLiteral("saved.html"));
    QString shownText;
    QString title;
    m_dialogs.onExec = [&](QDialog *d) -> int {
        if (auto *print = qobject_cast<QPrintDialog *>(d)) {
            title = print->windowTitle();
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            return QDialog::Accepted;
        }
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (!viewer)
            return QDialog::Rejected;
        if (!viewer->waitForLoaded())
            return QDialog::Rejected;
        QEventLoop loop;
        viewer->webView->page()->toPlainText([&](const QString &t) {
            shownText = t;
            loop.quit();
        });
        loop.exec();
        viewer->printButton->click();
        return QDialog::Accepted; // "Сохранить"
    };
    m_dialogs.saveName = saved;
    { // an older file of that name is replaced
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));
    }
    widget<QPushButton>("pushButton_activity")->click();

    QCOMPARE(m_dialogs.execClasses, (QStringList{"reportsimpleview", "QPrintDialog"}));
    QVERIFY2(shownText.contains(QStringLiteral("Иванов <b>Пётр</b> (C1)")), qPrintable(shownText.left(300)));
    QCOMPARE(title, QStringLiteral("Печать отчёта"));
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(m_dialogs.fileDialogs.last(),
             (QStringList{"Сохранить отчёт", "Деятельность_Иванов _b_Пётр__b_ (C1)_01.05.2026-31.05.2026.html",
                          "HTML (*.html)"}));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.startsWith(reportDocumentHead()));
    QVERIFY(text.endsWith(QStringLiteral("</body></html>")));
    QVERIFY(text.contains(QStringLiteral("Иванов &lt;b&gt;Пётр&lt;/b&gt; (C1)")));

    // The day report of a double click: its own head and file name.
    m_dialogs.execClasses.clear();
    m_dialogs.onExec = [](QDialog *d) { return qobject_cast<reportsimpleview *>(d) ? int(QDialog::Accepted) : 0; };
    m_window->dblclickDate(QDate(2026, 5, 10));
    QCOMPARE(m_dialogs.execClasses, QStringList{"reportsimpleview"});
    // In the folder the report was saved to before.
    QCOMPARE(m_dialogs.fileDialogs.last().value(1),
             m_dir->filePath(QStringLiteral("День_Иванов _b_Пётр__b_ (C1)_10.05.2026.html")));
    QVERIFY(f.seek(0));
    QVERIFY(QString::fromUtf8(f.readAll()).startsWith(dayReportDocumentHead()));
}

void tst_app::reportsOfImportedVehicle_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("version2");
    QTest::newRow("activity") << "pushButton_activity"
                              << "Деятельность" << false;
    QTest::newRow("speed") << "pushButton_speedreport"
                           << "Скоростной режим" << false;
    QTest::newRow("events") << "pushButton_eventsreport"
                            << "События" << false;
    QTest::newRow("activity, version 2 unit") << "pushButton_activity"
                                              << "Деятельность" << true;
    QTest::newRow("speed, version 2 unit") << "pushButton_speedreport"
                                           << "Скоростной режим" << true;
    QTest::newRow("events, version 2 unit") << "pushButton_eventsreport"
                                            << "События" << true;
}

void tst_app::reportsOfImportedVehicle()
{
    QFETCH(QString, button);
    QFETCH(QString, kind);
    QFETCH(bool, version2);
    QVERIFY(ready());
    const QDate month = version2 ? QDate(2025, 3, 1) : QDate(2024, 3, 1);
    const QByteArray image =
        version2 ? ib::realShapedGen2VuDownload(true).image() : ib::sampleVuDownload(3, QDate(2024, 3, 1), 2).image();
    QCOMPARE(importDownloadImage(image).status, ImportResult::Stored);
    listKind(2);
    auto *list = widget<QListWidget>("unitlist");
    QCOMPARE(list->count(), 1);
    list->setCurrentRow(0);
    widget<QDateEdit>("dateEdit_from")->setDate(month);
    widget<QDateEdit>("dateEdit_to")->setDate(month.addDays(30));

    QString shown;
    m_dialogs.onExec = [&](QDialog *d) -> int {
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (!viewer || !viewer->waitForLoaded())
            return QDialog::Rejected;
        QEventLoop loop;
        viewer->webView->page()->toPlainText([&](const QString &t) {
            shown = t;
            loop.quit();
        });
        loop.exec();
        return QDialog::Accepted;
    };
    const QString saved = m_dir->filePath(QStringLiteral("report.html"));
    m_dialogs.saveName = saved;
    widget<QPushButton>(button.toLatin1().constData())->click();

    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(m_dialogs.execClasses, QStringList{"reportsimpleview"});
    QVERIFY(shown.contains(list->item(0)->text()));
    QCOMPARE(m_dialogs.fileDialogs.last().value(1),
             QStringLiteral("%1_%2_%3-%4.html")
                 .arg(kind, safeFileNamePart(list->item(0)->text()), month.toString(QStringLiteral("dd.MM.yyyy")),
                      month.addDays(30).toString(QStringLiteral("dd.MM.yyyy"))));
    // A version 2 unit's own facts: the crew day's border crossing and unloading among its events,
    // its places under the day's chart.
    if (version2 && kind == QLatin1String("Events")) {
        for (const QString &text : {QStringLiteral("Прекращение электропитания"), QStringLiteral("Пересечение границы"),
                                    QStringLiteral("Разгрузка")})
            QVERIFY2(shown.contains(text), qPrintable(text));
    }
    if (version2 && kind == QLatin1String("Activity"))
        QVERIFY2(shown.contains(QStringLiteral("Места:")), qPrintable(shown.left(3000)));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith(reportDocumentHead().toUtf8()));
    QVERIFY(bytes.endsWith("</body></html>"));
}

// "Нарушения режима труда и отдыха": its own button beside the activity
// report, for drivers only; the calendar frames the days that hold an
// infringement.
void tst_app::complianceReportOfImportedCard()
{
    QVERIFY(ready());
    QCOMPARE(importDownloadImage(ib::sampleDriverCard(5).image()).status, ImportResult::Stored);
    auto *button = widget<QPushButton>("pushButton_compliance");
    QCOMPARE(button->toolTip(), QStringLiteral("Нарушения режима труда и отдыха"));
    listKind(2);
    auto *list = widget<QListWidget>("unitlist");
    QVERIFY(list->count() > 0);
    list->setCurrentRow(0);
    QVERIFY(!button->isEnabled());
    auto *rules = widget<QComboBox>("comboBox_rules");
    QVERIFY(!rules->isEnabled());
    listKind(1);
    QCOMPARE(list->count(), 1);
    list->setCurrentRow(0);
    QVERIFY(button->isEnabled());
    // The driver's rules, kept in the database: ЕСТР stays when the driver is
    // selected again, and the report says so.
    QVERIFY(rules->isEnabled());
    QCOMPARE(rules->currentText(), QStringLiteral("Правила: ЕС"));
    rules->setCurrentIndex(1);
    emit rules->activated(1);
    QCOMPARE(storedDriverRules(m_window->selectionId), QStringLiteral("aetr"));
    listKind(2);
    listKind(1);
    list->setCurrentRow(0);
    QCOMPARE(rules->currentText(), QStringLiteral("Правила: ЕСТР"));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2024, 3, 1));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2024, 3, 31));

    QString shown;
    m_dialogs.onExec = [&](QDialog *d) -> int {
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (!viewer || !viewer->waitForLoaded())
            return QDialog::Rejected;
        QEventLoop loop;
        viewer->webView->page()->toPlainText([&](const QString &t) {
            shown = t;
            loop.quit();
        });
        loop.exec();
        return QDialog::Accepted;
    };
    m_dialogs.saveName = m_dir->filePath(QStringLiteral("compliance.html"));
    button->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(m_dialogs.execClasses, QStringList{"reportsimpleview"});
    QVERIFY(shown.startsWith(QStringLiteral("Нарушения режима труда и отдыха: ") + list->item(0)->text()));
    QVERIFY(shown.contains(QStringLiteral("Смены")));
    QVERIFY(shown.contains(QStringLiteral("Правила: ЕСТР")));
    QCOMPARE(m_dialogs.fileDialogs.last().value(1),
             QStringLiteral("Нарушения_%1_01.03.2024-31.03.2024.html").arg(safeFileNamePart(list->item(0)->text())));

    auto *calendar = widget<customcalendar>("calendar");
    calendar->setMonth(QDate(2024, 3, 15));
    calendar->reloadMarks();
    const QSet<QDate> days = infringementDays(m_window->selectionId, calendar->gridStart(), calendar->gridEnd());
    for (int i = 0; i < customcalendar::GridDays; ++i) {
        const QDate d = calendar->gridStart().addDays(i);
        QCOMPARE(bool(calendar->dayMarks(i) & customcalendar::MarkInfringement), days.contains(d));
    }

    // A double click on a marked day: its report names the infringement,
    // in the words of the day's tooltip.
    QVERIFY(!days.isEmpty());
    QDate marked = *days.constBegin();
    for (const QDate &d : days)
        marked = qMin(marked, d);
    const QStringList texts =
        infringementDayTexts(m_window->selectionId, calendar->gridStart(), calendar->gridEnd()).value(marked);
    QVERIFY(!texts.isEmpty());
    const QString tip = calendar->dayToolTip(marked);
    QVERIFY2(tip.contains(QRegularExpression(QStringLiteral("\\nВождение: \\d+:\\d\\d\\n"))), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("Нарушения режима труда и отдыха: %1").arg(texts.size())), qPrintable(tip));
    for (const QString &text : texts)
        QVERIFY2(tip.contains(QStringLiteral("• ") + text), qPrintable(tip));
    shown.clear();
    m_dialogs.execClasses.clear();
    m_dialogs.saveName.clear();
    emit calendar->dblclickDate(marked);
    QCOMPARE(m_dialogs.execClasses, QStringList{"reportsimpleview"});
    QVERIFY2(shown.contains(QStringLiteral("Нарушения режима труда и отдыха в этот день: ")), qPrintable(shown));
    const QString section = shown.mid(shown.indexOf(QStringLiteral("в этот день: ")));
    QVERIFY2(section.contains(marked.toString(QStringLiteral("dd.MM.yyyy"))) && section.contains(texts.first()),
             qPrintable(section.left(400)));
    // A day without one, chosen by keyboard and opened with Enter, says
    // nothing of the kind; its tooltip neither.
    QDate plain = calendar->gridStart();
    while (days.contains(plain) || !(calendar->marksOf(plain) & customcalendar::MarkAnyEvent))
        plain = plain.addDays(1);
    QVERIFY(!calendar->dayToolTip(plain).contains(QStringLiteral("Нарушения")));
    const int index = int(calendar->gridStart().daysTo(marked));
    QTest::mouseClick(calendar, Qt::LeftButton, Qt::NoModifier, calendar->cellRect(index / 7, index % 7).center());
    QCOMPARE(calendar->selected(), marked);
    for (qint64 i = marked.daysTo(plain); i < 0; ++i)
        QTest::keyClick(calendar, Qt::Key_Left);
    for (qint64 i = marked.daysTo(plain); i > 0; --i)
        QTest::keyClick(calendar, Qt::Key_Right);
    QCOMPARE(calendar->selected(), plain);
    shown.clear();
    m_dialogs.execClasses.clear();
    QTest::keyClick(calendar, Qt::Key_Return);
    QCOMPARE(m_dialogs.execClasses, QStringList{"reportsimpleview"});
    QVERIFY(shown.contains(plain.toString(QStringLiteral("dd.MM.yyyy"))));
    QVERIFY(!shown.contains(QStringLiteral("в этот день")));
}

void tst_app::largeReportPrintsToPdf()
{
    // A year of day charts with their tables, well beyond what setContent
    // could carry (2 MB).
    QString body = QStringLiteral("<h1>Отчёт по деятельности: большой</h1>");
    const QDate first(2025, 1, 1);
    for (int i = 0; i < 366; ++i) {
        const QDate day = first.addDays(i);
        QList<ChartRow> rows;
        const qint64 start = utc(day.year(), day.month(), day.day());
        for (int k = 0; k < 24; ++k)
            rows.append({2 + k % 4, start + k * 3600, QByteArray("0 1 0")});
        ActivityTotals totals{};
        body += QStringLiteral("<h2>%1</h2>").arg(day.toString(QStringLiteral("dd.MM.yyyy")));
        body += dayActivityChart(day, rows, -1, totals);
        body += QStringLiteral("<table border=\"1\">");
        for (int k = 0; k < 40; ++k)
            body += QStringLiteral("<tr><td>%1</td><td>Вождение (1) строка для объёма отчёта</td></tr>").arg(k);
        body += QStringLiteral("</table>");
    }
    body += QStringLiteral("<p>КОНЕЦ ОТЧЁТА</p>");
    const QByteArray document = reportDocument(body).toUtf8();
    QVERIFY2(document.size() > 2 * 1024 * 1024, QByteArray::number(document.size()).constData());

    reportsimpleview viewer;
    viewer.show();
    viewer.setDocument(document);
    QVERIFY(viewer.waitForLoaded(60000));
    QString shown;
    {
        QEventLoop loop;
        viewer.webView->page()->toPlainText([&](const QString &t) {
            shown = t;
            loop.quit();
        });
        loop.exec();
    }
    QVERIFY(shown.contains(QStringLiteral("КОНЕЦ ОТЧЁТА"))); // the whole document arrived

    const QString pdf = m_dir->filePath(QStringLiteral("large.pdf"));
    QSignalSpy finished(viewer.webView, &QWebEngineView::pdfPrintingFinished);
    viewer.webView->printToPdf(pdf);
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().at(1).toBool(), true);
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    int pageCount = 0;
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    auto it = page.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
        it.next();
        ++pageCount;
    }
    QVERIFY2(pageCount > 1, QByteArray::number(pageCount).constData());
}

// The widest report table, the duties of «Нарушения», with the longest values
// real data give: every column on the page, each table heading with rows.
// The day chart's legend names each activity at x 765 and its total at x 915
// (16 px Liberation Serif, the report's font): no name may run into its total.
void tst_app::dayChartLegendFits()
{
    ActivityTotals totals;
    const QString svg = dayActivityChart(QDate(2026, 6, 13), {}, -1, totals, -1);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(16);
    const QFontMetricsF metrics(font);
    const QRegularExpression label(QStringLiteral("<text x='765' y='\\d+'>([^<]+)</text>"));
    int labels = 0;
    for (QRegularExpressionMatchIterator it = label.globalMatch(svg); it.hasNext(); ++labels) {
        const QString text = it.next().captured(1);
        QVERIFY2(765 + metrics.horizontalAdvance(text) + 4 <= 915, qPrintable(text));
    }
    QCOMPARE(labels, 6);
    QVERIFY(svg.contains(QStringLiteral("<text x='915' y='120'>(0:00)</text>")));
}

void tst_app::wideTablesFitA4()
{
    using namespace compliance;
    CheckResult r;
    const qint64 t0 = utc(2026, 3, 2);
    for (int d = 0; d < 60; ++d) {
        DutyDay day;
        day.start = t0 + d * 86400;
        day.end = day.start + 23 * 3600 + 59 * 60;
        day.drivingStart = day.start + 60;
        day.drivingEnd = day.end - 60;
        day.driving = day.work = day.availability = day.rest = day.unknown = day.outOfScope = 888 * 3600 + 59 * 60;
        day.restLength = 168 * 3600 + 59 * 60;
        day.restKind = RestKind::WeeklyReduced;
        day.multiManning = true;
        r.days.push_back(day);
    }
    for (int w = 0; w < 9; ++w) {
        FixedWeek week;
        week.start = t0 + w * 7 * 86400;
        week.driving = week.work = week.availability = week.rest = week.unknown = 888 * 3600 + 59 * 60;
        week.extendedDays = 2;
        week.weeklyRest = 168 * 3600 + 59 * 60;
        week.weeklyRestStart = week.start + 5 * 86400;
        week.weeklyRestReduced = true;
        r.weeks.push_back(week);
    }
    for (int i = 0; i < 25; ++i) {
        Infringement inf;
        inf.rule = "weekly_rest_compensation";
        inf.article = "8(6)";
        inf.start = t0 + i * 86400;
        inf.end = inf.start + 86400;
        inf.at = inf.end;
        inf.value = 53999;
        inf.limit = 2700;
        inf.severity = Severity::VSI;
        inf.detail = "extended";
        r.infringements.push_back(inf);
    }
    const QString body =
        complianceReportBody(QStringLiteral("ALFONSO FERNANDEZ DE LA TORRE-VILLANUEVA (E0000012345678901)"),
                             QDate(2026, 3, 2), QDate(2026, 4, 30), r);
    ReportPdfRenderer renderer;
    QString error;
    const QByteArray pdf = renderer.renderPdf(reportDocument(body).toUtf8(), &error);
    QVERIFY2(!pdf.isEmpty(), qPrintable(error));
    const QString path = m_dir->filePath(QStringLiteral("wide.pdf"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    QPdfDocument doc;
    doc.load(path);
    QVERIFY(doc.pageCount() >= 3);
    QString all;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const QPdfSelection text = doc.getAllText(i);
        const QSizeF size = doc.pagePointSize(i);
        // Nothing runs into the right margin or beyond the page.
        QVERIFY2(text.boundingRectangle().right() < size.width() - 20,
                 qPrintable(QStringLiteral("page %1: %2 of %3")
                                .arg(i + 1)
                                .arg(text.boundingRectangle().right())
                                .arg(size.width())));
        const QStringList lines = text.text().split(QRegularExpression(QStringLiteral("\\r?\\n")));
        // A table's heading is followed by its rows on the same page.
        for (const QString &heading : {QStringLiteral("Смены"), QStringLiteral("Недели")}) {
            const int at = lines.indexOf(heading);
            if (at >= 0)
                QVERIFY2(text.text().contains(QStringLiteral("Начало")) ||
                             text.text().contains(QStringLiteral("Неделя")),
                         qPrintable(QStringLiteral("page %1: %2 alone").arg(i + 1).arg(heading)));
        }
        // The running heading is whole.
        if (i > 0)
            QVERIFY2(text.text().simplified().contains(
                         QStringLiteral("ALFONSO FERNANDEZ DE LA TORRE-VILLANUEVA (E0000012345678901) с 02.03.2026 по "
                                        "30.04.2026 (продолжение)")),
                     qPrintable(text.text().left(300)));
        all += text.text().simplified() + QLatin1Char(' ');
    }
    for (const QString &cell :
         {QStringLiteral("Отдых после смены"), QStringLiteral("Вид отдыха"), QStringLiteral("Вне сферы действия"),
          QStringLiteral("Еженедельный отдых"), QStringLiteral("Дней по 10 ч"),
          QStringLiteral("еженедельный сокращённый, экипаж"), QStringLiteral("168:59 с 07.03.2026 00:00, сокращённый"),
          QStringLiteral("30.04.2026 23:58")})
        QVERIFY2(all.contains(cell), qPrintable(cell));
    QCOMPARE(all.count(QStringLiteral("еженедельный сокращённый, экипаж")), 60);
}

void tst_app::viewerRunsNoScriptAndFetchesNothing()
{
    // A hostile text that slipped into a report can neither run script nor
    // reach out of the page.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    const QString body = QStringLiteral("<p id=\"p\">Отчёт</p><script>document.title = 'script ran';</script>"
                                        "<img src=\"%1img.png\"><link rel=\"stylesheet\" href=\"%1style.css\">"
                                        "<iframe src=\"%1frame.html\"></iframe><img src=\"file:///etc/hostname\">")
                             .arg(url);
    reportsimpleview viewer;
    viewer.show();
    viewer.setDocument(reportDocument(body).toUtf8());
    QVERIFY(viewer.waitForLoaded());
    QTest::qWait(500);
    QCOMPARE(viewer.webView->title(), QStringLiteral("Отчёт"));
    QVERIFY(!server.hasPendingConnections());
    QVERIFY(!server.waitForNewConnection(200));
}

// ---- MariaDB through ODBC ----------------------------------------------------------

void tst_app::lostConnectionTexts_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("notLoaded");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("expected");
    const QString head = QStringLiteral("Соединение с сервером базы данных потеряно при загрузке файла «a.ddd».\n"
                                        "Причина: server has gone away\n\n");
    const QString folderAgain = QStringLiteral("Когда сервер снова будет доступен, загрузите папку ещё раз: "
                                               "сохранённые файлы будут пропущены, остальные загружены.");
    QTest::newRow("folder") << 21 << 3 << true
                            << head +
                                   QStringLiteral("Сохранены в базе данных, каждый полностью: 21 файл.\n"
                                                  "Не загружены: 3 файла (этот и следующие).\n\n") +
                                   folderAgain;
    QTest::newRow("first file of a folder") << 0 << 12 << true
                                            << head +
                                                   QStringLiteral("Ни один файл не сохранён.\nНе загружены: 12 "
                                                                  "файлов (этот и следующие).\n\n") +
                                                   folderAgain;
    QTest::newRow("last of chosen files")
        << 2 << 1 << false
        << head + QStringLiteral("Сохранены в базе данных, каждый полностью: 2 файла.\nЭтот файл не загружен.\n\n"
                                 "Когда сервер снова будет доступен, загрузите эти файлы ещё раз: сохранённые будут "
                                 "пропущены, остальные загружены.");
}

void tst_app::lostConnectionTexts()
{
    QFETCH(int, stored);
    QFETCH(int, notLoaded);
    QFETCH(bool, folder);
    QFETCH(QString, expected);
    QCOMPARE(lostConnectionText(QStringLiteral("a.ddd"), QStringLiteral(" server has gone away\n"), stored, notLoaded,
                                folder),
             expected);
}

void tst_app::importFolderServerDies_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("port");
    QTest::newRow("mariadb") << "mariadb" << 33068;
    QTest::newRow("postgres") << "postgres" << 35437;
}

// The server dies while a folder is imported: the run stops at the first file
// that meets the lost connection with one message (what is stored, what is
// not, what to do), and importing the folder again once the server is back
// completes the rest, in the same window.
void tst_app::importFolderServerDies()
{
    QFETCH(QString, engine);
    QFETCH(int, port);
    TestServer server(engine, m_dir->filePath(engine + QStringLiteral("-server")), port);
    START_SERVER(server);
    provideTemplate();
    {
        DbSettings settings(QStringLiteral("options.ini"));
        server.configure(settings);
        settings.save();
    }
    QCOMPARE(startProgram(), -1);

    const QString folder = m_dir->filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(folder));
    QList<QByteArray> images;
    for (int i = 0; i < 3; ++i) {
        ib::VuDownload vu = ib::sampleVuDownload(3);
        vu.overview.vehicleRegistrationIdentification.vehicleRegistrationNumber =
            ib::Text(QStringLiteral("LOST %1").arg(i));
        images.append(vu.image());
        ib::DriverCard card = ib::sampleDriverCard(3);
        card.identification.cardNumber = QByteArray("D00000000000") + QByteArray::number(3000 + i);
        images.append(card.image());
    }
    for (int i = 0; i < images.size(); ++i) {
        QFile f(folder + QStringLiteral("/%1.ddd").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(images.at(i));
    }

    // The server is killed once the progress shows the first file stored.
    bool crashed = false;
    bool crashFailed = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *progress = m_window->findChild<QProgressDialog *>();
        if (crashed || !progress || !progress->isVisible() || progress->value() < 1)
            return;
        crashed = true;
        crashFailed = !server.crash();
    });
    watch.start();
    m_dialogs.directory = folder;
    widget<QPushButton>("pushButton_folder")->click();
    watch.stop();
    QVERIFY(crashed && !crashFailed);

    QCOMPARE(m_dialogs.boxes.size(), 1);
    const FakeDialogs::Box box = m_dialogs.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Загрузка файлов"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Соединение с сервером базы данных потеряно при загрузке файла «") +
                                 QDir::toNativeSeparators(folder + QStringLiteral("/1.ddd")) +
                                 QStringLiteral("».\nПричина: ")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("\n\nСохранены в базе данных, каждый полностью: 1 файл.\n"
                                              "Не загружены: 5 файлов (этот и следующие).\n\n"
                                              "Когда сервер снова будет доступен, загрузите папку ещё раз")),
             qPrintable(box.text));
    QVERIFY2(m_window->statusBar()->currentMessage().endsWith(
                 QStringLiteral("; соединение с сервером потеряно, не загружено: 5")),
             qPrintable(m_window->statusBar()->currentMessage()));

    // The report tab says that the database cannot be reached while the
    // server is down, and lists what was stored once it is back.
    auto *tabs = widget<QTabWidget>("mainTabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    tabs->setCurrentWidget(widget<QWidget>("tab_report"));
    QVERIFY2(m_window->statusBar()->currentMessage().startsWith(QStringLiteral("Нет соединения с базой данных: ")),
             qPrintable(m_window->statusBar()->currentMessage()));
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    QVERIFY2(server.resume(), "the server did not start again");
    tabs->setCurrentWidget(widget<QWidget>("tab_report"));
    listKind(2);
    QCOMPARE(listTexts("unitlist"), QStringList{QStringLiteral("LOST 0")});

    // The same button completes the folder.
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    m_dialogs.boxes.clear();
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Загружено файлов: 5, уже были в базе: 1, с ошибкой: 0; подписи не подтверждены: 5"));
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QVERIFY2(m_dialogs.boxes.first().text.endsWith(QStringLiteral("(1):\n0.ddd")), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), images.size());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT hash) FROM uploadedfiles")), images.size());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units WHERE name LIKE 'LOST %'")), 3);
}

void tst_app::odbcDeleteAndExport()
{
    // The names the delete and the export match stored files by are bound
    // as texts; through QODBC to MariaDB they must arrive without a trailing
    // zero, or nothing is found.
    const QString serverDir = qEnvironmentVariable("DROVANA_MARIADB_DIR");
    const bool ci = qgetenv("CI") == "true";
    QString missing;
    if (serverDir.isEmpty())
        missing = QStringLiteral("no test MariaDB server (run through ctest)");
    else if (QFile::exists(serverDir + QStringLiteral("/unavailable")))
        missing = QStringLiteral("the test MariaDB server did not start");
    else if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        missing = QStringLiteral("the QODBC driver is not available");
    if (!missing.isEmpty()) {
        if (ci)
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    {
        DbSettings s(QStringLiteral("options.ini"));
        s.setType(QStringLiteral("QODBC"));
        s.setDbname(QStringLiteral("DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=%1;DATABASE=%2")
                        .arg(qEnvironmentVariable("DROVANA_MARIADB_PORT"), qEnvironmentVariable("DROVANA_MARIADB_DB")));
        s.setUsername(qEnvironmentVariable("DROVANA_MARIADB_USER"));
        s.setPassword(qEnvironmentVariable("DROVANA_MARIADB_PASSWORD"));
        s.save();
    }
    QCOMPARE(startProgram(), -1);
    QVERIFY(DbSettings::instance()->isConnected());
    QSqlQuery clear;
    for (const char *table : {"events", "uploadedfiles", "humans", "units"})
        QVERIFY(clear.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));

    const int a = addHuman(QStringLiteral("Driver A"), QStringLiteral("A1"));
    QVERIFY(a > 0);
    QVERIFY(addHuman(QStringLiteral("Driver B"), QStringLiteral("B2")) > 0);
    QVERIFY(addUnit(QStringLiteral("V2")) > 0);
    addEvent(a, -1, utc(2026, 3, 1, 1), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    QVERIFY(addFile(1, QStringLiteral("A1"), utc(2026, 3, 2), "card A1") > 0);
    QVERIFY(addFile(1, QStringLiteral("B2"), utc(2026, 3, 2), "card B2") > 0);
    QVERIFY(addFile(2, QStringLiteral("V2"), utc(2026, 3, 2, 10), "vehicle V2") > 0);

    listKind(2);
    QVERIFY(selectEntry(QStringLiteral("V2")));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 3, 1));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2026, 3, 31));
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    m_dialogs.directory = out;
    widget<QPushButton>("pushButton_download_ddd")->click();
    QCOMPARE(m_dialogs.boxTexts(),
             QStringLiteral("Сохранение DDD-файлов|Сохранено файлов: 1 в папку %1").arg(QDir::toNativeSeparators(out)));
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("V2_20260302_1000.ddd")});

    m_dialogs.boxes.clear();
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Driver A (A1)")));
    m_dialogs.answer = QMessageBox::No;
    widget<QPushButton>("pushButton_deleteitem")->click();
    QVERIFY(m_dialogs.boxTexts().startsWith(
        QStringLiteral("Удаление записи водителя|Удалить запись водителя Driver A (A1)?")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM humans")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM events")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles WHERE unittype = 1")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 2);
}

// ---- window items of everyday use -----------------------------------------------

void tst_app::exitTabNoReturnsToPreviousTab()
{
    QVERIFY(ready());
    auto *tabs = widget<QTabWidget>("mainTabWidget");
    for (const char *from : {"tab_import", "tab_summary", "tab_report"}) {
        tabs->setCurrentWidget(widget<QWidget>(from));
        QVERIFY(!m_window->close());
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_exit"));
        widget<QPushButton>("pushButton_no")->click();
        QCOMPARE(tabs->currentWidget()->objectName(), QString::fromLatin1(from));
    }
    QVERIFY(m_dialogs.exits.isEmpty());
    QVERIFY(m_window->isVisible());
}

void tst_app::messageBoxesArePlainText()
{
    // The program's own seam (not the tests' fake): markup from a download
    // stays literal text.
    Qt::TextFormat format = Qt::RichText;
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        format = box->textFormat();
        text = box->text();
        box->accept();
    });
    UserDialogs plain;
    const QString shown = QStringLiteral("Файл «<u>AB</u> <b>x</b>.ddd» уже был загружен в базу данных");
    plain.message(QMessageBox::Warning, nullptr, QStringLiteral("Загрузка файла"), shown, QMessageBox::Ok,
                  QMessageBox::Ok);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, shown);
}

void tst_app::emptyDatabasePointsToImport()
{
    QVERIFY(ready());
    auto *hint = widget<QLabel>("label_emptydb");
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("«Импорт»")));
    QVERIFY(m_window->statusBar()->currentMessage().contains(QStringLiteral("«Импорт»")));
    emit hint->linkActivated(QStringLiteral("import"));
    QCOMPARE(widget<QTabWidget>("mainTabWidget")->currentWidget()->objectName(), QStringLiteral("tab_import"));

    // Once something is stored the hint goes.
    const QString path = m_dir->filePath(QStringLiteral("card.ddd"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ib::sampleDriverCard(2).image());
    f.close();
    widget<QLineEdit>("filename_lineEdit")->setText(path);
    widget<QPushButton>("pushButton_9")->click();
    QVERIFY(!hint->isVisibleTo(m_window.get()));

    // A database with data shows no hint at start.
    m_window.reset();
    DbSettings::destroyInstance();
    QCOMPARE(startProgram(), -1);
    QVERIFY(!widget<QLabel>("label_emptydb")->isVisibleTo(m_window.get()));
}

void tst_app::importFolderAndDrop()
{
    QVERIFY(ready());
    const QString folder = m_dir->filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("card.ddd"), ib::sampleDriverCard(3).image()},
        {QStringLiteral("M_20240301.DDD"), ib::sampleVuDownload(3).image()},
        {QStringLiteral("C_other.TGD"), ib::sampleDriverCard(2).image()},
        {QStringLiteral("zz_broken.esm"), QByteArray("not a download")},
        {QStringLiteral("notes.txt"), QByteArray("left alone")},
        {QStringLiteral("inner/nested.ddd"), ib::sampleDriverCard(5).image()},
    };
    for (const auto &[name, bytes] : files) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // "Папка..." imports the download files directly in the folder, in any
    // case of extension; a file that does not decode stops the run.
    m_dialogs.directory = folder;
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(m_dialogs.fileDialogs.value(0).value(0), QStringLiteral("Выберите папку с файлами выгрузки"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 3);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Загружено файлов: 3, уже были в базе: 0, с ошибкой: 1; подписи не подтверждены: 3"));
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes.first().title, QStringLiteral("Ошибка разбора файла"));
    QVERIFY(!m_window->findChild<QProgressDialog *>() || !m_window->findChild<QProgressDialog *>()->isVisible());

    // Dropping the folder and a file from elsewhere: the same run.
    QFile::remove(folder + QStringLiteral("/zz_broken.esm"));
    m_dialogs.boxes.clear();
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + QStringLiteral("/inner/nested.ddd"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QVERIFY(drop.isAccepted());
    delete mime;
    QCOMPARE(widget<QTabWidget>("mainTabWidget")->currentWidget()->objectName(), QStringLiteral("tab_import"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 4);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Загружено файлов: 1, уже были в базе: 3, с ошибкой: 0; подписи не подтверждены: 1"));
    // One closing summary names the files already stored, none of them on a box of its own.
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes.first().title, QStringLiteral("Загрузка файлов"));
    QVERIFY2(m_dialogs.boxes.first().text.endsWith(QStringLiteral(
                 "Уже были в базе данных и не загружались повторно (3):\nC_other.TGD\ncard.ddd\nM_20240301.DDD")),
             qPrintable(m_dialogs.boxes.first().text));
    QVERIFY(m_window->statusBar()->currentMessage().contains(QStringLiteral("уже были в базе: 3")));

    // Text that is not a local file is not taken.
    auto *web = new QMimeData;
    web->setUrls({QUrl(QStringLiteral("https://example.org/a.ddd"))});
    QDragEnterEvent enterWeb(QPoint(10, 10), Qt::CopyAction, web, Qt::LeftButton, Qt::NoModifier);
    enterWeb.ignore();
    QApplication::sendEvent(m_window.get(), &enterWeb);
    QVERIFY(!enterWeb.isAccepted());
    delete web;

    // A folder without download files says so.
    m_dialogs.boxes.clear();
    m_dialogs.directory = folder + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(m_dialogs.directory));
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(m_dialogs.boxTexts(),
             QStringLiteral("Загрузка файлов|Файлы выгрузки не найдены (.ddd, .tgd, .esm, .c1b, .v1b, .m1b)."));

    // A name in Windows-1251 ("Иванов.ddd", no UTF-8) is imported; a link to a file that is
    // gone is named with the reason.
    m_dialogs.boxes.clear();
    m_dialogs.directory = folder + QStringLiteral("/named");
    QVERIFY(QDir().mkpath(m_dialogs.directory));
    const QByteArray rawName = QFile::encodeName(m_dialogs.directory) + "/\xc8\xe2\xe0\xed\xee\xe2.ddd";
    {
        const QByteArray image = ib::sampleDriverCard(4).image();
        FILE *f = std::fopen(rawName.constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(image.constData(), 1, size_t(image.size()), f), size_t(image.size()));
        std::fclose(f);
    }
    QVERIFY(
        QFile::link(m_dialogs.directory + QStringLiteral("/gone.ddd"), m_dialogs.directory + QStringLiteral("/a.ddd")));
    widget<QPushButton>("pushButton_folder")->click();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM uploadedfiles")), 5);
    QCOMPARE(m_dialogs.boxes.value(0).title, QStringLiteral("Загрузка файлов"));
    QCOMPARE(m_dialogs.boxes.value(0).text,
             QStringLiteral("Не загружены (не удалось прочитать):\n") + m_dialogs.directory +
                 QStringLiteral("/a.ddd: пропущен: символическая ссылка на несуществующий файл"));
}

void tst_app::reportTabKeepsMonthAndPeriod()
{
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    addEvent(h, -1, utc(2026, 3, 10, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(h, -1, utc(2026, 6, 2, 8), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Driver (C1)")));
    auto *cal = widget<customcalendar>("calendar");
    QCOMPARE(cal->monthStart(), QDate(2026, 6, 1));
    cal->goprevdate(); // to the March data
    QCOMPARE(cal->monthStart(), QDate(2026, 3, 1));
    QCOMPARE(m_window->selectedDay, QDate(2026, 3, 10));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 3, 5));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2026, 3, 12));

    auto *tabs = widget<QTabWidget>("mainTabWidget");
    for (const char *away : {"tab_import", "tab_summary", "tab_about"}) {
        tabs->setCurrentWidget(widget<QWidget>(away));
        tabs->setCurrentWidget(widget<QWidget>("tab_report"));
        QCOMPARE(cal->monthStart(), QDate(2026, 3, 1));
        QCOMPARE(cal->selected(), QDate(2026, 3, 10));
        QCOMPARE(m_window->selectedDay, QDate(2026, 3, 10));
        QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 3, 5));
        QCOMPARE(widget<QDateEdit>("dateEdit_to")->date(), QDate(2026, 3, 12));
        QCOMPARE(widget<QListWidget>("unitlist")->currentItem()->text(), QStringLiteral("Driver (C1)"));
        QCOMPARE(listTexts("eventlist"), QStringList{"08:00:00: Вождение (водитель)"});
    }

    // A driver added meanwhile is listed, and new data of the same driver
    // is marked, while the view stays.
    addHuman(QStringLiteral("Another"), QStringLiteral("C2"));
    addEvent(h, -1, utc(2026, 3, 20, 8), 2, "0 1 0", QStringLiteral("Отдых (1)"));
    tabs->setCurrentWidget(widget<QWidget>("tab_import"));
    tabs->setCurrentWidget(widget<QWidget>("tab_report"));
    QCOMPARE(listTexts("unitlist"), (QStringList{"Another (C2)", "Driver (C1)"}));
    QCOMPARE(cal->monthStart(), QDate(2026, 3, 1));
    QVERIFY(cal->marksOf(QDate(2026, 3, 20)) & customcalendar::MarkRest);
    QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 3, 5));
}

void tst_app::driverListCollatedAndMarked()
{
    QVERIFY(ready());
    // Stored in an order the database's binary collation would keep.
    const QStringList names{"Ёлкин", "Абрамов", "Жуков", "Яковлев", "борисов", "Ершов", "Müller", "Adams"};
    for (int i = 0; i < names.size(); ++i)
        addHuman(names[i], QStringLiteral("C%1").arg(i));
    for (int i = 0; i < 6; ++i)
        addHuman(QStringLiteral("Экстра %1").arg(i), QStringLiteral("X%1").arg(i));
    addFile(1, QStringLiteral("C1"), utc(2026, 6, 1), "Абрамов's card");
    listKind(1);
    const QStringList shown = listTexts("unitlist");
    QCOMPARE(shown.mid(0, 7), (QStringList{"Абрамов (C1)", "борисов (C4)", "Ёлкин (C0)", "Ершов (C5)", "Жуков (C2)",
                                           "Экстра 0 (X0)", "Экстра 1 (X1)"}));
    QCOMPARE(shown.mid(11), (QStringList{"Яковлев (C3)", "Adams (C7)", "Müller (C6)"}));

    // Drivers whose card was never downloaded are marked.
    auto *list = widget<QListWidget>("unitlist");
    for (int i = 0; i < list->count(); ++i) {
        const bool card = list->item(i)->text() == QStringLiteral("Абрамов (C1)");
        QCOMPARE(list->item(i)->font().italic(), !card);
        QCOMPARE(list->item(i)->toolTip().isEmpty(), card);
    }
    // So are vehicles whose unit was never downloaded: the few with downloads of their own stand out.
    addUnit(QStringLiteral("А001АА77"));
    addUnit(QStringLiteral("В002ВВ77"));
    addFile(2, QStringLiteral("В002ВВ77"), utc(2026, 6, 1), "its own unit");
    listKind(2);
    QCOMPARE(listTexts("unitlist"), (QStringList{"А001АА77", "В002ВВ77"}));
    QVERIFY(list->item(0)->font().italic());
    QCOMPARE(list->item(0)->toolTip(),
             QStringLiteral("Известен только по выгрузкам карт водителей: бортовое устройство не выгружалось"));
    QVERIFY(!list->item(1)->font().italic());
    QVERIFY(list->item(1)->toolTip().isEmpty());
    // The filter box says what it is for.
    QCOMPARE(widget<QLabel>("label_search")->text(), QStringLiteral("Поиск:"));
    QCOMPARE(widget<QLabel>("label_search")->buddy(), widget<QLineEdit>("searchstring"));
    QCOMPARE(widget<QLineEdit>("searchstring")->placeholderText(), QStringLiteral("имя, номер карты или госномер"));
    listKind(1);

    // At the default window size at least ten entries are fully visible.
    QCOMPARE(m_window->size(), QSize(965, 604));
    widget<QTabWidget>("mainTabWidget")->setCurrentWidget(widget<QWidget>("tab_report"));
    QTRY_VERIFY(list->isVisible());
    QVERIFY2(list->visualItemRect(list->item(9)).bottom() < list->viewport()->height(),
             qPrintable(QString::number(list->viewport()->height())));
}

void tst_app::importDemoFleet()
{
    for (const demofleet::Download &d : demofleet::downloads(QDate(2026, 6, 15)))
        QCOMPARE(importDownloadImage(d.image).status, ImportResult::Stored);
}

// The report tab in the window's own size, with a message in the status bar:
// every part of it whole, the list's last row and scroll arrow included.
// With nothing selected the buttons would do nothing: they are off until an
// entry is current, and off again when the search finds nobody.
void tst_app::actionButtonsNeedASelection()
{
    QVERIFY(ready());
    addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    addUnit(QStringLiteral("Truck"));
    const QStringList all{"pushButton_deleteitem",   "pushButton_activity",    "pushButton_compliance",
                          "pushButton_eventsreport", "pushButton_speedreport", "pushButton_download_ddd"};
    auto enabled = [&] {
        QStringList on;
        for (const QString &name : all) {
            if (widget<QPushButton>(name.toLatin1().constData())->isEnabled())
                on << name;
        }
        return on;
    };
    for (const int kind : {1, 2, 1}) {
        listKind(kind);
        QCOMPARE(enabled(), QStringList());
        QVERIFY(selectEntry(kind == 1 ? QStringLiteral("Driver (C1)") : QStringLiteral("Truck")));
        QCOMPARE(enabled(),
                 kind == 1 ? (QStringList{"pushButton_deleteitem", "pushButton_activity", "pushButton_compliance",
                                          "pushButton_eventsreport", "pushButton_download_ddd"})
                           : (QStringList{"pushButton_deleteitem", "pushButton_activity", "pushButton_eventsreport",
                                          "pushButton_speedreport", "pushButton_download_ddd"}));
    }
    typeSearch(QStringLiteral("nobody"));
    QCOMPARE(enabled(), QStringList());
}

void tst_app::periodPresets_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    const QDate jan10(2026, 1, 10);
    const QDate mar31(2024, 3, 31);
    QTest::newRow("this month") << mar31 << int(PeriodPreset::ThisMonth) << QDate(2024, 3, 1) << mar31;
    QTest::newRow("last month across the year")
        << jan10 << int(PeriodPreset::LastMonth) << QDate(2025, 12, 1) << QDate(2025, 12, 31);
    QTest::newRow("last month, leap February")
        << mar31 << int(PeriodPreset::LastMonth) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("last 28 days") << jan10 << int(PeriodPreset::Last28Days) << QDate(2025, 12, 14) << jan10;
    QTest::newRow("last 13 weeks") << mar31 << int(PeriodPreset::Last13Weeks) << QDate(2024, 1, 1) << mar31;
    QTest::newRow("this year") << jan10 << int(PeriodPreset::ThisYear) << QDate(2026, 1, 1) << jan10;
}

void tst_app::periodPresets()
{
    QFETCH(QDate, today);
    QFETCH(int, preset);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QDate f;
    QDate t;
    QVERIFY(presetPeriod(PeriodPreset(preset), today, &f, &t));
    QCOMPARE(f, from);
    QCOMPARE(t, to);
    QVERIFY(!presetPeriod(PeriodPreset::Custom, today, &f, &t));
    if (preset != int(PeriodPreset::Last28Days))
        return;

    // In the window: the combo box beside the dates sets them (as of the
    // program's today, 15.06.2026); a date typed afterwards makes it the
    // user's own period again.
    QVERIFY(ready());
    auto *combo = widget<QComboBox>("comboBox_period");
    QCOMPARE(combo->count(), 6);
    QCOMPARE(combo->itemText(3), QStringLiteral("последние 28 дней"));
    combo->setCurrentIndex(preset);
    emit combo->activated(preset);
    QCOMPARE(widget<QDateEdit>("dateEdit_from")->date(), QDate(2026, 5, 19));
    QCOMPARE(widget<QDateEdit>("dateEdit_to")->date(), QDate(2026, 6, 15));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 5, 1));
    QCOMPARE(combo->currentIndex(), int(PeriodPreset::Custom));
}

void tst_app::reportTabFitsWithStatusMessage()
{
    QVERIFY(ready());
    for (int i = 0; i < 30; ++i)
        addUnit(QStringLiteral("А%1ВС77").arg(i, 3, 10, QLatin1Char('0')));
    listKind(2);
    m_window->statusBar()->showMessage(QStringLiteral("Загружено файлов: 22, уже были в базе: 0, с ошибкой: 0"));
    m_window->resize(965, 604);
    QTRY_VERIFY(widget<QListWidget>("unitlist")->isVisible());
    QTest::qWait(300);
    auto *tab = widget<QWidget>("tab_report");
    QList<QRect> boxes;
    for (const char *name : {"groupBox_5", "calendarBox", "groupBox_7", "groupBox_9"}) {
        auto *w = widget<QWidget>(name);
        const QRect r(w->mapTo(tab, QPoint(0, 0)), w->size());
        QVERIFY2(tab->rect().contains(r), name);
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), name);
        for (const QRect &other : std::as_const(boxes))
            QVERIFY2(!other.intersects(r), name);
        boxes << r;
    }
    auto *list = widget<QListWidget>("unitlist");
    QVERIFY(list->height() >= list->minimumSizeHint().height());
    QVERIFY(list->verticalScrollBar()->isVisible());
    const QRect box = widget<QWidget>("groupBox_5")->contentsRect();
    QVERIFY(QRect(list->mapTo(widget<QWidget>("groupBox_5"), QPoint(0, 0)), list->size()).bottom() <= box.bottom());
}

void tst_app::summaryTab()
{
    QVERIFY(ready());
    importDemoFleet();
    addHuman(QStringLiteral("Только БУ"), QStringLiteral("RUD0000009999909"));
    addUnit(QStringLiteral("О001ОО01"));
    auto *tabs = widget<QTabWidget>("mainTabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_summary"));
    auto *drivers = widget<QTableWidget>("summary_drivers");
    auto *vehicles = widget<QTableWidget>("summary_vehicles");
    auto *pages = widget<QTabWidget>("summary_tabs");
    auto *showAll = widget<QCheckBox>("summary_showAll");
    // By default only the cards and units that have downloads of their own:
    // those known from other downloads only are counted, not listed.
    QVERIFY(!showAll->isChecked());
    QCOMPARE(drivers->rowCount(), 3);
    QCOMPARE(vehicles->rowCount(), 3);
    QCOMPARE(showAll->text(), QStringLiteral("Показать также водителей без выгрузки карты и автомобили без "
                                             "выгрузки БУ (скрыто водителей: 1, автомобилей: 1)"));
    QCOMPARE(pages->tabText(0), QStringLiteral("Водители: выгрузка карты (просрочено: 1)"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Автомобили: выгрузка БУ (просрочено: 1)"));
    showAll->setChecked(true);
    QCOMPARE(drivers->rowCount(), 4);
    QCOMPARE(vehicles->rowCount(), 4);
    QCOMPARE(pages->tabText(0), QStringLiteral("Водители: выгрузка карты (просрочено: 2)"));
    QCOMPARE(vehicles->item(0, 0)->text(), QStringLiteral("О001ОО01"));
    QCOMPARE(vehicles->item(0, 1)->text(), QStringLiteral("нет"));
    {
        // The rest of the test on the demo fleet's own three vehicles.
        QSqlQuery del;
        QVERIFY(del.prepare(QStringLiteral("DELETE FROM units WHERE name = :name")));
        del.bindValue(QStringLiteral(":name"), boundText(QStringLiteral("О001ОО01")));
        QVERIFY(del.exec());
    }
    showAll->setChecked(false);
    showAll->setChecked(true);
    QCOMPARE(vehicles->rowCount(), 3);
    QCOMPARE(drivers->columnCount(), int(dueHeadings(DueRow::Driver, true).size()));
    QCOMPARE(drivers->horizontalHeaderItem(drivers->columnCount() - 2)->text(), QStringLiteral("Нарушений\nза 28 дн."));
    QCOMPARE(drivers->horizontalHeaderItem(drivers->columnCount() - 1)->text(),
             QStringLiteral("Рабочее\nвремя,\n2002/15/ЕС"));
    QCOMPARE(vehicles->columnCount(), int(dueHeadings(DueRow::Vehicle, false).size()));
    QCOMPARE(drivers->horizontalHeaderItem(2)->text(), QStringLiteral("Выгрузка\nкарты"));
    QVERIFY(drivers->isSortingEnabled());
    // Each table fills the tab: a page of its own, most of the window's height.
    QTRY_VERIFY(drivers->isVisible());
    QVERIFY2(drivers->height() > m_window->height() / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(drivers->height()).arg(m_window->height())));
    // In the window's own size the room left over goes to the names, not to
    // the last column (a long name was cut while that column stood half empty);
    // the default view has room for the whole names.
    showAll->setChecked(false);
    for (QTableWidget *t : {drivers, vehicles}) {
        pages->setCurrentWidget(t);
        QTRY_VERIFY(t->isVisible());
        for (int r = 0; r < t->rowCount(); ++r)
            QTRY_VERIFY2(t->columnWidth(0) > t->fontMetrics().horizontalAdvance(t->item(r, 0)->text()),
                         qPrintable(t->item(r, 0)->text()));
        const int last = t->columnCount() - 1;
        int widest = 0;
        for (const QString &line : t->horizontalHeaderItem(last)->text().split(QLatin1Char('\n')))
            widest = qMax(widest, t->fontMetrics().horizontalAdvance(line));
        for (int r = 0; r < t->rowCount(); ++r)
            widest = qMax(widest, t->fontMetrics().horizontalAdvance(t->item(r, last)->text()));
        QVERIFY2(t->columnWidth(last) <= widest + 40,
                 qPrintable(QStringLiteral("%1 > %2 + 40").arg(t->columnWidth(last)).arg(widest)));
        auto all = [t] {
            int sum = 0;
            for (int c = 0; c < t->columnCount(); ++c)
                sum += t->columnWidth(c);
            return sum;
        };
        // Full width; wider only where the names would not fit otherwise.
        QTRY_VERIFY2(all() >= t->viewport()->width(),
                     qPrintable(QStringLiteral("%1 %2").arg(all()).arg(t->viewport()->width())));
    }
    showAll->setChecked(true);
    pages->setCurrentIndex(0);

    // Most urgent first; overdue red, due within a week amber, the rest plain.
    auto rowOf = [](QTableWidget *t, int r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << t->item(r, c)->text();
        return cells;
    };
    struct Want
    {
        QString name;
        QColor colour;
    };
    const QList<Want> wantDrivers{{"Только БУ", SummaryTab::overdueColour()},
                                  {"Иванов Пётр Сергеевич", SummaryTab::overdueColour()},
                                  {"Смирнова Анна Викторовна", SummaryTab::soonColour()},
                                  {"Кузнецов Олег Иванович", QColor()}};
    for (int r = 0; r < wantDrivers.size(); ++r) {
        QCOMPARE(drivers->item(r, 0)->text(), wantDrivers[r].name);
        for (int c = 0; c < drivers->columnCount(); ++c)
            QCOMPARE(drivers->item(r, c)->background().color(),
                     wantDrivers[r].colour.isValid() ? wantDrivers[r].colour : QBrush().color());
    }
    QCOMPARE(rowOf(drivers, 0).mid(1, 4),
             (QStringList{"RUD0000009999909", "нет (известен только по БУ)", "сейчас", "—"}));
    QCOMPARE(drivers->item(1, 1)->text(), QStringLiteral("RUD0000001234501"));
    // Days left in words: overdue ones say by how much.
    const QRegularExpression overdueText(QStringLiteral("^просрочено на \\d+ дн\\.$"));
    QVERIFY2(overdueText.match(drivers->item(1, 4)->text()).hasMatch(), qPrintable(drivers->item(1, 4)->text()));
    const int soonDays = drivers->item(2, 4)->text().section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(drivers->item(2, 4)->text() == QStringLiteral("сегодня") || (soonDays > 0 && soonDays <= 7),
             qPrintable(drivers->item(2, 4)->text()));
    QVERIFY(drivers->item(3, 4)->text().section(QLatin1Char(' '), 0, 0).toInt() > 7);
    // Next due = the last download's day + 28 days.
    const QDate lastIvanov = QDate::fromString(drivers->item(1, 2)->text().left(10), QStringLiteral("dd.MM.yyyy"));
    QVERIFY(lastIvanov.isValid());
    QCOMPARE(drivers->item(1, 3)->text(), lastIvanov.addDays(28).toString(QStringLiteral("dd.MM.yyyy")));
    QCOMPARE(drivers->item(1, 4)->text(),
             QStringLiteral("просрочено на %1 дн.").arg(lastIvanov.addDays(28).daysTo(QDate(2026, 6, 15))));
    QCOMPARE(vehicles->item(0, 0)->text(), QStringLiteral("А123ВС77"));
    QCOMPARE(vehicles->item(0, 0)->background().color(), SummaryTab::overdueColour());
    QCOMPARE(vehicles->item(1, 0)->text(), QStringLiteral("В456ОР99"));
    QCOMPARE(vehicles->item(1, 0)->background().color(), SummaryTab::soonColour());
    QCOMPARE(vehicles->item(2, 0)->text(), QStringLiteral("Е789КХ50"));
    // The last day with data.
    QCOMPARE(vehicles->item(2, 4)->text(), QStringLiteral("14.06.2026"));

    // Sorting by a column: names in the Russian collation, days as numbers.
    drivers->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(rowOf(drivers, 0).value(0), QStringLiteral("Иванов Пётр Сергеевич"));
    QCOMPARE(rowOf(drivers, 3).value(0), QStringLiteral("Только БУ"));
    drivers->sortByColumn(4, Qt::DescendingOrder);
    QCOMPARE(rowOf(drivers, 0).value(0), QStringLiteral("Кузнецов Олег Иванович"));
    QCOMPARE(rowOf(drivers, 3).value(0), QStringLiteral("Только БУ"));

    // The period is a setting: 40 days for cards, kept in options.ini.
    widget<QSpinBox>("summary_driverDays")->setValue(40);
    {
        DbSettings saved(QStringLiteral("options.ini"));
        saved.load();
        QCOMPARE(saved.driverDueDays(), 40);
        QCOMPARE(saved.vehicleDueDays(), 90);
    }
    drivers->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(drivers->item(0, 0)->text(), QStringLiteral("Иванов Пётр Сергеевич"));
    QCOMPARE(drivers->item(0, 3)->text(), lastIvanov.addDays(40).toString(QStringLiteral("dd.MM.yyyy")));
    QVERIFY(drivers->item(0, 0)->background().color() != SummaryTab::overdueColour());

    // A double click shows the owner in the browser.
    for (int r = 0; r < drivers->rowCount(); ++r) {
        if (drivers->item(r, 0)->text() == QStringLiteral("Смирнова Анна Викторовна"))
            emit drivers->cellDoubleClicked(r, 2);
    }
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_report"));
    QVERIFY(widget<QRadioButton>("human_radioButton")->isChecked());
    QCOMPARE(widget<QListWidget>("unitlist")->currentItem()->text(),
             QStringLiteral("Смирнова Анна Викторовна (RUD0000002345602)"));
    QVERIFY(m_window->selectionId > 0);
    QVERIFY(!listTexts("eventlist").isEmpty() || !m_window->selectedDay.isNull());

    tabs->setCurrentWidget(widget<QWidget>("tab_summary"));
    emit vehicles->cellDoubleClicked(2, 0);
    QVERIFY(widget<QRadioButton>("unit_radioButton")->isChecked());
    QCOMPARE(widget<QListWidget>("unitlist")->currentItem()->text(), QStringLiteral("Е789КХ50"));
    QCOMPARE(widget<customcalendar>("calendar")->selected(), QDate(2026, 6, 14));
}

void tst_app::summaryAgreesWithCli()
{
#ifndef DROVANA_CLI_PATH
    QSKIP("drovana-cli is not built");
#else
    QVERIFY(ready());
    importDemoFleet();
    addHuman(QStringLiteral("Только БУ"), QStringLiteral("RUD0000009999909"));
    widget<QTabWidget>("mainTabWidget")->setCurrentWidget(widget<QWidget>("tab_summary"));
    // drovana-cli lists every row; the tab does with its switch on.
    widget<QCheckBox>("summary_showAll")->setChecked(true);

    QProcess cli;
    cli.start(QStringLiteral(DROVANA_CLI_PATH),
              {QStringLiteral("due"), QStringLiteral("--json"), QStringLiteral("--today"), QStringLiteral("15.06.2026"),
               QStringLiteral("--sqlite"), m_dir->filePath(QStringLiteral("tacho.db"))});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject root = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(root.value(QStringLiteral("today")).toString(), QStringLiteral("2026-06-15"));
    for (const auto &[key, name] :
         {std::pair{"drivers", "summary_drivers"}, std::pair{"vehicles", "summary_vehicles"}}) {
        auto *table = widget<QTableWidget>(name);
        const QJsonObject part = root.value(QLatin1String(key)).toObject();
        QStringList headings;
        for (int c = 0; c < table->columnCount(); ++c) // shown in two lines
            headings << table->horizontalHeaderItem(c)->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
        QCOMPARE(part.value(QStringLiteral("headings")).toVariant().toStringList(), headings);
        const QJsonArray rows = part.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), table->rowCount());
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text();
            QCOMPARE(rows.at(r).toObject().value(QStringLiteral("cells")).toVariant().toStringList(), cells);
        }
    }
    const QJsonArray drivers = root.value(QStringLiteral("drivers")).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(drivers.at(0).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("overdue"));
    QVERIFY(drivers.at(0).toObject().value(QStringLiteral("knownFromVehicleUnitsOnly")).toBool());
    QCOMPARE(drivers.at(2).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("soon"));
    QCOMPARE(drivers.at(3).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("ok"));
    // The card expiry and the next calibration, as yyyy-MM-dd or null.
    const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    for (const auto &[part, key] : {std::pair{"drivers", "cardExpiry"}, std::pair{"vehicles", "calibrationDue"}}) {
        for (const QJsonValue &row :
             root.value(QLatin1String(part)).toObject().value(QStringLiteral("rows")).toArray()) {
            const QJsonValue v = row.toObject().value(QLatin1String(key));
            QVERIFY2(v.isNull() || isoDate.match(v.toString()).hasMatch(), key);
            QVERIFY(row.toObject().contains(QLatin1String(key)));
        }
    }
#endif
}

namespace {
// The text of each page of a PDF.
QStringList pdfPageTexts(const QString &path, QList<QSizeF> *sizes = nullptr)
{
    QPdfDocument pdf;
    pdf.load(path);
    QStringList pages;
    for (int i = 0; i < pdf.pageCount(); ++i) {
        pages << pdf.getAllText(i).text();
        if (sizes)
            sizes->append(pdf.pagePointSize(i));
    }
    return pages;
}
} // namespace

// "Нарушения всех водителей" on the Сводка over its own period, with its
// CSV; «Письмо водителю» on the "Нарушения" report of a driver, headed by
// the company of "Организация...".
void tst_app::fleetInfringementsAndLetter()
{
    QVERIFY(ready());
    const int ivanov = addHuman(QStringLiteral("Иванов Пётр"), QStringLiteral("RUD0000001234501"));
    // 12 h of driving without a break on Monday 2026-04-20.
    addEvent(ivanov, -1, utc(2026, 4, 20), 2, "0 1 0", QStringLiteral("Отдых (1)"));
    addEvent(ivanov, -1, utc(2026, 4, 20, 6), 5, "0 1 0", QStringLiteral("Вождение (1)"));
    addEvent(ivanov, -1, utc(2026, 4, 20, 18), 2, "0 1 0", QStringLiteral("Отдых (1)"));
    auto *tabs = widget<QTabWidget>("mainTabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_summary"));

    m_dialogs.onExec = [](QDialog *d) -> int {
        auto *company = qobject_cast<CompanyDialog *>(d);
        if (!company)
            return QDialog::Rejected;
        company->nameEdit->setText(QStringLiteral("  ООО <Перевозчик>  "));
        company->addressEdit->setText(QStringLiteral("г. Тверь"));
        return QDialog::Accepted;
    };
    widget<QPushButton>("summary_company")->click();
    QCOMPARE(DbSettings::instance()->companyName(), QStringLiteral("ООО <Перевозчик>"));
    DbSettings saved(DbSettings::instance()->filePath());
    saved.load();
    QCOMPARE(saved.companyAddress(), QStringLiteral("г. Тверь"));

    widget<QDateEdit>("summary_fleetFrom")->setDate(QDate(2026, 4, 20));
    widget<QDateEdit>("summary_fleetTo")->setDate(QDate(2026, 4, 26));
    const QString csvPath = m_dir->filePath(QStringLiteral("fleet.csv"));
    QByteArray document;
    bool letterOffered = true;
    m_dialogs.saveName = csvPath;
    m_dialogs.onExec = [&](QDialog *d) -> int {
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (!viewer)
            return QDialog::Rejected;
        document = viewer->document();
        letterOffered = viewer->findChild<QPushButton *>(QStringLiteral("letterButton")) != nullptr;
        viewer->findChild<QPushButton *>(QStringLiteral("csvButton"))->click();
        return QDialog::Rejected;
    };
    widget<QPushButton>("summary_infringements")->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QVERIFY(!letterOffered); // a letter is for one driver
    QVERIFY(QString::fromUtf8(document).contains(
        QStringLiteral("<h1>Нарушения режима труда и отдыха всех водителей с 20.04.2026 по 26.04.2026</h1>")));
    QCOMPARE(
        m_dialogs.fileDialogs.last(),
        (QStringList{"Сохранить таблицу CSV", "Нарушения всех водителей_20.04.2026-26.04.2026.csv", "CSV (*.csv)"}));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray table = csv.readAll();
    QVERIFY(table.startsWith("\xEF\xBB\xBF"
                             "card;name;rule;article;severity;start;end;value_min;limit_min;conditional\r\n"
                             "RUD0000001234501;"));

    // "Рабочее время" over the same period.
    m_dialogs.onExec = [&](QDialog *d) -> int {
        if (auto *viewer = qobject_cast<reportsimpleview *>(d))
            document = viewer->document();
        return QDialog::Rejected;
    };
    widget<QPushButton>("summary_workingTime")->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QVERIFY(QString::fromUtf8(document).contains(
        QStringLiteral("<h1>Рабочее время водителей с 20.04.2026 по 26.04.2026</h1>")));
    QVERIFY(QString::fromUtf8(document).contains(QStringLiteral("<td nowrap>2026-W17</td>")));

    // The vehicle reports: no vehicle has data here.
    for (const char *button : {"summary_withoutCard", "summary_cardVsUnit"}) {
        m_dialogs.boxes.clear();
        widget<QPushButton>(button)->click();
        QCOMPARE(m_dialogs.boxes.size(), 1);
    }
    m_dialogs.boxes.clear();

    // The letter from the driver's "Нарушения" report.
    tabs->setCurrentIndex(0);
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Иванов Пётр (RUD0000001234501)")));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 4, 20));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2026, 4, 26));
    const QString letterPath = m_dir->filePath(QStringLiteral("letter.pdf"));
    m_dialogs.saveName = letterPath;
    m_dialogs.onExec = [](QDialog *d) -> int {
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (viewer)
            viewer->findChild<QPushButton *>(QStringLiteral("letterButton"))->click();
        return QDialog::Rejected;
    };
    widget<QPushButton>("pushButton_compliance")->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(
        m_dialogs.fileDialogs.last().value(1),
        m_dir->filePath(QStringLiteral("Письмо водителю_Иванов Пётр (RUD0000001234501)_20.04.2026-26.04.2026.pdf")));
    const QStringList pages = pdfPageTexts(letterPath);
    QVERIFY(!pages.isEmpty());
    QVERIFY(pages[0].contains(QStringLiteral("ООО <Перевозчик>")));
    QVERIFY(pages.join(QLatin1Char(' ')).contains(QStringLiteral("Объяснение водителя")));
    QVERIFY(pages.last().contains(QStringLiteral("Руководитель")));
}

void tst_app::reportPdfPages()
{
    QVERIFY(ready());
    importDemoFleet();
    listKind(2);
    QVERIFY(selectEntry(QStringLiteral("Е789КХ50")));
    widget<QDateEdit>("dateEdit_from")->setDate(QDate(2026, 6, 1));
    widget<QDateEdit>("dateEdit_to")->setDate(QDate(2026, 6, 30));
    const QString path = m_dir->filePath(QStringLiteral("report.pdf"));
    m_dialogs.saveName = path;
    m_dialogs.onExec = [](QDialog *d) -> int {
        auto *viewer = qobject_cast<reportsimpleview *>(d);
        if (viewer && viewer->waitForLoaded())
            viewer->pdfButton->click(); // the viewer stays open
        return QDialog::Rejected;
    };
    widget<QPushButton>("pushButton_activity")->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QCOMPARE(m_dialogs.fileDialogs.last(),
             (QStringList{"Сохранить отчёт в PDF", "Деятельность_Е789КХ50_01.06.2026-30.06.2026.pdf", "PDF (*.pdf)"}));

    QList<QSizeF> sizes;
    const QStringList pages = pdfPageTexts(path, &sizes);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    const QString heading = QStringLiteral("Отчёт о работе автомобиля Е789КХ50 с 01.06.2026 по 30.06.2026");
    const QRegularExpression dayHeading(QStringLiteral("(?:^|\\n)(\\d\\d\\.06\\.2026)(?:\\r?\\n|$)"));
    int allHeadings = 0;
    for (int i = 0; i < pages.size(); ++i) {
        const QString &text = pages[i];
        // A4 portrait, numbered, the heading on every page.
        QVERIFY(qAbs(sizes[i].width() - 595.3) < 2 && qAbs(sizes[i].height() - 841.9) < 2);
        QVERIFY2(text.contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size())), qPrintable(text));
        const QString flat = text.simplified(); // the heading may wrap
        QVERIFY2(flat.contains(heading), qPrintable(flat.left(200)));
        if (i > 0)
            QVERIFY(flat.contains(heading + QStringLiteral(" (продолжение)")));
        // Each day heading on a page has its charts there too.
        int headings = 0;
        for (auto it = dayHeading.globalMatch(text); it.hasNext(); it.next())
            ++headings;
        allHeadings += headings;
        QCOMPARE(text.count(QStringLiteral("Деятельность водителя 2:")), headings);
        QCOMPARE(text.count(QStringLiteral("Деятельность водителя 1:")), headings);
    }
    QVERIFY(allHeadings >= 7); // the demo vehicle's week at least
    QVERIFY(pages.first().contains(QStringLiteral("Время указано по UTC.")));

#ifdef DROVANA_CLI_PATH
    // drovana-cli writes the same pages.
    const QString cliPath = m_dir->filePath(QStringLiteral("cli.pdf"));
    QProcess cli;
    cli.start(QStringLiteral(DROVANA_CLI_PATH),
              {QStringLiteral("report"), QStringLiteral("activity"), QStringLiteral("--vehicle"),
               QStringLiteral("Е789КХ50"), QStringLiteral("--from"), QStringLiteral("01.06.2026"),
               QStringLiteral("--to"), QStringLiteral("30.06.2026"), QStringLiteral("--pdf"), cliPath,
               QStringLiteral("--sqlite"), m_dir->filePath(QStringLiteral("tacho.db"))});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(cli.readAllStandardOutput().isEmpty()); // no HTML without --out
    // The web engine's start-up notes stay out of a script's error output.
    QCOMPARE(QString::fromUtf8(cli.readAllStandardError()), QString());
    QCOMPARE(pdfPageTexts(cliPath), pages);
#endif
}

void tst_app::driverEventsReport()
{
    // Driver cards hold events and faults: the report is offered for drivers.
    QVERIFY(ready());
    const int h = addHuman(QStringLiteral("Driver"), QStringLiteral("C1"));
    const int u = addUnit(QStringLiteral("Truck"));
    const qint64 t = utc(2026, 5, 10, 8);
    addEvent(h, u, t, 8, QByteArray::number(t) + ' ' + QByteArray::number(t + 600) + " 5",
             QStringLiteral("Вождение без карты"));
    listKind(1);
    QVERIFY(selectEntry(QStringLiteral("Driver (C1)")));
    QVERIFY(widget<QPushButton>("pushButton_eventsreport")->isEnabled());
    QVERIFY(!widget<QPushButton>("pushButton_speedreport")->isEnabled());
    QString document;
    m_dialogs.onExec = [&](QDialog *d) -> int {
        if (auto *viewer = qobject_cast<reportsimpleview *>(d))
            document = QString::fromUtf8(viewer->document());
        return QDialog::Rejected;
    };
    widget<QPushButton>("pushButton_eventsreport")->click();
    QVERIFY2(m_dialogs.boxes.isEmpty(), qPrintable(m_dialogs.boxTexts()));
    QVERIFY(
        document.contains(QStringLiteral("<h1>Отчёт о событиях водителя Driver (C1) с 01.05.2026 по 31.05.2026</h1>")));
    QVERIFY(document.contains(QStringLiteral("<td>Событие</td><td>08:00:00</td><td>08:10:00</td>")));
    QVERIFY(document.contains(QStringLiteral("<td>Truck</td>")));
}

void tst_app::restartEndsEventLoop()
{
    QVERIFY(ready());
    m_dialogs.realLoopExit = true;
    m_dialogs.onExec = [](QDialog *) -> int { return QDialog::Accepted; };
    // "Изменить настройки БД" accepted while the loop runs; a stuck loop ends by the
    // timer with 99.
    QTimer::singleShot(0, [this] { widget<QPushButton>("pushButton_2")->click(); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    const int status = QCoreApplication::exec();
    QCOMPARE(status, 0);
    QCOMPARE(m_dialogs.started.size(), 1);
    QVERIFY(m_dialogs.exits.isEmpty()); // ends through main, not at once
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerReportUrlScheme();
    QApplication app(argc, argv);
    tst_app test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
