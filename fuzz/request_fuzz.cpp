// Fuzz target: the request reader and dispatch. The input is sent as the
// whole request through a socketpair (the client then closes its side),
// read with svr_read_request, dispatched over a small URL table (a file
// directory, a handler that echoes what the reader produced, a string) and
// ended with svr_end_request, as the main loop does.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/var.h"
#include "http/http.h"
#include "http/request.h"
#include "http/svr.h"

namespace {

httpd *fuzz_server = nullptr;
std::string filedir;

// Echoes the decoded path and a few variables: the UTF-8 output path sees
// whatever the reader let through.
void echo_handler(httpd *srv) {
    svr_puts(srv, request_get_uri(srv));
    for (const char *name : {"page", "text", "tarnwell-user", "tarnwell-auth", "a"}) {
        const char *v = var_get_val(srv->variables, name);
        if (v) svr_printf(srv, "%s=%s\n", name, v);
    }
    svr_printf(srv, "%d %s %s\n", request_get_length(srv), request_get_methodname(srv),
               request_get_type(srv));
}

void remove_filedir() {
    std::error_code ec;
    std::filesystem::remove_all(filedir, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    filedir =
        (std::filesystem::temp_directory_path() / ("tw-fuzz-request-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(filedir + "/Files");
    std::ofstream(filedir + "/Files/twhtml.css") << "body { color: black; }\n";
    std::atexit(remove_filedir);
    fuzz_server = new httpd;
    fuzz_server->client_ip = "127.0.0.1";
    server = fuzz_server;
    svr_set_filebase(fuzz_server, filedir.c_str());
    svr_register_dir(fuzz_server, "/Files", nullptr, "Files");
    svr_register_dirhandler(fuzz_server, "/Wiki", nullptr, echo_handler);
    svr_register_string(fuzz_server, "/", "hello.txt", 1, nullptr, "Hallo\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    // The client: sends the request, closes its sending side and reads the
    // answer until the server closes, so neither side can block the other.
    std::thread client([&] {
        size_t done = 0;
        while (done < size) {
            ssize_t n = send(fds[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        shutdown(fds[1], SHUT_WR);
        char buf[65536];
        while (read(fds[1], buf, sizeof buf) > 0) {
        }
    });

    httpd *srv = fuzz_server;
    srv->clientSock = fds[0];
    srv->readDeadlineSet = false;
    if (svr_read_request(srv) == 0) svr_process_request(srv);
    svr_end_request(srv); // closes fds[0]
    client.join();
    close(fds[1]);
    return 0;
}
