/*
 * Holds what the PMU detector modules share: the name, the trim formats, presence reporting,
 * refusals for unsupported features and the writing of config lines. The digital flag, given at
 * construction, decides how gain and offset trims are packed for sending and unpacked for
 * reporting, and those two methods must stay in step. The name built in the constructor also
 * determines the config file. The free functions at the end turn numbers into text that does not
 * depend on the locale.
 */
#include "eu/EUPMUBASE.h"

#include "eu/EUProtocol.h"

#include "devices/Config.h"

#include <charconv>
#include <initializer_list>
#include <new>
#include <stdexcept>

namespace {

// The presence word of a channel with no detector.
constexpr uint32_t kPresenceAbsent = 0xFFFF;

} // namespace

EUPMUBASE::EUPMUBASE(int detectorNumber, int slot, bool digital, const char* namePrefix,
                     const char* allocationMessage)
    : EUModule(slot), PMU(detectorNumber), m_digital(digital), m_slot(slot) {
    try {
        // Prefix "X" and detector 2 give "X2". Running out of memory here is reported with the
        // caller's message.
        m_name = std::string(namePrefix) + std::to_string(detectorNumber);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage);
    }
}

EUPMUBASE::~EUPMUBASE() = default;

const char* EUPMUBASE::GetName() {
    // The pointer refers to the member's own storage, so it must not outlive this object.
    return m_name.c_str();
}

bool EUPMUBASE::IsPresent() {
    return IsConnected();
}

bool EUPMUBASE::IsBusy() {
    return GetOperatingState();
}

bool EUPMUBASE::IsDigital() {
    return m_digital;
}

ResultCode EUPMUBASE::SendFlashKey() {
    return SendCommand(EUCmdChannelFlashKey, DetectorNumber(), static_cast<int32_t>(m_typeWord),
                       EUFlashKey);
}

ResultCode EUPMUBASE::SendGainOffsetTrims(uint32_t gain, uint32_t offset) {
    const auto kind = static_cast<int32_t>(m_typeWord);
    // Analogue trims share one argument, 8 bits each: gain 0x12 and offset 0x34 become 0x1234.
    // Higher bits are dropped, so a gain of 256 would be sent as 0.
    if (!m_digital)
        return SendCommand(EUCmdSetGainOffsetTrims, DetectorNumber(), kind,
                           static_cast<int32_t>(((gain & 0xFF) << 8) | (offset & 0xFF)));
    // Digital trims are 12 bits each and travel as separate arguments, offset first.
    return SendCommand(EUCmdSetGainOffsetTrims, DetectorNumber(), kind,
                       static_cast<int32_t>(offset & 0xFFF), static_cast<int32_t>(gain & 0xFFF));
}

void EUPMUBASE::ReportGainOffsetTrims(uint32_t trimsWord, uint32_t digitalGainWord, uint32_t* gain,
                                      uint32_t* offset) const {
    // Analogue modules carry both trims in trimsWord and ignore digitalGainWord; 0x1234 gives gain
    // 0x12 and offset 0x34.
    const uint32_t g = m_digital ? digitalGainWord & 0xFFF : (trimsWord >> 8) & 0xFF;
    const uint32_t o = m_digital ? trimsWord & 0xFFF : trimsWord & 0xFF;
    if (gain)
        *gain = g;
    if (offset)
        *offset = o;
}

ResultCode EUPMUBASE::ReportPresence(uint32_t presenceWord, uint32_t* a, uint32_t* b, uint32_t* c) {
    // Any word other than 0xFFFF counts as present, even 0. The same flag goes to each output that
    // is not null.
    const uint32_t flag = presenceWord == kPresenceAbsent ? 0 : 1;
    for (uint32_t* out : {a, b, c})
        if (out)
            *out = flag;
    return rc::kOk;
}

ResultCode EUPMUBASE::SetElectronicFilter(uint32_t) {
    return rc::kPmuNoElectronicFilter;
}

// From here to GetACStatusWord2, calls are refused with one code and outputs are left untouched,
// so callers must check the result before using them.
ResultCode EUPMUBASE::GetACStateFlag(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetACMode(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetACStateValue(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::SetDemodulatorOffsetTrims(uint32_t) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetDemodulatorOffsetTrims(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::Set50kHzPhaseAngle(float) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::Get50kHzPhaseAngle(float*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::Set100kHzPhaseAngle(float) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::Get100kHzPhaseAngle(float*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetDemodulatorTestMode(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::EnableDemodulatorTestMode(uint32_t) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetACStatusWord1(uint32_t*) {
    return rc::kPmuNoDemodulation;
}
ResultCode EUPMUBASE::GetACStatusWord2(uint32_t*) {
    return rc::kPmuNoDemodulation;
}

std::string EUPMUBASE::ConfigFileName() const {
    // The name "X2" gives "Devices/X2.conf", so detectors with equal names would share a file.
    return "Devices/" + m_name + ".conf";
}

ResultCode EUPMUBASE::WriteConfigLines(const std::vector<std::string>& lines) const {
    return devices::WriteConfigFile(ConfigPath(ConfigFileName()), lines) ? rc::kOk : rc::kFailed;
}

std::string EUFixed(double value, int decimals) {
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    // Text that does not fit the buffer becomes "0": 1e70 needs 71 digits. With two decimals, 1.5
    // gives "1.50".
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

std::string EUDecimal(uint32_t value) {
    char text[16];
    // No error check is needed, as the largest 32-bit value has ten digits.
    auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string EUHex(uint32_t value) {
    char text[16];
    // The digits are lower case with no prefix or padding, so 255 gives "ff".
    auto result = std::to_chars(text, text + sizeof(text), value, 16);
    return std::string(text, result.ptr);
}
