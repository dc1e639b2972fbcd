/*
 * Reads and changes whether the program starts at login, using a desktop entry in the user's own
 * autostart directory. Starting is the default, so it is stored as the absence of a hiding entry:
 * turning it off writes one, turning it on removes it. Both functions take the path, which
 * PersonalAutostartEntry supplies.
 */
#include "autostart.h"

#include "appid.h"
#include "quiet.h"
#include "windows.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// A complete entry, as the rules want even of one that only hides another.
const char *const HidingEntry = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Tollmere\n"
                                "Exec=tollmere-session\n"
                                "Hidden=true\n";

} // namespace

std::string PersonalAutostartEntry() {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    std::string dir;
    // A relative or empty XDG_CONFIG_HOME is passed over: "conf" with HOME=/home/u gives
    // /home/u/.config.
    if (configHome && configHome[0] == '/')
        dir = configHome;
    else if (const char *home = std::getenv("HOME"))
        dir = std::string(home) + "/.config";
    else
        dir = ".config";
    return dir + "/autostart/" + AppId + ".desktop";
}

// A file that is missing or cannot be opened yields no lines, hence true. The first Hidden key in
// the main group decides.
bool StartsAtLogin(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    bool inEntry = false;
    while (std::getline(file, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (inEntry && equals != std::string::npos && Trim(line.substr(0, equals)) == "Hidden")
            return Trim(line.substr(equals + 1)) != "true";
    }
    return true;
}

bool SetStartAtLogin(const std::string &path, bool start, std::string &error) {
    std::error_code failure;
    if (start) {
        // An entry that doesn't hide is left alone. Remove returns false without an error when the
        // file is already gone, which also counts as success.
        if (StartsAtLogin(path) || std::filesystem::remove(path, failure) || !failure)
            return true;
        error = path + ": " + failure.message();
        return false;
    }
    const std::string dir = std::filesystem::path(path).parent_path();
    // False with no error means the directory already existed.
    if (!std::filesystem::create_directories(dir, failure) && failure) {
        error = dir + ": " + failure.message();
        return false;
    }
    return ReplaceFile(path, HidingEntry, error);
}
