/*
 * Walks the points of a DataStore along dimensions chosen by text specs. Both constructors pass
 * their specs to Build, which holds dimensions given as "name=position" still and orders the
 * others behind them; operator++ then counts through those like an odometer, the last one fastest.
 * GetPoint and SetPoint work on the store at the current indices, through a plain pointer, so the
 * store has to outlive the iterator.
 */
#include "datamodel/DataStoreIterator.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

#include "datamodel/DataStore.h"
#include "support/CText.h"

// The arguments must be C strings closed by a null pointer, as nothing else ends the loop. A null
// spec means no specs.
datastoreIterator::datastoreIterator(DataStore* s, const char* spec, ...) : store(s) {
    std::vector<std::string> specs;
    va_list args;
    va_start(args, spec);
    for (const char* text = spec; text != nullptr; text = va_arg(args, const char*)) {
        specs.emplace_back(text);
    }
    va_end(args);
    Build(specs);
}

datastoreIterator::datastoreIterator(DataStore* s, const std::vector<std::string>& specs)
    : store(s) {
    Build(specs);
}

datastoreIterator::~datastoreIterator() = default;

namespace {

// The position after the last "=": an unsigned decimal number read like the
// C library's strtoul into 32 bits; -1 when no digit follows the "=" or the
// number reads as (or beyond) the largest unsigned 32-bit value.
int ParsePosition(const std::string& text) {
    // strtoul would also take leading blanks or a sign; here the first character has to be a
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return -1;
    }
    uint32_t value = 0;
    support::ReadNumber(text.data(), text.data() + text.size(), value);
    // a larger number reads as the largest value, which is -1 as a signed word
    return static_cast<int32_t>(value);
}

} // namespace

void datastoreIterator::Build(const std::vector<std::string>& specs) {
    finished = false;
    dimensionCount = store != nullptr ? store->GetDimensionCount() : 0;
    order = QLIB::Array<int>(static_cast<uint32_t>(dimensionCount));
    indices = QLIB::Array<int>(static_cast<uint32_t>(dimensionCount));

    std::vector<std::pair<int, int>> fixed; // (dimension, position)
    std::vector<int> free;
    for (const std::string& spec : specs) {
        std::string name = spec;
        bool hasPosition = false;
        int position = -1;
        // The last "=" splits the spec, so a name may hold one itself: "a=b=2" is position 2 of
        // "a=b".
        const size_t eq = spec.rfind('=');
        if (eq != std::string::npos) {
            hasPosition = true;
            name = spec.substr(0, eq);
            position = ParsePosition(spec.substr(eq + 1));
        }
        // Without a store the index is -1, so any spec is refused before the store is used.
        const int d = store != nullptr ? store->GetDimensionIndex(name) : -1;
        if (d < 0) {
            throw badDimensionException("Bad dimension '" + spec + "'");
        }
        if (hasPosition) {
            if (position < 0 || position >= store->dimensions[d].GetCount()) {
                throw badDimensionException("Value " + std::to_string(position) +
                                            " out of range for dimension '" + spec + "'");
            }
            fixed.emplace_back(d, position);
        } else {
            free.push_back(d);
        }
    }

    std::vector<bool> used(static_cast<size_t>(dimensionCount), false);
    int level = 0;
    // Gives dimension d the next level. Refusing a second use also keeps level below
    // dimensionCount, so order is not written past its end.
    auto take = [&](int d, int position) {
        if (used[static_cast<size_t>(d)]) {
            throw badDimensionException("Duplicated dimension '" + store->dimensions[d].GetName() +
                                        "'");
        }
        used[static_cast<size_t>(d)] = true;
        order[level++] = d;
        indices[d] = position;
    };
    for (const auto& [d, position] : fixed) {
        take(d, position);
    }
    // Stepping begins at this level, which leaves the fixed dimensions in front of it where they
    // are.
    startLevel = level;
    for (int d : free) {
        take(d, 0);
    }
    for (int d = 0; d < dimensionCount; ++d) {
        if (!used[static_cast<size_t>(d)]) {
            take(d, 0);
        }
    }
}

// Returns true when the levels from here down have run over and are back at 0, which tells the
// level above to advance. With free dimensions of 2 and 3 positions the steps go (0,0), (0,1),
// (0,2), (1,0) and so on; the sixth returns true.
bool datastoreIterator::Step(int level) {
    if (level == dimensionCount) {
        return true;
    }
    const int d = order[level];
    if (Step(level + 1)) {
        if (++indices[d] >= store->dimensions[d].GetCount()) {
            indices[d] = 0;
            return true;
        }
    }
    return false;
}

// With no free dimension the first step already finishes. Test finished after each step, since a
// further one sets it anew.
datastoreIterator& datastoreIterator::operator++() {
    finished = Step(startLevel);
    return *this;
}

QLIB::Array<float> datastoreIterator::GetPoint() const {
    return store->GetPoint(indices);
}

void datastoreIterator::SetPoint(const QLIB::Array<float>& values) {
    const int expected = store->GetPropertyCount();
    if (static_cast<int>(values.GetCount()) != expected) {
        throw badAssignmentException("Wrong number of properties assigned: Expected " +
                                     std::to_string(expected) + ", got " +
                                     std::to_string(values.GetCount()) + " instead.");
    }
    store->SetPoint(indices, values);
}
