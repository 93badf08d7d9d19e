/*
 * Pairs a signal page with a separate window that can stay open while the page is in use. Each has
 * its own model and an UpdateControls that brings the widgets in line with it. The window reaches
 * back to the page for dark counts, so their lifetimes matter: the page may go away first.
 */
#pragma once
// The photodiode-array page of the signal-mode pane (CSigPDAWin, page 118)
// and its modeless set-up dialog (CPdaSetupDlg, "PDA Configuration"): thin
// views over SigPDAWinModel and PdaSetupDlgModel.

#include "panes/PdaPageModel.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>
#include <QPointer>

class CSmartEdit;
class QPushButton;
class QRadioButton;

class CSigPDAWin : public CSignalPage {
public:
    CSigPDAWin(SigPDAWinModel::Devices devices, std::string tempFolder);

    // Valid only because the base page's model is a SigPDAWinModel; static_cast does not check
    // this at run time.
    SigPDAWinModel& PdaModel() { return *static_cast<SigPDAWinModel*>(Model()); }
    // Methods run from 0 to 2, the bounds of m_method, and are not checked.
    QRadioButton* MethodButton(int method) const { return m_method[method]; }
    QPushButton* BackgroundButton() const { return m_background; }
    QPushButton* RecallButton() const { return m_recall; }
    QPushButton* SetupButton() const { return m_setup; }
    void UpdateControls();
    void ShowModel() override { UpdateControls(); }

protected:
    intptr_t OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    QRadioButton* m_method[3] = {};
    QPushButton* m_background = nullptr;
    QPushButton* m_recall = nullptr;
    QPushButton* m_setup = nullptr;
};

class CPdaSetupDlg : public MessageWindow<QDialog> {
public:
    static constexpr unsigned kTemplateId = 259;

    // page: the photodiode-array page (dark-count requests go to it). The
    // window is top level and deletes itself when closed.
    CPdaSetupDlg(QWidget* page, PDA* pda);
    ~CPdaSetupDlg() override;

    PdaSetupDlgModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QRadioButton* PresetButton(int preset) const { return m_preset[preset]; }
    CSmartEdit* IntegrationEdit() const { return m_integration; }
    CSmartEdit* ScanEdit() const { return m_scan; }
    CSmartEdit* OffsetEdit() const { return m_offset; }
    CSmartEdit* GainEdit() const { return m_gain; }
    QPushButton* ConfigureButton() const { return m_configure; }
    QPushButton* MeasureDarkButton() const { return m_measureDark; }
    QPushButton* ClearDarkButton() const { return m_clearDark; }
    QPushButton* DefaultButton() const { return m_default; }
    void UpdateControls();

    void accept() override;
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    WindowPaneHost m_host;
    // QPointer turns null when the page is destroyed, so test it before each use; a raw pointer
    // would dangle here.
    QPointer<QWidget> m_page;
    PdaSetupDlgModel m_model;
    QRadioButton* m_preset[3] = {};
    CSmartEdit* m_integration = nullptr;
    CSmartEdit* m_scan = nullptr;
    CSmartEdit* m_offset = nullptr;
    CSmartEdit* m_gain = nullptr;
    QPushButton* m_configure = nullptr;
    QPushButton* m_measureDark = nullptr;
    QPushButton* m_clearDark = nullptr;
    QPushButton* m_default = nullptr;
};
