// The name a new logical drive takes when its creator leaves it to the
// library: "LogicalDrv n", n the lowest number no container holds, raised
// past every name a container holds, read from the controller at the
// creation; each creation gives it to its drive under the steps lock, and a
// name the creator gives is left as it is.
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_intern_ctr.h"
#include "Command/Vyn/common/fa_wholerequest.h"
#include "OpenSessionTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kMB = 1024 * 1024;
constexpr uint64_t kStart = 65536;
// The option word 2 of the built-in controller without its container lists.
constexpr const char* kNoLists = "option_word2 = 0x0EB795DC\n";

// Eight free drives of one SAS bus.
const std::string kDrives =
    "[adapter0]\nbus0 = sas 16\n"
    "drive0 = 0:0 sas 146G\ndrive1 = 0:1 sas 146G\ndrive2 = 0:2 sas 146G\ndrive3 = 0:3 sas 146G\n"
    "drive4 = 0:4 sas 146G\ndrive5 = 0:5 sas 146G\ndrive6 = 0:6 sas 146G\ndrive7 = 0:7 sas 146G\n";

// Mirrors 0 and 2 on drives 0 to 3.
const std::string kMirrorsZeroAndTwo = "ld0 = raid1 0:0,0:1 size=1G\nld2 = raid1 0:2,0:3 size=1G\n";
const std::string kMirrorsZeroAndOne = "ld0 = raid1 0:0,0:1 size=1G\nld1 = raid1 0:2,0:3 size=1G\n";

// One extent of 64 MB at the start of the free space of drives first, first + 1, ...
std::vector<FSA_STORAGE_DEVICE_SPACE> extents(uint32_t n, uint8_t first)
{
    std::vector<FSA_STORAGE_DEVICE_SPACE> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = {};
        out[i].device.targetId = static_cast<uint8_t>(first + i);
        out[i].start = kStart;
        out[i].length = 64 * kMB;
    }
    return out;
}

class DefaultNameTest : public vyntest::OpenSessionTest {
protected:
    void* begin(const std::string& extra)
    {
        void* h = start(kDrives + extra);
        if (h != nullptr)
            sim().setSleepScale(0);
        return h;
    }
    static std::string nameOf(void* h, uint32_t number)
    {
        char name[17] = {};
        EXPECT_EQ(CT_GetName(context(h), number, name), FSA_STS_SUCCESS) << number;
        return name;
    }
};

TEST_F(DefaultNameTest, TheLowestFreeNumberRaisedPastEveryNameHeld)
{
    struct Row {
        const char* what;
        std::string extra;
        std::vector<std::pair<uint32_t, const char*>> names;  // set before the name is asked
        const char* expected;
    };
    const Row rows[] = {
        {"no container", "", {}, "LogicalDrv 0"},
        {"the lowest free number", kMirrorsZeroAndTwo, {}, "LogicalDrv 1"},
        {"raised past the names held", kMirrorsZeroAndOne, {{0, "LogicalDrv 3"}, {1, "LogicalDrv 2"}},
         "LogicalDrv 4"},
        {"letter case counts", kMirrorsZeroAndTwo, {{0, "logicaldrv 1"}}, "LogicalDrv 1"},
        {"without container lists", kNoLists + kMirrorsZeroAndTwo, {{2, "LogicalDrv 1"}}, "LogicalDrv 2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        void* h = begin(r.extra);
        ASSERT_NE(h, nullptr);
        for (const auto& [number, name] : r.names)
            ASSERT_EQ(CT_SetName(context(h), number, name), FSA_STS_SUCCESS);
        EXPECT_EQ(CT_DefaultLogicalDriveName(context(h)), r.expected);
        closeAdapters();
    }
}

// Each creation export, given the default name, names its drive by the
// controller's names as they stand, and holds the steps while it does; one
// given a name gives that one and holds nothing.
TEST_F(DefaultNameTest, EachCreationNamesItsDriveUnderTheSteps)
{
    struct Row {
        const char* what;
        std::function<FSA_STATUS(void*, const char*, tag_FSA_CONTAINER*)> create;
        const char* expected;  // with mirrors 0 and 1 named "Data" and "LogicalDrv 2"
    };
    const Row rows[] = {
        {"one request", [](void* h, const char* name, tag_FSA_CONTAINER* out) {
             const std::vector<FSA_STORAGE_DEVICE_SPACE> s = extents(2, 4);
             return FsaCreateLogicalDrive(h, out, 2, name, 0, 2, s.data(), 0, nullptr, 0, 0, 0);
         }, "LogicalDrv 3"},
        {"a request and its name", [](void* h, const char* name, tag_FSA_CONTAINER* out) {
             const std::vector<FSA_STORAGE_DEVICE_SPACE> s = extents(2, 4);
             return FsaCreatePrimaryContainer(h, out, 29, name, 2, s.data(), 0, nullptr, 0);
         }, "LogicalDrv 3"},
        {"a volume over containers", [](void* h, const char* name, tag_FSA_CONTAINER* out) {
             tag_FSA_CONTAINER sources[2] = {};
             sources[1].number = 1;
             return FsaCreateSecondaryContainer(h, out, 3, name, 2, sources, 0, 0);
         }, "LogicalDrv 3"},
    };
    for (const Row& r : rows) {
        for (const char* given : {FSA_DEFAULT_LOGICAL_DRIVE_NAME, "Given"}) {
            SCOPED_TRACE(std::string(r.what) + (given == FSA_DEFAULT_LOGICAL_DRIVE_NAME ? ", by default" : ", given"));
            void* h = begin(kMirrorsZeroAndOne);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(CT_SetName(context(h), 0, "Data"), FSA_STS_SUCCESS);
            ASSERT_EQ(CT_SetName(context(h), 1, "LogicalDrv 2"), FSA_STS_SUCCESS);
            const FsaStepsGeneration before = FsaStepsGenerationNow(context(h));
            tag_FSA_CONTAINER out{};
            ASSERT_EQ(r.create(h, given, &out), FSA_STS_SUCCESS);
            const bool byDefault = given == FSA_DEFAULT_LOGICAL_DRIVE_NAME;
            EXPECT_EQ(nameOf(h, out.number), byDefault ? r.expected : given);
            // The caller learns the name the library gave, and none it did
            // not choose.
            char handedBack[17] = "unset";
            ASSERT_EQ(FsaGetDefaultNameGiven(h, handedBack), FSA_STS_SUCCESS);
            EXPECT_STREQ(handedBack, byDefault ? r.expected : "");
            // A volume holds the steps in any case.
            if (std::string(r.what) != "a volume over containers") {
                EXPECT_EQ(FsaStepsRanBetween(before, FsaStepsGenerationNow(context(h))), byDefault);
            }
            closeAdapters();
        }
    }
}

// A creation that fails before it chooses a name hands back none, not the
// name an earlier creation on the handle gave.
TEST_F(DefaultNameTest, ACreationThatChoseNoNameHandsBackNone)
{
    const struct {
        const char* what;
        std::function<FSA_STATUS(void*)> fail;
    } rows[] = {
        {"a request and its name",
         [](void* h) {
             const std::vector<FSA_STORAGE_DEVICE_SPACE> s = extents(2, 6);
             return FsaCreatePrimaryContainer(h, nullptr, 29, FSA_DEFAULT_LOGICAL_DRIVE_NAME, 2, s.data(), 0,
                                              nullptr, 0);
         }},
        {"one request",
         [](void* h) {
             return FsaCreateLogicalDrive(h, nullptr, 2, FSA_DEFAULT_LOGICAL_DRIVE_NAME, 0, 2, nullptr, 0, nullptr, 0,
                                          0, 0);
         }},
        {"a volume over containers",
         [](void* h) { return FsaCreateSecondaryContainer(h, nullptr, 3, FSA_DEFAULT_LOGICAL_DRIVE_NAME, 2, nullptr, 0, 0); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        void* h = begin(kMirrorsZeroAndOne);
        ASSERT_NE(h, nullptr);
        const std::vector<FSA_STORAGE_DEVICE_SPACE> s = extents(2, 4);
        tag_FSA_CONTAINER out{};
        ASSERT_EQ(FsaCreateLogicalDrive(h, &out, 2, FSA_DEFAULT_LOGICAL_DRIVE_NAME, 0, 2, s.data(), 0, nullptr, 0, 0, 0),
                  FSA_STS_SUCCESS);
        char handedBack[17] = {};
        ASSERT_EQ(FsaGetDefaultNameGiven(h, handedBack), FSA_STS_SUCCESS);
        EXPECT_STREQ(handedBack, "LogicalDrv 2");
        EXPECT_NE(r.fail(h), FSA_STS_SUCCESS);
        ASSERT_EQ(FsaGetDefaultNameGiven(h, handedBack), FSA_STS_SUCCESS);
        EXPECT_STREQ(handedBack, "");
        closeAdapters();
    }
}

}  // namespace
