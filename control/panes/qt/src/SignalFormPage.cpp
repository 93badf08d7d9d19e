/*
 * Provides the common machinery for form pages whose controls mirror fields of a model. Each Add
 * function creates a widget and registers a binding or a show action; Take then copies the widgets
 * into the fields, and Show copies the fields into the widgets. Clicks call Take before the model
 * acts, and messages end with Show. The background page builds its standard rows on top of this
 * and supplies the model with its environment.
 */
#include "panes/qt/SignalFormPage.h"

#include "panes/PemPageModel.h"
#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>

CSignalFormPage::CSignalFormPage(unsigned pageId, const char* objectName, QWidget* parent)
    : CSignalPage(pageId, parent), m_grid(new QGridLayout(this)) {
    setObjectName(QString::fromLatin1(objectName));
}

// Bindings run in the order they were added, both in Take and in Show. The control pointer is kept
// as it is, so the control must live as long as the page.
void CSignalFormPage::Bind(QAbstractButton* control, std::function<bool()> get,
                           std::function<void(bool)> set) {
    m_bindings.push_back({control, std::move(get), std::move(set)});
}

// The field is held by reference for the life of the page, so it must belong to something that
// lasts as long, such as the page's model.
QCheckBox* CSignalFormPage::AddCheck(const char* text, bool& field, int row, int column,
                                     const char* name, std::function<void()> then) {
    auto* box = new QCheckBox(QString::fromLatin1(text), this);
    if (name) box->setObjectName(QString::fromLatin1(name));
    m_grid->addWidget(box, row, column);
    Bind(box, [&field] { return field; }, [&field](bool on) { field = on; });
    connect(box, &QCheckBox::clicked, this, [this, then = std::move(then)] {
        Take();
        // Without a follow-up action only the field changes, so there is nothing further to
        // redraw.
        if (!then) return;
        then();
        Show();
    });
    return box;
}

void CSignalFormPage::AddPair(const char* first, const char* second, int row, int column,
                              std::function<void(int)> picked, QRadioButton** firstOut,
                              QRadioButton** secondOut) {
    // The group makes the two buttons exclusive and gives them the ids 0 and 1, which are what
    // picked receives. The second button goes in the row below the first.
    auto* group = new QButtonGroup(this);
    *firstOut = new QRadioButton(QString::fromLatin1(first), this);
    *secondOut = new QRadioButton(QString::fromLatin1(second), this);
    group->addButton(*firstOut, 0);
    group->addButton(*secondOut, 1);
    m_grid->addWidget(*firstOut, row, column);
    m_grid->addWidget(*secondOut, row + 1, column);
    connect(group, &QButtonGroup::idClicked, this, [this, picked = std::move(picked)](int id) {
        // The bound field is already up to date when picked runs. There is no Show here, so a
        // callback that changes other fields has to redraw the page itself.
        Take();
        picked(id);
    });
}

void CSignalFormPage::AddRadioPair(const char* first, const char* second, int& field, int row,
                                   int column, std::function<void(int)> picked,
                                   QRadioButton** firstOut, QRadioButton** secondOut) {
    AddPair(first, second, row, column, std::move(picked), firstOut, secondOut);
    QRadioButton* one = *firstOut;
    // Only the first button writes the field; the second has an empty setter, so the two cannot
    // overwrite each other in Take. First checked gives 0, otherwise 1. A field holding 2 lights
    // the second button and is read back as 1.
    Bind(one, [&field] { return field == 0; }, [&field](bool on) { field = on ? 0 : 1; });
    Bind(*secondOut, [&field] { return field != 0; }, [](bool) {});
}

void CSignalFormPage::AddRadioPair(const char* first, const char* second, bool& field, int row,
                                   int column, std::function<void(int)> picked,
                                   QRadioButton** firstOut, QRadioButton** secondOut) {
    AddPair(first, second, row, column, std::move(picked), firstOut, secondOut);
    // For a bool the second button is the writer, since checked there means true.
    Bind(*firstOut, [&field] { return !field; }, [](bool) {});
    Bind(*secondOut, [&field] { return field; }, [&field](bool on) { field = on; });
}

QPushButton* CSignalFormPage::AddButton(const char* text, int row, int column,
                                        std::function<void()> clicked, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    if (name) button->setObjectName(QString::fromLatin1(name));
    // In a dialog, an auto-default button could be pressed by the Enter key; this turns that off.
    button->setAutoDefault(false);
    m_grid->addWidget(button, row, column);
    connect(button, &QPushButton::clicked, this, [this, clicked = std::move(clicked)] {
        // The page is redrawn after the action, so handlers need no Show of their own for the
        // final state. They must call Take themselves if they depend on the boxes.
        clicked();
        Show();
    });
    return button;
}

// The flag is read again at each Show, so pass a lasting field and not a temporary, which would
// leave a dangling reference.
void CSignalFormPage::ShowEnabled(QWidget* control, const bool& enabled) {
    m_shows.push_back([control, &enabled] { control->setEnabled(enabled); });
}

void CSignalFormPage::ShowAbsorbance(QCheckBox* box, const BackgroundPageModel& model) {
    m_shows.push_back([box, &model] {
        box->setEnabled(model.absorbanceEnabled);
        box->setToolTip(QString::fromLatin1(model.AbsorbanceTip().c_str()));
    });
}

void CSignalFormPage::ShowState(QPushButton* button, const ControlState& state) {
    m_shows.push_back([button, &state] {
        // The length is passed explicitly, so the text need not end in a null character.
        button->setText(QString::fromLatin1(state.text.data(), int(state.text.size())));
        button->setEnabled(state.enabled);
    });
}

void CSignalFormPage::Take() {
    for (const Binding& b : m_bindings) b.set(b.control->isChecked());
}

void CSignalFormPage::Show() {
    for (const Binding& b : m_bindings) {
        // Signals are blocked around setChecked so that a redraw is not taken for a user's change.
        b.control->blockSignals(true);
        b.control->setChecked(b.get());
        b.control->blockSignals(false);
    }
    for (const auto& show : m_shows) show();
}

// Runs before the model sees the message: an acquisition event needs the current environment, and
// a refresh needs the boxes as they stand now. Returning false would drop the message with result
// 0 and no redraw.
bool CSignalFormPage::BeforeMessage(unsigned message) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    if (message == WM_REFRESH) Take();
    return true;
}

intptr_t CSignalFormPage::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (!BeforeMessage(message)) return 0;
    const intptr_t result = Model()->OnMessage(message, wParam, lParam);
    Show();
    return result;
}

intptr_t CSignalFormPage::OnPageValue(const PrivateMessage& message) {
    const intptr_t result = Model()->OnMessageValue(message);
    Show();
    return result;
}

// ---- Background pages ----------------------------------------------------------------

void CBackgroundFormPage::AddBackgroundRows(BackgroundPageModel& model, const char* autoPMText) {
    // The pointer must be set before RefreshEnvironment, which does nothing while it is null.
    m_backgroundModel = &model;
    RefreshEnvironment();
    m_absorbance = AddCheck("&Absorbance", model.auxAbsorbance, 0, 1);
    m_fluorescence = AddCheck("Fluoresce&nce", model.auxFluorescence, 1, 1);
    m_autoPM = AddCheck(autoPMText, model.autoPM, 0, 0);
    m_autoSub = AddCheck("A&uto Subtraction", model.autoSubtract, 1, 0);
    // Take comes first so that OnBackground works with the boxes as the user sees them.
    m_background = AddButton("&Background", 0, 2, [this, &model] {
        Take();
        model.OnBackground();
    });
    ShowEnabled(m_fluorescence, model.fluorescenceEnabled);
    ShowEnabled(m_autoSub, model.autoSubtractEnabled);
    ShowAbsorbance(m_absorbance, model);
    ShowState(m_background, model.backgroundButton);
}

void CBackgroundFormPage::RefreshEnvironment() {
    if (m_backgroundModel) m_backgroundModel->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}
