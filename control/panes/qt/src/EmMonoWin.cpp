/*
 * Shows the page for an excitation and an emission monochromator and passes what the user does to
 * EmMonoPageModel. Typed text goes into the model's strings as it changes, the buttons and Enter
 * call model actions, and Show then writes the model's texts and enabled states back to the
 * widgets. The m_showing flag separates the two directions: while it is set, text changes come
 * from the program and are ignored. OnInitDialog must have built the widgets before Show has any
 * effect.
 */
#include "panes/qt/EmMonoWin.h"

#include "panes/qt/RuleCtrl.h"

#include "shell/qt/PreferencesProfile.h"
#include "shell/qt/SmartEdit.h"
#include "support/qt/Settings.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using monopage::ApplyRange;
using monopage::SetText;
using monopage::Std;

using monopage::NumberEdit;

namespace {

// The user's settings, opened for each read or write so that nothing is
// held between them.
class UserSettingsProfile : public PreferenceProfile {
public:
    int GetInt(const std::string& section, const std::string& key, int fallback) override {
        auto settings = support::qt::UserSettings();
        return SettingsProfile(*settings).GetInt(section, key, fallback);
    }
    void WriteInt(const std::string& section, const std::string& key, int value) override {
        auto settings = support::qt::UserSettings();
        SettingsProfile(*settings).WriteInt(section, key, value);
        // Writes the change out now, before the settings object opened for this call goes out of
        // scope.
        settings->sync();
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) override {
        auto settings = support::qt::UserSettings();
        return SettingsProfile(*settings).GetString(section, key, fallback);
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        auto settings = support::qt::UserSettings();
        SettingsProfile(*settings).WriteString(section, key, value);
        settings->sync();
    }
};

} // namespace

// The model gets a raw pointer to the profile, so m_profile has to be built before it and outlive
// it.
CEmMonoWin::CEmMonoWin(EmMonoPageModel::Devices devices, QWidget* parent)
    : MonoPageWindow(EmMonoPageModel::kPageId, parent),
      m_profile(std::make_unique<UserSettingsProfile>()),
      m_model(std::make_unique<EmMonoPageModel>(m_host, devices, m_profile.get(),
                                                MonoPageLinks(this, m_host))) {}

// Closes the page while the model and the profile still exist; members are destroyed only after
// this body ends.
CEmMonoWin::~CEmMonoWin() { ClosePage(); }

// Builds the widgets, connects them, and only then initialises the model and draws it. The
// connections can therefore rely on the widgets they name, and the first Show finds them complete.
bool CEmMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("EmMonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* exGroup = new QGroupBox(QStringLiteral("Excitation mono (Mono 1)"), this);
    outer->addWidget(exGroup);
    auto* exRow = new QHBoxLayout(exGroup);
    m_excitation = NumberEdit(exGroup, "excitation", false);
    m_bandwidthCaption = new QLabel(QStringLiteral("Bandwidth (nm)"), exGroup);
    m_bandwidth = NumberEdit(exGroup, "bandwidth", false);
    m_setEx = new QPushButton(QStringLiteral("&Set"), exGroup);
    exRow->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), exGroup));
    exRow->addWidget(m_excitation);
    exRow->addWidget(m_bandwidthCaption);
    exRow->addWidget(m_bandwidth);
    exRow->addWidget(m_setEx);
    exRow->addStretch(1);

    auto* emGroup = new QGroupBox(QStringLiteral("Emission mono (Mono 2)"), this);
    outer->addWidget(emGroup);
    auto* grid = new QGridLayout(emGroup);
    // This edit and the ruler below are both built on parts of the model, so the model must
    // outlive them as they are used.
    m_emission = new CEditForRuler(m_model->emissionEdit, emGroup);
    m_emission->setObjectName(QStringLiteral("emission"));
    m_emission->setMaximumWidth(80);
    m_setEm = new QPushButton(QStringLiteral("Set"), emGroup);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), emGroup));
    top->addWidget(m_emission);
    top->addWidget(m_setEm);
    top->addStretch(1);
    grid->addLayout(top, 0, 0, 1, 8);
    auto* placeholder = new QLabel(emGroup);
    grid->addWidget(placeholder, 1, 0, 1, 8);
    m_ruler = new CLinkRuler(m_model->ruler, emGroup);
    // The ruler is created from the placeholder label, which has already been given its cell in
    // the grid.
    m_ruler->Create(placeholder);
    m_emission->SetRuler(m_ruler);

    m_low = NumberEdit(emGroup, "low", true);
    m_high = NumberEdit(emGroup, "high", true);
    m_step = NumberEdit(emGroup, "step", true);
    // AddScanEdits hands back the next free column, so the button lands to the right of the scan
    // fields in row 2.
    int column = monopage::AddScanEdits(grid, emGroup,
                                        {{"Low", m_low}, {"High", m_high}, {"Step", m_step}});
    m_advanced = new QPushButton(QStringLiteral("&Adv..."), emGroup);
    grid->addWidget(m_advanced, 2, column++);
    // Without auto-default, Enter in a field reaches returnPressed and OnOK instead of also
    // pressing one of these buttons in a surrounding dialog.
    for (QPushButton* b : {m_setEx, m_setEm, m_advanced}) b->setAutoDefault(false);

    connect(m_setEx, &QPushButton::clicked, this, [this] {
        m_model->OnSetExcitation();
        Show();
    });
    connect(m_setEm, &QPushButton::clicked, this, [this] {
        m_model->OnSetEmission();
        Show();
    });
    connect(m_advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{m_excitation, m_bandwidth, m_emission,
                                                             m_high, m_low, m_step})
        connect(edit, &QLineEdit::returnPressed, this, [this] { OnOK(); });
    // The pointers lead to strings inside the model, which sits on the heap behind m_model, so the
    // lambdas below may keep them for the life of the page.
    const std::pair<QLineEdit*, std::string*> texts[] = {
        {m_excitation, &m_model->excitationText},
        {m_bandwidth, &m_model->bandwidthText},
        {m_emission, &m_model->emissionText},
    };
    for (auto [edit, text] : texts) {
        connect(edit, &QLineEdit::textChanged, this, [this, text](const QString& typed) {
            // Plain fields are only stored; they act when Set or Enter is pressed.
            if (!m_showing) *text = Std(typed);
        });
    }
    for (CSmartEdit* edit : {m_high, m_low, m_step}) {
        // Scan fields act on each change. Step has its own model call, while high and low share
        // one because they form a range. If the user types in the high field, highText is stored,
        // OnHighLowChanged runs, and Show redraws the page with whatever the model made of it.
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& text) {
            if (m_showing) return;
            if (edit == m_step) {
                m_model->stepText = Std(text);
                m_model->OnStepChanged();
            } else {
                (edit == m_high ? m_model->highText : m_model->lowText) = Std(text);
                m_model->OnHighLowChanged();
            }
            // Show sets m_showing while it writes texts, so this handler does not call itself
            // again.
            Show();
        });
    }

    // The edit ranges are read from the model, so InitPage comes first. The flag is held while
    // they are applied, so a text changed by that is not taken for typing.
    m_model->InitPage();
    m_showing = true;
    ApplyRange(m_excitation, m_model->excitationRange);
    ApplyRange(m_bandwidth, m_model->bandwidthRange);
    ApplyRange(m_high, m_model->highRange);
    ApplyRange(m_low, m_model->lowRange);
    ApplyRange(m_step, m_model->stepRange);
    m_showing = false;
    Show();
    return true;
}

// Returns at once while the widgets are not built, which lets the model's side ask for a redraw
// early.
void CEmMonoWin::Show() {
    if (!m_setEx) return;
    const EmMonoPageModel& m = *m_model;
    m_showing = true;
    SetText(m_excitation, m.excitationText);
    SetText(m_bandwidth, m.bandwidthText);
    SetText(m_emission, m.emissionText);
    SetText(m_high, m.highText);
    SetText(m_low, m.lowText);
    SetText(m_step, m.stepText);
    // Cleared once the texts are in; what follows changes visibility and enabled states, not text.
    m_showing = false;
    m_bandwidthCaption->setVisible(m.bandwidthShown);
    m_bandwidth->setVisible(m.bandwidthShown);
    m_excitation->setEnabled(m.excitationEnabled);
    m_bandwidth->setEnabled(m.bandwidthEnabled);
    m_setEx->setEnabled(m.setExEnabled);
    m_emission->setEnabled(m.emissionEnabled);
    m_setEm->setEnabled(m.setEmEnabled);
    m_advanced->setEnabled(m.advEnabled);
    for (auto [edit, on] : {std::pair{m_high, m.highEnabled}, std::pair{m_low, m.lowEnabled},
                            std::pair{m_step, m.stepEnabled}}) {
        edit->setEnabled(on);
        // The spin control beside the edit is a separate widget and has to follow the same state.
        edit->Spin()->setEnabled(on);
    }
    m_ruler->Refresh();
}

// Enter means something different in each field, so the focused widget is translated into the
// model's Focus value. High, low and step count as one place; a focus outside the listed fields is
// passed on as Other.
void CEmMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    EmMonoPageModel::Focus where = EmMonoPageModel::Focus::Other;
    if (focus == m_excitation || focus == m_bandwidth) where = EmMonoPageModel::Focus::Excitation;
    else if (focus == m_emission) where = EmMonoPageModel::Focus::Emission;
    else if (focus == m_high || focus == m_low || focus == m_step)
        where = EmMonoPageModel::Focus::ScanEdit;
    m_model->OnEnter(where);
    Show();
}
