// The wire form of a second start, shared by both single-instance guards: the working
// directory, then each argument, every one followed by a NUL, all in UTF-8. Texts holding
// a NUL cannot be program arguments, so the form needs no escaping.
//
// Used by platform/win32/single_instance_win32.cpp (a WM_COPYDATA payload) and
// platform/linux/single_instance_linux.cpp (the bytes sent over the socket). Pure; no
// locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

namespace cutloom::platform {

std::string encode_second_start(const SecondStart& start);

// Nothing for a payload that is empty or does not end with a NUL.
std::optional<SecondStart> decode_second_start(std::string_view payload);

}  // namespace cutloom::platform
