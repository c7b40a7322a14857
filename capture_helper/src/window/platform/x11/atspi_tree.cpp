#include "window/platform/x11/atspi_tree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "window/platform/x11/atspi_bus.h"

namespace dorvane::atspi {

namespace {

using Clock = std::chrono::steady_clock;

// A call that gets no answer gives up after this; one to an application
// being started is given a little more (the library counts that from when it
// first saw the application).
constexpr int kCallTimeoutMs = 250;
constexpr int kStartupTimeoutMs = 1000;
// All the calls of one search together may take no longer than this: an
// application that answers each call just in time, or that leads the search
// through element after element, would otherwise hold it for as many calls
// as it likes. A few hundred milliseconds is a pause a person notices but
// accepts; an answering application needs a few milliseconds for a search.
constexpr std::chrono::milliseconds kSearchBudget{400};
// The signals taken in at the start of a search; more than enough for what
// arrives between two of them, and a bound if an application floods the bus.
constexpr int kMaxPendingDispatches = 1000;
// An application that kept a search waiting a call's full time, or used up
// a search's time, is passed over for a while, so that hovering over a hung
// application costs one wait, not one per search.
constexpr std::chrono::seconds kPassOverFor{5};

GMainContext* g_context = nullptr;
bool g_started = false;
// The library refused to start: it is not asked again in this process.
bool g_refused = false;
std::unordered_map<std::uint32_t, Clock::time_point> g_passOverUntil;
// When this search's time is up, and the process whose elements it is
// asking (0 while it asks the desktop and the bus).
Clock::time_point g_deadline{};
std::uint32_t g_asking = 0;

bool passedOver(std::uint32_t pid) {
    const auto found = g_passOverUntil.find(pid);
    if (found == g_passOverUntil.end()) return false;
    if (Clock::now() < found->second) return true;
    g_passOverUntil.erase(found);
    return false;
}

// One call over the bus. It is not made once the search's time is up, or
// while the application asked is passed over, and it waits no longer than
// what is left of the search. An application that makes it wait that long
// is passed over at once: the calls after it in this search are not made.
class Request {
public:
    Request() : start_(Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_deadline - start_).count();
        if (g_asking != 0 && passedOver(g_asking)) return;
        if (left <= 0) {
            passOver();
            return;
        }
        waitMs_ = static_cast<gint>(std::min<long long>(kCallTimeoutMs, left));
        atspi_set_timeout(waitMs_, static_cast<gint>(std::min<long long>(kStartupTimeoutMs, left)));
    }

    ~Request() {
        if (waitMs_ > 0 && Clock::now() - start_ >= std::chrono::milliseconds(waitMs_)) passOver();
    }

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool allowed() const { return waitMs_ > 0; }

private:
    static void passOver() {
        if (g_asking != 0) g_passOverUntil[g_asking] = Clock::now() + kPassOverFor;
    }

    Clock::time_point start_;
    gint waitMs_ = 0;
};

// Runs `call` (one call over the bus, as a Request allows) with a GError of
// its own; false when it was not made or set the error (which is dropped).
template <typename Call>
bool succeeded(Call call) {
    const Request request;
    if (!request.allowed()) return false;
    GError* error = nullptr;
    call(&error);
    if (error == nullptr) return true;
    g_error_free(error);
    return false;
}

// The element's component, which knows where it is; null for those that
// have no place on the screen (applications, for one).
AtspiComponent* componentOf(Element* element) {
    if (element == nullptr) return nullptr;
    // The library asks the application which interfaces the element has,
    // unless it knows already.
    const Request request;
    return request.allowed() ? atspi_accessible_get_component_iface(element) : nullptr;
}

bool screenBox(AtspiComponent* component, AccLocation& location) {
    AtspiRect* rect = nullptr;
    if (!succeeded(
            [&](GError** error) { rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error); }) ||
        rect == nullptr) {
        g_free(rect);
        return false;
    }
    location = AccLocation{rect->x, rect->y, rect->width, rect->height};
    g_free(rect);
    return true;
}

std::int64_t overlap(const AccLocation& location, const Rect& box) {
    const std::int64_t left = std::max<std::int64_t>(location.left, box.left);
    const std::int64_t top = std::max<std::int64_t>(location.top, box.top);
    const std::int64_t right =
        std::min<std::int64_t>(static_cast<std::int64_t>(location.left) + location.width, box.right);
    const std::int64_t bottom =
        std::min<std::int64_t>(static_cast<std::int64_t>(location.top) + location.height, box.bottom);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

bool sameBox(const AccLocation& location, const Rect& box) {
    return location.left == box.left && location.top == box.top &&
           static_cast<std::int64_t>(location.left) + location.width == box.right &&
           static_cast<std::int64_t>(location.top) + location.height == box.bottom;
}

// The application's top-level element for `box`, with how well it fits:
// exact, or by the area it shares with the box.
struct Candidate {
    Element* element = nullptr;
    bool exact = false;
    std::int64_t shared = 0;
};

void consider(Candidate& best, Element* application, const Rect& box) {
    // No more than kMaxChildren (childCount's bound) are looked at.
    const int count = childCount(application);
    for (int i = 0; i < count && !best.exact; ++i) {
        Element* frame = childAt(application, i);
        AccLocation location;
        bool kept = false;
        if (frame != nullptr && extents(frame, location)) {
            const bool exact = sameBox(location, box);
            const std::int64_t shared = overlap(location, box);
            if (exact || shared > best.shared) {
                release(best.element);
                best = Candidate{frame, exact, shared};
                kept = true;
            }
        }
        if (!kept) release(frame);
    }
}

}  // namespace

bool beginSearch(const std::string& rootProperty) {
    static BusWatch watch;
    if (g_refused || !watch.reachable(rootProperty)) return false;
    if (!g_started) {
        g_context = g_main_context_new();
        atspi_set_main_context(g_context);
        atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        const int started = atspi_init();
        // 1 says another part of the process started it already.
        if (started != 0 && started != 1) {
            g_refused = true;
            return false;
        }
        g_started = true;
    }
    g_asking = 0;
    g_deadline = Clock::now() + kSearchBudget;
    for (int i = 0;
         i < kMaxPendingDispatches && Clock::now() < g_deadline && g_main_context_iteration(g_context, FALSE); ++i) {
    }
    return true;
}

Element* frameOf(std::uint32_t pid, const Rect& box) {
    g_asking = 0;
    if (!g_started || pid == 0 || passedOver(pid)) return nullptr;
    Element* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return nullptr;
    Candidate best;
    const int applications = childCount(desktop);
    for (int i = 0; i < applications && !best.exact; ++i) {
        Element* application = childAt(desktop, i);
        if (application == nullptr) continue;
        guint owner = 0;
        if (succeeded([&](GError** error) { owner = atspi_accessible_get_process_id(application, error); }) &&
            owner == pid) {
            g_asking = pid;
            consider(best, application, box);
            g_asking = 0;
        }
        release(application);
    }
    release(desktop);
    // What is asked of the element from here on is asked of its application.
    if (best.element != nullptr) g_asking = pid;
    return best.element;
}

Element* retain(Element* element) {
    if (element != nullptr) g_object_ref(element);
    return element;
}

void release(Element* element) {
    if (element != nullptr) g_object_unref(element);
}

bool extents(Element* element, AccLocation& location) {
    AtspiComponent* component = componentOf(element);
    if (component == nullptr) return false;
    const bool found = screenBox(component, location);
    g_object_unref(component);
    return found;
}

int childCount(Element* element) {
    if (element == nullptr) return -1;
    gint count = -1;
    if (!succeeded([&](GError** error) { count = atspi_accessible_get_child_count(element, error); })) return -1;
    return std::min(count, kMaxChildren);
}

Element* childAt(Element* element, int index) {
    if (element == nullptr || index < 0) return nullptr;
    Element* child = nullptr;
    if (!succeeded([&](GError** error) { child = atspi_accessible_get_child_at_index(element, index, error); })) {
        release(child);
        return nullptr;
    }
    return child;
}

Hit hitTest(Element* element, std::int32_t x, std::int32_t y, Element*& child) {
    child = nullptr;
    AtspiComponent* component = componentOf(element);
    if (component == nullptr) return Hit::Failed;
    Element* found = nullptr;
    Hit hit = Hit::Failed;
    if (succeeded([&](GError** error) {
            found = atspi_component_get_accessible_at_point(component, x, y, ATSPI_COORD_TYPE_SCREEN, error);
        })) {
        if (found != nullptr && found != element) {
            child = found;
            found = nullptr;
            hit = Hit::Child;
        } else if (found != nullptr) {
            hit = Hit::Self;
        } else {
            // No child there: the point is on the element or off it.
            gboolean inside = FALSE;
            if (succeeded([&](GError** error) {
                    inside = atspi_component_contains(component, x, y, ATSPI_COORD_TYPE_SCREEN, error);
                }))
                hit = inside ? Hit::Self : Hit::Outside;
        }
    }
    release(found);
    g_object_unref(component);
    return hit;
}

}  // namespace dorvane::atspi
