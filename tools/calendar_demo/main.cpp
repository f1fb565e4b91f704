// calendar_demo: shows the month calendar with the day marks of one driver or
// vehicle from an SQLite database file (opened read-only).
//
//   calendar_demo DBFILE [driver|vehicle ID] [--month yyyy-MM] [--screenshot FILE.png]
//
// Without an owner it lists the drivers and vehicles of the file. Like the
// program's browser it then shows the month of the latest data up to the end of
// the current month, or the month given with --month. --screenshot renders the
// window into a PNG file and exits (works with QT_QPA_PLATFORM=offscreen).
#include "clock.h"
#include "compliancereport.h"
#include "customcalendar.h"
#include "timelineload.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usage()
{
    err() << "usage: calendar_demo DBFILE [driver|vehicle ID] [--month yyyy-MM] [--screenshot FILE.png]\n";
    return 2;
}

void listOwners()
{
    QSqlQuery q;
    q.setForwardOnly(true);
    out() << "drivers (human_id, cardnumber, fullname):\n";
    if (q.exec(QStringLiteral("SELECT human_id, cardnumber, fullname FROM humans ORDER BY human_id")))
        while (q.next())
            out() << "  " << q.value(0).toInt() << "  " << q.value(1).toString() << "  " << q.value(2).toString()
                  << "\n";
    out() << "vehicles (unit_id, name):\n";
    if (q.exec(QStringLiteral("SELECT unit_id, name FROM units ORDER BY unit_id")))
        while (q.next())
            out() << "  " << q.value(0).toInt() << "  " << q.value(1).toString() << "\n";
    out().flush();
}

// Captions of the owner's events on one UTC day, in time order.
QStringList dayEvents(int kind, int id, const QDate &day)
{
    QStringList result;
    if (kind != customcalendar::OwnerDriver && kind != customcalendar::OwnerVehicle)
        return result;
    const qint64 from = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    QSqlQuery q;
    q.setForwardOnly(true);
    q.prepare(kind == customcalendar::OwnerDriver
                  ? QStringLiteral("SELECT event_time, event_caption FROM events WHERE human_id = :id AND "
                                   "event_time >= :from AND event_time < :to ORDER BY event_time")
                  : QStringLiteral("SELECT event_time, event_caption FROM events WHERE unit_id = :id AND "
                                   "event_time >= :from AND event_time < :to ORDER BY event_time"));
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":from"), from);
    q.bindValue(QStringLiteral(":to"), from + 86400);
    if (q.exec())
        while (q.next())
            result << QStringLiteral("%1  %2").arg(
                QDateTime::fromSecsSinceEpoch(q.value(0).toLongLong(), QTimeZone::utc())
                    .toString(QStringLiteral("HH:mm:ss")),
                q.value(1).toString());
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    QString screenshot;
    QDate month;
    for (int i = 0; i < args.size();) {
        if (args.at(i) == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args.at(i + 1);
            args.remove(i, 2);
        } else if (args.at(i) == QLatin1String("--month") && i + 1 < args.size()) {
            month = QDate::fromString(args.at(i + 1) + QStringLiteral("-01"), Qt::ISODate);
            if (!month.isValid())
                return usage();
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (args.size() != 1 && args.size() != 3)
        return usage();

    const QString path = args.at(0);
    if (!QFileInfo(path).isFile()) {
        err() << "no such database file: " << path << "\n";
        return 1;
    }
    int kind = customcalendar::NoOwner;
    int id = -1;
    if (args.size() == 3) {
        const QString k = args.at(1);
        if (k == QLatin1String("driver") || k == QLatin1String("1"))
            kind = customcalendar::OwnerDriver;
        else if (k == QLatin1String("vehicle") || k == QLatin1String("2"))
            kind = customcalendar::OwnerVehicle;
        else
            return usage();
        bool ok = false;
        id = args.at(2).toInt(&ok);
        if (!ok)
            return usage();
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        err() << "cannot open " << path << ": " << db.lastError().text() << "\n";
        return 1;
    }
    if (kind == customcalendar::NoOwner)
        listOwners();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Календарь активности"));
    auto *layout = new QVBoxLayout(&window);
    auto *calendar = new customcalendar(&window);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setMinimumSize(375, 300);
    auto *prev = new QPushButton(QStringLiteral("<"), calendar);
    prev->setObjectName(QStringLiteral("goprevdate"));
    auto *next = new QPushButton(QStringLiteral(">"), calendar);
    next->setObjectName(QStringLiteral("gonextdate"));
    auto *status = new QLabel(&window);
    auto *events = new QListWidget(&window);
    layout->addWidget(calendar, 3);
    layout->addWidget(status);
    layout->addWidget(events, 1);

    QDate from, to, selection;
    auto showStatus = [&](const QString &extra = QString()) {
        status->setText(QStringLiteral("Интервал: %1 – %2   Выбран: %3%4")
                            .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy")),
                                 selection.toString(QStringLiteral("dd.MM.yyyy")), extra));
    };
    calendar->initCalendar();
    selection = calendar->selected();
    QObject::connect(calendar, &customcalendar::changeDateRange, [&](QDate f, QDate t) {
        from = f;
        to = t;
        showStatus();
    });
    QObject::connect(calendar, &customcalendar::changeDateSelection, [&](QDate d) {
        selection = d;
        events->clear();
        events->addItems(dayEvents(kind, id, d));
        showStatus();
    });
    QObject::connect(calendar, &customcalendar::dblclickDate, [&](QDate d) {
        showStatus(QStringLiteral("   Двойной щелчок: %1").arg(d.toString(QStringLiteral("dd.MM.yyyy"))));
    });

    calendar->setMonth(drovanaToday());
    // Days of a driver with a driving or rest infringement and the bars of
    // the days' activity, as in the program.
    calendar->setInfringementSource([](int k, int i, QDate from, QDate to) {
        return k == customcalendar::OwnerDriver ? infringementDayTexts(i, from, to) : QHash<QDate, QStringList>();
    });
    calendar->setActivitySource([](int k, int i, QDate from, QDate to) { return ownerSlotDayTotals(k, i, from, to); });
    calendar->setOwner(kind, id);
    if (month.isValid()) {
        calendar->setMonth(month);
        calendar->reloadMarks();
    } else {
        calendar->setMonth(drovanaToday().addMonths(1));
        calendar->goprevdate();
    }

    window.resize(420, 520);
    if (!screenshot.isEmpty()) {
        window.show();
        app.processEvents();
        if (!window.grab().save(screenshot)) {
            err() << "cannot write " << screenshot << "\n";
            return 1;
        }
        return 0;
    }
    window.show();
    return app.exec();
}
