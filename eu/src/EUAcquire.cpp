#include "eu/EUAcquire.h"

#include "eu/EUModuleUnits.h"
#include "eu/OCDevice.h"

#include "devices/Config.h"

#include "support/CText.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

constexpr const char* kConfigFile = "Devices/Acquire.conf";
constexpr const char* kOutOfBounds = "Array out of bounds!";
constexpr const char* kTooManyChannels =
    "Sorry! There appear to be too many data acquisition channels installed.\n";

constexpr double kMinSamplePeriod = 6.5;    // microseconds
constexpr double kMaxSamplePeriod = 6553.5; // microseconds
constexpr double kSamplePeriodStep = 2.0;   // microseconds
constexpr int kStopSettleMs = 100;

std::atomic<int>& PointInstances() {
    static std::atomic<int> count{0};
    return count;
}

// What the channel scan finds in the comms status block.
struct ChannelScan {
    int table[EUAcquire::kColumns] = {-1, -1, -1, -1, -1};
    int entries = 0;
    int counted = 0;
    int transducers = 0;
    int pdaSlot = -1;
    bool pdaFound = false;
    bool tooMany = false;
};

bool IsOneOf(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Four passes over the slots append zero-based detector channels; each pass's
// run is sorted, so the table is ordered by pass, then by channel. A channel
// is counted before the table's room is checked; the caller limits the
// columns to the table.
ChannelScan ScanChannels(const uint16_t* block) {
    ChannelScan s;
    auto append = [&](int number, bool counted) {
        if (counted)
            ++s.counted;
        if (s.entries >= EUAcquire::kColumns) {
            s.tooMany = true;
            return false;
        }
        s.table[s.entries++] = number - 1;
        return true;
    };
    auto sortRun = [&](int first) { std::sort(s.table + first, s.table + s.entries); };

    // Pass 1: the DC channels of PMT, PEM and APD modules.
    int first = s.entries;
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        const int type = block[EUSlotTypeWord2(slot)] >> 8;
        if (!IsOneOf(type, {EUModulePMT, EUModuleAnaloguePEM, EUModuleLAAPD, EUModuleDigitalPEM,
                            EUModuleDigitalAPD}))
            continue;
        const uint16_t numbers = block[EUSlotChannelNumberWord(slot)];
        const uint16_t kinds = block[EUSlotChannelKindWord(slot)];
        for (int ch : {1, 2}) {
            const int number = EUChannelNibble(numbers, ch);
            if (number == 0 || EUChannelNibble(kinds, ch) != EUChannelDC)
                continue;
            if (ch == 1 && type == EUModuleDigitalAPD && block[EUCommsWordDigitalAPDDC] != 0)
                s.tooMany = true;
            append(number, true);
        }
    }
    sortRun(first);

    // Pass 2: the channels of digital PMT modules.
    first = s.entries;
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        if ((block[EUSlotTypeWord2(slot)] >> 8) != EUModuleDigitalPMT)
            continue;
        const uint16_t numbers = block[EUSlotChannelNumberWord(slot)];
        const uint16_t kinds = block[EUSlotChannelKindWord(slot)];
        for (int ch : {1, 2}) {
            const int number = EUChannelNibble(numbers, ch);
            if (number != 0 && EUChannelNibble(kinds, ch) == EUChannelDigitalPMT)
                append(number, true);
        }
    }
    sortRun(first);

    // Pass 3: the AC channels of analogue PEM and APD modules (channel B).
    first = s.entries;
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        const int type = block[EUSlotTypeWord2(slot)] >> 8;
        if (!IsOneOf(type, {EUModuleAnaloguePEM, EUModuleLAAPD}))
            continue;
        const int number = EUChannelNibble(block[EUSlotChannelNumberWord(slot)], 2);
        if (number != 0 && EUChannelNibble(block[EUSlotChannelKindWord(slot)], 2) == EUChannelAC)
            if (!append(number, true))
                break;
    }
    sortRun(first);

    // Pass 4: the AC channels of digital PEM and APD modules (channel B); a
    // column only when exactly one AC sub-channel is enabled.
    first = s.entries;
    const int enables =
        std::popcount(static_cast<unsigned>(block[EUCommsWordACEnables] & EUACEnableMask));
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        const int type = block[EUSlotTypeWord2(slot)] >> 8;
        if (!IsOneOf(type, {EUModuleDigitalPEM, EUModuleDigitalAPD}))
            continue;
        const int number = EUChannelNibble(block[EUSlotChannelNumberWord(slot)], 2);
        if (number == 0 ||
            EUChannelNibble(block[EUSlotChannelKindWord(slot)], 2) != EUChannelDigitalAC)
            continue;
        if (enables > 1) {
            s.tooMany = true;
            break;
        }
        if (!append(number, enables == 1))
            break;
    }
    sortRun(first);

    for (int slot = 0; slot < EUSlotCount; ++slot) {
        const int type = block[EUSlotTypeWord2(slot)] >> 8;
        if (type == EUModuleKSHU) {
            const uint16_t numbers = block[EUSlotChannelNumberWord(slot)];
            const uint16_t kinds = block[EUSlotChannelKindWord(slot)];
            for (int ch : {1, 2})
                if (EUChannelNibble(numbers, ch) != 0 &&
                    EUChannelNibble(kinds, ch) == EUChannelKSHUTransducer)
                    ++s.transducers;
        } else if (type == EUModulePDA) {
            s.pdaSlot = slot; // the last PDA module wins
            s.pdaFound = true;
        }
    }
    return s;
}

} // namespace

EUAcquire::EUAcquire() {
    if (PointInstances().load() == 0) {
        if (!Link())
            throw std::runtime_error("Error! No communications object.\n");
        m_mode = 0;
        std::fill(m_zeroOffsetValues.begin(), m_zeroOffsetValues.end(), 0.0);
    }
    PointInstances().fetch_add(1);
}

EUAcquire::~EUAcquire() {
    ReleaseInstance(PointInstances(), kStopSettleMs);
}

bool EUAcquire::Initialise() {
    if (m_initialised)
        return true;
    if (!Link())
        return false;
    ConfigureAcquisition();
    LoadConfig();
    m_initialised = true;
    return true;
}

const char* EUAcquire::GetName() {
    return "EUAcquire";
}

int EUAcquire::FrameWords() {
    return std::clamp(m_config.detectorChannels, 0, kColumns);
}

// ---------------------------------------------------------------------------
// Channel scan

ResultCode EUAcquire::ConfigureAcquisition() {
    AcquisitionConfig record{};
    record.startPointCommand = EUCmdStartPMTAcquisition;
    record.startSpectrumCommand = EUCmdPDAStartAcquisition;
    record.stopCommand = EUCmdStopAcquisition;

    ResultCode result = EUComms::ReadStatusBlock();
    if (result == rc::kOk) {
        uint16_t block[EUStatusWords];
        {
            Hold hold(LinkLock());
            std::copy(GetStatusBlock(), GetStatusBlock() + EUStatusWords, block);
        }
        const ChannelScan scan = ScanChannels(block);
        std::copy(std::begin(scan.table), std::end(scan.table), m_channelTable);
        // The card takes at most five columns; a channel beyond the table
        // has no column.
        record.detectorChannels = std::min(scan.counted, kColumns);
        record.transducerChannels = scan.transducers;
        record.totalChannels = record.detectorChannels + record.transducerChannels;
        record.pdaSlot = scan.pdaFound ? scan.pdaSlot : -1;
        record.spectrumSizeCode = scan.pdaFound ? 1 : 0;
        if (scan.tooMany) {
            // Shown with no lock held.
            AppMessageBox(MB_ICONEXCLAMATION, "%s", kTooManyChannels);
            result = rc::kAcqTooManyChannels;
        }
    }
    m_config = record;

    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    const ResultCode configured = link->ConfigAcquisition(record);
    if (result == rc::kOk)
        result = configured;
    const ResultCode fetched = FetchFrameBuffers();
    if (result == rc::kOk)
        result = fetched;
    return result;
}

// ---------------------------------------------------------------------------
// Single point and channel values

ResultCode EUAcquire::ReadFrames() {
    OCDevice* link = Link();
    if (!link)
        return rc::kFailed;
    SetMode(m_autoRange ? static_cast<int>(ZIRVAN_FLAG_SAMPLE_COUNTS) : 0);
    SetChannelCount(1);
    m_sampleCounts[0] = m_sampleCount;

    Hold hold(LinkLock());
    const uint32_t step = static_cast<uint32_t>(m_sampleCount);
    const AcquisitionProgram program{&step, 1, static_cast<uint32_t>(GetMode())};
    ResultCode result = link->PrepAcquisition(program);
    if (result != rc::kOk)
        return result;
    if (!HasFrameBuffers()) {
        link->CancelPrep();
        return rc::kAcqSetup;
    }
    ClearFrameWords(kColumns);
    NotePrepared(1, static_cast<uint32_t>(m_sampleCount));
    result = GetPreparedState();
    if (result != rc::kOk)
        link->CancelPrep();
    return result;
}

int EUAcquire::ColumnOf(int detector) const {
    const int columns = std::clamp(m_config.detectorChannels, 0, kColumns);
    for (int j = 0; j < columns; ++j)
        if (m_channelTable[j] >= 0 && m_channelTable[j] + 1 == detector)
            return j;
    return -1;
}

std::vector<float> EUAcquire::GetChannelData() {
    std::vector<float> data(kChannels, 0.0f);
    if (!m_sampleCounts.empty())
        data[0] = static_cast<float>(m_sampleCounts[0]);
    for (int detector = 1; detector < kChannels; ++detector) {
        const int column = ColumnOf(detector);
        if (column >= 0)
            data[static_cast<size_t>(detector)] = static_cast<float>(
                EUFrameCountVolts(FrameWord(column), m_zeroOffsetValues[detector]));
    }
    return data;
}

std::vector<float> EUAcquire::GetChannelValues(int channel) {
    if (channel < 0 || channel >= kChannels)
        throw std::runtime_error(kOutOfBounds);
    const int frames = m_frameCount;
    if (channel == 0) {
        if (!m_autoRange)
            return std::vector<float>(static_cast<size_t>(frames), 1.0f);
        const std::vector<long> counts = GetChannelList();
        return std::vector<float>(counts.begin(), counts.end());
    }
    std::vector<float> values(static_cast<size_t>(frames), 0.0f);
    const int column = ColumnOf(channel);
    if (column < 0)
        return values;
    const int64_t stride = FrameWords();
    const double offset = m_zeroOffsetValues[static_cast<size_t>(channel)];
    for (int i = 0; i < frames; ++i)
        values[static_cast<size_t>(i)] =
            static_cast<float>(EUFrameCountVolts(FrameWord(i * stride + column), offset));
    return values;
}

std::vector<float> EUAcquire::FillChannelValues(int channel) {
    return GetChannelValues(channel);
}

std::vector<float> EUAcquire::FillChannelValues2(int channel) {
    return GetChannelValues(channel);
}

std::vector<double> EUAcquire::GetZeroOffsets() {
    return m_zeroOffsetValues;
}

void EUAcquire::ConfigureAcquisitionEx(std::vector<double> offsets) {
    if (offsets.size() == static_cast<size_t>(kChannels))
        m_zeroOffsetValues = std::move(offsets);
}

double EUAcquire::GetDetectorLowHVLimit() {
    return m_detectorLowHVLimit;
}

// ---------------------------------------------------------------------------
// Configuration file

ResultCode EUAcquire::LoadConfig() {
    double period = 25.0;
    double stdDev = 0.1;
    int size = 10000;
    int minimum = 1;
    int maximum = 40000000;
    Config config(kConfigFile);
    if (config.Exists()) {
        period = devices::AtoF(config.Get("samplePeriod:250")) / 10.0;
        m_adaptive = config.IsYes("adaptive:0");
        m_zeroOffsets = config.IsYes("zeroOffsets:0");
        m_midPointCorrection = config.IsYes("midPointCorrection:0");
        stdDev = devices::AtoF(config.Get("stdDev:0.01"));
        size = devices::AtoI(config.Get("defaultSampleSize:10000"));
        minimum = devices::AtoI(config.Get("minSampleSize:1"));
        maximum = devices::AtoI(config.Get("maxSampleSize:40000000"));
        if (config.Has("detectorLowHVLimit")) {
            const double limit = devices::AtoF(config.Get("detectorLowHVLimit"));
            if (limit > 0.0)
                m_detectorLowHVLimit = limit;
        }
    }
    SetSampleSize(size);
    minimum = std::max(minimum, 1);
    SetMinSampleSize(minimum);
    SetMaxSampleSize(std::max(maximum, minimum));
    SetStdDev(stdDev);

    period = std::isnan(period) ? kMinSamplePeriod
                                : std::clamp(period, kMinSamplePeriod, kMaxSamplePeriod);
    ResultCode result = SetSamplePeriod(period);
    while (result == rc::kEUFailed && period + kSamplePeriodStep <= kMaxSamplePeriod) {
        period += kSamplePeriodStep;
        result = SetSamplePeriod(period);
    }
    return result;
}

ResultCode EUAcquire::WriteConfig() {
    auto yesNo = [](bool on) { return std::string(on ? "yes" : "no"); };
    const double tenths = std::trunc(GetCachedSamplePeriod() * 10.0 + 0.5);
    const std::vector<std::string> lines = {
        std::string(51, '#'),
        "# Acquire.conf",
        "#",
        "# Configuration file for data acquisition defaults.",
        "#",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#      *** Do NOT EDIT ***",
        "#",
        "#",
        "samplePeriod:" + support::NumberText(devices::SaturatedInt32(tenths)),
        "defaultSampleSize:" + support::NumberText(m_sampleSize),
        "minSampleSize:" + support::NumberText(m_minSampleSize),
        "maxSampleSize:" + support::NumberText(m_maxSampleSize),
        "zeroOffsets:" + yesNo(m_zeroOffsets),
        "adaptive:" + yesNo(m_adaptive),
        "stdDev:" + support::NumberText(m_stdDev),
        "detectorLowHVLimit:" + support::NumberText(m_detectorLowHVLimit),
        "#",
        "# End of Acquire.conf",
    };
    return devices::WriteConfigFile(ConfigPath(kConfigFile), lines) ? rc::kOk : rc::kFailed;
}
