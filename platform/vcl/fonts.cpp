#include "fonts.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>

#include <map>

QStringList SubstituteFamilies(const QString &family) {
    static const std::map<QString, QStringList> substitutes = {
        {"MS Sans Serif", {"Liberation Sans Narrow", "Nimbus Sans Narrow"}},
        {"Arial", {"Liberation Sans", "Arimo", "Nimbus Sans"}},
    };
    const auto found = substitutes.find(family);
    return found == substitutes.end() ? QStringList{family} : found->second;
}

CaptionFit FitOfCaption(const QWidget *w) {
    CaptionFit fit;
    fit.room = w->width();
    const QStyle *style = w->style();
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        fit.text = button->text();
        if (w->inherits("QCheckBox") || w->inherits("QRadioButton"))
            fit.room -= style->pixelMetric(QStyle::PM_IndicatorWidth) +
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        else
            fit.room -= 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (auto *label = qobject_cast<const QLabel *>(w)) {
        fit.text = label->text();
        if (label->wordWrap())
            return fit;
    }
    // An ampersand marks the next letter as the mnemonic, and is not drawn.
    const QString shown = QString(fit.text).remove(QRegularExpression("&(?=[^&])"));
    fit.needed = w->fontMetrics().horizontalAdvance(shown);
    return fit;
}

namespace {

QColor NamedColor(const QString &name) {
    static const std::map<QString, QColor> colors = {
        {"clBlack", Qt::black},
        {"clNavy", QColor(0, 0, 128)},
        {"clMaroon", QColor(128, 0, 0)},
        {"clGreen", QColor(0, 128, 0)},
        {"clBlue", Qt::blue},
        {"clRed", Qt::red},
        {"clWhite", Qt::white},
        {"clGray", QColor(128, 128, 128)},
    };
    const auto found = colors.find(name);
    if (found == colors.end())
        throw Exception("unknown colour " + name);
    return found->second;
}

} // namespace

bool ApplyFontProperty(QWidget *widget, const String &name, const TPropValue &value) {
    QFont font = widget->font();
    if (name == "Font.Name") {
        font.setFamilies(SubstituteFamilies(value.AsText()));
    } else if (name == "Font.Height") {
        // A negative height is the character height in pixels, without internal leading.
        font.setPixelSize(int(qAbs(value.AsNumber())));
    } else if (name == "Font.Style") {
        if (value.kind != TPropValue::Set)
            throw Exception("a set of font styles was expected");
        font.setBold(value.items.contains("fsBold"));
        font.setItalic(value.items.contains("fsItalic"));
        font.setUnderline(value.items.contains("fsUnderline"));
        font.setStrikeOut(value.items.contains("fsStrikeOut"));
    } else if (name == "Font.Color") {
        const String color = value.AsIdentifier();
        if (color == "clWindowText")
            return true;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, NamedColor(color));
        widget->setPalette(palette);
        return true;
    } else if (name == "Font.Charset") {
        value.AsIdentifier();
        return true;
    } else {
        return false;
    }
    widget->setFont(font);
    return true;
}
