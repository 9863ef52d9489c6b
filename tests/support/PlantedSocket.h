#ifndef VYN_TESTS_SUPPORT_PLANTEDSOCKET_H
#define VYN_TESTS_SUPPORT_PLANTEDSOCKET_H

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vyntest {

// Binds a UNIX socket at `path` and leaves it there, as another user's
// process may: true when it stands. The path is reached through its
// directory's descriptor, so that a root deep under /tmp fits a socket
// address.
inline bool bindSocketAt(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string shortPath = "/proc/self/fd/" + std::to_string(at) + "/" + path.substr(slash + 1);
    bool stands = at >= 0 && bound >= 0 && shortPath.size() < sizeof address.sun_path;
    if (stands) {
        std::memcpy(address.sun_path, shortPath.c_str(), shortPath.size() + 1);
        stands = ::bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (bound >= 0)
        ::close(bound);
    if (at >= 0)
        ::close(at);
    struct stat st;
    return stands && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace vyntest

#endif
