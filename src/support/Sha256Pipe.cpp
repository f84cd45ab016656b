/*
 * Hashes the first 1 MiB on the caller's thread. Once a piece would pass that, Add starts a helper
 * running Run, and from then on copies every piece, small ones too, into m_queue so that order is
 * kept. The helper pops the pieces in order, hashes each outside the lock and returns its buffer
 * to m_spare for reuse. One condition variable serves every wait: Add waits for room, WaitIdle
 * waits for an empty queue and an idle helper, and Run waits for work or quit. Restart,
 * AddFilePrefix and Hex call WaitIdle first, so m_stream is touched by one thread at a time.
 */
#include "support/Sha256Pipe.h"

#include <cstring>

namespace kaldra {
namespace {

// Up to this many bytes are hashed on the caller's thread: a thousand small
// files must not each start a thread.
constexpr std::uint64_t kInlineBytes = 1 << 20;
// Pieces waiting for the helper; the caller waits beyond that.
constexpr std::size_t kMaxQueued = 8;

}  // namespace

Sha256Pipe::~Sha256Pipe() {
    if (!m_worker.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Run returns only when the queue is empty, so pieces still queued are hashed before the
        // join.
        m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void Sha256Pipe::Restart() {
    WaitIdle();
    m_stream.Restart();
    // The helper, once started, keeps running across a restart.
    m_added = 0;
}

void Sha256Pipe::Add(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    // 600 KiB then 500 KiB: the first is hashed inline, but 1,100 KiB exceeds 1,024 KiB, so the
    // second starts the helper.
    if (!m_worker.joinable() && m_added + size <= kInlineBytes) {
        m_stream.Add(data, size);
        m_added += size;
        return;
    }
    if (!m_worker.joinable()) {
        m_worker = std::thread([this] { Run(); });
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
    std::vector<std::uint8_t> piece;
    if (!m_spare.empty()) {
        piece = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // A reused buffer keeps its capacity, so equal-sized pieces allocate nothing.
    piece.resize(size);
    std::memcpy(piece.data(), data, size);
    m_queue.push_back(std::move(piece));
    m_added += size;
    lock.unlock();
    m_changed.notify_all();
}

bool Sha256Pipe::AddFilePrefix(const std::string& path, std::uint64_t size) {
    WaitIdle();
    const std::uint64_t before = m_stream.Size();
    const bool whole = Sha256AddFilePrefix(m_stream, path, size);
    // Counts the bytes the stream actually took, even when the file was short.
    m_added += m_stream.Size() - before;
    return whole;
}

std::string Sha256Pipe::Hex() {
    WaitIdle();
    return m_stream.Hex();
}

void Sha256Pipe::WaitIdle() {
    if (!m_worker.joinable()) {
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void Sha256Pipe::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_quit; });
        if (m_queue.empty()) {
            return;
        }
        std::vector<std::uint8_t> piece = std::move(m_queue.front());
        m_queue.pop_front();
        // The queue is already empty while this piece is hashed; without the flag WaitIdle could
        // return too early.
        m_busy = true;
        lock.unlock();
        m_stream.Add(piece.data(), piece.size());
        lock.lock();
        m_busy = false;
        m_spare.push_back(std::move(piece));
        m_changed.notify_all();
    }
}

}  // namespace kaldra
