// What a request of several steps leaves behind when its process dies, and
// what the next adapter open makes of it, in processes of their own: a
// container is moved back only from where a request takes it, and what an
// RVOLUME left at numbers the host does not reach with no record naming it
// (an older release keeps none) comes back under its own number and OS
// device name, whatever its RAID level, also when that mend is itself ended
// at any of its steps.
#include "platform/hostsim/Provision.h"
#include "platform/hostsim/SimHostIo.h"
#include "platform/hostsim/Simulator.h"
#include "DescribedRootTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// The exit status of a child ended at its step.
constexpr int kEndedAtStep = 77;

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a logical drive stands: its number and its OS device.
using Place = std::pair<std::string, std::string>;

// Each logical drive GETXML lists, by unique id: where it stands.
std::map<std::string, Place> placesOf(const std::string& xml)
{
    std::map<std::string, Place> places;
    for (size_t at = xml.find("<LogicalDrive "); at != std::string::npos; at = xml.find("<LogicalDrive ", at + 1)) {
        const std::string element = xml.substr(at, xml.find('>', at) - at);
        places[vyntest::xmlAttribute(element, "uniqueID")] = {vyntest::xmlAttribute(element, "fsaContainerNum"),
                                                              vyntest::xmlAttribute(element, "driveLetter")};
    }
    return places;
}

// The unique id of the logical drive at `number`; "" when none stands there.
std::string idAt(const std::map<std::string, Place>& places, const std::string& number)
{
    for (const auto& [id, place] : places)
        if (place.first == number)
            return id;
    return std::string();
}

class ContainersLeftBehindEndToEndTest : public vyntest::DescribedRootTest {
protected:
    // Runs `words` in a process of its own, ended right after the simulator
    // replaced its state file or the host's disk names for the k-th time
    // (never for 0), as a kill there would end it. True when that end came;
    // false when the command ran to its end first.
    bool runEndedAtStep(const Words& words, unsigned k)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<ChildOnRoot> onRoot = enterRootInChild();
            unsigned steps = 0;
            vyn::hostsim::setReplacedHook([&steps, k](const std::string& path) {
                if ((endsWith(path, ".state") || endsWith(path, "/disks")) && ++steps == k)
                    ::_exit(kEndedAtStep);
            });
            Words argv = {"vynconf"};
            argv.insert(argv.end(), words.begin(), words.end());
            FILE* out = std::tmpfile();
            runVynconf(argv, createStorageLibrary, out);
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        return WIFEXITED(status) && WEXITSTATUS(status) == kEndedAtStep;
    }
    std::map<std::string, Place> places() { return placesOf(run({"GETXML"}).output); }
    // The unique id of container `number` as a record names it, in decimal,
    // from the state file.
    std::string recordedIdOf(unsigned number) const
    {
        const std::string state = stateFile();
        const std::string key = "\ncontainer" + std::to_string(number) + ".unique_id = ";
        const size_t at = state.find(key);
        if (at == std::string::npos)
            return std::string();
        return std::to_string(std::stoul(state.substr(at + key.size(), state.find('\n', at + 1)), nullptr, 0));
    }
    std::string recordPath() const { return where_ + "/var/lock/.ulb0steps"; }
    // The state file with logical drive `from`, its line and its settings,
    // at number `to` and off the host, as a kill after its move left it.
    void strand(const std::string& from, const std::string& to)
    {
        std::string state = stateFile();
        const std::string line = "\nld" + from + " = ";
        const size_t at = state.find(line);
        ASSERT_NE(at, std::string::npos) << state;
        state.replace(at, line.size(), "\nld" + to + " = ");
        const size_t end = state.find('\n', at + 1);
        const size_t host = state.find(" host=", at);
        if (host != std::string::npos && host < end)
            state.erase(host, state.find_first_of(" \n", host + 1) - host);
        state.insert(state.find('\n', at + 1), " host=none");
        const std::string settings = "\ncontainer" + from + ".";
        for (size_t s = state.find(settings); s != std::string::npos; s = state.find(settings, s + 1))
            state.replace(s, settings.size(), "\ncontainer" + to + ".");
        // A move keeps the unique id, which a container that keeps none
        // takes from its number.
        if (state.find("\ncontainer" + to + ".unique_id = ") == std::string::npos) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%X", 0x5A000000u + static_cast<unsigned>(std::stoul(from)));
            state.replace(state.find("\n[hostsim]\n"), 11,
                          "\ncontainer" + to + ".unique_id = " + id + "\n\n[hostsim]\n");
        }
        vyntest::writeFile(statePath(), state);
    }
};

// Two sources P and Q of one RAID level at 1 (/dev/sdc) and 2 (/dev/sdd),
// made by CREATE or described, left by an older release's RVOLUME 1 2
// ended after both moves: P at 63 and Q at 62, off the host, and no record
// (the first-named source took the highest free number). The next process,
// ended after each of its steps in turn until it runs to its end, and a
// process after it: P is back at 1 as /dev/sdc, Q at 2 as /dev/sdd, and
// both are deleted.
struct SourceLevel {
    const char* name;
    Words p;  // CREATE's words after the size
    Words q;
    const char* described = "";  // lines under [adapter0] that describe P and Q instead
};
void PrintTo(const SourceLevel& l, std::ostream* out) { *out << l.name; }

class SourcesLeftByAnOlderRelease : public ContainersLeftBehindEndToEndTest,
                                     public ::testing::WithParamInterface<SourceLevel> {
};

TEST_P(SourcesLeftByAnOlderRelease, ComeBackUnderTheirOwnNumbersAndNames)
{
    const SourceLevel& t = GetParam();
    unsigned k = 0;
    for (;; ++k) {
        SCOPED_TRACE(k == 0 ? std::string("the mend whole") : "the mend ended after step " + std::to_string(k));
        ASSERT_LT(k, 30u) << "the mend never ran to its end";
        describe("older" + std::to_string(k), std::string("base = default\n[adapter0]\n") + t.described);
        for (const Words* drives : {&t.p, &t.q}) {
            if (*t.described != '\0')
                break;
            Words create = {"CREATE", "1", "LOGICALDRIVE", "1024"};
            create.insert(create.end(), drives->begin(), drives->end());
            create.push_back("noprompt");
            succeed(create);
        }
        const std::map<std::string, Place> before = places();
        const std::string p = idAt(before, "1");
        const std::string q = idAt(before, "2");
        ASSERT_EQ(before.at(p), Place("1", "/dev/sdc"));
        ASSERT_EQ(before.at(q), Place("2", "/dev/sdd"));
        strand("1", "63");
        strand("2", "62");

        const bool ended = k != 0 && runEndedAtStep({"GETCONFIG", "1", "LD"}, k);
        const std::map<std::string, Place> after = places();
        ASSERT_EQ(after.count(p), 1u);
        ASSERT_EQ(after.count(q), 1u);
        EXPECT_EQ(after.at(p), Place("1", "/dev/sdc"));
        EXPECT_EQ(after.at(q), Place("2", "/dev/sdd"));
        EXPECT_EQ(places(), after);
        succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
        succeed({"DELETE", "1", "LOGICALDRIVE", "2", "noprompt"});
        EXPECT_EQ(places().size(), 1u);
        if (k != 0 && !ended)
            break;
    }
    EXPECT_GE(k, 5u) << "two moves and two disks given are steps of their own";
}

INSTANTIATE_TEST_SUITE_P(
    OlderRoots, SourcesLeftByAnOlderRelease,
    ::testing::Values(SourceLevel{"Raid0", {"0", "0", "4", "0", "5"}, {"0", "0", "6", "0", "7"}},
                      SourceLevel{"Raid1", {"1", "0", "4", "0", "5"}, {"1", "0", "6", "0", "7"}},
                      SourceLevel{"Raid5", {"5", "0", "4", "0", "5", "0", "6"}, {"5", "0", "5", "0", "6", "0", "7"}},
                      // No creation time tells a request made them: off the
                      // host where it reaches them, only a record names them.
                      SourceLevel{"Raid0Described", {}, {},
                                  "ld1 = raid0 0:4,0:5 size=1G\nld2 = raid0 0:6,0:7 size=1G\n"}),
    [](const ::testing::TestParamInfo<SourceLevel>& info) { return std::string(info.param.name); });

// This release's RVOLUME 1 2 over mirrors P (1, /dev/sdc) and Q (2,
// /dev/sdd), ended after each of its steps before the volume is made, its
// record then gone (removed, or emptied as a machine that stopped before
// the file reached its disk leaves it): the next process finds what an
// older release would have left, and gives P back at 1 as /dev/sdc and Q
// at 2 as /dev/sdd.
TEST_F(ContainersLeftBehindEndToEndTest, AVolumeEndedWithItsRecordGoneGivesEachMirrorItsOwnPlace)
{
    const Words volume = {"CREATE", "1", "LOGICALDRIVE", "RVOLUME", "1", "2", "noprompt"};
    unsigned bothMoved = 0;
    for (bool emptied : {false, true}) {
        for (unsigned k = 1;; ++k) {
            SCOPED_TRACE(std::string(emptied ? "emptied" : "removed") + " after step " + std::to_string(k));
            ASSERT_LT(k, 30u);
            describe(std::string(emptied ? "emptied" : "removed") + std::to_string(k), "base = default\n");
            succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
            succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "6", "0", "7", "noprompt"});
            const std::map<std::string, Place> before = places();
            const std::string p = idAt(before, "1");
            const std::string q = idAt(before, "2");
            ASSERT_TRUE(runEndedAtStep(volume, k)) << "the volume was made before its last step";
            const std::string state = stateFile();
            if (state.find(" = volume ") != std::string::npos)
                break;
            if (state.find("\nld63 = ") != std::string::npos && state.find("\nld62 = ") != std::string::npos)
                ++bothMoved;
            if (emptied)
                vyntest::writeFile(recordPath(), "");
            else
                ::unlink(recordPath().c_str());

            const std::map<std::string, Place> after = places();
            EXPECT_EQ(after.at(p), Place("1", "/dev/sdc"));
            EXPECT_EQ(after.at(q), Place("2", "/dev/sdd"));
        }
    }
    EXPECT_GE(bothMoved, 2u);
}

// A record of the program's own (a file of this user, mode 0600) of a
// process that died, naming mirror 2 as taken from number 1 and /dev/sdc,
// as a record of RVOLUME 2 3 would: mirror 2 stands on the host at 2, a
// number the host reaches, so no request took it, and it stays there as
// /dev/sdd; every logical drive stays where it stood, whatever kind of
// request the record names, and the record goes.
TEST_F(ContainersLeftBehindEndToEndTest, AContainerOnTheHostStaysWhateverARecordSays)
{
    struct Named {
        const char* kind;
        const char* rest;  // the lines after mirror 2's
    };
    const Named records[] = {{"volume", ""}, {"volume", "<3> 2 sdd\n"}, {"move", ""}, {"split", "0 1 -\n"},
                             {"split", "<3> 4 -\n"}};
    // A pid no process holds: one that ended.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    int n = 0;
    for (const Named& r : records) {
        SCOPED_TRACE(std::string(r.kind) + " " + r.rest);
        describe("planted" + std::to_string(n++), "base = default\n");
        for (const char* drives : {"4 0 5", "6 0 7", "4 0 6"}) {
            Words create = {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0"};
            for (size_t at = 0; at < std::string(drives).size(); at += 2)
                create.push_back(std::string(1, drives[at]));
            create.push_back("noprompt");
            succeed(create);
        }
        const std::map<std::string, Place> before = places();
        ASSERT_EQ(before.at(idAt(before, "2")), Place("2", "/dev/sdd"));
        ASSERT_NE(recordedIdOf(2), "");
        std::string text =
            std::string(r.kind) + " " + std::to_string(dead) + "\n" + recordedIdOf(2) + " 1 sdc\n" + r.rest;
        const size_t third = text.find("<3>");
        if (third != std::string::npos)
            text.replace(third, 3, recordedIdOf(3));
        vyntest::writeFile(recordPath(), text);
        ASSERT_EQ(::chmod(recordPath().c_str(), 0600), 0);

        run({"GETCONFIG", "1", "AD"});
        EXPECT_FALSE(vyntest::fileExists(recordPath())) << "the record was not taken up";
        EXPECT_EQ(places(), before);
    }
}

// While a mirror is reshaped into a RAID 5, its morph's source stands at a
// number the host does not reach, off the host: no adapter open takes it
// for what a dead request left, and none asks the controller to move it.
TEST_F(ContainersLeftBehindEndToEndTest, NoOpenAsksToMoveARunningMorphsSource)
{
    constexpr uint32_t kMove = 21;
    describe("morph", "base = default\n[adapter0]\nmorph_mask = 0xF0F9B\n");
    succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
    succeed({"MODIFY", "1", "FROM", "1", "TO", "1024", "5", "0", "4", "0", "5", "0", "6", "noprompt"});
    ASSERT_NE(run({"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
    ASSERT_NE(stateFile().find("morph_source_number="), std::string::npos) << stateFile();

    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    unsigned moves = 0;
    for (const Words& words : {Words{"GETCONFIG", "1", "LD"}, Words{"GETVERSION"}}) {
        runHere(words, [&](vyn::hostsim::SimHostIo& io) {
            io.setFibHook([&](const vyn::hostsim::SimHostIo::FibMoment& m) {
                if (m.ct == kMove)
                    ++moves;
            });
        });
    }
    EXPECT_EQ(moves, 0u);
    EXPECT_NE(run({"GETSTATUS", "1"}).output.find("Reconfiguration"), std::string::npos);
}

// A logical drive CREATE made whose host disk was deleted (as a DELETE or a
// zeroing deletes it) is none the host lost: no adapter open asks the host
// to add it again, and it stays off the host until its owner gives it back.
TEST_F(ContainersLeftBehindEndToEndTest, ACreatedDriveWhoseDiskWasDeletedIsNotGivenBack)
{
    describe("deleted", "base = default\n");
    succeed({"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"});
    std::string state = stateFile();
    const size_t at = state.find("\nld1 = raid1 0:4,0:5");
    ASSERT_NE(at, std::string::npos) << state;
    state.insert(state.find('\n', at + 1), " host=deleted");
    vyntest::writeFile(statePath(), state);

    ::setenv("VYN_HOST_ROOT", where_.c_str(), 1);
    std::vector<std::string> asked;
    for (const Words& words : {Words{"GETCONFIG", "1", "LD"}, Words{"GETVERSION"}}) {
        runHere(words, [&](vyn::hostsim::SimHostIo& io) {
            io.setHostWriteHook([&](const std::string& text) {
                // Target 1 on channel 0, LUN 0, by the scan or as a single
                // device.
                const bool added = text.compare(0, 22, "scsi add-single-device") == 0 && endsWith(text, " 0 1 0\n");
                if (text == "0 1 0\n" || added)
                    asked.push_back(text);
            });
        });
    }
    EXPECT_TRUE(asked.empty()) << asked.front();
    const std::map<std::string, Place> now = places();
    EXPECT_EQ(now.at(idAt(now, "1")).second, "none");
    succeed({"DELETE", "1", "LOGICALDRIVE", "1", "noprompt"});
}

}  // namespace
