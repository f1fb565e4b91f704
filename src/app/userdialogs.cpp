#include "userdialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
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

QStringList UserDialogs::openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString UserDialogs::existingDirectory(QWidget *parent, const QString &caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

QString UserDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &suggestedName,
                                  const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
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
