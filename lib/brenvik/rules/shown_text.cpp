/*
 * Rewrites text for display so that each character a terminal or bidirectional layout would act
 * on, and each malformed UTF-8 byte, appears as a four-character \xNN escape, with utf8SequenceAt
 * splitting the text into characters.
 */
#include "brenvik/rules/shown_text.h"

#include "brenvik/rules/utf8.h"

namespace brenvik::rules {

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

bool isControlCharacter(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

bool isBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string escapedForDisplay(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        std::size_t length = utf8SequenceAt(text, i, code);
        if (length != 0 && !isControlCharacter(code) && !isBidiControl(code)) {
            out.append(text, i, length);
        } else {
            // A malformed byte is escaped alone, so the byte after it is read again as a possible
            // start.
            if (length == 0) length = 1;
            for (std::size_t k = 0; k < length; ++k) appendEscaped(out, static_cast<unsigned char>(text[i + k]));
        }
        i += length;
    }
    return out;
}

}  // namespace brenvik::rules
