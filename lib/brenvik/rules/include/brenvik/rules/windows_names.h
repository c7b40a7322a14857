#pragma once
// What a name must be for Windows to hold it in an installation, for the
// tools that prepare files to be installed there. Names are UTF-8.

#include <cstddef>
#include <string>

namespace brenvik::rules {

// The longest path, in bytes, that the updater's Windows calls take (their
// 260-byte buffers hold the terminating zero too); a relative name longer
// than this cannot be installed below any directory.
constexpr std::size_t kWindowsPathLimit = 259;

// True for a name Windows takes for a device instead of a file: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, and COM or LPT followed by one of the digits 0
// to 9 or the superscripts ¹, ² and ³; in any ASCII case, with any
// extension, and with spaces before the extension ("nul.txt", "aux .h").
bool isWindowsDeviceName(const std::string& name);

// The character Windows files a name's character under when it compares
// names without regard to case; characters it takes for one give the same
// key ('K', 'k' and the Kelvin sign U+212A all give 'k').
char32_t windowsCaseKey(char32_t code);

// The text with every character replaced by its case key, for comparing
// whole paths; bytes that are not well-formed UTF-8 stay as they are.
std::string windowsCaseKey(const std::string& text);

}  // namespace brenvik::rules
