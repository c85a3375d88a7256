// Headings through the real binary: their anchors, the section editor and
// its merge with a change made meanwhile, the table of contents, links to a
// heading, attachments named in the text, and the old name of a renamed
// page.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

// The ids of the headings in a page view, in order.
std::vector<std::string> heading_ids(const std::string &body) {
    std::vector<std::string> ids;
    static const std::regex id("<h[123] id=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), id); it != std::sregex_iterator();
         ++it)
        ids.push_back((*it)[1]);
    return ids;
}

std::string utf8_of(const std::string &latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool has_rcs() {
    return !program_path("rlog").empty() && !program_path("ci").empty() &&
           !program_path("merge").empty();
}

const std::string meta_of_hans = "title: Seite\nowner: HansMeier\n";

// A page of three sections; the second holds a subsection of its own.
const std::string three = "Vorwort.\n"
                          "== Eins\n"
                          "Erster Text.\n"
                          "== Zwei\n"
                          "Zweiter Text.\n"
                          "= Zwei Unter\n"
                          "Unterer Text.\n"
                          "== Drei\n"
                          "Dritter Text.\n";

class Sections : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        erna = login("ErnaSchulz", "ernapw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(erna, "tarnwell-auth=")) << erna;
    }

    // The editor's form fields as a browser would send them back with text.
    std::vector<std::pair<std::string, std::string>> form_from(const std::string &body,
                                                               const std::string &text) {
        std::vector<std::pair<std::string, std::string>> f = {
            {"page", html_text(field_of(body, "page"))},
            {"title", html_text(field_of(body, "title"))},
            {"seqno", field_of(body, "seqno")},
            {"token", field_of(body, "token")},
            {"text", text}};
        if (std::string rev = field_of(body, "baserev"); !rev.empty())
            f.push_back({"baserev", rev});
        if (std::string s = field_of(body, "section"); !s.empty()) f.push_back({"section", s});
        return f;
    }

    std::string hans, erna;
};

} // namespace

TEST_F(Sections, AnchorsAreMadeFromTheTextUniqueAndStableAcrossSaves) {
    // Heading line (Latin-1, as the page file holds it) and its anchor.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"= Einf\xFChrung", "einfuehrung"},
        {"== Gr\xF6\xDF"
         "e & Ma\xDF"
         "e",
         "groesse-masse"},
        {"=== \xC4pfel, \xD6l, \xDC"
         "bel",
         "aepfel-oel-uebel"},
        {"=   Mehr   Platz  ", "mehr-platz"},
        {"= !!!", "abschnitt"},
        {"= 1. Einleitung", "abschnitt-1-einleitung"}, // never a footnote's "1"

        {"= Caf\xE9 Nr. 1", "caf-nr-1"},
        {"= Einf\xFChrung", "einfuehrung-2"}, // a repeat
        {"= Kapitel 2", "kapitel-2"},
        {"= Kapitel", "kapitel"},
        {"= Kapitel", "kapitel-3"}, // its "-2" is taken by the heading above
    };
    std::string text, between = "Text.\n";
    std::vector<std::string> want;
    for (const auto &[line, id] : cases) {
        text += line + "\n" + between;
        want.push_back(id);
    }
    write_page("MeineSeite", text, meta_of_hans);
    begin();
    HttpResponse view = get("/Wiki/MeineSeite", hans);
    ASSERT_EQ(view.status, 200);
    EXPECT_EQ(heading_ids(view.body), want);
    EXPECT_TRUE(has(view.body, "<h3 id=\"einfuehrung\">Einf\xC3\xBChrung\n"));

    // Saved again with a change between the headings: the same anchors.
    HttpResponse form = get("/Edit/MeineSeite", hans);
    std::string changed = text;
    changed.replace(changed.find(between), between.size(), "Anderer Text.\n");
    HttpResponse saved = save(hans, form_from(form.body, utf8_of(changed)));
    ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 500);
    EXPECT_TRUE(has(file_text(pagedir + "/MeineSeite.wik"), "Anderer Text."));
    EXPECT_EQ(heading_ids(get("/Wiki/MeineSeite", erna).body), want);
}

TEST_F(Sections, EditLinksOnlyForThoseWhoMayChangeThePage) {
    write_page("MeineSeite", three, meta_of_hans);
    write_page("PrivatSeite", three, "title: Privat\nowner: HansMeier\nprivate: yes\n");
    begin();
    std::string mine = get("/Wiki/MeineSeite", hans).body;
    EXPECT_EQ(count_of(mine, "class=\"editsection\""), 4u);
    EXPECT_TRUE(has(mine, "<h2 id=\"zwei\">Zwei\n<a class=\"editsection\" rel=\"nofollow\" "
                          "href=\"/Edit/MeineSeite?section=2\" title=\"Diesen Abschnitt "
                          "bearbeiten\">bearbeiten</a></h2>"))
        << mine;
    // Read-only to Erna; nothing to change for a visitor who is not logged in.
    EXPECT_FALSE(has(get("/Wiki/MeineSeite").body, "editsection"));
    std::string priv = get("/Wiki/PrivatSeite", erna).body;
    EXPECT_EQ(heading_ids(priv).size(), 4u);
    EXPECT_FALSE(has(priv, "editsection"));
    EXPECT_TRUE(has(get("/Wiki/PrivatSeite", hans).body, "/Edit/PrivatSeite?section=4"));
    // The print view has neither links nor anchors.
    std::string printed = get("/Print/MeineSeite", hans).body;
    EXPECT_FALSE(has(printed, "editsection"));
    EXPECT_TRUE(has(printed, "<h2>Eins\n</h2>")) << printed;
}

TEST_F(Sections, ASectionIsEditedAloneAndSavedIntoTheWholePage) {
    write_page("MeineSeite", three, meta_of_hans);
    begin();
    HttpResponse form = get("/Edit/MeineSeite?section=2", hans);
    ASSERT_EQ(form.status, 200);
    // The section runs to the next heading of its level: the subsection
    // is part of it.
    EXPECT_EQ(textarea_of(form.body), "== Zwei\nZweiter Text.\n= Zwei Unter\nUnterer Text.\n");
    EXPECT_EQ(field_of(form.body, "section"), "2");
    EXPECT_EQ(textarea_of(get("/Edit/MeineSeite?section=4", hans).body),
              "== Drei\nDritter Text.\n");

    // A preview keeps the form on its section.
    auto fields = form_from(form.body, "== Zwei\nNeuer zweiter Text.");
    fields.push_back({"preview", " Vorschau "});
    HttpResponse preview = save(hans, fields);
    EXPECT_EQ(field_of(preview.body, "section"), "2");
    EXPECT_EQ(textarea_of(preview.body), "== Zwei\nNeuer zweiter Text.");

    // Saved without its last line end: the next section still starts a line.
    HttpResponse saved = save(hans, form_from(form.body, "== Zwei\nNeuer zweiter Text."));
    ASSERT_EQ(saved.status, 200) << saved.body.substr(0, 500);
    EXPECT_EQ(file_text(pagedir + "/MeineSeite.wik"),
              "Vorwort.\n== Eins\nErster Text.\n== Zwei\nNeuer zweiter Text.\n== Drei\nDritter "
              "Text.\n");
    // A section saved as nothing goes.
    form = get("/Edit/MeineSeite?section=1", hans);
    ASSERT_EQ(save(hans, form_from(form.body, "")).status, 200);
    EXPECT_EQ(file_text(pagedir + "/MeineSeite.wik"),
              "Vorwort.\n== Zwei\nNeuer zweiter Text.\n== Drei\nDritter Text.\n");
}

TEST_F(Sections, ASectionSaveKeepsAChangeMadeMeanwhileElsewhereInThePage) {
    if (!has_rcs())
        GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
    begin();
    ASSERT_EQ(save(hans, {{"page", "MeineSeite"}, {"text", three}}).status, 200);
    HttpResponse hansform = get("/Edit/MeineSeite?section=3", hans);
    // Erna changes the first section meanwhile (the lock given back first).
    ASSERT_EQ(save(hans, {{"page", "MeineSeite"}, {"cancel", " Abbrechen "}}).status, 200);
    HttpResponse ernaform = get("/Edit/MeineSeite?section=1", erna);
    ASSERT_EQ(field_of(ernaform.body, "section"), "1");
    ASSERT_EQ(save(erna, form_from(ernaform.body, "== Eins\nErnas Text.\n")).status, 200);

    // Hans's section save is merged into the page as Erna left it.
    HttpResponse merged =
        save(hans, form_from(hansform.body, "= Zwei Unter\nHans' unterer Text.\n"));
    ASSERT_EQ(merged.status, 409) << merged.body.substr(0, 500);
    std::string both = "Vorwort.\n== Eins\nErnas Text.\n== Zwei\nZweiter Text.\n= Zwei Unter\n"
                       "Hans' unterer Text.\n== Drei\nDritter Text.\n";
    EXPECT_EQ(textarea_of(merged.body), both);
    EXPECT_TRUE(has(html_text(merged.body), "Beide \xC3\x84nderungen sind unten zusammengef"));
    // The merged form is the whole page's.
    EXPECT_EQ(field_of(merged.body, "section"), "");
    ASSERT_EQ(save(hans, form_from(merged.body, textarea_of(merged.body))).status, 200);
    EXPECT_EQ(file_text(pagedir + "/MeineSeite.wik"), both);
    // A section emptied meanwhile is merged as well: the page loses only it.
    HttpResponse emptied = get("/Edit/MeineSeite?section=4", hans);
    ASSERT_EQ(save(hans, {{"page", "MeineSeite"}, {"cancel", " Abbrechen "}}).status, 200);
    ernaform = get("/Edit/MeineSeite?section=1", erna);
    ASSERT_EQ(save(erna, form_from(ernaform.body, "== Eins\nErnas zweiter Text.\n")).status, 200);
    merged = save(hans, form_from(emptied.body, ""));
    ASSERT_EQ(merged.status, 409);
    EXPECT_EQ(textarea_of(merged.body), "Vorwort.\n== Eins\nErnas zweiter Text.\n== Zwei\nZweiter "
                                        "Text.\n= Zwei Unter\nHans' unterer Text.\n");
    EXPECT_TRUE(has(html_text(merged.body), "Ihre \xC3\x84nderungen wurden nicht gespeichert"));

    // An old revision shows its anchors, but no section of it is edited.
    HttpResponse old = get("/Revision/MeineSeite?rev=1.1", hans);
    ASSERT_EQ(old.status, 200);
    EXPECT_TRUE(has(old.body, "<h2 id=\"eins\">Eins\n</h2>")) << old.body;
    EXPECT_TRUE(has(get("/Wiki/MeineSeite", hans).body, "editsection"));
}

TEST_F(Sections, ASectionThatIsNoLongerThereLosesNothing) {
    write_page("MeineSeite", three, meta_of_hans);
    begin();
    // Asked for: the whole page in the editor, with the notice.
    for (const char *asked : {"9", "0", "abc", "-1", "99999999999"}) {
        HttpResponse form = get(std::string("/Edit/MeineSeite?section=") + asked, hans);
        EXPECT_EQ(form.status, 200) << asked;
        EXPECT_EQ(textarea_of(form.body), three) << asked;
        EXPECT_EQ(field_of(form.body, "section"), "") << asked;
        EXPECT_TRUE(has(html_text(form.body), "Diesen Abschnitt gibt es in der Seite nicht"))
            << asked;
    }
    // Sent with a save (the page lost the section, or the field is forged):
    // nothing is saved, and the typed text comes back after the whole page.
    HttpResponse form = get("/Edit/MeineSeite", hans);
    for (const char *sent : {"9", "x"}) {
        auto fields = form_from(form.body, "== Neu\nGetippt.\n");
        fields.push_back({"section", sent});
        HttpResponse r = save(hans, fields);
        EXPECT_EQ(r.status, 409) << sent;
        EXPECT_EQ(textarea_of(r.body), three + "== Neu\nGetippt.\n") << sent;
        EXPECT_TRUE(has(html_text(r.body), "Den bearbeiteten Abschnitt gibt es in der Seite "
                                           "nicht mehr"))
            << sent;
        EXPECT_EQ(field_of(r.body, "section"), "") << sent;
        EXPECT_EQ(file_text(pagedir + "/MeineSeite.wik"), three) << sent;
    }
    // A page the user may not change is refused as ever, its text unshown.
    write_page("PrivatSeite", "Geheim.\n== Eins\nText.\n",
               "title: Privat\nowner: HansMeier\nprivate: yes\n");
    stop();
    begin();
    HttpResponse r = save(erna, {{"page", "PrivatSeite"}, {"text", "x"}, {"section", "5"}});
    EXPECT_NE(r.status, 200);
    EXPECT_FALSE(has(r.body, "Geheim"));
    EXPECT_EQ(file_text(pagedir + "/PrivatSeite.wik"), "Geheim.\n== Eins\nText.\n");
}

TEST_F(Sections, TableOfContentsAndLinksToAHeading) {
    write_page("MeineSeite",
               "[TableOfContents]\n=== Eins\nText.\n== Zwei\n\n= Zwei A\n\n= Zwei B\n\n=== Eins\n",
               meta_of_hans);
    write_page("ZweiZeilen", "[TableOfContents]\n= A\n= B\n", "title: Zeilen\nowner: HansMeier\n");
    write_page("LeereSeite",
               "[TableOfContents]Ohne \xDC"
               "berschriften.\n",
               meta_of_hans);
    write_page("VerweisSeite",
               "Zu [MeineSeite#zwei-a], [MeineSeite#zwei Zum zweiten Teil], [KeineSeite#eins] und "
               "[MeineSeite#eins-2].\n",
               "title: Verweise\nowner: HansMeier\n");
    begin();
    std::string view = get("/Wiki/MeineSeite", erna).body;
    // Heading lines that follow each other make one heading, as ever.
    EXPECT_TRUE(
        has(get("/Wiki/ZweiZeilen", erna).body, "<h3 id=\"a\">A\nB\n<a class=\"editsection\""));
    EXPECT_TRUE(has(view,
                    "<div class=\"toc\">\n"
                    "<ul class=\"level0\">\n"
                    "<li><span class=\"list_item\"><a href=\"#eins\">Eins</a></span><ul>\n"
                    "<li><span class=\"list_item\"><a href=\"#zwei\">Zwei</a></span><ul>\n"
                    "<li><span class=\"list_item\"><a href=\"#zwei-a\">Zwei A</a></span></li>\n"
                    "<li><span class=\"list_item\"><a href=\"#zwei-b\">Zwei B</a></span></li>\n"
                    "</ul>\n"
                    "</li>\n"
                    "</ul>\n"
                    "</li>\n"
                    "<li><span class=\"list_item\"><a href=\"#eins-2\">Eins</a></span></li>\n"
                    "</ul>\n"
                    "</div>\n"))
        << view;
    for (const char *id : {"eins", "zwei", "zwei-a", "zwei-b", "eins-2"})
        EXPECT_TRUE(has(view, std::string(" id=\"") + id + "\">")) << id;
    // Without headings the directive writes nothing.
    EXPECT_TRUE(has(get("/Wiki/LeereSeite", erna).body, "<p>\nOhne \xC3\x9C"
                                                        "berschriften.\n</p>"));

    std::string links = get("/Wiki/VerweisSeite", erna).body;
    EXPECT_TRUE(has(links, "href=\"/Wiki/MeineSeite#zwei-a\">Seite</a>")) << links;
    EXPECT_TRUE(has(links, "href=\"/Wiki/MeineSeite#zwei\">Zum zweiten Teil</a>"));
    EXPECT_TRUE(has(links, "href=\"/Wiki/MeineSeite#eins-2\">Seite</a>"));
    // A page that does not exist: the bracket stays text as before.
    EXPECT_TRUE(has(links, "[<a class=\"createpage\" title=\"Erzeuge neue Seite...\" "
                           "href=\"/Wiki/KeineSeite\">KeineSeite</a>#eins]"))
        << links;
}

TEST_F(Sections, AnAttachmentNamedInTheTextIsLinked) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "rest";
    write_page("MeineSeite", "Siehe [protokoll.pdf], [bild.png] und [fehlt.pdf].\n", meta_of_hans);
    begin();
    ASSERT_EQ(upload_file("MeineSeite", "protokoll.pdf", "%PDF-1.4 x", hans).status, 200);
    ASSERT_EQ(upload_file("MeineSeite", "bild.png", png, hans).status, 200);
    std::string view = get("/Wiki/MeineSeite", erna).body;
    EXPECT_TRUE(has(view, "Siehe <a href=\"/Attachment/MeineSeite?name=protokoll.pdf\" "
                          "title=\"/Attachment/MeineSeite?name=protokoll.pdf\" "
                          "class=\"gotopage\">protokoll.pdf</a>, <img src=\"/Attachment/"
                          "MeineSeite?name=bild.png\""))
        << view;
    EXPECT_TRUE(has(view, " und [fehlt.pdf].")) << view;
    EXPECT_EQ(get("/Attachment/MeineSeite?name=protokoll.pdf", erna).body, "%PDF-1.4 x");
}

TEST_F(Sections, ARenamedPagesOldNameLeadsToItUntilANewPageTakesIt) {
    begin();
    ASSERT_EQ(save(hans, {{"page", "AltSeite"}, {"text", "Inhalt."}}).status, 200);
    ASSERT_EQ(post("/Rename/AltSeite", form_body({{"newname", "NeueSeite"}}), hans).status, 200);
    const std::string note = "Diese Seite wurde in <a class=\"gotopage\" title=\"Interner Link\" "
                             "href=\"/Wiki/NeueSeite\">Neue Seite</a> umbenannt.";
    for (const char *path : {"/Wiki/AltSeite", "/Edit/AltSeite"}) {
        HttpResponse r = get(path, hans);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(has(r.body, note)) << path << r.body;
        EXPECT_FALSE(has(r.body, "<textarea")) << path;
    }
    EXPECT_TRUE(has(get("/Wiki/AltSeite", erna).body, note));
    // The editor for a new page of that name is still there when asked for.
    EXPECT_TRUE(has(get("/Edit/AltSeite", hans).body, "href=\"/Edit/AltSeite?create=yes\""));
    EXPECT_TRUE(has(get("/Edit/AltSeite?create=yes", hans).body, "<textarea"));

    // Kept across a restart; a second rename leads both old names on.
    stop();
    begin();
    EXPECT_TRUE(has(get("/Wiki/AltSeite", hans).body, note));
    ASSERT_EQ(post("/Rename/NeueSeite", form_body({{"newname", "DritteSeite"}}), hans).status, 200);
    for (const char *path : {"/Wiki/AltSeite", "/Wiki/NeueSeite"})
        EXPECT_TRUE(has(get(path, hans).body, "href=\"/Wiki/DritteSeite\">Dritte Seite</a> "
                                              "umbenannt."))
            << path;

    // A new page under the old name ends its note, not the other one.
    ASSERT_EQ(save(hans, {{"page", "AltSeite"}, {"text", "Ganz neu."}}).status, 200);
    EXPECT_TRUE(has(get("/Wiki/AltSeite", hans).body, "Ganz neu."));
    EXPECT_EQ(file_text(pagedir + "/renamed.lst"), "NeueSeite DritteSeite\n");
    // Renamed back to a name that had a note: the name is the page's again.
    ASSERT_EQ(post("/Rename/DritteSeite", form_body({{"newname", "NeueSeite"}}), hans).status, 200);
    EXPECT_EQ(file_text(pagedir + "/renamed.lst"), "DritteSeite NeueSeite\n");
    EXPECT_TRUE(has(get("/Wiki/NeueSeite", hans).body, "Inhalt."));

    // A page the visitor may not see does not tell its new name.
    ASSERT_EQ(save(hans, {{"page", "HansGeheim"}, {"text", "x"}, {"hidden", "yes"}}).status, 200);
    ASSERT_EQ(post("/Rename/HansGeheim", form_body({{"newname", "HansVersteckt"}}), hans).status,
              200);
    HttpResponse other = get("/Wiki/HansGeheim", erna);
    EXPECT_FALSE(has(other.body, "HansVersteckt"));
    EXPECT_TRUE(has(other.body, "<textarea"));
}
