/*
 * A named axis of float values with a current position. It can be filled evenly between two ends,
 * picked from another dimension by indices, or read back from a text or binary stream. The text
 * reader weighs the stated count against the input before it allocates, and the stream operators
 * go through the text form.
 */
#include "datamodel/Dimension.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "formats/TextStreams.h"
#include "support/CText.h"

namespace {

constexpr const char* kIndexError = "index out-of-range in Dimension::operator[].";
constexpr const char* kTooManyIndices =
    "Dimension:: There are too many indices in the new dimension";
constexpr const char* kStepsError = "invalid number of steps in Dimension.";
// The spacing of floats at 1.0; first and last may differ by this much in a dimension of one
// value.
constexpr double kFloatEpsilon = 1.1920928955078125e-07;

} // namespace

Dimension::Dimension() : m_name("UnInit") {}

Dimension::Dimension(std::string name, float value) : m_name(std::move(name)), m_values(1) {
    m_values[0] = value;
}

Dimension::Dimension(std::string name, int count)
    : m_name(std::move(name)), m_values(count > 0 ? static_cast<uint32_t>(count) : 0u) {}

// Spreads count values evenly with both ends included: 0 to 10 in 5 values has a step of 10 / 4 =
// 2.5. A single value is accepted only when the ends agree, and a count of 0 or less throws.
Dimension::Dimension(std::string name, double first, double last, int count)
    : m_name(std::move(name)) {
    double step = 0.0;
    if (count >= 2) {
        step = (last - first) / (count - 1);
    } else if (count != 1 || std::fabs(last - first) > kFloatEpsilon) {
        throw std::runtime_error(kStepsError);
    }
    m_values.Resize(static_cast<uint32_t>(count));
    // The sum runs in double and is narrowed per value, which keeps the rounding of repeated steps
    // small.
    double v = first;
    for (int k = 0; k < count; ++k) {
        m_values[k] = static_cast<float>(v);
        v += step;
    }
}

// Takes the values at the given indices, in that order. An index may repeat, but there may not be
// more indices than source values. The source's position is not taken over.
Dimension::Dimension(const Dimension& source, const std::vector<int32_t>& indices)
    : m_name(source.m_name) {
    if (indices.size() > source.m_values.GetCount()) {
        throw std::runtime_error(kTooManyIndices);
    }
    m_values.Resize(static_cast<uint32_t>(indices.size()));
    for (size_t i = 0; i < indices.size(); ++i) {
        m_values[static_cast<int64_t>(i)] = source.m_values[indices[i]];
    }
}

Dimension::Dimension(const Dimension& source, const QLIB::Array<int32_t>& indices)
    : Dimension(source, indices.ToVector()) {}

Dimension& Dimension::operator=(const Dimension& source) {
    if (&source != this) {
        m_name = source.m_name;
        m_values = source.m_values;
        m_position = source.m_position;
    }
    return *this;
}

void Dimension::Set(std::string name, int n) {
    m_name = std::move(name);
    m_values.Resize(n > 0 ? static_cast<uint32_t>(n) : 0u);
    // The old position could lie beyond the new count.
    m_position = 0;
}

// The name up to its first blank: "Time (s)" gives "Time".
std::string Dimension::GetShortName() const {
    const auto blank = m_name.find(' ');
    return blank == std::string::npos ? m_name : m_name.substr(0, blank);
}

float& Dimension::operator[](int k) {
    if (k >= GetCount()) {
        throw std::runtime_error(kIndexError);
    }
    return m_values[k];
}

float Dimension::operator[](int k) const {
    if (k >= GetCount()) {
        throw std::runtime_error(kIndexError);
    }
    return m_values[k];
}

// Returns the largest value first and the smallest second: 3, 1, 2 gives {3, 1}.
// DimensionSelection stores the pair in this order. An empty dimension gives zeros.
std::pair<float, float> Dimension::GetRange() const {
    const int count = GetCount();
    if (count == 0) {
        return {0.0f, 0.0f};
    }
    float largest = m_values[0];
    float smallest = m_values[0];
    for (int k = 1; k < count; ++k) {
        const float v = m_values[k];
        if (v > largest) {
            largest = v;
        }
        if (v < smallest) {
            smallest = v;
        }
    }
    return {largest, smallest};
}

// Needs at least one value. Only a strictly smaller distance replaces the best so far, so on a tie
// index 0 wins, and otherwise the higher index, as the loop runs down from the end: for 1, 3, 5
// and x = 4 the result is index 2.
int Dimension::FindNearestIndex(double x) const {
    double best = std::fabs(static_cast<double>(m_values[0]) - x);
    int index = 0;
    for (int k = GetCount() - 1; k >= 0; --k) {
        const double d = std::fabs(static_cast<double>(m_values[k]) - x);
        if (best > d) {
            best = d;
            index = k;
        }
    }
    return index;
}

// Writes the name, the count and the values on a line each, the values parted by commas. With no
// values there is no third line.
void Dimension::WriteText(std::ostream& out) const {
    out << m_name << '\n';
    const int count = GetCount();
    // The caller's stream may be set to hex, and the count has to be decimal for ReadText.
    out << std::dec << count << '\n';
    for (int k = 0; k < count; ++k) {
        out << static_cast<double>(m_values[k]) << (k + 1 < count ? ',' : '\n');
    }
    out.flush();
}

void Dimension::ReadText(std::istream& in) {
    std::string name;
    // The name is a line of text and the values numbers, each read with a
    // bound, so that a damaged file never makes us hold more than a line.
    if (datamodel_detail::GetLineNoCR(in, name)) {
        m_name = name;
    }

    long long count = 0;
    // Input without a readable count leaves an empty dimension instead of throwing.
    if (!(in >> count)) {
        m_values.Resize(0);
        return;
    }
    if (count < 0 || count > INT_MAX) {
        ThrowCorruptFile();
    }
    in >> std::ws;
    // Every value takes at least one character of the input.
    const int64_t remaining = RemainingBytes(in);
    // A count of 1000 with 200 bytes left cannot be true, so it is refused before the array is
    // sized.
    if (remaining >= 0 && count > remaining) {
        ThrowCorruptFile();
    }
    const int n = static_cast<int>(count);

    // When the input cannot tell its size, the values are gathered as they
    // come, so that a wrong count never makes us allocate for it.
    std::vector<float> gathered;
    const bool sized = remaining >= 0;
    if (sized) {
        m_values.Resize(static_cast<uint32_t>(n));
    }
    auto store = [&](int k, float v) {
        if (sized) {
            m_values[k] = v;
        } else {
            gathered.push_back(v);
        }
    };

    bool complete = true;
    // Reads the values that must have a comma behind them; the last one has none and is read after
    // the loop.
    for (int k = 0; k + 1 < n; ++k) {
        float v = 0.0f;
        if (!datamodel_detail::ReadNumberToken(in, v)) {
            complete = false;
            break;
        }
        store(k, v);
        if (in.get() != ',') {
            // Marks the stream as failed, so that the caller can tell a wrong separator from a
            // complete read.
            in.setstate(std::ios::failbit);
            complete = false;
            break;
        }
    }
    if (complete && n >= 1) {
        float v = 0.0f;
        if (datamodel_detail::ReadNumberToken(in, v)) {
            store(n - 1, v);
            in >> std::ws;
        } else {
            complete = false;
        }
    }
    if (!sized) {
        // A read that stopped early keeps what came in: with 5 announced and 3 gathered, the count
        // becomes 3.
        m_values.Resize(static_cast<uint32_t>(complete ? n : static_cast<int>(gathered.size())));
        for (size_t k = 0; k < gathered.size(); ++k) {
            m_values[static_cast<int64_t>(k)] = gathered[k];
        }
    }
}

void Dimension::WriteBinary(std::ostream& out) const {
    WriteCString(out, m_name);
    m_values.WriteBinary(out);
}

// Name and values stay as they were if the input ends before the name's NUL, because m_name is
// replaced only after the loop.
void Dimension::ReadBinary(std::istream& in) {
    std::string name;
    for (;;) {
        const int c = in.get();
        if (!in) {
            return; // the name ran into the end: nothing more is read
        }
        if (c == 0) {
            break;
        }
        name.push_back(static_cast<char>(c));
    }
    m_name = std::move(name);
    m_values.ReadBinary(in);
}

std::ostream& operator<<(std::ostream& out, const Dimension& dimension) {
    dimension.WriteText(out);
    return out;
}

std::istream& operator>>(std::istream& in, Dimension& dimension) {
    dimension.ReadText(in);
    return in;
}
