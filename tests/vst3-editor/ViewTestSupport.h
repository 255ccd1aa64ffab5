// Shared by the X11 plug view tests: the host's parent window on its own X
// connection, pixel comparisons, and real measures of what an open view
// holds (heap, descriptors, X server resources).
#pragma once

// The editor before Xlib: Xlib's macros (None among them) break its headers.
#include "tests/vst3-editor/RecordingController.h"

// GoogleTest before Xlib: Xlib's macros (Bool, None, Status) break its headers.
#include <gtest/gtest.h>

#include "tests/editor-x11/X11Capture.h"
#include "tests/editor-x11/Xdotool.h"
#include "tests/support/LiveHeap.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tesvaro::test {

inline int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A vertical drag, with the host's run loop turning after each step: a
// press at the first height, moves through the others, the release.
template <class RunLoop>
void dragVertically(RunLoop& loop, const std::string& window, int x,
                    std::initializer_list<int> heights) {
    const char* press = " mousedown 1";
    for (int y : heights) {
        xdotool("mousemove" + window + std::to_string(x) + " " + std::to_string(y) + press);
        loop.run(150);
        press = "";
    }
    xdotool("mouseup 1");
    loop.run(150);
}

// A parent window mapped on the host's own connection.
class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (run under tests/support/with-xvfb.sh)";
        // Room for the panel at 2x.
        parent = mapParentWindow(display, 2 * kWidth, 2 * kHeight);
    }

    void TearDown() override {
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    void* parentHandle() const { return reinterpret_cast<void*>(parent); }

    std::vector<Window> children() {
        XSync(display, False);
        Window root = 0, up = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &up, &list, &count)) {
            result.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return result;
    }

    Window editorWindow() {
        const auto list = children();
        return list.size() == 1 ? list[0] : 0;
    }

    // Every resource the X server holds for any client, and the clients.
    std::pair<long, int> serverResources() {
        XSync(display, False);
        int clientCount = 0;
        XResClient* clients = nullptr;
        long total = 0;
        if (!XResQueryClients(display, &clientCount, &clients))
            return {-1, -1};
        for (int i = 0; i < clientCount; ++i) {
            int types = 0;
            XResType* list = nullptr;
            if (XResQueryClientResources(display, clients[i].resource_base, &types, &list)) {
                for (int t = 0; t < types; ++t)
                    total += long(list[t].count);
                XFree(list);
            }
        }
        XFree(clients);
        return {total, clientCount};
    }

    // Fifty cycles of opening and closing, then nothing may be left of the
    // later ones: not one heap byte, descriptor, X client or resource. The
    // heap is counted exactly, so a leak of a few bytes an open shows.
    void expectFiftyCyclesLeaveNothing(const std::function<void(int)>& cycle) {
        long heapAfterWarmUp = 0;
        int descriptorsAfterWarmUp = 0;
        std::pair<long, int> serverAfterWarmUp{};
        const std::pair<long, int> serverBefore = serverResources();
        ASSERT_GE(serverBefore.first, 0) << "X-Resource extension";
        for (int i = 0; i < 50; ++i) {
            cycle(i);
            if (HasFatalFailure())
                return;
            if (i == 4) {
                heapAfterWarmUp = liveHeapBytes();
                descriptorsAfterWarmUp = openDescriptors();
                serverAfterWarmUp = serverResources();
            }
        }
        const long grown = liveHeapBytes() - heapAfterWarmUp;
        EXPECT_EQ(grown, 0) << "the heap grew by " << grown << " bytes in 45 cycles";
        EXPECT_EQ(openDescriptors(), descriptorsAfterWarmUp) << "display connections stay closed";
        const std::pair<long, int> serverAfter = serverResources();
        EXPECT_EQ(serverAfter.second, serverAfterWarmUp.second) << "X clients";
        EXPECT_EQ(serverAfter.first, serverAfterWarmUp.first) << "X resources of all clients";
        EXPECT_EQ(serverAfter, serverBefore) << "as before the first open";
    }

    static int differences(const std::vector<std::uint32_t>& a,
                           const std::vector<std::uint32_t>& b) {
        if (a.size() != b.size() || a.empty())
            return -1;
        int count = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            count += a[i] != b[i];
        return count;
    }

    Display* display = nullptr;
    Window parent = 0;
};

} // namespace tesvaro::test
