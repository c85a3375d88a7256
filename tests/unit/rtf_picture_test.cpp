// The picture header reader of the RTF driver, on well-formed files and on
// hostile ones: every file that does not parse is refused, none is read
// past its end.
#include <gtest/gtest.h>

#include <string>

#include "output/out-rtf.h"
#include "support/test_images.h"

namespace {

std::string be16(unsigned v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A segment of a JPEG stream: marker and its length-counted payload.
std::string segment(unsigned char marker, const std::string &payload) {
    return std::string("\xFF", 1) + static_cast<char>(marker) +
           be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

std::string sof(unsigned char marker, unsigned width, unsigned height) {
    return segment(marker, std::string("\x08", 1) + be16(height) + be16(width) +
                               std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));
}

const std::string SOI("\xFF\xD8", 2);
const std::string JFIF = segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14));

} // namespace

TEST(RtfPicture, SizesFromPngAndJpegHeaders) {
    struct Case {
        const char *what;
        std::string data;
        bool jpeg;
        int w, h, gw, gh;
    };
    const Case cases[] = {
        {"png", make_png(40, 30), false, 40, 30, 600, 450},
        // Wider than the 10110-twip text: shrunk, the proportions kept.
        {"wide png", make_png(1348, 10), false, 1348, 10, 10110, 75},
        {"baseline jpeg", SOI + JFIF + sof(0xC0, 640, 480), true, 640, 480, 9600, 7200},
        // Fill bytes before a marker, a restart marker without length, a
        // Huffman table (C4, not a frame) and a progressive frame header.
        {"progressive jpeg",
         SOI + "\xFF\xFF" + JFIF + std::string("\xFF\xD0", 2) + segment(0xC4, "xyz") +
             sof(0xC2, 8, 16),
         true, 8, 16, 120, 240},
    };
    for (const Case &c : cases) {
        RtfPicture pic;
        ASSERT_TRUE(rtf_picture_size(c.data, pic)) << c.what;
        EXPECT_EQ(pic.jpeg, c.jpeg) << c.what;
        EXPECT_EQ(pic.width, c.w) << c.what;
        EXPECT_EQ(pic.height, c.h) << c.what;
        EXPECT_EQ(pic.goalWidth, c.gw) << c.what;
        EXPECT_EQ(pic.goalHeight, c.gh) << c.what;
    }
}

TEST(RtfPicture, HostileOrBrokenHeadersAreRefused) {
    std::string png = make_png(4, 4);
    std::string bad_ihdr = png;
    bad_ihdr[12] = 'X'; // first chunk not IHDR
    std::string zero = png;
    zero.replace(16, 4, std::string(4, '\0'));
    std::string huge = png;
    huge.replace(16, 4, "\x7F\xFF\xFF\xFF");
    const struct {
        const char *what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"text", "GIF89a not a png"},
        {"png cut in its header", png.substr(0, 20)},
        {"png whose first chunk is no IHDR", bad_ihdr},
        {"png of width 0", zero},
        {"png of absurd width", huge},
        {"jpeg start only", SOI},
        {"jpeg of fill bytes only", SOI + std::string(100, '\xFF')},
        {"jpeg segment longer than the file", SOI + "\xFF\xE0\xFF\xF0" + "abc"},
        {"jpeg segment length below 2", SOI + std::string("\xFF\xE0\x00\x01", 4) + sof(0xC0, 1, 1)},
        {"jpeg data before any frame", SOI + JFIF + segment(0xDA, "scan") + sof(0xC0, 1, 1)},
        {"jpeg frame header cut short", SOI + segment(0xC0, "\x08\x00")},
        {"jpeg of height 0", SOI + sof(0xC0, 10, 0)},
        {"jpeg cut inside a frame header", (SOI + sof(0xC0, 10, 10)).substr(0, 8)},
    };
    for (const auto &c : cases) {
        RtfPicture pic;
        EXPECT_FALSE(rtf_picture_size(c.data, pic)) << c.what;
    }
}
