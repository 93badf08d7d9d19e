// The time-base page rebuilds its Time dimension on every keystroke in the
// time and points boxes; with the largest time base (16000 points) that
// must stay well below a frame so typing stays fluid.

#include "panes/PaneHost.h"
#include "panes/TimeBaseModel.h"

#include <benchmark/benchmark.h>

namespace {

// Swallows every post and answers each send with 0. RunAfter drops its callback without calling
// it, so work the model defers through the host never runs and stays out of the timing.
class QuietHost : public PaneHost {
public:
    void PostToView(unsigned, uintptr_t, intptr_t) override {}
    intptr_t SendToView(unsigned, uintptr_t, intptr_t) override { return 0; }
    intptr_t SendToSelf(unsigned, uintptr_t, intptr_t) override { return 0; }
    void PostToSelf(unsigned, uintptr_t, intptr_t) override {}
    void PostMessageToSelf(PrivateMessage) override {}
    void RunAfter(std::chrono::milliseconds, std::function<void()>) override {}
};

void BM_RecalculateTimebaseSplit16000(benchmark::State& state) {
    QuietHost host;
    TimeBaseModel model(host, nullptr, nullptr, nullptr);
    model.samplePeriod = 250.0;
    model.OnSplitClicked(true);
    // The texts are assigned directly after the split is switched on, so RecalculateTimebase in
    // the loop is what turns them into points: 8000 from the first pair and 8000 from the second,
    // 16000 in all.
    model.timeText = "10";
    model.pointsText = "8000";
    model.time2Text = "1000";
    model.points2Text = "8000";
    for (auto _ : state) {
        model.RecalculateTimebase(0);
        benchmark::DoNotOptimize(model.times.data());
    }
    // Checked once after the timed loop. A rejected text or a clipped count is then reported as an
    // error, not as a fast result for a smaller time base.
    if (model.times.size() != 16000) state.SkipWithError("not 16000 points");
}
BENCHMARK(BM_RecalculateTimebaseSplit16000)->Unit(benchmark::kMicrosecond);

void BM_RecalculateTimebaseLog16000(benchmark::State& state) {
    QuietHost host;
    TimeBaseModel model(host, nullptr, nullptr, nullptr);
    model.samplePeriod = 250.0;
    model.OnLogClicked(true);
    model.timeText = "1000";
    // One segment has to supply all 16000 points here, as only the first pair of texts is set.
    model.pointsText = "16000";
    for (auto _ : state) {
        model.RecalculateTimebase(0);
        benchmark::DoNotOptimize(model.times.data());
    }
    if (model.times.size() != 16000) state.SkipWithError("not 16000 points");
}
BENCHMARK(BM_RecalculateTimebaseLog16000)->Unit(benchmark::kMicrosecond);

} // namespace
