// Fonts and colours named in a form description, mapped to what a Linux desktop has.
#pragma once

#include "vcl.h"

// The installed family that stands in for a family of the program's original platform.
// "MS Sans Serif" becomes Liberation Sans Narrow: the only stock family narrow enough to keep
// every caption inside the width its control was designed with.
QString InstalledFamily(const QString &family);

// Applies Font.Name, Font.Height, Font.Style, Font.Color or Font.Charset to a widget; false for
// any other property name.
bool ApplyFontProperty(QWidget *widget, const String &name, const TPropValue &value);
