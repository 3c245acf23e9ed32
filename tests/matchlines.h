// The parser of match lines and the printable form of a text, shared by the tests and the
// fuzz targets (they need nothing but the standard library, so that the fuzz targets can
// include them without GoogleTest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace matchlines {

// The positions of the "Match at %u" lines of an output, in order (a blank before the line
// end, as the dynamic-programming scan prints it, is accepted). Other lines are skipped.
inline std::vector<std::uint32_t> ParseMatches(const std::string& out) {
    static const char prefix[] = "Match at ";
    constexpr std::size_t len = sizeof prefix - 1;
    std::vector<std::uint32_t> v;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end - at > len && out.compare(at, len, prefix) == 0) {
            std::uint64_t p = 0;
            std::size_t i = at + len;
            bool digits = false;
            for (; i < end && out[i] >= '0' && out[i] <= '9'; ++i) {
                p = p * 10 + static_cast<std::uint64_t>(out[i] - '0');
                digits = true;
            }
            if (digits) v.push_back(static_cast<std::uint32_t>(p));
        }
        at = end + 1;
    }
    return v;
}

// A text or pattern as a failure message shows it: printable bytes as they are, every other
// byte (and the quotes and backslash) as \\xHH.
inline std::string Escaped(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\' && c != '"' && c != '\'') {
            o.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            o += hex;
        }
    }
    return o;
}

}  // namespace matchlines
