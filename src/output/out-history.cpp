#include "output/out-history.h"

#include <cstring>
#include <string>

#include "history/diff_lines.h"
#include "markup/parser.h"
#include "output/out-common.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

// A radio button of the history's comparison form; only the screen has forms.
void write_choice(const char *name, const std::string &rev, bool checked) {
    if (out != &htm) return;
    html_put("<input type=\"radio\" name=\"");
    html_put(name);
    html_put("\" value=\"");
    xml_puts(rev.c_str());
    // The columns' headings do not name a radio button to a screen reader;
    // the words are the difference view's own.
    html_put(std::strcmp(name, "rev1") == 0 ? "\" aria-label=\"Von Version "
                                            : "\" aria-label=\"Nach Version ");
    xml_puts(rev.c_str());
    html_put(checked ? "\" checked>" : "\">");
}

// One history row: the two choices, the revision (a link to it), its date,
// its author with the note of its log message, and the difference from the
// revision before it (older is null for the first one).
void write_row(const char *pagename, const RcsRevision &rev, const RcsRevision *older, bool from,
               bool to) {
    out->TableRowBegin();
    out->TableCellBegin();
    write_choice("rev1", rev.revision, from);
    out->TableCellEnd();
    out->TableCellBegin();
    write_choice("rev2", rev.revision, to);
    out->TableCellEnd();
    out->TableNumberBegin();
    std::string url = std::string("/Revision/") + pagename + "?rev=" + rev.revision;
    out->external_link(url.c_str(), rev.revision.c_str());
    out->TableNumberEnd();
    out->TableCellBegin();
    out->Puts(rev.date.c_str());
    out->TableCellEnd();
    out->TableCellBegin();
    // A revision without a "user:" line names nobody rather than someone else.
    if (!rev.user.empty()) rcs_print_user(rev.user.c_str());
    if (!rev.note.empty()) out->Puts((" (" + rev.note + ")").c_str());
    out->TableCellEnd();
    out->TableCellBegin();
    rcs_print_diff(pagename, older ? older->revision.c_str() : nullptr, rev.revision.c_str());
    out->TableCellEnd();
    out->TableRowEnd();
}

// A file line of rcsdiff's head ("*** path<tab>date<tab>revision") as
// the page, the revision (a link to it), its date and its author: the
// paths on the wiki's disk are none of the reader's business.
void write_diff_head(const char *pagename, const std::string &line,
                     const std::vector<RcsRevision> &revs) {
    std::string text = line.substr(0, line.find_last_not_of('\n') + 1);
    std::string rev = text.substr(text.find_last_of('\t') + 1);
    const RcsRevision *r = rcs_find_revision(revs, rev.c_str());
    out->Puts(line[0] == '*' ? "Von: " : "Nach: ");
    std::string label = std::string(pagename) + ", Version " + rev;
    if (!r) {
        out->Puts(label.c_str());
        return;
    }
    std::string url = std::string("/Revision/") + pagename + "?rev=" + rev;
    out->external_link(url.c_str(), label.c_str());
    out->Puts((", " + r->date).c_str());
    if (r->user.empty()) return;
    out->Puts(", ");
    rcs_print_user(r->user.c_str());
}

// A page line of a difference. Its leading blanks stay visible (HTML
// would fold them away), since indentation is markup of its own.
void write_diff_text(const char *text) {
    for (; *text == ' ' || *text == '\t'; text++)
        html_put(*text == ' ' ? "&nbsp;" : "&nbsp;&nbsp;&nbsp;&nbsp;");
    out->Puts(text);
}

// The division a marked line opens; null for an unmarked one.
const char *marking(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Added:
        return "<div class=\"added\">\n";
    case DiffLineKind::Deleted:
        return "<div class=\"deleted\">\n";
    case DiffLineKind::Changed:
        return "<div class=\"changed\">\n";
    default:
        return nullptr;
    }
}

// Lines that are not marked count as context wherever they stand.
DiffLineKind mark_of(DiffLineKind kind) {
    return marking(kind) ? kind : DiffLineKind::Context;
}

} // namespace

bool rcs_log(const char *pagename, size_t *rows) {
    if (rows) *rows = 0;
    std::vector<RcsRevision> revs;
    if (!rcs_read_log(pagename, revs)) return false;
    rcs_write_rows(pagename, revs);
    if (rows) *rows = revs.size();
    return true;
}

void rcs_write_rows(const char *pagename, const std::vector<RcsRevision> &revs) {
    // Newest first; the form starts out comparing the last change.
    for (size_t i = 0; i < revs.size(); i++)
        write_row(pagename, revs[i], i + 1 < revs.size() ? &revs[i + 1] : nullptr,
                  i == 1 || revs.size() == 1, i == 0);
}

void rcs_print_user(const char *username) {
    Page *page = username ? pagelist_find_page(username) : nullptr;
    if (!page)
        out->BrokenLink(username ? username : "");
    else if (page_is_seen(page))
        out->InternalLink(username, page_get_title(page), page_get_type(page));
    else
        out->Puts(page_get_title(page));
}

void rcs_print_diff(const char *pagename, const char *rev1, const char *rev2) {
    auto given = [](const char *s) { return s && *s; };
    if (!given(pagename) || !given(rev1) || !given(rev2)) {
        html_put("diff\n");
        return;
    }
    html_put("<a class=\"gotopage\" href=\"/Diff/");
    xml_puts(pagename);
    html_put("?rev1=");
    xml_puts(rev1);
    html_put("&rev2=");
    xml_puts(rev2);
    html_put("\" title=\"");
    xml_puts(rev1);
    html_put(" - ");
    xml_puts(rev2);
    html_put("\">diff</a>\n");
}

bool rcs_diff(const char *pagename, const char *revision1, const char *revision2, bool whole) {
    RcsDiff diff(pagename, revision1, revision2, whole);
    if (!diff.ok()) return false;

    // Each part of the difference is a division of its own, and so is each
    // run of marked lines inside it.
    enum class Block { Head, Separator, Old, New };
    Block block = Block::Head, lastBlock = Block::Head;
    DiffLineKind mark = DiffLineKind::Context, lastMark = DiffLineKind::Context;
    html_put("<div class=\"diff\">\n");
    html_put("<div class=\"head\">\n");
    DiffLine line;
    bool any = false;
    while (diff.next(line)) {
        any = true;
        switch (line.kind) {
        case DiffLineKind::NoNewline: // not page text
            continue;
        case DiffLineKind::OldPartHead: // shows nothing, keeps the marking
            block = Block::Old;
            continue;
        case DiffLineKind::NewPartHead:
            block = Block::New;
            continue;
        case DiffLineKind::HunkSeparator:
            block = Block::Separator;
            break;
        default:
            break;
        }
        mark = mark_of(line.kind);
        if (block != lastBlock) {
            // A marked division still open belongs to the part that ends
            // here; closing it keeps the parts side by side, not nested.
            if (lastMark != DiffLineKind::Context) {
                html_put("</div>\n");
                lastMark = DiffLineKind::Context;
            }
            html_put("</div>\n");
            if (block != Block::Separator) {
                out->RulerBegin();
                out->RulerEnd();
            }
            html_put(block == Block::Old   ? "<div class=\"old\">\n"
                     : block == Block::New ? "<div class=\"new\">\n"
                                           : "<div class=\"head\">\n");
        }
        if (mark != lastMark) {
            if (lastMark != DiffLineKind::Context) html_put("</div>\n");
            if (const char *open = marking(mark)) html_put(open);
        }
        if (block == Block::Head) {
            write_diff_head(pagename, std::string(line.line), diff.revisions());
            html_put("<br>\n");
        } else if (block != Block::Separator) {
            write_diff_text(std::string(line.text()).c_str());
            html_put("<br>\n");
        }
        lastBlock = block;
        lastMark = mark;
    }
    if (!any) {
        out->Puts("Die beiden Versionen sind gleich.");
        html_put("<br>\n");
    }
    if (lastMark != DiffLineKind::Context) html_put("</div>\n");
    html_put("</div>\n");
    html_put("</div>");
    diff.finish();
    return true;
}
