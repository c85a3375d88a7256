/*
 * Computes and checks the one-time codes of a second login factor, and prepares the key for an
 * authenticator app. A time becomes a step number, and totp_hotp turns key and step into digits;
 * totp_match repeats this for the steps around the present one. The base32 pair converts keys
 * between bytes and typed text, and totp_qr_svg draws a text as a QR code. No state is kept
 * between calls.
 */
#include "users/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <qrencode.h>

#include <memory>

namespace {

// A character's position is its five-bit value; totp_unbase32 reverses this by arithmetic, so the
// two must agree.
constexpr char BASE32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Dark modules are drawn this far in from the image's edge: readers need
// a quiet zone of four modules.
constexpr int QR_MARGIN = 4;

} // namespace

std::string totp_hotp(std::string_view key, uint64_t counter, int digits) {
    unsigned char msg[8];
    // Fills the message from its last byte backwards, which puts the counter in big-endian order
    // on any machine.
    for (int i = 7; i >= 0; i--, counter >>= 8)
        msg[i] = static_cast<unsigned char>(counter & 0xFF);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len) ||
        len < 20)
        return {};
    // The offset is at most 15, so the four bytes read end at index 18, within the 20 demanded
    // above. Masking the top bit keeps the number to 31 bits.
    int offset = mac[len - 1] & 0x0F;
    uint32_t bin = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                   (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                   (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    uint64_t mod = 1;
    for (int i = 0; i < digits; i++)
        mod *= 10;
    // Leading zeros are lost in the number and put back: 1234000042 with six digits gives 42, then
    // "000042".
    std::string code = std::to_string(bin % mod);
    return std::string(static_cast<size_t>(digits) - std::min(code.size(), size_t(digits)), '0') +
           code;
}

uint64_t totp_step(time_t t) {
    return t < 0 ? 0 : static_cast<uint64_t>(t) / TOTP_STEP_SECONDS;
}

std::string totp_code(std::string_view key, time_t t, int digits) {
    return totp_hotp(key, totp_step(t), digits);
}

std::optional<uint64_t> totp_match(std::string_view key, std::string_view code, time_t now,
                                   int window) {
    if (code.size() != TOTP_DIGITS) return std::nullopt;
    for (char c : code)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t step = totp_step(now);
    std::optional<uint64_t> found;
    // Every candidate is computed and compared, so the time of the answer
    // does not tell which window matched.
    for (int d = -window; d <= window; d++) {
        // Close to time zero an earlier step would wrap round to a huge number, so it is skipped.
        if (d < 0 && step < static_cast<uint64_t>(-d)) continue;
        uint64_t s = step + static_cast<uint64_t>(static_cast<int64_t>(d));
        std::string want = totp_hotp(key, s);
        if (want.size() == code.size() && CRYPTO_memcmp(want.data(), code.data(), code.size()) == 0)
            found = s;
    }
    // If two steps give the same code, the later one is returned.
    return found;
}

std::string totp_base32(std::string_view data) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : data) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += BASE32[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Left-over bits are filled up with zeros, without "=" padding: the byte 0x66 gives "M", then
    // 110 becomes 11000, "Y".
    if (bits > 0) out += BASE32[(buffer << (5 - bits)) & 31];
    return out;
}

std::optional<std::string> totp_unbase32(std::string_view text) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == ' ' || ch == '-' || ch == '=') continue;
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a';
        else if (ch >= '2' && ch <= '7')
            v = ch - '2' + 26;
        else
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // Fewer than eight remaining bits are dropped, so "MY" gives back just 0x66.
    return out;
}

std::string totp_qr_svg(const std::string &text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!qr) return {};
    int width = qr->width, size = width + 2 * QR_MARGIN;
    std::string path;
    // Each dark module becomes a unit square in one path; the module at 0,0 starts at "M4,4".
    for (int y = 0; y < width; y++)
        for (int x = 0; x < width; x++)
            if (qr->data[y * width + x] & 1)
                path += "M" + std::to_string(x + QR_MARGIN) + "," + std::to_string(y + QR_MARGIN) +
                        "h1v1h-1z";
    // The viewBox counts modules and the image shows each four pixels wide: 21 modules make a size
    // of 29, or 116 pixels.
    std::string n = std::to_string(size);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qrcode\" width=\"" +
           std::to_string(size * 4) + "\" height=\"" + std::to_string(size * 4) +
           "\" viewBox=\"0 0 " + n + " " + n + "\" shape-rendering=\"crispEdges\">" +
           "<rect width=\"" + n + "\" height=\"" + n +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}
