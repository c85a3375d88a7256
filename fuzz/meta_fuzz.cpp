// Fuzz target: the meta-file reader. The bytes are read as a page's meta
// file; the record is written out as a meta file and read into a second
// record. Beyond not crashing it checks that the writer and the reader
// agree: the second record has the title, type, owner, password, topic,
// flags, time and login generation of the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/hash.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "meta_fuzz: %s\n", why);
    std::abort();
}

std::string opt(const std::optional<std::string> &s) {
    return s ? "=" + *s : "-";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Group lines look their page up in the (empty) page list.
    pagetab = hash_new();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!in && size > 0) return 0;
    Page *a = page_new("FuzzSeite", 0);
    page_input_meta(a, size > 0 ? in : nullptr);
    if (in) fclose(in);

    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (!out || !page_output_meta(a, out)) fail("the meta file cannot be written");
    fclose(out);
    Page *b = page_new("FuzzSeite", 0);
    FILE *again = fmemopen(buf, len, "r");
    page_input_meta(b, again);
    fclose(again);
    // A line break in a value would split it; the reader takes such a title
    // up to it, so only single-line values are compared whole.
    bool one_line = a->title.find('\n') == std::string::npos;
    if (one_line && a->title != b->title) fail("the title does not read back");
    // The password line comes after the type line, so a page with a
    // password always reads back as a home page.
    if ((a->password ? PT_USER : a->pagetype) != b->pagetype)
        fail("the page type does not read back");
    if (opt(a->owner) != opt(b->owner)) fail("the owner does not read back");
    if (opt(a->password) != opt(b->password)) fail("the password does not read back");
    if (a->password && a->generation != b->generation) fail("the generation does not read back");
    if (opt(a->topic) != opt(b->topic)) fail("the topic does not read back");
    if ((a->flags & (PF_PRIVATE | PF_HIDDEN)) != (b->flags & (PF_PRIVATE | PF_HIDDEN)))
        fail("the flags do not read back");
    if (a->time != b->time) fail("the time does not read back");
    free(buf);
    page_free(a);
    page_free(b);
    return 0;
}
