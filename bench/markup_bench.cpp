// Rendering a large page through each output driver, written to /dev/null
// through the server's output path, against copying and writing the page
// text itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "bench.h"
#include "http/answer_sink.h"
#include "http/svr.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

// One screenful of everyday markup (Latin-1): paragraphs with emphasis and
// links, lists, a quote, a table, preformatted text, a footnote, URLs.
const char block[] =
    "= \xDC"
    "berschrift eines Abschnitts\n"
    "Ein Absatz mit ''kursivem'' und '''fettem''' Text, einem Verweis auf StartPage\n"
    "und auf NochNichtDa, dazu TestUser und KategorieWiki; Umlaute \xE4\xF6\xFC\xDF.\n"
    "Eine Adresse http://www.example.org/hilfe und [https://example.org/ ein Verweis].\n"
    "Noch eine Zeile mit <Zeichen> & \"Anf\xFChrungen\" und 100% Inhalt.\n"
    "\n"
    " * Obst mit StartPage\n"
    "  * \xC4pfel ''kursiv''\n"
    "  * Birnen '''fett'''\n"
    " * Gem\xFC"
    "se\n"
    " 1. Anmelden\n"
    " 1. Bearbeiten\n"
    "\n"
    "> Ein Zitat steht einger\xFC"
    "ckt und kursiv.\n"
    ">> Eine zweite Stufe.\n"
    "\n"
    "||Sorte|Menge|Preis|\n"
    "|\xC4pfel|12|3,50|\n"
    "|Birnen|7|2,80|\n"
    "|Quitten|ausverkauft|-|\n"
    "\n"
    "    for (i = 0; i < 10; i++)\n"
    "        summe += ''wert'';\n"
    "----\n"
    "Ein Satz mit Fu\xDFnote[[Die Fu\xDFnote mit \"Zitat\".]] am Ende.\n"
    "\n";

// The surroundings a page needs to be rendered: the globals wiki, pagetab and server, a few pages
// to link to, an image directory and the answer that collects the output. The globals point into
// this object, so it must outlive every render call.
struct BenchWiki {
    Wiki w;
    httpd srv;
    Answer answer;
    std::string imagedir;

    BenchWiki() {
        // The process id in the name keeps two benchmarks running at once from sharing, and then
        // deleting, one directory.
        imagedir = (std::filesystem::temp_directory_path() /
                    ("tw-bench-markup-" + std::to_string(getpid())))
                       .string();
        std::filesystem::create_directories(imagedir);
        // The temporary stream closes at the end of the statement, so the file is complete from
        // here on.
        std::ofstream(imagedir + "/logo.png") << "png";
        // Only a pointer into the member string is handed on, so imagedir must not change while
        // the object lives.
        w.imagedir = imagedir.c_str();
        misc_set_imagedir(imagedir.c_str());
        w.wikiname = "bench";
        w.description = "Benchmark";
        w.hostname = "localhost";
        wiki = &w;
        // The table has to exist before add() puts pages into it. NochNichtDa from the sample text
        // is not added, so that link has no page behind it.
        pagetab = hash_new();
        add("StartPage", "Start Page", PT_NORMAL, nullptr);
        add("TestUser", "Test User", PT_USER, "TestUser");
        add("KategorieWiki", "Kategorie Wiki", PT_CATEGORY, nullptr);
        srv.clientSock = bench::devnull();
        srv.client_ip = "127.0.0.1";
        server = &srv;
        var_set(srv.variables, "tarnwell-user", "TestUser");
        wiki_set_page_hooks();
        var_set(srv.variables, "page", "BenchPage");
        // The drivers write to the answer being rendered: this server's.
        svr_answer(&srv, answer);
        out_set_answer(&answer);
    }
    // Takes things down in order: the drivers let go of the answer first, the flush comes while
    // the descriptor is still open, and the directory goes last.
    ~BenchWiki() {
        out_set_answer(nullptr);
        svr_flush(&srv);
        close(srv.clientSock);
        srv.clientSock = -1;
        pagelist_exit();
        std::filesystem::remove_all(imagedir);
    }
    // Puts a page into the page list and fills in what the links need; a null owner leaves the
    // owner as the page list set it.
    void add(const char *name, const char *title, Pagetype type, const char *owner) {
        Page *p = pagelist_insert_page(name, 0);
        p->title = title;
        p->pagetype = type;
        if (owner) p->owner = owner;
    }
};

// Renders text once as a new page. The driver is chosen through the global out, which is set back
// to the HTML driver afterwards; mode has to be the one that belongs to the driver.
void render(const std::string &text, const Output *driver, int mode) {
    out = driver;
    Page *page = page_new("BenchPage", 0);
    page->text = text;
    do_page(page, mode);
    page_free(page);
    // Flushing inside the timed call charges each run with writing its own output, as
    // reference_write does for the plain text.
    svr_flush(server);
    out = &htm;
}

} // namespace

int main() {
    BenchWiki env;
    std::string text;
    // Whole blocks are appended, so no markup is cut off at the end and the text may run a little
    // over 1 MiB.
    while (text.size() < 1024 * 1024)
        text += block;
    std::string title = "Markup: one page of " + std::to_string(text.size() / 1024) + " KiB";
    bench::header(title.c_str());

    // The reference writes to the same descriptor as the server, so both sides pay the same for
    // output.
    int fd = env.srv.clientSock;
    int reps = bench::reps(5);
    double ref = bench::best_ms(reps, [&] { bench::reference_write(text, fd); });
    // Each driver is paired with its mode; all three are set against the one reference, as they
    // render the same text.
    struct {
        const char *name;
        const Output *driver;
        int mode;
    } cases[] = {
        {"screen HTML driver", &htm, MODE_NORMAL},
        {"print driver", &prt, MODE_PRINT},
        {"RTF driver", &rtf, MODE_RTF},
    };
    for (const auto &c : cases) {
        double ms = bench::best_ms(reps, [&] { render(text, c.driver, c.mode); });
        bench::report(c.name, ms, ref);
    }

    // Line handling alone: a text of short blank-separated lines is mostly
    // block changes.
    std::string lines;
    // Each round is 18 bytes and goes through a paragraph, a blank line, a list item, a quote and
    // a table row; 58255 rounds make 1048590 bytes.
    while (lines.size() < 1024 * 1024)
        lines += "a\n\n * b\n> c\n|d|1|\n";
    double lref = bench::best_ms(reps, [&] { bench::reference_write(lines, fd); });
    double lms = bench::best_ms(reps, [&] { render(lines, &htm, MODE_NORMAL); });
    bench::report("screen HTML, 1 MiB of block changes", lms, lref);

    // One line of 1 MiB: no limit on line length, one copy of the line.
    std::string longline(1024 * 1024, 'x');
    // A blank at 0, 64, 128 and so on leaves words of 63 letters, 16384 of them in the one line.
    for (size_t i = 0; i < longline.size(); i += 64)
        longline[i] = ' ';
    longline += '\n';
    double oref = bench::best_ms(reps, [&] { bench::reference_write(longline, fd); });
    double oms = bench::best_ms(reps, [&] { render(longline, &htm, MODE_NORMAL); });
    bench::report("screen HTML, one line of 1 MiB", oms, oref);
    return 0;
}
