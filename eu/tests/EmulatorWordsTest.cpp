// The card emulator names the unit's command codes and status words in a
// private header of its own (it links nothing of the control program). These
// tests hold those names to the control program's protocol table.
#include "eu/EUProtocol.h"

#include "../../emulator/src/UnitWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using namespace koralsim;

// Formats a code for failure messages with at least four digits, so 0x12 becomes 0x0012. Even a
// full 32-bit value needs only 11 characters with its terminator, so the buffer of 16 cannot
// overflow.
std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
}

// Every command code the emulator names, the control program's name for it
// (null where its command table has none) and what the control program
// sends in p1.
struct NamedCommand {
    // The full 16-bit code with the unit number in its top four bits and the result nibble clear,
    // as it is passed to the control program's lookups.
    uint16_t code;
    // Compared character by character with what EUCommandText returns; null means that the lookup
    // must return null too.
    const char* name;
    // Must equal EUCommandTargetOf for the code. The rows without a name use Unknown.
    EUCommandTarget target;
};

using T = EUCommandTarget;

// The texts repeat the control program's table exactly, including its spelling, full stops and tab
// characters, because the test compares whole strings; tidying one here makes its row fail. A text
// does not identify a command: SetPMTOffset and SetPMTFilter share one, as do AutoPMResults and
// AutoPMResults3. Only the code is used for the lookup. A code added to the emulator's header is
// checked here only once it has a row.
constexpr NamedCommand kEmulatorCommands[] = {
    {Cmd::SystemReset, "System reset", T::Unit},
    {Cmd::SelfTest, "Self test", T::StatusMode},
    {Cmd::ReadStatus, "Read status", T::StatusMode},
    {Cmd::EchoTest, "Echo test", T::Unit},
    {Cmd::CommsSetDIO, "Comms module set DIO", T::Unit},
    {Cmd::CalibrateZeroOffsets, "Calibrate acquisition channel zero-offset errors.", T::Unit},
    {Cmd::SetTriggerMode, "Set acquisition trigger mode", T::Unit},
    {Cmd::SetACEnables, "Set AC sub-channel enables", T::Unit},
    {Cmd::SetSamplePeriod, "Set sample period", T::Unit},
    {Cmd::StartPMTAcquisition, "Start PMT data acquisition", T::Unit},
    {Cmd::StopAcquisition, "Stop data acquisition", T::Unit},
    {Cmd::ModuleEchoTest, "Module eco test", T::ModuleSlot},
    {Cmd::HVShutdown, "PMT HV shutdown control", T::Unit},
    {Cmd::StoreSerialNumber, "Store module serial number", T::SerialNumber},
    {Cmd::Unnamed3017, nullptr, T::Unknown},

    {Cmd::SetPMTHV, "Set PMT HV", T::DetectorChannel},
    {Cmd::SetPMTOffset, "Set PMT signal offset", T::DetectorChannel},
    {Cmd::SetPMTFilter, "Set PMT signal offset", T::DetectorChannel},
    {Cmd::StartAutoPM1, "Start type 1 AutoPM", T::DetectorChannel},
    {Cmd::StartAutoPM2, "Start type 2 AutoPM", T::DetectorChannel},
    {Cmd::AutoPMResults, "Return AutoPM results", T::DetectorChannel},
    {Cmd::SetAGC, "Set AGC enables and max gains.", T::DetectorChannel},
    {Cmd::SetPMTModuleDIO, "Set PMT module DIO", T::DetectorChannel},
    {Cmd::SetTrims, "Set PMT module gain and offset trims", T::DetectorChannel},
    {Cmd::AutoPMResults3, "Return AutoPM results", T::DetectorChannel},
    {Cmd::PhotodiodeControl, "Digital PMT module photodiode control", T::DetectorChannel},

    {Cmd::MotorFlashKey, "Send motor channel flash key", T::Motor},
    {Cmd::MotorRestoreDefaults, "Stepper-motor module: restore default settings", T::Motor},
    {Cmd::MotorSetModeAndSpeeds, "Stepper-motor channel: set mode, speed and accelleration",
     T::Motor},
    {Cmd::MotorSetBacklash, "Stepper-motor channel: set backlash timeout", T::Motor},
    {Cmd::MotorSetCurrents, "Stepper-motor channel: set running and idle currents", T::Motor},
    {Cmd::MotorMove, "Stepper-motor channel: move to new position", T::Motor},
    {Cmd::MotorMoveToCalSwitch, "Stepper-motor channel: move to cal switch", T::Motor},
    {Cmd::MotorSetCalValue, "Stepper-motor channel: set cal value", T::Motor},
    {Cmd::MotorSetCalToCurrent, "Stepper-motor channel: set cal to current position", T::Motor},
    {Cmd::MotorChangeCurrentPosition, "Stepper-motor channel: change current position", T::Motor},
    {Cmd::MotorSetDIO, "Stepper-motor channel: set DIO", T::Motor},
    {Cmd::MotorSetLimitCount, "Stepper-motor channel: set limit count", T::Motor},

    {Cmd::SetACGain, "Set AC PMT channel signal gain", T::ACChannel},
    {Cmd::SetPEMAmplitude, "Set PEM amplitude", T::ACChannel},
    {Cmd::SetDemodulatorFrequency, "Set\tAC PMT channel demodulation frequency", T::ACChannel},
    {Cmd::ChannelFlashKey, "Send acquisition channel flash key", T::ACChannel},
    {Cmd::SetDemodulatorOffsetTrims, "Set demodulator offset trims", T::ACChannel},
    {Cmd::Set50kHzPhase, "Set 50kHz demodulator phase angle", T::ACChannel},
    {Cmd::Set100kHzPhase, "Set 100kHz demodulator phase angle", T::ACChannel},
    {Cmd::SetDemodulatorTestMode, "Enable demodulator test mode", T::ACChannel},
    {Cmd::SetACLPFilter, "Set AC channel LP Filter", T::ACChannel},
    {Cmd::SetACTestDAC, "Set AC channel test DAC", T::ACChannel},

    {Cmd::CM2FlashKey, "Send control module 2 / stirrer module flash key", T::CM2Slot},
    {Cmd::CM2RestoreDefaults, "Control module 2 / stirrer module: restore defaults", T::CM2Slot},
    {Cmd::SetDCMotorSupply, "Set DC motor supply current", T::CM2Slot},
    {Cmd::SetDCMotorModes, "Set DC motor modes and times", T::CM2Slot},
    {Cmd::SetDCMotorDirection, "Set DC motor direction and start", T::CM2Slot},
    {Cmd::SetPWMSolenoidSupply, "Set PWM solenoid supply voltage and duty cycle", T::CM2Slot},
    {Cmd::SetStirrerSpeed, "Set stirrer speed", T::CM2Slot},

    {Cmd::KFlashKey, "Send K-SHU module flash key", T::KSHUSlot},
    {Cmd::KRestoreDefaults, "K-SHU module restore defaults", T::KSHUSlot},
    {Cmd::KSetPWMSupply, "K-SHU module: set PWM solenoid supply voltage and duty cycle",
     T::KSHUSlot},
    {Cmd::KSetPWMModes, "K-SHU module: set PWM solenoid modes and times", T::KSHUSlot},
    {Cmd::KSetPWMEnables, "K-SHU module: set PWM solenoid enables", T::KSHUSlot},
    {Cmd::KSetDIO, "K-SHU module: set DIO", T::KSHUSlot},
    {Cmd::KSwitchLamp, "K-SHU module: switch lamp ON/OFF", T::KSHUSlot},
    {Cmd::KTransducerTestMode, "K-SHU module: enable transducer test mode", T::KSHUSlot},
    {Cmd::KSetTimer1, "K-SHU module: set timer 1 on and off times", T::KSHUSlot},
    {Cmd::KSetTimer2, "K-SHU module: set timer 2 on and off times", T::KSHUSlot},
    {Cmd::KSetTimersOffTime, "K-SHU module: set timers all off time", T::KSHUSlot},
    {Cmd::KSetPostTriggerDelay, "K-SHU module: set post trigger delay time", T::KSHUSlot},
    {Cmd::KEnableTimers, "K-SHU module: enable timer(s)", T::KSHUSlot},
    {Cmd::KStartTimers, "K-SHU module: start timer(s)", T::KSHUSlot},
    {Cmd::KSetDelay1, "K-SHU module: set delay 1 on and off times", T::KSHUSlot},
    {Cmd::KSetDelay2, "K-SHU module: set delay 2 on and off times", T::KSHUSlot},
    {Cmd::KSetDelay3, "K-SHU module: set delay 3 on and off times", T::KSHUSlot},
    {Cmd::KSetDelay4, "K-SHU module: set delay 4 on and off times", T::KSHUSlot},
    {Cmd::KSetDelaysOffTime, "K-SHU module: set delay all off time", T::KSHUSlot},
    {Cmd::KEnableDelays, "K-SHU module: enable delay(s)", T::KSHUSlot},
    {Cmd::KStartDelays, "K-SHU module: start delay(s)", T::KSHUSlot},

    {Cmd::PDAFlashKey, "Send PDA module flash key", T::PDASlot},
    {Cmd::PDARestoreDefaults, "PDA module: restore default settings", T::PDASlot},
    {Cmd::PDAStartAcquisition, "PDA module:\tstart acquisition", T::PDASlot},
    {Cmd::SetPDAModuleDIO, "Set PDA module DIO", T::PDASlot},

    {Cmd::SetAPDBiasMode, "Set LAAPD bias mode", T::APDChannel},
    {Cmd::SetAPDDarkCurrent, "Set LAAPD dark current", T::APDChannel},
    {Cmd::AutoZeroDarkCurrent, "Auto-zero dark current", T::APDChannel},

    {Cmd::KVRFlashKey, "Send KVR module flash key", T::KVRSlot},
    {Cmd::KVRSetPulseGenerator, "Set KVR module triggered pulse generator", T::KVRSlot},

    {Cmd::Unnamed30B0, nullptr, T::Unknown},
    {Cmd::GetBusyStatus, "Get busy status", T::Unit},
    {Cmd::DownloadMainProgram, "Download DSP main program", T::ModuleType},
};

// Checks the codes in two ways: first through the control program's lookups from code to text and
// target, then directly against its named constants. The first covers every row of the table
// above, the second the codes that also have a constant listed here.
TEST(EmulatorWords, CommandCodesAreTheControlProgramsCommands) {
    for (const NamedCommand& c : kEmulatorCommands) {
        // Adds the code to any failure in this pass of the loop, since the checks themselves would
        // print only texts or numbers without saying which row they came from.
        SCOPED_TRACE(Hex(c.code));
        // First and Last are inclusive bounds, so a row whose code lies beyond either end fails
        // here even if the control program knows the command.
        EXPECT_GE(c.code, Cmd::First);
        EXPECT_LE(c.code, Cmd::Last);
        const char* name = EUCommandText(c.code);
        if (c.name) {
            // A missing text ends the whole test at this row, so later rows go unchecked until it
            // is resolved. The other checks in the loop let it carry on.
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        } else {
            // A code without a name has to stay unknown to the control program. If its command
            // table gains a text for the code, this fails and the row above needs that text and
            // its target.
            EXPECT_EQ(name, nullptr);
        }
        // Runs for named and unnamed rows alike. It compares how the control program classifies
        // the code, which is what separates rows that share a text.
        EXPECT_EQ(EUCommandTargetOf(c.code), c.target);
    }

    // The codes the control program sends by name.
    const std::pair<uint16_t, uint16_t> sent[] = {
        {Cmd::SystemReset, EUCmdSystemReset},
        {Cmd::SelfTest, EUCmdSelfTest},
        {Cmd::ReadStatus, EUCmdReadStatus},
        {Cmd::EchoTest, EUCmdEchoTest},
        {Cmd::CommsSetDIO, EUCmdCommsSetDIO},
        {Cmd::SetSamplePeriod, EUCmdSetSamplePeriod},
        {Cmd::StartPMTAcquisition, EUCmdStartPMTAcquisition},
        {Cmd::StopAcquisition, EUCmdStopAcquisition},
        {Cmd::ModuleEchoTest, EUCmdModuleEchoTest},
        {Cmd::HVShutdown, EUCmdHVShutdown},
        {Cmd::PDAStartAcquisition, EUCmdPDAStartAcquisition},
        {Cmd::GetBusyStatus, EUCmdGetBusyStatus},
    };
    // This comparison needs no lookup, so it also catches a constant that has drifted away from
    // the control program's own command table. The message gives the control program's value.
    for (const auto& [emulator, control] : sent)
        EXPECT_EQ(emulator, control) << Hex(control);

    // These are the six codes the emulator names as flash keys, one for each kind of module or
    // channel that has one. Only acceptance is tested here; other codes are not tried for refusal.
    for (const uint16_t key : {Cmd::MotorFlashKey, Cmd::ChannelFlashKey, Cmd::CM2FlashKey,
                               Cmd::KFlashKey, Cmd::PDAFlashKey, Cmd::KVRFlashKey})
        EXPECT_TRUE(EUIsFlashKeyCommand(key)) << Hex(key);

    // The command word: unit number above, result nibble in bits 8..11.
    EXPECT_EQ(EUResultFromReplyWord(static_cast<uint16_t>(Cmd::SetPMTHV | (5 << kResultShift))),
              0x10000005u);
    // A bare code must have no bits outside the command mask. The reply word above is built by
    // ORing 5, shifted to bits 8..11, into the code, and bits already set there would corrupt the
    // result read back.
    EXPECT_EQ(Cmd::SetPMTHV & ~kCommandMask, 0);
    // Shifting a 16-bit code right by 12 leaves its top four bits, the unit number.
    EXPECT_EQ(Cmd::First >> 12, EUUnit);
}

// The emulator hands whole code ranges to one module family; each range must
// hold exactly the control program's codes of that family.
TEST(EmulatorWords, CommandFamiliesSpanTheControlProgramsFamilies) {
    // Both bounds belong to the range. They follow the numeric order of the codes, so first has to
    // be the lowest code of the family and last the highest.
    struct Family {
        uint16_t first, last;
        EUCommandTarget target;
    };
    // Lists the families whose codes form one unbroken block in the control program's table.
    // Changing the first or last code of a family means changing its row here. Unit and detector
    // commands, among others, have no row.
    const Family families[] = {
        {Cmd::MotorFlashKey, Cmd::MotorSetLimitCount, T::Motor},
        {Cmd::CM2FlashKey, Cmd::SetStirrerSpeed, T::CM2Slot},
        {Cmd::KFlashKey, Cmd::KStartDelays, T::KSHUSlot},
        {Cmd::PDAFlashKey, Cmd::SetPDAModuleDIO, T::PDASlot},
        {Cmd::SetAPDBiasMode, Cmd::AutoZeroDarkCurrent, T::APDChannel},
        {Cmd::KVRFlashKey, Cmd::KVRSetPulseGenerator, T::KVRSlot},
    };
    for (const Family& f : families) {
        // Names the range in each failure, as the inner loop runs through the same table once for
        // every family.
        SCOPED_TRACE(Hex(f.first) + ".." + Hex(f.last));
        // The ends are checked on their own because the loop below visits only codes that are in
        // the control program's table. An end that was missing from that table would never come up
        // there.
        EXPECT_EQ(EUCommandTargetOf(f.first), f.target);
        EXPECT_EQ(EUCommandTargetOf(f.last), f.target);
        // Goes through the control program's table rather than the emulator's names, so a command
        // the emulator has no name for is still held to the range it falls in.
        for (const EUCommandName& e : EUCommandTable()) {
            const bool inside = e.code >= f.first && e.code <= f.last;
            // Compares two yes-or-no answers, so it fails both ways: for a code inside the range
            // that belongs to another family (false against true), and for a code of this family
            // outside it (true against false).
            EXPECT_EQ(EUCommandTargetOf(e.code) == f.target, inside) << Hex(e.code);
        }
    }
}

// Status words are found by number alone, so a name that is off by one would make the control
// program read a neighbouring word without any error. Each group below compares the emulator's
// numbers with the control program's.
TEST(EmulatorWords, StatusWordsAreTheControlProgramsWords) {
    // The sizes come first because the loop over slots further down takes its limit from the
    // control program and passes the index to the emulator's functions.
    EXPECT_EQ(kWords, EUStatusWords);
    EXPECT_EQ(kSlots, EUSlotCount);
    EXPECT_EQ(RegWord::Command, EUWordCommand);
    // The parameters are laid out downwards, with Param(1) in the highest word. For six adjacent
    // words the difference is 5; adding 2 counts the sixth parameter and the command word, which
    // gives 7.
    EXPECT_EQ(RegWord::Param(1) - RegWord::Param(6) + 2, ZIRVAN_COMMAND_WORDS);

    // The casts bring the control program's modes to the emulator's unsigned 32-bit type, so that
    // both sides are compared with the same type.
    EXPECT_EQ(StatusMode::All, static_cast<uint32_t>(EUStatusModeAll));
    EXPECT_EQ(StatusMode::Comms, static_cast<uint32_t>(EUStatusModeComms));
    EXPECT_EQ(StatusMode::Module, static_cast<uint32_t>(EUStatusModeModule));

    // The comms image.
    EXPECT_EQ(CommsWord::Length, EUCommsWordLength);
    EXPECT_EQ(CommsWord::ModuleType, EUCommsWordModuleType);
    EXPECT_EQ(CommsWord::SamplePeriod, EUCommsWordSamplePeriod);
    EXPECT_EQ(CommsWord::RackTemperature, EUCommsWordRackTemperature);
    EXPECT_EQ(CommsWord::SystemTemperature1, EUCommsWordSystemTemperature1);
    EXPECT_EQ(CommsWord::SystemTemperature2, EUCommsWordSystemTemperature2);
    EXPECT_EQ(CommsWord::BootedModules, EUCommsWordBootedModules);
    EXPECT_EQ(CommsWord::InstalledModules, EUCommsWordInstalledModules);
    // Temperature inputs 4 and 5 are the very words of the two system temperatures, not copies, so
    // a value written under one name is read under the other.
    EXPECT_EQ(CommsWord::TemperatureInput(4), CommsWord::SystemTemperature1);
    EXPECT_EQ(CommsWord::TemperatureInput(5), CommsWord::SystemTemperature2);
    // Each slot has four words, and both sides compute their numbers from the slot index. Trying
    // every slot catches a wrong spacing, which a check of slot 0 alone would let through.
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(CommsWord::SlotType(slot), EUSlotTypeWord(slot));
        EXPECT_EQ(CommsWord::SlotType2(slot), EUSlotTypeWord2(slot));
        EXPECT_EQ(CommsWord::SlotChannelNumbers(slot), EUSlotChannelNumberWord(slot));
        EXPECT_EQ(CommsWord::SlotChannelKinds(slot), EUSlotChannelKindWord(slot));
    }

    // The module images.
    EXPECT_EQ(ModuleWord::TypeVersion1, EUModuleWordTypeVersion1);
    EXPECT_EQ(ModuleWord::Version2, EUModuleWordVersion2);
    EXPECT_EQ(ModuleWord::Revision, EUModuleWordRevision);
    // A module can serve two detector channels, each with its own word: the emulated PEM module in
    // slot 0 reports 4 and 5.
    EXPECT_EQ(ModuleWord::Channel1Number, EUModuleWordChannel1);
    EXPECT_EQ(ModuleWord::Channel2Number, EUModuleWordChannel2);

    // The type numbers decide which class EUModule::CreateModule is asked for. In the emulated
    // unit slots 0 to 3 report 3, 4, 4 and 2, for the PEM module, two control modules 1 and the
    // PMT module.
    EXPECT_EQ(ModuleType::PMT, EUModulePMT);
    EXPECT_EQ(ModuleType::AnaloguePEM, EUModuleAnaloguePEM);
    EXPECT_EQ(ModuleType::CM1, EUModuleCM1);
    EXPECT_EQ(ModuleType::KSHU, EUModuleKSHU);
    EXPECT_EQ(ModuleType::LAAPD, EUModuleLAAPD);
    EXPECT_EQ(ModuleType::DigitalPEM, EUModuleDigitalPEM);
    EXPECT_EQ(ModuleType::DigitalAPD, EUModuleDigitalAPD);
    EXPECT_EQ(ModuleType::DigitalPMT, EUModuleDigitalPMT);

    // Channel kinds are a numbering of their own, separate from the module types above, and are
    // reported for each slot in its channel kind word.
    EXPECT_EQ(ChannelKind::DC, EUChannelDC);
    EXPECT_EQ(ChannelKind::AC, EUChannelAC);
    EXPECT_EQ(ChannelKind::KSHUTransducer, EUChannelKSHUTransducer);
    EXPECT_EQ(ChannelKind::DigitalAC, EUChannelDigitalAC);
    EXPECT_EQ(ChannelKind::DigitalPMT, EUChannelDigitalPMT);
}

} // namespace
