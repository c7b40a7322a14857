#pragma once
// The updater's own temporary files on POSIX. A file that is to replace
// another is written beside it first, under a name made from the target's:
// ".<name>.part-XXXXXX" for an archive entry, ".<name>.copy-XXXXXX" for a
// copy, the six characters filled in by mkostemp. A run that is killed, or a
// machine that loses power, leaves such a file behind; the next write of the
// same target removes it.

#include <string>

namespace example {

// The mkostemp template for a temporary of `kind` ("part" or "copy") for
// the file `name` in `directory`.
std::string temporaryTemplate(const std::string& directory, const std::string& name, const char* kind);

// Removes from `directory` every entry that is not a directory and whose
// name is a temporary of either kind for `name`: the exact pattern above
// with six letters or digits in place of XXXXXX. Nothing else is touched.
// Best effort: a leftover that cannot be removed only takes space.
void removeLeftoverTemporaries(const std::string& directory, const std::string& name);

}  // namespace example
