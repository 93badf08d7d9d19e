#pragma once
// The CD calibration dialog (CCDCalibDlg, "CD Calibration"): a thin view
// over CDCalibModel. It asks the circular dichroism page (through the
// page's message handle) to start or stop a calibration run and to store an
// applied value; engine events reach it as posted messages.

#include "panes/CDCalibModel.h"
#include "panes/qt/CalibrationDialog.h"

class CCDCalibDlg : public SpinCalibrationDialog<CDCalibModel> {
public:
    // page: the circular dichroism page's handle (empty: none).
    explicit CCDCalibDlg(MessageHandle page, QWidget* parent = nullptr);
    ~CCDCalibDlg() override;
};
