#include "panes/qt/MonoWnd.h"

#include "panes/qt/AdvMonoSetupDlg.h"
#include "panes/qt/EmMonoWin.h"
#include "panes/qt/ExMonoWin.h"
#include "panes/qt/RuleCtrl.h"
#include "panes/qt/SignalWin.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/SmartEdit.h"
#include "shell/qt/ZirvanXPView.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

void SetText(QLineEdit* edit, const std::string& text) {
    if (edit->text() != Text(text)) edit->setText(Text(text));
}

CMainFrame* Frame() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = dynamic_cast<CMainFrame*>(w)) return frame;
    }
    return nullptr;
}

void ApplyRange(CSmartEdit* edit, const EditRange& r) {
    edit->SetDoubleRange(r.low, r.high, 10, r.format);
    edit->SetDoubleStep(r.step);
}

} // namespace

// ---- The standard page --------------------------------------------------------------

CMonoWin::CMonoWin(QWidget* parent) : CMonoWin(MonoPageModel::Devices::Current(), parent) {}

CMonoWin::CMonoWin(MonoPageModel::Devices devices, QWidget* parent)
    : CStackedPageEx(MonoPageModel::kPageId, parent), m_host(this, Handle()),
      m_model(m_host, devices, MakeLinks()) {}

CMonoWin::~CMonoWin() {
    m_model.Shutdown();
    if (AppServices* app = GetApp()) app->RemoveNotifyWindow(this);
    if (m_model.viewLocked) {
        if (auto* view = dynamic_cast<CZirvanXPView*>(m_host.View())) view->UnlockControls();
    }
}

MonoPageModel::Links CMonoWin::MakeLinks() { return MonoPageLinks(this, m_host); }

MonoPageModel::Links MonoPageLinks(CStackedPageEx* page, WindowPaneHost& host) {
    MonoPageModel::Links links;
    links.refreshList = [page](bool join) {
        AppServices* app = page->GetApp();
        if (!app) return;
        if (join) app->AddNotifyWindow(page, MonoPageModel::kMoveRefreshList);
        else app->RemoveNotifyWindow(page);
    };
    links.lockView = [&host](bool lock) {
        auto* view = dynamic_cast<CZirvanXPView*>(host.View());
        if (!view) return;
        if (lock) view->LockControls();
        else view->UnlockControls();
    };
    links.passWavelength = [](double nm, bool emission) {
        CMainFrame* frame = Frame();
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

    auto scanEdit = [this](const char* name) {
        auto* edit = new CSmartEdit(group);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(64);
        edit->SetCharClasses(0x04);
        edit->SetSpin(new CLinkSpin(group));
        return edit;
    };
    high = scanEdit("high");
    low = scanEdit("low");
    step = scanEdit("step");
    int column = 0;
    for (auto [text, edit] : {std::pair{"High", high}, std::pair{"Low", low},
                              std::pair{"Step", step}}) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), group), 2, column++);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(edit->Spin());
        grid->addLayout(row, 2, column++);
    }
    setRange = new QPushButton(QStringLiteral("S&et"), group);
    setRange->setObjectName(QStringLiteral("setRange"));
    if (rangeShown) grid->addWidget(setRange, 2, column++);
    else setRange->hide();
    advanced = new QPushButton(QString::fromLatin1(advancedText), group);
    grid->addWidget(advanced, 2, column++);
}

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
    QObject::connect(wavelength, &QLineEdit::textEdited, page,
                     [&model](const QString& text) { model.SetWavelengthText(Std(text)); });
    QObject::connect(bandwidth, &QLineEdit::textChanged, page,
                     [&model, &showing](const QString& text) {
                         if (!showing) model.bandwidthText = Std(text);
                     });
    for (CSmartEdit* edit : {high, low, step}) {
        QObject::connect(edit, &QLineEdit::textChanged, page,
                         [edit, high = high, step = step, &model, &showing, show](const QString& text) {
                             if (showing) return;
                             if (edit == step) {
                                 model.stepText = Std(text);
                                 model.OnStepChanged();
                             } else {
                                 (edit == high ? model.highText : model.lowText) = Std(text);
                                 model.OnHighLowChanged();
                             }
                             show();
                         });
    }
}

void MonoPageControls::ApplyRanges(const MonoEditRanges& ranges) {
    ApplyRange(high, ranges.high);
    ApplyRange(low, ranges.low);
    ApplyRange(step, ranges.step);
    if (ranges.bandwidthAdjustable) ApplyRange(bandwidth, ranges.bandwidth);
}

void MonoPageControls::Show(const MonoPageModel& model, bool& showing) {
    showing = true;
    group->setTitle(Text(model.groupCaption));
    SetText(wavelength, model.wavelengthText);
    SetText(bandwidth, model.bandwidthText);
    SetText(high, model.highText);
    SetText(low, model.lowText);
    SetText(step, model.stepText);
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

bool CMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("MonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_ui.Build(this, outer, m_model, MonoPageModel::kMonoCaption, "&Set", "Adv...", true);
    for (QPushButton* b : {m_ui.set, m_ui.setRange, m_ui.advanced}) b->setAutoDefault(false);
    m_ui.Wire(
        this, m_model, m_showing, true, [this] { Show(); }, [this] { OnOK(); },
        [this] { OnAdvanced(); });

    m_model.InitPage();
    // The edits show their range's low end when they take it; the texts
    // that count are the model's, shown below.
    m_showing = true;
    m_ui.ApplyRanges(m_model.editRanges);
    m_showing = false;
    Show();
    return true;
}

void CMonoWin::Show() {
    if (!m_ui.group) return;
    m_ui.Show(m_model, m_showing);
    m_ui.setRange->setEnabled(m_model.setRangeEnabled);
    m_ui.step->Spin()->setVisible(m_model.stepSpinShown);
}

void CMonoWin::OnPageActivated(int32_t value) {
    m_model.OnPageActivated(value == 1);
    Show();
}

void CMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    MonoPageModel::Focus where = MonoPageModel::Focus::Other;
    if (focus == m_ui.wavelength) where = MonoPageModel::Focus::Wavelength;
    else if (focus == m_ui.bandwidth) where = MonoPageModel::Focus::Bandwidth;
    else if (focus == m_ui.high || focus == m_ui.low || focus == m_ui.step)
        where = MonoPageModel::Focus::ScanEdit;
    m_model.OnEnter(where);
    Show();
}

void CMonoWin::OnAdvanced() {
    CAdvMonoSetupDlg dialog(this);
    m_model.PrepareAdvanced(dialog.Model());
    dialog.SetUserFolder(m_host.UserDataFolder());
    bool accepted = false;
    if (m_dialogHook) {
        dialog.OpenDialog();
        accepted = m_dialogHook(dialog);
    } else {
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) m_model.AdvancedAccepted(dialog.Model());
    Show();
}

intptr_t CMonoWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

// ---- The pane ------------------------------------------------------------------------------

CMonoWnd::CMonoWnd(QWidget* parent) : CMonoWnd(MonoPageModel::Devices::Current(), parent) {}

CMonoWnd::CMonoWnd(MonoPageModel::Devices devices, QWidget* parent)
    : CStackedDialog(2011, 241, parent), m_devices(devices), m_emission(g_EmMono) {
    setObjectName(QStringLiteral("MonoWnd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pageArea = new QWidget(this);
    layout->addWidget(m_pageArea);
    SetPlaceholder(m_pageArea);
}

CMonoWnd::~CMonoWnd() { DestroyAllPages(); }

unsigned CMonoWnd::PageIdOfKind(int kind) {
    switch (kind) {
    case 2: return kEmissionPage;
    case 3: return kExcitationPage;
    case 4: return kNoMonoPage;
    default: return kStandardPage;
    }
}

void CMonoWnd::Init(int viewSequencingMode) {
    AddPage(kStandardPage);
    AddPage(kEmissionPage);
    AddPage(kExcitationPage);
    StackPages(*this, m_pageArea);
    m_sequencingMode = -1;
    SelectMonoPage(1);
    if (viewSequencingMode != -1) OnPrivateMessage(WM_SEQUENCING_MODE, 0, viewSequencingMode);
}

CStackedPageEx* CMonoWnd::CreatePage(unsigned pageId) {
    if (pageId == kStandardPage) return m_standard = new CMonoWin(m_devices, this);
    if (pageId == kEmissionPage) return new CEmMonoWin({m_devices, m_emission}, this);
    if (pageId == kExcitationPage) return new CExMonoWin({m_devices, m_emission}, this);
    return nullptr;
}

CStackedPageEx* CMonoWnd::LookUp(unsigned pageId) {
    StackedPageRecord* record = FindPage(pageId);
    m_activePage = record ? record->page : nullptr;
    return m_activePage;
}

void CMonoWnd::OnPageChanged(unsigned pageId, bool shown) {
    if (CStackedPageEx* page = LookUp(pageId)) page->OnPageActivated(shown ? 1 : 0);
}

void CMonoWnd::SelectMonoPage(int kind) {
    if (kind == m_pageKind) return;
    m_pageKind = kind;
    const unsigned id = PageIdOfKind(kind);
    ActivatePage(id);
    if (CStackedPageEx* page = LookUp(id); page && m_sequencingMode != -1)
        PostPrivateMessage(page, WM_SEQUENCING_MODE, 0, m_sequencingMode);
}

bool CMonoWnd::ExchangeDataStore(DataStore& store, int direction) {
    if (direction != TemplateStore) {
        if (store.GetDimensionIndex("Wavelength") < 0) return true;
        const std::string type = store.GetPropertyName(0, true);
        if (type.find("PhotodiodeArray") != std::string::npos) return true;
        int kind = 1;
        if (type.find("Fluorescence") != std::string::npos) {
            if (store.HasOptionToken("Wavelength", "-emmono") == 1) kind = 2;
            if (store.HasOptionToken("Wavelength", "-exmono") == 1) kind = 3;
        }
        if (kind != m_pageKind) SelectMonoPage(kind);
    }
    CStackedPageEx* found = LookUp(PageIdOfKind(m_pageKind));
    if (auto* fluorescence = dynamic_cast<TemplatePane*>(found))
        return fluorescence->ExchangeDataStore(store, direction);
    auto* page = dynamic_cast<CMonoWin*>(found);
    if (!page) return false;
    const bool ok = page->Model().ExchangeDataStore(store, direction) != 0;
    page->Show();
    return ok;
}

bool CMonoWnd::AddToTemplate(DataStore& templ) {
    CStackedPageEx* found = LookUp(PageIdOfKind(m_pageKind));
    if (auto* em = dynamic_cast<CEmMonoWin*>(found)) return em->Model().AddToTemplate(templ) != 0;
    if (auto* ex = dynamic_cast<CExMonoWin*>(found)) return ex->Model().AddToTemplate(templ) != 0;
    auto* page = dynamic_cast<CMonoWin*>(found);
    return page && page->Model().AddToTemplate(templ) != 0;
}

intptr_t CMonoWnd::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE: {
        const int mode = static_cast<int>(lParam);
        const bool changed = mode != m_sequencingMode;
        m_sequencingMode = mode;
        if (changed && m_activePage && mode != -1)
            PostPrivateMessage(m_activePage, WM_SEQUENCING_MODE, wParam, lParam);
        return 0;
    }
    case WM_SIGNAL_PAGE_CHANGED:
    case WM_MONO_NOTIFY_4D0:
        if (m_activePage) PostPrivateMessage(m_activePage, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
