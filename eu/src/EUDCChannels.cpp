#include "eu/EUDCChannels.h"

#include "eu/EUDetectorUnits.h"

#include "devices/Config.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Which module channels a class looks for its detector on.
enum class ChannelSearch {
    Both,                // 0 when word 244 holds it, 1 when word 243 does
    Channel0Only,        // 0 when word 244 holds it
    Channel0ElseChannel1 // 0 when word 244 holds it, else 1
};

// What a read-back reports after a failed status refresh.
enum class OnFailedRead { LastCached, AllOnes, Untouched };

constexpr uint32_t kAgcMask = 0x17;
constexpr int kMaxFilter = 7;
constexpr uint32_t kFailedReadWord = 0xFFFFFFFF;

} // namespace

struct EUDCChannelTraits {
    const char* namePrefix;
    const char* allocationMessage;
    const EUDCChannelWords* words[2]; // for module channel 0 and 1
    ChannelSearch search;
    uint32_t requiredType; // the channel type word required; 0: any non-zero
    double fineWindowMax;
    uint16_t autoPMResultsCommand;
    bool eighteenBitSignal;          // the digital PMT module's AutoPM signal
    uint32_t offsetHeldBelowVersion; // analogue modules below it hold the offset
    bool hasFilterAndAgc;
    bool keysWithDefaults; // a key missing from the file takes its default
    OnFailedRead filterOnFailure;
    OnFailedRead electronicFilterOnFailure;
    bool offsetFailureReportsZero; // else the failure is answered at once
    bool switchOffNeedsHV;         // a failing HV read stops the switch-off
    bool singlePrecisionSavedHV;
    bool hvReadChecksDetector;
    bool trimsFailureReported; // a refused trims command answers 0x10262F00
    bool acquiring;
    const char* configTitle;
    const char* versionLine;
    bool longHeader;
};

namespace {

const EUDCChannelTraits kPMUTraits = {
    .namePrefix = "EUPMU_",
    .allocationMessage = "Memory allocation failure in EUPMU",
    .words = {&EUPMTChannelWords[0], &EUPMTChannelWords[1]},
    .search = ChannelSearch::Both,
    .requiredType = 0,
    .fineWindowMax = 20.0,
    .autoPMResultsCommand = EUCmdAutoPMResults,
    .eighteenBitSignal = false,
    .offsetHeldBelowVersion = 21,
    .hasFilterAndAgc = true,
    .keysWithDefaults = true,
    .filterOnFailure = OnFailedRead::LastCached,
    .electronicFilterOnFailure = OnFailedRead::LastCached,
    .offsetFailureReportsZero = true,
    .switchOffNeedsHV = true,
    .singlePrecisionSavedHV = false,
    .hvReadChecksDetector = true,
    .trimsFailureReported = false,
    .acquiring = false,
    .configTitle = "# DC PMU Config file.",
    .versionLine = "# PMT Module version number: ",
    .longHeader = false,
};

const EUDCChannelTraits kDCPMUTraits = {
    .namePrefix = "EUDCPMU_",
    .allocationMessage = "Memory allocation failure in EUDCPMU",
    .words = {&EUPEMDCChannelWords, &EUPEMDCChannelWords},
    .search = ChannelSearch::Channel0Only,
    .requiredType = EUChannelDC,
    .fineWindowMax = 10.0,
    .autoPMResultsCommand = EUCmdAutoPMResults,
    .eighteenBitSignal = false,
    .offsetHeldBelowVersion = 9,
    .hasFilterAndAgc = true,
    .keysWithDefaults = false,
    .filterOnFailure = OnFailedRead::AllOnes,
    .electronicFilterOnFailure = OnFailedRead::AllOnes,
    .offsetFailureReportsZero = true,
    .switchOffNeedsHV = false,
    .singlePrecisionSavedHV = true,
    .hvReadChecksDetector = false,
    .trimsFailureReported = true,
    .acquiring = false,
    .configTitle = "# DC PMU Config file.",
    .versionLine = "# PEM Module version number: ",
    .longHeader = false,
};

// The APD channel uses the DC PMU channel's name, so both read one file.
const EUDCChannelTraits kDCAPDTraits = {
    .namePrefix = "EUDCPMU_",
    .allocationMessage = "Memory allocation failure in EUDCAPD",
    .words = {&EUAPDDCChannelWords, &EUAPDDCChannelWords},
    .search = ChannelSearch::Channel0Only,
    .requiredType = EUChannelDC,
    .fineWindowMax = 10.0,
    .autoPMResultsCommand = EUCmdAutoPMResults,
    .eighteenBitSignal = false,
    .offsetHeldBelowVersion = 0,
    .hasFilterAndAgc = true,
    .keysWithDefaults = false,
    .filterOnFailure = OnFailedRead::Untouched,
    .electronicFilterOnFailure = OnFailedRead::Untouched,
    .offsetFailureReportsZero = false,
    .switchOffNeedsHV = false,
    .singlePrecisionSavedHV = true,
    .hvReadChecksDetector = false,
    .trimsFailureReported = true,
    .acquiring = true,
    .configTitle = "# DC PMU Config file.",
    .versionLine = "# Module firmware version number: ",
    .longHeader = true,
};

const EUDCChannelTraits kDigiDCPMUTraits = {
    .namePrefix = "EUDigiDCPMU_",
    .allocationMessage = "Memory allocation failure in EUDigiDCPMU",
    .words = {&EUDigitalPMTChannelWords[0], &EUDigitalPMTChannelWords[1]},
    .search = ChannelSearch::Channel0ElseChannel1,
    .requiredType = EUChannelDigitalPMT,
    .fineWindowMax = 10.0,
    .autoPMResultsCommand = EUCmdDigitalAutoPMResults,
    .eighteenBitSignal = true,
    .offsetHeldBelowVersion = 0,
    .hasFilterAndAgc = false,
    .keysWithDefaults = false,
    .filterOnFailure = OnFailedRead::Untouched,
    .electronicFilterOnFailure = OnFailedRead::AllOnes,
    .offsetFailureReportsZero = false,
    .switchOffNeedsHV = true,
    .singlePrecisionSavedHV = false,
    .hvReadChecksDetector = false,
    .trimsFailureReported = true,
    .acquiring = false,
    .configTitle = "# Digital DC PMU Config file.",
    .versionLine = "# Digital PMT Module version number: ",
    .longHeader = false,
};

// Word `index` of a block, 0 for a word the class does not have.
uint32_t WordAt(const uint16_t* block, int index) {
    return index == EUNoWord ? 0u : block[index];
}

template <class T> void ReportAfterFailedRead(OnFailedRead rule, T cached, T* out) {
    if (!out)
        return;
    if (rule == OnFailedRead::LastCached)
        *out = cached;
    else if (rule == OnFailedRead::AllOnes)
        *out = static_cast<T>(kFailedReadWord);
}

} // namespace

EUDCChannel::EUDCChannel(const EUDCChannelTraits& traits, int detectorNumber, int slot,
                         bool digital)
    : EUModule(slot),
      EUPMUBASE(detectorNumber, slot, digital, traits.namePrefix, traits.allocationMessage),
      m_traits(traits) {}

EUDCChannel::~EUDCChannel() = default;

EUPMU::EUPMU(int detectorNumber, int slot)
    : EUModule(slot), EUDCChannel(kPMUTraits, detectorNumber, slot, false) {}

EUDCPMU::EUDCPMU(int detectorNumber, int slot, int digital)
    : EUModule(slot), EUDCChannel(kDCPMUTraits, detectorNumber, slot, digital == 1) {}

EUDCAPD::EUDCAPD(int detectorNumber, int slot, int digital)
    : EUModule(slot), EUDCChannel(kDCAPDTraits, detectorNumber, slot, digital == 1) {}

EUDigiDCPMU::EUDigiDCPMU(int detectorNumber, int slot)
    : EUModule(slot), EUDCChannel(kDigiDCPMUTraits, detectorNumber, slot, true) {}

// ---------------------------------------------------------------------------
// Status

void EUDCChannel::CopyWords(const uint16_t* block) {
    const EUDCChannelWords& w = *m_words;
    m_cached.detectorNumber = WordAt(block, w.detectorNumber);
    m_cached.typeWord = WordAt(block, w.typeWord);
    m_cached.electronicFilter = WordAt(block, w.electronicFilter);
    m_cached.presence = WordAt(block, w.presence);
    m_cached.signal = WordAt(block, w.autoPMSignal);
    m_cached.signalLow = WordAt(block, w.autoPMSignalLow);
    m_cached.complete = WordAt(block, w.autoPMComplete);
    m_cached.hv = WordAt(block, w.hv);
    m_cached.offset = WordAt(block, w.offset);
    m_cached.filter = WordAt(block, w.filter);
    m_cached.agc = WordAt(block, w.agc);
    m_cached.trims = WordAt(block, w.trims);
    m_cached.gainTrim = WordAt(block, w.gainTrim);
    m_cached.moduleType = block[EUModuleWordTypeVersion1] >> 8;
    m_cached.firmware = block[EUModuleWordTypeVersion1] & 0xFF;
    m_lastHV = EUHVVolts(m_cached.hv);
    m_lastOffset = EUOffsetVolts(m_cached.offset);
}

ResultCode EUDCChannel::UpdateFromStatus() {
    if (!m_words)
        return rc::kFailed;
    return CaptureStatus([this](const uint16_t* block) { CopyWords(block); });
}

int EUDCChannel::FindModuleChannel() {
    if (EUModule::ReadStatusBlock() != rc::kOk)
        return -1;
    Hold hold(LinkLock());
    const uint16_t* block = GetStatusBlock();
    const auto detector = static_cast<uint32_t>(DetectorNumber());
    const EUDCChannelWords& first = *m_traits.words[0];
    const EUDCChannelWords& second = *m_traits.words[1];
    if (detector == block[first.detectorNumber]) {
        m_typeWord = block[first.typeWord];
        return 0;
    }
    if (m_traits.search == ChannelSearch::Channel0ElseChannel1 ||
        (m_traits.search == ChannelSearch::Both && detector == block[second.detectorNumber])) {
        m_typeWord = block[second.typeWord];
        return 1;
    }
    m_typeWord = 0;
    return -1;
}

bool EUDCChannel::Initialise() {
    if (m_initialised)
        return true;
    m_cached = Cached{};
    const int channel = FindModuleChannel();
    if (channel < 0)
        return false;
    m_words = m_traits.words[channel];
    const bool typeAccepted =
        m_traits.requiredType == 0 ? m_typeWord != 0 : m_typeWord == m_traits.requiredType;
    if (!typeAccepted)
        return false;
    if (UpdateFromStatus() != rc::kOk)
        return false;
    m_offsetHeld = !m_digital && m_cached.firmware < m_traits.offsetHeldBelowVersion;

    double target, fineWindow, settlingTime, timeout;
    long agcMask;
    ReadConfiguration(&target, &fineWindow, &settlingTime, &timeout, &agcMask);
    SetTarget(static_cast<float>(target));
    SetFineWindow(static_cast<float>(fineWindow));
    SetSettlingTime(static_cast<float>(settlingTime));
    SetTimeout(static_cast<float>(timeout));
    if (m_traits.hasFilterAndAgc &&
        SetAgcEnables(static_cast<int>(agcMask & static_cast<long>(kAgcMask))) != rc::kOk)
        return false;
    m_initialised = true;
    return true;
}

void EUDCChannel::ReadConfiguration(double* target, double* fineWindow, double* settlingTime,
                                    double* timeout, long* agcMask) {
    *target = 8.0;
    *fineWindow = 2.0;
    *settlingTime = 200.0;
    *timeout = 200.0;
    *agcMask = 0x17;
    // A missing or unreadable file leaves the defaults.
    Config config(ConfigFileName());
    if (!config.IsOpen())
        return;
    // With bare keys a key missing from the file reads as 0.
    const bool d = m_traits.keysWithDefaults;
    *target = devices::AtoF(config.Get(d ? "targetSignal:8.0" : "targetSignal"));
    *fineWindow = devices::AtoF(config.Get(d ? "fineWindow:2.0" : "fineWindow"));
    *settlingTime = devices::AtoF(config.Get(d ? "settlingTime:200.0" : "settlingTime"));
    *timeout = devices::AtoF(config.Get(d ? "timeout:200.0" : "timeout"));
    if (m_traits.hasFilterAndAgc)
        *agcMask = devices::StrToL(config.Get(d ? "maxAgcGain:0x17" : "maxAgcGain"), 16);
}

bool EUDCChannel::IsConnected() {
    if (!Initialise() || UpdateFromStatus() != rc::kOk)
        return false;
    return m_cached.detectorNumber != 0;
}

ResultCode EUDCChannel::GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) {
    if (!Initialise())
        return rc::kFailed;
    return ReportPresence(m_cached.presence, a, b, c);
}

bool EUDCChannel::GetOperatingState() {
    if (EUModule::ReadStatusBlock() != rc::kOk)
        return true;
    return EUModule::IsBusy();
}

bool EUDCChannel::IsAcquiring() {
    return m_traits.acquiring;
}

// ---------------------------------------------------------------------------
// HV and offset

ResultCode EUDCChannel::SetHV(double volts) {
    const double clamped = EUClampHV(volts);
    ResultCode result = SendCommand(EUCmdSetPMTHV, DetectorNumber(), EUHVWord(clamped));
    if (result != rc::kOk)
        return result;
    m_lastHV = clamped;
    PMU::SetHV(clamped);
    return rc::kOk;
}

ResultCode EUDCChannel::GetHV(double* volts) {
    if (!Initialise())
        return rc::kFailed;
    ResultCode result = UpdateFromStatus();
    if (result != rc::kOk)
        return result;
    if (m_traits.hvReadChecksDetector &&
        m_cached.detectorNumber != static_cast<uint32_t>(DetectorNumber()))
        return rc::kFailed;
    if (volts)
        *volts = EUHVVolts(m_cached.hv);
    return rc::kOk;
}

double EUDCChannel::GetHVValue() {
    return m_lastHV;
}

ResultCode EUDCChannel::SwitchOffHV() {
    double hv = 0.0;
    ResultCode result = GetHV(&hv);
    if (result != rc::kOk) {
        if (m_traits.switchOffNeedsHV)
            return result;
        hv = 0.0;
    }
    m_savedHV = m_traits.singlePrecisionSavedHV ? static_cast<double>(static_cast<float>(hv)) : hv;
    return SetHV(0.0);
}

ResultCode EUDCChannel::RestoreHV() {
    double hv = 0.0;
    ResultCode result = GetHV(&hv);
    if (result != rc::kOk)
        return result;
    // An HV of a tenth of a volt or more is left as it is.
    if (std::trunc(hv * 10.0) != 0.0)
        return rc::kOk;
    return SetHV(m_savedHV);
}

ResultCode EUDCChannel::SetOffset(double volts) {
    uint16_t word = 0;
    if (!EUOffsetWord(volts, &word))
        return rc::kPmuOffsetRange;
    double sent = volts;
    if (m_offsetHeld) {
        word = 0;
        sent = 0.0;
    }
    ResultCode result = SendCommand(EUCmdSetPMTOffset, DetectorNumber(), word);
    if (result != rc::kOk)
        return result;
    m_lastOffset = sent;
    PMU::SetOffset(sent);
    return rc::kOk;
}

ResultCode EUDCChannel::ReadOffset(double* volts) {
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk)
        *volts = EUOffsetVolts(m_cached.offset);
    return result;
}

ResultCode EUDCChannel::GetOffset(double* volts) {
    if (!Initialise())
        return rc::kFailed;
    if (m_offsetHeld) {
        // A successful SetOffset has notified the listeners already.
        ResultCode result = SetOffset(0.0);
        if (result != rc::kOk)
            PMU::SetOffset(0.0);
        if (volts)
            *volts = 0.0;
        return result;
    }
    double reported = 0.0;
    ResultCode result = ReadOffset(&reported);
    if (result != rc::kOk && !m_traits.offsetFailureReportsZero)
        return result;
    if (volts)
        *volts = reported;
    PMU::SetOffset(reported);
    return result;
}

// ---------------------------------------------------------------------------
// Filters, AGC and trims

ResultCode EUDCChannel::SetFilter(int filter) {
    if (!m_traits.hasFilterAndAgc)
        return rc::kPmuNoGain;
    if (filter < 0 || filter > kMaxFilter)
        return rc::kPmuFilterRange;
    return SendCommand(EUCmdSetPMTFilter, DetectorNumber(), filter);
}

ResultCode EUDCChannel::GetFilter(int* filter) {
    if (!m_traits.hasFilterAndAgc)
        return rc::kPmuNoGain;
    if (!Initialise())
        return rc::kFailed;
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk) {
        if (filter)
            *filter = static_cast<int>(m_cached.filter);
    } else {
        ReportAfterFailedRead(m_traits.filterOnFailure, static_cast<int>(m_cached.filter), filter);
    }
    return result;
}

ResultCode EUDCChannel::GetElectronicFilter(uint32_t* filter) {
    if (!Initialise())
        return rc::kFailed;
    ResultCode result = UpdateFromStatus();
    if (result == rc::kOk) {
        if (filter)
            *filter = m_cached.electronicFilter;
    } else {
        ReportAfterFailedRead(m_traits.electronicFilterOnFailure, m_cached.electronicFilter,
                              filter);
    }
    return result;
}

ResultCode EUDCChannel::SetAgcEnables(int mask) {
    if (!m_traits.hasFilterAndAgc)
        return rc::kPmuNoAgc;
    return SendCommand(EUCmdSetAgcEnables, DetectorNumber(),
                       static_cast<int32_t>(static_cast<uint32_t>(mask) & kAgcMask));
}

ResultCode EUDCChannel::Reserved35(uint32_t* agcWord) {
    if (!m_traits.hasFilterAndAgc)
        return rc::kPmuNoAgc;
    if (UpdateFromStatus() != rc::kOk)
        return rc::kPmuStatus;
    if (agcWord)
        *agcWord = m_cached.agc;
    return rc::kOk;
}

ResultCode EUDCChannel::Reserved36(uint32_t, uint32_t) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUDCChannel::Reserved37(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUDCChannel::Reserved41(uint32_t*) {
    return rc::kPmuNoDemodulation;
}

ResultCode EUDCChannel::SetGainOffsetTrims(uint32_t gain, uint32_t offset) {
    const ResultCode result = SendGainOffsetTrims(gain, offset);
    if (result != rc::kOk && m_traits.trimsFailureReported)
        return rc::kPmuSetTrims;
    return result;
}

ResultCode EUDCChannel::GetGainOffsetTrims(uint32_t* gain, uint32_t* offset) {
    if (UpdateFromStatus() != rc::kOk)
        return rc::kPmuStatus;
    ReportGainOffsetTrims(m_cached.trims, m_cached.gainTrim, gain, offset);
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// AutoPM

bool EUDCChannel::HasHV() {
    return m_offsetHeld;
}

float EUDCChannel::GetTarget() {
    return static_cast<float>(EUTargetVolts(m_target));
}

ResultCode EUDCChannel::SetTarget(float volts) {
    const double clamped = EUClampTarget(volts);
    m_target = EUTargetRaw(clamped);
    return PMU::SetTarget(static_cast<float>(clamped));
}

float EUDCChannel::GetFineWindow() {
    return static_cast<float>(EUFineWindowValue(m_fineWindow));
}

uint32_t EUDCChannel::SetFineWindow(float value) {
    m_fineWindow = EUFineWindowRaw(value, m_traits.fineWindowMax);
    return m_fineWindow;
}

double EUDCChannel::GetSettlingTime() {
    return m_settlingTime;
}

uint32_t EUDCChannel::SetSettlingTime(float value) {
    m_settlingTime = EUSettlingTimeRaw(value);
    return m_settlingTime;
}

float EUDCChannel::GetTimeout() {
    return static_cast<float>(EUTimeoutValue(m_timeout));
}

uint32_t EUDCChannel::SetTimeout(float value) {
    m_timeout = EUTimeoutRaw(value);
    return m_timeout;
}

float EUDCChannel::GetGain() {
    return static_cast<float>(m_lastSignal);
}

double EUDCChannel::SignalFrom(uint32_t high, uint32_t low) const {
    if (m_traits.eighteenBitSignal)
        return EUAutoPMSignal18(static_cast<uint16_t>(high), static_cast<uint16_t>(low));
    return EUAutoPMSignal16(static_cast<uint16_t>(high));
}

ResultCode EUDCChannel::StartAutoPM() {
    ResultCode result =
        SendCommand(EUCmdStartAutoPM2, DetectorNumber(), static_cast<int32_t>(m_target),
                    static_cast<int32_t>(m_fineWindow), static_cast<int32_t>(m_settlingTime),
                    static_cast<int32_t>(m_timeout));
    return result == rc::kEUFailed ? rc::kPmuAutoPMStart : result;
}

ResultCode EUDCChannel::RequestAutoPMResults() {
    return SendCommand(m_traits.autoPMResultsCommand, DetectorNumber());
}

ResultCode EUDCChannel::WaitAutoPM(double* signal, double* hv) {
    uint16_t words[EUStatusWords] = {};
    words[EUWordCommand] = m_traits.autoPMResultsCommand;
    words[EUWordCommand - 1] = static_cast<uint16_t>(DetectorNumber());
    int32_t count = EUAutoPMPacketWords;
    const ResultCode result = ExchangePacket(words, &count);

    double s = 0.0;
    double h = 0.0;
    // Busy: the AutoPM still runs, and the reply holds its progress.
    if (result == rc::kOk || result == rc::kEUBusy || result == rc::kEUTimedOut) {
        if (m_traits.eighteenBitSignal) {
            h = EUHVVolts(words[EUAutoPMReplyDigitalHV]);
            s = SignalFrom(words[EUAutoPMReplySignalHigh], words[EUAutoPMReplySignalLow]);
        } else {
            h = EUHVVolts(words[EUAutoPMReplyHV]);
            s = SignalFrom(words[EUAutoPMReplySignal], 0);
        }
        m_lastSignal = s;
        m_lastHV = h;
        PMU::SetHV(h);
    }
    if (signal)
        *signal = s;
    if (hv)
        *hv = h;
    if (result != rc::kOk && result != rc::kEUTimedOut)
        return result;
    // The AutoPM has ended: read (and notify) the offset it left.
    double offset = 0.0;
    GetOffset(&offset);
    return result;
}

ResultCode EUDCChannel::GetAutoPMResults(double* signal, double* hv, uint32_t* complete) {
    if (!m_words)
        return rc::kFailed;
    const ResultCode result = EUModule::ReadStatusBlock();
    if (result == rc::kEUBusy)
        return result;
    {
        // After another failure the words of the last good read are used.
        Hold hold(LinkLock());
        const uint16_t* block = GetStatusBlock();
        m_cached.signal = WordAt(block, m_words->autoPMSignal);
        m_cached.signalLow = WordAt(block, m_words->autoPMSignalLow);
        m_cached.complete = WordAt(block, m_words->autoPMComplete);
        m_cached.hv = WordAt(block, m_words->hv);
        m_cached.offset = WordAt(block, m_words->offset);
    }
    m_lastSignal = SignalFrom(m_cached.signal, m_cached.signalLow);
    m_autoPMComplete = m_cached.complete != 0;
    m_lastHV = EUHVVolts(m_cached.hv);
    m_lastOffset = EUOffsetVolts(m_cached.offset);
    PMU::SetHV(m_lastHV);
    PMU::SetOffset(m_lastOffset);
    if (signal)
        *signal = m_lastSignal;
    if (hv)
        *hv = m_lastHV;
    if (complete)
        *complete = m_autoPMComplete ? 1 : 0;
    return result;
}

// ---------------------------------------------------------------------------
// Configuration file

ResultCode EUDCChannel::WriteConfig() {
    if (!Initialise() || UpdateFromStatus() != rc::kOk)
        return rc::kFailed;
    std::vector<std::string> lines;
    if (m_traits.longHeader) {
        lines = {"# PMU Channel Configuration file.",
                 "#",
                 "# THIS IS AN AUOMATICALLY GENERATED FILE",
                 "#      *** DO NOT EDIT ***",
                 "#",
                 m_traits.configTitle,
                 "# Module type: " + EUDecimal(m_cached.moduleType)};
    } else {
        lines = {"#", m_traits.configTitle};
    }
    lines.push_back(m_traits.versionLine + EUDecimal(m_cached.firmware));
    lines.push_back("#");
    lines.push_back("channel_number:" + EUDecimal(static_cast<uint32_t>(DetectorNumber())));
    lines.push_back("targetSignal:" + EUFixed(GetTarget(), 3));
    lines.push_back("fineWindow:" + EUFixed(GetFineWindow(), 1));
    lines.push_back("settlingTime:" + EUFixed(GetSettlingTime(), 1));
    lines.push_back("timeout:" + EUFixed(GetTimeout(), 1));
    if (m_traits.hasFilterAndAgc) {
        lines.push_back("maxAgcGain:0x" + EUHex(m_cached.agc));
        lines.push_back("filter:" + EUDecimal(m_cached.electronicFilter));
    }
    return WriteConfigLines(lines);
}
