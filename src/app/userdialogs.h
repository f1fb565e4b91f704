#pragma once

// Every place where the program waits for a person goes through this seam:
// message boxes, file and folder dialogs, modal runs of the program's own
// dialogs, the end of the process and the start of a new instance. The tests
// install their own implementation and answer without anyone at the screen.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QFileDialog;
class QWidget;

class UserDialogs
{
public:
    virtual ~UserDialogs();

    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                const QString &text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter);
    // A folder, the dialog opening in `dir`.
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &suggestedName,
                                 const QString &filter);
    // Runs a modal dialog of the program (settings, report viewer, print
    // dialog) and returns its result code.
    virtual int exec(QDialog *dialog);
    // Ends the process at once. Replacements record the status and return,
    // so every caller returns right after calling it.
    virtual void exitProcess(int status);
    virtual bool startDetached(const QString &program, const QStringList &arguments);
    // Ends the application's event loop with `status` (QCoreApplication::exit).
    virtual void exitEventLoop(int status);
};

// The implementation in use; never null. setUserDialogs(nullptr) restores the
// default one. The object is not owned.
UserDialogs &userDialogs();
void setUserDialogs(UserDialogs *dialogs);

// The toolkit's own file dialog (where the platform has none) shows its size,
// type and date columns in Russian: "4,9 КБ", "50 байт", "Файл выгрузки
// тахографа", "03.01.2027 17:35". Its other texts come from the toolkit's
// Russian translation (installToolkitTranslation()). A platform dialog is
// left as the platform shows it.
void russianFileDialogColumns(QFileDialog *dialog);
// A file size as those columns say it.
QString russianFileSize(qint64 bytes);

// Boxes with a single OK button.
void informationBox(QWidget *parent, const QString &title, const QString &text);
void warningBox(QWidget *parent, const QString &title, const QString &text);
void criticalBox(QWidget *parent, const QString &title, const QString &text);
