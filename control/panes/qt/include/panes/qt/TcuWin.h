#pragma once
// The temperature pane (CTCUWin) and its method dialog (CShuTempDlg): thin
// views over TemperaturePaneModel and TemperatureMethodModel.

#include "panes/TemperatureModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class Circulator;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CShuTempDlg : public QDialog {
public:
    // controller: the pane's link to the controller (null: none).
    CShuTempDlg(PaneHost& host, TemperatureControllerLink* controller, QWidget* parent = nullptr);
    TemperatureMethodModel& Model() { return m_model; }
    // Opening: the model's Init, then the controls.
    void Init();

    QDoubleSpinBox* SetPointEdit() const { return m_setPoint; }
    QDoubleSpinBox* StartEdit() const { return m_start; }
    QDoubleSpinBox* StopEdit() const { return m_stop; }
    QDoubleSpinBox* StepEdit() const { return m_step; }
    QDoubleSpinBox* RateEdit() const { return m_rate; }
    QDoubleSpinBox* SettlingEdit() const { return m_settling; }
    QDoubleSpinBox* ToleranceEdit() const { return m_tolerance; }
    QDoubleSpinBox* SpecifiedEdit() const { return m_specified; }
    // 0 start, 1 stop, 2 specified temperature at the end of the ramp.
    QRadioButton* EndActionButton(int i) const { return m_endActions[i]; }
    QCheckBox* RampBox() const { return m_ramp; }
    QCheckBox* SteppedBox() const { return m_stepped; }
    QCheckBox* ReturnBox() const { return m_return; }
    QCheckBox* AtEndBox() const { return m_atEnd; }
    QCheckBox* FinalBox() const { return m_final; }
    QCheckBox* RecordBox() const { return m_record; }
    QPushButton* SetButton() const { return m_set; }
    QPushButton* SaveButton() const { return m_save; }

    void accept() override;
    // The controls into the model, and back.
    void Take();
    void Show();

private:
    // The set point edit shows "unknown" (the model's set point is not known
    // and nothing has been typed over it).
    bool SetPointUnknownShown() const;
    void ShowSetPoint();

    TemperatureMethodModel m_model;
    QDoubleSpinBox* m_specified = nullptr;
    QDoubleSpinBox* m_tolerance = nullptr;
    QDoubleSpinBox* m_stop = nullptr;
    QDoubleSpinBox* m_step = nullptr;
    QDoubleSpinBox* m_start = nullptr;
    QDoubleSpinBox* m_settling = nullptr;
    QDoubleSpinBox* m_setPoint = nullptr;
    QDoubleSpinBox* m_rate = nullptr;
    QRadioButton* m_probeShu = nullptr;
    QRadioButton* m_probeController = nullptr;
    QCheckBox* m_ramp = nullptr;
    QCheckBox* m_stepped = nullptr;
    QCheckBox* m_return = nullptr;
    QCheckBox* m_atEnd = nullptr;
    QCheckBox* m_final = nullptr;
    QRadioButton* m_endActions[3] = {};
    QCheckBox* m_overwrite = nullptr;
    QCheckBox* m_record = nullptr;
    QPushButton* m_set = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_rampArea = nullptr;
};

class CTCUWin : public MessageWindow<QDialog>, public TemplatePane {
public:
    // The controller defaults to the process-wide one.
    explicit CTCUWin(QWidget* parent = nullptr);
    CTCUWin(Circulator* circulator, QWidget* parent);
    ~CTCUWin() override;

    bool ExchangeDataStore(DataStore& store, int direction) override;

    TemperaturePaneModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QGroupBox* Group() const { return m_group; }
    QLineEdit* TemperatureEdit() const { return m_temperature; }
    QPushButton* SettingsButton() const { return m_settings; }
    QLabel* RampLabel() const { return m_ramp; }
    // "Settings...": the method dialog, run modally; a test may take it
    // before it runs (the runner answers whether it was accepted).
    using DialogRunner = std::function<bool(CShuTempDlg&)>;
    void SetDialogRunner(DialogRunner runner) { m_runner = std::move(runner); }
    void OnSettings();
    void Show();

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    // Joins the display poll (its temperature is asked once a second), or leaves it.
    void Join(bool on);

    WindowPaneHost m_host;
    TemperaturePaneModel m_model;
    QGroupBox* m_group = nullptr;
    QLineEdit* m_temperature = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_ramp = nullptr;
    DialogRunner m_runner;
    bool m_joined = false;
};
