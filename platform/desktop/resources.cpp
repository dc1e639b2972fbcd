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
    if (bytes.startsWith("/* XPM */")) {
        reader.setFormat("xpm");
        reader.setAutoDetectImageFormat(false);
    }
    return QPixmap::fromImage(reader.read());
}
