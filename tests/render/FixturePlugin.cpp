// A small VST 2.4 plug-in for the render tests. It delays its input by the
// latency it reports and applies a gain, so compensation can be checked on
// any plug-in, and it logs the host's calls and answers, so the call order
// can be checked. Behaviour is chosen through the environment:
//   TESVARO_FIXTURE_LOG       file to append the call log to
//   TESVARO_FIXTURE_DELAY     applied delay in samples (100)
//   TESVARO_FIXTURE_REPORTED  reported delay, if not the applied one
//   TESVARO_FIXTURE_SLEEP_US  sleep per process call (makes renders slow)
//   TESVARO_FIXTURE_NULL      entry point returns no effect
//   TESVARO_FIXTURE_NO_REPLACING  record without effFlagsCanReplacing
//   TESVARO_FIXTURE_RESUME_DELAY  delay (applied and reported) from resume on
//   TESVARO_FIXTURE_FIRST_DELAY   the same, from the first process call on,
//                                 as some plug-ins only know it then
//   TESVARO_FIXTURE_LATE_DELAY    reported delay from the third process call
//                                 on (the applied one stays)
//   TESVARO_FIXTURE_ANNOUNCE      call audioMasterIOChanged on each change
//   TESVARO_FIXTURE_OUTPUTS / TESVARO_FIXTURE_INPUTS  1 for a mono plug-in
//   TESVARO_FIXTURE_SIDECHAIN  two inputs and one output, as a compressor
//                              with a key input: input 2 is added to the
//                              output at half level, so what it got shows
//
// Parameters: 0 "Gain" (linear gain v, displayed in dB: not linear in v),
// 1 "Polarity" (display "Normal"/"Inverted": not a number).
// Programs: 0 "Unity" (gain 1), 1 "Half gain" (gain 0.5).

#include "vst/AEffect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vst;

constexpr int kNumParams = 2;
constexpr int kNumPrograms = 2;
constexpr const char* kProgramNames[kNumPrograms] = {"Unity", "Half gain"};
constexpr float kProgramGain[kNumPrograms] = {1.0f, 0.5f};

int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : fallback;
}

int instanceCounter = 0;

struct Fixture {
    AEffect effect{};
    HostCallback host = nullptr;
    int instance = 0;
    float params[kNumParams] = {1.0f, 0.0f};
    int program = 0;
    int delay = 100;
    int sleepMicros = 0;
    bool loggedProcess = false;
    int processCalls = 0;
    bool sidechain = false;
    std::vector<std::vector<float>> history; // per channel, the last `delay` samples
    std::size_t position = 0;

    void log(const std::string& line) {
        const char* path = std::getenv("TESVARO_FIXTURE_LOG");
        if (path == nullptr)
            return;
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "#%d %s\n", instance, line.c_str());
            std::fclose(f);
        }
    }

    // A new latency, applied from here on with an empty line.
    void changeDelay(int applied) {
        delay = applied;
        history.assign(2, std::vector<float>(static_cast<std::size_t>(std::max(delay, 1)), 0.0f));
        position = 0;
        report(applied);
    }
    void report(int reported) {
        effect.initialDelay = reported;
        if (std::getenv("TESVARO_FIXTURE_ANNOUNCE") != nullptr)
            log("ioChanged " + std::to_string(reported) + " answer " +
                std::to_string(ask(audioMasterIOChanged)));
    }

    IntPtr ask(Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr) {
        return host(&effect, opcode, index, value, ptr, 0.0f);
    }

    void logHostAnswers() {
        char vendor[kMaxVendorStrLen] = {};
        char product[kMaxProductStrLen] = {};
        ask(audioMasterGetVendorString, 0, 0, vendor);
        ask(audioMasterGetProductString, 0, 0, product);
        char canDo[] = "sendVstTimeInfo";
        log("host version=" + std::to_string(ask(audioMasterVersion)) +
            " level=" + std::to_string(ask(audioMasterGetCurrentProcessLevel)) +
            " id=" + std::to_string(ask(audioMasterCurrentId)) + " vendor=" + vendor +
            " product=" + product + " canDo=" + std::to_string(ask(audioMasterCanDo, 0, 0, canDo)));
    }
};

Fixture* self(AEffect* e) {
    return static_cast<Fixture*>(e->object);
}

void copyText(void* ptr, const std::string& text) {
    std::strcpy(static_cast<char*>(ptr), text.c_str());
}

IntPtr VST_CALLBACK dispatcher(AEffect* e, Int32 opcode, Int32 index, IntPtr value, void* ptr,
                               float opt) {
    Fixture* f = self(e);
    char number[64];
    switch (opcode) {
    case effOpen:
        f->log("open");
        f->logHostAnswers();
        return 0;
    case effClose:
        f->log("close");
        delete f;
        return 0;
    case effSetSampleRate:
        std::snprintf(number, sizeof number, "%g", static_cast<double>(opt));
        f->log(std::string("sampleRate ") + number);
        return 0;
    case effSetBlockSize:
        f->log("blockSize " + std::to_string(value));
        return 0;
    case effMainsChanged:
        f->log("mains " + std::to_string(value));
        if (value != 0) {
            f->history.assign(2, std::vector<float>(static_cast<std::size_t>(f->delay), 0.0f));
            f->position = 0;
            if (int d = envInt("TESVARO_FIXTURE_RESUME_DELAY", -1); d >= 0)
                f->changeDelay(d);
        }
        return 0;
    case effStartProcess:
        f->log("startProcess");
        return 0;
    case effStopProcess:
        f->log("stopProcess");
        return 0;
    case effSetProgram:
        if (value >= 0 && value < kNumPrograms) {
            f->program = static_cast<int>(value);
            f->params[0] = kProgramGain[value];
            f->log("program " + std::to_string(value));
        }
        return 0;
    case effGetProgram:
        return f->program;
    case effGetProgramName:
        copyText(ptr, kProgramNames[f->program]);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kNumPrograms)
            return 0;
        copyText(ptr, kProgramNames[index]);
        return 1;
    case effGetParamName:
        copyText(ptr, index == 0 ? "Gain" : "Polarity");
        return 0;
    case effGetParamLabel:
        copyText(ptr, index == 0 ? "dB" : "");
        return 0;
    case effGetParamDisplay:
        if (index == 0) {
            double db = std::max(-80.0, 20.0 * std::log10(std::max(1e-9, double(f->params[0]))));
            std::snprintf(number, sizeof number, "%.2f", db);
            copyText(ptr, number);
        } else {
            copyText(ptr, f->params[1] > 0.5f ? "Inverted" : "Normal");
        }
        return 0;
    case effGetEffectName:
        copyText(ptr, "Render fixture");
        return 1;
    case effGetVendorString:
        copyText(ptr, "Tests");
        return 1;
    case effGetVstVersion:
        return kVstVersion;
    default:
        return 0;
    }
}

void VST_CALLBACK setParameter(AEffect* e, Int32 index, float value) {
    Fixture* f = self(e);
    if (index >= 0 && index < kNumParams)
        f->params[index] = value;
    char line[64];
    std::snprintf(line, sizeof line, "param %d %.9g", index, static_cast<double>(value));
    f->log(line);
}

float VST_CALLBACK getParameter(AEffect* e, Int32 index) {
    Fixture* f = self(e);
    return index >= 0 && index < kNumParams ? f->params[index] : 0.0f;
}

void VST_CALLBACK processReplacing(AEffect* e, float** inputs, float** outputs, Int32 frames) {
    Fixture* f = self(e);
    ++f->processCalls;
    if (int d = envInt("TESVARO_FIXTURE_FIRST_DELAY", -1); d >= 0 && f->processCalls == 1)
        f->changeDelay(d);
    if (int d = envInt("TESVARO_FIXTURE_LATE_DELAY", -1); d >= 0 && f->processCalls == 3)
        f->report(d);
    if (!f->loggedProcess) {
        f->loggedProcess = true;
        char line[160];
        std::snprintf(line, sizeof line, "process gain=%.9g polarity=%.9g rate=%ld block=%ld",
                      static_cast<double>(f->params[0]), static_cast<double>(f->params[1]),
                      static_cast<long>(f->ask(audioMasterGetSampleRate)),
                      static_cast<long>(f->ask(audioMasterGetBlockSize)));
        f->log(line);
    }
    if (f->sleepMicros > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(f->sleepMicros));
    float gain = f->params[0] * (f->params[1] > 0.5f ? -1.0f : 1.0f);
    const int channels = std::min(e->numInputs, e->numOutputs);
    for (Int32 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            float in = inputs[c][i];
            float out = in;
            if (f->delay > 0) {
                auto& line = f->history[static_cast<std::size_t>(c)];
                out = line[f->position];
                line[f->position] = in;
            }
            outputs[c][i] = gain * out;
        }
        if (f->delay > 0)
            f->position = (f->position + 1) % static_cast<std::size_t>(f->delay);
    }
    if (f->sidechain)
        for (Int32 i = 0; i < frames; ++i)
            outputs[0][i] += 0.5f * inputs[1][i];
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    if (std::getenv("TESVARO_FIXTURE_NULL") != nullptr)
        return nullptr;
    auto* f = new Fixture;
    f->host = host;
    f->instance = ++instanceCounter;
    f->delay = envInt("TESVARO_FIXTURE_DELAY", 100);
    f->sleepMicros = envInt("TESVARO_FIXTURE_SLEEP_US", 0);
    AEffect& e = f->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = kNumPrograms;
    e.numParams = kNumParams;
    f->sidechain = std::getenv("TESVARO_FIXTURE_SIDECHAIN") != nullptr;
    e.numInputs = f->sidechain ? 2 : envInt("TESVARO_FIXTURE_INPUTS", 2);
    e.numOutputs = f->sidechain ? 1 : envInt("TESVARO_FIXTURE_OUTPUTS", 2);
    e.flags = std::getenv("TESVARO_FIXTURE_NO_REPLACING") != nullptr ? 0 : effFlagsCanReplacing;
    e.initialDelay = envInt("TESVARO_FIXTURE_REPORTED", f->delay);
    e.object = f;
    e.uniqueID = fourCharCode('T', 'f', 'i', 'x');
    e.version = 1;
    e.processReplacing = processReplacing;
    f->log("entry");
    return &e;
}
