#pragma once
// The names of zip entries as the rest of the updater takes them: UTF-8.

#include <string>

namespace example {

// The entry's name as stored, in UTF-8. The format stores a name in UTF-8
// when the entry is marked so and in code page 437 otherwise, but zip tools
// on POSIX systems write UTF-8 without the mark: a name that is well-formed
// UTF-8 is kept as it is, and only one that is not is read as code page 437
// (what older tools on Windows write). Such a name would otherwise reach
// the system as bytes it cannot read as UTF-8.
std::string entryNameAsUtf8(const std::string& stored);

}  // namespace example
