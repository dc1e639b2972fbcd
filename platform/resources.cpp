#include "resources.h"

#include <QFile>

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
