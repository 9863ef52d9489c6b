/*
 * Helpers for the daemon tests: reading the daemon's and the plug-in's log files, building the
 * install directory, putting the daemon's global state back between tests, and a hook that parks
 * the process thread before one chosen record is handed over. The hold is used in order:
 * holdHandOverOf arms it and installs the hook, handOverHeld waits until the thread is parked, and
 * releaseHandOver (or resetDaemonState) lets it go. All hold state lives in one shared object
 * guarded by its mutex.
 */
#include "AenTestSupport.h"

#include "listener/AenConfig.h"
#include "listener/AenDaemon.h"
#include "listener/PlugInManager.h"

#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace aentest {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

namespace {

// released starts true, so the hook lets every record through until holdHandOverOf arms it;
// holding turns true once a thread is parked.
struct HandOverHold {
    std::mutex mutex;
    std::condition_variable changed;
    std::string desc;
    bool holding = false;
    bool released = true;
};

// Never destroyed: a thread the stop left behind may still wait on it as
// the program ends.
HandOverHold& handOverHold()
{
    static HandOverHold* const hold = new HandOverHold;
    return *hold;
}

// Parks only a record whose description equals desc while the hold is armed. The wait gives up the
// mutex until release. Released stays true afterwards, so a later record with the same description
// passes.
void holdTheHeldRecord(const _vynEvent& event)
{
    HandOverHold& hold = handOverHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    if (hold.released || event.eventDesc != hold.desc)
        return;
    hold.holding = true;
    hold.changed.notify_all();
    hold.changed.wait(lock, [&] { return hold.released; });
}

}  // namespace

// Reads the number after the first matching line's text, e.g. "Undelivered events at stop: 5"
// gives 5.
long undeliveredAtStop(const std::vector<std::string>& log)
{
    const std::string text = "Undelivered events at stop: ";
    for (const std::string& line : log) {
        const std::size_t at = line.find(text);
        if (at != std::string::npos)
            return std::stol(line.substr(at + text.size()));
    }
    return -1;
}

// Arms the state under the lock before installing the hook, so a thread reaching the hook sees the
// new description. Clearing holding stops a hold from an earlier test from counting as this one.
void holdHandOverOf(const std::string& desc)
{
    HandOverHold& hold = handOverHold();
    {
        const std::lock_guard<std::mutex> lock(hold.mutex);
        hold.desc = desc;
        hold.holding = false;
        hold.released = false;
    }
    gAenBeforeHandOver = holdTheHeldRecord;
}

// The predicate is checked first, so a thread parked before this call still counts; false only
// when the timeout passes with no thread held.
bool handOverHeld(std::chrono::milliseconds timeout)
{
    HandOverHold& hold = handOverHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    return hold.changed.wait_for(lock, timeout, [&] { return hold.holding; });
}

void releaseHandOver()
{
    HandOverHold& hold = handOverHold();
    const std::lock_guard<std::mutex> lock(hold.mutex);
    hold.released = true;
    hold.changed.notify_all();
}

void resetDaemonState()
{
    // A thread still held would wait for good.
    releaseHandOver();
    AenDaemonUnloadPlugIn();
    TovDestroyEvent(&gAenConfig.TerminateEvent);
    TovDestroyEvent(&gAenConfig.AenMonitorEvent);
    TovDestroyEvent(&gAenConfig.AenPushedToQEvent);
    TovMutexDelete(&gAenConfig.QueueMutex);
    std::free(gAenConfig.MonitorThread);
    std::free(gAenConfig.ProcessThread);
    gAenConfig.MonitorThread = nullptr;
    gAenConfig.ProcessThread = nullptr;
    AenClearQueue();
    // Marked -1 after closing, so a second reset does not close the descriptor again.
    if (gAenConfig.ConfigFileFd >= 0)
        ::close(gAenConfig.ConfigFileFd);
    gAenConfig.ConfigFileFd = -1;
    gAenConfig.StopRequested.store(false);
    gAenConfig.QueueClosed = false;
    gAenConfig.StopDeadline.store(0);
    gAenConfig.CurrentStatus.store(AEN_STATUS_STARTING);
    // Restores the library's trim and removes the hand-over hook, so the next test runs with
    // neither replaced.
    gAenMemoryTrim = ::malloc_trim;
    gAenBeforeHandOver = nullptr;
}

void AenDaemonTest::SetUp()
{
    HostRootTest::SetUp();
    resetDaemonState();
    // The trailing slash lets file names be appended directly, as in installDir_ + "aen.conf".
    installDir_ = root() + "/opt/vyn/";
    fs::create_directories(installDir_);
    for (const char* plugin : {"notifyfile", "slownotify", "noterminate", "digestnotify", "slowdigestnotify"}) {
        const std::string file = std::string(plugin) + ".so";
        fs::create_symlink(fs::path(AEN_PLUGIN_DIR) / file, installDir_ + file);
    }
    ::setenv("VYNCONF_PATH", installDir_.c_str(), 1);
    ::setenv("CONFIG_FILE_SMTP", "aen.conf", 1);
    ::setenv("VYN_PLUGIN_LOG", "/var/log/plugin.txt", 1);
    ::unsetenv("VYN_PLUGIN_INIT_RESULT");
    ::unsetenv("VYN_PLUGIN_RELEASE");
    // Present before any daemon thread runs, so the daemon's own setenv only
    // replaces a value and never regrows the environment under a reader.
    ::setenv("EVT_SOURCE_ESX", "", 1);
}

void AenDaemonTest::TearDown()
{
    resetDaemonState();
    for (const char* name : {"VYNCONF_PATH", "CONFIG_FILE_SMTP", "VYN_PLUGIN_LOG", "VYN_PLUGIN_INIT_RESULT",
                             "VYN_PLUGIN_RELEASE"})
        ::unsetenv(name);
    HostRootTest::TearDown();
}

void AenDaemonTest::writeInstallFile(const std::string& name, const std::string& content) const
{
    vyntest::writeFile(installDir_ + name, content);
}

std::vector<std::string> AenDaemonTest::daemonLog() const
{
    return splitLines(vyntest::readFile(hostFile("/var/log/vynlistend.log")));
}

std::vector<std::string> AenDaemonTest::pluginLines() const
{
    return splitLines(vyntest::readFile(hostFile("/var/log/plugin.txt")));
}

bool AenDaemonTest::logHas(const std::string& text) const
{
    return vyntest::readFile(hostFile("/var/log/vynlistend.log")).find(text) != std::string::npos;
}

// Rereads the whole file every 10 ms. The deadline is checked only while too few lines exist, so
// reaching the count at the deadline still succeeds.
bool AenDaemonTest::waitForPluginLines(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pluginLines().size() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Each field is written as a 4-byte little-endian length, e.g. "user" gives 04 00 00 00, followed
// by the field's bytes as decryption leaves them. The loop works on copies, so the arguments stay
// unchanged.
std::string AenDaemonTest::credentialFile(const std::string& host, const std::string& port, const std::string& user,
                                          const std::string& password)
{
    std::string out;
    for (std::string field : {host, port, user, password}) {
        const uint32_t n = static_cast<uint32_t>(field.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        char* scrambled = nullptr;
        decryption(&field[0], scrambled, static_cast<int>(n));
        out += field;
    }
    return out;
}

}  // namespace aentest
