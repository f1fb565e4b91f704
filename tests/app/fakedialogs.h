#pragma once

// Answers the program's dialogs in tests and records what they showed.

#include "userdialogs.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

class FakeDialogs : public UserDialogs
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    QList<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok; // for question boxes
    std::function<void(const Box &)> onMessage;

    QStringList openFiles;
    QString directory;
    QString saveName;
    QList<QStringList> fileDialogs; // caption, dir or suggested name, filter

    // Runs for every modal dialog; the default rejects it.
    std::function<int(QDialog *)> onExec;
    QStringList execClasses;

    QList<int> exits;
    QList<int> loopExits;
    bool realLoopExit = false; // exitEventLoop ends the real event loop
    QList<QPair<QString, QStringList>> started;

    QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        boxes.append({icon, title, text});
        if (onMessage)
            onMessage(boxes.last());
        return icon == QMessageBox::Question ? answer : QMessageBox::Ok;
    }
    QStringList openFileNames(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        fileDialogs.append({caption, dir, filter});
        return openFiles;
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &dir) override
    {
        fileDialogs.append({caption, dir});
        return directory;
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &suggested, const QString &filter) override
    {
        fileDialogs.append({caption, suggested, filter});
        return saveName;
    }
    int exec(QDialog *dialog) override
    {
        execClasses.append(QString::fromLatin1(dialog->metaObject()->className()));
        return onExec ? onExec(dialog) : int(QDialog::Rejected);
    }
    void exitProcess(int status) override { exits.append(status); }
    void exitEventLoop(int status) override
    {
        loopExits.append(status);
        if (realLoopExit)
            UserDialogs::exitEventLoop(status);
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        started.append({program, arguments});
        return true;
    }

    QString boxTexts() const
    {
        QStringList l;
        for (const Box &b : boxes)
            l << b.title + QLatin1Char('|') + b.text;
        return l.join(QLatin1Char('\n'));
    }
};
