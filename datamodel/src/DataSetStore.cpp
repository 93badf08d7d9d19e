// Data sets from and to data stores.

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "datamodel/DataFunctions.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/Units.h"
#include "datamodel/VectorArithmetic.h"
#include "support/CText.h"
#include "support/ParallelFor.h"
#include "support/TimeText.h"

namespace {

// A value as a data file holds it (single precision). A finite value beyond
// that range is refused rather than stored as an infinity.
float StorableValue(double value) {
    const double most = static_cast<double>(std::numeric_limits<float>::max());
    if (std::isfinite(value) && std::fabs(value) > most) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "A value of the data (" << value << ") is beyond what a data file can hold (" << most
             << " at most): the data cannot be saved until it lies inside that range.";
        throw std::runtime_error(text.str());
    }
    return static_cast<float>(value);
}

struct TitleKey {
    const char* key;
    const char* title;
};

// x-axis titles, first key found wins; the second table for "-arb" axes.
const TitleKey kXTitles[] = {
    {"Wavelength", "Wavelength (nm)"},
    {"Time (min)", "Time (min)"},
    {"Time", "Time (s)"},
    {"Temperature", "Temperature (C)"},
    {"Concentration", "Concentration (M)"},
    {"Volume", "Concentration (M)"},
    {"Channel", "Channel"},
    {"Cell", "Cell Position"},
    {"Repeat", "Repeat"},
};
const TitleKey kArbXTitles[] = {
    {"Wavelength", "Arb ( Wavelength (nm) )"},  {"Time", "Arb ( Time (s) )"},
    {"Temperature", "Arb ( Temperature (C) )"}, {"Concentration", "Arb ( Concentration (M) )"},
    {"Volume", "Arb ( Concentration (M) )"},    {"Channel", "Arb ( Channel )"},
    {"Cell", "Arb ( Cell Position )"},          {"Repeat", "Arb ( Repeat )"},
};
const TitleKey kZTitles[] = {
    {"Wavelength", "Wavelength (nm)"},
    {"Time", "Time (s)"},
    {"Temperature", "Temperature (C)"},
    {"Concentration", "Concentration (g/mol)"},
    {"Channel", "Channel"},
    {"Cell", "Cell Position"},
};

template <std::size_t N>
std::string LookUpTitle(const TitleKey (&table)[N], const std::string& name) {
    for (const TitleKey& k : table)
        if (name.find(k.key) != std::string::npos)
            return k.title;
    return "default";
}

// Entries a view selection describes (guarding against inconsistent sizes).
int SelectionEntries(const DimensionSelection& s) {
    if (s.count <= 0)
        return 0;
    return std::min<int>(s.count, static_cast<int>(s.ranges.size()));
}

// printf "%f" in the C locale without trailing zeros and point.
std::string FixedLabel(double value) {
    std::string text = support::FixedNumberText(value, 6);
    TrimTrailingZeros(text);
    return text;
}

// A slice's values in a trace's units, read as a sequence: a row assigned
// from it is written once, where a row resized first is zero-filled and then
// written again.
class ConvertedValues {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = const double*;
    using reference = double;

    ConvertedValues() = default;
    ConvertedValues(const float* at, const TraceUnit* unit) : m_at(at), m_unit(unit) {}
    double operator*() const { return static_cast<float>(m_unit->Convert(*m_at)); }
    ConvertedValues& operator++() {
        ++m_at;
        return *this;
    }
    ConvertedValues operator++(int) {
        ConvertedValues before = *this;
        ++m_at;
        return before;
    }
    bool operator==(const ConvertedValues& other) const { return m_at == other.m_at; }

private:
    const float* m_at = nullptr;
    const TraceUnit* m_unit = nullptr;
};

// The values of property p along dimension d at the other dimensions'
// positions, where they lie side by side in the store's block (d is the
// first dimension); null where they do not or where anything is out of
// range (ReadDataSlice then reads them, or says what is wrong).
const float* FirstDimensionSlice(const DataStore& store, int d, int p) {
    if (d != 0 || p < 0 || p >= store.GetPropertyCount() || store.dimensions.GetCount() == 0)
        return nullptr;
    const int64_t n = store.dimensions[0].GetCount();
    int64_t stride = n, offset = 0;
    constexpr int64_t kLimit = int64_t(1) << 53;
    for (uint32_t j = 1; j < store.dimensions.GetCount(); ++j) {
        const Dimension& dimension = store.dimensions[j];
        const int64_t count = dimension.GetCount();
        const int64_t position = dimension.GetPosition();
        if (position < 0 || position >= count || count <= 0 || stride > kLimit / count)
            return nullptr;
        offset += position * stride;
        stride *= count;
    }
    if (n <= 0 || stride > kLimit / (p + 1))
        return nullptr;
    const int64_t first = offset + static_cast<int64_t>(p) * stride;
    const DPointer& block = store.values;
    if (first < 0 || first + n > static_cast<int64_t>(block.GetCount()) || block.GetData() == nullptr)
        return nullptr;
    return block.GetData() + first;
}

const char* const kTraceTypeRangeText =
    "Trace type is out of range.\n\nIf you see this message contact ORV Technical Support for a "
    "software update.";

} // namespace

bool CDataSet::ExtractTraces(DataStore& store, int xDim, int zDim, int property, int unitChoice) {
    m_unitChoice = unitChoice;
    if (xDim < 0 || property < 0)
        return false;

    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i)
        m_remarks.push_back(store.remarks[i]);
    m_history.Append(store.history);

    m_storeTitle = store.title;
    m_xDimName = store.GetDimensionName(xDim, false);
    if (m_xDimName.find("-arb") != std::string::npos)
        m_xTitle = LookUpTitle(kArbXTitles, m_xDimName);
    else
        m_xTitle = LookUpTitle(kXTitles, m_xDimName);
    if (m_xTitle == "default")
        m_xTitle = m_xDimName;

    std::string first = store.GetPropertyName(0, false);
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (first.find("autoscale") != std::string::npos)
        m_autoscale.value = true;

    const TraceUnit unit(store, property, unitChoice);
    m_propertyText = unit.GetPropertyText();
    m_yTitle = unit.GetLabel();
    m_traceType = unit.GetUnitId();
    m_propertyDisplayName = unit.GetPropertyDisplayName();

    if (zDim >= 0) {
        m_hasZ = true;
        m_zDimName = store.GetDimensionName(zDim, false);
        m_zTitle = LookUpTitle(kZTitles, m_zDimName);
    }

    CopySelectionFromStore(store, xDim, zDim, property);

    const int storeEntries = SelectionEntries(store.selection);
    const float xLimit =
        (xDim < storeEntries && !m_selection.ranges.empty()) ? m_selection.ranges[0].first : 0.0f;
    const Dimension& xd = store.dimensions[xDim];
    const int n = xd.GetCount();
    // Which x values are working ones: only made once one is held back (a
    // whole working axis, as nearly every store has, needs no list).
    std::vector<char> working;
    auto x = std::make_shared<std::vector<double>>();
    m_heldX.clear();
    x->reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const float v = xd[k];
        if (FloatLessEqual(v, xLimit)) {
            if (!working.empty())
                working[static_cast<std::size_t>(k)] = 1;
            x->push_back(v);
        } else {
            if (working.empty()) {
                working.assign(static_cast<std::size_t>(n), 0);
                std::fill_n(working.begin(), k, char(1));
            }
            m_heldX.push_back(v);
        }
    }
    m_x = std::move(x);
    const int a = static_cast<int>(m_x->size());
    const int traces = zDim < 0 ? 1 : store.dimensions[zDim].GetCount();
    // The rows of the working values get their memory where they are
    // filled (below); the shape is set once they are.
    m_values = std::make_shared<Matrix>(traces, 0, 0.0);
    m_heldValues = Matrix(traces, n - a, 0.0);

    store.SetCurrentProperty(property);
    // Read without a writable view, so that a store sharing its values with
    // a copy keeps sharing them.
    const DataStore& source = store;
    Matrix& values = MutableValues();
    const auto fill = [&](int t, const float* slice) {
        Matrix::Row& line = values[t];
        if (a == n) {
            line.assign(ConvertedValues(slice, &unit), ConvertedValues(slice + n, &unit));
            return;
        }
        line.clear();
        line.reserve(static_cast<std::size_t>(a));
        double* const held = m_heldValues[t].data();
        int h = 0;
        for (int k = 0; k < n; ++k) {
            const float v = slice[k];
            if (working[static_cast<std::size_t>(k)])
                line.push_back(static_cast<float>(unit.Convert(v)));
            else
                held[h++] = v;
        }
    };
    const auto read = [&] {
        if (zDim < 0) {
            // Along the first dimension the trace's values lie side by side
            // in the store: converted from there, with no copy between.
            if (const float* direct = FirstDimensionSlice(source, xDim, property)) {
                fill(0, direct);
                return;
            }
            // Every value is read into it: no zeros first.
            const std::unique_ptr<float[]> slice(new float[static_cast<std::size_t>(n)]);
            source.ReadDataSlice(xDim, property, slice.get());
            fill(0, slice.get());
        } else if (traces > 0) {
            // Blocks of neighbouring traces, read together (a trace along a
            // slow dimension has its values far apart, a block's lie side by
            // side) and shared out between threads; this one takes part.
            constexpr int kBlock = 16;
            const std::size_t blocks = static_cast<std::size_t>((traces + kBlock - 1) / kBlock);
            const std::size_t work = static_cast<std::size_t>(traces) * static_cast<std::size_t>(n);
            const unsigned threads = support::ThreadsFor(work, 200000);
            support::ParallelFor(blocks, threads, [&](std::size_t b) {
                const int first = static_cast<int>(b) * kBlock;
                const int count = std::min(kBlock, traces - first);
                const std::unique_ptr<float[]> slices(
                    new float[static_cast<std::size_t>(count) * static_cast<std::size_t>(n)]);
                source.ReadDataSlices(xDim, zDim, property, first, count, slices.get());
                for (int i = 0; i < count; ++i)
                    fill(first + i, slices.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n));
            });
            // Where reading the traces one by one leaves the store.
            store.SetDimensionPosition(zDim, traces - 1);
        }
    };
    // Every row a values long afterwards, whatever happens.
    try {
        read();
    } catch (...) {
        values.Resize(traces, a, 0.0);
        throw;
    }
    values.Resize(traces, a, 0.0);

    m_z.assign(static_cast<std::size_t>(traces), 0.0);
    m_labels.assign(static_cast<std::size_t>(traces), std::string());
    m_kinds.assign(static_cast<std::size_t>(traces), 0);
    if (traces > 0)
        m_labels[0] = m_sourceName;

    if (zDim >= 0 && storeEntries > 1 && m_selection.ranges.size() > 1) {
        const Dimension& zd = store.dimensions[zDim];
        const float zLimit = m_selection.ranges[1].first;
        int below = 0;
        for (int t = 0; t < zd.GetCount(); ++t)
            if (FloatLessEqual(zd[t], zLimit))
                ++below;
        const std::vector<TraceRecord>* records =
            m_selection.lists.size() > 1 ? &m_selection.lists[1] : nullptr;
        for (int t = 0; t < traces; ++t) {
            const std::size_t ts = static_cast<std::size_t>(t);
            m_z[ts] = zd[t];
            if (t < below) {
                if (below > 1)
                    m_labels[ts] = FixedLabel(zd[t]);
                continue;
            }
            const std::size_t r = static_cast<std::size_t>(t - below);
            if (!records || r >= records->size())
                continue; // no record for this trace: keep it as a stored one
            const TraceRecord& rec = (*records)[r];
            if (rec.kind < 0 || rec.kind >= kTraceKindCount)
                throw std::runtime_error(kTraceTypeRangeText);
            if (rec.kind == 0) {
                m_labels[ts] = rec.label;
            } else {
                m_labels[ts] = std::string(DataSetOperationNames[rec.kind]) + ":" +
                               FormatNumber(static_cast<double>(rec.number));
                m_kindCounters[static_cast<std::size_t>(rec.kind)] = rec.number + 1;
                m_kinds[ts] = rec.kind;
            }
        }
    }

    m_cfrCompliant = store.attributes.IsCFRCompliant();
    m_empty = 0;
    InitialiseTraceStates();
    if (store.IsPlaceholder())
        SelectAllTraces(true);
    return true;
}

void CDataSet::CopySelectionFromStore(const DataStore& store, int xDim, int zDim, int) {
    const DimensionSelection& s = store.selection;
    const int entries = SelectionEntries(s);
    if (entries == 0)
        return;
    m_selection.count = 2;
    m_selection.order.assign(2, 0);
    m_selection.ranges.assign(2, {0.0f, 0.0f});
    m_selection.lists.assign(2, {});
    if (entries == 1) {
        m_selection.order[1] = 1;
        m_selection.ranges[1] = {0.0f, 0.0f};
    }
    auto take = [&](int entry, int dim) {
        if (dim < 0 || dim >= entries)
            return;
        const std::size_t d = static_cast<std::size_t>(dim);
        const std::size_t e = static_cast<std::size_t>(entry);
        if (d < s.order.size())
            m_selection.order[e] = s.order[d];
        m_selection.ranges[e] = s.ranges[d];
        if (d < s.lists.size())
            m_selection.lists[e] = s.lists[d];
    };
    take(0, xDim);
    if (entries >= 2)
        take(1, zDim < 0 ? 1 - xDim : zDim);
}

DataStore CDataSet::CreateDataStore(const std::vector<int>* mask) const {
    if (mask && mask->size() != m_states.size())
        throw std::runtime_error("Cannot create datastore");
    std::vector<int> included;
    for (std::size_t k = 0; k < m_states.size(); ++k)
        if (m_states[k] != kTraceRemoved && (!mask || (*mask)[k] == 1))
            included.push_back(static_cast<int>(k));

    // The remarks with one time stamp, of this store's making: a stamp the
    // data set carries from the store it was read from takes the new time in
    // its place, and a stamp repeated by earlier builds goes.
    static const std::string kStamp = "Time Stamp : ";
    const std::string stamp = kStamp + CurrentTimeString();
    std::vector<std::string> remarks;
    bool stamped = false;
    for (const std::string& remark : m_remarks) {
        if (remark.compare(0, kStamp.size(), kStamp) != 0) {
            remarks.push_back(remark);
        } else if (!stamped) {
            remarks.push_back(stamp);
            stamped = true;
        }
    }
    if (!stamped)
        remarks.push_back(stamp);
    DataStore store(true);
    store.title = m_storeTitle;
    store.remarks = QLIB::Array<std::string>(static_cast<uint32_t>(remarks.size()));
    for (std::size_t i = 0; i < remarks.size(); ++i)
        store.remarks[static_cast<int64_t>(i)] = remarks[i];
    store.AddProperty(m_propertyText);

    Dimension xd(m_xDimName, static_cast<int>(GetXValues().size() + m_heldX.size()));
    int idx = 0;
    for (double v : GetXValues())
        xd[idx++] = static_cast<float>(v);
    for (double v : m_heldX)
        xd[idx++] = static_cast<float>(v);
    store.AddDimension(xd);

    DimensionSelection copy = m_selection;
    if (m_hasZ) {
        int below = static_cast<int>(m_z.size());
        if (m_selection.ranges.size() > 1) {
            below = 0;
            for (double z : m_z)
                if (FloatLessEqual(static_cast<float>(z), m_selection.ranges[1].first))
                    ++below;
        }
        // Named by a keyword, as every format can hold it, also where an
        // earlier build's file named it by its option token alone.
        Dimension zd(TraceDimensionName(m_zDimName), static_cast<int>(included.size()));
        for (std::size_t j = 0; j < included.size(); ++j)
            zd[static_cast<int>(j)] =
                static_cast<float>(m_z[static_cast<std::size_t>(included[j])]);
        store.AddDimension(zd);
        std::vector<char> isIncluded(m_z.size(), 0);
        for (int k : included)
            isIncluded[static_cast<std::size_t>(k)] = 1;
        for (int k = below; k < static_cast<int>(m_z.size()); ++k) {
            const std::size_t r = static_cast<std::size_t>(k - below);
            if (!isIncluded[static_cast<std::size_t>(k)] && copy.lists.size() > 1 &&
                r < copy.lists[1].size())
                copy.lists[1][r].chosen = false;
        }
    }

    for (std::size_t j = 0; j < included.size(); ++j) {
        const int k = included[j];
        if (m_hasZ)
            store.SetDimensionPosition(1, static_cast<int>(j));
        const std::vector<double>& row = GetValues()[k];
        const std::vector<double>& held = m_heldValues[k];
        QLIB::Array<float> slice(static_cast<uint32_t>(row.size() + held.size()));
        int64_t i = 0;
        for (double v : row)
            slice[i++] = StorableValue(v);
        for (double v : held)
            slice[i++] = StorableValue(v);
        store.SetDataSlice(0, 0, slice);
    }

    store.selection = copy;
    // The store holds what was done to these traces; building it for a save
    // is no acquisition, so the entries its storage made as it grew go.
    store.history = m_history;
    store.attributes.SetCFRCompliant(m_cfrCompliant);
    return store;
}

void CDataSet::InitialiseTraceStates() {
    if (m_empty != 0)
        return;
    const std::size_t traces = m_z.size();
    if (m_states.size() < traces)
        m_states.resize(traces, kTracePresent);
    if (m_derived.size() < traces)
        m_derived.resize(traces, 0);
    m_filled = 1;
    m_selected = static_cast<int>(traces);
}

void CDataSet::SelectAllTraces(bool none) {
    for (int& s : m_states)
        s = none ? kTraceRemoved : kTracePresent;
}

bool CDataSet::ConvertUnits(DataStore& store, int xDim, int traceDim, int property) {
    if (m_empty != 0)
        return false;
    const int traces = traceDim >= 0 ? store.dimensions[traceDim].GetCount() : 1;
    const int points = store.dimensions[xDim].GetCount();
    store.SetCurrentProperty(property);
    const TraceUnit unit(store, property, m_unitChoice);
    const int rows = std::min(traces, GetValues().GetRowCount());
    for (int t = 0; t < rows; ++t) {
        if (traceDim >= 0)
            store.SetDimensionPosition(traceDim, t);
        const QLIB::Array<float> slice = store.GetCurrentDataSlice(xDim);
        std::vector<double>& row = MutableValues()[t];
        const int count = std::min(points, static_cast<int>(row.size()));
        for (int i = 0; i < count; ++i)
            row[static_cast<std::size_t>(i)] = unit.Convert(slice[i]);
    }
    for (int d = 0; d < store.GetDimensionCount(); ++d)
        store.SetDimensionPosition(d, 0);
    return true;
}
