/*
 * Stands in for the stopped-flow unit in pane tests. Commands append one line of text each to a
 * shared log in call order, and a test finds the lines again with Find and compares their
 * positions. Fill, Empty and the two initialise commands go through Move, which also sets the poll
 * count held by BusyPolls; the other commands go straight to Log and leave that count alone. The
 * getters answer fixed or computed values and log nothing.
 */
#pragma once
// A stepper-motor stopped-flow unit that logs every command, stays busy for
// a set number of polls after each move, and answers set result codes.

#include "FakeDevices.h"

#include "devices/Sshu.h"
#include "support/Format.h"

#include <string>
#include <vector>

class FakeSshu : public SSHUDevice, public BusyPolls {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    const char* GetName() override { return "SSHU"; }
    void Invalidate() override {}
    ResultCode GetTemperature(float* t) override {
        if (t) *t = 20.0f;
        return 0;
    }
    ResultCode GetTriggerState(int32_t* s) override {
        if (s) *s = 0;
        return 0;
    }
    bool IsBusy() override { return Poll(); }
    ResultCode PrepareDrive() override { return Log("PrepareDrive", 0); }
    ResultCode StartDrive() override { return Log("StartDrive", startDriveCode); }
    ResultCode Fill(int n) override { return Move(support::Format("Fill %d", n), fillCode); }
    ResultCode Empty(int n) override { return Move(support::Format("Empty %d", n), emptyCode); }
    ResultCode Waste() override { return Log("Waste", wasteCode); }
    ResultCode GetDriveFlags(uint32_t* f) override {
        *f = flags;
        return 0;
    }
    ResultCode SetDriveEnables(uint32_t mask, int32_t apply) override {
        // Replaces the five low bits and keeps the higher ones: 0x13 with mask 0x04 becomes 0x04.
        // This happens even when enablesCode reports a failure.
        flags = (flags & ~0x1Fu) | mask;
        return Log(support::Format("SetDriveEnables %u %d", mask, apply), enablesCode);
    }
    ResultCode InitialiseDrive(int d) override {
        return Move(support::Format("InitialiseDrive %d", d), 0);
    }
    ResultCode InitialiseAutoStop() override { return Move("InitialiseAutoStop", 0); }
    double GetNominalDriveSpeed(int s) override { return s * 0.5; }
    ResultCode SetDriveSpeed(int s, double v) override {
        return Log(support::Format("SetDriveSpeed %d %g", s, v), 0);
    }
    // The fourth value is the sum of the first three, so m = 2 gives 2, 4, 6 and 12. All four
    // pointers must be valid.
    ResultCode GetDriveProfile(int m, double* a, double* d, double* s, double* t) override {
        *a = m * 1.0;
        *d = m * 2.0;
        *s = m * 3.0;
        *t = m * 6.0;
        return 0;
    }
    double GetDriveTime(int s) override { return s * 10.0; }
    ResultCode SetDriveTime(int s, double ms) override {
        return Log(support::Format("SetDriveTime %d %g", s, ms), 0);
    }
    ResultCode SetDriveEndTime(int s, double ms) override {
        return Log(support::Format("SetDriveEndTime %d %g", s, ms), 0);
    }

    // Returns the position of the first entry equal to the whole text, or -1.
    int Find(const std::string& entry) const {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i] == entry) return int(i);
        return -1;
    }

    std::vector<std::string> log;
    uint32_t flags = 0x13; // drives 1, 2 and 5: syringe 2 is the partner
    int busyAfterMove = 2;
    ResultCode startDriveCode = 0, fillCode = 0, emptyCode = 0, wasteCode = 0, enablesCode = 0;

private:
    ResultCode Log(const std::string& entry, ResultCode code) {
        log.push_back(entry);
        return code;
    }
    ResultCode Move(const std::string& entry, ResultCode code) {
        // A refused move is still logged but does not make the unit busy.
        if (code == 0) busyLeft = busyAfterMove;
        return Log(entry, code);
    }
};
