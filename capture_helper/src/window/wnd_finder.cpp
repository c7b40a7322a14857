// The window search, the top-level rule with its combination of child
// rectangles, and the hit-test chain.

#include "window/wnd_finder.h"

#include <QMutexLocker>

#include <cmath>
#include <limits>

namespace dorvane {

namespace {

// Accessible servers live in other processes and may answer a hit test with
// an object that leads back to itself; the chain is cut off here rather than
// exhausting the stack. Real trees are far shallower.
constexpr int kMaxHitTestDepth = 256;

// Class names that isSpecialClass matches exactly and case-sensitively; topLevelRect asks windows
// of the first class for the Client role and windows of the second for the Window role.
const std::u16string kQtGuiClass = u"TXGuiFoundation";
const std::u16string kFolderClass = u"CabinetWClass";

// 32-bit sums and differences as the processor makes them: wrapped, not
// undefined.
std::int32_t wrap32(std::int64_t value) {
    // Casting through uint64 to uint32 keeps the low 32 bits, and the final cast to int32 reads
    // them as two's complement. For example, 2147483648 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The difference is taken in 64 bits and then wrapped, so sub32(INT32_MIN, 1) gives INT32_MAX
// instead of undefined behaviour.
std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return wrap32(static_cast<std::int64_t>(a) - b);
}

// (right - left) * (bottom - top) of a rectangle, exactly: each factor needs
// 33 bits, the product's magnitude 64.
struct ExactArea {
    // Set only when the magnitude is nonzero and exactly one factor is negative, so a zero area is
    // never negative.
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// A width or height between two int32 values has a magnitude of at most 2^32-1, so the product of
// the magnitudes always fits in 64 bits. For example, {0,0,-3,4} gives width -3 and height 4, so
// the magnitude is 12 and the area is negative.
ExactArea exactArea(const Rect& rect) {
    const std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    const std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
    const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? -height : height);
    ExactArea area;
    area.magnitude = w * h;
    area.negative = area.magnitude != 0 && ((width < 0) != (height < 0));
    return area;
}

// Every negative area orders below every non-negative one, and among negatives the larger
// magnitude is smaller. So -12 < -3 < 0 < 5.
bool operator<(const ExactArea& a, const ExactArea& b) {
    if (a.negative != b.negative) return a.negative;
    return a.negative ? a.magnitude > b.magnitude : a.magnitude < b.magnitude;
}

// What both callbacks ask: the window holds the point and is one that the
// search may stop at. Whether it is visible is asked before its owner:
// finding the owner may take a look at the windows inside it, and a hidden
// window (of which there are many) needs no owner.
bool accepts(Desktop& desktop, WindowHandle window, std::intptr_t packedPoint) {
    Rect rect;
    // A failed query leaves a default rectangle instead of whatever windowRect wrote before
    // failing.
    if (!desktop.windowRect(window, rect)) rect = Rect{};
    // The point arrives packed, so each coordinate has been cut to a signed 16-bit value.
    if (!desktop.containsPoint(rect, packedX(packedPoint), packedY(packedPoint))) return false;
    if (!desktop.isVisible(window)) return false;
    // Windows owned by the current process are never accepted.
    if (desktop.windowProcessId(window) == desktop.currentProcessId()) return false;
    if (desktop.isClickThrough(window)) return false;
    return true;
}

Rect windowRectOf(Desktop& desktop, WindowHandle window) {
    Rect rect;
    if (!desktop.windowRect(window, rect)) rect = Rect{};
    return rect;
}

// The locations of the object's direct children, appended to s_rects.
void collectChildRects(Desktop& desktop, AccObject object) {
    std::int32_t count = 0;
    // A failed count leaves s_rects as it was.
    if (!accSucceeded(desktop.childCount(object, count))) return;
    // A negative count is a broken server; there is nothing to fetch.
    if (count <= 0) return;
    std::vector<AccVariant> children;
    // The result is checked per child below; each dispatch handle that was handed back is still
    // released at the end of the loop, even when the fetch failed.
    const AccResult fetched = desktop.children(object, 0, count, children);
    for (const AccVariant& child : children) {
        // Entries that are not dispatch handles, or are empty, are skipped without any release.
        if (child.kind != AccVariant::Kind::Dispatch || child.dispatch == AccDispatch::None) continue;
        if (accSucceeded(fetched)) {
            AccObject accessible = AccObject::None;
            if (accOk(desktop.queryAccessible(child.dispatch, accessible)) && accessible != AccObject::None) {
                AccVariant self;
                self.kind = AccVariant::Kind::Element;
                // Asks for the child's own location, not the location of one of its elements.
                self.id = kChildIdSelf;
                AccLocation location;
                if (accOk(desktop.location(accessible, self, location)))
                    WndFinder::s_rects.push_back(locationRect(location));
            }
            // Released whenever an object came back, even if queryAccessible reported failure.
            if (accessible != AccObject::None) desktop.release(accessible);
        }
        desktop.release(child.dispatch);
    }
}

}  // namespace

// The enumeration callbacks receive only the packed point, so the search state travels through
// these statics. As a result, findWindow, topLevelRect and hitTestAccessible must not run on two
// threads at once. In the code shown, s_mutex guards only the creation of the instance.
QMutex WndFinder::s_mutex;
std::atomic<WndFinder*> WndFinder::s_instance{nullptr};
bool WndFinder::s_descend = false;
WindowHandle WndFinder::s_hwnd = WindowHandle::None;
std::vector<Rect> WndFinder::s_rects;
Rect WndFinder::s_best;

// The low 16 bits of x go in the low half and those of y in the high half. For example, x=-1, y=2
// gives 0x0002FFFF. Coordinates outside [-32768, 32767] lose their high bits.
std::intptr_t packPoint(std::int32_t x, std::int32_t y) {
    const std::uint32_t packed =
        (static_cast<std::uint32_t>(x) & 0xFFFFu) | ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16);
    return static_cast<std::intptr_t>(packed);
}

std::int32_t packedX(std::intptr_t packed) {
    // Sign-extends the low 16 bits, so 0xFFFF gives -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uintptr_t>(packed) & 0xFFFFu));
}

std::int32_t packedY(std::intptr_t packed) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((static_cast<std::uintptr_t>(packed) >> 16) & 0xFFFFu));
}

std::int32_t spanArea(std::int32_t dx, std::int32_t dy) {
    // The product of the absolute values, so dx=-3, dy=4 gives 12. Any product below 2^31 is exact
    // in a double.
    const double product = std::fabs(static_cast<double>(dx)) * std::fabs(static_cast<double>(dy));
    // Only what truncates into the 32-bit range converts; the rest is the
    // processor's "integer indefinite".
    if (!(product < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

Rect combineRects(const std::vector<Rect>& rects) {
    // An empty list returns this starting rectangle unchanged.
    Rect combined{1000000, 1000000, 0, 0};
    std::int32_t area = 0;
    bool first = true;
    for (const Rect& r : rects) {
        if (first) {
            combined = r;
            area = spanArea(sub32(r.right, r.left), sub32(r.bottom, r.top));
            first = false;
            continue;
        }
        // This is not a union. r moves a corner only if the span from its corner to the opposite
        // corner of the combination beats the largest area so far. For example, starting from
        // {0,0,10,10} with area 100, the rectangle r={-5,-5,2,2} gives toTopLeft=225, so the
        // combination becomes {-5,-5,10,10}. Then toBottomRight=49 does not beat 225.
        const std::int32_t toTopLeft = spanArea(sub32(r.left, combined.right), sub32(r.top, combined.bottom));
        if (toTopLeft > area) {
            combined.left = r.left;
            combined.top = r.top;
        }
        // The area is raised only after the corner moves, so the comparison above used the old
        // area.
        if (toTopLeft > area) area = toTopLeft;
        // Measured from the left and top as possibly just moved.
        const std::int32_t toBottomRight = spanArea(sub32(r.right, combined.left), sub32(r.bottom, combined.top));
        if (toBottomRight > area) {
            combined.right = r.right;
            combined.bottom = r.bottom;
            area = toBottomRight;
        }
    }
    return combined;
}

Rect locationRect(const AccLocation& location) {
    // Right and bottom are inclusive, so left 10 with width 5 gives right 14. A width of 0 gives
    // right = left - 1.
    return Rect{location.left, location.top, wrap32(static_cast<std::int64_t>(location.left) + location.width - 1),
                wrap32(static_cast<std::int64_t>(location.top) + location.height - 1)};
}

bool isSpecialClass(const std::u16string& className) {
    return className == kQtGuiClass || className == kFolderClass;
}

WndFinder* WndFinder::instance() {
    // Double-checked creation. The acquire load pairs with the release store, so a thread that
    // sees a non-null pointer also sees the constructed object. The mutex lets only one thread
    // create it.
    WndFinder* finder = s_instance.load(std::memory_order_acquire);
    if (finder != nullptr) return finder;
    QMutexLocker lock(&s_mutex);
    finder = s_instance.load(std::memory_order_relaxed);
    if (finder == nullptr) {
        finder = new WndFinder;
        s_instance.store(finder, std::memory_order_release);
    }
    return finder;
}

// Returning true continues the enumeration and returning false stops it, so the first accepted
// top-level window, in enumeration order, wins.
bool WndFinder::topWindowProc(WindowHandle window, std::intptr_t packedPoint) {
    Desktop& desktop = currentDesktop();
    if (!accepts(desktop, window, packedPoint)) return true;
    s_hwnd = window;
    if (s_descend) desktop.enumChildWindows(window, &WndFinder::childWindowProc, packedPoint);
    return false;
}

// Each accepted child replaces s_hwnd and is then searched itself. The result is the deepest
// accepted window along the first accepted child at each level; its later siblings are not
// visited.
bool WndFinder::childWindowProc(WindowHandle window, std::intptr_t packedPoint) {
    Desktop& desktop = currentDesktop();
    if (!accepts(desktop, window, packedPoint)) return true;
    s_hwnd = window;
    desktop.enumChildWindows(window, &WndFinder::childWindowProc, packedPoint);
    return false;
}

WindowHandle WndFinder::findWindow(std::int32_t x, std::int32_t y, bool descend) {
    s_descend = descend;
    // Reset so that a point no window accepts returns None.
    s_hwnd = WindowHandle::None;
    currentDesktop().enumWindows(&WndFinder::topWindowProc, packPoint(x, y));
    return s_hwnd;
}

Rect WndFinder::topLevelRect(std::int32_t x, std::int32_t y) {
    Desktop& desktop = currentDesktop();
    const WindowHandle window = findWindow(x, y, false);
    if (window == WindowHandle::None) return Rect{};
    // Cleared once a window is found, before any early return, so a later hitTestAccessible starts
    // from a zero best.
    s_best = Rect{};
    const std::u16string className = desktop.className(window, kClassNameCapacity);
    const Rect windowRect = windowRectOf(desktop, window);
    if (!isSpecialClass(className)) return windowRect;

    s_rects.clear();
    AccObject object = AccObject::None;
    const AccRole role = className == kQtGuiClass ? AccRole::Client : AccRole::Window;
    // On failure, an object that was set anyway is still released.
    if (!accOk(desktop.accessibleObject(window, role, object))) {
        if (object != AccObject::None) desktop.release(object);
        return windowRect;
    }
    if (object != AccObject::None) {
        collectChildRects(desktop, object);
        desktop.release(object);
    }
    s_best = combineRects(s_rects);
    // A zero combination, for example when no child had a location, falls back to the window's
    // rectangle.
    return isZero(s_best) ? windowRect : s_best;
}

void WndFinder::hitTestAccessible(AccObject object, std::int32_t x, std::int32_t y) {
    hitTestAccessible(object, x, y, 0);
}

// Narrows s_best to the smallest located rectangle that holds the point. It follows dispatch
// answers into child objects until an element answer ends the chain or the depth limit is reached.
void WndFinder::hitTestAccessible(AccObject object, std::int32_t x, std::int32_t y, int depth) {
    if (object == AccObject::None || depth >= kMaxHitTestDepth) return;
    Desktop& desktop = currentDesktop();
    AccVariant answer;
    const AccResult hit = desktop.hitTest(object, x, y, answer);
    const bool isDispatch = answer.kind == AccVariant::Kind::Dispatch;
    if (!accSucceeded(hit)) {
        // A failed hit test may still return a dispatch handle, and that handle is released.
        if (isDispatch && answer.dispatch != AccDispatch::None) desktop.release(answer.dispatch);
        return;
    }
    if (isDispatch) {
        if (answer.dispatch == AccDispatch::None) return;
        AccObject child = AccObject::None;
        // The recursion finishes before the child and the dispatch are released, so both outlive
        // the deeper calls.
        if (accOk(desktop.queryAccessible(answer.dispatch, child))) hitTestAccessible(child, x, y, depth + 1);
        if (child != AccObject::None) desktop.release(child);
        desktop.release(answer.dispatch);
        return;
    }
    AccLocation location;
    // An element answer is located through the object that gave it.
    if (!accOk(desktop.location(object, answer, location))) return;
    const Rect rect = locationRect(location);
    // Exact 64-bit areas avoid the wrapping of int32 width times height. Only a strictly smaller
    // area replaces the current best, so a tie keeps the first rectangle found.
    if (desktop.containsPoint(rect, x, y) && (isZero(s_best) || exactArea(rect) < exactArea(s_best))) s_best = rect;
}

}  // namespace dorvane
