#pragma once
// What the three monochromator pages (standard CMonoWin, emission
// CEmMonoWin and excitation CExMonoWin) share around their models: the
// host, the advanced dialog with its test hook, activation and messages
// passed to the model with the controls shown after them, the model shut
// down when the page goes; the wavelength group of the standard and
// excitation pages; and the small edit helpers of all three.

#include "panes/MonoPageModel.h"
#include "panes/WavelengthAxis.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/StackedDialog.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

class CAdvMonoSetupDlg;
class CEditForRuler;
class CLinkRuler;
class CSmartEdit;
class DataStore;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What a monochromator page needs of the program: refresh list 3 of the
// application, the main form view's lock and the device service window.
MonoPageModel::Links MonoPageLinks(CStackedPageEx* page, WindowPaneHost& host);

namespace monopage {
// Model texts are bytes; the edits show them as Latin-1.
QString Text(const std::string& s);
std::string Std(const QString& s);
// Sets the edit's text unless it already shows it (the cursor stays).
void SetText(QLineEdit* edit, const std::string& text);
// The edit's limits and step from a model's range.
void ApplyRange(CSmartEdit* edit, const EditRange& range);
// A number edit of the pages (with its spin when `spin`).
CSmartEdit* NumberEdit(QWidget* parent, const char* name, bool spin);
// The scan edits with their captions and spins along row 2 of the group's
// grid, from column 0; answers the next free column.
int AddScanEdits(QGridLayout* grid, QWidget* group,
                 std::initializer_list<std::pair<const char*, CSmartEdit*>> edits);
} // namespace monopage

// The wavelength group the standard and excitation pages share: wavelength
// and bandwidth with their Set button, the ruler, and the High/Low/Step
// scan edits with the range and Adv... buttons.
struct MonoPageControls {
    QGroupBox* group = nullptr;
    CEditForRuler* wavelength = nullptr;
    CLinkRuler* ruler = nullptr;
    QLabel* bandwidthCaption = nullptr;
    CSmartEdit* bandwidth = nullptr;
    QPushButton* set = nullptr;
    CSmartEdit* high = nullptr;
    CSmartEdit* low = nullptr;
    CSmartEdit* step = nullptr;
    QPushButton* setRange = nullptr;
    QPushButton* advanced = nullptr;

    // Lays the group out on `page` below `outer`. The range button sits
    // after the scan edits when `rangeShown`, else it is made but hidden.
    void Build(QWidget* page, QVBoxLayout* outer, MonoPageModel& model, const char* caption,
               const char* setText, const char* advancedText, bool rangeShown);
    // Hands edits and buttons to the model; `showing` holds the edits'
    // changes back while the page writes them itself. The range button is
    // wired only when `rangeShown`.
    void Wire(QWidget* page, MonoPageModel& model, const bool& showing, bool rangeShown,
              std::function<void()> show, std::function<void()> onEnter,
              std::function<void()> onAdvanced);
    // The edits' limits and steps from the model's ranges.
    void ApplyRanges(const MonoEditRanges& ranges);
    // Texts (while `showing` is set) and states from the model; the range
    // button and the step spin's visibility are the page's own.
    void Show(const MonoPageModel& model, bool& showing);
};

// The page base over a model of type Model; made for MonoPageModel,
// ExMonoPageModel and EmMonoPageModel.
template <class Model>
class MonoPageWindow : public CStackedPageEx {
public:
    WindowPaneHost& Host() { return m_host; }
    void OnPageActivated(int32_t value) override;
    // The controls from the model.
    virtual void Show() = 0;

    // Runs the advanced dialog (tests reach it through the hook below).
    void OnAdvanced();
    // Called with the dialog before it runs; a hook that answers true has
    // run it itself (accepted or not through the dialog's result).
    using DialogHook = std::function<bool(CAdvMonoSetupDlg&)>;
    void SetDialogHook(DialogHook hook) { m_dialogHook = std::move(hook); }

protected:
    MonoPageWindow(unsigned pageId, QWidget* parent);
    // The page's model, which the page makes after this base.
    virtual Model& PageModel() = 0;
    // First in the page's destructor: the model shuts down and the page
    // leaves the application's refresh lists.
    void ClosePage();
    // The template exchanged by the model, then the controls shown.
    bool ExchangePage(DataStore& store, int direction);
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

    WindowPaneHost m_host;
    DialogHook m_dialogHook;
    bool m_showing = false;
};

// A page with the wavelength group: the standard and excitation pages.
template <class Model>
class MonoGroupPageWindow : public MonoPageWindow<Model> {
public:
    CEditForRuler* WavelengthEdit() const { return m_ui.wavelength; }
    CLinkRuler* Ruler() const { return m_ui.ruler; }
    CSmartEdit* BandwidthEdit() const { return m_ui.bandwidth; }
    CSmartEdit* HighEdit() const { return m_ui.high; }
    CSmartEdit* LowEdit() const { return m_ui.low; }
    CSmartEdit* StepEdit() const { return m_ui.step; }
    QPushButton* SetButton() const { return m_ui.set; }
    QPushButton* SetRangeButton() const { return m_ui.setRange; }
    QPushButton* AdvancedButton() const { return m_ui.advanced; }
    QGroupBox* Group() const { return m_ui.group; }

protected:
    using MonoPageWindow<Model>::MonoPageWindow;

    MonoPageControls m_ui;
};
