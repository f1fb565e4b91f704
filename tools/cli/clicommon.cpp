#include "clicommon.h"

#include "dbsettings.h"
#include "schemaupgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void cliOut(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

void cliErr(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

namespace {

// A missing SQLite file is made from the template next to the program, as the
// program does at start; the driver would otherwise create an empty file on
// which every statement fails.
bool ensureSqliteFile(const QString &path, bool createMissing, QString *error)
{
    if (QFileInfo::exists(path))
        return true;
    if (!createMissing) {
        if (error)
            *error = QStringLiteral("Нет файла базы данных: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QString templatePath = QCoreApplication::applicationDirPath() + QStringLiteral("/data/tacho.db");
    if (!QFileInfo::exists(templatePath)) {
        if (error)
            *error = QStringLiteral("Не найден шаблон базы данных: %1").arg(QDir::toNativeSeparators(templatePath));
        return false;
    }
    const QString dir = QFileInfo(path).absolutePath();
    // The copy appears whole under its name (Qt copies into a temporary
    // file and renames it); a run started at the same moment may have made
    // it first, which is as good.
    if (!QDir().mkpath(dir) || (!QFile::copy(templatePath, path) && !QFileInfo::exists(path))) {
        if (error)
            *error = QStringLiteral("Не удалось создать базу данных: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The database holds names and card numbers: the copy is the user's
    // alone, whatever the template's permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

bool cliOpenDatabase(const QString &sqlitePath, QString *error, bool createMissing)
{
    DbSettings *settings = DbSettings::instance();
    if (!sqlitePath.isEmpty()) {
        if (!ensureSqliteFile(sqlitePath, createMissing, error))
            return false;
        // Only for this process: options.ini is neither read for this nor written.
        settings->setSqlite(sqlitePath);
    } else {
        if (!QFileInfo::exists(settings->filePath())) {
            if (error)
                *error =
                    QStringLiteral("Нет файла настроек %1 в текущей папке; укажите базу данных параметром --sqlite")
                        .arg(settings->filePath());
            return false;
        }
        if (settings->type() == QLatin1String("QSQLITE") && !settings->dbname().isEmpty() &&
            settings->dbname() != QLatin1String(":memory:") &&
            !ensureSqliteFile(settings->dbname(), createMissing, error))
            return false;
    }
    if (!settings->connect()) {
        if (error)
            *error = QStringLiteral("Не удалось открыть базу данных: %1").arg(settings->lastErrorText());
        return false;
    }
    // An empty database gets its tables, an earlier one what it lacks. A
    // failure (a read-only file, say) shows in the command's own statements.
    upgradeSchema();
    return true;
}
