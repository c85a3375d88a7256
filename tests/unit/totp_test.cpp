// Time-based codes against the published SHA-1 vectors, base32 both ways,
// and a QR code that a real reader would get its text from.
#include <gtest/gtest.h>

#include <string>

#include "users/totp.h"

namespace {

const std::string rfc_key = "12345678901234567890";

TEST(Totp, PublishedSha1Vectors) {
    struct Case {
        time_t t;
        const char *code8;
    } cases[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(totp_code(rfc_key, c.t, 8), c.code8);
        // The six-digit code is the last six digits, leading zeros kept.
        EXPECT_EQ(totp_code(rfc_key, c.t), std::string(c.code8).substr(2));
    }
}

TEST(Totp, MatchTakesOneStepEitherWayAndNamesIt) {
    time_t now = 1111111111; // step 37037037
    uint64_t step = totp_step(now);
    for (int d : {-1, 0, 1}) {
        std::string code = totp_hotp(rfc_key, step + static_cast<uint64_t>(d));
        auto got = totp_match(rfc_key, code, now);
        ASSERT_TRUE(got) << d;
        EXPECT_EQ(*got, step + static_cast<uint64_t>(d));
    }
    for (int d : {-2, 2})
        EXPECT_FALSE(totp_match(rfc_key, totp_hotp(rfc_key, step + static_cast<uint64_t>(d)), now))
            << d;
    std::string good = totp_code(rfc_key, now);
    for (std::string bad : {good + "0", good.substr(1), std::string("12a456"), std::string("")})
        EXPECT_FALSE(totp_match(rfc_key, bad, now)) << bad;
    // The very first step has no step before it.
    EXPECT_TRUE(totp_match(rfc_key, totp_code(rfc_key, 0), 10));
}

TEST(Totp, Base32BothWays) {
    // The test vectors of the base32 definition, without padding.
    struct Case {
        const char *data, *text;
    } cases[] = {{"", ""},
                 {"f", "MY"},
                 {"fo", "MZXQ"},
                 {"foo", "MZXW6"},
                 {"foob", "MZXW6YQ"},
                 {"fooba", "MZXW6YTB"},
                 {"foobar", "MZXW6YTBOI"}};
    for (const Case &c : cases) {
        EXPECT_EQ(totp_base32(c.data), c.text);
        EXPECT_EQ(totp_unbase32(c.text), std::string(c.data));
    }
    EXPECT_EQ(totp_base32(rfc_key), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    EXPECT_EQ(totp_unbase32("gezd gnbv-gy3t qojq=="), std::string("1234567890"));
    EXPECT_FALSE(totp_unbase32("MZXW1")); // 1 is no base32 digit
}

TEST(Totp, QrCodeIsOneSvgOfSquareModules) {
    std::string svg = totp_qr_svg("otpauth://totp/wiki:HansMeier?secret=GEZDGNBV&issuer=wiki");
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
    // Nothing in it that a page's script policy would have to allow.
    EXPECT_EQ(svg.find("script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
    // The three finder patterns alone are 3 * 33 dark modules.
    size_t modules = 0;
    for (size_t at = svg.find("h1v1h-1z"); at != std::string::npos;
         at = svg.find("h1v1h-1z", at + 1))
        modules++;
    EXPECT_GT(modules, 99u);
}

} // namespace
