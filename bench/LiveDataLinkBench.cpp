// The live-data link over loopback, against a bare gRPC echo of the same
// bytes.
//
// - BM_ReadPointsBlock: one ReadPoints round trip of a 1024-point block (2
//   dimensions, 3 properties: 20 bytes a point) of a counted run. Bar: under
//   1 ms.
// - BM_DataStoreText24MB: the whole text transfer of a 24 MB store (1024
//   wavelengths x 2000 times x 3 properties): the prepare call (the copy
//   under the engines' lock and the QelBinaryX text), the pieces of 24576
//   bytes, the end.
// - BM_EchoBaseline24MB: a bare gRPC echo (generic service, raw bytes, no
//   message types) of the same number of bytes in calls of 24576 bytes each
//   way. Bar: the text transfer within 2x of this.

#include <benchmark/benchmark.h>

#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "livelink/LiveDataClient.h"
#include "shell/livedata/LiveDataServer.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

livelink::LiveClientOptions WithCredential(const std::string& credential) {
    livelink::LiveClientOptions options;
    options.credential = credential;
    return options;
}

// The mutex lets a benchmark switch stores while the server may be asking for one. Callers get a
// shared_ptr of their own, so a switch does not free a store that is still being read.
class BenchView : public LiveDataSource {
public:
    std::optional<LiveDataView> CurrentView() override {
        std::lock_guard<std::mutex> hold(m_lock);
        // TextBytes writes its copy under this same file name. The two must stay equal, or the
        // length check in BM_DataStoreText24MB can fail.
        return LiveDataView{m_store, "Spec00000.dsx"};
    }
    std::shared_ptr<DataStore> CurrentStore() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_store;
    }
    void OnShutdownNotice() override {}
    void Show(std::shared_ptr<DataStore> store) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_store = std::move(store);
    }

private:
    std::mutex m_lock;
    // Empty until the first Show, so a benchmark shows its store before it opens a session.
    std::shared_ptr<DataStore> m_store;
};

// Wavelength is dimension 0 and time dimension 1, the order in which Link counts its points. With
// 1024 x 2000 x 3 the store holds 6,144,000 floats, or 24,576,000 bytes.
std::shared_ptr<DataStore> MakeStore(int wavelengths, int times) {
    auto store = std::make_shared<DataStore>("Benchmark", 3, 2);
    store->properties[0] = "CircularDichroism -mdeg";
    store->properties[1] = "HV -autopm";
    store->properties[2] = "Absorbance";
    Dimension wavelength("Wavelength -pda1024", wavelengths);
    for (int i = 0; i < wavelengths; ++i) {
        wavelength[i] = 180.0f + 0.1f * static_cast<float>(i);
    }
    Dimension time("Time", times);
    for (int i = 0; i < times; ++i) {
        time[i] = 0.001f * static_cast<float>(i);
    }
    store->dimensions[0] = wavelength;
    store->dimensions[1] = time;
    // Comes after both dimensions are set, since their sizes decide how much there is to store,
    // and before GetData, whose block the loop fills.
    store->InitialiseStorage();
    float* v = store->values.GetData();
    for (int i = 0; i < store->values.GetCount(); ++i) {
        // A sawtooth from -30 up to 69.72 (i = 9972) that starts again at i = 9973, so the data is
        // repeatable but not constant.
        v[i] = static_cast<float>(i % 9973) * 0.01f - 30.0f;
    }
    return store;
}

// view and events stand before server because members are built in the order of declaration and
// the server is given both. The client is made in the constructor's body, once there is a port to
// connect to.
struct Link {
    BenchView view;
    RemoteEvents events;
    LiveDataServer server{view, events};
    std::unique_ptr<livelink::LiveDataClient> client;
    std::shared_ptr<DataStore> points = MakeStore(1024, 1000); // 1024000 points
    std::shared_ptr<DataStore> text = MakeStore(1024, 2000);   // 24.6 MB of values

    Link() {
        // Port 0 lets the system pick a free port; server.Port() tells the client which one it
        // was.
        server.StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
        if (!server.AcceptConnections()) {
            std::abort();
        }
        client = std::make_unique<livelink::LiveDataClient>(livelink::ComposeAddress("127.0.0.1", server.Port()),
                                                               WithCredential(server.Credential()));
        // The whole run counted, first dimension fastest.
        LivePointList().Reset(points->GetPointCount(), 2);
        // Times run outside and wavelengths inside, giving {0,0}, {1,0} ... {1023,0}, {0,1}. The
        // 1000 x 1024 rows must match the sizes of the points store above.
        for (int32_t t = 0; t < 1000; ++t) {
            for (int32_t w = 0; w < 1024; ++w) {
                const int32_t row[2] = {w, t};
                LivePointList().Append(row);
            }
        }
    }
};

Link& TheLink() {
    // Never deleted, so no server or client is torn down among the program's other statics at
    // exit.
    static Link* link = new Link; // lives to the end of the program
    return *link;
}

// One iteration is one block, and a session walks through the run from block to block. 1,024,000
// points make exactly 1000 blocks of 1024, so even the last one is full and the count check holds
// for it too.
void BM_ReadPointsBlock(benchmark::State& state) {
    Link& link = TheLink();
    link.view.Show(link.points);
    livelink::SessionId session = 0;
    if (!link.client->OpenSession(session)) {
        state.SkipWithError("no session");
        return;
    }
    std::string block;
    int32_t count = 0;
    int64_t points = 0;
    for (auto _ : state) {
        const int32_t status = link.client->ReadPoints(session, block, count);
        points += count;
        if (count != 1024) {
            state.SkipWithError("a block of other than 1024 points");
            break;
        }
        // The run is used up, here after 1000 reads. A new session starts over, and the pause
        // keeps closing and opening out of the round trip's time.
        if (status == livelink::LivePointsLast) {
            state.PauseTiming();
            link.client->CloseSession(session);
            link.client->OpenSession(session);
            state.ResumeTiming();
        }
    }
    link.client->CloseSession(session);
    state.SetItemsProcessed(points);
    state.SetBytesProcessed(points * 20);
}
// Wall-clock time, because much of a round trip is spent waiting for the server, which this
// thread's CPU time would not show.
BENCHMARK(BM_ReadPointsBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The size of the text the server sends: the store's QelBinaryX text with
// its attributes renewed for the file name.
int64_t TextBytes() {
    // Worked out once and kept, as it writes the whole text. The attributes are changed on a copy,
    // which leaves the store being served as it was.
    static const int64_t bytes = [] {
        DataStore copy(*TheLink().text);
        copy.SetParentAttributes(*TheLink().text, "Spec00000.dsx", false, false);
        std::ostringstream out(std::ios::binary);
        copy.WriteQelBinaryX(out);
        return static_cast<int64_t>(out.str().size());
    }();
    return bytes;
}

void BM_DataStoreText24MB(benchmark::State& state) {
    Link& link = TheLink();
    link.view.Show(link.text);
    livelink::SessionId session = 0;
    if (!link.client->OpenSession(session)) {
        state.SkipWithError("no session");
        return;
    }
    std::string piece;
    std::string text;
    for (auto _ : state) {
        text.clear();
        // Only a seed that gets the loop to its first call. Prepared and More both mean ask again;
        // any other status ends the loop, and only LiveTextEnd counts as success.
        int32_t status = livelink::LiveTextPrepared;
        while (status == livelink::LiveTextPrepared || status == livelink::LiveTextMore) {
            // The false asks for the whole store with its values, not just the header's text.
            status = link.client->GetDataStoreText(session, piece, false);
            text += piece;
        }
        if (status != livelink::LiveTextEnd || static_cast<int64_t>(text.size()) != TextBytes()) {
            state.SkipWithError("the text did not arrive whole");
            break;
        }
    }
    link.client->CloseSession(session);
    state.SetBytesProcessed(state.iterations() * TextBytes());
}
BENCHMARK(BM_DataStoreText24MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A unary echo on the generic callback API: read the one message, write it
// back, finish.
class EchoService : public grpc::CallbackGenericService {
    // One reactor serves one call. The client sends a single message and closes its side, so the
    // steps are: read, write back, a second read that fails, Finish with OK, OnDone.
    class Reactor : public grpc::ServerGenericBidiReactor {
    public:
        Reactor() { StartRead(&m_buffer); }
        void OnReadDone(bool ok) override {
            if (ok) {
                StartWrite(&m_buffer);
            } else {
                Finish(grpc::Status::OK);
            }
        }
        void OnWriteDone(bool ok) override {
            if (ok) {
                StartRead(&m_buffer);
            } else {
                Finish(grpc::Status(grpc::StatusCode::UNKNOWN, "write failed"));
            }
        }
        // The last callback of a call, after which gRPC no longer touches the reactor, so the
        // object made in CreateReactor can free itself here.
        void OnDone() override { delete this; }

    private:
        // Shared by reading and writing without a lock: each operation starts only when the one
        // before has reported back.
        grpc::ByteBuffer m_buffer;
    };

public:
    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext*) override {
        return new Reactor;
    }
};

void BM_EchoBaseline24MB(benchmark::State& state) {
    // Declared before the server, which keeps a pointer to it and so must be destroyed first.
    EchoService echo;
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterCallbackGenericService(&echo);
    auto server = builder.BuildAndStart();
    if (!server) {
        state.SkipWithError("no echo server");
        return;
    }
    grpc::GenericStub stub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                               grpc::InsecureChannelCredentials()));
    grpc::CompletionQueue queue;
    const std::string payload(livelink::kTransferBufferSize, 'x');
    // Taken before the loop, so that building the text is not timed as part of the echo.
    const int64_t total = TextBytes();
    std::string received;
    for (auto _ : state) {
        received.clear();
        for (int64_t sent = 0; sent < total; sent += livelink::kTransferBufferSize) {
            // The last call carries the remainder: a total of 50,000 would go as 24576, 24576 and
            // 848.
            const size_t length = static_cast<size_t>(std::min<int64_t>(total - sent, livelink::kTransferBufferSize));
            grpc::Slice slice(payload.data(), length);
            grpc::ByteBuffer request(&slice, 1);
            grpc::ByteBuffer reply;
            grpc::ClientContext context;
            grpc::Status status;
            auto call = stub.PrepareUnaryCall(&context, "/bench.Echo/Echo", request, &queue);
            call->StartCall();
            // The tag's value does not matter, as one call is under way at a time and Next below
            // waits for it. reply, status and context must live until then.
            call->Finish(&reply, &status, reinterpret_cast<void*>(1));
            void* tag = nullptr;
            bool ok = false;
            queue.Next(&tag, &ok);
            std::vector<grpc::Slice> slices;
            if (!ok || !status.ok() || !reply.Dump(&slices).ok()) {
                state.SkipWithError("echo failed");
                // Leaves only the inner loop. What was received is then short of the total, so the
                // size check below ends the outer one.
                break;
            }
            for (const grpc::Slice& s : slices) {
                // Gathers the bytes as the text benchmark does, so both figures include that cost.
                received.append(reinterpret_cast<const char*>(s.begin()), s.size());
            }
        }
        if (static_cast<int64_t>(received.size()) != total) {
            state.SkipWithError("the echo did not come back whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * total);
    server->Shutdown();
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    // A completion queue must be shut down and drained until Next returns false before it is
    // destroyed.
    while (queue.Next(&tag, &ok)) {
    }
}
BENCHMARK(BM_EchoBaseline24MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
