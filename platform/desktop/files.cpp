// Replacing a file in one step.
#include "files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Directory(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// Follows a chain of symbolic links to the file it ends at, which need not exist yet.
bool ResolveLinks(std::string &path, std::string &error) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0 && (errno == EINVAL || errno == ENOENT))
            return true; // not a link, or nothing there yet
        if (length < 0) {
            error = Absolute(path) + ": " + std::strerror(errno);
            return false;
        }
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : Directory(path) + "/" + target;
    }
    error = Absolute(path) + ": " + std::strerror(ELOOP);
    return false;
}

bool WriteAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC; // a write that makes no progress and gives no reason
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace

// Not QSaveFile, which keeps the rest (links followed, dangling too; the mode; fdatasync before
// the rename; an unnamed file): it names its file with a random suffix before the rename, so a
// program killed at that moment leaves a file that no later save takes over, and it never syncs
// the directory, so the rename itself may not survive a power cut.
bool ReplaceFileAtomically(const std::string &path, const std::string &text, std::string &error,
                           const std::string &descriptors) {
    std::string target = path;
    if (!ResolveLinks(target, error))
        return false;
    const std::string dir = Directory(target);
    const auto fail = [&] {
        error = Absolute(target) + ": " + std::strerror(errno);
        return false;
    };

    // A new file has the mode the umask gives, unnamed or not; one that exists keeps its own.
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    const auto fill = [&](int fd) {
        if (exists)
            fchmod(fd, old.st_mode & 07777);
        return WriteAll(fd, text) && fsync(fd) == 0;
    };

    // An unnamed file leaves nothing behind if the program dies before it is named, just before
    // the rename; a leftover from a program killed after that is replaced by the next save.
    const std::string temporary = target + ".new";
    Descriptor file(open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    bool named = false;
    if (file.get() >= 0) {
        if (!fill(file.get()))
            return fail();
        unlink(temporary.c_str());
        const std::string self = descriptors + "/" + std::to_string(file.get());
        named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!named && errno != ENOENT)
            return fail();
    }
    // Where the file system cannot make an unnamed file, or no /proc can name it, a named file
    // in the same directory serves. A leftover goes first, so that the mode is ours.
    if (!named) {
        unlink(temporary.c_str());
        file.Reset(open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
        if (file.get() < 0)
            return fail();
        if (!fill(file.get())) {
            const int saved = errno;
            unlink(temporary.c_str());
            errno = saved;
            return fail();
        }
    }
    if (!file.Close() || rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return fail();
    }
    Descriptor directory(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        fsync(directory.get());
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0)
        return false;
    std::string read;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        read.append(buffer, std::size_t(n));
    }
    close(fd);
    if (ok)
        text = std::move(read);
    return ok;
}
