#include "VstHost.h"

#include "Errors.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace tesvaro {
namespace {

constexpr vst::Int32 kProcessLevelOffline = 4;
constexpr const char* kVendor = "Ondria";
constexpr const char* kProduct = "tesvaro-render";

// Plug-ins are created, opened and closed one at a time, as a DAW does on its
// main thread: some entry points and static initialisers are not reentrant.
std::mutex& lifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

// The entry point may call back before its record exists (audioMasterVersion
// in particular); until effect->user is set the callback finds its host here.
thread_local VstHost* hostBeingLoaded = nullptr;

vst::IntPtr VST_CALLBACK hostCallback(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index,
                                      vst::IntPtr value, void* ptr, float opt) {
    VstHost* host = hostBeingLoaded;
    if (effect != nullptr && effect->user != nullptr)
        host = static_cast<VstHost*>(effect->user);
    if (host != nullptr)
        return host->answerHost(opcode, index, value, ptr, opt);
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

void copyString(void* ptr, const char* text, std::size_t capacity) {
    if (ptr == nullptr)
        return;
    auto* out = static_cast<char*>(ptr);
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

[[noreturn]] void failLoad(const std::string& path, const std::string& why) {
    throw RenderError(ExitCode::kPlugin, "cannot load plug-in " + path + ": " + why);
}

} // namespace

VstHost::VstHost(const std::string& path) : pluginPath(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        failLoad(path, "no such file");
    // A bare file name would make dlopen search the library path instead.
    std::string loadPath = std::filesystem::absolute(path, ec).string();

    std::lock_guard lock(lifecycleMutex());
    dlerror();
    library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        failLoad(path, why != nullptr ? why : "dlopen failed");
    }
    void* symbol = dlsym(library, "VSTPluginMain");
    if (symbol == nullptr)
        symbol = dlsym(library, "main");
    if (symbol == nullptr) {
        dlclose(library);
        failLoad(path, "no VST entry point (it exports neither VSTPluginMain nor main)");
    }
    auto entry = reinterpret_cast<vst::EntryProc>(symbol);

    hostBeingLoaded = this;
    effect = entry(&hostCallback);
    hostBeingLoaded = nullptr;
    if (effect == nullptr) {
        dlclose(library);
        failLoad(path, "the entry point returned no effect");
    }
    if (effect->magic != vst::kEffectMagic) {
        dlclose(library);
        failLoad(path, "the entry point returned a record without the VST magic number");
    }
    effect->user = this;
    hostBeingLoaded = this;
    dispatch(vst::effOpen);
    hostBeingLoaded = nullptr;
    opened = true;
}

VstHost::~VstHost() {
    if (processing)
        stopProcessing();
    std::lock_guard lock(lifecycleMutex());
    if (opened)
        dispatch(vst::effClose);
    dlclose(library);
}

vst::IntPtr VstHost::dispatch(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                              float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string VstHost::dispatchString(vst::Int32 opcode, vst::Int32 index) {
    // Far larger than the documented limits: plug-ins routinely exceed them.
    std::array<char, 512> buffer{};
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

std::string VstHost::effectName() {
    return dispatchString(vst::effGetEffectName);
}
std::string VstHost::vendorString() {
    return dispatchString(vst::effGetVendorString);
}

void VstHost::setSampleRate(double sampleRate) {
    rate = sampleRate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
}

void VstHost::setBlockSize(int frames) {
    maxBlock = frames;
    dispatch(vst::effSetBlockSize, 0, frames);
}

void VstHost::startProcessing() {
    dispatch(vst::effMainsChanged, 0, 1);
    // Many plug-ins know their latency only once resumed.
    readLatency();
    dispatch(vst::effStartProcess);
    processing = true;
}

void VstHost::stopProcessing() {
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    processing = false;
}

std::string VstHost::paramName(int index) {
    return dispatchString(vst::effGetParamName, index);
}
std::string VstHost::paramLabel(int index) {
    return dispatchString(vst::effGetParamLabel, index);
}
std::string VstHost::paramDisplay(int index) {
    return dispatchString(vst::effGetParamDisplay, index);
}

float VstHost::getParameter(int index) {
    return effect->getParameter(effect, index);
}
void VstHost::setParameter(int index, float value) {
    effect->setParameter(effect, index, value);
}

std::string VstHost::programName(int index) {
    std::array<char, 512> buffer{};
    if (dispatch(vst::effGetProgramNameIndexed, index, 0, buffer.data()) != 0) {
        buffer.back() = '\0';
        return buffer.data();
    }
    // Older plug-ins only name the current program.
    int current = currentProgram();
    if (current != index)
        setProgram(index);
    std::string name = dispatchString(vst::effGetProgramName);
    if (current != index)
        setProgram(current);
    return name;
}

int VstHost::currentProgram() {
    return static_cast<int>(dispatch(vst::effGetProgram));
}

void VstHost::setProgram(int index) {
    dispatch(vst::effBeginSetProgram);
    dispatch(vst::effSetProgram, 0, index);
    dispatch(vst::effEndSetProgram);
}

// VST2 has no sidechain: sidechainChannels() is 0 and none is passed.
void VstHost::processReplacing(float** inputs, float** outputs, int frames, float**) {
    effect->processReplacing(effect, inputs, outputs, frames);
}

vst::IntPtr VstHost::answerHost(vst::Int32 opcode, vst::Int32 /*index*/, vst::IntPtr /*value*/,
                                void* ptr, float /*opt*/) {
    switch (opcode) {
    case vst::audioMasterIOChanged:
        // How a plug-in announces a new initialDelay.
        if (effect != nullptr)
            readLatency();
        return 1;
    case vst::audioMasterCanDo:
        return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "acceptIOChanges") == 0
                   ? 1
                   : 0;
    case vst::audioMasterVersion:
        return vst::kVstVersion;
    case vst::audioMasterCurrentId:
        return effect != nullptr ? effect->uniqueID : 0;
    case vst::audioMasterGetSampleRate:
        return static_cast<vst::IntPtr>(rate);
    case vst::audioMasterGetBlockSize:
        return maxBlock;
    case vst::audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case vst::audioMasterGetVendorString:
        copyString(ptr, kVendor, vst::kMaxVendorStrLen);
        return 1;
    case vst::audioMasterGetProductString:
        copyString(ptr, kProduct, vst::kMaxProductStrLen);
        return 1;
    default:
        return 0;
    }
}

} // namespace tesvaro

namespace tesvaro {

void VstHost::sendMidi(const std::vector<MidiMessage>& messages) {
    if (messages.empty())
        return;
    midiEvents.assign(messages.size(), vst::VstMidiEvent{});
    for (std::size_t i = 0; i < messages.size(); ++i) {
        vst::VstMidiEvent& event = midiEvents[i];
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = messages[i].frame;
        for (int b = 0; b < 3; ++b)
            event.midiData[b] = static_cast<char>(messages[i].bytes[b]);
    }
    // The header's pointer array runs on past its declared two entries.
    constexpr std::size_t kHeaderSlots = offsetof(vst::VstEvents, events) / sizeof(vst::VstEvent*);
    eventBlock.assign(kHeaderSlots + midiEvents.size(), nullptr);
    for (std::size_t i = 0; i < midiEvents.size(); ++i)
        eventBlock[kHeaderSlots + i] = reinterpret_cast<vst::VstEvent*>(&midiEvents[i]);
    auto* header = reinterpret_cast<vst::VstEvents*>(eventBlock.data());
    header->numEvents = static_cast<vst::Int32>(midiEvents.size());
    header->reserved = 0;
    dispatch(vst::effProcessEvents, 0, 0, header);
}

bool VstHost::receivesMidi() {
    return dispatch(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) > 0;
}

} // namespace tesvaro

#include "ClapHost.h"

namespace tesvaro {

std::unique_ptr<PluginInstance> openPlugin(const std::string& path) {
    if (isClapPath(path))
        return std::make_unique<ClapHost>(path);
    return std::make_unique<VstHost>(path);
}

} // namespace tesvaro
