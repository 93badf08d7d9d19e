#pragma once
// CDataSet: the viewer's working form of one property of a data store - a
// family of traces over one x axis, one trace per value of a second (z)
// dimension. Trace values are doubles in the chosen display unit.
//
// The working part of the x axis holds the x values up to the view
// selection's upper x limit; the values above it are held back, unconverted.
// Operations take the traces marked 1 in a mask (one int per trace), build a
// new data set and record history on the source; the source then appends the
// result with AppendTraces, which gives the final labels ("Subtracted:4")
// from its kind counters. A data set turns back into a store with
// CreateDataStore; the labels and kinds of appended traces travel in record
// list 1 of the store's view selection and are rebuilt by ExtractTraces.
//
// Failures are std::exception objects with fixed texts (see each member).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/DimensionSelection.h"
#include "datamodel/History.h"
#include "datamodel/Matrix.h"
#include "datamodel/TraceState.h"

class DataStore;
class FitModel;

// The operation-name table, indexed by trace kind (0 .. 11):
// "", "Added", "Subtracted", "Add", "Subtract", "Divide", "Multiply",
// "Average", "Smooth (s)", "Smooth (r)", "Fit (f)", "Fit (r)".
inline constexpr int kTraceKindCount = 12;
extern const char* const DataSetOperationNames[kTraceKindCount];

// Trace kinds given by the operations.
enum TraceKind {
    kKindStored = 0,
    kKindAdded = 1,
    kKindSubtracted = 2,
    kKindAdd = 3,
    kKindSubtract = 4,
    kKindDivide = 5,
    kKindMultiply = 6,
    kKindAverage = 7,
    kKindSmoothed = 8,
    kKindSmoothResidual = 9,
    kKindFit = 10,
    kKindFitResidual = 11,
};

// A copy of the matrix with c added to (multiplied into) every element.
// "matrix contains less then zero elements." for a negative size.
Matrix operator+(const Matrix& m, double c);
Matrix operator*(const Matrix& m, double f);

// How many leading bytes of text are one of fileNames: the whole text, or
// the part before "::" (a trace added from that file); 0 when none is.
std::size_t FileNamePrefixBytes(const std::string& text, const std::vector<std::string>& fileNames);

// The keyword of the dimension that holds the traces of a data set of one
// trace once traces are appended to it.
inline constexpr char kTraceDimensionKeyword[] = "Trace";
// A dimension name that begins with its keyword: a name that is empty,
// blank or option tokens only (" -arb", as earlier builds named the traces
// appended to one trace, or " " once a binary file dropped its "-arb") gets
// "Trace" in front; any other name stays as it is.
std::string TraceDimensionName(const std::string& name);

class CDataSet {
public:
    CDataSet();
    // Copies every field but the autoscale flag, which the copy has clear.
    CDataSet(const CDataSet& other) = default;
    CDataSet& operator=(const CDataSet& other) = default;
    // Moves are copies that take over the arrays (the autoscale flag is
    // cleared all the same); the moved-from data set is left empty.
    CDataSet(CDataSet&& other) = default;
    CDataSet& operator=(CDataSet&& other) = default;
    ~CDataSet();

    // ---- Subsets and appending -------------------------------------------
    // The traces marked 1 in mask, never the baseline trace. Throws
    // "CDataSet::Subset : size mismatch in Z axis" for a mask of another
    // length than the trace count.
    CDataSet Subset(const std::vector<int>& mask) const;
    // Subset of the first n traces.
    CDataSet ExtractTrace(int n) const;
    // The derived traces, in order. "Could not create valid dataset" when the
    // result cannot be built.
    CDataSet ExtractSelectedTraces() const;
    // Appends every trace of other: false, changing nothing, when the y units
    // differ, when the x axes have different lengths or when other holds a
    // trace kind outside 0 .. 11. The traces' dimension is marked "-arb";
    // that of a data set of one trace, which had none, is named "Trace".
    bool AppendTraces(const CDataSet& other);

    // ---- History ------------------------------------------------------------
    void AddHistoryEntry(const HistoryEntry& entry);
    void AppendHistory(const std::vector<HistoryEntry>& entries);
    const HistoryList& GetHistory() const { return m_history; }

    // ---- States, baseline and traces ----------------------------------------
    // False when the sizes differ. 1 selects (and counts), 2 makes the
    // baseline, anything else deselects.
    bool SetTraceStates(const std::vector<int>& states);
    // Makes trace i the baseline (the old one returns to selected); answers
    // the previous baseline index. An index outside the traces throws
    // std::out_of_range.
    int SetBaseline(int i);
    // The baseline trace returns to selected; answers the previous index.
    int ClearBaseline();
    // Row i of the working values becomes row (which must have one value per
    // working x value), its z value i; false for a bad index or row length.
    bool SetTrace(int i, const std::vector<double>& row, int derived, int kind);
    // The title (a window's caption) and the naming setting of appended
    // traces; the source name, which appended traces carry, is set from the
    // title while it is still empty.
    void SetTitle(std::string title);
    void SetTitle(std::string title, int naming);
    const std::string& GetTitle() const { return m_title; }
    int GetNamingSetting() const { return m_naming; }
    void SetSourceName(std::string name) { m_sourceName = std::move(name); }

    // ---- Queries --------------------------------------------------------------
    bool IsValid() const { return m_filled != 0 && m_empty == 0; }
    // Same y-axis title.
    bool HasSameSource(const CDataSet& other) const;
    // Same number of working x values, pairwise equal as floats.
    bool HasSameXAxis(const CDataSet& other) const;
    // At least two working x values and the last below the first.
    bool IsXDescending() const;
    // The default y range of the trace type; unknown types leave both alone.
    void GetDefaultYRange(double& low, double& high) const;

    // ---- From and to stores ------------------------------------------------------
    // Fills this (default-constructed) data set from property `property` of the
    // store with x dimension xDim and z dimension zDim (-1: one trace), values
    // in unit row unitChoice of the property's group (-1: the stored unit).
    // False when xDim or property is negative. Changes the store's current
    // property and the position of dimension zDim. A view-selection record
    // of an unknown kind throws "Trace type is out of range.\n\nIf you see
    // this message contact ORV Technical Support for a software update.".
    bool ExtractTraces(DataStore& store, int xDim, int zDim, int property, int unitChoice);
    // Copies the store's view-selection entries of dimensions xDim and zDim
    // (zDim < 0: 1 - xDim) into entries 0 and 1 of this data set's selection.
    void CopySelectionFromStore(const DataStore& store, int xDim, int zDim, int property);
    // A new store with the traces whose state is not 0 and, with a mask,
    // whose mask element is 1, the data set's store title, remarks and
    // history, and one
    // remark "Time Stamp : " with the time of now (in place of any time stamp
    // the remarks held). "Cannot create datastore" for a mask of the wrong
    // length.
    DataStore CreateDataStore(const std::vector<int>* mask) const;
    void InitialiseTraceStates();
    void SelectAllTraces(bool none);
    // Refills the working values from the store in the selected unit.
    bool ConvertUnits(DataStore& store, int xDim, int traceDim, int property);

    // ---- Trace arithmetic -------------------------------------------------------
    // Each returns a new data set with provisional labels ("Subtracted::5")
    // and records history on this data set (see TraceArithmetic.cpp).
    CDataSet Subtract(const std::vector<int>& mask);
    CDataSet Add(const std::vector<int>& mask);
    // One trace, the mean of the marked traces at each point over the traces
    // measured there (missing where none was). "CDataSet::Average : no trace
    // selected\n" when no trace takes part.
    CDataSet Average(const std::vector<int>& mask);
    CDataSet AddConstant(const std::vector<int>& mask, float c);
    CDataSet MultiplyFactor(const std::vector<int>& mask, float f);
    // The marked traces times factor, labelled with the CD unit ("mre" ...).
    CDataSet ConvertCDUnits(const std::vector<int>* mask, double factor, const std::string& unit);
    // The model curve of the one marked trace at the estimate (and, with
    // residual, the trace minus the curve for low <= x <= high, else 0).
    // "CDataSet::CF_Fit : more than 1 trace selected\n" unless exactly one
    // mask element is 1. The two pointer arguments are not used. A point the
    // trace never measured (no number) stays missing in both results.
    std::vector<CDataSet> CF_Fit(const std::vector<int>& mask, const FitModel& model,
                                 const std::vector<int>& locks, const std::vector<double>& estimate,
                                 const void* unused1, const void* unused2, double low, double high,
                                 bool residual);

    // ---- Accessors ------------------------------------------------------------------
    const std::string& GetPropertyDisplayName() const { return m_propertyDisplayName; }
    const std::string& GetXTitle() const { return m_xTitle; }
    const std::string& GetYTitle() const { return m_yTitle; }
    const std::string& GetZTitle() const { return m_zTitle; }
    const std::string& GetXDimensionName() const { return m_xDimName; }
    const std::string& GetPropertyText() const { return m_propertyText; }
    const std::string& GetZDimensionName() const { return m_zDimName; }
    bool IsAutoscale() const { return m_autoscale.value; }
    const std::vector<double>& GetXValues() const;
    // The working x values for a reader that keeps them, shared as the
    // values are (ShareValues).
    std::shared_ptr<const std::vector<double>> ShareXValues() const;
    const std::vector<double>& GetZValues() const { return m_z; }
    const Matrix& GetValues() const;
    // The working values for a reader that keeps them (a plot): copies of a
    // data set share their values until one of them changes its own.
    std::shared_ptr<const Matrix> ShareValues() const;
    const std::vector<double>& GetHeldXValues() const { return m_heldX; }
    const Matrix& GetHeldValues() const { return m_heldValues; }
    const std::vector<int>& GetTraceStates() const { return m_states; }
    const std::vector<int>& GetDerivedFlags() const { return m_derived; }
    const std::vector<int>& GetTraceKinds() const { return m_kinds; }
    const std::vector<std::string>& GetTraceLabels() const { return m_labels; }
    int GetTraceCount() const { return static_cast<int>(m_z.size()); }
    int GetSelectedCount() const { return m_selected; }
    bool HasZ() const { return m_hasZ; }
    bool IsCFRCompliant() const { return m_cfrCompliant; }
    int GetUnitChoice() const { return m_unitChoice; }
    void SetUnitChoice(int unit) { m_unitChoice = unit; }
    bool IsModified() const { return m_modified; }
    int GetTraceType() const { return m_traceType; }
    const std::string& GetSourceName() const { return m_sourceName; }
    // The texts that are names of files, as the file system spells them
    // rather than as texts of the data: the source name (the viewer names a
    // data set after its file) and those of the data sets whose traces were
    // appended, or that this one was taken from. A trace's label is such a
    // name, or begins with one and "::"; other labels are the data's own.
    std::vector<std::string> GetFileNames() const;
    const std::vector<int>& GetKindCounters() const { return m_kindCounters; }
    void SetKindCounter(int kind, int value) {
        m_kindCounters.at(static_cast<std::size_t>(kind)) = value;
    }
    const DimensionSelection& GetSelection() const { return m_selection; }
    // The title of the store the traces were taken from: a store made from
    // this data set (CreateDataStore) carries it.
    const std::string& GetStoreTitle() const { return m_storeTitle; }
    void SetStoreTitle(std::string title) { m_storeTitle = std::move(title); }
    const std::vector<std::string>& GetRemarks() const { return m_remarks; }
    void SetRemarks(std::vector<std::string> remarks) { m_remarks = std::move(remarks); }
    int GetBaselineIndex() const { return m_baseline; }

private:
    // A flag that a copy or assignment from another data set leaves clear.
    struct LocalFlag {
        bool value = false;
        LocalFlag() = default;
        LocalFlag(const LocalFlag&) {}
        LocalFlag& operator=(const LocalFlag& other) {
            if (this != &other)
                value = false;
            return *this;
        }
    };

    // Common steps of Subtract, Add, AddConstant and MultiplyFactor.
    void CheckBaseline() const;
    void LabelAndRecord(CDataSet& result, int kind, const std::string& action,
                        const std::string& detailHead, const std::string& detailTail);
    std::string ProvisionalLabel(int kind, int offset) const;

    std::string m_propertyDisplayName;
    std::string m_xTitle;
    std::string m_yTitle;
    std::string m_zTitle;
    std::string m_xDimName;
    std::string m_propertyText;
    std::string m_zDimName;
    LocalFlag m_autoscale;
    // The working x values, shared between copies: they never change in
    // place, a new axis is a new vector.
    std::shared_ptr<const std::vector<double>> m_x;
    std::vector<double> m_z;
    // The working values, shared between copies; a change goes to a copy of
    // its own first (MutableValues).
    Matrix& MutableValues();
    std::shared_ptr<Matrix> m_values;
    std::vector<double> m_heldX;
    Matrix m_heldValues;
    std::vector<int> m_states;
    std::vector<int> m_derived;
    std::vector<int> m_kinds;
    std::vector<std::string> m_labels;
    int m_selected = 0;
    int m_filled = 0;
    int m_empty = 1;
    bool m_hasZ = false;
    bool m_cfrCompliant = true;
    int m_unitChoice = -1;
    bool m_modified = false;
    int m_traceType = -1;
    std::string m_sourceName;
    std::vector<std::string> m_fileNames; // other files' names (GetFileNames)
    HistoryList m_history;
    std::vector<int> m_kindCounters;
    DimensionSelection m_selection;
    std::vector<std::string> m_spare;
    std::vector<std::string> m_remarks;
    std::string m_storeTitle;
    int m_baseline = -1;
    std::string m_title;
    int m_naming = 0;
};
