#include "resources.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

QString ResourcePath(const QString &name) {
    // Resource names are bound in upper case; anything that is not a plain name is not one.
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_'))
            return {};
    const QString path = QStringLiteral(":/resources/") + name.toUpper();
    return QFile::exists(path) ? path : QString();
}

QByteArray ReadResource(const QString &name) {
    QFile file(ResourcePath(name));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap ReadPicture(const QString &name) {
    QByteArray bytes = ReadResource(name);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Resource names carry no suffix, and a reader left to guess the format loads every image
    // plugin to ask it. Our pictures are XPM, which Qt reads by itself; anything else is guessed.
    // PNG, too, is read by Qt itself.
    if (bytes.startsWith("/* XPM */") || bytes.startsWith("\x89PNG")) {
        reader.setFormat(bytes.startsWith("/* XPM */") ? "xpm" : "png");
        reader.setAutoDetectImageFormat(false);
    }
    return QPixmap::fromImage(reader.read());
}

QIcon ReadIcon(const QString &name) {
    QIcon icon;
    const QPixmap picture = ReadPicture(name);
    if (picture.isNull())
        return icon;
    icon.addPixmap(picture);
    for (const int size : {22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap larger = ReadPicture(QStringLiteral("%1_%2").arg(name).arg(size));
        if (!larger.isNull())
            icon.addPixmap(larger);
    }
    return icon;
}
