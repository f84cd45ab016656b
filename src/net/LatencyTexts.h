#pragma once
// The latency texts of the two download lines ("30ms"), published whole by
// the probes and told to whoever listens, so no window has to poll them.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kaldra {

// Download lines: 0 telecom, 1 netcom.
inline constexpr int kTelecomLine = 0;
inline constexpr int kNetcomLine = 1;

class LatencyTexts {
public:
    // Runs on the thread that called Set: a window re-posts to its own
    // thread. It may call Get, but must not subscribe or unsubscribe.
    using Listener = std::function<void(int line, const std::string& text)>;

    // Keeps a listener registered while it lives. Its end waits for a call
    // under way, so nothing is called after it.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { Reset(); }
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void Reset();
        bool Active() const { return m_texts != nullptr; }

    private:
        friend class LatencyTexts;
        Subscription(LatencyTexts* texts, int id) : m_texts(texts), m_id(id) {}
        LatencyTexts* m_texts = nullptr;
        int m_id = 0;
    };

    LatencyTexts() = default;
    LatencyTexts(const LatencyTexts&) = delete;
    LatencyTexts& operator=(const LatencyTexts&) = delete;

    // Stores the line's text. True, after every listener has been told, when
    // it differs from the one stored; false for the same text or a line that
    // does not exist.
    bool Set(int line, const std::string& text);
    // "" until the line has a text, and for a line that does not exist.
    std::string Get(int line) const;

    // The texts may already be there: read them after subscribing.
    [[nodiscard]] Subscription Subscribe(Listener listener);

private:
    void Unsubscribe(int id);

    mutable std::mutex m_textMutex;
    std::string m_texts[2];
    // Held while listeners run and while the list changes; Get does not
    // take it, so a listener may read the texts.
    std::mutex m_listenerMutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};

}  // namespace kaldra
