#include "platform/x11/mute_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dorvane::testing {

namespace {

// A connection and what of the client's authentication lines has come.
struct Client {
    int fd;
    std::chrono::steady_clock::time_point until;
    std::string pending;
    bool begun = false;
    bool greeted = false;
};

void answer(int fd, const char* line) {
    // A client that went away is noticed by the next read.
    const ssize_t sent = send(fd, line, std::strlen(line), MSG_NOSIGNAL);
    (void)sent;
}

// The server's side of the authentication, for the lines the client sent:
// any mechanism is accepted. After BEGIN the client's bytes are its
// messages (the greeting first), which are never answered.
void authenticate(Client& client, const char* data, size_t size) {
    client.pending.append(data, size);
    size_t end;
    while (!client.begun && (end = client.pending.find("\r\n")) != std::string::npos) {
        std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 2);
        // The client's first byte is a nul before its first line.
        if (!line.empty() && line[0] == '\0') line.erase(0, 1);
        if (line.rfind("AUTH", 0) == 0) {
            answer(client.fd, "OK 0123456789abcdef0123456789abcdef\r\n");
        } else if (line == "NEGOTIATE_UNIX_FD") {
            answer(client.fd, "AGREE_UNIX_FD\r\n");
        } else if (line == "BEGIN") {
            client.begun = true;
        } else {
            answer(client.fd, "ERROR\r\n");
        }
    }
}

}  // namespace

bool MuteBus::start(const std::string& path, Mode mode, std::chrono::seconds holdFor) {
    stop();
    mode_ = mode;
    holdFor_ = holdFor;
    path_ = path;
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (path.size() >= sizeof(where.sun_path)) return false;
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
        listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

void MuteBus::stop() {
    if (thread_.joinable()) {
        const char stop = 0;
        const ssize_t woken = write(wake_[1], &stop, 1);
        (void)woken;
        thread_.join();
    }
    for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

void MuteBus::serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        auto wake = Clock::time_point::max();
        for (const Client& client : clients) {
            watched.push_back({client.fd, POLLIN, 0});
            wake = std::min(wake, client.until);
        }
        const int waitMs =
            clients.empty()
                ? -1
                : static_cast<int>(std::max<long long>(
                      0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1));
        if (poll(watched.data(), watched.size(), waitMs) < 0) continue;
        if (watched[0].revents != 0) break;
        // Those that went away, or were held long enough, are dropped; what
        // the others sent is read, and answered only while they
        // authenticate.
        const auto now = Clock::now();
        for (size_t i = clients.size(); i-- > 0;) {
            if (watched[i + 2].revents == 0 && now < clients[i].until) continue;
            char data[4096];
            const ssize_t got = now < clients[i].until ? read(clients[i].fd, data, sizeof(data)) : 0;
            if (got <= 0) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (mode_ != Mode::AuthenticatesOnly) continue;
            Client& client = clients[i];
            authenticate(client, data, static_cast<size_t>(got));
            if (client.begun && !client.pending.empty()) {
                if (!client.greeted) ++greeted_;
                client.greeted = true;
                client.pending.clear();
            }
        }
        if (watched[1].revents != 0) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back(Client{fd, Clock::now() + holdFor_});
                ++connections_;
            }
        }
    }
    for (const Client& client : clients) close(client.fd);
}

}  // namespace dorvane::testing
