#pragma once
#include <cerrno>

// What the guard's probe of pidfd_send_signal's process-group scope means:
// err is 0 when signal 0 reached the guard's own group, else the errno of the
// probe. Only an unknown flag (EINVAL, a kernel before 6.9) or no such call
// at all (ENOSYS) says the scope is missing; any other refusal (ESRCH,
// EPERM) comes from a kernel that took the flag and looked for the group.
constexpr bool GroupScopeFromProbe(int err) { return err != EINVAL && err != ENOSYS; }
