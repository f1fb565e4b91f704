// The PDF output of drovana-cli report --pdf, built as a module that the
// program loads only when --pdf is asked for (pdfoutput.h). The web engine
// that lays the pages out brings some ninety libraries; linked into the
// program itself they made every command pay for loading them (about 20 ms
// and 35 MB at each start, also for dump and import).

#include "reportpdf.h"
#include "reportscheme.h"

#include <QGuiApplication>

#include <cstdio>

#include <unistd.h>

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

extern "C" Q_DECL_EXPORT QCoreApplication *drovanaCliPdfApplication(int *argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine's notes on the graphics, sandbox and runtime folder it
    // finds are no output of ours: a script reading stderr should see only our
    // messages. Whoever sets QT_LOGGING_RULES asks for them and gets them all.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        qInstallMessageHandler(quietMessages);
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3");
    }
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
