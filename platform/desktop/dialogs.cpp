#include "dialogs.h"

#include "resources.h"

#include <QMessageBox>

#include <cstdio>

int QtMessageBoxes::Show(const QString &text, const QString &caption, UINT flags) {
    QMessageBox box;
    box.setWindowIcon(ReadIcon(QStringLiteral("MAINICON")));
    box.setWindowTitle(caption);
    box.setText(text.trimmed());
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

int ConsoleMessageBoxes::Show(const QString &text, const QString &caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption),
                 qPrintable(text.trimmed().replace('\n', ' ')));
    return IDOK;
}
