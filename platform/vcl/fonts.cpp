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

std::function<void(QWidget *)> FontChange(const String &name, const TPropValue &value) {
    if (name == "Font.Name") {
        const QStringList families = SubstituteFamilies(value.AsText());
        return [families](QWidget *w) {
            QFont font = w->font();
            font.setFamilies(families);
            w->setFont(font);
        };
    }
    if (name == "Font.Height") {
        // A negative height is the character height in pixels, without internal leading.
        const int pixels = int(qAbs(value.AsNumber()));
        return [pixels](QWidget *w) {
            QFont font = w->font();
            font.setPixelSize(pixels);
            w->setFont(font);
        };
    }
    if (name == "Font.Style") {
        if (value.kind != TPropValue::Set)
            throw Exception("a set of font styles was expected");
        const QStringList styles = value.items;
        return [styles](QWidget *w) {
            QFont font = w->font();
            font.setBold(styles.contains("fsBold"));
            font.setItalic(styles.contains("fsItalic"));
            font.setUnderline(styles.contains("fsUnderline"));
            font.setStrikeOut(styles.contains("fsStrikeOut"));
            w->setFont(font);
        };
    }
    if (name == "Font.Color") {
        const String color = value.AsIdentifier();
        if (color == "clWindowText")
            return [](QWidget *) {};
        const QColor named = NamedColor(color);
        return [named](QWidget *w) {
            QPalette palette = w->palette();
            palette.setColor(QPalette::WindowText, named);
            w->setPalette(palette);
        };
    }
    if (name == "Font.Charset") {
        value.AsIdentifier();
        return [](QWidget *) {};
    }
    return {};
}
