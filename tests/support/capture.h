// Unit-test helper: a server record whose connection is one end of a
// socketpair, so a test can read back exactly the bytes a response writes.
#pragma once

#include <string>
#include <thread>

#include "http/http.h"

class Capture {
  public:
    // Makes a fresh server record, points the global `server` at it and gives
    // it one end of a socketpair as its client connection.
    Capture();
    // Restores the previous global `server`.
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    httpd *srv() { return &srv_; }
    // Flushes the response buffer and returns every byte written so far
    // (and not yet taken).
    std::string take();
    // Only the body: what follows the first empty line of take().
    std::string body();
    // Writes request bytes into the other end, so request_read can read them;
    // with close_after the writing side is shut down (the client sent all).
    // What does not fit the socket buffer at once is written by a helper
    // thread while the reader takes it.
    void feed(const std::string &bytes, bool close_after = true);

  private:
    httpd srv_;
    httpd *saved_;
    int peer_ = -1;
    std::thread writer_;
};
