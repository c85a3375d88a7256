// The page record, its access rules, the text and meta files, saving and
// deleting pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <crypt.h>

#include <cstring>
#include <ctime>
#include <fstream>

#include "base/fd.h"
#include "history/rcs.h"
#include "store/pageset.h"
#include "store_env.h"

namespace {

using PageTest = StoreEnv;

// Joins the links with commas in their stored order, so a comparison checks order and duplicates
// too. A page without links gives an empty string.
std::string links_of(const Page *p) {
    std::string s;
    for (const std::string &l : p->links)
        s += (s.empty() ? "" : ",") + l;
    return s;
}

// A fresh record has only a name. The accessors then return a title made from that name or a fixed
// placeholder, so callers printing owner, editor or title get a string even from such a record.
TEST_F(PageTest, AccessorsFallBackForMissingValues) {
    load();
    Page *p = pagelist_insert_page("NotizBuch", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(page_get_title(p)), "Notiz Buch");
    EXPECT_STREQ(page_get_owner(p), "UnbekannterAuthor");
    EXPECT_STREQ(page_get_owner(nullptr), "UnbekannterAuthor");
    EXPECT_STREQ(page_get_editor(p), "UnbekannterEditor");
    EXPECT_STREQ(page_get_ownername(p), "Unbekannter Author");
    // The owner is stored although no page of that name exists. Only the display name falls back,
    // because it is taken from the owner's home page.
    page_set_owner(p, "HansMeier"); // has no home page
    EXPECT_STREQ(page_get_ownername(p), "Unbekannter Author");
    page_set_owner(p, "WikiAdmin");
    EXPECT_STREQ(page_get_ownername(p), "Wiki Admin");
    // Null and an unusable name are treated differently here: null leaves the owner alone, while
    // text that is no wiki word removes it.
    page_set_owner(p, nullptr); // keeps the owner
    EXPECT_STREQ(page_get_owner(p), "WikiAdmin");
    page_set_owner(p, "kein wort"); // clears it
    EXPECT_STREQ(page_get_owner(p), "UnbekannterAuthor");

    // A topic must be a wiki word. Unlike the owner, it is cleared by null as well as by a word
    // such as "Thema".
    page_set_topic(p, "SportNews");
    EXPECT_STREQ(page_get_topic(p), "SportNews");
    page_set_topic(p, "Thema");
    EXPECT_EQ(page_get_topic(p), nullptr);
    page_set_topic(p, "SportNews");
    page_set_topic(p, nullptr);
    EXPECT_EQ(page_get_topic(p), nullptr);

    // An unknown name and null both give an empty string and not a null pointer, while a known
    // page without a title of its own gets its spaced name.
    EXPECT_STREQ(page_find_title("KeineSeite"), "");
    EXPECT_STREQ(page_find_title(nullptr), "");
    EXPECT_STREQ(page_find_title("NotizBuch"), "Notiz Buch");
    EXPECT_EQ(page_get_groupname(p), nullptr);
}

TEST_F(PageTest, FileNamesUseTheWholePath) {
    // Two names of 200 characters stay below the usual limit of 255 for one path component, but
    // together they make a path of more than 400. A fixed buffer of 256 bytes would cut it.
    std::string longdir = dir + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    std::filesystem::create_directories(longdir);
    std::string keep = dir;
    // The fixture's directory is exchanged just for load(). The store goes on using the long path,
    // as the file names below show, while the fixture has its own directory back.
    dir = longdir;
    load();
    dir = keep;
    Page *p = pagelist_insert_page("StartPage", 0);
    std::string fn;
    ASSERT_TRUE(page_get_textfilename(p, fn));
    EXPECT_EQ(fn, longdir + "/StartPage.wik");
    ASSERT_TRUE(page_get_metafilename(p, fn));
    EXPECT_EQ(fn, longdir + "/StartPage.met");
    ASSERT_TRUE(page_get_rcsfilename(p, fn));
    EXPECT_EQ(fn, longdir + "/RCS/StartPage.wik,v");
    // Files in the long directory are written and read back whole.
    as("HansMeier");
    ASSERT_TRUE(
        page_edit("LangerPfad", "", "Inhalt", "", "HansMeier", "", "", "", "", 0, false, false));
    std::ifstream in(longdir + "/LangerPfad.wik");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Inhalt");
    // A record without a name has no files, so building a path from it must fail instead of
    // returning a bare extension.
    Page none;
    EXPECT_FALSE(page_get_textfilename(&none, fn));
}

// A group is an ordinary page, and its members are the links found in its text. The group page is
// therefore saved first, so that its links exist when access to the second page is tested.
TEST_F(PageTest, SeeAndChangeByOwnerAndGroup) {
    load();
    as("HansMeier");
    ASSERT_TRUE(page_edit("RedAktion", "", "HansMeier und [ErnaSchulz] ErnaSchulze", "",
                          "HansMeier", "", "", "", "", 0, false, false));
    Page *group = find("RedAktion");
    EXPECT_EQ(links_of(group), "HansMeier,ErnaSchulze"); // bracketed text is not scanned

    Page *p = pagelist_insert_page("GeheimSache", 0);
    page_set_owner(p, "OttoMeier");
    // The two flags act separately: PF_HIDDEN limits who sees a page and PF_PRIVATE who may write
    // it. A hidden page is thus still "writable" for a stranger, so code that saves has to ask
    // both questions. The owner and the members of the page's group pass either way, and
    // membership needs the exact name.
    struct Case {
        int flags;
        bool with_group;
        const char *user;
        bool seen, writable;
    } cases[] = {
        {0, false, "ErnaSchulz", true, true},
        {PF_HIDDEN, false, "OttoMeier", true, true},
        {PF_HIDDEN, false, "ErnaSchulz", false, true},
        {PF_HIDDEN, true, "HansMeier", true, true},
        {PF_HIDDEN, true, "ErnaSchulz", false, true}, // only named in brackets
        {PF_HIDDEN, true, "ErnaSchulze", true, true},
        {PF_PRIVATE, false, "ErnaSchulz", true, false},
        {PF_PRIVATE, true, "HansMeier", true, true},
        {PF_PRIVATE | PF_HIDDEN, false, "OttoMeier", true, true},
        {PF_PRIVATE | PF_HIDDEN, false, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(nobody)") + " flags " +
                     std::to_string(c.flags) + (c.with_group ? " group" : ""));
        // Flags and group are written straight into the record, so one page serves all rows
        // without a save between them.
        p->flags = c.flags;
        p->group = c.with_group ? group : nullptr;
        as(c.user);
        EXPECT_EQ(page_is_seen(p), c.seen);
        EXPECT_EQ(page_is_writable(p), c.writable);
        EXPECT_EQ(page_is_hidden(p), (c.flags & PF_HIDDEN) != 0);
        EXPECT_EQ(page_is_private(p), (c.flags & PF_PRIVATE) != 0);
    }
    // A null page gives the restrictive answer each time: not seen, not writable, hidden.
    EXPECT_FALSE(page_is_seen(nullptr));
    EXPECT_FALSE(page_is_writable(nullptr));
    EXPECT_TRUE(page_is_hidden(nullptr));
}

TEST_F(PageTest, OwnHomePageStaysSeenAndWritableWhoeverSavedIt) {
    // OttoMeier saved HansMeier's home page last and made it private and
    // hidden: Hans keeps his page (and with it his password form).
    load();
    Page *home = pagelist_insert_page("HansMeier", PF_PRIVATE | PF_HIDDEN);
    home->pagetype = PT_USER;
    // The owner is somebody else and no group is set, so the first user's access can come only
    // from the page being his own home page. The third user, who is neither owner nor namesake,
    // must get nothing.
    page_set_owner(home, "OttoMeier");
    for (const char *user : {"HansMeier", "OttoMeier"}) {
        SCOPED_TRACE(user);
        as(user);
        EXPECT_TRUE(page_is_seen(home));
        EXPECT_TRUE(page_is_writable(home));
    }
    as("ErnaSchulz");
    EXPECT_FALSE(page_is_seen(home));
    EXPECT_FALSE(page_is_writable(home));
}

TEST_F(PageTest, EditNoticeLastsSixHundredSecondsForEachEditor) {
    load();
    Page *p = pagelist_insert_page("StartPage", 0);
    EXPECT_FALSE(page_is_edited(p));
    page_set_editor(p, "HansMeier");
    EXPECT_TRUE(page_is_edited(p));
    EXPECT_STREQ(page_get_editor(p), "HansMeier");
    p->editors[0].renewed = time(nullptr) - 599;
    EXPECT_TRUE(page_is_edited(p));
    p->editors[0].renewed = time(nullptr) - 600;
    EXPECT_FALSE(page_is_edited(p));
    EXPECT_TRUE(page_is_edited(nullptr));

    // Several at once, each once; a renewal keeps the first opening; the
    // list stays bounded, forgetting the one renewed longest ago.
    time_t t = time(nullptr);
    p->editors.clear();
    page_set_editor(p, "HansMeier");
    p->editors[0].since = p->editors[0].renewed = t - 300;
    page_set_editor(p, "ErnaSchulz");
    page_set_editor(p, "HansMeier");
    ASSERT_EQ(page_editors(p, nullptr).size(), 2u);
    EXPECT_EQ(p->editors[0].since, t - 300);
    EXPECT_GE(p->editors[0].renewed, t);
    std::vector<PageEditor> others = page_editors(p, "HansMeier");
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].user, "ErnaSchulz");
    p->editors[1].renewed = t - 10; // Erna's is the oldest now
    for (int i = 0; i < 10; i++)
        page_set_editor(p, ("NutzerNummer" + std::string(1, char('A' + i))).c_str());
    EXPECT_EQ(p->editors.size(), EDITORS_MAX);
    EXPECT_TRUE(page_editors(p, nullptr).size() == EDITORS_MAX);
    for (const PageEditor &e : p->editors)
        EXPECT_NE(e.user, "ErnaSchulz");

    // Cancel and save end only their user's notice.
    EXPECT_TRUE(page_release_editor(p, "NutzerNummerJ"));
    EXPECT_FALSE(page_release_editor(p, "NutzerNummerJ"));
    EXPECT_EQ(p->editors.size(), EDITORS_MAX - 1);
}

// A save needs a logged-in user who either sends a current sequence number or is the page's
// editor. With seqno 3 in the record, a form with 2 is outdated and 3 or 4 is accepted, while the
// editor gets through even with 0.
TEST_F(PageTest, SaveCheckBySeqnoAndEditor) {
    load();
    Page *p = pagelist_insert_page("StartPage", 0);
    p->seqno = 3;
    page_set_editor(p, "HansMeier");
    struct Case {
        const char *user;
        int seqno;
        bool ok;
    } cases[] = {{"ErnaSchulz", 2, false},
                 {"ErnaSchulz", 3, true},
                 {"ErnaSchulz", 4, true},
                 {"HansMeier", 0, true},
                 {nullptr, 5, false}};
    for (const Case &c : cases) {
        as(c.user);
        EXPECT_EQ(page_is_saveable(p, c.seqno), c.ok) << (c.user ? c.user : "-") << c.seqno;
    }
    EXPECT_FALSE(page_is_saveable(nullptr, 9));
}

TEST_F(PageTest, MetaReadingRules) {
    load();
    // Both a pagetype and a password line set the type, and the later one wins: a password after
    // "grouppage" gives PT_USER, the other order PT_GROUP. Keys match by their beginning in lower
    // case, so "titles" counts and "Title" does not. Blanks before a value go, those after it
    // stay. A time of -1 in this table means that no time line is given.
    struct Case {
        const char *meta;
        const char *title, *owner;
        Pagetype type;
        int flags;
        long time;
        const char *topic;
    } cases[] = {
        {"time: 0\n", "Meta Seite", "UnbekannterAuthor", PT_NORMAL, 0, 0, nullptr},
        {"pagetype: grouppage\npassword: quXYZ\n", "Meta Seite", "UnbekannterAuthor", PT_USER, 0,
         -1, nullptr},
        {"password: quXYZ\npagetype: grouppage\n", "Meta Seite", "UnbekannterAuthor", PT_GROUP, 0,
         -1, nullptr},
        {"\ntitle:\nTitle: Gross\ntitle   \n  title :  Mein Titel \nowner: nobody\n", "Mein Titel ",
         "nobody", PT_NORMAL, 0, -1, nullptr},
        {"titles: Vorsilbe\nprivate: yes\nhidden: yesno\ntopic: kein Wort\ntime: abc\n", "Vorsilbe",
         "UnbekannterAuthor", PT_NORMAL, PF_PRIVATE | PF_HIDDEN, 0, "kein Wort"},
        {"pagetype: category\nprivate: no\nhidden: no\ngroup: GibtEsNicht\ntime: 1100000000\n",
         "Meta Seite", "UnbekannterAuthor", PT_CATEGORY, 0, 1100000000, nullptr},
        {"owner: OhneZeilenende\ntitle: Letzte Zeile", "Letzte Zeile", "OhneZeilenende", PT_NORMAL,
         0, -1, nullptr},
    };
    // Start-up reads the text itself: it must come out as the stream does.
    auto same_from_text = [](const Page *p, const std::string &meta, int flags) {
        // The second record is built with the same starting flags and never enters the page list,
        // so it can be freed here directly.
        Page *q = page_new("MetaSeite", flags);
        EXPECT_TRUE(page_input_meta_text(q, meta));
        EXPECT_EQ(q->title, p->title);
        EXPECT_EQ(q->owner, p->owner);
        EXPECT_EQ(q->pagetype, p->pagetype);
        EXPECT_EQ(q->flags, p->flags);
        EXPECT_EQ(q->topic, p->topic);
        EXPECT_EQ(q->password, p->password);
        // Without a time line each has the time it was read.
        EXPECT_NEAR(static_cast<double>(q->time), static_cast<double>(p->time), 2);
        page_free(q);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meta);
        Page *p = pagelist_insert_page("MetaSeite", PF_CHANGED);
        // PF_PRIVATE is set beforehand to show that reading clears the access flags even when the
        // file has no line for them. PF_CHANGED must survive, as it does not come from the meta
        // file.
        p->flags = PF_CHANGED | PF_PRIVATE;
        put("MetaSeite.met", c.meta);
        // Taken before loading, as the lower bound for the time of records whose file gives none.
        time_t before = time(nullptr);
        ASSERT_TRUE(page_load_meta(p));
        EXPECT_EQ(p->title, c.title);
        EXPECT_STREQ(page_get_owner(p), c.owner);
        EXPECT_EQ(p->pagetype, c.type);
        EXPECT_EQ(p->flags, PF_CHANGED | c.flags);
        if (c.time >= 0)
            EXPECT_EQ(p->time, c.time);
        else
            EXPECT_GE(p->time, before); // no time line: the load time
        EXPECT_EQ(page_get_topic(p) ? std::string(page_get_topic(p)) : "", c.topic ? c.topic : "");
        EXPECT_EQ(p->group, nullptr);
        same_from_text(p, c.meta, PF_CHANGED | PF_PRIVATE);
        // The record leaves the list before it is freed, or the list would keep a pointer to freed
        // memory. It also lets the next row start with a new record of the same name.
        pagelist_remove_page("MetaSeite");
        page_free(p);
    }
    // A zero byte ends its line, for both.
    std::string zero("title: Vor\0nach\nowner: NachNull\n", 32);
    Page *z = page_new("MetaSeite", 0);
    put("MetaSeite.met", zero);
    UniqueFile fp(fopen((dir + "/MetaSeite.met").c_str(), "r"));
    ASSERT_TRUE(page_input_meta(z, fp.get()));
    EXPECT_EQ(z->title, "Vor");
    same_from_text(z, zero, 0);
    page_free(z);
    // No meta file: the record stays as it was.
    Page *p = pagelist_insert_page("OhneMeta", 0);
    // A missing file is reported by the return value alone. The time stays 0 and is not set to the
    // load time, as it would be after reading a file without a time line.
    EXPECT_FALSE(page_load_meta(p));
    EXPECT_EQ(p->time, 0);
    EXPECT_FALSE(p->owner.has_value());
    EXPECT_FALSE(page_input_meta(p, nullptr));
}

TEST_F(PageTest, MetaWriterOrder) {
    load();
    Page *p = pagelist_insert_page("HansMeier", 0);
    Page *g = pagelist_insert_page("RedAktion", 0);
    p->pagetype = PT_USER;
    p->owner = "HansMeier";
    p->password = "quAbCdEfGhIjK";
    p->group = g;
    p->topic = "SportNews";
    p->flags = PF_PRIVATE;
    p->time = 1100000000;
    ASSERT_TRUE(page_save_meta(p));
    EXPECT_EQ(read("HansMeier.met"), "title: Hans Meier\npagetype: homepage\nowner: HansMeier\n"
                                     "password: quAbCdEfGhIjK\ngroup: RedAktion\ntopic: SportNews\n"
                                     "private: yes\nhidden: no\ntime: 1100000000\n");
    // What is written reads back the same.
    Page *q = page_new("HansMeier", 0);
    ASSERT_TRUE(page_load_meta(q));
    EXPECT_EQ(q->pagetype, PT_USER);
    EXPECT_EQ(q->group, g);
    EXPECT_EQ(q->password, p->password);
    EXPECT_EQ(q->flags, PF_PRIVATE);
    page_free(q);
}

// Each wiki word is stored once, at its first appearance, and text in brackets is passed over. A
// word may begin inside another, so "xFooBar" gives FooBar. An open bracket ends at the line's
// end, hence DanachDa is found after "[NichtDa".
TEST_F(PageTest, LinkScan) {
    load();
    struct Case {
        const char *text, *links;
    } cases[] = {
        {"ErnaSchulz, dann OttoMeier und wieder ErnaSchulz.", "ErnaSchulz,OttoMeier"},
        {"[PageIndex] SeeAlso", "SeeAlso"},
        {"xFooBar Foo_Bar FooBar2 Ab", "FooBar,FooBar2"},
        {"offen [NichtDa\nDanachDa", "DanachDa"},
        {"[eins] ZweiDrei [VierFuenf] SechsSieben", "ZweiDrei,SechsSieben"},
        {"Ende [OffenBis", ""},
    };
    for (const Case &c : cases) {
        Page *p = pagelist_insert_page("LinkSeite", 0);
        p->text = c.text;
        page_scan_links(p);
        EXPECT_EQ(links_of(p), c.links) << c.text;
        // The separate count has to agree with the list after each scan, including the scan that
        // finds nothing.
        EXPECT_EQ(p->linkcnt, p->links.size());
    }
    // Many names, each twice: past the first few they are looked up in a set,
    // still each once and in the order they first appear.
    std::string text, want;
    // The second round adds the same 26 names again. The expected list is built only in the first,
    // so a repeated name would make the two differ.
    for (int round = 0; round < 2; round++)
        for (char c = 'A'; c <= 'Z'; c++) {
            text += std::string("Seite") + c + " ";
            if (round == 0) want += std::string(want.empty() ? "" : ",") + "Seite" + c;
        }
    Page *p = pagelist_insert_page("LinkSeite", 0);
    p->text = text;
    page_scan_links(p);
    EXPECT_EQ(links_of(p), want);
}

TEST_F(PageTest, LoadAndUnloadText) {
    // Seven bytes with a zero in the middle; the explicit length keeps them all. The files are
    // written before load() because that call enters the pages it finds in the directory.
    put("StartPage.wik", std::string("a\0b$Id$", 7));
    put("LeerSeite.wik", "");
    load();
    Page *p = find("StartPage");
    // The flag tells a caller whether its own call brought the text in, and so whether it has to
    // release it. It starts with the opposite of the expected value here and below, which shows
    // that the call writes it.
    bool outer = false;
    ASSERT_TRUE(page_load_text(p, &outer));
    EXPECT_TRUE(outer);
    EXPECT_EQ(std::string(p->text->data(), p->text->size()), std::string("a\0b$Id$", 7));
    bool inner = true;
    EXPECT_TRUE(page_load_text(p, &inner)); // already there
    EXPECT_FALSE(inner);
    // The inner caller did not load the text, so its unload changes nothing. This lets functions
    // nest their load and unload pairs without knowing about each other.
    EXPECT_TRUE(page_unload_text(p, inner));
    ASSERT_NE(page_get_text(p), nullptr); // still held by the first caller
    EXPECT_TRUE(page_unload_text(p, outer));
    EXPECT_EQ(page_get_text(p), nullptr);

    Page *e = find("LeerSeite");
    // An empty text file gives the same answer as a missing one: false and no text.
    EXPECT_FALSE(page_load_text(e, &outer));
    EXPECT_EQ(page_get_text(e), nullptr);
    Page *m = pagelist_insert_page("FehltGanz", 0);
    EXPECT_FALSE(page_load_text(m, &outer));
}

// A kept text is used only while its file is the one it was read from: a
// change of the same size in place, with the old modification time put back,
// still shows, and so do a replaced, a grown and a removed file.
TEST_F(PageTest, KeptTextFollowsEveryChangeOfItsFile) {
    put("AltePage.wik", "alter Text");
    load();
    Page *p = find("AltePage");
    std::string fn = dir + "/AltePage.wik";
    // A text is kept once the clock has left the tick of the file's last
    // change: a few milliseconds.
    auto age = [&] {
        struct stat st {};
        ASSERT_EQ(stat(fn.c_str(), &st), 0);
        timespec now{};
        do
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
        while (now.tv_sec < st.st_ctim.tv_sec ||
               (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec));
    };
    // Loads, copies and unloads in one go. The record therefore holds no text between calls, and
    // each call has to decide anew whether the kept text still matches the file.
    auto text = [&] {
        bool mine = false;
        std::string t = page_load_text(p, &mine) && p->text ? *p->text : "(none)";
        page_unload_text(p, mine);
        return t;
    };
    age();
    struct stat before {};
    ASSERT_EQ(stat(fn.c_str(), &before), 0);
    EXPECT_EQ(text(), "alter Text");
    EXPECT_EQ(text(), "alter Text"); // now from the cache

    {
        // The same length in place, and the modification time put back.
        FILE *f = fopen(fn.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        fputs("neuer Text", f);
        fclose(f);
        // Access and modification time can be set back, but the change time cannot: utimensat
        // itself renews it. That leaves the change time as the one sign of the new content.
        timespec same[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, fn.c_str(), same, 0), 0);
    }
    EXPECT_EQ(text(), "neuer Text");
    std::string tmp = dir + "/AltePage.tmp";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the rename. Size is again ten bytes, and this time the inode is different.
    std::ofstream(tmp) << "ganz neu!!";
    ASSERT_EQ(rename(tmp.c_str(), fn.c_str()), 0);
    age();
    EXPECT_EQ(text(), "ganz neu!!");
    EXPECT_EQ(text(), "ganz neu!!");
    // No waiting here: the size differs from the kept text's, and the new content must show at
    // once.
    put("AltePage.wik", "und noch l\xE4nger als zuvor");
    EXPECT_EQ(text(), "und noch l\xE4nger als zuvor");
    // A kept text must not outlive its file, so after removal the load has to fail although the
    // old content was read moments ago.
    unlink(fn.c_str());
    EXPECT_EQ(text(), "(none)");
}

TEST_F(PageTest, EditCreatesAndChangesPages) {
    load();
    as("HansMeier");
    ASSERT_TRUE(page_edit("NeueSeite", "Mein Titel", "Text mit ErnaSchulz $Id$\n", "SportNews",
                          "HansMeier", "hm", "", "", "Normal", 0, false, true));
    Page *p = find("NeueSeite");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read("NeueSeite.wik"), "Text mit ErnaSchulz $Id$\n");
    EXPECT_EQ(links_of(p), "ErnaSchulz");
    EXPECT_EQ(page_get_text(p), nullptr);
    EXPECT_EQ(p->seqno, 1);
    EXPECT_TRUE(p->editors.empty());
    EXPECT_NE(read("NeueSeite.met")
                  .find("title: Mein Titel\nowner: HansMeier\ntopic: SportNews\n"
                        "private: no\nhidden: yes\ntime: "),
              std::string::npos);
    EXPECT_EQ(p->userid, std::nullopt);

    // A second user changes it with the current seqno; empty title keeps it.
    // While it is hidden from her it is not hers to save over.
    as("ErnaSchulz");
    page_set_editor(p, "ErnaSchulz");
    EXPECT_FALSE(page_edit("NeueSeite", "", "Neu", "", "ErnaSchulz", "", "", "", "Grouppage", 1,
                           true, false));
    EXPECT_EQ(p->seqno, 1);
    p->flags &= ~PF_HIDDEN;
    ASSERT_TRUE(page_edit("NeueSeite", "", "Neu", "", "ErnaSchulz", "", "", "", "Grouppage", 1,
                          true, false));
    EXPECT_EQ(read("NeueSeite.wik"), "Neu");
    EXPECT_EQ(p->title, "Mein Titel");
    EXPECT_EQ(p->pagetype, PT_GROUP);
    EXPECT_EQ(p->topic, std::nullopt);
    EXPECT_TRUE(p->editors.empty());
    EXPECT_EQ(p->seqno, 2);
    EXPECT_STREQ(page_get_owner(p), "ErnaSchulz");

    // An old form from someone who is not the editor is refused; nothing changes.
    as("HansMeier");
    std::string wik = read("NeueSeite.wik"), met = read("NeueSeite.met");
    page_set_owner(p, "ErnaSchulz");
    p->flags &= ~PF_PRIVATE;
    EXPECT_FALSE(
        page_edit("NeueSeite", "X", "Alt", "", "HansMeier", "", "", "", "", 1, false, false));
    EXPECT_EQ(read("NeueSeite.wik"), wik);
    EXPECT_EQ(read("NeueSeite.met"), met);
    EXPECT_EQ(p->seqno, 2);
    // A private page of someone else is refused too, whatever the seqno.
    p->flags |= PF_PRIVATE;
    EXPECT_FALSE(
        page_edit("NeueSeite", "", "Alt", "", "HansMeier", "", "", "", "", 9, false, false));
    EXPECT_FALSE(page_edit("kein wort", "", "x", "", "HansMeier", "", "", "", "", 0, false, false));
}

TEST_F(PageTest, SaveCheckRefusesBeforeAnythingChanges) {
    load();
    struct Seed {
        const char *name;
        int flags;
        const char *owner;
        Pagetype type;
    } seeds[] = {{"OffenSeite", 0, "OttoMeier", PT_NORMAL},
                 {"VersteckSeite", PF_HIDDEN, "OttoMeier", PT_NORMAL},
                 {"PrivatSeite", PF_PRIVATE, "OttoMeier", PT_NORMAL},
                 {"ZuSeite", PF_PRIVATE | PF_HIDDEN, "OttoMeier", PT_NORMAL},
                 {"HansMeier", PF_PRIVATE | PF_HIDDEN, "OttoMeier", PT_USER},
                 {"KaputtSeite", 0, "OttoMeier", PT_NORMAL},
                 {"VersteckKaputt", PF_HIDDEN, "OttoMeier", PT_NORMAL}};
    for (const Seed &s : seeds) {
        Page *p = pagelist_insert_page(s.name, s.flags);
        page_set_owner(p, s.owner);
        p->pagetype = s.type;
        p->seqno = 2;
    }
    for (const char *broken : {"KaputtSeite", "VersteckKaputt"})
        ASSERT_EQ(mkdir((dir + "/" + broken + ".wik").c_str(), 0755), 0);
    page_set_editor(find("OffenSeite"), "ErnaSchulz");
    struct Case {
        const char *name, *user;
        int seqno;
        PageEditCheck expect;
    } cases[] = {
        {"NeueSeite", nullptr, 0, PE_SAVE}, // a new page asks for no login here
        {"kein wort", "HansMeier", 0, PE_BAD_NAME},
        {nullptr, "HansMeier", 0, PE_BAD_NAME},
        {"OffenSeite", nullptr, 2, PE_NOT_SAVEABLE},
        {"OffenSeite", "HansMeier", 1, PE_NOT_SAVEABLE},
        {"OffenSeite", "HansMeier", 2, PE_SAVE},
        {"OffenSeite", "ErnaSchulz", 0, PE_SAVE}, // the editor, with any form
        {"VersteckSeite", "HansMeier", 2, PE_NOT_SEEN},
        {"VersteckSeite", "OttoMeier", 2, PE_SAVE},
        {"PrivatSeite", "HansMeier", 9, PE_NOT_WRITABLE},
        {"ZuSeite", "HansMeier", 2, PE_NOT_SEEN},
        {"HansMeier", "HansMeier", 2, PE_SAVE}, // the own login, whoever made it private
        {"HansMeier", "ErnaSchulz", 2, PE_NOT_SEEN},
        {"KaputtSeite", "HansMeier", 2, PE_UNREADABLE},
        {"VersteckKaputt", "HansMeier", 2, PE_NOT_SEEN}, // says nothing of its file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " by " +
                     (c.user ? c.user : "(nobody)") + " seqno " + std::to_string(c.seqno));
        as(c.user);
        EXPECT_EQ(page_edit_check(c.name, c.seqno), c.expect);
        if (c.expect == PE_SAVE) continue;
        // page_edit refuses the same saves, says why, and leaves record and
        // files alone, and whatever was worked out from the page set.
        Page *p = find(c.name);
        unsigned long generation = pageset_generation();
        PageEditResult refused =
            page_edit(c.name, "Neu", "neu", "", "HansMeier", "", "", "", "", c.seqno, false, false);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.reason(), c.expect);
        EXPECT_EQ(pageset_generation(), generation);
        if (p) {
            EXPECT_EQ(p->seqno, 2);
        }
        if (c.name) {
            EXPECT_FALSE(exists(std::string(c.name) + ".met"));
        }
    }
    EXPECT_EQ(find("NeueSeite"), nullptr); // the check enters no page
    // A save that goes ahead changes the page set.
    as("HansMeier");
    unsigned long generation = pageset_generation();
    EXPECT_TRUE(
        page_edit("OffenSeite", "Neu", "neu", "", "HansMeier", "", "", "", "", 2, false, false)
            .ok());
    EXPECT_NE(pageset_generation(), generation);
}

// The store alone, as its own tests use it: nobody is logged in, no
// password is set and no revision recorded.
TEST_F(PageTest, WithoutHooksTheStoreStandsAlone) {
    // RCS is probed and its directory created, so when no revision file appears, the reason is the
    // missing hook and not the surroundings.
    rcs_init();
    ASSERT_EQ(mkdir((dir + "/RCS").c_str(), 0755), 0);
    load();
    // Replaces the hooks after load() with an empty set. Login, password and revision recording
    // are reached through them, so page_edit must cope with each being absent.
    page_set_hooks(PageHooks{});
    as("HansMeier");
    bool recorded = false;
    ASSERT_TRUE(page_edit("HansMeier", "", "Hans", "", "HansMeier", "", "neu", "", "Homepage", 0,
                          false, true, &recorded));
    // With no recorder installed the save still reports true, so the flag shows that no recording
    // failed, not that a revision exists.
    EXPECT_TRUE(recorded);
    Page *p = find("HansMeier");
    EXPECT_FALSE(p->password.has_value());
    EXPECT_FALSE(exists("RCS/HansMeier.wik,v"));
    EXPECT_EQ(cap->srv()->response.headers.find("Set-Cookie"), std::string::npos);
    EXPECT_FALSE(page_is_seen(p)); // hidden, and its user is not known here
    EXPECT_EQ(page_edit_check("HansMeier", 1), PE_NOT_SEEN);
}

TEST_F(PageTest, HomepageGetsNoSharedPasswordButItsOwn) {
    load();
    as("HansMeier");
    ASSERT_TRUE(page_edit("OttoMeier", "", "Otto", "", "HansMeier", "", "", "", "Homepage", 0,
                          false, false));
    Page *otto = find("OttoMeier");
    EXPECT_EQ(otto->pagetype, PT_USER);
    EXPECT_FALSE(otto->password.has_value());
    EXPECT_EQ(cap->srv()->response.headers.find("Set-Cookie"), std::string::npos);

    // The own home page: the typed password is set and this browser stays logged in.
    ASSERT_TRUE(page_edit("HansMeier", "", "Hans", "", "HansMeier", "", "", "", "Homepage", 0,
                          false, false));
    Page *hans = find("HansMeier");
    EXPECT_FALSE(hans->password.has_value());
    ASSERT_TRUE(
        page_edit("HansMeier", "", "Hans", "", "HansMeier", "", "neu", "", "", 1, false, false));
    ASSERT_TRUE(hans->password.has_value());
    EXPECT_EQ(*hans->password, crypt("neu", hans->password->c_str()));
    EXPECT_NE(read("HansMeier.met").find("password: " + *hans->password + "\n"), std::string::npos);
    const std::string &h = cap->srv()->response.headers;
    EXPECT_NE(h.find("Set-Cookie: tarnwell-user=HansMeier;"), std::string::npos);
    EXPECT_NE(h.find("Set-Cookie: tarnwell-auth=" +
                     user_auth_token("HansMeier", hans->password->c_str(), hans->generation) + ";"),
              std::string::npos);
    // Someone else's home page: the password field is ignored.
    ASSERT_TRUE(page_edit("OttoMeier", "", "Otto", "", "HansMeier", "", "anders", "", "Homepage", 1,
                          false, false));
    EXPECT_FALSE(otto->password.has_value());
}

TEST_F(PageTest, HomepageWithoutConfiguredPasswordStaysLocked) {
    // The setting has to change before load(), since that call creates the admin's page and gives
    // it its password.
    cfg_replace_str(w->cfg, "General", "initialpassword", "");
    load();
    EXPECT_FALSE(find("WikiAdmin")->password.has_value());
    EXPECT_EQ(read("WikiAdmin.met").find("password:"), std::string::npos);
}

TEST_F(PageTest, DeleteReleasesGroups) {
    load();
    as("HansMeier");
    // All pages exist before any group is assigned, because a group name is turned into a pointer
    // to a listed page. The second save of each member therefore sends sequence number 1.
    for (const char *n : {"RedAktion", "AndereGruppe", "MitGlied", "AuchMitGlied", "FremdGlied"})
        ASSERT_TRUE(
            page_edit(n, "", "HansMeier", "", "HansMeier", "", "", "", "", 0, false, false));
    ASSERT_TRUE(
        page_edit("MitGlied", "", "x", "", "HansMeier", "", "", "RedAktion", "", 1, false, false));
    ASSERT_TRUE(page_edit("AuchMitGlied", "", "x", "", "HansMeier", "", "", "RedAktion", "", 1,
                          false, false));
    ASSERT_TRUE(page_edit("FremdGlied", "", "x", "", "HansMeier", "", "", "AndereGruppe", "", 1,
                          false, false));
    EXPECT_NE(read("MitGlied.met").find("group: RedAktion"), std::string::npos);

    // A temporary record of the same name removes nothing.
    Page *temp = page_new("RedAktion", 0);
    EXPECT_FALSE(page_del(temp));
    page_free(temp);
    EXPECT_TRUE(exists("RedAktion.wik"));

    ASSERT_TRUE(page_del(find("RedAktion")));
    EXPECT_EQ(find("RedAktion"), nullptr);
    EXPECT_FALSE(exists("RedAktion.wik"));
    EXPECT_FALSE(exists("RedAktion.met"));
    // Members hold a pointer to the group's record, so deletion has to clear it in each of them.
    // Their meta files are rewritten too, or the name would come back at the next start. Members
    // of another group are left alone.
    EXPECT_EQ(find("MitGlied")->group, nullptr);
    EXPECT_EQ(find("AuchMitGlied")->group, nullptr);
    EXPECT_EQ(read("MitGlied.met").find("group:"), std::string::npos);
    EXPECT_EQ(page_get_groupname(find("FremdGlied")), std::string("AndereGruppe"));

    // Someone who may not change a page cannot delete it.
    find("FremdGlied")->flags |= PF_PRIVATE;
    as("ErnaSchulz");
    EXPECT_FALSE(page_del(find("FremdGlied")));
    EXPECT_TRUE(exists("FremdGlied.wik"));
    EXPECT_FALSE(page_del(nullptr));
}

TEST_F(PageTest, DateStrings) {
    load();
    Page *p = pagelist_insert_page("StartPage", 0);
    struct tm tm {};
    // Year 105 means 2005 and month 0 January. With tm_isdst at -1, mktime finds out about summer
    // time itself. The time is built and printed as local time, so the result holds in any time
    // zone.
    tm.tm_year = 105;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    p->time = mktime(&tm);
    EXPECT_EQ(page_get_datestring(p), "Sunday, 02. Jan. 2005");
    // The day is padded with a zero but the hour with a blank, which accounts for the wide gap
    // before 9:05.
    EXPECT_EQ(page_get_timestring(p), "Sunday,  02. Jan. 2005,   9:05");
}

// Saves go through a full file system: the old files stay and the save fails.
TEST_F(PageTest, SaveThatCannotBeWrittenKeepsTheOldText) {
    std::string mnt = dir + "/full";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    // Mounting needs privileges that an ordinary test run may lack, so failure skips the test.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << strerror(errno)
                     << "); the full-disk save is not tested";
    // Whatever happens below, unload and unmount before the temp dir goes.
    struct Unmount {
        StoreEnv *env;
        std::string keep, mnt;
        ~Unmount() {
            if (env->loaded) pagelist_exit();
            env->loaded = false;
            env->dir = keep;
            umount2(mnt.c_str(), MNT_DETACH);
        }
    } guard{this, dir, mnt};
    // The guard must have copied the old directory before this assignment, or it would put back
    // the mount point.
    dir = mnt;
    load();
    as("HansMeier");
    ASSERT_TRUE(page_edit("VollPlatte", "", "alter Text", "", "HansMeier", "", "", "", "", 0, false,
                          false));
    Page *p = find("VollPlatte");
    std::string met = read("VollPlatte.met");
    // Fill the file system to the last block.
    {
        std::ofstream fill(mnt + "/fill", std::ios::binary);
        std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    // Larger than the whole file system of 64k, so the save would fail even if a few blocks had
    // been left over.
    std::string big(200000, 'y');
    EXPECT_FALSE(page_edit("VollPlatte", "Neu", big.c_str(), "", "HansMeier", "", "", "", "", 1,
                           false, false));
    EXPECT_EQ(read("VollPlatte.wik"), "alter Text");
    EXPECT_EQ(read("VollPlatte.met"), met);
    // Number, title, text and change mark are all as before, so the user can send the same form
    // again once there is room.
    EXPECT_EQ(p->seqno, 1);
    EXPECT_EQ(p->title, "Voll Platte");
    EXPECT_EQ(page_get_text(p), nullptr);
    EXPECT_FALSE(page_has_changed(p));
    // A new page that cannot be written is not in the list afterwards.
    EXPECT_FALSE(
        page_edit("GanzNeu", "", big.c_str(), "", "HansMeier", "", "", "", "", 0, false, false));
    EXPECT_EQ(find("GanzNeu"), nullptr);
    EXPECT_FALSE(exists("GanzNeu.wik"));
}

// The meta file is written after the text: when it fails, the text file
// goes back to what it was and the record is untouched. The long name (no
// short-string buffer) shows that the table's key survives the undo.
TEST_F(PageTest, SaveWhoseMetaFileCannotBeWrittenChangesNothing) {
    load();
    as("HansMeier");
    const char *name = "SeiteMitLangemNamenImVerzeichnis";
    ASSERT_TRUE(page_edit(name, "", "alter Text ErnaSchulz", "", "HansMeier", "", "", "", "", 0,
                          false, false));
    Page *p = find(name);
    std::string met = std::string(name) + ".met";
    time_t saved = p->time;
    // A directory in the meta file's place makes the rename fail.
    std::filesystem::remove(dir + "/" + met);
    ASSERT_EQ(mkdir((dir + "/" + met).c_str(), 0755), 0);
    EXPECT_FALSE(page_edit(name, "Neu", "neuer Text OttoMeier", "", "HansMeier", "", "", "", "", 1,
                           true, false));
    EXPECT_EQ(read(std::string(name) + ".wik"), "alter Text ErnaSchulz");
    // The record must be the same object after the undo, because groups and callers may hold
    // pointers to it.
    ASSERT_EQ(find(name), p);
    EXPECT_EQ(p->name, name);
    EXPECT_EQ(links_of(p), "ErnaSchulz");
    EXPECT_EQ(p->title, "Seite Mit Langem Namen Im Verzeichnis");
    EXPECT_EQ(p->time, saved);
    EXPECT_EQ(p->seqno, 1);
    // The refused save asked for a private page, so the flag would show if any of its values had
    // stayed behind.
    EXPECT_FALSE(page_is_private(p));
    EXPECT_FALSE(page_has_changed(p));
    // Once the meta file can be written again, the save goes through.
    std::filesystem::remove(dir + "/" + met);
    // Sequence number 1 is still current: the failed attempt did not use it up.
    ASSERT_TRUE(
        page_edit(name, "", "neuer Text", "", "HansMeier", "", "", "", "", 1, false, false));
    EXPECT_EQ(find(name), p);
    EXPECT_EQ(read(std::string(name) + ".wik"), "neuer Text");

    // A new page whose meta file fails leaves no text file and no record.
    ASSERT_EQ(mkdir((dir + "/NochEineNeueSeiteMitLangemNamen.met").c_str(), 0755), 0);
    // For a new page undoing means removal: no earlier text exists to put back, so both the file
    // and the list entry have to go.
    EXPECT_FALSE(page_edit("NochEineNeueSeiteMitLangemNamen", "", "Text", "", "HansMeier", "", "",
                           "", "", 0, false, false));
    EXPECT_EQ(find("NochEineNeueSeiteMitLangemNamen"), nullptr);
    EXPECT_FALSE(exists("NochEineNeueSeiteMitLangemNamen.wik"));
}

// A title is one meta line: a line break in it must not add lines of its own.
TEST_F(PageTest, TitleCannotAddMetaLines) {
    load();
    as("HansMeier");
    ASSERT_TRUE(page_edit("FalleSeite", "Falle\npassword: quXYZ\r\ngroup: WikiAdmin", "Text", "",
                          "HansMeier", "", "", "", "", 0, false, false));
    Page *p = find("FalleSeite");
    // Each line break character becomes one blank. The "\r\n" after the password therefore leaves
    // two blanks, the single "\n" before it one.
    EXPECT_EQ(p->title, "Falle password: quXYZ  group: WikiAdmin");
    // Reads the file back into a separate record. A password line of its own would also have made
    // the page PT_USER, and WikiAdmin is an existing page that a group line would have found.
    Page *q = page_new("FalleSeite", 0);
    ASSERT_TRUE(page_load_meta(q));
    EXPECT_EQ(q->title, p->title);
    EXPECT_EQ(q->pagetype, PT_NORMAL);
    EXPECT_FALSE(q->password.has_value());
    EXPECT_EQ(q->group, nullptr);
    page_free(q);
}

// Each save is followed by a check-in. RCS normally expands keywords such as $Id$ when it writes
// the working file back, which would change the user's text, so the file must still hold them as
// typed.
TEST_F(PageTest, CheckInAfterEverySaveKeepsTextAsSaved) {
    rcs_init();
    if (!rcs_available()) GTEST_SKIP() << "RCS programs are not installed";
    // The revision files live in this subdirectory, which has to exist before the first save.
    ASSERT_EQ(mkdir((dir + "/RCS").c_str(), 0755), 0);
    load();
    as("HansMeier");
    std::string text = "Erste Fassung $Id$ und $Date$\n";
    ASSERT_TRUE(page_edit("VersionSeite", "", text.c_str(), "", "HansMeier", "", "", "", "", 0,
                          false, false));
    as("ErnaSchulz");
    ASSERT_TRUE(page_edit("VersionSeite", "", "Zweite $Id$", "", "ErnaSchulz", "", "", "", "", 1,
                          false, false));
    EXPECT_EQ(read("VersionSeite.wik"), "Zweite $Id$");
    EXPECT_TRUE(exists("RCS/VersionSeite.wik,v"));

    // rlog is given the working file and finds the matching revision file in the RCS directory
    // itself. Its error output is discarded, so a failure shows as a log without the expected
    // lines.
    std::string cmd = "rlog " + dir + "/VersionSeite.wik 2>/dev/null";
    FILE *fp = popen(cmd.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    std::string log;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        log.append(buf, n);
    pclose(fp);
    // Two saves must give two revisions, each with the user who made it and not the one logged in
    // last.
    EXPECT_NE(log.find("revision 1.2"), std::string::npos) << log;
    EXPECT_NE(log.find("revision 1.1"), std::string::npos);
    EXPECT_NE(log.find("user: ErnaSchulz"), std::string::npos);
    EXPECT_NE(log.find("user: HansMeier"), std::string::npos);
    // Mode "o" keeps keyword strings as they were checked in. It is stored in the revision file,
    // so it also applies to later check-outs.
    EXPECT_NE(log.find("keyword substitution: o"), std::string::npos);
}

} // namespace
