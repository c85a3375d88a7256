/*
 * Checks the multipart parser alone and then together with the request reader. Two helpers build
 * bodies from a shared boundary; the parser tests split them into parts or expect a particular
 * error code with no parts left over. The reader test sends whole requests through a Capture and
 * looks at the stored body, the variables and the size limit. A directory's own limit has to be
 * set before request_read, which compares the announced length with it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/multipart.h"
#include "http/request.h"
#include "http/svr.h"
#include "support/capture.h"

namespace {

// The boundary as the header names it. In the body two more dashes go in front, so a delimiter
// line here starts with six.
const std::string B = "----WebKitFormBoundaryAbC123";

// A body as a browser's upload form sends it.
std::string body_of(const std::vector<std::string> &parts) {
    // The line break after each part belongs to the delimiter that follows, so it must not show up
    // in the parsed data. The last delimiter carries two extra dashes, which end the body.
    std::string s;
    for (const std::string &p : parts)
        s += "--" + B + "\r\n" + p + "\r\n";
    return s + "--" + B + "--\r\n";
}

// The blank line ends the part's headers. With two empty arguments this gives the part that a
// browser sends for a file field in which nothing was chosen.
std::string file_part(const std::string &filename, const std::string &data) {
    return "Content-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data;
}

} // namespace

// The type and the parameter name match in either case, and the parameter need not come first.
// Quotes allow blanks and semicolons inside a boundary, as in "a b;c", but one that ends in a
// blank is refused.
TEST(Multipart, BoundaryFromContentType) {
    struct {
        const char *type;
        bool ok;
        const char *boundary;
    } cases[] = {
        {"multipart/form-data; boundary=abc", true, "abc"},
        {"Multipart/Form-Data;boundary=\"a b;c\"", true, "a b;c"},
        {"multipart/form-data; charset=utf-8; BOUNDARY=x-y", true, "x-y"},
        {"multipart/form-data", false, ""},
        {"multipart/form-data; boundary=", false, ""},
        {"multipart/mixed; boundary=abc", false, ""},
        {"application/x-www-form-urlencoded", false, ""},
        {"multipart/form-data; boundary=\"ends in blank \"", false, ""},
    };
    for (const auto &c : cases) {
        std::string b;
        EXPECT_EQ(multipart_boundary(c.type, b), c.ok) << c.type;
        // The output string is compared only after success; the test makes no demand on it when
        // the call returns false.
        if (c.ok) {
            EXPECT_EQ(b, c.boundary) << c.type;
        }
    }
    std::string b;
    // MIME allows at most 70 characters in a boundary, so 71 is the first length to be refused.
    EXPECT_FALSE(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'x'), b));
}

// The binary content is built with an explicit length of 13, since it holds a zero byte at which a
// plain literal would end. It then goes on with the first ten characters of the boundary, so it
// looks like a delimiter right after a line break.
TEST(Multipart, PartsWithNamesFilenamesAndBinaryContent) {
    // Content holding CR LF, dashes and a near-boundary must come out whole.
    const std::string data =
        std::string("\x89PNG\r\n\x1a\n\0\r\n--", 13) + B.substr(0, 10) + "\r\n";
    std::string body = body_of({"Content-Disposition: form-data; name=\"title\"\r\n\r\nHallo",
                                file_part("bild.png", data), file_part("", "")});
    std::vector<MultipartPart> parts;
    ASSERT_EQ(multipart_parse(body, B, parts), MULTIPART_OK);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "title");
    // A part without a filename differs from one whose filename is empty. The value_or("?")
    // further down keeps the two apart: an absent name would show as "?".
    EXPECT_FALSE(parts[0].filename);
    EXPECT_EQ(parts[0].data, "Hallo");
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].filename.value_or("?"), "bild.png");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    // The data ends in a line break of its own. Only the one directly before the delimiter may be
    // removed.
    EXPECT_EQ(parts[1].data, data);
    EXPECT_EQ(parts[2].filename.value_or("?"), "");
    EXPECT_TRUE(parts[2].data.empty());

    // A preamble, a backslash kept as sent, LF-only header lines.
    std::string odd =
        "preamble\r\n--" + B +
        "\nContent-Disposition: form-data; name=\"a\\b\"; filename=x.txt\n\nzz\r\n--" + B + "--";
    // The vector still holds the three parts of the first call, so a size of one also shows that
    // parsing replaces its old content.
    ASSERT_EQ(multipart_parse(odd, B, parts), MULTIPART_OK);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "a\\b");
    EXPECT_EQ(parts[0].filename.value_or("?"), "x.txt");
    EXPECT_EQ(parts[0].data, "zz");
}

TEST(Multipart, BrokenBodiesAreRefused) {
    const std::string good = body_of({file_part("a.txt", "abc")});
    // Each row breaks one thing, and the code tells which. The first row cuts at the last
    // delimiter, so its single part is complete but the body is not. "XYZ" after the boundary
    // makes the line no delimiter, and the last row's header exceeds its limit by the length of
    // its name.
    struct {
        std::string body;
        int result;
    } cases[] = {
        // never ends: no closing boundary, or cut inside a part
        {good.substr(0, good.rfind("--" + B)), MULTIPART_UNTERMINATED},
        {good.substr(0, good.size() / 2), MULTIPART_UNTERMINATED},
        {"--" + B + "\r\nContent-Disposition: form-data; name=\"f\"\r\n", MULTIPART_UNTERMINATED},
        // lies about its boundary
        {"--otherboundary\r\n" + file_part("a", "b") + "\r\n--otherboundary--",
         MULTIPART_BAD_BOUNDARY},
        {"--" + B + "XYZ\r\n" + file_part("a", "b") + "\r\n--" + B + "--", MULTIPART_BAD_BOUNDARY},
        {"", MULTIPART_BAD_BOUNDARY},
        // header blocks that name no field
        {body_of({"Content-Type: text/plain\r\n\r\nx"}), MULTIPART_MALFORMED},
        {body_of({"Content-Disposition: attachment; name=\"f\"\r\n\r\nx"}), MULTIPART_MALFORMED},
        {body_of({"no colon here\r\n\r\nx"}), MULTIPART_MALFORMED},
        {body_of({"Content-Disposition: form-data; name=\"\"\r\n\r\nx"}), MULTIPART_MALFORMED},
        {body_of({"X-Long: " + std::string(MULTIPART_MAX_HEADER, 'h') +
                  "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx"}),
         MULTIPART_TOO_MANY},
    };
    for (const auto &c : cases) {
        std::vector<MultipartPart> parts;
        EXPECT_EQ(multipart_parse(c.body, B, parts), c.result) << c.body.substr(0, 120);
        // A failed parse hands out nothing, not even parts that were complete before the error, so
        // a caller cannot store half an upload.
        EXPECT_TRUE(parts.empty());
    }
    // Each part is well formed, so one more than the permitted number is the sole reason for the
    // refusal.
    std::vector<std::string> many(MULTIPART_MAX_PARTS + 1,
                                  "Content-Disposition: form-data; name=\"x\"\r\n\r\ny");
    std::vector<MultipartPart> parts;
    EXPECT_EQ(multipart_parse(body_of(many), B, parts), MULTIPART_TOO_MANY);
}

// The reader keeps a multipart body whole and turns none of it into
// variables; the body limit is the URL directory's.
TEST(Multipart, ReaderKeepsBodyAndAppliesDirectoryLimit) {
    const std::string body = body_of({file_part("x.txt", "username=a&password=b&text=c")});
    // The length is a separate argument, so a test can announce a body without sending one.
    auto req = [&](const std::string &path, size_t len) {
        return "POST " + path + " HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + B +
               "\r\nContent-Length: " + std::to_string(len) + "\r\n\r\n";
    };
    {
        // The uploaded file's content looks like form fields on purpose: if the reader decoded it,
        // username and text would turn up as variables.
        Capture c;
        c.feed(req("/Upload/SomePage?x=1", body.size()) + body);
        ASSERT_EQ(request_read(c.srv()), 0);
        EXPECT_EQ(c.srv()->request.body, body);
        EXPECT_EQ(var_get(c.srv()->variables, "username"), nullptr);
        EXPECT_EQ(var_get(c.srv()->variables, "text"), nullptr);
        EXPECT_NE(var_get(c.srv()->variables, "x"), nullptr); // the query still counts
    }
    const size_t big = HTTP_MAX_BODY + 10;
    {
        Capture c;
        // No body follows here, so the refusal rests on Content-Length alone, before anything of
        // that size is read.
        c.feed(req("/Upload/SomePage", big));
        EXPECT_EQ(request_read(c.srv()), REQUEST_TOO_LARGE);
        EXPECT_TRUE(c.srv()->request.bodyTooLarge);
    }
    {
        Capture c;
        // The limit equals the announced length, which shows that a body of exactly the limit is
        // still accepted.
        svr_set_body_limit(c.srv(), "/Upload", big, nullptr);
        std::string large = std::string(big, 'x');
        c.feed(req("/Upload/SomePage", big) + large);
        EXPECT_EQ(request_read(c.srv()), 0);
        EXPECT_EQ(c.srv()->request.body.size(), big);
        // Other directories keep the normal limit.
        Capture d;
        // The raised limit is set on this server as well, so the refusal comes from the path not
        // being under /Upload.
        svr_set_body_limit(d.srv(), "/Upload", big, nullptr);
        d.feed(req("/Save/SomePage", big));
        EXPECT_EQ(request_read(d.srv()), REQUEST_TOO_LARGE);
    }
}
