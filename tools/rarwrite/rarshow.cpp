#include "tools/rarwrite/rarshow.h"

#include <cstdint>

namespace {

uint8_t byte_at(std::string_view s, size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; }

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `i`, or 0: overlong forms, surrogates
// and code points past U+10FFFF are not UTF-8.
size_t utf8_length(std::string_view s, size_t i) {
    uint8_t b = byte_at(s, i), b1 = byte_at(s, i + 1);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(b1) ? 2 : 0;
    size_t n = b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || !continuation(b1)) return 0;
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
        return 0;
    for (size_t k = 2; k < n; k++)
        if (!continuation(byte_at(s, i + k))) return 0;
    return n;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = utf8_length(s, i)) == 0) return false;
    return true;
}

char named_escape(uint8_t b) {
    switch (b) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    }
    return 0;
}

void escape_byte(uint8_t b, std::string& out) {
    out += '\\';
    if (char c = named_escape(b)) {
        out += c;
        return;
    }
    out += char('0' + (b >> 6));
    out += char('0' + ((b >> 3) & 7));
    out += char('0' + (b & 7));
}

}  // namespace

std::string rarshow_text(std::string_view text) {
    // A name that is not UTF-8 is some 8-bit code page, where 0x80..0x9F are the C1
    // controls (0x9B alone starts a terminal command, like ESC [).
    bool utf8 = valid_utf8(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8 ? utf8_length(text, i) : 1;
        uint8_t b = uint8_t(text[i]);
        bool control = b < 0x20 || b == 0x7F || (n == 1 && b >= 0x80 && b <= 0x9F) ||
                       (n == 2 && b == 0xC2 && byte_at(text, i + 1) <= 0x9F);
        if (control) {
            for (size_t k = 0; k < n; k++) escape_byte(uint8_t(text[i + k]), out);
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}
