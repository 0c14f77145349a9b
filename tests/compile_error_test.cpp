// Patterns that must not compile: each with its code and the exact message
// traced at the user-error level. A failed compile returns null, leaves the
// code for RE_GetLastError, traces nothing after the error and gives every
// block back to the host.
#include "host.h"

#include <string>
#include <vector>

namespace {

struct ErrorCase {
    std::string pattern;
    int code;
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
        {"", REE_EMPTY, "empty regular expression"},

        // Bracket sets.
        {"[\\W]", REE_SETPREDEF, "only inclusive predefined sets allowed within sets"},
        {"[a\\D]", REE_SETPREDEF, "only inclusive predefined sets allowed within sets"},
        {"[\\S-a]", REE_SETPREDEF, "only inclusive predefined sets allowed within sets"},
        {"[z-a]", REE_RANGE, kOverEnd},
        {"[a-", REE_RANGE, kOverEnd},  // the end of the text read as the range's end, 0
        {"[\\x00FF-\\x0100]", REE_RANGE, kCrossesPage},
        {"[a-\\x0100]", REE_RANGE, kCrossesPage},
        {"[\\x0100-", REE_RANGE, kCrossesPage},
        {"[\\x0101-\\x0100]", REE_RANGE, kOverEnd},
        {"[\\d-z]", REE_RANGEPREDEF, kRangePredef},
        {"[a-\\d]", REE_RANGEPREDEF, kRangePredef},
        // Start set, end set, page, order: tested in that order.
        {"[\\d-\\x0100]", REE_RANGEPREDEF, kRangePredef},
        {"[\\x0100-\\d]", REE_RANGEPREDEF, kRangePredef},
        {"[]", REE_SETEND, kSetEnd},
        {"[abc", REE_SETEND, kSetEnd},
        {"[", REE_SETEND, kSetEnd},
        {"[^", REE_SETEND, kSetEnd},
        {"[a-b", REE_SETEND, kSetEnd},
        {"[\\d", REE_SETEND, kSetEnd},
        {"[\\x0000-", REE_SETEND, kSetEnd},  // must not read past the terminator
        {"[\\", REE_ESCAPEEND, kEscapeEnd},
        {"[a-\\", REE_ESCAPEEND, kEscapeEnd},
        {"[\\x4", REE_HEX, kHex},
        {"[a-\\x00", REE_HEX, kHex},

        // Parentheses.
        {")", REE_ILLEGAL, "illegal regular expression"},
        {")a", REE_ILLEGAL, "illegal regular expression"},
        {")(", REE_ILLEGAL, "illegal regular expression"},
        {"a)", REE_PAREN, kSuperfluous},
        {"(a))", REE_PAREN, kSuperfluous},
        {"a|b)", REE_PAREN, kSuperfluous},
        {"())", REE_PAREN, kSuperfluous},
        {"(a", REE_PAREN, kMissingParen},
        {"((a)", REE_PAREN, kMissingParen},
        {"(", REE_PAREN, kMissingParen},
        {"(a|", REE_PAREN, kMissingParen},
        {"a(b", REE_PAREN, kMissingParen},
        {Repeat("(", 251) + "a" + Repeat(")", 251), REE_PAREN, "parentheses nested too deeply"},
        {Repeat("()", 32768), REE_PAREN, "too many parentheses"},

        // Counted quantifiers.
        {"a{3", REE_BRACE, kBrace},
        {"a{3,4x}", REE_BRACE, kBrace},
        {"a{3,4", REE_BRACE, kBrace},
        {"a{3x}", REE_BRACE, kBrace},
        {"a{,3}", REE_DIGIT, kDigit},
        {"a{}", REE_DIGIT, kDigit},
        {"a{ 3}", REE_DIGIT, kDigit},
        {"a{", REE_DIGIT, kDigit},
        {"a{3,", REE_DIGIT, kDigit},
        {"a{3,x}", REE_DIGIT, kDigit},
        {"a{-1}", REE_DIGIT, kDigit},
        {"a{0}", REE_UPPERLIMIT, kUpper},
        {"a{0,0}", REE_UPPERLIMIT, kUpper},
        {"a{2,1}", REE_UPPERLIMIT, kUpper},
        {"a{40000,}", REE_UPPERLIMIT, kUpper},  // the open bound, 32767, is below 40000
        {"a{32768,32767}", REE_UPPERLIMIT, kUpper},
        // Counts that do not fit 16 bits are refused as they are read.
        {"a{65536}", REE_UPPERLIMIT, "repeat count above 65535"},
        {"a{99999999999}", REE_UPPERLIMIT, "repeat count above 65535"},
        {"a{1,65536}", REE_UPPERLIMIT, "repeat count above 65535"},
        {"a{4294967297}", REE_UPPERLIMIT, "repeat count above 65535"},

        // Escapes.
        {"\\", REE_ESCAPEEND, kEscapeEnd},
        {"ab\\", REE_ESCAPEEND, kEscapeEnd},
        {"\\x41", REE_HEX, kHex},
        {"\\x004G", REE_HEX, kHex},
        {"\\x", REE_HEX, kHex},
        {"\\X12", REE_HEX, kHex},
        {"\\xg000", REE_HEX, kHex},

        // Quantified atoms that can match the empty string.
        {"^*", REE_EMPTYATOM, kEmptyAtom},
        {"$+", REE_EMPTYATOM, kEmptyAtom},
        {"$?", REE_EMPTYATOM, kEmptyAtom},
        {"^{2}", REE_EMPTYATOM, kEmptyAtom},
        {"()?", REE_EMPTYATOM, kEmptyAtom},
        {"()*", REE_EMPTYATOM, kEmptyAtom},
        {"(a*)*", REE_EMPTYATOM, kEmptyAtom},
        {"(a|)+", REE_EMPTYATOM, kEmptyAtom},
        {"(|a)+", REE_EMPTYATOM, kEmptyAtom},
        {"(|)*", REE_EMPTYATOM, kEmptyAtom},
        {"(^a?)*", REE_EMPTYATOM, kEmptyAtom},
        {"(a*){2}", REE_EMPTYATOM, kEmptyAtom},
        {"(a?){2,3}", REE_EMPTYATOM, kEmptyAtom},
        {"x(a{0,3})+?", REE_EMPTYATOM, kEmptyAtom},

        // An atom that begins with a quantifier character.
        {"*a", REE_UNEXPECTED, Unexpected("*")},
        {"+", REE_UNEXPECTED, Unexpected("+")},
        {"?", REE_UNEXPECTED, Unexpected("?")},
        {"{1}", REE_UNEXPECTED, Unexpected("{")},
        {"a{1}*", REE_UNEXPECTED, Unexpected("*")},  // a count of one is no quantifier
        {"a{1}?", REE_UNEXPECTED, Unexpected("?")},
        {"a**", REE_UNEXPECTED, Unexpected("*")},
        {"a*??", REE_UNEXPECTED, Unexpected("?")},
        {"a|*", REE_UNEXPECTED, Unexpected("*")},
        {"(*)", REE_UNEXPECTED, Unexpected("*")},
        {"a(+)", REE_UNEXPECTED, Unexpected("+")},
    };
    return cases;
}

class CompileErrorTest : public HostTest {
protected:
    // Compiles a pattern that must fail and checks everything a failure leaves.
    void ExpectFailure(const std::u16string &pattern, int code, const std::string &message) {
        host::S().traces.clear();
        RE_HANDLE p = RE_NewPattern(pattern.c_str());
        EXPECT_EQ(p, nullptr);
        if (p) RE_DeletePattern(p);
        EXPECT_EQ(RE_GetLastError(), code);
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
        ExpectFailure(host::U(c.pattern), c.code, c.message);
    }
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
    ExpectFailure(u"\u00D7a", REE_UNEXPECTED, Unexpected("\xC3\x97"));
    ExpectFailure(u"a\u00D7\u00D7", REE_UNEXPECTED, Unexpected("\xC3\x97"));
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
