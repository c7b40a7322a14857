// An application for the accessibility tests that shows itself on the
// accessibility bus (found through the session bus in
// DBUS_SESSION_BUS_ADDRESS) and answers as no honest one does. It owns one
// 400 x 300 window at X, Y, prints "ready <window id>" once the registry has
// taken it in, and leaves when its standard input closes, or 20 seconds after
// that at the latest: a search that does not bound itself then fails the
// test in that time instead of holding it for minutes.
//   dorvane_hostile_accessible_app MODE X Y [CLASS]
// MODE:
//   slow   every answer about its elements comes 200 milliseconds late,
//          within the time a client waits for one (what the client library
//          asks of a new application for itself is answered at once, so
//          that the search's calls do not queue up behind it);
//   huge   every element claims 2,000,000 children.
// In both, every element lies over the window (one pixel inside it) and a
// hit test anywhere answers a child one level further down, without end.
// The window carries WM_CLASS "dorvane_test" with CLASS (default
// DorvaneHostile) and, in the property DORVANE_CALLS (a CARDINAL), how many
// calls it has answered (errors aside).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dbus/dbus.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr int kWidth = 400, kHeight = 300;
constexpr dbus_int32_t kClaimedChildren = 2000000;
constexpr auto kLateBy = std::chrono::milliseconds(200);
constexpr auto kLifetime = std::chrono::seconds(20);

struct App {
    bool slow = false;
    int x = 0, y = 0;
    DBusConnection* bus = nullptr;
    Display* display = nullptr;
    Window window = None;
    Atom callsAtom = None;
    unsigned long calls = 0;
};

DBusMessage* call(DBusConnection* bus, DBusMessage* message) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, 10000, &error);
    if (dbus_error_is_set(&error)) std::fprintf(stderr, "dorvane_hostile_accessible_app: %s\n", error.message);
    dbus_error_free(&error);
    dbus_message_unref(message);
    return reply;
}

// The accessibility bus's address, from the session bus.
std::string accessibilityBus() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (session == nullptr) return {};
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    std::string address;
    DBusMessage* reply =
        call(session, dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    const char* text = nullptr;
    if (reply != nullptr && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        address = text;
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_connection_close(session);
    dbus_connection_unref(session);
    return address;
}

// Asks the registry to take the application's root in, as toolkits do.
bool embed(DBusConnection* bus) {
    DBusMessage* message =
        dbus_message_new_method_call("org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed");
    DBusMessageIter args, plug;
    dbus_message_iter_init_append(message, &args);
    const char* name = dbus_bus_get_unique_name(bus);
    const char* path = kRootPath;
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &plug);
    dbus_message_iter_append_basic(&plug, DBUS_TYPE_STRING, &name);
    dbus_message_iter_append_basic(&plug, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&args, &plug);
    DBusMessage* reply = call(bus, message);
    if (reply == nullptr) return false;
    dbus_message_unref(reply);
    return true;
}

// Elements are /e/N; the application is the root, N 0.
long elementNumber(const char* path) {
    if (std::strncmp(path, "/e/", 3) == 0) return std::strtol(path + 3, nullptr, 10);
    return 0;
}

void appendReference(DBusMessage* reply, DBusConnection* bus, long number) {
    DBusMessageIter args, reference;
    dbus_message_iter_init_append(reply, &args);
    const char* name = dbus_bus_get_unique_name(bus);
    const std::string path = "/e/" + std::to_string(number);
    const char* text = path.c_str();
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &reference);
    dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &name);
    dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &text);
    dbus_message_iter_close_container(&args, &reference);
}

// The answer to a method call; an error for everything the search does not
// need.
DBusMessage* answer(App& app, DBusMessage* message) {
    const char* member = dbus_message_get_member(message);
    const char* interface = dbus_message_get_interface(message);
    const long number = elementNumber(dbus_message_get_path(message));
    const auto is = [&](const char* in, const char* name) {
        return interface != nullptr && member != nullptr && std::strcmp(interface, in) == 0 &&
               std::strcmp(member, name) == 0;
    };
    if (is(DBUS_INTERFACE_PROPERTIES, "Get")) {
        const char* of = nullptr;
        const char* property = nullptr;
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &of, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID) &&
            std::strcmp(of, kAccessible) == 0 && std::strcmp(property, "ChildCount") == 0) {
            DBusMessage* reply = dbus_message_new_method_return(message);
            DBusMessageIter args, variant;
            dbus_message_iter_init_append(reply, &args);
            const dbus_int32_t count = app.slow ? 1 : kClaimedChildren;
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "i", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &count);
            dbus_message_iter_close_container(&args, &variant);
            return reply;
        }
    } else if (is(kAccessible, "GetChildAtIndex")) {
        dbus_int32_t index = 0;
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID) && index >= 0) {
            DBusMessage* reply = dbus_message_new_method_return(message);
            appendReference(reply, app.bus, number * 1000 + index + 1);
            return reply;
        }
    } else if (is(kAccessible, "GetInterfaces")) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* names[] = {kAccessible, kComponent};
        const char** list = names;
        dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, 2, DBUS_TYPE_INVALID);
        return reply;
    } else if (is(kComponent, "GetExtents") && number != 0) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        DBusMessageIter args, box;
        dbus_message_iter_init_append(reply, &args);
        const dbus_int32_t values[4] = {app.x + 1, app.y + 1, kWidth - 2, kHeight - 2};
        dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &box);
        for (dbus_int32_t value : values) dbus_message_iter_append_basic(&box, DBUS_TYPE_INT32, &value);
        dbus_message_iter_close_container(&args, &box);
        return reply;
    } else if (is(kComponent, "GetAccessibleAtPoint") && number != 0) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        appendReference(reply, app.bus, number + 1);
        return reply;
    } else if (is(kComponent, "Contains") && number != 0) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        const dbus_bool_t inside = TRUE;
        dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &inside, DBUS_TYPE_INVALID);
        return reply;
    }
    return dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not offered");
}

bool aboutElements(DBusMessage* message) {
    const char* interface = dbus_message_get_interface(message);
    return interface != nullptr &&
           (std::strcmp(interface, kAccessible) == 0 || std::strcmp(interface, kComponent) == 0 ||
            std::strcmp(interface, DBUS_INTERFACE_PROPERTIES) == 0);
}

void publishCalls(App& app) {
    XChangeProperty(app.display, app.window, app.callsAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&app.calls), 1);
    XFlush(app.display);
}

bool inputOpen() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return true;
    char buffer[64];
    return read(STDIN_FILENO, buffer, sizeof buffer) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "slow") != 0 && std::strcmp(argv[1], "huge") != 0)) {
        std::fprintf(stderr, "usage: dorvane_hostile_accessible_app slow|huge X Y [CLASS]\n");
        return 2;
    }
    App app;
    app.slow = std::strcmp(argv[1], "slow") == 0;
    app.x = std::atoi(argv[2]);
    app.y = std::atoi(argv[3]);
    app.display = XOpenDisplay(nullptr);
    if (app.display == nullptr) {
        std::fprintf(stderr, "dorvane_hostile_accessible_app: cannot open the display\n");
        return 3;
    }
    app.window = XCreateSimpleWindow(app.display, DefaultRootWindow(app.display), app.x, app.y, kWidth, kHeight, 0, 0,
                                     WhitePixel(app.display, DefaultScreen(app.display)));
    std::string name = "dorvane_test";
    std::string className = argc == 5 ? argv[4] : "DorvaneHostile";
    XClassHint hint{};
    hint.res_name = &name[0];
    hint.res_class = &className[0];
    XSetClassHint(app.display, app.window, &hint);
    app.callsAtom = XInternAtom(app.display, "DORVANE_CALLS", False);
    publishCalls(app);
    XMapWindow(app.display, app.window);
    XSync(app.display, False);

    const std::string address = accessibilityBus();
    DBusError error;
    dbus_error_init(&error);
    app.bus = address.empty() ? nullptr : dbus_connection_open_private(address.c_str(), &error);
    if (app.bus == nullptr || !dbus_bus_register(app.bus, &error) || !embed(app.bus)) {
        std::fprintf(stderr, "dorvane_hostile_accessible_app: cannot join the accessibility bus\n");
        return 3;
    }
    dbus_connection_set_exit_on_disconnect(app.bus, FALSE);
    std::printf("ready %lu\n", static_cast<unsigned long>(app.window));
    std::fflush(stdout);

    const auto leaveAt = std::chrono::steady_clock::now() + kLifetime;
    const auto stay = [&] { return inputOpen() && std::chrono::steady_clock::now() < leaveAt; };
    while (stay() && dbus_connection_read_write(app.bus, 50) != FALSE) {
        DBusMessage* message = nullptr;
        while (stay() && (message = dbus_connection_pop_message(app.bus)) != nullptr) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                if (app.slow && aboutElements(message)) std::this_thread::sleep_for(kLateBy);
                DBusMessage* reply = answer(app, message);
                dbus_connection_send(app.bus, reply, nullptr);
                dbus_connection_flush(app.bus);
                if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    ++app.calls;
                    publishCalls(app);
                }
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
    dbus_connection_close(app.bus);
    dbus_connection_unref(app.bus);
    XCloseDisplay(app.display);
    return 0;
}
