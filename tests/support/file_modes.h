// Root reads and searches every file whatever its mode. A test of a file
// without read permission takes away the two capabilities that override
// the modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that root is held
// to them like the owner it is; for any other user nothing changes.
#pragma once

// For the calling thread (the server code of a unit test runs in it), until
// the object ends.
class HeldToFileModes {
  public:
    HeldToFileModes();
    ~HeldToFileModes();
    HeldToFileModes(const HeldToFileModes &) = delete;
    HeldToFileModes &operator=(const HeldToFileModes &) = delete;
    // False when the capabilities could not be put aside.
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
    bool changed_ = false;
    unsigned saved_[2] = {0, 0};
};

// For a child before it runs the binary: out of its bounding set, so the
// program it executes never has them. False when that failed.
bool hold_to_file_modes_for_good();
