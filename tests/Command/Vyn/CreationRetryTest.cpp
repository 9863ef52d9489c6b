// A logical-drive creation that meets another process's creation between
// its read of the configuration and its request: another number, other
// blocks (asked again under the next free number), the same blocks (refused,
// nothing asked again), a refusal of its own (not asked again), and a number
// taken before every request (asked again eight times at most).
#include "Command/Vyn/common/fa_container.h"
#include "Command/Vyn/common/fa_readonly.h"
#include "ForwardingHostIo.h"
#include "OpenSessionTest.h"
#include "platform/hostsim/Bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vyn::hostsim::Fault;
using vyn::hostsim::getLe16;
using vyn::hostsim::getLe32;

constexpr unsigned long kSendFib = 0x42008;
constexpr unsigned long kSendLargeFib = 0x42168;
constexpr uint64_t kSliceStart = 128;
constexpr uint64_t kBlocks = 2048 * 100;

// The process's host I/O with a hand in it: every call goes on to the
// simulator, and a logical-drive request (CT 237) first lets `before` act on
// the controller with the container number the request carries, as another
// process that got there first would have.
class Interposed : public ForwardingHostIo {
public:
    Interposed(HostIo& below, std::function<void(uint32_t)> before)
        : ForwardingHostIo(below), before_(std::move(before))
    {
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        const auto* fib = static_cast<const uint8_t*>(arg);
        if ((request == kSendFib || request == kSendLargeFib) && fib != nullptr &&
            getLe16(fib + vyn::hostsim::kFibCommand) == 500 && getLe32(fib + 32) == 2 && getLe32(fib + 36) == 237)
            before_(getLe32(fib + 64 + 12));
        return below_.ioctl(fd, request, arg);
    }

private:
    std::function<void(uint32_t)> before_;
};

// Ten drives of 146G on bus 0, nothing configured; this process asks for a
// mirror of `kBlocks` blocks on 0:0 and 0:1 from the start of their space.
class CreationRetryTest : public vyntest::OpenSessionTest {
protected:
    void SetUp() override
    {
        OpenSessionTest::SetUp();
        fresh();
    }
    void fresh()
    {
        std::string drives;
        for (int i = 0; i < 10; ++i)
            drives += "adapter0.drive" + std::to_string(i) + " = 0:" + std::to_string(i) + " sas 146G\n";
        handle_ = start(drives);
        ASSERT_NE(handle_, nullptr);
        sim().setSleepScale(0);
        context(handle_)->minContainerBytes = 0;
    }
    // What another process's creation leaves: mirror `number` on drives 0:a
    // and 0:b from block `from`.
    void otherCreates(uint32_t number, int a, int b, uint64_t from)
    {
        vyn::hostsim::ControllerState& c = sim().controller(0);
        const std::string at = std::to_string(from);
        c.objects.set("ld" + std::to_string(number), "raid1 0:" + std::to_string(a) + ",0:" + std::to_string(b) +
                                                         " size=" + std::to_string(kBlocks) + "s starts=" + at +
                                                         "," + at);
        ++c.configAge;
    }
    // This process's creation, with `before` acting ahead of each of its
    // requests.
    FSA_STATUS create(tag_FSA_CONTAINER* out, const std::function<void(uint32_t)>& before)
    {
        std::vector<FSA_STORAGE_DEVICE_SPACE> spaces(2);
        for (uint8_t i = 0; i < 2; ++i) {
            spaces[i] = {};
            spaces[i].device.targetId = i;
            spaces[i].start = kSliceStart * 512;
            spaces[i].length = kBlocks * 512;
        }
        Interposed io(hostIo(), before);
        ScopedHostIo installed(io);
        return FsaCreateLogicalDrive(handle_, out, 3, "mine", 0, 2, spaces.data(), 0, nullptr, 0, 0, 0);
    }
    // The containers on the controller, by number: "0:0,0:1" for a mirror
    // on those drives.
    std::vector<std::string> membersByNumber()
    {
        std::vector<std::string> out;
        for (uint32_t n = 0; n < 12; ++n) {
            auto line = sim().controller(0).objects.find("ld" + std::to_string(n));
            if (line == sim().controller(0).objects.end()) {
                out.push_back("");
                continue;
            }
            const std::string& text = line->second;
            const size_t from = text.find(' ') + 1;
            out.push_back(text.substr(from, text.find(' ', from) - from));
        }
        while (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    }
    void* handle_ = nullptr;
};

// Another process's creation lands between this one's read and its request,
// once: under the number this process chose, on its own blocks or on some of
// this process's.
TEST_F(CreationRetryTest, AnotherProcessCreatingBeforeTheRequest)
{
    struct Row {
        const char* what;
        int a, b;       // the other's drives
        uint64_t from;  // and where its blocks start
        FSA_STATUS status;
        unsigned requests;
        std::vector<std::string> containers;
    };
    const Row rows[] = {
        {"on other drives", 8, 9, kSliceStart, FSA_STS_SUCCESS, 2, {"0:8,0:9", "0:0,0:1"}},
        {"on the same blocks", 0, 1, kSliceStart, 148, 1, {"0:0,0:1"}},
        {"over the last blocks of one member", 1, 2, kSliceStart + kBlocks - 128, 148, 1, {"0:1,0:2"}},
        {"right after them", 1, 2, kSliceStart + kBlocks, FSA_STS_SUCCESS, 2, {"0:1,0:2", "0:0,0:1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fresh();
        bool acted = false;
        tag_FSA_CONTAINER out = {};
        const FSA_STATUS status = create(&out, [&](uint32_t number) {
            if (!acted)
                otherCreates(number, row.a, row.b, row.from);
            acted = true;
        });
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(sent(500, 237), row.requests);
        EXPECT_EQ(membersByNumber(), row.containers);
        if (row.status == FSA_STS_SUCCESS) {
            // `out` names the container this process made.
            EXPECT_EQ(out.number, 1u);
            EXPECT_EQ(out.adapterWord, context(handle_)->adapterIdentityWord);
        }
    }
}

// A refusal whose number is still free had another cause: asked once.
TEST_F(CreationRetryTest, ARefusalUnderAFreeNumberIsNotAskedAgain)
{
    ASSERT_TRUE(sim().addFault(0, Fault{"ct 237", "status = 2"}));
    tag_FSA_CONTAINER out = {};
    EXPECT_EQ(create(&out, [](uint32_t) {}), 522u);
    EXPECT_EQ(sent(500, 237), 1u);
    EXPECT_TRUE(membersByNumber().empty());
}

// Other processes take every number this one asks for, each on blocks of its
// own: the request goes out once and again eight times, then the refusal
// stands.
TEST_F(CreationRetryTest, ANumberTakenBeforeEveryRequestEndsAfterEightMore)
{
    uint64_t from = kSliceStart;
    tag_FSA_CONTAINER out = {};
    EXPECT_EQ(create(&out,
                     [&](uint32_t number) {
                         otherCreates(number, 8, 9, from);
                         from += kBlocks;
                     }),
              522u);
    EXPECT_EQ(sent(500, 237), 9u);
    const std::vector<std::string> containers = membersByNumber();
    EXPECT_EQ(containers, std::vector<std::string>(9, "0:8,0:9"));
}

}  // namespace
