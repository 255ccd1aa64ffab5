/*
 * Checks that exceptions thrown inside an effect or its editor stay behind the C dispatcher. Each
 * parameterised case sends one opcode to an effect whose matching override throws, expects the
 * answer 0, and then uses and closes the same effect.
 */
#include "vst/AudioEffect.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

vst::IntPtr VST_CALLBACK host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*,
                              float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Throws from getRect and open only; close must work, since the effect is closed while this editor
// is attached.
class ThrowingEditor : public vst::AEffEditor {
  public:
    bool getRect(vst::ERect**) override { throw std::runtime_error("getRect"); }
    bool open(void*) override { throw std::bad_alloc(); }
    void close() override {}
};

// Two overrides here and two in the editor cover both runtime_error and bad_alloc.
class ThrowingEffect : public vst::AudioEffect {
  public:
    ThrowingEffect() : vst::AudioEffect(host, 1, 1) { setEditor(new ThrowingEditor); }
    void processReplacing(float**, float**, vst::Int32) override {}
    void setProgramName(const char*) override { throw std::runtime_error("setProgramName"); }
    void setSampleRate(float) override { throw std::bad_alloc(); }
};

struct ThrowingCall {
    const char* name;
    vst::Int32 opcode;
};

class DispatcherExceptions : public ::testing::TestWithParam<ThrowingCall> {};

// A C host cannot catch a C++ exception: the call must come back, answering 0.
TEST_P(DispatcherExceptions, NeverReachTheHost) {
    auto* effect = new ThrowingEffect;
    vst::AEffect* record = effect->getAeffect();
    char name[64] = "name";
    vst::ERect* rect = nullptr;
    // effEditGetRect hands back a rectangle pointer through this argument, so it gets the address
    // of one; the other opcodes get the name buffer.
    void* ptr = GetParam().opcode == vst::effEditGetRect ? static_cast<void*>(&rect) : name;
    EXPECT_EQ(record->dispatcher(record, GetParam().opcode, 0, 0, ptr, 48000.0f), 0);
    // The effect is still usable afterwards, and closes normally.
    EXPECT_EQ(record->dispatcher(record, vst::effGetProgram, 0, 0, nullptr, 0.0f), 0);
    // A normal close answers 1, which tells it apart from the 0 given for a caught exception.
    EXPECT_EQ(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

// A new opcode belongs here only if an override above throws for it. The names become test name
// suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, DispatcherExceptions,
                         ::testing::Values(ThrowingCall{"SetProgramName", vst::effSetProgramName},
                                           ThrowingCall{"SetSampleRate", vst::effSetSampleRate},
                                           ThrowingCall{"EditOpen", vst::effEditOpen},
                                           ThrowingCall{"EditGetRect", vst::effEditGetRect}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
