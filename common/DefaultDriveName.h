#ifndef VYN_COMMON_DEFAULTDRIVENAME_H
#define VYN_COMMON_DEFAULTDRIVENAME_H

#include <cstddef>
#include <set>
#include <string>

// The name a new logical drive takes when its creator gives none:
// "LogicalDrv n", n the lowest number no drive holds, raised while a drive
// holds that very name (letter case counts), until the name fills the 16
// bytes a drive's name has. The command announces it from the configuration
// it read, and the controller library chooses it again where the drive is
// made: one rule for both.
inline std::string defaultLogicalDriveName(const std::set<unsigned long>& numbersHeld,
                                           const std::set<std::string>& namesHeld)
{
    constexpr std::size_t kNameBytes = 16;
    unsigned long n = 0;
    while (numbersHeld.count(n) != 0)
        ++n;
    std::string candidate = "LogicalDrv " + std::to_string(n);
    while (namesHeld.count(candidate) != 0 && candidate.size() < kNameBytes)
        candidate = "LogicalDrv " + std::to_string(++n);
    return candidate;
}

#endif
