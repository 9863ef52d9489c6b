// What the simulator keeps between requests so that a request costs the same
// however large the configuration and the logs are: the node registry as last
// read, the container lines per revision of the object lines, the digests of
// the log texts and of the notifications waiting. Each must answer exactly as
// a fresh look would.
#include "RawFibTest.h"
#include "platform/hostsim/Devices.h"
#include "platform/hostsim/desc/Description.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vyn::hostsim;
using vyntest::setWord;
using vyntest::word;

constexpr uint32_t kTestCt = 250;  // no handler of its own

const char* const kTwoMirrorsOfFour = "adapters = 1\n[adapter0]\nbus0 = sas 8\n"
                                      "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                                      "drive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\n"
                                      "ld0 = raid1 0:0,0:1\n";

struct FileStamp {
    ino_t ino = 0;
    long long mtimeNs = 0;
    off_t size = -1;
    bool operator==(const FileStamp& o) const { return ino == o.ino && mtimeNs == o.mtimeNs && size == o.size; }
};

FileStamp stampOf(const std::string& path)
{
    FileStamp out;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        out.ino = st.st_ino;
        out.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        out.size = st.st_size;
    }
    return out;
}

class RequestBookkeepingTest : public vyntest::RawFibTest {
protected:
    std::string registry() { return hostFile("/var/lib/hostsim/nodes"); }

    // The codes and containers of the notifications waiting for a channel.
    static std::vector<std::pair<uint32_t, uint32_t>> waiting(const ControllerState& c)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const std::vector<uint8_t>& fib : c.pendingAif)
            out.emplace_back(getLe32(fib.data() + 32 + 8), getLe32(fib.data() + 32 + 12));
        return out;
    }

    // CT 250 edits the object lines as parameter 0 says: 0 leaves them, 1
    // adds container `number`, 2 changes its line, 3 removes it.
    static void addLineEditor(Simulator& s)
    {
        s.addCtHandler(kTestCt, [](ControllerState& c, const CtRequest& q, CtReply& r) {
            const std::string key = "ld" + std::to_string(q.param[1]);
            if (q.param[0] == 1)
                c.objects.set(key, "raid1 0:2,0:3");
            else if (q.param[0] == 2)
                c.objects.set(key, "raid1 0:2,0:3 name=Changed");
            else if (q.param[0] == 3)
                c.objects.erase(key);
            r.status = 1;
        });
    }

    static std::vector<uint8_t> edit(uint32_t what, uint32_t number)
    {
        std::vector<uint8_t> fib = request(2, kTestCt);
        setWord(fib, 2, what);
        setWord(fib, 3, number);
        return fib;
    }
};

TEST_F(RequestBookkeepingTest, AStartOverAnUnchangedRegistryReadsItOnceAndWritesNothing)
{
    { Simulator first(kTwoMirrorsOfFour); }
    const std::vector<std::string> registered = Simulator(kTwoMirrorsOfFour).nodeLines();
    ASSERT_EQ(registered.size(), 6u);  // sg0 to sg3, the host's sda, the mirror's sdb
    const FileStamp written = stampOf(registry());

    Simulator s(kTwoMirrorsOfFour);
    EXPECT_EQ(s.nodeReads(), 1u);
    HostIo& io = s.io();
    // What the library's node check does at every start: look at its node,
    // remove the nodes of controllers that are not there, make what is there.
    struct stat st;
    EXPECT_EQ(io.stat("/dev/ulb0", &st), -1);
    for (int n = 1; n < 16; ++n) {
        const std::string path = "/dev/ulb" + std::to_string(n);
        EXPECT_EQ(io.unlink(path.c_str()), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_EQ(io.mknod("/dev/sg0", S_IFCHR | 0660, makedev(21, 0)), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(io.stat("/dev/sg0", &st), 0);
    EXPECT_EQ(s.nodeReads(), 1u);
    EXPECT_TRUE(stampOf(registry()) == written);

    // A real change reads the file afresh under the lock and writes it once.
    ASSERT_EQ(io.mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_EQ(s.nodeReads(), 2u);
    EXPECT_FALSE(stampOf(registry()) == written);
    ASSERT_EQ(io.unlink("/dev/ulb0"), 0);
    EXPECT_EQ(s.nodeReads(), 3u);
    EXPECT_EQ(s.nodeLines(), registered);
}

TEST_F(RequestBookkeepingTest, ARegistryChangedByAnotherProcessIsReadBeforeItIsAnswered)
{
    Simulator a("adapters = 1\n");
    Simulator b("adapters = 1\n");
    // Both have looked at the registry: each answers from what it read.
    EXPECT_EQ(a.io().unlink("/dev/ulb0"), -1);
    EXPECT_EQ(b.io().unlink("/dev/ulb0"), -1);
    const uint64_t readsOfA = a.nodeReads();

    ASSERT_EQ(b.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_EQ(a.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(a.nodeReads(), readsOfA + 1);
    ASSERT_EQ(a.io().unlink("/dev/ulb0"), 0);
    EXPECT_EQ(b.io().unlink("/dev/ulb0"), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(b.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), 0);
    EXPECT_EQ(a.nodeLines(), std::vector<std::string>{"/dev/ulb0 c 250 0"});
}

TEST_F(RequestBookkeepingTest, RegistryLinesThatAreNoNodeArePassedOver)
{
    std::filesystem::create_directories(hostFile("/var/lib/hostsim"));
    vyntest::writeFile(registry(), "/dev/sg0 c 21 0\n"
                                   "garbage\n"
                                   "/dev/x q 1 2\n"
                                   "/dev/y c 1\n"
                                   "/dev/z c 1x 2\n"
                                   "/dev/v c -1 2\n"
                                   "  /dev/sdb\tb 8 16 extra\r\n"
                                   "\n"
                                   "/dev/last b 8 32");
    Simulator s("adapters = 1\n");
    EXPECT_EQ(s.nodeLines(), (std::vector<std::string>{"/dev/sg0 c 21 0", "/dev/sdb b 8 16", "/dev/last b 8 32"}));
}

TEST_F(RequestBookkeepingTest, ContainerNotificationsFollowTheLinesAsEachRequestFoundThem)
{
    const int fd = openAdapter(kTwoMirrorsOfFour);
    addLineEditor(sim());
    using Seen = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Step {
        uint32_t what;
        Seen after;
    };
    // Added (15), changed (4), nothing, removed (16), added again.
    const Step steps[] = {
        {1, {{15, 5}}},
        {2, {{15, 5}, {4, 5}}},
        {0, {{15, 5}, {4, 5}}},
        {2, {{15, 5}, {4, 5}}},
        {3, {{15, 5}, {4, 5}, {16, 5}}},
        {1, {{15, 5}, {4, 5}, {16, 5}, {15, 5}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        send(fd, edit(step.what, 5));
        EXPECT_EQ(waiting(sim().controller(0)), step.after);
    }

    // Another process removes container 5: this one's next request starts
    // from the lines it reloads and tells nothing of its own.
    {
        Simulator other(kTwoMirrorsOfFour);
        addLineEditor(other);
        ASSERT_EQ(other.io().mknod("/dev/ulb0", S_IFCHR, makedev(250, 0)), -1);
        const int otherFd = other.io().open("/dev/ulb0", O_RDWR);
        ASSERT_GE(otherFd, 0);
        std::vector<uint8_t> fib = edit(3, 5);
        ASSERT_EQ(other.io().ioctl(otherFd, 0x42008, fib.data()), 0);
        other.io().close(otherFd);
    }
    send(fd, edit(0, 5));
    const Seen expected = {{15, 5}, {4, 5}, {16, 5}, {15, 5}, {16, 5}};
    EXPECT_EQ(waiting(sim().controller(0)), expected);
    EXPECT_EQ(sim().controller(0).objects.count("ld5"), 0u);
}

TEST_F(RequestBookkeepingTest, ReadingTheConsoleTextSavesNothingAndAnAppendedLineIsSaved)
{
    const int fd = openAdapter("adapters = 1\n[adapter0]\nlog.history = first line\\nsecond line\\n\n");
    sim().addCtHandler(kTestCt, [](ControllerState& c, const CtRequest&, CtReply& r) {
        c.historyText += "third line\n";
        r.status = 1;
    });
    const std::string state = hostFile("/var/lib/hostsim/adapter0.state");
    send(fd, request(2, 189));
    const FileStamp before = stampOf(state);
    // The size, then every entry and the one past the end.
    std::vector<uint8_t> size = send(fd, request(2, 189));
    ASSERT_EQ(word(size, 3), 23u);
    for (uint32_t offset : {0u, 12u, 23u}) {
        std::vector<uint8_t> fib = request(2, 189);
        setWord(fib, 2, 151);
        setWord(fib, 3, offset);
        setWord(fib, 4, 12);
        setWord(fib, 7, 448);
        fib = send(fd, fib);
        EXPECT_EQ(word(fib, 2), offset < 23 ? 150u : 151u);
    }
    EXPECT_TRUE(stampOf(state) == before);

    send(fd, request(2, kTestCt));
    EXPECT_FALSE(stampOf(state) == before);
    Simulator next("adapters = 1\n[adapter0]\nlog.history = first line\\nsecond line\\n\n");
    EXPECT_EQ(next.controller(0).historyText.str(), "first line\nsecond line\nthird line\n");
}

TEST_F(RequestBookkeepingTest, EveryChangeOfALogTextMovesTheDigest)
{
    ControllerState c;
    c.historyText = "console\n";
    c.archiveText = "archive\n";
    const uint64_t start = c.savedDigest();
    struct Change {
        const char* name;
        void (*apply)(ControllerState&);
    };
    const Change changes[] = {
        {"assigned", [](ControllerState& s) { s.historyText = "consolf\n"; }},
        {"appended", [](ControllerState& s) { s.historyText += "more\n"; }},
        {"cleared", [](ControllerState& s) { s.historyText.clear(); }},
        {"archive assigned", [](ControllerState& s) { s.archiveText = "archivf\n"; }},
        {"archive appended", [](ControllerState& s) { s.archiveText += "\n"; }},
        {"archive cleared", [](ControllerState& s) { s.archiveText.clear(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ControllerState changed = c;
        EXPECT_EQ(changed.savedDigest(), start);
        change.apply(changed);
        EXPECT_NE(changed.savedDigest(), start);
    }
    // The same text, however it came, gives the same digest.
    ControllerState same = c;
    same.historyText = "cons";
    same.historyText += "ole\n";
    EXPECT_EQ(same.savedDigest(), start);
}

// The queue keeps its digest as notifications come and go; a digest gone
// stale would hide a change of the queue from the change check, and the
// state file would keep notifications already taken, or lose new ones.
TEST_F(RequestBookkeepingTest, TheQueuesDigestIsAlwaysTheOneOfWhatItHolds)
{
    // Steps: a number queues a notification of that code; "o" takes the
    // oldest, "t" takes them all, "c" clears; "70x" queues 70 as the
    // controller does, keeping the newest 64.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"queued one by one", {"1", "2", "3", "4"}},
        {"the same in another order", {"4", "3", "2", "1"}},
        {"the oldest taken, then more, then taken from an empty queue", {"1", "2", "3", "o", "o", "4", "o", "o", "o"}},
        {"one notification three times", {"5", "5", "5", "o"}},
        {"all taken, then queued again", {"1", "2", "t", "1", "2"}},
        {"cleared, then queued again", {"7", "8", "c", "8"}},
        {"more than the queue holds", {"70x", "o", "9"}},
    };
    // What the state's digest was for each list of notifications reached:
    // the same list gives the same digest, whatever way it came, and
    // another list another one.
    std::map<std::vector<std::vector<uint8_t>>, uint64_t> seen;
    // Copies of one state, which differ in their queues only.
    const ControllerState start;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ControllerState state = start;
        std::vector<std::vector<uint8_t>> model;
        uint32_t serial = 0;
        auto queue = [&](uint32_t code) {
            std::vector<uint8_t> fib = notificationFib(code, {serial++ % 3});
            state.pendingAif.push_back(fib);
            model.push_back(fib);
        };
        for (const std::string& step : test.steps) {
            SCOPED_TRACE(step);
            if (step == "o") {
                state.pendingAif.popOldest();
                if (!model.empty())
                    model.erase(model.begin());
            } else if (step == "t") {
                EXPECT_EQ(state.pendingAif.takeAll(), model);
                model.clear();
            } else if (step == "c") {
                state.pendingAif.clear();
                model.clear();
            } else if (step == "70x") {
                for (uint32_t k = 0; k < 70; ++k) {
                    queue(100 + k);
                    if (state.pendingAif.size() > 64) {
                        state.pendingAif.popOldest();
                        model.erase(model.begin());
                    }
                }
            } else {
                queue(static_cast<uint32_t>(std::stoul(step)));
            }
            ASSERT_EQ(state.pendingAif.fibs(), model);
            EXPECT_EQ(state.pendingAif.digest(), NotificationQueue::digestOf(model));
            const uint64_t digest = state.savedDigest();
            auto [it, added] = seen.emplace(model, digest);
            EXPECT_EQ(it->second, digest);
            if (added) {
                for (const auto& [other, otherDigest] : seen) {
                    if (other != model) {
                        EXPECT_NE(otherDigest, digest) << other.size() << " notifications";
                    }
                }
            }
        }
    }
}

// A new process reads the queue back from the state file: each notification
// written up to its last byte that is not zero, or all 512 bytes as older
// files have them. A line no save writes is left out, never half read.
TEST_F(RequestBookkeepingTest, TheQueueReadsBackFromEitherFormOfItsLines)
{
    Description desc;
    std::string error;
    ASSERT_TRUE(desc.parse("adapters = 1\n", "description", error)) << error;
    ControllerState saved = ControllerState::fromDescription(desc, 0);
    saved.pendingAif.push_back(notificationFib(16, {3, 1}));
    saved.pendingAif.push_back(notificationFib(6, {}, "text"));
    const std::string text = saved.toText(0);
    const size_t line = text.find("\npending0 = ");
    ASSERT_NE(line, std::string::npos) << text;
    const size_t at = line + 12;
    const size_t end = text.find('\n', at);
    const std::string written = text.substr(at, end - at);
    size_t used = saved.pendingAif[0].size();
    while (saved.pendingAif[0][used - 1] == 0)
        --used;
    EXPECT_EQ(written.size(), 2 * used) << "the zeros after the last byte are not written";
    std::string full = written + std::string(1024 - written.size(), '0');
    std::string upper = full;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Older saves wrote small letters; the notification has digits above 9.
    std::string lower = full;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(lower, upper);

    const std::vector<std::vector<uint8_t>> both = saved.pendingAif;
    const std::vector<std::vector<uint8_t>> second(both.begin() + 1, both.end());
    struct Case {
        const char* name;
        std::string value;
        const std::vector<std::vector<uint8_t>>& expected;
    };
    const Case cases[] = {
        {"as written", written, both},
        {"all 1024 digits", full, both},
        {"capital digits", upper, both},
        {"small letters, all 1024 digits, as older files have them", lower, both},
        {"small letters up to the last byte", lower.substr(0, written.size()), both},
        {"an odd count of digits", written + "0", second},
        {"a character that is no digit", "g" + written.substr(1), second},
        {"more digits than the FIB has bytes", full + "00", second},
        {"no digits", "\"\"", second},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Description read;
        ASSERT_TRUE(read.parse(text.substr(0, at) + test.value + text.substr(end), "state", error)) << error;
        const ControllerState loaded = ControllerState::fromDescription(read, 0);
        EXPECT_EQ(loaded.pendingAif.fibs(), test.expected);
        EXPECT_EQ(loaded.pendingAif.digest(), NotificationQueue::digestOf(test.expected));
    }
}

// The settings keep their digest as entries are made, changed and removed; a
// digest gone stale would hide a change of a container's settings from the
// change check, and the state file would lose it.
TEST_F(RequestBookkeepingTest, TheSettingsDigestIsAlwaysTheOneOfWhatTheyHold)
{
    // Steps: "n<k>=<name>" names container k through operator[] (made when
    // missing), "r<k>=<v>" sets its read cache through at(), "l<k>=<0|1>" its
    // lock through change() (nothing when it has no entry), "e<k>" erases
    // it; "x" clears, "m" assigns the same entries as a map, "p" takes a copy
    // and goes on with it, "v" moves the table; "40n<k>" reads container k
    // through operator[] 40 times, changing nothing.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"made one by one", {"n1=a", "n2=b", "n3=c"}},
        {"the same in another order", {"n3=c", "n2=b", "n1=a"}},
        {"changed in place, the count unchanged", {"n1=a", "n2=b", "n1=z", "r2=1", "l1=1", "l1=0", "r2=0"}},
        {"changed to what it was", {"n1=a", "n1=b", "n1=a"}},
        {"an absent entry asked to change", {"n1=a", "l5=1"}},
        {"erased, erased again, made again", {"n1=a", "n2=b", "e1", "e1", "n1=a"}},
        {"cleared, then made again", {"n1=a", "n2=b", "x", "n2=b"}},
        {"assigned as a map, then changed", {"n1=a", "n2=b", "m", "n2=c"}},
        {"copied, then changed", {"n1=a", "p", "n1=b", "r1=2"}},
        {"moved, then changed", {"n1=a", "v", "n2=b"}},
        {"read more often than it holds entries, then changed", {"n1=a", "n2=b", "40n1", "r1=3"}},
    };
    // The settings each digest was seen for, as text: the same settings give
    // the same digest whatever way they came, other settings another one.
    std::map<std::string, uint64_t> seen;
    const auto textOf = [](const SettingsTable& t) {
        std::string out;
        for (const auto& [number, set] : t)
            out += std::to_string(number) + ":" + set.name + "/" + std::to_string(set.readCache) + "/" +
                   (set.locked ? "L" : "-") + " ";
        return out;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsTable table;
        for (const std::string& step : test.steps) {
            SCOPED_TRACE(step);
            const size_t eq = step.find('=');
            const std::string value = eq == std::string::npos ? "" : step.substr(eq + 1);
            const auto number = [&step](size_t at) { return static_cast<uint32_t>(std::stoul(step.substr(at))); };
            if (step.compare(0, 2, "40") == 0) {
                for (int k = 0; k < 40; ++k)
                    (void)table[number(3)].name;
            } else if (step[0] == 'n') {
                table[number(1)].name = value;
            } else if (step[0] == 'r') {
                table.at(number(1)).readCache = static_cast<uint8_t>(std::stoul(value));
            } else if (step[0] == 'l') {
                if (ContainerSettings* s = table.change(number(1)))
                    s->locked = value == "1";
            } else if (step[0] == 'e') {
                table.erase(number(1));
            } else if (step == "x") {
                table.clear();
            } else if (step == "m") {
                table = SettingsTable::Map(table.map());
            } else if (step == "p") {
                const SettingsTable copy = table;
                table = copy;
            } else if (step == "v") {
                SettingsTable moved = std::move(table);
                table = std::move(moved);
            }
            const uint64_t digest = table.digest();
            EXPECT_EQ(digest, SettingsTable(SettingsTable::Map(table.map())).digest());
            const std::string text = textOf(table);
            auto [it, added] = seen.emplace(text, digest);
            EXPECT_EQ(it->second, digest) << text;
            if (added) {
                for (const auto& [other, otherDigest] : seen) {
                    if (other != text) {
                        EXPECT_NE(otherDigest, digest) << other << " and " << text;
                    }
                }
            }
        }
    }
}

// Every request that changes what a container's settings hold is seen as a
// change and saved, whichever way its handler reached the settings, and the
// next process finds what it changed; a request that leaves them as they
// were writes nothing. Container 0 comes with settings of its own ("Kept",
// its second member dead), container 2 with none.
TEST_F(RequestBookkeepingTest, EverySettingsChangeOfARequestIsSavedAndNoOtherRequestWrites)
{
    const std::string description = "adapters = 1\n[adapter0]\nbus0 = sas 8\n"
                                    "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\n"
                                    "drive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\n"
                                    "ld0 = raid1 0:0,0:1\nld2 = raid0 0:2,0:3\n"
                                    "container0.named = 1\ncontainer0.label = \"4B657074\"\n"
                                    "container0.dead = 1\n";
    const auto label = [](const std::string& name) { return std::vector<uint8_t>(name.begin(), name.end()); };
    std::vector<uint8_t> cache(28, 0);
    putLe32(cache.data(), 0);
    putLe32(cache.data() + 4, 1);
    putLe32(cache.data() + 8, 3);
    // A morph of container 2 into a RAID 5 of its own two drives' blocks (CT
    // 109: the container, the kind, no drives added, a 256-block stripe).
    std::vector<uint8_t> morph(152, 0);
    putLe32(morph.data(), 2);
    putLe32(morph.data() + 4, 3);
    putLe32(morph.data() + 12, 256);
    putLe32(morph.data() + 20, 1);
    using Check = std::function<bool(const SettingsTable&)>;
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t p0;
        uint32_t p1;
        std::vector<uint8_t> input;
        // What the next process finds; none: the request writes nothing.
        Check saved;
    };
    const Case cases[] = {
        {"a container named that had no settings", 131, 2, 0, label("Fresh"),
         [](const SettingsTable& t) { return t.count(2) == 1 && t.at(2).name == "Fresh"; }},
        {"a container named anew, the count of entries unchanged", 131, 0, 0, label("Other"),
         [](const SettingsTable& t) { return t.at(0).name == "Other" && t.size() == 1; }},
        {"its cache set", 111, 0, 0, cache,
         [](const SettingsTable& t) { return t.at(0).readCache == 1 && t.at(0).writeCache == 3; }},
        {"its user flags set", 106, 0, 0x8005, {}, [](const SettingsTable& t) { return t.at(0).userFlags == 0x8005; }},
        {"locked", 50, 0, 0, {}, [](const SettingsTable& t) { return t.at(0).locked; }},
        {"its delay set", 25, 0, 7, {}, [](const SettingsTable& t) { return t.at(0).delay == 7; }},
        {"its dead member restored", 120, 0, 0, {},
         [](const SettingsTable& t) { return t.at(0).deadMembers.empty() && t.at(0).name == "Kept"; }},
        {"moved to another number, with its unique id", 21, 0, 5, {},
         [](const SettingsTable& t) {
             return t.count(0) == 0 && t.count(5) == 1 && t.at(5).name == "Kept" && t.at(5).uniqueId != 0;
         }},
        {"a morph started", 109, 2, 0, morph,
         [](const SettingsTable& t) { return t.count(2) == 1 && t.at(2).morphTask != 0; }},
        {"named as it was named", 131, 0, 0, label("Kept"), nullptr},
        {"unlocked while not locked", 49, 0, 0, {}, nullptr},
        {"the name of a container without settings read", 130, 2, 0, {}, nullptr},
        {"its user flags read", 107, 2, 0, {}, nullptr},
        {"its delay read", 58, 2, 0, {}, nullptr},
        {"its cache released while it holds none", 132, 2, 0, {}, nullptr},
    };
    const std::string state = hostFile("/var/lib/hostsim/adapter0.state");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case on a fresh root: no state, no nodes.
        std::error_code ignored;
        std::filesystem::remove_all(hostFile("/var/lib/hostsim"), ignored);
        std::filesystem::remove(hostFile("/dev/ulb0"), ignored);
        const int fd = openAdapter(description);
        ASSERT_EQ(sim().controller(0).containerSettings.size(), 1u);
        // The first request saves what the load made of the description.
        std::vector<uint8_t> first = request(2, 130);
        setWord(first, 2, 0);
        send(fd, first);
        const FileStamp before = stampOf(state);
        ASSERT_GE(before.size, 0);
        std::vector<uint8_t> fib = request(2, test.code);
        setWord(fib, 2, test.p0);
        setWord(fib, 3, test.p1);
        setWord(fib, 7, 512);
        putContainerInput(fib, test.input);
        fib = send(fd, fib);
        ASSERT_EQ(word(fib, 0), 0u);
        if (test.saved == nullptr) {
            EXPECT_TRUE(stampOf(state) == before);
        } else {
            EXPECT_FALSE(stampOf(state) == before);
            Simulator next(description);
            EXPECT_TRUE(test.saved(next.controller(0).containerSettings));
        }
        hostIo().close(fd);
    }
}

}  // namespace
