// Attachments through the real binary: uploads as a browser sends them,
// serving with safe headers, the access rules of the page, replacing and
// deleting, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

namespace fs = std::filesystem;

// The Content-Type header carries this text as it stands, while each delimiter line in the body
// puts two more dashes in front, so the body shows six dashes where the header shows four. The
// test data must not contain such a delimiter line, or a part would end early.
const std::string B = "----TarnWellTestBoundary7MA4YWxk";
// A PNG as far as its first bytes go (what the type check reads).
const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(40, '\x01');
const std::string pdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";

// Builds one part, from its delimiter line to the line break that ends the data, without closing
// the form, so parts can be strung together. The filename goes in unescaped, which lets a test
// send backslashes, control bytes or an empty name. The declared type is always
// application/octet-stream, so an image type in a later response cannot come from it.
std::string file_part(const std::string &filename, const std::string &data,
                      const std::string &field = "file") {
    return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

// The delimiter with two trailing dashes ends the whole form. It is kept apart from file_part so
// that a test can leave it out and send a form that never ends.
std::string end_parts() {
    return "--" + B + "--\r\n";
}

// Lists regular files only, as paths relative to dir with one on each line; empty directories
// leave no trace. A missing dir gives an empty string, so "nothing was ever stored" and "nothing
// is left" compare alike.
std::string list_dir(const std::string &dir) {
    std::string out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) out += fs::relative(e.path(), dir).string() + "\n";
    return out;
}

// The three pages stand for three access levels: HansSeite has an owner but no restriction,
// ErnasPlan is hidden and ErnasTafel is private. Users and pages are written in SetUp, but the
// server starts only in start_and_login, so a test can still change the configuration in between.
class Attachments : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
        write_page("HansSeite", "Ein Bild: [bild.png] und [clip] aus dem Bildverzeichnis.",
                   "title: Hans Seite\nowner: HansMeier\n");
        write_page("ErnasPlan", "Geheim.", "title: Ernas Plan\nowner: ErnaSchulz\nhidden: yes\n");
        write_page("ErnasTafel", "Nur Erna schreibt.",
                   "title: Ernas Tafel\nowner: ErnaSchulz\nprivate: yes\n");
        // This picture exists only in the image directory, while bild.png exists nowhere until a
        // test uploads it. The two brackets on HansSeite therefore exercise both places a picture
        // can come from.
        write_file(imagedir + "/clip.png", png);
    }

    // Has to be called before anything uses hans or erna, which are empty until then. It returns
    // void because the ASSERT macros leave a function with a plain return.
    void start_and_login() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        erna = login("ErnaSchulz", "ernapw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(erna, "tarnwell-auth=")) << erna;
    }

    // Writes the request by hand so that malformed forms can be sent too. The boundary argument
    // goes into the header and the token part only; the parts in body_in were already built with
    // B. Passing another value thus makes the header disagree with the file parts.
    HttpResponse upload(const std::string &page, const std::string &body_in,
                        const std::string &cookies, const std::string &boundary = B) {
        // The form's token goes first, as a browser sends the upload form.
        std::string token = form_token(cookies);
        std::string body = body_in;
        if (!token.empty())
            body = "--" + boundary +
                   "\r\nContent-Disposition: form-data; name=\"formtoken\"\r\n\r\n" + token +
                   "\r\n" + body;
        std::string raw = "POST /Upload/" + page + " HTTP/1.0\r\n";
        raw += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
        // Has to be computed after the token part was put in front. size() counts bytes, including
        // the NUL bytes in the PNG data.
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "Cookie: " + cookies + "\r\n\r\n" + body;
        return request(raw);
    }

    HttpResponse upload_file(const std::string &page, const std::string &filename,
                             const std::string &data, const std::string &cookies) {
        return upload(page, file_part(filename, data) + end_parts(), cookies);
    }

    std::string attachments() const { return pagedir + "/attachments"; }

    // Cookie text from the logins, sent back unchanged in the Cookie header; it decides as whom a
    // request is made.
    std::string hans, erna;
};

} // namespace

TEST_F(Attachments, ImageIsShownInlineAndPdfIsADownload) {
    start_and_login();
    HttpResponse r = upload_file("HansSeite", "bild.png", png, hans);
    ASSERT_EQ(r.status, 200) << r.raw.substr(0, 400);
    EXPECT_TRUE(has(r.body, "bild.png wurde an die Seite angeh")) << r.body;
    // The stored name is a plain ASCII form of the sent one: ü becomes ue, ß becomes ss, the space
    // and opening bracket together become one underscore, and the closing bracket becomes another.
    // That turns "Grüße Doku (1).pdf" into "Gruesse_Doku_1_.pdf", the name all later requests must
    // use.
    ASSERT_EQ(upload_file("HansSeite", "Grüße Doku (1).pdf", pdf, hans).status, 200);
    EXPECT_EQ(read_file(attachments() + "/HansSeite/bild.png"), png);
    EXPECT_EQ(read_file(attachments() + "/HansSeite/Gruesse_Doku_1_.pdf"), pdf);

    // The page shows the attached image first, the image directory after it,
    // and lists both files with size and uploader.
    HttpResponse view = get("/Wiki/HansSeite", hans);
    EXPECT_TRUE(has(view.body, "<img src=\"/Attachment/HansSeite?name=bild.png\"")) << view.body;
    EXPECT_TRUE(has(view.body, "<img src=\"/Images/clip.png\""));
    EXPECT_TRUE(has(view.body, "href=\"/Attachment/HansSeite?name=Gruesse_Doku_1_.pdf\" download"));
    EXPECT_TRUE(has(view.body, ">Hans Meier</a>"));
    // The size of the PNG data: 16 header bytes plus 40 filler bytes. The PDF text is 50 bytes
    // long, so this can only match the image.
    EXPECT_TRUE(has(view.body, "56 Bytes"));
    EXPECT_TRUE(has(view.body, "action=\"/Upload/HansSeite\""));

    HttpResponse img = get("/Attachment/HansSeite?name=bild.png", hans);
    EXPECT_EQ(img.status, 200);
    EXPECT_EQ(img.header("Content-Type"), "image/png");
    EXPECT_EQ(img.header("Content-Disposition"), "inline; filename=\"bild.png\"");
    EXPECT_EQ(img.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(img.header("Content-Length"), std::to_string(png.size()));
    EXPECT_EQ(img.body, png);

    HttpResponse doc = get("/Attachment/HansSeite?name=Gruesse_Doku_1_.pdf", hans);
    EXPECT_EQ(doc.status, 200);
    EXPECT_EQ(doc.header("Content-Type"), "application/pdf");
    EXPECT_EQ(doc.header("Content-Disposition"), "attachment; filename=\"Gruesse_Doku_1_.pdf\"");
    EXPECT_EQ(doc.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(doc.body, pdf);

    // The second request with the Last-Modified text is answered with 304.
    HttpResponse again =
        request("GET /Attachment/HansSeite?name=bild.png HTTP/1.0\r\nCookie: " + hans +
                "\r\nIf-Modified-Since: " + img.header("Last-Modified") + "\r\n\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
}

// The type comes from the bytes: HTML or SVG is never shown in the browser,
// whatever its name says, and a PNG named .txt is still an image.
TEST_F(Attachments, TypeComesFromContentNotName) {
    start_and_login();
    struct {
        const char *name;
        // A std::string rather than a char pointer, because the WebP sample contains NUL bytes.
        // Its explicit length of 16 covers RIFF, four size bytes, WEBP and "VP8 ", four bytes
        // each.
        std::string data;
        const char *type;
        const char *disposition;
    } cases[] = {
        {"seite.html", "<html><script>alert(1)</script></html>", "application/octet-stream",
         "attachment"},
        {"falsch.png", "<html><script>alert(1)</script></html>", "application/octet-stream",
         "attachment"},
        {"bild.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>",
         "application/octet-stream", "attachment"},
        {"bild.txt", png, "image/png", "inline"},
        {"foto.jpg", "\xFF\xD8\xFF\xE0 JFIF", "image/jpeg", "inline"},
        {"anim.gif", "GIF89a....", "image/gif", "inline"},
        {"neu.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp", "inline"},
    };
    for (const auto &c : cases) {
        // The names all differ, so the files pile up on one page and none replaces another; the
        // bracket check after the loop relies on two of them still being there.
        ASSERT_EQ(upload_file("HansSeite", c.name, c.data, hans).status, 200) << c.name;
        HttpResponse r = get(std::string("/Attachment/HansSeite?name=") + c.name, hans);
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test; the
        // filename that follows in the header is left out of the comparison.
        EXPECT_TRUE(r.header("Content-Disposition").rfind(c.disposition, 0) == 0) << c.name;
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.name;
    }
    // A bracket shows an attachment only when its bytes are an image; any
    // other attachment it links.
    write_page("HansSeite", "[seite.html] [bild.txt]", "title: Hans Seite\nowner: HansMeier\n");
    std::string view = get("/Wiki/HansSeite", hans).body;
    EXPECT_TRUE(has(view, "<img src=\"/Attachment/HansSeite?name=bild.txt\""));
    EXPECT_FALSE(has(view, "<img src=\"/Attachment/HansSeite?name=seite.html\""));
    EXPECT_TRUE(has(view, "<a href=\"/Attachment/HansSeite?name=seite.html\""));
}

TEST_F(Attachments, HiddenAndPrivatePagesKeepTheirAttachments) {
    start_and_login();
    ASSERT_EQ(upload_file("ErnasPlan", "plan.pdf", pdf, erna).status, 200);
    ASSERT_EQ(upload_file("ErnasTafel", "tafel.pdf", pdf, erna).status, 200);
    // Taken after the two permitted uploads, so that the comparison at the end shows whether a
    // refused request added or removed a file.
    const std::string before = list_dir(attachments());

    // Being logged in is not enough for a hidden page: reading, uploading and deleting all answer
    // 403, and the error body must not carry the file's content.
    HttpResponse r = get("/Attachment/ErnasPlan?name=plan.pdf", hans);
    EXPECT_EQ(r.status, 403);
    EXPECT_FALSE(has(r.body, "%PDF"));
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(upload_file("ErnasPlan", "mehr.pdf", pdf, hans).status, 403);
    EXPECT_EQ(post("/DeleteAttachment/ErnasPlan", "name=plan.pdf", hans).status, 403);
    // Without a login there is only the login page.
    HttpResponse anon = get("/Attachment/ErnasTafel?name=tafel.pdf");
    EXPECT_FALSE(has(anon.body, "%PDF"));
    EXPECT_TRUE(has(anon.body, "password")) << anon.body;

    // A private page: Hans may see its attachment, not change it.
    EXPECT_EQ(get("/Attachment/ErnasTafel?name=tafel.pdf", hans).body, pdf);
    HttpResponse refused = upload_file("ErnasTafel", "tafel.pdf", "anders", hans);
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(has(refused.body, "Sie d\xC3\xBCrfen diese Seite nicht \xC3\xA4ndern!"));
    EXPECT_EQ(post("/DeleteAttachment/ErnasTafel", "name=tafel.pdf", hans).status, 403);
    HttpResponse view = get("/Wiki/ErnasTafel", hans);
    EXPECT_TRUE(has(view.body, "tafel.pdf"));
    // The view offers no upload or delete form to a reader who may not change the page, although
    // the file itself is still listed.
    EXPECT_FALSE(has(view.body, "/Upload/ErnasTafel"));
    EXPECT_FALSE(has(view.body, "/DeleteAttachment/ErnasTafel"));

    EXPECT_EQ(list_dir(attachments()), before);
    // The owner still gets the file, which shows that the 403 for Hans came from the access rules
    // and not from a missing attachment.
    EXPECT_EQ(get("/Attachment/ErnasPlan?name=plan.pdf", erna).body, pdf);
}

TEST_F(Attachments, ReplacingAndDeletingKeepOlderVersions) {
    start_and_login();
    ASSERT_EQ(upload_file("HansSeite", "notiz.txt", "eins", hans).status, 200);
    // Erna may replace a file on Hans's page, since that page has an owner but is not marked
    // private.
    HttpResponse r = upload_file("HansSeite", "notiz.txt", "zwei", erna);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "notiz.txt wurde ersetzt"));
    EXPECT_EQ(get("/Attachment/HansSeite?name=notiz.txt", hans).body, "zwei");
    // Older versions are numbered from 1, the oldest; without a version parameter the current file
    // is served.
    EXPECT_EQ(get("/Attachment/HansSeite?name=notiz.txt&version=1", hans).body, "eins");
    HttpResponse view = get("/Wiki/HansSeite", hans);
    EXPECT_TRUE(has(view.body, "(1 \xC3\xA4ltere Fassung)")) << view.body;
    EXPECT_TRUE(has(view.body, ">Erna Schulz</a>")); // the last uploader

    r = post("/DeleteAttachment/HansSeite", "name=notiz.txt", hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "notiz.txt wurde entfernt"));
    EXPECT_EQ(get("/Attachment/HansSeite?name=notiz.txt", hans).status, 404);
    EXPECT_FALSE(has(get("/Wiki/HansSeite", hans).body, "notiz.txt"));
    // Both versions stay on disk.
    EXPECT_EQ(read_file(attachments() + "/HansSeite/.old/notiz.txt/1"), "eins");
    // Deleting sets the current file aside as the next version: the replacement had made "eins"
    // number 1, so the deletion makes "zwei" number 2.
    EXPECT_EQ(read_file(attachments() + "/HansSeite/.old/notiz.txt/2"), "zwei");
    EXPECT_EQ(post("/DeleteAttachment/HansSeite", "name=notiz.txt", hans).status, 404);
    EXPECT_EQ(post("/DeleteAttachment/HansSeite", "name=../HansSeite.wik", hans).status, 404);
    EXPECT_TRUE(fs::exists(pagedir + "/HansSeite.wik"));
}

// A deleted page takes its files along: a new page of its name starts
// without them.
TEST_F(Attachments, GoWithADeletedPage) {
    start_and_login();
    ASSERT_EQ(upload_file("ErnasPlan", "plan.pdf", pdf, erna).status, 200);
    // Saving an empty text is how a page is deleted.
    ASSERT_EQ(post("/Save/Result", "page=ErnasPlan&text=", erna).status, 200);
    EXPECT_FALSE(fs::exists(attachments() + "/ErnasPlan"));
    HttpResponse r = post("/Save/Result", "page=ErnasPlan&text=Neu", hans);
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(has(r.body, "plan.pdf"));
    // The answer is 404 and not 403, because the new page did not inherit the hidden mark of the
    // old one.
    EXPECT_EQ(get("/Attachment/ErnasPlan?name=plan.pdf", hans).status, 404);
    // Kept aside, not removed: restoring the page brings them back.
    EXPECT_TRUE(has(list_dir(attachments()), "plan.pdf"));
    ASSERT_EQ(post("/Save/Result", "page=WegDamit&text=Weg", erna).status, 200);
    ASSERT_EQ(upload_file("WegDamit", "weg.pdf", pdf, erna).status, 200);
    ASSERT_EQ(post("/Save/Result", "page=WegDamit&text=", erna).status, 200);
    // Checked between deletion and restoring, so that the download below proves the file was
    // brought back and had not simply stayed in place.
    EXPECT_FALSE(fs::exists(attachments() + "/WegDamit"));
    ASSERT_EQ(post("/Restore/WegDamit", "", erna).status, 200);
    EXPECT_EQ(get("/Attachment/WegDamit?name=weg.pdf", erna).body, pdf);
}

TEST_F(Attachments, BadUploadsChangeNothing) {
    // Has to be set before start_and_login, which starts the server. The limit is in bytes: 2000
    // is less than two full KB, which is why the message further down says "1 KB".
    config["Files"]["uploadlimit"] = "2000";
    start_and_login();
    // Over the limit of 2000, yet far smaller than the 200 KB body sent after the loop, so the two
    // cover a slight and a gross excess.
    const std::string big(3000, 'x');
    struct {
        const char *what;
        std::string body;
        // Differs from B in one case only. There the token part opens with the other boundary and
        // no matching delimiter follows, so the token cannot be read and the answer is 403. In the
        // form that never ends, the file part's opening delimiter still closes the token part, so
        // it gets past the token check and fails with 400.
        std::string boundary;
        int status;
        const char *message;
    } cases[] = {
        {"no file part",
         "--" + B + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ny\r\n" + end_parts(), B,
         400, "Es wurde keine Datei gesendet!"},
        {"no file chosen", file_part("", "") + end_parts(), B, 400, "keine Datei"},
        {"empty file", file_part("leer.txt", "") + end_parts(), B, 400, "Die Datei ist leer!"},
        {"dots", file_part("..", "abc") + end_parts(), B, 400, "Dateiname ist nicht erlaubt"},
        {"dots only", file_part("....", "abc") + end_parts(), B, 400, "nicht erlaubt"},
        {"slashes", file_part("../../etc/passwd", "abc") + end_parts(), B, 400, "nicht erlaubt"},
        {"backslash", file_part("C:\\temp\\a.txt", "abc") + end_parts(), B, 400, "nicht erlaubt"},
        {"control byte",
         file_part("a\x01"
                   "b.txt",
                   "abc") +
             end_parts(),
         B, 400, "nicht erlaubt"},
        {"two files", file_part("a.txt", "a") + file_part("b.txt", "b") + end_parts(), B, 400,
         "nur eine Datei"},
        {"never ends", file_part("a.txt", "abc"), B, 400, "Die Anfrage ist fehlerhaft!"},
        // Not even the form token can be read from it.
        {"lies about its boundary", file_part("a.txt", "abc") + end_parts(), "AndereGrenze", 403,
         "abgewiesen"},
        {"too large", file_part("gross.txt", big) + end_parts(), B, 413,
         "Die Datei ist zu gro\xC3\x9F!"},
    };
    // The checks in the loop are EXPECTs, so one failing case does not hide the rest; the label
    // tells which one it was.
    for (const auto &c : cases) {
        HttpResponse r = upload("HansSeite", c.body, hans, c.boundary);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(has(r.body, c.message)) << c.what << ": " << r.body.substr(0, 3000);
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.what;
    }
    // A body far above the limit is refused before it is read.
    std::string huge = file_part("huge.bin", std::string(200 * 1024, 'y')) + end_parts();
    HttpResponse r = upload("HansSeite", huge, hans);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(has(r.body, "Die Datei ist zu gro\xC3\x9F!")) << r.body.substr(0, 500);
    EXPECT_TRUE(has(r.body, "1 KB"));
    // No page, no upload; not a form upload at all.
    EXPECT_EQ(upload_file("GibtEsNicht", "a.txt", "abc", hans).status, 404);
    EXPECT_EQ(post("/Upload/HansSeite", "file=abc", hans).status, 400);
    EXPECT_EQ(get("/Upload/HansSeite", hans).status, 405);

    // Covers every refusal above at once: no file may have been left behind, not even a partial
    // one or a metadata entry.
    EXPECT_EQ(list_dir(attachments()), "");
    // A name that is only partly odd is made safe rather than refused.
    ASSERT_EQ(upload_file("HansSeite", ".versteckt <x>.txt", "abc", hans).status, 200);
    // The leading dot is dropped, the space and "<" become one underscore and ">" becomes another.
    // Each upload leaves two files of the same name, the data itself and an entry under .meta.
    EXPECT_EQ(list_dir(attachments()),
              "HansSeite/versteckt_x_.txt\nHansSeite/.meta/versteckt_x_.txt\n");
}
