#pragma once
// An emulated syringe that logs the device calls of the move state machine,
// can be told to fail chosen calls or to answer chosen polls, and counts
// what went into and came out of the cell (the input port) as against the
// reservoir (the output port).

#include "devices/EmuSyringe.h"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

class RecordingSyringe : public EmuSyringe {
public:
    explicit RecordingSyringe(const std::string& address = "aB") : EmuSyringe(address) {
        EmuSyringe::Initialise();
    }

    std::vector<std::string> calls;
    // Calls by name that fail with 1 the next n times.
    std::map<std::string, int> failNext;
    // Poll answers to give instead of the real ones, in order.
    std::deque<int> pollAnswers;
    float deliveredToCell = 0.0f;   // pushed out through the input port
    float withdrawnFromCell = 0.0f; // drawn in through the input port

    ResultCode Aspirate(float v) override {
        return Move("Aspirate", v, [&] { return EmuSyringe::Aspirate(v); });
    }
    ResultCode Dispense(float v) override {
        return Move("Dispense", v, [&] { return EmuSyringe::Dispense(v); });
    }
    ResultCode MoveToVolume(float v) override {
        return Move("MoveToVolume", v, [&] { return EmuSyringe::MoveToVolume(v); });
    }
    ResultCode GetPosition(float* v) override {
        if (Failing("GetPosition"))
            return 1;
        return EmuSyringe::GetPosition(v);
    }
    ResultCode ValveIn() override { return Valve("ValveIn", true); }
    ResultCode ValveOut() override { return Valve("ValveOut", false); }
    ResultCode GetStatus(uint32_t* busy) override {
        if (Failing("GetStatus"))
            return 1;
        return EmuSyringe::GetStatus(busy);
    }
    ResultCode Reset() override {
        calls.push_back("Reset");
        return Failing("Reset") ? 1 : EmuSyringe::Reset();
    }
    int Poll() override {
        if (!pollAnswers.empty()) {
            const int answer = pollAnswers.front();
            pollAnswers.pop_front();
            return answer;
        }
        return EmuSyringe::Poll();
    }

    // Forgets the calls and the volumes moved so far.
    void ClearLog() {
        calls.clear();
        deliveredToCell = 0.0f;
        withdrawnFromCell = 0.0f;
    }

    float Held() {
        float v = 0.0f;
        EmuSyringe::GetPosition(&v);
        return v;
    }

private:
    bool Failing(const std::string& name) {
        auto it = failNext.find(name);
        if (it == failNext.end() || it->second <= 0)
            return false;
        --it->second;
        return true;
    }
    template <class F> ResultCode Move(const char* name, float v, F f) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %g", name, double(v));
        calls.push_back(text);
        if (Failing(name))
            return 1;
        const float before = Held();
        const ResultCode status = f();
        const float moved = Held() - before;
        if (m_valveIn) {
            if (moved < 0)
                deliveredToCell -= moved;
            else
                withdrawnFromCell += moved;
        }
        return status;
    }
    ResultCode Valve(const char* name, bool in) {
        calls.push_back(name);
        if (Failing(name))
            return 1;
        m_valveIn = in;
        return in ? EmuSyringe::ValveIn() : EmuSyringe::ValveOut();
    }

    bool m_valveIn = true;
};
