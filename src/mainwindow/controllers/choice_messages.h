#pragma once
#include "core/messages.h"

// The question before a choice is taken (an ISO file, a UEFI boot manager).
inline constexpr ResString rsconfirm{"rsconfirm", "Confirmation choice"};
inline constexpr ResString rsconfirma{"rsconfirma", "Are you sure you want to choose %s ?"};
