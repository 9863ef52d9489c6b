#include "platform/hostsim/Provision.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vyn::hostsim {

namespace {

// Several processes start on a fresh root together: one that finds the file
// finds it whole.
void writeIfAbsent(const std::string& path, const std::string& content) { placeWhole(path, content, 0644); }

}  // namespace

std::string nameBeside(const std::string& path)
{
    static std::atomic<unsigned> serial{0};
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.hostsim." +
           std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
}

void removeLeftBeside(const std::string& dir)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        // ".hostsim.<pid>.<serial>.tmp", as nameBeside gives it.
        const std::string name = entry.path().filename().string();
        constexpr char kHead[] = ".hostsim.";
        constexpr size_t kHeadSize = sizeof kHead - 1;
        if (name.size() <= kHeadSize + 4 || name.compare(0, kHeadSize, kHead) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string middle = name.substr(kHeadSize, name.size() - kHeadSize - 4);
        const size_t dot = middle.find('.');
        if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() ||
            middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos)
            continue;
        // A living process's file is on its way into place or out of it;
        // one whose writer is gone is not, whatever it holds.
        const long pid = std::strtol(middle.c_str(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
            errno != ESRCH)
            continue;
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
}

namespace {

// All of `content` to `fd`: 0 or the errno of the write that failed.
int writeAll(int fd, const std::string& content)
{
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes `content` to a new file under a name of its own beside `path`; 0
// (`temp` then names it) or the errno of the step that failed (nothing left).
int writeBeside(const std::string& path, const std::string& content, mode_t mode, std::string& temp)
{
    temp = nameBeside(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process of the same id that died before it was done.
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, mode & 07777) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(fd, content);
    // Linux closes the descriptor whatever close() answers; EINTR loses no
    // byte already written.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

}  // namespace

int placeWhole(const std::string& path, const std::string& content, mode_t mode)
{
    // Every process start places the same files: most stand already.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
        return EEXIST;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string temp;
    int error = writeBeside(path, content, mode, temp);
    if (error != 0)
        return error;
    // link() never replaces what stands: it fails with EEXIST instead.
    if (::link(temp.c_str(), path.c_str()) != 0)
        error = errno;
    ::unlink(temp.c_str());
    return error;
}

namespace {

ReplacedHook& replacedHook()
{
    static ReplacedHook hook;
    return hook;
}

ReplacedHook& replacingHook()
{
    static ReplacedHook hook;
    return hook;
}

}  // namespace

void setReplacedHook(ReplacedHook hook) { replacedHook() = std::move(hook); }

void fileReplaced(const std::string& path)
{
    if (replacedHook())
        replacedHook()(path);
}

void setReplacingHook(ReplacedHook hook) { replacingHook() = std::move(hook); }

void fileReplacing(const std::string& path)
{
    if (replacingHook())
        replacingHook()(path);
}

int replaceWhole(const std::string& path, const std::string& content, mode_t mode)
{
    std::string temp;
    int error = writeBeside(path, content, mode, temp);
    if (error == 0)
        fileReplacing(path);
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
    }
    if (error == 0)
        fileReplaced(path);
    return error;
}

void provisionHostText(const std::string& root, const DriverConfig& driver, int highestIndex)
{
    // What a process killed while it placed a file or a node left beside it.
    for (const char* dir : {"/dev", "/proc", "/proc/scsi", "/proc/scsi/ulbraid"})
        removeLeftBeside(root + dir);
    if (driver.sysfs && highestIndex >= 0)
        for (unsigned h = driver.firstHost; h <= driver.firstHost + static_cast<unsigned>(highestIndex); ++h)
            removeLeftBeside(root + "/sys/class/scsi_host/host" + std::to_string(h));
    writeIfAbsent(root + "/proc/devices", "Character devices:\n  1 mem\n" + std::to_string(driver.major) +
                                              " ulbraid\n 21 sg\n\nBlock devices:\n  8 sd\n");
    writeIfAbsent(root + "/proc/scsi/scsi", "Attached devices:\n");
    const unsigned lastHost = highestIndex < 0 ? 0 : driver.firstHost + static_cast<unsigned>(highestIndex);
    if (driver.sysfs) {
        std::error_code ec;
        std::filesystem::create_directories(root + "/sys/bus/pci/drivers/ulbraid", ec);
        if (highestIndex < 0)
            return;
        for (unsigned h = 0; h <= lastHost; ++h) {
            const std::string dir = root + "/sys/class/scsi_host/host" + std::to_string(h);
            const bool ours = h >= driver.firstHost;
            writeIfAbsent(dir + "/proc_name", ours ? "ulbraid\n" : "sim_other\n");
            if (ours) {
                writeIfAbsent(dir + "/scan", "");
                writeIfAbsent(dir + "/reset_host", "");
                writeIfAbsent(dir + "/flags", "\n");
            }
        }
    } else {
        if (highestIndex < 0)
            return;
        for (unsigned h = driver.firstHost; h <= lastHost; ++h)
            writeIfAbsent(root + "/proc/scsi/ulbraid/" + std::to_string(h), "\n");
    }
}

}  // namespace vyn::hostsim
