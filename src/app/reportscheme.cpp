#include "reportscheme.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {
const QByteArray reportScheme = QByteArrayLiteral("drovana-report");

// Serves the one document of a profile.
class ReportSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    ReportSchemeHandler(const QByteArray *document, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_document(document)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (job->requestUrl().path() != reportDocumentUrl().path()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*m_document);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=UTF-8"), buffer);
    }

private:
    const QByteArray *m_document;
};

// Lets the page load its own document and inline data, nothing else.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(reportScheme) && scheme != QLatin1String("data") &&
            scheme != QLatin1String("about"))
            info.block(true);
    }
};
} // namespace

void registerReportUrlScheme()
{
    if (QWebEngineUrlScheme::schemeByName(reportScheme).name() == reportScheme)
        return;
    QWebEngineUrlScheme scheme(reportScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl reportDocumentUrl()
{
    return QUrl(QStringLiteral("drovana-report:/document.html"));
}

QWebEngineProfile *newReportProfile(const QByteArray *document, QObject *parent)
{
    auto *profile = new QWebEngineProfile(parent);
    profile->installUrlSchemeHandler(reportScheme, new ReportSchemeHandler(document, profile));
    profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));
    return profile;
}
