#ifndef VYN_TESTS_LISTENER_AENTESTSUPPORT_H
#define VYN_TESTS_LISTENER_AENTESTSUPPORT_H

#include "support/HostRootTest.h"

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

// How many times longer than on a machine of its own the daemon may take for
// what the tests time: VYN_TEST_TIME_SCALE, a whole number from 1 to 100
// (1 when unset or unreadable), set by a run under a tool that slows every
// step, as ThreadSanitizer does. Only the tests' allowances are scaled: a
// bound of the daemon's own, and a lower bound, stay as they are.
unsigned timeScale();
template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> allowance)
{
    return allowance * timeScale();
}

// Bounds a hang only: a passing run never waits this long, and a slow one
// (parallel sanitizer runs on a small, busy machine) must not fail for its
// pace.
inline const std::chrono::seconds kDeadline = scaled(std::chrono::seconds(30));

std::vector<std::string> splitLines(const std::string& text);
void resetDaemonState();

}  // namespace aentest

#endif
