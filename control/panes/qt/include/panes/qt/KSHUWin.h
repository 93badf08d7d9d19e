/*
 * Declares a page with the drive, empty, reset, set-up and profiles buttons, and the two dialogs
 * that go with it. The page holds its model on the heap, while the set-up sheet has a separate
 * model by value and a pointer back to the page. In the sheet, Take() carries control values into
 * that model and Show() carries them back. Both dialogs are plain QDialogs, so the page can run
 * either through the same replaceable runDialog function.
 */
#pragma once
// The stopped-flow unit's page of the sample-handling pane (CKSHUWin), its
// set-up sheet (CSHUSetupPropSheet) and the drive-profile viewer
// (CDriveProfilesDlg): thin views over KshuPaneModel, KshuSheetModel and
// DriveProfilesView.

#include "panes/KshuModel.h"
#include "panes/KshuSheetModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/StackedDialog.h"

#include <QDialog>

#include <memory>

class CLinePlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

class CDriveProfilesDlg : public QDialog {
public:
    // The dialog has no member for the view and no method to refresh from it, so a new dialog is
    // needed to show later profiles.
    CDriveProfilesDlg(const DriveProfilesView& view, QWidget* parent = nullptr);
    CLinePlot* Plot() const { return m_plot; }
    QPlainTextEdit* DetailsEdit() const { return m_details; }
    QLineEdit* TitleEdit() const { return m_title; }

private:
    CLinePlot* m_plot = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLineEdit* m_title = nullptr;
};

class CKSHUWin;

class CSHUSetupPropSheet : public QDialog {
public:
    CSHUSetupPropSheet(CKSHUWin* owner, QWidget* parent = nullptr);
    KshuSheetModel& Model() { return m_model; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }

    // Controls into the model, and back.
    void Take();
    void Show();
    void Apply();
    // Only the accepting path is overridden; Escape goes through QDialog's own reject(), which
    // knows nothing of the sheet's model.
    void accept() override;
    void Reload();

    QCheckBox* seqEnable = nullptr;
    QDoubleSpinBox* seqDelay = nullptr;
    QDoubleSpinBox* seqAging = nullptr;
    QLineEdit* ramEdits[6] = {};
    QComboBox* syringeBoxes[5] = {};
    QCheckBox* wasteEnable[3] = {};
    QDoubleSpinBox* wasteOn[3] = {};
    QDoubleSpinBox* wasteDuration[3] = {};
    QDoubleSpinBox* wasteFinal = nullptr;
    QPushButton* wasteEmpty = nullptr;
    QCheckBox* txEnable = nullptr;
    QRadioButton* txRam = nullptr;
    QRadioButton* txStop = nullptr;
    QCheckBox* tx1 = nullptr;
    QCheckBox* tx2 = nullptr;
    QDoubleSpinBox* txCalibration = nullptr;

private:
    void Modified();

    // Not owned. The page may differ from the Qt parent, so parentage alone does not keep this
    // pointer valid; the page must outlive the sheet.
    CKSHUWin* m_owner;
    KshuSheetModel m_model;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    QDoubleSpinBox* m_path = nullptr;
    QDoubleSpinBox* m_cellVolume = nullptr;
    QDoubleSpinBox* m_deadVolume = nullptr;
    QLineEdit* m_cellType = nullptr;
    QLineEdit* m_solName[4] = {};
    QDoubleSpinBox* m_solConc[4] = {};
    QComboBox* m_solUnits[4] = {};
    QSpinBox* m_maxShots = nullptr;
    // Qt's spin boxes signal a change for setValue() as well as for typing, so writes made by
    // Show() have to be told apart from the user's edits.
    bool m_showing = false;
};

class CKSHUWin : public CStackedPageEx {
public:
    // The devices default to the process-wide ones, the folder to the
    // program's temporary folder.
    explicit CKSHUWin(QWidget* parent = nullptr);
    CKSHUWin(KSHU* kshu, Acquire* acquire, std::string tempFolder, QWidget* parent = nullptr);
    ~CKSHUWin() override;

    KshuPaneModel& Model() { return *m_model; }
    WindowPaneHost& Host() { return m_host; }
    QPushButton* DriveButton() const { return m_drive; }
    QPushButton* EmptyButton() const { return m_empty; }
    QPushButton* SetupButton() const { return m_setup; }
    QPushButton* ProfilesButton() const { return m_profiles; }
    QPushButton* ResetButton() const { return m_reset; }
    QLineEdit* ShotsEdit() const { return m_shots; }
    QLineEdit* TemperatureEdit() const { return m_temperature; }
    QGroupBox* Group() const { return m_group; }
    void Show();

    // The dialogs; tests replace how they are run (exec by default).
    std::function<int(QDialog&)> runDialog;

    // Passes on the model's answer and does not call Show() itself, unlike ExchangePage() of the
    // monochromator pages.
    bool ExchangeTemplate(DataStore& templ, int direction) {
        return m_model->ExchangeDataStore(templ, direction);
    }
    void OnPageActivated(int32_t value) override;

protected:
    bool OnInitDialog() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    void OnSetup();
    void ShowProfiles();
    // The result follows QDialog::exec(): 1 for accepted, 0 for rejected. A replacement runDialog
    // should answer with the same codes.
    int Run(QDialog& dialog);

    WindowPaneHost m_host;
    // Declared after m_host, so the model is destroyed while the host still exists.
    std::unique_ptr<KshuPaneModel> m_model;
    QGroupBox* m_group = nullptr;
    QLineEdit* m_shots = nullptr;
    QLineEdit* m_temperature = nullptr;
    QPushButton* m_drive = nullptr;
    QPushButton* m_setup = nullptr;
    QPushButton* m_empty = nullptr;
    QPushButton* m_profiles = nullptr;
    QPushButton* m_reset = nullptr;
    // DisplayPoll stores the host given to Join() as a bare pointer, so a membership using m_host
    // must end before the page's members are destroyed.
    bool m_polled = false; // shown: its temperature is in the display poll
};
