#include "pcscdfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#ifndef DROVANA_PCSCD_SCRIPT
#error "DROVANA_PCSCD_SCRIPT must name tests/support/pcscd.sh"
#endif

namespace cardsim {

bool PcscdFixture::start(QString *error)
{
    if (m_running)
        return true;
    m_dir = QDir::temp().filePath(QStringLiteral("drovana-pcscd-%1").arg(QCoreApplication::applicationPid()));
    QProcess script;
    script.setProcessChannelMode(QProcess::SeparateChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(DROVANA_PCSCD_SCRIPT), QStringLiteral("start"), m_dir});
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
    m_running = true;
    return true;
}

void PcscdFixture::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QProcess script;
    script.start(QStringLiteral("bash"), {QStringLiteral(DROVANA_PCSCD_SCRIPT), QStringLiteral("stop"), m_dir});
    script.waitForFinished(15000);
    QDir(m_dir).removeRecursively();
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
