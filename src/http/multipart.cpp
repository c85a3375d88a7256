#include "http/multipart.h"

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The parameters after the first ";" of a header value, as name/value
// pairs; quoted values may hold ";".
struct Param {
    std::string name;
    std::string value;
};

std::string_view main_value(std::string_view v) {
    return trim(v.substr(0, v.find(';')));
}

std::vector<Param> params(std::string_view v) {
    std::vector<Param> out;
    size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
            ++i;
        size_t eq = i;
        while (eq < v.size() && v[eq] != '=' && v[eq] != ';')
            ++eq;
        Param p;
        p.name = std::string(trim(v.substr(i, eq - i)));
        if (eq >= v.size() || v[eq] == ';') {
            i = eq < v.size() ? eq : std::string_view::npos;
            if (!p.name.empty()) out.push_back(std::move(p));
            continue;
        }
        i = eq + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
            ++i;
        if (i < v.size() && v[i] == '"') {
            ++i;
            // No backslash escapes: browsers send a quote as %22, and a
            // backslash is part of the value (a Windows path, say).
            while (i < v.size() && v[i] != '"')
                p.value += v[i++];
            if (i < v.size()) ++i; // the closing quote
            i = v.find(';', i);
        } else {
            size_t end = v.find(';', i);
            p.value = std::string(trim(v.substr(i, end == std::string_view::npos ? end : end - i)));
            i = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Reads the header block of one part starting at pos (just after the line
// end of its boundary line) and moves pos past the empty line.
int read_part_head(std::string_view body, size_t &pos, MultipartPart &part) {
    bool disposition = false;
    size_t start = pos;
    for (;;) {
        size_t eol = body.find('\n', pos);
        if (eol == std::string_view::npos) return MULTIPART_UNTERMINATED;
        if (eol - start > MULTIPART_MAX_HEADER) return MULTIPART_TOO_MANY;
        std::string_view line = body.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = eol + 1;
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return MULTIPART_MALFORMED;
        std::string_view name = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "Content-Disposition")) {
            if (!iequals(main_value(value), "form-data")) return MULTIPART_MALFORMED;
            disposition = true;
            for (Param &p : params(value)) {
                if (iequals(p.name, "name"))
                    part.name = std::move(p.value);
                else if (iequals(p.name, "filename"))
                    part.filename = std::move(p.value);
            }
        } else if (iequals(name, "Content-Type")) {
            part.contentType = std::string(value);
        }
    }
    if (!disposition || part.name.empty()) return MULTIPART_MALFORMED;
    return MULTIPART_OK;
}

} // namespace

bool multipart_boundary(std::string_view contentType, std::string &boundary) {
    if (!iequals(main_value(contentType), "multipart/form-data")) return false;
    for (Param &p : params(contentType)) {
        if (!iequals(p.name, "boundary")) continue;
        // A boundary ends in no blank (RFC 2046), and line breaks could
        // never be matched in the body.
        if (p.value.empty() || p.value.size() > MULTIPART_MAX_BOUNDARY) return false;
        if (p.value.back() == ' ') return false;
        for (char c : p.value)
            if (c == '\r' || c == '\n') return false;
        boundary = std::move(p.value);
        return true;
    }
    return false;
}

int multipart_parse(std::string_view body, std::string_view boundary,
                    std::vector<MultipartPart> &parts) {
    parts.clear();
    if (boundary.empty()) return MULTIPART_NOT_MULTIPART;
    const std::string delim = "--" + std::string(boundary);
    const std::string next = "\r\n" + delim;
    size_t pos;
    if (body.substr(0, delim.size()) == delim) {
        pos = 0;
    } else {
        // A preamble before the first boundary is allowed and ignored.
        pos = body.find(next);
        if (pos == std::string_view::npos) return MULTIPART_BAD_BOUNDARY;
        pos += 2;
    }
    std::vector<MultipartPart> found;
    for (;;) {
        // pos is at a boundary line.
        size_t p = pos + delim.size();
        if (body.substr(p, 2) == "--") break; // the closing boundary
        while (p < body.size() && (body[p] == ' ' || body[p] == '\t'))
            ++p;
        if (body.substr(p, 2) == "\r\n")
            p += 2;
        else if (body.substr(p, 1) == "\n")
            p += 1;
        else if (p >= body.size())
            return MULTIPART_UNTERMINATED;
        else
            return MULTIPART_BAD_BOUNDARY; // the boundary was only a prefix
        if (found.size() >= MULTIPART_MAX_PARTS) return MULTIPART_TOO_MANY;
        MultipartPart part;
        int r = read_part_head(body, p, part);
        if (r != MULTIPART_OK) return r;
        size_t end = body.find(next, p);
        if (end == std::string_view::npos) return MULTIPART_UNTERMINATED;
        part.data = body.substr(p, end - p);
        found.push_back(std::move(part));
        pos = end + 2;
    }
    parts = std::move(found);
    return MULTIPART_OK;
}
