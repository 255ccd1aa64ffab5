// The VST 2.4 binary interface as hosts see it: the effect record, the
// dispatcher and host-callback opcodes, flags and string limits.
// Written from the publicly documented ABI; field order and sizes are what
// hosts read, so the layout is pinned by static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the convention settles who cleans the stack, so the pointer types here and the
// trampolines assigned to them must both carry it. Elsewhere the platform default holds and the
// macro is empty.
#define VST_CALLBACK __cdecl
#else
#define VST_CALLBACK
#endif

namespace vst {

using Int32 = std::int32_t;
using IntPtr = std::intptr_t;

// Puts a in the top byte by arithmetic, so the number does not depend on the machine's byte order:
// 'V', 's', 't', 'P' are 0x56, 0x73, 0x74, 0x50 and give 0x56737450.
constexpr Int32 fourCharCode(char a, char b, char c, char d) {
    // Each character passes through unsigned char first: where char is signed, a value of 0x80 or
    // more would otherwise extend to 0xFFFFFFxx and overwrite the bytes beside it.
    return static_cast<Int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr Int32 kEffectMagic = fourCharCode('V', 's', 't', 'P');

struct AEffect;

using HostCallback = IntPtr(VST_CALLBACK*)(AEffect* effect, Int32 opcode, Int32 index, IntPtr value,
                                           void* ptr, float opt);
using DispatcherProc = IntPtr(VST_CALLBACK*)(AEffect* effect, Int32 opcode, Int32 index,
                                             IntPtr value, void* ptr, float opt);
using ProcessProc = void(VST_CALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                        Int32 sampleFrames);
using ProcessDoubleProc = void(VST_CALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                              Int32 sampleFrames);
using SetParameterProc = void(VST_CALLBACK*)(AEffect* effect, Int32 index, float parameter);
using GetParameterProc = float(VST_CALLBACK*)(AEffect* effect, Int32 index);

// The record handed to the host by the entry point.
struct AEffect {
    // Must hold kEffectMagic, by which a host recognises the record. On 64-bit builds four bytes
    // of padding follow, so dispatcher starts at 8.
    Int32 magic;
    // One function for all EffectOpcode requests; what index, value, ptr and opt carry depends on
    // the opcode.
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating process, obsolete in 2.4
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    // The host reads the counts from here, while AudioEffect checks ranges against its own copies,
    // so the two must agree.
    Int32 numPrograms;
    Int32 numParams;
    Int32 numInputs;
    Int32 numOutputs;
    // EffectFlags bits. They tell the host which optional parts it may use; a filled function
    // pointer alone announces nothing.
    Int32 flags;
    // Pointer-sized, hence aligned to 8 on 64-bit builds: flags ends at 60 and this starts at 64.
    IntPtr resvd1;
    IntPtr resvd2;
    // Latency in samples, which the host uses to keep this output aligned with other tracks.
    Int32 initialDelay;
    Int32 realQualities; // unused
    Int32 offQualities;  // unused
    float ioRatio;       // unused
    // The trampolines cast this back to AudioEffect*, so exactly that pointer type must be stored.
    // With null they do nothing or answer 0.
    void* object;        // the plug-in's own object
    void* user;          // free for the host
    Int32 uniqueID;
    Int32 version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its fixed size: 136 + 56 = 192 bytes on 64-bit builds, 88 + 56 = 144
    // on 32-bit ones.
    char future[56];
};

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "64-bit effect record size");
static_assert(offsetof(AEffect, dispatcher) == 8);
// Four 8-byte pointers starting at 8 end at 40.
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
#elif INTPTR_MAX == INT32_MAX
static_assert(sizeof(AEffect) == 144, "32-bit effect record size");
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40);
static_assert(offsetof(AEffect, initialDelay) == 48);
// Four 4-byte fields starting at 48 end at 64, so no padding precedes the pointer.
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, processDoubleReplacing) == 84);
static_assert(offsetof(AEffect, future) == 88);
#endif

enum EffectFlags : Int32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    // Set through noTail: silent input gives silent output, so a host may stop processing then.
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in, through AEffect::dispatcher.
enum EffectOpcode : Int32 {
    // The numbers are part of the ABI and must not shift. Opcodes in the gaps end in the default
    // case of AudioEffect::dispatcher and answer 0.
    effOpen = 0,
    // Answered by the dispatcher trampoline and not by the virtual dispatcher, because it destroys
    // the object.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    // For the three parameter text opcodes index names the parameter and ptr is the host's buffer.
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate travels in opt, whereas the block size of the next opcode travels in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // ptr is a void** that receives the address of the data; the return value is its size in
    // bytes.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    // index is the program here and value the category, unlike effSetProgram, where value is the
    // program.
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in -> host, through the host callback.
enum HostOpcode : Int32 {
    // index names the parameter and opt carries its new value.
    audioMasterAutomate = 0,
    // Asked with a null effect before the plug-in object exists; the entry point gives up when the
    // answer is 0.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    // Brackets the audioMasterAutomate calls of one gesture together with audioMasterEndEdit, so
    // that the host can record them as one edit.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum PlugCategory : Int32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum ProcessPrecision : Int32 {
    kProcessPrecision32 = 0,
    kProcessPrecision64 = 1,
};

// Buffer sizes hosts provide, terminator included.
constexpr int kMaxProgNameLen = 24;
constexpr int kMaxParamNameLen = 16;
// Room for two characters and the terminator: "dB" fits, while a three-letter label loses its last
// letter.
constexpr int kMaxParamLabelLen = 3;
constexpr int kMaxParamDisplayLen = 10;
constexpr int kMaxEffectNameLen = 32;
constexpr int kMaxVendorStrLen = 64;
constexpr int kMaxProductStrLen = 64;

constexpr Int32 kVstVersion = 2400;

// Rectangle the editor reports through effEditGetRect.
struct ERect {
    // The host takes width as right - left and height as bottom - top; EditorAdapter keeps top and
    // left at 0.
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

// What effGetParameterProperties fills in; the flags say which fields hold.
enum ParameterFlags : Int32 {
    kParameterIsSwitch = 1 << 0,
    // Says that minInteger and maxInteger hold; without it a host should not read them.
    kParameterUsesIntegerMinMax = 1 << 1,
    kParameterUsesFloatStep = 1 << 2,
    kParameterUsesIntStep = 1 << 3,
    kParameterSupportsDisplayIndex = 1 << 4,
    kParameterSupportsDisplayCategory = 1 << 5,
    kParameterCanRamp = 1 << 6,
};

constexpr int kMaxParamPropertiesLabelLen = 64;
constexpr int kMaxParamShortLabelLen = 8;
constexpr int kMaxCategoryLabelLen = 24;

struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kMaxParamPropertiesLabelLen];
    Int32 flags;
    Int32 minInteger;
    Int32 maxInteger;
    Int32 stepInteger;
    Int32 largeStepInteger;
    char shortLabel[kMaxParamShortLabelLen];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[kMaxCategoryLabelLen];
    char future[16];
};
// No pointers: one layout for both word sizes.
static_assert(sizeof(ParameterProperties) == 152);
// Three floats take 12 bytes, the label 64 more to 76, five integers 20 more to 96, and the short
// label 8 more to 104.
static_assert(offsetof(ParameterProperties, label) == 12);
static_assert(offsetof(ParameterProperties, flags) == 76);
static_assert(offsetof(ParameterProperties, shortLabel) == 96);
static_assert(offsetof(ParameterProperties, displayIndex) == 104);
static_assert(offsetof(ParameterProperties, categoryLabel) == 112);

// What effProcessEvents hands over: a count and that many pointers to
// events, each starting with the common header. The host declares the
// pointer array with two entries and allocates as many as it sends.
enum EventType : Int32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common header is the first 16 bytes; what data holds depends on type, so type must be
// checked before the event is read as anything else.
struct VstEvent {
    Int32 type;
    Int32 byteSize; // of the event after these first two fields
    Int32 deltaFrames;
    Int32 flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

// Repeats the header of VstEvent field by field, which is what lets processEvents reinterpret the
// pointer after checking type and byteSize.
struct VstMidiEvent {
    Int32 type;
    Int32 byteSize;
    // Offset in samples from the start of the next block.
    Int32 deltaFrames;
    Int32 flags;
    Int32 noteLength;
    Int32 noteOffset;
    char midiData[4]; // status, two data bytes, a zero
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
// midiData ends at 28; less the 8 bytes byteSize leaves out, that gives 20, the smallest byteSize
// TesvaroEffect accepts for a note.
static_assert(offsetof(VstMidiEvent, midiData) == 24);

struct VstEvents {
    Int32 numEvents;
    IntPtr reserved;
    // Valid up to numEvents entries, not two, so sizeof(VstEvents) does not measure what the host
    // sent.
    VstEvent* events[2];
};
#if INTPTR_MAX == INT64_MAX
// The 4-byte count, 4 bytes of padding and the 8-byte reserved field come first.
static_assert(offsetof(VstEvents, events) == 16);
#elif INTPTR_MAX == INT32_MAX
static_assert(offsetof(VstEvents, events) == 8);
#endif

// Signature of the exported entry point.
using EntryProc = AEffect*(VST_CALLBACK*)(HostCallback host);

} // namespace vst
