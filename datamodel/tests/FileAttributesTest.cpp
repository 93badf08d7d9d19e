/*
 * Checks the attribute block kept with a file: two flags, an id and a time stamp. One test calls
 * Restamp repeatedly on one object, since the result depends on the parent, the arguments and the
 * state earlier calls left. The other writes the base and parent forms to a stream, reads them
 * back and compares.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "datamodel/FileAttributes.h"

#include "TestSupport.h"

using test_support::ThrownText;

TEST(FileAttributesTest, RestampSetsFlagsIdAndTime) {
    FileAttributes parent;
    FileAttributes own;
    EXPECT_TRUE(own.IsNotModified());
    EXPECT_TRUE(own.IsCFRCompliant());

    own.Restamp(parent, true, true);
    EXPECT_FALSE(own.IsNotModified());
    EXPECT_TRUE(own.IsCFRCompliant());
    // regex_match must cover the whole id, braces included; letters are upper-case hex except in
    // the third group, which takes lower-case.
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    EXPECT_TRUE(std::regex_match(own.GetFileID(), guid)) << own.GetFileID();
    const std::regex ctime("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                           "[0-9]{4}\n");
    EXPECT_TRUE(std::regex_match(own.GetTimeStamp(), ctime)) << own.GetTimeStamp();

    const std::string firstId = own.GetFileID();
    own.Restamp(parent, false, false);
    EXPECT_TRUE(own.IsNotModified());
    EXPECT_FALSE(own.IsCFRCompliant());
    EXPECT_NE(own.GetFileID(), firstId);
    own.Restamp(parent, false, true); // compliance once lost stays lost
    EXPECT_FALSE(own.IsCFRCompliant());

    // A fresh child starts compliant, yet takes over the parent's loss of compliance.
    FileAttributes child;
    parent.SetCFRCompliant(false);
    child.Restamp(parent, false, true);
    EXPECT_FALSE(child.IsCFRCompliant());
}

TEST(FileAttributesTest, BinaryFormsRoundTrip) {
    ParentFileAttributes parent;
    parent.SetParentFileName("C:/data/run1.dsx");
    parent.SetCFRCompliant(false);
    parent.SetFileID("{ID}");
    parent.SetTimeStamp("Thu Jan 02 10:00:00 2014\n");

    std::stringstream stream;
    parent.WriteBinary(stream);
    // The explicit length is needed because the text holds zero bytes: path 17, flags 2, id 5 and
    // time 26, terminators included, 50 in all.
    EXPECT_EQ(stream.str(),
              std::string("C:/data/run1.dsx\0\x00\x01{ID}\0Thu Jan 02 10:00:00 2014\n\0",
                          17 + 2 + 5 + 26));
    ParentFileAttributes back;
    back.ReadBinary(stream);
    EXPECT_EQ(back, parent);

    // The parent form assigned to the base form carries the base fields.
    FileAttributes base;
    base = parent;
    EXPECT_FALSE(base.IsCFRCompliant());
    EXPECT_EQ(base.GetFileID(), "{ID}");
    std::stringstream baseStream;
    base.WriteBinary(baseStream);
    FileAttributes baseBack;
    baseBack.ReadBinary(baseStream);
    EXPECT_EQ(baseBack, base);

    ParentFileAttributes other;
    other.SetParentFileName("kept");
    other.SetAttributes(base);
    EXPECT_EQ(other.GetParentFileName(), "kept");
    EXPECT_EQ(other.GetFileID(), "{ID}");

    // Five bytes hold both flags and {ID without its terminator, so the read fails midway and must
    // leave the object unchanged.
    std::istringstream cut(std::string("\x01\x01{ID", 5));
    FileAttributes untouched;
    EXPECT_EQ(ThrownText([&] { untouched.ReadBinary(cut); }), "The file is corrupt.\n");
    EXPECT_EQ(untouched, FileAttributes());
}
