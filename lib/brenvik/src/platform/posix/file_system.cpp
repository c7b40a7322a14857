// Below the download directory every level is opened relative to the one
// above it and never through a link, so a link planted in the download
// directory cannot send a download, or a directory it makes, elsewhere.
#include "../file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "brenvik/rules/path_rules.h"

namespace brenvik::platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Only for directories, which are read, never written.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// The levels of a relative name; empty levels and "." add nothing.
std::vector<std::string> levelsOf(const std::string& relative) {
    std::vector<std::string> levels;
    const std::string normalized = rules::normalizeSeparators(relative);
    std::string::size_type start = 0;
    while (start <= normalized.size()) {
        auto end = normalized.find('/', start);
        if (end == std::string::npos) {
            end = normalized.size();
        }
        std::string level = normalized.substr(start, end - start);
        if (!level.empty() && level != ".") {
            levels.push_back(std::move(level));
        }
        start = end + 1;
    }
    return levels;
}

bool isLinkAt(int directory, const std::string& name) {
    struct stat status {};
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Opens `base` and then the first `count` of `levels` one below the other
// into `directory`, making missing ones when `create` is set.
DirectoryOutcome openLevels(const std::string& base, const std::vector<std::string>& levels, std::size_t count,
                            bool create, Descriptor& directory, std::string& linkPath) {
    directory.reset(::open(rules::systemPath(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return DirectoryOutcome::Failed;
    }
    std::string reached = base;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& level = levels[i];
        reached += (rules::endsWithSeparator(reached) ? "" : "/") + level;
        if (create && ::mkdirat(directory.get(), level.c_str(), 0777) != 0 && errno != EEXIST) {
            return DirectoryOutcome::Failed;
        }
        const int next = ::openat(directory.get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            if (isLinkAt(directory.get(), level)) {
                linkPath = reached;
                return DirectoryOutcome::Link;
            }
            return DirectoryOutcome::Failed;
        }
        directory.reset(next);
    }
    return DirectoryOutcome::Ready;
}

}  // namespace

DirectoryOutcome makeDirectoriesBelow(const std::string& base, const std::string& relative, std::string& linkPath) {
    const std::vector<std::string> levels = levelsOf(relative);
    Descriptor directory;
    return openLevels(base, levels, levels.size(), true, directory, linkPath);
}

std::FILE* openForWriting(const std::string& base, const std::string& relative) {
    const std::vector<std::string> levels = levelsOf(relative);
    if (levels.empty()) {
        return nullptr;
    }
    Descriptor directory;
    std::string linkPath;
    if (openLevels(base, levels, levels.size() - 1, false, directory, linkPath) != DirectoryOutcome::Ready) {
        return nullptr;
    }
    const char* name = levels.back().c_str();
    // A link where the file goes, or a second name of a file elsewhere, is
    // replaced by a file of its own, not written through.
    struct stat status {};
    if (::fstatat(directory.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(status.st_mode) || (S_ISREG(status.st_mode) && status.st_nlink > 1))) {
        // Left in place, a second name would be opened and emptied below and
        // the other file written through; a link the open refuses anyway.
        if (::unlinkat(directory.get(), name, 0) != 0 && errno != ENOENT) {
            return nullptr;
        }
    }
    const int fd = ::openat(directory.get(), name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);  // nothing was written through it
    }
    return stream;
}

}  // namespace brenvik::platform
