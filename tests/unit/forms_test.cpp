// The editor's advisory lock over time, which the real binary cannot show
// without waiting ten minutes: who gets the notice, when it ends, and that
// every showing of the form renews it.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/answer.h"
#include "markup/forms.h"
#include "markup/parser.h"
#include "store_env.h"
#include "support/recorder.h"

namespace {

class EditLock : public StoreEnv {
  protected:
    void SetUp() override {
        StoreEnv::SetUp();
        put("SomePage.wik", "Text");
        put("SomePage.met", "title: Some Page\nowner: HansMeier\ntime: 1700000000\n");
        load();
    }
    // The editor as user sees it: the lock notice, or "form" when the edit
    // form was written.
    // The form goes to a string answer; the request says who asks as well,
    // since the store asks it who may change the page.
    std::string open_as(const char *user) {
        as(user);
        StringAnswer s;
        var_set(s.values, "tarnwell-user", user);
        var_set(s.values, "page", "SomePage");
        OutAnswer rendering(s.answer);
        RecorderScope scope;
        do_editform();
        if (s.body.find("action=\"/Save/Result\"") != std::string::npos) return "form";
        return recorder_text();
    }
    Page *page() { return find("SomePage"); }
};

TEST_F(EditLock, NoticeForOthersUntilSixHundredSecondsHavePassed) {
    const std::string notice = "Puts(Hallo, )\nPuts(ErnaSchulz)\nPuts(! Diese Seite wird gerade "
                               "von )\nPuts(HansMeier)\nPuts( editiert! Bitte einen Augenblick "
                               "Geduld...)\n";
    ASSERT_EQ(open_as("HansMeier"), "form");
    EXPECT_EQ(page_get_editor(page()), std::string("HansMeier"));

    struct {
        long age; // seconds since Hans opened the editor
        const char *erna;
    } cases[] = {{0, nullptr}, {595, nullptr}, {600, "form"}, {3600, "form"}};
    for (const auto &c : cases) {
        page_set_editor(page(), "HansMeier");
        page()->edittime = time(nullptr) - c.age;
        EXPECT_EQ(open_as("ErnaSchulz"), c.erna ? c.erna : notice) << c.age;
    }
    // Erna took it over at the end; Hans is now the one who waits.
    EXPECT_EQ(page_get_editor(page()), std::string("ErnaSchulz"));
    EXPECT_NE(open_as("HansMeier"), "form");
}

TEST_F(EditLock, ReopeningRenewsTheHoldersLock) {
    ASSERT_EQ(open_as("HansMeier"), "form");
    page()->edittime = time(nullptr) - 590;
    ASSERT_EQ(open_as("HansMeier"), "form");
    EXPECT_GE(page()->edittime, time(nullptr) - 5);
    EXPECT_NE(open_as("ErnaSchulz"), "form");
}

} // namespace
