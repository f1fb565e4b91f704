#include "clicommon.h"

#include "dbsettings.h"
#include "dbupgrade.h"
#include "fileimport.h"
#include "filenames.h"
#include "importpipeline.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

// Splits "--sqlite PATH" off the arguments. False with a message on a
// malformed option: one without a path, or a second one (which of two
// databases was meant is not for us to guess).
bool takeSqliteOption(QStringList &args, QString *sqlitePath, QString *error)
{
    bool seen = false;
    for (qsizetype i = 0; i < args.size();) {
        const QString &a = args.at(i);
        const bool separate = a == QLatin1String("--sqlite");
        if (separate || a.startsWith(QLatin1String("--sqlite="))) {
            if (seen) {
                *error = QStringLiteral("Параметр --sqlite указан дважды\n");
                return false;
            }
            seen = true;
            const QString path = separate ? (i + 1 < args.size() ? args.at(i + 1) : QString()) : a.mid(9);
            if (path.isEmpty()) {
                *error = QStringLiteral("После --sqlite нужен путь к файлу базы данных\n");
                return false;
            }
            *sqlitePath = path;
            args.remove(i, separate ? 2 : 1);
        } else if (a == QLatin1String("--")) {
            args.remove(i);
            break;
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("Неизвестный параметр: %1\n").arg(a);
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

namespace {

// The start of import and upgrade: takes --sqlite off args, checks that
// there are file arguments (takesFiles) or none, and opens the database.
// Returns 0 when the command may go on, otherwise its exit status after the
// message.
int startCommand(QStringList &args, bool takesFiles, const QString &usage)
{
    QString sqlitePath;
    QString error;
    if (!takeSqliteOption(args, &sqlitePath, &error)) {
        cliErr(error);
        return 2;
    }
    if (args.isEmpty() == takesFiles) {
        cliErr(usage);
        return 2;
    }
    if (!cliOpenDatabase(sqlitePath, &error)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }
    return 0;
}

} // namespace

QString printablePath(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u >= 0xDC80 && u <= 0xDCFF) // a byte of a name that is no UTF-8 (filenames.h)
            out += QStringLiteral("\\x%1").arg(uint(u - 0xDC00), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString statusLine(const QString &path, const ImportResult &r)
{
    const QString head = printablePath(path) + QStringLiteral(": ");
    switch (r.status) {
    case ImportResult::Stored:
        return head + QStringLiteral("загружен (") +
               (r.unitType == 2 ? QStringLiteral("бортовое устройство") : QStringLiteral("карта водителя")) +
               QStringLiteral(", file_id ") + QString::number(r.fileId) + QLatin1Char(')');
    case ImportResult::AlreadyLoaded:
        return head + QStringLiteral("уже был загружен в базу данных");
    case ImportResult::FileDeleted:
        return head + QStringLiteral("не сохранён: в файле нет номера карты водителя или регистрационного номера");
    case ImportResult::NotDecoded:
    case ImportResult::NotReadable:
    case ImportResult::DatabaseError:
        break;
    }
    return head + r.message;
}

namespace {

class TextProgress : public UpgradeObserver
{
public:
    void upgradeStarted(int total) override { show(0, total); }
    bool upgradeProgress(int done, int total) override
    {
        show(done, total);
        return true;
    }
    void upgradeFinished(int done, int total) override
    {
        show(done, total);
        // Ends the line rewritten in place; in a log every line is complete.
        if (isatty(fileno(stderr)))
            cliErr(QStringLiteral("\n"));
    }

private:
    void show(int done, int total)
    {
        // On a terminal the line is rewritten in place; in a log every step
        // would be a line of its own, so only every tenth is written there.
        static const bool tty = isatty(fileno(stderr));
        if (!tty && ((done != 0 && done != total && done % 10 != 0) || done == m_lastShown))
            return;
        m_lastShown = done;
        cliErr(QStringLiteral("%1Обновление базы данных: %2 из %3")
                   .arg(tty ? QStringLiteral("\r") : QString())
                   .arg(done)
                   .arg(total) +
               (tty ? QString() : QStringLiteral("\n")));
    }

    int m_lastShown = -1;
};

} // namespace

namespace {

QtMessageHandler s_previousHandler = nullptr;

// The SQL drivers warn once per prepared statement they cannot free on a
// connection that is gone, and Qt once per statement prepared after the driver
// closed such a connection; the import says that itself, once.
void dropStatementCleanupWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && (message.contains(QLatin1String("Result::cleanup: unable to free statement")) ||
                                 message.startsWith(QLatin1String("Unable to free statement")) ||
                                 message.endsWith(QLatin1String(": database not open"))))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void dropLostConnectionWarnings()
{
    s_previousHandler = qInstallMessageHandler(dropStatementCleanupWarnings);
}

int cmdImport(const QStringList &arguments)
{
    dropLostConnectionWarnings();
    QStringList args = arguments;
    if (const int status = startCommand(
            args, true, QStringLiteral("Использование: drovana-cli import [--sqlite ПУТЬ] ФАЙЛ|ПАПКА...\n")))
        return status;

    // Every file is tried: a batch from a download server goes on past a bad file. The files of
    // all arguments form one list, so that the next ones are decoded while one is stored. What a
    // folder could not give (a folder without downloads, entries that cannot be read) is told
    // where its files would have been, and makes the exit status 1.
    QStringList paths;
    QList<std::pair<qsizetype, QString>> folderNotes; // (files before it, the line)
    for (const QString &arg : std::as_const(args)) {
        if (!isFolder(arg)) {
            paths.append(arg);
            continue;
        }
        const FolderListing listing = listDownloadFolder(arg);
        if (!listing.readable)
            folderNotes.append({paths.size(), printablePath(arg) + QStringLiteral(": ") + listing.error});
        for (const SkippedFolderEntry &e : listing.skipped)
            folderNotes.append({paths.size(), printablePath(skippedEntryText(e))});
        if (listing.readable && listing.files.isEmpty() && listing.skipped.isEmpty())
            folderNotes.append(
                {paths.size(), printablePath(arg) + QStringLiteral(": нет файлов выгрузки (.ddd, .tgd, .esm, .c1b, "
                                                                   ".v1b, .m1b)")});
        paths += listing.files;
    }
    qsizetype toldFolders = 0;
    auto tellEmptyFolders = [&](qsizetype filesDone) {
        for (; toldFolders < folderNotes.size() && folderNotes.at(toldFolders).first <= filesDone; ++toldFolders)
            cliErr(folderNotes.at(toldFolders).second + QLatin1Char('\n'));
    };
    bool allLoaded = folderNotes.isEmpty();
    int stored = 0;
    importDownloadFiles(paths, [&](qsizetype i, const ImportResult &r) {
        tellEmptyFolders(i);
        if (r.status == ImportResult::DatabaseError && DbSettings::instance()->connectionLost()) {
            // Every further file would fail the same way: one message, and
            // the files stored so far are whole.
            allLoaded = false;
            cliErr(QStringLiteral("Соединение с сервером базы данных потеряно при загрузке файла ") +
                   printablePath(QDir::toNativeSeparators(paths.at(i))) + QStringLiteral(": ") + r.message +
                   QStringLiteral("\nСохранено файлов: ") + QString::number(stored) +
                   QStringLiteral(" (строки «загружен» выше), каждый полностью; этот и следующие файлы (") +
                   QString::number(paths.size() - i) +
                   QStringLiteral(") не загружены. Когда сервер снова доступен, загрузите папку ещё раз: "
                                  "сохранённые файлы будут пропущены, остальные загружены.\n"));
            return false;
        }
        cliOut(statusLine(QDir::toNativeSeparators(paths.at(i)), r) + QLatin1Char('\n'));
        if (r.status == ImportResult::Stored)
            ++stored;
        if (!r.succeeded())
            allLoaded = false;
        return true;
    });
    tellEmptyFolders(paths.size());
    DbSettings::instance()->close();
    return allLoaded ? 0 : 1;
}

int cmdUpgrade(const QStringList &arguments)
{
    QStringList args = arguments;
    if (const int status =
            startCommand(args, false, QStringLiteral("Использование: drovana-cli upgrade [--sqlite ПУТЬ]\n")))
        return status;
    TextProgress progress;
    const UpgradeResult r = upgradeDatabase(&progress);
    for (const QString &m : r.messages)
        cliErr(m + QLatin1Char('\n'));
    if (r.schemaConverted)
        cliOut(QStringLiteral("Таблица файлов приведена к текущей версии; водители, автомобили и события "
                              "построены заново из сохранённых файлов.\n"));
    cliOut(QStringLiteral("Обработано файлов: %1 из %2; загружено: %3, не разобрано: %4, удалено: %5, ошибок: %6\n")
               .arg(r.processed())
               .arg(r.pending)
               .arg(r.stored)
               .arg(r.undecoded)
               .arg(r.deleted)
               .arg(r.failed));
    DbSettings::instance()->close();
    return r.failed == 0 ? 0 : 1;
}
