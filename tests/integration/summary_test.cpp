// Edit summaries through the real binary and the real RCS programs: the
// editor's field, the revision's log message and the history row.
#include <gtest/gtest.h>

#include <crypt.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

class Summary : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        if (program_path("ci").empty() || program_path("rlog").empty() ||
            program_path("rcsdiff").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        write_user("HansMeier", "Hans", crypt("geheim", "ab"));
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    HttpResponse save_page(const std::string &text, int seqno, const std::string &summary,
                           bool preview = false) {
        std::vector<std::pair<std::string, std::string>> fields = {
            {"page", "ProjektSeite"}, {"text", text}, {"seqno", std::to_string(seqno)}};
        if (!summary.empty()) fields.push_back({"summary", summary});
        if (preview) fields.push_back({"preview", " Vorschau "});
        return save(hans, fields);
    }
    // The log message of one revision as rlog prints it.
    std::string log_message(const std::string &rev) {
        std::string rcs = pagedir + "/RCS/ProjektSeite.wik,v";
        if (!fs::exists(rcs)) rcs = pagedir + "/ProjektSeite.wik,v";
        std::string out;
        EXPECT_EQ(run_program({"rlog", "-r" + rev, rcs}, &out), 0) << out;
        std::smatch m;
        if (!std::regex_search(out, m, std::regex("\ndate: [^\n]*\n([^]*?)\n=+\n"))) return out;
        return m[1];
    }
    static std::string repeat(const std::string &s, int n) {
        std::string out;
        while (n-- > 0)
            out += s;
        return out;
    }
    static std::string quoted(const std::string &s) {
        return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
    }
    std::string hans;
};

TEST_F(Summary, BecomesTheLogNoteCleanedCutAndEscaped) {
    struct Case {
        std::string sent, note; // note: what the history row shows, "" for none
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Tippfehler berichtigt", "Tippfehler berichtigt"},
        // Line breaks and control characters go; the rest stays one line.
        {"erste\r\nzweite\tZeile\x01", "erstezweiteZeile"},
        {std::string(300, 'x'), std::string(200, 'x')},
        {"<b>fett</b> & \"mehr\"", "&lt;b&gt;fett&lt;/b&gt; &amp; &quot;mehr&quot;"},
        // Words that rlog's output uses neither name another author nor
        // end the entry.
        {"user: WikiAdmin", "user: WikiAdmin"},
        {"revision 9.9", "revision 9.9"},
        {"----------------------------", ""},
        {"   ", ""},
        // A character beyond Latin-1 counts as one, however it is stored (as
        // a reference, which the page sends as it stands).
        {"Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC \xE6\xBC\xA2",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC &#28450;"},
        {repeat("\xE6\xBC\xA2", 250), repeat("&#28450;", 200)},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        HttpResponse r = save_page("Text " + std::to_string(i) + "\n", int(i), cases[i].sent);
        ASSERT_EQ(r.status, 200) << r.raw;
    }
    std::string history = get("/History/ProjektSeite", hans).body;
    for (size_t i = 0; i < cases.size(); i++) {
        std::string rev = "1." + std::to_string(i + 1);
        const std::string &note = cases[i].note;
        std::string row = ">" + quoted(rev) +
                          "</a></td>\n<td>[^<]*</td>\n<td><a class=\"gotopage\" "
                          "title=\"Homepage\" href=\"/Wiki/HansMeier\">Hans Meier</a>" +
                          (note.empty() ? "" : " \\(" + quoted(note) + "\\)") + "</td>";
        EXPECT_TRUE(std::regex_search(history, std::regex(row)))
            << "summary #" << i << " " << cases[i].sent << "\n"
            << history;
    }
    // Without a summary the log message is what it always was.
    EXPECT_EQ(log_message("1.1"), "user: HansMeier");
    EXPECT_EQ(log_message("1.2"), "user: HansMeier\nTippfehler berichtigt");
    EXPECT_EQ(log_message("1.8"), "user: HansMeier");
}

// A summary alone makes no revision of an unchanged text, and a refused
// save leaves it to no later check-in.
TEST_F(Summary, NoRevisionForAnUnchangedTextAndNoneLeftOver) {
    ASSERT_EQ(save_page("eins\n", 0, "").status, 200);
    ASSERT_EQ(save_page("eins\n", 1, "nur eine Zusammenfassung").status, 200);
    std::string history = get("/History/ProjektSeite", hans).body;
    EXPECT_EQ(history.find(">1.2</a>"), std::string::npos) << history;
    EXPECT_EQ(history.find("nur eine Zusammenfassung"), std::string::npos) << history;
    ASSERT_EQ(save_page("zwei\n", 2, "").status, 200);
    EXPECT_EQ(log_message("1.2"), "user: HansMeier");
}

// The editor offers the field empty; a preview and a refused save keep
// what was typed.
TEST_F(Summary, EditorFieldKeptThroughAPreview) {
    const std::string field = "  <label><b>Zusammenfassung:</b> <input type=\"text\" size=\"60\" "
                              "maxlength=\"200\" name=\"summary\" value=\"";
    std::string fresh = get("/Edit/ProjektSeite", hans).body;
    EXPECT_NE(fresh.find("name=\"topic\" value=\"\"></label>\n" + field + "\"></label>\n"),
              std::string::npos)
        << fresh;
    HttpResponse r = save_page("eins\n", 0, "<neu> & gut", true);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find(field + "&lt;neu&gt; &amp; gut\"></label>\n"), std::string::npos)
        << r.body;
    EXPECT_FALSE(fs::exists(pagedir + "/ProjektSeite.wik"));
    // A refused save (a form overtaken by a save) gives it back as well.
    ASSERT_EQ(save_page("eins\n", 0, "").status, 200);
    r = save_page("zwei\n", 0, "zweiter Versuch");
    ASSERT_EQ(r.status, 409) << r.raw;
    EXPECT_NE(r.body.find(field + "zweiter Versuch\"></label>\n"), std::string::npos) << r.body;
}

} // namespace
