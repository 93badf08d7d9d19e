/*
 * Sets up the ORD calibration and baseline quick-view dialogs by handing captions, limits and
 * options to shared base dialogs, which do the work. The quick view owns its model through a
 * unique_ptr, and all its instances share one load flag, which must be static because the base
 * keeps using its address.
 */
#include "panes/qt/OrdDialogs.h"

namespace {

// The first "&Load..." of the process starts in the ORD baselines folder.
std::atomic<bool> g_loadedOnce{false};

} // namespace

// ---- Calibration dialog ------------------------------------------------------------

CORDCalibDlg::CORDCalibDlg(MessageHandle page, QWidget* parent)
    : SpinCalibrationDialog({"ORDCalibDlg", "ORD Calibration", "Desired ORD value (mdeg)", true,
                             OrdCalibModel::kDesiredMin, OrdCalibModel::kDesiredMax, 0.0, false,
                             false, true},
                            page, parent) {}

CORDCalibDlg::~CORDCalibDlg() = default;

// ---- Quick view --------------------------------------------------------------------

CQVOrdDlg::CQVOrdDlg(QWidget* parent)
    : QuickViewDialog({"QVOrdDlg", "QuickView - ORD Baseline(s)", "S&mooth", "Cancel", false, false,
                       "ORDBaselines", &g_loadedOnce},
                      std::make_unique<OrdQuickViewModel>(), parent) {}

CQVOrdDlg::~CQVOrdDlg() = default;
