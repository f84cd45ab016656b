#include "net/LatencyTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kaldra::test {
namespace {

struct Heard {
    int line;
    std::string text;
    bool operator==(const Heard&) const = default;
};

TEST(LatencyTexts, ListenersHearEachRealChangeOnce) {
    const struct {
        int line;
        const char* text;
        bool changed;
    } steps[] = {
        {kTelecomLine, "31ms", true},
        {kTelecomLine, "31ms", false},  // the same text again: nothing to tell
        {kNetcomLine, "31ms", true},    // another line's text is its own
        {kTelecomLine, "29ms", true},
        {kNetcomLine, "", true},
        {kNetcomLine, "", false},
        {2, "5ms", false},  // no such line
        {-1, "5ms", false},
    };
    LatencyTexts texts;
    std::vector<Heard> heard;
    std::vector<Heard> second;
    const auto subscription = texts.Subscribe([&](int line, const std::string& text) {
        heard.push_back({line, text});
    });
    const auto other = texts.Subscribe([&](int line, const std::string& text) {
        second.push_back({line, text});
    });
    std::vector<Heard> want;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.line) + " " + step.text);
        EXPECT_EQ(texts.Set(step.line, step.text), step.changed);
        if (step.changed) {
            want.push_back({step.line, step.text});
        }
        EXPECT_EQ(heard, want);
    }
    EXPECT_EQ(second, want);
    EXPECT_EQ(texts.Get(kTelecomLine), "29ms");
    EXPECT_EQ(texts.Get(kNetcomLine), "");
    EXPECT_EQ(texts.Get(2), "");
}

TEST(LatencyTexts, EndedSubscriptionHearsNothing) {
    LatencyTexts texts;
    int calls = 0;
    {
        const auto scoped = texts.Subscribe([&](int, const std::string&) { ++calls; });
        texts.Set(kTelecomLine, "31ms");
    }
    texts.Set(kTelecomLine, "32ms");
    auto kept = texts.Subscribe([&](int, const std::string&) { ++calls; });
    auto moved = std::move(kept);
    EXPECT_FALSE(kept.Active());
    texts.Set(kTelecomLine, "33ms");
    moved.Reset();
    moved.Reset();  // a second end does nothing
    texts.Set(kTelecomLine, "34ms");
    EXPECT_EQ(calls, 2);
    // The text is stored whether anyone listens or not.
    EXPECT_EQ(texts.Get(kTelecomLine), "34ms");
}

TEST(LatencyTexts, ListenerReadsTheNewTextAndProbesMayFinishTogether) {
    LatencyTexts texts;
    std::vector<Heard> heard;  // only ever touched under the texts' own lock
    const auto subscription = texts.Subscribe([&](int line, const std::string& text) {
        // What a window does on the notice: read the texts again.
        EXPECT_EQ(texts.Get(line), text);
        heard.push_back({line, text});
    });
    constexpr int kRounds = 200;
    std::atomic<bool> go{false};
    const auto probe = [&](int line) {
        while (!go) {
        }
        for (int i = 0; i < kRounds; ++i) {
            texts.Set(line, std::to_string(i) + "ms");
        }
    };
    std::thread telecom(probe, kTelecomLine);
    std::thread netcom(probe, kNetcomLine);
    go = true;
    telecom.join();
    netcom.join();
    ASSERT_EQ(heard.size(), 2u * kRounds);
    // Each line's changes arrive in the order they were made.
    int next[2] = {0, 0};
    for (const Heard& h : heard) {
        EXPECT_EQ(h.text, std::to_string(next[h.line]++) + "ms");
    }
}

}  // namespace
}  // namespace kaldra::test
