#pragma once
// Filter wheel family: a wheel of eight filter positions (0..7) driven by a
// stepper, with a configuration file that names each position. The
// instrument builder sets no filter wheel (g_FilterWheel stays null); a
// device of this family is what the filter-wheel service page drives.

#include "devices/Device.h"

#include <string>

class FilterWheel : public Device {
public:
    static constexpr int kPositionCount = 8;

    virtual ResultCode ReadPosition(int* position) = 0;
    virtual ResultCode MoveToPosition(int position) = 0;
    virtual ResultCode GetFilterName(int position, std::string* name) = 0;
    virtual ResultCode SetFilterName(int position, const std::string& name) = 0;
    virtual ResultCode ReloadConfig() = 0;
    virtual ResultCode SaveConfig() = 0;
    // Starts homing; IsBusy answers true until the wheel has arrived.
    virtual ResultCode Home() = 0;
    virtual bool IsBusy() = 0;
};
