// The pages a new wiki starts with, the editor's markup reference and the
// templates a new page may start from, through the real binary.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

const char category_meta[] = "title: Vorlagen\npagetype: category\nowner: WikiAdmin\n";

class HelpTemplates : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_page("SomePage", "Ein Text.", "title: Some Page\nowner: HansMeier\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    // The text area's content of an editor page.
    static std::string textarea(const std::string &body) {
        std::smatch m;
        if (!std::regex_search(body, m, std::regex("<textarea[^>]*>\n?([^<]*)</textarea>")))
            return "<none>";
        return m[1];
    }
    static std::string today() {
        time_t now = time(nullptr);
        char buf[32];
        strftime(buf, sizeof buf, "%d.%m.%Y", localtime(&now));
        return buf;
    }
    std::string hans;
};

// --init writes the German starter pages beside the configuration, but a
// page already in the directory keeps its files.
TEST_F(HelpTemplates, InitWritesStarterPagesAndLeavesExistingOnesAlone) {
    std::string data = home + "/.tarnwell/neuwiki/pages";
    fs::create_directories(data);
    write_file(data + "/StartPage.wik", "Unsere eigene Startseite.\n");
    std::string err;
    ASSERT_EQ(run_binary({"--init", "neuwiki", std::to_string(port)}, &err), 0) << err;
    EXPECT_EQ(read_file(data + "/StartPage.wik"), "Unsere eigene Startseite.\n");
    EXPECT_FALSE(fs::exists(data + "/StartPage.met"));
    for (const char *name : {"HelpPage", "KategorieVorlage", "ProtokollVorlage"}) {
        EXPECT_TRUE(fs::exists(data + "/" + name + ".wik")) << name;
        EXPECT_NE(read_file(data + "/" + name + ".met").find("owner: WikiAdmin\n"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(read_file(data + "/KategorieVorlage.met").find("pagetype: category\n"),
              std::string::npos);
    // Write-protected as the built-in help was; Latin-1 as every page.
    EXPECT_NE(read_file(data + "/HelpPage.met").find("private: yes\n"), std::string::npos);
    EXPECT_NE(read_file(data + "/HelpPage.wik")
                  .find("\xDC"
                        "berschriften"),
              std::string::npos);
    std::string ini = read_file(home + "/.tarnwell/neuwiki.ini");
    EXPECT_NE(ini.find("\ntemplatecategory = KategorieVorlage\n"), std::string::npos) << ini;

    // A fresh --init makes the StartPage too, in German.
    std::string fresh = home + "/.tarnwell/zweitwiki/pages";
    ASSERT_EQ(run_binary({"--init", "zweitwiki"}, &err), 0) << err;
    EXPECT_NE(read_file(fresh + "/StartPage.wik").find("Die ersten Schritte"), std::string::npos);
}

// The starter pages, served by a wiki: the help renders every construct it
// describes, the start page's links lead somewhere, and the example
// template is offered with its placeholders replaced.
TEST_F(HelpTemplates, StarterPagesRenderAndTheExampleTemplateWorks) {
    std::string err;
    ASSERT_EQ(run_binary({"--init", "neuwiki", std::to_string(port)}, &err), 0) << err;
    for (const auto &f : fs::directory_iterator(home + "/.tarnwell/neuwiki/pages"))
        fs::copy_file(f.path(), pagedir + "/" + f.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    // The images an installed wiki has, for the help's example of one.
    fs::copy_file(TW_SOURCE_DIR "/Images/people.png", imagedir + "/people.png");
    begin();

    HttpResponse help = get("/Wiki/HelpPage", hans);
    ASSERT_EQ(help.status, 200);
    const std::string &b = help.body;
    for (const char *html :
         {"<div class=\"toc\">", "id=\"ueberschriften\"", "<b>fett</b>", "<i>kursiv</i>", "<ul>",
          "<ol class=\"level0\">", "<blockquote>", "<table", "<pre>", "<hr",
          "href=\"/Wiki/StartPage\"", "href=\"/Wiki/HelpPage#listen\"",
          "href=\"https://www.example.org/\" title=",
          "class=\"createpage\" title=\"Erzeuge neue Seite...\" href=\"/Wiki/SpielWiese\"",
          "href=\"/Wiki/KategorieVorlage#vorlagen\""})
        EXPECT_NE(b.find(html), std::string::npos) << html << "\n" << b;
    // Outside the grey boxes no bracket is left but the footnotes' numbers:
    // each one meant something.
    std::string shown =
        std::regex_replace(b, std::regex("<pre>[^]*?</pre>|<[^>]*>|\\[\\d+\\]"), "");
    size_t start = shown.find("Diese Seite beschreibt");
    ASSERT_NE(start, std::string::npos);
    shown = shown.substr(start);
    EXPECT_EQ(shown.find("[") == std::string::npos ? "" : shown.substr(shown.find("[") - 80, 200),
              "");

    HttpResponse startpage = get("/Wiki/StartPage", hans);
    EXPECT_NE(startpage.body.find("Die ersten Schritte"), std::string::npos);
    EXPECT_NE(startpage.body.find("href=\"/Wiki/ProtokollVorlage#protokoll-vom-datum\""),
              std::string::npos)
        << startpage.body;

    // The category page lists the template, and the help that names the
    // category is no template itself.
    HttpResponse category = get("/Wiki/KategorieVorlage", hans);
    EXPECT_NE(category.body.find("href=\"/Wiki/ProtokollVorlage\""), std::string::npos);
    HttpResponse editor = get("/Edit/SitzungMai", hans);
    EXPECT_NE(editor.body.find("<div class=\"templates\">"), std::string::npos) << editor.body;
    EXPECT_NE(editor.body.find("href=\"/Edit/SitzungMai?template=ProtokollVorlage\">Protokoll<"),
              std::string::npos);
    EXPECT_EQ(editor.body.find("template=HelpPage"), std::string::npos);
    EXPECT_EQ(editor.body.find("template=StartPage"), std::string::npos);
    EXPECT_EQ(editor.body.find("template=KategorieVorlage"), std::string::npos);

    std::string text = textarea(get("/Edit/SitzungMai?template=ProtokollVorlage", hans).body);
    EXPECT_EQ(
        text.rfind("= Protokoll vom " + today() + "\nProtokoll: Hans Meier, Seite SitzungMai\n", 0),
        0u)
        << text;
    EXPECT_EQ(text.find("KategorieVorlage"), std::string::npos) << text;
    EXPECT_EQ(text.find("{{"), std::string::npos) << text;
}

TEST_F(HelpTemplates, TheEditorCarriesAShortMarkupReference) {
    begin();
    for (const char *path : {"/Edit/SomePage", "/Edit/GanzNeu"}) {
        std::string body = get(path, hans).body;
        size_t form = body.find("</form>");
        size_t help = body.find("<details class=\"markuphelp\"><summary>Hilfe zum "
                                "Textformat</summary>");
        ASSERT_NE(help, std::string::npos) << path << "\n" << body;
        EXPECT_GT(help, form) << path;
        size_t end = body.find("</details>", help);
        std::string ref = body.substr(help, end - help);
        for (const char *item : {"''kursiv''", "[TableOfContents]", "[datei.pdf]",
                                 "href=\"/Wiki/HelpPage\"", "{{Datum}}"})
            EXPECT_NE(ref.find(item), std::string::npos) << item << "\n" << ref;
    }
}

// Templates seeded by hand: the visible ones are offered, a choice fills
// the editor, its category line stays behind, and the saved page is no
// template itself.
TEST_F(HelpTemplates, ATemplateChosenFillsTheEditorAndItsPageIsNoTemplate) {
    write_page("KategorieVorlage", "[category=KategorieVorlage]\n", category_meta);
    write_page(
        "BerichtVorlage",
        "KategorieVorlage\n== Bericht von {{Benutzer}} am {{Datum}}\n"
        "F\xFCr {{Seite}}: {{Unbekannt}} bleibt.\n{{Seite}}{{Seite}}\nAlt: KategorieVorlageAlt\n",
        "title: Bericht\nowner: WikiAdmin\n");
    begin();
    std::string text = textarea(get("/Edit/WochenBericht?template=BerichtVorlage", hans).body);
    EXPECT_EQ(text, "== Bericht von Hans Meier am " + today() +
                        "\nFür WochenBericht: {{Unbekannt}} bleibt.\nWochenBerichtWochenBericht\n"
                        "Alt: KategorieVorlageAlt\n");
    // The choice shows: the chosen link is marked.
    EXPECT_NE(get("/Edit/WochenBericht?template=BerichtVorlage", hans)
                  .body.find("<span class=\"current\"><a rel=\"nofollow\" "
                             "href=\"/Edit/WochenBericht?template=BerichtVorlage\">"),
              std::string::npos);

    ASSERT_EQ(save(hans, {{"page", "WochenBericht"}, {"text", text}, {"seqno", "0"}}).status, 200);
    std::string editor = get("/Edit/NochEinBericht", hans).body;
    EXPECT_NE(editor.find("template=BerichtVorlage"), std::string::npos);
    EXPECT_EQ(editor.find("template=WochenBericht"), std::string::npos);
    // An existing page's editor offers none.
    EXPECT_EQ(get("/Edit/SomePage", hans).body.find("<div class=\"templates\">"),
              std::string::npos);
}

// A template the user may not see is neither offered nor usable; a choice
// of what is no template gets the same German notice and an empty editor.
TEST_F(HelpTemplates, AHiddenOrForgedTemplateIsRefused) {
    write_page("KategorieVorlage", "Vorlagen.\n", category_meta);
    write_page("GeheimVorlage", "KategorieVorlage\nGeheimer Text.\n",
               "title: Geheim\nowner: WikiAdmin\nhidden: yes\n");
    write_page("OffenVorlage", "KategorieVorlage\nOffener Text.\n",
               "title: Offen\nowner: WikiAdmin\n");
    begin();
    std::string editor = get("/Edit/NeueSeite", hans).body;
    EXPECT_NE(editor.find("template=OffenVorlage"), std::string::npos);
    EXPECT_EQ(editor.find("GeheimVorlage"), std::string::npos);
    EXPECT_EQ(editor.find("Geheim"), std::string::npos);

    for (const char *forged : {"GeheimVorlage", "SomePage", "HelpPage", "KategorieVorlage",
                               "GibtEsNicht", "..%2Fetc%2Fpasswd"}) {
        HttpResponse r = get(std::string("/Edit/NeueSeite?template=") + forged, hans);
        EXPECT_EQ(r.status, 200) << forged;
        EXPECT_NE(r.body.find("Diese Vorlage gibt es nicht, oder Sie dürfen sie nicht sehen. Die "
                              "neue Seite beginnt leer."),
                  std::string::npos)
            << forged;
        EXPECT_EQ(textarea(r.body), "") << forged;
    }
    // Its owner (an administrator here) gets it.
    std::string admin = login("WikiAdmin", "geheim");
    EXPECT_EQ(textarea(get("/Edit/NeueSeite?template=GeheimVorlage", admin).body),
              "Geheimer Text.\n");
}

// The key names the category; set empty it turns templates off.
TEST_F(HelpTemplates, TheKeyNamesTheCategory) {
    write_page("KategorieVorlage", "Vorlagen.\n", category_meta);
    write_page("ProtokollVorlage", "KategorieVorlage\nProtokoll.\n", "owner: WikiAdmin\n");
    write_page("MusterBrief", "KategorieMuster\nSehr geehrte Damen und Herren,\n",
               "owner: WikiAdmin\n");
    struct Case {
        const char *value;
        bool brief, protokoll;
    } cases[] = {{"KategorieMuster", true, false}, {"", false, false}, {"keinName", false, false}};
    for (const Case &c : cases) {
        config["General"]["templatecategory"] = c.value;
        begin();
        std::string editor = get("/Edit/NeueSeite", hans).body;
        EXPECT_EQ(editor.find("template=MusterBrief") != std::string::npos, c.brief) << c.value;
        EXPECT_EQ(editor.find("template=ProtokollVorlage") != std::string::npos, c.protokoll)
            << c.value;
        if (c.brief) {
            EXPECT_EQ(textarea(get("/Edit/NeueSeite?template=MusterBrief", hans).body),
                      "Sehr geehrte Damen und Herren,\n");
        }
        stop();
    }
}

} // namespace
