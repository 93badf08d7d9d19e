#pragma once
// What the set-up panes and the device service pages ask of the program's
// windows, which the shell gives them: the main form view's run and control
// state, and the device service window as the main frame keeps it. The
// panes and pages reach these through the interfaces alone and never name
// the shell's window classes.

#include <string>

// The device service window as the frame keeps it; the service library
// gives the program one (CDeviceThread).
class DeviceWindowHost {
public:
    virtual ~DeviceWindowHost() = default;
    // Opens the window, or brings the open one to the front.
    virtual void Open() = 0;
    // Whether the window is open ("running").
    virtual bool IsRunning() const = 0;
    // Asks the open window to close (its own close rules apply).
    virtual void RequestClose() = 0;
    // Instrument-wide work the window started that goes on after its close
    // (a system reset, a zero-offset calibration), as its status text;
    // empty when none runs.
    virtual std::string Activity() const { return {}; }
    // Opens the window on a device's page (deviceId -1: the description
    // alone names it); nothing where the window has no such page.
    virtual void OpenDevicePage(const std::string& /*description*/, int /*deviceId*/) { Open(); }
    // Shows the page of detector channel 1..5 in the open window.
    virtual void ShowChannelPage(int /*channel*/) {}
    // Passes a monochromator's new wavelength (nm) to the open window's
    // pages; emission true for the emission monochromator.
    virtual void PassWavelength(double /*nm*/, bool /*emission*/) {}
};

// The main form view as the panes see it (the view they post their
// messages to is also one of these).
class ViewHost {
public:
    virtual ~ViewHost() = default;
    // A measurement run is active.
    virtual bool IsRunActive() const = 0;
    // The program's periodic refreshes and polls reach the panes now: no
    // run (nor anything else that holds the devices) is on the worker.
    virtual bool RefreshesPass() const { return !IsRunActive(); }
    // The view's sequencing mode (-1 before the first).
    virtual int SequencingMode() const = 0;
    // Locks and unlocks the view's controls (a pane's long device work).
    virtual void LockControls() = 0;
    virtual void UnlockControls() = 0;
    // The folder of the runs' backups and templates; empty where the view
    // has none of its own.
    virtual std::string TempFolder() const = 0;
};
