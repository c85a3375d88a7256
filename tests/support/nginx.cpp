/*
 * Runs a real nginx for a test, with everything it needs in one directory. make_certificate writes
 * the key pair there and localize rewrites a site text to use it, so the certificate has to exist
 * before start is given such a site. start writes the site and a main configuration around it and
 * launches nginx. The object keeps no process handle: stop learns the pid from the file nginx
 * writes in that directory.
 */
#include "support/nginx.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

Nginx::Nginx(std::string dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    // chmod sets the mode outright, since the modes create_directories gives are cut by the umask.
    for (const fs::path &d : {fs::path(dir_).parent_path(), fs::path(dir_)})
        chmod(d.c_str(), 0755);
}

Nginx::~Nginx() {
    stop();
}

// The second search starts one byte after the first hit, so an overlapping repeat counts as a
// second occurrence too. When the result is false, text is unchanged.
bool replace_once(std::string &text, const std::string &what, const std::string &with) {
    size_t at = text.find(what);
    if (at == std::string::npos || text.find(what, at + 1) != std::string::npos) return false;
    text.replace(at, what.size(), with);
    return true;
}

// The replacements run in order and stop at the first that fails, so after false the earlier ones
// are already in site.
bool Nginx::localize(std::string &site, int tlsPort, int plainPort, int wikiPort) const {
    return replace_once(site, "listen 443 ssl;",
                        "listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl;") &&
           replace_once(site, "listen 80;",
                        "listen 127.0.0.1:" + std::to_string(plainPort) + ";") &&
           replace_once(site, "/etc/ssl/certs/wiki.example.org.pem", dir_ + "/cert.pem") &&
           replace_once(site, "/etc/ssl/private/wiki.example.org.key", dir_ + "/key.pem") &&
           replace_once(site, "http://127.0.0.1:8080;",
                        "http://127.0.0.1:" + std::to_string(wikiPort) + ";");
}

std::string Nginx::error_log() const {
    return file_text(dir_ + "/error.log");
}

std::string Nginx::start(const std::string &site) {
    std::ofstream(dir_ + "/site.conf", std::ios::binary | std::ios::trunc) << site;
    std::string err;
    // Temporary paths of modules a smaller nginx build may lack are tried
    // first and dropped when nginx refuses them.
    for (bool all : {true, false}) {
        std::string temps =
            "client_body_temp_path " + dir_ + "/client_body; proxy_temp_path " + dir_ + "/proxy;";
        if (all)
            for (const char *t : {"fastcgi", "uwsgi", "scgi"})
                temps += std::string(" ") + t + "_temp_path " + dir_ + "/" + t + ";";
        std::ofstream(dir_ + "/nginx.conf", std::ios::binary | std::ios::trunc)
            << "worker_processes 1;\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_
            << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " << dir_
            << "/access.log;\n  " << temps << "\n  include " << dir_ << "/site.conf;\n}\n";
        // -t only checks the configuration. If both variants are refused, the smaller one stays on
        // disk and the real start below reports the error.
        if (run_program(
                {"nginx", "-t", "-e", dir_ + "/error.log", "-p", dir_, "-c", dir_ + "/nginx.conf"},
                nullptr, &err) == 0)
            break;
    }
    if (run_program({"nginx", "-e", dir_ + "/error.log", "-p", dir_, "-c", dir_ + "/nginx.conf"},
                    nullptr, &err) != 0)
        return "nginx did not start: " + err + error_log();
    return "";
}

std::string Nginx::make_certificate(const std::string &host) {
    std::string err;
    if (run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                     "-addext", "subjectAltName=DNS:" + host, "-keyout", dir_ + "/key.pem", "-out",
                     dir_ + "/cert.pem"},
                    nullptr, &err) != 0)
        return "openssl: " + err;
    return "";
}

// Without a pid file there is nothing to stop. Otherwise signal 0 probes the process every 10 ms,
// for at most 300 rounds or about 3 seconds. Removing the pid file makes a second call return
// early.
void Nginx::stop() {
    std::string pid = file_text(dir_ + "/nginx.pid");
    if (pid.empty()) return;
    int n = std::stoi(pid);
    kill(n, SIGTERM);
    for (int i = 0; i < 300 && kill(n, 0) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove(dir_ + "/nginx.pid");
}
