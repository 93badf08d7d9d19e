#pragma once
// The optical rotation page's dialogs: CORDCalibDlg ("ORD Calibration")
// over OrdCalibModel, asking the page (through its message handle) to start
// or stop a calibration run and to store an applied value; CQVOrdDlg
// ("QuickView - ORD Baseline(s)") over OrdQuickViewModel with the support
// library's line plot, handing back the raw form on OK.

#include "panes/OrdDialogModels.h"
#include "panes/qt/CalibrationDialog.h"
#include "panes/qt/QuickViewDialog.h"

class CORDCalibDlg : public SpinCalibrationDialog<OrdCalibModel> {
public:
    explicit CORDCalibDlg(MessageHandle page, QWidget* parent = nullptr);
    ~CORDCalibDlg() override;
};

class CQVOrdDlg : public QuickViewDialog {
public:
    explicit CQVOrdDlg(QWidget* parent = nullptr);
    ~CQVOrdDlg() override;

    OrdQuickViewModel& Model() { return static_cast<OrdQuickViewModel&>(BaseModel()); }
};
