/*
 * Keeps the unit's command codes with their display texts and translates the raw numbers of the
 * protocol into names, addressees, result codes and slot records. Nothing here talks to the unit
 * or keeps state: the functions work on their arguments and on two constant tables, so they can be
 * called in any order. EUCommandText searches the command table by halving, which is why its rows
 * must stay sorted by code. EUCommandTargetOf asks EUCommandText first, so a code without a row
 * has no addressee either.
 */
#include "eu/EUProtocol.h"

#include <algorithm>
#include <cmath>

namespace {

// Names as the unit's documentation and the service pages show them,
// spelling and tabs included.
constexpr EUCommandName kCommands[] = {
    {0x3000, "System reset"},
    {0x3001, "Self test"},
    {0x3002, "Read status"},
    {0x3003, "Echo test"},
    {0x3004, "Comms module set DIO"},
    {0x3005, "Set PMT HV"},
    {0x3006, "Set PMT signal offset"},
    {0x3007, "Set PMT signal offset"},
    {0x3008, "Start type 1 AutoPM"},
    {0x3009, "Start type 2 AutoPM"},
    {0x300A, "Return AutoPM results"},
    {0x300B, "Calibrate acquisition channel zero-offset errors."},
    {0x300C, "Set AGC enables and max gains."},
    {0x300D, "Set acquisition trigger mode"},
    {0x300E, "Set AC sub-channel enables"},
    {0x300F, "Set sample period"},
    {0x3010, "Start PMT data acquisition"},
    {0x3011, "Stop data acquisition"},
    {0x3012, "Set PMT module DIO"},
    {0x3013, "Set PMT module gain and offset trims"},
    {0x3014, "Module eco test"},
    {0x3015, "PMT HV shutdown control"},
    {0x3016, "Store module serial number"},
    {0x3018, "Send USB Comms module flash key"},
    {0x3019, "Calibrate temperature input offsets"},
    {0x301A, "Send motor channel flash key"},
    {0x301B, "Stepper-motor module: restore default settings"},
    {0x301C, "Stepper-motor channel: set mode, speed and accelleration"},
    {0x301D, "Stepper-motor channel: set backlash timeout"},
    {0x301E, "Stepper-motor channel: set running and idle currents"},
    {0x301F, "Stepper-motor channel: move to new position"},
    {0x3020, "Stepper-motor channel: move to cal switch"},
    {0x3021, "Stepper-motor channel: set cal value"},
    {0x3022, "Stepper-motor channel: set cal to current position"},
    {0x3023, "Stepper-motor channel: change current position"},
    {0x3024, "Stepper-motor channel: set DIO"},
    {0x3025, "Stepper-motor channel: set limit count"},
    {0x3028, "Set AC PMT channel signal gain"},
    {0x3029, "Set PEM amplitude"},
    {0x302A, "Set\tAC PMT channel demodulation frequency"},
    {0x302B, "Send acquisition channel flash key"},
    {0x302C, "Set demodulator offset trims"},
    {0x302D, "Set 50kHz demodulator phase angle"},
    {0x302E, "Set 100kHz demodulator phase angle"},
    {0x302F, "Enable demodulator test mode"},
    {0x3030, "Set AC channel LP Filter"},
    {0x3031, "Set AC channel test DAC"},
    {0x3037, "Send control module 2 / stirrer module flash key"},
    {0x3038, "Control module 2 / stirrer module: restore defaults"},
    {0x3039, "Set DC motor supply current"},
    {0x303A, "Set DC motor modes and times"},
    {0x303B, "Set DC motor direction and start"},
    {0x303C, "Set PWM solenoid supply voltage and duty cycle"},
    {0x303D, "Set PWM solenoid modes and times"},
    {0x303E, "Set PWM solenoid enables"},
    {0x303F, "Set DC solenoid modes"},
    {0x3040, "Set DC solenoids 1 to 4 on-times"},
    {0x3041, "Set DC solenoids 5 to 8 on-times"},
    {0x3042, "Set DC solenoid enables"},
    {0x3043, "Set control module 2 / stirrer module DIO"},
    {0x3044, "Lamp control (CM2)"},
    {0x3046, "Set stirrer speed"},
    {0x304B, "Send K-SHU module flash key"},
    {0x304C, "K-SHU module restore defaults"},
    {0x304D, "K-SHU module: set PWM solenoid supply voltage and duty cycle"},
    {0x304E, "K-SHU module: set PWM solenoid modes and times"},
    {0x304F, "K-SHU module: set PWM solenoid enables"},
    {0x3050, "K-SHU module: set DIO"},
    {0x3051, "K-SHU module: switch lamp ON/OFF"},
    {0x3052, "K-SHU module: enable transducer test mode"},
    {0x3053, "K-SHU module: set timer 1 on and off times"},
    {0x3054, "K-SHU module: set timer 2 on and off times"},
    {0x3056, "K-SHU module: set timers all off time"},
    {0x3057, "K-SHU module: set post trigger delay time"},
    {0x3058, "K-SHU module: enable timer(s)"},
    {0x3059, "K-SHU module: start timer(s)"},
    {0x305A, "K-SHU module: set delay 1 on and off times"},
    {0x305B, "K-SHU module: set delay 2 on and off times"},
    {0x305C, "K-SHU module: set delay 3 on and off times"},
    {0x305D, "K-SHU module: set delay 4 on and off times"},
    {0x305E, "K-SHU module: set delay all off time"},
    {0x305F, "K-SHU module: enable delay(s)"},
    {0x3060, "K-SHU module: start delay(s)"},
    {0x3064, "Send PDA module flash key"},
    {0x3065, "PDA module: restore default settings"},
    {0x3066, "PDA module:\tstart acquisition"},
    {0x3068, "Set PDA scan period"},
    {0x3069, "Set PDA integration period"},
    {0x306A, "Set PDA gain setting"},
    {0x306B, "Set PDA signal offset setting"},
    {0x306C, "Set PDA module DIO"},
    {0x3070, "Send DSF module flash key"},
    {0x3071, "DSF module: restore defaults"},
    {0x3072, "DSF module: download acceleration table"},
    {0x3073, "DSF module: download deceleration table"},
    {0x3074, "DSF module: drive motor to limit switch"},
    {0x3075, "DSF module: initialise drive positions"},
    {0x3076, "DSF module: set drive start delays"},
    {0x3077, "DSF module: set motor speeds"},
    {0x3078, "DSF module: set drive positions"},
    {0x3079, "DSF module: set drive enables"},
    {0x307A, "DSF module: start drive sequence"},
    {0x307B, "DSF module: motor fault resets"},
    {0x307C, "DSF module: set DC motor supply"},
    {0x307D, "DSF module: set DC motor start and direction"},
    {0x307E, "DSF module: set DC solenoid mode and on time"},
    {0x307F, "DSF module: set DC solenoid enable(s)"},
    {0x3080, "DSF module: calibrate temperature inputs"},
    {0x3087, "Set LAAPD bias mode"},
    {0x3088, "Set LAAPD dark current"},
    {0x3089, "Auto-zero dark current"},
    {0x308E, "Send KVR module flash key"},
    {0x308F, "KVR module: restore default settings"},
    {0x3090, "KVR module: set PMT HV level"},
    {0x3091, "KVR module: set trigger and sync output levels"},
    {0x3092, "KVR module: set laser trigger and sync pulse delays and pulse widths"},
    {0x3093, "KVR module: set lamp trigger and ADC start pulse delays and pulse widths"},
    {0x3094, "KVR module: set laser 2 trigger and sync pulse delays and pulse widths"},
    {0x3095, "KVR module: set flow-flash start k-shu start drive delay"},
    {0x3096, "KVR module: set operation mode and timebase"},
    {0x3097, "KVR module: set laser and lamp shutter controls"},
    {0x3098, "KVR module: enable ADC and start laser trigger / laser sync"},
    {0x3099, "KVR module: set ADC sample period, samples, and gain setting."},
    {0x309A, "KVR module: read sampled ADC data"},
    {0x309B, "KVR module: start pulse sequence"},
    {0x309C, "KVR module: remote control unit emulation"},
    {0x309D, "KVR module: set laser trigger sync level calibration"},
    {0x309E, "KVR module: set slow flash acquisition source flag"},
    {0x309F, "KVR module: set laser sync pulse extended delay"},
    {0x30A0, "KVR module: set laser trigger and sync inverted"},
    {0x30A1, "Set KVR module triggered pulse generator"},
    {0x30A6, "Return AutoPM results"},
    {0x30A7, "Digital PMT module photodiode control"},
    {0x30FD, "Get busy status"},
    {0x30FE, "Download DSP boot program"},
    {0x30FF, "Download DSP main program"},
};

// A row added or dropped by accident stops the build here; a deliberate change to the table needs
// this number changed with it.
static_assert(std::size(kCommands) == 136);

// Compares each row with the one before it. Equal codes fail as well as descending ones, so a
// duplicated code cannot hide behind its twin in the search. Gaps are allowed: 0x3016 followed by
// 0x3018 passes.
constexpr bool CodesAscend() {
    for (size_t i = 1; i < std::size(kCommands); ++i)
        if (kCommands[i - 1].code >= kCommands[i].code)
            return false;
    return true;
}
static_assert(CodesAscend(), "the command table is searched by code");

// The position in this list is the module type number, so entries must not be reordered: type 5 is
// "Control Module 2" and type 12 is "KVR Module". Entry 0 doubles as the answer for a number
// outside the list.
constexpr const char* kModuleNames[] = {
    "Unknown Module",   "Comms Module",       "PMT Module",         "Analogue PEM Module",
    "Control Module 1", "Control Module 2",   "KSHU Module",        "PDA Module",
    "DSF Module",       "Stirrer Module",     "LAAPD Module",       "USB Comms Module",
    "KVR Module",       "Digital PEM Module", "Digital APD Module", "Digial PMT Module",
};

} // namespace

// The span looks straight at the constant table, so it costs no copy and stays valid for the life
// of the program.
std::span<const EUCommandName> EUCommandTable() {
    return kCommands;
}

// Finds the text by binary search and answers null for a code that has no row, which
// EUCommandTargetOf uses as its test for an unknown command. The text belongs to the constant
// table, so the caller must not free it.
const char* EUCommandText(uint32_t code) {
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), code,
                               [](const EUCommandName& e, uint32_t c) { return e.code < c; });
    // lower_bound stops at the first row that is not below the code, which need not be a match:
    // 0x3017 stops at the row for 0x3018 and is refused by the second test. A code above the last
    // row, such as 0x3100, gives the end position, which must be ruled out before it is
    // dereferenced.
    if (it == std::end(kCommands) || it->code != code)
        return nullptr;
    return it->name;
}

// Decides which part of the unit a command is addressed to, in three steps: the table check, the
// single codes, then the ranges that belong to one kind of module. A new table row that matches no
// case and no range is answered as Unit, so adding a command for a module means looking here too.
EUCommandTarget EUCommandTargetOf(uint32_t code) {
    // This check lets the ranges below span codes that do not exist. For example 0x3045 lies
    // inside 0x3037 to 0x3046 but has no row, so it is Unknown and not CM2Slot.
    if (!EUCommandText(code))
        return EUCommandTarget::Unknown;
    // These codes are scattered among neighbours with other addressees and so are listed one by
    // one. None of them lies inside a range tested further down, so the two steps cannot
    // contradict each other.
    switch (code) {
    case 0x3000:
    case 0x3003:
    case 0x3004:
    case 0x300B:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x3010:
    case 0x3011:
    case 0x3015:
    case 0x30FD:
        return EUCommandTarget::Unit;
    case 0x3001:
    case 0x3002:
        return EUCommandTarget::StatusMode;
    case 0x3014:
        return EUCommandTarget::ModuleSlot;
    case 0x3016:
        return EUCommandTarget::SerialNumber;
    case 0x300C:
    case 0x3012:
    case 0x3013:
    case 0x30A6:
    case 0x30A7:
        return EUCommandTarget::DetectorChannel;
    case 0x30FE:
    case 0x30FF:
        return EUCommandTarget::ModuleType;
    default:
        break;
    }
    // The bounds of every range are inclusive. 0x300A is still a detector channel command, while
    // its neighbour 0x300B has already been answered as Unit by the switch.
    if (code >= 0x3005 && code <= 0x300A)
        return EUCommandTarget::DetectorChannel;
    if (code >= 0x3028 && code <= 0x3031)
        return EUCommandTarget::ACChannel;
    if (code >= 0x3087 && code <= 0x3089)
        return EUCommandTarget::APDChannel;
    // Starts at 0x301A, directly after the two comms module codes that have to reach the last
    // return.
    if (code >= 0x301A && code <= 0x3025)
        return EUCommandTarget::Motor;
    if (code >= 0x3037 && code <= 0x3046)
        return EUCommandTarget::CM2Slot;
    if (code >= 0x304B && code <= 0x3060)
        return EUCommandTarget::KSHUSlot;
    if (code >= 0x3064 && code <= 0x306C)
        return EUCommandTarget::PDASlot;
    if (code >= 0x3070 && code <= 0x3080)
        return EUCommandTarget::DSFSlot;
    if (code >= 0x308E && code <= 0x30A1)
        return EUCommandTarget::KVRSlot;
    // 0x3018 (USB comms module flash key) and 0x3019 (temperature input
    // offsets) act on the comms module itself.
    return EUCommandTarget::Unit;
}

// Recognises the flash key commands by code alone, without consulting the table or its texts. The
// list matches the eight rows whose text speaks of a flash key, so a further command of that sort
// has to be entered in both places.
bool EUIsFlashKeyCommand(uint32_t code) {
    switch (code) {
    case 0x3018:
    case 0x301A:
    case 0x302B:
    case 0x3037:
    case 0x304B:
    case 0x3064:
    case 0x3070:
    case 0x308E:
        return true;
    default:
        return false;
    }
}

// Turns the command word of a reply into a result code. Bits 8 to 11 carry the error number and
// zero means success: 0x3005 gives 0, while 0x3305 has 3 in those bits and gives 0x10000003.
uint32_t EUResultFromReplyWord(uint16_t commandWord) {
    // The codes in the command table all have the form 0x30xx, so these four bits are zero in a
    // plain command code. The mask drops the leading 3, which would otherwise be taken as part of
    // the error.
    uint32_t nibble = (commandWord >> 8) & 0xF;
    return nibble == 0 ? 0 : 0x10000000u + nibble;
}

// Any number is accepted. Zero, negative numbers and numbers past 15 get the name in entry 0, so
// the result is never null.
const char* EUModuleTypeName(int type) {
    if (type < 1 || type >= int(std::size(kModuleNames)))
        return kModuleNames[0];
    return kModuleNames[type];
}

// Gathers what the comms module's block says about one slot. A null block or a slot out of range
// gives a record of zeros, and EUModuleTypeName shows its type 0 as "Unknown Module". The length
// of the block cannot be checked here, so the caller must pass one that reaches as far as the
// words of the slot.
EUSlotRecord EUReadSlotRecord(const uint16_t* commsBlock, int slot) {
    EUSlotRecord r{};
    if (!commsBlock || slot < 0 || slot >= EUSlotCount)
        return r;
    // The type is the high byte of its word: 0x0C0A gives 0x0C, which is type 12. The low byte is
    // dropped.
    r.type = commsBlock[EUSlotTypeWord(slot)] >> 8;
    // Numbers and kinds sit in two separate words, four bits for each channel. Reading both words
    // with the same index keeps a channel's number together with its own kind.
    uint16_t numbers = commsBlock[EUSlotChannelNumberWord(slot)];
    uint16_t kinds = commsBlock[EUSlotChannelKindWord(slot)];
    r.channelNumber1 = EUChannelNibble(numbers, 1);
    r.channelNumber2 = EUChannelNibble(numbers, 2);
    r.channelKind1 = EUChannelNibble(kinds, 1);
    r.channelKind2 = EUChannelNibble(kinds, 2);
    return r;
}

// Negative exponents give fractions, so -3 yields 0.125. Above 1023 the result is infinity and
// below -1074 it is zero, the limits of a double.
double PowerOfTwo(int32_t n) {
    // ldexp scales by the exponent alone, so every power of two that a double
    // can hold comes out exact.
    return std::ldexp(1.0, n);
}
