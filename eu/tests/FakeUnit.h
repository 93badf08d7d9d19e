#pragma once
// A counting fake of the electronics unit, bound through the real card
// binding in place of a library file: it answers status requests from
// blocks the test fills, records every command, status request and packet,
// and answers with scripted results. The fixture also records message boxes,
// puts in a fake clock and points the configuration root at a fresh folder.

#include "eu/CardLibrary.h"
#include "eu/EUComms.h"
#include "eu/EUDevice3.h"
#include "eu/EUProtocol.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace eutest {

struct FakeCall {
    enum Kind { Command, Status, Packet } kind;
    uint32_t code;
    int32_t p[6];                  // command parameters; status: mode, slot
    uint16_t words[EUStatusWords]; // packet: the words sent
    int32_t count;                 // packet: the word count
};

class FakeUnit {
public:
    static FakeUnit& Get() {
        static FakeUnit unit;
        return unit;
    }

    void Clear() {
        std::fill(std::begin(comms), std::end(comms), 0);
        for (auto& m : modules)
            std::fill(std::begin(m), std::end(m), 0);
        calls.clear();
        commandResults.clear();
        statusResults.clear();
        packetReply = nullptr;
        onCommand = nullptr;
    }

    // Blocks answered to status requests (mode 1: comms, mode 2: slot).
    uint16_t comms[EUStatusWords] = {};
    uint16_t modules[EUSlotCount][EUStatusWords] = {};
    std::vector<FakeCall> calls;
    // Results by command code (the front is used once; an empty queue or
    // none answers 0).
    std::map<uint32_t, std::deque<int32_t>> commandResults;
    // Results of status requests, in order (then 0).
    std::deque<int32_t> statusResults;
    // Answers a packet (the buffer holds the words sent); null: word 0 = 256
    // and result 0.
    std::function<int32_t(uint16_t* words, int32_t count)> packetReply;
    // Side effect of a successful command.
    std::function<void(const FakeCall&)> onCommand;

    int Count(FakeCall::Kind kind, uint32_t code) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const FakeCall& c) {
            return c.kind == kind && c.code == code;
        }));
    }
    int Commands(uint32_t code) const { return Count(FakeCall::Command, code); }
    int StatusRequests() const { return Count(FakeCall::Status, EUCmdReadStatus); }
    int StatusRequests(int mode, int slot) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const FakeCall& c) {
            return c.kind == FakeCall::Status && c.p[0] == mode && c.p[1] == slot;
        }));
    }
    // The commands sent, in order, without status requests and packets.
    std::vector<FakeCall> CommandsSent() const {
        std::vector<FakeCall> out;
        for (const FakeCall& c : calls)
            if (c.kind == FakeCall::Command)
                out.push_back(c);
        return out;
    }
    // The last command with this code (fails the test when there is none).
    FakeCall Last(uint32_t code) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == FakeCall::Command && it->code == code)
                return *it;
        ADD_FAILURE() << "command 0x" << std::hex << code << " was not sent";
        return FakeCall{};
    }

    static const CardFunctionTable& Table();

private:
    FakeUnit() = default;
};

namespace fake {

inline int32_t Ok() {
    return 0;
}
inline int32_t Emulator() {
    return 0;
}
inline int32_t Command(uint32_t, uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                       int32_t p5, int32_t p6) {
    FakeUnit& u = FakeUnit::Get();
    FakeCall call{FakeCall::Command, code, {p1, p2, p3, p4, p5, p6}, {}, 0};
    u.calls.push_back(call);
    int32_t result = 0;
    auto it = u.commandResults.find(code);
    if (it != u.commandResults.end() && !it->second.empty()) {
        result = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
    }
    if (result == 0 && u.onCommand)
        u.onCommand(call);
    return result;
}
inline int32_t Status(uint32_t, uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                      int32_t* count) {
    FakeUnit& u = FakeUnit::Get();
    u.calls.push_back(FakeCall{FakeCall::Status, code, {mode, slot, 0, 0, 0, 0}, {}, 0});
    int32_t result = 0;
    if (!u.statusResults.empty()) {
        result = u.statusResults.front();
        u.statusResults.pop_front();
    }
    if (result != 0)
        return result;
    const uint16_t* source =
        mode == EUStatusModeModule && slot >= 0 && slot < EUSlotCount ? u.modules[slot] : u.comms;
    std::copy(source, source + EUStatusWords, block);
    if (count)
        *count = EUStatusWords;
    return 0;
}
inline int32_t Packet(uint32_t, uint16_t* buffer, int32_t* count) {
    FakeUnit& u = FakeUnit::Get();
    FakeCall call{FakeCall::Packet, buffer[EUWordCommand], {}, {}, count ? *count : 256};
    std::copy(buffer, buffer + EUStatusWords, call.words);
    u.calls.push_back(call);
    if (u.packetReply)
        return u.packetReply(buffer, call.count);
    buffer[0] = EUStatusWords;
    return 0;
}

template <class R, class... A> R Zero(A...) {
    return R{};
}
template <class R, class... A> void Fill(R (*&f)(A...)) {
    if (!f)
        f = &Zero<R, A...>;
}

} // namespace fake

inline const CardFunctionTable& FakeUnit::Table() {
    static CardFunctionTable table = [] {
        CardFunctionTable t{};
        t.initialise = fake::Ok;
        t.finalise = fake::Ok;
        t.command = fake::Command;
        t.status = fake::Status;
        t.packet = fake::Packet;
        t.emulator = fake::Emulator;
        fake::Fill(t.getDataBuffers);
        fake::Fill(t.configAcquisition);
        fake::Fill(t.prepAcquisition);
        fake::Fill(t.cancelPrep);
        fake::Fill(t.startAcquisition);
        fake::Fill(t.waitForAcquisition);
        fake::Fill(t.stopAcquisition);
        fake::Fill(t.clearAcquisition);
        fake::Fill(t.acqInProgress);
        fake::Fill(t.currentFrame);
        fake::Fill(t.currentCopiedFrame);
        fake::Fill(t.currentCount);
        fake::Fill(t.driverVersionNumber);
        fake::Fill(t.driveProfiles);
        fake::Fill(t.version);
        return t;
    }();
    return table;
}

// Binds the fake unit, records boxes, runs a fake clock and gives the test a
// configuration root of its own ($QuellDir/Config/Devices exists).
class FakeUnitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        unit().Clear();
        EUComms::ResetProcessState();
        ResetCardBindingState();
        SetCardFunctionsForTests(&FakeUnit::Table());
        SetCardLibraryPaths("/nonexistent/folder/KORALUSB.so", "/nonexistent/folder/KORALSIM.so");
        EUDevice3::SetEmulationMode(false);

        char pattern[] = "/tmp/qm-eu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/Config/Devices");
        const char* old = std::getenv("QuellDir");
        m_hadRoot = old != nullptr;
        if (old)
            m_oldRoot = old;
        setenv("QuellDir", m_root.c_str(), 1);
    }

    void TearDown() override {
        EXPECT_EQ(EUDevice3::InstanceCount(), 0) << "a test left an electronics-unit object";
        SetCardFunctionsForTests(nullptr);
        SetCardLibraryPaths("", "");
        EUComms::ResetProcessState();
        if (m_hadRoot)
            setenv("QuellDir", m_oldRoot.c_str(), 1);
        else
            unsetenv("QuellDir");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    FakeUnit& unit() { return FakeUnit::Get(); }
    std::string DevicesFolder() const { return m_root + "/Config/Devices"; }
    // A file of the devices folder: written with exactly the text, and read
    // whole ("" when it is missing).
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(DevicesFolder() + "/" + name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(DevicesFolder() + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    support::FakeClock clock;
    support::ScopedClock scopedClock{&clock};

private:
    std::string m_root;
    std::string m_oldRoot;
    bool m_hadRoot = false;
};

} // namespace eutest
