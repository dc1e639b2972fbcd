// Writes the program's icon as a PNG of the given size: from the pixel art (an XPM, scaled up
// without smoothing so that it stays crisp) or from the drawing (an SVG).
//   icontopng IN.xpm|IN.svg OUT.png SIZE
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

namespace {

QImage Render(const QString &path, int size) {
    if (!path.endsWith(QLatin1String(".svg")))
        return QImage(path).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QSvgRenderer drawing(path);
    if (!drawing.isValid())
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawing.render(&painter);
    return image;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icontopng IN.xpm|IN.svg OUT.png SIZE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int size = std::atoi(argv[3]);
    const QImage icon = size > 0 ? Render(QString::fromLocal8Bit(argv[1]), size) : QImage();
    if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "icontopng: cannot convert %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
