#pragma once

#include "windef.h"

#include <QIcon>

struct HICON__ {
    QIcon icon;
};

inline QIcon IconOf(HICON handle) {
    return handle ? handle->icon : QIcon();
}
