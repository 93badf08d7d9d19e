/*
 * Supplies the CD layout, labels and desired range to the shared spin calibration dialog, which
 * does all the work.
 */
#include "panes/qt/CDCalibDlg.h"

CCDCalibDlg::CCDCalibDlg(MessageHandle page, QWidget* parent)
    : SpinCalibrationDialog({"CDCalibDlg", "CD Calibration", "Desired CD value (mdeg)", true,
                             CDCalibModel::kDesiredMin, CDCalibModel::kDesiredMax, 0.0, true,
                             false, true},
                            page, parent) {}

CCDCalibDlg::~CCDCalibDlg() = default;
