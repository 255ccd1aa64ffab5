// The sample-rate rebuild handshake. The audio thread raises busy before it
// looks at holdOff, so once the rebuilder has raised holdOff and seen busy
// clear, no block can reach the objects being replaced until it lowers
// holdOff again. Both flags are sequentially consistent for that reason.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace tesvaro {

class RebuildGate {
  public:
    // Audio thread, at the start of a block: false while a rebuild holds the
    // frame-size-dependent objects, which the block must then leave alone.
    bool enter() {
        busy.store(true);
        return !holdOff.load();
    }
    void leave() { busy.store(false); }

    // Rebuilding thread: holds new blocks off and waits, in 10 ms steps, for
    // a block already running to finish.
    void holdAndWait() {
        holdOff.store(true);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (busy.load());
    }
    void release() { holdOff.store(false); }

  private:
    std::atomic<bool> busy{false};
    std::atomic<bool> holdOff{false};
};

} // namespace tesvaro
