// Printing the laid-out report pages.

#include "reportpdf.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

bool printPdfPages(const QByteArray &pdf, QPrinter *printer)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return false;
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const QRect target = painter.viewport();
    for (int i = 0; i < document.pageCount(); ++i) {
        if (i > 0 && !printer->newPage())
            return false;
        const QSizeF points = document.pagePointSize(i);
        const qreal dpi = qMax(150, printer->resolution());
        const QSize pixels(qRound(points.width() / 72.0 * dpi), qRound(points.height() / 72.0 * dpi));
        const QImage image = document.render(i, pixels);
        painter.drawImage(target, image);
    }
    painter.end();
    return true;
}
