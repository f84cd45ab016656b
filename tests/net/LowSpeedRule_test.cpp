#include "net/LowSpeedRule.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kaldra {
namespace {

// Arrivals (bytes at a time in ms) against a rule of 100 bytes a second over
// one second; the index of the first arrival the rule refuses, or -1.
TEST(LowSpeedRule, WindowsOfTheLowestSpeed) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint32_t windowMs;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> arrivals;
        int firstRefused;
    };
    const std::vector<Case> cases = {
        {"steady and fast enough", 100, 1000, {{60, 500}, {60, 1000}, {60, 1500}, {60, 2000}}, -1},
        {"one byte every 5 s", 100, 1000, {{1, 5000}}, 0},
        {"a trickle inside the window is not judged yet", 100, 1000, {{1, 300}, {1, 600}}, -1},
        {"fast first, then a trickle", 100, 1000, {{500, 100}, {1, 1100}, {1, 2200}}, 2},
        // A long silence is judged by the time that passed, not the window.
        {"enough for one window, not for the wait", 100, 1000, {{150, 3000}}, 0},
        {"off with rate 0", 0, 1000, {{1, 100000}}, -1},
        {"off with window 0", 100, 0, {{1, 100000}}, -1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LowSpeedRule rule(tc.rate, tc.windowMs);
        rule.Start(0);
        int refused = -1;
        for (std::size_t i = 0; i < tc.arrivals.size(); ++i) {
            if (!rule.Received(tc.arrivals[i].first, tc.arrivals[i].second)) {
                refused = static_cast<int>(i);
                break;
            }
        }
        EXPECT_EQ(refused, tc.firstRefused);
    }
}

}  // namespace
}  // namespace kaldra
