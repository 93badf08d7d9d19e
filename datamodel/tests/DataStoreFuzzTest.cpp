/*
 * Round-trips a small store through the binary and text writers once, then gives the readers a
 * freshly damaged copy of those bytes in each of 3000 rounds. An exception or a failed stream ends
 * a pass. Otherwise a store that has properties must hold one value per property and point. Both
 * formats draw from one generator, so adding or removing a draw changes all the damage that
 * follows.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "datamodel/DataStore.h"

namespace {

DataStore MakeFuzzStore() {
    DataStore store(false);
    store.title = "fuzz";
    store.AddProperty("CircularDichroism");
    store.AddProperty("HV");
    Dimension wavelength("Wavelength", 4);
    for (int i = 0; i < 4; ++i) {
        wavelength[i] = 200.0f + static_cast<float>(i);
    }
    store.AddDimension(wavelength);
    store.AddDimension(Dimension("Time", 3));
    // Runs after both dimensions are in, because the count comes from the store: 2 properties * 4
    // wavelengths * 3 times give 24 values, 0 to 34.5.
    for (int i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = static_cast<float>(i) * 1.5f;
    }
    store.AddRemark("remark");
    store.settings.Resize(1);
    store.settings[0] = "CDUnits:1";
    return store;
}

// Damages the bytes in one of a few ways: flips, overwrites with a count-like
// value, cuts, inserts or removes.
std::string Damage(std::string bytes, std::mt19937& random) {
    // Yields 0 for an empty string, where the modulo would divide by zero.
    const auto at = [&] { return bytes.empty() ? size_t{0} : random() % bytes.size(); };
    switch (random() % 5) {
    case 0:
        for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n && !bytes.empty(); ++i) {
            // The mask is 1 to 255, never 0, so each flip changes the byte it hits.
            bytes[at()] ^= static_cast<char>(1 + random() % 255);
        }
        break;
    case 1:
        if (bytes.size() >= 4) {
            const size_t p = random() % (bytes.size() - 3);
            const uint32_t values[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u, 255u, 21u};
            const uint32_t v = values[random() % 6];
            for (int i = 0; i < 4; ++i) {
                // Low byte first: 0x10000000 is written as 00 00 00 10.
                bytes[p + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
            }
        }
        break;
    case 2:
        bytes.resize(at());
        break;
    case 3:
        bytes.insert(at(), std::string(1 + random() % 8, static_cast<char>(random())));
        break;
    default:
        if (!bytes.empty()) {
            bytes.erase(at(), 1 + random() % 8);
        }
        break;
    }
    return bytes;
}

} // namespace

// Damaged files end in an exception or a failed stream: never in a crash, an
// overflow or a huge allocation (the sanitizers watch the run).
TEST(DataStoreFuzzTest, DamagedNativeFilesAreHandled) {
    DataStore source = MakeFuzzStore();
    std::ostringstream binary(std::ios::binary);
    source.WriteQelBinaryX(binary);
    std::ostringstream text;
    source.WriteQelDataStore(text);
    std::mt19937 random(12345);
    int refusedBinary = 0;
    for (int round = 0; round < 3000; ++round) {
        for (const bool isBinary : {true, false}) {
            const std::string damaged = Damage(isBinary ? binary.str() : text.str(), random);
            std::istringstream in(damaged, std::ios::binary);
            DataStore store(false);
            try {
                if (isBinary) {
                    store.ReadQelBinaryX(in, round % 7 == 0);
                } else {
                    store.ReadQelDataStore(in, round % 7 == 0);
                }
            } catch (const std::exception&) {
                // Counts only exceptions from the binary reader; failed streams are left out.
                refusedBinary += isBinary ? 1 : 0;
                continue;
            }
            if (!in.fail() && store.GetPropertyCount() > 0) {
                // What was taken must be consistent.
                EXPECT_EQ(store.values.GetCount(),
                          store.GetPropertyCount() * store.GetPointCount());
            }
        }
    }
    // Keeps the test from passing when damage goes unnoticed: over two thirds of the binary rounds
    // must throw.
    EXPECT_GT(refusedBinary, 2000);
}
