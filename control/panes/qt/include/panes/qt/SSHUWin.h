#pragma once
// The stepper-motor stopped-flow unit's page of the sample-handling pane
// (CSSHUWin) and its set-up sheet (CSSHUSetup): thin views over
// SshuPaneModel and SshuSheetModel.

#include "panes/SshuModel.h"
#include "panes/SshuSheetModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/StackedDialog.h"

#include <QDialog>

#include <functional>

class DataStore;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class CSSHUWin;

class CSSHUSetup : public QDialog {
public:
    CSSHUSetup(CSSHUWin* pane, SSHUDevice* device, PaneHost& paneHost, QWidget* parent = nullptr);
    SshuSheetModel& Model() { return m_model; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }

    // The controls of every page into the model, and back.
    void Take();
    void Show();
    void Apply();

    QLineEdit* solName[4] = {};
    QDoubleSpinBox* solConc[4] = {};
    QComboBox* solUnit[4] = {};
    QPushButton* solSet = nullptr;
    QCheckBox* enable[5] = {};
    QPushButton* initButtons[6] = {}; // 1, 2, 3, AutoStop, ALL, 4
    QDoubleSpinBox* emptySpeed = nullptr;
    QPushButton* emptyButtons[4] = {}; // 1, 2, 3, all
    QDoubleSpinBox* fillSpeed = nullptr;
    QDoubleSpinBox* fillVolume[4] = {};
    QCheckBox* fillEmptyFirst = nullptr;
    QPushButton* fillSet = nullptr;
    QPushButton* fillButtons[5] = {}; // 1..4, all
    QPushButton* fillEmptyAll = nullptr;
    QDoubleSpinBox* wasteVolume = nullptr;
    QPushButton* wasteUpdate = nullptr;
    QPushButton* wasteInit = nullptr;
    QPushButton* wasteButton = nullptr;
    QComboBox* ratio = nullptr;
    QCheckBox* sequential = nullptr;
    QDoubleSpinBox* sequentialDelay = nullptr;
    QRadioButton* use12 = nullptr;
    QRadioButton* use13 = nullptr;
    // Rows of syringes 1..4: volume, speed, time, delay, current, shots.
    QDoubleSpinBox* driveCells[4][5] = {};
    QLineEdit* shotsLeft[4] = {};
    QPushButton* driveSet = nullptr;
    QPushButton* driveButton = nullptr;
    QLineEdit* profileCells[3][5] = {}; // total, accel, slew, decel, delay
    QPushButton* profilesUpdate = nullptr;

private:
    template <class F> void Run(F f) {
        Take();
        f();
        Show();
    }

    CSSHUWin* m_pane;
    SshuSheetModel m_model;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_showing = false;
};

class CSSHUWin : public CStackedPageEx {
public:
    // The unit defaults to g_SSHU (null in this system).
    explicit CSSHUWin(QWidget* parent = nullptr);
    CSSHUWin(SSHUDevice* device, QWidget* parent);
    ~CSSHUWin() override;

    SshuPaneModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QLineEdit* ShotsEdit() const { return m_shots; }
    QComboBox* SyringeBox() const { return m_syringe; }
    QPushButton* DriveButton() const { return m_drive; }
    QPushButton* FillButton() const { return m_fill; }
    QPushButton* EmptyButton() const { return m_empty; }
    QPushButton* WasteButton() const { return m_waste; }
    QPushButton* SetupButton() const { return m_setup; }

    bool ExchangeTemplate(DataStore& templ, int direction);
    void OnPageActivated(int32_t value) override;
    void Show();

    // How the set-up sheet runs (exec by default); tests answer for the user.
    std::function<int(CSSHUSetup&)> runSheet;

protected:
    bool OnInitDialog() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();
    void OnSetup();

    WindowPaneHost m_host;
    SshuPaneModel m_model;
    QLineEdit* m_temperature = nullptr;
    QLineEdit* m_shots = nullptr;
    QComboBox* m_syringe = nullptr;
    QPushButton* m_drive = nullptr;
    QPushButton* m_fill = nullptr;
    QPushButton* m_setup = nullptr;
    QPushButton* m_empty = nullptr;
    QPushButton* m_waste = nullptr;
    bool m_joined = false;
};
