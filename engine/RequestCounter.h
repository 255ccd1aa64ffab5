// A request posted from any thread and carried out by the audio thread at
// its next block: the poster bumps a counter, the audio thread compares it
// with the last value it acted on. Never blocks, never loses a request.
#pragma once

#include <atomic>
#include <cstdint>

namespace tesvaro {

class RequestCounter {
  public:
    void post() { count.fetch_add(1, std::memory_order_release); }
    // Audio thread: true once for any number of posts since the last take.
    bool take() {
        const std::uint32_t now = count.load(std::memory_order_acquire);
        if (now == seen)
            return false;
        seen = now;
        return true;
    }

  private:
    std::atomic<std::uint32_t> count{0};
    std::uint32_t seen = 0;
};

} // namespace tesvaro
