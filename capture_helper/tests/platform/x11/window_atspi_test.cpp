// The deep search through other applications' accessibility trees, on a
// desktop of the test's own: an X server (Xvfb), a session bus from which the
// accessibility bus starts as on a desktop, and a GTK application whose
// elements sit at known places (gtk_fixture.cpp); or, where the bus is
// looked for, a socket that never answers as a bus (mute_bus.cpp). The
// cursor is moved with the XTest extension.

#include <gtest/gtest.h>

// Before Xlib, whose macros would rewrite Qt's names.
#include <QRect>

#include "dorvane/DorvaneWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/x11/mute_bus.h"
#include "platform/x11/session_bus.h"
#include "platform/x11/x_server.h"
#include "rect_assertion.h"

namespace {

using dorvane::testing::HelperProcess;
using dorvane::testing::MuteBus;
using dorvane::testing::SessionBus;
using dorvane::testing::WindowOwner;
using dorvane::testing::XServer;

// The window's elements, from the fixture's layout, for the window at x, y.
struct Layout {
    int x, y;
    QRect window() const { return edges(x, y, x + 400, y + 300); }
    QRect windowElement() const { return edges(x, y, x + 399, y + 299); }
    QRect first() const { return edges(x + 20, y + 20, x + 179, y + 69); }
    QRect panel() const { return edges(x + 200, y + 100, x + 379, y + 249); }
    QRect second() const { return edges(x + 230, y + 150, x + 329, y + 189); }
};

constexpr Layout kApp{100, 100};
// A second instance, framed by the test (which plays the window manager).
constexpr Layout kFramed{710, 130};
constexpr int kFrameX = 700, kFrameY = 100, kFrameWidth = 420, kFrameHeight = 340;

class AccessibleDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start()) << server_.error();
        setenv("DISPLAY", server_.name().c_str(), 1);
        // The fixtures draw no decorations of their own and keep their
        // settings in memory; a bus named for the whole session is not used.
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("GTK_CSD");
        unsetenv("NO_AT_BRIDGE");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(bus_.start()) << bus_.error();
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        display_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(display_, nullptr);
        ASSERT_TRUE(app_.start({GTK_FIXTURE_PROGRAM, std::to_string(kApp.x), std::to_string(kApp.y)}));
        ASSERT_TRUE(plain_.start({"100,500,200,150,plain"}));
        // The application shows itself on the bus a moment after its window.
        ASSERT_TRUE(waitFor(kApp.x + 50, kApp.y + 40, kApp.first())) << "the application's elements never showed";
    }

    void TearDown() override {
        app_.stop();
        framed_.stop();
        plain_.stop();
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        bus_.stop();
        server_.stop();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
    }

    QRect answerAt(int x, int y, bool deep, double scale = 1.0) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
        QRect rect(1, 2, 3, 4);
        EXPECT_TRUE(getWndByMouse(&rect, scale, deep));
        return rect;
    }

    bool waitFor(int x, int y, const QRect& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (sameRect(answerAt(x, y, true), expected)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A second fixture inside a frame window of this process, the client
    // marked as a window manager marks it.
    void startFramed() {
        ASSERT_TRUE(framed_.start({GTK_FIXTURE_PROGRAM, "0", "0"}));
        const Window client = static_cast<Window>(std::stoul(framed_.detail()));
        const Window frame = XCreateSimpleWindow(display_, DefaultRootWindow(display_), kFrameX, kFrameY, kFrameWidth,
                                                 kFrameHeight, 0, 0, BlackPixel(display_, DefaultScreen(display_)));
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        const unsigned long normalState[2] = {NormalState, 0};
        XChangeProperty(display_, client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(normalState), 2);
        XReparentWindow(display_, client, frame, kFramed.x - kFrameX, kFramed.y - kFrameY);
        XMapRaised(display_, frame);
        XSync(display_, False);
        ASSERT_TRUE(waitFor(kFramed.x + 50, kFramed.y + 40, kFramed.first())) << "the framed application never showed";
    }

    XServer server_;
    SessionBus bus_;
    HelperProcess app_;
    HelperProcess framed_;
    WindowOwner plain_;
    Display* display_ = nullptr;
};

TEST_F(AccessibleDesktop, DeepAnswersTheElementUnderTheCursor) {
    startFramed();
    struct Case {
        const char* what;
        int x, y;
        bool deep;
        double scale;
        QRect expected;
    };
    const Case cases[] = {
        {"a button", kApp.x + 50, kApp.y + 40, true, 1.0, kApp.first()},
        {"a button's last pixel", kApp.x + 178, kApp.y + 68, true, 1.0, kApp.first()},
        // The element's rectangle ends on its last pixel and, taken as a
        // window's would be, leaves that out: the window's box is answered.
        {"just past a button's rectangle", kApp.x + 179, kApp.y + 40, true, 1.0, kApp.window()},
        {"beside the button", kApp.x + 180, kApp.y + 40, true, 1.0, kApp.windowElement()},
        {"a panel", kApp.x + 210, kApp.y + 110, true, 1.0, kApp.panel()},
        {"a button in the panel", kApp.x + 240, kApp.y + 160, true, 1.0, kApp.second()},
        {"scale 2", kApp.x + 50, kApp.y + 40, true, 2.0, edges(60, 60, 139, 84)},
        {"the top-level rule on a button", kApp.x + 50, kApp.y + 40, false, 1.0, kApp.window()},
        {"a framed application's button", kFramed.x + 50, kFramed.y + 40, true, 1.0, kFramed.first()},
        {"a framed application's panel", kFramed.x + 240, kFramed.y + 160, true, 1.0, kFramed.second()},
        {"a framed application, top-level", kFramed.x + 50, kFramed.y + 40, false, 1.0,
         edges(kFrameX, kFrameY, kFrameX + kFrameWidth, kFrameY + kFrameHeight)},
        {"a window without accessibility", 150, 550, true, 1.0, edges(100, 500, 299, 649)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameRect(answerAt(c.x, c.y, c.deep, c.scale), c.expected));
    }
}

// An application that stops answering holds a search up for the library's
// timeout, and its window stands for itself; the application is then passed
// over for a while (even once it answers again) rather than making every
// search wait, and after that its elements come back.
TEST_F(AccessibleDesktop, AnApplicationThatHangsGivesItsWindow) {
    ASSERT_EQ(kill(app_.pid(), SIGSTOP), 0);
    EXPECT_TRUE(sameRect(answerAt(kApp.x + 50, kApp.y + 40, true), kApp.windowElement()));
    ASSERT_EQ(kill(app_.pid(), SIGCONT), 0);
    EXPECT_TRUE(sameRect(answerAt(kApp.x + 50, kApp.y + 40, true), kApp.windowElement()));
    EXPECT_TRUE(waitFor(kApp.x + 50, kApp.y + 40, kApp.first()));
}

// Applications that answer late, or make up elements without end
// (hostile_accessible_app.cpp): every search over one ends within its time,
// where before it took minutes, with the window (or, with the window's
// class that is placed by its elements, some answer); and the honest
// application's elements are still found.
TEST_F(AccessibleDesktop, AHostileApplicationHoldsASearchUpBriefly) {
    constexpr int kX = 700, kY = 100;
    const QRect window = edges(kX, kY, kX + 400, kY + 300);
    const QRect windowElement = edges(kX, kY, kX + 399, kY + 299);
    const QRect element = edges(kX + 1, kY + 1, kX + 398, kY + 298);
    // The search's own time is a few hundred milliseconds.
    constexpr double kBoundSeconds = 2.0;
    struct Case {
        const char* what;
        const char* mode;
        const char* className;
        bool placedByElements;
    };
    const Case cases[] = {
        {"answering each call 200 ms late", "slow", "DorvaneHostile", false},
        {"claiming 2,000,000 children", "huge", "DorvaneHostile", false},
        {"claiming 2,000,000 children, placed by them", "huge", "TXGuiFoundation", true},
    };
    const Atom callsAtom = XInternAtom(display_, "DORVANE_CALLS", False);
    // The application leaves on its own after a while, and its window with
    // it: asking for the count then must not end the test.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperProcess hostile;
        ASSERT_TRUE(hostile.start(
            {HOSTILE_ACCESSIBLE_APP_PROGRAM, c.mode, std::to_string(kX), std::to_string(kY), c.className}));
        const Window id = static_cast<Window>(std::stoul(hostile.detail()));
        const auto callsAnswered = [&] {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            unsigned long calls = 0;
            if (XGetWindowProperty(display_, id, callsAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data != nullptr && items == 1)
                calls = *reinterpret_cast<unsigned long*>(data);
            if (data != nullptr) XFree(data);
            return calls;
        };
        // Searches until one has asked the application something (it shows
        // itself on the bus a moment after it has joined).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        double slowest = 0;
        while (callsAnswered() == 0 && std::chrono::steady_clock::now() < giveUp) {
            const auto start = std::chrono::steady_clock::now();
            const QRect answer = answerAt(kX + 50, kY + 50, true);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, seconds);
            if (!c.placedByElements) {
                EXPECT_TRUE(sameRect(answer, window) || sameRect(answer, windowElement) || sameRect(answer, element))
                    << answer.left() << ", " << answer.top() << ", " << answer.width() << " x " << answer.height();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GT(callsAnswered(), 0u) << "no search asked the application anything";
        EXPECT_LT(slowest, kBoundSeconds);
        hostile.stop();
    }
    XSetErrorHandler(previous);
    EXPECT_TRUE(waitFor(kApp.x + 50, kApp.y + 40, kApp.first()));
}

// The accessibility bus going away (the session ending under the capture
// application) must not take the process with it.
TEST_F(AccessibleDesktop, ABusThatWentAwayGivesTheWindows) {
    bus_.stop();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameRect(answerAt(kApp.x + 50, kApp.y + 40, true), kApp.windowElement()));
        EXPECT_TRUE(sameRect(answerAt(150, 550, true), edges(100, 500, 299, 649)));
    }
}

// Something at the address where the accessibility bus is looked for that
// takes the connection and never answers as a bus (a hung bus, or a process
// that is no bus): a search waits for it a fraction of a second and answers
// with the windows, as when there is no bus, and so does the look again a
// few seconds later. Where the address came from, and how far the socket lets
// the client get before it falls silent, are the cases.
enum class MuteAt { AccessibilityAddress, RootProperty, SessionAddress, SessionSocket };

struct MuteCase {
    const char* name;
    MuteAt at;
    MuteBus::Mode mode;
};

void PrintTo(const MuteCase& c, std::ostream* out) {
    *out << c.name;
}

class AccessibleMuteBus : public ::testing::TestWithParam<MuteCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start()) << server_.error();
        setenv("DISPLAY", server_.name().c_str(), 1);
        char dir[] = "/tmp/dorvane-mute-bus-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // No bus is named but the one of the case: the session's own runtime
        // directory is replaced by an empty one.
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        display_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(display_, nullptr);
        ASSERT_TRUE(plain_.start({"100,500,200,150,plain"}));
    }

    void TearDown() override {
        plain_.stop();
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        bus_.stop();
        if (!dir_.empty()) rmdir(dir_.c_str());
        server_.stop();
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("DISPLAY");
    }

    void placeBus(MuteAt at) {
        switch (at) {
        case MuteAt::AccessibilityAddress:
            setenv("AT_SPI_BUS_ADDRESS", bus_.address().c_str(), 1);
            break;
        case MuteAt::RootProperty: {
            const std::string address = bus_.address();
            XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "AT_SPI_BUS", False),
                            XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(address.data()),
                            static_cast<int>(address.size()));
            XSync(display_, False);
            break;
        }
        case MuteAt::SessionAddress:
            setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
            break;
        case MuteAt::SessionSocket:
            // Found by where it is, with no address named.
            break;
        }
    }

    XServer server_;
    MuteBus bus_;
    WindowOwner plain_;
    Display* display_ = nullptr;
    std::string dir_;
};

TEST_P(AccessibleMuteBus, ASearchWaitsBrieflyAndGivesTheWindow) {
    const MuteCase& c = GetParam();
    const std::string path = dir_ + (c.at == MuteAt::SessionSocket ? "/bus" : "/mute");
    ASSERT_TRUE(bus_.start(path, c.mode));
    placeBus(c.at);
    // A bus answers its clients in milliseconds. The bus is looked for again
    // after 3 s (counted from the last look, which in a process that ran
    // other cases before may have been a moment ago); the searches go on
    // until it has been asked twice.
    constexpr double kBoundSeconds = 2.0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    double slowest = 0;
    while (bus_.connections() < 2 && std::chrono::steady_clock::now() < giveUp) {
        const auto before = std::chrono::steady_clock::now();
        XTestFakeMotionEvent(display_, -1, 150, 550, CurrentTime);
        XSync(display_, False);
        QRect rect;
        EXPECT_TRUE(getWndByMouse(&rect, 1.0, true));
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        EXPECT_TRUE(sameRect(rect, edges(100, 500, 299, 649)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(slowest, kBoundSeconds);
    EXPECT_GE(bus_.connections(), 2) << "the bus was not looked for again";
    if (c.mode == MuteBus::Mode::AuthenticatesOnly) {
        EXPECT_GE(bus_.greeted(), 2) << "the client did not get as far as the greeting";
    }
}

const MuteCase kMuteCases[] = {
    {"SilentAtTheAccessibilityAddress", MuteAt::AccessibilityAddress, MuteBus::Mode::Silent},
    {"SilentAtTheRootProperty", MuteAt::RootProperty, MuteBus::Mode::Silent},
    {"SilentSessionBusByAddress", MuteAt::SessionAddress, MuteBus::Mode::Silent},
    {"SilentSessionBusInTheRuntimeDirectory", MuteAt::SessionSocket, MuteBus::Mode::Silent},
    {"GreetingUnansweredAtTheAccessibilityAddress", MuteAt::AccessibilityAddress, MuteBus::Mode::AuthenticatesOnly},
    {"GreetingUnansweredBySessionBus", MuteAt::SessionAddress, MuteBus::Mode::AuthenticatesOnly},
};

INSTANTIATE_TEST_SUITE_P(Cases, AccessibleMuteBus, ::testing::ValuesIn(kMuteCases),
                         [](const ::testing::TestParamInfo<MuteCase>& param) { return std::string(param.param.name); });

}  // namespace
