// The page name and the view mode a handler reads from the request of the
// server record it is given; another capture holds the global meanwhile, so
// a read of the global shows as the other request's answer.
#include <gtest/gtest.h>

#include <string>

#include "app/handlers.h"
#include "base/types.h"
#include "base/var.h"
#include "support/capture.h"

namespace {

TEST(PageName, IsCutFromThePathOfTheGivenRequest) {
    struct {
        const char *path, *dir, *name;
    } cases[] = {
        {"/Wiki/StartPage", "/Wiki/", "StartPage"},
        {"/Wiki/StartPage.htm", "/Wiki/", "StartPage"},
        {"/Wiki/Start.Page.htm", "/Wiki/", "Start"},
        {"/Wiki/%53tartPage", "/Wiki/", "StartPage"},
        // The prefix is skipped by its length only, as the backup's is.
        {"/Backup/pages-240101.tar", "/Files/", "/pages-240101"},
        {"/Wiki/", "/Wiki/", ""},
        {"/Wiki", "/Wiki/", ""},
    };
    for (const auto &c : cases) {
        Capture mine;
        Capture other; // the global server
        mine.srv()->request.path = c.path;
        other.srv()->request.path = "/Wiki/OtherPage";
        EXPECT_EQ(std::string(wiki_get_pagename(mine.srv(), c.dir)), c.name) << c.path;
    }
}

TEST(PageMode, ComesFromTheGivenRequestsVariable) {
    struct {
        const char *mode;
        int want;
    } cases[] = {
        {nullptr, MODE_HTML}, {"", MODE_HTML},       {"htm", MODE_HTML},  {"reverse", MODE_REVERSE},
        {"edit", MODE_EDIT},  {"print", MODE_PRINT}, {"txt", MODE_ASCII}, {"rtf", MODE_RTF},
        {"Print", MODE_HTML}, {"print ", MODE_HTML},
    };
    for (const auto &c : cases) {
        Capture mine;
        Capture other;
        if (c.mode) var_set(mine.srv()->variables, "mode", c.mode);
        var_set(other.srv()->variables, "mode", "edit");
        EXPECT_EQ(wiki_get_pagemode(mine.srv()), c.want) << (c.mode ? c.mode : "(none)");
    }
}

} // namespace
