// Small but real pictures for the tests. PNG: stored (uncompressed) deflate
// blocks with their checksums; JPEG: a baseline grey picture of 8x8 pixels.
// Any reader decodes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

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
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    size_t pos = 0;
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    z += png_be32((b << 16) | a);
    std::string ihdr = png_be32(width) + png_be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
           png_chunk("IEND", "");
}

// A baseline JPEG of one 8x8 block of mid grey: every coefficient 0, so the
// scan is one DC difference of category 0 and an end of block, each coded
// by a one-symbol Huffman table as the bit "0".
inline std::string make_grey_jpeg() {
    auto seg = [](unsigned char marker, const std::string &payload) {
        size_t n = payload.size() + 2;
        return std::string("\xFF", 1) + static_cast<char>(marker) + static_cast<char>(n >> 8) +
               static_cast<char>(n & 0xFF) + payload;
    };
    std::string dqt = std::string(1, '\0') + std::string(64, '\x01');
    std::string sof = std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9);
    // Class and id, then the count of codes of each length 1..16, then the symbols.
    std::string code_counts = std::string(1, '\x01') + std::string(15, '\0');
    std::string dht_dc = std::string(1, '\x00') + code_counts + std::string(1, '\x00');
    std::string dht_ac = std::string(1, '\x10') + code_counts + std::string(1, '\x00');
    std::string sos = std::string("\x01\x01\x00\x00\x3F\x00", 6);
    std::string jfif = std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    return std::string("\xFF\xD8", 2) + seg(0xE0, jfif) + seg(0xDB, dqt) + seg(0xC0, sof) +
           seg(0xC4, dht_dc) + seg(0xC4, dht_ac) + seg(0xDA, sos) + "\x3F" +
           std::string("\xFF\xD9", 2);
}
