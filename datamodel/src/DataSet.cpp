// Data sets: record, subsets, appending, states and small queries.

#include "datamodel/DataSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "datamodel/VectorArithmetic.h"

// Indexed by trace kind, so the order must match the kind numbers kept in the trace records;
// ExtractTraces rebuilds labels from it.
const char* const DataSetOperationNames[kTraceKindCount] = {
    "",         "Added",   "Subtracted", "Add",        "Subtract", "Divide",
    "Multiply", "Average", "Smooth (s)", "Smooth (r)", "Fit (f)",  "Fit (r)",
};

Matrix operator+(const Matrix& m, double c) {
    if (m.GetRowCount() < 0 || m.GetColumnCount() < 0)
        throw std::runtime_error("matrix contains less then zero elements.");
    Matrix r = m;
    const addScalar<double> add(c);
    for (int i = 0; i < r.GetRowCount(); ++i)
        for (double& e : r[i])
            e = add(e);
    return r;
}

Matrix operator*(const Matrix& m, double f) {
    Matrix r = m;
    const mulScalar<double> mul(f);
    for (int i = 0; i < r.GetRowCount(); ++i)
        for (double& e : r[i])
            e = mul(e);
    return r;
}

// Makes sure a name starts with a keyword and not with an option token: "  -arb" becomes the
// keyword, a space and "-arb". A blank name becomes the keyword alone; other names come back
// unchanged, leading spaces included.
std::string TraceDimensionName(const std::string& name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return kTraceDimensionKeyword;
    if (name[first] == '-')
        return kTraceDimensionKeyword + (" " + name.substr(first));
    return name;
}

CDataSet::CDataSet() : m_kindCounters(kTraceKindCount, 0) {}

CDataSet::~CDataSet() = default;

// The static empty matrix gives the returned reference something to refer to while no values are
// set.
const Matrix& CDataSet::GetValues() const {
    static const Matrix empty;
    return m_values ? *m_values : empty;
}

const std::vector<double>& CDataSet::GetXValues() const {
    static const std::vector<double> empty;
    return m_x ? *m_x : empty;
}

std::shared_ptr<const std::vector<double>> CDataSet::ShareXValues() const {
    if (m_x)
        return m_x;
    return std::make_shared<const std::vector<double>>();
}

// The returned pointer raises the use count, so a later MutableValues call copies the matrix first
// and the holder's values stay as they were.
std::shared_ptr<const Matrix> CDataSet::ShareValues() const {
    if (m_values)
        return m_values;
    return std::make_shared<const Matrix>();
}

// Copy on write: each change to the values has to go through here, or it would show in other data
// sets and holders sharing the matrix. A reference taken from GetValues before this call may still
// refer to the old matrix.
Matrix& CDataSet::MutableValues() {
    if (!m_values)
        m_values = std::make_shared<Matrix>();
    else if (m_values.use_count() > 1)
        m_values = std::make_shared<Matrix>(*m_values);
    return *m_values;
}

// Takes the traces whose mask entry is exactly 1, except the baseline, which is left out even when
// asked for: mask {1, 0, 1} with baseline 2 gives one trace. The x axis is shared, not copied, and
// held-back x values are not carried over.
CDataSet CDataSet::Subset(const std::vector<int>& mask) const {
    if (mask.size() != m_z.size())
        throw std::runtime_error("CDataSet::Subset : size mismatch in Z axis");
    CDataSet r;
    r.m_traceType = m_traceType;
    r.m_propertyDisplayName = m_propertyDisplayName;
    r.m_xTitle = m_xTitle;
    r.m_yTitle = m_yTitle;
    r.m_zTitle = m_zTitle;
    r.m_xDimName = m_xDimName;
    r.m_propertyText = m_propertyText;
    r.m_zDimName = m_zDimName;
    r.m_storeTitle = m_storeTitle;
    r.m_x = m_x;
    r.m_selection = m_selection;
    // The source name itself is not copied to the result; GetFileNames puts it into this list so
    // that it is not lost.
    r.m_fileNames = GetFileNames();

    std::vector<int> taken;
    for (std::size_t k = 0; k < mask.size(); ++k)
        if (mask[k] == 1 && static_cast<int>(k) != m_baseline)
            taken.push_back(static_cast<int>(k));
    const int count = static_cast<int>(taken.size());
    r.m_values = std::make_shared<Matrix>(count, static_cast<int>(GetXValues().size()), 0.0);
    r.m_heldValues = Matrix(count, 0, 0.0);
    for (int j = 0; j < count; ++j) {
        const std::size_t k = static_cast<std::size_t>(taken[static_cast<std::size_t>(j)]);
        r.m_z.push_back(m_z[k]);
        r.m_labels.push_back(m_labels[k]);
        r.m_derived.push_back(m_derived[k]);
        r.m_kinds.push_back(m_kinds[k]);
        r.MutableValues()[j] = GetValues()[static_cast<int>(k)];
    }
    r.m_states.assign(static_cast<std::size_t>(count), kTracePresent);
    r.m_selected = count;
    r.m_filled = 1;
    r.m_empty = 0;
    r.m_hasZ = count > 1;
    return r;
}

// Masks the first n traces. An n beyond the trace count takes them all, and a baseline among them
// is dropped by Subset, so the result can hold fewer than n.
CDataSet CDataSet::ExtractTrace(int n) const {
    std::vector<int> mask(m_z.size(), 0);
    for (std::size_t k = 0; k < mask.size() && static_cast<long>(k) < n; ++k)
        mask[k] = 1;
    return Subset(mask);
}

CDataSet CDataSet::ExtractSelectedTraces() const {
    int n = 0;
    for (int d : m_derived)
        if (d == 1)
            ++n;
    CDataSet r = ExtractTrace(n);
    // The loop below writes n rows, so a result that came out shorter has to be refused before it
    // starts.
    if (static_cast<int>(r.m_z.size()) != n || !r.IsValid())
        throw std::runtime_error("Could not create valid dataset");
    int j = 0;
    for (std::size_t k = 0; k < m_derived.size(); ++k) {
        if (m_derived[k] != 1)
            continue;
        r.MutableValues()[j] = GetValues()[static_cast<int>(k)];
        r.m_labels[static_cast<std::size_t>(j)] = m_labels[k];
        r.m_derived[static_cast<std::size_t>(j)] = 1;
        r.m_kinds[static_cast<std::size_t>(j)] = m_kinds[k];
        ++j;
    }
    return r;
}

// All checks come before the first change, so a false return leaves this data set as it was.
bool CDataSet::AppendTraces(const CDataSet& other) {
    if (!HasSameSource(other))
        return false;
    // Rows must stay as long as the working x axis.
    if (other.GetXValues().size() != GetXValues().size())
        return false;
    for (int kind : other.m_kinds)
        if (kind < 0 || kind >= kTraceKindCount)
            return false;

    m_zDimName = TraceDimensionName(m_zDimName) + " -arb";
    const double base = m_z.empty() ? 0.0 : *std::max_element(m_z.begin(), m_z.end());
    // New traces continue the z axis from its largest value at the spacing of the first two: z of
    // 0, 5, 10 goes on with 15 and 20. With fewer than two traces the step is 1.
    const double step = m_z.size() >= 2 ? std::fabs(m_z[1] - m_z[0]) : 1.0;
    const int oldCount = static_cast<int>(m_z.size());
    const int added = static_cast<int>(other.m_z.size());
    const std::size_t total = static_cast<std::size_t>(oldCount + added);
    m_z.resize(total, 0.0);
    m_states.resize(total, kTracePresent);
    m_labels.resize(total);
    m_derived.resize(total, 1);
    m_kinds.resize(total, 0);

    m_cfrCompliant = other.m_cfrCompliant;
    m_modified = true;
    if (m_selection.lists.size() < 2)
        m_selection.lists.resize(2);

    for (int j = 0; j < added; ++j) {
        const std::size_t i = static_cast<std::size_t>(oldCount + j);
        ++m_selected;
        m_z[i] = base + (j + 1) * step;
        const int kind = other.m_kinds[static_cast<std::size_t>(j)];
        m_kinds[i] = kind;
        // The counter numbers the traces of one kind, giving "Add:0", then "Add:1". The range
        // check above is what makes this index valid.
        int& counter = m_kindCounters[static_cast<std::size_t>(kind)];
        if (other.m_sourceName.empty())
            m_labels[i] = std::string(DataSetOperationNames[kind]) + ":" + std::to_string(counter);
        else
            m_labels[i] = other.m_sourceName + "::" + other.m_labels[static_cast<std::size_t>(j)];
        TraceRecord record;
        record.value = static_cast<float>(m_z[i]);
        record.kind = kind;
        record.number = counter;
        record.label = m_labels[i];
        record.chosen = true;
        // Records are found by position, not by label: the first belongs to the first trace above
        // the stored z limit, so they must be added in trace order.
        m_selection.lists[1].push_back(record);
        ++counter;
    }

    MutableValues().Resize(static_cast<int>(total), static_cast<int>(GetXValues().size()), 0.0);
    m_heldValues.Resize(static_cast<int>(total), static_cast<int>(m_heldX.size()), 0.0);
    // Only the length and direction of the x axes are compared here. If one runs 200 to 300 and
    // the other 300 to 200, each incoming row is turned round to fit this axis.
    const bool reverse = IsXDescending() != other.IsXDescending();
    for (int j = 0; j < added; ++j) {
        std::vector<double> row = other.GetValues()[j];
        if (reverse)
            std::reverse(row.begin(), row.end());
        MutableValues()[oldCount + j] = std::move(row);
    }

    for (const std::string& name : other.GetFileNames())
        if (name != m_sourceName && std::find(m_fileNames.begin(), m_fileNames.end(), name) == m_fileNames.end())
            m_fileNames.push_back(name);
    // Works on a copy because the marker is replaced in place and the other data set must keep its
    // own history.
    HistoryList incoming = other.m_history;
    incoming.ReplaceSourceMarker(other.m_sourceName);
    m_history.Append(incoming);
    m_hasZ = true;
    return true;
}

void CDataSet::AddHistoryEntry(const HistoryEntry& entry) {
    m_history.Add(entry);
    m_modified = true;
}

void CDataSet::AppendHistory(const std::vector<HistoryEntry>& entries) {
    for (const HistoryEntry& e : entries)
        m_history.Add(e);
    m_modified = true;
}

// Any value other than present or baseline counts as removed. m_selected counts present traces
// only, so a baseline is not in it.
bool CDataSet::SetTraceStates(const std::vector<int>& states) {
    if (states.size() != m_states.size())
        return false;
    m_selected = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i] == kTracePresent) {
            m_states[i] = kTracePresent;
            ++m_selected;
        } else if (states[i] == kTraceBaseline) {
            m_states[i] = kTraceBaseline;
            m_baseline = static_cast<int>(i);
        } else {
            m_states[i] = kTraceRemoved;
        }
    }
    return true;
}

// Moves the baseline to trace i and returns the previous index. With five traces and no baseline,
// m_selected goes from 5 to 4; moving the baseline to another present trace then leaves it at 4,
// one added and one taken off.
int CDataSet::SetBaseline(int i) {
    if (i == m_baseline)
        return m_baseline;
    // Looked up before anything changes: at() throws for an index out of range, a negative one
    // included, as the cast makes it huge.
    int& state = m_states.at(static_cast<std::size_t>(i));
    const int previous = m_baseline;
    if (previous >= 0 && static_cast<std::size_t>(previous) < m_states.size() &&
        m_states[static_cast<std::size_t>(previous)] == kTraceBaseline) {
        m_states[static_cast<std::size_t>(previous)] = kTracePresent;
        ++m_selected;
    }
    if (state == kTracePresent)
        --m_selected;
    state = kTraceBaseline;
    m_baseline = i;
    return previous;
}

int CDataSet::ClearBaseline() {
    const int previous = m_baseline;
    // A former baseline that has since been given another state keeps it and is not counted again.
    if (previous >= 0 && static_cast<std::size_t>(previous) < m_states.size() &&
        m_states[static_cast<std::size_t>(previous)] == kTraceBaseline) {
        m_states[static_cast<std::size_t>(previous)] = kTracePresent;
        ++m_selected;
    }
    m_baseline = -1;
    return previous;
}

// Replaces one row, which must be as long as the x axis; otherwise nothing changes. The trace's z
// value becomes its index.
bool CDataSet::SetTrace(int i, const std::vector<double>& row, int derived, int kind) {
    if (i < 0 || i >= GetValues().GetRowCount() || row.size() != GetXValues().size())
        return false;
    MutableValues()[i] = row;
    const std::size_t k = static_cast<std::size_t>(i);
    if (k < m_z.size())
        m_z[k] = i;
    if (k < m_derived.size())
        m_derived[k] = derived;
    if (k < m_kinds.size())
        m_kinds[k] = kind;
    return true;
}

void CDataSet::SetTitle(std::string title) {
    SetTitle(std::move(title), m_naming);
}

void CDataSet::SetTitle(std::string title, int naming) {
    m_naming = naming;
    // The first title given also becomes the source name, and later ones leave it alone. It has to
    // be copied before the title is moved from below.
    if (m_sourceName.empty())
        m_sourceName = title;
    m_title = std::move(title);
}

// Returns the length of the first file name that is the whole text or is followed by "::", as in
// the labels AppendTraces builds. With "a.dat" listed, "a.dat::Add:0" gives 5 and "a.dat2" gives
// 0.
std::size_t FileNamePrefixBytes(const std::string& text, const std::vector<std::string>& fileNames) {
    for (const std::string& file : fileNames) {
        if (file.empty() || text.compare(0, file.size(), file) != 0)
            continue;
        if (text.size() == file.size() || text.compare(file.size(), 2, "::") == 0)
            return file.size();
    }
    return 0;
}

// The source name comes first and is not repeated when the stored list holds it too.
std::vector<std::string> CDataSet::GetFileNames() const {
    std::vector<std::string> names;
    if (!m_sourceName.empty())
        names.push_back(m_sourceName);
    for (const std::string& name : m_fileNames)
        if (name != m_sourceName)
            names.push_back(name);
    return names;
}

// Sameness is judged by the y title alone; file names play no part.
bool CDataSet::HasSameSource(const CDataSet& other) const {
    return m_yTitle == other.m_yTitle;
}

bool CDataSet::HasSameXAxis(const CDataSet& other) const {
    return EqualAsFloat(GetXValues(), other.GetXValues());
}

// Compares only the two ends, so the axis is taken to run one way. Fewer than two values count as
// not descending.
bool CDataSet::IsXDescending() const {
    const std::vector<double>& x = GetXValues();
    return x.size() >= 2 && x.back() < x.front();
}

void CDataSet::GetDefaultYRange(double& low, double& high) const {
    switch (m_traceType) {
    case 0:
        low = -1000;
        high = 1000;
        break;
    case 1:
        low = -0.1;
        high = 0.1;
        break;
    case 2:
        low = -1000000;
        high = 1000000;
        break;
    case 3:
        low = -1000;
        high = 1000;
        break;
    case 7:
        low = 0;
        high = 5;
        break;
    case 8:
        low = 0;
        high = 100;
        break;
    case 9:
        low = 0;
        high = 10;
        break;
    case 10:
        low = 0;
        high = 8;
        break;
    case 11:
        low = -0.333;
        high = 0.5;
        break;
    case 12:
        low = 0;
        high = 100;
        break;
    case 13:
        low = 0;
        high = 100000;
        break;
    case 14:
        low = 0;
        high = 1000;
        break;
    case 17:
        low = 0;
        high = 10;
        break;
    // Other trace types leave low and high untouched, so the caller must set them beforehand.
    default:
        break;
    }
}
