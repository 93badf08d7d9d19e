#pragma once
// The signal-mode pane (CSignalWin) and the base of its pages (CSignalPage):
// thin views over SignalModeModel and SignalPageModel. The pane lists the
// modes the installation offers and shows the page of the chosen one; the
// pages come from a factory that the program fills, and a mode whose page
// is not built is left out. The pane is the view's signal pane for the
// template and for idle readings.

#include "panes/SignalModeModel.h"
#include "panes/SignalPageModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/StackedDialog.h"

#include <QPointer>

#include <functional>
#include <initializer_list>
#include <memory>

class COScopeDlg;
class PMU;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Lays a container's pages over one another in area (top left), which
// takes the size of the largest.
void StackPages(CStackedDialog& pane, QWidget* area);

// Checks radios[checked] and clears the others (all of them for an index
// out of range), without echoing clicks.
void ShowRadioChoice(std::initializer_list<QRadioButton*> radios, int checked);

// The "Display" group of the fluorescence polarisation pages:
// "&Polarisation" (mode 0) over "&Anisotropy" (mode 1), a click on either
// handed to picked.
QGroupBox* MakeDisplayModeGroup(QWidget* page, QRadioButton** polarisation,
                                QRadioButton** anisotropy, std::function<void(int)> picked);

// A signal page: the window of one mode, holding its model.
class CSignalPage : public CStackedPageEx {
public:
    explicit CSignalPage(unsigned templateId, QWidget* parent = nullptr);
    ~CSignalPage() override;

    WindowPaneHost& Host() { return m_host; }
    SignalPageModel* Model() const { return m_model.get(); }

    // Posts to the signal-mode pane holding the page; dropped without one.
    void PostToPane(unsigned message, uintptr_t wParam, intptr_t lParam);
    // The controls show the model's fields again, after the pane loaded a
    // template into the model; nothing here.
    virtual void ShowModel() {}
    // The high-voltage set-up dialog for device, run modally: what the
    // pages' "PMU" buttons run unless a test puts something else in.
    static bool RunHvSetupDialog(QWidget* parent, PMU& device);

protected:
    // Pages make their model on their own host.
    void SetModel(std::unique_ptr<SignalPageModel> model) { m_model = std::move(model); }
    // Messages for the model (the pane's relays, engine events, units).
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    virtual intptr_t OnPageMessage(unsigned, uintptr_t, intptr_t) { return 0; }
    // Messages with a typed value (the calibration dialogs' values).
    intptr_t OnMessageValue(const PrivateMessage& message) override;
    virtual intptr_t OnPageValue(const PrivateMessage&) { return 0; }
    // The model hears of the window's end (closed or destroyed).
    void closeEvent(QCloseEvent* event) override;

private:
    WindowPaneHost m_host;
    std::unique_ptr<SignalPageModel> m_model;
};

class CSignalWin : public CStackedDialog, public SignalTemplatePane, public IdleSignalPane {
public:
    // The page window of an id; null for a page not built.
    using PageFactory = std::function<CSignalPage*(unsigned pageId)>;

    explicit CSignalWin(QWidget* parent = nullptr,
                        SignalModeModel::Devices devices = SignalModeModel::Devices::Current());
    ~CSignalWin() override;

    // Builds the mode list from the settings (machine-wide, else the
    // user's) and every listed page; shows the first.
    void Init(PageFactory factory);

    // The view's requests.
    bool ExchangeDataStore(DataStore& store, int part, int direction) override;
    bool GetChannelSpec(DataStore& templ, int withExtras) override;
    void ShowSignalValue(float value) override;
    // Hands the record to every page of the listed modes.
    bool ApplyPreferences(const PreferenceRecord& preferences) {
        return m_model.ApplyPreferences(preferences);
    }

    CStackedPageEx* CreatePage(unsigned pageId) override;
    void OnPageChanged(unsigned pageId, bool shown) override;

    SignalModeModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QComboBox* ModeCombo() const { return m_combo; }
    QLabel* ValueText() const { return m_value; }
    QLabel* UnitsText() const { return m_units; }
    QPushButton* LiveButton() const { return m_live; }
    // The live signal display while it is open.
    COScopeDlg* LiveDisplay() const;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Show();
    SignalPageModel* MakePage(int pageId);

    WindowPaneHost m_host;
    SignalModeModel m_model;
    PageFactory m_factory;
    QComboBox* m_combo = nullptr;
    QLabel* m_value = nullptr;
    QLabel* m_units = nullptr;
    QPushButton* m_live = nullptr;
    QWidget* m_pageArea = nullptr;
    QPointer<QWidget> m_liveDisplay;
};
