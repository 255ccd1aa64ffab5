#include "ClapHost.h"

#include "Errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>

namespace tesvaro {
namespace {

using namespace clap;

// A library's entry is initialised once for all its instances and let go
// after the last, as CLAP asks; instances come and go one at a time.
struct LoadedLibrary {
    void* handle = nullptr;
    const PluginEntry* entry = nullptr;
    int users = 0;
};

std::mutex& lifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, LoadedLibrary>& libraries() {
    static std::map<std::string, LoadedLibrary> loaded;
    return loaded;
}

[[noreturn]] void failLoad(const std::string& path, const std::string& why) {
    throw RenderError(ExitCode::kPlugin, "cannot load CLAP plug-in " + path + ": " + why);
}

ClapHost* owner(const Host* host) {
    return host ? static_cast<ClapHost*>(host->hostData) : nullptr;
}

const HostLatency kHostLatency{[](const Host* host) {
    if (ClapHost* h = owner(host))
        h->latencyChanged.store(true);
}};

const void* CLAP_CALL hostExtension(const Host*, const char* id) {
    if (id && std::strcmp(id, kExtLatency) == 0)
        return &kHostLatency;
    return nullptr;
}

void CLAP_CALL requestNothing(const Host*) {}

void CLAP_CALL requestCallback(const Host* host) {
    if (ClapHost* h = owner(host))
        h->callbackRequested.store(true);
}

struct EventList {
    const EventHeader* const* events;
    std::uint32_t count;
};

std::uint32_t CLAP_CALL listSize(const InputEvents* list) {
    return static_cast<const EventList*>(list->context)->count;
}

const EventHeader* CLAP_CALL listGet(const InputEvents* list, std::uint32_t index) {
    const auto* l = static_cast<const EventList*>(list->context);
    return index < l->count ? l->events[index] : nullptr;
}

bool CLAP_CALL dropEvent(const OutputEvents*, const EventHeader*) {
    return true;
}

// Names and load keys of the presets the library keeps inside itself.
struct PresetList {
    std::vector<std::string> names;
    std::vector<std::string> keys;
};

PresetList listPresets(const PluginEntry* entry) {
    PresetList found;
    const auto* factory =
        static_cast<const PresetDiscoveryFactory*>(entry->getFactory(kPresetDiscoveryFactoryId));
    if (!factory)
        factory = static_cast<const PresetDiscoveryFactory*>(
            entry->getFactory(kPresetDiscoveryFactoryIdCompat));
    if (!factory || factory->count(factory) == 0)
        return found;
    const PresetIndexer indexer{
        kVersion,
        "tesvaro-render",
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
        [](const PresetMetadataReceiver* r, const char* name, const char* key) {
            auto* list = static_cast<PresetList*>(r->receiverData);
            list->names.emplace_back(name ? name : "");
            list->keys.emplace_back(key ? key : "");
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
    const PresetProviderDescriptor* descriptor = factory->getDescriptor(factory, 0);
    const PresetProvider* provider =
        descriptor ? factory->create(factory, &indexer, descriptor->id) : nullptr;
    if (!provider)
        return found;
    if (provider->init(provider))
        provider->getMetadata(provider, kPresetLocationPlugin, nullptr, &receiver);
    provider->destroy(provider);
    return found;
}

} // namespace

ClapHost::ClapHost(const std::string& path) : pluginPath(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        failLoad(path, "no such file");
    const std::string loadPath = std::filesystem::absolute(path, ec).lexically_normal().string();

    std::lock_guard lock(lifecycleMutex());
    LoadedLibrary& loaded = libraries()[loadPath];
    if (loaded.users == 0) {
        dlerror();
        void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            libraries().erase(loadPath);
            failLoad(path, why ? why : "dlopen failed");
        }
        const auto* found = static_cast<const PluginEntry*>(dlsym(handle, "clap_entry"));
        if (!found || !isCompatible(found->clapVersion) || !found->init ||
            !found->init(loadPath.c_str())) {
            dlclose(handle);
            libraries().erase(loadPath);
            failLoad(path, found ? "its clap_entry refused to start" : "it exports no clap_entry");
        }
        loaded.handle = handle;
        loaded.entry = found;
    }
    ++loaded.users;
    library = loaded.handle;
    entry = loaded.entry;
    pluginPath = path;

    // From here a failure lets go of the library again.
    auto release = [&](const std::string& why) {
        if (plugin)
            plugin->destroy(plugin);
        plugin = nullptr;
        if (--loaded.users == 0) {
            entry->deinit();
            dlclose(library);
            libraries().erase(loadPath);
        }
        failLoad(path, why);
    };
    const auto* factory = static_cast<const PluginFactory*>(entry->getFactory(kPluginFactoryId));
    if (!factory || factory->getPluginCount(factory) == 0)
        release("it offers no plug-in");
    const PluginDescriptor* descriptor = factory->getPluginDescriptor(factory, 0);
    if (!descriptor || !descriptor->id)
        release("its first plug-in has no descriptor");

    hostRecord.clapVersion = kVersion;
    hostRecord.hostData = this;
    hostRecord.name = "tesvaro-render";
    hostRecord.vendor = "Ondria";
    hostRecord.url = "";
    hostRecord.version = "1";
    hostRecord.getExtension = hostExtension;
    hostRecord.requestRestart = requestNothing;
    hostRecord.requestProcess = requestNothing;
    hostRecord.requestCallback = requestCallback;
    plugin = factory->createPlugin(factory, &hostRecord, descriptor->id);
    if (!plugin)
        release("the factory made no instance");
    if (!plugin->init(plugin))
        release("the instance did not initialise");

    params = static_cast<const PluginParams*>(plugin->getExtension(plugin, kExtParams));
    latencyExtension = static_cast<const PluginLatency*>(plugin->getExtension(plugin, kExtLatency));
    presets = static_cast<const PluginPresetLoad*>(plugin->getExtension(plugin, kExtPresetLoad));
    if (!presets)
        presets = static_cast<const PluginPresetLoad*>(
            plugin->getExtension(plugin, kExtPresetLoadCompat));
    if (const auto* render =
            static_cast<const PluginRender*>(plugin->getExtension(plugin, kExtRender)))
        render->set(plugin, kRenderOffline);
    if (const auto* notePorts =
            static_cast<const PluginNotePorts*>(plugin->getExtension(plugin, kExtNotePorts)))
        takesNotes = notePorts->count(plugin, true) > 0;

    const auto* ports =
        static_cast<const PluginAudioPorts*>(plugin->getExtension(plugin, kExtAudioPorts));
    if (!ports)
        release("it has no audio ports");
    inputPorts = ports->count(plugin, true);
    bool mainFound = false;
    for (std::uint32_t i = 0; i < inputPorts; ++i) {
        AudioPortInfo info{};
        if (!ports->get(plugin, i, true, &info))
            continue;
        if ((info.flags & kAudioPortIsMain) && !mainFound) {
            mainFound = true;
            mainInPort = i;
            mainIn = static_cast<int>(info.channelCount);
        } else if (sideIn == 0) {
            sideInPort = i;
            sideIn = static_cast<int>(info.channelCount);
        }
    }
    for (std::uint32_t i = 0; i < ports->count(plugin, false); ++i) {
        AudioPortInfo info{};
        if (ports->get(plugin, i, false, &info) && (info.flags & kAudioPortIsMain)) {
            mainOut = static_cast<int>(info.channelCount);
            break;
        }
    }
    if (mainOut == 0)
        release("it has no main audio output");

    if (params)
        for (std::uint32_t i = 0; i < params->count(plugin); ++i) {
            ParamInfo info{};
            if (params->getInfo(plugin, i, &info))
                infos.push_back(info);
        }
    PresetList list = listPresets(entry);
    presetNames = std::move(list.names);
    presetKeys = std::move(list.keys);
}

ClapHost::~ClapHost() {
    if (processing || active)
        stopProcessing();
    std::lock_guard lock(lifecycleMutex());
    plugin->destroy(plugin);
    const std::string loadPath = std::filesystem::absolute(pluginPath).lexically_normal().string();
    auto it = libraries().find(loadPath);
    if (it != libraries().end() && --it->second.users == 0) {
        entry->deinit();
        dlclose(library);
        libraries().erase(it);
    }
}

std::string ClapHost::effectName() {
    return plugin->descriptor && plugin->descriptor->name ? plugin->descriptor->name : "";
}

void ClapHost::runCallbacks() {
    if (callbackRequested.exchange(false) && plugin->onMainThread)
        plugin->onMainThread(plugin);
}

void ClapHost::readLatency() {
    latencyChanged.store(false);
    if (latencyExtension && active)
        reportedLatency = static_cast<int>(latencyExtension->get(plugin));
}

void ClapHost::startProcessing() {
    const auto frames = static_cast<std::uint32_t>(std::max(1, maxBlock));
    if (!plugin->activate(plugin, rate, 1, frames))
        throw RenderError(ExitCode::kPlugin, "CLAP plug-in " + pluginPath +
                                                 " did not activate at " +
                                                 std::to_string(std::lround(rate)) + " Hz");
    active = true;
    readLatency();
    processing = plugin->startProcessing(plugin);
    if (!processing)
        throw RenderError(ExitCode::kPlugin,
                          "CLAP plug-in " + pluginPath + " did not start processing");
    silence.assign(static_cast<std::size_t>(frames), 0.0f);
}

void ClapHost::stopProcessing() {
    if (processing)
        plugin->stopProcessing(plugin);
    processing = false;
    if (active)
        plugin->deactivate(plugin);
    active = false;
    runCallbacks();
}

std::string ClapHost::paramName(int index) {
    return infos[static_cast<std::size_t>(index)].name;
}

// Normalised as VST2 hosts see a value: over the range, and a range of whole
// steps picks the step of its equal share.
double ClapHost::plainValue(int index, double normalised) const {
    const ParamInfo& info = infos[static_cast<std::size_t>(index)];
    const double span = info.maxValue - info.minValue;
    const double v = std::clamp(normalised, 0.0, 1.0);
    if ((info.flags & kParamIsStepped) && span >= 1.0)
        return info.minValue + std::min(span, std::floor(v * (span + 1.0)));
    return info.minValue + v * span;
}

double ClapHost::normalisedValue(int index, double plain) const {
    const ParamInfo& info = infos[static_cast<std::size_t>(index)];
    const double span = info.maxValue - info.minValue;
    return span > 0.0 ? (plain - info.minValue) / span : 0.0;
}

std::string ClapHost::paramDisplay(int index) {
    const ParamInfo& info = infos[static_cast<std::size_t>(index)];
    double value = 0.0;
    char text[256] = {};
    if (!params->getValue(plugin, info.id, &value) ||
        !params->valueToText(plugin, info.id, value, text, sizeof text))
        return "";
    text[sizeof text - 1] = 0;
    return text;
}

float ClapHost::getParameter(int index) {
    double value = 0.0;
    if (!params->getValue(plugin, infos[static_cast<std::size_t>(index)].id, &value))
        return 0.0f;
    return static_cast<float>(normalisedValue(index, value));
}

// Outside processing, as the renderer sets everything before it starts.
void ClapHost::setParameter(int index, float value) {
    const ParamInfo& info = infos[static_cast<std::size_t>(index)];
    ParamValueEvent event{};
    event.header = {sizeof event, 0, kCoreEventSpace, kParamValue, 0};
    event.paramId = info.id;
    event.cookie = info.cookie;
    event.noteId = -1;
    event.portIndex = -1;
    event.channel = -1;
    event.key = -1;
    event.value = plainValue(index, value);
    const EventHeader* events[] = {&event.header};
    EventList list{events, 1};
    const InputEvents in{&list, listSize, listGet};
    const OutputEvents out{nullptr, dropEvent};
    params->flush(plugin, &in, &out);
    runCallbacks();
}

std::string ClapHost::programName(int index) {
    return index >= 0 && index < numPrograms() ? presetNames[static_cast<std::size_t>(index)] : "";
}

void ClapHost::setProgram(int index) {
    if (!presets || index < 0 || index >= numPrograms())
        return;
    if (presets->fromLocation(plugin, kPresetLocationPlugin, nullptr,
                              presetKeys[static_cast<std::size_t>(index)].c_str()))
        program = index;
    runCallbacks();
}

void ClapHost::sendMidi(const std::vector<MidiMessage>& messages) {
    notes.clear();
    for (const MidiMessage& m : messages) {
        const std::uint8_t kind = m.bytes[0] & 0xf0;
        if (kind != 0x80 && kind != 0x90)
            continue;
        const bool on = kind == 0x90 && (m.bytes[2] & 0x7f) > 0;
        NoteEvent event{};
        event.header = {sizeof event, static_cast<std::uint32_t>(std::max(0, m.frame)),
                        kCoreEventSpace, static_cast<std::uint16_t>(on ? kNoteOn : kNoteOff), 0};
        event.noteId = -1;
        event.portIndex = 0;
        event.channel = static_cast<std::int16_t>(m.bytes[0] & 0x0f);
        event.key = static_cast<std::int16_t>(m.bytes[1] & 0x7f);
        event.velocity = (m.bytes[2] & 0x7f) / 127.0;
        notes.push_back(event);
    }
}

void ClapHost::processReplacing(float** inputs, float** outputs, int frames, float** sidechain) {
    std::vector<AudioBuffer> ins(inputPorts, AudioBuffer{});
    // A port given nothing reads silence, as a host leaves an unconnected bus.
    std::vector<float*> silent(8, silence.data());
    for (std::uint32_t i = 0; i < inputPorts; ++i) {
        ins[i].channelCount = 0;
        ins[i].data32 = silent.data();
    }
    if (inputPorts > 0) {
        ins[mainInPort].data32 = inputs;
        ins[mainInPort].channelCount = static_cast<std::uint32_t>(mainIn);
    }
    if (sideIn > 0) {
        ins[sideInPort].channelCount = static_cast<std::uint32_t>(sideIn);
        ins[sideInPort].data32 = sidechain ? sidechain : silent.data();
        if (!sidechain)
            ins[sideInPort].constantMask = ~std::uint64_t{0};
    }
    AudioBuffer out{};
    out.data32 = outputs;
    out.channelCount = static_cast<std::uint32_t>(mainOut);

    std::vector<const EventHeader*> events;
    for (const NoteEvent& n : notes)
        events.push_back(&n.header);
    EventList list{events.data(), static_cast<std::uint32_t>(events.size())};
    const InputEvents in{&list, listSize, listGet};
    const OutputEvents sent{nullptr, dropEvent};

    Process process{};
    process.steadyTime = -1;
    process.framesCount = static_cast<std::uint32_t>(frames);
    process.audioInputs = ins.data();
    process.audioInputsCount = inputPorts;
    process.audioOutputs = &out;
    process.audioOutputsCount = 1;
    process.inEvents = &in;
    process.outEvents = &sent;
    plugin->process(plugin, &process);
    notes.clear();
    if (latencyChanged.load())
        readLatency();
    runCallbacks();
}

bool isClapPath(const std::string& path) {
    return std::filesystem::path(path).extension() == ".clap";
}

} // namespace tesvaro
