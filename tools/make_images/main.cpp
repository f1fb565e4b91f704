// Draws the program's images (tab pictures and calendar markers) into PNG files.
// The PNGs in resources/ were made by this program; run it again after changing the artwork:
//   make_images <resources folder>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(40, 60, 110);
const QColor kAccent(60, 120, 200);

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

void drawWheel(QPainter &p, const QRectF &r)
{
    const QPointF c = r.center();
    const qreal outer = r.width() / 2.0 - 1.5;
    // Tyre.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(c, outer, outer);
    // Tread notches.
    p.setBrush(QColor(70, 70, 70));
    for (int i = 0; i < 16; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 360.0 / 16);
        p.drawRect(QRectF(-1.2, -outer, 2.4, outer * 0.16));
        p.restore();
    }
    // Rim.
    const qreal rim = outer * 0.66;
    p.setBrush(QColor(190, 195, 205));
    p.drawEllipse(c, rim, rim);
    p.setBrush(QColor(120, 125, 135));
    p.drawEllipse(c, rim * 0.82, rim * 0.82);
    // Spokes.
    p.setPen(QPen(QColor(215, 220, 230), outer * 0.12, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        const qreal a = qDegreesToRadians(-90.0 + i * 72.0);
        p.drawLine(c, c + QPointF(qCos(a), qSin(a)) * rim * 0.8);
    }
    // Hub.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 232, 238));
    p.drawEllipse(c, rim * 0.3, rim * 0.3);
    p.setBrush(QColor(90, 95, 105));
    p.drawEllipse(c, rim * 0.1, rim * 0.1);
}

void drawError(QPainter &p, const QRectF &r)
{
    const QPointF c = r.center();
    const qreal rad = r.width() / 2.0 - 1.5;
    p.setPen(QPen(QColor(140, 0, 0), 2.0));
    p.setBrush(QColor(215, 30, 30));
    p.drawEllipse(c, rad, rad);
    // Exclamation mark.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal w = rad * 0.30;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(c.x() - w / 2, c.y() - rad * 0.62, w, rad * 0.78), w / 2, w / 2);
    p.drawPath(bar);
    p.drawEllipse(QPointF(c.x(), c.y() + rad * 0.45), w * 0.62, w * 0.62);
}

void drawAbout(QPainter &p, const QRectF &r)
{
    const QPointF c = r.center();
    const qreal rad = r.width() / 2.0 - 4;
    p.setPen(QPen(kInk, 2.0));
    p.setBrush(kAccent);
    p.drawEllipse(c, rad, rad);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x(), c.y() - rad * 0.5), rad * 0.16, rad * 0.16);
    p.drawRoundedRect(QRectF(c.x() - rad * 0.13, c.y() - rad * 0.22, rad * 0.26, rad * 0.85), 2, 2);
}

void drawImport(QPainter &p, const QRectF &r)
{
    // A tray with an arrow pointing into it.
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(x + w * 0.15, y + h * 0.62);
    tray.lineTo(x + w * 0.15, y + h * 0.85);
    tray.lineTo(x + w * 0.85, y + h * 0.85);
    tray.lineTo(x + w * 0.85, y + h * 0.62);
    p.drawPath(tray);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    QPainterPath arrow;
    arrow.moveTo(x + w * 0.42, y + h * 0.12);
    arrow.lineTo(x + w * 0.58, y + h * 0.12);
    arrow.lineTo(x + w * 0.58, y + h * 0.45);
    arrow.lineTo(x + w * 0.72, y + h * 0.45);
    arrow.lineTo(x + w * 0.50, y + h * 0.72);
    arrow.lineTo(x + w * 0.28, y + h * 0.45);
    arrow.lineTo(x + w * 0.42, y + h * 0.45);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

void drawReport(QPainter &p, const QRectF &r)
{
    // A sheet with a folded corner, text lines and a small bar chart.
    const qreal x = r.left() + r.width() * 0.2, y = r.top() + r.height() * 0.1;
    const qreal w = r.width() * 0.6, h = r.height() * 0.8, fold = w * 0.3;
    QPainterPath sheet;
    sheet.moveTo(x, y);
    sheet.lineTo(x + w - fold, y);
    sheet.lineTo(x + w, y + fold);
    sheet.lineTo(x + w, y + h);
    sheet.lineTo(x, y + h);
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.drawLine(QPointF(x + w - fold, y), QPointF(x + w - fold, y + fold));
    p.drawLine(QPointF(x + w - fold, y + fold), QPointF(x + w, y + fold));
    p.setPen(QPen(kInk, 1.5));
    for (int i = 0; i < 2; ++i)
        p.drawLine(QPointF(x + 4, y + fold + 3 + i * 5), QPointF(x + w - 4, y + fold + 3 + i * 5));
    p.setPen(Qt::NoPen);
    const QColor bars[] = {QColor(20, 200, 20), QColor(230, 200, 20), QColor(220, 30, 30)};
    const qreal heights[] = {0.28, 0.18, 0.1};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(bars[i]);
        const qreal bh = h * heights[i];
        p.drawRect(QRectF(x + 4 + i * (w - 8) / 3, y + h - 3 - bh, (w - 8) / 3 - 1.5, bh));
    }
}

void drawExit(QPainter &p, const QRectF &r)
{
    // An open door with an arrow leaving through it.
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x + w * 0.12, y + h * 0.1, w * 0.45, h * 0.8));
    QPainterPath door;
    door.moveTo(x + w * 0.12, y + h * 0.1);
    door.lineTo(x + w * 0.40, y + h * 0.2);
    door.lineTo(x + w * 0.40, y + h * 0.98);
    door.lineTo(x + w * 0.12, y + h * 0.9);
    door.closeSubpath();
    p.setBrush(kInk);
    p.drawPath(door);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 40, 40));
    QPainterPath arrow;
    arrow.moveTo(x + w * 0.48, y + h * 0.44);
    arrow.lineTo(x + w * 0.70, y + h * 0.44);
    arrow.lineTo(x + w * 0.70, y + h * 0.32);
    arrow.lineTo(x + w * 0.92, y + h * 0.52);
    arrow.lineTo(x + w * 0.70, y + h * 0.72);
    arrow.lineTo(x + w * 0.70, y + h * 0.60);
    arrow.lineTo(x + w * 0.48, y + h * 0.60);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

void drawSummary(QPainter &p, const QRectF &r)
{
    // A calendar sheet with one day ringed: who is due.
    const qreal x = r.left() + r.width() * 0.1, y = r.top() + r.height() * 0.14;
    const qreal w = r.width() * 0.8, h = r.height() * 0.74;
    p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(x, y, w, h), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(x + 1, y + 1, w - 2, h * 0.22));
    p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + w * 0.28, y - 3), QPointF(x + w * 0.28, y + 4));
    p.drawLine(QPointF(x + w * 0.72, y - 3), QPointF(x + w * 0.72, y + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(x + w * (0.1 + col * 0.22), y + h * (0.34 + row * 0.2), w * 0.12, h * 0.1));
    }
    p.setPen(QPen(QColor(210, 40, 40), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(x + w * (0.1 + 2 * 0.22) + w * 0.06, y + h * (0.34 + 0.2) + h * 0.05), w * 0.15, w * 0.15);
}

QImage marker(const std::function<void(QPainter &, const QRectF &)> &draw)
{
    QImage img = blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF(0, 0, 48, 48));
    return img;
}

// A tab picture: pictogram at the top, the caption below it written top to
// bottom. The window's tabs sit on its west side, where the toolkit turns a
// tab's picture a quarter turn anticlockwise; so the pictogram is drawn a
// quarter turn clockwise, like the caption, and both stand upright on screen.
QImage tab(const std::function<void(QPainter &, const QRectF &)> &draw, const QString &caption)
{
    QImage img = blank(48, 160);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.save();
    p.translate(24, 22);
    p.rotate(90);
    draw(p, QRectF(-18, -18, 36, 36));
    p.restore();

    const QRectF textArea(0, 46, 48, 112); // in widget coordinates
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setBold(true);
    // Shrink until the caption fits the height below the pictogram.
    for (;;) {
        const int width = QFontMetrics(font).horizontalAdvance(caption);
        if (width <= textArea.height() - 4 || font.pixelSize() <= 8)
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    p.setFont(font);
    p.setPen(kInk);
    // Rotate by 90 degrees clockwise so that the text runs from top to bottom.
    p.translate(textArea.center());
    p.rotate(90);
    const QRectF rotated(-textArea.height() / 2, -textArea.width() / 2, textArea.height(), textArea.width());
    p.drawText(rotated, Qt::AlignCenter, caption);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const struct
    {
        const char *name;
        QImage image;
    } images[] = {
        {"wheel.png", marker(drawWheel)},
        {"error.png", marker(drawError)},
        {"img_about.png", tab(drawAbout, QStringLiteral("О программе"))},
        {"img_upload.png", tab(drawImport, QStringLiteral("Импорт"))},
        {"img_report.png", tab(drawReport, QStringLiteral("Отчёт"))},
        {"img_summary.png", tab(drawSummary, QStringLiteral("Сводка"))},
        {"img_exit.png", tab(drawExit, QStringLiteral("Выход"))},
    };
    int rc = 0;
    for (const auto &entry : images) {
        const QString path = out.filePath(QString::fromLatin1(entry.name));
        if (!entry.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            rc = 1;
        }
    }
    return rc;
}
