#include "markup/body_cache.h"

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "base/answer.h"
#include "base/misc.h"
#include "base/types.h"
#include "markup/blocks.h"
#include "markup/inline.h"
#include "markup/parser.h"
#include "store/pageset.h"
#include "users/user.h"

namespace {

// Texts and bodies kept at most; the least recently used go first.
constexpr size_t CACHE_BYTES = 8u << 20;
// A larger page is rendered every time rather than push out many others.
constexpr size_t ENTRY_BYTES = 1u << 20;

struct Entry {
    std::string key;
    std::string text; // the page text the body was rendered from
    std::string body; // the bytes as they went out (UTF-8)
};

struct Cache {
    unsigned long generation = 0; // of the page set the entries belong to
    std::list<Entry> entries;     // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    size_t bytes = 0;
    BodyCacheCounts counts;
};

Cache cache;

void drop_entries() {
    cache.entries.clear();
    cache.index.clear();
    cache.bytes = 0;
}

// The page, the mode and who looks: the viewer's name decides which pages
// show as links (own, group and hidden pages); the administrator flag is
// part of it as well, so no rule of theirs can be missed.
std::string key_of(const Page *page, int mode) {
    const char *user = user_get_logname(out_answer());
    std::string key = page->name;
    key += '\n';
    key += std::to_string(mode);
    key += user_is_admin(out_answer()) ? "\nA" : "\n-";
    // Whoever may change the page gets its section links.
    key += page_is_writable(page) ? "\nW" : "\n-";
    key += user ? "\nU" : "\n-";
    if (user) key += user;
    return key;
}

void keep(std::string key, const char *text, std::string body) {
    size_t size = key.size() + std::strlen(text) + body.size();
    if (size > ENTRY_BYTES) return;
    while (!cache.entries.empty() && cache.bytes + size > CACHE_BYTES) {
        const Entry &last = cache.entries.back();
        cache.bytes -= last.key.size() + last.text.size() + last.body.size();
        cache.index.erase(last.key);
        cache.entries.pop_back();
    }
    cache.entries.push_front(Entry{std::move(key), text, std::move(body)});
    cache.index[cache.entries.front().key] = cache.entries.begin();
    cache.bytes += size;
    cache.counts.stored++;
}

// Ends the answer's capture when the rendering ends, however it ends.
struct Capture {
    Answer &a;
    Capture(Answer &answer, std::string *into) : a(answer) { answer_set_capture(a, into); }
    ~Capture() { answer_set_capture(a, nullptr); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
};

} // namespace

bool body_cacheable(const char *text) {
    if (!text) return false;
    for (const char *p = std::strchr(text, '['); p; p = std::strchr(p + 1, '[')) {
        const char *q = p + 1;
        std::string word = get_alnum(&q);
        if (*q != ':' || !is_url(word.c_str())) return false;
    }
    return true;
}

void body_cache_write(const Page *page, int mode, const char *text) {
    // The kept bytes are the screen driver's UTF-8 after a header block that
    // went out already; anything else is rendered as it comes.
    Answer &a = out_answer();
    if (!page || out != &htm || (mode != MODE_NORMAL && mode != MODE_HTML) || !answer_utf8(a) ||
        !answer_headers_sent(a) || answer_capturing(a) || !body_cacheable(text)) {
        do_body(text);
        return;
    }
    if (cache.generation != pageset_generation()) {
        drop_entries();
        cache.generation = pageset_generation();
    }
    std::string key = key_of(page, mode);
    auto found = cache.index.find(key);
    if (found != cache.index.end()) {
        auto entry = found->second;
        if (entry->text == text) {
            cache.entries.splice(cache.entries.begin(), cache.entries, entry);
            answer_put_final(a, entry->body);
            cache.counts.hits++;
            return;
        }
        // The text changed under the same key: the old body goes.
        cache.bytes -= entry->key.size() + entry->text.size() + entry->body.size();
        cache.entries.erase(entry);
        cache.index.erase(found);
    }
    std::string body;
    long before = answer_length(a);
    {
        Capture capture(a, &body);
        do_body(text);
    }
    // A body the client did not take whole, or that wrote anything beside
    // its counted text, is not kept.
    if (answer_gone(a) || answer_length(a) - before != static_cast<long>(body.size())) return;
    keep(std::move(key), text, std::move(body));
}

BodyCacheCounts body_cache_counts() {
    return cache.counts;
}

void body_cache_clear() {
    drop_entries();
    cache.generation = 0;
    cache.counts = BodyCacheCounts();
}
