/*
 * Element-by-element arithmetic on vectors of doubles, plus small helpers that turn numbers into
 * text and compare vectors. The size checks come before the first write, so a call that throws
 * leaves its operands as they were. The compound forms change the left operand in place, while the
 * others build a new vector.
 */
#include "datamodel/VectorArithmetic.h"

#include <stdexcept>

#include "support/CText.h"

std::vector<double>& operator+=(std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        throw std::runtime_error("vector error : unequal size for compound addition assignment ");
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

std::vector<double> operator+(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        throw std::runtime_error("vector error : unequal size for addition");
    std::vector<double> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] + b[i];
    return r;
}

std::vector<double>& operator-=(std::vector<double>& a, const std::vector<double>& b) {
    if (b.size() < a.size())
        throw std::runtime_error("vector error : unequal size for subtraction");
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] -= b[i];
    return a;
}

std::vector<double> operator/(const std::vector<double>& a, double s) {
    std::vector<double> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] / s;
    return r;
}

template class addScalar<double>;
template class mulScalar<double>;

std::string FormatNumber(double value) {
    return support::NumberText(value);
}

// Text without a decimal point is left alone, so "100" keeps its zeros; "25.50" becomes "25.5" and
// "3.00" becomes "3".
void TrimTrailingZeros(std::string& text) {
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

// Doubles that differ only beyond single precision count as equal; a NaN makes the result false,
// even against itself.
bool EqualAsFloat(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (static_cast<float>(a[i]) != static_cast<float>(b[i]))
            return false;
    return true;
}
