// Writes the program's icon at the given size: from the pixel art (an XPM, scaled up without
// smoothing so that it stays crisp) or from the drawing (an SVG). OUT.png is a PNG, for the icon
// theme; OUT.argb is the pixels as they are, for the program to bind in (see ReadPicture).
//   icontopng IN.xpm|IN.svg OUT.png|OUT.argb SIZE
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <QFile>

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

// "ARGB", the width and the height as 32-bit little-endian numbers, then the rows of
// premultiplied ARGB pixels, each a 32-bit little-endian number.
bool SaveRaw(const QImage &icon, const QString &path) {
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes("ARGB");
    for (const quint32 n : {quint32(image.width()), quint32(image.height())})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char(n >> shift));
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.append(char(row[x] >> shift));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icontopng IN.xpm|IN.svg OUT.png|OUT.argb SIZE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int size = std::atoi(argv[3]);
    const QImage icon = size > 0 ? Render(QString::fromLocal8Bit(argv[1]), size) : QImage();
    const QString out = QString::fromLocal8Bit(argv[2]);
    if (icon.isNull() ||
        !(out.endsWith(QLatin1String(".argb")) ? SaveRaw(icon, out) : icon.save(out))) {
        std::fprintf(stderr, "icontopng: cannot convert %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
