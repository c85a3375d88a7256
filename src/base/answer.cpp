/*
 * Sends text, plain, formatted or escaped, to an answer's sink, reads request values back with
 * their fallbacks, and supplies a sink that collects everything in memory. That sink is a table of
 * functions that get their StringAnswer back from ctx; the constructor at the end ties record and
 * table together. Its text is converted in str_puts and then goes to append, the one place that
 * adds body bytes and minds gone and capture. Bytes already in final form join only at append.
 */
#include "base/answer.h"

#include <cstdarg>
#include <cstring>

#include "base/charset.h"
#include "base/misc.h"

void answer_printf(Answer &a, const char *fmt, ...) {
    if (!a.sink) return;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    a.sink->puts(a.ctx, s);
}

// A lone character cannot show whether a reference follows, so an ampersand is always escaped
// here. xml_entity gives null for a character that stays as it is and "" for a carriage return,
// which is dropped.
void answer_xml_putc(Answer &a, char ch) {
    if (const char *e = xml_entity(ch)) {
        if (*e) answer_puts(a, std::string_view(e));
    } else {
        answer_putc(a, ch);
    }
}

void answer_xml_puts(Answer &a, std::string_view str) {
    // Plain runs go out in one call; the bytes are the same as char by char
    // (a zero byte goes through putc, which drops it in UTF-8 mode). A
    // character reference of the stored text goes out as it stands: it is
    // the character to the browser, and never markup (base/charset.h).
    size_t start = 0;
    for (size_t i = 0; i < str.size(); i++) {
        const char *e = xml_entity(str[i]);
        if (!e && str[i] != '\0') continue;
        // Jumps to the reference's semicolon and leaves start alone, so the reference goes out
        // inside the run around it: in "a&#8364;b<" i goes from 1 to 7, and the nine characters
        // before "<" leave in one call.
        if (size_t n = str[i] == '&' ? charref_len(str.substr(i)) : 0) {
            i += n - 1;
            continue;
        }
        if (i > start) answer_puts(a, str.substr(start, i - start));
        if (e) {
            if (*e) answer_puts(a, std::string_view(e));
        } else {
            answer_putc(a, '\0');
        }
        start = i + 1;
    }
    if (start < str.size()) answer_puts(a, str.substr(start));
}

const char *answer_value(const Answer &a, const char *name) {
    return a.values ? var_get_val(*a.values, name) : nullptr;
}

const char *answer_value_from(const Answer &a, const char *name, int source) {
    return a.values ? var_get_from(*a.values, name, source) : nullptr;
}

namespace {

const char *named(const Answer &a, const std::optional<std::string> &field, const char *name) {
    // A field that is set decides even when empty: it gives null and hides the request variable.
    // The pointer leads into the answer's own string, so it holds only until that field changes.
    if (field) return field->empty() ? nullptr : field->c_str();
    return answer_value(a, name);
}

// The string sink: what the connection's sink does, into memory.
StringAnswer &rec(void *ctx) {
    return *static_cast<StringAnswer *>(ctx);
}
const StringAnswer &rec(const void *ctx) {
    return *static_cast<const StringAnswer *>(ctx);
}

void append(StringAnswer &s, std::string_view bytes) {
    // Dropped bytes reach neither body nor capture, so str_length stands still once the client is
    // gone.
    if (s.gone) return;
    s.body.append(bytes);
    if (s.capture) s.capture->append(bytes);
}

void str_puts(void *ctx, std::string_view text) {
    StringAnswer &s = rec(ctx);
    s.headersSent = true;
    if (s.utf8) {
        std::string conv;
        http_to_utf(conv, text);
        append(s, conv);
    } else {
        append(s, text);
    }
}

void str_putc(void *ctx, char ch) {
    StringAnswer &s = rec(ctx);
    if (ch == '\0' && s.utf8) {
        s.headersSent = true;
        return;
    }
    str_puts(ctx, std::string_view(&ch, 1));
}

void str_put_final(void *ctx, std::string_view bytes) {
    // headersSent stays as it is, and the bytes skip http_to_utf, which would encode UTF-8 a
    // second time.
    append(rec(ctx), bytes);
}

void str_set_utf8(void *ctx, bool on) {
    rec(ctx).utf8 = on;
}
bool str_utf8(const void *ctx) {
    return rec(ctx).utf8;
}
void str_set_status(void *ctx, const char *status) {
    rec(ctx).status = status ? status : "";
}
const char *str_status(const void *ctx) {
    return rec(ctx).status.c_str();
}
void str_set_contenttype(void *ctx, const char *type) {
    rec(ctx).contentType = type ? type : "";
}
void str_add_header(void *ctx, const char *line) {
    if (!line) return;
    std::string &h = rec(ctx).headers;
    h += line;
    if (h.empty() || h.back() != '\n') h += '\n';
}
void str_set_cookie(void *ctx, const char *name, const char *value) {
    str_add_header(
        ctx,
        (std::string("Set-Cookie: ") + (name ? name : "") + "=" + (value ? value : "")).c_str());
}
void str_expire_cookie(void *ctx, const char *name) {
    str_add_header(ctx, (std::string("Set-Cookie: ") + (name ? name : "") + "=expired").c_str());
}
void str_send_headers(void *ctx) {
    rec(ctx).headersSent = true;
}
bool str_headers_sent(const void *ctx) {
    return rec(ctx).headersSent;
}
long str_length(const void *ctx) {
    return static_cast<long>(rec(ctx).body.size());
}
bool str_gone(const void *ctx) {
    return rec(ctx).gone;
}
void str_set_capture(void *ctx, std::string *copy) {
    rec(ctx).capture = copy;
}
bool str_capturing(const void *ctx) {
    return rec(ctx).capture != nullptr;
}
void str_log(void *ctx, const char *level, const char *message) {
    std::string &log = rec(ctx).log;
    log += "[";
    log += level ? level : "";
    log += "] ";
    log += message ? message : "";
    log += "\n";
}

// The inline functions of answer.h call these entries without testing them for null, so a new
// operation in AnswerSink needs an entry here too, in the order of its fields.
const AnswerSink string_sink = {
    .puts = str_puts,
    .putc = str_putc,
    .put_final = str_put_final,
    .set_utf8 = str_set_utf8,
    .utf8 = str_utf8,
    .set_status = str_set_status,
    .status = str_status,
    .set_contenttype = str_set_contenttype,
    .add_header = str_add_header,
    .set_cookie = str_set_cookie,
    .expire_cookie = str_expire_cookie,
    .send_headers = str_send_headers,
    .headers_sent = str_headers_sent,
    .length = str_length,
    .gone = str_gone,
    .set_capture = str_set_capture,
    .capturing = str_capturing,
    .log = str_log,
};

} // namespace

const char *answer_page(const Answer &a) {
    return named(a, a.page, "page");
}
const char *answer_errormsg(const Answer &a) {
    return named(a, a.errormsg, "errormsg");
}
const char *answer_errordsc(const Answer &a) {
    return named(a, a.errordsc, "errordsc");
}

StringAnswer::StringAnswer() {
    // sink, ctx and values point at this very object. That is why copying is deleted: a copied
    // answer would go on writing into the record it came from.
    answer.sink = &string_sink;
    answer.ctx = this;
    answer.values = &values;
}
