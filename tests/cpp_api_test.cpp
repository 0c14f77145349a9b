// The C++ interface of <regexp/regexp.hpp>: the guard, patterns, errors with
// the traced message, the sinks, and the UTF-8 conversions.
#include <regexp/regexp.hpp>

#include "host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A guard whose allocator is the test host's counting one, so every test
// can check that all blocks went back.
class CppApi : public ::testing::Test {
protected:
    // The option word is process-wide, so whatever an earlier test left in it is cleared before a
    // guard is built.
    void SetUp() override {
        host::Reset();
        RE_SetOptions(0);
    }
    void TearDown() override {
        RE_SetOptions(0);
        // Runs once the test body's locals are gone, patterns and guard included, so a count above
        // zero means that one of them kept a block.
        EXPECT_EQ(host::S().live, 0) << "blocks left with the host";
    }
    // Returned by value, so a test can add a trace or dump sink to its own copy before handing it
    // to the guard.
    static regexp::Host countingHost() {
        regexp::Host h;
        h.malloc = host::Malloc;
        h.free = host::Free;
        return h;
    }
};

// A match past the library's match limit throws Error with code 26 and
// the traced message, from match() and find() alike; 0 lifts the limit.
TEST_F(CppApi, MatchLimitThrows) {
    // The guard is declared before the patterns here and in the tests below: locals are destroyed
    // in reverse order, so each pattern is released while the library is still open.
    regexp::Library lib(countingHost());
    regexp::Pattern p(u"(a|b){65535}");  // too many places for the pass: the threads run
    // 65635 units, 100 more than the 65535 repetitions need, so the text does match; only the
    // limit of 100000 can make the calls below fail.
    const std::u16string run(65535 + 100, u'a');
    lib.setMatchLimit(100000);
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0)
                p.match(run);
            else
                p.find(run);
            // ADD_FAILURE does not leave the test, so find() is still tried when match() wrongly
            // returns.
            ADD_FAILURE() << "no Error from call " << call;
        } catch (const regexp::Error &e) {
            EXPECT_EQ(e.code(), REE_MATCHLIMIT);
            EXPECT_EQ(e.message(), "Match limit exceeded!");
        }
    }
    lib.setMatchLimit(0);
    // The same pattern object is used again: a match that was cut off must leave it fit for
    // further calls.
    EXPECT_TRUE(p.match(run));
    EXPECT_TRUE(p.find(run).has_value());
}

TEST_F(CppApi, EndToEndInUtf16AndUtf8) {
    regexp::Library lib(countingHost());
    regexp::Pattern p(u"(b+)(c)");
    EXPECT_TRUE(p.match(u"abbcd"));
    // expand() takes no subject text; it works from the match just made, where group 1 is "bb" and
    // group 2 is "c".
    EXPECT_EQ(p.expand(u"<\\2\\1>"), u"<cbb>");
    // replace() yields only the expanded template, not the subject with the match exchanged: the
    // leading "xa" does not appear in the result. Without a match it yields nullopt.
    EXPECT_EQ(p.replace("xabbbc", "<\\2\\1>"), std::optional<std::string>("<cbbb>"));
    EXPECT_EQ(p.replace(u"xyz", u"\\1"), std::nullopt);
    regexp::Pattern q("(\\w+)@(\\w+)");
    // The match is "bob@host", since '.' is not a word character and ends group 2; "mail " and
    // ".com" are dropped.
    EXPECT_EQ(q.replace("mail bob@host.com", "\\1 at \\2").value(), "bob at host");
}

TEST_F(CppApi, TheDefaultHostWorks) {
    regexp::Library lib;
    regexp::Pattern p("é+");
    // \0 is no reference to the whole match: the backslash and the digit come out unchanged.
    EXPECT_EQ(p.replace("cafééé!", "[\\0]").value(), "[\\0]");
    EXPECT_TRUE(p.match("café"));
    EXPECT_FALSE(p.match("cafe"));
}

struct BadPattern {
    const char *pattern;
    int code;
    const char *message;
};

TEST_F(CppApi, ErrorsCarryTheCodeAndTheTracedMessage) {
    regexp::Library lib(countingHost());
    const BadPattern cases[] = {
        {"a(b", REE_PAREN, "Missing ')'"},
        {"", REE_EMPTY, "empty regular expression"},
        {"*a", REE_UNEXPECTED, "Unexpected character: '*' found (missing escape?)"},
        {"[a", REE_SETEND, "no end of set (']') character"},
        {"a{2,1}", REE_UPPERLIMIT, "invalid upper limit"},
    };
    // One guard serves all the cases, so each failed compile must also leave the library usable
    // for the next.
    for (const BadPattern &c : cases) {
        try {
            regexp::Pattern p(c.pattern);
            ADD_FAILURE() << c.pattern << " compiled";
        } catch (const regexp::Error &e) {
            EXPECT_EQ(e.code(), c.code) << c.pattern;
            EXPECT_EQ(e.message(), c.message) << c.pattern;
            // what() is the message with the code appended, for example "Missing ')' (code 15)".
            EXPECT_EQ(std::string(e.what()), std::string(c.message) + " (code " + std::to_string(c.code) + ")");
        }
    }
}

TEST_F(CppApi, OutOfMemoryLosesTheMessagesLineFeed) {
    regexp::Library lib(countingHost());
    // The nested counts ask for 100 * 100 copies of 'a', far more nodes than 4096 bytes can hold,
    // so the compile runs out of memory partway.
    host::S().maxBytes = 4096;
    try {
        regexp::Pattern p("((a{100}){100})");
        FAIL() << "compiled within 4096 bytes";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_NOMEMORY);
        // The library's own trace of this failure ends in a line feed, which the message must not
        // carry.
        EXPECT_EQ(e.message(), "Cannot REALLOC() enough memory!");
    }
    host::S().maxBytes = 0;
}

TEST_F(CppApi, UntracedFailuresGetADescription) {
    {
        regexp::Library lib(countingHost());
        regexp::Pattern p("a");
        // The failed match leaves nothing to expand from, which is what the next call needs in
        // order to fail.
        EXPECT_FALSE(p.match("b"));
        try {
            p.expand("\\1");
            FAIL() << "expanded without a match";
        } catch (const regexp::Error &e) {
            EXPECT_EQ(e.code(), REE_NOMATCH);
            EXPECT_EQ(e.message(), "no match to replace from");
        }
        // An error message from an earlier call does not stick to this one.
        EXPECT_THROW(regexp::Pattern("(("), regexp::Error);
        // The failed compile above traced a parenthesis message; this error must still get the
        // description that belongs to its own code.
        try {
            p.expand("x");
        } catch (const regexp::Error &e) {
            EXPECT_EQ(e.message(), "no match to replace from");
        }
    }
    // No guard alive: the library is closed.
    try {
        regexp::Pattern p("a");
        FAIL() << "compiled without a guard";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_NULLCALLBACK);
        EXPECT_EQ(e.message(), "library not initialised");
    }
}

TEST_F(CppApi, EachPatternKeepsItsOwnFlags) {
    regexp::Library lib(countingHost());
    RE_SetOptions(0);
    regexp::Pattern folded("abc", regexp::ignoreCase);
    regexp::Pattern exact("b", regexp::exactMatch);
    regexp::Pattern plain("abc");
    EXPECT_TRUE(folded.match("xABCx"));
    EXPECT_FALSE(plain.match("xABCx"));
    EXPECT_FALSE(exact.match("abc"));
    EXPECT_TRUE(exact.match("b"));
    // The process-wide option word is left as it was.
    EXPECT_EQ(RE_SetOptions(0), 0u);
}

TEST_F(CppApi, PatternsMoveAndReleaseExactlyOnce) {
    regexp::Library lib(countingHost());
    std::vector<regexp::Pattern> patterns;
    for (const char *text : {"a", "b+", "(c)|d"}) patterns.emplace_back(text);
    regexp::Pattern moved(std::move(patterns[1]));
    // A moved-from pattern holds a null handle, so its destructor has nothing to release a second
    // time.
    EXPECT_EQ(patterns[1].handle(), nullptr);
    EXPECT_TRUE(moved.match("abb"));
    // Move assignment has to give up the pattern already held before taking the new one, or its
    // blocks would show up in TearDown's count.
    moved = std::move(patterns[2]);  // releases b+
    EXPECT_TRUE(moved.match("d"));
    patterns.clear();
    EXPECT_GT(host::S().live, 0);  // moved still holds (c)|d
}

TEST_F(CppApi, OneGuardAtATime) {
    {
        regexp::Library lib(countingHost());
        // The refused second guard must not close the library or replace the host of the first, as
        // the compile below proves.
        EXPECT_THROW(regexp::Library second, std::logic_error);
        regexp::Pattern p("a");  // the first guard still serves
        EXPECT_TRUE(p.match("a"));
    }
    regexp::Library again(countingHost());
    EXPECT_TRUE(regexp::Pattern("a").match("ba"));
}

TEST_F(CppApi, TheTraceSinkSeesEveryTraceAndMayThrow) {
    // Declared before the guard because the sink holds a reference to it, and the guard's own
    // teardown may still trace.
    std::vector<std::string> seen;
    regexp::Host h = countingHost();
    h.trace = [&seen](int level, int code, std::string_view message) {
        seen.push_back(std::to_string(level) + "/" + std::to_string(code) + " " + std::string(message));
        // Thrown after the record is stored, so the list below still shows the error trace. The
        // exception must not reach the caller, who gets the library's Error with its full message
        // instead.
        if (level == TRACE_ERROR) throw std::runtime_error("sink failure");
    };
    regexp::Library lib(std::move(h));
    // Building a guard closes the library before it opens it, and the new sink already sees both
    // calls.
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0 Function RE_Close entered", "0/0 Function RE_Init entered"}));
    seen.clear();
    try {
        regexp::Pattern p("a)");
        FAIL() << "compiled";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_PAREN);
        EXPECT_EQ(e.message(), "superfluous parenthesis in regular expression");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0 Function RE_NewPattern entered",
                                              "2/15 superfluous parenthesis in regular expression"}));
}

TEST_F(CppApi, TheDumpSinkGetsEachAutomatonInUtf8) {
    std::vector<std::string> dumps;
    regexp::Host h = countingHost();
    h.dump = [&dumps](std::string_view d) { dumps.emplace_back(d); };
    regexp::Library lib(std::move(h));
    regexp::Pattern ab("ab*");
    ASSERT_EQ(dumps.size(), 1u);
    // Without exactMatch the automaton starts at a search loop: fork 06 either tries the pattern
    // at node 01 or takes node 05, which consumes one character and returns to 06. Node 05
    // therefore needs 2 characters, its own and the 'a'. Fork 04 repeats 'b' through node 02 or
    // ends at 00.
    EXPECT_EQ(dumps[0],
              "Automaton flags: Default\t  Start Node: 06\n\n"
              "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
              "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
              "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
              "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n"
              "\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
              "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
              "Node: 06,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n"
              "\tAlternate branch: 05\tFork Type: LOOP_ALT\n");
    // A pair written one unit at a time comes out as one UTF-8 character;
    // control characters are escaped by the library.
    regexp::Pattern astral(u"x😀é\t", regexp::ignoreCase | regexp::exactMatch);
    ASSERT_EQ(dumps.size(), 2u);
    // rfind with position 0 tests for a prefix; the start node's number is left open.
    EXPECT_EQ(dumps[1].rfind("Automaton flags: Ignore Case, Exact Match\t  Start Node: ", 0), 0u);
    EXPECT_NE(dumps[1].find("\tValue: \"x😀é\\t\"\n"), std::string::npos) << dumps[1];
    // A failed compilation dumps nothing.
    EXPECT_THROW(regexp::Pattern("(("), regexp::Error);
    EXPECT_EQ(dumps.size(), 2u);
}

// A dump sink that throws loses nothing: the pattern is built and is
// released with the others.
TEST_F(CppApi, AThrowingDumpSinkIsDropped) {
    regexp::Host h = countingHost();
    h.dump = [](std::string_view) { throw std::runtime_error("sink failure"); };
    regexp::Library lib(std::move(h));
    // The sink throws while this constructor runs; if the exception came through, there would be
    // no pattern to match with.
    regexp::Pattern p("ab+");
    EXPECT_TRUE(p.match("xabb"));
}

TEST_F(CppApi, SettersApplyToLaterPatterns) {
    regexp::Library lib(countingHost());
    lib.setWordChars("abc");
    regexp::Pattern word("^\\w+$");
    EXPECT_TRUE(word.match("cab"));
    EXPECT_FALSE(word.match("cad"));
    // The replaced class is no longer ASCII: two Arabic-Indic digits must satisfy \d\d.
    lib.setDigitChars(u"٠١٢٣٤٥٦٧٨٩");
    EXPECT_TRUE(regexp::Pattern("^\\d\\d$").match("٤٢"));
    try {
        // The list has 15 places, each giving a role to the character in it, so a list of another
        // length is refused.
        lib.setSpecialChars("^$");
        FAIL() << "accepted two special characters";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_BADPARAM);
        EXPECT_EQ(e.message(), "Special character list is of wrong size!");
    }
    // '#' stands in the place of '+', so "^ab#$" means 'a' and then one or more 'b'.
    lib.setSpecialChars(u"^$\\.[-]*#?(){}|");
    EXPECT_TRUE(regexp::Pattern("^ab#$").match("abbb"));
    lib.setSpecialChars(u"^$\\.[-]*+?(){}|");
}

TEST_F(CppApi, TextsHoldingNulAreRefused) {
    regexp::Library lib(countingHost());
    regexp::Pattern p("b");
    // The explicit length keeps the U+0000 and the 'b' after it; built from the bare literal, the
    // string would end at 'a'.
    const std::u16string withNul(u"a\0b", 3);
    try {
        p.match(std::u16string_view(withNul));
        FAIL() << "matched a text holding U+0000";
    } catch (const regexp::Error &e) {
        EXPECT_EQ(e.code(), REE_BADPARAM);
        EXPECT_EQ(e.message(), "text holds U+0000");
    }
    // Pattern texts are held to the same rule as subjects, in UTF-8 as well.
    EXPECT_THROW(regexp::Pattern(std::string_view("a\0b", 3)), regexp::Error);
}

struct Utf8Case {
    std::string in;
    std::u16string out;
    // How many U+FFFD the decoder put in, which is also its return value.
    std::size_t replaced;
};

TEST(CppUtf, DecodingReplacesEachMaximalIllFormedSequence) {
    // A sequence cut short counts once for its valid beginning: E2 82 gives one U+FFFD. A byte
    // that cannot follow its lead ends the sequence at once, so in E0 80 80 the lead and both
    // continuation bytes are replaced one by one, giving three.
    const Utf8Case cases[] = {
        {"a\xC3\xA9z", u"a\u00E9z", 0},
        {"\xF0\x9F\x98\x80", u"\U0001F600", 0},
        {"\xEF\xBF\xBF", u"\uFFFF", 0},
        {"a\xFF" "b", u"a\uFFFD" "b", 1},
        {"\xE2\x82", u"\uFFFD", 1},                   // truncated: one
        {"\xE2\x82" "a", u"\uFFFD" "a", 1},
        {"\xC0\xAF", u"\uFFFD\uFFFD", 2},             // overlong lead: each byte
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", 3},   // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 3},   // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // above U+10FFFF
        {"\x80\xBF", u"\uFFFD\uFFFD", 2},             // lone continuation bytes
        {"\xF0\x9F\x98", u"\uFFFD", 1},
    };
    for (const Utf8Case &c : cases) {
        // Fresh for each case, because appendUtf16 adds to what the string already holds.
        std::u16string out;
        EXPECT_EQ(regexp::appendUtf16(out, c.in), c.replaced) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(CppUtf, EncodingJoinsPairsAndReplacesLoneSurrogates) {
    // One character of each encoded length, from one byte to four.
    EXPECT_EQ(regexp::toUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(regexp::toUtf8(std::u16string{0xD83D}), "\xEF\xBF\xBD");
    EXPECT_EQ(regexp::toUtf8(std::u16string{0xDE00, 'a'}), "\xEF\xBF\xBD" "a");
    // The first high surrogate is followed by another high one and stands alone, so it becomes
    // U+FFFD; the second pairs with DE00 to make U+1F600.
    EXPECT_EQ(regexp::toUtf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
    // Round trip at the edges of the encoded lengths: the highest code point, the first to take
    // three bytes and the last to take two.
    EXPECT_EQ(regexp::toUtf16(regexp::toUtf8(u"\U0010FFFF\u0800\u07FF")), u"\U0010FFFF\u0800\u07FF");
}

}  // namespace
