#pragma once
// The adaptive sampling page's model (single spectra and CCD runs): a time
// per point turned into a number of samples of the acquisition device, the
// optional adaptive limits, the scan-time estimate, and the template's
// Count property written and read back. The advanced acquisition dialog's
// model edits the device's sample period, counts and oversampling.

#include "panes/PaneHost.h"

#include <cstdint>
#include <string>

class Acquire;
class DataStore;

class AdvancedAcquisitionModel {
public:
    static constexpr double kMinPeriod = 6.5;
    static constexpr char kPeriodRangeText[] =
        "The selected sample period is not within the acceptable range.\n\nThe minimum sample "
        "period is dependent on the number of acqisisition\nmodules installed.  The minimum sample "
        "period for a single acquisiton\nchannel is 6.0us, each additional channel will require a "
        "further 2.0us\nadded to the sample period.  For a system with just the standard CD\n"
        "channels (AC and DC), the minimum sample period would be 8.0us.\n\nThe maximum sample "
        "period is 6553.5us, independent of the number\nof acquisition channels installed.\n";
    static constexpr char kPeriodErrorFormat[] =
        "There was an error setting the sample period.\n\nThe returned error code was %d (0x%X).\n";
    static constexpr char kOversamplingWarningText[] =
        "Warning! Disabling the oversampling can seriously degrade data acquisition performance.\n";
    static constexpr char kApplyFailedText[] =
        "Cannot set advanced acquisition parameters.\n\nCheck that the configuration files are "
        "accessible.\n";
    static constexpr char kSaveFailedText[] =
        "Cannot save advanced acquisition parameters.\n\nCheck that the configuration files are "
        "accessible.\n";

    AdvancedAcquisitionModel(PaneHost& host, Acquire* acquire);

    // Reads the device's values; the enabled states follow seqMode.
    void Init();
    // The edits' texts into the fields (save) or the fields into the texts.
    void Exchange(bool save);
    // "&Apply": the period edit's value, at least 6.5 us, to the device.
    void OnApplyPeriod();
    void OnOversamplingClicked(bool checked);
    // "&OK" (false when the device refused) and "&Save".
    bool OnOK();
    bool OnSave();

    // Set by the caller before Init.
    int seqMode = -1;
    bool noOversampling = false;

    double samplePeriod = 0.0;
    bool adaptive = false;
    int samples = 0, minSamples = 0, maxSamples = 0;
    double lowHvLimit = 0.0;

    // Texts of the edits.
    std::string periodText, samplesText, minText, maxText, lowHvText;
    bool countsEnabled = true;
    bool periodEnabled = true;
    bool saveEnabled = false;

private:
    bool Apply();

    PaneHost& m_host;
    Acquire* m_acquire;
};

class AdaptiveSamplingModel {
public:
    static constexpr double kMaxTimePerPoint = 1000.0;
    static constexpr char kNoAcquireFormat[] =
        "There doesn't appear to be an acquisition object.\n\nContact ORV Technical Support at "
        "<%s>.\n\n";

    AdaptiveSamplingModel(PaneHost& host, Acquire* acquire);
    ~AdaptiveSamplingModel();
    AdaptiveSamplingModel(const AdaptiveSamplingModel&) = delete;
    AdaptiveSamplingModel& operator=(const AdaptiveSamplingModel&) = delete;

    // Dialog initialisation: reports a missing device, reads its values once.
    void Init();
    // Direction 0 stores, any other loads; true.
    bool ExchangeDataStore(DataStore& templ, int direction);

    // The time per point typed.
    void OnTimeEdited(const std::string& text);
    void OnAdaptiveClicked(bool checked);
    // The advanced dialog closed; accepted: take its values.
    void OnAdvancedClosed(const AdvancedAcquisitionModel& dialog, bool accepted);
    // WM_SAMPLING_NOTIFY_531/52E, WM_SAMPLE_COUNT_CHANGED, WM_ACQUIRE_EVENT,
    // WM_SEQUENCING_MODE.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    void UpdateSamples();
    void ShowCurrent();
    void UpdateScanTime();
    // The estimate's text for t seconds.
    static std::string ScanTimeText(double seconds);

    // Device notifications (channel 0, sample count) and engine events,
    // posted to the page's window while subscribed.
    void RegisterNotifications(bool on);

    double samplePeriod = 0.0;
    int samples = 0;
    int currentSamples = 0;
    int minSamples = 0;
    int maxSamples = 0;
    bool noOversampling = false;
    bool adaptive = false;
    std::string adaptiveParameter = "0.1";
    int pointCount = 1;
    double ccdTimePerPoint = 0.0;
    int seqMode = 1;
    bool running = false;
    bool idle = true;
    bool initialised = false;

    // Texts and states shown.
    std::string timeText = "0.0000";
    std::string currentText;
    std::string scanTimeText;
    bool controlsEnabled = true;
    // All but the scan-time estimate hidden in CCD mode.
    bool timeControlsVisible = true;

private:
    // The adaptive limits apply only when they make a range.
    int Limited(int s) const;
    static void OnSampleCount(uintptr_t context, uintptr_t first, uintptr_t second);

    PaneHost& m_host;
    Acquire* m_acquire;
    bool m_registered = false;
};
