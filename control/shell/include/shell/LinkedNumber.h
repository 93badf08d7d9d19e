#pragma once
// The linked number controls without their widgets: an edit box that owns
// one number within a range (integer or floating point), the spin button
// that steps it and the slider that shows and sets it. The edit is the owner
// of the value; spin and slider talk only to their edit. The Qt controls
// (shell/qt/SmartEdit.h) hold one of these models each and show what it
// answers.
//
// Also here: the character filter of the number edits (which typed
// characters an edit takes), shared with the pane's ruler edit.
//
// Texts are read and written in the C locale whatever the program's locale.
// Reading takes the number at the start of the text as the C library reads
// it, and a number beyond the type's range reads as the nearer end of the
// type (never undefined, never infinite).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---- Character classes ------------------------------------------------------------
// What an edit accepts is a mask of classes; a typed character is taken when
// its own classes meet the mask. Control characters (below 32) always pass.
enum CharClass : uint16_t {
    CharDigits = 0x01,
    CharLetters = 0x02,
    CharFloat = 0x04,
    CharOther = 0x08,
    CharSigned = 0x10,
    CharUnderscore = 0x20,
    CharHex = 0x40,
    CharAll = 0xFFFF,
};

// The classes of a typed character: a digit 0x55 (digits, float, signed,
// hexadecimal); "e"/"E" 0x46; "x"/"X" and "a".."f"/"A".."F" 0x42; other
// letters 0x02; "-" 0x14; "." 0x04; "_" 0x28; any other character 0x08
// (letters outside ASCII included).
uint16_t CharClassesOf(char32_t c);
// True when the character may be typed into an edit that accepts `accepted`.
bool IsCharAccepted(uint16_t accepted, char32_t c);

// ---- Reading and writing the edit's text ---------------------------------------------
// The integer at the start of the text ("  42abc" is 42), 0 when there is
// none; beyond the int range the nearer end of it.
int ReadEditInt(std::string_view text);
// The number at the start of the text, 0 when there is none; an overflow or
// an infinity reads as the largest finite double of its sign, NaN as 0.
double ReadEditDouble(std::string_view text);

// The value written with a printf pattern of one conversion ("%g", "%5.1f",
// "%04d"), in the C locale. A pattern that is not exactly one conversion of
// the value's kind (floating point: e E f F g G; integer: d i) writes as
// "%g" or "%d" instead.
std::string FormatEditNumber(const std::string& pattern, double value);
std::string FormatEditNumber(const std::string& pattern, int value);

// ---- The number edit -----------------------------------------------------------------------
class SmartEditModel {
public:
    enum Mode : int { IntegerMode = 0, FloatingMode = 1 };
    static constexpr int32_t kPositionNotSet = INT32_MIN; // 0x80000000
    // The slider scale of a floating-point edit.
    static constexpr int kFloatSliderScale = 1000;

    // Integer mode over minimum..maximum with `ticks` tick intervals on the
    // slider; step 1, format "%d", digits (and a sign when the minimum is
    // negative) accepted. Answers the text to show: the minimum.
    std::string SetIntRange(int minimum, int maximum, int ticks);
    // Floating-point mode over minimum..maximum; the slider runs over 0..1000;
    // value := minimum, step 1.0, floating-point characters accepted. Answers
    // the text to show: the minimum in the format.
    std::string SetDoubleRange(double minimum, double maximum, int ticks, std::string format);

    // The text of the value in the format, when the edit is in that mode and
    // the value within the range; nothing (and nothing changes) otherwise.
    std::optional<std::string> SetIntValue(int value);
    std::optional<std::string> SetDoubleValue(double value);

    void SetIntStep(int step) { m_intStep = step; }
    void SetDoubleStep(double step) { m_doubleStep = step; }
    void SetFormat(std::string format) { m_format = std::move(format); }
    void SetCharClasses(uint16_t classes) { m_charClasses = classes; }

    // A spin click: the value of the text moved by count steps and kept
    // within the range; answers the text to show.
    std::optional<std::string> Step(int count, std::string_view text);

    // The slider moved to position (a value of the integer range): answers
    // the text to show, or nothing when the position is the one stored.
    std::optional<std::string> SetSliderPosition(int position);
    // Forgets the stored position, so that the next SetSliderPosition
    // always answers a text.
    void ForgetSliderPosition() { m_sliderPosition = kPositionNotSet; }

    // What typed text means for the slider: its position, and whether the
    // typed value was outside the range (then limited to it; the edit
    // refuses with a sound and shows the limit).
    struct Typed {
        int position;
        bool limited;
    };
    Typed ReadTyped(std::string_view text) const;

    // What a field holds to be sent: the whole text (blanks around it aside)
    // read as one number of the edit's mode within its range. None for an
    // empty text, a letter anywhere, a number outside the range or beyond
    // the type: such a text is refused, never read as 0 or as the number at
    // its start.
    std::optional<double> ReadField(std::string_view text) const;
    // The warning that refuses such a text, naming the field and its range.
    std::string FieldRefusalText(std::string_view field) const;

    // The slider's range (the integer range) and tick interval: span / ticks,
    // 1 when ticks is 0 (or the interval would be 0).
    int SliderMinimum() const { return m_intMinimum; }
    int SliderMaximum() const { return m_intMaximum; }
    int TickFrequency() const;

    Mode GetMode() const { return m_mode; }
    uint16_t CharClasses() const { return m_charClasses; }
    const std::string& Format() const { return m_format; }
    int Ticks() const { return m_ticks; }
    int IntMinimum() const { return m_intMinimum; }
    int IntMaximum() const { return m_intMaximum; }
    int IntStep() const { return m_intStep; }
    double DoubleMinimum() const { return m_doubleMinimum; }
    double DoubleMaximum() const { return m_doubleMaximum; }
    double DoubleStep() const { return m_doubleStep; }
    double DoubleValue() const { return m_doubleValue; }
    int32_t StoredSliderPosition() const { return m_sliderPosition; }
    int SliderSpan() const { return m_sliderSpan; }

private:
    std::string PositionText(int position) const;

    uint16_t m_charClasses = CharAll;
    std::string m_format = "%g";
    int m_ticks = 0;
    Mode m_mode = IntegerMode;
    int m_intMinimum = 0;
    int m_intMaximum = 1000;
    int32_t m_sliderPosition = kPositionNotSet;
    int m_sliderSpan = 1000;
    int m_intStep = 1;
    double m_doubleMinimum = 0.0;
    double m_doubleMaximum = 0.0;
    double m_doubleValue = 0.0;
    double m_doubleRange = 0.0;
    double m_doubleStep = 1.0;
};

// ---- The spin button ---------------------------------------------------------------------
// The spin keeps a position of its own in 0..1000 that means nothing to the
// edit; it is put back to the middle whenever a click would reach an end,
// so that the spin never stops there.
class LinkSpinModel {
public:
    static constexpr int kMaximum = 1000;
    static constexpr int kCentre = 500;

    // One click of delta (+1 up, -1 down): answers the count the edit steps by.
    int Click(int delta);
    int Position() const { return m_position; }

private:
    int m_position = kCentre;
};

// ---- The slider -----------------------------------------------------------------------------
// A vertical slider counts its raw position from the top, and shows the
// value upside down, so that the top is the maximum.
class LinkSliderModel {
public:
    void SetRange(int minimum, int maximum) {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    void SetVertical(bool vertical) { m_vertical = vertical; }

    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    bool IsVertical() const { return m_vertical; }

    // The raw position that shows a value, and the value of a raw position.
    int RawFromValue(int value) const;
    int ValueFromRaw(int raw) const;
    // The value after one wheel notch: a tenth of the range (truncated)
    // towards the maximum when the wheel turns away from the user, towards
    // the minimum otherwise, stopping at the limit.
    int WheelValue(int value, bool awayFromUser) const;

private:
    int m_minimum = 0;
    int m_maximum = 0;
    bool m_vertical = false;
};
