// Test helper: an output driver that records every call as "slot(args)",
// so a test can compare the operation stream a parse produces. Arguments
// are separated by ", "; a tab is shown as \t, other control bytes as \xNN,
// a null text as <null>; other bytes are kept as they are (Latin-1).
#pragma once

#include <string>
#include <vector>

#include "markup/parser.h"

extern const Output recorder;

// The calls recorded since the last recorder_clear.
const std::vector<std::string> &recorder_ops();
void recorder_clear();
// The recorded calls, each followed by a line feed.
std::string recorder_text();

// Points the global out at the recorder (cleared) for one scope and puts
// the previous driver back afterwards.
class RecorderScope {
  public:
    RecorderScope();
    ~RecorderScope();
    RecorderScope(const RecorderScope &) = delete;
    RecorderScope &operator=(const RecorderScope &) = delete;

  private:
    const Output *saved_;
};
