#pragma once
// Combination<int>: steps through every k-element choice of a set, in
// lexicographic order of the elements' positions.
//
// The current choice c(0) .. c(k-1) stands at growing positions of the
// elements e(0) .. e(N-1). The next choice: find the largest i with
// c(i) != e(N-k+i); none means the current choice is the last one. Otherwise,
// with p the position of c(i), set c(i) = e(p+1), c(i+1) = e(p+2), ... ,
// c(k-1) = e(p+k-i).

#include <cstddef>
#include <vector>

template <class T> class Combination {
public:
    // The elements must be pairwise different and k at most their number.
    Combination(const std::vector<T>& elements, int k) : m_elements(elements) {
        const size_t n = k < 0 ? 0 : static_cast<size_t>(k);
        m_current.assign(m_elements.begin(),
                         m_elements.begin() + static_cast<std::ptrdiff_t>(
                                                  n < m_elements.size() ? n : m_elements.size()));
    }
    virtual ~Combination() = default;

    // The first call only hands out the first choice (more is left as the
    // caller set it); later calls advance and set more to whether there was a
    // further choice. out becomes a copy of the current choice.
    std::vector<T>& Next(std::vector<T>& out, bool& more) {
        if (m_first) {
            m_first = false;
        } else {
            more = Advance();
        }
        out = m_current;
        return out;
    }

private:
    bool Advance() {
        const size_t n = m_elements.size();
        const size_t k = m_current.size();
        if (k == 0 || k > n) {
            return false;
        }
        for (size_t step = 0; step < k; ++step) {
            const size_t i = k - 1 - step;
            if (m_current[i] == m_elements[n - k + i]) {
                continue;
            }
            size_t p = 0;
            while (p < n && !(m_elements[p] == m_current[i])) {
                ++p;
            }
            if (p + (k - i) >= n) {
                return false; // not a choice of these elements
            }
            for (size_t j = i; j < k; ++j) {
                m_current[j] = m_elements[p + 1 + (j - i)];
            }
            return true;
        }
        return false;
    }

    std::vector<T> m_elements;
    std::vector<T> m_current;
    bool m_first = true;
};
