// A real nginx in front of the wiki for a test: its own prefix directory,
// configuration, logs and pid file, and the site (server blocks) the test
// writes. Stopped by the destructor.
#pragma once

#include <string>

// Replaces the one occurrence of what; false when there is none or more.
bool replace_once(std::string &text, const std::string &what, const std::string &with);

class Nginx {
  public:
    // dir is made (and, with its parent, opened to nginx's workers, which
    // run as nobody when the test runs as root).
    explicit Nginx(std::string dir);
    ~Nginx();
    Nginx(const Nginx &) = delete;
    Nginx &operator=(const Nginx &) = delete;

    // Starts nginx with site inside its http block; "" once it runs (its
    // listening sockets are bound by then), else what went wrong.
    std::string start(const std::string &site);
    void stop(); // idempotent
    // A self-signed certificate for host, as dir()/cert.pem and
    // dir()/key.pem; "" when made, else what went wrong.
    std::string make_certificate(const std::string &host);
    const std::string &dir() const { return dir_; }
    // A site of docs/ made to run here: its listen lines on the loopback
    // ports, the certificate of make_certificate, the wiki at wikiPort.
    // False when the site no longer has exactly one of each line.
    bool localize(std::string &site, int tlsPort, int plainPort, int wikiPort) const;
    std::string error_log() const;

  private:
    std::string dir_;
};
