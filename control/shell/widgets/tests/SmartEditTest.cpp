// The linked number edit, spin and slider as the user drives them: typing,
// arrow clicks, page steps, thumb tracking, the wheel and a vertical slider.

#include "shell/qt/SmartEdit.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Sends one wheel event straight to the target at its centre. Qt counts the angle in eighths of a
// degree, so 120 is one notch of an ordinary wheel and -240 is two notches back. sendEvent returns
// only after the event is handled, so the caller can check the result on the next line.
void Wheel(QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// The thumb's rectangle as the style draws it.
QRect Thumb(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // QSlider fills this option in a protected method, so the helper repeats it. A vertical slider
    // has its minimum at the bottom unless its appearance is inverted; with the wrong flag the
    // style would give the mirrored rectangle.
    option.upsideDown =
        slider->orientation() == Qt::Horizontal
            ? slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft)
            : !slider->invertedAppearance();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// The three widgets are children of the window, which deletes them. Nothing is linked yet: each
// test picks the order of linking and setting the range. The object names are what AttachSpin and
// AttachSlider are given to find their widget.
struct Linked {
    QWidget window;
    CSmartEdit* edit;
    CLinkSpin* spin;
    CLinkSlider* slider;

    explicit Linked(Qt::Orientation orientation = Qt::Horizontal) {
        edit = new CSmartEdit(&window);
        spin = new CLinkSpin(&window);
        spin->setObjectName("spin");
        slider = new CLinkSlider(orientation, &window);
        slider->setObjectName("slider");
        slider->resize(orientation == Qt::Horizontal ? QSize(200, 30) : QSize(30, 200));
    }
    std::string Text() const { return edit->text().toStdString(); }
};

TEST(CSmartEdit, RefusedCharactersSoundAndAreNotTyped) {
    CSmartEdit edit;
    edit.SetIntRange(0, 100, 10);
    edit.clear();
    // The count is static and shared by all edits, so the tests compare it with an earlier reading
    // and not with 0.
    int before = CSmartEdit::RefusalCount();
    // The range starts at 0, so the minus is refused as well as the x: two refusals, and 42
    // remains.
    QTest::keyClicks(&edit, "-4x2");
    EXPECT_EQ(edit.text(), "42");
    EXPECT_EQ(CSmartEdit::RefusalCount() - before, 2);

    edit.SetIntRange(-10, 10, 4);
    edit.clear();
    before = CSmartEdit::RefusalCount();
    QTest::keyClicks(&edit, "-7");
    EXPECT_EQ(edit.text(), "-7");
    EXPECT_EQ(CSmartEdit::RefusalCount(), before);

    edit.SetDoubleRange(-1.0, 1.0, 10, "%g");
    edit.clear();
    // The second minus belongs to the exponent and is accepted; the comma and the k are dropped.
    QTest::keyClicks(&edit, "-2.5e-1,k");
    EXPECT_EQ(edit.text(), "-2.5e-1");
    // Editing keys are control characters and always pass.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "-2.5e-");
}

TEST(CSmartEdit, ValuesAreReadInTheCLocaleAndClampedToTheType) {
    CSmartEdit edit;
    int i = 0;
    double d = 0;
    // Eleven digits overflow a 32-bit int. The read still succeeds and gives the nearest limit of
    // the type, not a wrapped number.
    edit.setText("99999999999");
    EXPECT_TRUE(edit.GetIntValue(i));
    EXPECT_EQ(i, std::numeric_limits<int>::max());
    edit.setText("-99999999999");
    edit.GetIntValue(i);
    EXPECT_EQ(i, std::numeric_limits<int>::min());
    edit.setText("1e999");
    EXPECT_TRUE(edit.GetDoubleValue(d));
    EXPECT_EQ(d, std::numeric_limits<double>::max());
    edit.setText("2.5");
    edit.GetDoubleValue(d);
    EXPECT_DOUBLE_EQ(d, 2.5);
    // These characters form no number. The read returns false and also overwrites d, which held
    // 2.5, with 0.
    edit.setText("----");
    EXPECT_FALSE(edit.GetDoubleValue(d));
    EXPECT_EQ(d, 0.0);
}

TEST(CSmartEdit, TypingOutOfRangeWithASliderIsRefusedAndShowsTheLimit) {
    Linked c;
    // The slider is linked before the range is set, so SetIntRange has to pass the limits on to
    // it, with 10 as the tick interval.
    c.edit->SetSlider(c.slider);
    c.edit->SetIntRange(0, 100, 10);
    EXPECT_EQ(c.slider->minimum(), 0);
    EXPECT_EQ(c.slider->maximum(), 100);
    EXPECT_EQ(c.slider->tickInterval(), 10);
    c.edit->clear();
    const int before = CSmartEdit::RefusalCount();
    QTest::keyClicks(c.edit, "15");
    EXPECT_EQ(c.slider->value(), 15);
    EXPECT_EQ(CSmartEdit::RefusalCount(), before);
    // The extra 0 would make 150. That counts as one refusal, and both text and slider go to the
    // limit of 100.
    QTest::keyClicks(c.edit, "0");
    EXPECT_EQ(CSmartEdit::RefusalCount() - before, 1);
    EXPECT_EQ(c.slider->value(), 100);
    EXPECT_EQ(c.Text(), "100");

    // Floating point: below the minimum the text becomes the minimum.
    c.edit->SetDoubleRange(200.0, 800.0, 6, "%g");
    c.edit->setText("50");
    EXPECT_EQ(c.Text(), "200");
    EXPECT_EQ(c.slider->value(), 0);
    c.edit->setText("650");
    // A floating-point range is spread over slider positions 0 to 1000: (650 - 200) / 600 * 1000 =
    // 750.
    EXPECT_EQ(c.slider->value(), 750);
}

TEST(CSmartEdit, TheSpinStopsTheValueAtTheEndsButNeverStopsItself) {
    Linked c;
    c.edit->SetIntRange(0, 100, 10);
    ASSERT_TRUE(c.edit->AttachSpin(&c.window, "spin"));
    EXPECT_EQ(c.spin->Buddy(), c.edit);
    ASSERT_TRUE(c.edit->SetIntValue(99));
    QTest::mouseClick(c.spin->UpButton(), Qt::LeftButton);
    EXPECT_EQ(c.Text(), "100");
    // The value has been at its maximum since the first click. The spin must take all these clicks
    // without its position reaching 0 or 1000, as the checks below require.
    for (int i = 0; i < 600; ++i)
        c.spin->Click(+1);
    EXPECT_EQ(c.Text(), "100");
    // A single click down is enough to leave the maximum; the 600 clicks above it have not piled
    // up.
    QTest::mouseClick(c.spin->DownButton(), Qt::LeftButton);
    EXPECT_EQ(c.Text(), "99");
    EXPECT_GT(c.spin->Position(), 0);
    EXPECT_LT(c.spin->Position(), 1000);

    // The arrow keys of the edit step like the spin.
    QTest::keyClick(c.edit, Qt::Key_Down);
    EXPECT_EQ(c.Text(), "98");

    // Floating point with its own step and format.
    c.edit->SetDoubleRange(0.0, 100.0, 11, "%f");
    c.edit->SetDoubleStep(0.01);
    ASSERT_TRUE(c.edit->SetDoubleValue(100.0));
    c.spin->Click(+1);
    EXPECT_EQ(c.Text(), "100.000000");
    c.spin->Click(-1);
    EXPECT_EQ(c.Text(), "99.990000");
}

TEST(CLinkSlider, PageStepsAndTheThumbSetTheEditLineStepsDoNot) {
    Linked c;
    c.edit->SetDoubleRange(200.0, 800.0, 10, "%g");
    ASSERT_TRUE(c.edit->AttachSlider(&c.window, "slider"));
    EXPECT_EQ(c.slider->maximum(), 1000);

    // A floating-point edit of 200..800 shows 500 with its slider at 500.
    c.slider->setSliderDown(true);
    c.slider->setSliderPosition(500);
    c.slider->setSliderDown(false);
    EXPECT_EQ(c.Text(), "500");

    // A page is 200 of the 1000 positions, so the slider goes from 500 to 700 and the edit to 200
    // + 0.7 * 600 = 620.
    c.slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(c.slider->value(), 700);
    EXPECT_EQ(c.Text(), "620");

    c.slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(c.Text(), "620");
    c.slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(c.Text(), "620");
}

TEST(CLinkSlider, TheWheelMovesATenthOfTheRange) {
    Linked c;
    c.edit->SetIntRange(0, 255, 255);
    c.edit->SetSlider(c.slider);
    ASSERT_TRUE(c.edit->SetIntValue(100));
    // A tenth of 255 is 25.5, and the edit moves by 25 a notch: 100 to 125, then two notches back
    // to 75.
    Wheel(c.slider, 120);
    EXPECT_EQ(c.Text(), "125");
    Wheel(c.slider, -240);
    EXPECT_EQ(c.Text(), "75");
    // Twelve notches from 75 would give 375; the value has to stop at 255.
    for (int i = 0; i < 12; ++i)
        Wheel(c.slider, 120);
    EXPECT_EQ(c.Text(), "255");
    EXPECT_EQ(c.slider->value(), 255);
}

TEST(CLinkSlider, AVerticalSliderHasItsMaximumAtTheTop) {
    Linked c(Qt::Vertical);
    c.window.resize(120, 240);
    c.slider->move(60, 10);
    c.edit->SetIntRange(0, 255, 255);
    c.edit->SetSlider(c.slider);
    EXPECT_TRUE(c.slider->IsVertical());

    ASSERT_TRUE(c.edit->SetIntValue(255));
    // Value() is the number the edit shows, while value() is Qt's raw position. On a vertical
    // slider the two run in opposite directions, so 255 is raw 0. Code that reads the raw value
    // must mirror it.
    EXPECT_EQ(c.slider->Value(), 255);
    EXPECT_EQ(c.slider->value(), 0);
    c.window.show();
    const QRect atMaximum = Thumb(c.slider);
    ASSERT_TRUE(c.edit->SetIntValue(0));
    const QRect atMinimum = Thumb(c.slider);
    // Widget y grows downwards, so the smaller y is the higher thumb.
    EXPECT_LT(atMaximum.center().y(), atMinimum.center().y());

    // The thumb dragged to the top gives the maximum.
    c.slider->setSliderDown(true);
    c.slider->setSliderPosition(0);
    c.slider->setSliderDown(false);
    EXPECT_EQ(c.Text(), "255");

    // Page Up and the wheel turned away from the user both raise the value.
    ASSERT_TRUE(c.edit->SetIntValue(100));
    QTest::keyClick(c.slider, Qt::Key_PageUp);
    // Only the direction is checked here, because raising the value means lowering the raw
    // position.
    EXPECT_GT(ReadEditInt(c.Text()), 100);
    ASSERT_TRUE(c.edit->SetIntValue(100));
    Wheel(c.slider, 120);
    EXPECT_EQ(c.Text(), "125");
    EXPECT_EQ(c.slider->Value(), 125);
}

} // namespace
