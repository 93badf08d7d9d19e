/*
 * Stands in for hardware and configuration files so that page logic can run without either. The
 * device fakes count the calls made to them and return result codes chosen by the test, some from
 * a queue that is used up one call at a time so that a failure can be followed by success. The
 * folder class redirects the program's configuration root through the environment for as long as
 * it lives. A test sets codes and state first, runs the model, then reads the counters.
 */
#pragma once
// Fakes for the circular dichroism page, its dialogs and the misc pane: a
// detector channel with a voltage and a target, the page's three channels,
// an attenuator, and a configuration root in a temporary folder.

#include "FakeDevices.h"

#include "panes/SigCDModel.h"

#include "devices/Attenuator.h"

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <unistd.h>

class HvPmu : public TargetPmu {
public:
    explicit HvPmu(int detector, int type = 1) : TargetPmu(detector, 8.0f) { moduleType = type; }
    double GetHVValue() override { return hv; }
    // A refused voltage counts as an attempt but leaves hv as it was, so a test can tell trying
    // from succeeding.
    ResultCode SetHV(double v) override {
        ++sets;
        if (setCode == 0) hv = v;
        return setCode;
    }
    ResultCode GetHV(double* v) override {
        *v = hv;
        return 0;
    }
    // Queued codes are returned first, in order; once the queue is empty the fixed switchOffCode
    // applies. A queue of {1, 0} fails once and then succeeds.
    ResultCode SwitchOffHV() override {
        ++switchOffs;
        if (switchOffCodes.empty()) return switchOffCode;
        const ResultCode c = switchOffCodes.front();
        switchOffCodes.pop_front();
        return c;
    }
    ResultCode RestoreHV() override {
        ++restores;
        return restoreCode;
    }
    ResultCode Reserved36(uint32_t, uint32_t) override { return demodulationCode; }
    const char* GetName() override { return "CDDC"; }

    double hv = 0.0;
    int sets = 0, restores = 0;
    ResultCode setCode = 0, restoreCode = 0, demodulationCode = 0;
    std::deque<ResultCode> switchOffCodes;
};

// The circular dichroism page's detector channels: fluorescence 3, DC 4
// and AC 5.
struct CDChannels {
    // The detector numbers match the slots filled in Devices().
    HvPmu flu{3}, dc{4}, ac{5};
    // Hands out pointers to this object's own members, so it has to outlive the model that uses
    // them.
    SigCDModel::Devices Devices() {
        SigCDModel::Devices d;
        d.channels[3] = &flu;
        d.channels[4] = &dc;
        d.channels[5] = &ac;
        return d;
    }
};

class FakeAttenuator : public Attenuator {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode RefreshPosition() override { return 0; }
    int GetOpenPosition() override { return 0; }
    // Returns the queued codes in order, then 0. Neither Close nor Open changes the open flag; a
    // test sets it to choose the state reported.
    ResultCode Close() override {
        ++closes;
        if (closeCodes.empty()) return 0;
        const ResultCode c = closeCodes.front();
        closeCodes.pop_front();
        return c;
    }
    ResultCode Open() override { ++opens; return 0; }
    int GetShutterState() override { return open ? 1 : 0; }
    bool IsOpen() override { return open; }
    bool IsClosed() override { return !open; }
    ResultCode ReadPosition(int* p) override { *p = 0; return 0; }
    // Calls the callback in slot 1 with the position, as if the attenuator had moved.
    void FirePosition(int position) {
        devices::Fire(m_callbacks[1], devices::PackInt(position));
    }
    int closes = 0, opens = 0;
    bool open = false;
    std::deque<ResultCode> closeCodes;
};

// $QuellDir pointed at a fresh folder with an empty "Config" below it, put
// back at the end.
class ConfigRootFolder {
public:
    ConfigRootFolder() {
        // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/qmpanes45XXXXXX";
        m_root = mkdtemp(pattern);
        std::filesystem::create_directories(m_root + "/Config");
        // Copied before setenv, which may invalidate the pointer getenv returned. The flag tells a
        // variable that was unset from one that was empty.
        if (const char* old = std::getenv("QuellDir")) m_old = old, m_had = true;
        setenv("QuellDir", m_root.c_str(), 1);
    }
    ~ConfigRootFolder() {
        if (m_had) setenv("QuellDir", m_old.c_str(), 1);
        else unsetenv("QuellDir");
        // The error_code form does not throw when a file cannot be removed, which would end the
        // program inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::string& Root() const { return m_root; }
    std::string Config(const std::string& name) const { return m_root + "/Config/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Config(name)) << text;
    }

private:
    std::string m_root, m_old;
    bool m_had = false;
};
