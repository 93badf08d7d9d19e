#include "shell/RunJournal.h"

#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The journal's file holds what the run's store would be as a run stopped
// there, byte for byte, however the copy is taken: every field of the store
// and every value (a store larger than one slice of the copy, the points
// not measured yet missing).
TEST(RunJournal, ItsFileIsTheRunAsAStopWouldStoreIt) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folderPattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/runjournal-XXXXXX";
    ASSERT_NE(::mkdtemp(folderPattern.data()), nullptr);
    const std::string folder = folderPattern;

    auto run = std::make_shared<DataStore>(true);
    run->title = "A run";
    run->AddProperty("CircularDichroism");
    run->AddProperty("HT");
    Dimension wavelength("Wavelength", 400);
    for (int k = 0; k < 400; ++k)
        wavelength[k] = static_cast<float>(300 - 0.25 * k);
    run->AddDimension(wavelength);
    Dimension time("Time", 250);
    for (int t = 0; t < 250; ++t)
        time[t] = static_cast<float>(t);
    run->AddDimension(time);
    run->AddRemark("#User: anna");
    QLIB::Array<std::string> entries(1);
    entries[0] = "Misc_AutoShutter:1";
    ASSERT_TRUE(run->MergePropertyEntries(entries));
    run->formatName = "QelBinaryX";
    unmeasured::MarkAll(*run);
    // The first 60000 of the 100000 points measured, the rest not yet.
    for (int64_t i = 0; i < 60000; ++i)
        for (int p = 0; p < 2; ++p)
            run->values[p * run->GetPointCount() + i] = static_cast<float>(p * 1000 + i % 997);
    ASSERT_GT(run->values.GetCount(), 1 << 17) << "more than one slice of the copy";

    DataStore expected(*run);
    unmeasured::Settle(expected, unmeasured::RunEnd::Stopped);
    expected.SetRemarkValue("Warning", "Not completed.");
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    expected.WriteQelBinaryX(bytes);

    RunJournal journal(folder + "/tmp-p1.dsx");
    ASSERT_TRUE(journal.Keep(run));
    journal.Wait();
    ASSERT_EQ(journal.Written(), 1) << journal.LastError();
    EXPECT_TRUE(ReadAll(journal.Path()) == bytes.str()) << "the copy differs from the run";
    DataStore back;
    ASSERT_TRUE(back.Load(journal.Path()));
    EXPECT_EQ(back.title, "A run");
    EXPECT_EQ(back.values[5], 5.0f);
    EXPECT_TRUE(std::isnan(back.values[back.GetPointCount() - 1]));
    journal.Remove();
    EXPECT_FALSE(fs::exists(journal.Path()));
    fs::remove_all(folder);
}

} // namespace
