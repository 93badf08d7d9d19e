/*
 * Puts the acquisition timing settings on screen and keeps them in models: each page or dialog
 * owns its model, Show carries the model's values to the controls and Take, where a class has one,
 * brings the entries back. CSamplingWin is the container; Init adds the pages, and CreatePage is
 * the hook that turns a page id into a page object. Both pages have a host of their own and handle
 * private messages themselves. The devices are plain pointers throughout, so they have to outlive
 * the widgets that use them.
 */
#pragma once
// The sampling pane (CSamplingWin) with its two pages, the adaptive
// sampling page (CSamAdaptiveWin, single spectra and CCD runs) and the
// time-base page (CSamTBWin, kinetic runs), and the advanced acquisition
// dialog (CSamAdvDlg): thin views over SamplingModel, AdaptiveSamplingModel,
// TimeBaseModel and AdvancedAcquisitionModel.

#include "panes/AdaptiveSamplingModel.h"
#include "panes/SamplingModel.h"
#include "panes/TimeBaseModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/SmartEdit.h"
#include "shell/qt/StackedDialog.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Has no WindowPaneHost of its own, unlike the pages: the caller lends one, and it must stay alive
// with the acquirer while the dialog runs.
class CSamAdvDlg : public QDialog {
public:
    CSamAdvDlg(PaneHost& host, Acquire* acquire, int seqMode, bool noOversampling,
               QWidget* parent = nullptr);
    AdvancedAcquisitionModel& Model() { return m_model; }
    CSmartEdit* PeriodEdit() const { return m_period; }
    CSmartEdit* SamplesEdit() const { return m_samples; }
    CSmartEdit* MinimumEdit() const { return m_min; }
    CSmartEdit* MaximumEdit() const { return m_max; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* SaveButton() const { return m_save; }
    QCheckBox* OversamplingBox() const { return m_noOvs; }

    // The dialog closes only when this override goes on to QDialog::accept, which hides it with
    // the result Accepted; returning earlier keeps it open, for instance after Take gave false.
    void accept() override;

private:
    // The numbers into the model (the period alone for Apply); false, with
    // a warning, when one does not hold a number within its range.
    bool Take(bool periodOnly = false);
    void Show();

    AdvancedAcquisitionModel m_model;
    CSmartEdit* m_period = nullptr;
    CSmartEdit* m_samples = nullptr;
    CSmartEdit* m_min = nullptr;
    CSmartEdit* m_max = nullptr;
    QLineEdit* m_lowHv = nullptr;
    QCheckBox* m_noOvs = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_save = nullptr;
};

class CSamAdaptiveWin : public CStackedPageEx {
public:
    explicit CSamAdaptiveWin(Acquire* acquire, QWidget* parent = nullptr);
    ~CSamAdaptiveWin() override;

    AdaptiveSamplingModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    CSmartEdit* TimeEdit() const { return m_time; }
    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* ScanTimeEdit() const { return m_scanTime; }
    QCheckBox* AdaptiveBox() const { return m_adaptive; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    void Show();

protected:
    bool OnInitDialog() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // Members are built in the order declared and destroyed in reverse, so the host and the
    // acquirer pointer are ready before the model is constructed and outlast it. Keep m_model
    // below them.
    WindowPaneHost m_host;
    Acquire* m_acquire;
    AdaptiveSamplingModel m_model;
    CSmartEdit* m_time = nullptr;
    bool m_showing = false;
    QLineEdit* m_current = nullptr;
    QLineEdit* m_scanTime = nullptr;
    QCheckBox* m_adaptive = nullptr;
    QPushButton* m_advanced = nullptr;
    QWidget* m_timeControls = nullptr;
};

class CSamTBWin : public CStackedPageEx {
public:
    // Of the three devices the page keeps only acquire as a member; pdaAcquire and pda are in
    // reach during construction alone.
    CSamTBWin(Acquire* acquire, Acquire* pdaAcquire, PDA* pda, QWidget* parent = nullptr);
    // Writes the profile.
    ~CSamTBWin() override;

    TimeBaseModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QComboBox* TriggerBox() const { return m_trigger; }
    QComboBox* TimeBox() const { return m_timeBox; }
    QComboBox* PointsBox() const { return m_pointsBox; }
    QComboBox* Time2Box() const { return m_time2Box; }
    QComboBox* Points2Box() const { return m_points2Box; }
    QCheckBox* LogBox() const { return m_log; }
    QCheckBox* SplitBox() const { return m_split; }
    QLabel* SamplesText() const { return m_samples; }
    QLineEdit* PeriodEdit() const { return m_period; }
    void Show();
    // The boxes into the model.
    void Take();

protected:
    bool OnInitDialog() override;
    // Enter: the boxes taken and the time base recalculated.
    void OnOK() override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // Gets the message as a whole object, where OnPrivateMessage sees only its number and two
    // integer parameters.
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    WindowPaneHost m_host;
    Acquire* m_acquire;
    TimeBaseModel m_model;
    QComboBox* m_trigger = nullptr;
    QCheckBox* m_pressureHold = nullptr;
    QComboBox* m_timeBox = nullptr;
    QComboBox* m_pointsBox = nullptr;
    QLabel* m_samples = nullptr;
    QCheckBox* m_log = nullptr;
    QCheckBox* m_split = nullptr;
    QComboBox* m_time2Box = nullptr;
    QComboBox* m_points2Box = nullptr;
    QLabel* m_samples2 = nullptr;
    QLineEdit* m_period = nullptr;
    QPushButton* m_advanced = nullptr;
};

// The second and third base let callers reach the pane without knowing the window class. Each has
// its own address inside the object, so convert between them with C++ casts, never by way of an
// integer message parameter.
class CSamplingWin : public CStackedDialog, public TemplatePane, public IdleSamplingPane {
public:
    // The devices default to the process-wide ones.
    explicit CSamplingWin(QWidget* parent = nullptr);
    CSamplingWin(Acquire* acquire, Acquire* pdaAcquire, PDA* pda, QWidget* parent = nullptr);
    ~CSamplingWin() override;

    // Adds both pages and shows the adaptive one.
    void Init();

    bool ExchangeDataStore(DataStore& store, int direction) override;
    bool ResetSampleCount() override;

    CStackedPageEx* CreatePage(unsigned pageId) override;
    void OnPageChanged(unsigned pageId, bool shown) override;

    // Dereferences without a check: call it only once m_model holds a model.
    SamplingModel& Model() { return *m_model; }
    CSamAdaptiveWin* AdaptivePage() const { return m_adaptive; }
    CSamTBWin* TimeBasePage() const { return m_timeBase; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // All three are kept because CreatePage is given nothing but an id, while the adaptive page's
    // constructor needs one device and the time-base page's needs three.
    Acquire* m_acquire;
    Acquire* m_pdaAcquire;
    PDA* m_pda;
    // The pages under their concrete types, as CreatePage returns just the common base; null until
    // a page has been made.
    CSamAdaptiveWin* m_adaptive = nullptr;
    CSamTBWin* m_timeBase = nullptr;
    // Destroyed before the QWidget base deletes its remaining children. A page left to that
    // clean-up must not reach for this model in its destructor.
    std::unique_ptr<SamplingModel> m_model;
    QWidget* m_pageArea = nullptr;
};
