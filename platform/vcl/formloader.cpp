// Reads a form description:
//
//     object Form1: TForm1
//       Caption = 'Tollmere'
//       Font.Height = -11
//       BorderIcons = [biMaximize]
//       OnCreate = FormCreate
//       object Timer1: TTimer
//         Interval = 2000
//       end
//     end
//
// One property a line; values are numbers, 'quoted strings' (with '' for a quote and #NN for a
// character code, joined by +), identifiers and [sets]. Any error throws Exception naming
// "source:line".
#include "vcl.h"

#include <QMetaMethod>

#include <functional>
#include <map>

namespace {

using Factory = std::function<TComponent *(TComponent *owner)>;

// Maps a class name to a function that makes the component with the given owner. A class missing
// here cannot be used in a description.
const std::map<QString, Factory> &Classes() {
    static const std::map<QString, Factory> classes = {
        {"TCheckBox", [](TComponent *o) { return new TCheckBox(o); }},
        {"TRadioButton", [](TComponent *o) { return new TRadioButton(o); }},
        {"TButton", [](TComponent *o) { return new TButton(o); }},
        {"TSpeedButton", [](TComponent *o) { return new TSpeedButton(o); }},
        {"TLabel", [](TComponent *o) { return new TLabel(o); }},
        {"TTimer", [](TComponent *o) { return new TTimer(o); }},
        {"TPopupMenu", [](TComponent *o) { return new TPopupMenu(o); }},
        {"TMenuItem", [](TComponent *o) { return new TMenuItem(o); }},
    };
    return classes;
}

bool IsIdentifier(const QString &s) {
    if (s.isEmpty() || !(s[0].isLetter() || s[0] == '_'))
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == '_'))
            return false;
    return true;
}

// Reads a description in one pass and builds the components as it goes. NextLine() puts a line
// into current_, and the other methods work on that line; ReadBody() and ReadChild() call each
// other for nested objects, so the nesting lives on the call stack. It holds references to the
// form and its class, which must outlive it.
class Parser {
public:
    Parser(TForm &form, const QMetaObject &formClass, const QByteArray &text, const QString &source)
        : form_(form), formClass_(formClass), source_(source),
          lines_(QString::fromUtf8(text).split('\n')) {}

    void Load() {
        QString name, className;
        if (!NextLine() || !ParseObjectLine(name, className))
            Fail("the description must start with 'object Name: " +
                 QString::fromLatin1(formClass_.className()) + "'");
        if (className != QString::fromLatin1(formClass_.className()))
            Fail("the description is for class " + className + ", not " +
                 QString::fromLatin1(formClass_.className()));
        // Set before the body is read, because error messages and the check for duplicate names
        // use it.
        form_.Name = name;
        ReadBody(form_);
        // Blank lines after the final 'end' are passed over; anything else fails with its own line
        // number.
        while (NextLine())
            Fail("text after the final 'end'");
        // Runs after the last line, so a component's Loaded() can rely on those described after
        // it.
        for (int i = 0; i < form_.ComponentCount(); ++i)
            form_.Components(i)->Loaded();
    }

private:
    [[noreturn]] void Fail(const QString &message) const {
        throw Exception(QStringLiteral("%1:%2: %3").arg(source_).arg(line_ + 1).arg(message));
    }

    // Moves to the next line that is not blank; false at the end.
    bool NextLine() {
        while (++line_ < lines_.size()) {
            // Trimming also removes a carriage return, and means that indentation carries no
            // meaning.
            current_ = lines_[line_].trimmed();
            if (!current_.isEmpty())
                return true;
        }
        return false;
    }

    bool ParseObjectLine(QString &name, QString &className) const {
        if (!current_.startsWith(QLatin1String("object ")))
            return false;
        // Skips the seven characters of "object ". "object Timer1: TTimer" splits at its colon
        // into "Timer1" and "TTimer"; no colon, or more than one, is refused. The two results may
        // be filled in even when this returns false.
        const QStringList parts = current_.mid(7).split(':');
        if (parts.size() != 2)
            return false;
        name = parts[0].trimmed();
        className = parts[1].trimmed();
        return IsIdentifier(name) && IsIdentifier(className);
    }

    // Reads up to the 'end' that belongs to target; those of nested objects are used up by the
    // calls made from ReadChild().
    void ReadBody(TComponent &target) {
        while (NextLine()) {
            if (current_ == QLatin1String("end"))
                return;
            QString name, className;
            if (ParseObjectLine(name, className))
                ReadChild(target, name, className);
            else if (current_.startsWith(QLatin1String("object")))
                Fail("expected 'object Name: TClass'");
            else
                ReadProperty(target);
        }
        Fail("missing 'end'");
    }

    void ReadChild(TComponent &parent, const QString &name, const QString &className) {
        const auto found = Classes().find(className);
        if (found == Classes().end())
            Fail("unknown class " + className);
        // FindComponent() ignores case, so Timer1 and TIMER1 clash, wherever in the form they are
        // nested.
        if (form_.FindComponent(name) || name == form_.Name)
            Fail("a second component named " + name);
        // The form owns the child however deep it lies, so a failure further on leaves it to the
        // form to delete. The parent only decides where it is placed.
        TComponent *child = found->second(&form_);
        child->Name = name;
        // Placed before its properties are read, because some depend on the place: a radio
        // button's Checked unchecks the others with the same parent widget.
        if (!parent.InsertChild(child))
            Fail(className + " cannot be placed inside " + parent.Name);
        ReadBody(*child);
    }

    void ReadProperty(TComponent &target) {
        // Splits at the first '=', so a quoted value may contain more of them.
        const int eq = current_.indexOf('=');
        if (eq < 0)
            Fail("expected 'Property = value'");
        const QString name = current_.left(eq).trimmed();
        const TPropValue value = ParseValue(current_.mid(eq + 1).trimmed());
        // A line is an event only if the name starts with On and the value is a bare name; all
        // others go to SetProperty().
        if (name.startsWith(QLatin1String("On")) && value.kind == TPropValue::Identifier) {
            if (!target.SetEvent(name, Handler(value.text)))
                Fail(target.Name + " has no event " + name);
            return;
        }
        bool known = false;
        try {
            known = target.SetProperty(name, value);
        } catch (const Exception &e) {
            // The components' own exceptions know no position; this adds the source, line and
            // property, as in "TFORM1:4: Width: a number was expected".
            Fail(name + ": " + e.Message);
        }
        if (!known)
            Fail(target.Name + " has no property " + name);
    }

    TNotifyEvent Handler(const QString &methodName) const {
        // FormCreate is looked up as "FormCreate(TObject*)", so the method must be known to Qt's
        // meta-object system and take exactly that argument. One that returns a value is refused,
        // as the call below has no place to put it.
        const QByteArray signature = methodName.toLatin1() + "(TObject*)";
        const int index = formClass_.indexOfMethod(signature.constData());
        if (index < 0 || formClass_.method(index).returnType() != QMetaType::Void)
            Fail(QStringLiteral("unknown handler %1: %2 has no slot %3")
                     .arg(methodName, QString::fromLatin1(formClass_.className()),
                          QString::fromLatin1(signature)));
        // The handler keeps a plain pointer to the form, so it must not be called after the form
        // is gone.
        QObject *object = &form_;
        return [object, index](TObject *sender) {
            // Qt expects the place for the result first, null here, and then the address of each
            // argument.
            void *argv[] = {nullptr, &sender};
            QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, index, argv);
        };
    }

    TPropValue ParseValue(const QString &text) const {
        TPropValue value;
        // The first characters decide the kind, and a number is tried last: -11 is neither set,
        // string nor name. True and False come out as identifiers. An empty value fits nothing and
        // fails.
        if (text.startsWith('[')) {
            if (!text.endsWith(']'))
                Fail("unterminated set");
            value.kind = TPropValue::Set;
            for (const QString &item :
                 text.mid(1, text.size() - 2).split(',', Qt::SkipEmptyParts)) {
                // "[]" gives no items and is a valid empty set; "[fsBold, fsItalic]" gives two,
                // with the space trimmed off.
                if (!IsIdentifier(item.trimmed()))
                    Fail("bad set element '" + item.trimmed() + "'");
                value.items << item.trimmed();
            }
        } else if (text.startsWith('\'') || text.startsWith('#')) {
            value.kind = TPropValue::Text;
            value.text = ParseString(text);
        } else if (IsIdentifier(text)) {
            value.kind = TPropValue::Identifier;
            value.text = text;
        } else {
            bool ok = false;
            value.number = text.toLongLong(&ok);
            if (!ok)
                Fail("bad value '" + text + "'");
        }
        return value;
    }

    // 'it''s' + #39'quoted'#39
    QString ParseString(const QString &text) const {
        QString out;
        int i = 0;
        // Each round takes one quoted piece, one character code, or a single '+' or space. The
        // example above comes out as it's'quoted'.
        while (i < text.size()) {
            const QChar c = text[i];
            if (c == '\'') {
                for (++i;; ++i) {
                    if (i >= text.size())
                        Fail("unterminated string");
                    if (text[i] == '\'') {
                        // A doubled quote adds one quote: this step passes the first of the pair
                        // and the loop's own step the second.
                        if (i + 1 < text.size() && text[i + 1] == '\'') {
                            out += '\'';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    out += text[i];
                }
            } else if (c == '#') {
                // i moves past the '#' and j to the end of the digits; a '#' without digits fails
                // in toInt().
                int j = ++i;
                while (j < text.size() && text[j].isDigit())
                    ++j;
                bool ok = false;
                const int code = text.mid(i, j - i).toInt(&ok);
                // A QChar holds one 16-bit unit, so a character beyond that range has to be
                // written as two codes.
                if (!ok || code > 0xFFFF)
                    Fail("bad character code");
                out += QChar(code);
                i = j;
            } else if (c == '+' || c.isSpace()) {
                ++i;
            } else {
                Fail("bad string value");
            }
        }
        return out;
    }

    TForm &form_;
    const QMetaObject &formClass_;
    QString source_;
    QStringList lines_;
    int line_ = -1;
    QString current_;
};

} // namespace

// The accessors do not convert between kinds. Any mismatch throws, and ReadProperty() adds the
// line.
long long TPropValue::AsNumber() const {
    if (kind != Number)
        throw Exception("a number was expected");
    return number;
}

String TPropValue::AsText() const {
    if (kind != Text)
        throw Exception("a quoted string was expected");
    return text;
}

String TPropValue::AsIdentifier() const {
    if (kind != Identifier)
        throw Exception("a name was expected");
    return text;
}

bool TPropValue::AsBool() const {
    // Booleans are written without quotes, and their case does not matter.
    const String name = AsIdentifier();
    if (name.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw Exception("True or False was expected");
}

void TForm::Load(const QMetaObject &formClass, const QByteArray &description,
                 const String &source) {
    // The parser lives for this call only; what stays behind is the components and handlers it
    // gave to the form.
    Parser(*this, formClass, description, source).Load();
}
