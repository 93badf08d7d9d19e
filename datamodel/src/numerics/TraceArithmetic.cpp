// Operations on the traces of a data set: baseline subtraction and addition,
// averaging, constants, factors, CD unit re-expression and model curves.
//
// Each takes a mask (a trace takes part when its element is 1), leaves the
// source's traces alone and returns a new data set whose traces carry a kind
// and the provisional label "<kind name>::<counter + position>" (%g). The
// value-changing operations record their history on the source; the marker
// "\.." in a detail stands for the source's name, filled in when the history
// is appended to another data set.

#include <cmath>
#include <limits>
#include <stdexcept>

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/Fitter.h"
#include "datamodel/Units.h"
#include "datamodel/VectorArithmetic.h"
#include "support/CText.h"

namespace {

const std::string kMark = kHistorySourceMarker;
const std::string kCrLf = "\r\n";

// A float as a default-formatted stream writes it, in the C locale.
std::string StreamText(float value) {
    return support::NumberText(value);
}

HistoryEntry MakeEntry(const std::string& action, const std::string& detail) {
    HistoryEntry entry;
    entry.SetAction(action);
    entry.SetDetail(detail);
    return entry;
}

} // namespace

std::string CDataSet::ProvisionalLabel(int kind, int offset) const {
    return std::string(DataSetOperationNames[kind]) + "::" +
           FormatNumber(static_cast<double>(m_kindCounters[static_cast<std::size_t>(kind)]) +
                        offset);
}

void CDataSet::CheckBaseline() const {
    if (m_baseline < 0)
        throw std::runtime_error("CDataSet::Subtract : no baseline selected\n");
    if (static_cast<std::size_t>(m_baseline) >= m_states.size() ||
        m_states[static_cast<std::size_t>(m_baseline)] != kTraceBaseline)
        throw std::runtime_error("invalid baseline index\n");
}

void CDataSet::LabelAndRecord(CDataSet& result, int kind, const std::string& action,
                              const std::string& detailHead, const std::string& detailTail) {
    for (std::size_t k = 0; k < result.m_labels.size(); ++k) {
        const std::string oldLabel = result.m_labels[k];
        result.m_derived[k] = 1;
        result.m_kinds[k] = kind;
        result.m_labels[k] = ProvisionalLabel(kind, static_cast<int>(k));
        AddHistoryEntry(MakeEntry(action, detailHead + kMark + oldLabel + kCrLf + "New line :  " +
                                              kMark + result.m_labels[k] + detailTail));
    }
}

CDataSet CDataSet::Subtract(const std::vector<int>& mask) {
    CheckBaseline();
    CDataSet r = Subset(mask);
    const std::vector<double>& baseline = GetValues()[m_baseline];
    for (int k = 0; k < r.GetValues().GetRowCount(); ++k)
        r.MutableValues()[k] -= baseline;
    LabelAndRecord(r, kKindSubtracted,
                   "Baseline Subtraction:", "Baseline subtracted from :", kCrLf);
    return r;
}

CDataSet CDataSet::Add(const std::vector<int>& mask) {
    CheckBaseline();
    CDataSet r = Subset(mask);
    const std::vector<double>& baseline = GetValues()[m_baseline];
    for (int k = 0; k < r.GetValues().GetRowCount(); ++k)
        r.MutableValues()[k] += baseline;
    LabelAndRecord(r, kKindAdded, "Baseline Addition", "Baseline added to :", kCrLf + kCrLf);
    return r;
}

CDataSet CDataSet::AddConstant(const std::vector<int>& mask, float c) {
    CDataSet r = Subset(mask);
    r.m_values = std::make_shared<Matrix>(r.GetValues() + static_cast<double>(c));
    r.m_kindCounters[kKindAdd] = m_kindCounters[kKindAdd];
    LabelAndRecord(r, kKindAdd, "Constant Addition",
                   "constant : " + StreamText(c) + " added to :", kCrLf);
    return r;
}

CDataSet CDataSet::MultiplyFactor(const std::vector<int>& mask, float f) {
    CDataSet r = Subset(mask);
    r.m_zTitle = "default";
    r.m_zDimName = "arb. unit";
    r.m_values = std::make_shared<Matrix>(r.GetValues() * static_cast<double>(f));
    LabelAndRecord(r, kKindMultiply, "Factor Multiplication",
                   "factor : " + StreamText(f) + " multiplied with :", kCrLf);
    return r;
}

CDataSet CDataSet::Average(const std::vector<int>& mask) {
    if (mask.size() != m_z.size())
        throw std::runtime_error("CDataSet::Subset : size mismatch in Z axis");
    std::vector<int> taken;
    for (std::size_t k = 0; k < mask.size(); ++k)
        if (mask[k] == 1 && static_cast<int>(k) != m_baseline)
            taken.push_back(static_cast<int>(k));
    // An average of nothing would be 0/0 everywhere: refuse it.
    if (taken.empty())
        throw std::runtime_error("CDataSet::Average : no trace selected\n");

    // Each point is the mean of the traces measured there; a point no taken
    // trace measured stays missing.
    std::vector<double> sum(GetXValues().size(), 0.0);
    std::vector<int> count(GetXValues().size(), 0);
    std::vector<std::string> labels;
    for (int k : taken) {
        labels.push_back(m_labels[static_cast<std::size_t>(k)]);
        const std::vector<double>& row = GetValues()[k];
        if (row.size() != sum.size())
            sum = sum + row; // refuses the unequal size
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (std::isfinite(row[j])) {
                sum[j] += row[j];
                ++count[j];
            }
        }
    }
    std::vector<double> mean(sum.size());
    for (std::size_t j = 0; j < sum.size(); ++j)
        mean[j] = count[j] > 0 ? sum[j] / static_cast<double>(count[j])
                               : std::numeric_limits<double>::quiet_NaN();

    CDataSet r;
    r.m_traceType = m_traceType;
    r.m_propertyDisplayName = m_propertyDisplayName;
    r.m_xTitle = m_xTitle;
    r.m_yTitle = m_yTitle;
    r.m_xDimName = m_xDimName;
    r.m_propertyText = m_propertyText;
    r.m_x = m_x;
    r.m_values = std::make_shared<Matrix>(1, static_cast<int>(GetXValues().size()), 0.0);
    r.MutableValues()[0] = mean;
    r.m_heldValues = Matrix(1, 0, 0.0);
    r.m_z = {0.0};
    r.m_derived = {1};
    r.m_kinds = {kKindAverage};
    r.m_labels = {ProvisionalLabel(kKindAverage, 0)};
    r.m_states = {kTracePresent};
    r.m_selected = 1;
    r.m_filled = 1;
    r.m_empty = 0;
    r.m_hasZ = false;

    std::string detail = "Averaged Traces : " + kCrLf;
    for (const std::string& label : labels)
        detail += kMark + label + kCrLf;
    detail += "New line :  " + kMark + r.m_labels[0] + kCrLf;
    m_history.Add(MakeEntry("Averaged Traces : ", detail)); // appending the result marks it
    return r;
}

CDataSet CDataSet::ConvertCDUnits(const std::vector<int>* mask, double factor,
                                  const std::string& unit) {
    CDataSet r;
    DataStore store = CreateDataStore(mask);
    r.ExtractTraces(store, 0, m_z.size() >= 2 ? 1 : -1, 0, -1);
    r.m_values = std::make_shared<Matrix>(r.GetValues() * factor);
    static const char* const kUnits[][2] = {
        {"deltaa", "CircularDichroism -deltaa"}, {"mcd", "CircularDichroism -mcd"},
        {"me", "CircularDichroism -me"},         {"mrmcd", "CircularDichroism -mrmcd"},
        {"mre", "CircularDichroism -mre"},       {"mrme", "CircularDichroism -mrme"},
    };
    r.m_propertyText = "CircularDichroism";
    for (const auto& u : kUnits) {
        if (unit == u[0]) {
            r.m_propertyText = u[1];
            break;
        }
    }
    // The traces are in the target unit now: their title, unit id and
    // display name say so, not the source unit's.
    const TraceUnit target(r.m_propertyText, -1);
    r.m_yTitle = target.GetLabel();
    r.m_traceType = target.GetUnitId();
    r.m_propertyDisplayName = target.GetPropertyDisplayName();
    return r;
}

std::vector<CDataSet> CDataSet::CF_Fit(const std::vector<int>& mask, const FitModel& model,
                                       const std::vector<int>& locks,
                                       const std::vector<double>& estimate, const void*,
                                       const void*, double low, double high, bool residual) {
    std::vector<CDataSet> result(residual ? 2 : 1);
    int marked = 0;
    for (int m : mask)
        if (m == 1)
            ++marked;
    if (marked != 1)
        throw std::runtime_error("CDataSet::CF_Fit : more than 1 trace selected\n");
    result[0] = Subset(mask);
    if (residual)
        result[1] = Subset(mask);

    int k = -1;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == 1 && static_cast<int>(i) != m_baseline) {
            k = static_cast<int>(i);
            break;
        }
    }
    if (k < 0)
        return result;

    const std::vector<double>& row = GetValues()[k];
    const std::vector<double>& x = GetXValues();
    const Marquardx fit(x, row, model, locks, estimate);
    // The curve and the residual exist where the trace was measured; a point
    // never measured stays missing in both.
    std::vector<double> curve(row.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t j = 0; j < row.size() && j < x.size(); ++j) {
        if (std::isfinite(row[j]))
            curve[j] = fit.Evaluate(x[j]);
    }
    result[0].MutableValues()[0] = curve;
    if (residual) {
        std::vector<double>& res = result[1].MutableValues()[0];
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (!std::isfinite(row[j]))
                res[j] = row[j];
            else
                res[j] = (low <= x[j] && x[j] <= high) ? row[j] - curve[j] : 0.0;
        }
    }
    result[0].m_derived[0] = 1;
    result[0].m_kinds[0] = kKindFit;
    result[0].m_labels[0] = ProvisionalLabel(kKindFit, 0);
    if (residual) {
        result[1].m_derived[0] = 1;
        result[1].m_kinds[0] = kKindFitResidual;
        result[1].m_labels[0] = ProvisionalLabel(kKindFitResidual, 0);
    }
    return result;
}
