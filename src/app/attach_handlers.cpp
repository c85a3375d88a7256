// The handlers of attachments: serving one, uploading, deleting; and the
// answer to an upload above the configured size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/fd.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/svr.h"
#include "markup/render.h"
#include "output/out-htm.h"
#include "store/attachment.h"
#include "store/page_list.h"
#include "users/audit.h"
#include "users/user.h"

namespace {

// In bytes, 10485760, the unit in which wiki_handle_upload compares a file's size.
constexpr int DEFAULT_UPLOAD_LIMIT = 10 * 1024 * 1024;

// Gives null for a field that was not sent, so callers test for it. An upload's fields are read
// from its multipart parts instead.
const char *field(httpd *srv, const char *name) {
    return var_get_val(srv->variables, name);
}

// Whole KB, rounded down: the default of 10485760 bytes reads "10240 KB", and 1536 bytes would
// read "1 KB".
std::string limit_text() {
    return std::to_string(wiki_get_uploadlimit() / 1024) + " KB";
}

// For uploads refused because of what was sent. Size and storage failures carry 413 and 500 and
// are written directly.
void bad_upload(Answer &a, const char *msg, const char *dsc) {
    out_write_error(a, "400", msg, dsc);
}

} // namespace

// A configured zero or negative value counts as unset and gives the default. The test must come
// before the cast, which would turn -1 into a huge limit.
size_t wiki_get_uploadlimit() {
    int n = cfg_get_int(wiki_get_config(), "Files", "uploadlimit", DEFAULT_UPLOAD_LIMIT);
    return static_cast<size_t>(n > 0 ? n : DEFAULT_UPLOAD_LIMIT);
}

// rq.page was looked up by page_allowed in wiki_dispatch; it stays null when the route's need is
// None.
void wiki_handle_attachment(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string &pagename = rq.name;
    Page *page = rq.page;
    const char *name = field(srv, "name");
    int version = var_get_int(srv->variables, "version");
    Attachment a;
    if (!name || version < 0 || !attach_find(page, name, a, version)) {
        out_write_error(rq.answer, "404", "Diesen Anhang gibt es nicht!",
                        "Vielleicht wurde er inzwischen gel\xF6scht oder umbenannt?");
        return;
    }
    std::string path = attach_path(pagename.c_str(), a.name.c_str(), version);
    // O_NONBLOCK keeps open from waiting if the path is a FIFO. The type is then checked on the
    // open descriptor, not the path, so it holds for the very file that is sent.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out_write_error(rq.answer, "404", "Diesen Anhang gibt es nicht!",
                        "Vielleicht wurde er inzwischen gel\xF6scht oder umbenannt?");
        return;
    }
    // Answered before the content headers are added, as a 304 carries no body.
    if (!http_check_modified(srv, st.st_mtime)) {
        svr_send_err304(srv);
        return;
    }
    // Only the image kinds found in the bytes are shown in the browser;
    // everything else (HTML and SVG among it) is a download.
    svr_set_contenttype(srv, a.type);
    std::string disposition = std::string("Content-Disposition: ") +
                              (a.image ? "inline" : "attachment") + "; filename=\"" + a.name + "\"";
    svr_add_header(srv, disposition.c_str());
    // Keeps shared caches from storing the file, since access to it can depend on the login and
    // the page's rights.
    svr_add_header(srv, "Cache-Control: private");
    // Size and time come from the fstat of the descriptor sent below, so they still describe that
    // file if the path is replaced meanwhile.
    http_send_headers(srv, static_cast<long>(st.st_size), st.st_mtime);
    http_send_fd(srv, fd.get());
}

// Every check returns on refusal, and attach_store comes after the last of them, so a refused
// upload changes nothing.
void wiki_handle_upload(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string &pagename = rq.name;
    Page *page = rq.page;

    std::string boundary;
    std::vector<MultipartPart> parts;
    if (!multipart_boundary(request_get_type(srv), boundary) ||
        multipart_parse(request_body(srv), boundary, parts) != MULTIPART_OK) {
        // The literal is split after \xFC because a hex escape takes every hex digit that follows:
        // the "b" of "ber" would be read into it.
        bad_upload(rq.answer, "Die Anfrage ist fehlerhaft!",
                   "Der Inhalt kam nicht vollst\xE4ndig an oder passt nicht zu seiner Grenzmarke. "
                   "Bitte laden Sie die Datei noch einmal \xFC"
                   "ber das Formular hoch.");
        return;
    }
    const MultipartPart *file = nullptr;
    int files = 0;
    for (const MultipartPart &p : parts) {
        // Skips plain fields such as the form token, and the part with neither name nor data that
        // a browser sends when no file was chosen. A named but empty file still counts and gets
        // its own message below.
        if (!p.filename || (p.filename->empty() && p.data.empty())) continue;
        files++;
        // Points into parts, which must stay unchanged while file is used. With several files it
        // holds the last, but that case is refused before use.
        file = &p;
    }
    if (files == 0) {
        bad_upload(rq.answer, "Es wurde keine Datei gesendet!",
                   "Bitte w\xE4hlen Sie zuerst eine Datei aus und klicken Sie dann auf Hochladen.");
        return;
    }
    if (files > 1) {
        bad_upload(rq.answer, "Bitte nur eine Datei auf einmal hochladen!",
                   "Es wurde nichts gespeichert.");
        return;
    }
    std::string name;
    // From here on the name written by attach_safe_name is used, not the one the client sent.
    int r = attach_safe_name(*file->filename, name);
    if (r == ATTACH_NAME_BAD || r == ATTACH_NAME_EMPTY) {
        bad_upload(rq.answer, "Dieser Dateiname ist nicht erlaubt!",
                   "Ein Dateiname darf keine Schr\xE4gstriche und keine Steuerzeichen enthalten "
                   "und nicht nur aus Punkten bestehen. Bitte benennen Sie die Datei um.");
        return;
    }
    if (file->data.empty()) {
        bad_upload(rq.answer, "Die Datei ist leer!", "Leere Dateien werden nicht angeh\xE4ngt.");
        return;
    }
    // Measures the file's data alone, without boundaries and other fields. The limit is inclusive:
    // at the default, 10485760 bytes pass and 10485761 do not.
    if (file->data.size() > wiki_get_uploadlimit()) {
        out_write_error(rq.answer, "413", "Die Datei ist zu gro\xDF!",
                        ("Erlaubt sind h\xF6"
                         "chstens " +
                         limit_text() + " je Datei.")
                            .c_str());
        return;
    }
    bool replaced = false;
    if (!attach_store(page, name, file->data, user_get_logname(rq.answer), &replaced)) {
        out_write_error(rq.answer, "500", "Die Datei konnte nicht gespeichert werden!",
                        "Es wurde nichts ge\xE4ndert.");
        return;
    }
    // Logged only once the store has succeeded; replaced, set by attach_store, picks both the
    // audit event and the notice.
    audit_write(rq.answer, replaced ? "attach-replace" : "attach-upload", pagename, name);
    HtmlNotice notice(replaced ? "Die Datei " + name +
                                     " wurde ersetzt; die vorige Fassung bleibt erhalten."
                               : "Die Datei " + name + " wurde an die Seite angeh\xE4ngt.");
    out_write_page(rq.answer, pagename.c_str(), MODE_HTML);
}

// Gets the server rather than a WikiRequest, so it adds its header and judges the login itself, as
// wiki_dispatch does for routed handlers.
void wiki_handle_upload_too_large(httpd *srv) {
    svr_add_header(srv, ATTACHMENT_NOSNIFF);
    Answer &a = wiki_answer(srv);
    // Before a login there is nobody to show the wiki's page to.
    if (!user_is_authenticated(a)) {
        svr_send_err413(srv);
        return;
    }
    out_write_error(a, "413", "Die Datei ist zu gro\xDF!",
                    ("Erlaubt sind h\xF6"
                     "chstens " +
                     limit_text() + " je Datei.")
                        .c_str());
}

void wiki_handle_detach(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string &pagename = rq.name;
    Page *page = rq.page;
    // A missing field becomes an empty string, because building a std::string from null is
    // undefined.
    std::string name = field(srv, "name") ? field(srv, "name") : "";
    if (!attach_remove(page, name.c_str())) {
        out_write_error(rq.answer, "404", "Diesen Anhang gibt es nicht!",
                        "Vielleicht wurde er inzwischen gel\xF6scht oder umbenannt?");
        return;
    }
    audit_write(rq.answer, "attach-remove", pagename, name);
    HtmlNotice notice(
        "Der Anhang " + name +
        " wurde entfernt; seine letzte Fassung bleibt als \xE4ltere Fassung erhalten.");
    out_write_page(rq.answer, pagename.c_str(), MODE_HTML);
}
