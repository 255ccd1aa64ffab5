// The X11 backend against a real X server (run under Xvfb): the test plays
// the host, with its own connection and its own top-level window, and checks
// what the server shows and what reaches the listener.
#include "gui/PlatformWindow.h"

// GoogleTest before Xlib: Xlib's macros (Bool, None, Status) break its headers.
#include <gtest/gtest.h>

#include "tests/editor-x11/X11Capture.h"
#include "tests/editor-x11/Xdotool.h"
#include "tests/support/LiveHeap.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// The parent, the editor's child window, the test patterns and the captures share this size, so
// whole pixel vectors compare directly. The literal rectangles and pointer positions in the tests
// below are chosen to fit it, so they need checking if it changes.
constexpr int kWidth = 600;
constexpr int kHeight = 400;

// At namespace scope because an Xlib error handler is a plain function that takes no user data. It
// outlives each test, so SetUp resets it.
int hostErrors = 0;
// Stands in for Xlib's default handler, which would end the process on a protocol error. Here the
// error is only counted, and TearDown expects the count to be zero.
int countHostError(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

// Keeps events in the order they arrive, and of a key only its code. Tests clear the vectors
// between phases so that front() and size() speak of the newest phase alone.
class RecordingListener : public gui::PlatformWindowListener {
  public:
    void platformMouse(const gui::PlatformMouse& event) override { mice.push_back(event); }
    void platformExpose(const gui::PlatformRect& area) override { exposes.push_back(area); }
    void platformKey(const gui::PlatformKey& event) override { keys.push_back(event.code); }

    std::vector<gui::PlatformMouse> mice;
    std::vector<gui::PlatformKey::Code> keys;
    std::vector<gui::PlatformRect> exposes;
};

// Pumps before it asks done, so events already waiting are delivered before the first check. It
// gives up after 300 rounds of 10 ms, about three seconds, and returns false. The predicate runs
// once per round and may do work of its own, as the key test's does.
template <class Done> bool pumpUntil(gui::PlatformWindow& window, Done done) {
    for (int i = 0; i < 300; ++i) {
        window.pumpEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Colour depends on column, row and seed, so shifted, swapped or stale pixels show up. With seed
// 1, the pixel at x 2, y 3 has red 2*7+1=15, green 3*3+5=14 and blue (2^3)+1=2, giving 0x0f0e02.
// The top byte stays zero, as it does in captureWindow's result.
std::vector<std::uint32_t> pattern(std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = ((x * 7 + seed) & 0xff) << 16 |
                                     ((y * 3 + seed * 5) & 0xff) << 8 | (((x ^ y) + seed) & 0xff);
    return pixels;
}

// The directory iterator holds a descriptor of its own while it counts, so the result includes it.
// That cancels out when two results are compared, which is the only use made of them.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The host's side: a connection and a mapped top-level window, and an error
// handler of its own that must never see the editor's errors.
class X11WindowTest : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body but TearDown still runs, which is why that one
    // checks host for null.
    void SetUp() override {
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr) << "no X server (run under tests/support/with-xvfb.sh)";
        hostErrors = 0;
        // The handler belongs to the process, not to a connection, so an error on the editor's
        // connection would land in this count too unless the editor catches it.
        previousHandler = XSetErrorHandler(&countHostError);
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kWidth, kHeight, 0, 0,
                                     0x808080);
        // Must be selected before the window is mapped, or MapNotify could be missed and the
        // blocking loop below would never end.
        XSelectInput(host, parent, StructureNotifyMask);
        XMapWindow(host, parent);
        XEvent event;
        do
            XNextEvent(host, &event);
        while (event.type != MapNotify);
    }

    void TearDown() override {
        if (!host)
            return;
        // A test that destroys the parent itself sets it to 0; destroying it a second time would
        // raise an error and be counted.
        if (parent)
            XDestroyWindow(host, parent);
        // Errors arrive asynchronously. The round trip brings in those of earlier requests while
        // the counting handler is still installed.
        XSync(host, False);
        // The editor restored the host's handler after each of its own uses.
        EXPECT_EQ(XSetErrorHandler(previousHandler), &countHostError);
        XCloseDisplay(host);
        EXPECT_EQ(hostErrors, 0);
    }

    // The window id travels as the pointer's value, not as the address of a variable. The listener
    // is a fixture member, so it outlives a window held by the test body.
    std::unique_ptr<gui::PlatformWindow> open() {
        return gui::createPlatformWindow(reinterpret_cast<void*>(parent), kWidth, kHeight,
                                         listener);
    }

    // Asks the server over the host's connection, so it sees windows that another connection
    // created. A failed query and a parent without children both give an empty vector.
    std::vector<Window> children() {
        Window root = 0, parentOfParent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(host, parent, &root, &parentOfParent, &list, &count)) {
            result.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return result;
    }

    // Gives 0 for no child and also for several, so a test that asserts a nonzero result also
    // checks that there is exactly one.
    Window child() {
        std::vector<Window> list = children();
        return list.size() == 1 ? list[0] : 0;
    }

    // Comes back empty if the capture fails, so callers compare sizes before indexing or compare
    // whole vectors.
    std::vector<std::uint32_t> screenshot(Window window) {
        return captureWindow(host, window, kWidth, kHeight);
    }

    Display* host = nullptr;
    XErrorHandler previousHandler = nullptr;
    Window parent = 0;
    RecordingListener listener;
};

TEST_F(X11WindowTest, RefusesParentsItCannotUseWithoutAnyErrorReachingTheHost) {
    Window destroyed = XCreateSimpleWindow(host, parent, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host, destroyed);
    // Requests on separate connections have no order between them. Without this wait the editor
    // might still find the window alive.
    XSync(host, False);
    struct Case {
        const char* what;
        Window id;
        int width, height;
    };
    // The last case uses the living parent, so nothing but the zero width can be the reason for
    // refusing it.
    const Case cases[] = {
        {"null", 0, kWidth, kHeight},
        {"destroyed window", destroyed, kWidth, kHeight},
        {"id no client owns", 0x1ffffff0, kWidth, kHeight},
        {"empty size", parent, 0, kHeight},
    };
    for (const Case& c : cases) {
        auto window =
            gui::createPlatformWindow(reinterpret_cast<void*>(c.id), c.width, c.height, listener);
        EXPECT_EQ(window, nullptr) << c.what;
    }
    // A refused creation must not leave a half-made child in the parent either.
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(X11WindowTest, CreatesAMappedChildThatAdvertisesXEmbed) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    Window embedded = child();
    ASSERT_NE(embedded, 0u);

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, embedded, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    // IsViewable requires the ancestors to be mapped as well, which SetUp has waited for.
    EXPECT_EQ(attributes.map_state, IsViewable);

    Atom embedInfo = XInternAtom(host, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length of 2 counts 32-bit units. A missing property still returns Success, with no data,
    // hence the separate null check.
    ASSERT_EQ(XGetWindowProperty(host, embedded, embedInfo, 0, 2, False, AnyPropertyType, &type,
                                 &format, &count, &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, embedInfo);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(count, 2u);
    // Xlib hands out format 32 items as an array of long even where long has 64 bits, so reading
    // them as 32-bit integers would give wrong values.
    const long* values = reinterpret_cast<const long*>(data);
    EXPECT_EQ(values[0], 0);     // version
    EXPECT_EQ(values[1] & 1, 1); // XEMBED_MAPPED
    XFree(data);
}

TEST_F(X11WindowTest, PresentShowsTheBufferAndOnlyTheGivenAreas) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    Window embedded = child();
    ASSERT_NE(embedded, 0u);

    // The frame's stride may be wider than the window.
    constexpr int kStride = kWidth + 8;
    // Lays the rows 608 pixels apart and fills the 8 spare ones with magenta, so a present that
    // ignored the stride would show slanted rows and stray colour.
    auto padded = [&](const std::vector<std::uint32_t>& pixels) {
        std::vector<std::uint32_t> buffer(kStride * kHeight, 0xff00ff);
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&pixels[y * kWidth], kWidth, &buffer[y * kStride]);
        return buffer;
    };
    const auto first = pattern(1);
    const auto second = pattern(77);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    // The padded buffer is a temporary that is gone after this statement, so the window can't rely
    // on the pointer once present has returned.
    window->present(padded(first).data(), kStride, &whole, 1);
    EXPECT_EQ(screenshot(embedded), first);

    // The first area lies inside the window. The second runs past the right and bottom edges,
    // leaving 590 to 600 by 390 to 400. The third starts left of zero, leaving 3 columns by 2
    // rows.
    const gui::PlatformRect areas[] = {{10, 20, 60, 45}, {590, 390, 700, 500}, {-5, 300, 3, 302}};
    window->present(padded(second).data(), kStride, areas, 3);
    const auto shown = screenshot(embedded);
    ASSERT_EQ(shown.size(), first.size());
    // Mismatches are counted and asserted once, as an assertion per pixel could print up to 240000
    // failures.
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool inside = false;
            // Right and bottom are exclusive: the first area covers columns 10 to 59.
            for (const auto& a : areas)
                inside |= x >= a.left && x < a.right && y >= a.top && y < a.bottom;
            const auto& expected = inside ? second : first;
            // Seeds 1 and 77 shift red by 76, so the two patterns differ at every pixel and a
            // missed or surplus one can't go unnoticed.
            wrong += shown[y * kWidth + x] != expected[y * kWidth + x];
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(X11WindowTest, ExposeAsksForTheLostArea) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    Window embedded = child();
    ASSERT_TRUE(pumpUntil(*window, [&] { return !listener.exposes.empty(); }))
        << "mapping shows the window and asks for its contents";
    // Drops the exposes from mapping, so that front() below is the one caused by the clear.
    listener.exposes.clear();

    // Takes a width and height, while the listener gets edges: 10+30=40 on the right and 20+40=60
    // at the bottom. The final True asks the server to send the expose.
    XClearArea(host, embedded, 10, 20, 30, 40, True);
    // The request would otherwise stay in the host's output buffer, since pumping the editor's
    // window doesn't flush the host's connection.
    XFlush(host);
    ASSERT_TRUE(pumpUntil(*window, [&] { return !listener.exposes.empty(); }));
    const gui::PlatformRect& area = listener.exposes.front();
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right, 40);
    EXPECT_EQ(area.bottom, 60);
}

// Hosts with a descriptor loop call pumpEvents when the descriptor is
// readable: it must wake on the editor's events and be quiet once they are read.
TEST_F(X11WindowTest, EventDescriptorWakesOnEventsAndQuietensOncePumped) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    const int fd = window->eventDescriptor();
    ASSERT_GE(fd, 0);
    Window embedded = child();
    ASSERT_TRUE(pumpUntil(*window, [&] { return !listener.exposes.empty(); }));
    listener.exposes.clear();
    // A timeout makes poll return 0 and counts as not readable. The short wait is for proving
    // silence, the long one is an upper limit that ends as soon as data arrives.
    auto readable = [fd](int milliseconds) {
        pollfd entry{fd, POLLIN, 0};
        return poll(&entry, 1, milliseconds) == 1 && (entry.revents & POLLIN);
    };
    // Takes in whatever arrived since the last pump, so the silence check starts from an empty
    // queue.
    window->pumpEvents();
    EXPECT_FALSE(readable(50)) << "nothing is pending";

    XClearArea(host, embedded, 1, 2, 3, 4, True);
    XFlush(host);
    ASSERT_TRUE(readable(2000)) << "the expose wakes the descriptor";
    window->pumpEvents();
    ASSERT_EQ(listener.exposes.size(), 1u);
    EXPECT_EQ(listener.exposes.front().left, 1);
    EXPECT_FALSE(readable(50)) << "pumping read everything";
}

TEST_F(X11WindowTest, MouseEventsReachTheListenerWithButtonsAndModifiers) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    Window embedded = child();
    using Kind = gui::PlatformMouse::Kind;
    // One synthetic event and what the listener should get from it. X reports the state before the
    // event, but buttons is what is held after it: releasing Button1 with Button1Mask set expects
    // 0.
    struct Row {
        int type;
        unsigned int button;
        unsigned int state; // before the event, as X reports it
        bool expected;
        Kind kind;
        int buttons;
        bool shift, control, alt;
        float wheel;
    };
    // The expected bits are 1 for Button1, 2 for Button3 and 4 for Button2, so pressing Button2
    // while Button1 is held gives 5. Buttons 4 and 5 are wheel steps of +1 and -1; their releases
    // must report nothing.
    const Row rows[] = {
        {ButtonPress, Button1, ShiftMask, true, Kind::Down, 1, true, false, false, 0},
        {MotionNotify, 0, Button1Mask | ControlMask, true, Kind::Move, 1, false, true, false, 0},
        {ButtonRelease, Button1, Button1Mask, true, Kind::Up, 0, false, false, false, 0},
        {ButtonPress, Button3, 0, true, Kind::Down, 2, false, false, false, 0},
        {ButtonRelease, Button3, Button3Mask, true, Kind::Up, 0, false, false, false, 0},
        {ButtonPress, Button2, Mod1Mask | Button1Mask, true, Kind::Down, 5, false, false, true, 0},
        {ButtonPress, Button4, ShiftMask, true, Kind::Wheel, 0, true, false, false, 1},
        {ButtonRelease, Button4, Button4Mask, false, Kind::Up, 0, false, false, false, 0},
        {ButtonPress, Button5, 0, true, Kind::Wheel, 0, false, false, false, -1},
        {ButtonRelease, Button5, Button5Mask, false, Kind::Up, 0, false, false, false, 0},
        {MotionNotify, 0, 0, true, Kind::Move, 0, false, false, false, 0},
    };
    // Points into rows, so an entry's place in the table can be recovered later by subtracting
    // pointers.
    std::vector<const Row*> expected;
    int n = 0;
    for (const Row& row : rows) {
        XEvent event{};
        // The server delivers a sent event to clients that selected this mask on the window, so it
        // has to match the event's type.
        long mask = row.type == ButtonPress     ? ButtonPressMask
                    : row.type == ButtonRelease ? ButtonReleaseMask
                                                : PointerMotionMask;
        event.type = row.type;
        // Same fields at the same place in button and motion events.
        event.xbutton.window = embedded;
        event.xbutton.root = DefaultRootWindow(host);
        // Each row gets its own position, including rows that expect nothing. The Button5 press is
        // row 8, so it must arrive at 108, 192 although it is the eighth expected event.
        event.xbutton.x = 100 + n;
        event.xbutton.y = 200 - n;
        event.xbutton.state = row.state;
        event.xbutton.same_screen = True;
        // In a motion event this place holds the is_hint field, which must stay zero.
        if (row.type != MotionNotify)
            event.xbutton.button = row.button;
        XSendEvent(host, embedded, False, mask, &event);
        if (row.expected)
            expected.push_back(&row);
        ++n;
        // Consecutive motions are merged into the newest; flush each apart.
        XSync(host, False);
        window->pumpEvents();
    }
    ASSERT_TRUE(pumpUntil(*window, [&] { return listener.mice.size() >= expected.size(); }));
    // The wait above accepts surplus events, so this exact check is what catches a wheel release
    // that was reported.
    ASSERT_EQ(listener.mice.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Row& row = *expected[i];
        const gui::PlatformMouse& got = listener.mice[i];
        int index = static_cast<int>(&row - rows);
        SCOPED_TRACE(index);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.x, 100 + index);
        EXPECT_EQ(got.y, 200 - index);
        EXPECT_EQ(got.buttons, row.buttons);
        EXPECT_EQ(got.shift, row.shift);
        EXPECT_EQ(got.control, row.control);
        EXPECT_EQ(got.alt, row.alt);
        EXPECT_EQ(got.wheel, row.wheel);
    }
}

// Real keys from xdotool. Until the window asks for the keyboard, keys typed
// over it reach the host's window as if the editor were not there; while it
// holds the keyboard they reach the listener wherever the pointer is, and
// the host sees none; then the keyboard goes back to whoever had it.
TEST_F(X11WindowTest, KeysReachTheListenerOnlyWhileItHoldsTheKeyboard) {
    // A client's new mask replaces its old one, so StructureNotifyMask has to be repeated.
    XSelectInput(host, parent, StructureNotifyMask | KeyPressMask);
    auto window = open();
    ASSERT_NE(window, nullptr);
    const Window embedded = child();
    ASSERT_NE(embedded, 0u);
    XSync(host, False);
    int hostKeys = 0;
    // Drains the host's key presses on every round as well, before done is asked, so one predicate
    // can watch both sides. The check doesn't block and leaves other events queued.
    auto pumpBoth = [&](auto done) {
        return pumpUntil(*window, [&] {
            XEvent event;
            while (XCheckTypedWindowEvent(host, parent, KeyPress, &event))
                ++hostKeys;
            return done();
        });
    };
    Window before = 0, focus = 0;
    int revert = 0;
    // Remembers who has the focus now, to compare once the editor gives it back.
    XGetInputFocus(host, &before, &revert);

    // The top-level window sits at the root's origin: this is over the editor.
    xdotool("mousemove 300 200 key Escape");
    EXPECT_TRUE(pumpBoth([&] { return hostKeys == 1; })) << "the host's key";
    EXPECT_TRUE(listener.keys.empty());

    window->setKeyFocus(true);
    // Asked over the host's connection without any wait, so the focus change must have reached the
    // server by the time setKeyFocus returns.
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, embedded);
    using Code = gui::PlatformKey::Code;
    // Seven keys are typed and six expected: the letter is dropped, and the keypad's Enter and Up
    // count as Return and Up.
    const std::vector<Code> expected{Code::Escape, Code::Up,     Code::Down,
                                     Code::Return, Code::Return, Code::Up};
    // Off the window; a key the views do not use is not reported.
    xdotool("mousemove 900 700 key Escape Up Down a Return KP_Enter KP_Up");
    EXPECT_TRUE(pumpBoth([&] { return listener.keys.size() >= expected.size(); }));
    EXPECT_EQ(listener.keys, expected);
    // Still the one key from before the editor took the keyboard.
    EXPECT_EQ(hostKeys, 1) << "the host saw a key while the editor held the keyboard";

    window->setKeyFocus(false);
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, before);
    listener.keys.clear();
    xdotool("mousemove 300 200 key Escape");
    EXPECT_TRUE(pumpBoth([&] { return hostKeys == 2; })) << "the host's key";
    EXPECT_TRUE(listener.keys.empty());
}

TEST_F(X11WindowTest, SurvivesTheHostDestroyingItsWindowFirst) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    XDestroyWindow(host, parent);
    // Keeps TearDown from destroying the window again.
    parent = 0;
    // Makes sure the server has destroyed the parent, and with it the editor's child, before the
    // editor is used again.
    XSync(host, False);
    const auto pixels = pattern(3);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    // Repeated because the window may learn of the loss in the first round; the later ones use it
    // after that.
    for (int i = 0; i < 3; ++i) {
        window->pumpEvents();
        window->present(pixels.data(), kWidth, &whole, 1);
    }
    // Closing must also cope with a window the server no longer has, and still raise no error in
    // the host's handler.
    window.reset();
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(X11WindowTest, OpeningAndClosingFiftyTimesLeavesNothingBehind) {
    const auto pixels = pattern(5);
    const gui::PlatformRect whole{0, 0, kWidth, kHeight};
    int descriptors = 0;
    long heap = 0;
    for (int i = 0; i < 50; ++i) {
        auto window = open();
        ASSERT_NE(window, nullptr) << i;
        window->pumpEvents();
        window->present(pixels.data(), kWidth, &whole, 1);
        window.reset();
        EXPECT_TRUE(children().empty()) << i;
        // The fixture's own records must not count as growth.
        listener.exposes.clear();
        // Clearing keeps the vectors' capacity, so their storage settles during the first cycles
        // and then stays the same size.
        listener.mice.clear();
        // The baseline is taken after five full cycles, so that memory allocated once and kept is
        // already in it. The remaining 45 must add nothing.
        if (i == 4) {
            descriptors = openDescriptors();
            heap = tesvaro::test::liveHeapBytes();
        }
    }
    // Every window had its own connection; all of them are closed again.
    EXPECT_EQ(openDescriptors(), descriptors);
    // Counted exactly: not one byte more after the warm-up.
    const long grown = tesvaro::test::liveHeapBytes() - heap;
    EXPECT_EQ(grown, 0) << "the heap grew by " << grown << " bytes in 45 cycles";
}

} // namespace
