/*
 * Links a number edit with an optional spin and slider so that they all work on one value. The
 * edit's SmartEditModel holds the range and turns values, typed text and slider positions into
 * each other. Text changes reach OnTextChanged, which moves the slider, while spin clicks go
 * through Step and slider moves through SetSliderPosition, and both of these write new text. The
 * edit's text is therefore what the slider follows. SetSpin and SetSlider make the links, and also
 * point the spin and slider back at the edit.
 */
#include "shell/qt/SmartEdit.h"

#include "support/CText.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

std::atomic<int> g_refusals{0};

// True when the text starts with a number of the kind.
template <class T> bool StartsWithNumber(const std::string& text) {
    // A number too large for T still counts, since only invalid_argument means that no number was
    // there: for int, "99999999999" gives true and "abc" false.
    T value{};
    return support::ReadNumber(text.data(), text.data() + text.size(), value).ec !=
           std::errc::invalid_argument;
}

} // namespace

// ---- CSmartEdit ---------------------------------------------------------------------------------

CSmartEdit::CSmartEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
}

void CSmartEdit::Refuse() {
    ++g_refusals;
    QApplication::beep();
}

int CSmartEdit::RefusalCount() {
    return g_refusals.load();
}

// setText raises textChanged when the text differs, so showing a value also runs OnTextChanged and
// moves the slider.
void CSmartEdit::Show(const std::string& text) {
    setText(QString::fromStdString(text));
}

void CSmartEdit::SetIntRange(int minimum, int maximum, int ticks) {
    const std::string text = m_model.SetIntRange(minimum, maximum, ticks);
    // The slider takes the new range before the text changes; with the old range it could clamp
    // the position that OnTextChanged gives it.
    UpdateSlider();
    Show(text);
}

void CSmartEdit::SetDoubleRange(double minimum, double maximum, int ticks,
                                const std::string& format) {
    const std::string text = m_model.SetDoubleRange(minimum, maximum, ticks, format);
    UpdateSlider();
    Show(text);
}

bool CSmartEdit::SetIntValue(int value) {
    const std::optional<std::string> text = m_model.SetIntValue(value);
    if (!text)
        return false;
    Show(*text);
    return true;
}

bool CSmartEdit::SetDoubleValue(double value) {
    const std::optional<std::string> text = m_model.SetDoubleValue(value);
    if (!text)
        return false;
    Show(*text);
    return true;
}

bool CSmartEdit::GetIntValue(int& value) const {
    const std::string t = text().toStdString();
    // value is written even when the text starts with no number and the answer is false.
    value = ReadEditInt(t);
    return StartsWithNumber<int>(t);
}

bool CSmartEdit::GetDoubleValue(double& value) const {
    const std::string t = text().toStdString();
    value = ReadEditDouble(t);
    return StartsWithNumber<double>(t);
}

// Refuses with a warning box and leaves value untouched when the model does not accept the text,
// so a caller can stop at the first false.
bool CSmartEdit::TakeDoubleValue(std::string_view field, double& value) const {
    const std::optional<double> read = m_model.ReadField(text().toStdString());
    if (!read) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", m_model.FieldRefusalText(field).c_str());
        return false;
    }
    value = *read;
    return true;
}

bool CSmartEdit::TakeIntValue(std::string_view field, int& value) const {
    double read = 0.0;
    if (!TakeDoubleValue(field, read))
        return false;
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3,
    // where a plain cast would give 2 and -2.
    value = static_cast<int>(std::lround(read));
    return true;
}

bool CSmartEdit::AttachSpin(QWidget* parent, const QString& objectName) {
    CLinkSpin* spin = parent ? parent->findChild<CLinkSpin*>(objectName) : nullptr;
    if (!spin)
        return false;
    SetSpin(spin);
    return true;
}

// Links both ways: the edit needs the spin for the Up and Down keys, the spin needs the edit for
// its arrow clicks.
void CSmartEdit::SetSpin(CLinkSpin* spin) {
    m_spin = spin;
    if (spin)
        spin->SetBuddy(this);
}

bool CSmartEdit::AttachSlider(QWidget* parent, const QString& objectName) {
    CLinkSlider* slider = parent ? parent->findChild<CLinkSlider*>(objectName) : nullptr;
    if (!slider)
        return false;
    SetSlider(slider);
    return true;
}

void CSmartEdit::SetSlider(CLinkSlider* slider) {
    m_slider = slider;
    UpdateSlider();
    // Show the edit's value at once, without judging the text.
    if (m_slider)
        m_slider->SetPosition(m_model.ReadTyped(text().toStdString()).position);
}

void CSmartEdit::UpdateSlider() {
    if (!m_slider)
        return;
    m_slider->SetEdit(this);
    m_slider->SetRange(m_model.SliderMinimum(), m_model.SliderMaximum());
    m_slider->setTickInterval(m_model.TickFrequency());
}

void CSmartEdit::Step(int count) {
    if (const std::optional<std::string> t = m_model.Step(count, text().toStdString()))
        Show(*t);
}

bool CSmartEdit::SetSliderPosition(int position) {
    const std::optional<std::string> t = m_model.SetSliderPosition(position);
    if (!t)
        return false;
    Show(*t);
    return true;
}

void CSmartEdit::OnTextChanged() {
    if (!m_slider)
        return;
    const SmartEditModel::Typed typed = m_model.ReadTyped(text().toStdString());
    if (typed.limited)
        Refuse();
    m_slider->SetPosition(typed.position);
    // The typed value was limited by the model, so the limited position is written back as text.
    // That runs this method again from inside Show if the text changes.
    if (typed.limited) {
        m_model.ForgetSliderPosition();
        SetSliderPosition(typed.position);
    }
}

void CSmartEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // One refused character drops the whole key press. Keys without text, such as the arrows, skip
    // the loop; toUcs4 joins surrogate pairs, so a character is judged whole.
    for (char32_t c : typed.toUcs4()) {
        if (!IsCharAccepted(m_model.CharClasses(), c)) {
            Refuse();
            event->accept();
            return;
        }
    }
    if (m_spin && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        m_spin->Click(event->key() == Qt::Key_Up ? +1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- CLinkSpin ----------------------------------------------------------------------------------

CLinkSpin::CLinkSpin(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto makeArrow = [&](Qt::ArrowType arrow, int delta) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        // The buttons take no focus, so the edit keeps it while the arrows are clicked.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        button->setFixedWidth(16);
        button->setIconSize(QSize(8, 5));
        connect(button, &QToolButton::clicked, this, [this, delta] { Click(delta); });
        layout->addWidget(button);
        return button;
    };
    m_up = makeArrow(Qt::UpArrow, +1);
    m_down = makeArrow(Qt::DownArrow, -1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CLinkSpin::SetBuddy(CSmartEdit* edit) {
    m_buddy = edit;
}

void CLinkSpin::Click(int delta) {
    m_model.Click(delta);
    if (m_buddy)
        m_buddy->Step(delta);
}

QSize CLinkSpin::sizeHint() const {
    const int height = m_buddy ? m_buddy->sizeHint().height() : fontMetrics().height() + 10;
    return QSize(16, height);
}

// ---- CLinkSlider --------------------------------------------------------------------------------

CLinkSlider::CLinkSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    setTickPosition(orientation == Qt::Horizontal ? QSlider::TicksBelow : QSlider::TicksRight);
    // actionTriggered comes from slider actions and not from setValue, so SetPosition does not
    // feed back into the edit.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnAction(action); });
}

void CLinkSlider::SetEdit(CSmartEdit* edit) {
    m_edit = edit;
    const bool vertical = orientation() == Qt::Vertical;
    m_model.SetVertical(vertical);
    // Raw positions count from the top, as the value's upside-down mapping expects.
    setInvertedAppearance(vertical);
    setInvertedControls(vertical);
}

void CLinkSlider::SetRange(int minimum, int maximum) {
    m_model.SetRange(minimum, maximum);
    QSlider::setRange(minimum, maximum);
    // A page is a fifth of the range, worked in 64 bits because the difference may not fit an int:
    // -2000000000 to 2000000000 gives 800000000. A range of 0 to 3 gives 0, which the clamp raises
    // to 1.
    const int64_t page = (int64_t{maximum} - minimum) / 5;
    setPageStep(static_cast<int>(std::clamp<int64_t>(page, 1, INT32_MAX)));
}

void CLinkSlider::SetPosition(int value) {
    setValue(m_model.RawFromValue(value));
}

void CLinkSlider::OnAction(int action) {
    if (!m_edit)
        return;
    switch (action) {
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderMove:
        // sliderPosition() already holds the new place when the action is signalled, while value()
        // still has the old one.
        m_edit->SetSliderPosition(m_model.ValueFromRaw(sliderPosition()));
        break;
    default:
        // Line steps and jumps to an end move the thumb but not the value.
        break;
    }
}

void CLinkSlider::wheelEvent(QWheelEvent* event) {
    if (!m_edit) {
        QSlider::wheelEvent(event);
        return;
    }
    event->accept();
    const QPoint angle = event->angleDelta();
    // Collects small turns until they make a full notch of 120: three turns of 50 give 150, which
    // is one step with 30 left for the next event. A purely horizontal turn counts through x.
    m_wheelRemainder += angle.y() != 0 ? angle.y() : angle.x();
    while (m_wheelRemainder >= 120 || m_wheelRemainder <= -120) {
        const bool away = m_wheelRemainder > 0;
        m_wheelRemainder += away ? -120 : 120;
        // Value() is read again on each pass, after the last SetPosition, so a turn of 240 makes
        // two steps in a row.
        const int value = m_model.WheelValue(Value(), away);
        SetPosition(value);
        m_edit->SetSliderPosition(value);
    }
}

CSmartEdit* DoubleEditWithSpin(QWidget* parent, double low, double high, const char* format, double step,
                               const char* name) {
    auto* edit = new CSmartEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetDoubleRange(low, high, 10, format);
    edit->SetDoubleStep(step);
    edit->SetSpin(new CLinkSpin(parent));
    return edit;
}

// Call after the spin and slider are linked, since ones linked later are not moved into the row.
// The row takes the edit's parent before the edit itself moves into it.
QWidget* EditRowWithSpin(CSmartEdit* edit) {
    auto* row = new QWidget(edit->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit->setParent(row);
    layout->addWidget(edit);
    if (edit->Spin()) {
        edit->Spin()->setParent(row);
        layout->addWidget(edit->Spin());
    }
    if (edit->Slider()) {
        edit->Slider()->setParent(row);
        layout->addSpacing(6);
        layout->addWidget(edit->Slider(), 1);
    }
    return row;
}
