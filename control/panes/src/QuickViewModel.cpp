/*
 * Converts a CD spectrum between its raw form, AC and DC signals, and the form shown to the user,
 * in millidegrees or delta A. The model supplies the unit and calibration factor to both
 * directions, so the two must agree for a round trip to restore the data.
 */
#include "panes/QuickViewModel.h"

#include "acquisition/ProcessValues.h"

namespace quickview {

bool ToCdForm(const DataStore& raw, bool millidegrees, double factor, DataStore& cd) {
    const char* name = millidegrees ? "CircularDichroism -mdeg" : "CircularDichroism -deltaa";
    return FromRawForm(raw, name, 0,
                       [&](double dc, double ac) {
                           // A zero DC signal gives 0 rather than a division by zero. With ac
                           // 0.002, dc 1 and factor 10000 the value is 20 mdeg.
                           const double value = dc == 0.0 ? 0.0 : ac / dc * factor;
                           return millidegrees ? value : value / MdegPerAbsorbance;
                       },
                       cd);
}

bool ToRawForm(const DataStore& cd, bool millidegrees, double factor, DataStore& raw) {
    // The inverse divides by the factor, so zero is refused before the output is touched.
    if (factor == 0.0) return false;
    const double scale = millidegrees ? 1.0 : MdegPerAbsorbance;
    return ToRawForm(
        cd, "CircularDichroism",
        [&](double value, double volts) { return volts * value * scale / factor; }, raw);
}

} // namespace quickview

QuickViewModel::QuickViewModel()
    : BackgroundViewModel({"CircularDichroism", kBackgroundFile, kLoadFailedText,
                           kRebuildFailedText, kRecalledText, kRecallFailedFormat,
                           kSaveFailedFormat, kRawFailedText, kReadErrorFormat},
                          "X", "Y"),
      factor(CDCalibrationFactor.load()) {}

bool QuickViewModel::Init() {
    xTitle = "Wavelength";
    yTitle = ShownTitle();
    return ValidateStore();
}

std::string QuickViewModel::ShownTitle() const {
    return millidegrees ? "CD / mdeg" : "CD / DeltaA";
}

const char* QuickViewModel::Invalid(const DataStore& store) const {
    if (store.GetPropertyIndex("Voltage") < 0) return kNoVoltageText;
    const int w = store.GetDimensionIndex("Wavelength");
    // A store without a wavelength dimension passes; only one that is present but empty is
    // rejected. Null means valid.
    if (w >= 0 && store.dimensions[w].GetCount() == 0) return kNoWavelengthsText;
    return nullptr;
}

bool QuickViewModel::ToShownForm(const DataStore& raw, DataStore& shown) const {
    return quickview::ToCdForm(raw, millidegrees, factor, shown);
}

bool QuickViewModel::ToRawForm(const DataStore& shown, DataStore& raw) const {
    return quickview::ToRawForm(shown, millidegrees, factor, raw);
}
