// What clients no one here wrote rely on: the content type of every static
// file, a complete status line on every answer, HEAD, and an RTF document
// whose pictures a word processor shows.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_images.h"
#include "support/text.h"
#include "support/wiki_fixture.h"
#include "unit/real_reader.h"

namespace fs = std::filesystem;

namespace {

class Clients : public WikiFixture {
  protected:
    std::string admin, hans;
    void begin() {
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(admin.empty());
        ASSERT_FALSE(hans.empty());
    }
    // The header lines without the Date line, which changes by the second.
    static std::string without_date(const std::string &head) {
        return std::regex_replace(head, std::regex("Date: [^\r]*\r\n"), "");
    }
};

TEST_F(Clients, EveryEndingGetsItsContentType) {
    struct Case {
        const char *file, *type;
    };
    const std::vector<Case> cases = {
        {"Files/a.css", "text/css; charset=UTF-8"},
        {"Files/a.js", "text/javascript; charset=UTF-8"},
        {"Files/a.txt", "text/plain; charset=UTF-8"},
        {"Files/a.ICO", "image/x-icon"},
        {"Files/a.svg", "image/svg+xml"},
        {"Files/a.png", "image/png"},
        {"Files/a.jpg", "image/jpeg"},
        {"Files/a.jpeg", "image/jpeg"},
        {"Files/a.gif", "image/gif"},
        {"Files/a.webp", "image/webp"},
        {"Files/a.pdf", "application/pdf"},
        {"Files/a.woff2", "font/woff2"},
        {"Files/a.html", "application/octet-stream"},
        {"Files/a.tar.gz", "application/octet-stream"},
        {"Files/README", "application/octet-stream"},
        {"Images/b.png", "image/png"},
        {"Images/b.css", "text/css; charset=UTF-8"},
    };
    for (const Case &c : cases) {
        std::string file = std::string(c.file);
        write_file((file.rfind("Files/", 0) == 0 ? filedir + "/" + file.substr(6)
                                                 : imagedir + "/" + file.substr(7)),
                   "<b>" + file + "</b>");
    }
    ASSERT_TRUE(start()) << stderr_text();
    for (const Case &c : cases) {
        HttpResponse r = get(std::string("/") + c.file);
        EXPECT_EQ(r.statusLine, "HTTP/1.0 200 Output Follows") << c.file;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.file;
        EXPECT_EQ(r.body, std::string("<b>") + c.file + "</b>") << c.file;
    }
    // A 404 keeps the type browsers have always been given: the image
    // endings' own, else HTML for its page.
    EXPECT_EQ(get("/Files/missing.css").header("Content-Type"), "text/html");
    EXPECT_EQ(get("/Files/missing.woff2").header("Content-Type"), "text/html");
    EXPECT_EQ(get("/Images/missing.png").header("Content-Type"), "image/png");
    // The pages' own script keeps the type it is served with.
    EXPECT_EQ(get("/Files/tarnwell.js").header("Content-Type"), "text/javascript; charset=UTF-8");
}

// Every kind of answer: the status line has its code and reason phrase and
// ends in CRLF, and the header block follows.
TEST_F(Clients, EveryStatusLineHasItsReasonPhrase) {
    write_file(filedir + "/a.css", "body{}");
    write_page("AndereSeite", "Zweite.\n", "title: Andere\nowner: HansMeier\n");
    write_page("MeineSeite", "Eine.\n", "title: Meine\nowner: HansMeier\n");
    fs::create_directories(pagedir + "/KaputtSeite.wik"); // its text cannot be read
    write_file(pagedir + "/KaputtSeite.met", "title: Kaputt\nowner: HansMeier\n");
    begin();
    std::string lm = get("/Files/a.css").header("Last-Modified");
    ASSERT_FALSE(lm.empty());
    auto rename = [&](const std::string &to) {
        return post("/Rename/MeineSeite", "newname=" + to, hans);
    };
    struct Case {
        const char *what;
        HttpResponse r;
        const char *line;
    };
    std::vector<Case> cases;
    cases.push_back({"file", get("/Files/a.css"), "HTTP/1.0 200 Output Follows"});
    cases.push_back({"login", post("/Wiki/StartPage", "username=HansMeier&password=geheim"),
                     "HTTP/1.0 303 See Other"});
    cases.push_back({"unchanged file",
                     request("GET /Files/a.css HTTP/1.0\r\nIf-Modified-Since: " + lm + "\r\n\r\n"),
                     "HTTP/1.0 304 Not Modified"});
    cases.push_back({"two lengths",
                     request("POST /Files/a.css HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: "
                             "4\r\n\r\nx=1"),
                     "HTTP/1.0 400 Bad Request"});
    cases.push_back({"no WikiWord", rename("keinwort"), "HTTP/1.0 400 Bad Request"});
    cases.push_back({"no administrator", get("/Admin/Users", hans), "HTTP/1.0 403 Forbidden"});
    cases.push_back({"no file", get("/Nowhere/x"), "HTTP/1.0 404 Not Found"});
    cases.push_back({"no page", post("/Rename/KeineSeite", "newname=NeuerName", hans),
                     "HTTP/1.0 404 Not Found"});
    cases.push_back(
        {"GET of a form", get("/Save/MeineSeite", hans), "HTTP/1.0 405 Method Not Allowed"});
    cases.push_back({"unknown method", request("PUT /Files/a.css HTTP/1.0\r\n\r\n"),
                     "HTTP/1.0 501 Not Implemented"});
    cases.push_back({"name taken", rename("AndereSeite"), "HTTP/1.0 409 Conflict"});
    cases.push_back({"body too large", post("/Files/a.css", std::string(9000, 'x')),
                     "HTTP/1.0 413 Request Entity Too Large"});
    cases.push_back(
        {"unreadable page", get("/Wiki/KaputtSeite", hans), "HTTP/1.0 500 Internal Server Error"});
    for (int i = 0; i < 5; i++)
        post("/Wiki/StartPage", "username=ErnaSchulz&password=falsch");
    cases.push_back({"too many logins", post("/Wiki/StartPage", "username=ErnaSchulz&password=x"),
                     "HTTP/1.0 429 Too Many Requests"});
    for (const Case &c : cases) {
        EXPECT_EQ(c.r.raw.rfind(std::string(c.line) + "\r\nServer: TarnWell\r\n", 0), 0u)
            << c.what << "\n"
            << c.r.raw.substr(0, 300);
        EXPECT_FALSE(c.r.header("Content-Type").empty()) << c.what;
        EXPECT_FALSE(c.r.header("Date").empty()) << c.what;
    }
    // The allowed methods are named.
    EXPECT_EQ(cases[8].r.header("Allow"), "POST");
    EXPECT_EQ(cases[9].r.header("Allow"), "GET, HEAD, POST");
    EXPECT_TRUE(running());
}

// HEAD gets the header block a GET gets, no body, and changes nothing: no
// page view counted, no editor recorded, no form handler run.
TEST_F(Clients, HeadIsGetWithoutTheBodyAndChangesNothing) {
    write_file(filedir + "/a.css", "body{}");
    write_page("ZaehlSeite", "Aufrufe: [PageCalls]\n", "title: Zaehl\nowner: HansMeier\n");
    write_page("MeineSeite", "Eine.\n", "title: Meine\nowner: WikiAdmin\n");
    begin();

    for (const char *path : {"/Files/a.css", "/Files/tarnwell.js", "/Files/missing.png"}) {
        HttpResponse g = get(path);
        HttpResponse h = request(std::string("HEAD ") + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(h.statusLine, g.statusLine) << path;
        EXPECT_EQ(without_date(h.head), without_date(g.head)) << path;
        EXPECT_EQ(h.body, "") << path;
    }
    EXPECT_EQ(request("HEAD /Files/a.css HTTP/1.0\r\n\r\n").header("Content-Length"), "6");
    EXPECT_TRUE(has(access_log(), "HEAD \"/Files/a.css\" 200 0\n")) << access_log();

    auto calls = [&] {
        std::smatch m;
        std::string body = get("/Wiki/ZaehlSeite", hans).body;
        return std::regex_search(body, m, std::regex("Aufrufe: (\\d+)")) ? std::stoi(m[1]) : -1;
    };
    int before = calls();
    ASSERT_GE(before, 0);
    auto head = [&](const std::string &path) {
        return request("HEAD " + path + " HTTP/1.0\r\nCookie: " + hans + "\r\n\r\n");
    };
    for (const char *path : {"/Wiki/ZaehlSeite", "/Print/ZaehlSeite", "/History/ZaehlSeite",
                             "/Wiki/keinwort", "/Richtext/ZaehlSeite"}) {
        HttpResponse h = head(path);
        EXPECT_NE(h.status, 0) << path;
        EXPECT_EQ(h.body, "") << path;
    }
    EXPECT_EQ(calls(), before + 1) << "only the GET counts";
    HttpResponse view = head("/Wiki/ZaehlSeite");
    EXPECT_EQ(view.statusLine, "HTTP/1.0 200 Output Follows");
    EXPECT_EQ(view.header("Content-Type"), get("/Wiki/ZaehlSeite", hans).header("Content-Type"));

    // The editor asked for by HEAD records no editor of the page: the next
    // one to open it is told of none. The editor's own report does (so the
    // check can see it).
    HttpResponse edit = head("/Edit/MeineSeite");
    EXPECT_EQ(edit.status, 200) << edit.raw;
    EXPECT_EQ(edit.body, "");
    std::string next = get("/Edit/MeineSeite", admin).body;
    EXPECT_TRUE(has(next, "name=\"text\"")) << next;
    EXPECT_FALSE(has(next, "Hans")) << next;
    ASSERT_EQ(post("/Editing/ZaehlSeite", "", hans).status, 200);
    EXPECT_TRUE(has(get("/Edit/ZaehlSeite", admin).body, "Hans"));

    // A backup asked for by HEAD is not taken: no audit line says it was.
    HttpResponse backup = head("/Backup/pages-1.tar");
    EXPECT_EQ(backup.status, 200) << backup.raw.substr(0, 300);
    EXPECT_EQ(backup.body, "");
    EXPECT_FALSE(has(read_file(root + "/audit.log"), "backup-pages"));
    ASSERT_EQ(get("/Backup/pages-1.tar", hans).status, 200);
    EXPECT_TRUE(has(read_file(root + "/audit.log"), "backup-pages"));

    // A form's URL is refused as for a GET, and nothing is saved.
    HttpResponse save = head("/Save/NeueSeite?text=neu");
    EXPECT_EQ(save.statusLine, "HTTP/1.0 405 Method Not Allowed");
    EXPECT_EQ(save.header("Allow"), "POST");
    EXPECT_EQ(save.body, "");
    EXPECT_FALSE(fs::exists(pagedir + "/NeueSeite.wik"));
}

TEST_F(Clients, RtfEmbedsThePagesPicturesAndLibreOfficeShowsThem) {
    write_page("BildSeite",
               "Anhang: [foto.png]\n\nVerzeichnis: [logo]\n\nFremd: [kaputt.png]\n\n"
               "Foto: [grau.jpg]\n",
               "title: Bild\nowner: HansMeier\n");
    write_file(pagedir + "/attachments/BildSeite/foto.png", make_png(48, 32));
    write_file(pagedir + "/attachments/BildSeite/grau.jpg", make_grey_jpeg());
    // Wider than the page: shown at the text's width.
    write_file(imagedir + "/logo.png", make_png(1348, 20));
    // Passes as an image by its first bytes, but its header is broken.
    write_file(pagedir + "/attachments/BildSeite/kaputt.png",
               std::string("\x89PNG\r\n\x1a\n", 8) + "garbage that is no IHDR chunk");
    begin();
    HttpResponse r = get("/Richtext/BildSeite.rtf", hans);
    ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
    EXPECT_EQ(r.header("Content-Type"), "text/rtf");
    EXPECT_TRUE(has(r.body, "{\\pict\\pngblip\\picw48\\pich32\\picwgoal720\\pichgoal480\n"))
        << r.body.substr(0, 2000);
    EXPECT_TRUE(has(r.body, "{\\pict\\pngblip\\picw1348\\pich20\\picwgoal10110\\pichgoal150\n"));
    EXPECT_TRUE(has(r.body, "{\\pict\\jpegblip\\picw8\\pich8\\picwgoal120\\pichgoal120\n"));
    EXPECT_EQ(count_of(r.body, "{\\pict"), 3u);
    EXPECT_TRUE(rtf_groups_balanced(r.body));

    std::string soffice = program_path("soffice");
    std::string pdfimages = program_path("pdfimages");
    if (soffice.empty() || pdfimages.empty())
        GTEST_SKIP() << "soffice or pdfimages is missing (scripts/bootstrap installs "
                        "libreoffice-writer-nogui and poppler-utils)";
    std::string dir = root + "/office";
    fs::create_directories(dir);
    write_file(dir + "/bild.rtf", r.body);
    std::string out, err;
    // A profile of its own, so a desktop session's LibreOffice is not asked.
    int st = run_program({soffice, "-env:UserInstallation=file://" + dir + "/profile", "--headless",
                          "--convert-to", "pdf", "--outdir", dir, dir + "/bild.rtf"},
                         &out, &err, nullptr, 180000);
    ASSERT_EQ(st, 0) << out << err;
    ASSERT_TRUE(fs::exists(dir + "/bild.pdf")) << out << err;
    ASSERT_EQ(run_program({pdfimages, "-list", dir + "/bild.pdf"}, &out, &err), 0) << err;
    // page num type width height ...: one line per image, after two of heading.
    std::regex image_line("\\n\\s*1\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)");
    std::vector<std::string> sizes;
    for (std::sregex_iterator i(out.begin(), out.end(), image_line), e; i != e; ++i)
        sizes.push_back((*i)[1].str() + "x" + (*i)[2].str());
    EXPECT_EQ(sizes, (std::vector<std::string>{"48x32", "1348x20", "8x8"})) << out;
}

// Pictures are embedded up to 4 MB each and 10 MB per document; the rest
// are left out, as all pictures were before.
TEST_F(Clients, RtfPicturesAreBoundedPerImageAndPerDocument) {
    auto padded = [](size_t size) {
        std::string png = make_png(2, 2);
        return png + std::string(size - png.size(), '\0');
    };
    write_file(imagedir + "/gross.png", padded((4 << 20) + 1));
    for (const char *name : {"eins", "zwei", "drei"})
        write_file(imagedir + "/" + name + ".png", padded(4 << 20));
    write_page("VieleBilder", "[gross] [eins] [zwei] [drei]\n", "title: Viele\nowner: HansMeier\n");
    begin();
    HttpResponse r = get("/Richtext/VieleBilder.rtf", hans);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(count_of(r.body, "{\\pict\\pngblip\\picw2\\pich2"), 2u);
    // The first picture too large, the third beyond the document's bound.
    EXPECT_LT(r.body.size(), size_t(17) << 20);
    EXPECT_TRUE(rtf_groups_balanced(r.body));
}

} // namespace
