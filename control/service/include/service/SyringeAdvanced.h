#pragma once
// The model of the syringe's advanced settings: drive speed (the syringe's
// S = 11 - speed, S being the seconds per full stroke), return steps (N),
// backoff steps (B) and half or full step resolution (M), read from and
// written to one syringe, and saved in its configuration file. Device
// calls run on the service worker; the dialog reads the state.

#include "service/PageHooks.h"

#include <string>

class Syringe;

namespace service {

inline constexpr char kSyringeAdvErrorText[] =
    "There were errors getting or setting some or all the settings to the device.  Try again.\n";
inline constexpr char kSyringeAdvSaveFailedText[] =
    "An error occurred.\n\nUnable to save Syringe Configuration File (%s.conf).";

struct SyringeAdvState {
    int speed = 0;       // 0..10
    int returnSteps = 0; // 0..9
    int backoffSteps = 0; // 0..99
    int resolution = -1; // 0 half step, 1 full step, -1 none yet
    bool halfStepHidden = false;
    std::string strokeText;
};

class SyringeAdvModel {
public:
    explicit SyringeAdvModel(Syringe* syringe);

    // "%d seconds per full stroke." with 11 - speed; empty below 1.
    static std::string StrokeText(int speed);

    SyringeAdvState State() const { return m_state.Snapshot(); }
    Syringe* Device() const { return m_syringe; }
    // The values typed (any thread).
    void Take(int speed, int returnSteps, int backoffSteps, int resolution);

    // Initialisation: reads the parameters and decides whether half steps
    // are offered.
    void Initialise();
    // Each answers false after showing the error message when a device
    // call failed.
    bool Read();
    bool Write();
    // A speed of 0 becomes 1, then Write.
    bool Apply();
    // Apply, write once more and rewrite the syringe's file.
    void Save();

private:
    Syringe* m_syringe;
    GuardedState<SyringeAdvState> m_state;
};

} // namespace service
