// The editor in the host's window: embedded X11 on Linux, driven by the
// host's timer and file-descriptor support; embedded Win32 on Windows,
// driven by a thread timer in the host's message loop. No thread of its own.
#pragma once

#include "clap/ClapAbi.h"

#include <memory>

namespace tesvaro {

class ClapPlugin;
class SpectralEditor;

// Idle period of the editor, about 30 redraws a second.
inline constexpr std::uint32_t kClapIdleMilliseconds = 33;

class ClapGui {
  public:
    explicit ClapGui(ClapPlugin& owner);
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // gui, timer-support and posix-fd-support; null for any other id.
    static const void* extension(const char* id);

    bool isApiSupported(const char* api, bool floating) const;
    bool create(const char* api, bool floating);
    void destroy();
    bool setScale(double scale);
    bool getSize(std::uint32_t* width, std::uint32_t* height);
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap::Window* window);
    void onTimer(clap::Id id);
    void onFd(int fd);
    void tick();

  private:
    bool startDriving();
    void stopDriving();
    void chooseScale();

    ClapPlugin& owner;
    std::unique_ptr<SpectralEditor> editor;
    bool created = false;
    bool open = false;
    double hostScale = 0.0; // 0 until the host gives one
    int busy = 0;
    bool closePending = false;
    clap::Id timer = clap::kInvalidId;
    int watchedFd = -1;
#if defined(_WIN32)
    std::uintptr_t winTimer = 0;
#endif
};

} // namespace tesvaro
