/*
 * Declares a page that keeps its own control pointers instead of the shared wavelength group, and
 * leaves activation, messages and the advanced dialog to MonoPageWindow. The base reaches the
 * model through PageModel(), and template exchange goes through ExchangePage(), which lets the
 * model act first and then calls Show() to refresh the controls.
 */
#pragma once
// The emission monochromator page (CEmMonoWin, page 303): a thin view over
// EmMonoPageModel. The excitation side sits above, the emission side with
// its ruler and range below; the range is kept in the user's settings.

#include "panes/EmMonoPageModel.h"
#include "panes/qt/MonoPageWindow.h"
#include "shell/TemplateExchange.h"

#include <memory>

class CEditForRuler;
class CLinkRuler;
class CSmartEdit;
class QLabel;
class QPushButton;
class PreferenceProfile;

class CEmMonoWin : public MonoPageWindow<EmMonoPageModel>, public TemplatePane {
public:
    CEmMonoWin(EmMonoPageModel::Devices devices, QWidget* parent = nullptr);
    // Defined out of line because PreferenceProfile is only forward-declared here, and unique_ptr
    // needs the complete type to delete it.
    ~CEmMonoWin() override;

    EmMonoPageModel& Model() { return *m_model; }
    bool ExchangeDataStore(DataStore& store, int direction) override {
        return ExchangePage(store, direction);
    }
    void Show() override;

    CSmartEdit* ExcitationEdit() const { return m_excitation; }
    CSmartEdit* BandwidthEdit() const { return m_bandwidth; }
    QPushButton* SetExcitationButton() const { return m_setEx; }
    CEditForRuler* EmissionEdit() const { return m_emission; }
    CSmartEdit* HighEdit() const { return m_high; }
    CSmartEdit* LowEdit() const { return m_low; }
    CSmartEdit* StepEdit() const { return m_step; }
    QPushButton* SetEmissionButton() const { return m_setEm; }
    QPushButton* AdvancedButton() const { return m_advanced; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    EmMonoPageModel& PageModel() override { return *m_model; }

private:
    std::unique_ptr<PreferenceProfile> m_profile;
    // Declared after m_profile, so it is destroyed first. Model() and PageModel() dereference it
    // unchecked, so it must be set before either is called.
    std::unique_ptr<EmMonoPageModel> m_model;
    CSmartEdit* m_excitation = nullptr;
    QLabel* m_bandwidthCaption = nullptr;
    CSmartEdit* m_bandwidth = nullptr;
    QPushButton* m_setEx = nullptr;
    CEditForRuler* m_emission = nullptr;
    CLinkRuler* m_ruler = nullptr;
    CSmartEdit* m_high = nullptr;
    CSmartEdit* m_low = nullptr;
    CSmartEdit* m_step = nullptr;
    QPushButton* m_setEm = nullptr;
    QPushButton* m_advanced = nullptr;
};
