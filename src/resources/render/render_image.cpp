// Build-time helper: renders one of the program's SVG drawings into the
// bitmap file the resources hold (PNG, or ICO by the output suffix).
//   render_image <drawing.svg> <output> <width in px>

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The drawings hold shapes only; painting them into an image needs no
    // application object and no display.
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_image <drawing.svg> <output> <width>\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool ok = false;
    const int width = QByteArray(argv[3]).toInt(&ok);
    if (!ok || width <= 0) {
        std::fprintf(stderr, "render_image: bad width %s\n", argv[3]);
        return 2;
    }

    QSvgRenderer renderer(input);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_image: cannot read %s\n", argv[1]);
        return 1;
    }
    const QRectF box = renderer.viewBoxF();
    const int height = qMax(1, qRound(width * box.height() / box.width()));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    QImageWriter writer(output);
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "render_image: cannot write %s: %s\n", argv[2],
                     qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
