#ifndef VYN_TESTS_LISTENER_AENTESTSUPPORT_H
#define VYN_TESTS_LISTENER_AENTESTSUPPORT_H

#include "support/HostRootTest.h"
#include "support/TimeScale.h"

#include <chrono>
#include <string>
#include <vector>

namespace aentest {

// A private host root with an install directory "<root>/opt/vyn/" named by
// VYNCONF_PATH, the test plug-ins linked into it, and the daemon state reset
// before and after each test.
class AenDaemonTest : public vyntest::HostRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& installDir() const { return installDir_; }
    void writeInstallFile(const std::string& name, const std::string& content) const;
    // Lines of "/var/log/vynlistend.log" and of the plug-in output file.
    std::vector<std::string> daemonLog() const;
    std::vector<std::string> pluginLines() const;
    bool logHas(const std::string& text) const;
    // Waits until the plug-in file holds `count` lines.
    bool waitForPluginLines(std::size_t count, std::chrono::milliseconds timeout) const;

    // The credential file in its scrambled form.
    static std::string credentialFile(const std::string& host, const std::string& port, const std::string& user,
                                      const std::string& password);

private:
    std::string installDir_;
};

// The tests' allowances follow VYN_TEST_TIME_SCALE (see vyntest::timeScale);
// a bound of the daemon's own, and a lower bound, stay as they are.
using vyntest::scaled;
using vyntest::timeScale;

// Bounds a hang only: a passing run never waits this long, and a slow one
// (parallel sanitizer runs on a small, busy machine) must not fail for its
// pace.
inline const std::chrono::seconds kDeadline = scaled(std::chrono::seconds(30));

std::vector<std::string> splitLines(const std::string& text);
void resetDaemonState();

// The number the stop logged as left undelivered in `log`, or -1.
long undeliveredAtStop(const std::vector<std::string>& log);

// Holds the process thread after it took the record of description `desc`
// from the queue and before that record's hand-over begins, until
// releaseHandOver; the daemon state's reset releases it too.
void holdHandOverOf(const std::string& desc);
// Whether the thread is held there within `timeout`.
bool handOverHeld(std::chrono::milliseconds timeout);
void releaseHandOver();

}  // namespace aentest

#endif
