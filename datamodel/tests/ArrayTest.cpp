/*
 * Checks an array type that either owns compact storage or views someone else's memory through a
 * stride. The view tests lay a small block underneath and then look at the block itself, which
 * shows where writes landed and that the gaps stayed untouched. Copying, assigning, moving and
 * resizing are each tried on both sorts, because the result depends on which one is the target.
 * The remaining tests write arrays to streams and read them back, including damaged input and
 * streams that cannot seek.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "datamodel/Array.h"
#include "datamodel/Dimension.h"

#include "TestSupport.h"

namespace {

using test_support::Int32Bytes;
using test_support::ThrownText;
using test_support::UnseekableBuffer;

} // namespace

TEST(ArrayTest, ElementAccessOutsideTheCountThrows) {
    QLIB::Array<float> empty;
    // A default array has a count of 0, so even index 0 is out of bounds.
    EXPECT_EQ(ThrownText([&] { empty[0]; }), "Array out of bounds!");
    QLIB::Array<int> three(3);
    EXPECT_EQ(ThrownText([&] { three[-1]; }), "Array out of bounds!");
    EXPECT_EQ(ThrownText([&] { three[3]; }), "Array out of bounds!");
    EXPECT_EQ(three[2], 0);
}

TEST(ArrayTest, ViewReadsThroughStrideAndItsCopyIsOwnedAndCompact) {
    float block[12];
    for (int i = 0; i < 12; ++i) {
        block[i] = static_cast<float>(i);
    }
    // Three elements with stride 4 sit at block[0], block[4] and block[8]; the stride counts
    // elements, not bytes.
    QLIB::Array<float> view(3, block, 4);
    EXPECT_FALSE(view.IsOwned());
    EXPECT_EQ(view[0], 0.0f);
    EXPECT_EQ(view[1], 4.0f);
    EXPECT_EQ(view[2], 8.0f);

    QLIB::Array<float> copy(view);
    EXPECT_TRUE(copy.IsOwned());
    EXPECT_EQ(copy.GetStride(), 1u);
    EXPECT_EQ(copy.ToVector(), (std::vector<float>{0, 4, 8}));
    // The copy has its own storage, so block[4], the element it was copied from, keeps its 4.
    copy[1] = 99;
    EXPECT_EQ(block[4], 4.0f);

    // A moved view stays a view of the same memory (slices returned by value).
    QLIB::Array<float> moved(std::move(view));
    EXPECT_FALSE(moved.IsOwned());
    // Element 2 of the moved view is still block[2 * 4], so the write shows up in block[8].
    moved[2] = -1;
    EXPECT_EQ(block[8], -1.0f);
}

TEST(ArrayTest, AssignmentWritesIntoAViewAndReplacesAnOwnedArray) {
    QLIB::Array<float> source(3);
    source[0] = 1;
    source[1] = 2;
    source[2] = 3;

    float block[6] = {};
    QLIB::Array<float> view(3, block, 2);
    // Assigning to a view fills the memory it looks at instead of rebinding it: the three values
    // land in block[0], block[2] and block[4], and the elements between them stay 0.
    view = source;
    EXPECT_EQ(view.GetStride(), 2u);
    EXPECT_FALSE(view.IsOwned());
    EXPECT_EQ((std::vector<float>(block, block + 6)), (std::vector<float>{1, 0, 2, 0, 3, 0}));

    QLIB::Array<float> owned(5);
    // An owned target takes the count of the source, so the five elements shrink to three.
    owned = source;
    EXPECT_TRUE(owned.IsOwned());
    EXPECT_EQ(owned.GetCount(), 3u);
    EXPECT_EQ(owned.ToVector(), (std::vector<float>{1, 2, 3}));

    // From a view into an owned array: compact copy of the viewed elements.
    QLIB::Array<float> fromView;
    fromView = view;
    EXPECT_EQ(fromView.GetStride(), 1u);
    EXPECT_EQ(fromView.ToVector(), (std::vector<float>{1, 2, 3}));
}

TEST(ArrayTest, AShorterSourceIsRefusedByAViewBeforeAnythingIsWritten) {
    float block[4] = {9, 9, 9, 9};
    QLIB::Array<float> view(4, block, 1);
    QLIB::Array<float> shorter(2);
    // The nines still standing afterwards show that the count is checked before the first element
    // is copied; a check made on the way would leave a half-written block.
    EXPECT_EQ(ThrownText([&] { view = shorter; }), "Array out of bounds!");
    EXPECT_EQ((std::vector<float>(block, block + 4)), (std::vector<float>{9, 9, 9, 9}));

    QLIB::Array<float> longer(6);
    for (int i = 0; i < 6; ++i) {
        longer[i] = static_cast<float>(i + 1);
    }
    view = longer; // takes the first four
    EXPECT_EQ((std::vector<float>(block, block + 4)), (std::vector<float>{1, 2, 3, 4}));
}

TEST(ArrayTest, ResizeKeepsTheLeadingElements) {
    QLIB::Array<std::string> texts(4);
    for (int i = 0; i < 4; ++i) {
        texts[i] = std::string(1, static_cast<char>('a' + i));
    }
    texts.Resize(2);
    EXPECT_EQ(texts.ToVector(), (std::vector<std::string>{"a", "b"}));
    // Growing again fills up with default elements; the "c" and "d" dropped by the earlier shrink
    // do not come back.
    texts.Resize(4);
    EXPECT_EQ(texts.ToVector(), (std::vector<std::string>{"a", "b", "", ""}));
    // Shrinking to zero gives up the storage as well, so GetData returns null and must not be
    // dereferenced.
    texts.Resize(0);
    EXPECT_EQ(texts.GetCount(), 0u);
    EXPECT_EQ(texts.GetData(), nullptr);

    QLIB::Array<Dimension> dims(1);
    dims[0].SetName("Time");
    dims.Resize(3);
    EXPECT_EQ(dims[0].GetName(), "Time");
    // Added elements are default constructed, and a default Dimension is called "UnInit".
    EXPECT_EQ(dims[2].GetName(), "UnInit");

    // Resizing a view gives an owned compact array of the viewed elements.
    float block[6] = {1, 2, 3, 4, 5, 6};
    QLIB::Array<float> view(3, block, 2);
    // The view covers 1, 3 and 5; the first two are kept, and later writes go to the array's own
    // storage instead of the block.
    view.Resize(2);
    EXPECT_TRUE(view.IsOwned());
    EXPECT_EQ(view.ToVector(), (std::vector<float>{1, 3}));
}

TEST(ArrayTest, ZeroClearsOnlyTheViewedElements) {
    float block[4] = {1, 2, 3, 4};
    QLIB::Array<float> view(2, block, 2);
    // Two elements with stride 2 are block[0] and block[2]. Clearing the whole span at once would
    // also wipe the 2 in between.
    view.Zero();
    EXPECT_EQ((std::vector<float>(block, block + 4)), (std::vector<float>{0, 2, 0, 4}));
}

TEST(ArrayTest, BinaryFormsRoundTrip) {
    QLIB::Array<float> values(3);
    values[0] = 1.5f;
    values[1] = -2.0f;
    values[2] = 1e-30f;
    std::stringstream stream;
    values.WriteBinary(stream);
    const std::string bytes = stream.str();
    // A four-byte count followed by three floats of four bytes each.
    ASSERT_EQ(bytes.size(), 4u + 12u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x00\x00\xC0\x3F", 4)); // 1.5f

    // The target starts with seven elements to show that reading replaces the old count instead of
    // filling the first three places.
    QLIB::Array<float> back(7);
    back.ReadBinary(stream);
    EXPECT_EQ(back.ToVector(), values.ToVector());

    QLIB::Array<std::string> texts(2);
    texts[0] = "ab";
    texts[1] = std::string("cd\0ef", 5); // only up to the NUL is written
    std::stringstream textStream;
    texts.WriteBinary(textStream);
    // Four bytes of count, then "ab" and "cd" with a NUL each, make 10 bytes. The literal is split
    // because a hex escape takes every hex digit that follows, so "ab" directly after \x00 would
    // be read as part of the number.
    EXPECT_EQ(textStream.str(), std::string("\x02\x00\x00\x00"
                                            "ab\0cd\0",
                                            10));
    QLIB::Array<std::string> textsBack;
    textsBack.ReadBinary(textStream);
    EXPECT_EQ(textsBack.ToVector(), (std::vector<std::string>{"ab", "cd"}));
}

TEST(ArrayTest, ReadBinaryRefusesBadCountsWithoutTouchingTheArray) {
    // Each input is refused for its count alone or for too few bytes behind it: three floats need
    // 12 bytes where 8 follow, and the huge count would ask for about 8 GB if it were believed.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative count", Int32Bytes(-1)},
        {"count beyond the input", Int32Bytes(3) + std::string(8, '\0')},
        {"huge count", Int32Bytes(0x7FFFFFFF)},
        {"count cut short", std::string("\x01\x00", 2)},
        {"empty input", ""},
    };
    for (const auto& c : cases) {
        // A fresh array holding 42 for each case, so a partial read or an early resize would be
        // visible after the throw.
        QLIB::Array<float> values(1);
        values[0] = 42;
        std::istringstream in(c.bytes);
        EXPECT_EQ(ThrownText([&] { values.ReadBinary(in); }), "The file is corrupt.\n") << c.what;
        EXPECT_EQ(values.ToVector(), (std::vector<float>{42})) << c.what;
    }
}

TEST(ArrayTest, ReadBinaryFromAnUnseekableInputStopsAtItsEnd) {
    // The length of this input cannot be asked for in advance, so the huge count only proves false
    // when the data runs out after two floats.
    UnseekableBuffer buffer(Int32Bytes(0x7FFFFFFF) + std::string(8, '\0'));
    std::istream in(&buffer);
    QLIB::Array<float> values;
    EXPECT_EQ(ThrownText([&] { values.ReadBinary(in); }), "The file is corrupt.\n");

    // The array that just refused an input is used again, which shows that it is still fit for a
    // normal read.
    UnseekableBuffer good(Int32Bytes(2) + std::string(8, '\0'));
    std::istream goodIn(&good);
    values.ReadBinary(goodIn);
    EXPECT_EQ(values.ToVector(), (std::vector<float>{0, 0}));
}

TEST(ArrayTest, MoveAssignmentKeepsTheMeaningOfAssignment) {
    float block[4] = {};
    QLIB::Array<float> view(2, block, 2);
    QLIB::Array<float> source(2);
    source[0] = 5;
    source[1] = 6;
    view = std::move(source); // still writes through the view
    EXPECT_FALSE(view.IsOwned());
    EXPECT_EQ((std::vector<float>(block, block + 4)), (std::vector<float>{5, 0, 6, 0}));

    QLIB::Array<float> owned(7);
    owned = QLIB::Array<float>(view); // an owned temporary is taken over
    EXPECT_TRUE(owned.IsOwned());
    EXPECT_EQ(owned.ToVector(), (std::vector<float>{5, 6}));
    owned = std::move(view); // a view source is copied, not borrowed
    EXPECT_TRUE(owned.IsOwned());
    // Had the array borrowed the view's memory, this write would have changed block[0] from 5 to
    // 1.
    owned[0] = 1;
    EXPECT_EQ(block[0], 5.0f);
}

TEST(ArrayTest, LongFloatArraysRoundTripInBothForms) {
    // More than one chunk of the bulk reader and writer, from a view and owned.
    std::vector<float> block(2 * 40000);
    // Multiples of 0.25 up to this size are exact in single precision and each element differs
    // from the others, so a chunk put in the wrong place cannot compare equal.
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<float>(i) * 0.25f;
    }
    QLIB::Array<float> view(40000, block.data(), 2);
    QLIB::Array<float> owned(view);
    std::stringstream viewBytes, ownedBytes;
    view.WriteBinary(viewBytes);
    owned.WriteBinary(ownedBytes);
    // The stride leaves no trace in the written bytes: a view and its compact copy give the same
    // output.
    EXPECT_EQ(viewBytes.str(), ownedBytes.str());

    QLIB::Array<float> back;
    back.ReadBinary(ownedBytes);
    EXPECT_EQ(back.ToVector(), owned.ToVector());

    // The same bytes once more through a stream that cannot seek, where the reader has to manage
    // without knowing the length.
    UnseekableBuffer buffer(viewBytes.str());
    std::istream unseekable(&buffer);
    QLIB::Array<float> backUnseekable;
    backUnseekable.ReadBinary(unseekable);
    EXPECT_EQ(backUnseekable.ToVector(), owned.ToVector());
}
