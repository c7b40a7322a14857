#pragma once
// The file-system calls of the update client that its downloads need, one
// implementation per platform. Paths arrive as the client built them, with
// '/' and '\' mixed: a download directory, and a name relative to it.

#include <cstdio>
#include <string>

namespace brenvik::platform {

enum class DirectoryOutcome {
    Ready,   // every level exists as a directory
    Link,    // a level is a link, which is not followed
    Failed,  // a level could not be made, or a file is in the way
};

// Makes every level of `relative` (which may be empty) below the existing
// directory `base` a directory. The download directory itself is taken as
// it is; below it a level that is a link, to a directory elsewhere or
// anywhere else, is never followed: on POSIX the outcome is Link and
// `linkPath` names it. Windows follows links below it as above it.
DirectoryOutcome makeDirectoriesBelow(const std::string& base, const std::string& relative, std::string& linkPath);

// Opens `relative` below `base` for binary writing, creating or emptying it;
// null on failure. The levels between are reached as makeDirectoriesBelow
// reaches them, but none is made; a link where the file itself goes is
// replaced by the file, not written through.
std::FILE* openForWriting(const std::string& base, const std::string& relative);

}  // namespace brenvik::platform
