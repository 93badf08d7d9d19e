#pragma once
// The small input dialogs of the data-set windows without their widgets:
// the number exchange of their edits, the plot-limits dialog's values on
// linear and logarithmic axes, the property list of the property choice and
// the character rules of the range edit.

#include <array>
#include <optional>
#include <string>
#include <vector>

class DataStore;

// The text a number edit shows for value: six significant digits, C locale.
std::string DialogNumberText(double value);
// The number of an edit's text (blanks around it allowed, nothing else);
// nothing when the text is not a number of the 32-bit float range.
std::optional<float> DialogFloat(const std::string& text);

// The message of an edit whose text is not a number.
inline constexpr char kEnterNumberText[] = "Please enter a number.";

// Simple Maths: an operation and a constant for the selected traces.
struct SimpleMathModel {
    enum Operation : int { kAdd = 0, kSubtract = 1, kMultiply = 2, kDivide = 3 };
    float constant = 0.0f;
    int operation = kAdd;
};

// The plot-limits dialog. The limits travel in axis units: the decimal
// logarithm of the shown value on a logarithmic axis.
class SetRangesModel {
public:
    // x min, x max, y min, y max.
    using Limits = std::array<double, 4>;

    static constexpr char kLogLimitText[] =
        "The limits of a logarithmic axis must be greater than zero.";
    static constexpr char kMinAboveMaxText[] =
        "The minimum of an axis must be less than its maximum; the plot is left as it is.";

    SetRangesModel(double xMin, double xMax, double yMin, double yMax, int xLog, int yLog);

    // The four edits' texts (x min, x max, y min, y max) for the limits in
    // axis units: 10 raised to them on a logarithmic axis.
    std::array<std::string, 4> ShownTexts(const Limits& axisUnits) const;
    // The texts of the limits at opening.
    std::array<std::string, 4> InitialTexts() const { return ShownTexts(m_initial); }
    const Limits& Initial() const { return m_initial; }
    bool XLog() const { return m_xLog != 0; }
    bool YLog() const { return m_yLog != 0; }

    struct Exchange {
        bool valid = false;
        Limits limits{};     // in axis units, when valid
        std::string message; // why not, otherwise
        int field = -1;      // the edit at fault (0..3), otherwise
    };
    // Reads the four edits: each must be a number, and a limit of a
    // logarithmic axis greater than zero (its logarithm does not exist
    // otherwise); each axis's minimum below its maximum.
    Exchange Read(const std::array<std::string, 4>& texts) const;

private:
    Limits m_initial;
    int m_xLog;
    int m_yLog;
};

// The property choice: the first word of each property's name, in order.
std::vector<std::string> SelectablePropertyNames(const DataStore& store);
inline constexpr char kSelectPropertyText[] = "Please select one property, or Cancel.\n";

// The range edit: whether the character typed into an edit holding text is
// kept. Digits, '.', '-', backspace (8) and delete (127) only; '-' only into
// an empty edit; '.' and '-' only once.
bool RangeEditAccepts(const std::string& text, char typed);
