/*
 * Keeps the two line texts under one mutex and the listener list under another. Set holds the
 * listener mutex while it stores a text and calls every listener, and a Subscription's end removes
 * its entry under that same mutex, so removal waits for a notice under way. Get takes only the
 * text mutex, which is why a listener may read texts but not subscribe.
 */
#include "net/LatencyTexts.h"

#include <algorithm>
#include <utility>

namespace kaldra {
namespace {

bool IsLine(int line) {
    return line == kTelecomLine || line == kNetcomLine;
}

}  // namespace

// The source is left inactive, so only this subscription unsubscribes the id.
LatencyTexts::Subscription::Subscription(Subscription&& other) noexcept
    : m_texts(std::exchange(other.m_texts, nullptr)), m_id(other.m_id) {}

LatencyTexts::Subscription& LatencyTexts::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Drops this subscription's own listener first, so its old id does not stay registered.
        Reset();
        m_texts = std::exchange(other.m_texts, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void LatencyTexts::Subscription::Reset() {
    if (m_texts != nullptr) {
        std::exchange(m_texts, nullptr)->Unsubscribe(m_id);
    }
}

bool LatencyTexts::Set(int line, const std::string& text) {
    if (!IsLine(line)) {
        return false;
    }
    // Taken first so listeners hear the changes in the order they were
    // stored, even when both probes finish at once.
    std::lock_guard listenerLock(m_listenerMutex);
    {
        std::lock_guard textLock(m_textMutex);
        // The same text returns here, before any listener is called.
        if (m_texts[line] == text) {
            return false;
        }
        m_texts[line] = text;
    }
    for (const auto& entry : m_listeners) {
        entry.second(line, text);
    }
    return true;
}

std::string LatencyTexts::Get(int line) const {
    if (!IsLine(line)) {
        return {};
    }
    std::lock_guard lock(m_textMutex);
    return m_texts[line];
}

LatencyTexts::Subscription LatencyTexts::Subscribe(Listener listener) {
    std::lock_guard lock(m_listenerMutex);
    const int id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return Subscription(this, id);
}

void LatencyTexts::Unsubscribe(int id) {
    std::lock_guard lock(m_listenerMutex);
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace kaldra
