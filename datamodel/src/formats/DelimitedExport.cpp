// Delimited text exports of a data store: "SimpleCSV" (bare x,y pairs),
// "QelDataCSV" (annotated: header, descriptions, tables, history) and
// "QelDataTSV" (the same with tabs and an optional decimal comma).
//
// Lines end in CR LF. Numbers use the stream's default general format (six
// significant digits) in the C locale; the decimal-comma option imbues the
// stream with a numpunct facet of its own and puts the stream's locale back
// at the end, so that nothing else in the process changes.

#include <algorithm>
#include <cmath>
#include <locale>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ExportChecks.h"
#include "TextStreams.h"
#include "datamodel/DataFunctions.h"
#include "datamodel/DataStore.h"
#include "datamodel/Jcamp.h"
#include "datamodel/Units.h"
#include "datamodel/Vocabulary.h"
#include "support/MessageBox.h"
#include "support/StringUtil.h"

using datamodel_detail::ScopedStreamFormat;
using datamodel_detail::ScopedStreamLocale;

namespace {

// Exports must keep one line end throughout, so text that comes from the store with its own line
// breaks goes through WithCrLf before it is written with this one.
constexpr const char* kEol = "\r\n";
constexpr const char* kNoDataText =
    "Sorry. The current dataset does not contain any data to save.\n";
constexpr const char* kOneDimensionWarningText =
    "Warning!\nThe current dataset contains more than one Dimension.\nThe saved data file will "
    "contain only the most significant\nDimension.\n";
constexpr unsigned kWarningStyle = 0x43030;

// Only the decimal point of floating-point output changes: 0.5 becomes 0,5, while counts written
// as integers stay as they are. The facet is created with new and handed to a std::locale, whose
// reference count then owns and deletes it.
class DecimalCommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return ""; }
};

// The dimensions sorted by their number of values, largest first; equal
// numbers keep the store's order.
std::vector<int> SignificanceOrder(const DataStore& store) {
    std::vector<int> order(static_cast<size_t>(store.GetDimensionCount()));
    std::iota(order.begin(), order.end(), 0);
    // Stability is what keeps ties in store order: counts of 5, 200 and 5 give the order 1, 0, 2.
    // A plain sort could let the two equal dimensions trade places, and with them the rows and
    // columns of a table.
    std::stable_sort(order.begin(), order.end(), [&store](int a, int b) {
        return store.dimensions[a].GetCount() > store.dimensions[b].GetCount();
    });
    return order;
}

// Values of dimension d at or below the upper limit of its view-selection
// range (all of them when the selection does not describe d).
int CountUpToLimit(const DataStore& store, int d) {
    const Dimension& dimension = store.dimensions[d];
    if (static_cast<size_t>(d) >= store.selection.ranges.size()) {
        return dimension.GetCount();
    }
    const float limit = store.selection.ranges[static_cast<size_t>(d)].first;
    int n = 0;
    // Each value is tested, with no stop at the first one above the limit. Values 190, 200 and 210
    // with a limit of 200 give 2, which callers take as the number of leading positions to write.
    for (int k = 0; k < dimension.GetCount(); ++k) {
        if (FloatLessEqual(dimension.GetValues()[k], limit)) {
            ++n;
        }
    }
    return n;
}

// A data value; a point that holds no number (never measured) is an empty
// field, as spreadsheets read a missing value.
struct DataValue {
    float value;
};

std::ostream& operator<<(std::ostream& out, DataValue v) {
    // NaN and both infinities write nothing, yet the caller still writes its separators, so the
    // columns stay in line. A plain float sent to the stream would miss this test and print a text
    // such as nan.
    if (std::isfinite(v.value)) {
        out << v.value;
    }
    return out;
}

// A property's description and the unit its values are in ("Unit: Circular
// Dichroism (mdeg)"), where the unit table knows the property.
std::string DescribeWithUnit(const std::string& property) {
    std::string text = DescribeProperty(property);
    const TraceUnit unit(property, -1);
    if (unit.GetUnitId() < 0) {
        return text;
    }
    // Trailing blanks would otherwise end up in front of the joining semicolon. A description
    // "Signal " becomes "Signal; Unit: ...", and one made of blanks alone gives just the unit
    // part.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text + (text.empty() ? "" : "; ") + "Unit: " + unit.GetLabel();
}

// Separators go between values only: 1, NaN, 3 with a comma becomes "1,,3". An empty array writes
// nothing, and the line end is left to the caller.
void WriteJoined(std::ostream& out, const QLIB::Array<float>& values, char separator) {
    for (uint32_t i = 0; i < values.GetCount(); ++i) {
        if (i > 0) {
            out << separator;
        }
        out << DataValue{values[i]};
    }
}

// Puts a CR in front of each LF that lacks one and leaves existing pairs alone, so a second pass
// changes nothing. The extra sixteenth in the reserve is only an estimate; the string grows past
// it when lines are short.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

// Writes the sections of the annotated formats one by one; the caller picks their order, and the
// store and stream must outlive the writer. The locale is taken from the stream at each write, so
// one imbued between two calls affects only the later section. Writing also changes the store:
// Header updates the modification data, and the tables move the dimensions' current positions
// without putting them back.
class DelimitedWriter {
public:
    DelimitedWriter(DataStore& store, std::ostream& out, char separator)
        : m_store(store), m_out(out), m_sep(separator) {}

    void Header(const char* formatLine) {
        m_out << formatLine << kEol << kEol;
        m_out << "Title: " << m_store.title << kEol << kEol;
        m_out << "Remarks:" << kEol;
        for (uint32_t i = 0; i < m_store.remarks.GetCount(); ++i) {
            m_out << m_store.remarks[i] << kEol;
        }
        m_out << kEol;
        // The time and the name have to be settled before the line below prints them. Both stay in
        // the store, so a modifiedBy that was empty remains filled after the export.
        m_store.UpdateLastModified();
        if (m_store.modifiedBy.empty()) {
            m_store.modifiedBy = GetOwnerName(); // the account, as the JCAMP-DX owner
        }
        m_out << "Last Modified: " << m_store.lastModified << " by " << m_store.modifiedBy << "."
              << kEol << kEol;
        m_out << "Options:" << kEol;
        for (uint32_t i = 0; i < m_store.optionLines.GetCount(); ++i) {
            m_out << m_store.optionLines[i] << kEol;
        }
        m_out << kEol;
    }

    void History(bool removeMarker) {
        m_out << "History: " << kEol;
        // The entry is taken by value, so removing the marker works on a copy. It may hold line
        // breaks of its own, hence the conversion before the closing line end is added.
        for (std::string text : m_store.history.Format()) {
            if (removeMarker) {
                ReplaceAll(text, kHistorySourceMarker, "");
            }
            m_out << WithCrLf(text) << kEol;
        }
        m_out << kEol;
    }

    // Items from "Available Dimensions:" to the end of the tables. False when
    // the store has no dimension (the warning line is then the last line).
    bool Body(bool labelledTable) {
        const int dimensionCount = m_store.GetDimensionCount();
        m_out << "Available Dimensions:" << m_sep << dimensionCount << kEol;
        if (dimensionCount == 0) {
            m_out << "Warning! This DataStore doesn't contain any Dimensions." << kEol;
            return false;
        }
        const std::vector<int> order = SignificanceOrder(m_store);
        int kept = 3;
        if (dimensionCount > 3) {
            // The order is by size, so a fourth dimension with one value can be kept as a fixed
            // heading without adding tables. Counts of 200, 10, 5 and 1 keep four; 200, 10, 5 and
            // 2 keep three, and the tables then show the fourth dimension at its current position
            // only.
            if (m_store.dimensions[order[3]].GetCount() == 1) {
                kept = 4;
                m_out << "Warning! This DataStore contains four or more Dimensions." << kEol
                      << "Output will be truncated to the four most significant Dimensions."
                      << kEol;
            } else {
                m_out << "Warning! This DataStore contains more than three Dimensions." << kEol
                      << "Output will be truncated to the three most significant Dimensions."
                      << kEol;
            }
            m_out << "(Unsaved dimensions are marked below with an asterix.)" << kEol;
        }
        for (size_t rank = 0; rank < order.size(); ++rank) {
            const Dimension& dimension = m_store.dimensions[order[rank]];
            m_out << FirstWord(dimension.GetName());
            if (static_cast<int>(rank) >= kept) {
                m_out << "(*)";
            }
            m_out << m_sep << Describe(order[rank]) << kEol;
        }
        m_out << kEol;
        m_out << "Available Properties: " << m_sep << m_store.GetPropertyCount() << kEol;
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            m_out << FirstWord(m_store.properties[p]) << m_sep
                  << DescribeWithUnit(m_store.properties[p]) << kEol;
        }
        m_out << kEol;
        m_out << "Data:" << kEol << kEol;
        // With fewer than three dimensions kept is still 3, so the smaller number decides. One and
        // two dimensions have a layout of their own; three and four share the last one.
        const int tableDimensions = std::min(dimensionCount, kept);
        if (tableDimensions == 1) {
            OneDimensionTables();
            m_out << kEol;
        } else if (tableDimensions == 2) {
            TwoDimensionTables(labelledTable);
            m_out << kEol << kEol;
        } else {
            ManyDimensionTables(order, tableDimensions == 4);
            m_out << kEol << kEol;
        }
        return true;
    }

    // Dumps the store in its own order, with full names and all dimensions, where the tables
    // shorten names to a first word and may drop dimensions. A count precedes the property names,
    // the dimensions and the values of each dimension.
    void OriginalData() {
        m_out << "Original DataStore data below:" << kEol << kEol;
        m_out << "Properties:" << kEol << m_store.GetPropertyCount() << kEol;
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            m_out << m_store.properties[p] << kEol;
        }
        m_out << "Dimensions:" << kEol << m_store.GetDimensionCount() << kEol;
        for (int d = 0; d < m_store.GetDimensionCount(); ++d) {
            const Dimension& dimension = m_store.dimensions[d];
            m_out << dimension.GetName() << kEol << dimension.GetCount() << kEol;
            if (dimension.GetCount() > 0) {
                for (int k = 0; k < dimension.GetCount(); ++k) {
                    if (k > 0) {
                        m_out << ',';
                    }
                    m_out << static_cast<double>(dimension.GetValues()[k]);
                }
                m_out << kEol;
            }
        }
        for (uint32_t i = 0; i < m_store.optionLines.GetCount(); ++i) {
            m_out << m_store.optionLines[i] << kEol;
        }
        const int64_t n = m_store.GetPointCount();
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            // The block goes through a string because its line ends must become CR LF before they
            // reach the output. A new string stream starts with the global locale, so it takes
            // over the output's to keep the same decimal point.
            std::ostringstream block;
            block.imbue(m_out.getloc());
            // The value block holds one property after the other, n values each: with n = 600 the
            // third property starts at index 1200. This stays inside the array only because the
            // store was checked for P * N values before writing began.
            const float* cursor = m_store.values.GetData() + n * p;
            m_store.WriteValueBlock(block, m_store.GetDimensionCount() - 1, cursor);
            m_out << WithCrLf(block.str()) << kEol;
        }
    }

private:
    void OneDimensionTables() {
        const Dimension& x = m_store.dimensions[0];
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            m_out << FirstWord(x.GetName()) << m_sep << kEol;
            m_out << FirstWord(m_store.properties[p]) << kEol;
            const QLIB::Array<float> y = m_store.GetDataSlice(0, p);
            for (int i = 0; i < x.GetCount(); ++i) {
                m_out << x.GetValues()[i] << m_sep << DataValue{y[i]} << kEol;
            }
            m_out << kEol;
        }
    }

    void TwoDimensionTables(bool labelled) {
        int rowDim = 0;
        int colDim = 1;
        int rowCount = 0;
        int colCount = 0;
        // In the labelled table only positions up to the selection limit decide the layout. Counts
        // of 4 and 201 swap the dimensions and give 201 rows and 4 column heads from positions,
        // while equal counts leave dimension 0 as the rows.
        if (labelled) {
            const int c0 = CountUpToLimit(m_store, 0);
            const int c1 = CountUpToLimit(m_store, 1);
            if (c1 > c0) {
                std::swap(rowDim, colDim);
            }
            rowCount = std::max(c0, c1);
            colCount = std::min(c0, c1);
        } else {
            if (m_store.dimensions[1].GetCount() > m_store.dimensions[0].GetCount()) {
                std::swap(rowDim, colDim);
            }
            rowCount = m_store.dimensions[rowDim].GetCount();
            colCount = m_store.dimensions[colDim].GetCount();
        }
        const Dimension& rows = m_store.dimensions[rowDim];
        const Dimension& cols = m_store.dimensions[colDim];
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            m_out << kEol << FirstWord(m_store.properties[p]) << kEol;
            m_out << FirstWord(rows.GetName()) << m_sep << FirstWord(cols.GetName()) << kEol;
            // An empty first cell stands above the row positions, so that the first column head
            // falls on the first data value.
            m_out << m_sep;
            for (int c = 0; c < colCount; ++c) {
                Position(colDim, c);
                m_out << m_sep;
            }
            if (labelled) {
                for (const TraceRecord& record : SelectionList(1)) {
                    if (record.chosen) {
                        m_out << record.label << m_sep;
                    }
                }
            }
            m_out << kEol;
            for (int r = 0; r < rowCount; ++r) {
                // The slice below runs along the columns at the current position of the row
                // dimension, so the position must be set first; otherwise each line would repeat
                // the same values.
                m_store.SetDimensionPosition(rowDim, r);
                Position(rowDim, r);
                m_out << m_sep;
                WriteJoined(m_out, m_store.GetDataSlice(colDim, p), m_sep);
                m_out << kEol;
            }
            if (labelled) {
                const std::vector<TraceRecord> list = SelectionList(0);
                for (size_t k = 0; k < list.size(); ++k) {
                    // Entry k belongs to row index rowCount + k, as labelled rows follow the
                    // measured ones: with rowCount 201, entry 2 is index 203. k also counts
                    // entries that are not chosen, so skipping one leaves the others on their own
                    // rows.
                    const int64_t r = static_cast<int64_t>(rowCount) + static_cast<int64_t>(k);
                    // A labelled entry beyond the row dimension has no row.
                    if (!list[k].chosen || r >= rows.GetCount()) {
                        continue;
                    }
                    m_store.SetDimensionPosition(rowDim, static_cast<int>(r));
                    m_out << list[k].label << m_sep;
                    WriteJoined(m_out, m_store.GetDataSlice(colDim, p), m_sep);
                    m_out << kEol;
                }
            }
        }
    }

    // Writes one table per property and value of the third-largest dimension, with the largest
    // down the rows and the second across the columns. Two properties and 5 values in that third
    // dimension give 10 tables.
    void ManyDimensionTables(const std::vector<int>& order, bool four) {
        const int a = order[0];
        const int b = order[1];
        const int c = order[2];
        const Dimension& da = m_store.dimensions[a];
        const Dimension& db = m_store.dimensions[b];
        const Dimension& dc = m_store.dimensions[c];
        for (int p = 0; p < m_store.GetPropertyCount(); ++p) {
            m_out << kEol << FirstWord(m_store.properties[p]) << kEol;
            for (int k = 0; k < dc.GetCount(); ++k) {
                // order has a fourth entry only when the store has four or more dimensions, so it
                // is read under this flag alone. That dimension has a single value, which is why
                // index 0 is enough.
                if (four) {
                    const Dimension& de = m_store.dimensions[order[3]];
                    m_out << FirstWord(de.GetName()) << ":" << m_sep << de.GetValues()[0] << kEol;
                }
                // Fixes the third dimension for the whole table; the row loop then moves only the
                // first one, and each slice along the second is read at both positions.
                m_store.SetDimensionPosition(c, k);
                m_out << FirstWord(dc.GetName()) << ":" << m_sep;
                Position(c, k);
                m_out << kEol;
                m_out << FirstWord(da.GetName()) << m_sep << FirstWord(db.GetName()) << kEol;
                m_out << m_sep;
                for (int j = 0; j < db.GetCount(); ++j) {
                    Position(b, j);
                    m_out << m_sep;
                }
                m_out << kEol;
                for (int i = 0; i < da.GetCount(); ++i) {
                    m_store.SetDimensionPosition(a, i);
                    Position(a, i);
                    m_out << m_sep;
                    WriteJoined(m_out, m_store.GetDataSlice(b, p), m_sep);
                    m_out << kEol;
                }
            }
        }
    }

    // A dimension's value at index k, or, for a trace the viewer added
    // (which has no value there), its label.
    void Position(int d, int k) {
        if (const std::optional<std::string> label = m_store.AddedTraceLabel(d, k)) {
            m_out << *label;
        } else {
            m_out << m_store.dimensions[d].GetValues()[k];
        }
    }

    // The description of dimension d. Where the viewer added traces, the
    // measured values are described and the added traces named: their
    // values on d are no measured positions.
    std::string Describe(int d) const {
        const Dimension& dimension = m_store.dimensions[d];
        std::vector<int> measured;
        std::string added;
        for (int k = 0; k < dimension.GetCount(); ++k) {
            if (const std::optional<std::string> label = m_store.AddedTraceLabel(d, k)) {
                added += (added.empty() ? "" : "; ") + *label;
            } else {
                measured.push_back(k);
            }
        }
        if (added.empty()) {
            return DescribeDimension(dimension);
        }
        std::string text;
        if (!measured.empty()) {
            // A temporary dimension with just the measured indices is described. With index 3 of
            // four added as "Mean", the description of the first three is followed by "; added
            // traces: Mean"; if all were added, that part stands alone without the semicolon.
            text = DescribeDimension(Dimension(dimension, measured)) + "; ";
        }
        return text + "added traces: " + added;
    }

    // Gives an empty list when the selection has none for d, so callers can loop over the result
    // without a test.
    std::vector<TraceRecord> SelectionList(size_t d) const {
        if (d < m_store.selection.lists.size()) {
            return m_store.selection.lists[d];
        }
        return {};
    }

    DataStore& m_store;
    std::ostream& m_out;
    char m_sep;
};

} // namespace

std::ostream& DataStore::WriteSimpleCSV(std::ostream& out) {
    // Unlike the annotated formats, which throw, this one tells the user and returns without
    // writing. A store without dimensions passes the shared check, so it is tested here
    // separately.
    if (GetDimensionCount() == 0 || !datamodel_detail::HoldsWritableData(*this)) {
        AppMessageBox(MB_ICONERROR, "%s", kNoDataText);
        return out;
    }
    formatName = "SimpleCSV";
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);

    const int dimensionCount = GetDimensionCount();
    if (dimensionCount == 2 && std::min(dimensions[0].GetCount(), dimensions[1].GetCount()) == 1) {
        const int c0 = CountUpToLimit(*this, 0);
        const int c1 = CountUpToLimit(*this, 1);
        // The longer side becomes the rows, whichever index it has. Counts of 1 and 200 make
        // dimension 1 the rows and dimension 0 the single column, giving 200 lines of one x,y pair
        // per property.
        const int rowDim = c1 > c0 ? 1 : 0;
        const int colDim = 1 - rowDim;
        const int rowCount = std::max(c0, c1);
        for (int p = 0; p < GetPropertyCount(); ++p) {
            for (int r = 0; r < rowCount; ++r) {
                SetDimensionPosition(rowDim, r);
                out << dimensions[rowDim].GetValues()[r] << ',';
                WriteJoined(out, GetDataSlice(colDim, p), ',');
                out << kEol;
            }
        }
        out.flush();
        return out;
    }
    if (dimensionCount >= 2) {
        const std::vector<int> order = SignificanceOrder(*this);
        // Sizes are sorted, so when the second dimension has one value the remaining ones do too,
        // and no message is shown. The message does not stop the export.
        if (dimensions[order[1]].GetCount() > 1) {
            AppMessageBox(kWarningStyle, "%s", kOneDimensionWarningText);
        }
    }
    const Dimension& x = dimensions[0];
    for (int p = 0; p < GetPropertyCount(); ++p) {
        const QLIB::Array<float> y = GetDataSlice(0, p);
        for (int i = 0; i < x.GetCount(); ++i) {
            out << x.GetValues()[i] << ',' << DataValue{y[i]} << kEol;
        }
        out << kEol;
    }
    out.flush();
    return out;
}

std::ostream& DataStore::WriteQelDataCSV(std::ostream& out, bool appendDataBlock) {
    if (!datamodel_detail::HoldsWritableData(*this)) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    formatName = "QelDataCSV";
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    DelimitedWriter writer(*this, out, ',');
    writer.Header("QelDataCSV");
    // A store without dimensions ends with the warning line: Body returns false, and both the
    // history and the raw data block are left out.
    if (writer.Body(true)) {
        writer.History(true);
        if (appendDataBlock) {
            writer.OriginalData();
        }
    }
    out.flush();
    return out;
}

std::ostream& DataStore::WriteQelDataTSV(std::ostream& out, bool decimalComma) {
    if (!datamodel_detail::HoldsWritableData(*this)) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    formatName = "QelDataTSV";
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    DelimitedWriter writer(*this, out, '\t');
    writer.Header("QelDataTSV");
    writer.History(false);
    if (decimalComma) {
        // Imbued only now, so the header and history keep the classic locale and just the numbers
        // of the body get the comma. The tab as separator keeps 0,5 in one field.
        out.imbue(std::locale(std::locale::classic(), new DecimalCommaPunct));
    }
    writer.Body(false);
    out.flush();
    return out;
}
