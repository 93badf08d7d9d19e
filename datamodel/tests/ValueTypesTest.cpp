/*
 * Exercises an owning block of floats, a matrix of doubles, a tolerant float comparison and a
 * writer of two-column text. Failures are checked by their exact message, which ThrownText returns
 * from the callable it is given. The block and the matrix shape tests each take one object through
 * a chain of resizes, so their steps depend on the state left by the earlier ones and can't be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include "datamodel/DPointer.h"
#include "datamodel/DataFunctions.h"
#include "datamodel/Matrix.h"

#include "TestSupport.h"

namespace {

using test_support::ThrownText;

} // namespace

TEST(DPointerTest, AllocateReallocateAndAccess) {
    DPointer block;
    EXPECT_EQ(block.Allocate(0), nullptr);
    block.Allocate(4);
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<float>(i + 1);
    }
    // Shrinking keeps the leading elements and moves the upper bound at once: index 2 was valid
    // before this call and throws after it.
    block.Reallocate(2);
    EXPECT_EQ(block.GetCount(), 2);
    EXPECT_EQ(block[1], 2.0f);
    EXPECT_EQ(ThrownText([&] { block[2]; }), "Index out-of-range in DPointer::operator[]");
    EXPECT_EQ(ThrownText([&] { block[-1]; }), "Index out-of-range in DPointer::operator[]");

    // The element gained by growing reads 0, not the 3 that stood at this position before the
    // block was shrunk.
    block.Reallocate(3);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[2], 0.0f);

    DPointer copy;
    // Assignment copies the elements; with shared storage the write to copy[0] would show up in
    // block.
    copy = block;
    copy[0] = 9;
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(copy.GetCount(), 3);

    // A count of 0 is a legal request that leaves a null data pointer, after which even index 0 is
    // out of range.
    block.Reallocate(0);
    EXPECT_EQ(block.GetCount(), 0);
    EXPECT_EQ(block.GetData(), nullptr);
    EXPECT_EQ(ThrownText([&] { block[0]; }), "Index out-of-range in DPointer::operator[]");

    EXPECT_EQ(ThrownText([&] { block.Allocate(-5); }), "Error allocating memory for DPointer");
    copy.Zero();
    EXPECT_EQ(copy[0], 0.0f);
    // A refused reallocation must leave the old block in place, so the count is still 3
    // afterwards.
    EXPECT_EQ(ThrownText([&] { copy.Reallocate(-1); }), "Error (re)allocating memory for DPointer");
    EXPECT_EQ(copy.GetCount(), 3);
}

TEST(MatrixTest, ShapeResizeAndRowAccess) {
    EXPECT_EQ(ThrownText([] { Matrix(-1, 2, 0.0); }),
              "matrix rows and columns must have at least 0 elements.");
    Matrix m(2, 2, 1.0);
    // One cell that differs from the fill shows whether a resize keeps each value at its row and
    // column.
    m[1][1] = 4.0;
    // Cells inside the old 2 x 2 shape keep their values; only the added row and column take the
    // fill value 7.
    m.Resize(3, 3, 7.0);
    EXPECT_EQ(m.GetRowCount(), 3);
    EXPECT_EQ(m.GetColumnCount(), 3);
    EXPECT_EQ(m[0], (std::vector<double>{1, 1, 7}));
    EXPECT_EQ(m[1], (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(m[2], (std::vector<double>{7, 7, 7}));
    m.Resize(3, 3, 0.0); // same shape: nothing changes
    EXPECT_EQ(m[2][2], 7.0);
    // Shrinking keeps the upper left part, here the first two cells of row 0, and ignores the fill
    // value.
    m.Resize(1, 2, 0.0);
    EXPECT_EQ(m[0], (std::vector<double>{1, 1}));
    EXPECT_EQ(ThrownText([&] { m.Resize(0, -1, 0.0); }),
              "matrix rows and columns must have at least 0 elements.");

    // Rows are indexed from 0, so with one row left 1 is already too large. That this message
    // appears, and not the one for an empty matrix, also shows that the refused resize above
    // changed nothing.
    EXPECT_EQ(ThrownText([&] { m[1]; }), "matrix index too large.");
    EXPECT_EQ(ThrownText([&] { m[-1]; }), "matrix index too small. matrix is indexed from 1.");
    Matrix empty;
    EXPECT_EQ(ThrownText([&] { empty[0]; }), "matrix is empty.");

    Matrix copy = m;
    copy[0][0] = -3;
    EXPECT_EQ(m[0][0], 1.0);
}

TEST(MatrixTest, ProductOfMatchingShapes) {
    Matrix a(2, 3, 0.0);
    a[0] = {1, 2, 3};
    a[1] = {4, 5, 6};
    Matrix b(3, 2, 0.0);
    b[0] = {7, 8};
    b[1] = {9, 10};
    b[2] = {11, 12};
    // Each cell is a row of a times a column of b: the first is 1*7 + 2*9 + 3*11 = 58.
    const Matrix p = a * b;
    ASSERT_EQ(p.GetRowCount(), 2);
    ASSERT_EQ(p.GetColumnCount(), 2);
    EXPECT_EQ(p[0], (std::vector<double>{58, 64}));
    EXPECT_EQ(p[1], (std::vector<double>{139, 154}));

    // A homogeneous scaling after a translation, as the plot's transforms are built.
    Matrix scale(3, 3, 0.0), shift(3, 3, 0.0);
    scale[0][0] = 2.0, scale[1][1] = 4.0, scale[2][2] = 1.0;
    shift[0] = {1, 0, -5};
    shift[1] = {0, 1, 3};
    shift[2] = {0, 0, 1};
    // The right-hand factor acts first on a column vector, so the shift is scaled too: 2 * -5 =
    // -10 and 4 * 3 = 12. In the opposite order the offsets would stay -5 and 3.
    const Matrix m = scale * shift;
    EXPECT_EQ(m[0], (std::vector<double>{2, 0, -10}));
    EXPECT_EQ(m[1], (std::vector<double>{0, 4, 12}));
    EXPECT_EQ(m[2], (std::vector<double>{0, 0, 1}));

    EXPECT_EQ(ThrownText([] { Matrix(3, 2, 1.0) * Matrix(3, 3, 1.0); }),
              "Columns in left matrix must equals rows in right matrix for multiplication.");
    // Zero columns match zero rows, so the product of two empty matrices passes the shape check
    // and is empty.
    const Matrix none = Matrix() * Matrix();
    EXPECT_EQ(none.GetRowCount(), 0);
    EXPECT_EQ(none.GetColumnCount(), 0);
}

TEST(DataFunctionsTest, FloatLessEqual) {
    // The comparison forgives rounding: 1.0000001f, one float step above 1, still counts as equal
    // to 1, while 1.001f doesn't.
    const struct {
        float a, b;
        bool expected;
    } cases[] = {
        {1, 1, true},         {0, 0, true},        {1.0000001f, 1, true}, {1.001f, 1, false},
        {-1, -1, true},       {-1, -0.999f, true}, {-0.999f, -1, false},  {-1.0000001f, -1, true},
        {-1e6f, -1e6f, true}, {2, 3, true},        {3, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatLessEqual(c.a, c.b), c.expected) << c.a << " <= " << c.b;
    }
}

TEST(DataFunctionsTest, WriteXYColumnsKeepsEveryStepThPointInRange) {
    const std::vector<double> x{178, 179, 180, 181, 182, 259.5, 260, 261};
    const std::vector<double> y{1, 2, 3, 4, 5, 6.25, 7, 8};
    std::ostringstream out;
    // The classic locale fixes the decimal point and leaves out digit grouping, so the text can be
    // compared exactly.
    out.imbue(std::locale::classic());
    // Of the five points from 180 to 260, every second one is written: 180, 182 and 260. Both
    // limits are inclusive, and an empty line closes the block.
    WriteXYColumns(out, x, y, 2, 180, 260);
    EXPECT_EQ(out.str(), "180\t3\n182\t5\n260\t7\n\n");

    std::ostringstream all;
    WriteXYColumns(all, {1.5}, {2.5}, 1, 0, 10);
    EXPECT_EQ(all.str(), "1.5\t2.5\n\n");
}
