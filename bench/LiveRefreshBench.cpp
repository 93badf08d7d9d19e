// One live refresh of a data-set window, 20 traces x 5000 points: a block of
// 1024 points read by the live client over loopback, unpacked into the live
// store, handed to the frame (every window rebuilt from the store) and the
// view redrawn offscreen. The window's 500 ms tick is not part of it.
// Bar: 100 ms.
//
// - BM_LiveRefresh: the whole refresh as above.
// - BM_RedrawOnly: the baseline, the same view redrawn without new data.

#include <benchmark/benchmark.h>

#include "OffscreenApp.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "livelink/LiveDataClient.h"
#include "shell/livedata/LiveDataServer.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/live/ClientInfo.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

livelink::LiveClientOptions WithCredential(const std::string& credential) {
    livelink::LiveClientOptions options;
    options.credential = credential;
    return options;
}

constexpr int kPoints = 5000;
constexpr int kTraces = 20;

QApplication& App() { return bench::OffscreenApp(); }

class BenchSource : public LiveDataSource {
public:
    explicit BenchSource(std::shared_ptr<DataStore> store) : m_store(std::move(store)) {}
    std::optional<LiveDataView> CurrentView() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return LiveDataView{m_store, "Spec00000.dsx"};
    }
    std::shared_ptr<DataStore> CurrentStore() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_store;
    }
    void OnShutdownNotice() override {}

private:
    std::mutex m_lock;
    std::shared_ptr<DataStore> m_store;
};

std::shared_ptr<DataStore> MakeRun() {
    auto store = std::make_shared<DataStore>("Live", 1, 2);
    store->properties[0] = "CircularDichroism -mdeg";
    Dimension wavelength("Wavelength", kPoints);
    for (int i = 0; i < kPoints; ++i)
        wavelength[i] = 180.0f + 0.02f * static_cast<float>(i);
    Dimension repeat("Repeat", kTraces);
    for (int i = 0; i < kTraces; ++i)
        repeat[i] = static_cast<float>(i + 1);
    store->dimensions[0] = wavelength;
    store->dimensions[1] = repeat;
    store->InitialiseStorage();
    float* v = store->values.GetData();
    for (int i = 0; i < store->values.GetCount(); ++i)
        v[i] = static_cast<float>(i % 4999) * 0.01f - 25.0f + static_cast<float>(i / kPoints);
    store->selection.Reset(*store);
    return store;
}

struct Live {
    std::shared_ptr<DataStore> run = MakeRun();
    BenchSource source{run};
    RemoteEvents events;
    LiveDataServer server{source, events};
    std::unique_ptr<livelink::LiveDataClient> client;
    livelink::SessionId session = 0;
    CClientInfo info;
    std::unique_ptr<CDSFrame> frame;
    CDSView* view = nullptr;

    Live() {
        App();
        server.StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
        if (!server.AcceptConnections())
            std::abort();
        client = std::make_unique<livelink::LiveDataClient>(livelink::ComposeAddress("127.0.0.1", server.Port()),
                                                               WithCredential(server.Credential()));
        LivePointList().Reset(static_cast<int64_t>(kPoints) * kTraces, 2);
        for (int32_t t = 0; t < kTraces; ++t)
            for (int32_t w = 0; w < kPoints; ++w) {
                const int32_t row[2] = {w, t};
                LivePointList().Append(row);
            }
        if (!client->OpenSession(session))
            std::abort();
        // The header as the client receives it: the store's layout, values zero.
        std::ostringstream header(std::ios::binary);
        DataStore copy(*run);
        copy.WriteQelBinaryX(header, true);
        if (!info.AppendText(header.str(), true, true))
            std::abort();
        frame = std::make_unique<CDSFrame>();
        frame->Create(true, QStringLiteral("/tmp/Spec00000.dsx"));
        frame->resize(1000, 700);
        frame->show();
        frame->OnLiveHeader(info);
        frame->OnLiveNewData(CDSDoc::kHintLivePoints); // the first waits on its timer
        QApplication::processEvents();
        view = frame->GetActiveView();
        if (view == nullptr)
            std::abort();
        view->repaint();
    }

    // One block over the link into the live store; false at an error.
    bool ReadBlock() {
        std::string block;
        int32_t count = 0;
        const int32_t status = client->ReadPoints(session, block, count);
        if (count <= 0 || info.UnpackPoints(block, count) != count)
            return false;
        if (status == livelink::LivePointsLast) {
            client->CloseSession(session);
            client->OpenSession(session);
        }
        return true;
    }
};

Live& TheLive() {
    static Live* live = new Live; // lives to the end of the program
    return *live;
}

void BM_LiveRefresh(benchmark::State& state) {
    Live& live = TheLive();
    for (auto _ : state) {
        if (!live.ReadBlock()) {
            state.SkipWithError("the block did not arrive");
            break;
        }
        live.frame->OnLiveNewData(CDSDoc::kHintLivePoints);
        live.view->repaint();
    }
}
BENCHMARK(BM_LiveRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedrawOnly(benchmark::State& state) {
    Live& live = TheLive();
    for (auto _ : state)
        live.view->repaint();
}
BENCHMARK(BM_RedrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
