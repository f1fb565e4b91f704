// drovana-cli report over a small SQLite file: the written document is the
// library's head + body + tail, empty reports and unknown owners fail with
// their messages, wrong parameters are usage errors.

#include "clirun.h"
#include "duedates.h"
#include "reports.h"

#include "eventstore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

const QDate day0(2015, 6, 5);

qint64 utc(const QDate &day, int hour)
{
    return QDateTime(day, QTime(hour, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

CliRun runCli(const QStringList &args, const QString &workingDirectory = QString())
{
    return runProgram(QStringLiteral(DROVANA_CLI_PATH), args, workingDirectory);
}

} // namespace

class tst_ReportsCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documents_data();
    void documents();
    void failures_data();
    void failures();
    void missingDatabase();
    void activityCsv();
    void dueCommand();
    void dueFailures_data();
    void dueFailures();

private:
    QTemporaryDir m_dir;
    QString m_db;
    int m_driver = -1;
    int m_vehicle = -1;
};

void tst_ReportsCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath(QStringLiteral("reports.db"));
    // options.ini of the folder the failures run in: the same database.
    QFile ini(m_dir.filePath(QStringLiteral("options.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("type=" + QByteArray("QSQLITE").toBase64() + "\ndbname=" + m_db.toUtf8().toBase64() + '\n');
    ini.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(m_db);
    QVERIFY(db.open());
    QString error;
    QVERIFY2(createSchema(db, SchemaEngine::SQLite, &error), qPrintable(error));

    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES "
                                  "('Иванов <i>Иван</i>','RUD0000000000001',0)")));
    m_driver = q.lastInsertId().toInt();
    QVERIFY(q.exec(QStringLiteral("INSERT INTO units(name,created) VALUES ('А123ВС77',0)")));
    m_vehicle = q.lastInsertId().toInt();

    auto add = [&](int human, qint64 time, int type, const QByteArray &data) {
        QSqlQuery insert;
        insert.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,"
                                      "event_caption) VALUES (:h,:t,:ty,:d,:u,'')"));
        insert.bindValue(QStringLiteral(":h"), human);
        insert.bindValue(QStringLiteral(":t"), time);
        insert.bindValue(QStringLiteral(":ty"), type);
        insert.bindValue(QStringLiteral(":d"), data);
        insert.bindValue(QStringLiteral(":u"), m_vehicle);
        return insert.exec();
    };
    for (int d = 0; d < 3; ++d) {
        const QDate day = day0.addDays(d);
        QVERIFY(add(m_driver, utc(day, 6), ActivityDriving, "0 1 0"));
        QVERIFY(add(m_driver, utc(day, 14), ActivityRest, "0 1 0"));
        QVERIFY(add(-1, utc(day, 0), VuDailyRecord, QByteArray::number(1000 + 300 * d)));
        QVERIFY(add(-1, utc(day, 7), DetailedSpeed, QByteArray(60, char(80))));
    }
    QVERIFY(add(m_driver, utc(day0, 9), RecordedEvent,
                QByteArray::number(utc(day0, 9)) + ' ' + QByteArray::number(utc(day0, 10)) + " 7"));
}

void tst_ReportsCli::documents_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("toFile");

    QTest::newRow("activity, driver, period") << "activity" << true << day0.addDays(-4) << day0.addDays(20) << false;
    QTest::newRow("activity, vehicle, one day") << "activity" << false << day0 << day0 << true;
    QTest::newRow("speed, vehicle") << "speed" << false << day0 << day0.addDays(2) << true;
    QTest::newRow("events, driver") << "events" << true << day0 << day0.addDays(1) << false;
}

void tst_ReportsCli::documents()
{
    QFETCH(QString, type);
    QFETCH(bool, driver);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, toFile);

    ReportSelection s;
    s.kind = driver ? ReportSelection::Driver : ReportSelection::Vehicle;
    s.id = driver ? m_driver : m_vehicle;
    s.selectedDay = from;
    s.displayText = browserEntryText(s.kind, s.id);
    s.from = from;
    s.to = to;
    const QString body = type == QLatin1String("activity") ? activityReport(s)
                         : type == QLatin1String("speed")  ? speedReport(s)
                                                           : eventsReport(s);
    QVERIFY(!body.isEmpty());
    const QByteArray expected = reportDocument(body).toUtf8();

    const QString format = QStringLiteral("dd.MM.yyyy");
    QStringList args{QStringLiteral("report"),
                     type,
                     driver ? QStringLiteral("--driver") : QStringLiteral("--vehicle"),
                     driver ? QStringLiteral("RUD0000000000001") : QStringLiteral("А123ВС77"),
                     QStringLiteral("--from"),
                     from.toString(format),
                     QStringLiteral("--to"),
                     to.toString(format),
                     QStringLiteral("--sqlite"),
                     m_db};
    const QString outFile = m_dir.filePath(QStringLiteral("%1.html").arg(QTest::currentDataTag()));
    if (toFile)
        args << QStringLiteral("--out") << outFile;

    const CliRun r = runCli(args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    if (toFile) {
        QCOMPARE(r.out, QByteArray());
        QFile f(outFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), expected);
    } else {
        QCOMPARE(r.out, expected);
    }
}

// report activity --csv: one row per driver and day with data, minutes that
// add up to the day, text from downloads guarded against formulas.
void tst_ReportsCli::activityCsv()
{
    {
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES "
                                      "('=HYPERLINK(\"x\";1)','RUD0000000000002',0)")));
        const int other = q.lastInsertId().toInt();
        QSqlQuery insert;
        insert.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,"
                                      "event_caption) VALUES (:h,:t,5,'1 0 0 0',-1,'')"));
        insert.bindValue(QStringLiteral(":h"), other);
        insert.bindValue(QStringLiteral(":t"), utc(day0.addDays(1), 20));
        QVERIFY(insert.exec());
    }
    const QString file = m_dir.filePath(QStringLiteral("all.csv"));
    const QString period =
        QStringLiteral("--from %1 --to %2")
            .arg(day0.toString(QStringLiteral("dd.MM.yyyy")), day0.addDays(2).toString(QStringLiteral("dd.MM.yyyy")));
    CliRun r = runProgram(QStringLiteral(DROVANA_CLI_PATH),
                          (QStringLiteral("report activity --all-drivers ") + period + QStringLiteral(" --csv ") +
                           file + QStringLiteral(" --sqlite ") + m_db)
                              .split(QLatin1Char(' ')));
    QCOMPARE(r.exitCode, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{
                        "date;card;name;driving;work;availability;rest;unknown;manual;vehicles;distance_km",
                        "2015-06-05;RUD0000000000001;Иванов <i>Иван</i>;480;0;0;600;360;0;А123ВС77;",
                        "2015-06-06;RUD0000000000001;Иванов <i>Иван</i>;480;0;0;600;360;0;А123ВС77;",
                        "2015-06-07;RUD0000000000001;Иванов <i>Иван</i>;480;0;0;600;360;0;А123ВС77;",
                        "2015-06-06;RUD0000000000002;\"'=HYPERLINK(\"\"x\"\";1)\";240;0;0;0;1200;240;;",
                    }));

    // One driver's table beside the HTML report.
    const QString one = m_dir.filePath(QStringLiteral("one.csv"));
    r = runProgram(QStringLiteral(DROVANA_CLI_PATH),
                   (QStringLiteral("report activity --driver RUD0000000000001 ") + period + QStringLiteral(" --csv ") +
                    one + QStringLiteral(" --sqlite ") + m_db)
                       .split(QLatin1Char(' ')));
    QCOMPARE(r.exitCode, 0);
    QFile g(one);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(g.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), lines.mid(0, 4));
    QSqlQuery cleanup;
    QVERIFY(cleanup.exec(QStringLiteral("DELETE FROM events WHERE human_id IN (SELECT human_id FROM humans WHERE "
                                        "cardnumber = 'RUD0000000000002')")));
    QVERIFY(cleanup.exec(QStringLiteral("DELETE FROM humans WHERE cardnumber = 'RUD0000000000002'")));
}

void tst_ReportsCli::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // start of standard error

    const QString period = QStringLiteral("--from 01.06.2015 --to 30.06.2015");
    auto args = [&](const QString &text) { return text.split(QLatin1Char(' ')); };
    QTest::newRow("speed of a driver") << args(QStringLiteral("speed --driver RUD0000000000001 ") + period) << 1
                                       << QStringLiteral(
                                              "Отсутствуют данные о скоростном режиме за указанный период\n");
    QTest::newRow("reversed period") << args(QStringLiteral("activity --vehicle А123ВС77 --from 30.06.2015 --to "
                                                            "01.06.2015 --out never.html"))
                                     << 1 << QStringLiteral("Отсутствуют данные о деятельности за указанный период\n");
    QTest::newRow("no events") << args(QStringLiteral("events --vehicle А123ВС77 --from 01.07.2015 --to 31.07.2015"))
                               << 1 << QStringLiteral("Отсутствуют данные о событиях за указанный период\n");
    QTest::newRow("unknown driver") << args(QStringLiteral("activity --driver RUD9 ") + period) << 1
                                    << QStringLiteral("Водитель с номером карты «RUD9» не найден в базе данных\n");
    QTest::newRow("unknown vehicle") << args(QStringLiteral("events --vehicle Б1 ") + period) << 1
                                     << QStringLiteral(
                                            "Автомобиль с регистрационным номером «Б1» не найден в базе данных\n");
    QTest::newRow("bad date") << args(QStringLiteral("events --vehicle А123ВС77 --from 31.06.2015 --to 30.06.2015"))
                              << 2 << QStringLiteral("Неверная дата --from: 31.06.2015");
    QTest::newRow("driver and vehicle") << args(QStringLiteral("events --vehicle А123ВС77 --driver RUD0000000000001 ") +
                                                period)
                                        << 2 << QStringLiteral("Нужно указать ровно одно из --driver и --vehicle");
    QTest::newRow("unknown report") << args(QStringLiteral("distance --vehicle А123ВС77 ") + period) << 2
                                    << QStringLiteral("Неизвестный вид отчёта: distance");
    QTest::newRow("no period") << args(QStringLiteral("events --vehicle А123ВС77")) << 2
                               << QStringLiteral("Нужно указать период");
    QTest::newRow("all drivers without a table")
        << args(QStringLiteral("activity --all-drivers ") + period + QStringLiteral(" --out x.html")) << 2
        << QStringLiteral("С --all-drivers строится только таблица: укажите --csv ФАЙЛ");
    QTest::newRow("table of a vehicle")
        << args(QStringLiteral("activity --vehicle А123ВС77 ") + period + QStringLiteral(" --csv x.csv")) << 2
        << QStringLiteral("Таблица --csv строится только для отчёта activity по водителям");
    QTest::newRow("pdf without a file name")
        << args(QStringLiteral("events --vehicle А123ВС77 ") + period + QStringLiteral(" --pdf=")) << 2
        << QStringLiteral("После --pdf нужно имя файла");
    // With a --sqlite of its own the row gets no second one.
    QTest::newRow("empty database path") << args(QStringLiteral("events --vehicle А123ВС77 ") + period +
                                                 QStringLiteral(" --sqlite="))
                                         << 2 << QStringLiteral("После --sqlite нужен путь к файлу базы данных");
}

void tst_ReportsCli::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QStringList all{QStringLiteral("report")};
    for (QString a : args)
        all << (a == QLatin1String("never.html") ? m_dir.filePath(a) : a);
    if (!args.join(QLatin1Char(' ')).contains(QLatin1String("--sqlite")))
        all << QStringLiteral("--sqlite") << m_db;
    // An options.ini in the working folder names the database too: an empty
    // --sqlite must not fall back on it.
    const CliRun r = runCli(all, m_dir.path());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).startsWith(message), r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("never.html"))));
}

// A report only reads: a mistyped --sqlite path must not leave a new database behind.
void tst_ReportsCli::missingDatabase()
{
    const QString missing = m_dir.filePath(QStringLiteral("no/such/tacho.db"));
    const CliRun r =
        runCli({QStringLiteral("report"), QStringLiteral("activity"), QStringLiteral("--vehicle"),
                QStringLiteral("А123ВС77"), QStringLiteral("--from"), QStringLiteral("01.06.2015"),
                QStringLiteral("--to"), QStringLiteral("30.06.2015"), QStringLiteral("--sqlite"), missing});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("Нет файла базы данных")), r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no"))));
}

// drovana-cli due: the rows of the library, as tables or JSON.
void tst_ReportsCli::dueCommand()
{
    const QDate today(2015, 6, 15);
    const CliRun text = runCli({QStringLiteral("due"), QStringLiteral("--today"), QStringLiteral("15.06.2015"),
                                QStringLiteral("--sqlite"), m_db});
    QCOMPARE(text.exitCode, 0);
    const QString out = QString::fromUtf8(text.out);
    QVERIFY2(out.startsWith(QStringLiteral("Сроки выгрузки на 15.06.2015 (UTC)\n")), text.out.constData());
    QVERIFY(out.contains(QStringLiteral("Водители: выгрузка карты каждые 28 дн.")));
    QVERIFY(out.contains(QStringLiteral("Автомобили: выгрузка БУ каждые 90 дн.")));
    // Neither the driver's card nor the vehicle unit was ever downloaded.
    QCOMPARE(out.count(QStringLiteral("ПРОСРОЧЕНО")), 2);
    QVERIFY(out.contains(QStringLiteral("нет (известен только по БУ)")));

    const CliRun json = runCli({QStringLiteral("due"), QStringLiteral("--json"), QStringLiteral("--today"),
                                QStringLiteral("15.06.2015"), QStringLiteral("--sqlite"), m_db});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(root.value(QStringLiteral("driverPeriodDays")).toInt(), 28);
    QCOMPARE(root.value(QStringLiteral("vehiclePeriodDays")).toInt(), 90);
    for (const auto &[key, kind] :
         {std::pair{"drivers", int(DueRow::Driver)}, std::pair{"vehicles", int(DueRow::Vehicle)}}) {
        const QJsonObject part = root.value(QLatin1String(key)).toObject();
        const QList<DueRow> rows = dueRows(kind, today, DuePeriods());
        const QJsonArray got = part.value(QStringLiteral("rows")).toArray();
        QCOMPARE(got.size(), rows.size());
        QCOMPARE(part.value(QStringLiteral("headings")).toVariant().toStringList(),
                 dueHeadings(kind, dueHasInfringements(kind)));
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject o = got.at(i).toObject();
            QCOMPARE(o.value(QStringLiteral("cells")).toVariant().toStringList(),
                     dueCells(rows[i], dueHasInfringements(kind)));
            QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("overdue"));
            QVERIFY(o.value(QStringLiteral("lastDownload")).isNull());
            QCOMPARE(o.value(QStringLiteral("lastDataDay")).toString(), QStringLiteral("2015-06-07"));
        }
    }
}

void tst_ReportsCli::dueFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad date") << QStringList{"due", "--today", "31.02.2015"} << 2
                              << QStringLiteral("Неверная дата --today: 31.02.2015");
    QTest::newRow("date missing") << QStringList{"due", "--today"} << 2
                                  << QStringLiteral("После --today нужно значение");
    QTest::newRow("unknown option") << QStringList{"due", "--csv"} << 2
                                    << QStringLiteral("Неизвестный параметр: --csv");
    QTest::newRow("no database") << QStringList{"due", "--sqlite", "{dir}/none.db"} << 1
                                 << QStringLiteral("Нет файла базы данных");
    QTest::newRow("database twice") << QStringList{"due", "--sqlite", "{dir}/none.db", "--sqlite={db}"} << 2
                                    << QStringLiteral("Параметр --sqlite указан дважды");
    QTest::newRow("date twice") << QStringList{"due", "--today=01.06.2015", "--sqlite={db}", "--today", "02.06.2015"}
                                << 2 << QStringLiteral("Параметр --today указан дважды");
    QTest::newRow("empty database path") << QStringList{"due", "--sqlite="} << 2
                                         << QStringLiteral("После --sqlite нужен путь к файлу базы данных");
    QTest::newRow("empty date") << QStringList{"due", "--today=", "--sqlite={db}"} << 2
                                << QStringLiteral("Неверная дата --today:  (нужно дд.ММ.гггг)");
}

void tst_ReportsCli::dueFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    for (QString &a : args)
        a.replace(QStringLiteral("{dir}"), m_dir.path()).replace(QStringLiteral("{db}"), m_db);
    const CliRun r = runCli(args, m_dir.path());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).startsWith(message), r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("none.db"))));
}

QTEST_GUILESS_MAIN(tst_ReportsCli)
#include "tst_reports_cli.moc"
