/*
 * Converts optical rotation data between a raw two-channel form and millidegrees, and backs the
 * calibration dialog and the quick view for it. The dialog edits its own copies of the global
 * calibration factor and target, writes them back on confirmation and reloads the factor when a
 * run ends. The quick view takes the constants once, at construction, and uses them for both
 * directions, so a shown store is converted back with the figures it was made with.
 */
#include "panes/OrdDialogModels.h"

#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cmath>
#include <numbers>

namespace ordview {

namespace {

constexpr double kMdegPerRadian = 180000.0 / std::numbers::pi;

} // namespace

Constants Constants::Current() {
    return {ORDCalibrationFactor.load(), ORDChannelGain.load(), ORDJ0Factor.load(),
            ORDJ2Factor.load()};
}

bool ToOrdForm(const DataStore& raw, const Constants& k, DataStore& ord) {
    return quickview::FromRawForm(raw, "OpticalRotation -mdeg", 1,
                                  [&](double v0, double v1) {
                                      // With cal 1, gChan 1, j0 0, j2 0.5, v0 2 and v1 0.04, d is
                                      // -4 and r is -0.01 radian, about -573 mdeg. A zero
                                      // denominator yields 0 instead of an infinite or NaN point.
                                      const double d = 2.0 * k.j0 * v1 - 4.0 * k.gChan * k.j2 * v0;
                                      const double r = d == 0.0 ? 0.0 : k.cal * v1 / d;
                                      return r * kMdegPerRadian;
                                  },
                                  ord);
}

bool ToRawForm(const DataStore& ord, const Constants& k, DataStore& raw) {
    // The inverse below has no j0 term, so it holds only while j0 is practically zero, and cal is
    // a divisor. With the figures from ToOrdForm, -0.01 radian and 2 volts give -0.01 * -4 * 0.5 *
    // 2 / 1 = 0.04, the v1 it started from.
    if (std::fabs(k.j0) > 1e-6 || k.cal == 0.0) return false;
    return quickview::ToRawForm(ord, "OpticalRotation",
                                [&](double rotation, double volts) {
                                    return rotation / kMdegPerRadian * -4.0 * k.gChan * k.j2 *
                                           volts / k.cal;
                                },
                                raw);
}

} // namespace ordview

// ---- Calibration dialog ------------------------------------------------------------

OrdCalibModel::OrdCalibModel(PaneHost& host, PagePost postToPage)
    : PageRunModel(host, std::move(postToPage),
                   {WM_ORD_CALIBRATION_RUN, "&Measure", kAbortQuestion}, false) {}

void OrdCalibModel::OnInitDialog() {
    applyEnabled = false;
    Subscribe();
    calValue = static_cast<float>(ORDCalibrationFactor.load());
    desiredValue = static_cast<float>(ORDCalibrationTarget.load());
}

// RequestRun asks this before a start. The target is stored only after OK, so declining leaves the
// global value alone and no run message is sent.
bool OrdCalibModel::MayStart() {
    if (AppMessageBox(MB_OKCANCEL, "%s", kMeasureQuestion) != IDOK) return false;
    ORDCalibrationTarget = desiredValue;
    return true;
}

// Runs for both end events, finished or not, and shows whatever factor is now in the global,
// replacing an unsaved edit.
void OrdCalibModel::RunEnded(int) { calValue = static_cast<float>(ORDCalibrationFactor.load()); }

void OrdCalibModel::OnApply() {
    ORDCalibrationFactor = calValue;
    ORDCalibrationTarget = desiredValue;
    PostValue<WM_ORD_CALIBRATION_VALUE>(calValue);
    applyEnabled = false;
}

void OrdCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

bool OrdCalibModel::OnOK() {
    // MayClose goes first: if the user keeps a running measurement, the dialog stays open and the
    // factor is not written.
    if (!MayClose()) return false;
    ORDCalibrationFactor = calValue;
    accepted = true;
    return true;
}

bool OrdCalibModel::OnCancel() {
    if (!MayClose()) return false;
    accepted = false;
    return true;
}

// ---- Quick view --------------------------------------------------------------------

OrdQuickViewModel::OrdQuickViewModel()
    : BackgroundViewModel({"OpticalRotation", "ORDCal.dsx", kLoadFailedText, kRebuildFailedText,
                           kRecalledText, kRecallFailedFormat, kSaveFailedFormat, kRawFailedText,
                           nullptr},
                          "Wavelength", "ORD / mdeg"),
      constants(ordview::Constants::Current()) {}

// Returns the message to show, or null when both properties are present; a negative index means
// the property is absent.
const char* OrdQuickViewModel::Invalid(const DataStore& store) const {
    if (store.GetPropertyIndex("Voltage") < 0) return kNoVoltageText;
    if (store.GetPropertyIndex("HV") < 0) return kNoHvText;
    return nullptr;
}

bool OrdQuickViewModel::ToShownForm(const DataStore& raw, DataStore& shown) const {
    return ordview::ToOrdForm(raw, constants, shown);
}

bool OrdQuickViewModel::ToRawForm(const DataStore& shown, DataStore& raw) const {
    return ordview::ToRawForm(shown, constants, raw);
}
