#include "dnd.h"

#include "deadline.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

namespace {

void JoinSource(HoldAnswer &answer, const std::string &source) {
    answer.source += (answer.on ? ", " : "") + source;
    answer.on = true;
}

// GNOME keeps its Do Not Disturb as "no banners" in GSettings. Asking GSettings for a schema it
// does not have aborts the process, so the schema is looked up first.
bool GnomeSession() {
    const char *desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops ? desktops : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (g_ascii_strcasecmp(std::string(rest.substr(0, colon)).c_str(), "GNOME") == 0)
            return true;
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

bool GnomeBannersHidden() {
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    if (!schemas)
        return false;
    GSettingsSchema *schema =
        g_settings_schema_source_lookup(schemas, "org.gnome.desktop.notifications", TRUE);
    if (!schema)
        return false;
    bool hidden = false;
    if (g_settings_schema_has_key(schema, "show-banners")) {
        GSettingsSchemaKey *key = g_settings_schema_get_key(schema, "show-banners");
        if (g_variant_type_equal(g_settings_schema_key_get_value_type(key),
                                 G_VARIANT_TYPE_BOOLEAN)) {
            GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
            hidden = !g_settings_get_boolean(settings, "show-banners");
            g_object_unref(settings);
        }
        g_settings_schema_key_unref(key);
    }
    g_settings_schema_unref(schema);
    return hidden;
}

// The session bus's address as GIO would find it, except that no bus is ever launched for us:
// without one there is nobody to ask.
std::string SessionBusAddress() {
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    gchar *escaped = g_dbus_address_escape_value(path.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// The notification daemons that keep a Do Not Disturb of their own, each asked over the session
// bus in its own way.
enum class Reading { Flag, Modes };
struct DbusSource {
    const char *label;
    const char *bus;
    const char *path;
    const char *interface;
    const char *method;
    // The arguments: the property's interface and name for org.freedesktop.DBus.Properties.Get,
    // or the method's own two strings; none if first is null.
    const char *first;
    const char *second;
    Reading reading;
};
constexpr const char *Properties = "org.freedesktop.DBus.Properties";
constexpr DbusSource DbusSources[] = {
    {"Plasma", "org.freedesktop.Notifications", "/org/freedesktop/Notifications", Properties, "Get",
     "org.freedesktop.Notifications", "Inhibited", Reading::Flag},
    {"dunst", "org.freedesktop.Notifications", "/org/freedesktop/Notifications", Properties, "Get",
     "org.dunstproject.cmd0", "paused", Reading::Flag},
    {"swaync", "org.erikreider.swaync.cc", "/org/erikreider/swaync/cc", "org.erikreider.swaync.cc",
     "GetDnd", nullptr, nullptr, Reading::Flag},
    // mako has its interface under the notification daemon's bus name. Its older releases and its
    // newer ones (which also have a Modes property) all answer ListModes.
    {"mako", "org.freedesktop.Notifications", "/fr/emersion/Mako", "fr.emersion.Mako", "ListModes",
     nullptr, nullptr, Reading::Modes},
    {"Xfce", "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetProperty",
     "xfce4-notifyd", "/do-not-disturb", Reading::Flag},
};
constexpr int DbusSourceCount = int(std::size(DbusSources));

// A boolean reply, as (b) or as a property's (v) holding a b; anything else is off.
bool FlagOn(GVariant *reply) {
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(reply) != 1)
        return false;
    GVariant *value = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant *inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    const bool on =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return on;
}

bool ModesOn(GVariant *reply, const std::vector<std::string> &quietModes) {
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)")))
        return false;
    GVariantIter *modes;
    const char *mode;
    bool on = false;
    g_variant_get(reply, "(as)", &modes);
    while (g_variant_iter_next(modes, "&s", &mode))
        on = on || std::find(quietModes.begin(), quietModes.end(), mode) != quietModes.end();
    g_variant_iter_free(modes);
    return on;
}

// What the asking shares with the answers still on their way. A bus that accepts the connection
// but never answers keeps GIO's opening of it in a thread past our return; its late answer, never
// delivered, holds only its own share of this.
struct Asking {
    std::vector<std::string> makoModes;
    GCancellable *cancellable = g_cancellable_new();
    GDBusConnection *connection = nullptr;
    bool connecting = true;
    int callsPending = 0;
    bool on[DbusSourceCount] = {};
    ~Asking() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(cancellable);
    }
};
struct Call {
    std::shared_ptr<Asking> asking;
    int source;
};

void OnReply(GObject *connection, GAsyncResult *result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call *>(data));
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (reply) {
        const DbusSource &source = DbusSources[call->source];
        call->asking->on[call->source] = source.reading == Reading::Flag
                                             ? FlagOn(reply)
                                             : ModesOn(reply, call->asking->makoModes);
        g_variant_unref(reply);
    }
    --call->asking->callsPending;
}

void OnConnected(GObject *, GAsyncResult *result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Asking>> shared(static_cast<std::shared_ptr<Asking> *>(data));
    Asking &asking = **shared;
    asking.connecting = false;
    asking.connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    if (!asking.connection || g_cancellable_is_cancelled(asking.cancellable))
        return;
    for (int i = 0; i < DbusSourceCount; ++i) {
        const DbusSource &source = DbusSources[i];
        GVariant *arguments =
            source.first ? g_variant_new("(ss)", source.first, source.second) : nullptr;
        // Without NO_AUTO_START the bus would start a daemon that is installed but not running,
        // only to be asked.
        g_dbus_connection_call(asking.connection, source.bus, source.path, source.interface,
                               source.method, arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               -1, asking.cancellable, OnReply, new Call{*shared, i});
        ++asking.callsPending;
    }
}

// Runs context until done() or the deadline; false if the deadline came first.
template <typename Done>
bool IterateUntil(GMainContext *context, Steady::time_point deadline, Done done) {
    bool late = false;
    GSource *timer = g_timeout_source_new(guint(MsUntil(deadline)));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
            *static_cast<bool *>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timer, context);
    while (!done() && !late)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return !late || done();
}

// Closes a connection made on context. Both the end of the closing and the connection's "closed"
// signal are dispatched on context, each holding the connection and the context until it is: left
// waiting, they would keep both, and a descriptor, for the life of the process.
void Close(GMainContext *context, GDBusConnection *connection, Steady::time_point deadline) {
    struct Closing {
        bool done = false;
        bool signalled = false;
    } closing;
    closing.signalled = g_dbus_connection_is_closed(connection);
    const gulong handler = g_signal_connect(
        connection, "closed", G_CALLBACK(+[](GDBusConnection *, gboolean, GError *, gpointer data) {
            static_cast<Closing *>(data)->signalled = true;
        }),
        &closing);
    g_dbus_connection_close(
        connection, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
            static_cast<Closing *>(data)->done = true;
        },
        &closing);
    IterateUntil(context, deadline, [&] { return closing.done && closing.signalled; });
    g_signal_handler_disconnect(connection, handler);
    g_object_unref(connection);
    while (g_main_context_iteration(context, FALSE)) {
    }
}

} // namespace

HoldAnswer DoNotDisturb(const std::vector<std::string> &makoModes, int timeoutMs) {
    // The answers are waited for until a quarter of the time is left, which the cancelled calls
    // and the closing of the connection have between them: they take a few milliseconds, and
    // whatever GIO does the check ends by its deadline.
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    const Steady::time_point answersBy = deadline - std::chrono::milliseconds(timeoutMs / 4);
    HoldAnswer answer;
    // Everything GIO does for us here is dispatched on a context of our own, gone when we return.
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto asking = std::make_shared<Asking>();
    asking->makoModes = makoModes;
    const std::string address = SessionBusAddress();
    if (!address.empty()) {
        g_dbus_connection_new_for_address(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, asking->cancellable, OnConnected, new std::shared_ptr<Asking>(asking));
    } else {
        asking->connecting = false;
    }
    // Read while the bus connection is being opened.
    if (GnomeSession() && GnomeBannersHidden())
        JoinSource(answer, "GNOME");

    IterateUntil(context, answersBy, [&] { return !asking->connecting && !asking->callsPending; });
    // Cancelled calls report back at once; the drain is bounded all the same, so that the chime
    // never waits on a fault of GIO's.
    g_cancellable_cancel(asking->cancellable);
    IterateUntil(context, deadline, [&] { return !asking->callsPending; });

    for (int i = 0; i < DbusSourceCount; ++i)
        if (asking->on[i])
            JoinSource(answer, DbusSources[i].label);
    if (asking->connection)
        Close(context, std::exchange(asking->connection, nullptr), deadline);
    asking.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}
