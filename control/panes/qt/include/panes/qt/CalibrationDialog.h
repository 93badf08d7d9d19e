#pragma once
// The dialogs whose run button asks their owner page for a run
// (PageRunModel): the calibration dialogs (CD, ORD, FP) and FP SetHV.
// PageRunDialog: the run button, "&Apply" and engine events through the
// model. CalibrationDialog: what the calibration dialogs share on screen,
// "Calibration Value" and the desired value side by side, "&Measure" and
// "&Apply" under them, a busy bar while a run is under way where the dialog
// has one, and "&Help" (with "&Recall" where there is one), OK and Cancel.
// Each dialog reads and shows its own fields.

#include "panes/PageRunModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QDoubleSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// A message to the page behind a handle; empty for an empty handle.
PageRunModel::PagePost PostToPage(MessageHandle page);
// A line edit for a number in the C locale, from low to high when bounded.
QLineEdit* NumberEdit(QWidget* parent, const char* name, double low, double high, bool bounded = true);

class PageRunDialog : public MessageWindow<QDialog> {
public:
    WindowPaneHost& Host() { return m_host; }

protected:
    explicit PageRunDialog(QWidget* parent);

    // Engine events: the model follows the run, the controls show it.
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

    // The dialog's model, built by the dialog after this base.
    virtual PageRunModel& RunModel() = 0;
    // Control values into the model, and the model's state onto the controls.
    virtual void Take() = 0;
    virtual void Show() = 0;
    virtual void Apply() = 0;

    // The run button and "&Apply" (clicks go to the model) and a busy bar
    // (may be null) that ShowRun keeps up to date.
    void SetRunControls(QPushButton* run, QPushButton* apply, QProgressBar* progress);
    // The run button's caption and state, "&Apply" and the busy bar; editable
    // false keeps both buttons disabled.
    void ShowRun(bool editable = true);

    WindowPaneHost m_host;

private:
    QPushButton *m_run = nullptr, *m_runApply = nullptr;
    QProgressBar* m_runProgress = nullptr;
};

class CalibrationDialog : public PageRunDialog {
public:
    QLineEdit* ValueEdit() const { return m_value; }
    QPushButton* MeasureButton() const { return m_measure; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    struct Layout {
        const char* objectName;
        const char* title;
        const char* desiredLabel;
        // The desired value: a spin box over this range with two decimals
        // (spin), else a plain number edit.
        bool spin;
        double desiredMin, desiredMax;
        // The calibration value's bounds (0: any number).
        double valueLimit;
        bool progress; // a busy bar under the buttons
        bool recall;   // "&Recall" (no action) beside "&Help"
        bool editSignalsApply; // editing the value enables "&Apply"
    };
    CalibrationDialog(const Layout& layout, QWidget* parent);

    virtual void Help() = 0;
    virtual void ValueEdited() {}

    QWidget* DesiredWidget() const { return m_desired; }

private:
    QLineEdit* m_value = nullptr;
    QWidget* m_desired = nullptr;
    QPushButton *m_measure = nullptr, *m_apply = nullptr, *m_ok = nullptr, *m_cancel = nullptr;
};

// The CD and ORD calibration dialogs: the desired value in a spin box, the
// calibration value with seven digits, both usable only where the model
// says so, and OK that closes as Cancel when the model did not accept.
// M: CDCalibModel or OrdCalibModel.
template <class M> class SpinCalibrationDialog : public CalibrationDialog {
public:
    M& Model() { return m_model; }
    QDoubleSpinBox* DesiredEdit() const;

    void accept() override;
    void reject() override;

protected:
    SpinCalibrationDialog(const Layout& layout, MessageHandle page, QWidget* parent);

    PageRunModel& RunModel() override { return m_model; }
    void Take() override;
    void Show() override;
    void Apply() override { m_model.OnApply(); }
    void Help() override { m_model.OnHelp(); }
    void ValueEdited() override { m_model.OnValueEdited(); }

    M m_model;
};
