// What one request costs the simulator, as the configuration grows or as
// notifications wait unread, counted in instructions (ratios.py --costs runs
// these under callgrind, collecting only inside the measured calls):
//
// - create_at_scale/<drives>: a whole `vynconf CREATE` of a two-drive RAID 1
//   in process, on a controller of N drives holding (N - 16) / 4 four-member
//   RAID 5 and 16 free drives, with the container and partition limits raised
//   to fit; the creation is deleted again between rounds. The library reads
//   the boot record of every slice on each refresh of its partition cache,
//   so what one such read costs the simulator decides how CREATE grows.
// - change_check/<queued>: the digest a container request takes before and
//   after its handler (ControllerState::savedDigest) of the built-in
//   controller with 0 or 64 notifications waiting for a channel.
// - getconfig_queued/<queued>, create_queued/<queued>: `vynconf GETCONFIG 1
//   AL` and a CREATE (deleted between rounds) on a host root of the built-in
//   controller where 0 or 64 notifications wait unread.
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

// The built-in controller with `queued` notifications waiting for a channel.
std::string builtInWithQueued(unsigned queued)
{
    std::string text = "base = default\n";
    for (unsigned k = 0; k < queued; ++k)
        text += "[adapter0.event" + std::to_string(k) + "]\nnotify = 16\nwords = " + std::to_string(k) + ",1\n";
    return text;
}

// The calls whose instructions are counted: ratios.py collects inside these
// functions only (callgrind --toggle-collect), so they are never inlined.
__attribute__((noinline)) int measuredVynconf(const std::vector<std::string>& words, std::FILE* out)
{
    return runVynconf(words, createStorageLibrary, out);
}

__attribute__((noinline)) uint64_t measuredChangeCheck(const vyn::hostsim::ControllerState& c)
{
    return c.savedDigest();
}

// A run of `words` whose output is thrown away; false when it failed.
bool runQuietly(const std::vector<std::string>& words, std::FILE* out)
{
    std::rewind(out);
    return runVynconf(words, createStorageLibrary, out) == 0;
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

// Rounds of `words` on a host root of the simulator of `text`, after a first
// GETCONFIG that provisions the root; `undo` runs untimed after each round.
// A creation queues notifications of its own: with `queued` at 0 a reader
// takes them before each round. Skipped when a run fails, or when the queue
// does not hold `queued` notifications at the end.
void rounds(benchmark::State& state, const std::string& text, const std::vector<std::string>& words,
            const std::vector<std::string>& undo, size_t queued)
{
    fsabench::onHostRoot(state, [&] {
        const std::string root = std::getenv("VYN_HOST_ROOT");
        std::filesystem::create_directories(root + "/var/log");
        StorLibInit library;
        vyn::hostsim::Simulator sim(text);
        sim.setSleepScale(0);
        sim.install();
        std::FILE* out = std::tmpfile();
        if (out == nullptr) {
            state.SkipWithError("no output file");
            return;
        }
        if (!runQuietly({"vynconf", "GETCONFIG", "1", "AL"}, out) || (queued == 0 && !takeNotifications(sim))) {
            state.SkipWithError("the first GETCONFIG failed");
            std::fclose(out);
            return;
        }
        for (auto _ : state) {
            std::rewind(out);
            if (measuredVynconf(words, out) != 0) {
                state.SkipWithError("the command failed");
                break;
            }
            state.PauseTiming();
            if (!undo.empty() && !runQuietly(undo, out))
                state.SkipWithError("the undo failed");
            if (queued == 0 && !takeNotifications(sim))
                state.SkipWithError("no event channel");
            clearLogs(root);
            state.ResumeTiming();
        }
        std::fclose(out);
        if (sim.controller(0).pendingAif.size() != queued)
            state.SkipWithError("the notifications were taken");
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
    fsabench::onSimulator(state, builtInWithQueued(queued), [&](vyn::hostsim::Simulator& sim) {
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
    rounds(state, builtInWithQueued(queued), {"vynconf", "GETCONFIG", "1", "AL"}, {}, queued);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// On drives 0,4 and 0,5 of the built-in controller, its logical drive 1.
void create_queued(benchmark::State& state)
{
    const unsigned queued = static_cast<unsigned>(state.range(0));
    rounds(state, builtInWithQueued(queued),
           {"vynconf", "CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"},
           {"vynconf", "DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}, queued);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(create_at_scale)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(change_check)->Arg(0)->Arg(64);
BENCHMARK(getconfig_queued)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(create_queued)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
