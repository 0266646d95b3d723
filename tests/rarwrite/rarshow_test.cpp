// How archive text is shown: every control escaped, nothing else touched.
#include <gtest/gtest.h>

#include <string>

#include "tools/rarwrite/rarshow.h"

namespace {

using namespace std::string_literals;

// Rows of input and exact expected output: `text` goes through rarshow_text and the whole result
// must equal `shown`, while `what` only labels a failure. Hex escapes followed by a digit are
// split into two literals, because "\x017" would be read as one escape.
struct ShowCase {
    const char* what;
    std::string text;
    std::string shown;
};

TEST(RarShow, EscapesControlsAndKeepsPrintableText) {
    // Validity of the whole string decides how high bytes are treated. C3 9B is valid UTF-8 and
    // stays, but in E5 C2 9B the lead E5 lacks its continuation bytes, so bytes are judged singly:
    // C2 stays and 9B becomes \233. The `s` suffix keeps the text after a leading NUL.
    const ShowCase cases[] = {
        {"empty", "", ""},
        {"folders keep their single backslash", "data\\pic.jpg", "data\\pic.jpg"},
        {"title change", "\033]0;pwned\007", "\\033]0;pwned\\a"},
        {"colour", "\033[31mred", "\\033[31mred"},
        {"named escapes", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"other C0, NUL included", "\0\x01\x1f"s, "\\000\\001\\037"},
        {"octal is always three digits", "\x01" "7", "\\0017"},
        {"DEL", "a\x7f", "a\\177"},
        {"space and tilde stay", " ~", " ~"},
        {"UTF-8 letters", "bl\xc3\xa5" "b\xc3\xa6r \xc3\xb8 \xe6\x97\xa5 \xf0\x9f\x98\x80",
         "bl\xc3\xa5" "b\xc3\xa6r \xc3\xb8 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"C1 CSI in UTF-8", "\xc2\x9b" "2J", "\\302\\233" "2J"},
        {"C1 bounds in UTF-8", "\xc2\x80\xc2\x9f\xc2\xa0", "\\302\\200\\302\\237\xc2\xa0"},
        {"UTF-8 with 0x9B as a continuation byte", "\xc3\x9b", "\xc3\x9b"},
        {"raw C1 CSI", "\x9b" "2J", "\\233" "2J"},
        {"Latin-1 letters in a non-UTF-8 name", "bl\xe5" "b\xe6r", "bl\xe5" "b\xe6r"},
        {"C1 as UTF-8 bytes in a non-UTF-8 name", "\xe5\xc2\x9b", "\xe5\xc2\\233"},
        {"truncated sequence", "abc\xe2\x82", "abc\xe2\\202"},
        {"overlong ESC", "\xc0\x9b", "\xc0\\233"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0\\200"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\220\\200\\200"},
    };
    for (const ShowCase& c : cases) EXPECT_EQ(rarshow_text(c.text), c.shown) << c.what;
}

}  // namespace
