/*
 * Answers a CIM client's questions about the local machine: a fixed creation class name, the host
 * name, a resolver-canonicalised host name and the interface IPv4 addresses, read from the system
 * on each call, plus one-time process setup for libcurl and SIGPIPE.
 */
#include "platform/cim/System.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

namespace cimxml {

String System::getSystemCreationClassName() { return "CIM_ComputerSystem"; }

String System::getHostName()
{
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even when
    // gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0)
        return String();
    return name;
}

String System::getFullyQualifiedHostName()
{
    String plain = getHostName();
    if (plain.empty())
        return plain;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(plain.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return plain;
    // An empty canonical name also falls back to the plain one; the copy is taken before the list
    // is freed.
    String canonical = (result->ai_canonname && *result->ai_canonname) ? result->ai_canonname : plain;
    freeaddrinfo(result);
    return canonical;
}

std::vector<String> System::getIPv4Addresses()
{
    std::vector<String> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, i->ifa_addr, sizeof address);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) || address.sin_addr.s_addr == 0)
            continue;
        // An address held by several interfaces is kept once, at its first position.
        if (std::find(found.begin(), found.end(), text) == found.end())
            found.push_back(text);
    }
    ::freeifaddrs(list);
    return found;
}

void globalInit()
{
    static std::once_flag once;
    // call_once runs the body a single time even when calls repeat or race.
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::signal(SIGPIPE, SIG_IGN);
    });
}

}  // namespace cimxml
