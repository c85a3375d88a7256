/*
 * Table-driven checks of three pure functions: cleaning an uploaded file's name, telling its type
 * from its first bytes, and rewriting a page name inside wiki text. The name check ties two
 * functions together, since a name that attach_safe_name() accepts must also pass
 * attach_valid_name().
 */
#include <gtest/gtest.h>

#include <string>

#include "app/rename.h"
#include "store/attachment.h"

TEST(Attachment, SafeNames) {
    // German letters are spelled out from UTF-8, leading dots are dropped, and a run of other
    // characters becomes one underscore: " (" in "Foto (1).JPG" gives "Foto_1_.JPG". Path
    // separators and control bytes refuse the name outright instead of being replaced.
    struct {
        const char *sent;
        int result;
        const char *name;
    } cases[] = {
        {"bild.png", ATTACH_NAME_OK, "bild.png"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e Foto (1).JPG",
         ATTACH_NAME_OK, "Gruesse_Foto_1_.JPG"},
        {"\xC3\x84rger-Liste_v2.pdf", ATTACH_NAME_OK, "Aerger-Liste_v2.pdf"},
        {".htaccess", ATTACH_NAME_OK, "htaccess"},
        {"...versteckt", ATTACH_NAME_OK, "versteckt"},
        {"a<script>.html", ATTACH_NAME_OK, "a_script_.html"},
        {"", ATTACH_NAME_EMPTY, ""},
        {"..", ATTACH_NAME_EMPTY, ""},
        {"._-", ATTACH_NAME_EMPTY, ""},
        {"\xE2\x82\xAC", ATTACH_NAME_EMPTY, ""}, // a euro sign alone: nothing safe left
        {"../../etc/passwd", ATTACH_NAME_BAD, ""},
        {"C:\\Users\\x.png", ATTACH_NAME_BAD, ""},
        {"a\nb", ATTACH_NAME_BAD, ""},
        {"a\x7F", ATTACH_NAME_BAD, ""},
    };
    for (const auto &c : cases) {
        std::string name = "unchanged";
        EXPECT_EQ(attach_safe_name(c.sent, name), c.result) << c.sent;
        // The name is compared for accepted input only; the empty names in the other rows are not
        // checked.
        if (c.result == ATTACH_NAME_OK) {
            EXPECT_EQ(name, c.name) << c.sent;
            EXPECT_TRUE(attach_valid_name(name.c_str())) << c.sent;
        }
    }
    // A long name keeps its ending.
    std::string name;
    // These 305 characters exceed the limit, so the cut has to come out of the stem.
    ASSERT_EQ(attach_safe_name(std::string(300, 'a') + ".jpeg", name), ATTACH_NAME_OK);
    EXPECT_EQ(name.size(), ATTACH_NAME_MAX);
    EXPECT_EQ(name.substr(name.size() - 5), ".jpeg");
    for (const char *bad : {"", ".", "..", ".meta", "a/b", "a b", "x\xE4"})
        EXPECT_FALSE(attach_valid_name(bad)) << bad;
}

TEST(Attachment, TypeByContent) {
    // Heads with zero bytes carry an explicit length, as a plain literal would end at the first
    // one. RIFF alone does not decide: bytes 8 to 11 must read WEBP.
    struct {
        std::string head;
        const char *type;
        bool image;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "image/png", true},
        {"\xFF\xD8\xFF\xE1", "image/jpeg", true},
        {"GIF87a", "image/gif", true},
        {"GIF89a", "image/gif", true},
        {std::string("RIFF\0\0\0\0WEBP", 12), "image/webp", true},
        {std::string("RIFF\0\0\0\0WAVE", 12), "application/octet-stream", false},
        {"%PDF-1.7", "application/pdf", false},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\">", "application/octet-stream", false},
        {"<html>", "application/octet-stream", false},
        {"\x89PN", "application/octet-stream", false},
        {"", "application/octet-stream", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves it unset fails.
        bool image = !c.image;
        EXPECT_STREQ(attach_content_type(c.head, &image), c.type) << c.head;
        EXPECT_EQ(image, c.image) << c.head;
    }
}

// The words the link list counts, and only those.
TEST(Rename, LinksFollowAsTheLinkListCountsThem) {
    // Only whole words are renamed. An open bracket shields the words after it up to its close or
    // the end of the line, so in the "[offen" row just the second line changes.
    struct {
        const char *in, *out;
    } cases[] = {
        {"AltName", "NeuName"},
        {"Siehe AltName, AltName.", "Siehe NeuName, NeuName."},
        {"[AltName] und [http://x AltName] bleiben", "[AltName] und [http://x AltName] bleiben"},
        {"xAltName AltNameX AltName_2 2AltName", "xAltName AltNameX AltName_2 2AltName"},
        {"[offen AltName\nAltName", "[offen AltName\nNeuName"},
        {"|AltName|AltName|", "|NeuName|NeuName|"},
        {"''AltName''", "''NeuName''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rename_links(c.in, "AltName", "NeuName"), c.out) << c.in;
}
