#pragma once
// Text that reaches a person's screen: names and messages come from an update
// server, from archives and from release directories, and must not be able to
// act on the display that shows them.

#include <string>

namespace brenvik::rules {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool isControlCharacter(char32_t code);

// The characters that reorder the text around them when it is shown
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069):
// "evil\u202Etxt.exe" shows as "evilexe.txt".
bool isBidiControl(char32_t code);

// The text with every control character, every bidirectional control and
// every byte that is not part of well-formed UTF-8 written as \xNN, one per
// byte of it; everything else as it is.
std::string escapedForDisplay(const std::string& text);

}  // namespace brenvik::rules
