// The page-list searches over a generated wiki on disk: title searches with
// plain and wildcard patterns, full-text searches that read every text,
// a pathological pattern for a backtracking matcher, and the start-up load.
// Each is set against a plain pass over the same bytes.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/var.h"
#include "bench.h"
#include "config/cfg.h"
#include "http/http.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

namespace fs = std::filesystem;

namespace {

const char *const words[] = {
    "Apfel",
    "Birne",
    "Wiki",
    "Seite",
    "Garten",
    "Haus",
    "Stra\xDF"
    "e",
    "M\xFChle",
    "Wasser",
    "Feuer",
    "Erde",
    "Himmel",
    "Buch",
    "Schule",
    "Arbeit",
    "Sonne",
    "Mond",
    "Stern",
    "Wald",
    "Wiese",
    "Berg",
    "Tal",
    "Fluss",
    "\xC4nderung",
};
constexpr size_t NWORDS = sizeof words / sizeof words[0];

struct Rng {
    unsigned long s = 12345;
    size_t next(size_t n) {
        s = s * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<size_t>((s >> 33) % n);
    }
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SearchWiki {
    std::string dir;
    ConfigPtr cfg;
    Wiki w;
    httpd srv;
    std::vector<std::string> files; // the text files, for the reference

    explicit SearchWiki(size_t npages) {
        dir =
            (fs::temp_directory_path() / ("tw-bench-search-" + std::to_string(getpid()))).string();
        fs::create_directories(dir);
        cfg.reset(cfg_new((dir + "/bench.cfg").c_str()));
        w.cfg = cfg.get();
        cfg_add_str(w.cfg, "General", "initialpassword", "geheim");
        cfg_add_str(w.cfg, "Administration", "admin", "WikiAdmin");
        wiki = &w;
        srv.clientSock = bench::devnull();
        server = &srv;
        var_set(srv.variables, "tarnwell-user", "WikiAdmin");
        wiki_set_page_hooks();
        user_init();

        // The administrator exists, so loading creates nothing.
        write("WikiAdmin.wik", "Die Seite des Verwalters.\n");
        write("WikiAdmin.met", "title: Wiki Admin\nowner: WikiAdmin\npagetype: homepage\n");
        Rng rng;
        for (size_t i = 0; i < npages; i++) {
            std::string name = "BenchSeite" + std::to_string(i);
            std::string title;
            if (i % 100 == 99) {
                // Long runs of one letter: the pathological pattern's prey.
                title = "A" + std::string(120, 'a');
            } else {
                for (int k = 0; k < 3; k++)
                    title += std::string(k ? " " : "") + words[rng.next(NWORDS)];
            }
            std::string text;
            while (text.size() < 2000) {
                std::string line;
                for (int k = 0; k < 9; k++)
                    line += std::string(k ? " " : "") + words[rng.next(NWORDS)];
                if (rng.next(4) == 0) line += " BenchSeite" + std::to_string(rng.next(npages));
                text += line + "\n";
            }
            if (i % 100 == 99) text += std::string(400, 'a') + "\n";
            write(name + ".wik", text);
            write(name + ".met", "title: " + title + "\nowner: WikiAdmin\ntime: 1700000000\n");
            files.push_back(dir + "/" + name + ".wik");
        }
    }
    ~SearchWiki() {
        pagelist_exit();
        close(srv.clientSock);
        srv.clientSock = -1;
        fs::remove_all(dir);
    }
    void write(const std::string &file, const std::string &content) {
        std::ofstream(dir + "/" + file, std::ios::binary) << content;
    }
};

} // namespace

int main() {
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C"); // figures with a decimal point
    size_t npages = bench::reps(2) == 1 ? 500 : 2000;
    SearchWiki env(npages);
    int reps = bench::reps(3);

    std::string title = "Page list: " + std::to_string(npages) + " pages of about 2 KiB";
    bench::header(title.c_str());

    // Loading: the start-up scan reads every text and meta file once.
    double load_ref = bench::best_ms(reps, [&] {
        for (const std::string &f : env.files) {
            bench::reference_pass(slurp(f));
            bench::reference_pass(slurp(f.substr(0, f.size() - 4) + ".met"));
        }
    });
    double load_ms = bench::best_ms(reps, [&] {
        if (pagetab) pagelist_exit();
        pagelist_init(env.dir.c_str());
    });
    bench::report("start-up load (texts, links, meta)", load_ms, load_ref);

    const char *title_patterns[] = {"Wiki", "?iki", "W*n", "*a*e*i*o*u*", "a*a*a*a*a*a*a*a*a*a*b"};
    // The reference walks the same page list and looks for a fixed word
    // in each title with strcasestr.
    double title_ref = bench::best_ms(reps * 10, [&] {
        size_t n = 0;
        for (const Page *p : pagelist())
            n += strcasestr(p->title.c_str(), "wiki") != nullptr;
        bench::sink = n;
    });
    for (const char *p : title_patterns) {
        size_t hits = 0;
        double ms =
            bench::best_ms(reps * 10, [&] { hits = pagelist_search_title(p, nullptr).size(); });
        std::string label = std::string("title \"") + p + "\" (" + std::to_string(hits) + " hits)";
        bench::report(label.c_str(), ms, title_ref);
    }

    // The full-text search reads every text file for every search, so the
    // reference reads them too.
    double full_ref = bench::best_ms(reps, [&] {
        for (const std::string &f : env.files)
            bench::reference_pass(slurp(f));
    });
    const char *full_patterns[] = {"Wiki", "M\xFChle*Wasser", "foo*bar", "a*a*a*a*a*a*a*a*a*a*b"};
    for (const char *p : full_patterns) {
        size_t hits = 0;
        double ms = bench::best_ms(reps, [&] { hits = pagelist_search_full(p, nullptr).size(); });
        std::string label =
            std::string("full text \"") + p + "\" (" + std::to_string(hits) + " hits)";
        bench::report(label.c_str(), ms, full_ref);
    }

    // Category filter and back links use the link lists only.
    double rl = bench::best_ms(
        reps * 10, [&] { bench::sink = pagelist_of_reverse_links("BenchSeite7").size(); });
    bench::report("back links of one page", rl, title_ref);
    return 0;
}
