// Makes window trees that no toolkit would, for the X11 window-search test,
// on the X server that DISPLAY names: prints "ready" once the server has them
// all and keeps them until its standard input closes.
//   dorvane_x_window_tree TREE...
// Each TREE is kind,count,x,y,width,height: a top-level window at x,y with
// `count` windows inside it. Kinds:
//   nested       mapped windows, each the only child of the one before and as
//                large as it (every level holds every point of the top);
//   hidden-wide  an unmapped top-level window with about `count` mapped
//                descendants, in two levels (some hundreds of children with
//                as many children each);
//   wide         the same, mapped;
//   flat         a mapped top-level window with `count` unmapped children
//                (more than 65535 is more than the server's answer to "which
//                children" can count).
// The windows inside are 1 x 1 pixel in the top's top row. No window carries
// WM_STATE, so the top-level windows look like frames whose client is still
// to be found.

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Tree {
    std::string kind;
    int count = 0, x = 0, y = 0, width = 0, height = 0;
};

bool parse(const char* text, Tree& tree) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    if (fields.size() != 6) return false;
    tree.kind = fields[0];
    try {
        tree.count = std::stoi(fields[1]);
        tree.x = std::stoi(fields[2]);
        tree.y = std::stoi(fields[3]);
        tree.width = std::stoi(fields[4]);
        tree.height = std::stoi(fields[5]);
    } catch (...) {
        return false;
    }
    return tree.count >= 0 && tree.width > 0 && tree.height > 0 &&
           (tree.kind == "nested" || tree.kind == "hidden-wide" || tree.kind == "wide" || tree.kind == "flat");
}

Window window(Display* display, Window parent, int x, int y, int width, int height) {
    return XCreateSimpleWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                               WhitePixel(display, DefaultScreen(display)));
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "dorvane_x_window_tree: cannot open the display\n");
        return 3;
    }
    for (int i = 1; i < argc; ++i) {
        Tree tree;
        if (!parse(argv[i], tree)) {
            std::fprintf(stderr, "dorvane_x_window_tree: bad tree %s\n", argv[i]);
            return 2;
        }
        const Window top = window(display, DefaultRootWindow(display), tree.x, tree.y, tree.width, tree.height);
        const bool mapInside = tree.kind != "flat";
        const bool twoLevels = tree.kind == "hidden-wide" || tree.kind == "wide";
        int fanout = 1;
        while (twoLevels && fanout * fanout < tree.count) ++fanout;
        Window parent = top;
        for (int n = 0; n < tree.count; ++n) {
            Window made = None;
            if (tree.kind == "nested") {
                made = parent = window(display, parent, 0, 0, tree.width, tree.height);
            } else if (twoLevels && n % (fanout + 1) == 0) {
                made = parent = window(display, top, (n / (fanout + 1)) % tree.width, 0, 1, 1);
            } else {
                made = window(display, parent, 0, 0, 1, 1);
            }
            if (mapInside) XMapWindow(display, made);
            // Now and then, so that the server keeps up.
            if (n % 10000 == 9999) XSync(display, False);
        }
        if (tree.kind != "hidden-wide") XMapWindow(display, top);
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
