#include "reportoutput.h"

#include "clicommon.h"

#include <QSaveFile>

#include <cstdio>

#ifdef DROVANA_HAVE_PDF
#include "pdfoutput.h"
#endif

namespace {

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    if (path == QLatin1String("-")) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout);
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QString reportOutputsError(const ReportOutputs &o)
{
    if (o.haveOut && o.out.isEmpty())
        return QStringLiteral("После --out нужно имя файла");
    if (o.havePdf && o.pdf.isEmpty())
        return QStringLiteral("После --pdf нужно имя файла");
    if (o.haveCsv && o.csv.isEmpty())
        return QStringLiteral("После --csv нужно имя файла");
    return QString();
}

int writeReportOutputs(const QByteArray &document, const QByteArray &csv, const ReportOutputs &o)
{
#ifdef DROVANA_HAVE_PDF
    if (o.havePdf) {
        QString error;
        QByteArray pdf;
        renderReportPdf(document, &pdf, &error);
        if (pdf.isEmpty() || !writeWhole(o.pdf, pdf)) {
            cliErr((error.isEmpty() ? QStringLiteral("Не удалось записать файл %1").arg(o.pdf) : error) +
                   QLatin1Char('\n'));
            return 1;
        }
    }
#else
    if (o.havePdf) {
        cliErr(QStringLiteral("Эта сборка drovana-cli не записывает PDF\n"));
        return 1;
    }
#endif
    if (o.haveCsv && !csv.isNull() && !writeWhole(o.csv, csv)) {
        cliErr(QStringLiteral("Не удалось записать файл %1\n").arg(o.csv));
        return 1;
    }
    if (!o.haveOut && (o.havePdf || o.haveCsv))
        return 0;
    const QString path = o.haveOut ? o.out : QStringLiteral("-");
    if (!writeWhole(path, document)) {
        cliErr(path == QLatin1String("-") ? QStringLiteral("Не удалось вывести отчёт\n")
                                          : QStringLiteral("Не удалось записать файл %1\n").arg(path));
        return 1;
    }
    return 0;
}
