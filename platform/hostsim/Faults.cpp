/*
 * Turns written fault descriptions into ArmedFault records and matches them against simulated
 * calls. armFault checks the trigger and effect, normalises the trigger's argument so that
 * matching is a plain string compare, and rejects effects a trigger cannot take. matchFault and
 * matchFaults compare trigger and argument, then let acts advance the skip and times counters,
 * which live in the ArmedFault records the caller keeps. pokeField applies a poke effect, and
 * faultEffectText prints an effect.
 */
#include "platform/hostsim/Faults.h"

#include "platform/hostsim/Bytes.h"
#include "platform/hostsim/desc/Keys.h"

#include <cstdio>

namespace vyn::hostsim {

namespace {

std::string trim(const std::string& s)
{
    // Trims spaces and tabs only; an all-blank string gives an empty one.
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string faultRequestText(unsigned long request)
{
    char buf[32];
    // Lower-case hex after 0x, the one spelling armFault stores for ioctl and cdb arguments: 18
    // gives "0x12".
    std::snprintf(buf, sizeof buf, "0x%lx", request);
    return buf;
}

bool armFault(const Fault& fault, unsigned number, ArmedFault& out)
{
    const std::string on = trim(fault.on);
    // "save <path under the root>": a file of the simulator's own state, a
    // fault that only tests arm (a description has no such trigger: its
    // counters would live in the file that cannot be written).
    const bool save = on.compare(0, 5, "save ") == 0 && on.size() > 6 && on[5] == '/';
    if (!save && !checkValue(KeyType::Trigger, on))
        return false;
    const size_t space = on.find(' ');
    ArmedFault a;
    a.number = number;
    a.trigger = on.substr(0, space);
    a.argument = trim(on.substr(space + 1));
    // Numeric arguments are rewritten to one spelling, so "cdb 18" and "cdb 0x12" both store
    // "0x12", and "fib 0x38b" stores "907".
    if (a.trigger == "ioctl" || a.trigger == "cdb")
        a.argument = faultRequestText(parseInteger(a.argument));
    else if (a.trigger == "fib" || a.trigger == "aif" || a.trigger == "ct" || a.trigger == "class3" ||
             a.trigger == "class21" || a.trigger == "class12" || a.trigger == "partition")
        a.argument = std::to_string(parseInteger(a.argument));
    const std::string effect = trim(fault.effect);
    const size_t eq = effect.find('=');
    // An effect without = is malformed.
    if (eq == std::string::npos)
        return false;
    a.effect = trim(effect.substr(0, eq));
    const std::string value = trim(effect.substr(eq + 1));
    if (a.effect == "errno") {
        // An errno must lie from 1 to 4095.
        if (!checkValue(KeyType::Integer, value) || parseInteger(value) == 0 || parseInteger(value) > 4095)
            return false;
        a.errnoValue = static_cast<int>(parseInteger(value));
    } else if (a.effect == "status" || a.effect == "truncate" || a.effect == "transport" || a.effect == "echo" ||
               a.effect == "total") {
        if (!checkValue(KeyType::Integer, value))
            return false;
        a.value = parseInteger(value);
    } else if (a.effect == "sense") {
        unsigned key = 0, asc = 0, ascq = 0;
        char tail = 0;
        // Exactly three fields are needed. %i takes hex as in 5/0x24/0x00, and the %c catches
        // trailing text.
        if (std::sscanf(value.c_str(), "%i/%i/%i%c", &key, &asc, &ascq, &tail) != 3 || key > 15 || asc > 255 ||
            ascq > 255)
            return false;
        a.senseKey = static_cast<uint8_t>(key);
        a.asc = static_cast<uint8_t>(asc);
        a.ascq = static_cast<uint8_t>(ascq);
    } else if (a.effect == "poke") {
        unsigned offset = 0, width = 0;
        char rest[32] = {};
        // The form is offset:width=value, with width 1, 2 or 4 and offset at most 4096; %31s keeps
        // only the value's first word.
        if (std::sscanf(value.c_str(), "%i:%u=%31s", &offset, &width, rest) != 3 ||
            (width != 1 && width != 2 && width != 4) || !checkValue(KeyType::Integer, rest) || offset > 4096)
            return false;
        a.pokeOffset = offset;
        a.pokeWidth = width;
        a.value = parseInteger(rest);
    } else {
        return false;
    }
    // A system call can only fail, or (ioctl) have one field of its record
    // overwritten; a partition fault only shapes fields of its record.
    if (((a.trigger == "open" || a.trigger == "save") && a.effect != "errno") ||
        (a.trigger == "ioctl" && a.effect != "errno" && a.effect != "poke") ||
        (a.trigger == "partition" && a.effect != "poke"))
        return false;
    // The counters start fresh, with seen and acted at 0.
    a.skip = fault.skip;
    a.times = fault.times;
    out = a;
    return true;
}

std::string faultEffectText(const ArmedFault& fault)
{
    char buf[64];
    // Sense codes print in hex and poke fields in decimal; armFault's %i reads either form back.
    if (fault.effect == "sense")
        std::snprintf(buf, sizeof buf, "sense = %u/0x%x/0x%x", fault.senseKey, fault.asc, fault.ascq);
    else if (fault.effect == "poke")
        std::snprintf(buf, sizeof buf, "poke = %u:%u=%u", fault.pokeOffset, fault.pokeWidth, fault.value);
    else if (fault.effect == "errno")
        std::snprintf(buf, sizeof buf, "errno = %d", fault.errnoValue);
    else
        std::snprintf(buf, sizeof buf, "%s = %u", fault.effect.c_str(), fault.value);
    return buf;
}

namespace {

// Whether a fault matching the call acts on it now; its counters advance.
bool acts(ArmedFault& a, bool& touched)
{
    // An exhausted fault neither counts the call nor sets touched; times 0 never exhausts.
    if (a.times != 0 && a.acted >= a.times)
        return false;
    // touched is only ever set and never cleared, so callers start it false.
    touched = true;
    // Every match counts in seen, skipped or not: with skip 2 and times 1, calls 1 and 2 pass,
    // call 3 is acted on, and later calls leave the fault untouched.
    if (a.seen++ < a.skip)
        return false;
    ++a.acted;
    return true;
}

}  // namespace

ArmedFault* matchFault(std::vector<ArmedFault>& faults, const std::string& trigger, const std::string& argument,
                       bool& touched)
{
    // The loop stops at the first fault that acts, so later faults with the same trigger do not
    // see this call and their counters stay put.
    for (ArmedFault& a : faults)
        if (a.trigger == trigger && a.argument == argument && acts(a, touched))
            return &a;
    return nullptr;
}

std::vector<ArmedFault*> matchFaults(std::vector<ArmedFault>& faults, const std::string& trigger,
                                     const std::string& argument, bool& touched)
{
    std::vector<ArmedFault*> acting;
    // Unlike matchFault, every matching fault's counters advance.
    for (ArmedFault& a : faults)
        if (a.trigger == trigger && a.argument == argument && acts(a, touched))
            acting.push_back(&a);
    return acting;
}

void pokeField(uint8_t* base, size_t room, const ArmedFault& f)
{
    // The width is checked first so that room - width cannot wrap: room 16 and width 4 accept
    // offsets 0 to 12.
    if (f.pokeWidth > room || f.pokeOffset > room - f.pokeWidth)
        return;
    uint8_t* p = base + f.pokeOffset;
    // The value is cut to the field width and written little-endian.
    if (f.pokeWidth == 1)
        *p = static_cast<uint8_t>(f.value);
    else if (f.pokeWidth == 2)
        putLe16(p, static_cast<uint16_t>(f.value));
    else
        putLe32(p, f.value);
}

}  // namespace vyn::hostsim
