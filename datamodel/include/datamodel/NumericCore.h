#pragma once
// Small dense linear algebra shared by the smoothing and fitting code.
//
//  * NumVector<T> / NumMatrix<T>: arrays addressed with the index bounds they
//    were made with (lo..hi, rlo..rhi x clo..chi), one contiguous block each.
//  * ludcmp: LU decomposition of an n x n matrix in place (Crout's method with
//    partial pivoting and implicit row scaling): P.A = L.U with unit diagonal
//    in L. indx[j] is the row swapped with row j at step j; d is +1 or -1 by
//    the parity of the interchanges. A pivot that is exactly zero is replaced
//    by 1e-20; a row of zeros is refused.
//  * lubacksub: solves A.x = b for a matrix decomposed by ludcmp (forward
//    substitution on L in the pivot order, then back substitution on U).
//  * gaussj: Gauss-Jordan elimination with full pivoting; the n x n matrix is
//    replaced by its inverse and the n x m right-hand side by the solution.
//  * numerror: the numerical error report. It writes
//    "Numerical Recipes run-time error..." and the message as two diagnostic
//    lines (support/Diagnostics.h) and throws NumericalError carrying the message.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace numeric {

class NumericalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void numerror(const std::string& message);

// One-based (or any-based) vector: v[lo] .. v[hi].
template <class T> class NumVector {
public:
    NumVector() = default;
    NumVector(long lo, long hi, const char* failText = "allocation failure in vector()") {
        Allocate(lo, hi, failText);
    }
    void Allocate(long lo, long hi, const char* failText = "allocation failure in vector()") {
        lo_ = lo;
        const long n = hi >= lo ? hi - lo + 1 : 0;
        try {
            data_.assign(static_cast<std::size_t>(n), T{});
        } catch (const std::bad_alloc&) {
            numerror(failText);
        } catch (const std::length_error&) {
            numerror(failText);
        }
    }
    // lo..hi for values the caller is about to write: unlike Allocate nothing
    // is cleared, and a block of the same count (or a larger one) is kept, so
    // sizing again for the same count neither allocates nor fills.
    void Resize(long lo, long hi, const char* failText = "allocation failure in vector()") {
        lo_ = lo;
        const long n = hi >= lo ? hi - lo + 1 : 0;
        try {
            data_.resize(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            numerror(failText);
        } catch (const std::length_error&) {
            numerror(failText);
        }
    }
    T& operator[](long i) { return data_[static_cast<std::size_t>(i - lo_)]; }
    const T& operator[](long i) const { return data_[static_cast<std::size_t>(i - lo_)]; }
    long lo() const { return lo_; }
    long hi() const { return lo_ + static_cast<long>(data_.size()) - 1; }
    std::size_t size() const { return data_.size(); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

private:
    long lo_ = 1;
    std::vector<T> data_;
};

// Matrix addressed m[r][c] for r in rlo..rhi, c in clo..chi; one block of
// elements in row order.
template <class T> class NumMatrix {
public:
    NumMatrix() = default;
    NumMatrix(long rlo, long rhi, long clo, long chi) { Allocate(rlo, rhi, clo, chi); }
    void Allocate(long rlo, long rhi, long clo, long chi) {
        rlo_ = rlo;
        clo_ = clo;
        rows_ = rhi >= rlo ? rhi - rlo + 1 : 0;
        cols_ = chi >= clo ? chi - clo + 1 : 0;
        try {
            data_.assign(static_cast<std::size_t>(rows_ * cols_), T{});
        } catch (const std::bad_alloc&) {
            numerror("allocation failure 2 in matrix()");
        } catch (const std::length_error&) {
            numerror("allocation failure 2 in matrix()");
        }
    }
    T* operator[](long r) { return data_.data() + (r - rlo_) * cols_ - clo_; }
    const T* operator[](long r) const { return data_.data() + (r - rlo_) * cols_ - clo_; }
    long rows() const { return rows_; }
    long cols() const { return cols_; }
    void Fill(T value) { data_.assign(data_.size(), value); }

private:
    long rlo_ = 1, clo_ = 1, rows_ = 0, cols_ = 0;
    std::vector<T> data_;
};

// LU decomposition of a[1..n][1..n] in place (single precision).
void ludcmp(NumMatrix<float>& a, int n, NumVector<int>& indx, float& d);

// Solves A.x = b with the decomposition left by ludcmp; b[1..n] becomes x.
void lubacksub(const NumMatrix<float>& a, int n, const NumVector<int>& indx, NumVector<float>& b);

// Gauss-Jordan elimination with full pivoting on a[1..n][1..n] and
// b[1..n][1..m] (double precision). Scratch vectors are the caller's so that
// repeated solves do not allocate.
struct GaussJordanScratch {
    std::vector<int> indxc, indxr, ipiv;
};
void gaussj(NumMatrix<double>& a, int n, NumMatrix<double>& b, int m, GaussJordanScratch& scratch);

} // namespace numeric
