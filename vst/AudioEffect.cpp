/*
 * Turns the plain function pointers of the effect record into calls on a C++ object. The
 * constructor fills the record with trampolines and stores the object's address in it; each
 * trampoline fetches that address and forwards the call. Dispatcher opcodes reach AudioEffectX
 * first, which passes those it does not handle down to AudioEffect. Text answers go through a
 * scratch buffer, so the host's buffer receives only a bounded copy. The record lives inside the
 * object, so neither may be used once effClose has deleted it.
 */
#include "vst/AudioEffect.h"

#include <cstring>
#include <limits>

namespace vst {

namespace {

// The cast is valid only because the constructor stores `this` as an AudioEffect*. Null covers
// both a missing record and a record without an object.
AudioEffect* effectOf(AEffect* e) {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// An exception must never unwind into the host, which is not C++ and would
// crash: a dispatcher call that throws answers 0, "not done".
IntPtr VST_CALLBACK dispatchTrampoline(AEffect* e, Int32 opcode, Int32 index, IntPtr value,
                                       void* ptr, float opt) {
    AudioEffect* effect = effectOf(e);
    if (!effect)
        return 0;
    try {
        // Taken here because the object must not be deleted while its own dispatcher is still
        // running. close() goes first, while the derived parts are still intact.
        if (opcode == effClose) {
            effect->close();
            delete effect;
            return 1;
        }
        // Virtual, so the most derived dispatcher sees the opcode first.
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VST_CALLBACK processTrampoline(AEffect* e, float** in, float** out, Int32 frames) {
    if (AudioEffect* effect = effectOf(e))
        effect->process(in, out, frames);
}

void VST_CALLBACK processReplacingTrampoline(AEffect* e, float** in, float** out, Int32 frames) {
    if (AudioEffect* effect = effectOf(e))
        effect->processReplacing(in, out, frames);
}

void VST_CALLBACK processDoubleTrampoline(AEffect* e, double** in, double** out, Int32 frames) {
    if (AudioEffect* effect = effectOf(e))
        effect->processDoubleReplacing(in, out, frames);
}

void VST_CALLBACK setParameterTrampoline(AEffect* e, Int32 index, float value) {
    if (AudioEffect* effect = effectOf(e))
        effect->setParameter(index, value);
}

float VST_CALLBACK getParameterTrampoline(AEffect* e, Int32 index) {
    AudioEffect* effect = effectOf(e);
    return effect ? effect->getParameter(index) : 0.0f;
}

// Plug-in getters write into a roomy, zeroed scratch buffer; only a bounded,
// terminated copy reaches the host's buffer, whatever the getter produced.
constexpr std::size_t kScratchSize = 256;

// A getter that writes nothing (an index it does not know) leaves the host's
// buffer as it was: the scratch starts without a terminator to tell.
template <typename Getter> void copyBounded(void* ptr, int limit, Getter&& getter) {
    char scratch[kScratchSize];
    // The fill must be non-zero: a zero found afterwards can then only come from the getter. A
    // getter that writes an empty string does leave a terminator, and the host's text is cleared.
    std::memset(scratch, 0x7f, sizeof scratch);
    getter(scratch);
    // The search is bounded by the array; strlen may run only once a terminator is known to exist.
    if (!std::memchr(scratch, 0, sizeof scratch))
        return;
    std::size_t n = std::strlen(scratch);
    // limit counts the terminator and must be at least 1. With limit 3 and the text "sec", n drops
    // from 3 to 2 and the host gets "se" plus the zero.
    if (n > static_cast<std::size_t>(limit - 1))
        n = static_cast<std::size_t>(limit - 1);
    char* out = static_cast<char*>(ptr);
    std::memcpy(out, scratch, n);
    out[n] = 0;
}

// On 64-bit hosts an integer argument is checked before it is narrowed, so
// 2^32 + 3 is never taken for 3.
bool fitsInt32(IntPtr value) {
    // Where both types have the same width there is nothing to lose, and the comparison is left
    // out at compile time.
    if constexpr (sizeof(IntPtr) > sizeof(Int32))
        return value >= std::numeric_limits<Int32>::min() &&
               value <= std::numeric_limits<Int32>::max();
    else
        return true;
}

} // namespace

// The counts are kept twice, in members for range checks and in the record for the host. Record
// fields not assigned here stay zero from the member's initializer.
AudioEffect::AudioEffect(HostCallback master, Int32 programs, Int32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = processTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    // Starting values only; a derived constructor replaces them through the setters, as
    // TesvaroEffect does with two inputs and two outputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // Both replacing pointers are always filled, but flags stays 0 until the derived class
    // announces them with canProcessReplacing and canDoubleReplacing.
    cEffect.processReplacing = processReplacingTrampoline;
    cEffect.processDoubleReplacing = processDoubleTrampoline;
}

AudioEffect::~AudioEffect() {
    // The derived part is already gone at this point. An editor that uses derived members must be
    // deleted earlier and the pointer cleared with setEditor(nullptr), as ~TesvaroEffect does, or
    // it would be deleted twice.
    delete editor;
}

void AudioEffect::setFlag(Int32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // The previous editor is not deleted here; that is up to the caller. A null editor, as from a
    // failed allocation, also withdraws the flag.
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

// The obsolete accumulating call; hosts of 2.4 use processReplacing.
void AudioEffect::process(float**, float**, Int32) {}

// Passes the record's address so the host knows which instance is calling. A result of 0 may mean
// that there is no callback or that the host answered 0.
IntPtr AudioEffect::callHost(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

IntPtr AudioEffect::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effSetProgram:
        // Compared at full pointer width before the cast, so 2^32 + 3 fails the upper bound and
        // does not select program 3.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<Int32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr) {
            // Host text may not be terminated within any bound we know of.
            char name[kMaxProgNameLen] = {};
            // Copies at most 23 characters; the zeroed last element always terminates the name, so
            // a 30-character one is cut to its first 23.
            std::strncpy(name, static_cast<const char*>(ptr), kMaxProgNameLen - 1);
            setProgramName(name);
        }
        return 0;
    case effGetProgramName:
        if (ptr)
            copyBounded(ptr, kMaxProgNameLen, [&](char* s) { getProgramName(s); });
        return 0;
    // index is not checked in these three cases: a getter that does not know it writes nothing,
    // and copyBounded then leaves the host's buffer alone.
    case effGetParamLabel:
        if (ptr)
            copyBounded(ptr, kMaxParamLabelLen, [&](char* s) { getParameterLabel(index, s); });
        return 0;
    case effGetParamDisplay:
        if (ptr)
            copyBounded(ptr, kMaxParamDisplayLen, [&](char* s) { getParameterDisplay(index, s); });
        return 0;
    case effGetParamName:
        if (ptr)
            copyBounded(ptr, kMaxParamNameLen, [&](char* s) { getParameterName(index, s); });
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        // A size that does not fit is dropped and the previous one stays in force.
        if (fitsInt32(value))
            setBlockSize(static_cast<Int32>(value));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // The host receives the address of a rectangle, not a copy, so the editor must keep it
        // alive after the call; EditorAdapter uses a member.
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        // ptr is the host's parent window.
        return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effIdentify:
        return fourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value is the length of the data in bytes; one that does not fit is refused, since a
        // truncated length would misdescribe the block.
        return (ptr && fitsInt32(value)) ? setChunk(ptr, static_cast<Int32>(value), index != 0) : 0;
    default:
        return 0;
    }
}

AudioEffectX::AudioEffectX(HostCallback master, Int32 programs, Int32 params)
    : AudioEffect(master, programs, params) {}

IntPtr AudioEffectX::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
        if (!ptr)
            return 0;
        {
            bool found = false;
            char scratch[kScratchSize] = {};
            // A category too wide for Int32 becomes -1 and not some other category's number.
            found = getProgramNameIndexed(fitsInt32(value) ? static_cast<Int32>(value) : -1, index,
                                          scratch);
            if (!found)
                return 0;
            // The getter has already run, because its result decides whether the host's buffer is
            // touched at all. The copy fits, as both scratch arrays have the same size.
            copyBounded(ptr, kMaxProgNameLen, [&](char* s) { std::strcpy(s, scratch); });
            return 1;
        }
    case effGetPlugCategory:
        return getPlugCategory();
    case effProcessEvents:
        return ptr ? processEvents(static_cast<const VstEvents*>(ptr)) : 0;
    case effGetParameterProperties:
        // The index is checked here so that overrides receive one within numParams.
        if (!ptr || index < 0 || index >= numParams)
            return 0;
        {
            // Filled here and copied whole, so a failed answer leaves the
            // host's record as it was.
            ParameterProperties properties{};
            if (!getParameterProperties(index, &properties))
                return 0;
            std::memcpy(ptr, &properties, sizeof properties);
            return 1;
        }
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        if (!ptr)
            return 0;
        {
            bool ok = false;
            // The lambda carries the getter's result out through ok, while the text takes the
            // bounded path.
            copyBounded(ptr, kMaxEffectNameLen, [&](char* s) { ok = getEffectName(s); });
            return ok ? 1 : 0;
        }
    case effGetVendorString:
        if (!ptr)
            return 0;
        {
            bool ok = false;
            copyBounded(ptr, kMaxVendorStrLen, [&](char* s) { ok = getVendorString(s); });
            return ok ? 1 : 0;
        }
    case effGetProductString:
        if (!ptr)
            return 0;
        {
            bool ok = false;
            copyBounded(ptr, kMaxProductStrLen, [&](char* s) { ok = getProductString(s); });
            return ok ? 1 : 0;
        }
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        // A missing question is answered -1, a plain no, since 0 means "don't know".
        return ptr ? canDo(static_cast<const char*>(ptr)) : -1;
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        return (editor && editor->onKeyDown(index, value, opt)) ? 1 : 0;
    case effEditKeyUp:
        return (editor && editor->onKeyUp(index, value, opt)) ? 1 : 0;
    case effSetEditKnobMode:
        return (editor && fitsInt32(value) && editor->setKnobMode(static_cast<Int32>(value))) ? 1
                                                                                              : 0;
    case effSetProcessPrecision:
        // The range check keeps 2^32 + 1 from being taken for kProcessPrecision64.
        return (fitsInt32(value) && setProcessPrecision(static_cast<Int32>(value))) ? 1 : 0;
    default:
        // The qualified name calls the base version directly; a plain dispatcher call would be
        // virtual and recurse without end.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::ioChanged() {
    // True when the host answers non-zero, that is, accepts the changed record.
    return callHost(audioMasterIOChanged) != 0;
}

} // namespace vst
