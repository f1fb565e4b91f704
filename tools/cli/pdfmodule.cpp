// The PDF output of drovana-cli report --pdf, built as a module that the
// program loads only when --pdf is asked for (pdfoutput.h). The web engine
// that lays the pages out brings some ninety libraries; linked into the
// program itself they made every command pay for loading them (about 20 ms
// and 35 MB at each start, also for dump and import).

#include "reportpdf.h"
#include "reportscheme.h"

#include <QGuiApplication>

#include <unistd.h>

extern "C" Q_DECL_EXPORT QCoreApplication *drovanaCliPdfApplication(int *argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine's notes on the graphics it finds are no output of ours.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.webenginecontext*=false");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerReportUrlScheme();
    return new QGuiApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT bool drovanaCliRenderPdf(const QByteArray *document, QByteArray *pdf, QString *error)
{
    ReportPdfRenderer renderer;
    *pdf = renderer.renderPdf(*document, error);
    return !pdf->isEmpty();
}
