// The answer record on its string sink: escaped output, the UTF-8 switch,
// and the named values that fall back to the request variables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/answer.h"

namespace {

TEST(Answer, WritesEscapedText) {
    StringAnswer s;
    answer_set_utf8(s.answer, false);
    answer_xml_puts(s.answer, "50% <b>&\"x\"</b>\r\n");
    answer_xml_puts(s.answer, static_cast<const char *>(nullptr));
    answer_xml_putc(s.answer, '\r');
    answer_xml_putc(s.answer, '&');
    answer_xml_putc(s.answer, 'z');
    EXPECT_EQ(s.body, "50&#x25; &lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;\n&amp;z");

    // A whole text and its characters one by one give the same bytes, a zero
    // byte included (dropped in UTF-8 mode, kept without it).
    const std::string_view text("<\0\xE4", 3);
    for (bool utf8 : {true, false}) {
        StringAnswer whole;
        answer_set_utf8(whole.answer, utf8);
        answer_xml_puts(whole.answer, text);
        StringAnswer chars;
        answer_set_utf8(chars.answer, utf8);
        for (char ch : text)
            answer_xml_putc(chars.answer, ch);
        std::string want = utf8 ? "&lt;\xC3\xA4" : std::string("&lt;\0\xE4", 6);
        EXPECT_EQ(chars.body, want) << utf8;
        EXPECT_EQ(whole.body, want) << utf8;
    }
}

TEST(Answer, NamedValuesHideTheRequestVariablesOnlyOnceSet) {
    StringAnswer s;
    var_set(s.values, "page", "AusDerAnfrage");
    var_set(s.values, "errormsg", "");
    EXPECT_STREQ(answer_page(s.answer), "AusDerAnfrage");
    EXPECT_EQ(answer_errormsg(s.answer), nullptr); // empty is absent
    s.answer.page = "VomHandler";
    s.answer.errormsg = "Fehler";
    EXPECT_STREQ(answer_page(s.answer), "VomHandler");
    EXPECT_STREQ(answer_errormsg(s.answer), "Fehler");
    s.answer.page = "";
    EXPECT_EQ(answer_page(s.answer), nullptr);
}

TEST(Answer, AnAnswerWithoutSinkDropsEverything) {
    Answer none;
    answer_puts(none, "x");
    answer_set_status(none, "404");
    EXPECT_STREQ(answer_status(none), "");
    EXPECT_EQ(answer_length(none), 0);
    EXPECT_EQ(answer_value(none, "page"), nullptr);
}

} // namespace
