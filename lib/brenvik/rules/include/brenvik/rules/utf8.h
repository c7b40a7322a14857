#pragma once
// Reading UTF-8 one character at a time, for the rules that look at names
// character by character.

#include <cstddef>
#include <string>

namespace brenvik::rules {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// `at`, with the code point it encodes in `code`; 0 when the bytes there are
// not one: a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a value above U+10FFFF.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at, char32_t& code);

// True when the whole text is well-formed UTF-8.
bool isUtf8(const std::string& text);

// Appends the UTF-8 form of a code point that is not a surrogate.
void appendUtf8(std::string& out, char32_t code);

}  // namespace brenvik::rules
