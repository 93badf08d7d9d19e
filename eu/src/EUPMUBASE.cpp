#include "eu/EUPMUBASE.h"

#include "devices/Config.h"

#include <charconv>
#include <new>
#include <stdexcept>

EUPMUBASE::EUPMUBASE(int detectorNumber, int slot, bool digital, const char* namePrefix,
                     const char* allocationMessage)
    : EUModule(slot), PMU(detectorNumber), m_digital(digital), m_slot(slot) {
    try {
        m_name = std::string(namePrefix) + std::to_string(detectorNumber);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage);
    }
}

EUPMUBASE::~EUPMUBASE() = default;

const char* EUPMUBASE::GetName() {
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

ResultCode EUPMUBASE::SetElectronicFilter(uint32_t) {
    return rc::kPmuNoElectronicFilter;
}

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
    return "Devices/" + m_name + ".conf";
}

ResultCode EUPMUBASE::WriteConfigLines(const std::vector<std::string>& lines) const {
    return devices::WriteConfigFile(ConfigPath(ConfigFileName()), lines) ? rc::kOk : rc::kFailed;
}

std::string EUFixed(double value, int decimals) {
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

std::string EUDecimal(uint32_t value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string EUHex(uint32_t value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof(text), value, 16);
    return std::string(text, result.ptr);
}
