// The page list: start-up loading, orderings, type lists, categories,
// searches with their wildcard rule, and the statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <crypt.h>

#include "base/misc.h"
#include "store_env.h"

namespace {

using PageListTest = StoreEnv;

// Joins the names with commas in list order, so one string comparison checks both the members and
// their order. An empty list gives "".
std::string names(const std::vector<Page *> &list) {
    std::string s;
    for (const Page *p : list)
        s += (s.empty() ? "" : ",") + p->name;
    return s;
}

// Four text files and two meta files go in, three pages come out: the lower-case name is no page,
// and a meta file without its text file makes none.
TEST_F(PageListTest, LoadsOnlyTextFilesWithWikiWordNames) {
    put("StartPage.wik", "Willkommen bei HansMeier");
    put("StartPage.met", "title: Start\nowner: HansMeier\ngroup: ZuletztGeladen\n");
    put("notes.wik", "klein");
    put("Orphan.met", "title: Waise\n");
    put("ZuletztGeladen.wik", "HansMeier");
    put("WikiAdmin.wik", "da");
    load();
    EXPECT_EQ(names(pagelist_alpha_sorted()), "StartPage,WikiAdmin,ZuletztGeladen");
    EXPECT_EQ(pagelist_get_count(), 3u);
    Page *start = find("StartPage");
    EXPECT_EQ(start->title, "Start");
    EXPECT_EQ(page_get_groupname(start), std::string("ZuletztGeladen")); // any entry order
    // A link is recorded whether or not its target exists: there is no page HansMeier here.
    EXPECT_EQ(start->links, std::vector<std::string>{"HansMeier"});
    EXPECT_GT(start->time, 0);                  // no time line: the load time
    EXPECT_EQ(find("ZuletztGeladen")->time, 0); // no meta file at all
    EXPECT_EQ(find("notes"), nullptr);
    EXPECT_EQ(find("Orphan"), nullptr);
    EXPECT_EQ(page_get_text(start), nullptr); // texts are not kept
    // WikiAdmin existed, so it was not made anew.
    EXPECT_EQ(read("WikiAdmin.wik"), "da");
}

// Enough pages for start-up to read them in several threads and batches:
// every record gets its own file's links and properties, groups named by
// later pages included.
TEST_F(PageListTest, ManyPagesEachGetTheirOwnTextAndMeta) {
    // The expected values below are worked out again from the number i, so a page that got another
    // page's text or meta data shows up by name.
    const int n = 5000;
    auto name = [](int i) {
        // The number keeps the names distinct, and the capital letter varies their sorting: 0
        // gives SeiteNummerAx0, 27 gives SeiteNummerBx27.
        return "SeiteNummer" + std::string(1, char('A' + i % 26)) + "x" + std::to_string(i);
    };
    for (int i = 0; i < n; i++) {
        // A ring of links: page 0 names page 1, and page 4999 names page 0 again. Every seventh
        // page also links to WikiAdmin.
        put(name(i) + ".wik", "Siehe " + name((i + 1) % n) + (i % 7 ? "" : " und WikiAdmin"));
        if (i % 3) continue;
        std::string meta = "title: Titel " + std::to_string(i) + "\nowner: " + name(i) + "\n";
        // Reached for multiples of 6 only. Page 12 gets group page 4999 - 2 = 4997, which has a
        // higher number than its member.
        if (i % 2 == 0) meta += "group: " + name(n - 1 - (i % 10)) + "\n";
        put(name(i) + ".met", meta);
    }
    // Runs after the loop above because it replaces meta files written there: 4992, 4995 and 4998
    // are multiples of 3 and had a title and an owner of their own until now.
    for (int g = 0; g < 10; g++) // the groups the meta files name
        put(name(n - 1 - g) + ".met", "title: Gruppe\npagetype: grouppage\n");
    put("WikiAdmin.wik", "da");
    load();
    // The one extra page is WikiAdmin.
    ASSERT_EQ(pagelist_get_count(), static_cast<size_t>(n + 1));
    for (int i = 0; i < n; i++) {
        const Page *p = find(name(i).c_str());
        ASSERT_NE(p, nullptr) << name(i);
        std::vector<std::string> links{name((i + 1) % n)};
        if (i % 7 == 0) links.push_back("WikiAdmin");
        EXPECT_EQ(p->links, links) << name(i);
        // Tested before i % 3, since a group page that is also a multiple of 3 has the title from
        // the second loop.
        bool isGroup = i >= n - 10;
        if (isGroup) {
            EXPECT_EQ(p->title, "Gruppe");
        } else if (i % 3 == 0) {
            EXPECT_EQ(p->title, "Titel " + std::to_string(i)) << name(i);
            EXPECT_STREQ(page_get_owner(p), name(i).c_str());
            if (i % 2 == 0) {
                EXPECT_STREQ(page_get_groupname(p), name(n - 1 - (i % 10)).c_str()) << name(i);
            }
        } else {
            // Without a title line the title is the page name with spaces put in.
            EXPECT_EQ(p->title, make_spaced_title(name(i).c_str())) << name(i); // none in a file
        }
    }
}

TEST_F(PageListTest, EmptyDirectoryGetsTheAdministrator) {
    load();
    Page *admin = find("WikiAdmin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->pagetype, PT_USER);
    EXPECT_TRUE(page_is_private(admin));
    EXPECT_STREQ(page_get_owner(admin), "WikiAdmin");
    // No password yet: the start-up's check gives it the initial one, for
    // its first login only.
    EXPECT_FALSE(admin->password.has_value());
    EXPECT_NE(read("WikiAdmin.met").find("pagetype: homepage\nowner: WikiAdmin\n"),
              std::string::npos);
    // Searching backwards from position 0 can only match at position 0, so this asks whether the
    // text begins with the sentence.
    EXPECT_EQ(read("WikiAdmin.wik").rfind("You are the Wiki's administrator.", 0), 0u);
    // The cookie secret is made with the wiki.
    std::string secret = read(".tarnwell-secret");
    EXPECT_EQ(secret.size(), 65u);
    // The first byte that is no hex digit is the last of the 65, so the secret proper is 64 hex
    // digits.
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), 64u);
}

TEST_F(PageListTest, UnreadableDirectoryEndsTheProcess) {
    std::string missing = dir + "/fehlt";
    // The death test runs the call in a child process, so its exit does not end the test run. The
    // message is matched as a regular expression against what the child wrote to stderr.
    EXPECT_EXIT(pagelist_init(missing.c_str()), testing::ExitedWithCode(1),
                "Can not open pages directory " + missing + " !");
}

TEST_F(PageListTest, OrderingsAndTypeLists) {
    put("WikiAdmin.wik", "x");
    put("WikiAdmin.met", "title: Zentrale\ntime: 50\n");
    put("ApfelBaum.wik", "x");
    put("ApfelBaum.met", "title: apfel\ntime: 300\npagetype: category\n");
    put("BirnenBaum.wik", "x");
    put("BirnenBaum.met", "title: Birne\ntime: 100\npassword: quXYZ\n");
    load();
    // Upper or lower case must not count if titles decide the order: bytewise, "apfel" would come
    // after "Zentrale".
    EXPECT_EQ(names(pagelist_alpha_sorted()), "ApfelBaum,BirnenBaum,WikiAdmin");
    // Newest first: 300, 100, 50.
    EXPECT_EQ(names(pagelist_time_sorted()), "ApfelBaum,BirnenBaum,WikiAdmin");
    // The password line is enough to make BirnenBaum a user; its meta file names no page type.
    EXPECT_EQ(names(pagelist_get_users()), "BirnenBaum");
    EXPECT_EQ(names(pagelist_get_categories()), "ApfelBaum");
    EXPECT_TRUE(pagelist_get_groups().empty());
    EXPECT_EQ(pagelist().size(), 3u);

    // "kein" is no WikiWord, so the insertion is refused with null and leaves nothing in the list.
    EXPECT_EQ(pagelist_insert_page("kein", 0), nullptr);
    EXPECT_EQ(pagelist_find_page("kein"), nullptr);
    Page *a = find("ApfelBaum");
    EXPECT_EQ(pagelist_insert_page("ApfelBaum", PF_HIDDEN), a);
    EXPECT_EQ(a->flags, 0); // an existing page is returned unchanged
    // Removing takes the page out of the list but does not free it. The record then belongs to the
    // caller, which is why it is freed at the end of the test. A second removal finds nothing and
    // says so.
    EXPECT_TRUE(pagelist_remove_page("ApfelBaum"));
    EXPECT_FALSE(pagelist_remove_page("ApfelBaum"));
    page_free(a);
}

TEST_F(PageListTest, ReverseLinksAndCategories) {
    put("WikiAdmin.wik", "x");
    // Only WikiWords enter the link lists, so only they work as categories.
    put("SportSeite.wik", "SportWelt und SportSeite [MusikWelt]");
    put("BeidesDa.wik", "MusikWelt, SportWelt");
    put("NurMusik.wik", "MusikWelt Musik");
    load();
    // A page that links to itself is among its own reverse links.
    EXPECT_EQ(names(pagelist_of_reverse_links("SportSeite")), "SportSeite");
    EXPECT_TRUE(pagelist_of_reverse_links("Niemand").empty());
    // A plus sign, with or without blanks, and a mere blank all mean "and": SportSeite has only
    // SportWelt and NurMusik only MusikWelt, so BeidesDa remains.
    EXPECT_EQ(names(pagelist_in_category("SportWelt + MusikWelt")), "BeidesDa");
    EXPECT_EQ(names(pagelist_in_category("SportWelt+MusikWelt")), "BeidesDa");
    EXPECT_EQ(names(pagelist_in_category("SportWelt MusikWelt")), "BeidesDa");
    // SportSeite is absent although it contains [MusikWelt]: the bracketed word did not enter its
    // link list.
    EXPECT_EQ(names(pagelist_in_category("MusikWelt")), "BeidesDa,NurMusik");
    EXPECT_EQ(names(pagelist_in_category("MusikWelt, SportWelt")),
              "BeidesDa,NurMusik"); // comma ends
    EXPECT_TRUE(pagelist_in_category("Musik").empty());
    EXPECT_TRUE(pagelist_in_category("").empty());
    EXPECT_TRUE(pagelist_in_category(nullptr).empty());

    std::string word;
    // The position moves on with each call. The first skips the blanks and takes Sport, the second
    // skips the whole run of blanks, tabs and plus signs and takes Musik, the third stops at the
    // comma and leaves the position there.
    const char *pos = "  Sport \t+\t+Musik,Rest";
    ASSERT_TRUE(get_next_category(word, &pos));
    EXPECT_EQ(word, "Sport");
    ASSERT_TRUE(get_next_category(word, &pos));
    EXPECT_EQ(word, "Musik");
    EXPECT_FALSE(get_next_category(word, &pos));
    EXPECT_STREQ(pos, ",Rest");
    const char *none = nullptr;
    EXPECT_FALSE(get_next_category(word, &none));
}

TEST_F(PageListTest, WildcardRule) {
    // A pattern may begin to match at any place in the text and ignores case, so "c" is found in
    // "abc". An empty text matches nothing, not even the empty pattern.
    struct Case {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"?iki", "Biki", true},
        {"?iki", "iki", false},
        {"W*n", "Wiki Admin", true},
        {"Wiki*", "Wiki", false},
        {"Wiki*", "WikiAdmin", true},
        {"Wi*ki", "Wiki", true},
        {"admin", "Wiki Admin", true},
        {"ADMIN", "wiki admin", true},
        {"foo*bar", "foo und bar", true},
        {"foo*bar", "foo\nbar", false},
        {"foo?bar", "foo\nbar", false},
        {"", "x", true},
        {"", "", false},
        {"*", "\n", false},
        {"*", "\nx", true},
        {"a**", "a", false},
        {"a**", "ab", true},
        {"*b", "b", true},     // an inner star may stand for nothing
        {"a*", "a\nb", false}, // a final one needs a character on the same line
        {"x", "abc", false},
        {"c", "abc", true},
        {"?", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pagelist_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// The matching rule written the slow, obvious way: try every position; a
// "*" hands the rest to every position up to the next newline.
bool found_ref(const char *pat, const char *t);
// The loop needs a character to stand on, which gives the rule for a final star: with an empty
// rest, "a*" matches "ab" but not "a".
bool wild_ref(const char *rest, const char *t) {
    for (; *t && *t != '\n'; t++)
        if (found_ref(rest, t)) return true;
    return false;
}
// Matches from exactly this position. The end of the pattern is tested before the end of the text,
// so "ab" still matches a text that ends right after it.
bool found_ref(const char *pat, const char *t) {
    for (;; pat++, t++) {
        if (!*pat) return true;
        if (*pat == '*') return wild_ref(pat + 1, t);
        // Comes before the comparison, so neither "?" nor a newline written in the pattern can
        // match a newline.
        if (!*t || *t == '\n') return false;
        // The casts are needed because toupper is undefined for negative values, and a byte such
        // as 0xE4 is negative where char is signed.
        if (*pat != '?' &&
            toupper(static_cast<unsigned char>(*pat)) != toupper(static_cast<unsigned char>(*t)))
            return false;
    }
}
// Unlike a star, the starting position may move past newlines: "*" matches "\nx" from the x on.
bool match_ref(const char *pat, const char *text) {
    if (!*text) return false;
    for (const char *t = text; *t; t++)
        if (found_ref(pat, t)) return true;
    return false;
}

TEST_F(PageListTest, WildcardAgreesWithTheRuleOnRandomInputs) {
    const char alphabet[] = "aAb\xe4*?\n"; // with a byte above 0x7F
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    unsigned seed = 12345;
    auto pick = [&](size_t max) {
        seed = seed * 1103515245 + 12345;
        // The low bits of such a generator repeat after few steps, so the higher ones are used.
        return (seed >> 16) % max;
    };
    for (int round = 0; round < 20000; round++) {
        std::string pat, text;
        // Patterns have 0 to 5 characters and texts 0 to 8, so empty ones occur too. The 7 leaves
        // out the alphabet's terminating zero.
        for (size_t k = pick(6); k > 0; k--)
            pat += alphabet[pick(7)];
        for (size_t k = pick(9); k > 0; k--)
            text += alphabet[pick(7)];
        ASSERT_EQ(pagelist_match(pat.c_str(), text.c_str()), match_ref(pat.c_str(), text.c_str()))
            << "pattern '" << pat << "' text '" << text << "'";
    }
}

TEST_F(PageListTest, PathologicalPatternFinishesAtOnce) {
    std::string line(20000, 'a');
    // The line has no b, so a matcher that retries every star would go through all ways to spread
    // the stars before it gives up. The second call adds the b and shows that a match is still
    // found.
    std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pagelist_match(pattern.c_str(), line.c_str()));
    EXPECT_TRUE(pagelist_match(pattern.c_str(), (line + "b").c_str()));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Backtracking would take longer than the age of the universe here.
    EXPECT_LT(secs, 10.0);
}

TEST_F(PageListTest, Searches) {
    put("WikiAdmin.wik", "x");
    put("FooSeite.wik", "erst foo dann bar\nSportWelt");
    put("FooSeite.met", "title: Foo Seite\ntopic: SportNews\n");
    put("ZweiZeilen.wik", "foo\nbar SportWelt");
    put("ZweiZeilen.met", "title: Zwei Zeilen\ntopic: KulturNews\n");
    put("LeerText.wik", "");
    load();
    // ZweiZeilen has both words, but on two lines, and a star does not cross a newline.
    EXPECT_EQ(names(pagelist_search_full("foo*bar", nullptr)), "FooSeite");
    EXPECT_EQ(names(pagelist_search_full("foo", nullptr)), "FooSeite,ZweiZeilen");
    // The second argument narrows the search to pages that link to this category; both texts name
    // SportWelt.
    EXPECT_EQ(names(pagelist_search_full("foo", "SportWelt")), "FooSeite,ZweiZeilen");
    EXPECT_TRUE(pagelist_search_full("foo", "Niemand").empty());
    // The empty pattern finds every page that has text, so LeerText is missing.
    EXPECT_EQ(names(pagelist_search_full("", nullptr)), "FooSeite,WikiAdmin,ZweiZeilen");
    // The search had to read the texts from disk and did not leave them in the page records.
    EXPECT_EQ(page_get_text(find("FooSeite")), nullptr);
    EXPECT_EQ(names(pagelist_search_title("z*n", nullptr)), "ZweiZeilen");
    EXPECT_EQ(names(pagelist_search_title("SEITE", nullptr)), "FooSeite");
    EXPECT_TRUE(pagelist_search_title(nullptr, nullptr).empty());
    EXPECT_EQ(names(pagelist_search_topic("*News")), "FooSeite,ZweiZeilen");
    EXPECT_EQ(names(pagelist_search_topic("Sport")), "FooSeite");
    EXPECT_TRUE(pagelist_search_topic("Musik").empty());
}

TEST_F(PageListTest, Statistics) {
    put("WikiAdmin.wik", "x");
    put("GrosseSeite.wik", std::string(3000, 'a'));
    put("GrosseSeite.met", std::string(99, 'b'));
    load();
    EXPECT_EQ(pagelist_get_useddisk(), 3u); // 3101 bytes
    // 68 + name + title + owner per page, 128 per link; WikiAdmin has no
    // meta file and so no owner.
    find("GrosseSeite")->links.assign(8, "X");
    // This adds up to 1219 bytes, which is 1 after the division by 1024. Eight more links add
    // exactly 1024 bytes, so the second figure must be 2.
    size_t expect = 68 + 11 + 12 + 17 + 68 + 9 + 10 + 8 * 128;
    EXPECT_EQ(pagelist_get_usedmemory(), expect / 1024);
    find("GrosseSeite")->links.assign(16, "X");
    EXPECT_EQ(pagelist_get_usedmemory(), (expect + 8 * 128) / 1024);
}

} // namespace
