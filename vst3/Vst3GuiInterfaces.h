// The editor side of the VST3 interface: the plug view a host embeds, the
// frame it gives the view, the Linux run loop that drives the view's
// descriptor and timer, and the content scale a host may announce. Written
// from the publicly documented ABI; the methods are in vtable order.
#pragma once

#include "vst3/Vst3Base.h"

#include <cstdint>

namespace vst3 {

using FIDString = const char*;
using ScaleFactor = float;

// The platform types a host may offer in attached().
inline constexpr FIDString kPlatformTypeHwnd = "HWND";
inline constexpr FIDString kPlatformTypeX11EmbedWindowId = "X11EmbedWindowID";

VST3_PACK_PUSH

// Pixels; right and bottom are exclusive.
struct ViewRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

VST3_PACK_POP

static_assert(sizeof(ViewRect) == 16);

class IPlugView;

class IPlugFrame : public FUnknown {
  public:
    virtual TResult VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = VST3_UID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

  protected:
    ~IPlugFrame() = default;
};

class IPlugView : public FUnknown {
  public:
    virtual TResult VST3_API isPlatformTypeSupported(FIDString type) = 0;
    virtual TResult VST3_API attached(void* parent, FIDString type) = 0;
    virtual TResult VST3_API removed() = 0;
    virtual TResult VST3_API onWheel(float distance) = 0;
    virtual TResult VST3_API onKeyDown(Char16 key, std::int16_t keyCode,
                                       std::int16_t modifiers) = 0;
    virtual TResult VST3_API onKeyUp(Char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual TResult VST3_API getSize(ViewRect* size) = 0;
    virtual TResult VST3_API onSize(ViewRect* newSize) = 0;
    virtual TResult VST3_API onFocus(TBool state) = 0;
    virtual TResult VST3_API setFrame(IPlugFrame* frame) = 0;
    virtual TResult VST3_API canResize() = 0;
    virtual TResult VST3_API checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = VST3_UID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

  protected:
    ~IPlugView() = default;
};

// Queried on the view; the factor is the host's pixels per view pixel.
class IPlugViewContentScaleSupport : public FUnknown {
  public:
    virtual TResult VST3_API setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = VST3_UID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

  protected:
    ~IPlugViewContentScaleSupport() = default;
};

// Linux: the host's UI loop, queried on the frame. The view registers a
// handler for its display connection and a timer; both are called on the
// UI thread.
namespace linux_ui {

using FileDescriptor = int;
using TimerInterval = std::uint64_t; // milliseconds

class IEventHandler : public FUnknown {
  public:
    virtual void VST3_API onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = VST3_UID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

  protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
  public:
    virtual void VST3_API onTimer() = 0;

    static constexpr Uid iid = VST3_UID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

  protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
  public:
    virtual TResult VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual TResult VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual TResult VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual TResult VST3_API unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = VST3_UID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

  protected:
    ~IRunLoop() = default;
};

} // namespace linux_ui

} // namespace vst3
