// A fuzzing host: random sequences of host calls against the built plug-in
// binary, loaded with dlopen as a DAW loads it, with checks after every call.
// The campaign draws its choices from a seeded generator, the libFuzzer
// target from its input bytes; both speak the same call language.
#pragma once

#include "vst/AEffect.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesvaro::fuzz {

// Where the choices come from; every draw is built from bytes.
class Source {
  public:
    virtual ~Source() = default;
    virtual std::uint8_t byte() = 0;
    // True once a byte source has run dry: the sequence ends there.
    virtual bool exhausted() const { return false; }

    std::uint32_t u32();
    std::uint64_t u64();
    // 0 .. n - 1 (n > 0), from one byte when n fits in one.
    std::uint32_t below(std::uint32_t n);
    bool chance(int outOf256) { return byte() < outOf256; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(u32()) / 4294967296.0; }
};

// A seeded generator; it can record the bytes it hands out, which replayed
// through a ByteSource give the same calls again.
class SeededSource : public Source {
  public:
    explicit SeededSource(std::uint64_t seed, std::vector<std::uint8_t>* record = nullptr)
        : state(seed), recorded(record) {}
    std::uint8_t byte() override;

  private:
    std::uint64_t state;
    std::uint64_t bits = 0;
    int left = 0;
    std::vector<std::uint8_t>* recorded;
};

class ByteSource : public Source {
  public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    std::uint8_t byte() override;
    bool exhausted() const override { return pos > size; }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

struct Options {
    // No call may take longer, except a sample-rate change.
    double maxCallMs = 200.0;
    bool checkTime = true;
    // Magnitude no output sample may reach.
    double outputLimit = 1e30;
    // Longer blocks are cut to this; instrumented builds run faster short.
    int maxFrames = 8192;
    // One instance is processed on an audio thread of its own while the
    // calls, this instance's audio excepted, come from the running thread.
    bool audioThread = false;
};

struct Stats {
    long calls = 0;
    long processCalls = 0;
    long frames = 0;
    long instances = 0;
    long audioThreadBlocks = 0;
    double slowestMs = 0.0;
    std::string slowestCall;
    double largestOutput = 0.0;
};

// What both hosts keep of a run: its options, every call made in order as
// text, the first failure and the counts, with the time check after a call.
class SessionRecord {
  public:
    const std::string& failure() const { return failed; }
    // Every call made, in order, as text.
    const std::vector<std::string>& log() const { return calls; }
    const Stats& stats() const { return counts; }

  protected:
    explicit SessionRecord(Options o) : options(o) {}

    // Keeps the first reason; always false, for `return fail(...)`.
    bool fail(const std::string& reason);
    // After the last call logged took `elapsedMs`: the slowest is kept, and
    // one over the limit is the problem unless exempt or one is already set.
    void checkTime(double elapsedMs, bool exempt, std::string& problem);

    Options options;
    std::vector<std::string> calls;
    std::string failed;
    Stats counts;
};

// How long a call takes, in milliseconds.
template <class Call> double millisecondsOf(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

class Instance;

// One run: instances live from their creation to the end of the run.
class Session : public SessionRecord {
  public:
    Session(const std::string& pluginPath, Options options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when the plug-in could not be loaded; failure() says why.
    bool loaded() const { return entry != nullptr; }
    // Makes up to `calls` calls from the source; false at the first failed
    // check, whose reason failure() gives.
    bool run(Source& source, long calls);

  private:
    bool step(Source& source);
    bool createInstance(Source& source);
    bool closeInstance(std::size_t which);
    void audioLoop(vst::AEffect* effect);
    void stopAudio();

    vst::EntryProc entry = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;

    std::thread audio;
    std::atomic<bool> audioStop{false};
    std::atomic<long> audioBlocks{0};
    std::mutex audioMutex; // guards audioFailure
    std::string audioFailure;

    // An event block before a process call: its events, and a VstEvents
    // header followed by the pointers to them.
    std::vector<vst::VstMidiEvent> eventStore;
    std::vector<vst::VstEvent*> eventPointers;
};

// Opens the plug-in library once per process; null on failure.
vst::EntryProc loadEntry(const std::string& pluginPath, std::string& error);

} // namespace tesvaro::fuzz
