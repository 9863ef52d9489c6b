// What one request costs the simulator, as the configuration grows or as
// notifications wait unread, counted in instructions (ratios.py --costs runs
// these under callgrind, collecting only inside the measured calls):
//
// - create_at_scale/<drives>: a whole `vynconf CREATE` of a two-drive RAID 1
//   on a controller of N drives holding (N - 16) / 4 four-member RAID 5 and
//   16 free drives, with the container and partition limits raised to fit;
//   the creation is deleted again between rounds. The library reads the boot
//   record of every slice on each refresh of its partition cache, so what one
//   such read costs the simulator decides how CREATE grows.
// - change_check/<queued>: the digest a container request takes before and
//   after its handler (ControllerState::savedDigest) of the built-in
//   controller with 0 or 64 notifications waiting for a channel.
// - getconfig_queued/<queued>, create_queued/<queued>: a `vynconf GETCONFIG 1
//   AL` process and a CREATE one (deleted between rounds) on a host root of
//   the built-in controller where 0 or 64 notifications wait unread.
// - getconfig_degraded/<drives>/<missing>: a `vynconf GETCONFIG 1 AL` process
//   on the controller of create_at_scale with automatic failover on and no
//   hot spare, where 0 or 4 logical drives each miss one member (its drive
//   described as missing): every request looks for a spare for each of them
//   and finds none, which must cost what a healthy controller's request does.
// - getconfig_aged/<drives>/<pairs>/<unread>, create_aged/..., taskstart_aged/...:
//   GETCONFIG, a CREATE (deleted between rounds) and a TASK START of a verify
//   (stopped between rounds) on the 64-drive controller of create_at_scale
//   or on the built-in one (drives 0), on a fresh root (pairs 0) or on one
//   that served 1,000 (64 drives) or 200 (built-in) verifies started and
//   stopped by vynconf processes, with a RESCAN after every 50, on the
//   simulated clock; the notifications are read before every round, or
//   (unread 1) left as a root nobody reads holds them, the queue full. What
//   a root keeps of the tasks it ran must not make every later command
//   dearer.
// - getconfig_verifies/<drives>/<verifies>, create_verifies/...: GETCONFIG
//   and a CREATE on that controller of 64, 128, 256 and 512 drives idle (0)
//   or with a verify started on each of its (N - 16) / 4 logical drives, on
//   the simulated clock, where nothing moves them on during the command.
// - getconfig_named/<drives>/<named>, create_named/..., taskstart_named/...:
//   GETCONFIG, the CREATE and a TASK START of a verify (stopped between
//   rounds) on that controller of 256 and 512 drives as described (0) or
//   with every logical drive renamed by SETNAME (1): what each container's
//   settings hold must cost a request only what it holds, never a walk of
//   every container's settings.
// - getconfig_real_clock/<drives>/<real>: GETCONFIG of the controllers of 64
//   and 128 drives with one verify running (described with an hour's work),
//   on the simulated clock (0) or on the real one (1, VYN_SIMULATOR_CLOCK=
//   real), where every request finds the verify moved on.
// - getconfig_cleared/<drives>/<members>, create_cleared/...: GETCONFIG and a
//   CREATE on the controller of 128 drives (automatic failover on, no hot
//   spare) with 14 clears running: of 14 free drives (0), or of the first
//   member of 14 of its RAID 5 (14), each of which keeps the member's slot
//   with a stand-in shown missing while the clear runs.
//
// Around the rounds of these last ones, untimed, a process counts the tasks
// that run (the set-up's must all run before every round and after the
// last) and a reader takes the notifications, so that none wait unread.
//
// Each command round is a new process on the host root: the simulator is made
// anew over the state files earlier ones left, then the command runs.
//
// Every benchmark runs a fixed number of rounds, never as many as the time
// allows: ratios.py divides the instructions by the calls of the measured
// function that callgrind counted, and refuses a count that differs from the
// rounds reported, so no trial run the library might make on its own is
// counted and not divided by.
#include "RaidLib/StorLib.h"
#include "cli/LibraryFactory.h"
#include "cli/Vynconf.h"
#include "fsa_channel.h"
#include "platform/hostsim/Simulator.h"
#include "platform/hostsim/Transport.h"
#include "platform/hostsim/fw/Configuration.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBuses = 4;
constexpr unsigned kFree = 16;

// Rounds of each benchmark: a command round is a whole process, the change
// check a few thousand instructions.
constexpr benchmark::IterationCount kCommandRounds = 2;
constexpr benchmark::IterationCount kChangeCheckRounds = 10000;

// N drives on four buses, (N - 16) / 4 RAID 5 over the first ones, the last
// 16 free; room for every container and partition.
std::string scaledController(unsigned drives)
{
    const unsigned perBus = drives / kBuses;
    std::string text = "adapters = 1\n[adapter0]\nauto_failover = 1\n";
    text += "max_containers = 256\naccessible_containers = 256\npartitions = 2048\n";
    for (unsigned b = 0; b < kBuses; ++b)
        text += "bus" + std::to_string(b) + " = sas " + std::to_string(perBus) + "\n";
    auto at = [perBus](unsigned i) { return std::to_string(i / perBus) + ":" + std::to_string(i % perBus); };
    for (unsigned i = 0; i < drives; ++i)
        text += "drive" + std::to_string(i) + " = " + at(i) + " sas 146G\n";
    for (unsigned k = 0; k < (drives - kFree) / 4; ++k)
        text += "ld" + std::to_string(k) + " = raid5 " + at(4 * k) + "," + at(4 * k + 1) + "," + at(4 * k + 2) + "," +
                at(4 * k + 3) + " name=Data" + std::to_string(k) + "\n";
    return text;
}

// The built-in controller.
const char* const kBuiltIn = "base = default\n";

// The controller raises `queued` notifications while no channel is open, as
// creations and deletions do: they wait in its state for a reader.
void raiseUnread(vyn::hostsim::Simulator& sim, unsigned queued)
{
    for (unsigned k = 0; k < queued; ++k)
        sim.raiseEvent(0, 16, {k, 1});
}

// The calls whose instructions are counted: ratios.py collects inside these
// functions only (callgrind --toggle-collect), so they are never inlined.
//
// A vynconf process on the host root: the simulator made anew over the state
// files earlier ones left, as a process's first firmware call makes it, then
// the command.
__attribute__((noinline)) int measuredVynconf(const std::string& text, const std::vector<std::string>& words,
                                              std::FILE* out)
{
    vyn::hostsim::Simulator sim(text);
    sim.setSleepScale(0);
    sim.install();
    return runVynconf(words, createStorageLibrary, out);
}

__attribute__((noinline)) uint64_t measuredChangeCheck(const vyn::hostsim::ControllerState& c)
{
    return c.savedDigest();
}

// The command and trace logs grow with every run: they start over between runs.
void clearLogs(const std::string& root)
{
    std::error_code ignored;
    std::filesystem::remove(root + "/var/log/vynconf.log", ignored);
    std::filesystem::remove(root + "/var/log/UcliEvt.log", ignored);
}

// A reader takes the notifications that wait: the first event channel opened
// takes them over.
bool takeNotifications(vyn::hostsim::Simulator& sim)
{
    vyn::hostsim::SimHostIo& io = sim.io();
    const int fd = io.open("/dev/ulb0", O_RDWR);
    if (fd < 0)
        return false;
    uint32_t channel = 0;
    const bool opened = io.ioctl(fd, vyn::hostsim::kOpenAdapterFib, &channel) == 0;
    io.close(fd);
    return opened && sim.controller(0).pendingAif.empty();
}

// What a process runs between the measured ones, untimed: `words` (none: only
// the start-up), then with `queued` at 0 a reader takes the notifications
// that wait. False when something failed or the queue does not hold `queued`.
bool between(const std::string& text, const std::vector<std::string>& words, size_t queued, std::FILE* out)
{
    vyn::hostsim::Simulator sim(text);
    sim.setSleepScale(0);
    sim.install();
    std::rewind(out);
    if (!words.empty() && runVynconf(words, createStorageLibrary, out) != 0)
        return false;
    if (queued == 0 && !takeNotifications(sim))
        return false;
    return sim.controller(0).pendingAif.size() == queued;
}

// The measured rounds: `words` as a new process each on the host root at
// `root`, then `after`, untimed, which names what went wrong (null: nothing).
template <typename After>
void timedRounds(benchmark::State& state, const std::string& text, const std::vector<std::string>& words,
                 std::FILE* out, const std::string& root, After after)
{
    for (auto _ : state) {
        std::rewind(out);
        if (measuredVynconf(text, words, out) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
        state.PauseTiming();
        if (const char* error = after())
            state.SkipWithError(error);
        clearLogs(root);
        state.ResumeTiming();
    }
}

// Rounds of `words`, each a new process on a host root that a first GETCONFIG
// provisioned; `undo` runs untimed after each round. A creation queues
// notifications of its own: with `queued` at 0 a reader takes them before
// each round. Skipped when a run fails, or when the queue does not hold
// `queued` notifications before a round.
void rounds(benchmark::State& state, const std::string& text, const std::vector<std::string>& words,
            const std::vector<std::string>& undo, unsigned queued)
{
    fsabench::onHostRoot(state, [&] {
        const std::string root = std::getenv("VYN_HOST_ROOT");
        std::filesystem::create_directories(root + "/var/log");
        StorLibInit library;
        std::FILE* out = std::tmpfile();
        if (out == nullptr) {
            state.SkipWithError("no output file");
            return;
        }
        {
            vyn::hostsim::Simulator first(text);
            raiseUnread(first, queued);
        }
        if (!between(text, {"vynconf", "GETCONFIG", "1", "AL"}, queued, out)) {
            state.SkipWithError("the first GETCONFIG failed");
            std::fclose(out);
            return;
        }
        timedRounds(state, text, words, out, root, [&]() -> const char* {
            return between(text, undo, queued, out) ? nullptr : "the undo failed, or the notifications were taken";
        });
        std::fclose(out);
    });
}

void create_at_scale(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const std::string last = std::to_string(kBuses - 1);
    const std::string created = std::to_string((drives - kFree) / 4);
    rounds(state, scaledController(drives),
           {"vynconf", "CREATE", "1", "LOGICALDRIVE", "1024", "1", last, std::to_string(drives / kBuses - 2), last,
            std::to_string(drives / kBuses - 1), "noprompt"},
           {"vynconf", "DELETE", "1", "LOGICALDRIVE", created, "noprompt"}, 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void change_check(benchmark::State& state)
{
    const unsigned queued = static_cast<unsigned>(state.range(0));
    fsabench::onSimulator(state, kBuiltIn, [&](vyn::hostsim::Simulator& sim) {
        raiseUnread(sim, queued);
        const vyn::hostsim::ControllerState& c = sim.controller(0);
        if (c.pendingAif.size() != queued) {
            state.SkipWithError("the notifications are not queued");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(measuredChangeCheck(c));
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    });
}

void getconfig_queued(benchmark::State& state)
{
    const unsigned queued = static_cast<unsigned>(state.range(0));
    rounds(state, kBuiltIn, {"vynconf", "GETCONFIG", "1", "AL"}, {}, queued);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// On drives 0,4 and 0,5 of the built-in controller, its logical drive 1.
void create_queued(benchmark::State& state)
{
    const unsigned queued = static_cast<unsigned>(state.range(0));
    rounds(state, kBuiltIn,
           {"vynconf", "CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"},
           {"vynconf", "DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}, queued);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The controller of create_at_scale with the first member of its first
// `missing` logical drives gone: each degraded, none failed, no spare.
std::string degradedController(unsigned drives, unsigned missing)
{
    std::string text = scaledController(drives);
    for (unsigned k = 0; k < missing; ++k) {
        const std::string line = "drive" + std::to_string(4 * k) + " = ";
        const size_t at = text.find(line);
        const size_t end = text.find('\n', at);
        if (at == std::string::npos || end == std::string::npos)
            return "";
        text.insert(end, " state=missing");
    }
    return text;
}

void getconfig_degraded(benchmark::State& state)
{
    const std::string text =
        degradedController(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
    if (text.empty()) {
        state.SkipWithError("no such drives");
        return;
    }
    rounds(state, text, {"vynconf", "GETCONFIG", "1", "AL"}, {}, 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// What runs untimed around the measured rounds of the benchmarks below,
// each command a process of its own on the host root.
struct Around {
    // Before the first GETCONFIG: what the root holds (false: skipped).
    std::function<bool(const std::string& root)> before;
    // After the first GETCONFIG, once: the tasks started, the clears run.
    std::vector<std::vector<std::string>> start;
    // The tasks that run before every round (and after the last): a round
    // measured after they ended would judge a quieter controller.
    size_t running = 0;
    // Whether the notifications stay unread between rounds.
    bool unread = false;
    // After the set-up: whether the root is as the benchmark means it.
    std::function<bool(const std::string& text)> ready;
};

// Commands, each a process of its own on the host root; false when one fails.
bool processes(const std::string& text, const std::vector<std::vector<std::string>>& commands, std::FILE* out)
{
    for (const std::vector<std::string>& words : commands) {
        vyn::hostsim::Simulator sim(text);
        sim.setSleepScale(0);
        sim.install();
        std::rewind(out);
        if (runVynconf(words, createStorageLibrary, out) != 0)
            return false;
    }
    return true;
}

// The tasks of controller 0 that run with its clock brought up to now.
size_t runningTasks(vyn::hostsim::Simulator& sim)
{
    sim.advanceClock(0);
    size_t running = 0;
    for (const auto& entry : sim.controller(0).tasks)
        running += entry.second.status == vyn::hostsim::ControllerState::Task::kRunning ? 1 : 0;
    return running;
}

// A process that counts the running tasks, then reads the notifications they
// and the commands before it raised: each round starts with none waiting,
// as those of `rounds` do. With `unread` they stay, and the queue must be
// full: a root nobody reads holds as many as the controller keeps.
bool settled(const std::string& text, size_t running, bool unread = false)
{
    vyn::hostsim::Simulator sim(text);
    sim.setSleepScale(0);
    sim.install();
    if (runningTasks(sim) != running)
        return false;
    return unread ? sim.controller(0).pendingAif.size() == vyn::hostsim::kPendingMax : takeNotifications(sim);
}

// Rounds of `words` as `rounds` runs them with none queued, with what
// `around` adds before and between them.
void roundsAround(benchmark::State& state, const std::string& text, const std::vector<std::string>& words,
                  const std::vector<std::string>& undo, const Around& around)
{
    fsabench::onHostRoot(state, [&] {
        const std::string root = std::getenv("VYN_HOST_ROOT");
        std::filesystem::create_directories(root + "/var/log");
        if (around.before && !around.before(root)) {
            state.SkipWithError("the host root could not be prepared");
            return;
        }
        StorLibInit library;
        std::FILE* out = std::tmpfile();
        if (out == nullptr) {
            state.SkipWithError("no output file");
            return;
        }
        if (!processes(text, {{"vynconf", "GETCONFIG", "1", "AL"}}, out) || !processes(text, around.start, out) ||
            !settled(text, around.running, around.unread) || (around.ready && !around.ready(text))) {
            state.SkipWithError("the set-up failed, or its tasks do not run");
            std::fclose(out);
            return;
        }
        clearLogs(root);
        const std::vector<std::vector<std::string>> undone =
            undo.empty() ? std::vector<std::vector<std::string>>{} : std::vector<std::vector<std::string>>{undo};
        timedRounds(state, text, words, out, root, [&]() -> const char* {
            if (!processes(text, undone, out))
                return "the undo failed";
            return settled(text, around.running, around.unread)
                       ? nullptr
                       : "the tasks that ran before the round no longer run, or the notifications are not as meant";
        });
        std::fclose(out);
    });
}

const std::vector<std::string> kGetConfig = {"vynconf", "GETCONFIG", "1", "AL"};

// The CREATE of create_at_scale on the last two drives of the last bus (free
// drives) and its deletion.
std::vector<std::string> createOnLastDrives(unsigned drives)
{
    const std::string last = std::to_string(kBuses - 1);
    return {"vynconf", "CREATE", "1", "LOGICALDRIVE", "1024", "1", last, std::to_string(drives / kBuses - 2), last,
            std::to_string(drives / kBuses - 1), "noprompt"};
}
std::vector<std::string> deleteCreated(unsigned drives)
{
    return {"vynconf", "DELETE", "1", "LOGICALDRIVE", std::to_string((drives - kFree) / 4), "noprompt"};
}

std::vector<std::string> verifyStart(unsigned logicalDrive)
{
    return {"vynconf", "TASK", "START", "1", "LOGICALDRIVE", std::to_string(logicalDrive), "verify", "noprompt"};
}
std::vector<std::string> verifyStop(unsigned logicalDrive)
{
    return {"vynconf", "TASK", "STOP", "1", "LOGICALDRIVE", std::to_string(logicalDrive)};
}

// --- An aged root -----------------------------------------------------------
//
// A host root that served `pairs` verifies started and stopped by vynconf
// processes, one on each logical drive in turn, and a RESCAN after every 50
// pairs, on the simulated clock: of the 64-drive controller of
// create_at_scale, or of the built-in one (drives 0). Ageing takes minutes
// natively and far longer under valgrind, so it is made once and copied into
// each benchmark's root: with VYN_BENCH_AGED_ROOT set, into a directory below
// it named by what it holds when it does not hold it yet (ratios.py makes
// them so before its callgrind runs, with the program run natively),
// otherwise once per program run into a directory that goes when the program
// ends. The stamp names what was done to it, not the simulator's build: a
// kept directory serves the build that made it.
constexpr unsigned kAgedDrives = 64;
constexpr unsigned kAgedPairs = 1000;
constexpr unsigned kAgedDefaultPairs = 200;
constexpr unsigned kRescanEvery = 50;

// The description of an aged root of `drives` (0: the built-in controller)
// and its logical drives.
std::string agedText(unsigned drives) { return drives == 0 ? kBuiltIn : scaledController(drives); }
unsigned agedLogicalDrives(unsigned drives) { return drives == 0 ? 1 : (drives - kFree) / 4; }

// What a prepared root is made of: the directory holding it is complete
// only with this file, written last, naming what it holds.
const char* const kPreparedStampFile = "prepared-root";

bool holdsPrepared(const std::string& dir, const std::string& stamp)
{
    std::FILE* f = std::fopen((dir + "/" + kPreparedStampFile).c_str(), "r");
    if (f == nullptr)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && stamp == line;
}

// Runs `make` on a fresh host root `at` (VYN_HOST_ROOT for the while).
bool makeRoot(const std::string& at, const std::function<bool(const std::string&, std::FILE*)>& make)
{
    const std::string previous = std::getenv("VYN_HOST_ROOT") != nullptr ? std::getenv("VYN_HOST_ROOT") : "";
    ::setenv("VYN_HOST_ROOT", at.c_str(), 1);
    for (const char* dir : {"/var/lock", "/dev", "/var/log"})
        std::filesystem::create_directories(at + dir);
    bool ok = false;
    if (std::FILE* out = std::tmpfile()) {
        StorLibInit library;
        ok = make(at, out);
        std::fclose(out);
    }
    if (previous.empty())
        ::unsetenv("VYN_HOST_ROOT");
    else
        ::setenv("VYN_HOST_ROOT", previous.c_str(), 1);
    return ok;
}

// Ages a fresh host root `at` of `drives`: the first GETCONFIG, then the
// pairs.
bool age(const std::string& at, unsigned drives, unsigned pairs, std::FILE* out)
{
    const std::string text = agedText(drives);
    const unsigned logicalDrives = agedLogicalDrives(drives);
    bool ok = processes(text, {kGetConfig}, out);
    for (unsigned k = 0; ok && k < pairs; ++k) {
        ok = processes(text, {verifyStart(k % logicalDrives), verifyStop(k % logicalDrives)}, out);
        if (ok && (k + 1) % kRescanEvery == 0)
            ok = processes(text, {{"vynconf", "RESCAN", "1"}}, out);
        // The logs grow with every process; they are not what ages here.
        clearLogs(at);
    }
    return ok;
}

// Made into a new directory beside `dir`, then renamed to it, so that a run
// that stops half-way leaves nothing that looks prepared.
bool prepareInto(const std::string& dir, const std::string& stamp,
                 const std::function<bool(const std::string&, std::FILE*)>& make)
{
    std::string tmpl = dir + ".making.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return false;
    std::error_code ec;
    bool ok = makeRoot(tmpl, make);
    if (ok) {
        std::FILE* f = std::fopen((tmpl + "/" + kPreparedStampFile).c_str(), "w");
        ok = f != nullptr && std::fputs(stamp.c_str(), f) >= 0;
        ok = f != nullptr && std::fclose(f) == 0 && ok;
    }
    if (ok) {
        std::filesystem::remove_all(dir, ec);
        std::filesystem::rename(tmpl, dir, ec);
        ok = !ec;
    }
    if (!ok)
        std::filesystem::remove_all(tmpl, ec);
    return ok && holdsPrepared(dir, stamp);
}

struct OwnPreparedRoots {
    std::string dir;
    ~OwnPreparedRoots()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

// The directory of the prepared root `name`, made by `make` when it is not
// there; "" when it cannot be had. The stamp names what `make` does.
std::string preparedRoot(const std::string& name, const std::string& stamp,
                         const std::function<bool(const std::string&, std::FILE*)>& make)
{
    std::string parent;
    if (const char* kept = std::getenv("VYN_BENCH_AGED_ROOT"); kept != nullptr && *kept != '\0') {
        parent = kept;
    } else {
        static OwnPreparedRoots own;
        if (own.dir.empty()) {
            std::string tmpl = (std::filesystem::temp_directory_path() / "vynaged.XXXXXX").string();
            if (::mkdtemp(tmpl.data()) == nullptr)
                return "";
            own.dir = tmpl;
        }
        parent = own.dir;
    }
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    const std::string dir = parent + "/" + name;
    return holdsPrepared(dir, stamp) || prepareInto(dir, stamp, make) ? dir : "";
}

// Copies the prepared root `dir` ("" when it could not be had) into `root`.
bool copyPrepared(const std::string& dir, const std::string& root)
{
    if (dir.empty())
        return false;
    std::error_code ec;
    using std::filesystem::copy_options;
    std::filesystem::copy(dir, root, copy_options::recursive | copy_options::overwrite_existing, ec);
    return !ec;
}

std::string agedRoot(unsigned drives, unsigned pairs)
{
    const std::string stamp = "drives " + std::to_string(drives) + " pairs " + std::to_string(pairs) + " rescan " +
                              std::to_string(kRescanEvery) + "\n";
    return preparedRoot("aged-" + std::to_string(drives) + "-" + std::to_string(pairs), stamp,
                        [drives, pairs](const std::string& at, std::FILE* out) { return age(at, drives, pairs, out); });
}

// `around` of a root of `drives` (0: the built-in controller) aged by `pairs`
// (none: a fresh root of the same description), its notifications read
// before every round or, with `unread`, left as the ageing left them.
Around agedAround(unsigned drives, unsigned pairs, bool unread)
{
    Around around;
    around.unread = unread;
    if (pairs == 0)
        return around;
    around.before = [drives, pairs](const std::string& root) { return copyPrepared(agedRoot(drives, pairs), root); };
    return around;
}

// The arguments of an aged benchmark: drives (0: the built-in controller),
// pairs, and whether the notifications stay unread.
Around agedAround(const benchmark::State& state)
{
    return agedAround(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                      state.range(2) != 0);
}

void getconfig_aged(benchmark::State& state)
{
    roundsAround(state, agedText(static_cast<unsigned>(state.range(0))), kGetConfig, {}, agedAround(state));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The CREATE of create_at_scale, or on the built-in controller the one of
// create_queued.
void create_aged(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const std::vector<std::string> create =
        drives != 0 ? createOnLastDrives(drives)
                    : std::vector<std::string>{"vynconf", "CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5",
                                               "noprompt"};
    const std::vector<std::string> undo = drives != 0 ? deleteCreated(drives)
                                                      : std::vector<std::string>{"vynconf", "DELETE", "1",
                                                                                 "LOGICALDRIVE", "1", "noprompt"};
    roundsAround(state, agedText(drives), create, undo, agedAround(state));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void taskstart_aged(benchmark::State& state)
{
    roundsAround(state, agedText(static_cast<unsigned>(state.range(0))), verifyStart(0), verifyStop(0),
                 agedAround(state));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- Running verifies -------------------------------------------------------
//
// A verify started with TASK START on each of the first `verifies` logical
// drives, running through every round: on the simulated clock nothing moves
// them on while the command runs. The root they run on is prepared natively,
// as an aged one is: at 512 drives the starts would take longer under
// valgrind than the measured rounds.
std::string verifiesRoot(unsigned drives, unsigned verifies)
{
    const std::string stamp = "drives " + std::to_string(drives) + " verifies " + std::to_string(verifies) + "\n";
    return preparedRoot("verifies-" + std::to_string(drives) + "-" + std::to_string(verifies), stamp,
                        [drives, verifies](const std::string&, std::FILE* out) {
                            std::vector<std::vector<std::string>> commands = {kGetConfig};
                            for (unsigned k = 0; k < verifies; ++k)
                                commands.push_back(verifyStart(k));
                            return processes(scaledController(drives), commands, out);
                        });
}

Around verifying(unsigned drives, unsigned verifies)
{
    Around around;
    around.running = verifies;
    if (verifies != 0)
        around.before = [drives, verifies](const std::string& root) {
            return copyPrepared(verifiesRoot(drives, verifies), root);
        };
    return around;
}

// The controller of create_at_scale with a verify on each of its first
// `verifies` logical drives; skipped when it has fewer.
bool verifiesFit(benchmark::State& state, unsigned drives, unsigned verifies)
{
    if (verifies <= (drives - kFree) / 4)
        return true;
    state.SkipWithError("more verifies than logical drives");
    return false;
}

void getconfig_verifies(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const unsigned verifies = static_cast<unsigned>(state.range(1));
    if (verifiesFit(state, drives, verifies))
        roundsAround(state, scaledController(drives), kGetConfig, {}, verifying(drives, verifies));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void create_verifies(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const unsigned verifies = static_cast<unsigned>(state.range(1));
    if (verifiesFit(state, drives, verifies))
        roundsAround(state, scaledController(drives), createOnLastDrives(drives), deleteCreated(drives),
                     verifying(drives, verifies));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- Settings on every logical drive ----------------------------------------
//
// Every logical drive of the controller of create_at_scale renamed by a
// `vynconf SETNAME` process, so that each carries settings of its own, as
// every container an administrator makes or changes does. Prepared natively
// as the aged roots are: 124 renames at 512 drives would take longer under
// valgrind than the rounds.
std::string namedRoot(unsigned drives)
{
    const std::string stamp = "drives " + std::to_string(drives) + " renamed\n";
    return preparedRoot("named-" + std::to_string(drives), stamp, [drives](const std::string&, std::FILE* out) {
        std::vector<std::vector<std::string>> commands = {kGetConfig};
        for (unsigned k = 0; k < (drives - kFree) / 4; ++k)
            commands.push_back({"vynconf", "SETNAME", "1", "LOGICALDRIVE", std::to_string(k), "n" + std::to_string(k)});
        return processes(scaledController(drives), commands, out);
    });
}

// The root of `drives` as described (named 0) or with every logical drive
// renamed (1).
Around naming(unsigned drives, bool named)
{
    Around around;
    if (named)
        around.before = [drives](const std::string& root) { return copyPrepared(namedRoot(drives), root); };
    return around;
}

void getconfig_named(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    roundsAround(state, scaledController(drives), kGetConfig, {}, naming(drives, state.range(1) != 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void create_named(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    roundsAround(state, scaledController(drives), createOnLastDrives(drives), deleteCreated(drives),
                 naming(drives, state.range(1) != 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void taskstart_named(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    roundsAround(state, scaledController(drives), verifyStart(0), verifyStop(0), naming(drives, state.range(1) != 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- The real clock ---------------------------------------------------------
//
// A verify running on logical drive 0 (the task its TASK START makes: job
// 107, a check that repairs nothing), with the simulator on the real clock
// (1) or on the simulated one (0). A started verify ends a minute after it
// started, on the real clock sooner than a run under valgrind ends, so this
// one is described with an hour's work. The simulator reads
// VYN_SIMULATOR_CLOCK when it is made: every process of the benchmark takes
// the clock set here.
std::string verifyingController(unsigned drives)
{
    return scaledController(drives) +
           "task1.job = 107\ntask1.object = 0\ntask1.total = 3600000\ntask1.rate = 1000\ntask1.specific = 0,2\n";
}

void getconfig_real_clock(benchmark::State& state)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const bool real = state.range(1) != 0;
    const char* before = std::getenv("VYN_SIMULATOR_CLOCK");
    const std::string kept = before != nullptr ? before : "";
    ::setenv("VYN_SIMULATOR_CLOCK", real ? "real" : "simulated", 1);
    Around around;
    around.running = 1;
    roundsAround(state, verifyingController(drives), kGetConfig, {}, around);
    if (before != nullptr)
        ::setenv("VYN_SIMULATOR_CLOCK", kept.c_str(), 1);
    else
        ::unsetenv("VYN_SIMULATOR_CLOCK");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// --- Degraded by clears -----------------------------------------------------
//
// `clears` clears of drives that still run: with `onMembers`, of the first
// member of as many RAID 5, each of which keeps its slot with a stand-in shown
// missing (automatic failover on, no hot spare); otherwise of as many free
// drives from the first on the last bus, nothing degraded. The CREATE's two
// drives are the last two free ones, which neither case clears.
constexpr unsigned kClears = 14;

Around clearing(unsigned drives, unsigned clears, bool onMembers)
{
    Around around;
    const unsigned perBus = drives / kBuses;
    for (unsigned k = 0; k < clears; ++k) {
        const unsigned index = onMembers ? 4 * k : drives - kFree + k;
        around.start.push_back({"vynconf", "TASK", "START", "1", "DEVICE", std::to_string(index / perBus),
                                std::to_string(index % perBus), "clear", "noprompt"});
    }
    around.running = clears;
    return around;
}

// Stand-ins shown missing in controller 0 of the root: those of the cleared
// members.
size_t missingStandIns(const std::string& text)
{
    vyn::hostsim::Simulator sim(text);
    sim.setSleepScale(0);
    size_t missing = 0;
    for (const vyn::hostsim::DriveView& d : vyn::hostsim::configurationOf(sim.controller(0)).drives)
        missing += d.standIn && d.missing ? 1 : 0;
    return missing;
}

void cleared(benchmark::State& state, bool create)
{
    const unsigned drives = static_cast<unsigned>(state.range(0));
    const unsigned members = static_cast<unsigned>(state.range(1));
    if (members != 0 && members != kClears) {
        state.SkipWithError("the members cleared are none or all the clears");
        return;
    }
    if (kClears + 2 > kFree || kClears > (drives - kFree) / 4) {
        state.SkipWithError("too few drives for the clears and the creation");
        return;
    }
    const std::string text = scaledController(drives);
    Around around = clearing(drives, kClears, members != 0);
    around.ready = [members](const std::string& at) { return missingStandIns(at) == members; };
    std::vector<std::string> words = create ? createOnLastDrives(drives) : kGetConfig;
    std::vector<std::string> undo = create ? deleteCreated(drives) : std::vector<std::string>{};
    roundsAround(state, text, words, undo, around);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void getconfig_cleared(benchmark::State& state) { cleared(state, false); }
void create_cleared(benchmark::State& state) { cleared(state, true); }

}  // namespace

BENCHMARK(create_at_scale)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Iterations(kCommandRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(change_check)->Arg(0)->Arg(64)->Iterations(kChangeCheckRounds);
BENCHMARK(getconfig_queued)->Arg(0)->Arg(64)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(create_queued)->Arg(0)->Arg(64)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(getconfig_degraded)
    ->ArgsProduct({{64, 128, 256, 512}, {0, 4}})
    ->Iterations(kCommandRounds)
    ->Unit(benchmark::kMillisecond);
// Drives (0: the built-in controller), pairs, notifications unread: each
// aged root against a fresh one of its description.
void agedArgs(benchmark::internal::Benchmark* b)
{
    b->Args({kAgedDrives, 0, 0})->Args({kAgedDrives, kAgedPairs, 0})->Args({kAgedDrives, kAgedPairs, 1});
    b->Args({0, 0, 0})->Args({0, kAgedDefaultPairs, 0});
}
BENCHMARK(getconfig_aged)->Apply(agedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(create_aged)->Apply(agedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(taskstart_aged)->Apply(agedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
// Idle, or a verify on every logical drive: (N - 16) / 4 of N drives.
void verifiesArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t drives : {64, 128, 256, 512})
        b->Args({drives, 0})->Args({drives, (drives - kFree) / 4});
}
BENCHMARK(getconfig_verifies)->Apply(verifiesArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(create_verifies)->Apply(verifiesArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
// Drives, and whether every logical drive was renamed.
void namedArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t drives : {256, 512})
        b->Args({drives, 0})->Args({drives, 1});
}
BENCHMARK(getconfig_named)->Apply(namedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(create_named)->Apply(namedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(taskstart_named)->Apply(namedArgs)->Iterations(kCommandRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(getconfig_real_clock)
    ->ArgsProduct({{64, 128}, {0, 1}})
    ->Iterations(kCommandRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(getconfig_cleared)->Args({128, 0})->Args({128, kClears})->Iterations(kCommandRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(create_cleared)->Args({128, 0})->Args({128, kClears})->Iterations(kCommandRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
