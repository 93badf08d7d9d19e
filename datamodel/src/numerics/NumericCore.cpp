/*
 * Solves dense linear systems held in 1-based arrays by two independent routes. In single
 * precision, ludcmp factors the matrix in place with row pivoting, and lubacksub then solves one
 * right-hand side per call from those factors and the recorded swaps, so it has to run second. In
 * double precision, gaussj eliminates in one call, turning the matrix into its inverse and the
 * right-hand sides into solutions. A matrix rejected as singular ends in numerror, which reports
 * and throws.
 */
#include "datamodel/NumericCore.h"
#include "support/Diagnostics.h"

#include <cmath>
#include <utility>

namespace numeric {

void numerror(const std::string& message) {
    support::ReportDiagnostic("Numerical Recipes run-time error...");
    support::ReportDiagnostic(message);
    throw NumericalError(message);
}

void ludcmp(NumMatrix<float>& a, int n, NumVector<int>& indx, float& d) {
    constexpr float kTiny = 1.0e-20f;
    NumVector<float> vv(1, n);
    d = 1.0f;
    // Implicit scaling: remember 1 / (largest magnitude) of every row.
    for (int i = 1; i <= n; ++i) {
        float big = 0.0f;
        for (int j = 1; j <= n; ++j) {
            const float temp = std::fabs(a[i][j]);
            if (temp > big)
                big = temp;
        }
        if (big == 0.0f)
            numerror("Singular matrix in routine ludcmp");
        vv[i] = 1.0f / big;
    }
    for (int j = 1; j <= n; ++j) {
        // Upper triangle of column j: U(i,j) = A(i,j) - sum_k<i L(i,k) U(k,j).
        for (int i = 1; i < j; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        // Rest of column j, choosing the scaled largest element as the pivot.
        float big = 0.0f;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const float dum = vv[i] * std::fabs(sum);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        // Whole rows are swapped, multipliers of earlier columns included, so L and U keep one
        // common row order. Row j is never searched again, so its scale is only copied to imax and
        // not exchanged.
        if (j != imax) {
            for (int k = 1; k <= n; ++k)
                std::swap(a[imax][k], a[j][k]);
            d = -d;
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0f)
            a[j][j] = kTiny;
        if (j != n) {
            const float dum = 1.0f / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= dum;
        }
    }
}

void lubacksub(const NumMatrix<float>& a, int n, const NumVector<int>& indx, NumVector<float>& b) {
    int ii = 0; // first non-zero element of b, once found
    for (int i = 1; i <= n; ++i) {
        // indx[i] is never below i, so b[ip] is still unsolved; taking it and moving b[i] there
        // replays the swaps in factorisation order.
        const int ip = indx[i];
        float sum = b[ip];
        b[ip] = b[i];
        // Leading zeros add nothing to the sums and are skipped: with b = (0, 0, 1) and no swaps,
        // ii becomes 3 and no row runs the inner loop.
        if (ii != 0) {
            for (int j = ii; j <= i - 1; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0f) {
            ii = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        float sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

void gaussj(NumMatrix<double>& a, int n, NumMatrix<double>& b, int m, GaussJordanScratch& s) {
    s.indxc.assign(static_cast<std::size_t>(n) + 1, 0);
    s.indxr.assign(static_cast<std::size_t>(n) + 1, 0);
    s.ipiv.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        int irow = 0, icol = 0;
        double big = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (s.ipiv[j] == 1)
                continue;
            for (int k = 1; k <= n; ++k) {
                if (s.ipiv[k] == 0) {
                    // Because big starts at 0, >= lets even an all-zero remainder pick a pivot,
                    // which the zero test on the diagonal then rejects.
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (s.ipiv[k] > 1) {
                    numerror("gaussj: Singular Matrix-1");
                }
            }
        }
        if (irow == 0 || icol == 0) // only NaN elements left: no pivot at all
            numerror("gaussj: Singular Matrix-1");
        ++s.ipiv[icol];
        if (s.ipiv[icol] > 1)
            numerror("gaussj: Singular Matrix-1");
        if (irow != icol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            for (int l = 1; l <= m; ++l)
                std::swap(b[irow][l], b[icol][l]);
        }
        s.indxr[i] = irow;
        s.indxc[i] = icol;
        if (a[icol][icol] == 0.0)
            numerror("gaussj: Singular Matrix-2");
        const double pivinv = 1.0 / a[icol][icol];
        // Writing 1 before the scaling builds the inverse in the column being eliminated: a 1 by 1
        // matrix holding 4 becomes 1, then 0.25, and a right-hand side of 8 becomes 2. The zero
        // stored in the other rows serves the same end.
        a[icol][icol] = 1.0;
        for (int l = 1; l <= n; ++l)
            a[icol][l] *= pivinv;
        for (int l = 1; l <= m; ++l)
            b[icol][l] *= pivinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 1; l <= n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            for (int l = 1; l <= m; ++l)
                b[ll][l] -= b[icol][l] * dum;
        }
    }
    // Row swaps leave the columns of the inverse permuted. They are undone last to first, since
    // each swap acted on rows already moved by the earlier ones; b needs no such step.
    for (int l = n; l >= 1; --l) {
        if (s.indxr[l] != s.indxc[l]) {
            for (int k = 1; k <= n; ++k)
                std::swap(a[k][s.indxr[l]], a[k][s.indxc[l]]);
        }
    }
}

} // namespace numeric
