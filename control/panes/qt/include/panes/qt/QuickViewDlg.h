#pragma once
// The CD background quick view (CQuickViewDlg, "QuickView - CD
// Background(s)") over QuickViewModel. The opener sets millidegrees and the
// store, runs it modally and on OK takes GetStore() (the raw form).

#include "panes/QuickViewModel.h"
#include "panes/qt/QuickViewDialog.h"

class CQuickViewDlg : public QuickViewDialog {
public:
    explicit CQuickViewDlg(QWidget* parent = nullptr);
    ~CQuickViewDlg() override;

    QuickViewModel& Model() { return static_cast<QuickViewModel&>(BaseModel()); }
};
