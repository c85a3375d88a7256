// The property table of the meta file: a property added as one row is
// written, read, put back by a failed save and (when marked) covered by the
// edit token; a newer key is never taken for an old one it begins with.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "store_env.h"

namespace {

using PropertiesTest = StoreEnv;

// A property the record has no field for: kept beside it, by record.
std::map<const Page *, std::string> moods;

std::string mood_of(const Page &p) {
    auto it = moods.find(&p);
    return it == moods.end() ? std::string() : it->second;
}

PageProperty mood_row(int token) {
    return {"mood",
            KeyMatch::EXACT,
            [](const Page &p, std::string &v) {
                v = mood_of(p);
                return !v.empty();
            },
            [](Page &p, const std::string &v) { moods[&p] = v; },
            [](Page &p, const Page &b) { moods[&p] = mood_of(b); },
            token,
            0,
            mood_of};
}

// The real rows and one more.
std::vector<PageProperty> with(const PageProperty &row) {
    std::vector<PageProperty> rows(page_properties().begin(), page_properties().end());
    rows.push_back(row);
    return rows;
}

TEST_F(PropertiesTest, OneRowAddsAProperty) {
    load();
    const std::vector<PageProperty> rows = with(mood_row(6));
    Page *p = pagelist_insert_page("HansMeier", 0);
    p->time = 1100000000;
    page_set_owner(p, "HansMeier");
    moods[p] = "heiter";

    // Written after the others, which stay as they were.
    EXPECT_EQ(meta_text(p, rows), meta_text(p) + "mood: heiter\n");
    EXPECT_EQ(meta_text(p), "title: Hans Meier\nowner: HansMeier\nprivate: no\nhidden: no\n"
                            "time: 1100000000\n");

    // Read back with the row; without it the line is ignored.
    Page *q = page_new("HansMeier", 0);
    ASSERT_TRUE(page_input_meta_text(q, meta_text(p, rows), rows));
    EXPECT_EQ(mood_of(*q), "heiter");
    EXPECT_EQ(q->time, 1100000000);
    Page *r = page_new("HansMeier", 0);
    ASSERT_TRUE(page_input_meta_text(r, meta_text(p, rows)));
    EXPECT_EQ(mood_of(*r), "");

    // A failed save puts it back with the rest.
    Page before = *q;
    moods[&before] = "heiter";
    moods[q] = "grau";
    q->title = "Anders";
    restore_fields(q, std::move(before), rows);
    EXPECT_EQ(mood_of(*q), "heiter");
    EXPECT_EQ(q->title, "Hans Meier");

    // The token covers it when the row says so, and only then.
    std::string token = page_get_token(p, rows);
    EXPECT_TRUE(page_token_parses(token.c_str()));
    EXPECT_NE(token, page_get_token(p));
    moods[p] = "froh";
    EXPECT_NE(page_get_token(p, rows), token);
    EXPECT_EQ(page_get_token(p, with(mood_row(0))), page_get_token(p));

    for (Page *x : {q, r})
        page_free(x);
    moods.clear();
}

TEST_F(PropertiesTest, KeysThatBeginWithAnOldKey) {
    load();
    // Without a property of its own, a key still counts as the old key it
    // begins with, as stored files have always been read.
    struct Case {
        const char *meta;
        const char *title;
        long time;
    } cases[] = {
        {"titles: Vorsilbe\ntimes: 9\n", "Vorsilbe", 9},
        {"title: Probe\ntime: 1700000000\ntimestamp: 5\n", "Probe", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meta);
        Page *p = page_new("ProbeSeite", 0);
        ASSERT_TRUE(page_input_meta_text(p, c.meta));
        EXPECT_EQ(p->title, c.title);
        EXPECT_EQ(p->time, c.time);
        page_free(p);
    }
    // A newer property named timezone gets its own lines, in either order,
    // and time keeps its own.
    PageProperty zone = mood_row(0);
    zone.key = "timezone";
    for (const char *meta : {"title: Probe\ntime: 1700000000\ntimezone: Europe/Berlin\n",
                             "timezone: Europe/Berlin\ntime: 1700000000\n"}) {
        SCOPED_TRACE(meta);
        Page *p = page_new("ProbeSeite", 0);
        ASSERT_TRUE(page_input_meta_text(p, meta, with(zone)));
        EXPECT_EQ(p->time, 1700000000);
        EXPECT_EQ(mood_of(*p), "Europe/Berlin");
        page_free(p);
        moods.clear();
    }
}

} // namespace
