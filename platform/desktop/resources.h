// The program's own resources, bound in by the Qt resource system. Names are case-insensitive,
// as resource names are on the program's original platform.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The resource's bytes, or a null array if the program has none of that name.
QByteArray ReadResource(const QString &name);
// The resource's path for Qt's own loaders, or an empty string.
QString ResourcePath(const QString &name);
// The picture of that name, or a null picture.
QPixmap ReadPicture(const QString &name);
// The named picture with the larger renderings of it that the program carries (NAME_32 and so on),
// for panels, taskbars and screens that want more pixels.
QIcon ReadIcon(const QString &name);
