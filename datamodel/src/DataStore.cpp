/*
 * Holds a block of float values in one flat array, property after property, with the first
 * dimension running fastest inside a property. The dimensions' counts give the strides and their
 * current positions pick a point, so changing a count means sizing the block again through
 * InitialiseStorage before values are read. Slice, point and single-value access share the same
 * offset arithmetic, which saturates rather than overflows and is checked before raw pointers are
 * used. The rest looks up names by text, copies and swaps stores, keeps the value range up to date
 * and writes descriptive text.
 */
#include "datamodel/DataStore.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DataStoreDetail.h"
#include "datamodel/Vocabulary.h"

namespace datastore_detail {

// Multiplies counts and strides without overflow. A zero or negative factor gives 0, so an empty
// dimension makes the whole product empty.
int64_t MultiplySaturated(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) {
        return 0;
    }
    // Dividing first keeps the test itself from overflowing. Were kSaturated 100, then a = 34 and
    // b = 3 would give the cap, as 34 > 100 / 3 = 33, while 33 and 3 would pass and give 99.
    if (a > kSaturated / b) {
        return kSaturated;
    }
    return a * b;
}

#if defined(__SSE2__)
namespace {

// Folds the stored lanes of running minima and maxima into low and high, by
// the rule of the plain loop in ExtendRange.
void FoldLanes(const float* lows, const float* highs, int count, float& low, float& high) {
    for (int k = 0; k < count; ++k) {
        low = lows[k] < low ? lows[k] : low;
        high = highs[k] > high ? highs[k] : high;
    }
}

} // namespace
#endif

#if defined(__x86_64__)
namespace {

// The processor is asked once, on the first call; the static keeps the answer for later calls.
bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has;
}

// The 512-bit form of the loop below: 64 values a step.
__attribute__((target("avx512f"))) int64_t ExtendRangeAvx512(const float* data, int64_t n,
                                                             float& low, float& high) {
    __m512 lows[4], highs[4];
    // The lanes start from the caller's bounds, so the result extends the given range instead of
    // replacing it.
    for (int k = 0; k < 4; ++k) {
        lows[k] = _mm512_set1_ps(low);
        highs[k] = _mm512_set1_ps(high);
    }
    int64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (int k = 0; k < 4; ++k) {
            // (The all-ones masked forms: the plain ones draw a false
            // "uninitialized" warning from g++ 12.)
            const __m512 v = _mm512_loadu_ps(data + i + 16 * k);
            lows[k] = _mm512_maskz_min_ps(0xFFFF, v, lows[k]);
            highs[k] = _mm512_maskz_max_ps(0xFFFF, v, highs[k]);
        }
    }
    float lowLanes[64], highLanes[64];
    for (int k = 0; k < 4; ++k) {
        _mm512_storeu_ps(lowLanes + 16 * k, lows[k]);
        _mm512_storeu_ps(highLanes + 16 * k, highs[k]);
    }
    FoldLanes(lowLanes, highLanes, 64, low, high);
    // The number of values handled, a multiple of 64; the caller goes on from there.
    return i;
}

} // namespace
#endif

// Widens low and high to take in n values, using the widest steps first and leaving the remainder
// to narrower ones. With n = 100 and AVX-512, the first 64 values go through the 512-bit form, the
// next 32 through two SSE steps of 16 and the last 4 through the plain loop. A NaN in the data
// never replaces a bound, because comparisons with it are false.
void ExtendRange(const float* data, int64_t n, float& low, float& high) {
    int64_t i = 0;
#if defined(__x86_64__)
    // The processor test must come before the call: the 512-bit function is compiled for
    // instructions that other x86-64 processors cannot run.
    if (n >= 64 && HasAvx512()) {
        i = ExtendRangeAvx512(data, n, low, high);
    }
#endif
#if defined(__SSE2__)
    // minps/maxps take their second operand when the comparison is false,
    // which is the rule above.
    // Four running minima and maxima, so that no step waits on the last one.
    __m128 lows[4], highs[4];
    // Seeded after the 512-bit pass, so its bounds carry over. When fewer than 16 values remain,
    // the lanes fold back to the same low and high.
    for (int k = 0; k < 4; ++k) {
        lows[k] = _mm_set1_ps(low);
        highs[k] = _mm_set1_ps(high);
    }
    for (; i + 16 <= n; i += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(data + i + 4 * k);
            // The operand order matters: with v first, a NaN in v yields the running value.
            // Swapped, the NaN would enter the lane.
            lows[k] = _mm_min_ps(v, lows[k]);
            highs[k] = _mm_max_ps(v, highs[k]);
        }
    }
    float lowLanes[16], highLanes[16];
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(lowLanes + 4 * k, lows[k]);
        _mm_storeu_ps(highLanes + 4 * k, highs[k]);
    }
    FoldLanes(lowLanes, highLanes, 16, low, high);
#endif
    // Takes the values left over by the vector steps, or all of them where SSE2 is not available.
    for (; i < n; ++i) {
        const float v = data[i];
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
}

[[noreturn]] void ThrowOutOfBounds() {
    throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
}

[[noreturn]] void ThrowValueIndex() {
    throw std::runtime_error("Index out-of-range in DPointer::operator[]");
}

[[noreturn]] void ThrowNotValid() {
    throw std::runtime_error(kDataStoreNotValidText);
}

} // namespace datastore_detail

using namespace datastore_detail;

namespace {

bool BeginsWith(const std::string& text, const std::string& key) {
    return text.size() >= key.size() && text.compare(0, key.size(), key) == 0;
}

// A text without a blank comes back whole, since find then gives npos and substr takes everything.
std::string UpToBlank(const std::string& text) {
    return text.substr(0, text.find(' '));
}

} // namespace

// ---- Construction -------------------------------------------------------

DataStore::DataStore(bool isSaved) : saved(isSaved) {}

// Negative counts become 0 before the cast, as -1 would otherwise turn into 4294967295 entries. No
// value storage is sized here; that waits for InitialiseStorage, once the dimensions have their
// counts.
DataStore::DataStore(std::string storeTitle, int propertyCount, int dimensionCount)
    : title(std::move(storeTitle)), properties(static_cast<uint32_t>(std::max(propertyCount, 0))),
      dimensions(static_cast<uint32_t>(std::max(dimensionCount, 0))), saved(true) {}

DataStore::DataStore(const DataStore& source) {
    *this = source;
}

// Copies everything CopyAllButValues covers and then the values. The target keeps its own
// modifiedBy, which neither step touches.
DataStore& DataStore::operator=(const DataStore& source) {
    if (&source == this) {
        return *this;
    }
    CopyAllButValues(source);
    values = source.values;
    return *this;
}

// The shared part of assignment and ReadingCopy. A new member has to be added here as well as in
// Swap, or copies will silently lack it.
void DataStore::CopyAllButValues(const DataStore& source) {
    placeholder = source.placeholder;
    parentAttributes = source.parentAttributes;
    attributes = source.attributes;
    selection = source.selection; // the reserved word is not copied
    saved = source.saved;
    history = source.history;
    title = source.title;
    remarks = source.remarks;
    properties = source.properties;
    dimensions = source.dimensions;
    optionLines = source.optionLines;
    dataMin = source.dataMin;
    dataMax = source.dataMax;
    currentProperty = source.currentProperty;
    settings = source.settings;
    formatName = source.formatName;
    filePath = source.filePath;
    lastModified = source.lastModified;
    allowCary = source.allowCary;
    headerLines = source.headerLines;
}

// Makes a copy without the value block but with modifiedBy and the reserved word, which plain
// assignment leaves out. Its dimensions still describe the full block, so their counts say nothing
// about how many values the copy holds.
DataStore DataStore::ReadingCopy() const {
    DataStore copy;
    copy.CopyAllButValues(*this);
    copy.modifiedBy = modifiedBy;
    copy.selection.reserved = selection.reserved;
    return copy;
}

// Exchanges the full state, including the values, modifiedBy and the selection, without copying
// the value block element by element through a temporary store.
void DataStore::Swap(DataStore& other) noexcept {
    using std::swap;
    swap(title, other.title);
    swap(remarks, other.remarks);
    swap(properties, other.properties);
    swap(dimensions, other.dimensions);
    swap(optionLines, other.optionLines);
    swap(headerLines, other.headerLines);
    swap(history, other.history);
    swap(settings, other.settings);
    swap(placeholder, other.placeholder);
    values.Swap(other.values);
    swap(dataMin, other.dataMin);
    swap(dataMax, other.dataMax);
    swap(currentProperty, other.currentProperty);
    swap(formatName, other.formatName);
    swap(filePath, other.filePath);
    swap(lastModified, other.lastModified);
    swap(modifiedBy, other.modifiedBy);
    swap(allowCary, other.allowCary);
    swap(saved, other.saved);
    selection.Swap(other.selection);
    swap(attributes, other.attributes);
    swap(parentAttributes, other.parentAttributes);
}

DataStore::~DataStore() = default;

// ---- Building -------------------------------------------------------------

int64_t DataStore::GetPointCount() const {
    int64_t n = 1;
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        n = MultiplySaturated(n, dimensions[j].GetCount());
    }
    return n;
}

// Sizes the value block for the present properties and dimensions, puts the dimension positions
// back to 0 and resets the selection. Two properties over dimensions of 3 and 4 values need 2 * 3
// * 4 = 24 values. With no properties or an empty dimension it returns true early and leaves the
// existing block, selection and history as they are.
bool DataStore::InitialiseStorage(bool zeroFill) {
    const int64_t propertyCount = GetPropertyCount();
    if (propertyCount <= 0) {
        return true;
    }
    int64_t total = propertyCount;
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        total = MultiplySaturated(total, dimensions[j].GetCount());
        dimensions[j].SetPosition(0);
    }
    if (total <= 0) {
        return true;
    }
    // The block is sized with an int, so a larger total must be refused before the casts below. A
    // saturated product is meant to end here too.
    if (total > std::numeric_limits<int32_t>::max()) {
        throw std::runtime_error("Error (re)allocating memory for DPointer");
    }
    // Without zeroFill the caller has to write the values itself before they are read.
    if (!zeroFill) {
        values.AllocateForOverwrite(static_cast<int>(total));
    } else if (values.GetCount() == total) {
        values.Zero();
    } else {
        const bool keptValues = values.GetCount() > 0;
        values.Reallocate(static_cast<int>(total)); // new values are 0
        // Old values would otherwise stay in place under a new layout, where they belong to other
        // points. A block that was empty holds just new zeros and needs no second pass.
        if (keptValues) {
            values.Zero();
        }
    }
    selection.Reset(*this);
    // A store initialised again while it is being built (a dimension or a
    // property at a time) records its initialisation once.
    constexpr char kInitialised[] = "DataStore initialized :";
    const uint32_t entries = history.GetCount();
    // Compares with the last entry alone, so an initialisation that follows some other recorded
    // action is recorded again.
    if (entries == 0 || history[entries - 1].GetAction() != kInitialised) {
        HistoryEntry entry;
        entry.SetAction(kInitialised);
        entry.SetDetail("DataStore created and initialized for data acquisition.\r\n");
        history.Add(entry);
    }
    return true;
}

// Appends a dimension and returns its index. The new dimension multiplies the point count, so the
// block is sized again at once.
int DataStore::AddDimension(const Dimension& dimension) {
    const uint32_t index = dimensions.GetCount();
    const Dimension copy(dimension); // the argument may live in this store
    dimensions.Resize(index + 1);
    dimensions[index] = copy;
    InitialiseStorage();
    return static_cast<int>(index);
}

// Appends a property and returns its index. Before the first dimension is added a property has one
// point, so the block then holds one value for each property.
int DataStore::AddProperty(std::string text) {
    const uint32_t index = properties.GetCount();
    properties.Resize(index + 1);
    properties[index] = std::move(text);
    InitialiseStorage();
    return static_cast<int>(index);
}

bool DataStore::MakePlaceholder() {
    if (dimensions.GetCount() >= 1) {
        return false;
    }
    AddProperty(vocabulary::kNone);
    Dimension none(vocabulary::kNone, 2);
    none[0] = 0.0f;
    none[1] = 1.0f;
    AddDimension(none);
    placeholder = true;
    return true;
}

void DataStore::AddRemark(std::string remark) {
    try {
        const uint32_t index = remarks.GetCount();
        remarks.Resize(index + 1);
        remarks[index] = std::move(remark);
    } catch (const std::bad_alloc&) {
        // The remark is dropped when the list cannot grow.
    }
}

// ---- Look-up by name ------------------------------------------------------

int DataStore::GetPropertyIndex(const std::string& name) const {
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        if (BeginsWith(properties[i], name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int DataStore::GetDimensionIndex(const std::string& name) const {
    for (uint32_t i = 0; i < dimensions.GetCount(); ++i) {
        if (BeginsWith(dimensions[i].GetName(), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// With firstWordOnly, a property matches when it begins with the first word of name. Otherwise the
// full texts must be equal, which is stricter than GetPropertyIndex.
int DataStore::FindProperty(const std::string& name, bool firstWordOnly) const {
    const std::string key = firstWordOnly ? FirstWord(name) : name;
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        if (firstWordOnly ? BeginsWith(properties[i], key) : properties[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int DataStore::FindDimension(const std::string& name, bool firstWordOnly) const {
    const std::string key = firstWordOnly ? FirstWord(name) : name;
    // An empty first word stands for a dimension without a name, not for
    // every name (each of which begins with it).
    const bool exact = !firstWordOnly || key.empty();
    for (uint32_t i = 0; i < dimensions.GetCount(); ++i) {
        const std::string& text = dimensions[i].GetName();
        if (exact ? text == key : BeginsWith(text, key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An index out of range gives a fixed text instead of an exception, so the result can be shown as
// it is.
std::string DataStore::GetPropertyName(int i, bool firstWordOnly) const {
    if (i < 0 || i >= GetPropertyCount()) {
        return "IllegalProperty";
    }
    return firstWordOnly ? UpToBlank(properties[i]) : properties[i];
}

std::string DataStore::GetDimensionName(int i, bool firstWordOnly) const {
    if (i < 0 || i >= GetDimensionCount()) {
        return "IllegalDimension";
    }
    return firstWordOnly ? dimensions[i].GetShortName() : dimensions[i].GetName();
}

Dimension& DataStore::GetDimensionByName(const std::string& name) {
    return dimensions[GetDimensionIndex(name)];
}

// ---- Positions ------------------------------------------------------------

int DataStore::GetDimensionPosition(int i) const {
    if (i < 0 || i >= GetDimensionCount()) {
        return -1;
    }
    return dimensions[i].GetPosition();
}

void DataStore::SetDimensionPosition(int i, int position) {
    dimensions[i].SetPosition(position);
}

void DataStore::SetDimensionPositionByName(const std::string& name, int position) {
    dimensions[GetDimensionIndex(name)].SetPosition(position);
}

// The coordinate on the dimension's own axis at its current position, not a value from the data
// block.
float DataStore::GetCurrentDimensionValue(int i) const {
    const Dimension& dimension = dimensions[i];
    return dimension[dimension.GetPosition()];
}

float DataStore::GetCurrentDimensionValueByName(const std::string& name) const {
    return GetCurrentDimensionValue(GetDimensionIndex(name));
}

// ---- Values -----------------------------------------------------------------

void DataStore::CheckProperty(int p) const {
    if (p < 0 || p >= GetPropertyCount()) {
        ThrowOutOfBounds();
    }
}

// Checks a run of flat indices, last included, before it is read through a raw pointer. Strides
// are not negative, so checking both ends covers the elements between them.
void DataStore::CheckFlatRange(int64_t first, int64_t last) const {
    if (first < 0 || last < first || last >= values.GetCount()) {
        ThrowValueIndex();
    }
}

// Gives the flat offset, within one property, of the current positions. The dimension named by
// along adds nothing and its position is not checked; its stride is handed back instead. With
// dimensions of 3 and 4 values at positions 2 and 1, along = -1 gives 2 + 1 * 3 = 5, while along =
// 1 gives offset 2 and stride 3.
int64_t DataStore::CurrentOffset(int along, int64_t* alongStride) const {
    int64_t stride = 1;
    int64_t offset = 0;
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        const Dimension& dimension = dimensions[j];
        const int count = dimension.GetCount();
        if (static_cast<int>(j) == along) {
            if (alongStride) {
                *alongStride = stride;
            }
        } else {
            const int position = dimension.GetPosition();
            if (position < 0 || position >= count) {
                ThrowOutOfBounds();
            }
            offset += MultiplySaturated(position, stride);
            offset = std::min(offset, kSaturated);
        }
        // The stride grows after its use, so a dimension's step is the product of the counts
        // before it.
        stride = MultiplySaturated(stride, count);
    }
    return offset;
}

// Writes the value at index k of dimension d in property p, with the other dimensions at their
// current positions.
void DataStore::SetDataValue(int d, int p, int k, float v) {
    const int count = dimensions[d].GetCount();
    CheckProperty(p);
    if (k < 0 || k >= count) {
        ThrowOutOfBounds();
    }
    int64_t stride = 1;
    const int64_t offset = CurrentOffset(d, &stride);
    // With dimensions of 3 and 4 values, the first at position 2, d = 1, p = 1 and k = 3 give 2 +
    // 12 * 1 + 3 * 3 = 23, the last of the 24 values of two properties.
    const int64_t index =
        offset + MultiplySaturated(GetPointCount(), p) + MultiplySaturated(k, stride);
    values[std::min(index, kSaturated)] = v;
}

// Builds an array on the store's own memory that runs along dimension d, with the other dimensions
// at their current positions. The stride lets it step over the values in between.
QLIB::Array<float> DataStore::GetDataSlice(int d, int p) {
    const int count = dimensions[d].GetCount();
    CheckProperty(p);
    int64_t stride = 1;
    const int64_t offset = CurrentOffset(d, &stride);
    // An empty dimension has no last element, so it must leave before the range check, which would
    // throw on an empty block.
    if (count == 0) {
        return QLIB::Array<float>();
    }
    const int64_t first = std::min(offset + MultiplySaturated(GetPointCount(), p), kSaturated);
    // For dimensions of 3 and 4 values, with the first at position 2, d = 1 and p = 1, the slice
    // runs from 2 + 12 = 14 to 14 + 3 * 3 = 23.
    const int64_t last = std::min(first + MultiplySaturated(count - 1, stride), kSaturated);
    CheckFlatRange(first, last);
    return QLIB::Array<float>(static_cast<uint32_t>(count), values.GetData() + first,
                              static_cast<uint32_t>(stride));
}

QLIB::Array<float> DataStore::GetDataSliceByName(const std::string& name, int p) {
    return GetDataSlice(GetDimensionIndex(name), p);
}

QLIB::Array<float> DataStore::GetCurrentDataSlice(int d) {
    return GetDataSlice(d, currentProperty);
}

// Copies the elements GetDataSlice would address into out, packed without gaps. The caller
// provides room for as many floats as dimension d has values.
void DataStore::ReadDataSlice(int d, int p, float* out) const {
    const int count = dimensions[d].GetCount();
    CheckProperty(p);
    int64_t stride = 1;
    const int64_t offset = CurrentOffset(d, &stride);
    if (count == 0) {
        return;
    }
    const int64_t first = std::min(offset + MultiplySaturated(GetPointCount(), p), kSaturated);
    const int64_t last = std::min(first + MultiplySaturated(count - 1, stride), kSaturated);
    CheckFlatRange(first, last);
    const float* in = values.GetData() + first;
    for (int k = 0; k < count; ++k, in += stride)
        out[k] = *in;
}

// Reads count slices along d, at positions from, from + 1 and so on of zd, into consecutive rows
// of out. Room for count times the size of d is needed. The current positions of d and zd play no
// part; the remaining dimensions stay at theirs.
void DataStore::ReadDataSlices(int d, int zd, int p, int from, int count, float* out) const {
    const int n = dimensions[d].GetCount();
    const int positions = dimensions[zd].GetCount();
    CheckProperty(p);
    // Subtracting from avoids the overflow that from + count could cause. A from beyond the end
    // makes the right side negative, so even a count of 0 throws.
    if (zd == d || from < 0 || count < 0 || count > positions - from) {
        ThrowOutOfBounds();
    }
    if (n == 0 || count == 0) {
        return;
    }
    // The strides of both dimensions, and the offset of the others at
    // their positions.
    int64_t stride = 1, zStride = 1, offset = 0, step = 1;
    // One pass finds both strides, where CurrentOffset could hand back just one.
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        const Dimension& dimension = dimensions[j];
        const int size = dimension.GetCount();
        if (static_cast<int>(j) == d) {
            stride = step;
        } else if (static_cast<int>(j) == zd) {
            zStride = step;
        } else {
            const int position = dimension.GetPosition();
            if (position < 0 || position >= size) {
                ThrowOutOfBounds();
            }
            offset = std::min(offset + MultiplySaturated(position, step), kSaturated);
        }
        step = MultiplySaturated(step, size);
    }
    const int64_t first =
        std::min(offset + MultiplySaturated(GetPointCount(), p) + MultiplySaturated(from, zStride), kSaturated);
    // The far corner of the region. With dimensions of 3 and 4 values, d = 1, zd = 0, p = 0, from
    // = 1 and count = 2, first is 1 and last is 1 + 3 * 3 + 1 * 1 = 11.
    const int64_t last = std::min(
        first + MultiplySaturated(n - 1, stride) + MultiplySaturated(count - 1, zStride), kSaturated);
    CheckFlatRange(first, last);
    const float* const base = values.GetData() + first;
    // Both branches fill out in the same layout; they differ in loop order, so that the inner loop
    // takes the smaller step through memory.
    if (zStride < stride) {
        // Neighbouring slices lie side by side: across them, then along.
        for (int k = 0; k < n; ++k) {
            const float* in = base + k * stride;
            for (int i = 0; i < count; ++i)
                out[static_cast<int64_t>(i) * n + k] = in[i * zStride];
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const float* in = base + i * zStride;
            float* row = out + static_cast<int64_t>(i) * n;
            for (int k = 0; k < n; ++k)
                row[k] = in[k * stride];
        }
    }
}

// Goes through GetDataSlice, so the property, the positions and the flat range are checked before
// the assignment.
void DataStore::SetDataSlice(int d, int p, const QLIB::Array<float>& source) {
    QLIB::Array<float> view = GetDataSlice(d, p);
    view = source;
}

// Returns a reference into the block for the current property at the current positions. Passing -1
// matches no dimension, so all positions are checked and counted.
float& DataStore::CurrentValue() {
    CheckProperty(currentProperty);
    const int64_t offset = CurrentOffset(-1, nullptr);
    const int64_t index = offset + MultiplySaturated(GetPointCount(), currentProperty);
    return values[std::min(index, kSaturated)];
}

namespace {

// Flat offset of a point given one position per dimension, each checked.
int64_t PointOffset(const QLIB::Array<Dimension>& dimensions, const QLIB::Array<int>& indices) {
    int64_t stride = 1;
    int64_t offset = 0;
    for (uint32_t k = 0; k < dimensions.GetCount(); ++k) {
        const int count = dimensions[k].GetCount();
        const int position = indices[k];
        if (position < 0 || position >= count) {
            ThrowOutOfBounds();
        }
        offset = std::min(offset + MultiplySaturated(position, stride), kSaturated);
        stride = MultiplySaturated(stride, count);
    }
    return offset;
}

} // namespace

// Collects one value per property at the given positions; the dimensions' current positions are
// not used. Values of one point lie n apart: with 12 points and offset 5, the first two properties
// are read at 5 and 17.
QLIB::Array<float> DataStore::GetPoint(const QLIB::Array<int>& indices) const {
    const int64_t offset = PointOffset(dimensions, indices);
    const int64_t n = GetPointCount();
    const int propertyCount = GetPropertyCount();
    QLIB::Array<float> point(static_cast<uint32_t>(propertyCount));
    for (int p = 0; p < propertyCount; ++p) {
        point[p] = values[std::min(offset + MultiplySaturated(p, n), kSaturated)];
    }
    return point;
}

// The counterpart of GetPoint. The positions are checked before the first write, and point must
// supply a value for each property of the store.
void DataStore::SetPoint(const QLIB::Array<int>& indices, const QLIB::Array<float>& point) {
    const int64_t offset = PointOffset(dimensions, indices);
    const int64_t n = GetPointCount();
    const int propertyCount = GetPropertyCount();
    for (int p = 0; p < propertyCount; ++p) {
        values[std::min(offset + MultiplySaturated(p, n), kSaturated)] = point[p];
    }
}

// Finds the lowest and highest value over all properties. The members are set at the end, so a
// throw leaves the previous range in place.
void DataStore::UpdateDataRange() {
    const int64_t total = MultiplySaturated(GetPropertyCount(), GetPointCount());
    float low = values[0]; // an empty block throws here
    // ExtendRange reads through a raw pointer without checks, so the block must be known to hold
    // the whole total first.
    if (total - 1 >= values.GetCount()) {
        ThrowValueIndex();
    }
    float high = low;
    ExtendRange(values.GetData(), total, low, high);
    dataMin = low;
    dataMax = high;
}

// ---- Information and reports ------------------------------------------------

bool DataStore::IsSpectraKinetic() const {
    const int wavelength = GetDimensionIndex(vocabulary::kWavelength);
    return wavelength >= 0 && dimensions[wavelength].GetCount() >= 2 &&
           GetDimensionIndex(vocabulary::kTime) >= 0;
}

std::string DataStore::UpdateLastModified() {
    std::string text = CurrentCTimeText();
    // C time texts end in a newline, which would break the lines this text is written into.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    lastModified = text;
    return lastModified;
}

// The parent's name and attributes must be in place first, because Restamp is given
// parentAttributes.
void DataStore::SetParentAttributes(const DataStore& parent, const std::string& parentFileName,
                                    bool modified, bool cfrCompliant) {
    parentAttributes.SetParentFileName(parentFileName);
    parentAttributes.SetAttributes(parent.attributes);
    attributes.Restamp(parentAttributes, modified, cfrCompliant);
}

void DataStore::WriteAttributes(std::ostream& out) const {
    // This format carries its own header lines, which take the place of the attribute block.
    if (formatName == "CARY-ASCII") {
        out << "Title: " << title << "\r\n\r\n";
        for (uint32_t i = 0; i < headerLines.GetCount(); ++i) {
            out << headerLines[i] << "\r\n";
        }
        return;
    }
    out << "Attributes :\r\n";
    // The time stamp line shows the attributes' stamp for one format and the store's title for the
    // others.
    out << "- Time Stamp :" << (formatName == "QelBinaryX" ? attributes.GetTimeStamp() : title)
        << "\r\n";
    out << "- File ID : " << attributes.GetFileID() << "\r\n";
    out << "- Is CFR Compliant : " << (attributes.IsCFRCompliant() ? "true" : "false") << "\r\n";
    out << "- "
        << (attributes.IsNotModified() ? "Original data has not been modified."
                                       : "Data has been modified:")
        << "\r\n";
    // The parent is named just for modified data; an unmodified store ends after the line above.
    if (!attributes.IsNotModified()) {
        out << "- Parent File Name : " << parentAttributes.GetParentFileName() << "\r\n";
        out << "- Parent File ID   : " << parentAttributes.GetFileID() << "\r\n";
        out << "\r\n";
    }
}

QLIB::Array<std::string> DataStore::GetDescriptionLines() const {
    if (formatName == "CARY-ASCII") {
        return headerLines;
    }
    const uint32_t p = properties.GetCount();
    const uint32_t n = dimensions.GetCount();
    QLIB::Array<std::string> lines(p + n);
    for (uint32_t i = 0; i < p; ++i) {
        lines[i] = DescribeProperty(properties[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        lines[p + i] = DescribeDimension(dimensions[i]);
    }
    return lines;
}
