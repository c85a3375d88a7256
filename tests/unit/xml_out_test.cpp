#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http/svr.h"
#include "support/capture.h"

namespace {

TEST(XmlOut, WritesEscapedText) {
    Capture c;
    svr_use_utf8(false);
    xml_puts("50% <b>&\"x\"</b>\r\n");
    xml_puts(static_cast<const char *>(nullptr));
    xml_putc('\r');
    xml_putc('&');
    xml_putc('z');
    EXPECT_EQ(c.body(), "50&#x25; &lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;\n&amp;z");

    // A whole text and its characters one by one give the same bytes, a zero
    // byte included (dropped in UTF-8 mode, kept without it).
    const std::string_view text("<\0\xE4", 3);
    for (bool utf8 : {true, false}) {
        Capture whole;
        svr_use_utf8(utf8);
        xml_puts(text);
        Capture chars;
        svr_use_utf8(utf8);
        for (char ch : text)
            xml_putc(ch);
        std::string want = utf8 ? "&lt;\xC3\xA4" : std::string("&lt;\0\xE4", 6);
        EXPECT_EQ(chars.body(), want) << utf8;
        EXPECT_EQ(whole.body(), want) << utf8;
    }
}

} // namespace
