#include "support/InputTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each step: an event carrying `eventMs`, handled `handledMs` after the
// start; `madeMs` is where it is placed (after the start).
TEST(InputTimeTest, PlacesAnEventAtTheMomentItWasMade) {
    struct Step {
        uint64_t eventMs;
        int64_t handledMs;
        int64_t madeMs;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the first event counts as made when handled", {{5000, 0, 0}}},
        {"an event read late is placed when it was made",
         {{5000, 0, 0}, {5040, 40, 40}, {5150, 500, 150}}},
        {"an event read sooner than any before sets the reckoning",
         {{5000, 30, 30}, {5100, 100, 100}, {5200, 500, 200}}},
        {"an event that does not say when it was made", {{5000, 0, 0}, {0, 700, 700}}},
        {"a clock that wrapped starts afresh",
         {{4294967000, 0, 0}, {4294967200, 200, 200}, {100, 600, 600}, {300, 900, 800}}},
        {"a wait beyond the longest starts afresh",
         {{5000, 0, 0}, {6000, 1000 + 11000, 12000}, {7000, 13000, 13000}}},
        {"a wait up to the longest is taken",
         {{5000, 0, 0}, {6000, 1000 + 9000, 1000}}},
        // Clocks that drift apart (100 ms in 30 s, to show it): the
        // reckoning lags by the drift of a window or two instead of all of it.
        {"clocks that drift",
         {{5000, 0, 0}, {35000, 30100, 30000}, {65000, 60200, 60100}, {95000, 90300, 90200},
          {95100, 90500, 90300}}},
    };
    for (const auto& c : cases) {
        support::InputTime map;
        const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(2));
        for (const Step& s : c.steps) {
            const auto made = map.MadeAt(s.eventMs, start + milliseconds(s.handledMs));
            EXPECT_EQ(made - start, milliseconds(s.madeMs)) << c.name << ", event " << s.eventMs;
        }
    }
}

} // namespace
