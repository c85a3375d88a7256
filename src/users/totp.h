// Time-based one-time codes (HMAC-SHA-1, 30-second steps, 6 digits), the
// base32 text of their secrets and the QR code that carries a secret to a
// phone.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

constexpr int TOTP_STEP_SECONDS = 30;
constexpr int TOTP_DIGITS = 6;
constexpr size_t TOTP_SECRET_LEN = 20;

// The code of counter value counter (HOTP), digits long with leading zeros.
std::string totp_hotp(std::string_view key, uint64_t counter, int digits = TOTP_DIGITS);
// The step a moment falls in.
uint64_t totp_step(time_t t);
// The code of the moment t.
std::string totp_code(std::string_view key, time_t t, int digits = TOTP_DIGITS);
// Which step within ±window of now's code is (compared in constant time),
// or none. code must be exactly TOTP_DIGITS decimal digits.
std::optional<uint64_t> totp_match(std::string_view key, std::string_view code, time_t now,
                                   int window = 1);

// Base32 (RFC 4648 alphabet, upper case, no padding), as authenticator
// apps take a secret.
std::string totp_base32(std::string_view data);
// Reads base32 case-insensitively, ignoring blanks and padding; none for
// any other character.
std::optional<std::string> totp_unbase32(std::string_view text);

// The QR code of text as an inline SVG element, one path of dark modules;
// empty when the text does not fit a QR code.
std::string totp_qr_svg(const std::string &text);
