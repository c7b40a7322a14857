// getWndByMouse over window trees that a client may make but no toolkit
// does (dorvane_x_window_tree, x_window_tree.cpp): thousands of nested
// windows, and a hundred thousand windows inside one. Each search runs on
// a thread with a small stack, as a caller's thread may have, and must end
// soon with the window a person would point at.

#include <gtest/gtest.h>

// Before Xlib, whose macros would rewrite Qt's names.
#include <QRect>

#include "dorvane/DorvaneWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/x11/x_server.h"
#include "rect_assertion.h"

namespace {

using dorvane::testing::HelperProcess;
using dorvane::testing::WindowOwner;
using dorvane::testing::XServer;

// Smaller than any thread's default stack, and large enough for a search
// that does not go down by recursion as deep as a client nests its windows.
constexpr std::size_t kSmallStack = 512 * 1024;

struct Search {
    bool deep = false;
    QRect answer{1, 2, 3, 4};
    double seconds = 0;
};

void* runSearch(void* argument) {
    Search& search = *static_cast<Search*>(argument);
    const auto start = std::chrono::steady_clock::now();
    getWndByMouse(&search.answer, 1.0, search.deep);
    search.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return nullptr;
}

// The search on a thread of its own with the small stack.
Search searchOnSmallStack(bool deep) {
    Search search;
    search.deep = deep;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &runSearch, &search) == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return search;
}

// Windows that are not part of the trees: the trees are made after them, so
// they lie above.
constexpr int kPlainX = 500, kPlainY = 100;
// Before the search bounded its walk these took up to tens of seconds each,
// or crashed; now each takes well under a second, and 2 seconds leaves room
// for a loaded machine.
constexpr double kBoundSeconds = 2.0;

TEST(X11WindowTrees, SearchesEndSoonWithTheWindowUnderTheCursor) {
    XServer server;
    ASSERT_TRUE(server.start()) << server.error();
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    WindowOwner plain;
    ASSERT_TRUE(plain.start({std::to_string(kPlainX) + "," + std::to_string(kPlainY) + ",300,300,plain"}));
    HelperProcess trees;
    ASSERT_TRUE(
        trees.start({X_WINDOW_TREE_PROGRAM, "nested,5000,100,100,200,200",
                     "hidden-wide,100000," + std::to_string(kPlainX) + "," + std::to_string(kPlainY) + ",200,200",
                     "wide,100000,100,500,200,200", "flat,70000,500,500,200,200"}));

    struct Case {
        const char* what;
        int x, y;
        bool deep;
        QRect expected;
    };
    // Deep answers come from a window's own accessible object, whose
    // location ends on the last pixel: one narrower and lower.
    const Case cases[] = {
        {"5000 nested windows", 150, 150, false, edges(100, 100, 300, 300)},
        {"deep: 5000 nested windows", 150, 150, true, edges(100, 100, 299, 299)},
        {"a hidden window with 100000 inside over a plain one", kPlainX + 50, kPlainY + 50, false,
         edges(kPlainX, kPlainY, kPlainX + 300, kPlainY + 300)},
        {"deep: a hidden window with 100000 inside over a plain one", kPlainX + 50, kPlainY + 50, true,
         edges(kPlainX, kPlainY, kPlainX + 299, kPlainY + 299)},
        {"a window with 100000 inside", 150, 550, false, edges(100, 500, 300, 700)},
        {"deep: a window with 100000 inside", 150, 550, true, edges(100, 500, 299, 699)},
        {"a window with 70000 hidden children", 550, 550, false, edges(500, 500, 700, 700)},
        {"deep: a window with 70000 hidden children", 550, 550, true, edges(500, 500, 699, 699)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XTestFakeMotionEvent(display, -1, c.x, c.y, CurrentTime);
        XSync(display, False);
        const Search search = searchOnSmallStack(c.deep);
        EXPECT_TRUE(sameRect(search.answer, c.expected));
        EXPECT_LT(search.seconds, kBoundSeconds);
    }
    XCloseDisplay(display);
    trees.stop();
    plain.stop();
    server.stop();
    unsetenv("DISPLAY");
}

}  // namespace
