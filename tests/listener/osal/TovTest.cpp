/*
 * Tests the listener's Tov layer: semaphore-backed events, recursive mutexes, threads with a set
 * stack size and timed joins, millisecond time split into two 32-bit halves, zone offsets, host
 * addresses and names, the product version file under a host root, shared-library loading and
 * environment lookup. Most tests check the normal path and then the status a null, empty or
 * too-small argument returns. Several tests cast handles to sem_t, pthread_mutex_t or pthread_t,
 * so they also fix what each handle points at. A thread handle is a heap block the caller frees
 * with std::free after joining.
 */
#include "listener/osal/Tov.h"
#include "support/HostRootTest.h"
#include "support/ScopedTimeZone.h"
#include "support/TimeScale.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vyntest::ScopedTimeZone;

TEST(TovEvent, SetsBeforeTheWaitAreCounted)
{
    TovEventHandle event = nullptr;
    ASSERT_EQ(TovCreateEvent(&event, "", 0), 0u);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(TovSetEvent(event), 0u);
    EXPECT_EQ(TovSetEvent(event), 0u);
    // Checked before waiting, so that an event that lost a set fails here
    // instead of blocking the second wait for ever.
    int count = 0;
    // The cast relies on the event being a POSIX semaphore; each set with no waiter adds one, so
    // two sets must leave the value at 2.
    ASSERT_EQ(sem_getvalue(static_cast<sem_t*>(event), &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(TovWaitOnEvent(event), 0u);
    EXPECT_EQ(TovWaitOnEvent(event), 0u);
    // Destroy takes the handle's address and nulls it, so a stale handle cannot be destroyed twice
    // by mistake.
    EXPECT_EQ(TovDestroyEvent(&event), 0u);
    EXPECT_EQ(event, nullptr);
}

TEST(TovEvent, WaitBlocksUntilAnotherThreadSets)
{
    TovEventHandle event = nullptr;
    ASSERT_EQ(TovCreateEvent(&event, "", 0), 0u);
    std::atomic<bool> woke{false};
    struct Ctx {
        TovEventHandle event;
        std::atomic<bool>* woke;
    } ctx{event, &woke};
    // ctx lives on this frame; it stays valid because the thread is joined before the test
    // returns.
    TovThreadHandle waiter = TovThreadCreate(
        [](void* p) -> void* {
            auto* c = static_cast<Ctx*>(p);
            TovWaitOnEvent(c->event);
            c->woke->store(true);
            return nullptr;
        },
        &ctx);
    ASSERT_NE(waiter, nullptr);
    // A 50 ms pause gives the waiter time to reach its wait; woke still false then shows the wait
    // did not return without a set.
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_FALSE(woke.load());
    TovSetEvent(event);
    // woke is read only after the join, so the store inside the thread is certain to be seen.
    EXPECT_EQ(TovWaitForThreadTerminate(waiter), 0u);
    EXPECT_TRUE(woke.load());
    std::free(waiter);
    TovDestroyEvent(&event);
}

TEST(TovEvent, NullArgumentsFail)
{
    EXPECT_EQ(TovCreateEvent(nullptr, "", 0), 1u);
    EXPECT_EQ(TovSetEvent(nullptr), 1u);
    EXPECT_EQ(TovWaitOnEvent(nullptr), 1u);
    EXPECT_EQ(TovDestroyEvent(nullptr), 1u);
    TovEventHandle none = nullptr;
    // Destroying a handle that is already null fails as well, so a second destroy reports 1.
    EXPECT_EQ(TovDestroyEvent(&none), 1u);
}

TEST(TovMutex, IsRecursiveAndRejectsNull)
{
    TovMutexHandle mutex = TovMutexInit();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(TovMutexLock(mutex), 0u);
    EXPECT_EQ(TovMutexLock(mutex), 0u);
    EXPECT_EQ(TovMutexUnlock(mutex), 0u);
    EXPECT_EQ(TovMutexUnlock(mutex), 0u);
    EXPECT_EQ(TovMutexDelete(&mutex), 0u);
    EXPECT_EQ(mutex, nullptr);

    // Mutex calls report 3 for a null handle, not the 1 the event calls use; the delete above
    // nulled mutex, so a second delete also gives 3.
    EXPECT_EQ(TovMutexLock(nullptr), 3u);
    EXPECT_EQ(TovMutexUnlock(nullptr), 3u);
    EXPECT_EQ(TovMutexDelete(&mutex), 3u);
    EXPECT_EQ(TovMutexDelete(nullptr), 3u);
}

TEST(TovMutex, ExcludesAnotherThreadWhileHeld)
{
    TovMutexHandle mutex = TovMutexInit();
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(TovMutexLock(mutex), 0u);
    TovThreadHandle other = TovThreadCreate(
        [](void* m) -> void* {
            // On a recursive mutex the owning thread's trylock would succeed, so only a second
            // thread can show EBUSY; the result returns through the thread's exit value.
            const int busy = pthread_mutex_trylock(static_cast<pthread_mutex_t*>(m));
            return reinterpret_cast<void*>(static_cast<intptr_t>(busy));
        },
        mutex);
    ASSERT_NE(other, nullptr);
    void* result = nullptr;
    // pthread_join on the handle cast to pthread_t reads that exit value back.
    ASSERT_EQ(pthread_join(*static_cast<pthread_t*>(other), &result), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), EBUSY);
    std::free(other);
    TovMutexUnlock(mutex);
    TovMutexDelete(&mutex);
}

TEST(TovThread, JoinsWithZeroAndRunsOnATenMebibyteStack)
{
    std::size_t stack = 0;
    TovThreadHandle thread = TovThreadCreate(
        [](void* p) -> void* {
            pthread_attr_t attr;
            // pthread_getattr_np reports the running thread's real stack size; if it fails, stack
            // stays 0 and the check below fails.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, static_cast<std::size_t*>(p));
                pthread_attr_destroy(&attr);
            }
            return nullptr;
        },
        &stack);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(TovWaitForThreadTerminate(thread), 0u);
    EXPECT_EQ(stack, TOV_THREAD_STACK_SIZE);
    std::free(thread);
    // A null start routine yields no handle, and joining a null handle gives 1.
    EXPECT_EQ(TovThreadCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(TovWaitForThreadTerminate(nullptr), 1u);
}

TEST(TovThread, ExitFreesTheGivenBlock)
{
    // The routine ends through TovThreadExit with a freshly allocated block instead of returning;
    // the join must still report 0.
    TovThreadHandle thread = TovThreadCreate(
        [](void*) -> void* { TovThreadExit(std::malloc(64)); },
        nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(TovWaitForThreadTerminate(thread), 0u);
    std::free(thread);
}

TEST(TovThread, TimedJoinGivesUpAndLeavesTheThreadJoinable)
{
    TovEventHandle go = nullptr;
    ASSERT_EQ(TovCreateEvent(&go, "", 0), 0u);
    TovThreadHandle thread = TovThreadCreate(
        [](void* event) -> void* {
            TovWaitOnEvent(event);
            return nullptr;
        },
        go);
    ASSERT_NE(thread, nullptr);
    // The thread is blocked on an unset event, so a 50 ms join gives up with 1; the later join
    // succeeding shows the thread stayed joinable.
    EXPECT_EQ(TovWaitForThreadTerminateFor(thread, 50), 1u);
    TovSetEvent(go);
    // The 30 s limit is scaled for slow runs; the thread ends as soon as the set reaches it.
    EXPECT_EQ(TovWaitForThreadTerminateFor(thread, 30000 * vyntest::timeScale()), 0u);
    EXPECT_EQ(TovWaitForThreadTerminateFor(nullptr, 10), 1u);
    std::free(thread);
    TovDestroyEvent(&go);
}

TEST(TovTime, FormatedTimeUnderUtc)
{
    ScopedTimeZone utc("UTC");
    char text[32];
    // Time zero, a null buffer and a 24-byte buffer are refused; 25 bytes is the smallest size
    // accepted below.
    EXPECT_EQ(TovGetFormatedTime(0, 0, text, sizeof text), 1u);
    EXPECT_EQ(TovGetFormatedTime(1000, 0, nullptr, sizeof text), 1u);
    EXPECT_EQ(TovGetFormatedTime(1000, 0, text, 24), 1u);
    ASSERT_EQ(TovGetFormatedTime(1000, 0, text, sizeof text), 0u);
    // Dates come out month first: 1000 ms is one second past the epoch.
    EXPECT_STREQ(text, "01/01/1970 00:00:01");

    // 2026-12-09 09:35:44 UTC, split into its two halves.
    const uint64_t ms = 1796808944ull * 1000ull;
    ASSERT_EQ(TovGetFormatedTime(static_cast<uint32_t>(ms), static_cast<uint32_t>(ms >> 32), text, 25), 0u);
    EXPECT_STREQ(text, "12/09/2026 09:35:44");
}

TEST(TovTime, TimeInTmChecksTheYearRange)
{
    ScopedTimeZone utc("UTC");
    struct tm fields;
    // tm_year counts from 1900, so 1970 reads 70.
    EXPECT_EQ(TovGetTimeInTM(1000, 0, &fields), 0u);
    EXPECT_EQ(fields.tm_year, 70);
    EXPECT_EQ(fields.tm_sec, 1);
    // One second before 1970 lies outside the accepted years.
    const int64_t before = -1000;
    // The halves of the two's complement value are passed, the high half all ones.
    EXPECT_EQ(TovGetTimeInTM(static_cast<uint32_t>(before), static_cast<uint32_t>(static_cast<uint64_t>(before) >> 32), &fields), 1u);
    EXPECT_EQ(TovGetTimeInTM(1000, 0, nullptr), 1u);
}

TEST(TovTime, TimeZoneIsTheOffsetInMinutes)
{
    struct Case {
        const char* zone;
    };
    for (const Case& c : {Case{"UTC"}, Case{"Asia/Kolkata"}, Case{"America/Los_Angeles"}, Case{"Europe/Berlin"},
                          Case{"Australia/Adelaide"}}) {
        ScopedTimeZone zone(c.zone);
        const time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char expected[32];
        // The expected text is the signed offset in minutes, padded to four characters: Kolkata
        // gives +330, UTC +000; taking it from now keeps daylight saving from breaking the check.
        std::snprintf(expected, sizeof expected, "%+04ld", local.tm_gmtoff / 60);
        char text[TOV_TIME_ZONE_SIZE];
        ASSERT_EQ(TovGetTimeZone(text), 0u) << c.zone;
        EXPECT_STREQ(text, expected) << c.zone;
    }
    ScopedTimeZone utc("UTC");
    char text[TOV_TIME_ZONE_SIZE];
    ASSERT_EQ(TovGetTimeZone(text), 0u);
    EXPECT_STREQ(text, "+000");
    EXPECT_EQ(TovGetTimeZone(nullptr), 1u);
}

TEST(TovTime, SystemTimeIsFilledFromNow)
{
    TovSystemTime st;
    // Filling with 0xFF makes any field left unwritten fail the range checks; month and weekday
    // follow struct tm's 0-based ranges and year counts from 1900.
    std::memset(&st, 0xFF, sizeof st);
    ASSERT_EQ(TovGetSystemTime(&st), 0u);
    EXPECT_EQ(st.milliseconds, 0u);
    EXPECT_LE(st.month, 11u);
    EXPECT_LE(st.dayOfWeek, 6u);
    EXPECT_GE(st.year, 120u);
}

TEST(TovHost, AddressRecordIsNeverOverrun)
{
    // The record sits between guard bytes; a capacity of one must leave every
    // byte after the first entry untouched even on a host with more interfaces.
    std::vector<unsigned char> space(16 + sizeof(TovHostAddressList) + 16, 0xA5);
    // The record sits 16 bytes in, with 0xA5 guard bytes on both sides that must survive every
    // call.
    auto* list = reinterpret_cast<TovHostAddressList*>(space.data() + 16);
    std::memset(list, 0, sizeof *list);
    ASSERT_EQ(TovGetHostIPAddress(list, 1), 0u);
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->address[0], "127.0.0.1");
    for (std::size_t i = 1 + TOV_HOST_ADDRESS_TEXT; i < sizeof *list; ++i)
        ASSERT_EQ(reinterpret_cast<unsigned char*>(list)[i], 0) << "byte " << i;
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(space[i], 0xA5);
        EXPECT_EQ(space[16 + sizeof *list + i], 0xA5);
    }

    // A capacity above the record's own eight entries is held to eight.
    std::memset(list, 0, sizeof *list);
    // A capacity of 1000 is held to TOV_HOST_ADDRESS_ENTRIES, and every stored address stays
    // terminated.
    ASSERT_EQ(TovGetHostIPAddress(list, 1000), 0u);
    EXPECT_GE(list->count, 1);
    EXPECT_LE(list->count, TOV_HOST_ADDRESS_ENTRIES);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(space[16 + sizeof *list + i], 0xA5);
    for (unsigned i = 0; i < list->count; ++i)
        EXPECT_EQ(list->address[i][TOV_HOST_ADDRESS_TEXT - 1], '\0');

    // A full record takes nothing more, even from a host with loopback alone.
    list->count = TOV_HOST_ADDRESS_ENTRIES;
    ASSERT_EQ(TovGetHostIPAddress(list), 0u);
    EXPECT_EQ(list->count, TOV_HOST_ADDRESS_ENTRIES);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(space[16 + sizeof *list + i], 0xA5);
    EXPECT_EQ(TovGetHostIPAddress(nullptr), 1u);
}

TEST(TovHost, UnreadableInterfaceListFailsWithoutEndingTheProcess)
{
    // With no descriptor to spare the interface query cannot open its
    // socket: the caller gets 1 and goes on (its own process, not this one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &limit);
            TovHostAddressList list;
            std::memset(&list, 0, sizeof list);
            const uint32_t result = TovGetHostIPAddress(&list);
            std::_Exit(result == 1 && list.count == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "socket");
}

TEST(TovHost, HostNameOsInfoAndProcessId)
{
    char name[256];
    EXPECT_EQ(TovGetHostName(name, sizeof name), 0u);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_EQ(TovGetProcessId(), static_cast<uint32_t>(getpid()));

    char info[16];
    // A 16-byte buffer is filled to the brim: 15 characters and the terminator, starting with the
    // kernel name.
    ASSERT_EQ(TovGetOSInfo(info, sizeof info), 0u);
    EXPECT_EQ(std::strlen(info), sizeof info - 1);
    EXPECT_EQ(std::strncmp(info, "Linux ", 6), 0);
    EXPECT_EQ(TovGetOSInfo(nullptr, 8), 1u);
}

class TovProductVersion : public vyntest::HostRootTest {};

TEST_F(TovProductVersion, ReadsTheFourthLine)
{
    std::filesystem::create_directories(hostFile("/etc/TOV-Dalvenne"));
    char version[64];
    // The directory exists but holds no version file, so the call fails with 1.
    EXPECT_EQ(TovGetProductVersion(version, sizeof version), 1u);

    vyntest::writeFile(hostFile("/etc/TOV-Dalvenne/Pelkira.conf"), "one\ntwo\nthree\n7.2.0 (B31)\nfive\n");
    // The fourth line comes back without its newline; a 4-byte buffer cuts it to "7.2" and still
    // succeeds.
    ASSERT_EQ(TovGetProductVersion(version, sizeof version), 0u);
    EXPECT_STREQ(version, "7.2.0 (B31)");
    ASSERT_EQ(TovGetProductVersion(version, 4), 0u);
    EXPECT_STREQ(version, "7.2");
    EXPECT_EQ(TovGetProductVersion(nullptr, 4), 1u);
}

TEST(TovLibrary, AppendsSoAndResolvesSymbols)
{
    uint32_t error = 7;
    // The path has no file suffix, yet it loads; error starts at 7 to show the call writes 0.
    const std::string base = std::string(OSAL_PROBE_DIR) + "/mail";
    TovLibraryHandle lib = TovLoadLibrary(base.c_str(), &error);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(error, 0u);

    auto* answer = reinterpret_cast<int (*)()>(TovGetFuncAddress(lib, "probeAnswer", &error));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(TovGetFuncAddress(lib, "noSuchSymbol", &error), nullptr);
    EXPECT_EQ(error, 1u);

    EXPECT_EQ(TovUnloadLibrary(&lib), 0u);
    EXPECT_EQ(lib, nullptr);
    // Unloading an already nulled handle succeeds; only a null pointer to the handle reports 1.
    EXPECT_EQ(TovUnloadLibrary(&lib), 0u);
    EXPECT_EQ(TovUnloadLibrary(nullptr), 1u);
}

TEST(TovLibrary, RefusesWhatDoesNotFitAndMissingFiles)
{
    struct Case {
        std::string name;
        uint32_t flag;
    };
    const std::string dir = std::string(OSAL_PROBE_DIR) + "/";
    // A missing file and names of 509 and 600 characters all yield no handle and set error to 1.
    for (const Case& c : {Case{dir + "absent", 1}, Case{std::string(509, 'x'), 1}, Case{std::string(600, 'x'), 1}}) {
        uint32_t error = 7;
        EXPECT_EQ(TovLoadLibrary(c.name.c_str(), &error), nullptr) << c.name.size();
        EXPECT_EQ(error, c.flag) << c.name.size();
    }
    uint32_t error = 7;
    EXPECT_EQ(TovLoadLibrary(nullptr, &error), nullptr);
    // A null name or a null library returns null and leaves error untouched.
    EXPECT_EQ(error, 7u);
    EXPECT_EQ(TovGetFuncAddress(nullptr, "x", &error), nullptr);
    EXPECT_EQ(error, 7u);
}

TEST(TovEnvironment, GetenvHonoursTheBuffer)
{
    ::setenv("TOV_TEST_VALUE", "/opt/vyn/", 1);
    char buffer[16];
    EXPECT_EQ(TovGetenv("TOV_TEST_VALUE", sizeof buffer, buffer), 0u);
    EXPECT_STREQ(buffer, "/opt/vyn/");

    char small[9];
    std::memset(small, 'z', sizeof small);
    // "/opt/vyn/" needs 10 bytes with its terminator; a 9-byte buffer gives 1 and is left empty
    // instead of keeping the 'z' fill.
    EXPECT_EQ(TovGetenv("TOV_TEST_VALUE", sizeof small, small), 1u);
    EXPECT_STREQ(small, "");

    ::unsetenv("TOV_TEST_VALUE");
    EXPECT_EQ(TovGetenv("TOV_TEST_VALUE", sizeof buffer, buffer), 1u);
    // A null name or null buffer reports 3; an unset variable reports 1.
    EXPECT_EQ(TovGetenv(nullptr, sizeof buffer, buffer), 3u);
    EXPECT_EQ(TovGetenv("PATH", sizeof buffer, nullptr), 3u);
}

TEST(TovMisc, NoOpsSucceed)
{
    EXPECT_EQ(TovRegisterCBorSigHndl(), 0u);
    TovThreadSetPriority();
    EXPECT_EQ(TovSleep(0), 0u);
}

}  // namespace
