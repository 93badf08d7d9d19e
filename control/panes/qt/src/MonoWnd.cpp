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

bool CMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("MonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_group = new QGroupBox(QString::fromLatin1(MonoPageModel::kMonoCaption), this);
    outer->addWidget(m_group);
    auto* grid = new QGridLayout(m_group);

    m_wavelength = new CEditForRuler(m_model.wavelengthEdit, m_group);
    m_wavelength->setObjectName(QStringLiteral("wavelength"));
    m_wavelength->setMaximumWidth(80);
    m_bandwidthCaption = new QLabel(QStringLiteral("Bandwidth (nm)"), m_group);
    m_bandwidth = new CSmartEdit(m_group);
    m_bandwidth->setObjectName(QStringLiteral("bandwidth"));
    m_bandwidth->setMaximumWidth(60);
    m_bandwidth->SetCharClasses(0x04);
    m_set = new QPushButton(QStringLiteral("&Set"), m_group);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), m_group));
    top->addWidget(m_wavelength);
    top->addWidget(m_bandwidthCaption);
    top->addWidget(m_bandwidth);
    top->addWidget(m_set);
    top->addStretch(1);
    grid->addLayout(top, 0, 0, 1, 9);

    auto* placeholder = new QLabel(m_group);
    grid->addWidget(placeholder, 1, 0, 1, 9);
    m_ruler = new CLinkRuler(m_model.ruler, m_group);
    m_ruler->Create(placeholder);
    m_wavelength->SetRuler(m_ruler);

    auto scanEdit = [this](const char* name) {
        auto* edit = new CSmartEdit(m_group);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(64);
        edit->SetCharClasses(0x04);
        edit->SetSpin(new CLinkSpin(m_group));
        return edit;
    };
    m_high = scanEdit("high");
    m_low = scanEdit("low");
    m_step = scanEdit("step");
    int column = 0;
    for (auto [caption, edit] : {std::pair{"High", m_high}, std::pair{"Low", m_low},
                                 std::pair{"Step", m_step}}) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), m_group), 2, column++);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(edit->Spin());
        grid->addLayout(row, 2, column++);
    }
    m_setRange = new QPushButton(QStringLiteral("S&et"), m_group);
    m_advanced = new QPushButton(QStringLiteral("Adv..."), m_group);
    grid->addWidget(m_setRange, 2, column++);
    grid->addWidget(m_advanced, 2, column++);
    for (QPushButton* b : {m_set, m_setRange, m_advanced}) b->setAutoDefault(false);

    connect(m_set, &QPushButton::clicked, this, [this] {
        m_model.OnSet();
        Show();
    });
    connect(m_setRange, &QPushButton::clicked, this, [this] {
        m_model.OnSetRange();
        Show();
    });
    connect(m_advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    // Enter in an edit: the page's own Enter rule.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{m_wavelength, m_bandwidth, m_high,
                                                             m_low, m_step})
        connect(edit, &QLineEdit::returnPressed, this, [this] { OnOK(); });
    connect(m_wavelength, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.SetWavelengthText(Std(text)); });
    connect(m_bandwidth, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_showing) m_model.bandwidthText = Std(text);
    });
    for (CSmartEdit* edit : {m_high, m_low, m_step}) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& text) {
            if (m_showing) return;
            if (edit == m_step) {
                m_model.stepText = Std(text);
                m_model.OnStepChanged();
            } else {
                (edit == m_high ? m_model.highText : m_model.lowText) = Std(text);
                m_model.OnHighLowChanged();
            }
            Show();
        });
    }

    m_model.InitPage();
    // The edits show their range's low end when they take it; the texts
    // that count are the model's, shown below.
    m_showing = true;
    const MonoEditRanges& ranges = m_model.editRanges;
    ApplyRange(m_high, ranges.high);
    ApplyRange(m_low, ranges.low);
    ApplyRange(m_step, ranges.step);
    if (ranges.bandwidthAdjustable) ApplyRange(m_bandwidth, ranges.bandwidth);
    m_showing = false;
    Show();
    return true;
}

void CMonoWin::Show() {
    if (!m_group) return;
    m_showing = true;
    m_group->setTitle(Text(m_model.groupCaption));
    SetText(m_wavelength, m_model.wavelengthText);
    SetText(m_bandwidth, m_model.bandwidthText);
    SetText(m_high, m_model.highText);
    SetText(m_low, m_model.lowText);
    SetText(m_step, m_model.stepText);
    m_showing = false;
    m_bandwidthCaption->setVisible(m_model.axis.bandwidthShown);
    m_bandwidth->setVisible(m_model.axis.bandwidthShown);
    m_wavelength->setEnabled(m_model.wavelengthEnabled);
    m_bandwidth->setEnabled(m_model.bandwidthEnabled);
    m_set->setEnabled(m_model.setEnabled);
    m_setRange->setEnabled(m_model.setRangeEnabled);
    m_advanced->setEnabled(m_model.advEnabled);
    m_high->setEnabled(m_model.highEnabled);
    m_low->setEnabled(m_model.lowEnabled);
    m_step->setEnabled(m_model.stepEnabled);
    m_high->Spin()->setEnabled(m_model.highSpinEnabled);
    m_low->Spin()->setEnabled(m_model.lowSpinEnabled);
    m_step->Spin()->setEnabled(m_model.stepSpinEnabled);
    m_step->Spin()->setVisible(m_model.stepSpinShown);
    m_ruler->setEnabled(m_model.ruler.enabled);
    m_ruler->Refresh();
}

void CMonoWin::OnPageActivated(int32_t value) {
    m_model.OnPageActivated(value == 1);
    Show();
}

void CMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    MonoPageModel::Focus where = MonoPageModel::Focus::Other;
    if (focus == m_wavelength) where = MonoPageModel::Focus::Wavelength;
    else if (focus == m_bandwidth) where = MonoPageModel::Focus::Bandwidth;
    else if (focus == m_high || focus == m_low || focus == m_step) where = MonoPageModel::Focus::ScanEdit;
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
