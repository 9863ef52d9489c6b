#include "common/HostPath.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The root the environment names, its trailing slashes left out: its length
// in `root`; 0 for the real root.
std::size_t rootLength(const char* root)
{
    if (root == nullptr)
        return 0;
    std::size_t n = std::strlen(root);
    while (n > 0 && root[n - 1] == '/')
        --n;
    return n;
}

}  // namespace

std::string vynHostRoot()
{
    const char* root = std::getenv("VYN_HOST_ROOT");
    return std::string(root ? root : "", rootLength(root));
}

// Built in one allocation: a command resolves tens of thousands of paths
// (every device node it checks, every trace line it writes).
std::string vynHostPath(const char* path)
{
    const char* root = std::getenv("VYN_HOST_ROOT");
    const std::size_t rootSize = rootLength(root);
    std::string whole;
    whole.reserve(rootSize + 1 + (path ? std::strlen(path) : 0));
    whole.append(root ? root : "", rootSize);
    return vynHostPathUnder(std::move(whole), path);
}

std::string vynHostPathUnder(std::string root, const char* path)
{
    std::string result = std::move(root);
    if (path == nullptr)
        return result;
    if (path[0] != '/')
        result += '/';
    result += path;
    return result;
}

bool vynHostPathCopy(char* out, std::size_t outSize, const char* path)
{
    if (out == nullptr || outSize == 0)
        return false;
    const std::string resolved = vynHostPath(path);
    if (resolved.size() >= outSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return true;
}
