// Two creations at once, each leaving the new drive's name to the program:
// every logical drive the next process lists carries a name of its own, and
// each command announced the name its own drive got, not the one it read
// before the other creation took it. The moment is forced through the
// transport's test hook: the other creation runs in a process of its own,
// whole, after this one read the configuration and before it asks for its
// drive. Each round is a test of its own, so that ctest runs them side by
// side within its time per test; the rounds take the two commands in both
// orders, at each of the moments.
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vyntest::kDone;
using Words = std::vector<std::string>;

constexpr int kRounds = 20;

// The question whether a container number is held, which a creation asks
// of the controller once the command has read the configuration.
constexpr uint32_t kNumberHeld = 153;
// The task query the RAID volume's command asks of each member; once it has
// asked the last, it reads the configuration no more.
constexpr unsigned kTaskQuery = 700;

// Logical drive number -> name, as GETCONFIG lists them.
std::map<unsigned, std::string> namesListed(const std::string& config)
{
    static const std::string kNameLine = "   Logical device name                      : ";
    std::map<unsigned, std::string> names;
    for (unsigned number = 0; number < 32; ++number) {
        const std::string text = vyntest::logicalDriveText(config, number);
        const size_t at = text.find(kNameLine);
        if (at != std::string::npos)
            names[number] = text.substr(at + kNameLine.size(), text.find('\n', at) - at - kNameLine.size());
    }
    return names;
}

// The name a command announced it gives its drive; "" unless it announced
// exactly one.
std::string announced(const std::string& output)
{
    static const std::string kAnnouncement = "Creating logical device: ";
    const size_t at = output.find(kAnnouncement);
    if (at == std::string::npos || output.find(kAnnouncement, at + 1) != std::string::npos)
        return std::string();
    const size_t from = at + kAnnouncement.size();
    return output.substr(from, output.find('\n', from) - from);
}

// The number of the logical drive whose text GETCONFIG shows `mark` in; -1
// when none does.
int driveShowing(const std::string& config, const std::string& mark)
{
    for (unsigned number = 0; number < 32; ++number)
        if (vyntest::logicalDriveText(config, number).find(mark) != std::string::npos)
            return static_cast<int>(number);
    return -1;
}

struct TwoCreations {
    const char* name;
    std::string description;
    Words first;
    Words second;
    // What GETCONFIG shows in the text of the drive each one makes: a
    // segment of its own.
    std::string firstMark;
    std::string secondMark;
    // Whether a request this process answered is of the kind after which
    // the other runs, and after which ones of that kind it may.
    bool (*moment)(const vyn::hostsim::SimHostIo::FibMoment&);
    std::vector<int> after;
    size_t drivesAfter;  // the logical drives GETCONFIG lists at the end
};

class DefaultNamesEndToEndTest : public vyntest::DescribedRootTest,
                                 public ::testing::WithParamInterface<std::tuple<TwoCreations, int>> {};

TEST_P(DefaultNamesEndToEndTest, EveryNewDriveHasANameOfItsOwn)
{
    const TwoCreations& t = std::get<0>(GetParam());
    const int round = std::get<1>(GetParam());
    StorLibInit library;
    describe(std::string(t.name) + std::to_string(round), t.description);
    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    const Words& here = round % 2 == 0 ? t.first : t.second;
    const Words& beside = round % 2 == 0 ? t.second : t.first;
    const std::string& hereMark = round % 2 == 0 ? t.firstMark : t.secondMark;
    const std::string& besideMark = round % 2 == 0 ? t.secondMark : t.firstMark;
    const int wanted = t.after[static_cast<size_t>(round / 2) % t.after.size()];
    int seen = 0;
    vyntest::ProgramRun other;
    const vyntest::ProgramRun mine = runHere(here, [&](vyn::hostsim::SimHostIo& io) {
        io.setFibAnsweredHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
            if (t.moment(m) && ++seen == wanted)
                other = vyntest::runVynconf(VYNCONF_PATH, where_, simulator_, beside);
        });
    });
    ASSERT_GE(seen, wanted) << mine.output;
    EXPECT_NE(mine.output.find(kDone), std::string::npos) << mine.output;
    EXPECT_NE(other.output.find(kDone), std::string::npos) << other.output << other.error;

    const std::string config = run({"GETCONFIG", "1", "LD"}).output;
    const std::map<unsigned, std::string> names = namesListed(config);
    EXPECT_EQ(names.size(), t.drivesAfter) << config;
    std::map<std::string, unsigned> holder;
    for (const auto& [number, name] : names) {
        const auto [was, fresh] = holder.emplace(name, number);
        EXPECT_TRUE(fresh) << "\"" << name << "\" names logical drives " << was->second << " and " << number << "\n"
                           << mine.output << other.output << config;
    }
    for (const auto& [output, mark] : {std::make_pair(mine.output, hereMark), std::make_pair(other.output, besideMark)}) {
        const int made = driveShowing(config, mark);
        ASSERT_GE(made, 0) << mark << "\n" << config;
        const auto listed = names.find(static_cast<unsigned>(made));
        ASSERT_NE(listed, names.end()) << config;
        EXPECT_EQ(announced(output), listed->second) << "logical drive " << made << "\n" << output << config;
    }
}

bool askedWhetherHeld(const vyn::hostsim::SimHostIo::FibMoment& m) { return m.ct == kNumberHeld; }
bool askedForTasks(const vyn::hostsim::SimHostIo::FibMoment& m) { return m.command == kTaskQuery; }

// The built-in controller's logical drive 0 and two mirrors on its free
// drives; four whole-drive mirrors P, Q, R and S (1 to 4) on a second bus
// for two RAID volumes.
const TwoCreations kTwoCreates{"create",
                               "base = default\n",
                               {"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "4", "0", "5", "noprompt"},
                               {"CREATE", "1", "LOGICALDRIVE", "100", "1", "0", "6", "0", "7", "noprompt"},
                               "(Controller:1,Enclosure:0,Slot:4)",
                               "(Controller:1,Enclosure:0,Slot:6)",
                               askedWhetherHeld,
                               {1, 2},
                               3};
const TwoCreations kTwoVolumes{"volume",
                               "base = default\n[adapter0]\nbus1 = sas 8\n"
                               "drive8 = 1:0 sas 146G\ndrive9 = 1:1 sas 146G\n"
                               "drive10 = 1:2 sas 146G\ndrive11 = 1:3 sas 146G\n"
                               "drive12 = 1:4 sas 146G\ndrive13 = 1:5 sas 146G\n"
                               "drive14 = 1:6 sas 146G\ndrive15 = 1:7 sas 146G\n"
                               "ld1 = raid1 1:0,1:1 name=P\nld2 = raid1 1:2,1:3 name=Q\n"
                               "ld3 = raid1 1:4,1:5 name=R\nld4 = raid1 1:6,1:7 name=S\n",
                               {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"},
                               {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "3", "4", "noprompt"},
                               "(Controller:1,Channel:1,Device:0)",
                               "(Controller:1,Channel:1,Device:4)",
                               askedForTasks,
                               {2},
                               3};

INSTANTIATE_TEST_SUITE_P(DefaultNames, DefaultNamesEndToEndTest,
                         ::testing::Combine(::testing::Values(kTwoCreates, kTwoVolumes),
                                            ::testing::Range(0, kRounds)),
                         [](const ::testing::TestParamInfo<std::tuple<TwoCreations, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "Round" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
