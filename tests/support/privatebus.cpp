#include "privatebus.h"

#include "processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

PrivateBus::PrivateBus(const std::vector<BusService> &services) {
    std::string pattern = (fs::temp_directory_path() / "bus-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    dir_ = pattern;
    const fs::path dir = dir_;
    fs::create_directory(dir / "services");
    for (const BusService &service : services)
        std::ofstream(dir / "services" / (service.name + ".service"))
            << "[D-BUS Service]\nName=" << service.name << "\nExec=" << service.command << "\n";
    std::ofstream(dir / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << dir_
        << "</listen><auth>EXTERNAL</auth><servicedir>" << (dir / "services").string()
        << "</servicedir><policy context='default'><allow send_destination='*' "
           "eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    int out = -1;
    pid_ = Spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                  "--print-address=1"},
                 &out);
    if (pid_ < 0)
        return;
    // The daemon prints its address once it listens, and closes the pipe if it cannot start.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n')
        address_ += c;
    close(out);
}

PrivateBus::~PrivateBus() {
    Stop(pid_);
    if (!dir_.empty())
        fs::remove_all(dir_);
}
