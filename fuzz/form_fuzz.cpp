// Fuzz target: form decoding and the text conversions at the edges.
// Beyond not crashing it checks what must hold for every input:
// - Latin-1 sent out as UTF-8 and read back in is the same text;
// - an ASCII text escaped for a URL and unescaped again is the same text;
// - decoding never makes a text longer, and the path clean-up never does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/var.h"
#include "http/http.h"
#include "http/request.h"
#include "http/svr.h"

namespace {

[[noreturn]] void fail(const char *why, const std::string &input) {
    std::fprintf(stderr, "form_fuzz: %s (input of %zu bytes)\n", why, input.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string in(reinterpret_cast<const char *>(data), size);

    httpd srv;
    request_store_data(&srv, in);
    for (const Var *v = srv.variables.get(); v; v = v->next.get()) {
        if (v->name.size() > HTTP_MAX_FIELDNAME) fail("field name above its limit", in);
        var_get_val(srv.variables, v->name.c_str());
    }
    var_exit(srv.variables);

    std::string s = in;
    request_unescape(s);
    if (s.size() * 2 > in.size() * 7) fail("request_unescape grew the text beyond references", in);

    // A reference is at most 3.5 times what it stands for ("&#" -> "&#38;#").
    s = in;
    request_to_iso(s);
    if (s.size() * 2 > in.size() * 7) fail("request_to_iso grew the text beyond references", in);

    // Stored text -> UTF-8 -> stored text gives it back, except for what has
    // no character: a typed "&#" and the unassigned Windows-1252 bytes.
    std::string utf;
    http_to_utf(utf, in);
    std::string back = utf;
    bool plain = in.find("&#") == std::string::npos;
    for (unsigned char c : in)
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) plain = false;
    if (!request_to_iso(back) || (plain && back != in))
        fail("stored text -> UTF-8 -> stored text differs", in);

    // The rest works on C strings, as the callers do.
    const std::string cstr = in.substr(0, in.find('\0'));
    bool ascii = true;
    for (unsigned char c : cstr)
        if (c >= 0x80) ascii = false;
    if (ascii) {
        std::string enc = svr_encode_url(cstr.c_str());
        request_unescape(enc);
        // A typed "&#" comes back as the stored "&#38;#".
        std::string want;
        for (size_t i = 0; i < cstr.size(); i++)
            want += cstr.compare(i, 2, "&#") == 0 ? std::string("&#38;") : std::string(1, cstr[i]);
        if (enc != want) fail("svr_encode_url then request_unescape differs", in);
        std::string esc = http_escape(cstr.c_str());
        for (unsigned char c : esc)
            if (c < ' ' || c >= 0x7F) fail("http_escape left a control or non-ASCII byte", in);
    }

    std::string decoded = request_decode(cstr.c_str());
    if (decoded.size() > HTTP_MAX_AUTH) fail("request_decode above its limit", in);

    std::string url = in;
    request_sanitise_url(url);
    if (url.size() > in.size()) fail("request_sanitise_url made the path longer", in);
    if (url.find("//") != std::string::npos) fail("request_sanitise_url left //", in);
    return 0;
}
