/*
 * Turns a DataStore into what a viewer window's panels show: the pairs of dimensions to plot, the
 * properties with their unit conversions, and a slider for a dimension that is on neither axis.
 * The two lists are built from the store alone and change nothing in it. The slider functions
 * share state through DSWindowAxes: SetupAuxSlider chooses auxDim and corrects auxPosition, and
 * SelectAuxSlice relies on that auxDim when it moves the store and cuts a new slice.
 * SetupAuxSlider therefore has to run again whenever the window's axes change.
 */
#include "viewer/dataset/DSPanels.h"

#include "datamodel/Units.h"

#include <cstdio>
#include <limits>

namespace {

// The values of dimension t inside the store's selection of it.
int CountInSelection(const DataStore& store, int t) {
    const auto& ranges = store.selection.ranges;
    // Without a range for t the bound is infinite, so each finite value counts.
    const double s = static_cast<std::size_t>(t) < ranges.size()
                         ? static_cast<double>(ranges[static_cast<std::size_t>(t)].first)
                         : std::numeric_limits<double>::infinity();
    const Dimension& d = store.dimensions[t];
    int count = 0;
    for (int i = 0; i < d.GetCount(); ++i) {
        const double v = d[i];
        // The slack is relative to v: with a bound of 250, a value of 250.00001 still counts.
        if (v <= s + 1.1920929e-7 * v)
            ++count;
    }
    return count;
}

std::string ValueText(const DataStore& store, int dim, int pos) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(store.dimensions[dim][pos]));
    return text;
}

} // namespace

std::map<int, DSAxisPair> BuildDimensionPairs(const DataStore& store) {
    std::map<int, DSAxisPair> pairs;
    const int n = store.GetDimensionCount();
    int k = 0;
    for (int x = 0; x < n; ++x) {
        for (int t = 0; t < n; ++t) {
            // A store with one dimension has no partner to offer, so there x is paired with itself
            // and trace keeps its default.
            if (t == x && n != 1)
                continue;
            if (store.dimensions[x].GetCount() < 2 || CountInSelection(store, t) < 2)
                continue;
            DSAxisPair pair;
            pair.x = x;
            pair.text = store.GetDimensionName(x, true);
            if (n != 1) {
                pair.trace = t;
                pair.text += ";";
                // At least one blank follows the ';', and short names are padded so that the
                // second name starts at column 13: "Wavelength;" (11 characters) gets two blanks.
                do {
                    pair.text += ' ';
                } while (pair.text.size() < 13);
                pair.text += store.GetDimensionName(t, true);
            }
            pairs[k++] = pair;
        }
    }
    return pairs;
}

std::vector<DSPropertyItem> BuildPropertyItems(const DataStore& store) {
    std::vector<DSPropertyItem> items;
    for (int p = 0; p < store.GetPropertyCount(); ++p) {
        const std::string full = store.GetPropertyName(p, false);
        const std::string word = store.GetPropertyName(p, true);
        // The property index is kept above the low 16 bits. 65535 in those bits marks an item that
        // is no conversion row: property 1 gives 131071, its conversion at offset 2 gives 65538.
        const int stored = p * 65536 + 65535;
        // Has to be tested before the next branch, which would take this property as well.
        if (word.find("Absorbance") != std::string::npos && full.find("-base") != std::string::npos) {
            items.push_back({"Reference", stored});
        } else if (word.find("Absorbance") != std::string::npos ||
                   word.find("FluoPolarisation") != std::string::npos) {
            const int first = FindTokenValue(full);
            // A negative first means no rows, and the property then adds no item. Rows lacking a
            // forward or inverse function are not offered but still count in the offset.
            for (int row = first; first >= 0 && row < UnitConversionTableSize; ++row) {
                const UnitConversion& unit = UnitConversionTable[row];
                if (unit.forward && unit.inverse)
                    items.push_back({unit.propertyDisplayName ? unit.propertyDisplayName : word,
                                     p * 65536 + (row - first)});
                if (unit.suffix == nullptr)
                    break; // the group's default row ends it
            }
        } else if (word.find("HT") != std::string::npos) {
            items.push_back({"HV", stored});
        } else {
            items.push_back({word, stored});
        }
    }
    return items;
}

DSAuxSlider SetupAuxSlider(const DataStore& store, DSWindowAxes& window) {
    DSAuxSlider slider;
    int most = 0;
    for (int k = 0; k < store.GetDimensionCount(); ++k) {
        if (k == window.x || k == window.trace)
            continue;
        // Strictly greater, so the lowest index wins a tie and an empty dimension is never chosen.
        if (store.dimensions[k].GetCount() > most) {
            most = store.dimensions[k].GetCount();
            slider.auxDim = k;
        }
    }
    if (slider.auxDim < 0)
        return slider;
    // A position belongs to one dimension, so it starts again at 0 when the slider changes to
    // another.
    if (window.auxDim != slider.auxDim) {
        window.auxPosition = 0;
        window.auxDim = slider.auxDim;
    }
    slider.count = most;
    if (window.auxPosition < 0 || window.auxPosition >= most)
        window.auxPosition = 0;
    slider.position = window.auxPosition;
    slider.name = store.GetDimensionName(slider.auxDim, true);
    slider.valueText = ValueText(store, slider.auxDim, slider.position);
    return slider;
}

CDataSet SelectAuxSlice(DataStore& store, const CDataSet& current, DSWindowAxes& window, int pos,
                        std::string* valueText) {
    if (window.auxDim < 0 || window.auxDim >= store.GetDimensionCount() || pos < 0 ||
        pos >= store.dimensions[window.auxDim].GetCount())
        return current;
    // ExtractTraces is not told about auxDim, so the store has to stand at pos before the slice is
    // cut.
    store.SetDimensionPosition(window.auxDim, pos);
    window.auxPosition = pos;
    if (valueText)
        *valueText = ValueText(store, window.auxDim, pos);
    CDataSet slice;
    if (!slice.ExtractTraces(store, window.x, window.trace, window.property, -1))
        return current;
    slice.SetTitle(current.GetTitle());
    return slice;
}
