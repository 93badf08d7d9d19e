/*
 * User input on a wavelength page goes to a page model, and the model's state is then written back
 * to the widgets. MonoPageControls holds the widgets: Build() must run first, because Wire(),
 * ApplyRanges() and Show() use the pointers it sets. MonoPageWindow forwards activation, data
 * exchange, messages and the advanced dialog to PageModel(), then calls Show(). The showing flag,
 * shared by Wire() and Show(), keeps text written by a refresh from being taken for new input.
 */
#include "panes/qt/MonoPageWindow.h"

#include "panes/EmMonoPageModel.h"
#include "panes/ExMonoPageModel.h"
#include "panes/qt/AdvMonoSetupDlg.h"
#include "panes/qt/RuleCtrl.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/FrameHost.h"
#include "shell/qt/SmartEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using monopage::ApplyRange;
using monopage::SetText;
using monopage::Std;
using monopage::Text;

namespace monopage {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

// Latin-1 in both directions maps one byte to one character, so model text survives a round trip
// through Text() unchanged; characters outside Latin-1 are lost here.
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

// Equal text is left alone because setText() moves the cursor to the end and clears the undo
// history, which would disturb someone typing while each change triggers a refresh.
void SetText(QLineEdit* edit, const std::string& text) {
    if (edit->text() != Text(text)) edit->setText(Text(text));
}

void ApplyRange(CSmartEdit* edit, const EditRange& r) {
    edit->SetDoubleRange(r.low, r.high, 10, r.format);
    edit->SetDoubleStep(r.step);
}

CSmartEdit* NumberEdit(QWidget* parent, const char* name, bool spin) {
    auto* edit = new CSmartEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaximumWidth(64);
    edit->SetCharClasses(0x04);
    // The spin is a child of parent, not of the edit, because AddScanEdits() lays the two out side
    // by side. Edits handed to that function need spin set to true, since it places edit->Spin()
    // as well.
    if (spin) edit->SetSpin(new CLinkSpin(parent));
    return edit;
}

// Each edit takes two columns of row 2, one for the caption and one for the edit with its spin.
// The return value is the next free column: three edits fill 0 to 5 and give 6.
int AddScanEdits(QGridLayout* grid, QWidget* group,
                 std::initializer_list<std::pair<const char*, CSmartEdit*>> edits) {
    int column = 0;
    for (auto [caption, edit] : edits) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), group), 2, column++);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(edit->Spin());
        grid->addLayout(row, 2, column++);
    }
    return column;
}

} // namespace monopage

// The callbacks keep the page pointer and a reference to host, so both must outlive the returned
// links. Targets are looked up on each call, and a missing one makes the call do nothing, so the
// model need not check for them.
MonoPageModel::Links MonoPageLinks(CStackedPageEx* page, WindowPaneHost& host) {
    MonoPageModel::Links links;
    links.refreshList = [page](bool join) {
        AppServices* app = page->GetApp();
        if (!app) return;
        if (join) app->AddNotifyWindow(page, MonoPageModel::kMoveRefreshList);
        else app->RemoveNotifyWindow(page);
    };
    links.lockView = [&host](bool lock) {
        ViewHost* view = FrameHost::AsView(host.View());
        if (!view) return;
        if (lock) view->LockControls();
        else view->UnlockControls();
    };
    links.passWavelength = [](double nm, bool emission) {
        FrameHost* frame = FrameHost::Find();
        // The wavelength is dropped, not queued, when there is no device window or it is not
        // running.
        if (frame && frame->DeviceWindow() && frame->DeviceWindow()->IsRunning())
            frame->DeviceWindow()->PassWavelength(nm, emission);
    };
    return links;
}

void MonoPageControls::Build(QWidget* page, QVBoxLayout* outer, MonoPageModel& model,
                             const char* caption, const char* setText, const char* advancedText,
                             bool rangeShown) {
    group = new QGroupBox(QString::fromLatin1(caption), page);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);

    wavelength = new CEditForRuler(model.wavelengthEdit, group);
    wavelength->setObjectName(QStringLiteral("wavelength"));
    wavelength->setMaximumWidth(80);
    bandwidthCaption = new QLabel(QStringLiteral("Bandwidth (nm)"), group);
    bandwidth = new CSmartEdit(group);
    bandwidth->setObjectName(QStringLiteral("bandwidth"));
    bandwidth->setMaximumWidth(60);
    bandwidth->SetCharClasses(0x04);
    set = new QPushButton(QString::fromLatin1(setText), group);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), group));
    top->addWidget(wavelength);
    top->addWidget(bandwidthCaption);
    top->addWidget(bandwidth);
    top->addWidget(set);
    top->addStretch(1);
    grid->addLayout(top, 0, 0, 1, 9);

    auto* placeholder = new QLabel(group);
    grid->addWidget(placeholder, 1, 0, 1, 9);
    ruler = new CLinkRuler(model.ruler, group);
    ruler->Create(placeholder);
    wavelength->SetRuler(ruler);

    high = monopage::NumberEdit(group, "high", true);
    low = monopage::NumberEdit(group, "low", true);
    step = monopage::NumberEdit(group, "step", true);
    int column = monopage::AddScanEdits(grid, group, {{"High", high}, {"Low", low}, {"Step", step}});
    setRange = new QPushButton(QStringLiteral("Set"), group);
    setRange->setObjectName(QStringLiteral("setRange"));
    // The button exists even when hidden, so setRange is a valid pointer, but it takes no column:
    // the advanced button then lands in column 6 instead of 7.
    if (rangeShown) grid->addWidget(setRange, 2, column++);
    else setRange->hide();
    advanced = new QPushButton(QString::fromLatin1(advancedText), group);
    grid->addWidget(advanced, 2, column++);
}

// The handlers hold model and showing by reference, so both must live as long as the connections,
// which end when page is destroyed. The showing argument must be the same variable that is later
// passed to Show(), or the guards below have no effect.
void MonoPageControls::Wire(QWidget* page, MonoPageModel& model, const bool& showing,
                            bool rangeShown, std::function<void()> show,
                            std::function<void()> onEnter, std::function<void()> onAdvanced) {
    QObject::connect(set, &QPushButton::clicked, page, [&model, show] {
        model.OnSet();
        show();
    });
    if (rangeShown) {
        QObject::connect(setRange, &QPushButton::clicked, page, [&model, show] {
            model.OnSetRange();
            show();
        });
    }
    QObject::connect(advanced, &QPushButton::clicked, page, [onAdvanced] { onAdvanced(); });
    // Enter in an edit: the page's own Enter rule.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{wavelength, bandwidth, high, low, step})
        QObject::connect(edit, &QLineEdit::returnPressed, page, [onEnter] { onEnter(); });
    // textEdited fires for user edits but not for setText(), so this handler needs no showing
    // check, unlike the textChanged handlers below.
    QObject::connect(wavelength, &QLineEdit::textEdited, page,
                     [&model](const QString& text) { model.SetWavelengthText(Std(text)); });
    QObject::connect(bandwidth, &QLineEdit::textChanged, page,
                     [&model, &showing](const QString& text) {
                         if (!showing) model.bandwidthText = Std(text);
                     });
    for (CSmartEdit* edit : {high, low, step}) {
        // textChanged also reports text set by code, so a value that was not typed still reaches
        // the model. The widget pointers are captured as copies, which keeps the handler
        // independent of this MonoPageControls object.
        QObject::connect(edit, &QLineEdit::textChanged, page,
                         [edit, high = high, step = step, &model, &showing, show](const QString& text) {
                             // Show() fills the edits one after another. Without this return,
                             // writing high would call OnHighLowChanged() and start another
                             // refresh while low and step still held their old text.
                             if (showing) return;
                             if (edit == step) {
                                 model.stepText = Std(text);
                                 model.OnStepChanged();
                             } else {
                                 (edit == high ? model.highText : model.lowText) = Std(text);
                                 model.OnHighLowChanged();
                             }
                             // Refreshing after the model's handler brings any field it adjusted
                             // onto the screen. The edit just changed is rewritten only if the
                             // model now holds different text for it.
                             show();
                         });
    }
}

void MonoPageControls::ApplyRanges(const MonoEditRanges& ranges) {
    ApplyRange(high, ranges.high);
    ApplyRange(low, ranges.low);
    ApplyRange(step, ranges.step);
    // When the bandwidth is not adjustable, its edit keeps whatever range it had before.
    if (ranges.bandwidthAdjustable) ApplyRange(bandwidth, ranges.bandwidth);
}

void MonoPageControls::Show(const MonoPageModel& model, bool& showing) {
    showing = true;
    group->setTitle(Text(model.Caption()));
    SetText(wavelength, model.wavelengthText);
    SetText(bandwidth, model.bandwidthText);
    SetText(high, model.highText);
    SetText(low, model.lowText);
    SetText(step, model.stepText);
    // The flag needs to cover only the text writes, since showing, hiding or enabling a widget
    // does not emit textChanged. Any new SetText() call belongs above this line.
    showing = false;
    bandwidthCaption->setVisible(model.axis.bandwidthShown);
    bandwidth->setVisible(model.axis.bandwidthShown);
    wavelength->setEnabled(model.wavelengthEnabled);
    bandwidth->setEnabled(model.bandwidthEnabled);
    set->setEnabled(model.setEnabled);
    advanced->setEnabled(model.advEnabled);
    high->setEnabled(model.highEnabled);
    low->setEnabled(model.lowEnabled);
    step->setEnabled(model.stepEnabled);
    high->Spin()->setEnabled(model.highSpinEnabled);
    low->Spin()->setEnabled(model.lowSpinEnabled);
    step->Spin()->setEnabled(model.stepSpinEnabled);
    ruler->setEnabled(model.ruler.enabled);
    ruler->Refresh();
}

// ---- The page base -----------------------------------------------------------------------

template <class Model>
MonoPageWindow<Model>::MonoPageWindow(unsigned pageId, QWidget* parent)
    : CStackedPageEx(pageId, parent), m_host(this, Handle()) {}

// The page is removed from the notify list directly, whether or not the model's Shutdown() has
// already done so through refreshList.
template <class Model> void MonoPageWindow<Model>::ClosePage() {
    PageModel().Shutdown();
    if (AppServices* app = GetApp()) app->RemoveNotifyWindow(this);
}

// Only the value 1 counts as activation; 0, 2 or a negative number reaches the model as false.
template <class Model> void MonoPageWindow<Model>::OnPageActivated(int32_t value) {
    PageModel().OnPageActivated(value == 1);
    Show();
}

template <class Model> bool MonoPageWindow<Model>::ExchangePage(DataStore& store, int direction) {
    // Any non-zero result from the model counts as success, so both 1 and -1 become true.
    const bool ok = PageModel().ExchangeDataStore(store, direction) != 0;
    Show();
    return ok;
}

// The dialog works on its own model, filled by PrepareAdvanced() before it opens.
// AdvancedAccepted() takes the values back only on acceptance; after a cancel they vanish with the
// local dialog.
template <class Model> void MonoPageWindow<Model>::OnAdvanced() {
    CAdvMonoSetupDlg dialog(this);
    PageModel().PrepareAdvanced(dialog.Model());
    dialog.SetUserFolder(m_host.UserDataFolder());
    bool accepted = false;
    // With a hook set, exec() is skipped and the hook's return value decides acceptance, so the
    // dialog can be driven by code.
    if (m_dialogHook) {
        dialog.OpenDialog();
        accepted = m_dialogHook(dialog);
    } else {
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) PageModel().AdvancedAccepted(dialog.Model());
    Show();
}

template <class Model>
intptr_t MonoPageWindow<Model>::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // The result is kept and returned unchanged; the refresh happens whatever it is, because it is
    // not used to tell whether the model changed.
    const intptr_t result = PageModel().OnMessage(message, wParam, lParam);
    Show();
    return result;
}

template <class Model>
intptr_t MonoPageWindow<Model>::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = PageModel().OnMessageValue(message);
    Show();
    return result;
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations listed here. A page with a new model type needs its own line.
template class MonoPageWindow<MonoPageModel>;
template class MonoPageWindow<ExMonoPageModel>;
template class MonoPageWindow<EmMonoPageModel>;
