// The live-data server at rest: how often the threads of the process wake
// up while nothing happens, with no viewer and with viewers attached as a
// viewer waits between runs (a watch of the program's end and a wait for
// the next run with a time-out of 20 s, held by the server).
//
// - BM_IdleWakeups/viewers:N: the wake-ups a second of every thread but the
//   benchmark's own (context switches read from /proc over the measuring
//   time), in all and per thread name. The viewers' calls are made without
//   a thread of their own (an asynchronous stub whose queue nobody polls
//   while the server rests). Bar: at most 5 a second, with 0 and with 3
//   viewers.

#include <benchmark/benchmark.h>

#include "datamodel/DataStore.h"
#include "livelink/LiveDataLink.grpc.pb.h"
#include "livelink/LiveLinkAccess.h"
#include "shell/livedata/LiveDataServer.h"

#include <grpcpp/grpcpp.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RestingView : public LiveDataSource {
public:
    std::optional<LiveDataView> CurrentView() override { return LiveDataView{m_store, "Spec00000.dsx"}; }
    std::shared_ptr<DataStore> CurrentStore() override { return m_store; }
    void OnShutdownNotice() override {}

private:
    std::shared_ptr<DataStore> m_store = std::make_shared<DataStore>("Rest", 1, 1);
};

// The context switches of each thread but the calling one, by thread name.
std::map<std::string, int64_t> SwitchesByName() {
    std::map<std::string, int64_t> switches;
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return switches;
    }
    while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid[0] == '.' || tid == self) {
            continue;
        }
        const std::string folder = "/proc/self/task/" + tid;
        std::string name;
        std::getline(std::ifstream(folder + "/comm"), name);
        std::ifstream status(folder + "/status");
        std::string line;
        int64_t count = 0;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                count += std::stoll(line.substr(line.find(':') + 1));
            }
        }
        switches[name] += count;
    }
    closedir(tasks);
    return switches;
}

// One viewer between runs: its watch of the end and its wait for the next
// run, on a connection of its own.
struct RestingViewer {
    grpc::ClientContext watchContext;
    grpc::ClientContext waitContext;
    livelink::WatchClosingReply watchReply;
    livelink::WaitForRunReply waitReply;
    grpc::Status watchStatus;
    grpc::Status waitStatus;
    std::unique_ptr<livelink::LiveDataLink::Stub> stub;
    std::unique_ptr<grpc::ClientAsyncResponseReader<livelink::WatchClosingReply>> watch;
    std::unique_ptr<grpc::ClientAsyncResponseReader<livelink::WaitForRunReply>> wait;

    RestingViewer(const std::string& target, const std::string& credential, int index, grpc::CompletionQueue& queue) {
        grpc::ChannelArguments arguments;
        arguments.SetInt("qm.bench.viewer", index); // a connection of its own
        stub = livelink::LiveDataLink::NewStub(
            grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments));
        watchContext.AddMetadata(livelink::kCredentialKey, credential);
        waitContext.AddMetadata(livelink::kCredentialKey, credential);
        watch = stub->AsyncWatchClosing(&watchContext, livelink::WatchClosingRequest(), &queue);
        watch->Finish(&watchReply, &watchStatus, &watchReply);
        livelink::WaitForRunRequest request;
        request.set_after(0);
        request.set_timeout_ms(20000);
        wait = stub->AsyncWaitForRun(&waitContext, request, &queue);
        wait->Finish(&waitReply, &waitStatus, &waitReply);
    }
};

void BM_IdleWakeups(benchmark::State& state) {
    const int viewers = static_cast<int>(state.range(0));
    RestingView view;
    RemoteEvents events;
    LiveDataServer server(view, events);
    server.StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
    if (!server.AcceptConnections()) {
        state.SkipWithError("the server does not listen");
        return;
    }
    const std::string target = livelink::ComposeAddress("127.0.0.1", server.Port());
    grpc::CompletionQueue queue;
    std::vector<std::unique_ptr<RestingViewer>> attached;
    for (int v = 0; v < viewers; ++v) {
        attached.push_back(std::make_unique<RestingViewer>(target, server.Credential(), v, queue));
    }
    const auto settleBound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.WaitCount() < 2 * viewers && std::chrono::steady_clock::now() < settleBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (server.WaitCount() != 2 * viewers) {
        state.SkipWithError("the viewers' waits are not held");
        return;
    }
    // What starting up did settles first.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    constexpr auto kWindow = std::chrono::seconds(5);
    std::map<std::string, int64_t> woke;
    for (auto _ : state) {
        const std::map<std::string, int64_t> before = SwitchesByName();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const std::map<std::string, int64_t> after = SwitchesByName();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (const auto& [name, count] : after) {
            const auto was = before.find(name);
            woke[name] += count - (was == before.end() ? 0 : was->second);
        }
    }
    const double seconds = std::chrono::duration<double>(kWindow).count() * static_cast<double>(state.iterations());
    int64_t total = 0;
    for (const auto& [name, count] : woke) {
        total += count;
        if (count > 0) {
            state.counters[name] = static_cast<double>(count) / seconds;
        }
    }
    state.counters["wakeups_per_s"] = static_cast<double>(total) / seconds;

    for (auto& viewer : attached) {
        viewer->watchContext.TryCancel();
        viewer->waitContext.TryCancel();
    }
    server.ShutdownConnections();
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
}
BENCHMARK(BM_IdleWakeups)->ArgName("viewers")->Arg(0)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
