/*
 * Plays the host to a CLAP plug-in: loads the module, answers the plug-in's calls and drives it
 * through audio blocks, events and state. ClapInstance has the module's factory create a plug-in
 * around the host record, whose functions sit in ClapHostCalls and find their ClapTestHost through
 * hostData. Calls from the wrong thread are noted as violations, not stopped, by a per-thread flag
 * that AudioThreadScope raises. Events travel through EventQueue and state through ByteStream. The
 * module and the host must outlive the instance, whose destructor still calls the plug-in.
 * renderVst2 plays parameter events to a VST2 plug-in by splitting blocks.
 */
#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#endif

namespace tesvaro::test {

using namespace clap;

namespace {

// The role this thread plays at the moment, not what kind of thread it is: one test thread can be
// main and audio thread by turns.
thread_local bool audioThread = false;

// Events in a list of our own: each kept as its bytes, as the plug-in gives
// them, so that any size can be checked.
struct EventQueue {
    // Borrowed pointers: the events must stay where they are until the plug-in's call returns.
    std::vector<const EventHeader*> in;
    std::vector<std::vector<std::uint8_t>>* out = nullptr;
    // Both lists carry the address of this queue as their context, so a copied or moved queue
    // would still lead the plug-in to the old one. That is why blockQueue() hands out a reference.
    InputEvents inList{this, size, get};
    OutputEvents outList{this, push};

    static std::uint32_t CLAP_CALL size(const InputEvents* list) {
        return static_cast<std::uint32_t>(static_cast<EventQueue*>(list->context)->in.size());
    }
    static const EventHeader* CLAP_CALL get(const InputEvents* list, std::uint32_t index) {
        auto& events = static_cast<EventQueue*>(list->context)->in;
        return index < events.size() ? events[index] : nullptr;
    }
    static bool CLAP_CALL push(const OutputEvents* list, const EventHeader* event) {
        auto* self = static_cast<EventQueue*>(list->context);
        // The header is the least that decode() reads from an entry, so anything shorter is
        // refused here.
        if (!event || event->size < sizeof(EventHeader))
            return false;
        // Without a receiver the event is dropped but still accepted, so the plug-in sees no full
        // queue.
        if (self->out) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
            // Copied by the size the event itself states, because the pointer need not stay valid
            // after this call.
            self->out->emplace_back(bytes, bytes + event->size);
        }
        return true;
    }
};

// Kept with its room, so that a block allocates nothing on the host's side.
EventQueue& blockQueue() {
    static thread_local EventQueue queue;
    // True on a thread's first use; clear() below keeps the capacity, so later blocks of up to
    // 16384 events need no allocation.
    if (queue.in.capacity() < 16384)
        queue.in.reserve(16384);
    queue.in.clear();
    // The last block's receiver may be gone by now, so its pointer must not carry over.
    queue.out = nullptr;
    return queue;
}

// A state stream in memory that can be made awkward: chunk caps what one read returns, and
// failAfter is the position from which reads fail. Both default to SIZE_MAX, which leaves reads
// unhindered.
struct ByteStream {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t chunk = SIZE_MAX;
    std::size_t failAfter = SIZE_MAX;

    static std::int64_t CLAP_CALL read(const InputStream* stream, void* buffer,
                                       std::uint64_t size) {
        auto* self = static_cast<ByteStream*>(stream->context);
        // Tested before the end of the data, so a failAfter equal to the stream's length gives an
        // error where a plain stream would report its end with 0.
        if (self->position >= self->failAfter)
            return -1;
        // The smallest limit wins. With 10 bytes, chunk 4 and failAfter 6, large reads return 4,
        // then 2, then -1. The subtractions cannot wrap, as position never passes either bound.
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), self->chunk,
                                                     self->bytes.size() - self->position,
                                                     self->failAfter - self->position});
        if (n > 0) // an empty stream's bytes may be null
            std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<std::int64_t>(n);
    }
    static std::int64_t CLAP_CALL write(const OutputStream* stream, const void* buffer,
                                        std::uint64_t size) {
        auto* self = static_cast<ByteStream*>(stream->context);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), bytes, bytes + size);
        return static_cast<std::int64_t>(size);
    }
};

} // namespace

const std::string& clapModulePath() {
#if defined(_WIN32)
    static const std::string path = [] {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring dir(self, n);
        dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
        std::string narrow;
        for (wchar_t c : dir)
            narrow += static_cast<char>(c);
        return narrow + "Tesvaro.clap";
    }();
#else
    static const std::string path = TESVARO_CLAP_PATH;
#endif
    return path;
}

// ---- module ------------------------------------------------------------------

ClapModule::ClapModule(const std::string& path) : library(path) {
    // Each step needs the one before it, so the first that fails leaves its reason in failure and
    // ends the construction.
    if (!library.isLoaded()) {
        failure = library.error();
        return;
    }
    entryRecord = static_cast<const PluginEntry*>(library.symbol("clap_entry"));
    if (!entryRecord) {
        failure = "no clap_entry";
        return;
    }
    if (!entryRecord->init(path.c_str())) {
        failure = "clap_entry.init refused";
        return;
    }
    // Set as soon as init has accepted, before the factory is asked for: a module without a
    // factory still gets the deinit that its init calls for.
    entered = true;
    pluginFactory = static_cast<const PluginFactory*>(entryRecord->getFactory(kPluginFactoryId));
    if (!pluginFactory)
        failure = "no plug-in factory";
}

ClapModule::~ClapModule() {
    // The library member is destroyed after this body, so the entry is still loaded when deinit
    // runs.
    if (entered)
        entryRecord->deinit();
}

AudioThreadScope::AudioThreadScope() {
    // Marks the calling thread alone. While the scope lives, isMain() is false even on the thread
    // that built the host, so main-thread calls made from within process() show up as violations.
    audioThread = true;
}

AudioThreadScope::~AudioThreadScope() {
    audioThread = false;
}

// ---- host --------------------------------------------------------------------

struct ClapHostCalls {
    // Valid as long as the host record's hostData points at a living ClapTestHost, which its
    // constructor arranges.
    static ClapTestHost* self(const Host* h) { return static_cast<ClapTestHost*>(h->hostData); }

    static const void* CLAP_CALL getExtension(const Host* h, const char* id) {
        // Static, because the plug-in may keep the returned pointers. They hold functions and no
        // state; what belongs to one host is reached through the Host pointer in each call.
        static const HostThreadCheck threads{isMain, isAudio};
        static const HostLog log{logMessage};
        static const HostParams params{rescan, clear, requestFlush};
        static const HostState state{markDirty};
        static const HostTimerSupport timers{registerTimer, unregisterTimer};
        static const HostPosixFdSupport fds{registerFd, modifyFd, unregisterFd};
        static const HostPresetLoad presets{presetError, presetLoaded};
        static const HostLatency latency{changed};
        ClapTestHost* s = self(h);
        if (!id)
            return nullptr;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            // Noted before the id is looked up, so queries for extensions that are unknown or not
            // offered are listed too.
            s->extensionQueries.emplace_back(id);
        }
        if (s->offerThreadCheck && std::strcmp(id, kExtThreadCheck) == 0)
            return &threads;
        if (std::strcmp(id, kExtLog) == 0)
            return &log;
        if (std::strcmp(id, kExtParams) == 0)
            return &params;
        if (std::strcmp(id, kExtState) == 0)
            return &state;
        if (s->offerTimers && std::strcmp(id, kExtTimerSupport) == 0)
            return &timers;
        if (s->offerFds && std::strcmp(id, kExtPosixFdSupport) == 0)
            return &fds;
        if (std::strcmp(id, kExtPresetLoad) == 0)
            return &presets;
        if (std::strcmp(id, kExtLatency) == 0)
            return &latency;
        return nullptr;
    }
    static void CLAP_CALL requestRestart(const Host*) {}
    static void CLAP_CALL requestProcess(const Host*) {}
    static void CLAP_CALL requestCallback(const Host*) {}

    static bool CLAP_CALL isMain(const Host* h) {
        // Both conditions count: the thread must be the one that built the host, and it must not
        // be playing the audio thread just now.
        return !audioThread && std::this_thread::get_id() == self(h)->mainThread;
    }
    static bool CLAP_CALL isAudio(const Host*) { return audioThread; }

    static void CLAP_CALL logMessage(const Host* h, std::int32_t severity, const char* message) {
        ClapTestHost* s = self(h);
        std::lock_guard<std::mutex> hold(s->lock);
        s->logs.emplace_back(severity, message ? message : "(null)");
    }

    static void CLAP_CALL rescan(const Host* h, std::uint32_t) {
        // A call from the wrong thread is noted and then carried out all the same, so the counters
        // show what the plug-in did even when it broke the thread rule.
        self(h)->requireMain("params.rescan");
        ++self(h)->rescans;
    }
    static void CLAP_CALL clear(const Host* h, Id, std::uint32_t) {
        self(h)->requireMain("params.clear");
    }
    static void CLAP_CALL requestFlush(const Host* h) {
        // Must come before the lock is taken: requireNotAudio() takes the same mutex to note a
        // violation, and std::mutex cannot be locked twice by one thread.
        self(h)->requireNotAudio("params.request_flush");
        // Any thread but the audio thread may ask for a flush, so the counter is raised under the
        // lock.
        std::lock_guard<std::mutex> hold(self(h)->lock);
        ++self(h)->flushRequests;
    }
    static void CLAP_CALL markDirty(const Host* h) {
        self(h)->requireMain("state.mark_dirty");
        ++self(h)->dirtyMarks;
    }
    static void CLAP_CALL changed(const Host* h) { self(h)->requireMain("latency.changed"); }

    static bool CLAP_CALL registerTimer(const Host* h, std::uint32_t period, Id* id) {
        ClapTestHost* s = self(h);
        s->requireMain("timer-support.register_timer");
        // A refused timer uses up no id and does not count as a registration.
        if (!id || period == 0)
            return false;
        *id = s->nextTimer++;
        s->timers[*id] = period;
        // Counts timers and descriptors together and is not lowered when they are unregistered,
        // unlike the sizes of timers and fds.
        ++s->registrations;
        return true;
    }
    static bool CLAP_CALL unregisterTimer(const Host* h, Id id) {
        ClapTestHost* s = self(h);
        s->requireMain("timer-support.unregister_timer");
        // False for an id that is not held, such as one already unregistered.
        return s->timers.erase(id) == 1;
    }
    static bool CLAP_CALL registerFd(const Host* h, int fd, std::uint32_t flags) {
        ClapTestHost* s = self(h);
        s->requireMain("posix-fd-support.register_fd");
        // One descriptor can be registered once at a time. The flags are checked for being
        // non-zero but not kept, as run() watches for input whatever they say.
        if (fd < 0 || flags == 0 || std::count(s->fds.begin(), s->fds.end(), fd))
            return false;
        s->fds.push_back(fd);
        ++s->registrations;
        return true;
    }
    static bool CLAP_CALL modifyFd(const Host* h, int fd, std::uint32_t) {
        self(h)->requireMain("posix-fd-support.modify_fd");
        // Tells whether the descriptor is registered; what is watched for stays the same.
        return std::count(self(h)->fds.begin(), self(h)->fds.end(), fd) > 0;
    }
    static bool CLAP_CALL unregisterFd(const Host* h, int fd) {
        ClapTestHost* s = self(h);
        s->requireMain("posix-fd-support.unregister_fd");
        const auto it = std::find(s->fds.begin(), s->fds.end(), fd);
        if (it == s->fds.end())
            return false;
        s->fds.erase(it);
        return true;
    }
    static void CLAP_CALL presetError(const Host* h, std::uint32_t, const char*, const char* key,
                                      std::int32_t, const char*) {
        self(h)->requireMain("preset-load.on_error");
        // The key is copied, with a marker in place of null, since a std::string cannot be built
        // from a null pointer.
        self(h)->presetErrors.emplace_back(key ? key : "(null)");
    }
    static void CLAP_CALL presetLoaded(const Host* h, std::uint32_t, const char*, const char* key) {
        self(h)->requireMain("preset-load.loaded");
        self(h)->presetsLoaded.emplace_back(key ? key : "(null)");
    }
};

ClapTestHost::ClapTestHost() : mainThread(std::this_thread::get_id()) {
    // The record holds this object's address, so the host has to stay in place for as long as a
    // plug-in knows it. The thread that runs this constructor becomes the main thread.
    host = Host{kVersion,
                this,
                "Tesvaro test host",
                "Ondria",
                "",
                "1",
                ClapHostCalls::getExtension,
                ClapHostCalls::requestRestart,
                ClapHostCalls::requestProcess,
                ClapHostCalls::requestCallback};
}

// Takes the lock, so no caller may hold it already.
void ClapTestHost::requireMain(const char* call) {
    if (!ClapHostCalls::isMain(&host)) {
        std::lock_guard<std::mutex> hold(lock);
        violations.emplace_back(call);
    }
}

void ClapTestHost::requireNotAudio(const char* call) {
    if (audioThread) {
        std::lock_guard<std::mutex> hold(lock);
        violations.emplace_back(call);
    }
}

// Turns a simple event loop until the time is up: wait up to about 5 ms, hand over ready
// descriptors, then fire the timers that are due. Zero or negative time makes no turn at all.
void ClapTestHost::run(const Plugin* plugin, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto* timerExt =
        static_cast<const PluginTimerSupport*>(plugin->getExtension(plugin, kExtTimerSupport));
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Kept for this call alone, so timers start their period afresh with each run(): one of 50 ms
    // does not fire in a run of 20. Entries of removed timers may stay behind, as registerTimer
    // counts ids upwards and does not hand them out again.
    std::map<Id, Clock::time_point> due;
    while (Clock::now() < end) {
#if defined(_WIN32)
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
#else
        const auto* fdExt = static_cast<const PluginPosixFdSupport*>(
            plugin->getExtension(plugin, kExtPosixFdSupport));
        // A copy of the registered descriptors, rebuilt each turn, so that onFd may register or
        // unregister some while the loop below is under way.
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        // The timeout paces the loop; with no descriptors this is just a 5 ms sleep. Errors and
        // hang-ups also set revents, and are passed on as readable too.
        poll(polled.data(), polled.size(), 5);
        for (const pollfd& p : polled)
            if (p.revents && fdExt)
                fdExt->onFd(plugin, p.fd, kFdRead);
#endif
        const auto now = Clock::now();
        // Copied because onTimer may register or unregister timers, which would change the map
        // being walked.
        const std::map<Id, std::uint32_t> current = timers;
        for (const auto& [id, period] : current) {
            auto it = due.find(id);
            // A timer seen for the first time waits one full period before it fires.
            if (it == due.end())
                it = due.emplace(id, now + std::chrono::milliseconds(period)).first;
            if (now >= it->second && timerExt) {
                // Counted from now and not from the missed due time, so a late timer does not
                // catch up in a burst: with a period of 30 due at 30 but reached at 34, the next
                // is due at 64. Set before the call, so time spent in onTimer counts towards the
                // next period.
                it->second = now + std::chrono::milliseconds(period);
                timerExt->onTimer(plugin, id);
            }
        }
    }
}

// ---- instance ----------------------------------------------------------------

ClapInstance::ClapInstance(ClapModule& module, ClapTestHost& host) : host(host) {
    blockQueue(); // takes its room before any block is watched
    if (!module.factory())
        return;
    plugin = module.factory()->createPlugin(module.factory(), host.record(), kTesvaroClapId);
    // When init refuses, the pointer is kept so that the destructor can still destroy the plug-in,
    // but no extension is fetched: CLAP forbids asking for one before init.
    if (!plugin || !plugin->init(plugin))
        return;
    auto ext = [this](const char* id) { return plugin->getExtension(plugin, id); };
    params = static_cast<const PluginParams*>(ext(kExtParams));
    state = static_cast<const PluginState*>(ext(kExtState));
    ports = static_cast<const PluginAudioPorts*>(ext(kExtAudioPorts));
    latency = static_cast<const PluginLatency*>(ext(kExtLatency));
    tail = static_cast<const PluginTail*>(ext(kExtTail));
    gui = static_cast<const PluginGui*>(ext(kExtGui));
    presets = static_cast<const PluginPresetLoad*>(ext(kExtPresetLoad));
}

ClapInstance::~ClapInstance() {
    if (plugin) {
        // CLAP wants a plug-in inactive before it is destroyed. This does nothing if it was not
        // activated or has been deactivated already.
        deactivate();
        plugin->destroy(plugin);
    }
}

bool ClapInstance::activate(double rate, std::uint32_t maxFrames) {
    // Called in the main thread's role, with blocks of 1 to maxFrames frames agreed. The scope
    // below begins afterwards because startProcessing belongs to the audio thread.
    if (!plugin->activate(plugin, rate, 1, maxFrames))
        return false;
    active = true;
    AudioThreadScope audio;
    return plugin->startProcessing(plugin);
}

void ClapInstance::deactivate() {
    if (!active)
        return;
    {
        // The inner block ends the audio role before plugin->deactivate(), which is a main-thread
        // call.
        AudioThreadScope audio;
        plugin->stopProcessing(plugin);
    }
    plugin->deactivate(plugin);
    active = false;
}

std::int32_t ClapInstance::process(float** inputs, float** outputs, std::uint32_t frames,
                                   const std::vector<ParamValueEvent>& events,
                                   std::vector<std::vector<std::uint8_t>>* sent) {
    // The shared queue, with its room already reserved, is filled before the audio scope opens, so
    // the plug-in's process call is what runs in that role. Event times count from the start of
    // this block, and sent may be null.
    EventQueue& queue = blockQueue();
    for (const ParamValueEvent& e : events)
        queue.in.push_back(&e.header);
    queue.out = sent;
    AudioBuffer in{inputs, nullptr, 2, 0, 0};
    AudioBuffer out{outputs, nullptr, 2, 0, 0};
    // A steady time of -1 and a null transport are CLAP's way of saying that the host has neither
    // to offer.
    const Process data{-1, frames, nullptr, &in, &out, 1, 1, &queue.inList, &queue.outList};
    AudioThreadScope audio;
    return plugin->process(plugin, &data);
}

std::int32_t ClapInstance::process(float** inputs, float** outputs, std::uint32_t frames,
                                   const std::vector<HostEvent>& events,
                                   const SidechainPort* sidechain,
                                   std::vector<std::vector<std::uint8_t>>* sent) {
    EventQueue& queue = blockQueue();
    for (const HostEvent& e : events)
        queue.in.push_back(&e.header);
    queue.out = sent;
    // The second port is filled in and counted when there is a sidechain; otherwise the plug-in is
    // told of one input port.
    AudioBuffer in[2] = {{inputs, nullptr, 2, 0, 0}, {}};
    // CLAP's buffer type has no const pointers for inputs, hence the casts. A sidechain may bring
    // 32-bit or 64-bit channels.
    if (sidechain)
        in[1] = {const_cast<float**>(sidechain->channels),
                 const_cast<double**>(sidechain->channels64), sidechain->channelCount, 0, 0};
    AudioBuffer out{outputs, nullptr, 2, 0, 0};
    const Process data{-1, frames,        nullptr,       in, &out, sidechain ? 2u : 1u,
                       1,  &queue.inList, &queue.outList};
    AudioThreadScope audio;
    return plugin->process(plugin, &data);
}

// Renders the input in blocks, giving each event to the block its time falls in. With 1000 frames
// and blocks of 256 the last block has 232 frames. blockSize must be positive, or the loop would
// not advance, and a sidechain needs at least as many frames as the input.
Stereo<float> ClapInstance::render(const Stereo<float>& input, int blockSize,
                                   const std::vector<HostEvent>& events,
                                   const Stereo<float>* sidechain) {
    const std::size_t total = input.frames();
    // A copy, since the plug-in is given writable pointers and the caller's input is const.
    Stereo<float> in = input;
    // Starts as NaN, so frames the plug-in leaves unwritten cannot pass for silence.
    Stereo<float> out(total, std::numeric_limits<float>::quiet_NaN());
    std::vector<HostEvent> block;
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(blockSize)) {
        const std::size_t end = std::min(total, at + static_cast<std::size_t>(blockSize));
        block.clear();
        for (HostEvent e : events)
            if (e.header.time >= at && e.header.time < end) {
                // From a time in the whole input to one in the block: with blocks of 256, an event
                // at 300 reaches the second block at 44. The events keep the order given; this
                // overload does not sort them.
                e.header.time -= static_cast<std::uint32_t>(at);
                block.push_back(e);
            }
        float* inputs[2] = {in.left.data() + at, in.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        const float* sides[2] = {};
        SidechainPort port;
        if (sidechain) {
            sides[0] = sidechain->left.data() + at;
            sides[1] = sidechain->right.data() + at;
            port = {sides, 2};
        }
        process(inputs, outputs, static_cast<std::uint32_t>(end - at), block,
                sidechain ? &port : nullptr);
    }
    return out;
}

Stereo<float> ClapInstance::render(const Stereo<float>& input, int blockSize,
                                   const std::vector<ParamValueEvent>& events, bool inPlace) {
    const std::size_t total = input.frames();
    Stereo<float> in = input;
    Stereo<float> out(total, std::numeric_limits<float>::quiet_NaN());
    // In place, the input is laid into the output buffer, and each block then reads and writes the
    // same memory.
    if (inPlace)
        out = input;
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(blockSize)) {
        const std::size_t end = std::min(total, at + static_cast<std::size_t>(blockSize));
        std::vector<ParamValueEvent> block;
        for (ParamValueEvent e : events)
            if (e.header.time >= at && e.header.time < end) {
                e.header.time -= static_cast<std::uint32_t>(at);
                block.push_back(e);
            }
        // CLAP wants events in time order. The sort is stable, so of two values for one parameter
        // at the same time the one listed later still comes later.
        std::stable_sort(block.begin(), block.end(),
                         [](const ParamValueEvent& a, const ParamValueEvent& b) {
                             return a.header.time < b.header.time;
                         });
        Stereo<float>& source = inPlace ? out : in;
        float* inputs[2] = {source.left.data() + at, source.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        process(inputs, outputs, static_cast<std::uint32_t>(end - at), block);
    }
    return out;
}

std::vector<std::uint8_t> ClapInstance::save() {
    ByteStream stream;
    const OutputStream out{&stream, ByteStream::write};
    // A refused save gives an empty vector, the same as a save that wrote nothing.
    if (!state->save(plugin, &out))
        return {};
    return stream.bytes;
}

// Loads through a stream that can deliver in small pieces or break off, so that a plug-in's
// handling of short reads and errors can be tried.
bool ClapInstance::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                        std::size_t failAfter) {
    ByteStream stream;
    stream.bytes = bytes;
    stream.chunk = chunk;
    stream.failAfter = failAfter;
    const InputStream in{&stream, ByteStream::read};
    return state->load(plugin, &in);
}

double ClapInstance::value(Id id) {
    // Stays NaN if the plug-in does not fill it in, and NaN compares equal to no expected value.
    double v = std::numeric_limits<double>::quiet_NaN();
    params->getValue(plugin, id, &v);
    return v;
}

void ClapInstance::flush(const std::vector<ParamValueEvent>& events,
                         std::vector<std::vector<std::uint8_t>>* sent) {
    // A queue of its own rather than the shared one. No audio scope is opened either, since CLAP
    // has an inactive plug-in flushed on the main thread.
    EventQueue queue;
    for (const ParamValueEvent& e : events)
        queue.in.push_back(&e.header);
    queue.out = sent;
    params->flush(plugin, &queue.inList, &queue.outList);
}

// The names preset discovery lists inside the plug-in, in its order.
std::vector<std::string> presetNames(ClapModule& module) {
    struct Indexer {
        std::vector<std::string> names;
    } found;
    // An indexer that accepts whatever the provider declares and keeps none of it. The callbacks
    // capture nothing, as they must convert to C function pointers; the receiver below reaches
    // found through its data pointer instead.
    const PresetIndexer indexer{
        kVersion,
        "test",
        "Ondria",
        "",
        "1",
        &found,
        [](const PresetIndexer*, const PresetFiletype*) { return true; },
        [](const PresetIndexer*, const PresetLocation*) { return true; },
        [](const PresetIndexer*, const PresetSoundpack*) { return true; },
        [](const PresetIndexer*, const char*) -> const void* { return nullptr; }};
    const PresetMetadataReceiver receiver{
        &found,
        [](const PresetMetadataReceiver*, std::int32_t, const char*) {},
        [](const PresetMetadataReceiver* r, const char* name, const char*) {
            // A preset without a name still takes its place in the list, so positions go on
            // matching the order in which presets were announced.
            static_cast<Indexer*>(r->receiverData)->names.emplace_back(name ? name : "");
            return true;
        },
        [](const PresetMetadataReceiver*, const UniversalPluginId*) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, std::uint32_t) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, Timestamp, Timestamp) {},
        [](const PresetMetadataReceiver*, const char*) {},
        [](const PresetMetadataReceiver*, const char*, const char*) {}};
    const auto* factory = static_cast<const PresetDiscoveryFactory*>(
        module.entry() ? module.entry()->getFactory(kPresetDiscoveryFactoryId) : nullptr);
    if (!factory || factory->count(factory) == 0)
        return {};
    // Asks the factory's first provider; the count was checked above, so descriptor 0 exists.
    const PresetProvider* provider =
        factory->create(factory, &indexer, factory->getDescriptor(factory, 0)->id);
    if (!provider)
        return {};
    if (provider->init(provider))
        provider->getMetadata(provider, kPresetLocationPlugin, nullptr, &receiver);
    // Destroyed whether or not init accepted. The names were copied as they came, so they outlast
    // the provider.
    provider->destroy(provider);
    return found.names;
}

ParamValueEvent paramEvent(std::uint32_t time, Id id, double value) {
    ParamValueEvent e{};
    e.header = {sizeof e, time, kCoreEventSpace, kParamValue, 0};
    e.paramId = id;
    // In CLAP, -1 in these four fields means no particular note, port, channel or key: the value
    // is for the parameter as a whole.
    e.noteId = -1;
    e.portIndex = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

HostEvent noteEvent(std::uint32_t time, std::uint16_t type, int channel, int key, int portIndex) {
    HostEvent e;
    // Clears the whole HostEvent, so that members not set below and bytes beyond the note are
    // zero.
    std::memset(&e, 0, sizeof e);
    // The size is that of the event inside, not of HostEvent, because a CLAP reader takes the
    // event's extent from its header.
    e.note.header = {sizeof(NoteEvent), time, kCoreEventSpace, type, 0};
    e.note.noteId = -1;
    e.note.portIndex = static_cast<std::int16_t>(portIndex);
    e.note.channel = static_cast<std::int16_t>(channel);
    e.note.key = static_cast<std::int16_t>(key);
    e.note.velocity = 0.8;
    return e;
}

HostEvent midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1,
                    std::uint8_t data2) {
    HostEvent e;
    std::memset(&e, 0, sizeof e);
    // As in noteEvent, the size names the inner event; the three bytes are passed on unchecked, so
    // tests can send odd messages as well.
    e.midi.header = {sizeof(MidiEvent), time, kCoreEventSpace, kMidi, 0};
    e.midi.portIndex = 0;
    e.midi.data[0] = status;
    e.midi.data[1] = data1;
    e.midi.data[2] = data2;
    return e;
}

HostEvent anyEvent(const ParamValueEvent& param) {
    HostEvent e;
    std::memset(&e, 0, sizeof e);
    // The header comes along with its own size and type, so a parameter event can be mixed with
    // notes and MIDI in one list.
    e.param = param;
    return e;
}

std::vector<SentEvent> decode(const std::vector<std::vector<std::uint8_t>>& sent) {
    std::vector<SentEvent> events;
    for (const auto& bytes : sent) {
        EventHeader header;
        // Copied out rather than cast, as a byte vector's contents are not an event object.
        // Entries taken by EventQueue::push hold at least a header.
        std::memcpy(&header, bytes.data(), sizeof header);
        if (header.type == kParamValue && bytes.size() >= sizeof(ParamValueEvent)) {
            ParamValueEvent e;
            std::memcpy(&e, bytes.data(), sizeof e);
            // The order of sending is kept, which is what lets a test check that values lie
            // between a gesture's begin and end.
            events.push_back({header.type, e.paramId, e.value});
        } else if (bytes.size() >= sizeof(ParamGestureEvent)) {
            ParamGestureEvent e;
            std::memcpy(&e, bytes.data(), sizeof e);
            // Gestures carry no value, so 0.0 fills the field. Events too short for a gesture are
            // left out.
            events.push_back({header.type, e.paramId, 0.0});
        }
    }
    return events;
}

// VST2's setParameter has no time within a block, so each block is cut at its events. With a block
// of 256 and an event at 100, frames 0 to 99 are rendered, the parameter is set, then 100 to 255.
// Times stay relative to the whole input here, as run() indexes the whole buffers.
Stereo<float> renderVst2(TestHost& vst2, const Stereo<float>& input, int blockSize,
                         const std::vector<ParamValueEvent>& events) {
    const std::size_t total = input.frames();
    Stereo<float> in = input;
    Stereo<float> out(total, std::numeric_limits<float>::quiet_NaN());
    auto run = [&](std::size_t from, std::size_t to) {
        // Empty stretches are skipped, as with two events at the same time or one at the block's
        // first frame.
        if (to <= from)
            return;
        float* inputs[2] = {in.left.data() + from, in.right.data() + from};
        float* outputs[2] = {out.left.data() + from, out.right.data() + from};
        vst2.processReplacing(inputs, outputs, static_cast<vst::Int32>(to - from));
    };
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(blockSize)) {
        const std::size_t end = std::min(total, at + static_cast<std::size_t>(blockSize));
        std::vector<ParamValueEvent> block;
        for (const ParamValueEvent& e : events)
            if (e.header.time >= at && e.header.time < end)
                block.push_back(e);
        std::stable_sort(block.begin(), block.end(),
                         [](const ParamValueEvent& a, const ParamValueEvent& b) {
                             return a.header.time < b.header.time;
                         });
        std::size_t position = at;
        for (const ParamValueEvent& e : block) {
            run(position, e.header.time);
            position = std::max<std::size_t>(position, e.header.time);
            // Values that are not finite and ids outside the parameter range are passed over,
            // though the block is still cut there. Others are clamped, so 1.5 is set as 1.0.
            if (std::isfinite(e.value) && e.paramId < static_cast<Id>(kNumParams))
                vst2.setParameter(static_cast<vst::Int32>(e.paramId),
                                  static_cast<float>(std::clamp(e.value, 0.0, 1.0)));
        }
        // The rest of the block after its last event, or the whole block when it has none.
        run(position, end);
    }
    return out;
}

} // namespace tesvaro::test
