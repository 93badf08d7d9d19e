#pragma once
// The CCD page of the signal-mode pane (SigCCDWinModel, page 127): edits the
// CCD spectrometer's integration time, scans to average and boxcar width,
// sends them to the device ("Set", "Apply All", or after a template was
// loaded), follows the device's own changes through its notifications,
// tells the view how long one spectrum takes, and writes the property "CCD"
// with these options and the spectrometer's wavelength axis.
//
// The axis comes from "Dimensions/CCDWavelength.conf" (one dimension in the
// data store library's text form); without a readable file it is
// "Ccdwlrange", 1044 values i x (994.387 - 199.546) / 1044 + 199.546 nm.

#include "panes/SignalPageModel.h"

#include <functional>
#include <string>

class Dimension;
class OceanOpticsCCD;

class SigCCDWinModel : public SignalPageModel {
public:
    static constexpr int kPageId = 127;
    static constexpr char kProperty[] = "CCD";
    static constexpr char kAxisFile[] = "Dimensions/CCDWavelength.conf";
    static constexpr char kFallbackAxis[] = "Ccdwlrange";
    static constexpr int kFallbackCount = 1044;
    static constexpr double kFallbackFirst = 199.546;
    static constexpr double kFallbackEnd = 994.387;
    static constexpr int kDeviceWindowPage = 38; // the CCD page of the device window

    enum Field { kIntegrationTime = 0, kScansToAverage = 1, kBoxcarWidth = 2 };
    static constexpr int kMinimum[3] = {1, 1, 1};
    static constexpr int kMaximum[3] = {65000, 100, 100};

    // openDevicePage opens a page of the device service window by type id.
    SigCCDWinModel(PaneHost& host, OceanOpticsCCD* ccd, std::function<void(int)> openDevicePage = {});
    ~SigCCDWinModel() override;

    int integrationTime = 1;
    int scansToAverage = 1;
    int boxcarWidth = 1;
    bool excitationScanning = false;
    bool online = false;
    std::string statusText = "Options-offline";

    int Value(Field f) const;

    // Subscribes to the device, reads its configuration file (an error is
    // reported once) and sends its values back to it.
    void InitDialog();
    // Leaves the device's notifications (again at destruction).
    void Destroy();

    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override { return true; }
    int BuildDisplaySpec(DataStore& templ, int direction) override;
    int AddDimensions(DataStore& templ, int direction) override;
    int GetUnitsCode() const override { return 7; }

    // A value typed into an edit: out of range gives the range prompt and
    // the nearest limit.
    void OnEdit(Field f, int typed);
    // "Set" beside an edit: that value to the device.
    void OnSet(Field f);
    void OnApplyAll();
    void OnExcitation(bool on);
    void OnAdv();
    // The page's messages (device notifications, apply-all, the
    // excitation-scanning relay).
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    // The wavelength axis the template gets.
    static Dimension WavelengthAxis();

private:
    void Subscribe(bool on);

    OceanOpticsCCD* m_ccd;
    std::function<void(int)> m_openDevicePage;
    bool m_subscribed = false;
};
