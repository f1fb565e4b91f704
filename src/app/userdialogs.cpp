#include "userdialogs.h"

#include "fileimport.h"
#include "russianplural.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

UserDialogs::~UserDialogs() = default;

QMessageBox::StandardButton UserDialogs::message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                 const QString &text, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // Texts may hold names and paths from downloads: never rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

namespace {

// The columns of the toolkit's own file dialog in Russian whatever the
// system's language: sizes "4,9 КБ" and "50 байт" (the toolkit writes "KiB"
// and "байты"), types "Папка", "Файл выгрузки тахографа" and "Файл TXT" (it
// writes the English name of the file type, or "unknown", and "Folder"), dates
// "03.01.2027 17:35".
class RussianFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : russianFileSize(info.size());
        case 2: {
            // The toolkit's translation lacks its "Folder".
            if (info.isDir())
                return QStringLiteral("Папка");
            const QString suffix = info.suffix().toLower();
            if (downloadFileSuffixes().contains(suffix))
                return QStringLiteral("Файл выгрузки тахографа");
            return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + suffix.toUpper();
        }
        default:
            return QLocale(QLocale::Russian, QLocale::Russia)
                .toString(info.lastModified(), QStringLiteral("dd.MM.yyyy hh:mm"));
        }
    }
};

} // namespace

QString russianFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return countText(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт"));
    static const char16_t *const units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', value < 10 ? 1 : 0) + QChar(0xa0) +
           QString::fromUtf16(units[unit]);
}

void russianFileDialogColumns(QFileDialog *dialog)
{
    // Only the toolkit's own dialog takes a proxy; a dialog of the platform
    // ignores it and speaks the platform's language.
    dialog->setProxyModel(new RussianFileColumns(dialog));
}

QStringList UserDialogs::openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    russianFileDialogColumns(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString UserDialogs::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    russianFileDialogColumns(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString UserDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &suggestedName,
                                  const QString &filter)
{
    // A bare name is offered in the working folder, as the toolkit does.
    const QFileInfo suggested(suggestedName);
    QFileDialog dialog(parent, caption, suggested.path() == QLatin1String(".") ? QDir::currentPath() : suggested.path(),
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggested.fileName());
    russianFileDialogColumns(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

int UserDialogs::exec(QDialog *dialog)
{
    return dialog->exec();
}

void UserDialogs::exitProcess(int status)
{
    // The database connection is closed by the caller before this point.
    // Nothing else needs tearing down, and the destructors of the web engine
    // and the window are not run on purpose.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void UserDialogs::exitEventLoop(int status)
{
    QCoreApplication::exit(status);
}

bool UserDialogs::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

namespace {
UserDialogs *installed = nullptr;

UserDialogs &defaults()
{
    static UserDialogs d;
    return d;
}
} // namespace

UserDialogs &userDialogs()
{
    return installed ? *installed : defaults();
}

void setUserDialogs(UserDialogs *dialogs)
{
    installed = dialogs;
}

void informationBox(QWidget *parent, const QString &title, const QString &text)
{
    userDialogs().message(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warningBox(QWidget *parent, const QString &title, const QString &text)
{
    userDialogs().message(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void criticalBox(QWidget *parent, const QString &title, const QString &text)
{
    userDialogs().message(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}
