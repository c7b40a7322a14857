#include "window/platform/x11/atspi_bus.h"

#include <dbus/dbus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace dorvane::atspi {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAskTimeoutMs = 1000;
// A bus answers a new client's authentication and greeting at once. What
// sits at a bus's address and does not (a hung bus, or a process that is no
// bus) is given no more of a search's time than the applications are;
// libdbus waits 25 s for the greeting, and for the authentication without
// end.
constexpr int kGreetTimeoutMs = 400;
constexpr std::chrono::seconds kLookAgainAfter{3};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void closeConnection(DBusConnection* connection) {
    if (connection == nullptr) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

// Drives the authentication that opens every connection until it is done or
// `deadline` has passed. libdbus would do it within the first call, but not
// within that call's wait: the call is first written out, and for that it
// waits without end until the authentication is done.
bool authenticated(DBusConnection* connection, Clock::time_point deadline) {
    while (dbus_connection_get_is_authenticated(connection) == FALSE) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // One wait for the peer at most, which returns once it said
        // something (or went away).
        if (left <= 0 || dbus_connection_read_write(connection, static_cast<int>(left)) == FALSE) return false;
    }
    return true;
}

// A private connection to the bus at `address` that has been greeted (the
// Hello every client sends first, which gives it its unique name), or null
// when the peer did not answer as a bus within kGreetTimeoutMs. The
// connection does not end the process when it closes.
DBusConnection* greet(const std::string& address) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kGreetTimeoutMs);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (connection == nullptr) return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    bool greeted = false;
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    if (hello != nullptr && authenticated(connection, deadline)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            connection, hello, static_cast<int>(std::max<long long>(left, 1)), &error);
        const char* name = nullptr;
        // Only a bus answers with a name.
        if (reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            name != nullptr)
            greeted = dbus_bus_set_unique_name(connection, name) != FALSE;
        dbus_error_free(&error);
        if (reply != nullptr) dbus_message_unref(reply);
    }
    if (hello != nullptr) dbus_message_unref(hello);
    if (greeted) return connection;
    closeConnection(connection);
    return nullptr;
}

// The session bus's address, as libdbus would take it without launching
// one: DBUS_SESSION_BUS_ADDRESS, or the user's own socket in
// XDG_RUNTIME_DIR. Empty when there is neither.
std::string sessionBusAddress() {
    const std::string named = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!named.empty()) return named;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return {};
    const std::string socket = runtime + "/bus";
    struct stat info {};
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (escaped == nullptr) return {};
    const std::string address = "unix:path=" + std::string(escaped);
    dbus_free(escaped);
    return address;
}

std::string askSessionBus() {
    const std::string sessionAddress = sessionBusAddress();
    if (sessionAddress.empty()) return {};
    DBusConnection* session = greet(sessionAddress);
    if (session == nullptr) return {};
    DBusError error;
    dbus_error_init(&error);
    std::string address;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (call != nullptr) {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, kAskTimeoutMs, &error);
        const char* text = nullptr;
        if (reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) &&
            text != nullptr)
            address = text;
        dbus_error_free(&error);
        if (reply != nullptr) dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    closeConnection(session);
    return address;
}

}  // namespace

std::string resolveBusAddress(const std::string& rootProperty) {
    const std::string named = environment("AT_SPI_BUS_ADDRESS");
    if (!named.empty()) return named;
    if (!rootProperty.empty()) return rootProperty;
    return askSessionBus();
}

BusWatch::~BusWatch() {
    close();
}

bool BusWatch::reachable(const std::string& rootProperty) {
    if (probe_ != nullptr) {
        if (connected()) return true;
        // Gone just now: where it went (a bus started again elsewhere) is
        // worth one look at once.
        close();
        nextLook_ = {};
    }
    const auto now = Clock::now();
    if (now < nextLook_) return false;
    nextLook_ = now + kLookAgainAfter;

    const std::string address = resolveBusAddress(rootProperty);
    if (address.empty()) return false;
    probe_ = greet(address);
    return probe_ != nullptr;
}

bool BusWatch::connected() {
    // Reading without waiting notices a closed socket; what arrived (the
    // bus's signals to every new connection) is dropped.
    dbus_connection_read_write(probe_, 0);
    while (DBusMessage* message = dbus_connection_pop_message(probe_)) dbus_message_unref(message);
    return dbus_connection_get_is_connected(probe_) != FALSE;
}

void BusWatch::close() {
    closeConnection(probe_);
    probe_ = nullptr;
}

}  // namespace dorvane::atspi
