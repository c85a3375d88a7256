// Fuzz target: the wildcard matcher of the searches against a literal
// transcription of its rule: match tries every position; "*" hands the rest
// to every position up to the line's end (so a final "*" needs one more
// character of the line); "?" is any character but a newline; others are
// equal after toupper and never a newline; an empty text never matches.
// The input is the pattern, a zero byte, and the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/misc.h"
#include "store/page_list.h"

namespace {

struct Literal {
    const std::string &pat, &text;
    std::map<std::pair<size_t, size_t>, bool> memo; // the rule is exponential without

    bool found(size_t i, size_t p) {
        auto key = std::make_pair(i, p);
        if (auto it = memo.find(key); it != memo.end()) return it->second;
        bool r;
        if (i == pat.size())
            r = true;
        else if (pat[i] == '*')
            r = wild(i + 1, p);
        else if (p < text.size() && text[p] != '\n' &&
                 (pat[i] == '?' || tw_toupper(static_cast<unsigned char>(pat[i])) ==
                                       tw_toupper(static_cast<unsigned char>(text[p]))))
            r = found(i + 1, p + 1);
        else
            r = false;
        return memo[key] = r;
    }
    bool wild(size_t i, size_t p) {
        for (; p < text.size() && text[p] != '\n'; p++)
            if (found(i, p)) return true;
        return false;
    }
    bool match() {
        if (text.empty()) return false;
        for (size_t p = 0; p < text.size(); p++)
            if (found(0, p)) return true;
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t zero = in.find('\0');
    if (zero == std::string::npos) return 0;
    std::string pat = in.substr(0, zero), text = in.substr(zero + 1);
    // Both are C strings where the wiki uses them.
    if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
    if (pat.size() > 64 || text.size() > 512) return 0;
    Literal lit{pat, text, {}};
    bool want = lit.match();
    bool got = pagelist_match(pat.c_str(), text.c_str());
    if (got != want) {
        std::fprintf(stderr, "wildcard_fuzz: pattern \"%s\" on \"%s\": %d, the rule says %d\n",
                     pat.c_str(), text.c_str(), got, want);
        std::abort();
    }
    return 0;
}
