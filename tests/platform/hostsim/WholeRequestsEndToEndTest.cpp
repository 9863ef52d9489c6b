// Requests of several steps on the controller and the host, ended between
// any two of their steps as a kill ends a process: the simulator replaces
// its files by rename, so each rename is a step, and a process ended right
// after its k-th one stands for a kill there. Whatever the next process
// runs, it first finds the request finished or undone: a RAID volume is on
// the host, or its mirrors are back at their numbers under the OS device
// names they had. The requests no command reaches are asked of the library
// directly.
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_context.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_open.h"
#include "RaidLib/StorLib.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vyntest::kDone;
using vyntest::occurrences;
using Words = std::vector<std::string>;

// The exit status of a child ended at its step.
constexpr int kEndedAtStep = 77;

const Words kVolumeOf1And2 = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};

// A request of the library on an adapter opened for writing.
using LibraryRequest = FSA_STATUS (*)(void* handle);

tag_FSA_CONTAINER keyOf(void* handle, uint32_t number)
{
    tag_FSA_CONTAINER key{};
    CT_GetStandardID(UtilGetContextFromHandle(handle), &key, number);
    return key;
}

// Mirror `From` moves to number 5.
template <uint32_t From>
FSA_STATUS moveToFive(void* handle)
{
    constexpr uint32_t kMove = 14;
    const tag_FSA_CONTAINER from = keyOf(handle, From);
    tag_FSA_CONTAINER five{};
    five.number = 5;
    return FsaContainer(handle, &from, kMove, &five);
}
constexpr LibraryRequest moveOneToFive = moveToFive<1>;
constexpr LibraryRequest moveTwoToFive = moveToFive<2>;

// Mirror 1 splits; its second half becomes a container of its own.
FSA_STATUS splitOne(void* handle)
{
    constexpr uint32_t kSplit = 1;
    tag_FSA_CONTAINER one = keyOf(handle, 1);
    tag_FSA_CONTAINER made{};
    return FsaMirror(handle, kSplit, &one, &made);
}

// The answer of `request` on the adapter opened for writing in this process.
FSA_STATUS askLibrary(LibraryRequest request)
{
    void* handle = nullptr;
    int aux = 0;
    const FSA_STATUS opened =
        FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr, &handle, &aux);
    if (opened != FSA_STS_SUCCESS)
        return opened;
    const FSA_STATUS status = request(handle);
    FsaCloseAdapter(handle);
    return status;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The OS device GETXML names for each logical drive number.
std::map<std::string, std::string> devicesOf(const std::string& xml)
{
    std::map<std::string, std::string> devices;
    for (size_t at = xml.find("<LogicalDrive "); at != std::string::npos; at = xml.find("<LogicalDrive ", at + 1)) {
        const std::string element = xml.substr(at, xml.find('>', at) - at);
        devices[vyntest::xmlAttribute(element, "fsaContainerNum")] = vyntest::xmlAttribute(element, "driveLetter");
    }
    return devices;
}

class WholeRequestsEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // Runs `words`, or `request` of the library when there is one, in a
    // process of its own, ended right after the simulator replaced its state
    // file or the host's disk names for the k-th time (never for 0), or
    // right before, its new content still under its temporary name, when
    // `beforeRename`. True when that end came; false when the request ran to
    // its end first, its child's exit status in `code`.
    bool runEndedAtStep(const Words& words, unsigned k, LibraryRequest request = nullptr, int* code = nullptr,
                        bool beforeRename = false)
    {
        return endOf(startEndedAtStep(words, k, request, beforeRename), code);
    }
    // The process of runEndedAtStep, left to run.
    pid_t startEndedAtStep(const Words& words, unsigned k, LibraryRequest request = nullptr,
                           bool beforeRename = false)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            unsigned steps = 0;
            const auto end = [&steps, k](const std::string& path) {
                if ((endsWith(path, ".state") || endsWith(path, "/disks")) && ++steps == k)
                    ::_exit(kEndedAtStep);
            };
            if (beforeRename)
                vyn::hostsim::setReplacingHook(end);
            else
                vyn::hostsim::setReplacedHook(end);
            if (request != nullptr)
                ::_exit(askLibrary(request) == FSA_STS_SUCCESS ? 0 : 3);
            Words argv = {"vynconf"};
            argv.insert(argv.end(), words.begin(), words.end());
            FILE* out = std::tmpfile();
            runVynconf(argv, createStorageLibrary, out);
            ::_exit(0);
        }
        return child;
    }
    // Whether the process of startEndedAtStep ended at its step.
    bool endOf(pid_t child, int* code = nullptr)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        if (code != nullptr)
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == kEndedAtStep;
    }
    // Asks `request` of the library in this process on the root VYN_HOST_ROOT
    // names, with the hooks `hook` sets on the simulator's transport, as
    // runHere runs a command; its answer.
    FSA_STATUS askHere(LibraryRequest request, const std::function<void(vyn::hostsim::SimHostIo&)>& hook)
    {
        std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(simulator_);
        EXPECT_TRUE(sim->ok()) << sim->message();
        sim->install();
        hook(sim->io());
        const FSA_STATUS status = askLibrary(request);
        sim->io().setFibHook(nullptr);
        sim->io().setFibAnsweredHook(nullptr);
        return status;
    }
    // What a new process lists of the logical drives.
    std::string listing()
    {
        return run({"GETCONFIG", "1", "LD"}).output + vyntest::maskDates(run({"GETXML"}).output);
    }
    // The default controller, with `lines` under it, and mirrors 1
    // (0:4,0:5) and 2 (0:6,0:7).
    void twoMirrors(const std::string& name, const std::string& lines)
    {
        describe(name, "base = default\n" + lines);
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
        succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
    }
};

// Each request of several steps, ended after each of its steps in turn
// until it runs to its end, on mirrors 1 and 2. The next process lists
// every logical drive as it stood, under its OS device name, or what the
// request made of them with the host reaching each; the request then runs
// whole. A volume whose put-back after a refusal is ended is put back.
enum class Made { Volume, Deleted, Created, Moved, Split, Nothing };
struct EndedRequest {
    const char* name;
    const char* what;
    const char* lines;  // under [adapter0]
    Words request;      // of vynconf, when no library request is named
    Made made;
    unsigned leastSteps;   // steps a run ends after, at the least
    unsigned leastUndone;  // of them, those before its change stands
    LibraryRequest library = nullptr;
};
void PrintTo(const EndedRequest& r, std::ostream* out) { *out << r.name; }

// Each case ends its request after every step in turn: a test of its own,
// so that ctest runs them side by side.
class RequestEndedAtEachStep : public WholeRequestsEndToEndTest, public ::testing::WithParamInterface<EndedRequest> {
};

TEST_P(RequestEndedAtEachStep, IsFinishedOrUndone)
{
    const EndedRequest& t = GetParam();
    int n = 0;
    unsigned undone = 0;
    unsigned finished = 0;
    unsigned k = 1;
    for (;; ++k) {
        SCOPED_TRACE(std::string(t.what) + " ended after step " + std::to_string(k));
        ASSERT_LT(k, 40u) << "the request never ran to its end";
        twoMirrors("case" + std::to_string(n++), t.lines);
        const std::string before = listing();
        const std::map<std::string, std::string> devices = devicesOf(run({"GETXML"}).output);
        ASSERT_EQ(devices.at("1"), "/dev/sdc");
        ASSERT_EQ(devices.at("2"), "/dev/sdd");
        if (!runEndedAtStep(t.request, k, t.library))
            break;

        const std::string after = listing();
        if (after == before) {
            ++undone;
            if (t.made == Made::Nothing)
                continue;
            int code = -1;
            if (t.library == nullptr)
                succeed(t.request);
            else
                EXPECT_FALSE(runEndedAtStep(t.request, 0, t.library, &code) || code != 0) << code;
            continue;
        }
        ++finished;
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        // The logical drives at numbers the host reaches (below 32 here),
        // each on the host; GETXML lists a volume's members too.
        std::map<std::string, std::string> now = devicesOf(run({"GETXML"}).output);
        for (auto it = now.begin(); it != now.end();)
            it = std::stoul(it->first) >= 32 ? now.erase(it) : std::next(it);
        for (const auto& [number, device] : now)
            EXPECT_EQ(device.compare(0, 7, "/dev/sd"), 0) << number << " " << device;
        switch (t.made) {
        case Made::Volume:
            EXPECT_NE(config.find("RAID_volume"), std::string::npos) << config;
            EXPECT_EQ(now.size(), 2u) << config;
            EXPECT_EQ(now.count("1"), 1u) << config;
            break;
        case Made::Deleted:
            EXPECT_EQ(now, (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"2", "/dev/sdd"}})) << config;
            break;
        case Made::Created:
            EXPECT_EQ(now.size(), 4u) << config;
            EXPECT_EQ(now.at("1"), "/dev/sdc");
            EXPECT_EQ(now.at("2"), "/dev/sdd");
            break;
        case Made::Moved:
            EXPECT_EQ(now, (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"2", "/dev/sdd"}, {"5", "/dev/sdc"}}))
                << config;
            break;
        case Made::Split:
            EXPECT_EQ(now, (std::map<std::string, std::string>{
                               {"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}, {"3", "/dev/sde"}}))
                << config;
            break;
        case Made::Nothing:
            ADD_FAILURE() << after;
            break;
        }
    }
    EXPECT_GE(k, t.leastSteps + 1) << t.what;
    EXPECT_GE(undone, t.leastUndone) << t.what;
    EXPECT_GE(finished, t.made == Made::Nothing ? 0u : 1u) << t.what;
}

INSTANTIATE_TEST_SUITE_P(
    WholeRequests, RequestEndedAtEachStep,
    ::testing::Values(
        EndedRequest{"Volume", "a RAID volume", "", kVolumeOf1And2, Made::Volume, 6, 4},
        EndedRequest{"VolumePutBack", "a RAID volume refused and put back",
                     "[adapter0.fault0]\non = ct 171\nstatus = 2\ntimes = 0\n", kVolumeOf1And2, Made::Nothing, 6, 6},
        EndedRequest{"Delete", "a DELETE", "", {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}, Made::Deleted, 2, 0},
        EndedRequest{"Create", "a CREATE", "",
                     {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "6", "noprompt"}, Made::Created, 2, 0},
        EndedRequest{"Move", "a container's move", "", {}, Made::Moved, 2, 0, moveOneToFive},
        EndedRequest{"Split", "a mirror's split", "", {}, Made::Split, 2, 0, splitOne}),
    [](const ::testing::TestParamInfo<EndedRequest>& info) { return std::string(info.param.name); });

// A RAID volume still on its way, its first mirror or both moved past the
// numbers the host reaches, met by new processes that open the controller
// right then: they take what they find for the steps of a request that
// runs, not for what a dead one left, and leave it be. The volume is made
// whole, and the next process lists it on the host.
TEST_F(WholeRequestsEndToEndTest, AVolumeStillOnItsWayIsLeftToItsRequest)
{
    constexpr uint32_t kMove = 21;
    constexpr uint32_t kVolumeOverContainers = 171;
    twoMirrors("running", "");
    unsigned moves = 0;
    std::vector<std::string> seen;
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    const std::string shown = runHere(kVolumeOf1And2, [&](vyn::hostsim::SimHostIo& io) {
        io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            if (m.ct == kMove)
                ++moves;
            if ((m.ct == kMove && moves == 2) || m.ct == kVolumeOverContainers)
                seen.push_back(run({"GETCONFIG", "1", "LD"}).output);
        });
    }).output;
    EXPECT_NE(shown.find(kDone), std::string::npos) << shown;
    ASSERT_EQ(seen.size(), 2u) << shown;
    for (const std::string& config : seen)
        EXPECT_EQ(config.find("RAID_volume"), std::string::npos) << config;

    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(config.find("RAID_volume"), std::string::npos) << config;
    std::map<std::string, std::string> now = devicesOf(run({"GETXML"}).output);
    for (auto it = now.begin(); it != now.end();)
        it = std::stoul(it->first) >= 32 ? now.erase(it) : std::next(it);
    EXPECT_EQ(now, (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"1", "/dev/sdc"}})) << config;
}

// A move of mirror 1 to number 5, or its split, met by a new process that
// opens the controller right after the controller moved or split it: that
// process takes the container off the host for a step of a request that
// runs, not for what a dead one left, and leaves it be. The request ends
// whole: the moved mirror on the host under the OS device name it had, the
// split's second half under the next free one.
TEST_F(WholeRequestsEndToEndTest, AMoveOrASplitStillOnItsWayIsLeftToItsRequest)
{
    using Devices = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        LibraryRequest request;
        uint32_t ct;       // the controller's step the other process follows
        const char* made;  // the container the step leaves off the host
        Devices after;
    };
    const Case cases[] = {
        {"move", moveOneToFive, 21, "5", {{"0", "/dev/sdb"}, {"2", "/dev/sdd"}, {"5", "/dev/sdc"}}},
        {"split", splitOne, 30, "3", {{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}, {"3", "/dev/sde"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        twoMirrors(c.what, "");
        ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
        std::vector<Devices> seen;
        const FSA_STATUS status = askHere(c.request, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (m.ct == c.ct)
                    seen.push_back(devicesOf(run({"GETXML"}).output));
            });
        });
        EXPECT_EQ(status, static_cast<FSA_STATUS>(FSA_STS_SUCCESS));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front()[c.made], "none");
        EXPECT_EQ(devicesOf(run({"GETXML"}).output), c.after);
    }
}

// Mirrors 1 (0:4,0:5), 2 (0:6,0:7) and 3 (0:4,0:6), and a volume the
// controller refuses once its mirrors left the host, whatever order the
// request names them in: each mirror is back under the OS device name it
// had, never under another's, and a new process lists them as before.
TEST_F(WholeRequestsEndToEndTest, ARefusedVolumeGivesEachMirrorItsOwnDeviceName)
{
    const std::vector<Words> orders = {{"3", "1"}, {"1", "3"}, {"3", "2", "1"}};
    int n = 0;
    for (const Words& order : orders) {
        Words volume = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME"};
        volume.insert(volume.end(), order.begin(), order.end());
        volume.push_back("noprompt");
        SCOPED_TRACE("RVOLUME of " + order.front() + " first");
        describe("order" + std::to_string(n++), "base = default\n[adapter0.fault0]\non = ct 171\nstatus = 2\n");
        for (const char* drives : {"4 0 5", "6 0 7", "4 0 6"}) {
            Words create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0"};
            std::istringstream words(drives);
            for (std::string w; words >> w;)
                create.push_back(w);
            create.push_back("noprompt");
            succeed(create);
        }
        const std::string before = listing();
        const std::map<std::string, std::string> devices = devicesOf(run({"GETXML"}).output);
        ASSERT_EQ(devices.at("1"), "/dev/sdc");
        ASSERT_EQ(devices.at("3"), "/dev/sde");

        const vyntest::ProgramRun r = run(volume);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(kDone), std::string::npos) << r.output;
        EXPECT_EQ(devicesOf(run({"GETXML"}).output), devices);
        EXPECT_EQ(listing(), before);
    }
}

// A root an older release left with two mirrors at numbers the host does
// not reach, off the host, and no volume over them (its refused volume
// left them so): whatever the next process runs, both are listed again at
// the lowest numbers the host reaches, each under a device of its own, and
// both are deleted.
TEST_F(WholeRequestsEndToEndTest, MirrorsLeftAtHiddenNumbersAreListedAgain)
{
    describe("older", "base = default\n[adapter0]\nld1 = raid1 0:4,0:5 size=1G\nld2 = raid1 0:6,0:7 size=1G\n");
    run({"GETCONFIG", "1", "LD"});
    std::string state = stateFile();
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\nld1 = raid1 0:4,0:5", "\nld63 = raid1 0:4,0:5"},
                                   std::pair<std::string, std::string>{"\nld2 = raid1 0:6,0:7", "\nld62 = raid1 0:6,0:7"}}) {
        const size_t at = state.find(from);
        ASSERT_NE(at, std::string::npos) << state;
        state.replace(at, from.size(), to);
        state.insert(state.find('\n', at + 1), " host=none");
    }
    vyntest::writeFile(statePath(), state);
    const std::string hidden = run({"GETCONFIG", "1", "LD"}).output;

    EXPECT_EQ(occurrences(hidden, "Logical device number "), 3u) << hidden;
    const std::map<std::string, std::string> devices = devicesOf(run({"GETXML"}).output);
    EXPECT_EQ(devices, (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}}));
    succeed({"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
    succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
    const std::string left = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_EQ(occurrences(left, "Logical device number "), 1u) << left;
    succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
}

// The containers at numbers the host reaches (below 32 here) that GETXML
// names, each with its OS device.
std::map<std::string, std::string> reachedDevices(const std::string& xml)
{
    std::map<std::string, std::string> devices = devicesOf(xml);
    for (auto it = devices.begin(); it != devices.end();)
        it = std::stoul(it->first) >= 32 ? devices.erase(it) : std::next(it);
    return devices;
}

// A root an older release left with a container off the host at a number
// it reaches, as a description of it stands for: the next process gives the
// host what a request made (a container over containers, or one the
// controller stamped with a creation time) and a new process then deletes
// it; the administrator's own, and one a task holds, stay as described.
struct OffTheHost {
    const char* what;
    std::string lines;  // under [adapter0], beside ld0 of the base
    bool given;         // container 3 on the host at the next process
};

TEST_F(WholeRequestsEndToEndTest, ContainersLeftOffTheHostAreGivenBackWhenARequestMadeThem)
{
    // Seconds since 1970: a creation time as the controller keeps it.
    const std::string created = "container3.created = 1700000000\n";
    const std::string running = "task1.job = 105\ntask1.object = 3\ntask1.total = 100000000\ntask1.rate = 1\n";
    const std::vector<OffTheHost> cases = {
        {"a RAID volume over mirrors",
         "ld3 = volume ld62,ld63 host=none\nld62 = raid1 0:4,0:5 size=1G host=none\n"
         "ld63 = raid1 0:6,0:7 size=1G host=none\n",
         true},
        {"a stripe over mirrors",
         "ld3 = raid0 ld62,ld63 host=none\nld62 = raid1 0:4,0:5 size=1G host=none\n"
         "ld63 = raid1 0:6,0:7 size=1G host=none\n",
         true},
        {"a mirror with a creation time", "ld3 = raid1 0:4,0:5 size=1G host=none\n" + created, true},
        {"a mirror", "ld3 = raid1 0:4,0:5 size=1G host=none\n", false},
        {"a single drive", "ld3 = raid0 0:6 size=1G host=none\n", false},
        {"a RAID 10, over legs of its own", "ld3 = raid10 0:4,0:5,0:6,0:7 size=1G host=none\n", false},
        {"a mirror with a creation time and a scrub running",
         "ld3 = raid1 0:4,0:5 size=1G host=none\n" + created + running, false},
    };
    int n = 0;
    for (const OffTheHost& t : cases) {
        SCOPED_TRACE(t.what);
        describe("off" + std::to_string(n++), "base = default\n[adapter0]\n" + t.lines);
        const std::map<std::string, std::string> devices = reachedDevices(run({"GETXML"}).output);
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        ASSERT_EQ(devices.count("3"), 1u) << config;
        EXPECT_EQ(devices.at("0"), "/dev/sdb");
        if (!t.given) {
            EXPECT_EQ(devices.at("3"), "none") << config;
            EXPECT_EQ(devices.size(), 2u);
            continue;
        }
        EXPECT_EQ(devices.at("3"), "/dev/sdc") << config;
        succeed({"DELETE", "1", "LOGICALDRIVE", "3", "noprompt"});
        EXPECT_EQ(reachedDevices(run({"GETXML"}).output).count("3"), 0u);
    }
}

// A logical drive made by CREATE and taken off the host behind the
// library's back is on the host again at the next process, under a device
// no other logical drive holds.
TEST_F(WholeRequestsEndToEndTest, ACreatedDriveTakenOffTheHostIsGivenBack)
{
    twoMirrors("taken", "");
    std::string state = stateFile();
    const size_t at = state.find("\nld1 = raid1 0:4,0:5");
    ASSERT_NE(at, std::string::npos) << state;
    state.insert(state.find('\n', at + 1), " host=none");
    vyntest::writeFile(statePath(), state);

    const std::map<std::string, std::string> devices = reachedDevices(run({"GETXML"}).output);
    EXPECT_EQ(devices, (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"2", "/dev/sdd"}}));
    succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
}

// Whether the kernel's list of file locks shows `pid` waiting for one.
bool waitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    const std::string waiter = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos)
            return true;
    return false;
}

// A volume's request ended after its first mirror left number 1, and a
// process that still holds the steps lock as a holder that has not yet been
// reaped would: a move that opens the controller then finds the steps held
// and mends nothing, and waits for them. When the holder dies, the move
// first finishes or undoes what the dead volume left, by its record, which
// the move's own record would otherwise replace: mirror 1 stands at its
// number again before anything else reads the controller.
TEST_F(WholeRequestsEndToEndTest, ARequestThatWaitedForADeadHoldersStepsMendsWhatItLeftFirst)
{
    unsigned k = 1;
    for (;; ++k) {
        ASSERT_LT(k, 12u) << "mirror 1 never left its number";
        twoMirrors("dead" + std::to_string(k), "");
        ASSERT_TRUE(runEndedAtStep(kVolumeOf1And2, k));
        if (stateFile().find("\nld1 = raid1 0:4,0:5") == std::string::npos)
            break;
    }
    const std::string record = where_ + "/var/lock/.ulb0steps";
    ASSERT_EQ(::access(record.c_str(), F_OK), 0) << "no record at " << record;

    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(go[1]);
        const int fd = ::open((where_ + "/var/lib/vynconf/ulb0.stepslock").c_str(), O_RDWR | O_CREAT, 0600);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0)
            ::_exit(1);
        char c = 0;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    const pid_t move = startEndedAtStep({}, 0, moveTwoToFive);
    for (int tries = 0; tries < 1000 && !waitsForALock(move); ++tries)
        ::usleep(10000);
    EXPECT_TRUE(waitsForALock(move));
    // A byte, not the pipe's end: the move's process holds that end too.
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int code = -1;
    EXPECT_FALSE(endOf(move, &code));
    EXPECT_EQ(code, 0);

    // What the move left, before any other process mends anything.
    const std::string state = stateFile();
    EXPECT_NE(state.find("\nld1 = raid1 0:4,0:5"), std::string::npos) << state;
    EXPECT_NE(state.find("\nld5 = raid1 0:6,0:7"), std::string::npos) << state;
    EXPECT_NE(::access(record.c_str(), F_OK), 0);
    EXPECT_EQ(reachedDevices(run({"GETXML"}).output),
              (std::map<std::string, std::string>{{"0", "/dev/sdb"}, {"1", "/dev/sdc"}, {"5", "/dev/sdd"}}));
}

// A change of logical drive 1 whose caller looked it up before a RAID
// volume of mirrors 2 and 1 began, asked of the library in a process of
// its own once that volume's request has moved mirror 1 to a number no
// command names: it waits for the request to end and is then refused for
// its true reason, the mirror being a member of the volume (229), never
// judged on what the request left half-way.
TEST_F(WholeRequestsEndToEndTest, AChangeLookedUpBeforeAVolumeWaitsForItsSteps)
{
    constexpr uint32_t kMove = 21;
    constexpr uint32_t kSetLabel = 22;
    constexpr int kMemberOfAnother = 229;
    twoMirrors("lookedup", "");
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::fflush(nullptr);
    const pid_t renamer = ::fork();
    if (renamer == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
        void* handle = nullptr;
        int aux = 0;
        if (FsaOpenAdapter2A("ulb0", nullptr, FSA_LIBRARY_BUILD, FSA_ACC_READ_WRITE, 1, nullptr, nullptr, &handle,
                             &aux) != FSA_STS_SUCCESS)
            ::_exit(1);
        const tag_FSA_CONTAINER one = keyOf(handle, 1);
        char c = 0;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
            ::_exit(1);
        char name[] = "Renamed";
        const FSA_STATUS status = FsaContainer(handle, &one, kSetLabel, name);
        FsaCloseAdapter(handle);
        ::_exit(status == FSA_STS_SUCCESS ? 0 : static_cast<int>(status & 0xFF));
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    unsigned moves = 0;
    bool waited = false;
    const std::string shown =
        runHere({"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "2", "1", "noprompt"}, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (m.ct != kMove || ++moves != 2 || ::write(go[1], &c, 1) != 1)
                    return;
                for (int tries = 0; tries < 3000 && !waited; ++tries) {
                    waited = waitsForALock(renamer);
                    siginfo_t info{};
                    if (!waited && ::waitid(P_PID, static_cast<id_t>(renamer), &info,
                                            WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == renamer)
                        break;
                    ::usleep(10000);
                }
            });
        }).output;
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(renamer, &status, 0), renamer);
    EXPECT_EQ(moves, 2u) << shown;
    EXPECT_NE(shown.find(kDone), std::string::npos) << shown;
    EXPECT_TRUE(waited);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kMemberOfAnother);
    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    EXPECT_NE(config.find("RAID_volume"), std::string::npos) << config;
    EXPECT_EQ(config.find("Renamed"), std::string::npos) << config;
}

// A RAID volume its request names, ended after each of its steps in turn:
// wherever the volume was made, the next process lists it with that name,
// whether the request named it before its end or the mend finishes it.
TEST_F(WholeRequestsEndToEndTest, AVolumeTheMendFinishesCarriesItsName)
{
    const Words named = {"CREATE", "1", "LOGICALDRIVE", "NAME", "Joined", "RVOLUME", "1", "2", "noprompt"};
    unsigned made = 0;
    unsigned k = 1;
    for (;; ++k) {
        SCOPED_TRACE("ended after step " + std::to_string(k));
        ASSERT_LT(k, 40u) << "the request never ran to its end";
        twoMirrors("named" + std::to_string(k), "");
        const bool ended = runEndedAtStep(named, k);
        const std::string config = run({"GETCONFIG", "1", "LD"}).output;
        if (config.find("RAID_volume") != std::string::npos) {
            ++made;
            EXPECT_NE(config.find(": Joined\n"), std::string::npos) << config;
        }
        if (!ended)
            break;
    }
    EXPECT_GE(made, 2u);
}

// A process that opened the controller before another process's request was
// ended, and that runs on, as a provider in a broker does: one simulator,
// installed in this process for its whole life, serves each of its
// commands, so that nothing a new process's start does runs for it.
// Whether the host's disk table, the kernel's own names, holds a disk of
// container `number` of the first controller, on the host root `where`.
bool hostHoldsADiskOf(const std::string& where, unsigned number)
{
    std::ifstream in(where + "/var/lib/hostsim/disks");
    unsigned k = 0, controller = 0, container = 0;
    while (in >> k >> controller >> container)
        if (controller == 0 && container == number)
            return true;
    return false;
}

class LongLivedProcess {
public:
    LongLivedProcess(const std::string& root, const std::string& description)
    {
        ::setenv("VYN_HOST_ROOT", root.c_str(), 1);
        sim_ = vyn::hostsim::Simulator::fromFile(description);
        EXPECT_TRUE(sim_->ok()) << sim_->message();
        sim_->install();
    }
    ~LongLivedProcess() { sim_->uninstall(); }
    std::string run(const Words& words)
    {
        Words argv = {"vynconf"};
        argv.insert(argv.end(), words.begin(), words.end());
        FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        runVynconf(argv, createStorageLibrary, out);
        const std::string text = vyntest::readAll(out);
        std::fclose(out);
        return text;
    }

private:
    StorLibInit library_;
    std::unique_ptr<vyn::hostsim::Simulator> sim_;
};

// A request that makes a logical drive, ended after each of its steps while
// a process that opened the controller before runs on: that process's next
// command lists every logical drive the host reaches on the host, the one
// the request made included, as a new process then lists them.
struct EndedBesideALongLivedOne {
    const char* name;
    const char* what;
    Words request;
};
void PrintTo(const EndedBesideALongLivedOne& c, std::ostream* out) { *out << c.name; }

class RequestEndedBesideALongLivedProcess : public WholeRequestsEndToEndTest,
                                            public ::testing::WithParamInterface<EndedBesideALongLivedOne> {
};

TEST_P(RequestEndedBesideALongLivedProcess, ItsNextCommandListsTheDriveOnTheHost)
{
    const EndedBesideALongLivedOne& t = GetParam();
    unsigned made = 0;
    for (unsigned k = 1;; ++k) {
        SCOPED_TRACE(std::string(t.what) + " ended after step " + std::to_string(k));
        ASSERT_LT(k, 40u) << "the request never ran to its end";
        twoMirrors("beside" + std::to_string(k), "");
        LongLivedProcess provider(where_, simulator_);
        const std::string xmlBefore = provider.run({"GETXML"});
        const std::map<std::string, std::string> before = reachedDevices(xmlBefore);
        ASSERT_EQ(before.size(), 3u) << xmlBefore;
        if (!runEndedAtStep(t.request, k))
            break;

        const std::map<std::string, std::string> listed = reachedDevices(provider.run({"GETXML"}));
        for (const auto& [number, device] : listed)
            EXPECT_EQ(device.compare(0, 7, "/dev/sd"), 0) << number << " " << device;
        made += listed != before ? 1 : 0;
        EXPECT_EQ(listed, reachedDevices(run({"GETXML"}).output));
    }
    EXPECT_GE(made, 1u) << t.what;
}

INSTANTIATE_TEST_SUITE_P(
    WholeRequests, RequestEndedBesideALongLivedProcess,
    ::testing::Values(
        EndedBesideALongLivedOne{"Volume", "a RAID volume", kVolumeOf1And2},
        EndedBesideALongLivedOne{"CreateBuilt", "a CREATE of a mirror its build prepares",
                                 {"CREATE", "1", "LOGICALDRIVE", "METHOD", "BUILD", "1024", "1", "0", "4", "0", "6",
                                  "noprompt"}},
        EndedBesideALongLivedOne{"CreateQuick", "a CREATE of a mirror with no task",
                                 {"CREATE", "1", "LOGICALDRIVE", "METHOD", "QUICK", "1024", "1", "0", "4", "0", "6",
                                  "noprompt"}}),
    [](const ::testing::TestParamInfo<EndedBesideALongLivedOne>& info) { return std::string(info.param.name); });


// A clear of logical drive 1 ended after each of its steps, while a process
// that opened the controller before runs on: that process's next command,
// and a new process's, find the clear running with the host holding no disk
// of the drive, or no clear with the drive on the host as it was.
TEST_F(WholeRequestsEndToEndTest, AClearEndedAtEachStepLeavesTheHostNoDiskOfWhatItClears)
{
    const Words clear = {"TASK", "START", "1", "LOGICALDRIVE", "1", "clear", "noprompt"};
    unsigned running = 0;
    for (unsigned k = 1;; ++k) {
        SCOPED_TRACE("a clear ended after step " + std::to_string(k));
        ASSERT_LT(k, 40u) << "the clear never ran to its end";
        twoMirrors("clear" + std::to_string(k), "");
        LongLivedProcess provider(where_, simulator_);
        ASSERT_EQ(reachedDevices(provider.run({"GETXML"})).at("1"), "/dev/sdc");
        if (!runEndedAtStep(clear, k))
            break;

        for (const bool fresh : {false, true}) {
            SCOPED_TRACE(fresh ? "a new process" : "the process that ran on");
            const std::string xml = fresh ? run({"GETXML"}).output : provider.run({"GETXML"});
            const std::string status = fresh ? run({"GETSTATUS", "1"}).output : provider.run({"GETSTATUS", "1"});
            const bool clears = status.find("Clear") != std::string::npos;
            running += clears ? 1 : 0;
            EXPECT_EQ(reachedDevices(xml).at("1"), clears ? "none" : "/dev/sdc") << status;
            EXPECT_EQ(hostHoldsADiskOf(where_, 1), !clears);
        }
    }
    EXPECT_GE(running, 1u);
}

// A command ended at each rename of the simulator's files, right before
// it, the new content still under its temporary name: the next process
// leaves none of the dead writer's temporary files beside the simulator's
// state. Each command is a test of its own, so that ctest runs them side by
// side within its time per test.
struct RenamedCommand {
    const char* name;
    Words words;
};
void PrintTo(const RenamedCommand& c, std::ostream* out) { *out << c.name; }

class CommandEndedAtEachRename : public WholeRequestsEndToEndTest,
                                 public ::testing::WithParamInterface<RenamedCommand> {
};

TEST_P(CommandEndedAtEachRename, LeavesNoTemporaryFileToTheNextStart)
{
    const RenamedCommand& t = GetParam();
    unsigned k = 1;
    for (;; ++k) {
        SCOPED_TRACE(std::string(t.name) + " ended before rename " + std::to_string(k));
        ASSERT_LT(k, 40u) << "the command never ran to its end";
        twoMirrors("renamed" + std::to_string(k), "");
        if (!runEndedAtStep(t.words, k, nullptr, nullptr, true))
            break;
        run({"GETCONFIG", "1", "LD"});
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(where_ + "/var/lib/hostsim", ec))
            if (endsWith(entry.path().filename().string(), ".tmp"))
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
    EXPECT_GE(k, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    WholeRequests, CommandEndedAtEachRename,
    ::testing::Values(RenamedCommand{"Volume", kVolumeOf1And2},
                      RenamedCommand{"Create",
                                     {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "6", "noprompt"}},
                      RenamedCommand{"Delete", {"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"}}),
    [](const ::testing::TestParamInfo<RenamedCommand>& info) { return std::string(info.param.name); });

}  // namespace
