#pragma once
// What the data-set frame does with its working store, without windows:
// choosing the axes of a plot window, writing processed traces back, and the
// texts of the launch pad's information pane.

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"

#include <optional>
#include <string>
#include <vector>

struct DSAxes {
    int x = 0;
    int trace = -1;
    bool valid = false;
};

// x: the dimension with the most values inside the store's selection (the
// first of equals; startX stays when no dimension counts a value); trace:
// among the others the one with the most values (-1 below 2 dimensions).
// Sets every dimension's position to 0.
DSAxes ChooseAxes(DataStore& store, int startX = 0);

// The name after the last '/' or '\' (or, without one, after the last ':').
std::string FileNameFromPath(const std::string& path);

// The file name a save proposes for a store whose own name is taken:
// path's name with " (2)", " (3)", ... before its extension, the first
// that names nothing in path's folder (answered without the folder).
std::string FreeNameBeside(const std::string& path);

// Writes the traces of the processed data set back into the store: trace i
// of processed goes to position positions[i] of the trace dimension. Every
// position must lie in the trace dimension and every trace hold one value
// per x point of the data set, within the store's x dimension: this is
// checked before anything is written, and a failed check leaves the store
// untouched. On success answers the data set extracted again, with the
// history of activeHistory and of processed appended from where each parts
// from what it holds (an entry they share is not repeated), and
// processed's title.
std::optional<CDataSet> WriteBackTraces(DataStore& store, const CDataSet& processed,
                                        const std::vector<int>& positions, const HistoryList* activeHistory);

// The information pane: "%d files selected.\r\n".
std::string InfoPaneCountText(int selected);
// The description of one selected file; nothing when the path is not a file
// (the pane then keeps its text).
std::optional<std::string> InfoPaneFileText(const std::string& path, bool allowCary);
// The description of a store read from the file fileName.
std::string InfoPaneDescription(const std::string& fileName, const DataStore& store);
