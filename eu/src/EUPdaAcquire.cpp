#include "eu/EUModuleUnits.h"
#include "eu/EUPda.h"
#include "eu/OCDevice.h"

#include "devices/Config.h"
#include "devices/DevicePointers.h"

#include "support/CText.h"
#include "support/Clock.h"
#include "support/Diagnostics.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kConfigFile = "Devices/PDAAcquire.conf";
constexpr const char* kDarkFile = "PDAdc";
constexpr const char* kOutOfBounds = "Array out of bounds!";
constexpr int kStopSettleMs = 1000;
constexpr int64_t kCountBytes = 4;
constexpr int64_t kValueBytes = 4;

std::atomic<int>& SpectrumInstances() {
    static std::atomic<int> count{0};
    return count;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutLittleEndian32(std::ostream& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF),
                           static_cast<char>((value >> 24) & 0xFF)};
    out.write(bytes, sizeof bytes);
}

} // namespace

EUPdaAcquire::EUPdaAcquire() {
    if (SpectrumInstances().load() == 0) {
        if (!Link())
            throw std::runtime_error("Error! No communications object.\n");
        if (!g_PDA)
            throw std::runtime_error("Error! No PDA object.\n");
        m_mode = 0;
        std::fill(m_dark.begin(), m_dark.end(), 0.0f);
    }
    SpectrumInstances().fetch_add(1);
}

EUPdaAcquire::~EUPdaAcquire() {
    ReleaseInstance(SpectrumInstances(), kStopSettleMs);
}

bool EUPdaAcquire::Initialise() {
    if (m_initialised)
        return true;
    if (!Link() || !g_PDA)
        return false;
    g_PDA->Initialise();
    m_pointsPerFrame = std::clamp(g_PDA->GetArraySize(), 0, ZIRVAN_FRAME_BUFFER_WORDS);
    ConfigureAcquisition();

    int size = 10;
    int minimum = 1;
    int maximum = 10000;
    Config config(kConfigFile);
    if (config.Exists()) {
        size = devices::AtoI(config.Get("defaultSampleSize:10"));
        minimum = devices::AtoI(config.Get("minSampleSize:1"));
        maximum = devices::AtoI(config.Get("maxSampleSize:10000"));
    }
    SetSampleSize(size);
    minimum = std::max(minimum, 1);
    SetMinSampleSize(minimum);
    SetMaxSampleSize(std::max(maximum, minimum));
    LoadDarkCurrent();
    m_initialised = true;
    return true;
}

const char* EUPdaAcquire::GetName() {
    return "EUPdaAcquire";
}

ResultCode EUPdaAcquire::SetSamplePeriod(double) {
    return rc::kAcqSetSamplePeriod;
}

ResultCode EUPdaAcquire::GetSamplePeriod(double*) {
    return rc::kAcqSetSamplePeriod;
}

double EUPdaAcquire::GetCachedSamplePeriod() {
    return 0.0;
}

double EUPdaAcquire::GetDetectorLowHVLimit() {
    return 0.0;
}

int EUPdaAcquire::GetMaxFrames() {
    return kMaxSpectrumFrames;
}

int EUPdaAcquire::FrameWords() {
    return m_pointsPerFrame;
}

uint32_t EUPdaAcquire::PreparedFlags() {
    return EUAcquireBase::PreparedFlags() | ZIRVAN_FLAG_SPECTRUM;
}

double EUPdaAcquire::FramePeriodUs() {
    int us = 0;
    if (g_PDA && g_PDA->GetIntegrationPeriod(&us) == rc::kOk)
        return us;
    return 0.0;
}

ResultCode EUPdaAcquire::DriveProfiles(int32_t, int32_t*, int32_t, int32_t*) {
    return rc::kShuNoDriveProfile;
}

// ---------------------------------------------------------------------------
// Spectra

ResultCode EUPdaAcquire::ConfigureAcquisition() {
    if (!Link())
        return rc::kFailed;
    if (g_PDA && g_PDA->IsConnected())
        m_pointsPerFrame = std::clamp(g_PDA->GetArraySize(), 0, ZIRVAN_FRAME_BUFFER_WORDS);
    return FetchFrameBuffers();
}

ResultCode EUPdaAcquire::SetFrameCount(std::vector<float>& frameTimes) {
    if (!g_PDA)
        return rc::kFailed;
    SetChannelCount(static_cast<int>(std::min<size_t>(frameTimes.size(), INT32_MAX)));
    if (GetChannelCount() > kMaxSpectrumFrames)
        return rc::kAcqTooManyFrames;
    int period = 0;
    ResultCode result = g_PDA->GetIntegrationPeriod(&period);
    if (result != rc::kOk)
        return result;
    return FillFrameCounts(frameTimes, period);
}

ResultCode EUPdaAcquire::ReadFrames() {
    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    SetMode(
        static_cast<int>((m_autoRange ? ZIRVAN_FLAG_SAMPLE_COUNTS : 0u) | ZIRVAN_FLAG_SPECTRUM));
    SetChannelCount(1);
    m_sampleCounts[0] = m_sampleCount;
    const uint32_t step = static_cast<uint32_t>(m_sampleCount);
    const AcquisitionProgram program{&step, 1, static_cast<uint32_t>(GetMode())};
    ResultCode result = link->PrepAcquisition(program);
    if (result != rc::kOk)
        return result;
    if (!HasFrameBuffers()) {
        link->CancelPrep();
        return rc::kAcqSetup;
    }
    ClearFrameWords(m_pointsPerFrame);
    NotePrepared(1, static_cast<uint32_t>(m_sampleCount));
    return GetPreparedState() == rc::kOk ? rc::kOk : EUAcqStartFailed;
}

std::vector<float> EUPdaAcquire::Spectrum(int frame, bool subtract) {
    const int64_t points = m_pointsPerFrame;
    const int frames = std::max(m_frameCount, 1);
    if (frame < 0 || frame >= frames || (frame + 1) * points > ZIRVAN_FRAME_BUFFER_WORDS)
        throw std::runtime_error(kOutOfBounds);
    const bool useDark = subtract && static_cast<int64_t>(m_dark.size()) == points;
    std::vector<float> values(static_cast<size_t>(points));
    const int64_t first = frame * points;
    for (int64_t i = 0; i < points; ++i) {
        double volts = EUSpectrumVolts(FrameWord(first + i));
        if (useDark)
            volts -= m_dark[static_cast<size_t>(i)];
        values[static_cast<size_t>(i)] = static_cast<float>(volts);
    }
    return values;
}

std::vector<float> EUPdaAcquire::GetChannelData() {
    return Spectrum(0, false);
}

std::vector<float> EUPdaAcquire::FillChannelValues(int frame) {
    return Spectrum(frame, true);
}

std::vector<float> EUPdaAcquire::GetChannelValues(int) {
    return {};
}

std::vector<float> EUPdaAcquire::FillChannelValues2(int) {
    return {};
}

void EUPdaAcquire::ReleaseBuffers(std::vector<float> dark) {
    m_dark = std::move(dark);
}

// ---------------------------------------------------------------------------
// Files

ResultCode EUPdaAcquire::WriteConfig() {
    int integration = 0;
    if (g_PDA)
        g_PDA->GetIntegrationPeriod(&integration);
    const std::vector<std::string> lines = {
        std::string(52, '#'),
        "# PDAAcquire.conf",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "# **** DO NOT EDIT ****",
        "#",
        "defaultSampleSize:" + support::NumberText(m_sampleSize),
        "minSampleSize:" + support::NumberText(m_minSampleSize),
        "maxSampleSize:" + support::NumberText(m_maxSampleSize),
        "#integrationPeriod:" + support::NumberText(integration),
    };
    return devices::WriteConfigFile(ConfigPath(kConfigFile), lines) ? rc::kOk : rc::kFailed;
}

ResultCode EUPdaAcquire::LoadDarkCurrent(std::string* error) {
    if (!g_PDA || g_PDA->GetArraySize() != m_pointsPerFrame)
        return rc::kOk;
    const std::string path = ConfigPath(kDarkFile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return rc::kOk; // no dark array saved: the one in memory stays
    auto refuse = [&](const std::string& why) {
        const std::string text = "Error! The dark-current file " + path + " " + why +
                                 ". The dark current was not loaded.";
        support::ReportDiagnostic(text);
        if (error)
            *error = text;
        return rc::kFailed;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuse("cannot be opened");
    in.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(in.tellg());
    in.seekg(0, std::ios::beg);
    unsigned char countBytes[kCountBytes];
    if (size < kCountBytes || !in.read(reinterpret_cast<char*>(countBytes), kCountBytes))
        return refuse("is too short to hold its count");
    const auto count = static_cast<int32_t>(LittleEndian32(countBytes));
    if (count < 0 || count > m_pointsPerFrame)
        return refuse("holds a count of " + support::NumberText(count) + " for an array of " +
                      support::NumberText(m_pointsPerFrame) + " points");
    if (size != kCountBytes + kValueBytes * count)
        return refuse("holds " + support::NumberText(size - kCountBytes) + " bytes for " +
                      support::NumberText(count) + " values");
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values) {
        unsigned char bytes[kValueBytes];
        if (!in.read(reinterpret_cast<char*>(bytes), kValueBytes))
            return refuse("cannot be read");
        value = std::bit_cast<float>(LittleEndian32(bytes));
    }
    m_dark = std::move(values);
    return rc::kOk;
}

ResultCode EUPdaAcquire::SaveDarkCurrent() {
    if (!g_PDA || g_PDA->GetArraySize() != m_pointsPerFrame)
        return rc::kOk;
    const std::vector<float> dark = m_dark;
    const bool written = support::WriteFileSafely(ConfigPath(kDarkFile), [&](std::ostream& out) {
        PutLittleEndian32(out, static_cast<uint32_t>(dark.size()));
        for (float value : dark)
            PutLittleEndian32(out, std::bit_cast<uint32_t>(value));
    });
    return written ? rc::kOk : rc::kFailed;
}
