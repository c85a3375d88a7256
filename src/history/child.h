// One child program, started directly with an argument vector (no shell),
// its standard input and error on /dev/null, and always waited for.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fd.h"

class Child {
  public:
    // With want_output the child's standard output is readable through
    // out() or out_fd(); otherwise it goes to /dev/null.
    Child(const std::vector<std::string> &args, bool want_output);
    // Closes the pipe and reaps the child, so no path leaves a zombie.
    ~Child() { wait(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // False when the program could not be started (exec failed as well).
    bool started() const { return started_; }
    // The output as a stream, or null when there is none or it cannot be
    // opened. Owned by the child; use either this or out_fd(), not both.
    FILE *out();
    // The read end of the output pipe, -1 when there is none.
    int out_fd() const { return pipe_.get(); }
    // Ends the child at once (SIGKILL); wait() reaps it.
    void kill_now();
    // Closes the output and waits. Exit status, 127 when the program
    // could not be started (as a shell has it), -1 when no child could be
    // made or it did not exit normally; the same on every later call.
    int wait();

  private:
    pid_t pid_ = -1;
    bool started_ = false;
    UniqueFd pipe_;
    UniqueFile stream_;
    int status_ = -1;
};
