#include "benchengines.h"

#include "dbsettings.h"

#include <QProcess>
#include <QTextStream>

#include <algorithm>

namespace benchengines {

bool runScript(const Engine &e, const QStringList &args, bool quiet)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{e.script} + args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        if (!quiet)
            QTextStream(stdout) << e.name << ": " << args.join(QLatin1Char(' '))
                                << " failed: " << p.readAllStandardError() << Qt::endl;
        return false;
    }
    return true;
}

void configureEngine(DbSettings &s, const Engine &e, const QString &sqlitePath)
{
    if (e.script.isEmpty()) {
        s.setSqlite(sqlitePath);
        return;
    }
    s.setType(e.name == QLatin1String("mariadb") ? QStringLiteral("QMYSQL") : QStringLiteral("QPSQL"));
    s.setAddr(QStringLiteral("127.0.0.1"));
    s.setPort(QString::number(e.port));
    s.setDbname(QStringLiteral("tacho"));
    s.setUsername(QStringLiteral("drovana"));
    s.setPassword(QStringLiteral("drovana-test"));
    s.setOptions(QString());
}

QHash<QString, QString> options(const QStringList &args, const QStringList &flags, QString *unknown)
{
    QHash<QString, QString> out;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (flags.contains(a)) {
            out.insert(a, QStringLiteral("1"));
        } else if (a.startsWith(QLatin1String("--")) && i + 1 < args.size()) {
            out.insert(a, args[++i]);
        } else if (unknown && unknown->isEmpty()) {
            *unknown = a;
        }
    }
    return out;
}

FleetOptions fleetOptions(const QHash<QString, QString> &o)
{
    FleetOptions f;
    f.drivers = o.value(QStringLiteral("--drivers"), QString::number(f.drivers)).toInt();
    f.vehicles = o.value(QStringLiteral("--vehicles"), QString::number(f.vehicles)).toInt();
    f.months = o.value(QStringLiteral("--months"), QString::number(f.months)).toInt();
    f.runs = std::max(1, o.value(QStringLiteral("--runs"), QString::number(f.runs)).toInt());
    f.dir = o.value(QStringLiteral("--dir"));
    return f;
}

} // namespace benchengines
