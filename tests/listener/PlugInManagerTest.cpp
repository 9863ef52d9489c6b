/*
 * Drives the listener's plug-in manager in-process: AenDaemonLoadPlugIn reading PlugInConfig.txt
 * from the install directory, AenLoadPlugIn loading one named shared object, then notification and
 * unloading. Each test writes its install files, calls the manager, and checks the return code (0
 * on success, 1 on failure), the nodes hanging on gAenConfig.PlugInList, the daemon log through
 * logHas and the lines the test plug-ins write through pluginLines. Cases run in a loop call
 * resetDaemonState first, so plug-ins from an earlier case do not add to the count.
 */
#include "AenTestSupport.h"

#include "listener/AenDaemon.h"
#include "listener/PlugInManager.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using aentest::AenDaemonTest;

class PlugInManagerTest : public AenDaemonTest {
protected:
    // Walks the Next links from gAenConfig.PlugInList; an empty list gives 0.
    std::size_t loadedCount() const
    {
        std::size_t n = 0;
        for (PlugInNode* node = gAenConfig.PlugInList; node != nullptr; node = node->Next)
            ++n;
        return n;
    }
};

TEST_F(PlugInManagerTest, ListFileGrammar)
{
    // Each case pairs a config file with the expected return, the plug-ins left loaded and a log
    // line to find, none when empty.
    struct Case {
        const char* what;
        std::string content;
        int result;
        std::size_t loaded;
        std::string logged;
    };
    const std::string listPath = installDir() + "PlugInConfig.txt";
    // Each STATE=ON after a PLUGIN line loads it once more, so "on twice" leaves two nodes. A
    // blank before = keeps the attribute from being PLUGIN. A lowercase value fails the whole file
    // despite a later STATE=ON. An unknown attribute or a line without = does not stop a later
    // PLUGIN from replacing the earlier one.
    const Case cases[] = {
        {"off", "PLUGIN=a\nSTATE=OFF\n", 1, 0, "a will not be loaded"},
        {"state before plugin", "STATE=ON\n", 1, 0, "No Plugin found, exiting the daemon.."},
        {"comments only", "# PLUGIN=notifyfile\n#STATE=ON\n", 1, 0, "No Plugin found, exiting the daemon.."},
        {"blank before =", "PLUGIN =notifyfile\nSTATE=ON\n", 1, 0, "Attribute=PLUGIN  Value=notifyfile"},
        {"wrong state", "PLUGIN=notifyfile\nSTATE=on\nSTATE=ON\n", 1, 0,
         "Wrong value for STATE attribute in file " + listPath},
        {"on", "PLUGIN=notifyfile\nSTATE=ON\n", 0, 1, "notifyfile Loading successful"},
        {"on twice", "PLUGIN=notifyfile\nSTATE=ON\nSTATE=ON\n", 0, 2, "Attribute=STATE Value=ON"},
        {"off after on", "PLUGIN=notifyfile\nSTATE=ON\nSTATE=OFF\nSTATE=ON\n", 0, 1, "notifyfile will not be loaded"},
        {"later plugin replaces", "PLUGIN=absent\nPLUGIN=notifyfile\nOTHER=1\nno equals\nSTATE=ON", 0, 1, ""},
        {"missing object", "PLUGIN=absent\nSTATE=ON\n", 1, 0, "ERROR : absent failed to initialize."},
    };
    for (const Case& c : cases) {
        // Without this reset, loadedCount would include the plug-ins of earlier cases.
        aentest::resetDaemonState();
        writeInstallFile("PlugInConfig.txt", c.content);
        EXPECT_EQ(AenDaemonLoadPlugIn(), c.result) << c.what;
        EXPECT_EQ(loadedCount(), c.loaded) << c.what;
        if (!c.logged.empty()) {
            EXPECT_TRUE(logHas(c.logged)) << c.what << ": " << c.logged;
        }
    }
    // Checked once after the loop: the "missing object" case loads "absent" and must log the
    // loader's failure with its errno.
    EXPECT_TRUE(logHas("Plugin absent Load Fails with errno="));
}

TEST_F(PlugInManagerTest, UnloadablePlugInLogsTheLoadersReason)
{
    struct Case {
        const char* name;
        const char* reason;  // from the loader's message
    };
    // Long enough that the loader reads a header and finds it wrong.
    writeInstallFile("garbage.so", std::string(256, 'x'));
    // The log is removed first, so the last "Load Fails" line found belongs to this case.
    for (const Case& c : {Case{"absent", "cannot open shared object file"}, Case{"garbage", "invalid ELF header"}}) {
        aentest::resetDaemonState();
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
        std::string name = c.name;
        // AenLoadPlugIn takes a mutable char*, hence a local copy passed as &name[0].
        EXPECT_EQ(AenLoadPlugIn(&name[0]), 1) << c.name;
        std::string line;
        for (const std::string& l : daemonLog()) {
            if (l.find("Load Fails with errno=") != std::string::npos)
                line = l;
        }
        EXPECT_NE(line.find("Plugin " + name + " Load Fails with errno="), std::string::npos) << line;
        // The line quotes the joined path (install directory, name, ".so") followed by the
        // loader's message.
        EXPECT_NE(line.find(installDir() + name + ".so: "), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
}

TEST_F(PlugInManagerTest, MissingListOrInstallDirectory)
{
    // No PlugInConfig.txt is written in this test, so the read fails and 1 is returned.
    EXPECT_EQ(AenDaemonLoadPlugIn(), 1);
    EXPECT_TRUE(logHas("Failed to read config file " + installDir() + "PlugInConfig.txt"));
    ::unsetenv("VYNCONF_PATH");
    // With VYNCONF_PATH unset, both AenDaemonLoadPlugIn and AenLoadPlugIn refuse with 1, each
    // logging its own path-size message.
    EXPECT_EQ(AenDaemonLoadPlugIn(), 1);
    EXPECT_TRUE(logHas("Logger Plugin Path Name string size exceeding"));
    char name[] = "notifyfile";
    EXPECT_EQ(AenLoadPlugIn(name), 1);
    EXPECT_TRUE(logHas("Plugin Path Name string size exceeded!"));
}

TEST_F(PlugInManagerTest, InitResultDecidesWhetherThePlugInStays)
{
    struct Case {
        const char* initResult;
        int result;
    };
    // Only an init result of 1 is a failure: 0, 2 and -1 keep the plug-in loaded and return 0.
    for (const Case& c : {Case{"0", 0}, Case{"2", 0}, Case{"-1", 0}, Case{"1", 1}}) {
        aentest::resetDaemonState();
        // Removed for each case, so pluginLines holds only this case's lines.
        std::remove(hostFile("/var/log/plugin.txt").c_str());
        ::setenv("VYN_PLUGIN_INIT_RESULT", c.initResult, 1);
        char name[] = "notifyfile";
        EXPECT_EQ(AenLoadPlugIn(name), c.result) << c.initResult;
        EXPECT_EQ(loadedCount(), c.result == 0 ? 1u : 0u) << c.initResult;
        // A plug-in whose init failed is unloaded without its terminate call.
        EXPECT_EQ(pluginLines(), std::vector<std::string>{"init"}) << c.initResult;
    }
    EXPECT_TRUE(logHas("PlugIn Inititialization Failed"));
}

TEST_F(PlugInManagerTest, PlugInWithoutTerminateIsLeftOut)
{
    // The manager refuses it because one of its functions fails to load; no "init" line shows that
    // init never ran.
    char name[] = "noterminate";
    EXPECT_EQ(AenLoadPlugIn(name), 1);
    EXPECT_EQ(loadedCount(), 0u);
    EXPECT_TRUE(logHas("Atleast one of the loadable function for plugin noterminate fails"));
    EXPECT_TRUE(pluginLines().empty());
}

TEST_F(PlugInManagerTest, JoinedPathMustLeaveRoomForTheSuffix)
{
    // Install directory + name + ".so" may have 511 characters at most.
    const std::size_t dir = installDir().size();
    struct Case {
        std::size_t joined;
        bool refused;
    };
    // With 511 allowed and ".so" adding 3, a joined length of 508 fits (511) and goes on to a load
    // that fails, while 509 makes 512 and is refused before loading.
    for (const Case& c : {Case{508, false}, Case{509, true}, Case{511, true}, Case{600, true}}) {
        std::string name(c.joined - dir, 'p');
        EXPECT_EQ(AenLoadPlugIn(&name[0]), 1) << c.joined;
        EXPECT_EQ(logHas("Plugin Path exceeds expected length"), c.refused) << c.joined;
        EXPECT_EQ(logHas("Plugin " + name + " Load Fails"), !c.refused) << c.joined;
        // Clearing the log keeps logHas from finding an earlier case's messages.
        std::remove(hostFile("/var/log/vynlistend.log").c_str());
    }
}

TEST_F(PlugInManagerTest, NotifyReachesEveryPlugInInOrderAndUnloadTerminatesThem)
{
    // The two plug-ins load in file order and share one plugin file, which records the order in
    // which notify and terminate reach them.
    writeInstallFile("PlugInConfig.txt", "PLUGIN=notifyfile\nSTATE=ON\nPLUGIN=slownotify\nSTATE=ON\n");
    ASSERT_EQ(AenDaemonLoadPlugIn(), 0);
    ASSERT_EQ(loadedCount(), 2u);
    _vynEvent event;
    event.eventTime = "12/09/2026 09:35:44";
    event.eventCode = 1025;
    event.eventType = 2;
    event.eventDesc = "disk 0,3 failed";
    event.identifier = "ctl0";
    AenDaemonNotifyPlugIn(event);
    AenDaemonUnloadPlugIn();
    // Unloading empties the list head as well as calling each plug-in's terminate.
    EXPECT_EQ(gAenConfig.PlugInList, nullptr);
    // The plug-in writes the event's time, code, type, description and identifier, separated by
    // '|'.
    const std::string line = "12/09/2026 09:35:44|1025|2|disk 0,3 failed|ctl0";
    EXPECT_EQ(pluginLines(), (std::vector<std::string>{"init", "init", line, line, "terminate", "terminate"}));
    EXPECT_TRUE(logHas("AenDaemonNotifyPlugIn Enter"));
    EXPECT_TRUE(logHas("Calling NotifyFunc"));
}

}  // namespace
