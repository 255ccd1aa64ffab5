// The module's one export, clap_entry: the plug-in factory and the preset
// discovery factory that lists the factory programs.
#include "clap/ClapPlugin.h"
#include "plugin/Programs.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace tesvaro {
namespace {

using namespace clap;

std::atomic<int> entered{0};

std::uint32_t CLAP_CALL pluginCount(const PluginFactory*) {
    return 1;
}

const PluginDescriptor* CLAP_CALL pluginDescriptor(const PluginFactory*, std::uint32_t index) {
    return index == 0 ? &clapDescriptor() : nullptr;
}

const Plugin* CLAP_CALL createPlugin(const PluginFactory*, const Host* host, const char* id) {
    if (!host || !id || std::strcmp(id, kClapPluginId) != 0 || !isCompatible(host->clapVersion))
        return nullptr;
    try {
        return (new ClapPlugin(host))->record();
    } catch (...) {
        return nullptr;
    }
}

const PluginFactory kPluginFactory{pluginCount, pluginDescriptor, createPlugin};

// ---- presets: the programs live in the binary, keyed by their number -------

constexpr char kProviderId[] = "com.ondria.tesvaro.programs";
const PresetProviderDescriptor kProviderDescriptor{kVersion, kProviderId, "Tesvaro programs",
                                                   "Ondria"};

struct Provider {
    PresetProvider record;
    const PresetIndexer* indexer;
};

bool CLAP_CALL providerInit(const PresetProvider* p) {
    const auto* self = static_cast<const Provider*>(p->providerData);
    const PresetIndexer* indexer = self->indexer;
    if (!indexer->declareLocation)
        return false;
    const PresetLocation location{kPresetIsFactoryContent, "Tesvaro factory programs",
                                  kPresetLocationPlugin, nullptr};
    return indexer->declareLocation(indexer, &location);
}

void CLAP_CALL providerDestroy(const PresetProvider* p) {
    delete static_cast<Provider*>(p->providerData);
}

bool CLAP_CALL providerMetadata(const PresetProvider*, std::uint32_t kind, const char* location,
                                const PresetMetadataReceiver* receiver) {
    if (kind != kPresetLocationPlugin || location || !receiver || !receiver->beginPreset)
        return false;
    const UniversalPluginId plugin{"clap", kClapPluginId};
    for (int p = 0; p < kNumPrograms; ++p) {
        char name[kProgramNameSize];
        clapProgramName(factoryProgramName(p), name, sizeof name);
        char key[8];
        std::snprintf(key, sizeof key, "%d", p);
        if (!receiver->beginPreset(receiver, name, key))
            break;
        if (receiver->addPluginId)
            receiver->addPluginId(receiver, &plugin);
        if (receiver->setFlags)
            receiver->setFlags(receiver, kPresetIsFactoryContent);
    }
    return true;
}

const void* CLAP_CALL providerExtension(const PresetProvider*, const char*) {
    return nullptr;
}

std::uint32_t CLAP_CALL providerCount(const PresetDiscoveryFactory*) {
    return 1;
}

const PresetProviderDescriptor* CLAP_CALL providerDescriptor(const PresetDiscoveryFactory*,
                                                             std::uint32_t index) {
    return index == 0 ? &kProviderDescriptor : nullptr;
}

const PresetProvider* CLAP_CALL createProvider(const PresetDiscoveryFactory*,
                                               const PresetIndexer* indexer, const char* id) {
    if (!indexer || !id || std::strcmp(id, kProviderId) != 0)
        return nullptr;
    auto* provider = new (std::nothrow) Provider{};
    if (!provider)
        return nullptr;
    provider->indexer = indexer;
    provider->record = PresetProvider{&kProviderDescriptor, provider,         providerInit,
                                      providerDestroy,      providerMetadata, providerExtension};
    return &provider->record;
}

const PresetDiscoveryFactory kPresetFactory{providerCount, providerDescriptor, createProvider};

// init and deinit may be called more than once; they are counted.
bool CLAP_CALL entryInit(const char*) {
    entered.fetch_add(1);
    return true;
}

void CLAP_CALL entryDeinit() {
    int now = entered.load();
    while (now > 0 && !entered.compare_exchange_weak(now, now - 1)) {
    }
}

const void* CLAP_CALL entryFactory(const char* id) {
    if (!id || entered.load() == 0)
        return nullptr;
    if (std::strcmp(id, kPluginFactoryId) == 0)
        return &kPluginFactory;
    if (std::strcmp(id, kPresetDiscoveryFactoryId) == 0 ||
        std::strcmp(id, kPresetDiscoveryFactoryIdCompat) == 0)
        return &kPresetFactory;
    return nullptr;
}

} // namespace
} // namespace tesvaro

// Exported by name through exports.map and exports.def.
#if defined(_WIN32)
#define TESVARO_CLAP_EXPORT
#else
#define TESVARO_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
TESVARO_CLAP_EXPORT extern const tesvaro::clap::PluginEntry clap_entry;
const tesvaro::clap::PluginEntry clap_entry{tesvaro::clap::kVersion, tesvaro::entryInit,
                                            tesvaro::entryDeinit, tesvaro::entryFactory};
}
