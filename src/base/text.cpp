/*
 * Implements the shared text helpers: a "{}" template filler, ASCII case folding, and UTF-8/UTF-16
 * conversion. The conversions share two private steps. decode_one reads one code point from UTF-8,
 * advancing an index and yielding U+FFFD on bad input; append_utf8 writes a code point back out as
 * UTF-8. sanitize_utf8 chains the two, utf8_to_utf16 splits decoded points into surrogate pairs,
 * and utf16_to_utf8 joins pairs before encoding.
 */
#include "base/text.h"

namespace vintrela {

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(tmpl.size() + 64);
    auto next = args.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        // A "{" at the end of the template, or any "{}" once the arguments run out, is copied as
        // it stands; for example, fill("{}-{}", {"a"}) gives "a-{}".
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next != args.end()) {
            out += *next++;
            // This skips the slot's "}", so the loop's own increment moves past the whole slot.
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Comparing the sizes first avoids making both lowered copies when the lengths already differ.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid input (bad lead byte, truncated or
// overlong sequence, surrogate, value past U+10FFFF) yields U+FFFD for its maximal invalid
// prefix, as the Unicode standard recommends.
char32_t decode_one(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // These bounds apply only to the second byte. They rule out overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4), and widen back to 80..BF for the later bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return REPLACEMENT;
    }
    ++i;
    for (int k = 1; k < len; ++k) {
        if (i >= s.size()) return REPLACEMENT;
        const auto b = static_cast<unsigned char>(s[i]);
        // On a bad continuation byte, i stays on that byte, so the next call decodes it afresh:
        // "\xE2\x41" gives U+FFFD and then "A".
        if (b < lo || b > hi) return REPLACEMENT;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_one(bytes, i));
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = decode_one(s, i);
        // A code point at or above U+10000 becomes a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = REPLACEMENT;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace vintrela
