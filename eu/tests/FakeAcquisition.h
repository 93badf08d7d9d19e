#pragma once
// The acquisition side of the counting fake unit (FakeUnit.h): frame buffers
// the test fills, the configuration records and programs the card was given,
// scripted answers of the preparation, start and stop calls, and the card's
// frame counters. Bound through the real card binding with the fake unit's
// commands, status requests and packets.
//
// The acquisition engines' tests use it too: link qm_eu_test_support and
// derive the fixture from FakeAcquisitionFixture.

#include "FakeUnit.h"

#include "eu/EUAcquire.h"

#include <deque>
#include <functional>
#include <vector>

namespace eutest {

struct FakeProgram {
    std::vector<uint32_t> steps;
    int32_t count;
    uint32_t flags;
};

class FakeAcquisition {
public:
    static FakeAcquisition& Get() {
        static FakeAcquisition card;
        return card;
    }

    void Clear() {
        buffer1.assign(ZIRVAN_FRAME_BUFFER_WORDS, 0);
        buffer2.assign(ZIRVAN_FRAME_BUFFER_WORDS, 0);
        buffersAvailable = true;
        configs.clear();
        configResults.clear();
        programs.clear();
        prepResults.clear();
        startResults.clear();
        stopResults.clear();
        starts = cancels = stops = 0;
        acquiring = 0;
        currentFrame = 0;
        copiedFrame = -1;
        currentCount = 0;
        onStart = nullptr;
    }

    // Puts a point frame of `columns` counts at frame index i of buffer 1.
    void PutPointFrame(int frame, std::initializer_list<int32_t> counts) {
        const int stride =
            configs.empty() ? static_cast<int>(counts.size()) : configs.back().detectorChannels;
        int j = 0;
        for (int32_t c : counts)
            buffer1[static_cast<size_t>(frame * stride + j++)] = c;
    }

    std::vector<int32_t> buffer1, buffer2;
    bool buffersAvailable = true;
    std::vector<AcquisitionConfig> configs;
    std::deque<int32_t> configResults; // then 0
    std::vector<FakeProgram> programs;
    std::deque<int32_t> prepResults;  // then 0
    std::deque<int32_t> startResults; // then 0
    std::deque<int32_t> stopResults;  // then 0
    int starts = 0, cancels = 0, stops = 0;
    int32_t acquiring = 0;
    int32_t currentFrame = 0;
    int32_t copiedFrame = -1;
    int32_t currentCount = 0;
    // Runs after a successful start (fill frames, set the counters).
    std::function<void()> onStart;

    static const CardFunctionTable& Table();

private:
    FakeAcquisition() { Clear(); }
};

namespace fakeacq {

inline int32_t Next(std::deque<int32_t>& results) {
    if (results.empty())
        return 0;
    const int32_t r = results.front();
    results.pop_front();
    return r;
}

inline int32_t GetDataBuffers(int32_t** b1, int32_t** b2) {
    FakeAcquisition& c = FakeAcquisition::Get();
    if (!c.buffersAvailable)
        return 1;
    if (b1)
        *b1 = c.buffer1.data();
    if (b2)
        *b2 = c.buffer2.data();
    return 0;
}
inline int32_t ConfigAcquisition(const AcquisitionConfig* config) {
    FakeAcquisition& c = FakeAcquisition::Get();
    c.configs.push_back(*config);
    return Next(c.configResults);
}
inline int32_t PrepAcquisition(const AcquisitionProgram* program) {
    FakeAcquisition& c = FakeAcquisition::Get();
    FakeProgram p{{}, program->count, program->flags};
    if (program->steps && program->count > 0)
        p.steps.assign(program->steps, program->steps + program->count);
    c.programs.push_back(p);
    return Next(c.prepResults);
}
inline int32_t CancelPrep() {
    ++FakeAcquisition::Get().cancels;
    return 0;
}
inline int32_t StartAcquisition() {
    FakeAcquisition& c = FakeAcquisition::Get();
    ++c.starts;
    const int32_t r = Next(c.startResults);
    if (r == 0 && c.onStart)
        c.onStart();
    return r;
}
inline int32_t StopAcquisition() {
    FakeAcquisition& c = FakeAcquisition::Get();
    ++c.stops;
    return Next(c.stopResults);
}
inline int32_t AcqInProgress() {
    return FakeAcquisition::Get().acquiring;
}
inline int32_t CurrentFrame(int32_t* frame) {
    if (frame)
        *frame = FakeAcquisition::Get().currentFrame;
    return 0;
}
inline int32_t CopiedFrame(int32_t* frame) {
    if (frame)
        *frame = FakeAcquisition::Get().copiedFrame;
    return 0;
}
inline int32_t CurrentCount(int32_t* count) {
    if (count)
        *count = FakeAcquisition::Get().currentCount;
    return 0;
}

} // namespace fakeacq

inline const CardFunctionTable& FakeAcquisition::Table() {
    static CardFunctionTable table = [] {
        CardFunctionTable t = FakeUnit::Table();
        t.getDataBuffers = fakeacq::GetDataBuffers;
        t.configAcquisition = fakeacq::ConfigAcquisition;
        t.prepAcquisition = fakeacq::PrepAcquisition;
        t.cancelPrep = fakeacq::CancelPrep;
        t.startAcquisition = fakeacq::StartAcquisition;
        t.stopAcquisition = fakeacq::StopAcquisition;
        t.clearAcquisition = fakeacq::StopAcquisition;
        t.acqInProgress = fakeacq::AcqInProgress;
        t.currentFrame = fakeacq::CurrentFrame;
        t.currentCopiedFrame = fakeacq::CopiedFrame;
        t.currentCount = fakeacq::CurrentCount;
        return t;
    }();
    return table;
}

// The fake unit with the scripted acquisition side bound.
class FakeAcquisitionFixture : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        card().Clear();
        EUAcquireBase::ResetProcessState();
        SetCardFunctionsForTests(&FakeAcquisition::Table());
    }

    void TearDown() override {
        EUAcquireBase::ResetProcessState();
        FakeUnitFixture::TearDown();
    }

    FakeAcquisition& card() { return FakeAcquisition::Get(); }
};

} // namespace eutest
