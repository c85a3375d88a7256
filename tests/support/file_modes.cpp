/*
 * Drops the two mode overrides either for a while, from the calling thread's effective set, or for
 * the programs it will execute, from the bounding set. The first way leaves the permitted set
 * alone, and that is what lets the destructor raise the effective bits again.
 */
#include "support/file_modes.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool get_caps(__user_cap_data_struct (&data)[2]) {
    // Version 3 spreads 64 capability bits over two 32-bit elements, hence the array of two; pid 0
    // means the calling thread.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &head, data) == 0;
}

bool set_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &head, data) == 0;
}

} // namespace

HeldToFileModes::HeldToFileModes() {
    __user_cap_data_struct data[2] = {};
    if (!get_caps(data)) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    if ((data[0].effective & kOverrides) == 0) {
        ok_ = true;
        return;
    }
    data[0].effective &= ~kOverrides;
    ok_ = changed_ = set_caps(data);
}

HeldToFileModes::~HeldToFileModes() {
    if (!changed_) return;
    __user_cap_data_struct data[2] = {};
    if (!get_caps(data)) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    set_caps(data);
}

bool hold_to_file_modes_for_good() {
    // Only root gains every capability at the exec; the binary has none of
    // its own.
    if (geteuid() != 0) return true;
    // A capability already out of the bounding set needs no drop, so a second call succeeds as
    // well.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_READ, cap) == 1 && prctl(PR_CAPBSET_DROP, cap) != 0) return false;
    return true;
}
