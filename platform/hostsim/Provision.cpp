#include "platform/hostsim/Provision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

int replaceWhole(const std::string& path, const std::string& content, mode_t mode)
{
    std::string temp;
    int error = writeBeside(path, content, mode, temp);
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
    }
    return error;
}

void provisionHostText(const std::string& root, const DriverConfig& driver, int highestIndex)
{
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
