#pragma once
// Dimension: one axis of a data store: a name (keyword followed by option
// tokens separated by blanks), a current position and the axis values in
// acquisition order.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/Array.h"

class Dimension {
public:
    // Name "UnInit", position 0, no values.
    Dimension();
    // Position 0, one value.
    Dimension(std::string name, float value);
    // Position 0, count values (0.0) that the caller sets.
    Dimension(std::string name, int count);
    // count evenly spaced values from first to last by repeated addition of
    // the step; count 1 only when first and last agree within 2^-23.
    // Otherwise throws "invalid number of steps in Dimension.".
    Dimension(std::string name, double first, double last, int count);
    // The source's name, position 0, and the source's values at the given
    // indices in their order (indices may repeat). More indices than the
    // source has values throws "Dimension:: There are too many indices in the
    // new dimension"; a bad index "Array out of bounds!".
    Dimension(const Dimension& source, const std::vector<int32_t>& indices);
    Dimension(const Dimension& source, const QLIB::Array<int32_t>& indices);

    Dimension(const Dimension& source) = default;  // values become an owned copy
    Dimension& operator=(const Dimension& source); // name, values and position
    virtual ~Dimension() = default;

    // name = name, values resized to n keeping the first min(old, n), position 0.
    void Set(std::string name, int n);

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    // The name up to its first blank; the whole name when it has none.
    std::string GetShortName() const;

    int GetPosition() const { return m_position; }
    // Stores i and returns it; no range check.
    int SetPosition(int i) { return m_position = i; }

    int GetCount() const { return static_cast<int>(m_values.GetCount()); }
    QLIB::Array<float>& GetValues() { return m_values; }
    const QLIB::Array<float>& GetValues() const { return m_values; }

    // k >= count throws "index out-of-range in Dimension::operator[]."; a
    // negative k "Array out of bounds!".
    float& operator[](int k);
    float operator[](int k) const;

    // (largest value, smallest value); (0, 0) without values.
    std::pair<float, float> GetRange() const;

    // The index of the value nearest to x: index 0 when it is among the
    // nearest, else the highest nearest index. No values: "Array out of bounds!".
    int FindNearestIndex(double x) const;

    // Text form: the name and "\n", the count and "\n", then (count >= 1) the
    // values joined by "," and a "\n". The stream's own float format is used.
    void WriteText(std::ostream& out) const;
    // Reads the text form (a trailing CR on the name line is dropped). A
    // missing "," sets the stream's fail flag; an unreadable count leaves the
    // stream failed and no values. A negative count, or one the rest of the
    // input cannot hold, throws "The file is corrupt.\n". Position unchanged.
    void ReadText(std::istream& in);

    // Binary form: the name and a NUL, then the values as Array<float>.
    // The position is neither written nor read.
    void WriteBinary(std::ostream& out) const;
    // Name up to a NUL; when the stream failed on it nothing else is read and
    // the name is kept. Values as QLIB::Array<float>::ReadBinary (throws
    // "The file is corrupt.\n" for a bad count).
    void ReadBinary(std::istream& in);

private:
    std::string m_name;
    int32_t m_position = 0;
    QLIB::Array<float> m_values;
};

std::ostream& operator<<(std::ostream& out, const Dimension& dimension);
std::istream& operator>>(std::istream& in, Dimension& dimension);
