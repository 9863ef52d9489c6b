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

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
        for (auto _ : state) {
            std::rewind(out);
            if (measuredVynconf(text, words, out) != 0) {
                state.SkipWithError("the command failed");
                break;
            }
            state.PauseTiming();
            if (!between(text, undo, queued, out))
                state.SkipWithError("the undo failed, or the notifications were taken");
            clearLogs(root);
            state.ResumeTiming();
        }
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
BENCHMARK_MAIN();
