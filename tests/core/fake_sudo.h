#pragma once
// Moved to tests/common, shared by every test program.
#include "../common/fake_sudo.h"
