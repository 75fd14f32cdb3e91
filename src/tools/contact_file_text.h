#pragma once
// The text of a contact file as UTF-8, whatever encoding its writer chose:
// address books write UTF-8 with or without a byte order mark, and Outlook
// and Windows tools write UTF-16 (little- or big-endian) with one. Without
// a UTF-16 byte order mark the bytes are taken as they are, so that the
// readers' own checks (a NUL byte, text that is not UTF-8) still speak for
// files in other encodings.
//
// ContactFormatError, naming the line: UTF-16 with an odd number of bytes
// (a truncated file) or a surrogate without its pair.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "tools/contact_format_error.h"

namespace telvora::tools {

std::string ContactFileTextAsUtf8(std::string_view bytes);

}  // namespace telvora::tools
