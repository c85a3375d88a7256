// Helper of bench/figures.py for the figures that run inside one process:
//   table_bench render FILE REPS   renders FILE (Latin-1 markup) as a screen
//                                  page to /dev/null through the server's
//                                  output path, REPS times
//   table_bench read DIR REPS      reads every file of DIR whole, REPS times
// Each prints one line per run: its milliseconds.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

using Clock = std::chrono::steady_clock;

// The clock is read before the caller prints, so printing a figure is not part of it.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sets up a small wiki in memory, then renders the text reps times through the HTML driver.
// Reading the file and the set-up lie outside the timed part.
int render(const char *file, int reps) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();

    Wiki w;
    httpd srv;
    std::string imagedir =
        (std::filesystem::temp_directory_path() / ("tw-table-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(imagedir);
    // The wiki holds pointers into local strings and the globals point at local objects, so all
    // rendering has to be finished before this function returns.
    w.imagedir = imagedir.c_str();
    misc_set_imagedir(imagedir.c_str());
    w.wikiname = "bench";
    w.description = "Benchmark";
    w.hostname = "localhost";
    wiki = &w;
    // The page table must be there before the first page is inserted.
    pagetab = hash_new();
    for (const char *name : {"StartPage", "WikiAdmin", "KategorieWiki"}) {
        Page *p = pagelist_insert_page(name, 0);
        p->title = name;
    }
    srv.clientSock = bench::devnull();
    srv.client_ip = "127.0.0.1";
    server = &srv;
    var_set(srv.variables, "tarnwell-user", "WikiAdmin");
    wiki_set_page_hooks();
    var_set(srv.variables, "page", "BenchPage");
    // The drivers write to the answer being rendered: this server's.
    Answer answer;
    svr_answer(&srv, answer);
    out_set_answer(&answer);
    out = &htm;
    // Each run builds a new page, and the flush comes before the clock is read, so a figure covers
    // parsing, driver and output.
    for (int i = 0; i < reps; i++) {
        auto t0 = Clock::now();
        Page *page = page_new("BenchPage", 0);
        page->text = text;
        do_page(page, MODE_NORMAL);
        page_free(page);
        svr_flush(server);
        std::printf("%.3f\n", ms_since(t0));
    }
    // The answer is a local object, so the drivers are detached from it before it goes away.
    out_set_answer(nullptr);
    close(srv.clientSock);
    srv.clientSock = -1;
    pagelist_exit();
    std::filesystem::remove_all(imagedir);
    return 0;
}

// Reads the directory's files one after the other into a single buffer that is overwritten each
// time; only the reading counts. Returns 1 if the directory cannot be opened.
int read_all(const char *dir, int reps) {
    std::string buf(65536, '\0');
    for (int i = 0; i < reps; i++) {
        auto t0 = Clock::now();
        DIR *d = opendir(dir);
        if (!d) return 1;
        while (dirent *e = readdir(d)) {
            // Leaves out "." and ".." and with them every other name that starts with a dot.
            if (e->d_name[0] == '.') continue;
            // Opening relative to the directory's descriptor saves building a path for each file.
            int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // Stops at the end of the file or on an error. A subdirectory can be opened but not
            // read, so it ends here at once.
            while (read(fd, buf.data(), buf.size()) > 0) {
            }
            close(fd);
        }
        closedir(d);
        std::printf("%.3f\n", ms_since(t0));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: table_bench render FILE REPS | read DIR REPS\n");
        return 2;
    }
    // Text that is not a number gives 0, which means no runs and no lines printed.
    int reps = std::atoi(argv[3]);
    if (std::strcmp(argv[1], "render") == 0) return render(argv[2], reps);
    if (std::strcmp(argv[1], "read") == 0) return read_all(argv[2], reps);
    // An unknown first word ends with the same status as a wrong number of arguments.
    return 2;
}
