// Owns the root view while a window is open and drives it from the idle
// call. A panel derives from it and builds its views into the frame.
#pragma once

namespace gui {

class CFrame;

class FrameOwner {
  public:
    FrameOwner() = default;
    virtual ~FrameOwner();
    FrameOwner(const FrameOwner&) = delete;
    FrameOwner& operator=(const FrameOwner&) = delete;

    CFrame* getFrame() const { return frame; }
    bool isOpen() const { return frame != nullptr; }

  protected:
    // Redraws and handles window events; does nothing while closed.
    void idleFrame();
    // The frame goes now, or once the idle it is busy in has returned.
    void deleteFrame();

    CFrame* frame = nullptr;

  private:
    CFrame* busyFrame = nullptr;
    bool closedWhileBusy = false;
};

} // namespace gui
