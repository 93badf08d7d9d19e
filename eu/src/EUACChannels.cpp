/*
 * Drives an AC detector channel through a cached copy of its status words. Most getters refresh
 * that cache with UpdateFromStatus and then pick one word out of it, while setters check or
 * convert their argument and send a command. Setters leave the cache alone, so a new setting shows
 * up only once a later refresh has captured it. Initialise must run before any refresh can
 * succeed; some getters call it themselves and others report a failure or return early. The PMU
 * and APD variants differ only in the texts they hand to the shared channel class.
 */
#include "eu/EUACChannels.h"

#include "eu/EUDetectorUnits.h"
#include "eu/EUProtocol.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Compared with the mode word in RefreshForState; a match sets the AC latch.
constexpr uint32_t kModulatorAttached = 2;
constexpr int kMaxSignalGain = 7;
constexpr uint32_t kMaxLowPassFilter = 3;
constexpr uint32_t kMaxTestDAC = 7;
constexpr uint32_t kMaxTestMode = 7;
// The same limit as kMaxPhaseTenths, in degrees instead of tenths (359.8 * 10 = 3598), so the two
// must change together.
constexpr double kMaxPhaseDegrees = 359.8;
constexpr uint32_t kMaxPhaseTenths = 3598;

} // namespace

// Only the value 1 is passed on as digital; any other number, 2 for example, selects the analogue
// kind.
EUACChannel::EUACChannel(int detectorNumber, int slot, int digital, const char* allocationMessage,
                         const char* versionLine)
    : EUModule(slot), EUPMUBASE(detectorNumber, slot, digital == 1, "EUACPMU_", allocationMessage),
      m_versionLine(versionLine) {
    // Set in the body because it reads m_digital, which is ready only once the bases have been
    // constructed.
    m_typeWord = m_digital ? EUChannelDigitalAC : EUChannelAC;
}

EUACChannel::~EUACChannel() = default;

// EUModule is a virtual base, so the most derived class has to construct it. The EUModule
// initialiser inside EUACChannel is ignored for these objects, and the slot must be passed here
// too.
EUACPMU::EUACPMU(int detectorNumber, int slot, int digital)
    : EUModule(slot),
      EUACChannel(detectorNumber, slot, digital, "Memory allocation failure in EUACPMU",
                  "# PEM Module version number: ") {}

EUACAPD::EUACAPD(int detectorNumber, int slot, int digital)
    : EUModule(slot),
      EUACChannel(detectorNumber, slot, digital, "Memory allocation failure in EUACAPD",
                  "# APD Module version number: ") {}

// ---------------------------------------------------------------------------
// Status

bool EUACChannel::Initialise() {
    // Only the first call resets the cache. Later calls keep the captured words, so getters can
    // call this freely without losing data.
    if (!m_initialised) {
        m_cached = Cached{};
        m_initialised = true;
    }
    return true;
}

// Refuses to run before Initialise, because the first Initialise would wipe whatever had been
// captured. On success CaptureStatus has handed the status block to CopyWords.
ResultCode EUACChannel::UpdateFromStatus() {
    if (!m_initialised)
        return rc::kFailed;
    return CaptureStatus([this](const uint16_t* b) { CopyWords(b); });
}

void EUACChannel::CopyWords(const uint16_t* b) {
    m_cached.detectorNumber = b[EUACWordDetectorNumber];
    m_cached.typeWord = b[EUACWordType];
    m_cached.electronicFilter = b[EUACWordElectronicFilter];
    m_cached.stateValue = b[EUACWordStateValue];
    m_cached.feedingHV = b[EUACWordFeedingHV];
    m_cached.signalGain = b[EUACWordSignalGain];
    m_cached.trims = b[EUACWordTrims];
    m_cached.mode = b[EUACWordMode];
    m_cached.frequency = b[EUACWordDemodulationFrequency];
    m_cached.phase50 = b[EUACWord50kHzPhase];
    m_cached.phase100 = b[EUACWord100kHzPhase];
    m_cached.demodulatorTrims = b[EUACWordDemodulatorOffsetTrims];
    m_cached.testMode = b[EUACWordDemodulatorTestMode];
    m_cached.status1 = b[EUACWordDigitalStatus1];
    m_cached.gainTrimDigital = b[EUACWordGainTrimDigital];
    m_cached.status2 = b[EUACWordDigitalStatus2];
    // The firmware version is the low byte of its word: 0x0312 gives 0x12, which WriteConfig
    // receives as 18.
    m_cached.firmware = b[EUModuleWordTypeVersion1] & 0xFF;
}

int EUACChannel::FindModuleChannel() {
    return 1;
}

bool EUACChannel::IsConnected() {
    // The order matters: Initialise allows the refresh, and the detector number means something
    // only after a good refresh. A number of zero counts as not connected even though the read
    // succeeded.
    return Initialise() && UpdateFromStatus() == rc::kOk && m_cached.detectorNumber != 0;
}

// Works from the last captured state value without refreshing, so the answer is as old as the
// latest UpdateFromStatus.
ResultCode EUACChannel::GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) {
    if (!Initialise())
        return rc::kFailed;
    return ReportPresence(m_cached.stateValue, a, b, c);
}

// True means that the refresh failed, which includes a call made before Initialise.
bool EUACChannel::GetOperatingState() {
    return UpdateFromStatus() != rc::kOk;
}

// Gives the plain AC type for digital modules as well, unlike m_typeWord.
int EUACChannel::GetModuleWord2() {
    return EUChannelAC;
}

// Shared by getters that hide the cause of a failed refresh: the caller's own failure code
// replaces the real one. The output is untouched on failure, and a null pointer merely tests the
// refresh.
ResultCode EUACChannel::ReadWord(uint32_t Cached::*field, ResultCode failure, uint32_t* word) {
    if (UpdateFromStatus() != rc::kOk)
        return failure;
    if (word)
        *word = m_cached.*field;
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// HV, offset and the operations the channel does not have

ResultCode EUACChannel::SwitchOffHV() {
    return rc::kPmuNoHV;
}
ResultCode EUACChannel::RestoreHV() {
    return rc::kPmuNoHV;
}
ResultCode EUACChannel::SetHV(double) {
    return rc::kPmuNoHV;
}

ResultCode EUACChannel::GetHV(double* volts) {
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk && volts)
        *volts = EUHVVolts(m_cached.feedingHV);
    return result;
}

// Converts the last captured word without a refresh and cannot signal staleness; GetHV is the
// variant that reads first and returns a result code.
double EUACChannel::GetHVValue() {
    return EUHVVolts(m_cached.feedingHV);
}

ResultCode EUACChannel::SetOffset(double) {
    return rc::kPmuNoOffset;
}

// Reading succeeds with a fixed 0 although SetOffset is refused, so callers that only query the
// offset need no special case.
ResultCode EUACChannel::GetOffset(double* volts) {
    if (volts)
        *volts = 0.0;
    return rc::kOk;
}

ResultCode EUACChannel::StartAutoPM() {
    return rc::kPmuNoAutoPM;
}
ResultCode EUACChannel::WaitAutoPM(double*, double*) {
    return rc::kPmuNoAutoPM;
}
ResultCode EUACChannel::RequestAutoPMResults() {
    return rc::kPmuNoAutoPM;
}
ResultCode EUACChannel::GetAutoPMResults(double*, double*, uint32_t*) {
    return rc::kPmuNoAutoPM;
}

bool EUACChannel::HasHV() {
    return false;
}
float EUACChannel::GetTarget() {
    return 0.0f;
}
// Accepts and discards the value; GetTarget keeps returning 0.
ResultCode EUACChannel::SetTarget(float) {
    return rc::kOk;
}
float EUACChannel::GetFineWindow() {
    return 0.0f;
}
uint32_t EUACChannel::SetFineWindow(float) {
    return 0;
}
double EUACChannel::GetSettlingTime() {
    return 0.0;
}
uint32_t EUACChannel::SetSettlingTime(float) {
    return 0;
}
float EUACChannel::GetTimeout() {
    return 0.0f;
}
uint32_t EUACChannel::SetTimeout(float) {
    return 0;
}
float EUACChannel::GetGain() {
    return 0.0f;
}

ResultCode EUACChannel::SetAgcEnables(int) {
    return rc::kPmuNoAgcCdAc;
}
ResultCode EUACChannel::Reserved35(uint32_t*) {
    return rc::kPmuNoAgcCdAc;
}

// ---------------------------------------------------------------------------
// Gain, filters and demodulator

ResultCode EUACChannel::SetFilter(int gain) {
    if (gain < 0 || gain > kMaxSignalGain)
        return rc::kPmuFilterRange;
    // The argument is sent as the signal gain, 0 to 7, and GetFilter reads the same quantity back.
    // The electronic filter is a separate word, read by GetElectronicFilter.
    return SendCommand(EUCmdSetACSignalGain, DetectorNumber(), gain);
}

ResultCode EUACChannel::GetFilter(int* gain) {
    Initialise();
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk && gain)
        *gain = static_cast<int>(m_cached.signalGain);
    return result;
}

ResultCode EUACChannel::GetElectronicFilter(uint32_t* filter) {
    Initialise();
    // The filter word is reported even after a failed refresh.
    ResultCode result = UpdateFromStatus();
    if (filter)
        *filter = m_cached.electronicFilter;
    return result;
}

ResultCode EUACChannel::Reserved36(uint32_t frequency, uint32_t selector) {
    // Packs two choices into one value: bit 0 is the low bit of the frequency argument and bit 1
    // is set only when the selector is 1. Frequency 1 with selector 1 gives 3, with selector 0
    // gives 1; higher frequency bits are dropped.
    const uint32_t value = selector == 1 ? 2 + (frequency & 1) : (frequency & 1);
    return SendCommand(EUCmdSetDemodulationFrequency, DetectorNumber(),
                       static_cast<int32_t>(value));
}

ResultCode EUACChannel::Reserved37(uint32_t* frequency) {
    if (UpdateFromStatus() != rc::kOk)
        return rc::kPmuStatus;
    // Keeps both bits that Reserved36 packs, so the result is 0 to 3 and not just the frequency
    // bit.
    if (frequency)
        *frequency = m_cached.frequency & 3;
    return rc::kOk;
}

ResultCode EUACChannel::Reserved38(uint32_t x, uint32_t y, uint32_t xy) {
    return SendCommand(EUCmdSetACSubchannelEnables, DetectorNumber(), static_cast<int32_t>(x),
                       static_cast<int32_t>(y), static_cast<int32_t>(xy));
}

ResultCode EUACChannel::Reserved39(uint32_t filter) {
    if (filter > kMaxLowPassFilter)
        return rc::kFailed;
    // The flash key has to go out before the setting, and a refused key ends the call with the
    // filter command unsent.
    ResultCode result = SendFlashKey();
    if (result != rc::kOk)
        return result;
    return SendCommand(EUCmdSetACLowPassFilter, DetectorNumber(), static_cast<int32_t>(filter));
}

ResultCode EUACChannel::Reserved40(uint32_t value) {
    if (value > kMaxTestDAC)
        return rc::kFailed;
    return SendCommand(EUCmdSetACTestDAC, DetectorNumber(), static_cast<int32_t>(value));
}

ResultCode EUACChannel::Reserved41(uint32_t* enables) {
    // Cleared first so that a failed read leaves 0 and not the caller's old value. The word comes
    // from the EUComms status, not from this channel's cache, so Initialise is not needed.
    if (enables)
        *enables = 0;
    ResultCode result = EUComms::ReadStatus();
    if (result != rc::kOk)
        return result;
    if (enables)
        *enables = CommsWord(EUCommsWordACEnables);
    return rc::kOk;
}

ResultCode EUACChannel::SetGainOffsetTrims(uint32_t gain, uint32_t offset) {
    // Every send failure is folded into one trim error code.
    return SendGainOffsetTrims(gain, offset) == rc::kOk ? rc::kOk : rc::kPmuSetTrims;
}

ResultCode EUACChannel::GetGainOffsetTrims(uint32_t* gain, uint32_t* offset) {
    if (UpdateFromStatus() != rc::kOk)
        return rc::kPmuGetTrims;
    ReportGainOffsetTrims(m_cached.trims, m_cached.gainTrimDigital, gain, offset);
    return rc::kOk;
}

// Refreshes and latches: once the mode word has been seen as kModulatorAttached, m_acLatch stays
// set here even if a later refresh shows another mode.
ResultCode EUACChannel::RefreshForState() {
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk && m_cached.mode == kModulatorAttached)
        m_acLatch = true;
    return result;
}

ResultCode EUACChannel::GetACStateFlag(uint32_t* flag) {
    // Before Initialise this returns kOk without writing the flag, so callers should preset their
    // variable. GetACMode and GetACStateValue do the same.
    if (!m_initialised)
        return rc::kOk;
    ResultCode result = RefreshForState();
    if (result == rc::kOk && flag)
        *flag = m_acLatch ? 1 : 0;
    return result;
}

ResultCode EUACChannel::GetACMode(uint32_t* mode) {
    if (!m_initialised)
        return rc::kOk;
    ResultCode result = RefreshForState();
    if (result == rc::kOk && mode)
        *mode = m_cached.mode;
    return result;
}

ResultCode EUACChannel::GetACStateValue(uint32_t* value) {
    if (!m_initialised)
        return rc::kOk;
    ResultCode result = RefreshForState();
    // The value is written only once the latch is set. Until then the result is still kOk and the
    // caller's variable keeps its old content.
    if (result == rc::kOk && m_acLatch && value)
        *value = m_cached.stateValue;
    return result;
}

ResultCode EUACChannel::SetDemodulatorOffsetTrims(uint32_t trims) {
    ResultCode result = SendFlashKey();
    if (result != rc::kOk)
        return result;
    return SendCommand(EUCmdSetDemodulatorOffsetTrims, DetectorNumber(),
                       static_cast<int32_t>(trims));
}

ResultCode EUACChannel::GetDemodulatorOffsetTrims(uint32_t* trims) {
    return ReadWord(&Cached::demodulatorTrims, rc::kPmuStatus, trims);
}

ResultCode EUACChannel::SetPhaseAngle(uint16_t command, float degrees) {
    // NaN is caught first because std::clamp would pass it through, and converting it to an
    // integer is undefined. Angles outside the range are pulled to 0 or 359.8, not rejected.
    const double clamped =
        std::isnan(degrees) ? 0.0 : std::clamp(static_cast<double>(degrees), 0.0, kMaxPhaseDegrees);
    // Rounds to the nearest tenth: 12.34 degrees becomes 123.4 + 0.5 = 123.9, truncated to 123.
    // The outer limit keeps the word at 3598 or below whatever the floating-point error.
    const auto tenths =
        std::min(static_cast<uint32_t>(std::trunc(clamped * 10.0 + 0.5)), kMaxPhaseTenths);
    ResultCode result = SendFlashKey();
    if (result != rc::kOk)
        return result;
    return SendCommand(command, DetectorNumber(), static_cast<int32_t>(tenths));
}

ResultCode EUACChannel::GetPhaseAngle(uint32_t Cached::*field, float* degrees) {
    // Read into a local so that the caller's angle changes only on success; a word of 1234 comes
    // back as 123.4 degrees.
    uint32_t tenths = 0;
    ResultCode result = ReadWord(field, rc::kPmuStatus, &tenths);
    if (result == rc::kOk && degrees)
        *degrees = static_cast<float>(tenths / 10.0);
    return result;
}

ResultCode EUACChannel::Set50kHzPhaseAngle(float degrees) {
    return SetPhaseAngle(EUCmdSet50kHzPhaseAngle, degrees);
}
ResultCode EUACChannel::Get50kHzPhaseAngle(float* degrees) {
    return GetPhaseAngle(&Cached::phase50, degrees);
}
ResultCode EUACChannel::Set100kHzPhaseAngle(float degrees) {
    return SetPhaseAngle(EUCmdSet100kHzPhaseAngle, degrees);
}
ResultCode EUACChannel::Get100kHzPhaseAngle(float* degrees) {
    return GetPhaseAngle(&Cached::phase100, degrees);
}

ResultCode EUACChannel::GetDemodulatorTestMode(uint32_t* mode) {
    return ReadWord(&Cached::testMode, rc::kPmuStatus, mode);
}

ResultCode EUACChannel::EnableDemodulatorTestMode(uint32_t mode) {
    if (mode > kMaxTestMode)
        return rc::kFailed;
    return SendCommand(EUCmdEnableDemodulatorTestMode, DetectorNumber(),
                       static_cast<int32_t>(mode));
}

// Differs from ReadWord in two ways: it initialises the channel itself, and it returns the
// refresh's own error code.
ResultCode EUACChannel::ReadStatusWord(uint32_t Cached::*field, uint32_t* word) {
    if (!Initialise())
        return rc::kFailed;
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk && word)
        *word = m_cached.*field;
    return result;
}

ResultCode EUACChannel::GetACStatusWord1(uint32_t* word) {
    return ReadStatusWord(&Cached::status1, word);
}

ResultCode EUACChannel::GetACStatusWord2(uint32_t* word) {
    return ReadStatusWord(&Cached::status2, word);
}

// ---------------------------------------------------------------------------
// Configuration file (written, never read)

ResultCode EUACChannel::WriteConfig() {
    // Refreshes first so that the file holds current values; if that fails nothing is written. The
    // filter line holds the electronic filter word, not the signal gain.
    if (!Initialise() || UpdateFromStatus() != rc::kOk)
        return rc::kFailed;
    std::vector<std::string> lines = {
        "#",
        "# AC PMU Config file.",
        m_versionLine + EUDecimal(m_cached.firmware),
        "#",
        "channel_number:" + EUDecimal(static_cast<uint32_t>(DetectorNumber())),
        "filter:" + EUDecimal(m_cached.electronicFilter),
    };
    return WriteConfigLines(lines);
}
