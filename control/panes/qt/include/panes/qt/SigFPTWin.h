/*
 * Puts two windows in front of models: a signal page with the display choices, and a modal dialog
 * that steps through stacked pages. Each window keeps its settings in a model, and a single
 * refresh method brings the widgets up to date from it, UpdateControls on the page and Show in the
 * wizard. The page holds the device set it was built with for the wizard that OnSetup opens. The
 * wizard knows the page only by a message handle, so the two exchange messages and do not call
 * each other's methods.
 */
#pragma once
// The T-format fluorescence polarisation page of the signal-mode pane (page
// 256) and its set-up wizard "Fluorescence-Polarisation Setup". Thin views
// over SigFPTModel and FPTWizSheetModel: the wizard asks the page for the G
// factor run by posted messages and follows it through engine and client
// events.

#include "panes/SigFPTModel.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class CFPTWizSheet : public MessageWindow<QDialog> {
public:
    // page: the owner page's handle.
    CFPTWizSheet(MessageHandle page, FPTWizSheetModel::Devices devices, QWidget* parent = nullptr);
    ~CFPTWizSheet() override;

    FPTWizSheetModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    int ActivePage() const;
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* FinishButton() const { return m_finish; }
    QPushButton* ZeroHVButton() const { return m_zeroHV; }
    QPushButton* AutoPMButton() const { return m_autoPM; }
    QDoubleSpinBox* TargetSpin() const { return m_target; }
    // The index goes straight into a two-element array with no range check, so only 0 and 1 are
    // valid.
    QLineEdit* HvEdit(int detectorIndex) const { return m_hv[detectorIndex]; }
    QPushButton* MeasureOffsetsButton(int position) const { return m_measureOffsets[position]; }
    QPushButton* ZeroOffsetsButton(int position) const { return m_zeroOffsets[position]; }
    // Position comes first, detector second, both 0 or 1: OffsetEdit(1, 0) gives the first
    // detector's edit at the second position.
    QLineEdit* OffsetEdit(int position, int detectorIndex) const {
        return m_offset[position][detectorIndex];
    }
    QPushButton* MeasureGButton() const { return m_measureG; }
    QPushButton* StopGButton() const { return m_stopG; }
    QDoubleSpinBox* PrecisionSpin() const { return m_required; }
    QLineEdit* GFactorEdit() const { return m_g; }
    QLineEdit* IterationsEdit() const { return m_iterations; }
    QLineEdit* PrecisionEdit() const { return m_precision; }
    QLineEdit* PlusMinusEdit() const { return m_plusMinus; }
    QProgressBar* Progress() const { return m_progress; }

    void Show();
    void GoTo(int page);
    void accept() override;
    // QDialog sends Escape and the window's close button here too, so leaving the wizard without
    // accepting it runs through this override and not just through a button.
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    void Take();

    // Declared ahead of m_model, so it is constructed first and destroyed last; a model that keeps
    // a reference to the host relies on this order.
    WindowPaneHost m_host;
    FPTWizSheetModel m_model;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_zeroHV = nullptr;
    QPushButton* m_autoPM = nullptr;
    QDoubleSpinBox* m_target = nullptr;
    QLineEdit* m_hv[2] = {};
    QPushButton* m_measureOffsets[2] = {};
    QPushButton* m_zeroOffsets[2] = {};
    QLineEdit* m_offset[2][2] = {};
    QPushButton* m_measureG = nullptr;
    QPushButton* m_stopG = nullptr;
    QDoubleSpinBox* m_required = nullptr;
    QLineEdit* m_g = nullptr;
    QLineEdit* m_iterations = nullptr;
    QLineEdit* m_precision = nullptr;
    QLineEdit* m_plusMinus = nullptr;
    QProgressBar* m_progress = nullptr;
};

class CSigFPTWin : public CSignalPage {
public:
    CSigFPTWin(Mono* mono, FPTWizSheetModel::Devices devices);
    ~CSigFPTWin() override;

    // The cast is unchecked: it holds only while the model handed to the base page is a
    // SigFPTModel.
    SigFPTModel& FPTModel() { return *static_cast<SigFPTModel*>(Model()); }
    QRadioButton* PolarisationRadio() const { return m_pol; }
    QRadioButton* AnisotropyRadio() const { return m_ani; }
    QCheckBox* TotalBox() const { return m_total; }
    QPushButton* SetupButton() const { return m_setup; }

    void UpdateControls();
    void ShowModel() override { UpdateControls(); }
    // "Setup...": the wizard, modal (panes::RunModal).
    void OnSetup();

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // Kept by value, so the set outlives the constructor argument.
    FPTWizSheetModel::Devices m_devices;
    QRadioButton* m_pol = nullptr;
    QRadioButton* m_ani = nullptr;
    QCheckBox* m_total = nullptr;
    QPushButton* m_setup = nullptr;
};

// The wizard's devices from the process-wide detector channels 1 and 3 and
// the point acquisition.
FPTWizSheetModel::Devices CurrentFPTDevices();
