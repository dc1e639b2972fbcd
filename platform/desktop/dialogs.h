// Modal message boxes, owned by the application.
#pragma once

#include "backend.h"
#include "windef.h"

#include <QString>

class MessageBoxes {
public:
    static constexpr const char *Kind = "message box";
    virtual ~MessageBoxes() = default;
    // Shows the box and returns the button the user chose (IDOK for a box with one OK button).
    virtual int Show(const QString &text, const QString &caption, UINT flags) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    int Show(const QString &text, const QString &caption, UINT flags) override;
};

// Without a display: prints what the box would have said and takes its default answer.
class ConsoleMessageBoxes : public MessageBoxes {
public:
    int Show(const QString &text, const QString &caption, UINT flags) override;
};
