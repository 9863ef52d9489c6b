// The indication listener's exchange with its broker, alone and beside a
// stranger's crowd that holds every connection strangers may hold: 63
// loopback addresses, 64 connections each, each sending a byte of a request
// every two seconds and opened again as soon as the listener closes it (the
// tests' trickling peers). The listener runs in a process of its own, as in
// the daemon, in its own polling (`listener`) and in the library's alone
// (`library`, edge-triggered epoll), built the same way. An exchange is the
// broker's from 127.0.0.1: connect, post an ExportIndication, read the
// answer, close.
//
// Each repetition is one batch of exchanges, and gives one figure as its
// time: the median or the 99th percentile of the batch's exchanges, or the
// CPU time the listener's process spent over the batch per exchange. The
// 99th percentile of kBatch exchanges is their second slowest, which one
// stall of the machine's moves: its batch is kTailBatch, whose tenth slowest
// it is.
// Its bytes are its batches, so that bytes per second are the figure's
// inverse and ratios.py's ratio of ours to peer is the peer's figure over
// ours.
#include "platform/cim/CIMInstance.h"
#include "platform/cim/CIMListener.h"
#include "platform/cim/CimXml.h"
#include "platform/cim/OperationContext.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using cimxml::CIMListener;

constexpr std::size_t kBatch = 200;
constexpr std::size_t kTailBatch = 1000;
constexpr int kCrowdAddresses = 63;
constexpr int kCrowdPerAddress = 64;
constexpr const char* kCrowdIntervalMs = "2000";
constexpr const char* kCrowdSeconds = "3600";

class NoConsumer : public cimxml::CIMIndicationConsumer {
public:
    void consumeIndication(const cimxml::OperationContext&, const cimxml::String&,
                           const cimxml::CIMInstance&) override
    {
    }
};

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A forked process serving a listener in `polling` until its parent goes;
// the listener's port is read from it through a pipe.
pid_t forkListener(CIMListener::Polling polling, int& port)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        raiseDescriptorLimit();
        NoConsumer consumer;
        CIMListener listener(0);
        listener.setPolling(polling);
        listener.reserveForPeer("127.0.0.1");
        listener.addConsumer(&consumer);
        listener.start();
        const int bound = static_cast<int>(listener.getPortNumber());
        if (::write(ready[1], &bound, sizeof bound) != sizeof bound)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    if (pid < 0 || ::read(ready[0], &port, sizeof port) != sizeof port)
        port = 0;
    ::close(ready[0]);
    return pid;
}

long openDescriptors(pid_t pid)
{
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return 0;
    long n = 0;
    while (::readdir(dir))
        ++n;
    ::closedir(dir);
    return n - 2;
}

// The CPU time all threads of `pid` have spent, in seconds, to the
// nanosecond (the scheduler's count; /proc/PID/stat counts clock ticks).
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return 0;
    double total = 0;
    while (const dirent* task = ::readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + task->d_name + "/schedstat");
        double ns = 0;
        if (schedstat >> ns)
            total += ns / 1e9;
    }
    ::closedir(dir);
    return total;
}

// A listener's process, with its crowd or without, for the whole program.
struct Served {
    pid_t listener = -1;
    pid_t crowd = -1;
    int port = 0;
};

class Setups {
public:
    ~Setups()
    {
        for (auto& s : served_) {
            for (pid_t pid : {s.second.crowd, s.second.listener}) {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        }
    }
    const Served& get(CIMListener::Polling polling, bool crowd)
    {
        Served& s = served_[{polling, crowd}];
        if (s.listener < 0) {
            s.listener = forkListener(polling, s.port);
            if (crowd)
                startCrowd(s);
        }
        return s;
    }

private:
    // Starts the crowd and waits until it holds what strangers may hold.
    static void startCrowd(Served& s)
    {
        const std::string port = std::to_string(s.port);
        const std::string addresses = std::to_string(kCrowdAddresses);
        const std::string perAddress = std::to_string(kCrowdPerAddress);
        const char* argv[] = {TRICKLING_PEERS_PATH, port.c_str(), "127.0.0.2", addresses.c_str(),
                              perAddress.c_str(), kCrowdIntervalMs, kCrowdSeconds, nullptr};
        if (::posix_spawn(&s.crowd, TRICKLING_PEERS_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            s.crowd = -1;
        long last = -1;
        for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long now = openDescriptors(s.listener);
            if (now > kCrowdAddresses * kCrowdPerAddress / 2 && now <= last)
                break;
            last = now;
        }
    }

    std::map<std::pair<CIMListener::Polling, bool>, Served> served_;
};

Setups& setups()
{
    static Setups all;
    return all;
}

std::string exportRequest()
{
    cimxml::CIMInstance indication(cimxml::CIMName("VYN_EventIndication"));
    indication.addProperty(cimxml::CIMProperty("eventDesc", cimxml::CIMValue(cimxml::String("bench"))));
    const std::string body = cimxml::xml::exportIndicationRequest("1", indication);
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
           "CIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication\r\nConnection: close\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One exchange from 127.0.0.1; false when it got no 200.
bool exchange(int port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[4096];
    while (ok && answer.find("\r\n") == std::string::npos) {
        pollfd polled{fd, POLLIN, 0};
        const ssize_t got = ::poll(&polled, 1, 10000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
        ok = got > 0;
        if (ok)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok && answer.compare(0, 12, "HTTP/1.1 200") == 0;
}

enum class Figure { Median, P99, CpuPerExchange };

void exchanges(benchmark::State& state, CIMListener::Polling polling, bool crowd, Figure figure)
{
    const Served& served = setups().get(polling, crowd);
    if (served.port == 0) {
        state.SkipWithError("the listener did not start");
        return;
    }
    const std::string request = exportRequest();
    const std::size_t batch = figure == Figure::P99 ? kTailBatch : kBatch;
    std::vector<double> took(batch);
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds(served.listener);
        for (double& seconds : took) {
            const auto begin = Clock::now();
            if (!exchange(served.port, request)) {
                state.SkipWithError("an exchange got no 200");
                return;
            }
            seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        }
        const double cpu = (cpuSeconds(served.listener) - cpuBefore) / static_cast<double>(batch);
        std::sort(took.begin(), took.end());
        const double value = figure == Figure::Median ? took[batch / 2]
                             : figure == Figure::P99  ? took[batch * 99 / 100]
                                                      : cpu;
        state.SetIterationTime(std::max(value, 1e-9));
    }
    state.SetBytesProcessed(state.iterations());
}

void registerAll()
{
    const struct {
        const char* name;
        CIMListener::Polling polling;
    } pollings[] = {{"listener", CIMListener::Polling::Listener}, {"library", CIMListener::Polling::LibraryOnly}};
    const struct {
        const char* name;
        bool crowd;
        Figure figure;
    } figures[] = {
        {"exchange_alone_median", false, Figure::Median},
        {"exchange_crowd_median", true, Figure::Median},
        {"exchange_crowd_p99", true, Figure::P99},
        {"exchange_crowd_cpu", true, Figure::CpuPerExchange},
    };
    for (const auto& f : figures) {
        for (const auto& p : pollings) {
            const std::string name = std::string(f.name) + "/" + p.name;
            benchmark::RegisterBenchmark(name.c_str(), exchanges, p.polling, f.crowd, f.figure)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
