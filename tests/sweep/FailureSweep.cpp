// The failure sweep: every command line of a table, on a root with a
// mirror, a RAID volume over two mirrors, a hot spare, a running verify and
// a second controller, run first free (the reference: what it printed, its
// exit code, the state it left), then once for each K from 1 to the number
// of calls of a kind the free run made, with the K-th call failing: a
// driver request, a step of a state write (no space), or a hold of the
// simulator's lock (held past its bound). Each answer is judged by one
// oracle and put in a class; the table of classes is printed, and the run
// fails on each answer that breaks the oracle and is not in the list of
// known ones.
//
//   failure_sweep [--via vynconf|provider] [--cause request|step|lock]...
//                 [--group NAME]... [--command TEXT]... [--jobs N]
//                 [--known FILE] [--record FILE] [--strict] [--table] [--list]
//                 [--references] [--verbose] [--k K]... [--part I/N] [--work DIR]
//
// Every run is a child of its own, forked from this process, on a copy of
// a root seeded once: the command runs in that child as vynconf runs it
// (or through the provider library loaded there, as a broker loads it), so
// that a crash is an answer of its own and no run leaves anything to the
// next.
#include "MiniBroker.h"
#include "cli/LibraryFactory.h"
#include "cli/Vynconf.h"
#include "platform/hostsim/Simulator.h"
#include "support/BusyRoot.h"
#include "support/ImageSetWriter.h"
#include "support/VynconfRunner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The busy root and a second controller with a drive of its own.
const std::string kRoot = std::string(vyntest::kBusyRoot) + vyntest::kSecondController;

struct CommandLine {
    const char* group;
    Words words;
};

// The whole command list, each command with the smallest arguments it
// takes and, where it has several forms, each form that reaches another
// part of the controller.
const std::vector<CommandLine>& commandTable()
{
    static const std::vector<CommandLine> table = {
        {"query", {"GETCONFIG", "1", "AL"}},
        {"query", {"GETCONFIG", "1", "AD"}},
        {"query", {"GETCONFIG", "1", "LD"}},
        {"query", {"GETCONFIG", "1", "LD", "1"}},
        {"query", {"GETCONFIG", "1", "PD"}},
        {"query", {"GETCONFIG", "2", "AL"}},
        {"query", {"GETSTATUS", "1"}},
        {"query", {"GETVERSION"}},
        {"query", {"GETVERSION", "1"}},
        {"query", {"GETXML"}},
        {"query", {"GETSMARTSTATS", "1"}},
        {"logs", {"GETLOGS", "1", "DEVICE"}},
        {"logs", {"GETLOGS", "1", "DEAD"}},
        {"logs", {"GETLOGS", "1", "EVENT"}},
        {"logs", {"GETLOGS", "1", "MONITOR"}},
        {"logs", {"SAVESUPPORTARCHIVE"}},
        {"logs", {"BACKUP", "1", "saved"}},
        {"drive", {"SETNAME", "1", "LOGICALDRIVE", "0", "Renamed"}},
        {"drive", {"SETCACHE", "1", "LOGICALDRIVE", "0", "WB"}},
        {"drive", {"SETCACHE", "1", "DEVICE", "0", "6", "WT"}},
        {"drive", {"SETSTATE", "1", "DEVICE", "0", "4", "HSP", "noprompt"}},
        {"drive", {"SETSTATE", "1", "DEVICE", "0", "3", "RDY", "noprompt"}},
        {"drive", {"IDENTIFY", "1", "DEVICE", "0", "4"}},
        {"drive", {"PASSTHROUGH", "1", "0", "4", "read", "36", "[", "12", "0", "0", "0", "36", "0", "]"}},
        {"drive", {"ATAPASSWORD", "1", "SET", "secret", "0", "6"}},
        {"task", {"SETPRIORITY", "1", "4", "LOW"}},
        {"task", {"TASK", "STOP", "1", "LOGICALDRIVE", "1"}},
        {"task", {"TASK", "START", "1", "LOGICALDRIVE", "0", "VERIFY", "noprompt"}},
        {"task", {"TASK", "START", "1", "DEVICE", "0", "4", "VERIFY", "noprompt"}},
        {"create", {"CREATE", "1", "LOGICALDRIVE", "1024", "1", "0", "4", "0", "5", "noprompt"}},
        {"create", {"CREATE", "1", "JBOD", "0", "6", "noprompt"}},
        {"create", {"DELETE", "1", "LOGICALDRIVE", "0", "noprompt"}},
        {"create", {"DELETE", "1", "LOGICALDRIVE", "ALL", "noprompt"}},
        {"create", {"SETCONFIG", "1", "DEFAULT", "noprompt"}},
        {"create", {"MODIFY", "1", "FROM", "0", "TO", "MAX", "5", "0", "0", "0", "1", "0", "2", "0", "4", "noprompt"}},
        {"setting", {"DATASCRUB", "1", "on", "noprompt"}},
        {"setting", {"COPYBACK", "1", "on"}},
        {"setting", {"FAILOVER", "1", "off"}},
        {"setting", {"SETNCQ", "1", "enable"}},
        {"setting", {"SETSTATSDATACOLLECTION", "1", "enable"}},
        {"setting", {"SETPERFORM", "1", "2"}},
        {"setting", {"SETALARM", "1", "off"}},
        {"setting", {"SETPOWER", "1", "stayawake", "disable"}},
        {"setting", {"ORVEXAWRITECACHE", "1", "on"}},
        {"setting", {"SETORVEXA", "1", "CLEAR"}},
        {"setting", {"RESETSTATISTICSCOUNTERS", "1"}},
        {"controller", {"RESCAN", "1"}},
        {"controller", {"RESET", "1"}},
        {"controller", {"CLEARNVSRAM", "1"}},
        {"controller", {"ROMUPDATE", "1", "image", "noprompt"}},
        {"controller", {"ROMUPDATE", "all", "image", "noprompt"}},
        {"controller", {"RESTORE", "1", "saved", "noprompt"}},
    };
    return table;
}

std::string spoken(const Words& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

enum class Cause { Request, Step, Lock };
const char* causeName(Cause c)
{
    return c == Cause::Request ? "request" : c == Cause::Step ? "step" : "lock";
}

struct Options {
    std::string via = "vynconf";
    std::vector<Cause> causes;
    std::set<std::string> groups;
    std::set<std::string> commands;
    unsigned jobs = 4;
    std::string known;
    bool strict = false;
    bool table = false;
    bool list = false;
    bool verbose = false;
    bool referencesOnly = false;
    std::string record;
    std::set<uint64_t> onlyK;  // empty: every K
    // Of every command's calls, those whose K leaves `part` over `parts`:
    // the parts of a sweep split across processors are each as long as the
    // others, whatever the commands cost.
    uint64_t part = 0;
    uint64_t parts = 1;
    bool wanted(uint64_t k) const
    {
        return k % parts == part && (onlyK.empty() || onlyK.count(k) != 0);
    }
    std::string work;
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// What one run gave.
struct Answer {
    std::string output;
    int exitCode = -1;  // -2: ended by a signal
    int signal = 0;
    uint64_t requests = 0;
    uint64_t steps = 0;
    uint64_t holds = 0;
    std::string state;           // the controllers as the run left them
    std::vector<std::string> temporaries;  // files a writer left
};

// Files of the simulator's state, as a later command reads them: what
// changes with every request alone (the generation, the clock, the work a
// running task did meanwhile, the events queued for channels no one holds)
// left out.
std::string stateOf(const std::string& root)
{
    std::string text;
    const std::string dir = root + "/var/lib/hostsim";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const auto startsWith = [](const std::string& line, const char* head) {
        return line.compare(0, std::strlen(head), head) == 0;
    };
    // The firmware ends a pause whose process is gone at the next look: a
    // command that ended with its controller paused left it as no pause to
    // the next command.
    std::set<std::string> pauseEnded;
    for (const std::string& name : names) {
        static const char kPause[] = ".pause";
        if (name.size() <= sizeof kPause - 1 || name.compare(name.size() - (sizeof kPause - 1), std::string::npos, kPause) != 0)
            continue;
        const std::string said = readText(dir + "/" + name);
        long pid = 0;
        if (std::sscanf(said.c_str(), "paused by %ld", &pid) == 1 && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH)
            pauseEnded.insert(name.substr(0, name.size() - (sizeof kPause - 1)));
    }
    for (const std::string& name : names) {
        if (name == "lock" || name.find(".tmp") != std::string::npos)
            continue;
        const size_t dot = name.find('.');
        const bool ended = dot != std::string::npos && pauseEnded.count(name.substr(0, dot)) != 0;
        if (ended && name.compare(dot, std::string::npos, ".pause") == 0)
            continue;
        text += "== " + name + "\n";
        std::istringstream lines(readText(dir + "/" + name));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t equals = line.find(" = ");
            const std::string key = equals == std::string::npos ? std::string() : line.substr(0, equals);
            if (key == "generation" || key == "clock_ms" || key == "wall_ms" || startsWith(key, "pending"))
                continue;
            if (ended && key == "paused")
                line = "paused = 0";
            if (ended && key == "pause_release_at_ms")
                line = "pause_release_at_ms = 0";
            // A running task's status, object and total stand; how far it
            // got moves with the clock.
            if (startsWith(key, "task") && key.size() > 5 && key.compare(key.size() - 5, 5, ".live") == 0) {
                std::istringstream words(line.substr(equals + 3));
                std::string status, object, total;
                words >> status >> object >> total;
                line = key + " = " + status + " " + object + " " + total;
            }
            text += line + "\n";
        }
    }
    return text;
}

// Files a writer leaves only when it stopped halfway: temporary files of
// the simulator's and of the program's own patterns.
std::vector<std::string> temporariesUnder(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(it->path().string().substr(root.size()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

void copyTree(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::fprintf(stderr, "failure_sweep: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                     ec.message().c_str());
        ::_exit(127);
    }
}

// The child's own part: the command on `root`, the K-th call of `kind`
// failing (kind None: counting only); what it printed goes to `printed`,
// the counts to `counts`.
[[noreturn]] void runInChild(const Options& options, const std::string& description, const std::string& root,
                             const Words& words, vyn::hostsim::SimHostIo::SweepKind kind, uint64_t k,
                             const std::string& printed, const std::string& counts)
{
    ::setenv("VYN_HOST_ROOT", root.c_str(), 1);
    ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
    ::setenv("TZ", "UTC", 1);
    if (::chdir(root.c_str()) != 0)
        ::_exit(120);
    // Whatever the program says on its standard error stays out of the
    // table; the output and the exit code are the answer.
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        ::dup2(devnull, 2);
        ::close(devnull);
    }
    if (options.via == "provider") {
        const char* kinds[] = {"count", "request", "step", "lock"};
        ::setenv("VYN_SIMULATOR", description.c_str(), 1);
        ::setenv("VYN_SIMULATOR_SWEEP",
                 (std::string(kinds[static_cast<int>(kind)]) + ":" + std::to_string(k)).c_str(), 1);
        // Counted to a file only in the free run: a file written at each
        // call costs every run that needs no count.
        if (kind == vyn::hostsim::SimHostIo::SweepKind::None)
            ::setenv("VYN_SIMULATOR_SWEEP_COUNTS", counts.c_str(), 1);
        minibroker::MiniBroker broker{minibroker::Flavour::Sfcb};
        std::string error;
        if (!broker.load(VYNPROV_LIBRARY, &error))
            ::_exit(121);
        CMPIStatus rc;
        if (broker.createMethodMI("vynCLIProvider", &rc) == nullptr)
            ::_exit(122);
        minibroker::Path path{"root/tov/vyn/cli", "VYN_CLIExecutor", "", {}};
        minibroker::setEntry(path.keys, "InstanceID", minibroker::Value::string("VYN_CLI_Engine"));
        const minibroker::Outcome o = broker.invoke(
            path, "executeCommand",
            {{"commands", minibroker::Value::stringArray(words)}, {"warningFlag", minibroker::Value::boolean(false)}});
        const minibroker::Value* result = o.outArg("result");
        const minibroker::Value* returned = o.returned();
        writeText(printed, result != nullptr ? result->text : std::string());
        // The provider's own answer: the value the method returned.
        if (o.rc != CMPI_RC_OK)
            ::_exit(123);
        if (returned != nullptr && returned->type == CMPI_sint32)
            ::_exit(returned->scalar.sint32 & 0x7F);
        if (returned != nullptr && returned->type == CMPI_uint32)
            ::_exit(static_cast<int>(returned->scalar.uint32 & 0x7F));
        ::_exit(124);
    }
    std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(description);
    if (!sim->ok())
        ::_exit(125);
    sim->install();
    sim->io().armSweep(kind, k);
    std::vector<std::string> argv = {"vynconf"};
    argv.insert(argv.end(), words.begin(), words.end());
    FILE* out = std::fopen(printed.c_str(), "w");
    if (out == nullptr)
        ::_exit(126);
    const int code = runVynconf(argv, createStorageLibrary, out);
    std::fclose(out);
    const vyn::hostsim::SimHostIo::SweepCounts c = sim->io().sweepCounts();
    writeText(counts, std::to_string(c.requests) + " " + std::to_string(c.steps) + " " + std::to_string(c.holds) +
                          "\n");
    ::_exit(code);
}

struct Job {
    pid_t pid = 0;
    std::string root;
    std::string printed;
    std::string counts;
    size_t index = 0;  // of the run among those asked
};

Job startRun(const Options& options, const std::string& description, const std::string& templateRoot,
             const std::string& root, const Words& words, vyn::hostsim::SimHostIo::SweepKind kind, uint64_t k)
{
    Job job;
    job.root = root;
    job.printed = root + ".out";
    job.counts = root + ".counts";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("failure_sweep: fork");
        std::exit(2);
    }
    // The child copies its root itself, so that the runs at once copy at
    // once.
    if (pid == 0) {
        copyTree(templateRoot, root);
        runInChild(options, description, root, words, kind, k, job.printed, job.counts);
    }
    job.pid = pid;
    return job;
}

// `text` with each path under the run's own root written from "<root>":
// every run has a root of its own, and a command names the files it wrote.
std::string withRootNamed(const std::string& text, const std::string& root)
{
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
        const size_t end = at + root.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            at = end;
            continue;
        }
        out.append(text, from, at - from);
        out += "<root>";
        from = at = end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

Answer finishRun(const Job& job)
{
    int status = 0;
    while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    Answer a;
    if (WIFSIGNALED(status)) {
        a.exitCode = -2;
        a.signal = WTERMSIG(status);
    } else {
        a.exitCode = WEXITSTATUS(status);
    }
    a.output = withRootNamed(readText(job.printed), job.root);
    std::istringstream counts(readText(job.counts));
    counts >> a.requests >> a.steps >> a.holds;
    a.state = stateOf(job.root);
    a.temporaries = temporariesUnder(job.root);
    std::error_code ec;
    fs::remove_all(job.root, ec);
    fs::remove(job.printed, ec);
    fs::remove(job.counts, ec);
    return a;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The first line where `text` differs from `expected`, with the line it
// should be.
std::string firstDifference(const std::string& text, const std::string& expected)
{
    const std::vector<std::string> got = linesOf(text);
    const std::vector<std::string> want = linesOf(expected);
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string a = i < got.size() ? got[i] : "<end>";
        const std::string b = i < want.size() ? want[i] : "<end>";
        if (a != b)
            return "line " + std::to_string(i + 1) + ": \"" + a + "\" where \"" + b + "\"";
    }
    return "";
}

// The lines of a state that one side has and the other has not, `most` of
// them at the most: "-" the expected one's, "+" the other's.
std::string stateDifference(const std::string& state, const std::string& expected, size_t most = 6)
{
    const std::vector<std::string> got = linesOf(state);
    const std::vector<std::string> want = linesOf(expected);
    const std::multiset<std::string> gotSet(got.begin(), got.end());
    const std::multiset<std::string> wantSet(want.begin(), want.end());
    std::string text;
    size_t shown = 0;
    for (const std::string& line : want)
        if (gotSet.count(line) == 0 && shown++ < most)
            text += " -\"" + line + "\"";
    for (const std::string& line : got)
        if (wantSet.count(line) == 0 && shown++ < most)
            text += " +\"" + line + "\"";
    return text;
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// `text` with every date and time of day replaced by "#", as
// vyntest::maskDates replaces them (2026-12-11, 12/11/2026, 01:02:03),
// and the seconds of an XML report's time="..." too, without a regular
// expression: the outputs of thousands of runs are masked.
std::string maskedDates(const std::string& text)
{
    const auto digits = [&text](size_t at, size_t n) {
        if (at + n > text.size())
            return false;
        for (size_t i = at; i < at + n; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    // The length of one or two digits at `at` followed by `sep` (two tried
    // first), 0 when none.
    const auto oneOrTwo = [&](size_t at, char sep, size_t& next) {
        for (size_t n = 2; n >= 1; --n)
            if (digits(at, n) && at + n < text.size() && text[at + n] == sep) {
                next = at + n + 1;
                return true;
            }
        return false;
    };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t end = 0;
        size_t next = 0;
        size_t after = 0;
        if (digits(i, 4) && i + 4 < text.size() && text[i + 4] == '-' && digits(i + 5, 2) && i + 7 < text.size() &&
            text[i + 7] == '-' && digits(i + 8, 2))
            end = i + 10;
        else if (oneOrTwo(i, '/', next) && oneOrTwo(next, '/', after) && digits(after, 4))
            end = after + 4;
        else if (oneOrTwo(i, ':', next) && digits(next, 2) && next + 2 < text.size() && text[next + 2] == ':' &&
                 digits(next + 3, 2))
            end = next + 5;
        // The seconds since 1970 the XML reports carry.
        static const char kTime[] = "time=\"";
        if (end == 0 && text.compare(i, sizeof kTime - 1, kTime) == 0) {
            size_t to = i + sizeof kTime - 1;
            while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to])))
                ++to;
            if (to > i + sizeof kTime - 1 && to < text.size() && text[to] == '"') {
                out += "time=\"#";
                i = to;
                continue;
            }
        }
        if (end != 0) {
            out += '#';
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A line "   Label   : value": its label and value, trimmed.
bool fieldOf(const std::string& line, std::string& label, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    const size_t first = line.find_first_not_of(" \t");
    if (first == colon)
        return false;
    size_t last = colon;
    while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t'))
        --last;
    label = line.substr(first, last - first);
    const size_t from = line.find_first_not_of(" \t", colon + 1);
    if (from == std::string::npos) {
        value.clear();
    } else {
        const size_t to = line.find_last_not_of(" \t\r");
        value = line.substr(from, to + 1 - from);
    }
    return true;
}

// The free run of a command, as every other run of it is judged by.
struct Reference {
    Answer answer;
    std::string masked;
    std::set<std::string> lines;
    // Labels the reference gives a value.
    std::set<std::string> valued;
    explicit Reference(Answer a) : answer(std::move(a)), masked(maskedDates(answer.output))
    {
        for (const std::string& line : linesOf(masked)) {
            lines.insert(line);
            std::string label;
            std::string value;
            if (fieldOf(line, label, value) && !value.empty())
                valued.insert(label);
        }
    }
};

// The state as "file key" -> value.
std::map<std::string, std::string> valuesOf(const std::string& state)
{
    std::map<std::string, std::string> values;
    std::string file;
    for (const std::string& line : linesOf(state)) {
        if (line.compare(0, 3, "== ") == 0) {
            file = line.substr(3);
            continue;
        }
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            values[file + " " + line] = "";
        else
            values[file + " " + line.substr(0, equals)] = line.substr(equals + 3);
    }
    return values;
}

bool isNumber(const std::string& text, long double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtold(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

// Whether `after` lies on the way from `before` to `done`: each value that
// moved took the value the whole change gives it, or, where the change
// counts or records (a number that grows, a text that is added to), a value
// between the two. What a change that completed with errors left is a part
// of what it asked, and nothing else.
bool onTheWay(const std::string& before, const std::string& after, const std::string& done, std::string* where)
{
    const std::map<std::string, std::string> b = valuesOf(before);
    const std::map<std::string, std::string> a = valuesOf(after);
    const std::map<std::string, std::string> d = valuesOf(done);
    const auto valueIn = [](const std::map<std::string, std::string>& m, const std::string& key, bool& present) {
        const auto it = m.find(key);
        present = it != m.end();
        return present ? it->second : std::string();
    };
    std::set<std::string> keys;
    for (const auto* m : {&b, &a})
        for (const auto& entry : *m)
            keys.insert(entry.first);
    for (const std::string& key : keys) {
        bool inBefore = false;
        bool inAfter = false;
        bool inDone = false;
        const std::string was = valueIn(b, key, inBefore);
        const std::string is = valueIn(a, key, inAfter);
        const std::string will = valueIn(d, key, inDone);
        if (inBefore == inAfter && was == is)
            continue;
        if (inAfter == inDone && is == will)
            continue;
        long double x = 0;
        long double y = 0;
        long double z = 0;
        if (inBefore && inAfter && inDone && isNumber(was, x) && isNumber(is, y) && isNumber(will, z) &&
            std::min(x, z) <= y && y <= std::max(x, z))
            continue;
        if (inBefore && inAfter && inDone && is.compare(0, was.size(), was) == 0 &&
            will.compare(0, is.size(), is) == 0)
            continue;
        *where = key + ": \"" + (inBefore ? was : "<none>") + "\", then \"" + (inAfter ? is : "<none>") +
                 "\" where the whole change gives \"" + (inDone ? will : "<none>") + "\"";
        return false;
    }
    return true;
}

// The lines of one file of a state, "" when the state has none.
std::string fileOf(const std::string& state, const std::string& name)
{
    const std::string head = "== " + name + "\n";
    const size_t at = state.compare(0, head.size(), head) == 0 ? 0 : state.find("\n" + head);
    if (at == std::string::npos)
        return "";
    const size_t from = at == 0 ? head.size() : at + 1 + head.size();
    const size_t to = state.find("\n== ", from - 1);
    return state.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

// Each controller an answer says it flashed ("Updating controller N
// firmware...Succeeded") holds what the whole update gives it; the first one
// that does not, 0 when none.
unsigned flashedButNotDone(const std::string& output, const std::string& after, const std::string& done)
{
    static const char kHead[] = "Updating controller ";
    static const char kTail[] = " firmware...Succeeded";
    for (const std::string& line : linesOf(output)) {
        unsigned number = 0;
        if (line.compare(0, sizeof kHead - 1, kHead) != 0 || !contains(line, kTail) ||
            std::sscanf(line.c_str() + sizeof kHead - 1, "%u", &number) != 1 || number == 0)
            continue;
        const std::string file = "adapter" + std::to_string(number - 1) + ".state";
        if (fileOf(after, file) != fileOf(done, file))
            return number;
    }
    return 0;
}

// The classes of an answer: one of same-as-reference, failed-unchanged,
// completed-with-errors, or each way it breaks the oracle.
std::vector<std::string> judge(const Answer& a, const Reference& ref, const std::string& before,
                               std::string* detail = nullptr)
{
    const Answer& reference = ref.answer;
    std::vector<std::string> broken;
    if (a.exitCode == -2)
        return {"signal-" + std::to_string(a.signal)};
    if (!a.temporaries.empty())
        broken.push_back("temporary-file-left");
    const std::string masked = maskedDates(a.output);
    static const struct {
        const char* text;
        const char* name;
    } untrue[] = {
        {"Invalid controller number.", "invalid-controller"},
        {"does not exist", "does-not-exist"},
        {"not found", "not-found"},
        {"no running task", "no-running-task"},
        {"not a valid", "not-a-valid-task"},
    };
    // What the answer says that the reference does not.
    std::set<std::string> named;
    for (const std::string& line : linesOf(masked)) {
        if (ref.lines.count(line) != 0)
            continue;
        for (const auto& u : untrue)
            if (contains(line, u.text))
                named.insert(u.name);
        std::string label;
        std::string value;
        if (fieldOf(line, label, value)) {
            if (value.empty() && ref.valued.count(label) != 0)
                named.insert("empty-field");
            if (value == "None")
                named.insert("none");
        }
    }
    broken.insert(broken.end(), named.begin(), named.end());
    std::string verdict;
    std::string otherChange;
    if (reference.exitCode != 0 && a.exitCode == reference.exitCode && masked == ref.masked &&
        a.state == reference.state) {
        verdict = "same-as-reference";
    } else if (a.exitCode == 0) {
        if (masked != ref.masked)
            broken.push_back("exit-0-other-output");
        if (a.state != reference.state)
            broken.push_back("exit-0-other-state");
        verdict = "same-as-reference";
    } else if (contains(a.output, "Command completed with errors.")) {
        if (!onTheWay(before, a.state, reference.state, &otherChange))
            broken.push_back("errors-but-other-change");
        // The answer says a part was done: a change that left nothing of
        // what it asks is a failure, and "Command failed." would be true.
        if (reference.exitCode == 0 && reference.state != before && a.state == before)
            broken.push_back("errors-but-nothing-done");
        if (const unsigned n = flashedButNotDone(a.output, a.state, reference.state)) {
            broken.push_back("errors-but-named-not-done");
            otherChange += "controller " + std::to_string(n) + " said flashed";
        }
        verdict = "completed-with-errors";
    } else {
        if (a.state != before)
            broken.push_back(a.state == reference.state ? "failed-but-made" : "failed-but-changed");
        if (contains(a.output, "Command completed successfully."))
            broken.push_back("nonzero-exit-said-successful");
        verdict = "failed-unchanged";
    }
    if (broken.empty())
        return {verdict};
    if (detail != nullptr) {
        *detail = "exit " + std::to_string(a.exitCode) + "; output " + firstDifference(masked, ref.masked) +
                  "; state against " +
                  (a.exitCode == 0 ? "the reference's" + stateDifference(a.state, reference.state)
                                   : "the one before" + stateDifference(a.state, before));
        if (!otherChange.empty())
            *detail += "; changed " + otherChange;
        for (const std::string& t : a.temporaries)
            *detail += "; left " + t;
        *detail += "\n--- output\n" + a.output;
    }
    return broken;
}

bool isViolation(const std::string& cls)
{
    return cls != "same-as-reference" && cls != "failed-unchanged" && cls != "completed-with-errors";
}

std::string knownKey(const std::string& command, const std::string& cause, uint64_t k, const std::string& cls)
{
    return command + " | " + cause + " | " + std::to_string(k) + " | " + cls;
}

// The known violations: lines `command | cause | K | class`, where K may be
// "*" for every call of that cause (the calls of a command are counted
// anew whenever a mend adds or takes away one).
class KnownViolations {
public:
    explicit KnownViolations(const std::string& path)
    {
        if (path.empty())
            return;
        std::istringstream in(readText(path));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                lines_.insert(line);
    }
    bool has(const std::string& command, const std::string& cause, uint64_t k, const std::string& cls) const
    {
        return lines_.count(knownKey(command, cause, k, cls)) != 0 ||
               lines_.count(command + " | " + cause + " | * | " + cls) != 0;
    }

private:
    std::set<std::string> lines_;
};

// Adds `found` to the list at `path`, its comments and lines kept, the
// lines in order.
void recordKnown(const std::string& path, const std::vector<std::string>& found)
{
    std::string comments;
    std::set<std::string> lines;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#')
            comments += line + "\n";
        else if (!line.empty())
            lines.insert(line);
    }
    lines.insert(found.begin(), found.end());
    std::string text = comments;
    for (const std::string& l : lines)
        text += l + "\n";
    writeText(path, text);
}

int usage()
{
    std::fprintf(stderr,
                 "usage: failure_sweep [--via vynconf|provider] [--cause request|step|lock]... [--group NAME]...\n"
                 "                     [--command TEXT]... [--jobs N] [--known FILE] [--record FILE] [--strict]\n"
                 "                     [--table] [--list] [--references] [--verbose] [--k K]... [--part I/N] [--work DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--via" && more)
            options.via = argv[++i];
        else if (arg == "--cause" && more) {
            const std::string c = argv[++i];
            if (c == "request")
                options.causes.push_back(Cause::Request);
            else if (c == "step")
                options.causes.push_back(Cause::Step);
            else if (c == "lock")
                options.causes.push_back(Cause::Lock);
            else
                return usage();
        } else if (arg == "--group" && more)
            options.groups.insert(argv[++i]);
        else if (arg == "--command" && more)
            options.commands.insert(argv[++i]);
        else if (arg == "--jobs" && more)
            options.jobs = static_cast<unsigned>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        else if (arg == "--known" && more)
            options.known = argv[++i];
        else if (arg == "--k" && more)
            options.onlyK.insert(std::strtoull(argv[++i], nullptr, 10));
        else if (arg == "--part" && more) {
            // I/N, I counted from 1.
            unsigned long long which = 0;
            unsigned long long of = 0;
            char end = 0;
            if (std::sscanf(argv[++i], "%llu/%llu%c", &which, &of, &end) != 2 || of == 0 || which == 0 ||
                which > of)
                return usage();
            options.part = which - 1;
            options.parts = of;
        } else if (arg == "--record" && more)
            options.record = argv[++i];
        else if (arg == "--work" && more)
            options.work = argv[++i];
        else if (arg == "--strict")
            options.strict = true;
        else if (arg == "--table")
            options.table = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--references")
            options.referencesOnly = true;
        else
            return usage();
    }
    if (options.via != "vynconf" && options.via != "provider")
        return usage();
    if (options.causes.empty())
        options.causes = {Cause::Request, Cause::Step, Cause::Lock};
    std::vector<CommandLine> chosen;
    for (const CommandLine& c : commandTable())
        if ((options.groups.empty() || options.groups.count(c.group) != 0) &&
            (options.commands.empty() || options.commands.count(spoken(c.words)) != 0))
            chosen.push_back(c);
    if (options.list) {
        for (const CommandLine& c : chosen)
            std::printf("%s | %s\n", c.group, spoken(c.words).c_str());
        return 0;
    }
    if (chosen.empty())
        return usage();

    // A directory of its own for the roots of this run.
    std::string base = options.work;
    if (base.empty()) {
        // In memory where the machine has it: each run copies a root, writes
        // and syncs state files, and removes the root again, thousands of
        // times.
        std::error_code ec;
        const fs::path memory = "/dev/shm";
        const bool inMemory = std::getenv("TMPDIR") == nullptr && fs::is_directory(memory, ec) &&
                              ::access(memory.c_str(), W_OK | X_OK) == 0;
        std::string tmpl = ((inMemory ? memory : fs::temp_directory_path()) / "vynsweep.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("failure_sweep: mkdtemp");
            return 2;
        }
        base = tmpl;
    }
    const std::string description = base + "/d.conf";
    writeText(description, kRoot);
    const std::string templateRoot = base + "/template";
    // The directories of a host root, as every test's.
    for (const char* dir : {"var/log", "var/lock", "var/lib", "tmp", "dev", "proc", "sys", "etc"})
        fs::create_directories(fs::path(templateRoot) / dir);
    // The firmware ROMUPDATE flashes, in the directory the command runs in.
    vyntest::ImageSetWriter().image(1, 4096).write(templateRoot, "image");
    // The template's controllers seeded once, as the first command of a
    // fresh root seeds them, so that each run's calls are the command's own.
    {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("VYN_HOST_ROOT", templateRoot.c_str(), 1);
            ::setenv("VYN_SIMULATOR_SLEEP_SCALE", "0", 1);
            std::unique_ptr<vyn::hostsim::Simulator> sim = vyn::hostsim::Simulator::fromFile(description);
            if (!sim->ok())
                ::_exit(1);
            sim->install();
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                ::dup2(devnull, 1);
            // Every controller read once, as any command before the one
            // swept: the library's own nodes made, what the first open
            // mends kept.
            ::_exit(runVynconf({"vynconf", "GETXML"}, createStorageLibrary, stdout) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "failure_sweep: the description does not start a simulator\n");
            return 2;
        }
    }
    const std::string before = stateOf(templateRoot);
    const KnownViolations known(options.known);

    using Kind = vyn::hostsim::SimHostIo::SweepKind;
    const std::string viaTag = options.via == "provider" ? "provider-" : "";
    std::map<std::string, std::map<std::string, unsigned>> counts;  // command | cause -> class -> runs
    std::vector<std::string> newViolations;
    std::vector<std::string> knownSeen;
    unsigned runs = 0;
    unsigned rootNumber = 0;
    const auto started = std::chrono::steady_clock::now();

    for (const CommandLine& c : chosen) {
        const std::string command = spoken(c.words);
        Job refJob = startRun(options, description, templateRoot, base + "/r" + std::to_string(rootNumber++), c.words,
                              Kind::None, 0);
        const Reference ref(finishRun(refJob));
        const Answer& reference = ref.answer;
        ++runs;
        if (reference.exitCode < 0 || !reference.temporaries.empty()) {
            const std::string key = knownKey(command, viaTag + "reference", 0, "reference-not-whole");
            const bool wasKnown = known.has(command, viaTag + "reference", 0, "reference-not-whole");
            std::printf("%s  %s\n%s", key.c_str(), wasKnown ? "KNOWN" : "NEW", reference.output.c_str());
            (wasKnown ? knownSeen : newViolations).push_back(key);
            continue;
        }
        // A command the simulated controller refuses whole (a feature it
        // lacks) is swept too: a failure met on the way answers as the
        // refusal does, or fails and changes nothing.
        if (reference.exitCode != 0)
            std::printf("# %s: refused by the controller itself (exit %d): %s\n", command.c_str(),
                        reference.exitCode, linesOf(reference.output).size() > 1 ? linesOf(reference.output)[1].c_str() : "");
        std::printf("# %s: %llu requests, %llu state write steps, %llu lock holds\n", command.c_str(),
                    static_cast<unsigned long long>(reference.requests), static_cast<unsigned long long>(reference.steps),
                    static_cast<unsigned long long>(reference.holds));
        if (options.verbose)
            std::printf("--- reference output\n%s", reference.output.c_str());
        for (Cause cause : options.referencesOnly ? std::vector<Cause>() : options.causes) {
            if (options.via == "provider" && cause == Cause::Step)
                continue;
            const uint64_t n = cause == Cause::Request ? reference.requests
                               : cause == Cause::Step  ? reference.steps
                                                       : reference.holds;
            const Kind kind = cause == Cause::Request ? Kind::Request : cause == Cause::Step ? Kind::Step : Kind::Hold;
            const std::string causeText = viaTag + causeName(cause);
            struct Result {
                uint64_t k;
                std::vector<std::string> classes;
                std::string detail;
                bool operator<(const Result& o) const { return k < o.k; }
            };
            std::vector<Result> results;
            std::vector<std::pair<uint64_t, Job>> running;
            uint64_t next = 1;
            const auto collect = [&](std::pair<uint64_t, Job>& r) {
                const Answer a = finishRun(r.second);
                Result result;
                result.k = r.first;
                result.classes = judge(a, ref, before, options.verbose ? &result.detail : nullptr);
                results.push_back(result);
                ++runs;
            };
            while (next <= n || !running.empty()) {
                while (next <= n && !options.wanted(next))
                    ++next;
                if (next > n && running.empty())
                    break;
                while (next <= n && running.size() < options.jobs) {
                    if (!options.wanted(next)) {
                        ++next;
                        continue;
                    }
                    running.push_back({next, startRun(options, description, templateRoot,
                                                      base + "/r" + std::to_string(rootNumber++), c.words, kind,
                                                      next)});
                    ++next;
                }
                collect(running.front());
                running.erase(running.begin());
            }
            std::sort(results.begin(), results.end());
            for (const Result& r : results) {
                if (!r.detail.empty())
                    std::printf("%s | %s | %llu: %s\n", command.c_str(), causeText.c_str(),
                                static_cast<unsigned long long>(r.k), r.detail.c_str());
                for (const std::string& cls : r.classes) {
                    ++counts[command + " | " + causeText][cls];
                    const std::string key = knownKey(command, causeText, r.k, cls);
                    const bool violation = isViolation(cls);
                    const bool wasKnown = violation && known.has(command, causeText, r.k, cls);
                    if (options.table || violation)
                        std::printf("%s%s\n", key.c_str(), !violation ? "" : wasKnown ? "  KNOWN" : "  NEW");
                    if (violation)
                        (wasKnown ? knownSeen : newViolations).push_back(key);
                }
            }
            std::fflush(stdout);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\n# summary: command | cause -> class: runs\n");
    for (const auto& [line, classes] : counts)
        for (const auto& [cls, number] : classes)
            std::printf("# %s -> %s: %u\n", line.c_str(), cls.c_str(), number);
    struct rusage self;
    struct rusage children;
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto cpu = [](const struct rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf("# %u runs in %.1f s (%u at once), %.1f ms of processor a run (%.1f of the runs, %.1f of the "
                "sweep's own); %zu known violations, %zu new\n",
                runs, seconds, options.jobs, runs == 0 ? 0.0 : (cpu(self) + cpu(children)) * 1000.0 / runs,
                runs == 0 ? 0.0 : cpu(children) * 1000.0 / runs, runs == 0 ? 0.0 : cpu(self) * 1000.0 / runs,
                knownSeen.size(), newViolations.size());
    if (options.work.empty()) {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    if (!options.record.empty()) {
        std::vector<std::string> all = knownSeen;
        all.insert(all.end(), newViolations.begin(), newViolations.end());
        recordKnown(options.record, all);
    }
    if (!newViolations.empty())
        return 1;
    return options.strict && !knownSeen.empty() ? 1 : 0;
}
