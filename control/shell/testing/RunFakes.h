#pragma once
// Stand-ins the run-control tests share: a preference profile kept in
// memory, and a measurement client whose task does not end until the test
// lets it go.

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "shell/PreferenceRecord.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace runfakes {

class MemoryProfile : public PreferenceProfile {
public:
    int GetInt(const std::string& s, const std::string& k, int d) override {
        auto it = ints.find(s + "/" + k);
        return it == ints.end() ? d : it->second;
    }
    void WriteInt(const std::string& s, const std::string& k, int v) override { ints[s + "/" + k] = v; }
    std::string GetString(const std::string& s, const std::string& k, const std::string& d) override {
        auto it = texts.find(s + "/" + k);
        return it == texts.end() ? d : it->second;
    }
    void WriteString(const std::string& s, const std::string& k, const std::string& v) override {
        texts[s + "/" + k] = v;
    }
    // The seed index the profile holds for a seed kind (-1: none written).
    int Index(int kind) { return GetInt(SeedSection(kind), "Index", -1); }
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
};

// A client whose task does not end: Step blocks until release is set; the
// Stop calls are counted.
class StuckClient : public AcquireClient {
public:
    explicit StuckClient(const std::atomic<bool>& release) : AcquireClient(0), m_release(release) {}
    void Abort() override {}
    void Stop() override { ++stops; }
    void Pause() override {}
    void Resume() override {}
    int Step() override {
        while (!m_release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }
    int GetState() override { return StateEnd; }
    ResultCode PrepareApd() override { return 0; }
    std::atomic<int> stops{0};

private:
    const std::atomic<bool>& m_release;
};

} // namespace runfakes
