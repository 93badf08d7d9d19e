#pragma once
// The magnetic stirrer and the motorised cell changer of a QNW cell holder,
// on the shared QNW line.

#include "devices/AutoCellchanger.h"
#include "devices/QnwDevice.h"
#include "devices/Stirrer.h"

class QNWStirrer : public Stirrer, public QNWDevice {
public:
    bool IsConnected() override; // the result of Initialise
    bool Initialise() override;
    const char* GetName() override; // "QNWStirrer"

    ResultCode Stop() override; // nothing, 0
    // 0..255; below 10 the stirrer is switched off, else on. Notifies the
    // clamped speed, also when the command failed.
    ResultCode SetSpeed(int speed) override;
    // 255 when the unit reports the stirrer on, else 0.
    ResultCode GetSpeed(uint32_t* speed) override;
    int IsReady() override; // 0

private:
    bool m_initialised = false;
};

class QnwCellchanger : public AutoCellchanger, public QNWDevice {
public:
    bool IsConnected() override; // the unit answers its identity query
    // Reads the maximum position from "Devices/QNW.conf" ("MaxPosition:4"),
    // homes and moves to position 1.
    bool Initialise() override;
    const char* GetName() override; // "QnwCellchanger"

    ResultCode Home() override;
    // Outside 1..maximum: 0x10220900 and nothing sent.
    ResultCode MoveToPosition(int position) override;
    ResultCode GetPosition(int* position) override;
    bool IsInitialised() override; // true
    int IsReady() override;        // 1

private:
    bool m_initialised = false;
    int32_t m_position = -1;
};
