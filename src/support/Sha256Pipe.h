#pragma once
// A SHA-256 stream whose hashing runs on a helper thread once it has taken
// more than a small file's worth of bytes: the caller's thread only copies
// each piece, so a large download is received and hashed at the same time.
// Small inputs are hashed on the caller's thread and start no thread. One
// caller thread feeds it; the queue is bounded, so memory stays small.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Sha256.h"

namespace kaldra {

class Sha256Pipe {
public:
    Sha256Pipe() = default;
    ~Sha256Pipe();
    Sha256Pipe(const Sha256Pipe&) = delete;
    Sha256Pipe& operator=(const Sha256Pipe&) = delete;

    // Back to no bytes.
    void Restart();
    void Add(const void* data, std::size_t size);
    // The first `size` bytes of a file, read on this thread; false when the
    // file has fewer or cannot be read (the stream then holds an unknown part).
    bool AddFilePrefix(const std::string& path, std::uint64_t size);
    // The bytes added so far.
    std::uint64_t Size() const { return m_added; }
    // The digest of every byte added so far (waits for the helper).
    std::string Hex();

private:
    void WaitIdle();
    void Run();

    Sha256Stream m_stream;
    std::uint64_t m_added = 0;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::vector<std::vector<std::uint8_t>> m_spare;
    bool m_busy = false;  // the helper is hashing a piece outside the lock
    bool m_quit = false;
};

}  // namespace kaldra
