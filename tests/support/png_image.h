// Small but real PNG files for the tests: stored (uncompressed) deflate
// blocks with their checksums, so any PNG reader decodes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// CRC-32 bit by bit, lowest bit first. 0u - (c & 1u) is all ones when the low bit is set and 0
// otherwise, so the polynomial is mixed in without a branch.
inline uint32_t png_crc(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline std::string png_be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers the type and the data. type must
// have at least four characters.
inline std::string png_chunk(const char *type, const std::string &data) {
    std::string body = std::string(type, 4) + data;
    return png_be32(static_cast<uint32_t>(data.size())) + body + png_be32(png_crc(body));
}

// An RGB image of width x height pixels in a colour gradient.
inline std::string make_png(uint32_t width, uint32_t height) {
    std::string raw;
    for (uint32_t y = 0; y < height; y++) {
        raw += '\0'; // no filter
        for (uint32_t x = 0; x < width; x++) {
            raw += static_cast<char>(x * 255 / (width ? width : 1));
            raw += static_cast<char>(y * 255 / (height ? height : 1));
            raw += static_cast<char>(0x80);
        }
    }
    std::string z = "\x78\x01";
    // Adler-32 of the uncompressed bytes; b ends up in the upper half of the checksum.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    size_t pos = 0;
    // A stored block holds at most 65535 bytes. The body runs at least once, so an empty picture
    // still gets a final block.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        // The block length, low byte first, then its complement in the same order.
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    z += png_be32((b << 16) | a);
    // The explicit length keeps the zero bytes of the literal.
    std::string ihdr = png_be32(width) + png_be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
           png_chunk("IEND", "");
}
