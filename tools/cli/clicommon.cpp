#include "clicommon.h"

#include "dbsettings.h"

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
    if (!QDir().mkpath(dir) || !QFile::copy(templatePath, path)) {
        if (error)
            *error = QStringLiteral("Не удалось создать базу данных: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The template may be read-only where it was installed; the copy is the user's.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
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
    return true;
}
