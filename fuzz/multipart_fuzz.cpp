// Fuzz target: the multipart/form-data parser of uploads, and the safe
// attachment name. The first line of the input is the Content-Type value,
// the rest the body. Beyond not crashing it checks what must hold:
// - every part's content lies inside the body and the parts come in order;
// - a refused body yields no parts;
// - a safe name is never empty, never starts with a dot and holds only
//   A-Z a-z 0-9 . _ - (so it never leaves the page's folder).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/multipart.h"
#include "store/attachment.h"

namespace {

[[noreturn]] void fail(const char *why, size_t size) {
    std::fprintf(stderr, "multipart_fuzz: %s (input of %zu bytes)\n", why, size);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string in(reinterpret_cast<const char *>(data), size);
    size_t nl = in.find('\n');
    const std::string type = in.substr(0, nl);
    const std::string body = nl == std::string::npos ? std::string() : in.substr(nl + 1);

    // Built, not assigned: g++ 12 takes assigning a literal to the string
    // here for an overlapping copy (-Wrestrict, a false positive).
    std::string found;
    const std::string boundary = multipart_boundary(type, found) ? found : std::string("b");
    std::vector<MultipartPart> parts;
    int r = multipart_parse(body, boundary, parts);
    if (r != MULTIPART_OK && !parts.empty()) fail("a refused body yielded parts", size);
    const char *begin = body.data();
    const char *last = begin;
    for (const MultipartPart &p : parts) {
        if (p.data.data() < last || p.data.data() + p.data.size() > begin + body.size())
            fail("a part lies outside the body or out of order", size);
        last = p.data.data() + p.data.size();
        if (p.name.empty()) fail("a part without a field name", size);
        std::string name;
        if (p.filename && attach_safe_name(*p.filename, name) == ATTACH_NAME_OK) {
            if (!attach_valid_name(name.c_str())) fail("a safe name that is not valid", size);
        }
    }

    // The name rule on the raw input as well.
    std::string name;
    if (attach_safe_name(in, name) == ATTACH_NAME_OK) {
        if (name.empty() || name[0] == '.' || name.size() > ATTACH_NAME_MAX)
            fail("attach_safe_name gave an unsafe name", size);
        for (unsigned char c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-'))
                fail("attach_safe_name left an unsafe character", size);
    }
    return 0;
}
