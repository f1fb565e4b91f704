// drovana-cli watch: the inbox of a remote-download service. Downloads that
// appear in a folder are imported once they have stopped growing, then moved
// to imported/YYYY-MM/ (stored, or stored already) or to refused/ with the
// reason in a .txt beside them. A database that cannot be reached is waited
// for: the files stay where they are until it answers again.

#include "clicommon.h"

#include "dbsettings.h"
#include "fileimport.h"
#include "importpipeline.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

volatile std::sig_atomic_t s_stop = 0;

void stopWatching(int)
{
    s_stop = 1;
}

// Sleeps up to ms, waking early when asked to stop.
void pause(qint64 ms)
{
    for (qint64 slept = 0; slept < ms && !s_stop; slept += 50)
        QThread::msleep(50);
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One line of the log: the time (UTC) and the text.
void logLine(const QString &text)
{
    cliOut(now() + QLatin1Char(' ') + text + QLatin1Char('\n'));
    std::fflush(stdout);
}

// What a file looked like at the last scan.
struct Seen
{
    qint64 size = -1;
    QDateTime modified;
    qint64 sameSince = 0; // ms of the watch's clock since when size and time have not changed
};

// A free name for `name` in `folder`: the name, else "stem_2.ext", "stem_3.ext"...
QString freeName(const QDir &folder, const QString &name)
{
    if (!folder.exists(name))
        return name;
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral("_%1").arg(n) + suffix;
        if (!folder.exists(candidate) && !folder.exists(candidate + QStringLiteral(".txt")))
            return candidate;
    }
}

// Moves path into DIR/sub; the new path relative to DIR, or empty on failure.
QString moveInto(const QDir &dir, const QString &sub, const QString &path, QString *movedName)
{
    if (!dir.mkpath(sub))
        return QString();
    const QDir target(dir.filePath(sub));
    const QString name = freeName(target, QFileInfo(path).fileName());
    if (!QFile::rename(path, target.filePath(name)))
        return QString();
    *movedName = name;
    return sub + QLatin1Char('/') + name;
}

} // namespace

int cmdWatch(const QStringList &arguments)
{
    const QString usage =
        QStringLiteral("Использование: drovana-cli watch ПАПКА [--sqlite ПУТЬ] [--interval СЕКУНДЫ]\n");
    QStringList args = arguments;
    // --interval: how long a file must stay unchanged, and how often the folder is read.
    qint64 intervalMs = 5000;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--interval") || a.startsWith(QLatin1String("--interval="))) {
            const QString value = a.contains(QLatin1Char('=')) ? a.section(QLatin1Char('='), 1)
                                                               : (i + 1 < args.size() ? args.at(i + 1) : QString());
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || seconds < 0.1 || seconds > 3600) {
                cliErr(QStringLiteral("После --interval нужно число секунд от 0.1 до 3600\n"));
                return 2;
            }
            intervalMs = qint64(seconds * 1000);
            args.remove(i, a.contains(QLatin1Char('=')) ? 1 : 2);
            break;
        }
    }
    QString sqlitePath, error;
    if (!takeSqliteOption(args, &sqlitePath, &error)) {
        cliErr(error);
        return 2;
    }
    if (args.size() != 1) {
        cliErr(usage);
        return 2;
    }
    const QDir dir(QFileInfo(args.first()).absoluteFilePath());
    if (!dir.exists()) {
        cliErr(QStringLiteral("Нет папки %1\n").arg(printablePath(args.first())));
        return 2;
    }
    dropLostConnectionWarnings();
    std::signal(SIGTERM, stopWatching);
    std::signal(SIGINT, stopWatching);
    logLine(QStringLiteral("наблюдение за папкой ") + printablePath(QDir::toNativeSeparators(dir.path())));

    QElapsedTimer clock;
    clock.start();
    QHash<QString, Seen> seen;
    bool connected = false;
    QString lastDatabaseError;
    QHash<QString, QString> leftWith; // files left in the folder, with the reason last logged
    while (!s_stop) {
        if (!connected) {
            QString why;
            if (cliOpenDatabase(sqlitePath, &why)) {
                connected = true;
                if (!lastDatabaseError.isEmpty())
                    logLine(QStringLiteral("база данных снова доступна"));
                lastDatabaseError.clear();
            } else {
                DbSettings::instance()->close();
                why = why.trimmed();
                if (why != lastDatabaseError)
                    logLine(QStringLiteral("база данных недоступна, новая попытка через %1 с: ")
                                .arg(double(intervalMs) / 1000.0) +
                            why);
                lastDatabaseError = why;
                pause(intervalMs);
                continue;
            }
        }

        // Files whose size and time have not changed for an interval; an
        // empty file (just created) waits longer, in case its writer pauses.
        QStringList ready;
        QHash<QString, Seen> current;
        for (const QString &path : downloadFilesInDirectory(dir.path())) {
            const QFileInfo info(path);
            Seen s = seen.value(path);
            if (s.size != info.size() || s.modified != info.lastModified()) {
                s.size = info.size();
                s.modified = info.lastModified();
                s.sameSince = clock.elapsed();
            }
            current.insert(path, s);
            const qint64 unchanged = clock.elapsed() - s.sameSince;
            if (unchanged >= (s.size == 0 ? std::max<qint64>(60000, 10 * intervalMs) : intervalMs))
                ready.append(path);
        }
        seen = current;

        bool lost = false;
        importDownloadFiles(ready, [&](qsizetype i, const ImportResult &r) {
            const QString path = ready.at(i);
            const QString shown = printablePath(QFileInfo(path).fileName());
            if (r.status == ImportResult::DatabaseError) {
                if (DbSettings::instance()->connectionLost()) {
                    // The file stays; so do the others, until the database answers.
                    logLine(shown + QStringLiteral(": не загружен, соединение с базой данных потеряно (") + r.message +
                            QStringLiteral("); файл остаётся в папке"));
                    lost = true;
                    return false;
                }
                if (leftWith.value(path) != r.message)
                    logLine(shown + QStringLiteral(": ") + r.message +
                            QStringLiteral("; файл остаётся в папке, новая попытка позже"));
                leftWith.insert(path, r.message);
                seen.remove(path);
                return true;
            }
            // A file that changed while it was read is read again when it
            // has stopped changing.
            const QFileInfo after(path);
            const Seen s = seen.value(path);
            if (!after.exists()) {
                seen.remove(path);
                return true;
            }
            if (after.size() != s.size || after.lastModified() != s.modified) {
                seen.remove(path);
                return true;
            }
            if (r.status == ImportResult::NotReadable) {
                if (leftWith.value(path) != r.message)
                    logLine(shown + QStringLiteral(": ") + r.message + QStringLiteral("; новая попытка позже"));
                leftWith.insert(path, r.message);
                seen.remove(path);
                return true;
            }
            leftWith.remove(path);
            seen.remove(path);
            QString moved;
            QString movedName;
            if (r.succeeded()) {
                moved = moveInto(dir,
                                 QStringLiteral("imported/") +
                                     QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM")),
                                 path, &movedName);
            } else {
                moved = moveInto(dir, QStringLiteral("refused"), path, &movedName);
                if (!moved.isEmpty()) {
                    QFile reason(dir.filePath(QStringLiteral("refused/") + movedName + QStringLiteral(".txt")));
                    if (reason.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        reason.write((statusLine(QFileInfo(path).fileName(), r) + QLatin1Char('\n')).toUtf8());
                }
            }
            const QString line = statusLine(QFileInfo(path).fileName(), r);
            if (moved.isEmpty())
                logLine(line + QStringLiteral(" (не удалось перенести файл; он остаётся в папке)"));
            else
                logLine(line + QStringLiteral(" → ") + printablePath(moved));
            return true;
        });
        if (lost) {
            DbSettings::instance()->close();
            connected = false;
            lastDatabaseError = QStringLiteral("соединение потеряно");
            continue;
        }
        pause(intervalMs / 2);
    }
    DbSettings::instance()->close();
    logLine(QStringLiteral("наблюдение остановлено"));
    return 0;
}
