#include "pcscdfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#ifndef DROVANA_PCSCD_SCRIPT
#error "DROVANA_PCSCD_SCRIPT must name tests/support/pcscd.sh"
#endif
#ifndef DROVANA_LOOPBACK_BIND
#error "DROVANA_LOOPBACK_BIND must name drovana_loopbackbind.so"
#endif

namespace cardsim {

bool PcscdFixture::start(QString *error, int lockTimeoutMs)
{
    if (m_running)
        return true;
    if (m_lockFd < 0) {
        const QByteArray lockPath = QDir::temp().filePath(QStringLiteral("drovana-pcscd.lock")).toLocal8Bit();
        m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_lockFd < 0) {
            if (error)
                *error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(lockPath));
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
            if (waited.elapsed() > lockTimeoutMs) {
                ::close(m_lockFd);
                m_lockFd = -1;
                if (error)
                    *error = QStringLiteral("another test program holds the virtual reader");
                return false;
            }
            QThread::msleep(200);
        }
    }
    m_dir = QDir::temp().filePath(QStringLiteral("drovana-pcscd-%1").arg(QCoreApplication::applicationPid()));
    if (!runScript(QStringLiteral("start"), true, error)) {
        releaseLock();
        return false;
    }
    m_running = true;
    return true;
}

bool PcscdFixture::restart(bool withReader, QString *error, const QString &readerBaseName)
{
    if (!m_running)
        return false;
    runScript(QStringLiteral("stop"), true, nullptr);
    m_running = runScript(QStringLiteral("start"), withReader, error, readerBaseName);
    return m_running;
}

bool PcscdFixture::runScript(const QString &verb, bool withReader, QString *error, const QString &readerBaseName)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PCSCD_WITHOUT_READER"), withReader ? QStringLiteral("0") : QStringLiteral("1"));
    // Keeps vpcd's ports on 127.0.0.1.
    env.insert(QStringLiteral("PCSCD_LOOPBACK_BIND"), QStringLiteral(DROVANA_LOOPBACK_BIND));
    if (!readerBaseName.isEmpty())
        env.insert(QStringLiteral("PCSCD_READER_NAME"), readerBaseName);
    else
        env.remove(QStringLiteral("PCSCD_READER_NAME"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::SeparateChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(DROVANA_PCSCD_SCRIPT), verb, m_dir});
    if (!script.waitForStarted(10000) || !script.waitForFinished(30000)) {
        if (error)
            *error = QStringLiteral("pcscd.sh could not be run");
        script.kill();
        script.waitForFinished(1000);
        return false;
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

void PcscdFixture::stop()
{
    if (m_running) {
        m_running = false;
        runScript(QStringLiteral("stop"), true, nullptr);
        QDir(m_dir).removeRecursively();
    }
    releaseLock();
}

void PcscdFixture::releaseLock()
{
    if (m_lockFd >= 0) {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

QString PcscdFixture::readerName(int slot)
{
    return QStringLiteral("Virtual PCD 00 %1").arg(slot, 2, 10, QLatin1Char('0'));
}

bool PcscdFixture::inCi()
{
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace cardsim
