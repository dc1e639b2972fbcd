#include "sni.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

QDBusArgument &operator<<(QDBusArgument &out, const SniPixmap &pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, SniPixmap &pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const SniToolTip &tip) {
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, SniToolTip &tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const MenuLayout &item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QVariant &child : item.children)
        out << QDBusVariant(child);
    out.endArray();
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, MenuLayout &item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.beginArray();
    item.children.clear();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        item.children << child.variant();
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument &operator<<(QDBusArgument &out, const MenuItemProperties &item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, MenuItemProperties &item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const MenuItemPropertyNames &item) {
    out.beginStructure();
    out << item.id << item.names;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, MenuItemPropertyNames &item) {
    in.beginStructure();
    in >> item.id >> item.names;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const MenuEvent &event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, MenuEvent &event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

namespace {

void RegisterTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<QList<MenuItemProperties>>();
        qDBusRegisterMetaType<MenuItemPropertyNames>();
        qDBusRegisterMetaType<QList<MenuItemPropertyNames>>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<QList<MenuEvent>>();
        return true;
    }();
    (void)registered;
}

// Menus on the bus mark the access key with an underscore, Qt with an ampersand.
QString BusLabel(const QString &text) {
    QString label;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '&' && i + 1 < text.size()) {
            label += text[++i] == '&' ? QStringLiteral("&") : QStringLiteral("_") + text[i];
        } else if (c == '_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

} // namespace

SniPixmaps SniPixmapsOf(const QIcon &icon) {
    SniPixmaps pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap pixmap{image.width(), image.height(), {}};
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(row[x]);
        }
        pixmaps << pixmap;
    }
    return pixmaps;
}

// ---- the exported menu

ExportedMenu::ExportedMenu(std::function<QMenu *()> menuSource, QObject *parent)
    : QObject(parent), menuSource_(std::move(menuSource)) {
    RegisterTypes();
}

int ExportedMenu::IdOf(QAction *action) {
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it)
        if (it.value() == action)
            return it.key();
    const int id = nextId_++;
    actions_.insert(id, action);
    connect(action, &QAction::changed, this, &ExportedMenu::Changed, Qt::UniqueConnection);
    return id;
}

QAction *ExportedMenu::ActionOf(int id) { return actions_.value(id).data(); }

void ExportedMenu::Changed() { emit LayoutUpdated(++revision_, 0); }

QVariantMap ExportedMenu::PropertiesOf(QAction *action, const QStringList &names) {
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), BusLabel(action->text()));
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"),
                              action->actionGroup() ? QStringLiteral("radio")
                                                    : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    if (!names.isEmpty())
        for (auto it = properties.begin(); it != properties.end();)
            it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

MenuLayout ExportedMenu::LayoutOf(int id, QMenu *menu, int depth, const QStringList &names) {
    MenuLayout layout;
    layout.id = id;
    if (id != 0) {
        QAction *action = ActionOf(id);
        layout.properties = PropertiesOf(action, names);
        menu = action->menu();
    } else {
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!menu || depth == 0)
        return layout;
    for (QAction *child : menu->actions())
        layout.children << QVariant::fromValue(LayoutOf(IdOf(child), nullptr, depth - 1, names));
    return layout;
}

uint ExportedMenu::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                             MenuLayout &layout) {
    QMenu *menu = menuSource_();
    if (parentId != 0 && !ActionOf(parentId)) {
        layout = MenuLayout{parentId, {}, {}};
        return revision_;
    }
    layout = LayoutOf(parentId, menu, recursionDepth < 0 ? 1000 : recursionDepth, propertyNames);
    return revision_;
}

QList<MenuItemProperties> ExportedMenu::GetGroupProperties(const QList<int> &ids,
                                                           const QStringList &propertyNames) {
    QList<MenuItemProperties> result;
    for (const int id : ids)
        if (QAction *action = ActionOf(id))
            result << MenuItemProperties{id, PropertiesOf(action, propertyNames)};
    return result;
}

QDBusVariant ExportedMenu::GetProperty(int id, const QString &name) {
    QAction *action = ActionOf(id);
    return QDBusVariant(action ? PropertiesOf(action, {name}).value(name) : QVariant());
}

void ExportedMenu::Event(int id, const QString &eventId, const QDBusVariant &, uint timestamp) {
    if (eventId != QLatin1String("clicked"))
        return;
    QPointer<QAction> action = ActionOf(id);
    if (!action || !action->isEnabled())
        return;
    // The host waits for the answer to this call; the item's handler may take a while.
    QTimer::singleShot(0, this, [this, action, timestamp] {
        if (!action)
            return;
        if (BeforeClick)
            BeforeClick(timestamp);
        action->trigger();
    });
}

QList<int> ExportedMenu::EventGroup(const QList<MenuEvent> &events) {
    QList<int> errors;
    for (const MenuEvent &event : events) {
        if (ActionOf(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            errors << event.id;
    }
    return errors;
}

bool ExportedMenu::AboutToShow(int) { return false; }

QList<int> ExportedMenu::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
    for (const int id : ids)
        if (id != 0 && !ActionOf(id))
            idErrors << id;
    return {};
}

// ---- the item

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, std::function<QMenu *()> menuSource,
                                       QObject *parent)
    : QObject(parent), bus_(std::move(bus)),
      menu_(new ExportedMenu(std::move(menuSource), this)) {
    RegisterTypes();
    static int count = 0;
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++count);
    bus_.registerService(service_);
    bus_.registerObject(QStringLiteral("/StatusNotifierItem"), this,
                        QDBusConnection::ExportAllContents);
    bus_.registerObject(QStringLiteral("/MenuBar"), menu_, QDBusConnection::ExportAllContents);
    menu_->BeforeClick = [this](uint timestamp) {
        if (OnActivation)
            OnActivation(std::exchange(token_, {}), timestamp);
    };
}

StatusNotifierItem::~StatusNotifierItem() {
    bus_.unregisterObject(QStringLiteral("/MenuBar"));
    bus_.unregisterObject(QStringLiteral("/StatusNotifierItem"));
    bus_.unregisterService(service_);
}

void StatusNotifierItem::Register() {
    // Asynchronous: a watcher that hangs must not hold up the program.
    QDBusMessage call = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    // By the item's path: the host then knows the item by the connection's own name. Given the
    // well-known name instead, GNOME's AppIndicator extension watches it, and when the watch
    // reports it after the item's properties were read, drops the icon.
    call << QStringLiteral("/StatusNotifierItem");
    bus_.asyncCall(call);
}

void StatusNotifierItem::SetIcon(const QIcon &icon) {
    pixmaps_ = SniPixmapsOf(icon);
    emit NewIcon();
}

void StatusNotifierItem::SetToolTip(const QString &tip) {
    tip_ = tip;
    emit NewToolTip();
}

SniToolTip StatusNotifierItem::ToolTip() const { return SniToolTip{{}, {}, tip_, {}}; }

void StatusNotifierItem::Activate(int x, int y) {
    QTimer::singleShot(0, this, [this, x, y] {
        if (OnActivation)
            OnActivation(std::exchange(token_, {}), 0);
        if (OnActivate)
            OnActivate(x, y);
    });
}

// A right click, a middle click and the wheel do nothing, as on the icon in an XEmbed tray.
void StatusNotifierItem::SecondaryActivate(int, int) {}
void StatusNotifierItem::ContextMenu(int, int) {}
void StatusNotifierItem::Scroll(int, const QString &) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString &token) { token_ = token; }

QString StatusNotifierItem::IconThemePath() const {
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString &dir : {programDir.filePath("icons"), programDir.filePath("../share/icons")})
        if (QFileInfo::exists(dir + "/hicolor/64x64/apps/tollmere.png"))
            return QDir::cleanPath(dir);
    return {};
}
