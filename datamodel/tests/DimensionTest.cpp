/*
 * Checks how a Dimension is built, how it is indexed and searched, and how it is written and read
 * as text and as binary data. MakeDimension, TextOf and ReadFrom keep the round trips short.
 * Damaged input is tried in both forms, and the tests separate a failed stream from a thrown
 * exception. One test also measures memory growth while a very long name or number is being read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include "datamodel/Dimension.h"

#include "FormatFixtures.h"
#include "TestSupport.h"
#include "datamodel/FileFormats.h"
#include "support/Format.h"

namespace {

using test_support::ThrownText;
using test_support::UnseekableBuffer;

Dimension MakeDimension(const std::string& name, std::vector<float> values) {
    Dimension d(name, static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k) {
        d[static_cast<int>(k)] = values[k];
    }
    return d;
}

std::string TextOf(const Dimension& d) {
    std::ostringstream out;
    // The classic locale fixes the decimal point and turns off digit grouping, whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out << d;
    return out.str();
}

// The caller supplies the stream so that it can look at the stream's state afterwards. It must be
// a new one, since str() replaces the text but does not clear error flags.
Dimension ReadFrom(const std::string& text, std::istringstream& in) {
    in.imbue(std::locale::classic());
    in.str(text);
    Dimension d;
    in >> d;
    return d;
}

} // namespace

TEST(DimensionTest, ConstructorsAndAccess) {
    Dimension unset;
    EXPECT_EQ(unset.GetName(), "UnInit");
    EXPECT_EQ(unset.GetCount(), 0);
    Dimension single("Temperature", 25.0f);
    EXPECT_EQ(single.GetCount(), 1);
    EXPECT_EQ(single[0], 25.0f);

    Dimension three = MakeDimension("Time", {10, 20, 30});
    // An index equal to the count and a negative index are both refused, but with different texts.
    EXPECT_EQ(ThrownText([&] { three[3]; }), "index out-of-range in Dimension::operator[].");
    EXPECT_EQ(ThrownText([&] { three[-1]; }), "Array out of bounds!");
    const Dimension& constant = three;
    EXPECT_EQ(constant[2], 30.0f);

    three.SetPosition(2);
    // Shrinking through Set keeps the leading values 10 and 20, and moves the position from 2 back
    // to 0.
    three.Set("Time -x", 2);
    EXPECT_EQ(three.GetName(), "Time -x");
    EXPECT_EQ(three.GetPosition(), 0);
    EXPECT_EQ(three.GetValues().ToVector(), (std::vector<float>{10, 20}));

    // Copies are deep.
    Dimension copy = three;
    // Writing to the copy must not reach the values of the original.
    copy[0] = -1;
    EXPECT_EQ(three[0], 10.0f);
}

TEST(DimensionTest, RangeShortNameAndNearestIndex) {
    // The pair holds the maximum first and the minimum second; a dimension without values gives 0
    // and 0.
    EXPECT_EQ(MakeDimension("x", {5, 1, 9}).GetRange(), (std::pair<float, float>{9, 1}));
    EXPECT_EQ(Dimension("x", 0).GetRange(), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(Dimension("Wavelength -pda1024", 0).GetShortName(), "Wavelength");
    EXPECT_EQ(Dimension("Wavelength", 0).GetShortName(), "Wavelength");

    const Dimension d = MakeDimension("x", {1, 3, 5, 3, 1});
    // Indices 1 and 3 both hold 3 and are equally near to 3.1, so the higher one is returned.
    EXPECT_EQ(d.FindNearestIndex(3.1), 3); // ties away from 0: highest index
    EXPECT_EQ(d.FindNearestIndex(0.0), 0); // index 0 wins among the nearest
    EXPECT_EQ(d.FindNearestIndex(5.2), 2);
}

TEST(DimensionTest, EvenlySpacedConstructor) {
    Dimension d("Wavelength", 200.0, 210.0, 3);
    // The count includes both ends, so three values from 200 to 210 have a step of 10 / 2 = 5.
    EXPECT_EQ(d.GetValues().ToVector(), (std::vector<float>{200, 205, 210}));
    // A single value is accepted only when both ends are equal, since one value cannot reach from
    // 5 to 6.
    EXPECT_EQ(Dimension("x", 5.0, 5.0, 1).GetCount(), 1);
    EXPECT_EQ(ThrownText([] { Dimension("x", 5.0, 6.0, 1); }),
              "invalid number of steps in Dimension.");
    EXPECT_EQ(ThrownText([] { Dimension("x", 5.0, 6.0, 0); }),
              "invalid number of steps in Dimension.");
}

TEST(DimensionTest, SelectedIndices) {
    const Dimension source = MakeDimension("Time -s", {10, 20, 30});
    // The values follow the order of the index list, and an index may occur more than once.
    const Dimension picked(source, std::vector<int32_t>{2, 0});
    EXPECT_EQ(picked.GetName(), "Time -s");
    EXPECT_EQ(picked.GetValues().ToVector(), (std::vector<float>{30, 10}));
    EXPECT_EQ(Dimension(source, std::vector<int32_t>{1, 1, 1}).GetValues().ToVector(),
              (std::vector<float>{20, 20, 20}));
    EXPECT_EQ(ThrownText([&] {
                  // Each of these indices is valid, but four of them exceed the three values of
                  // the source, so the list is refused for its length.
                  Dimension(source, std::vector<int32_t>{0, 1, 2, 0});
              }),
              "Dimension:: There are too many indices in the new dimension");
    EXPECT_EQ(ThrownText([&] { Dimension(source, std::vector<int32_t>{3}); }),
              "Array out of bounds!");
}

TEST(DimensionTest, TextFormRoundTrips) {
    const Dimension time = MakeDimension("Time", {0, 0.5f, 1});
    EXPECT_EQ(TextOf(time), "Time\n3\n0,0.5,1\n");
    std::istringstream in;
    const Dimension back = ReadFrom(TextOf(time), in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(back.GetName(), "Time");
    EXPECT_EQ(back.GetValues().ToVector(), time.GetValues().ToVector());

    const Dimension none("Empty", 0);
    // Without values there is no value line after the count.
    EXPECT_EQ(TextOf(none), "Empty\n0\n");
    std::istringstream in2;
    EXPECT_EQ(ReadFrom("Empty\n0\n", in2).GetCount(), 0);
    EXPECT_FALSE(in2.fail());

    // CR LF line ends; two dimensions in a row, the first with an empty name.
    std::istringstream in3;
    in3.imbue(std::locale::classic());
    in3.str("\r\n1\r\n7\r\nWavelength -pda1024\r\n2\r\n200, 201\r\n");
    Dimension a, b;
    // The first read has to consume its own line end completely, or the second would take the rest
    // of it as an empty name. The blank after the comma in "200, 201" is accepted.
    in3 >> a >> b;
    EXPECT_FALSE(in3.fail());
    EXPECT_EQ(a.GetName(), "");
    EXPECT_EQ(a.GetValues().ToVector(), (std::vector<float>{7}));
    EXPECT_EQ(b.GetName(), "Wavelength -pda1024");
    EXPECT_EQ(b.GetValues().ToVector(), (std::vector<float>{200, 201}));
}

TEST(DimensionTest, DamagedTextFails) {
    std::istringstream in;
    // The blank where the second comma should be stops the read, and the two values before it are
    // kept.
    const Dimension d = ReadFrom("Time\n3\n1,2 3\n", in);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[1], 2.0f);

    std::istringstream noCount;
    EXPECT_EQ(ReadFrom("Time\nabc\n", noCount).GetCount(), 0);
    EXPECT_TRUE(noCount.fail());

    // The counts are negative, larger than the short input could hold, and too large for a 32-bit
    // int. They cause an exception, unlike a count that is not a number, which only fails the
    // stream.
    for (const char* text : {"Time\n-2\n1,2\n", "Time\n1000\n1,2\n", "Time\n99999999999\n1\n"}) {
        std::istringstream bad;
        EXPECT_EQ(ThrownText([&] { ReadFrom(text, bad); }), "The file is corrupt.\n") << text;
    }

    // An input that cannot tell its size: a wrong count ends in a failed
    // stream holding only what was read.
    UnseekableBuffer buffer("Time\n2000000000\n1,2\n");
    std::istream unseekable(&buffer);
    Dimension u;
    unseekable >> u;
    EXPECT_TRUE(unseekable.fail());
    EXPECT_EQ(u.GetValues().ToVector(), (std::vector<float>{1, 2}));
}

// Neither the name nor a value of the text form is read without a bound: a
// name longer than a line may be is refused naming its line, a long run of
// digits fails after a short number's worth; the file's size never decides
// what is held in memory.
TEST(DimensionTest, LongNamesAndNumbersAreRefusedAfterABoundedRead) {
    format_fixtures::ScratchDir dir;
    struct Case {
        std::string head;
        char fill;
        std::string tail;
        std::string thrown;
    };
    const std::string nameTooLong = support::Format(
        fileformats::kLineTooLongFormat, 1LL, static_cast<long long>(fileformats::kMaxTextLineBytes));
    // The long run stands in turn in the name, in a middle value and in the last value. Only the
    // name leads to an exception; the values just fail the stream.
    const Case cases[] = {
        {"", 'n', "\n1\n5\n", nameTooLong},
        {"Time\n3\n1,", '2', ",3\n", "(nothing thrown)"},
        {"Time\n3\n1,2,", '3', "\n", "(nothing thrown)"},
    };
    for (const Case& c : cases) {
        // Writes a file with 24 MiB of the fill character between head and tail.
        const std::string path = format_fixtures::WithLongRun(dir, "dim", c.head,
                                                              off_t{24} << 20, c.tail, c.fill);
        std::ifstream in(path, std::ios::binary);
        in.imbue(std::locale::classic());
        Dimension d = MakeDimension("Kept", {1});
        std::string thrown;
        const long growth =
            format_fixtures::PeakGrowthKiB([&] { thrown = ThrownText([&] { d.ReadText(in); }); });
        EXPECT_EQ(thrown, c.thrown) << c.head;
        EXPECT_TRUE(in.fail()) << c.head;
        // The limit is 16 MiB, below the 24 MiB run, so a reader that held the whole run in memory
        // would fail here.
        EXPECT_LT(growth, 16 * 1024) << c.head;
        EXPECT_LT(d.GetName().size(), 100u) << c.head;
    }
}

TEST(DimensionTest, BinaryFormRoundTripsAndStopsAtTheEnd) {
    Dimension d = MakeDimension("Temperature -C", {20, 25});
    d.SetPosition(1);
    std::stringstream stream;
    d.WriteBinary(stream);
    // The explicit length keeps the terminating zero in the comparison: 14 characters of name plus
    // that byte.
    EXPECT_EQ(stream.str().substr(0, 15), std::string("Temperature -C\0", 15));
    // The name and its zero take 15 bytes, the count 4 and the two floats 8, 27 in all.
    EXPECT_EQ(stream.str().size(), 15u + 4u + 8u);

    Dimension back;
    back.ReadBinary(stream);
    EXPECT_EQ(back.GetName(), "Temperature -C");
    EXPECT_EQ(back.GetPosition(), 0); // the position is not carried
    EXPECT_EQ(back.GetValues().ToVector(), d.GetValues().ToVector());

    std::istringstream cut(std::string("Tempera"));
    Dimension kept = MakeDimension("Old", {1});
    // The input ends before the zero that closes the name, so the stream fails and the old name
    // stays.
    kept.ReadBinary(cut);
    EXPECT_TRUE(cut.fail());
    EXPECT_EQ(kept.GetName(), "Old");

    // The explicit length carries the string past its embedded zero. The four bytes after it form
    // a count far beyond what the input holds, which is refused by an exception.
    std::istringstream badCount(std::string("T\0\xFF\xFF\xFF\x7F", 6));
    EXPECT_EQ(ThrownText([&] { kept.ReadBinary(badCount); }), "The file is corrupt.\n");
}
