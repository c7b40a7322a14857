/*
 * Answers accessibility queries for X11 windows from the atspi element tree, handing out each
 * object or dispatch as a heap Node whose address is the handle. accessibleObject makes a node for
 * a window and, when the bus is usable and the window has a content box, attaches the frame
 * element that atspi finds for the window's process and box. A node without an element answers for
 * the window itself from its rectangle. children and hitTest create dispatch nodes for child
 * elements, and queryAccessible turns a dispatch into a separate object node. Each handle must
 * pass through release exactly once, which releases the node's element and frees the node.
 */
#include "window/platform/x11/x11_accessibility.h"

#include "window/platform/x11/atspi_tree.h"

namespace dorvane::x11 {

namespace {

// A hit test goes one element down per call. Toolkits' element trees are
// some tens of levels deep; an application that leads a search further than
// this is making its elements up, and the element reached here is taken as
// the one under the point.
constexpr int kMaxHitTestDepth = 64;

// Objects and dispatches are both one of these: an application's element, or
// the window that stands for itself when there is none, with how many hit
// tests led to it. Handed out as the handle; release deletes it.
struct Node {
    WindowHandle window = WindowHandle::None;
    atspi::Element* element = nullptr;
    // Counts hit-test steps from the element a node descends from; children starts it again at 0.
    int depth = 0;
};

// A handle's value is the Node's address, so only values made by objectOf or dispatchOf may be
// converted back.
Node* nodeOf(AccObject object) {
    return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(object));
}
Node* nodeOf(AccDispatch dispatch) {
    return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(dispatch));
}
AccObject objectOf(Node* node) {
    return static_cast<AccObject>(reinterpret_cast<std::uintptr_t>(node));
}
AccDispatch dispatchOf(Node* node) {
    return static_cast<AccDispatch>(reinterpret_cast<std::uintptr_t>(node));
}

void destroy(Node* node) {
    if (node == nullptr) return;
    atspi::release(node->element);
    delete node;
}

AccVariant selfElement() {
    AccVariant self;
    self.kind = AccVariant::Kind::Element;
    self.id = kChildIdSelf;
    return self;
}

// The new node takes over the caller's reference to `element`, and the dispatch must be released.
AccVariant dispatchFor(atspi::Element* element, int depth) {
    AccVariant variant;
    variant.kind = AccVariant::Kind::Dispatch;
    variant.dispatch = dispatchOf(new Node{WindowHandle::None, element, depth});
    return variant;
}

bool isSelf(const AccVariant& child) {
    return child.kind == AccVariant::Kind::Element && child.id == kChildIdSelf;
}

}  // namespace

// The bus is probed only while checked_ is false; after that the cached answer is returned.
bool Accessibility::busUsable() {
    if (!checked_) {
        usable_ = atspi::beginSearch(facts_.accessibilityBusProperty());
        checked_ = true;
    }
    return usable_;
}

AccResult Accessibility::accessibleObject(WindowHandle window, AccObject& object) {
    object = AccObject::None;
    if (window == WindowHandle::None) return kAccFail;
    // A node is made even when no element is found, so any window other than None succeeds and
    // later falls back to its own rectangle.
    Node* node = new Node{window, nullptr};
    Rect box;
    if (busUsable() && facts_.contentBox(window, box))
        node->element = atspi::frameOf(facts_.windowProcessId(window), box);
    object = objectOf(node);
    return kAccOk;
}

AccResult Accessibility::childCount(AccObject object, std::int32_t& count) {
    count = 0;
    const Node* node = nodeOf(object);
    if (node == nullptr) return kAccFail;
    // A node without an element has no children, which is success with a count of 0.
    if (node->element == nullptr) return kAccOk;
    const int found = atspi::childCount(node->element);
    if (found < 0) return kAccFail;
    count = found;
    return kAccOk;
}

AccResult Accessibility::children(AccObject object, std::int32_t start, std::int32_t count,
                                  std::vector<AccVariant>& children) {
    children.clear();
    const Node* node = nodeOf(object);
    if (node == nullptr || node->element == nullptr || start < 0 || count < 0) return kAccFail;
    // For example, start 2 and count 3 asks for indices 2, 3 and 4. If index 4 is gone, two
    // dispatches come back with kAccFalse. If index 2 is gone, none come back and the call gives
    // kAccFail.
    for (std::int32_t i = 0; i < count; ++i) {
        atspi::Element* child = atspi::childAt(node->element, start + i);
        // Fewer than asked for: the application lost some meanwhile.
        if (child == nullptr) return children.empty() ? kAccFail : kAccFalse;
        children.push_back(dispatchFor(child, 0));
    }
    return kAccOk;
}

AccResult Accessibility::queryAccessible(AccDispatch dispatch, AccObject& object) {
    object = AccObject::None;
    const Node* node = nodeOf(dispatch);
    if (node == nullptr) return kAccFail;
    // The node gets its own retained reference, so the dispatch and the object are released
    // independently. The depth carries over, so the hit-test bound keeps counting.
    object = objectOf(new Node{node->window, atspi::retain(node->element), node->depth});
    return kAccOk;
}

AccResult Accessibility::location(AccObject object, const AccVariant& child, AccLocation& location) {
    const Node* node = nodeOf(object);
    if (node == nullptr || !isSelf(child)) return kAccFail;
    if (node->element != nullptr) return atspi::extents(node->element, location) ? kAccOk : kAccFail;
    Rect rect;
    if (!facts_.windowRect(node->window, rect)) return kAccFail;
    // Converts edges to a size: left 10 and right 110 give a width of 100.
    location = AccLocation{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    return kAccOk;
}

AccResult Accessibility::hitTest(AccObject object, std::int32_t x, std::int32_t y, AccVariant& answer) {
    answer = AccVariant{};
    const Node* node = nodeOf(object);
    if (node == nullptr) return kAccFail;
    if (node->element == nullptr) {
        Rect rect;
        if (!facts_.windowRect(node->window, rect)) return kAccFail;
        if (!pointInRect(rect, x, y)) return kAccFalse;
        answer = selfElement();
        return kAccOk;
    }
    // Past the bound the application is not asked. A node at depth 63 hands out a child at depth
    // 64, and that child's hit test answers self.
    if (node->depth >= kMaxHitTestDepth) {
        answer = selfElement();
        return kAccOk;
    }
    atspi::Element* child = nullptr;
    switch (atspi::hitTest(node->element, x, y, child)) {
    case atspi::Hit::Child:
        answer = dispatchFor(child, node->depth + 1);
        return kAccOk;
    case atspi::Hit::Self:
        answer = selfElement();
        return kAccOk;
    case atspi::Hit::Outside:
        return kAccFalse;
    case atspi::Hit::Failed:
        break;
    }
    return kAccFail;
}

// Each handle is freed here once; using it afterwards reads a deleted node.
void Accessibility::release(AccObject object) {
    destroy(nodeOf(object));
}
void Accessibility::release(AccDispatch dispatch) {
    destroy(nodeOf(dispatch));
}

}  // namespace dorvane::x11
