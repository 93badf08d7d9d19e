#pragma once
// A monochromator with scripted answers: limits, a busy flag the test sets,
// result codes queued per move, and the commands it received.

#include "devices/Mono.h"
#include "devices/ResultCodes.h"

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class FakeMono : public Mono {
public:
    explicit FakeMono(int type = 5) : m_type(type) {}
    bool IsConnected() override { return connected; }
    bool Initialise() override { ++initialised; return true; }
    bool HasFault() override { return fault; }
    bool IsBusy() override { return busy; }
    bool IsReady() override { return !busy; }
    int GetMonoType() override { return m_type; }
    ResultCode MoveTo(int32_t w, int32_t b) override {
        commands.push_back("MoveTo " + std::to_string(w) + " " + std::to_string(b));
        return Next(w, b);
    }
    ResultCode SetWavelength(int32_t w) override {
        commands.push_back("SetWavelength " + std::to_string(w));
        return Next(w, bandwidth);
    }
    ResultCode SetSlit1(int32_t b) override {
        commands.push_back("SetSlit1 " + std::to_string(b));
        return 0;
    }
    ResultCode SetSlit2(int32_t b) override {
        commands.push_back("SetSlit2 " + std::to_string(b));
        return 0;
    }
    ResultCode GetWavelength(int32_t* w) override {
        *w = wavelength;
        return wavelengthCode;
    }
    ResultCode GetBandwidth(int32_t* b) override {
        *b = bandwidth;
        return bandwidthCode;
    }
    double GetWavelengthNm() override { return wavelength / 10.0; }
    void GetMinWavelength(int32_t* w) override { *w = lower; }
    void GetMaxWavelength(int32_t* w) override { *w = upper; }
    ResultCode MeasureTemperature() override {
        if (beforeMeasure) beforeMeasure();
        ++temperatures;
        return 0;
    }
    ResultCode GetTemperature(float* d) override { *d = 20.0f; return 0; }
    ResultCode ReturnToZero() override { return 0; }
    bool Park() override { return false; }
    ResultCode SetTemperature(float) override { return 0; }

    // Answers of the next moves (0 once the queue is empty); a move that
    // answers 0 stands at its target and is busy until the test says not.
    std::deque<ResultCode> codes;
    std::vector<std::string> commands;
    bool connected = true, busy = false, fault = false, busyAfterMove = true;
    int32_t lower = 1600, upper = 10000;
    int32_t wavelength = 0, bandwidth = 10;
    ResultCode wavelengthCode = 0, bandwidthCode = 0;
    int initialised = 0;
    // Temperature readings made (on the page's reader thread).
    std::atomic<int> temperatures{0};
    // Made before each temperature reading (a monochromator that takes its time).
    std::function<void()> beforeMeasure;

private:
    ResultCode Next(int32_t w, int32_t b) {
        ResultCode c = 0;
        if (!codes.empty()) {
            c = codes.front();
            codes.pop_front();
        }
        if (c == 0) {
            wavelength = w;
            bandwidth = b;
            busy = busyAfterMove;
        }
        return c;
    }
    int m_type;
};
