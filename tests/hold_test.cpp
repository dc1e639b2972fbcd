// The checks that hold a timed chime back, against stand-ins for the notification daemons on a
// private session bus, GNOME's setting through the probe of the sound process, and a private
// sound server with recording streams of several kinds; and what a series of strikes does when
// what they find changes in its middle.
#include "hold.h"
#include "privatebus.h"
#include "processes.h"
#include "protocol.h"
#include "waitfor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Longer than the sound process allows, so that an answer on a loaded machine still comes in time;
// the hanging daemons and the silent server take this long.
constexpr int Patience = 1000;
HoldAnswer AskDoNotDisturb(const std::vector<std::string> &makoModes = {"do-not-disturb"}) {
    return DoNotDisturb(makoModes, Patience);
}

fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "hold_test-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void WriteFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    close(fd);
    return text;
}

// Descriptors the process has open.
long OpenFds() {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
}

// Whether the descriptors open come down to no more than before, as connections closed just now
// may still be on their way out.
bool NoMoreOpenThan(long before) {
    return WaitFor([&] { return OpenFds() <= before; });
}

enum class Reply { On, Off, WrongType, Hangs };

// How a daemon keeps its Do Not Disturb on the bus: a property, or a method's reply. Values are in
// GVariant's text format.
struct Daemon {
    const char *label;
    const char *bus;
    const char *path;
    const char *interface;
    const char *member;
    bool property;
    const char *inArgs; // the method's arguments as it expects them, or null
    const char *type;
    const char *on;
    const char *off;
    const char *wrongType;
    const char *wrongValue;
};

const Daemon Plasma{"Plasma",
                    "org.freedesktop.Notifications",
                    "/org/freedesktop/Notifications",
                    "org.freedesktop.Notifications",
                    "Inhibited",
                    true,
                    nullptr,
                    "b",
                    "true",
                    "false",
                    "s",
                    "'true'"};
const Daemon Dunst{"dunst",
                   "org.freedesktop.Notifications",
                   "/org/freedesktop/Notifications",
                   "org.dunstproject.cmd0",
                   "paused",
                   true,
                   nullptr,
                   "b",
                   "true",
                   "false",
                   "u",
                   "uint32 1"};
const Daemon Swaync{"swaync",
                    "org.erikreider.swaync.cc",
                    "/org/erikreider/swaync/cc",
                    "org.erikreider.swaync.cc",
                    "GetDnd",
                    false,
                    nullptr,
                    "b",
                    "true",
                    "false",
                    "s",
                    "'true'"};
const Daemon Mako{"mako",
                  "org.freedesktop.Notifications",
                  "/fr/emersion/Mako",
                  "fr.emersion.Mako",
                  "ListModes",
                  false,
                  nullptr,
                  "as",
                  "['default', 'do-not-disturb']",
                  "['default']",
                  "s",
                  "'do-not-disturb'"};
const Daemon Xfce{"Xfce",
                  "org.xfce.Xfconf",
                  "/org/xfce/Xfconf",
                  "org.xfce.Xfconf",
                  "GetProperty",
                  false,
                  "('xfce4-notifyd', '/do-not-disturb')",
                  "v",
                  "<true>",
                  "<false>",
                  "v",
                  "<'true'>"};

// A daemon's stand-in, answering on a thread of its own as the row says.
class StandIn {
public:
    StandIn(const std::string &address, const Daemon &daemon, Reply reply,
            const char *value = nullptr)
        : daemon_(daemon), reply_(reply) {
        const bool wrong = reply == Reply::WrongType;
        type_ = wrong ? daemon.wrongType : daemon.type;
        value_ = value                ? value
                 : wrong              ? daemon.wrongValue
                 : reply == Reply::On ? daemon.on
                                      : daemon.off;
        std::string xml = std::string("<node><interface name='") + daemon.interface + "'>";
        if (daemon.property) {
            xml += std::string("<property name='") + daemon.member + "' type='" + type_ +
                   "' access='read'/>";
        } else {
            xml += std::string("<method name='") + daemon.member + "'>";
            if (daemon.inArgs)
                xml += "<arg type='s' direction='in'/><arg type='s' direction='in'/>";
            xml += "<arg type='" + type_ + "' direction='out'/></method>";
        }
        xml += "</interface></node>";
        node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);

        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Without a get_property handler, GDBus hands property reads to method_call, where they
        // may also be left unanswered.
        static const GDBusInterfaceVTable vtable{Call, nullptr, nullptr, {}};
        g_main_context_push_thread_default(context_);
        registration_ = g_dbus_connection_register_object(
            connection_, daemon.path, node_->interfaces[0], &vtable, this, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        GVariant *owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", daemon.bus, 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned)
            g_variant_unref(owned);
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~StandIn() {
        g_main_loop_quit(loop_);
        thread_.join();
        for (GDBusMethodInvocation *invocation : held_)
            g_dbus_method_invocation_return_dbus_error(invocation, "test.Ended", "ended");
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        g_dbus_node_info_unref(node_);
    }

private:
    static void Call(GDBusConnection *, const char *, const char *, const char *,
                     const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                     gpointer data) {
        auto &self = *static_cast<StandIn *>(data);
        if (!self.daemon_.property && self.daemon_.inArgs) {
            gchar *args = g_variant_print(parameters, FALSE);
            const bool expected = std::strcmp(args, self.daemon_.inArgs) == 0;
            g_free(args);
            if (!expected) {
                g_dbus_method_invocation_return_dbus_error(invocation, "test.NoSuchProperty",
                                                           "not asked for");
                return;
            }
        }
        if (self.reply_ == Reply::Hangs) {
            self.held_.push_back(invocation);
            return;
        }
        // A parsed value may come as a floating reference, which the reply would take, or as a
        // full one, which the reply only adds to (GLib 2.84): taken either way, it is ours to drop.
        GVariant *value = g_variant_take_ref(g_variant_parse(
            G_VARIANT_TYPE(self.type_.c_str()), self.value_.c_str(), nullptr, nullptr, nullptr));
        if (self.daemon_.property && std::strcmp(method, "Get") == 0)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&value, 1));
        g_variant_unref(value);
    }

    const Daemon &daemon_;
    Reply reply_;
    std::string type_, value_;
    GDBusNodeInfo *node_;
    GMainContext *context_;
    GMainLoop *loop_;
    GDBusConnection *connection_;
    guint registration_ = 0;
    std::vector<GDBusMethodInvocation *> held_;
    std::thread thread_;
};

class DoNotDisturbTest : public ::testing::Test {
protected:
    ~DoNotDisturbTest() override { fs::remove_all(dir_); }
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.Address().c_str(), 1);
        // GNOME's setting has tests of its own, through the probe.
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    bool BusStartedAService() const { return fs::exists(dir_ / "started"); }

    const fs::path dir_ = MakeTempDir();
    // The bus offers one service, so that a check that let the bus start daemons would leave a
    // mark.
    PrivateBus bus_{
        {{"org.erikreider.swaync.cc", "/usr/bin/touch " + (dir_ / "started").string()}}};
};

struct DaemonRow {
    const char *name;
    const Daemon &daemon;
    Reply reply;
    bool on;
};

TEST_F(DoNotDisturbTest, EachDaemonCountsOnlyWhenItSaysOn) {
    const DaemonRow rows[] = {
        {"Plasma on", Plasma, Reply::On, true},
        {"Plasma off", Plasma, Reply::Off, false},
        {"Plasma with a string", Plasma, Reply::WrongType, false},
        {"Plasma hanging", Plasma, Reply::Hangs, false},
        {"dunst on", Dunst, Reply::On, true},
        {"dunst off", Dunst, Reply::Off, false},
        {"dunst with a number", Dunst, Reply::WrongType, false},
        {"dunst hanging", Dunst, Reply::Hangs, false},
        {"swaync on", Swaync, Reply::On, true},
        {"swaync off", Swaync, Reply::Off, false},
        {"swaync with a string", Swaync, Reply::WrongType, false},
        {"swaync hanging", Swaync, Reply::Hangs, false},
        {"mako in do-not-disturb", Mako, Reply::On, true},
        {"mako in its default mode only", Mako, Reply::Off, false},
        {"mako with a string", Mako, Reply::WrongType, false},
        {"mako hanging", Mako, Reply::Hangs, false},
        {"Xfce on", Xfce, Reply::On, true},
        {"Xfce off", Xfce, Reply::Off, false},
        {"Xfce with a string", Xfce, Reply::WrongType, false},
        {"Xfce hanging", Xfce, Reply::Hangs, false},
    };
    for (const DaemonRow &row : rows) {
        SCOPED_TRACE(row.name);
        StandIn standIn(bus_.Address(), row.daemon, row.reply);
        const HoldAnswer answer = AskDoNotDisturb();
        EXPECT_EQ(answer.on, row.on);
        EXPECT_EQ(answer.source, row.on ? row.daemon.label : "");
    }
}

TEST_F(DoNotDisturbTest, NoDaemonNoBusOrABusThatIsGoneIsOff) {
    EXPECT_FALSE(AskDoNotDisturb().on) << "no daemon on the bus";
    EXPECT_FALSE(BusStartedAService()) << "the bus was made to start a daemon";

    const fs::path empty = MakeTempDir();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
    EXPECT_FALSE(AskDoNotDisturb().on) << "no session bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (empty / "bus").string()).c_str(), 1);
    EXPECT_FALSE(AskDoNotDisturb().on) << "a session bus that is gone";
    // One that takes the connection and never says a word: the opening is left to GIO's thread.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (empty / "bus").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_FALSE(AskDoNotDisturb().on) << "a session bus that never answers";
    close(listener);
    fs::remove_all(empty);
}

TEST_F(DoNotDisturbTest, OneDaemonSayingOnWinsOverOthersHangingOrOff) {
    StandIn hanging(bus_.Address(), Xfce, Reply::Hangs);
    {
        StandIn off(bus_.Address(), Dunst, Reply::Off);
        StandIn on(bus_.Address(), Swaync, Reply::On);
        const HoldAnswer answer = AskDoNotDisturb();
        EXPECT_TRUE(answer.on);
        EXPECT_EQ(answer.source, "swaync");
    }
    StandIn on(bus_.Address(), Mako, Reply::On);
    StandIn alsoOn(bus_.Address(), Swaync, Reply::On);
    EXPECT_EQ(AskDoNotDisturb().source, "swaync, mako");
}

TEST_F(DoNotDisturbTest, NothingStaysOpenAfterAnAnswer) {
    StandIn hanging(bus_.Address(), Xfce, Reply::Hangs);
    StandIn on(bus_.Address(), Swaync, Reply::On);
    // GLib starts a worker thread for all bus connections at the first, and keeps it.
    AskDoNotDisturb();
    const long before = OpenFds();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(AskDoNotDisturb().on);
    EXPECT_TRUE(NoMoreOpenThan(before))
        << OpenFds() << " descriptors open, " << before << " before";
}

TEST_F(DoNotDisturbTest, MakoModesCountWhenThePersonNamesThem) {
    const struct {
        const char *name;
        const char *modes;
        std::vector<std::string> quietModes;
        bool on;
    } rows[] = {
        {"a mode named", "['default', 'meeting']", {"meeting"}, true},
        {"one of several named", "['away']", {"meeting", "away"}, true},
        {"do-not-disturb when not named", "['do-not-disturb']", {"meeting"}, false},
        {"no modes", "@as []", {"do-not-disturb"}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        StandIn mako(bus_.Address(), Mako, Reply::On, row.modes);
        EXPECT_EQ(AskDoNotDisturb(row.quietModes).on, row.on);
    }
}

// GNOME's setting is read in a process of its own, as the schemas GSettings knows are fixed at
// its first use in a process.
class GnomeSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir();
        WriteFile(dir_ / "schemas/org.gnome.desktop.notifications.gschema.xml",
                  "<schemalist><schema id='org.gnome.desktop.notifications' "
                  "path='/org/gnome/desktop/notifications/'><key name='show-banners' "
                  "type='b'><default>true</default></key></schema></schemalist>");
        ASSERT_EQ(std::system(("glib-compile-schemas " + (dir_ / "schemas").string()).c_str()), 0);
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void SetBanners(bool shown) {
        WriteFile(dir_ / "config/glib-2.0/settings/keyfile",
                  std::string("[org/gnome/desktop/notifications]\nshow-banners=") +
                      (shown ? "true" : "false") + "\n");
    }

    // The probe's output, run with no bus and no sound server: GNOME's setting alone.
    std::string Probe(const char *desktop, bool schemaInstalled) {
        std::vector<std::string> env = {
            "env",
            "-i",
            "PATH=/usr/bin:/bin",
            "XDG_CURRENT_DESKTOP=" + std::string(desktop),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_DATA_DIRS=" + (dir_ / "nothing").string(),
            "HOME=" + dir_.string(),
            "PULSE_SERVER=unix:" + (dir_ / "no-server").string(),
            "GSETTINGS_BACKEND=keyfile",
        };
        if (schemaInstalled)
            env.push_back("GSETTINGS_SCHEMA_DIR=" + (dir_ / "schemas").string());
        env.push_back(TOLLMERE_SOUND_PROGRAM);
        env.push_back("--quiet-check");
        int out;
        const pid_t pid = Spawn(env, &out);
        const std::string text = ReadAll(out);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return text;
    }

    fs::path dir_;
};

TEST_F(GnomeSettingTest, BannersHiddenInAGnomeSessionAreDoNotDisturb) {
    const struct {
        const char *name;
        const char *desktop;
        bool schemaInstalled;
        bool shown;
        const char *expected;
    } rows[] = {
        {"banners hidden", "GNOME", true, false, "do-not-disturb: on (GNOME)\ncall: no\n"},
        {"banners shown", "GNOME", true, true, "do-not-disturb: off\ncall: no\n"},
        {"a GNOME-based session", "ubuntu:GNOME", true, false,
         "do-not-disturb: on (GNOME)\ncall: no\n"},
        {"left hidden, on another desktop", "KDE", true, false, "do-not-disturb: off\ncall: no\n"},
        {"no schema installed", "GNOME", false, false, "do-not-disturb: off\ncall: no\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SetBanners(row.shown);
        EXPECT_EQ(Probe(row.desktop, row.schemaInstalled), row.expected);
    }
}

// A sound server of the test's own with a microphone (a null source) and an output whose monitor
// can be recorded.
class MicrophoneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(MakeTempDir());
        fs::create_directories(*dir_ / "run");
        fs::permissions(*dir_ / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (*dir_ / "run").c_str(), 1);
        setenv("HOME", dir_->c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + (*dir_ / "run/pulse/native").string()).c_str(), 1);
        server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--disallow-exit", "-L", "module-native-protocol-unix auth-anonymous=1",
                         "-L", "module-null-source source_name=mic", "-L",
                         "module-null-sink sink_name=speakers",
                         "--log-target=file:" + (*dir_ / "pulse.log").string()});
        WaitFor([] { return std::system("pactl info >/dev/null 2>&1") == 0; });
    }
    static void TearDownTestSuite() {
        Stop(server_);
        fs::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0) << "the sound server did not start";
    }

    static int Streams() {
        FILE *list = popen("pactl list short source-outputs", "r");
        int lines = 0;
        for (int c; (c = std::fgetc(list)) != EOF;)
            lines += c == '\n';
        pclose(list);
        return lines;
    }

    static fs::path *dir_;
    static pid_t server_;
};
fs::path *MicrophoneTest::dir_;
pid_t MicrophoneTest::server_;

// The helper mode of this test program: records from a source until ended, as a program other
// than the one asking.
int RecordUntilEnded(const char *source, bool peaks) {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "level meter");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY)
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
            pa_mainloop_iterate(loop, 1, nullptr) < 0)
            return 1;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
    pa_stream *stream = pa_stream_new(context, "level", &spec, nullptr);
    pa_stream_set_read_callback(
        stream,
        [](pa_stream *s, std::size_t, void *) {
            const void *data;
            std::size_t size;
            while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &size) == 0)
                pa_stream_drop(s);
        },
        nullptr);
    const auto flags = peaks ? PA_STREAM_PEAK_DETECT : PA_STREAM_NOFLAGS;
    if (pa_stream_connect_record(stream, source, nullptr, pa_stream_flags_t(flags)) < 0)
        return 1;
    return pa_mainloop_run(loop, nullptr);
}

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

TEST_F(MicrophoneTest, OnlyRecordingFromAMicrophoneIsACall) {
    const struct {
        const char *name;
        std::vector<std::string> recorder;
        bool call;
    } rows[] = {
        {"nothing recording", {}, false},
        {"a program recording the microphone", {"parec", "--device=mic"}, true},
        {"a program recording what the speakers play",
         {"parec", "--device=speakers.monitor"},
         false},
        {"a volume control's level meter",
         {"parec", "--device=mic", "--property=application.id=org.PulseAudio.pavucontrol"},
         false},
        {"a peak meter", {SelfPath(), "--record", "mic", "peaks"}, false},
        {"the same program recording without peaks", {SelfPath(), "--record", "mic"}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        pid_t recorder = -1;
        if (!row.recorder.empty()) {
            // Its samples go nowhere.
            int out;
            recorder = Spawn(row.recorder, &out);
            close(out);
            ASSERT_TRUE(WaitFor([] { return Streams() == 1; })) << "the recorder did not start";
        }
        const HoldAnswer answer = MicrophoneInUse(Patience);
        EXPECT_EQ(answer.on, row.call);
        EXPECT_EQ(answer.source.rfind("microphone: ", 0), row.call ? 0u : std::string::npos)
            << answer.source;
        Stop(recorder);
        ASSERT_TRUE(WaitFor([] { return Streams() == 0; }));
    }
}

TEST_F(MicrophoneTest, StreamsOfTheServerItselfAreNoCall) {
    // A loopback from the microphone to the speakers records with no client behind it.
    FILE *load = popen("pactl load-module module-loopback source=mic sink=speakers", "r");
    char module[32] = {};
    ASSERT_TRUE(std::fgets(module, sizeof module, load));
    pclose(load);
    ASSERT_TRUE(WaitFor([] { return Streams() == 1; }));
    EXPECT_FALSE(MicrophoneInUse(Patience).on);
    std::system(("pactl unload-module " + std::string(module)).c_str());
}

TEST_F(MicrophoneTest, OurOwnRecordingIsNoCall) {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "ourselves");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY)
        ASSERT_GE(pa_mainloop_iterate(loop, 1, nullptr), 0);
    const pa_sample_spec spec{PA_SAMPLE_S16NE, 8000, 1};
    pa_stream *stream = pa_stream_new(context, "own", &spec, nullptr);
    ASSERT_EQ(pa_stream_connect_record(stream, "mic", nullptr, PA_STREAM_NOFLAGS), 0);
    while (pa_stream_get_state(stream) != PA_STREAM_READY)
        ASSERT_GE(pa_mainloop_iterate(loop, 1, nullptr), 0);
    ASSERT_EQ(Streams(), 1);
    EXPECT_FALSE(MicrophoneInUse(Patience).on);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
}

TEST_F(MicrophoneTest, NothingStaysOpenAfterAnAnswer) {
    int out;
    const pid_t recorder = Spawn({"parec", "--device=mic"}, &out);
    close(out);
    ASSERT_TRUE(WaitFor([] { return Streams() == 1; }));
    const long before = OpenFds();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(MicrophoneInUse(Patience).on);
    EXPECT_TRUE(NoMoreOpenThan(before))
        << OpenFds() << " descriptors open, " << before << " before";
    Stop(recorder);
    ASSERT_TRUE(WaitFor([] { return Streams() == 0; }));
}

TEST_F(MicrophoneTest, AServerAwayOrSilentIsNoCall) {
    const std::string server = getenv("PULSE_SERVER");
    const fs::path silent = *dir_ / "silent";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, silent.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    int recorder;
    const pid_t pid = Spawn({"parec", "--device=mic"}, &recorder);
    close(recorder);
    ASSERT_TRUE(WaitFor([] { return Streams() == 1; }));

    const struct {
        const char *name;
        std::string server;
    } rows[] = {
        {"no server at the address", "unix:" + (*dir_ / "nobody").string()},
        {"a server that never answers", "unix:" + silent.string()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setenv("PULSE_SERVER", row.server.c_str(), 1);
        EXPECT_FALSE(MicrophoneInUse(Patience).on);
    }
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_TRUE(MicrophoneInUse(Patience).on) << "the recording it could not see";
    Stop(pid);
    close(listener);
}

// A series as the sound process is asked for it, a character a strike: 'F' for a first strike,
// which asks for both checks, 'f' for one that asks for neither (both switched off), '+' for one
// to be held as its series' first strike was, and '*' for such a strike of a new series whose
// first strike this process never saw (it went to a process that has ended). Each row says,
// strike by strike, whether Do Not Disturb is on and whether a call goes on at its moment ('x' on),
// which strikes are held ('x'), and how often each check is asked in all.
TEST(Holds, ASeriesIsHeldOrPlayedWholeAsItsFirstStrikeWas) {
    const struct {
        const char *name;
        const char *strikes;
        const char *doNotDisturb;
        const char *call;
        const char *held;
        int asked;
    } rows[] = {
        {"Do Not Disturb on all along", "F+++", "xxxx", "....", "xxxx", 1},
        {"Do Not Disturb begins after the first strike", "F+++", ".xxx", "....", "....", 1},
        {"Do Not Disturb ends after the first strike", "F+++", "x...", "....", "xxxx", 1},
        {"a call begins in the middle", "F+++", "....", "..xx", "....", 1},
        {"a call ends in the middle", "F+++", "....", "xx..", "xxxx", 1},
        {"a series after a held one is asked afresh", "F+F+", "xx..", "....", "xx..", 2},
        {"a series after a played one is asked afresh", "F+F+", "..xx", "....", "..xx", 2},
        {"a series asking for nothing after a held one plays", "F+f+", "xxxx", "....", "xx..", 1},
        // A sound process started anew in the middle of a series asks once for the rest.
        {"the rest of a series whose first strike went elsewhere", "*+", "xx", "..", "xx", 1},
        {"the rest of a series after a held one is asked afresh", "F+*+", "xx..", "....", "xx..",
         2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bool doNotDisturb = false, call = false;
        int doNotDisturbAsked = 0, callAsked = 0;
        Holds holds({[&](const std::vector<std::string> &) {
                         ++doNotDisturbAsked;
                         return HoldAnswer{doNotDisturb, "fake"};
                     },
                     [&] {
                         ++callAsked;
                         return HoldAnswer{call, "microphone: fake"};
                     }});
        std::string held;
        std::uint32_t series = 0;
        for (std::size_t i = 0; row.strikes[i]; ++i) {
            doNotDisturb = row.doNotDisturb[i] == 'x';
            call = row.call[i] == 'x';
            const char strike = row.strikes[i];
            if (strike != '+')
                series = std::uint32_t(i + 1); // the first strike's serial
            std::uint32_t hold = soundproc::HoldForDoNotDisturb | soundproc::HoldForCall;
            if (strike == 'f')
                hold = 0;
            else if (strike == '+' || strike == '*')
                hold |= soundproc::HoldAsBefore;
            held += holds.Held(hold, series) ? 'x' : '.';
        }
        EXPECT_EQ(held, row.held);
        EXPECT_EQ(doNotDisturbAsked, row.asked);
        EXPECT_EQ(callAsked, row.asked);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 2 && std::strcmp(argv[1], "--record") == 0)
        return RecordUntilEnded(argv[2], argc > 3 && std::strcmp(argv[3], "peaks") == 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
