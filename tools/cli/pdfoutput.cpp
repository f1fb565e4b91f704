#include "pdfoutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

namespace {

QLibrary &pdfModule()
{
    // Beside the program; the application object does not exist yet when it
    // is first needed, so the program's folder comes from the system.
    static QLibrary module(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
                           QStringLiteral("/drovana-cli-pdf"));
    return module;
}

template <typename F> F resolve(const char *name, QString *error)
{
    QLibrary &module = pdfModule();
    if (!module.isLoaded() && !module.load()) {
        if (error)
            *error = QStringLiteral("Не удалось загрузить модуль PDF: %1").arg(module.errorString());
        return nullptr;
    }
    auto f = reinterpret_cast<F>(module.resolve(name));
    if (!f && error)
        *error = QStringLiteral("Не удалось загрузить модуль PDF: %1").arg(module.errorString());
    return f;
}

} // namespace

QCoreApplication *createPdfApplication(int &argc, char **argv, QString *error)
{
    using Make = QCoreApplication *(*)(int *, char **);
    const Make make = resolve<Make>("drovanaCliPdfApplication", error);
    return make ? make(&argc, argv) : nullptr;
}

bool renderReportPdf(const QByteArray &utf8Document, QByteArray *pdf, QString *error)
{
    using Render = bool (*)(const QByteArray *, QByteArray *, QString *);
    const Render render = resolve<Render>("drovanaCliRenderPdf", error);
    return render && render(&utf8Document, pdf, error);
}
