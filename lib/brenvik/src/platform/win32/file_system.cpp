#include "../file_system.h"

#include <windows.h>

#include "client_paths.h"

namespace brenvik::platform {

namespace {

std::string below(const std::string& base, const std::string& relative) {
    return detail::downloadTarget(base, relative);
}

}  // namespace

DirectoryOutcome makeDirectoriesBelow(const std::string& base, const std::string& relative, std::string&) {
    if (relative.empty()) {
        return DirectoryOutcome::Ready;
    }
    return detail::createDirectories(below(base, relative)) ? DirectoryOutcome::Ready : DirectoryOutcome::Failed;
}

std::FILE* openForWriting(const std::string& base, const std::string& relative) {
    const std::string path = below(base, relative);
    // A link where the file goes is replaced by a file of its own, not
    // written through.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Left in place, the link would be opened below and its target
        // emptied and written.
        if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return nullptr;
        }
    }
    std::FILE* file = nullptr;
    if (fopen_s(&file, path.c_str(), "wb") != 0) {
        return nullptr;
    }
    return file;
}

}  // namespace brenvik::platform
