#include "resources.h"

#include <QBuffer>
#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QResource>

#include <map>

QString ResourcePath(const QString &name) {
    // Resource names are bound in upper case; anything that is not a plain name is not one.
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_'))
            return {};
    const QString path = QStringLiteral(":/resources/") + name.toUpper();
    return QFile::exists(path) ? path : QString();
}

// Read where it is bound into the program's file: resources are stored uncompressed, and a copy
// would hold a second one on the heap for as long as the bytes are kept (the default sound, for
// the whole session).
QByteArray ReadResource(const QString &name) {
    const QString path = ResourcePath(name);
    if (path.isEmpty())
        return {};
    const QResource resource(path);
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                       resource.size());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

quint32 LittleEndian32(const char *bytes) {
    quint32 n = 0;
    for (int i = 3; i >= 0; --i)
        n = n << 8 | quint8(bytes[i]);
    return n;
}

// Pixels as the build binds them in: "ARGB", the width and height, then premultiplied ARGB
// pixels, all 32-bit little-endian. A null image if the bytes are not that.
QImage RawPicture(const QByteArray &bytes) {
    constexpr qsizetype Header = 12;
    if (bytes.size() < Header || !bytes.startsWith("ARGB"))
        return {};
    const quint32 width = LittleEndian32(bytes.constData() + 4);
    const quint32 height = LittleEndian32(bytes.constData() + 8);
    if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
        bytes.size() != Header + qsizetype(width) * height * 4)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    const char *in = bytes.constData() + Header;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, in += 4)
            row[x] = LittleEndian32(in);
    }
    return image;
}

} // namespace

QPixmap ReadPicture(const QString &name) {
    QByteArray bytes = ReadResource(name);
    if (bytes.startsWith("ARGB"))
        return QPixmap::fromImage(RawPicture(bytes));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Resource names carry no suffix, and a reader left to guess the format loads every image
    // plugin to ask it. XPM and PNG, which Qt reads by itself, are named; anything else is
    // guessed.
    if (bytes.startsWith("/* XPM */") || bytes.startsWith("\x89PNG")) {
        reader.setFormat(bytes.startsWith("/* XPM */") ? "xpm" : "png");
        reader.setAutoDetectImageFormat(false);
    }
    return QPixmap::fromImage(reader.read());
}

namespace {

// An icon whose pictures are decoded when a size is first asked for: the largest ones, which only
// a shown window's title bar or a task switcher asks for, would otherwise be held from the start
// by a program that mostly sits in the tray.
class ResourceIconEngine : public QIconEngine {
public:
    ResourceIconEngine(QString name, QList<int> sizes, QPixmap smallest)
        : name_(std::move(name)), sizes_(std::move(sizes)) {
        pictures_[sizes_.front()] = std::move(smallest);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override {
        int chosen = sizes_.back();
        for (const int available : sizes_)
            if (available >= qMax(size.width(), size.height())) {
                chosen = available;
                break;
            }
        QPixmap &picture = pictures_[chosen];
        if (picture.isNull())
            picture = ReadPicture(
                chosen == sizes_.front() ? name_ : QStringLiteral("%1_%2").arg(name_).arg(chosen));
        return picture.size() == size || picture.isNull()
                   ? picture
                   : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        for (const int available : sizes_)
            if (available >= side)
                return QSize(side, side);
        return QSize(sizes_.back(), sizes_.back()).boundedTo(size);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int available : sizes_)
            sizes << QSize(available, available);
        return sizes;
    }
    QIconEngine *clone() const override {
        return new ResourceIconEngine(name_, sizes_, pictures_.at(sizes_.front()));
    }
    QString key() const override { return QStringLiteral("tollmere-resource"); }

private:
    const QString name_;
    const QList<int> sizes_; // the resource itself, then NAME_SIZE, from small to large
    std::map<int, QPixmap> pictures_;
};

} // namespace

QIcon ReadIcon(const QString &name) {
    const QPixmap smallest = ReadPicture(name);
    if (smallest.isNull())
        return QIcon();
    QList<int> sizes{smallest.width()};
    for (const int size : {22, 24, 32, 48, 64, 128, 256})
        if (!ResourcePath(QStringLiteral("%1_%2").arg(name).arg(size)).isEmpty())
            sizes << size;
    return QIcon(new ResourceIconEngine(name, sizes, smallest));
}
