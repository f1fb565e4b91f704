#pragma once

// A throw-away MariaDB or PostgreSQL server for one test, started and killed
// by the test itself. The test program defines DROVANA_MARIADB_SCRIPT and
// DROVANA_POSTGRES_SCRIPT (the paths of tests/support/mariadb.sh and
// postgres.sh) and links the settings library.

#include "dbsettings.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>

// A throw-away database server of the tests (tests/support/mariadb.sh or
// postgres.sh) in a folder of its own on a loopback port, stopped when the
// object goes.
class TestServer
{
public:
    TestServer(const QString &engine, const QString &dir, int port)
        : m_engine(engine), m_dir(dir), m_port(QString::number(port))
    {
    }
    ~TestServer()
    {
        DbSettings::instance()->close();
        run({QStringLiteral("stop"), m_dir});
    }
    bool mariadb() const { return m_engine == QLatin1String("mariadb"); }
    QString script() const
    {
        return mariadb() ? QStringLiteral(DROVANA_MARIADB_SCRIPT) : QStringLiteral(DROVANA_POSTGRES_SCRIPT);
    }
    QString driver() const { return mariadb() ? QStringLiteral("QMYSQL") : QStringLiteral("QPSQL"); }
    // Empty when the server runs, else why not.
    QString start()
    {
        if (!QFile::exists(script()) || !QSqlDatabase::isDriverAvailable(driver()))
            return QStringLiteral("no %1 script or %2 driver").arg(m_engine, driver());
        QString out;
        if (!run({QStringLiteral("start"), m_dir, m_port}, &out) ||
            QFile::exists(m_dir + QStringLiteral("/unavailable")))
            return m_engine + QStringLiteral(" did not start: ") + out;
        return QString();
    }
    bool crash() { return run({QStringLiteral("crash"), m_dir}); }
    bool resume() { return run({QStringLiteral("resume"), m_dir, m_port}); }
    // The settings of the test user's database "tacho": over TCP with the
    // port field, or with the port in the address, or (MariaDB) over the
    // socket.
    enum Reach
    {
        PortField,
        PortInAddress,
        Socket
    };
    void configure(DbSettings &s, Reach reach = PortField) const
    {
        s.setType(driver());
        s.setDbname(QStringLiteral("tacho"));
        s.setUsername(QStringLiteral("drovana"));
        s.setPassword(QStringLiteral("drovana-test"));
        s.setOptions(QString());
        s.setPort(QString());
        if (reach == Socket && mariadb()) {
            QFile socketPath(m_dir + QStringLiteral("/socket-path"));
            if (socketPath.open(QIODevice::ReadOnly))
                s.setOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromUtf8(socketPath.readAll().trimmed()));
            s.setAddr(QStringLiteral("localhost"));
        } else if (reach == PortInAddress) {
            s.setAddr(QStringLiteral("127.0.0.1:") + m_port);
        } else {
            s.setAddr(QStringLiteral("127.0.0.1"));
            s.setPort(m_port);
        }
    }

private:
    bool run(const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), QStringList{script()} + args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return ok;
    }

    QString m_engine, m_dir, m_port;
};

// Skips the test when the server cannot run here (fails it on CI).
#define START_SERVER(server)                                                                                           \
    do {                                                                                                               \
        const QString why = (server).start();                                                                          \
        if (!why.isEmpty()) {                                                                                          \
            if (qgetenv("CI") == "true")                                                                               \
                QFAIL(qPrintable(why));                                                                                \
            QSKIP(qPrintable(why));                                                                                    \
        }                                                                                                              \
    } while (false)
