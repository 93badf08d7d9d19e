#pragma once
// The linked number controls: CSmartEdit, an edit box holding one number
// within a range (integer or floating point); CLinkSpin, a spin button of
// two arrows that steps that number; and CLinkSlider, a slider that shows
// and sets it. The edit owns the value; spin and slider talk only to their
// edit. The rules are SmartEditModel, LinkSpinModel and LinkSliderModel
// (shell/LinkedNumber.h); these widgets show what the models answer.
//
// - Typing: a character outside the edit's classes is refused with the
//   refusal sound. With a slider linked, typed text moves the slider, and a
//   value outside the range is refused with the sound and written back as
//   the nearer limit. Up and Down step the edit like its spin.
// - Spin: every click steps the edit by one step; at the ends of the range
//   the value stays at the end.
// - Slider: page steps and thumb tracking set the edit; the wheel moves a
//   tenth of the range; a vertical slider has its maximum at the top.
//
// Texts are read in the C locale; a number beyond the type's range reads as
// the nearer end of the type.

#include "shell/LinkedNumber.h"

#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <string>

class CLinkSlider;
class CLinkSpin;
class QToolButton;

class CSmartEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CSmartEdit(QWidget* parent = nullptr);

    void SetIntRange(int minimum, int maximum, int ticks);
    void SetDoubleRange(double minimum, double maximum, int ticks,
                        const std::string& format = "%g");
    // True (and the value shown) when the edit is in that mode and the value
    // within the range; otherwise false and nothing changes.
    bool SetIntValue(int value);
    bool SetDoubleValue(double value);
    // The number of the text (see ReadEditInt and ReadEditDouble); true when
    // the text starts with a number.
    bool GetIntValue(int& value) const;
    bool GetDoubleValue(double& value) const;
    // The value to send, read as SmartEditModel::ReadField reads it: true
    // with the value; otherwise false, and a warning naming the field (and
    // its range) says that nothing is sent.
    bool TakeDoubleValue(std::string_view field, double& value) const;
    bool TakeIntValue(std::string_view field, int& value) const;

    void SetIntStep(int step) { m_model.SetIntStep(step); }
    void SetDoubleStep(double step) { m_model.SetDoubleStep(step); }
    void SetFormat(const std::string& format) { m_model.SetFormat(format); }
    void SetCharClasses(uint16_t classes) { m_model.SetCharClasses(classes); }

    // The spin or slider named objectName among parent's children, or the
    // one given; the edit becomes the spin's buddy, the slider takes the
    // edit's range and shows its value.
    bool AttachSpin(QWidget* parent, const QString& objectName);
    void SetSpin(CLinkSpin* spin);
    bool AttachSlider(QWidget* parent, const QString& objectName);
    void SetSlider(CLinkSlider* slider);
    CLinkSpin* Spin() const { return m_spin; }
    CLinkSlider* Slider() const { return m_slider; }

    // From the spin: the value moved by count steps, kept within the range.
    void Step(int count);
    // From the slider: shows the position's value; true when it differs
    // from the position stored.
    bool SetSliderPosition(int position);

    const SmartEditModel& Model() const { return m_model; }

    // The refusal sound, and how often it has sounded in this process (tests).
    static void Refuse();
    static int RefusalCount();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Show(const std::string& text);
    void UpdateSlider();
    void OnTextChanged();

    SmartEditModel m_model;
    QPointer<CLinkSpin> m_spin;
    QPointer<CLinkSlider> m_slider;
};

// A floating-point edit (low to high, shown with format, stepped by step)
// named name, with its spin; both are children of parent.
CSmartEdit* DoubleEditWithSpin(QWidget* parent, double low, double high, const char* format, double step,
                               const char* name);
// The edit and its spin (and its slider, where it has one) side by side, in
// a row that takes the edit's place among its parent's children.
QWidget* EditRowWithSpin(CSmartEdit* edit);

// Two arrow buttons beside their edit. It keeps its own position in
// 0..1000, put back to the middle near either end so that it never stops.
class CLinkSpin : public QWidget {
    Q_OBJECT

public:
    explicit CLinkSpin(QWidget* parent = nullptr);

    void SetBuddy(CSmartEdit* edit);
    CSmartEdit* Buddy() const { return m_buddy; }
    int Position() const { return m_model.Position(); }

    // One click: +1 the up arrow, -1 the down arrow.
    void Click(int delta);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

    QSize sizeHint() const override;

private:
    LinkSpinModel m_model;
    QPointer<CSmartEdit> m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
};

class CLinkSlider : public QSlider {
    Q_OBJECT

public:
    explicit CLinkSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Binds the edit; a vertical slider counts from the top from then on.
    void SetEdit(CSmartEdit* edit);
    CSmartEdit* Edit() const { return m_edit; }
    void SetRange(int minimum, int maximum);
    // Moves the thumb to show the value (upside down on a vertical slider).
    void SetPosition(int value);
    // The value the thumb shows.
    int Value() const { return m_model.ValueFromRaw(value()); }
    bool IsVertical() const { return m_model.IsVertical(); }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnAction(int action);

    LinkSliderModel m_model;
    QPointer<CSmartEdit> m_edit;
    int m_wheelRemainder = 0;
};
