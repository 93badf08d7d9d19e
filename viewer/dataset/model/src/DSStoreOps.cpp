/*
 * Does the work on a DataStore that needs no window: choosing the axes to show first, finding a
 * free file name, writing processed traces back and describing a file as text. ChooseAxes and
 * WriteBackTraces move the store's dimension positions, so a caller that depends on those has to
 * set them again. WriteBackTraces makes all its checks before it changes a value, and it hands
 * back a data set read anew from the changed store. InfoPaneFileText loads a store of its own and
 * passes it to InfoPaneDescription.
 */
#include "viewer/dataset/DSStoreOps.h"

#include <exception>
#include <limits>
#include <sstream>

#include <sys/stat.h>

// Takes as x the dimension with the most values inside the selection, and as trace the longest of
// the others. startX is used only if no dimension has a value in the selection. As a side effect
// each dimension is set to position 0.
DSAxes ChooseAxes(DataStore& store, int startX) {
    DSAxes axes;
    const int dims = store.GetDimensionCount();
    const auto& ranges = store.selection.ranges;
    int best = startX;
    int bestCount = 0;
    for (int k = 0; k < dims; ++k) {
        const double s = static_cast<std::size_t>(k) < ranges.size()
                             ? static_cast<double>(ranges[static_cast<std::size_t>(k)].first)
                             : std::numeric_limits<double>::infinity();
        const Dimension& d = store.dimensions[k];
        int count = 0;
        for (int i = 0; i < d.GetCount(); ++i) {
            const double v = d[i];
            if (v <= s + 1.1920929e-7 * v) {
                ++count;
            }
        }
        store.SetDimensionPosition(k, 0);
        // Strictly greater, so the first of equally long dimensions wins.
        if (count > bestCount) {
            bestCount = count;
            best = k;
        }
    }
    axes.x = best;
    if (dims >= 2) {
        // Counts the whole dimension, not its selected part. Starting from -1 lets even an empty
        // dimension be taken, so with two or more dimensions a trace is found.
        int most = -1;
        for (int k = 0; k < dims; ++k) {
            if (k != axes.x && store.dimensions[k].GetCount() > most) {
                most = store.dimensions[k].GetCount();
                axes.trace = k;
            }
        }
    }
    // startX is not checked on entry, so a bad one that was kept shows up here as an invalid
    // result.
    axes.valid = axes.x >= 0 && axes.x < dims && axes.trace < dims && store.GetPropertyCount() >= 1;
    return axes;
}

std::string FileNameFromPath(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        // A colon separates only when there is no slash: "C:run.ds" gives "run.ds".
        cut = path.find_last_of(':');
    }
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Answers a name without its folder: "data/run.ds" gives "run (2).ds", or "run (3).ds" if that one
// exists.
std::string FreeNameBeside(const std::string& path) {
    const std::string name = FileNameFromPath(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts the name and not an extension, so ".profile" becomes ".profile
    // (2)".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    std::string candidate;
    for (int n = 2; n < 100000; ++n) {
        candidate = stem + " (" + std::to_string(n) + ")" + extension;
        struct stat info {};
        // lstat does not follow links, so a link whose target is gone still counts as a taken
        // name.
        if (::lstat((folder + candidate).c_str(), &info) != 0)
            break;
    }
    return candidate;
}

// Row i of processed goes to position positions[i] of the trace dimension: with positions 3 and 5,
// row 0 replaces trace 3 and row 1 replaces trace 5. An empty result means the store's values were
// not touched.
std::optional<CDataSet> WriteBackTraces(DataStore& store, const CDataSet& processed,
                                        const std::vector<int>& positions, const HistoryList* activeHistory) {
    const int x = store.FindDimension(processed.GetXDimensionName(), true);
    const int property = store.FindProperty(processed.GetPropertyText(), true);
    const int trace = processed.GetZDimensionName().empty() ? -1 : store.FindDimension(processed.GetZDimensionName(), true);
    // Without a trace dimension the target is clear only if x is the store's sole dimension.
    if (x < 0 || property < 0 || (trace < 0 && store.GetDimensionCount() > 1)) {
        return std::nullopt;
    }
    const std::size_t available =
        trace >= 0 ? static_cast<std::size_t>(store.dimensions[trace].GetCount()) : positions.size();
    if (available < positions.size()) {
        return std::nullopt;
    }
    // Every write must land inside the store: checked before the first one.
    const int xCount = store.dimensions[x].GetCount();
    const Matrix& values = processed.GetValues();
    if (static_cast<int>(positions.size()) > values.GetRowCount()) {
        return std::nullopt;
    }
    const std::size_t points = processed.GetXValues().size();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const int p = positions[i];
        // Without a trace dimension 0 is the one position allowed.
        const int limit = trace >= 0 ? store.dimensions[trace].GetCount() : 1;
        if (p < 0 || p >= limit) {
            return std::nullopt;
        }
        const std::vector<double>& row = values[static_cast<int>(i)];
        if (row.size() != points || static_cast<int>(row.size()) > xCount) {
            return std::nullopt;
        }
    }
    CDataSet fresh;
    // Reads the same traces from the store as it is now, to make sure that processed came from
    // this data.
    if (!fresh.ExtractTraces(store, x, trace, property, -1) || !fresh.HasSameSource(processed)) {
        return std::nullopt;
    }
    store.SetCurrentProperty(property);
    // The dimensions other than x are put at their first position, which fixes where the writes
    // go; the trace dimension is then moved for each row.
    for (int k = 0; k < store.GetDimensionCount(); ++k) {
        if (k != x) {
            store.SetDimensionPosition(k, 0);
        }
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (trace >= 0) {
            store.SetDimensionPosition(trace, positions[i]);
        }
        const std::vector<double>& row = values[static_cast<int>(i)];
        for (std::size_t j = 0; j < row.size(); ++j) {
            store.SetDataValue(x, property, static_cast<int>(j), static_cast<float>(row[j]));
        }
    }
    CDataSet result;
    // Read back under the name of the file it shows: a single trace is
    // labelled with it, as when the window was opened.
    result.SetSourceName(processed.GetSourceName().empty() ? processed.GetTitle() : processed.GetSourceName());
    result.ExtractTraces(store, x, trace, property, -1);
    // Each history goes on from where it parts from what the data set holds
    // by now (they all begin with the store's own): an entry is told once.
    const auto appendNew = [&result](const HistoryList& more) {
        const HistoryList& held = result.GetHistory();
        int shared = 0;
        while (shared < more.GetCount() && shared < held.GetCount() && more[shared] == held[shared])
            ++shared;
        result.AppendHistory(std::vector<HistoryEntry>(more.begin() + shared, more.end()));
    };
    if (activeHistory) {
        // The active history comes first because the processed one may go on from it. If the store
        // holds A, B, the window A, B, C and the result A, B, C, D, this adds C and then D.
        appendNew(*activeHistory);
    }
    appendNew(processed.GetHistory());
    result.SetTitle(processed.GetTitle(), processed.GetNamingSetting());
    return result;
}

std::string InfoPaneCountText(int selected) {
    return std::to_string(selected) + " files selected.\r\n";
}

std::string InfoPaneDescription(const std::string& fileName, const DataStore& store) {
    std::ostringstream out;
    // Keeps the numbers free of the user's decimal comma and digit grouping.
    out.imbue(std::locale::classic());
    out << "File: " << fileName << "\r\n";
    out << store.GetFormatName() << "\r\n";
    store.WriteAttributes(out);
    if (store.remarks.GetCount() > 0) {
        out << "Remarks: \r\n";
        for (int i = 0; i < static_cast<int>(store.remarks.GetCount()); ++i) {
            std::string remark = store.remarks[i];
            if (!remark.empty() && remark[0] == '#') {
                remark.erase(0, 1);
            }
            out << " - " << remark << "\r\n";
        }
        out << "\r\n";
    }
    const QLIB::Array<std::string> lines = store.GetDescriptionLines();
    if (lines.GetCount() > 0) {
        out << "Settings: \r\n";
        for (int i = 0; i < static_cast<int>(lines.GetCount()); ++i) {
            std::string line = lines[i];
            // Trailing commas have to go before the split below, or each would add an empty item:
            // "a,b, " gives two items.
            while (!line.empty() && (line.back() == ' ' || line.back() == ',')) {
                line.pop_back();
            }
            if (line.empty()) {
                continue;
            }
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = line.find(',', start);
                out << " - " << line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)
                    << "\r\n";
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
    }
    return out.str();
}

// No value means that path is not a regular file. A regular file that cannot be loaded gives a
// text saying so, whether Load fails or throws.
std::optional<std::string> InfoPaneFileText(const std::string& path, bool allowCary) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const std::string name = FileNameFromPath(path);
    try {
        DataStore store;
        store.SetAllowCaryFiles(allowCary);
        if (store.Load(path, true)) {
            return InfoPaneDescription(name, store);
        }
    } catch (const std::exception&) {
    } catch (...) {
    }
    return "File: " + name + "\r\n" + "It is not possible to view this file\r\nusing the QelData Viewer.\r\n";
}
