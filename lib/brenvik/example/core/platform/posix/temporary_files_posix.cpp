/*
 * Finds and deletes the temporaries an interrupted write left beside a target, and builds the
 * mkostemp template for a new one. removeLeftoverTemporaries lists the directory once and keeps
 * the names isTemporaryOf matches. Only after the listing is complete does it remove each one, by
 * name relative to the listed directory's descriptor.
 */
#include "temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace example {

namespace {

constexpr const char* kKinds[] = {"part", "copy"};
constexpr std::size_t kUniquePartLength = 6;  // the XXXXXX mkostemp fills in

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A match needs the exact length as well as the prefix. For name "a.bin" the prefix ".a.bin.part-"
// is 12 characters, so only an 18-character entry whose last six characters are letters or digits
// qualifies.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    for (const char* kind : kKinds) {
        const std::string prefix = "." + name + "." + kind + "-";
        if (entry.size() != prefix.size() + kUniquePartLength || entry.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        bool unique = true;
        for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
            unique = unique && isLetterOrDigit(entry[i]);
        }
        if (unique) return true;
    }
    return false;
}

}  // namespace

std::string temporaryTemplate(const std::string& directory, const std::string& name, const char* kind) {
    const bool separated = !directory.empty() && directory.back() == '/';
    return directory + (separated ? "." : "/.") + name + "." + kind + "-XXXXXX";
}

void removeLeftoverTemporaries(const std::string& directory, const std::string& name) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> leftovers;
    // Names are gathered before anything is removed, since POSIX leaves it unspecified whether
    // readdir still reports entries unlinked while the listing is open.
    while (const dirent* entry = readdir(listing)) {
        if (isTemporaryOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
    }
    const int fd = dirfd(listing);
    for (const std::string& leftover : leftovers) {
        struct stat info;
        // Removed by its name in the directory that was listed; a directory
        // of that name is not the updater's.
        if (fstatat(fd, leftover.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
            (void)unlinkat(fd, leftover.c_str(), 0);
        }
    }
    closedir(listing);  // only read
}

}  // namespace example
