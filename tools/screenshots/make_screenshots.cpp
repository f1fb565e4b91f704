// The README's screenshots: the window offscreen on the generated demo
// fleet, as of a fixed day, each tab or dialog saved as a PNG.
//   make_screenshots FOLDER
// Runs in a temporary folder of its own (SQLite database from the template).
#include "clock.h"
#include "customcalendar.h"
#include "dbsettings.h"
#include "demofleet.h"
#include "mainwindow.h"
#include "reportsimpleview.h"
#include "toolkittranslation.h"
#include "userdialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

namespace {

const QDate demoToday(2026, 6, 15);

void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget *w, const QString &path)
{
    settle();
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The calendar with its legend, the latest day with an infringement selected
// with the focus on the calendar, and that day's tooltip painted over it
// where it shows (a tooltip is a window of its own).
bool saveCalendar(QWidget *window, const QString &path)
{
    auto *calendar = window->findChild<customcalendar *>(QStringLiteral("calendar"));
    auto *box = window->findChild<QWidget *>(QStringLiteral("calendarBox"));
    QDate day;
    for (int i = 0; i < customcalendar::GridDays; ++i) {
        const QDate d = calendar->gridStart().addDays(i);
        // In the left half, so that the tooltip fits beside the calendar.
        if ((calendar->marksOf(d) & customcalendar::MarkInfringement) && d >= calendar->monthStart() &&
            d <= calendar->monthEnd() && i % 7 < 4)
            day = d;
    }
    if (!day.isValid()) {
        std::printf("FAILED %s: no day with an infringement\n", qPrintable(path));
        return false;
    }
    window->activateWindow();
    calendar->setFocus();
    const int index = int(calendar->gridStart().daysTo(day));
    const QRect cell = calendar->cellRect(index / 7, index % 7);
    QTest::mouseClick(calendar, Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClick(calendar, Qt::Key_Left);
    QTest::keyClick(calendar, Qt::Key_Right);
    settle();
    const QPoint at(cell.right() - 3, cell.top() + 4);
    QHelpEvent help(QEvent::ToolTip, at, calendar->mapToGlobal(at));
    QApplication::sendEvent(calendar, &help);
    settle();
    QWidget *tip = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    }
    QRect area(box->mapTo(window, QPoint(0, 0)), box->size());
    QPixmap shot = window->grab();
    if (tip) {
        // Where the pointer's tooltip shows, not where a small offscreen screen moved it.
        const QRect tipRect(calendar->mapTo(window, at) + QPoint(2, 16), tip->size());
        QPainter painter(&shot);
        painter.drawPixmap(tipRect.topLeft(), tip->grab());
        area |= tipRect;
    }
    const bool ok = tip && shot.copy(area.adjusted(-4, -4, 4, 4).intersected(shot.rect())).save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    QToolTip::hideText();
    return ok;
}

// Answers the window's dialogs: files from the demo folder, the report
// viewer photographed and closed.
class ScreenshotDialogs : public UserDialogs
{
public:
    QString out;
    bool ok = true;

    QMessageBox::StandardButton message(QMessageBox::Icon, QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        std::printf("message: %s: %s\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Ok;
    }
    int exec(QDialog *dialog) override
    {
        if (auto *viewer = qobject_cast<reportsimpleview *>(dialog)) {
            viewer->show();
            viewer->waitForLoaded();
            settle(1500);
            ok = save(viewer, out + QStringLiteral("/report.png")) && ok;
            viewer->hide();
        }
        return QDialog::Rejected;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerReportUrlScheme();
    QApplication app(argc, argv);
    installToolkitTranslation(&app);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_screenshots FOLDER\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    const QString programDir = QCoreApplication::applicationDirPath();

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QDir().mkpath(QStringLiteral("data"));
    QFile::copy(programDir + QStringLiteral("/data/tacho.db"), QStringLiteral("data/tacho.db"));
    {
        DbSettings s(QStringLiteral("options.ini"));
        s.setType(QStringLiteral("QSQLITE"));
        s.setDbname(QStringLiteral("tacho.db"));
        s.save();
    }
    QDir().mkpath(QStringLiteral("downloads"));
    for (const demofleet::Download &d : demofleet::downloads(demoToday)) {
        QFile f(QStringLiteral("downloads/") + d.fileName);
        f.open(QIODevice::WriteOnly);
        f.write(d.image);
    }

    setDrovanaTodayForTesting(demoToday);
    ScreenshotDialogs dialogs;
    dialogs.out = out;
    setUserDialogs(&dialogs);
    bool ok = true;
    {
        MainWindow window;
        if (window.start(QStringList{QStringLiteral("Drovana")}) != -1)
            return 1;
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("mainTabWidget"));

        // 1. Import: the demo folder imported, the counts in the status bar.
        tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tab_import")));
        window.importPaths({QDir::current().filePath(QStringLiteral("downloads"))});
        ok = save(&window, out + QStringLiteral("/import.png")) && ok;

        // 2. Browser: a vehicle with its calendar month and a day's events.
        tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tab_report")));
        window.findChild<QRadioButton *>(QStringLiteral("unit_radioButton"))->setChecked(true);
        auto *list = window.findChild<QListWidget *>(QStringLiteral("unitlist"));
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == QStringLiteral("Е789КХ50"))
                list->setCurrentRow(i);
        }
        ok = save(&window, out + QStringLiteral("/browser.png")) && ok;

        // 2a. A driver's calendar: a day with an infringement chosen by
        // keyboard and its tooltip.
        window.findChild<QRadioButton *>(QStringLiteral("human_radioButton"))->setChecked(true);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().startsWith(QStringLiteral("Кузнецов")))
                list->setCurrentRow(i);
        }
        ok = saveCalendar(&window, out + QStringLiteral("/calendar.png")) && ok;
        window.findChild<QRadioButton *>(QStringLiteral("unit_radioButton"))->setChecked(true);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == QStringLiteral("Е789КХ50"))
                list->setCurrentRow(i);
        }

        // 3. A report: the vehicle's activity of one day.
        window.findChild<QDateEdit *>(QStringLiteral("dateEdit_from"))->setDate(demoToday.addDays(-2));
        window.findChild<QDateEdit *>(QStringLiteral("dateEdit_to"))->setDate(demoToday.addDays(-2));
        window.findChild<QPushButton *>(QStringLiteral("pushButton_activity"))->click();
        ok = dialogs.ok && ok;

        // 4. Сводка: who is due.
        tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tab_summary")));
        ok = save(&window, out + QStringLiteral("/summary.png")) && ok;
    }
    setUserDialogs(nullptr);
    DbSettings::destroyInstance();
    return ok ? 0 : 1;
}
