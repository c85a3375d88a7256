// Every character a browser sends comes back: through the save, the editor,
// every view, the feed, the search, the history and the backup, with the
// page files staying single-byte.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"
#include "unit/real_reader.h"

namespace {

struct Sample {
    const char *what;
    std::string utf8; // as the browser sends it
};

// One line each, without markup of the wiki, so every view shows it as it is.
const std::vector<Sample> samples = {
    {"ascii", "Hallo Welt: 1+1=2, 50% & <b>fett</b> \"zitiert\" 'einfach'"},
    {"umlauts", "Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln: \xC3\x84pfel, \xC3\x96l, \xC3\x9C"
                "bel"},
    {"euro and quotes",
     "Preise in \xE2\x82\xAC: 3,50 \xE2\x82\xAC \xE2\x80\xA6 Stand \xE2\x80\x9Eheute\xE2\x80\x9C "
     "\xE2\x80\x93 gut"},
    {"typography", "\xE2\x80\x9A"
                   "a\xE2\x80\x98 \xE2\x80\x9C"
                   "b\xE2\x80\x9D \xE2\x80\x94 \xE2\x80\xA2 Marke\xE2\x84\xA2 \xC5\x92uvre"},
    {"polish", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
    {"greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
              "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5"},
    {"emoji and arrow", "Gut gemacht \xF0\x9F\x98\x80 \xE2\x86\x92 weiter"},
    {"typed references", "So schreibt man &#8594; und &#60;script&#62; &#38; &amp;"},
};

class Characters : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        config["General"]["publicfeed"] = "yes";
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        ASSERT_FALSE(admin.empty());
    }
    HttpResponse save(const std::vector<std::pair<std::string, std::string>> &fields) {
        return post("/Save/Result", form_body(fields), admin);
    }
    std::string admin;
};

TEST_F(Characters, EverySampleSurvivesSaveEditorViewsFeedAndSearch) {
    int n = 0;
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.what);
        std::string page = "ZeichenSeite" + std::to_string(++n);
        HttpResponse r = save({{"page", page}, {"title", s.utf8}, {"text", s.utf8 + "\n"}});
        ASSERT_EQ(r.status, 200) << r.raw;

        // Stored single-byte: no byte of a UTF-8 sequence lead or of 0x81-0xFF
        // control, only Windows-1252 and references.
        std::string stored = read_file(pagedir + "/" + page + ".wik");
        for (unsigned char c : stored)
            EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);

        EXPECT_EQ(textarea_of(get("/Edit/" + page, admin).body), s.utf8 + "\n");
        EXPECT_EQ(textarea_of(get("/Text/" + page, admin).body), s.utf8 + "\n");
        for (const char *view : {"/Wiki/", "/Print/"}) {
            std::string body = get(view + page, admin).body;
            EXPECT_TRUE(has(html_text(body), s.utf8)) << view << body;
            EXPECT_TRUE(has(html_text(body), "<title>" + s.utf8 + "</title>")) << view;
            EXPECT_FALSE(has(body, "<script>")) << view;
        }
        // The editor's title field holds the title as typed.
        EXPECT_TRUE(has(html_text(get("/Edit/" + page, admin).body),
                        "name=\"title\" value=\"" + s.utf8 + "\""));

        HttpResponse found =
            post("/Search/Result",
                 form_body({{"tarnwell-search", s.utf8}, {"fullsearch", "Volltext"}}), admin);
        EXPECT_TRUE(has(found.body, "/Wiki/" + page + "\"")) << found.body;
        // The search text is shown as typed in the search field.
        EXPECT_TRUE(has(html_text(found.body), "value=\"" + s.utf8 + "\"")) << found.body;
    }

    HttpResponse feed = get(feed_address("WikiAdmin", admin));
    ASSERT_EQ(feed.status, 200);
    TempFile f(feed.body, ".xml");
    ReaderResult lint = run_reader({XMLLINT, "--noout", f.path()});
    EXPECT_EQ(lint.status, 0) << lint.err << feed.body;
    // xmllint gives the text of each description as the reader sees it.
    ReaderResult texts = run_reader({XMLLINT, "--xpath", "//item/description/text()", f.path()});
    ReaderResult titles = run_reader({XMLLINT, "--xpath", "//item/title/text()", f.path()});
    for (const Sample &s : samples) {
        EXPECT_TRUE(has(html_text(texts.out), s.utf8)) << s.what << texts.out;
        EXPECT_TRUE(has(html_text(titles.out), s.utf8)) << s.what << titles.out;
    }
    // Typed references stay text in the feed as well.
    EXPECT_TRUE(has(feed.body, "&amp;#8594;")) << feed.body;
}

TEST_F(Characters, HistoryAndDifferenceShowTheCharacters) {
    std::string all;
    for (const Sample &s : samples)
        all += s.utf8 + "\n";
    ASSERT_EQ(save({{"page", "VerlaufSeite"}, {"text", "Anfang\n"}}).status, 200);
    ASSERT_EQ(save({{"page", "VerlaufSeite"}, {"text", "Anfang\n" + all}, {"seqno", "1"}}).status,
              200);
    HttpResponse diff = get("/Diff/VerlaufSeite?rev1=1.1&rev2=1.2", admin);
    ASSERT_EQ(diff.status, 200);
    for (const Sample &s : samples)
        EXPECT_TRUE(has(html_text(diff.body), s.utf8)) << s.what << diff.body;
    EXPECT_FALSE(has(diff.body, "<script>"));
}

TEST_F(Characters, EuroSearchFindsOnlyTheEuro) {
    ASSERT_EQ(save({{"page", "EuroSeite"}, {"text", "Preis 3 \xE2\x82\xAC"}}).status, 200);
    ASSERT_EQ(save({{"page", "StrichSeite"}, {"text", "unter_strich"}}).status, 200);
    HttpResponse found =
        post("/Search/Result",
             form_body({{"tarnwell-search", "\xE2\x82\xAC"}, {"fullsearch", "x"}}), admin);
    EXPECT_TRUE(has(found.body, "/Wiki/EuroSeite\"")) << found.body;
    EXPECT_FALSE(has(found.body, "/Wiki/StrichSeite\"")) << found.body;
    // The file holds the Windows-1252 byte, which the other RCS tools read.
    EXPECT_EQ(read_file(pagedir + "/EuroSeite.wik"), "Preis 3 \x80");
}

TEST_F(Characters, RtfWritesUnicodeForWhatLatin1Lacks) {
    std::string text = "Preis \xE2\x82\xAC, Za\xC5\x82\xC3\xB3\xC5\xBC, \xF0\x9F\x98\x80 & &#60;x";
    ASSERT_EQ(save({{"page", "RtfSeite"}, {"title", "Titel \xE2\x86\x92"}, {"text", text}}).status,
              200);
    HttpResponse r = get("/Richtext/RtfSeite.rtf", admin);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Preis \\u8364?, Za\\u322?\xF3\\u380?, \\u-10179?\\u-8704? & &#60;x"))
        << r.body;
    EXPECT_TRUE(has(r.body, "{\\info\\title Titel \\u8594?}")) << r.body;
    if (reader_installed(UNRTF)) {
        TempFile f(r.body, ".rtf");
        ReaderResult read = run_reader({UNRTF, "--html", f.path()});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_TRUE(has(read.out, "&euro;")) << read.out;
        EXPECT_TRUE(has(read.out, "&#322;")) << read.out;
    }
}

TEST_F(Characters, HostileReferencesNeverBecomeMarkupOrControl) {
    // Written straight into the file: references the form never makes.
    const std::string hostile = "a&#0;b&#x110000;c&#60;script&#62;d&#1114112;e&#55296;f&#128;g"
                                "&#9;h&#0000065;i&#12345678;j&#65535;k\x81l";
    write_page("BoeseSeite", hostile + "\n", "title: " + hostile + "\nowner: WikiAdmin\n");
    stop();
    ASSERT_TRUE(start()) << stderr_text();
    admin = login("WikiAdmin", "geheim");
    for (const char *view : {"/Wiki/", "/Print/", "/Edit/", "/Text/"}) {
        std::string body = get(std::string(view) + "BoeseSeite", admin).body;
        SCOPED_TRACE(view);
        EXPECT_FALSE(has(body, "&#0;"));
        EXPECT_FALSE(has(body, "&#60;"));
        EXPECT_FALSE(has(body, "&#128;"));
        EXPECT_FALSE(has(body, "&#9;"));
        EXPECT_FALSE(has(body, "&#55296;"));
        EXPECT_FALSE(has(body, "&#65535;"));
        EXPECT_TRUE(has(body, "&amp;#60;script&amp;#62;")) << body;
        // The unassigned byte 0x81 is shown as the replacement character.
        EXPECT_TRUE(has(body, "k\xEF\xBF\xBDl")) << body;
        for (unsigned char c : body)
            EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << int(c);
    }
    HttpResponse rtf = get("/Richtext/BoeseSeite.rtf", admin);
    EXPECT_FALSE(has(rtf.body, "\\u0?"));
    EXPECT_FALSE(has(rtf.body, "\\u60?"));
    EXPECT_TRUE(has(rtf.body, "&#60;script")) << rtf.body;
    HttpResponse feed = get(feed_address("WikiAdmin", admin));
    TempFile f(feed.body, ".xml");
    EXPECT_EQ(run_reader({XMLLINT, "--noout", f.path()}).status, 0) << feed.body;
    EXPECT_FALSE(has(feed.body, "<script"));
}

TEST_F(Characters, InvalidUtf8FromTheClientStaysTextAsThePartSays) {
    // Latin-1 from an old browser: the first byte is no UTF-8 lead, so the
    // bytes stay as sent and are those letters.
    ASSERT_EQ(post("/Save/Result", "page=AltSeite&text=%E4ndern+%3Cb%3E+%C3%A4", admin).status,
              200);
    EXPECT_EQ(read_file(pagedir + "/AltSeite.wik"), "\xE4ndern <b> \xC3\xA4");
    std::string body = get("/Wiki/AltSeite", admin).body;
    EXPECT_TRUE(has(body, "\xC3\xA4ndern &lt;b&gt; \xC3\x83\xC2\xA4")) << body;
}

TEST_F(Characters, BackupNamesBeyondAsciiReadBackInUtf8) {
    // The page name "ÄrgerSeite" in the Latin-1 locale.
    ASSERT_EQ(
        post("/Save/Result", "page=%C3%84rgerSeite&text=%C3%A4rgerlich+%E2%82%AC", admin).status,
        200);
    ASSERT_TRUE(std::filesystem::exists(pagedir + "/\xC4rgerSeite.wik"));
    HttpResponse r = get("/Backup/pages.tar", admin);
    ASSERT_EQ(r.status, 200);
    TempFile f(r.body, ".tar");
    for (const char *tar : {"/usr/bin/tar", "/usr/bin/bsdtar"}) {
        SCOPED_TRACE(tar);
        std::string out = root + "/x" + std::to_string(std::string(tar).size());
        std::filesystem::create_directory(out);
        ReaderResult list = run_reader({tar, "-tf", f.path()});
        EXPECT_EQ(list.status, 0) << list.err;
        // The test runs in no particular locale; the UTF-8 name is what
        // either reader lists or extracts in a UTF-8 one.
        std::vector<std::string> args = {
            "/usr/bin/env", "LC_ALL=C.UTF-8", tar, "-xf", f.path(), "-C", out};
        ReaderResult x = run_reader(args);
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(read_file(out + "/\xC3\x84rgerSeite.wik"), "\xE4rgerlich \x80");
    }
}

} // namespace
