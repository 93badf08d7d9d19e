/*
 * Holds the number and input rules of the data-set dialogs apart from their widgets. Axis limits
 * are shown as plain values and read back into axis units, which are powers of ten on a log axis;
 * reading stops at the first bad edit and names it, so the dialog can point to it.
 */
#include "viewer/dataset/DSDialogModels.h"

#include "datamodel/DataStore.h"
#include "support/CText.h"

#include <cmath>
#include <system_error>

std::string DialogNumberText(double value) { return support::NumberText(value, 6); }

std::optional<float> DialogFloat(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    while (last != first && (last[-1] == ' ' || last[-1] == '\t'))
        --last;
    if (first == last)
        return std::nullopt;
    float value = 0.0f;
    const auto result = support::ReadNumber(first, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SetRangesModel::SetRangesModel(double xMin, double xMax, double yMin, double yMax, int xLog, int yLog)
    : m_initial{xMin, xMax, yMin, yMax}, m_xLog(xLog), m_yLog(yLog) {}

std::array<std::string, 4> SetRangesModel::ShownTexts(const Limits& axisUnits) const {
    std::array<std::string, 4> texts;
    for (int i = 0; i < 4; ++i) {
        const bool log = i < 2 ? XLog() : YLog();
        // The edits hold 32-bit values.
        const float shown = static_cast<float>(log ? std::pow(10.0, axisUnits[i]) : axisUnits[i]);
        texts[i] = DialogNumberText(shown);
    }
    return texts;
}

SetRangesModel::Exchange SetRangesModel::Read(const std::array<std::string, 4>& texts) const {
    Exchange out;
    for (int i = 0; i < 4; ++i) {
        const std::optional<float> value = DialogFloat(texts[i]);
        if (!value) {
            out.message = kEnterNumberText;
            out.field = i;
            return out;
        }
        const bool log = i < 2 ? XLog() : YLog();
        // The logarithm below needs a value above zero. Typed limits of 10 and 1000 become 1 and
        // 3, the reverse of ShownTexts.
        if (log && !(*value > 0.0f)) {
            out.message = kLogLimitText;
            out.field = i;
            return out;
        }
        out.limits[i] = log ? std::log10(static_cast<double>(*value)) : static_cast<double>(*value);
    }
    for (int axis = 0; axis < 2; ++axis) {
        // Equal limits are refused as well, since the axis would have no extent; field names the
        // minimum's edit, 0 for x and 2 for y.
        if (!(out.limits[axis * 2] < out.limits[axis * 2 + 1])) {
            out.message = kMinAboveMaxText;
            out.field = axis * 2;
            return out;
        }
    }
    out.valid = true;
    return out;
}

std::vector<std::string> SelectablePropertyNames(const DataStore& store) {
    std::vector<std::string> names;
    for (int p = 0; p < store.GetPropertyCount(); ++p)
        names.push_back(store.GetPropertyName(p, true));
    return names;
}

bool RangeEditAccepts(const std::string& text, char typed) {
    const bool digit = typed >= '0' && typed <= '9';
    // 8 and 127 are the backspace and delete codes, which must pass or the user could not correct
    // the text.
    if (!digit && typed != '.' && typed != '-' && typed != 8 && typed != 127)
        return false;
    // A minus is taken only into an empty edit, as the caret's position is not known here.
    if (typed == '-' && !text.empty())
        return false;
    if ((typed == '.' || typed == '-') && text.find(typed) != std::string::npos)
        return false;
    return true;
}
