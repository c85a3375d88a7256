// Fuzz target: the markup parser, rendering arbitrary text through one of
// the three drivers. Every call passes through a checking driver first,
// which aborts when the calling discipline the drivers rely on is broken:
// page_header first and page_footer last, block Begin/End calls matched and
// properly nested, emphasis never closed more often than opened and all
// closed by the footer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "http/answer_sink.h"
#include "http/http.h"
#include "http/svr.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

// The real driver behind the checks. It is set for each input before out points to the checker,
// since every wrapper passes its call on to it.
const Output *inner = &htm;

// What the checker knows of the page being rendered. Blocks go on a stack because they must nest;
// emphasis is only counted, so bold and italic may overlap each other and cross block borders.
struct Check {
    bool inPage = false;
    std::vector<std::string> open; // block kinds, innermost last
    int bold = 0;
    int italic = 0;
    std::string ops; // the last calls, for the report
} chk;

// Aborting makes the fuzzer keep the input as a crash; the last calls show how the parser got
// there.
[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "markup_fuzz: %s\nlast calls:%s\n", why.c_str(), chk.ops.c_str());
    std::abort();
}

// Every wrapper comes through here, directly or by begin() and end(). The call is recorded before
// it is checked, so the report ends with the one that failed.
void note(const char *op) {
    chk.ops += ' ';
    chk.ops += op;
    // Cuts from the front to keep the newest 600 characters: at 605 the first 5 go, which may
    // split the oldest name.
    if (chk.ops.size() > 600) chk.ops.erase(0, chk.ops.size() - 600);
    if (!chk.inPage) fail(std::string(op) + " outside page_header/page_footer");
}

// Opens a block: the kind goes on top of the stack, and only an end() with the same kind may take
// it off. "+" marks it in the report, "-" marks the end.
void begin(const std::string &kind) {
    note(("+" + kind).c_str());
    chk.open.push_back(kind);
}

// The empty stack is tested first, because back() on an empty vector is undefined. A block of
// another kind on top means the blocks are not properly nested.
void end(const std::string &kind) {
    note(("-" + kind).c_str());
    if (chk.open.empty()) fail(kind + "End with no block open");
    if (chk.open.back() != kind) fail(kind + "End while " + chk.open.back() + " is innermost");
    chk.open.pop_back();
}

// The pattern of all the wrappers: record and check first, then pass the call on, so a broken call
// never reaches the real driver.
void c_Putc(char c) {
    note("Putc");
    inner->Putc(c);
}
void c_Puts(const char *s) {
    note("Puts");
    if (!s) fail("Puts(null)");
    inner->Puts(s);
}
// Starts the record afresh for each page. The test for a second header has to come before the
// reset, which would wipe out its evidence, and inPage must be set before note(), which fails
// without it.
void c_page_header(Page *page, int mode) {
    if (chk.inPage) fail("page_header twice");
    chk = Check{};
    chk.inPage = true;
    note("page_header");
    inner->page_header(page, mode);
}
// note() runs while inPage is still true, so a second footer, or a footer with no header, fails
// there. Clearing inPage afterwards makes any later call fail until the next header.
void c_page_footer(Page *page, int mode) {
    note("page_footer");
    if (!chk.open.empty()) fail("page_footer with " + chk.open.back() + " still open");
    if (chk.bold || chk.italic) fail("page_footer with emphasis still open");
    chk.inPage = false;
    inner->page_footer(page, mode);
}
void c_ParaBegin() {
    begin("Para");
    inner->ParaBegin();
}
void c_ParaEnd() {
    end("Para");
    inner->ParaEnd();
}
void c_PreBegin() {
    begin("Pre");
    inner->PreBegin();
}
void c_PreEnd() {
    end("Pre");
    inner->PreEnd();
}
void c_BlockquoteBegin() {
    begin("Blockquote");
    inner->BlockquoteBegin();
}
void c_BlockquoteEnd() {
    end("Blockquote");
    inner->BlockquoteEnd();
}
void c_RulerBegin() {
    begin("Ruler");
    inner->RulerBegin();
}
void c_RulerEnd() {
    end("Ruler");
    inner->RulerEnd();
}
// Lists inside lists put the same kind on the stack several times, and each end takes off just the
// innermost.
void c_ListBegin() {
    begin("List");
    inner->ListBegin();
}
void c_ListEnd() {
    end("List");
    inner->ListEnd();
}
void c_NumListBegin() {
    begin("NumList");
    inner->NumListBegin();
}
void c_NumListEnd() {
    end("NumList");
    inner->NumListEnd();
}
void c_ListItemBegin() {
    begin("ListItem");
    inner->ListItemBegin();
}
void c_ListItemEnd() {
    end("ListItem");
    inner->ListItemEnd();
}
void c_LineBegin() {
    begin("Line");
    inner->LineBegin();
}
void c_LineEnd() {
    end("Line");
    inner->LineEnd();
}
// The level is part of the kind: a "Heading2" can only be closed by HeadingEnd(2), while
// HeadingEnd(3) fails as a mismatch. Levels other than 1 to 3 are refused before anything is
// opened.
void c_HeadingBegin(int level) {
    if (level < 1 || level > 3) fail("HeadingBegin(" + std::to_string(level) + ")");
    begin("Heading" + std::to_string(level));
    inner->HeadingBegin(level);
}
void c_HeadingEnd(int level) {
    end("Heading" + std::to_string(level));
    inner->HeadingEnd(level);
}
// A footnote arrives as one call with its text, so it opens no block.
void c_Footnote(const char *note_text) {
    note("Footnote");
    if (!note_text) fail("Footnote(null)");
    inner->Footnote(note_text);
}
void c_BoldBegin() {
    note("BoldBegin");
    chk.bold++;
    inner->BoldBegin();
}
void c_BoldEnd() {
    note("BoldEnd");
    // The count drops before the test: a close with nothing open takes it from 0 to -1 and fails.
    if (--chk.bold < 0) fail("BoldEnd without BoldBegin");
    inner->BoldEnd();
}
void c_ItalicBegin() {
    note("ItalicBegin");
    chk.italic++;
    inner->ItalicBegin();
}
void c_ItalicEnd() {
    note("ItalicEnd");
    if (--chk.italic < 0) fail("ItalicEnd without ItalicBegin");
    inner->ItalicEnd();
}
// Only the name must not be null; the title is passed on unchecked.
void c_InternalLink(const char *name, const char *title, Pagetype type) {
    note("InternalLink");
    if (!name) fail("InternalLink(null)");
    inner->InternalLink(name, title, type);
}
void c_BrokenLink(const char *name) {
    note("BrokenLink");
    if (!name) fail("BrokenLink(null)");
    inner->BrokenLink(name);
}
// Zero cells are accepted, a negative count is not.
void c_TableBegin(int cells) {
    if (cells < 0) fail("TableBegin(" + std::to_string(cells) + ")");
    begin("Table");
    inner->TableBegin(cells);
}
void c_TableEnd() {
    end("Table");
    inner->TableEnd();
}
void c_TableHeadBegin() {
    begin("TableHead");
    inner->TableHeadBegin();
}
void c_TableHeadEnd() {
    end("TableHead");
    inner->TableHeadEnd();
}
void c_TableRowBegin() {
    begin("TableRow");
    inner->TableRowBegin();
}
void c_TableRowEnd() {
    end("TableRow");
    inner->TableRowEnd();
}
void c_TableCellBegin() {
    begin("TableCell");
    inner->TableCellBegin();
}
void c_TableCellEnd() {
    end("TableCell");
    inner->TableCellEnd();
}
// Number cells are a kind of their own, so one cannot be closed with TableCellEnd.
void c_TableNumberBegin() {
    begin("TableNumber");
    inner->TableNumberBegin();
}
void c_TableNumberEnd() {
    end("TableNumber");
    inner->TableNumberEnd();
}
void c_image(const char *name) {
    note("image");
    if (!name) fail("image(null)");
    inner->image(name);
}
void c_url(const char *u) {
    note("url");
    if (!u) fail("url(null)");
    inner->url(u);
}
void c_image_url(const char *u) {
    note("image_url");
    if (!u) fail("image_url(null)");
    inner->image_url(u);
}
void c_external_link(const char *u, const char *text) {
    note("external_link");
    if (!u || !text) fail("external_link(null)");
    inner->external_link(u, text);
}

// The table the parser calls through while out points here. Designated initialisers must follow
// the order in which Output declares its members, and a call added to Output needs a wrapper here
// to be checked.
const Output checker = {
    .Putc = c_Putc,
    .Puts = c_Puts,
    .page_header = c_page_header,
    .page_footer = c_page_footer,
    .ParaBegin = c_ParaBegin,
    .ParaEnd = c_ParaEnd,
    .PreBegin = c_PreBegin,
    .PreEnd = c_PreEnd,
    .BlockquoteBegin = c_BlockquoteBegin,
    .BlockquoteEnd = c_BlockquoteEnd,
    .RulerBegin = c_RulerBegin,
    .RulerEnd = c_RulerEnd,
    .ListBegin = c_ListBegin,
    .ListEnd = c_ListEnd,
    .NumListBegin = c_NumListBegin,
    .NumListEnd = c_NumListEnd,
    .ListItemBegin = c_ListItemBegin,
    .ListItemEnd = c_ListItemEnd,
    .LineBegin = c_LineBegin,
    .LineEnd = c_LineEnd,
    .HeadingBegin = c_HeadingBegin,
    .HeadingEnd = c_HeadingEnd,
    .Footnote = c_Footnote,
    .BoldBegin = c_BoldBegin,
    .BoldEnd = c_BoldEnd,
    .ItalicBegin = c_ItalicBegin,
    .ItalicEnd = c_ItalicEnd,
    .InternalLink = c_InternalLink,
    .BrokenLink = c_BrokenLink,
    .TableBegin = c_TableBegin,
    .TableEnd = c_TableEnd,
    .TableHeadBegin = c_TableHeadBegin,
    .TableHeadEnd = c_TableHeadEnd,
    .TableRowBegin = c_TableRowBegin,
    .TableRowEnd = c_TableRowEnd,
    .TableCellBegin = c_TableCellBegin,
    .TableCellEnd = c_TableCellEnd,
    .TableNumberBegin = c_TableNumberBegin,
    .TableNumberEnd = c_TableNumberEnd,
    .image = c_image,
    .url = c_url,
    .image_url = c_image_url,
    .external_link = c_external_link,
};

// A small wiki in memory that lives for the whole run: a few pages of
// every kind for the links, one image, a logged-in user, and a server
// whose connection is /dev/null so output never blocks.
Wiki fuzz_wiki;
// Kept between inputs; each input replaces its response and variables.
httpd fuzz_server;
// A global, because the wiki keeps a pointer to its characters and the exit handler needs the
// path.
std::string imagedir;

// Adds one page to the page list; unlike the title and type, the owner is set only when one is
// given.
void add(const char *name, const char *title, Pagetype type, int flags, const char *owner) {
    Page *p = pagelist_insert_page(name, flags);
    p->title = title;
    p->pagetype = type;
    if (owner) p->owner = owner;
}

// Runs at exit, where an exception would end the program, so errors go into ec and are ignored.
void remove_imagedir() {
    std::error_code ec;
    std::filesystem::remove_all(imagedir, ec);
}

} // namespace

// Called once by the fuzzer before the first input. It builds what stays the same for the whole
// run; whatever an input may change is set anew in LLVMFuzzerTestOneInput.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    imagedir =
        (std::filesystem::temp_directory_path() / ("tw-fuzz-markup-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(imagedir);
    std::ofstream(imagedir + "/logo.png") << "png";
    // Registered after the global string was constructed, so the handler runs before that string
    // is destroyed.
    std::atexit(remove_imagedir);
    fuzz_wiki.imagedir = imagedir.c_str();
    misc_set_imagedir(imagedir.c_str());
    fuzz_wiki.wikiname = "fuzz";
    fuzz_wiki.description = "Fuzz";
    fuzz_wiki.hostname = "localhost";
    wiki = &fuzz_wiki;
    pagetab = hash_new();
    add("StartPage", "Start Page", PT_NORMAL, 0, nullptr);
    add("TestUser", "Test User", PT_USER, 0, "TestUser");
    // Hidden and owned by someone other than the logged-in TestUser, so links to a page of another
    // user are tried too.
    add("HiddenPage", "Hidden Page", PT_NORMAL, PF_HIDDEN, "OtherUser");
    add("TeamGroup", "Team", PT_GROUP, 0, nullptr);
    add("KategorieWiki", "Kategorie Wiki", PT_CATEGORY, 0, nullptr);
    fuzz_server.clientSock = open("/dev/null", O_WRONLY);
    fuzz_server.client_ip = "127.0.0.1";
    server = &fuzz_server;
    return 0;
}

// Renders one input as a page: fresh response, variables and answer first, then do_page through
// the checker, then the flush. Nothing from the previous input may remain, or a crash could not be
// repeated from its input alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the driver and view, the rest is the page text.
    static const struct {
        const Output *driver;
        int mode;
    } views[] = {{&htm, MODE_NORMAL}, {&prt, MODE_PRINT}, {&rtf, MODE_RTF}};
    // Taking the remainder lets any byte choose a view: 0 is HTML, 4 gives 1 and so print, 5 gives
    // 2 and so RTF.
    const auto &v = views[data[0] % 3];
    inner = v.driver;

    fuzz_server.response = httpRes();
    // Numbered as the server numbers its responses, so the directives'
    // per-response cache and bounds hold here too.
    static unsigned long responses = 0;
    // The first response gets 1, and the counter is never set back, so each input has a number of
    // its own.
    fuzz_server.response.serial = ++responses;
    // Removes the variables of the previous input, including those its text may have set, before
    // the user and page are put back.
    var_exit(fuzz_server.variables);
    var_set(fuzz_server.variables, "tarnwell-user", "TestUser");
    wiki_set_page_hooks();
    var_set(fuzz_server.variables, "page", "FuzzPage");
    // The drivers write to the answer being rendered: this response's.
    static Answer answer;
    // The object is static and only its content is replaced, so pointers to it held by the server
    // and the drivers stay valid between inputs.
    answer = Answer();
    svr_answer(&fuzz_server, answer);
    out_set_answer(&answer);

    Page *page = page_new("FuzzPage", 0);
    // The length is given, so zero bytes stay in the text; an input of one byte renders an empty
    // page.
    page->text = std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
    // From here the parser's calls go through the checks; out returns to the plain HTML driver as
    // soon as the page is done.
    out = &checker;
    do_page(page, v.mode);
    out = &htm;
    // Only the footer clears inPage, so it is still set here if the parser began a page and did
    // not finish it.
    if (chk.inPage) fail("no page_footer");
    page_free(page);
    svr_flush(&fuzz_server);
    return 0;
}
