/*
 * Runs a stirrer and a cell changer by bracketed text commands sent through Send and Transact. The
 * stirrer is switched on or off and asked for its state, while the cell changer is only commanded
 * and its position is remembered here. Both pass their new state on to their base classes, and
 * both set m_initialised only after a successful exchange.
 */
#include "devices/QnwAccessories.h"

#include "devices/Config.h"
#include "devices/QnwCodec.h"
#include "support/Clock.h"

#include <algorithm>

// ---- QNWStirrer

bool QNWStirrer::IsConnected() {
    return Initialise();
}

bool QNWStirrer::Initialise() {
    if (m_initialised)
        return true;
    std::string reply;
    // An answer of whatever content is enough; only the status of the exchange counts.
    if (Transact("[F1 IS ?]", reply) != 0)
        return false;
    m_initialised = true;
    return true;
}

const char* QNWStirrer::GetName() {
    return "QNWStirrer";
}

ResultCode QNWStirrer::Stop() {
    return rc::kOk;
}

ResultCode QNWStirrer::SetSpeed(int speed) {
    // The command knows just on and off: 9 sends the minus sign and 10 the plus sign. The base
    // class receives the clamped number, whether or not the send succeeded.
    int clamped = std::clamp(speed, 0, 255);
    ResultCode status = Send(clamped < 10 ? "[F1 SS -]" : "[F1 SS +]");
    Stirrer::SetSpeed(clamped);
    return status;
}

ResultCode QNWStirrer::GetSpeed(uint32_t* speed) {
    std::string reply;
    ResultCode status = Transact("[F1 IS ?]", reply);
    if (status != 0)
        return status;
    // "[F1 IS +]": the sign after the code tells whether it turns.
    int value = (reply.size() > 8 && reply[8] == '+') ? 255 : 0;
    if (speed)
        *speed = static_cast<uint32_t>(value);
    Stirrer::SetSpeed(value);
    return rc::kOk;
}

int QNWStirrer::IsReady() {
    return 0;
}

// ---- QnwCellchanger

bool QnwCellchanger::IsConnected() {
    return IsPresent();
}

bool QnwCellchanger::Initialise() {
    if (m_initialised)
        return true;
    Config config("Devices/QNW.conf");
    // The maximum has to be known before the move below, because MoveToPosition checks against it.
    SetMaxPosition(config.Exists() ? devices::AtoI(config.Get("MaxPosition:4")) : 4);
    // The result of Home isn't looked at; the move to position 1 decides whether initialisation
    // succeeded.
    Home();
    SleepMs(100);
    if (MoveToPosition(1) != 0)
        return false;
    m_initialised = true;
    return true;
}

const char* QnwCellchanger::GetName() {
    return "QnwCellchanger";
}

ResultCode QnwCellchanger::Home() {
    ResultCode status = Send("[F2 DI]");
    if (status != 0)
        return status;
    m_position = 1;
    AutoCellchanger::MoveToPosition(1);
    return rc::kOk;
}

// Positions run from 1 to the maximum; 3 is sent as "[F2 DL 3]". No reply is read, so success
// means that the command was written.
ResultCode QnwCellchanger::MoveToPosition(int position) {
    if (position < 1 || position > GetMaxPosition())
        return rc::kCellchangerPosition;
    ResultCode status = Send(qnw::Command("F2", "DL", std::to_string(position)));
    if (status != 0)
        return status;
    m_position = position;
    AutoCellchanger::MoveToPosition(position);
    return rc::kOk;
}

// Answers with the last position commanded, without asking the device.
ResultCode QnwCellchanger::GetPosition(int* position) {
    if (position)
        *position = m_position;
    return rc::kOk;
}

bool QnwCellchanger::IsInitialised() {
    return true;
}

int QnwCellchanger::IsReady() {
    return 1;
}
