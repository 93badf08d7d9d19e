#pragma once
// What the side panels of a data-set window offer, without windows: the
// pairs of x and trace dimensions of the dimension panel, the properties
// and units of the property panel, and the auxiliary dimension of the
// slider with the slice it selects.

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// One entry of the dimension panel.
struct DSAxisPair {
    int x = 0;
    int trace = -1; // -1: none
    std::string text;
};

// The pairs by list position: x with at least 2 values, a trace dimension
// with at least 2 values inside the store's selection; "x;" padded with
// spaces to 13 characters (at least one) and the trace's name, or the x
// name alone for a store of one dimension.
std::map<int, DSAxisPair> BuildDimensionPairs(const DataStore& store);

// One entry of the property panel; data = property index * 65536 + type,
// type the row within the property's unit group, or 65535 for the property
// as stored.
struct DSPropertyItem {
    std::string text;
    int data = 0;
};
std::vector<DSPropertyItem> BuildPropertyItems(const DataStore& store);
// The property and the unit type (-1 as stored) of an item's data.
inline int PropertyOfItem(int data) { return data / 65536; }
inline int TypeOfItem(int data) {
    const int type = data % 65536;
    return type == 65535 ? -1 : type;
}

// What a plot window shows of the store: its axes, property and the
// position along the auxiliary dimension.
struct DSWindowAxes {
    int x = 0;
    int trace = -1;
    int property = 0;
    int auxDim = -1;
    int auxPosition = 0;
};

// The slider's set-up for one window.
struct DSAuxSlider {
    int auxDim = -1;     // -1: no slider
    int count = 0;       // positions 0 .. count - 1
    int position = 0;
    std::string name;    // the dimension's short name (the band's text)
    std::string valueText; // "%f" of the value at the position
};

// Among the dimensions other than x and trace, the one with the most values
// (the first of equals). A new auxiliary dimension starts the window at
// position 0.
DSAuxSlider SetupAuxSlider(const DataStore& store, DSWindowAxes& window);
// Moves the window to position pos of its auxiliary dimension and extracts
// the traces there, titled as current. Without an auxiliary dimension, or
// when the position lies outside it, a copy of current.
CDataSet SelectAuxSlice(DataStore& store, const CDataSet& current, DSWindowAxes& window, int pos,
                        std::string* valueText = nullptr);
