/*
 * Text helpers with no shared state: searches in answers, the decoding of HTML text, and the
 * reading of whole files. textarea_of cuts the editor's text out of a page and passes it through
 * html_text, which writes each resolved reference with put_utf8. field_of leaves its value as it
 * was sent.
 */
#include "support/text.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// Appends one code point as one to four bytes: 0xE4 becomes 0xC3 0xA4.
void put_utf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

size_t count_of(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    // Going on at p + 1 counts overlaps: "aa" occurs twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        n++;
    return n;
}

std::string html_text(const std::string &html) {
    std::string r;
    for (size_t i = 0; i < html.size(); i++) {
        if (html[i] != '&') {
            r += html[i];
            continue;
        }
        size_t semi = html.find(';', i);
        // Without a semicolon the entity stays empty, which matches no case below.
        std::string ent = semi == std::string::npos ? "" : html.substr(i + 1, semi - i - 1);
        uint32_t cp = 0;
        if (ent == "amp")
            cp = '&';
        else if (ent == "lt")
            cp = '<';
        else if (ent == "gt")
            cp = '>';
        else if (ent == "quot")
            cp = '"';
        else if (ent.size() > 2 && ent[0] == '#' && ent[1] == 'x')
            cp = static_cast<uint32_t>(std::stoul(ent.substr(2), nullptr, 16));
        else if (ent.size() > 1 && ent[0] == '#' &&
                 ent.find_first_not_of("0123456789", 1) == std::string::npos)
            cp = static_cast<uint32_t>(std::stoul(ent.substr(1)));
        // 0 stands for "not recognised". The ampersand is kept and the loop goes on with the
        // character after it, so the rest is copied as plain text.
        if (cp == 0) {
            r += '&';
            continue;
        }
        put_utf8(r, cp);
        // The loop's own i++ then steps past the semicolon.
        i = semi;
    }
    return r;
}

std::string field_of(const std::string &body, const std::string &name) {
    std::string key = "name=\"" + name + "\" value=\"";
    size_t a = body.find(key);
    if (a == std::string::npos) return "";
    a += key.size();
    return body.substr(a, body.find('"', a) - a);
}

std::string textarea_of(const std::string &body) {
    size_t a = body.find("<textarea");
    if (a == std::string::npos) return "<no textarea>";
    // Steps over the end of the opening tag and the line feed after it.
    a = body.find(">\n", a) + 2;
    size_t b = body.find("</textarea>", a);
    return html_text(body.substr(a, b - a));
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened adds nothing, so it gives the same "" as an empty one.
    s << in.rdbuf();
    return s.str();
}
