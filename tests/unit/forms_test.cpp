// The editor's notice of who else edits over time, which the real binary
// cannot show without waiting ten minutes: who is named, when the notice
// ends, and that a plain showing of the form records nobody.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/answer.h"
#include "base/misc.h"
#include "markup/forms.h"
#include "markup/parser.h"
#include "store_env.h"
#include "support/recorder.h"

namespace {

class EditNotice : public StoreEnv {
  protected:
    void SetUp() override {
        StoreEnv::SetUp();
        put("SomePage.wik", "Text");
        put("SomePage.met", "title: Some Page\nowner: HansMeier\ntime: 1700000000\n");
        load();
    }
    // The editor as user sees it, shown for a GET or for a POST (a form in use).
    std::string open_as(const char *user, int method = HTTP_GET) {
        as(user);
        StringAnswer s;
        s.answer.method = method;
        var_set(s.values, "tarnwell-user", user);
        var_set(s.values, "page", "SomePage");
        OutAnswer rendering(s.answer);
        RecorderScope scope;
        do_editform();
        return s.body;
    }
    Page *page() { return find("SomePage"); }
    static std::string clock(time_t t) {
        struct tm tm {};
        localtime_r(&t, &tm);
        return tw_strftime("%H:%M", &tm);
    }
};

TEST_F(EditNotice, OthersAreNamedUntilSixHundredSecondsHavePassed) {
    struct {
        long age; // seconds since Hans last opened the editor
        bool named;
    } cases[] = {{0, true}, {595, true}, {600, false}, {3600, false}};
    for (const auto &c : cases) {
        page()->editors.clear();
        page_set_editor(page(), "HansMeier");
        time_t since = time(nullptr) - c.age - 60;
        page()->editors[0].since = since;
        page()->editors[0].renewed = time(nullptr) - c.age;
        std::string erna = open_as("ErnaSchulz");
        // Nobody is refused the form.
        EXPECT_NE(erna.find("action=\"/Save/Result\""), std::string::npos) << c.age;
        EXPECT_EQ(erna.find("HansMeier bearbeitet diese Seite seit " + clock(since)) !=
                      std::string::npos,
                  c.named)
            << c.age << erna;
        // Hans is never told about himself.
        EXPECT_EQ(open_as("HansMeier").find("bearbeitet diese Seite"), std::string::npos);
    }
}

TEST_F(EditNotice, OnlyAFormInUseRecordsItsUser) {
    open_as("ErnaSchulz");
    EXPECT_TRUE(page()->editors.empty());
    open_as("ErnaSchulz", HTTP_POST);
    ASSERT_EQ(page()->editors.size(), 1u);
    EXPECT_EQ(page()->editors[0].user, "ErnaSchulz");
    // A second use renews, keeping the first opening.
    page()->editors[0].since = page()->editors[0].renewed = time(nullptr) - 590;
    open_as("ErnaSchulz", HTTP_POST);
    ASSERT_EQ(page()->editors.size(), 1u);
    EXPECT_GE(page()->editors[0].renewed, time(nullptr) - 5);
    EXPECT_LE(page()->editors[0].since, time(nullptr) - 590);
}

} // namespace
