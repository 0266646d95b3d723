// Text from an archive (entry names above all) as tusse-rar shows it: an archive
// must not be able to move the cursor, recolour or retitle the terminal it is
// listed on. A backslash stays single: it is the archive's folder separator,
// and a listing should read as the names do.
#pragma once
#include <string>
#include <string_view>

// `text` with every control byte escaped C-style: \a \b \t \n \v \f \r, and
// \ooo (three octal digits) for any other C0 byte, DEL and a C1
// control. A C1 control is U+0080..U+009F, escaped byte by byte, when `text` is valid
// UTF-8, else a byte 0x80..0x9F. Everything else, printable UTF-8 included, is kept.
std::string rarshow_text(std::string_view text);
