#include "panes/qt/QuickViewDlg.h"

namespace {

// The first "&Load..." of the process starts in the baselines folder.
std::atomic<bool> g_loadedOnce{false};

} // namespace

CQuickViewDlg::CQuickViewDlg(QWidget* parent)
    : QuickViewDialog({"QuickViewDlg", "QuickView - CD Background(s)", "Smooth", "&Cancel", true,
                       true, "baselines", &g_loadedOnce},
                      std::make_unique<QuickViewModel>(), parent) {}

CQuickViewDlg::~CQuickViewDlg() = default;
