#pragma once
// Element-wise arithmetic on rows of doubles and small number helpers used by
// the data-set operations.
//   a += b, a + b   element-wise sums; both need equal lengths
//   a -= b          a[i] - b[i] for every i of a; b at least as long as a
//   a / s           every element divided by s
//   addScalar(s)(e) = s + e, mulScalar(s)(e) = s * e

#include <string>
#include <vector>

// Throws "vector error : unequal size for compound addition assignment ".
std::vector<double>& operator+=(std::vector<double>& a, const std::vector<double>& b);
// Throws "vector error : unequal size for addition".
std::vector<double> operator+(const std::vector<double>& a, const std::vector<double>& b);
// Throws "vector error : unequal size for subtraction" when b is shorter.
std::vector<double>& operator-=(std::vector<double>& a, const std::vector<double>& b);
std::vector<double> operator/(const std::vector<double>& a, double s);

template <class T, class Alloc = std::allocator<T>> class addScalar {
public:
    explicit addScalar(const T& s) : m_s(s) {}
    virtual ~addScalar() = default;
    virtual T operator()(const T& e) const { return m_s + e; }

private:
    const T& m_s;
};

template <class T, class Alloc = std::allocator<T>> class mulScalar {
public:
    explicit mulScalar(const T& s) : m_s(s) {}
    virtual ~mulScalar() = default;
    virtual T operator()(const T& e) const { return m_s * e; }

private:
    const T& m_s;
};

extern template class addScalar<double>;
extern template class mulScalar<double>;

// printf "%g" of the value.
std::string FormatNumber(double value);
// In a text containing '.', removes the trailing '0's and then a trailing '.'.
void TrimTrailingZeros(std::string& text);
// Same length and every pair equal after rounding both to single precision.
bool EqualAsFloat(const std::vector<double>& a, const std::vector<double>& b);
