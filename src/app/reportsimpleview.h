#pragma once

// The report viewer: a web view showing one report document, with "Печать",
// "Сохранить" and "Закрыть". The document is served to the page through a
// private URL scheme (any size; setContent stops at 2 MB) as
// "text/html;charset=UTF-8". The page runs no JavaScript and loads nothing
// from outside: every request other than the document itself is blocked.

#include <QByteArray>
#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QPrinter;
class QPushButton;
class QSpacerItem;
class QWebEngineProfile;
class QWebEngineView;

#include "reportscheme.h"

class reportsimpleview : public QDialog
{
    Q_OBJECT
public:
    explicit reportsimpleview(QWidget *parent = nullptr);
    ~reportsimpleview() override;

    // Shows the UTF-8 document; loading happens asynchronously.
    void setDocument(const QByteArray &utf8Document);
    QByteArray document() const { return m_document; }

    // Whether the last load has finished, and how.
    bool isLoaded() const { return m_loaded; }
    bool loadSucceeded() const { return m_loadOk; }
    // Waits (running the event loop) until the document has loaded; false on
    // a failed load or after timeoutMs.
    bool waitForLoaded(int timeoutMs = 30000);

    // Prints the page to `printer` and waits until it is done.
    bool printTo(QPrinter *printer);

    // A further button of the report, left of "Закрыть" ("Сохранить CSV",
    // "Письмо водителю"); the viewer stays open when it is clicked.
    QPushButton *addActionButton(const QString &objectName, const QString &text);

    QWebEngineView *webView = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *pdfButton = nullptr; // "Сохранить PDF": the window saves, the viewer stays
    QPushButton *cancelButton = nullptr;

signals:
    void documentLoaded(bool ok);

private:
    void setupUi();
    void retranslateUi();

    QWebEngineProfile *m_profile = nullptr;
    QGridLayout *gridLayout = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QSpacerItem *spacerItem = nullptr;
    QByteArray m_document;
    bool m_loaded = false;
    bool m_loadOk = false;
};
