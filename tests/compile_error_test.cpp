// Patterns that must not compile: each with its code, its error offset and
// the exact message traced at the user-error level. A failed compile returns null, leaves the
// code for RE_GetLastError, traces nothing after the error and gives every
// block back to the host.
#include "host.h"

#include <string>
#include <vector>

namespace {

// offset: what RE_GetErrorOffset gives, the unit the compile stopped at
// (the offending unit; the text's length where the text ends too early).
struct ErrorCase {
    std::string pattern;
    int code;
    int offset;
    std::string message;
};

const char kUnexpected[] = "Unexpected character: '%s' found (missing escape?)";

std::string Unexpected(const std::string &ch) {
    std::string m = kUnexpected;
    return m.replace(m.find("%s"), 2, ch);
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kSuperfluous = "superfluous parenthesis in regular expression";
const std::string kMissingParen = "Missing ')'";
const std::string kSetEnd = "no end of set (']') character";
const std::string kOverEnd = "start is over end";
const std::string kCrossesPage = "range crosses page";
const std::string kRangePredef = "range with a predefined set";
const std::string kBrace = "Missing '}'";
const std::string kDigit = "invalid digit";
const std::string kUpper = "invalid upper limit";
const std::string kEscapeEnd = "escape at end of string";
const std::string kHex = "illegal hexadecimal spec.";
const std::string kEmptyAtom = "?, *, + or {} follows an empty atom";

const std::vector<ErrorCase> &Cases() {
    static const std::vector<ErrorCase> cases = {
        {"", REE_EMPTY, 0, "empty regular expression"},

        // Bracket sets.
        {"[\\W]", REE_SETPREDEF, 1, "only inclusive predefined sets allowed within sets"},
        {"[a\\D]", REE_SETPREDEF, 2, "only inclusive predefined sets allowed within sets"},
        {"[\\S-a]", REE_SETPREDEF, 1, "only inclusive predefined sets allowed within sets"},
        {"[z-a]", REE_RANGE, 1, kOverEnd},
        {"[a-", REE_RANGE, 1, kOverEnd},  // the end of the text read as the range's end, 0
        {"[\\x00FF-\\x0100]", REE_RANGE, 1, kCrossesPage},
        {"[a-\\x0100]", REE_RANGE, 1, kCrossesPage},
        {"[\\x0100-", REE_RANGE, 1, kCrossesPage},
        {"[\\x0101-\\x0100]", REE_RANGE, 1, kOverEnd},
        {"[\\d-z]", REE_RANGEPREDEF, 1, kRangePredef},
        {"[a-\\d]", REE_RANGEPREDEF, 3, kRangePredef},
        // Start set, end set, page, order: tested in that order.
        {"[\\d-\\x0100]", REE_RANGEPREDEF, 1, kRangePredef},
        {"[\\x0100-\\d]", REE_RANGEPREDEF, 8, kRangePredef},
        {"[]", REE_SETEND, 2, kSetEnd},
        {"[abc", REE_SETEND, 4, kSetEnd},
        {"[", REE_SETEND, 1, kSetEnd},
        {"[^", REE_SETEND, 2, kSetEnd},
        {"[a-b", REE_SETEND, 4, kSetEnd},
        {"[\\d", REE_SETEND, 3, kSetEnd},
        {"[\\x0000-", REE_SETEND, 8, kSetEnd},  // must not read past the terminator
        {"[\\", REE_ESCAPEEND, 2, kEscapeEnd},
        {"[a-\\", REE_ESCAPEEND, 4, kEscapeEnd},
        {"[\\x4", REE_HEX, 4, kHex},
        {"[a-\\x00", REE_HEX, 7, kHex},

        // Parentheses.
        {")", REE_ILLEGAL, 0, "illegal regular expression"},
        {")a", REE_ILLEGAL, 0, "illegal regular expression"},
        {")(", REE_ILLEGAL, 0, "illegal regular expression"},
        {"a)", REE_PAREN, 1, kSuperfluous},
        {"(a))", REE_PAREN, 3, kSuperfluous},
        {"a|b)", REE_PAREN, 3, kSuperfluous},
        {"())", REE_PAREN, 2, kSuperfluous},
        {"(a", REE_PAREN, 2, kMissingParen},
        {"((a)", REE_PAREN, 4, kMissingParen},
        {"(", REE_PAREN, 1, kMissingParen},
        {"(a|", REE_PAREN, 3, kMissingParen},
        {"a(b", REE_PAREN, 3, kMissingParen},
        {Repeat("(", 251) + "a" + Repeat(")", 251), REE_PAREN, 250, "parentheses nested too deeply"},
        {Repeat("()", 32768), REE_PAREN, 65534, "too many parentheses"},

        // Counted quantifiers.
        {"a{3", REE_BRACE, 3, kBrace},
        {"a{3,4x}", REE_BRACE, 5, kBrace},
        {"a{3,4", REE_BRACE, 5, kBrace},
        {"a{3x}", REE_BRACE, 3, kBrace},
        {"a{,3}", REE_DIGIT, 2, kDigit},
        {"a{}", REE_DIGIT, 2, kDigit},
        {"a{ 3}", REE_DIGIT, 2, kDigit},
        {"a{", REE_DIGIT, 2, kDigit},
        {"a{3,", REE_DIGIT, 4, kDigit},
        {"a{3,x}", REE_DIGIT, 4, kDigit},
        {"a{-1}", REE_DIGIT, 2, kDigit},
        {"a{0}", REE_UPPERLIMIT, 2, kUpper},
        {"a{0,0}", REE_UPPERLIMIT, 4, kUpper},
        {"a{2,1}", REE_UPPERLIMIT, 4, kUpper},
        {"a{40000,}", REE_UPPERLIMIT, 8, kUpper},  // the open bound, 32767, is below 40000
        {"a{32768,32767}", REE_UPPERLIMIT, 8, kUpper},
        // Counts that do not fit 16 bits are refused as they are read.
        {"a{65536}", REE_UPPERLIMIT, 6, "repeat count above 65535"},
        {"a{99999999999}", REE_UPPERLIMIT, 6, "repeat count above 65535"},
        {"a{1,65536}", REE_UPPERLIMIT, 8, "repeat count above 65535"},
        {"a{4294967297}", REE_UPPERLIMIT, 7, "repeat count above 65535"},

        // Escapes.
        {"\\", REE_ESCAPEEND, 1, kEscapeEnd},
        {"ab\\", REE_ESCAPEEND, 3, kEscapeEnd},
        {"\\x41", REE_HEX, 4, kHex},
        {"\\x004G", REE_HEX, 5, kHex},
        {"\\x", REE_HEX, 2, kHex},
        {"\\X12", REE_HEX, 4, kHex},
        {"\\xg000", REE_HEX, 2, kHex},

        // Quantified atoms that can match the empty string.
        {"^*", REE_EMPTYATOM, 1, kEmptyAtom},
        {"$+", REE_EMPTYATOM, 1, kEmptyAtom},
        {"$?", REE_EMPTYATOM, 1, kEmptyAtom},
        {"^{2}", REE_EMPTYATOM, 1, kEmptyAtom},
        {"()?", REE_EMPTYATOM, 2, kEmptyAtom},
        {"()*", REE_EMPTYATOM, 2, kEmptyAtom},
        {"(a*)*", REE_EMPTYATOM, 4, kEmptyAtom},
        {"(a|)+", REE_EMPTYATOM, 4, kEmptyAtom},
        {"(|a)+", REE_EMPTYATOM, 4, kEmptyAtom},
        {"(|)*", REE_EMPTYATOM, 3, kEmptyAtom},
        {"(^a?)*", REE_EMPTYATOM, 5, kEmptyAtom},
        {"(a*){2}", REE_EMPTYATOM, 4, kEmptyAtom},
        {"(a?){2,3}", REE_EMPTYATOM, 4, kEmptyAtom},
        {"x(a{0,3})+?", REE_EMPTYATOM, 9, kEmptyAtom},

        // An atom that begins with a quantifier character.
        {"*a", REE_UNEXPECTED, 0, Unexpected("*")},
        {"+", REE_UNEXPECTED, 0, Unexpected("+")},
        {"?", REE_UNEXPECTED, 0, Unexpected("?")},
        {"{1}", REE_UNEXPECTED, 0, Unexpected("{")},
        {"a{1}*", REE_UNEXPECTED, 4, Unexpected("*")},  // a count of one is no quantifier
        {"a{1}?", REE_UNEXPECTED, 4, Unexpected("?")},
        {"a**", REE_UNEXPECTED, 2, Unexpected("*")},
        {"a*??", REE_UNEXPECTED, 3, Unexpected("?")},
        {"a|*", REE_UNEXPECTED, 2, Unexpected("*")},
        {"(*)", REE_UNEXPECTED, 1, Unexpected("*")},
        {"a(+)", REE_UNEXPECTED, 2, Unexpected("+")},
    };
    return cases;
}

class CompileErrorTest : public HostTest {
protected:
    // Compiles a pattern that must fail and checks everything a failure leaves.
    void ExpectFailure(const std::u16string &pattern, int code, const std::string &message,
                       int offset = -2) {
        host::S().traces.clear();
        RE_HANDLE p = RE_NewPattern(pattern.c_str());
        EXPECT_EQ(p, nullptr);
        if (p) RE_DeletePattern(p);
        EXPECT_EQ(RE_GetLastError(), code);
        if (offset != -2) {
            EXPECT_EQ(RE_GetErrorOffset(), offset) << "error offset";
        }
        const std::vector<host::TraceRecord> expected = {
            {TRACE_ENTRY, 0, "Function RE_NewPattern entered"},
            {TRACE_ERROR, code, message},
        };
        EXPECT_EQ(host::S().traces, expected);
        EXPECT_EQ(host::S().live, 0) << "blocks left after the failed compile";
    }
};

TEST_F(CompileErrorTest, EveryCompileError) {
    for (const ErrorCase &c : Cases()) {
        SCOPED_TRACE("pattern " + (c.pattern.size() > 40 ? c.pattern.substr(0, 40) + "..." : c.pattern));
        ExpectFailure(host::U(c.pattern), c.code, c.message, c.offset);
    }
}

// Every compile error of the table is met by some row, so each raise site
// is pinned to its offset.
TEST_F(CompileErrorTest, TableHasEveryMessage) {
    const std::vector<std::string> messages = {
        "empty regular expression", "illegal regular expression", kSuperfluous,
        "parentheses nested too deeply", "too many parentheses", kMissingParen, kEscapeEnd, kHex,
        kDigit, "repeat count above 65535", kBrace, kUpper, kEmptyAtom, kSetEnd,
        "only inclusive predefined sets allowed within sets", kRangePredef, kCrossesPage, kOverEnd};
    for (const std::string &m : messages) {
        bool found = false;
        for (const ErrorCase &c : Cases()) found = found || c.message == m;
        EXPECT_TRUE(found) << m;
    }
}

// The offset is -1 after a compile that did not fail in the text, and a
// success clears it; it counts units, not bytes.
TEST_F(CompileErrorTest, ErrorOffsetOutsideTheText) {
    EXPECT_EQ(Compile("ab)"), nullptr);
    EXPECT_EQ(RE_GetErrorOffset(), 2);
    RE_HANDLE p = Compile("ab");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RE_GetErrorOffset(), -1);
    RE_DeletePattern(p);
    EXPECT_EQ(Compile("a)"), nullptr);
    EXPECT_EQ(RE_NewPattern(nullptr), nullptr);
    EXPECT_EQ(RE_GetErrorOffset(), -1);
    EXPECT_EQ(Compile("\u00D7\u00D7)"), nullptr);  // two units before the ')', four bytes
    EXPECT_EQ(RE_GetErrorOffset(), 2);
    // Out of memory inside a valid text: no place in it is at fault.
    host::S().failAt = 1;
    EXPECT_EQ(Compile("abc"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
    EXPECT_EQ(RE_GetErrorOffset(), -1);
    // A library without callbacks fails before the text is read.
    RE_Close();
    EXPECT_EQ(Compile("a)"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLCALLBACK);
    EXPECT_EQ(RE_GetErrorOffset(), -1);
}

// A dumping host sees no dump of a pattern that fails.
TEST_F(CompileErrorTest, NoDumpAfterFailure) {
    UseDumper();
    for (const char *pattern : {"a)", "(a*)*", "[z-a]"}) {
        SCOPED_TRACE(pattern);
        host::S().dump.clear();
        host::S().dumpCalls = 0;
        EXPECT_EQ(Compile(pattern), nullptr);
        EXPECT_EQ(host::S().dumpCalls, 0);
    }
}

// The "Unexpected character" message carries the character itself, in
// UTF-8, whatever the host made the quantifier characters.
TEST_F(CompileErrorTest, UnexpectedCharacterIsFormatted) {
    ASSERT_EQ(RE_SetSpecialChars(u"^$\\.[-]\u00D7+?(){}|"), REE_OK);  // '*' is now U+00D7
    ExpectFailure(u"\u00D7a", REE_UNEXPECTED, Unexpected("\xC3\x97"), 0);
    ExpectFailure(u"a\u00D7\u00D7", REE_UNEXPECTED, Unexpected("\xC3\x97"), 2);
    ASSERT_EQ(RE_SetSpecialChars(u"^$\\.[-]*\u4E00?(){}|"), REE_OK);  // '+' is now U+4E00
    ExpectFailure(u"\u4E00", REE_UNEXPECTED, Unexpected("\xE4\xB8\x80"));
    // Half a surrogate pair has no narrow form of its own.
    ASSERT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+\xD800(){}|"), REE_OK);
    ExpectFailure(u"\xD800", REE_UNEXPECTED, Unexpected("?"));
}

// A null text is refused before the frame: no trace at all.
TEST_F(CompileErrorTest, NullText) {
    EXPECT_EQ(RE_NewPattern(nullptr), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLPARAM);
    EXPECT_TRUE(host::S().traces.empty());
}

// The next successful compile clears the code again.
TEST_F(CompileErrorTest, SuccessResetsLastError) {
    EXPECT_EQ(Compile("a{2,1}"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_UPPERLIMIT);
    RE_HANDLE p = Compile("a");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    RE_DeletePattern(p);
}

}  // namespace
