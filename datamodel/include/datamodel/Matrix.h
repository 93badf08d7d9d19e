#pragma once
// Matrix: a table of values (doubles) indexed [row][column] from 0. Every row
// holds exactly the column count of values. Failures throw
// std::runtime_error (a std::exception) with fixed texts.

#include <stdexcept>
#include <vector>

template <class T> class BasicMatrix {
public:
    using Row = std::vector<T>;

    BasicMatrix() = default;
    // rows x cols values, all init. A negative size throws
    // "matrix rows and columns must have at least 0 elements.".
    BasicMatrix(int rows, int cols, T init) {
        CheckSize(rows, cols);
        m_rows.assign(static_cast<size_t>(rows), Row(static_cast<size_t>(cols), init));
        m_rowCount = rows;
        m_colCount = cols;
    }

    // Keeps the values at positions that remain; new values are init. Nothing
    // changes when the shape is already rows x cols.
    void Resize(int rows, int cols, T init) {
        CheckSize(rows, cols);
        if (rows == m_rowCount && cols == m_colCount) {
            return;
        }
        m_rows.resize(static_cast<size_t>(rows));
        for (Row& row : m_rows) {
            row.resize(static_cast<size_t>(cols), init);
        }
        m_rowCount = rows;
        m_colCount = cols;
    }

    // Row i. No rows: "matrix is empty."; i >= rows: "matrix index too large.";
    // i < 0: "matrix index too small. matrix is indexed from 1.".
    Row& operator[](int i) { return m_rows[CheckRow(i)]; }
    const Row& operator[](int i) const { return m_rows[CheckRow(i)]; }

    // The matrix product: a (left rows) x (right columns) matrix. Throws
    // "Columns in left matrix must equals rows in right matrix for
    // multiplication." when this matrix's column count is not the right
    // operand's row count.
    BasicMatrix operator*(const BasicMatrix& right) const {
        if (m_colCount != right.m_rowCount) {
            throw std::runtime_error(
                "Columns in left matrix must equals rows in right matrix for multiplication.");
        }
        if (m_rowCount < 0 || m_colCount < 0 || right.m_colCount < 0) {
            throw std::runtime_error("matrix contains less then zero elements.");
        }
        BasicMatrix product(m_rowCount, right.m_colCount, T());
        for (int i = 0; i < m_rowCount; ++i) {
            const Row& left = m_rows[static_cast<size_t>(i)];
            Row& out = product.m_rows[static_cast<size_t>(i)];
            for (int k = 0; k < m_colCount; ++k) {
                const Row& other = right.m_rows[static_cast<size_t>(k)];
                for (int j = 0; j < right.m_colCount; ++j) {
                    out[static_cast<size_t>(j)] += left[static_cast<size_t>(k)] * other[static_cast<size_t>(j)];
                }
            }
        }
        return product;
    }

    int GetRowCount() const { return m_rowCount; }
    int GetColumnCount() const { return m_colCount; }

private:
    static void CheckSize(int rows, int cols) {
        if (rows < 0 || cols < 0) {
            throw std::runtime_error("matrix rows and columns must have at least 0 elements.");
        }
    }
    size_t CheckRow(int i) const {
        if (m_rowCount == 0) {
            throw std::runtime_error("matrix is empty.");
        }
        if (i >= m_rowCount) {
            throw std::runtime_error("matrix index too large.");
        }
        if (i < 0) {
            throw std::runtime_error("matrix index too small. matrix is indexed from 1.");
        }
        return static_cast<size_t>(i);
    }

    std::vector<Row> m_rows;
    int m_rowCount = 0;
    int m_colCount = 0;
};

using Matrix = BasicMatrix<double>;
