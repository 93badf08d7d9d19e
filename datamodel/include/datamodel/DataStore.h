#pragma once
// DataStore: one data set. An ordered list of dimensions (axes such as
// Wavelength, Time, Temperature), a block of float values with one value per
// property at every combination of dimension positions, the texts that
// describe the measurement, its processing history and its file attributes.
//
// Value layout: with dimensions D0 .. Dn-1 of c0 .. cn-1 values, the stride of
// dimension k is s0 = 1, sk = sk-1 * ck-1, and N = sn-1 * cn-1 (N = 1 without
// dimensions). The value of property p at positions (i0 .. in-1) lies at flat
// index p * N + sum(ik * sk): the first dimension varies fastest and the
// properties are outermost.
//
// Errors are std::exception objects with fixed texts: "Array out of bounds!"
// for any index (dimension, property, position) outside its range,
// "index out-of-range in Dimension::operator[]." for a dimension value index
// at or beyond the count, "Index out-of-range in DPointer::operator[]" for a
// flat index outside the value block. Look-ups by name answer -1.
//
// A store holds no lock; one thread uses it at a time.

#include <cstdint>
#include <istream>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/Array.h"
#include "datamodel/DPointer.h"
#include "datamodel/Dimension.h"
#include "datamodel/DimensionSelection.h"
#include "datamodel/FileAttributes.h"
#include "datamodel/History.h"

// The text of the exception a writer throws for a store it cannot write in a
// form its reader takes back.
inline constexpr const char* kDataStoreNotValidText = "Datastore not valid";

class DataStore {
public:
    // Limits of the native binary file; a store beyond them is not written.
    static constexpr int32_t kMaxRemarks = 255;
    static constexpr int32_t kMaxProperties = 255;
    static constexpr int32_t kMaxDimensions = 255;
    static constexpr int64_t kMaxValueBytes = 0x10000000; // also the most values of one dimension

    // Every text and array empty, no value block, data range (0, 0), current
    // property 0, flags false except saved, which takes the argument.
    explicit DataStore(bool saved = false);
    // propertyCount empty property texts, dimensionCount dimensions named
    // "UnInit", saved; the storage is not initialised.
    DataStore(std::string title, int propertyCount, int dimensionCount);
    // Copies that share nothing with the source, but for a value block its
    // owner made shareable (DPointer::Share), which the two hold together
    // until one of them writes. Assignment copies every field but the
    // modified-by name and the selection's reserved word.
    DataStore(const DataStore& source);
    DataStore& operator=(const DataStore& source);
    virtual ~DataStore();

    // ---- Building -------------------------------------------------------
    // Sizes the value block to P * N values, all 0, sets every position to 0,
    // resets the selection and appends a "DataStore initialized :" history
    // entry unless that is already the last entry (a store built a
    // dimension or a property at a time records it once). Without properties (or with N = 0) nothing but the positions
    // changes. Throws "Error (re)allocating memory for DPointer" when the
    // block cannot be had (history unchanged). Returns true.
    // A reader that is about to overwrite every value passes zeroFill false:
    // the block is then sized but its contents are left as they come.
    bool InitialiseStorage(bool zeroFill = true);
    // Appends a copy and re-initialises the storage; returns the new index.
    int AddDimension(const Dimension& dimension);
    // Appends the text and re-initialises the storage; returns the new index.
    int AddProperty(std::string text);
    // On a store without dimensions: property "None", dimension "None" with
    // the values 0 and 1, placeholder flag set; true. Otherwise false.
    bool MakePlaceholder();
    bool IsPlaceholder() const { return placeholder; }
    void AddRemark(std::string remark);
    // Appends the entry to the store's own history.
    void AddHistoryEntry(const HistoryEntry& entry) { history.Add(entry); }
    void SetAllowCaryFiles(bool allow) { allowCary = allow; }
    void SetCurrentProperty(int p) { currentProperty = p; }
    int GetCurrentProperty() const { return currentProperty; }

    int GetPropertyCount() const { return static_cast<int>(properties.GetCount()); }
    int GetDimensionCount() const { return static_cast<int>(dimensions.GetCount()); }
    // N: the product of the value counts of all dimensions (1 without any),
    // in 64 bits.
    int64_t GetPointCount() const;

    // ---- Look-up by name (byte strings, case-sensitive) -----------------
    // The first property text (dimension name) that begins with name; -1.
    int GetPropertyIndex(const std::string& name) const;
    int GetDimensionIndex(const std::string& name) const;
    // Exact match, or with firstWordOnly: the text begins with the first word
    // of name (characters up to a blank or NUL). -1 when none. An empty first
    // word (name empty or beginning with a blank) gives FindProperty the
    // first property, FindDimension the first dimension without a name.
    int FindProperty(const std::string& name, bool firstWordOnly) const;
    int FindDimension(const std::string& name, bool firstWordOnly) const;
    // The text (or its first word); "IllegalProperty" / "IllegalDimension"
    // for a bad index.
    std::string GetPropertyName(int i, bool firstWordOnly = false) const;
    std::string GetDimensionName(int i, bool firstWordOnly = false) const;
    // "Array out of bounds!" when no dimension name begins with name.
    Dimension& GetDimensionByName(const std::string& name);

    // ---- Positions ------------------------------------------------------
    // -1 for a bad index.
    int GetDimensionPosition(int i) const;
    // Stores the position unchecked; the accessors below check it when they
    // use it ("Array out of bounds!").
    void SetDimensionPosition(int i, int position);
    void SetDimensionPositionByName(const std::string& name, int position);
    float GetCurrentDimensionValue(int i) const;
    float GetCurrentDimensionValueByName(const std::string& name) const;

    // ---- Values (d a dimension index, p a property index) ---------------
    // Writes v at position k along d, every other dimension at its current
    // position.
    void SetDataValue(int d, int p, int k, float v);
    // A view (not owning) of c_d values, stride s_d, of property p along d
    // with every other dimension at its current position. Writing through it
    // writes the store; it is invalid once the storage is re-initialised.
    QLIB::Array<float> GetDataSlice(int d, int p);
    QLIB::Array<float> GetDataSliceByName(const std::string& name, int p);
    QLIB::Array<float> GetCurrentDataSlice(int d);
    // Copies source into the slice GetDataSlice(d, p) views ("Array out of
    // bounds!" when the source is shorter than the slice).
    void SetDataSlice(int d, int p, const QLIB::Array<float>& source);
    // Copies the c_d values GetDataSlice(d, p) views into out, with the same
    // checks, without taking a writable view (values shared with copies of
    // this store stay shared).
    void ReadDataSlice(int d, int p, float* out) const;
    // ReadDataSlice for `count` positions of dimension zd from `from` on
    // (the other dimensions at their positions; zd's own is not used nor
    // changed): slice i goes to out + i * c_d. Reads in the order the values
    // lie in memory, so that slices across the fastest dimension cost no
    // more than slices along it. A position outside zd throws as
    // SetDimensionPosition does.
    void ReadDataSlices(int d, int zd, int p, int from, int count, float* out) const;
    // The value of the current property at the current positions.
    float& CurrentValue();
    // One value per property at the given position of every dimension.
    QLIB::Array<float> GetPoint(const QLIB::Array<int>& indices) const;
    void SetPoint(const QLIB::Array<int>& indices, const QLIB::Array<float>& values);
    // Recomputes dataMin and dataMax over the whole block ("Index out-of-range
    // in DPointer::operator[]" for an empty block).
    void UpdateDataRange();

    // ---- Information and reports ----------------------------------------
    // A "Wavelength" dimension with at least 2 values and a "Time" dimension.
    bool IsSpectraKinetic() const;
    // The label of the trace at position index of dimension d when the
    // viewer added it (a fit, a residual, a smoothing, an average, another
    // file's trace); nothing for a measured one. The view selection tells
    // them apart: the values of d up to the upper limit of its range are the
    // measured traces; each one after them was added, and the chosen records
    // of d's list name them in their order. An added trace's value on d is
    // only where the viewer keeps it, no measured position.
    std::optional<std::string> AddedTraceLabel(int d, int index) const;
    // What an export of one trace leaves out: every trace along dimension d
    // but the one at the other dimensions' current positions (an added
    // trace by its label, a measured one by each other dimension's keyword
    // and value, "Time 60"), then every other property by its keyword; the
    // first `most` of them by name, and how many there are in all. None
    // when the store holds that one trace only.
    struct TraceNames {
        std::vector<std::string> names;
        int64_t count = 0;
    };
    TraceNames OtherTraceNames(int d, size_t most = kListedTraceNames) const;
    // The traces the viewer added (AddedTraceLabel), each by its label and
    // the position a file without trace labels stores it at, where it reads
    // back as a measured trace ("Fit:0 as Time 180"); the first `most` by
    // name, and how many there are in all.
    TraceNames AddedTracesAtPositions(size_t most = kListedTraceNames) const;
    static constexpr size_t kListedTraceNames = 12;
    const std::string& GetFormatName() const { return formatName; }
    const std::string& GetFilePath() const { return filePath; }
    bool IsSaved() const { return saved; }
    void SetSaved(bool isSaved) { saved = isSaved; }
    // lastModified = the ctime text of now without its line feed; returns it.
    std::string UpdateLastModified();
    // parentAttributes = parent's own attributes with parentFileName; then
    // this store's attributes are re-stamped from them.
    void SetParentAttributes(const DataStore& parent, const std::string& parentFileName,
                             bool modified, bool cfrCompliant);
    // The "Attributes :" report (CR LF line ends); for a "CARY-ASCII" store the
    // title and the header lines.
    void WriteAttributes(std::ostream& out) const;
    // DescribeProperty of each property, then DescribeDimension of each
    // dimension; for a "CARY-ASCII" store the header lines.
    QLIB::Array<std::string> GetDescriptionLines() const;
    // The value text of one property, nested by dimension, from level (a
    // dimension index, normally the last) down to 0; cursor walks the value
    // block in layout order. Level 0 is c0 values joined by ","; level L is cL
    // times a line end ("\r\n") and level L-1. Numbers in the stream's own
    // format. A cursor outside the value block throws "Index out-of-range in
    // DPointer::operator[]"; a negative level "The file is corrupt.\n".
    void WriteValueBlock(std::ostream& out, int level, const float*& cursor) const;
    void WriteValueBlock(std::ostream& out, int level, float*& cursor) const;
    // Reads that text (numbers in the C locale); a missing "," fails the
    // stream and stops.
    void ReadValueBlock(std::istream& in, int level, float*& cursor);

    // ---- Files ------------------------------------------------------------
    // Every reader below, and Load, reads into a store of its own and takes
    // it over only when the read succeeds: a reader that throws or leaves its
    // stream failed, or a Load that throws or answers false, leaves this
    // store exactly as it was.
    //
    // Loading by first line (true when the file was read and its stream is
    // clean; false when it cannot be opened or the read ended unclean),
    // information lines.
    bool Load(const std::string& path, bool headerOnly = false);
    QLIB::Array<std::string> GetInfoLines() const;

    // "QelBinaryX" (.dsx): the whole store with a CRC-32. The writer checks the
    // store first and throws "Datastore not valid" before writing anything when
    // its reader would not take it back (see ValidateForQelBinaryX); it sets
    // the format name, removes "-arb" from the dimension names and, unless
    // headerOnly, marks the store saved. The reader throws "The file is
    // corrupt.\n" for any damage; a header-only read leaves zeroed values.
    std::ostream& WriteQelBinaryX(std::ostream& out, bool headerOnly = false);
    std::istream& ReadQelBinaryX(std::istream& in, bool headerOnly = false);
    // Empty when the store can be written as "QelBinaryX", else what is wrong.
    std::string ValidateForQelBinaryX(bool headerOnly = false) const;

    // "QelBinary" (.dsb), the older binary form.
    std::ostream& WriteQelBinary(std::ostream& out, bool headerOnly = false);
    std::istream& ReadQelBinary(std::istream& in, bool headerOnly = false);

    // "QelDataStore" (.dsa), the text form (CR LF line ends). The writer
    // throws "Datastore not valid" before writing anything for a store its
    // reader would not take back (see ValidateForQelDataStore).
    std::ostream& WriteQelDataStore(std::ostream& out, bool headerOnly = false);
    std::istream& ReadQelDataStore(std::istream& in, bool headerOnly = false);
    std::string ValidateForQelDataStore(bool headerOnly = false) const;

    // The native forms written to a file through the support library's safe
    // writer (support/SafeFile.h): a temporary file in the same folder,
    // flushed to disk and renamed over the file, so that a failed write
    // leaves an existing file whole; a replaced file keeps its mode and
    // owner, and a symbolic link is written through. False when the file
    // could not be written (the store then keeps its saved flag; why, when
    // given, receives the writer's reason, such as a file with several names
    // that a save would part); "Datastore not valid" as the stream writers.
    // With replace false a file is only ever created: where anything has the
    // name, or takes it meanwhile, the write is refused and it stays.
    bool WriteQelBinaryXFile(const std::string& path, bool headerOnly = false, std::string* why = nullptr,
                             bool replace = true);
    bool WriteQelDataStoreFile(const std::string& path, bool headerOnly = false, std::string* why = nullptr);

    // Exports and other formats.
    std::ostream& WriteQelDataCSV(std::ostream& out, bool appendDataBlock);
    std::ostream& WriteQelDataTSV(std::ostream& out, bool decimalComma);
    std::ostream& WriteSimpleCSV(std::ostream& out);
    std::ostream& WriteOrvAscii(std::ostream& out, int dimensionIndex);
    std::istream& ReadOrvAscii(std::istream& in);
    std::ostream& WriteOrvAsciiSpectraKinetic(std::ostream& out);
    std::istream& ReadOrvAsciiSpectraKinetic(std::istream& in);
    std::ostream& WriteJCAMPDX(std::ostream& out);
    std::istream& ReadJCAMPDX(std::istream& in);
    std::istream& ReadCaryAscii(std::istream& in);
    std::istream& ReadAscii(std::istream& in);

    // ---- Options, keyed remarks and settings (control program) ----------
    // Defined in DataStoreControl.cpp; the name:value list helpers they use
    // are in "datamodel/PropertyEntries.h". None of them takes a lock.
    //
    // 1 when the first dimension whose name begins with name (else the first
    // such property) contains token anywhere, 0 when it does not, -1 when
    // the store has neither. Tokens are plain substrings: "-auto" is found
    // in "-autopm". Callers that want "present" test for 1.
    int HasOptionToken(const std::string& name, const std::string& token) const;
    // The most recent remark whose key (text up to the first ':', one
    // leading '#' left out) is name: its text from position length(name) + 2
    // on, which for "#K: v" is " v" and for "K: v" is "v". "" when none.
    std::string GetRemarkValue(const std::string& name) const;
    // Writes "#name: value". A remark whose key, '#' included, equals name
    // (one written without the '#') is replaced; otherwise the remark is
    // appended, so each call for a key written this way adds a line and
    // GetRemarkValue answers the latest.
    void SetRemarkValue(const std::string& name, const std::string& value);
    // SetRemarkValue with x in a stream's default float form, C locale
    // (six significant digits: 512.25, 1.23457e+06).
    void SetRemarkFloat(const std::string& name, float x);
    // The same with one blank and text after the number ("2.5 ms").
    void SetRemarkFloatWithText(const std::string& name, float x, const std::string& text);
    // AddRemark of the text unchanged; a null text adds nothing.
    void AddRemarkText(const char* text);
    // Sets every "name:value" entry of list in the settings list (an entry of
    // the same name gets the new value, else it is appended). Entries
    // without ':' are skipped. True when at least one entry was written.
    bool MergePropertyEntries(QLIB::Array<std::string> list);
    // Removes dimension i (the others keep their order); nothing for a bad
    // index. The storage is re-initialised unless the dimension held exactly
    // one value, whose removal leaves the value layout as it was.
    void RemoveDimension(int i);
    // GetDataSlice along the dimension GetDimensionIndex(name) for the
    // current property; "Array out of bounds!" when no dimension matches.
    QLIB::Array<float> GetCurrentDataSliceByName(const std::string& name);

    // ---- Fields, in this order ------------------------------------------
    std::string title;
    QLIB::Array<std::string> remarks;
    QLIB::Array<std::string> properties; // keyword and option tokens; 0 = measurement type
    QLIB::Array<Dimension> dimensions;
    QLIB::Array<std::string> optionLines; // written after the dimensions by the text forms
    QLIB::Array<std::string> headerLines; // kept from a CARY-ASCII import
    HistoryList history;                  // oldest first
    QLIB::Array<std::string> settings;    // "name:value" method settings
    bool placeholder = false;
    DPointer values; // P * N floats once initialised
    double dataMin = 0.0;
    double dataMax = 0.0;
    int32_t currentProperty = 0;
    std::string formatName;                // e.g. "QelBinaryX", "CARY-ASCII"
    std::string filePath;                  // set by Load
    std::string lastModified;              // set by UpdateLastModified
    std::string modifiedBy;                // printed by the delimited exports
    bool allowCary = false;                // lets Load try the CARY-ASCII detection
    bool saved = false;                    // false while unsaved data is held
    DimensionSelection selection;          // the viewer's view selection
    FileAttributes attributes;             // this store's own
    ParentFileAttributes parentAttributes; // the store it was derived from

private:
    // The readers proper. Each fills this store in place, as far as it gets;
    // the public readers and Load run them on a reading copy (below) and take
    // the result in only when the read succeeded.
    std::istream& ReadQelBinaryXInPlace(std::istream& in, bool headerOnly);
    std::istream& ReadQelBinaryInPlace(std::istream& in, bool headerOnly);
    std::istream& ReadQelDataStoreInPlace(std::istream& in, bool headerOnly);
    std::istream& ReadOrvAsciiInPlace(std::istream& in);
    std::istream& ReadOrvAsciiSpectraKineticInPlace(std::istream& in);
    // headerOnly: a look at the file, which tells the user nothing.
    std::istream& ReadJCAMPDXInPlace(std::istream& in, bool headerOnly = false);
    std::istream& ReadCaryAsciiInPlace(std::istream& in);
    std::istream& ReadAsciiInPlace(std::istream& in);
    // A store that equals this one in every field but the value block, which
    // it leaves empty (every reader sizes the block afresh before it
    // succeeds).
    DataStore ReadingCopy() const;
    // Runs read on a reading copy; when it returns without an exception and
    // the stream has not failed, the copy's contents become this store's.
    // Otherwise this store is left exactly as it was.
    template <class Read> std::istream& ReadReplacing(std::istream& in, Read read);
    // Every field but the value block, as operator= copies them.
    void CopyAllButValues(const DataStore& source);
    // Exchanges every field (modified-by name and reserved word included).
    void Swap(DataStore& other) noexcept;

    // Flat index (without the property term) of the current positions, with
    // dimension `along` taken at position 0, and that dimension's stride.
    // Every other position is checked against its dimension's count.
    int64_t CurrentOffset(int along, int64_t* alongStride) const;
    void CheckProperty(int p) const;
    void CheckFlatRange(int64_t first, int64_t last) const;
};

// The warning box of an export that leaves traces out, shown in the style
// of SimpleCSV's one-dimension warning: "Warning!", what the format holds,
// and the names of the traces the saved file does not contain (those
// named, then how many more there are).
inline constexpr unsigned kLeftTracesBoxStyle = 0x43030;
std::string LeftTracesText(const std::string& holds, const DataStore::TraceNames& left);
std::string LeftTracesText(const std::string& holds, const std::vector<std::string>& names);
// The warning box of a save in a format without trace labels (QelDataStore,
// QelBinary) of a store that holds traces the viewer added: which of them
// the file stores at positions they were not measured at, and the format
// that keeps them. Empty when there are none.
std::string AddedTracesText(const std::string& format, const DataStore::TraceNames& added);
// Shows that box, in the style of the left-traces box, when store holds
// added traces.
void TellOfAddedTraces(const DataStore& store, const std::string& format);
