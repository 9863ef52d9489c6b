// Splitting mirrors (CT 30) and two-level mirrors (CT 31): the mirror keeps
// the first half of each pair and a new container, numbered as the request
// asks, gets the second; both keep the mirror's size.
#include "platform/hostsim/fw/Configuration.h"
#include "platform/hostsim/fw/ContainerTransport.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace vyn::hostsim {

namespace {

constexpr uint32_t kSplitDone = 134;
constexpr uint32_t kLocked = 3;
constexpr uint32_t kNotFound = 194;
constexpr uint32_t kRefused = 2;

struct Shorthand {
    std::string level;
    std::vector<std::string> members;
    std::string pairs;  // name=value pairs kept as written, but size, legs, starts and what is kept per member
    size_t legs = 2;
};

bool parse(const std::string& text, Shorthand* out)
{
    std::istringstream in(text);
    std::string word;
    if (!(in >> out->level))
        return false;
    if (!(in >> word))
        return false;
    std::istringstream list(word);
    std::string member;
    while (std::getline(list, member, ','))
        out->members.push_back(member);
    while (in >> word) {
        if (word.compare(0, 5, "legs=") == 0)
            out->legs = std::strtoul(word.c_str() + 5, nullptr, 10);
        else if (word.compare(0, 5, "size=") != 0 && word.compare(0, 7, "starts=") != 0 &&
                 word.compare(0, std::strlen(kLegNumbers) + 1, std::string(kLegNumbers) + "=") != 0 &&
                 word.compare(0, std::strlen(kPartitionIndexes) + 1, std::string(kPartitionIndexes) + "=") != 0)
            out->pairs += " " + word;
    }
    return true;
}

std::string join(const std::vector<std::string>& members)
{
    std::string out;
    for (const std::string& m : members)
        out += (out.empty() ? "" : ",") + m;
    return out;
}

void split(ControllerState& c, const CtRequest& q, CtReply& r, bool twoLevel)
{
    const uint32_t number = q.param[0];
    const uint32_t second = q.param[1];
    auto it = c.objects.find("ld" + std::to_string(number));
    if (it == c.objects.end()) {
        r.status = kNotFound;
        return;
    }
    auto settings = c.containerSettings.find(number);
    if (settings != c.containerSettings.end() && settings->second.locked) {
        r.status = kLocked;
        return;
    }
    Shorthand s;
    const bool pairsOfTwo = parse(it->second, &s) && s.legs > 0 && s.members.size() == 2 * s.legs;
    const bool fits = twoLevel ? s.level == "raid10" && pairsOfTwo : s.level == "raid1" && s.members.size() == 2;
    if (!fits || second == number || second >= c.maxContainers || numberHeld(c, second)) {
        r.status = kRefused;
        return;
    }
    const ConfigView v = configurationOf(c);
    const LogDevView* l = logDevWithNumber(v, number);
    const uint64_t blocks = l != nullptr && l->parent == 0xFFFFFFFFu ? l->blocks : 0;
    // A mirror pair's members sit next to each other: one leg of a RAID-10
    // is members 2g and 2g + 1. Each half stays on the blocks its members
    // hold, data and all, wherever its new number would otherwise place it.
    std::vector<std::string> starts;
    std::istringstream held(startsOf(v, number));
    for (std::string start; std::getline(held, start, ',');)
        starts.push_back(start);
    if (starts.size() != s.members.size())
        starts.clear();
    std::vector<std::string> kept, given, keptStarts, givenStarts;
    for (size_t m = 0; m < s.members.size(); ++m) {
        (m % 2 == 0 ? kept : given).push_back(s.members[m]);
        if (!starts.empty())
            (m % 2 == 0 ? keptStarts : givenStarts).push_back(starts[m]);
    }
    const auto placed = [](const std::vector<std::string>& at) {
        return at.empty() ? std::string() : " starts=" + join(at);
    };
    const std::string level = twoLevel ? "raid0" : "volume";
    const std::string size = " size=" + std::to_string(blocks) + "s";
    c.objects.set("ld" + std::to_string(number), level + " " + join(kept) + size + placed(keptStarts) + s.pairs);
    // The host is not told of the second half, as of a moved container or a
    // volume over containers: the library exposes it.
    c.objects["ld" + std::to_string(second)] = level + " " + join(given) + size + placed(givenStarts) + " host=none";
    identifyNewContainer(c, second);
    ++c.configAge;
    r.status = kSplitDone;
}

}  // namespace

void registerContainerSplitHandlers(Dispatcher& dispatcher)
{
    addCtHandler(dispatcher, 30, [](ControllerState& c, const CtRequest& q, CtReply& r) { split(c, q, r, false); });
    addCtHandler(dispatcher, 31, [](ControllerState& c, const CtRequest& q, CtReply& r) { split(c, q, r, true); });
}

}  // namespace vyn::hostsim
