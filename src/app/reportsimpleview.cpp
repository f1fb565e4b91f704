#include "reportsimpleview.h"

#include "reportscheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

reportsimpleview::reportsimpleview(QWidget *parent) : QDialog(parent)
{
    setupUi();
}

reportsimpleview::~reportsimpleview()
{
    // The page must go before the profile it was created for.
    delete webView;
    webView = nullptr;
    delete m_profile;
}

void reportsimpleview::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("reportsimpleview"));
    resize(1095, 755);

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);

    // A private profile per viewer: off the record (no cache or cookies on
    // disk), with the document handler and the request filter of its own.
    m_profile = newReportProfile(&m_document, nullptr);

    webView = new QWebEngineView(this);
    webView->setObjectName(QStringLiteral("webView"));
    webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *page = new QWebEnginePage(m_profile, webView);
    QWebEngineSettings *s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    webView->setPage(page);
    connect(webView, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_loaded = true;
        m_loadOk = ok;
        emit documentLoaded(ok);
    });
    // A fresh page is blank; the document is loaded by setDocument().
    gridLayout->addWidget(webView, 0, 0, 1, 1);

    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    spacerItem = new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout->addItem(spacerItem);
    printButton = new QPushButton(this);
    printButton->setObjectName(QStringLiteral("printButton"));
    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("okButton"));
    pdfButton = new QPushButton(this);
    pdfButton->setObjectName(QStringLiteral("pdfButton"));
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton *b : {printButton, okButton, pdfButton, cancelButton}) {
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        b->setAutoDefault(false);
        hboxLayout->addWidget(b);
    }
    gridLayout->addLayout(hboxLayout, 1, 0, 1, 1);

    retranslateUi();

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void reportsimpleview::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("reportsimpleview", "Отчёт"));
    printButton->setText(QCoreApplication::translate("reportsimpleview", "Печать"));
    okButton->setText(QCoreApplication::translate("reportsimpleview", "Сохранить"));
    pdfButton->setText(QCoreApplication::translate("reportsimpleview", "Сохранить PDF"));
    cancelButton->setText(QCoreApplication::translate("reportsimpleview", "Закрыть"));
}

QPushButton *reportsimpleview::addActionButton(const QString &objectName, const QString &text)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(objectName);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    b->setAutoDefault(false);
    hboxLayout->insertWidget(hboxLayout->indexOf(cancelButton), b);
    return b;
}

void reportsimpleview::setDocument(const QByteArray &utf8Document)
{
    m_document = utf8Document;
    m_loaded = false;
    m_loadOk = false;
    webView->setUrl(reportDocumentUrl());
}

bool reportsimpleview::waitForLoaded(int timeoutMs)
{
    if (!m_loaded) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &reportsimpleview::documentLoaded, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
    }
    return m_loaded && m_loadOk;
}

bool reportsimpleview::printTo(QPrinter *printer)
{
    bool done = false;
    bool result = false;
    QEventLoop loop;
    connect(webView, &QWebEngineView::printFinished, &loop, [&](bool ok) {
        done = true;
        result = ok;
        loop.quit();
    });
    webView->print(printer);
    if (!done)
        loop.exec();
    return result;
}
