/*
 * Keeps the integration time, scans to average and boxcar width of a CCD spectrometer in step
 * between the page, the device and the property text of a data template. Device callbacks are
 * turned into messages posted to the page, and OnMessage then reads the new values back from the
 * device. InitDialog subscribes and Destroy unsubscribes. The device pointer may be null, in which
 * case the page still works but shows itself as offline.
 */
#include "panes/CcdPageModel.h"

#include "datamodel/DataStore.h"
#include "datamodel/Dimension.h"
#include "devices/Config.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/ResultCodes.h"
#include "shell/DataExchangeRules.h"
#include "shell/PrivateMessages.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

// Device channel -> message to the page.
constexpr int kChannels[] = {0, 1, 2, 3, 9};
constexpr unsigned kMessages[] = {WM_CCD_INITIALISED, WM_CCD_INTEGRATION_TIME,
                                  WM_CCD_SCANS_TO_AVERAGE, WM_CCD_BOXCAR_WIDTH, WM_CCD_STOPPED};

// The context is the address of the PaneHost given by Subscribe, so the host must outlive the
// subscription. Posting defers the work to OnMessage instead of doing it inside the device's
// callback.
template <unsigned Message> void PostCcd(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(Message, first, static_cast<intptr_t>(second));
}

// Entry i belongs to kChannels[i], so both tables must keep the same order and length. The message
// is a template argument because the callback receives no channel number.
constexpr CBRegister::Callback kCallbacks[] = {
    &PostCcd<WM_CCD_INITIALISED>, &PostCcd<WM_CCD_INTEGRATION_TIME>,
    &PostCcd<WM_CCD_SCANS_TO_AVERAGE>, &PostCcd<WM_CCD_BOXCAR_WIDTH>, &PostCcd<WM_CCD_STOPPED>};

// The number after token, up to the next blank; -1 when the token is
// missing or not followed by a blank.
bool ReadToken(const std::string& text, const char* token, int& value) {
    // The token includes its own trailing blank, so in "-average 5 " the number starts right after
    // it and ends at the next blank. When false is returned value is untouched, and the caller
    // keeps its present setting.
    const size_t at = text.find(token);
    if (at == std::string::npos) return false;
    const size_t from = at + std::char_traits<char>::length(token);
    const size_t blank = text.find(' ', from);
    if (blank == std::string::npos) return false;
    value = std::atoi(text.substr(from, blank - from).c_str());
    return true;
}

} // namespace

SigCCDWinModel::SigCCDWinModel(PaneHost& host, OceanOpticsCCD* ccd,
                               std::function<void(int)> openDevicePage)
    : SignalPageModel(host, kPageId), m_ccd(ccd), m_openDevicePage(std::move(openDevicePage)) {
    m_unitsCode = 7;
}

SigCCDWinModel::~SigCCDWinModel() { Destroy(); }

int SigCCDWinModel::Value(Field f) const {
    switch (f) {
    case kIntegrationTime: return integrationTime;
    case kScansToAverage: return scansToAverage;
    default: return boxcarWidth;
    }
}

// Unregistering passes the same channel, function and context as registering.
void SigCCDWinModel::Subscribe(bool on) {
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    for (size_t i = 0; i < std::size(kChannels); ++i) {
        if (on) {
            m_ccd->RegisterCallback(kChannels[i], kCallbacks[i], context);
        } else {
            m_ccd->UnregisterCallback(kChannels[i], kCallbacks[i], context);
        }
    }
    m_subscribed = on;
}

void SigCCDWinModel::InitDialog() {
    if (m_ccd) {
        if (!m_subscribed) Subscribe(true);
        // A failed read is reported but does not stop the setup; the values are still fetched from
        // the device and written back to it.
        if (const ResultCode code = m_ccd->ReadConfig(); code != 0) ReportError(code);
        integrationTime = m_ccd->GetIntegrationTime();
        scansToAverage = m_ccd->GetScansToAverage();
        boxcarWidth = m_ccd->GetBoxcarWidth();
        m_ccd->SetIntegrationTime(integrationTime);
        m_ccd->SetScansToAverage(scansToAverage);
        m_ccd->SetBoxcarWidth(boxcarWidth);
    }
    // Posted without a device too, because its handler is what sets the status text.
    m_host.PostToSelf(WM_CCD_INITIALISED, 0, 0);
}

void SigCCDWinModel::Destroy() {
    // Subscribe(false) clears m_subscribed, so a second call, such as the one from the destructor,
    // does nothing.
    if (m_subscribed && m_ccd) Subscribe(false);
}

// Selects the part of the template to exchange: 0 the property text, 1 the wavelength axis, 2
// both. It returns 0 for any other selection, or when an axis is wanted and there is no device.
int SigCCDWinModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    switch (what) {
    case 0: return BuildDisplaySpec(templ, direction);
    case 1: return AddDimensions(templ, direction);
    case 2: return BuildDisplaySpec(templ, direction) == 1 ? AddDimensions(templ, direction) : 0;
    default: return 0;
    }
}

// A direction of 0 writes the settings into the template; any other value reads them from it.
// Reading returns 1 even if the first property belongs to something else, and the settings then
// stay as they are.
int SigCCDWinModel::BuildDisplaySpec(DataStore& templ, int direction) {
    if (direction != 0) {
        if (templ.GetPropertyCount() < 1) return 1;
        const std::string property = templ.GetPropertyName(0);
        if (property.find(kProperty) == std::string::npos) return 1;
        ReadToken(property, "-integrationtime ", integrationTime);
        ReadToken(property, "-average ", scansToAverage);
        ReadToken(property, "-boxcarwidth ", boxcarWidth);
        excitationScanning = property.find("-excitation") != std::string::npos;
        m_host.PostToSelf(WM_REFRESH, 0, 0);
        m_host.PostToSelf(WM_CCD_APPLY_ALL, 0, 0); // the device gets the loaded values
        return 1;
    }
    templ.UpdateLastModified();
    std::string property = std::string(kProperty) + " -volt";
    // The blank after each number is required, since ReadToken rejects a number that runs to the
    // end of the text. With 100, 5 and 3 the text holds "-integrationtime 100 ", "-average 5 " and
    // "-boxcarwidth 3 ".
    property += " -integrationtime " + std::to_string(integrationTime) + " ";
    property += " -average " + std::to_string(scansToAverage) + " ";
    property += " -boxcarwidth " + std::to_string(boxcarWidth) + " ";
    if (excitationScanning) property += " -excitation";
    // Earlier properties are dropped, so this one lands at index 0, where reading looks for it.
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(property);
    return 1;
}

// Takes the axis from the configured file if it yields at least one point, otherwise computes an
// even one. A missing file falls back silently, while an unreadable one is also reported as a
// diagnostic.
Dimension SigCCDWinModel::WavelengthAxis() {
    const std::string path = ConfigPath(kAxisFile);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        std::ifstream in(path, std::ios::binary);
        // The classic locale makes the decimal sign a point, whatever the global locale is.
        in.imbue(std::locale::classic());
        Dimension axis;
        try {
            axis.ReadText(in);
            if (in && axis.GetCount() > 0) return axis;
        } catch (const std::exception&) {
        }
        support::ReportDiagnostic("CCD wavelength axis: " + path +
                                  " cannot be read; the standard axis is used");
    }
    Dimension axis(kFallbackAxis, kFallbackCount);
    // The end value itself is not reached: from 200 to 1000 in 4 points would give 200, 400, 600
    // and 800.
    for (int i = 0; i < kFallbackCount; ++i) {
        axis[i] = static_cast<float>(i * (kFallbackEnd - kFallbackFirst) / kFallbackCount +
                                     kFallbackFirst);
    }
    return axis;
}

int SigCCDWinModel::AddDimensions(DataStore& templ, int direction) {
    if (direction != 0) return 1;
    if (!m_ccd) return 0;
    templ.AddDimension(WavelengthAxis());
    return 1;
}

// An out-of-range entry is reported and then pulled to the nearest limit. Only the page's field
// changes here; OnSet or OnApplyAll passes it to the device.
void SigCCDWinModel::OnEdit(Field f, int typed) {
    const int lo = kMinimum[f], hi = kMaximum[f];
    if (typed < lo || typed > hi)
        AppMessageBox(MB_ICONEXCLAMATION, "%s", DialogIntegerRangeMessage(lo, hi).c_str());
    const int value = std::clamp(typed, lo, hi);
    switch (f) {
    case kIntegrationTime: integrationTime = value; break;
    case kScansToAverage: scansToAverage = value; break;
    case kBoxcarWidth: boxcarWidth = value; break;
    }
}

void SigCCDWinModel::OnSet(Field f) {
    if (!m_ccd) return;
    switch (f) {
    case kIntegrationTime: m_ccd->SetIntegrationTime(integrationTime); break;
    case kScansToAverage: m_ccd->SetScansToAverage(scansToAverage); break;
    case kBoxcarWidth: m_ccd->SetBoxcarWidth(boxcarWidth); break;
    }
}

// Uses the same message as a loaded template, so both reach the device through one handler.
void SigCCDWinModel::OnApplyAll() { m_host.PostToSelf(WM_CCD_APPLY_ALL, 0, 0); }

void SigCCDWinModel::OnExcitation(bool on) {
    excitationScanning = on;
    // Goes to the page first; OnMessage passes it on to the view.
    m_host.PostToSelf(WM_MONO_NOTIFY_4D0, on ? 1 : 0, 0);
}

void SigCCDWinModel::OnAdv() {
    if (m_openDevicePage) m_openDevicePage(kDeviceWindowPage);
}

intptr_t SigCCDWinModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Sends the view both the integration time and the number of scans, so a change in either one
    // delivers the full pair.
    auto spectrumTime = [this] {
        m_host.PostToView(WM_SAMPLING_NOTIFY_52E, static_cast<uintptr_t>(integrationTime),
                          scansToAverage);
    };
    switch (message) {
    case WM_CCD_INITIALISED:
        online = m_ccd && m_ccd->IsConnected();
        statusText = online ? "Options-Online" : "Options-Offline";
        return 0;
    case WM_CCD_INTEGRATION_TIME:
        // The value comes from the device and not from the message, so the page shows the setting
        // the device reports.
        if (m_ccd) integrationTime = m_ccd->GetIntegrationTime();
        spectrumTime();
        return 0;
    case WM_CCD_SCANS_TO_AVERAGE:
        if (m_ccd) scansToAverage = m_ccd->GetScansToAverage();
        spectrumTime();
        return 0;
    case WM_CCD_BOXCAR_WIDTH:
        if (m_ccd) boxcarWidth = m_ccd->GetBoxcarWidth();
        return 0;
    // Refreshes the scan count only; unlike a change of that setting, it sends nothing to the
    // view.
    case WM_CCD_STOPPED:
        if (m_ccd) scansToAverage = m_ccd->GetScansToAverage();
        return 0;
    case WM_CCD_APPLY_ALL:
        if (m_ccd) {
            m_ccd->SetIntegrationTime(integrationTime);
            m_ccd->SetScansToAverage(scansToAverage);
            m_ccd->SetBoxcarWidth(boxcarWidth);
        }
        // Sent even without a device, so the view still learns the excitation setting.
        m_host.PostToSelf(WM_MONO_NOTIFY_4D0, excitationScanning ? 1 : 0, 0);
        return 0;
    case WM_MONO_NOTIFY_4D0:
        m_host.PostToView(WM_MONO_NOTIFY_4D0, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
