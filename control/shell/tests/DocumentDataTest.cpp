// The document's store: opening files (corrupt ones leave no store),
// writing the store or its template through the safe writer, the last run.

#include "shell/DocumentData.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test starts with its own temporary folder and a document holding a one-property,
// three-point store with 4.5 at position 1. Tests write that store into the folder, reopen it
// through the same document and compare with the known value. Opening or setting a store changes
// what later calls in the test see, and the destructor removes the folder with its files.
class Document : public ::testing::Test {
protected:
    Document() {
        char name[] = "/tmp/qm-document-XXXXXX";
        // mkdtemp overwrites the X characters in place, so name has to be a writable array.
        folder = ::mkdtemp(name);
        DataStore store;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddDimension(Dimension("Wavelength -iter", 250.0, 230.0, 3));
        store.InitialiseStorage();
        store.SetDimensionPosition(0, 1);
        store.CurrentValue() = 4.5f;
        doc.SetDataStore(store);
    }
    ~Document() override { fs::remove_all(folder); }
    std::string folder;
    DocumentData doc;
};

} // namespace

TEST_F(Document, WritesTheStoreAndTheTemplateAndOpensThemAgain) {
    const std::string full = folder + "/run.dsx";
    const std::string templ = folder + "/templ.dsx";
    ASSERT_TRUE(doc.WriteDataStore(full, false));
    ASSERT_TRUE(doc.WriteDataStore(templ, true));

    // Holding the old store keeps its address in use, so the new store cannot match it by chance.
    std::shared_ptr<DataStore> before = doc.Store();
    ASSERT_EQ(doc.OpenDataStore(templ, true), DocumentData::OpenResult::Opened);
    EXPECT_NE(doc.Store(), before); // a store of its own; the old one lives on with its holder
    EXPECT_EQ(doc.LastFolder(), folder);
    DataStore& t = *doc.Store();
    EXPECT_EQ(t.properties[0], "CircularDichroism -mdeg");
    ASSERT_EQ(t.dimensions[0].GetCount(), 3);
    t.SetDimensionPosition(0, 1);
    EXPECT_EQ(t.CurrentValue(), 0.0f); // no values in a template

    // This open replaces the store t refers to, so the reads below fetch it from doc again.
    ASSERT_EQ(doc.OpenDataStore(full, false), DocumentData::OpenResult::Opened);
    doc.Store()->SetDimensionPosition(0, 1);
    EXPECT_EQ(doc.Store()->CurrentValue(), 4.5f);
}

TEST_F(Document, CorruptFileLeavesNoStoreAndMissingFileChangesNothing) {
    EXPECT_EQ(doc.OpenDataStore(folder + "/absent.dsx", true), DocumentData::OpenResult::NotReadable);
    EXPECT_NE(doc.Store(), nullptr);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // open.
    std::ofstream(folder + "/bad.dsx") << "not a data store";
    EXPECT_EQ(doc.OpenDataStore(folder + "/bad.dsx", true), DocumentData::OpenResult::Corrupt);
    EXPECT_EQ(doc.Store(), nullptr);
    EXPECT_TRUE(doc.LastFolder().empty());
    EXPECT_FALSE(doc.WriteDataStore(folder + "/x.dsx", false));
    EXPECT_EQ(doc.TakeLastRun(), nullptr);
}

TEST_F(Document, FailedSaveLeavesTheOldFileWhole) {
    const std::string path = folder + "/keep.dsx";
    ASSERT_TRUE(doc.WriteDataStore(path, false));
    const auto size = fs::file_size(path);
    // A store the writer refuses: the file there stays as it was.
    DataStore broken;
    broken.AddProperty("X");
    doc.SetDataStore(broken);
    EXPECT_FALSE(doc.WriteDataStore(path, false));
    EXPECT_EQ(fs::file_size(path), size);
}

TEST_F(Document, LastRunIsACopy) {
    DataStore* last = doc.TakeLastRun();
    ASSERT_NE(last, nullptr);
    // The document's value changes only after last was taken; reading 4.5 rather than 9 shows
    // separate storage.
    doc.Store()->SetDimensionPosition(0, 1);
    doc.Store()->CurrentValue() = 9.0f;
    last->SetDimensionPosition(0, 1);
    EXPECT_EQ(last->CurrentValue(), 4.5f);
}
