// Quoting by the C runtime's rules, checked against the expected text and by reading it back.
#include "platform/cmdline.h"

#include <gtest/gtest.h>

using namespace zelto::platform;

namespace {

// Checks command-line handling in both directions. The quote table pairs an argument with its
// expected text: one test compares that text with what quote_arg returns, the other sends the
// argument through join_args and split_args and expects it back unchanged. The split table feeds
// split_args hand-written lines, including ones such as an unclosed quote. In both tables the what
// string becomes the test name.
struct QuoteCase {
    const char* what;
    std::string arg;
    std::string quoted;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.what;
}

class Quote : public ::testing::TestWithParam<QuoteCase> {};

const QuoteCase QUOTE_CASES[] = {
    {"plain", "abc", "abc"},
    {"empty", "", "\"\""},
    {"blank", "a b", "\"a b\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"quote", "a\"b", "\"a\\\"b\""},
    {"only_quote", "\"", "\"\\\"\""},
    {"backslashes_alone_stay", "C:\\dir\\file", "C:\\dir\\file"},
    {"trailing_backslash_unquoted", "C:\\dir\\", "C:\\dir\\"},
    {"trailing_backslash_quoted", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
    {"backslash_before_quote", "a\\\"b", "\"a\\\\\\\"b\""},
    {"two_backslashes_before_quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"backslashes_then_blank", "a\\\\ b", "\"a\\\\ b\""},
    {"utf8", "Spiele \xc3\xa4", "\"Spiele \xc3\xa4\""},
};

} // namespace

TEST_P(Quote, ByTheRuntimeRules) {
    EXPECT_EQ(quote_arg(GetParam().arg), GetParam().quoted);
}

TEST_P(Quote, ReadsBackUnchanged) {
    // The argument sits between two others, so one that swallows its neighbour or splits in two
    // changes the count. It cannot go first, where the program name is read by other rules.
    auto args = split_args(join_args({"C:\\Program Files\\Zelto\\zelto.exe", GetParam().arg, "tail"}));
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "C:\\Program Files\\Zelto\\zelto.exe");
    EXPECT_EQ(args[1], GetParam().arg);
    EXPECT_EQ(args[2], "tail");
}

INSTANTIATE_TEST_SUITE_P(Args, Quote, ::testing::ValuesIn(QUOTE_CASES),
                         [](const auto& info) { return std::string(info.param.what); });

struct SplitCase {
    const char* what;
    std::string cmdline;
    std::vector<std::string> args;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.what;
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, LikeCommandLineToArgv) {
    EXPECT_EQ(split_args(GetParam().cmdline), GetParam().args);
}

// Backslashes count only before a quote. Three and a quote give one backslash and a literal quote;
// two and a quote give one backslash, and the quote opens a quoted part.
INSTANTIATE_TEST_SUITE_P(
    Lines, Split,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"blanks_only", "  \t ", {}},
                      SplitCase{"program_quoted", "\"C:\\a b\\p.exe\" x", {"C:\\a b\\p.exe", "x"}},
                      // The program name takes no escapes: a backslash before its closing quote stays.
                      SplitCase{"program_backslash", "\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
                      SplitCase{"runs_of_blanks", "p  a \t b  ", {"p", "a", "b"}},
                      SplitCase{"quotes_in_the_middle", "p a\"b c\"d", {"p", "ab cd"}},
                      SplitCase{"even_backslashes_before_quote", "p a\\\\\"b c\"", {"p", "a\\b c"}},
                      SplitCase{"odd_backslashes_before_quote", "p a\\\\\\\"b", {"p", "a\\\"b"}},
                      SplitCase{"backslashes_elsewhere", "p a\\\\b\\", {"p", "a\\\\b\\"}},
                      SplitCase{"doubled_quote_in_quotes", "p \"a\"\"b\"", {"p", "a\"b"}},
                      SplitCase{"empty_quoted", "p \"\" x", {"p", "", "x"}},
                      SplitCase{"unclosed_quote", "p \"a b", {"p", "a b"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Cmdline, JoinSeparatesWithOneBlank) {
    // The empty last argument has to appear as a pair of quotes, or it would be lost when the line
    // is split.
    EXPECT_EQ(join_args({"p.exe", "-File", "C:\\a b\\x.ps1", ""}), "p.exe -File \"C:\\a b\\x.ps1\" \"\"");
    EXPECT_EQ(join_args({}), "");
}
