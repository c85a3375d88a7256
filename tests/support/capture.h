// Unit-test helper: a server record whose connection is one end of a
// socketpair, so a test can read back exactly the bytes a response writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/answer_sink.h"
#include "http/http.h"

class Capture {
  public:
    // Makes a fresh server record, points the global `server` at it and gives
    // it one end of a socketpair as its client connection. The response
    // starts reset, as svr_read_request leaves it.
    Capture();
    // Restores the previous global `server`. Captures may end in any order
    // (assigning a new one to a unique_ptr ends the old one after the new one
    // began): `server` then stays on the newest live capture.
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    httpd *srv() { return &srv_; }
    // The answer record of the request in srv(), made anew on each call (the
    // request's variables, method and address as they are now). The newest
    // live capture's answer is also the one the drivers and directives
    // render to.
    Answer &answer() {
        answer_ = Answer();
        svr_answer(&srv_, answer_);
        return answer_;
    }
    // Flushes the response buffer and returns every byte written so far
    // (and not yet taken).
    std::string take();
    // Only the body: what follows the header block of take() (its lines end
    // in CRLF), or all of take() when no header block was sent.
    std::string body();
    // Writes request bytes into the other end, so request_read can read them;
    // with close_after the writing side is shut down (the client sent all).
    // What does not fit the socket buffer at once is written by a helper
    // thread while the reader takes it.
    void feed(const std::string &bytes, bool close_after = true);

  private:
    httpd srv_;
    Answer answer_;
    httpd *saved_;
    Capture *below_; // the capture that was newest when this one began
    int peer_ = -1;
    std::thread writer_;
};

// A log stream in memory, for the access and error log a test reads back.
struct MemLog {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    ~MemLog() {
        std::fclose(fp);
        std::free(buf);
    }
    std::string text() {
        std::fflush(fp);
        return std::string(buf, len);
    }
};
