// The library frame: initialisation, entry traces, last error, the callback
// check, assertion texts, the memory layer's blocks and the class setters.
#include "host.h"
#include "internal.h"

#include <cstring>

namespace {

using host::S;
using Traces = std::vector<host::TraceRecord>;

// These tests drive the library through its exported calls and check it against what the host
// recorded in S(): trace records, requested block sizes, freed pointers and the count of live
// blocks. Tests that compare whole lists clear them first if earlier calls have left entries. The
// string here holds the fifteen special characters by position, so a test can swap one role, as
// "/" for the backslash in third place, and pass this list to restore the usual ones.
const char16_t kDefaults[] = u"^$\\.[-]*+?(){}|";

// The library frame around every call.
class FrameTest : public HostTest {};

// A refused table must leave no mark: no trace, the old last error and the old table still in use.
// Compile("") supplies a last error that differs from both refusal codes, so an overwrite would
// show at the later check.
TEST_F(FrameTest, InitRejectsBadTablesWithoutTrace) {
    RE_HANDLE p = Compile("");  // leaves last error 8
    ASSERT_EQ(p, nullptr);
    S().traces.clear();
    EXPECT_EQ(RE_Init(nullptr), REE_NULLPARAM);
    RE_CALLBACKS t = host::Table();
    t.foldCase = nullptr;
    EXPECT_EQ(RE_Init(&t), REE_BADPARAM);
    // The table is built afresh so that reserved4 is the one null entry; even a reserved slot must
    // be filled.
    t = host::Table();
    t.reserved4 = nullptr;
    EXPECT_EQ(RE_Init(&t), REE_BADPARAM);
    EXPECT_TRUE(S().traces.empty());
    EXPECT_EQ(RE_GetLastError(), REE_EMPTY);
    // The library still works with the table it had.
    p = Compile("a");
    EXPECT_NE(p, nullptr);
    RE_DeletePattern(p);
}

// RE_Init runs RE_Close before its own entry trace, also when nothing needs releasing, so two
// calls give four records in this order.
TEST_F(FrameTest, InitClosesFirstAndMayBeRepeated) {
    RE_CALLBACKS t = host::Table();
    EXPECT_EQ(RE_Init(&t), REE_OK);
    EXPECT_EQ(RE_Init(&t), REE_OK);
    EXPECT_EQ(S().traces, (Traces{{0, 0, "Function RE_Close entered"},
                                  {0, 0, "Function RE_Init entered"},
                                  {0, 0, "Function RE_Close entered"},
                                  {0, 0, "Function RE_Init entered"}}));
}

TEST_F(FrameTest, NoTraceWithoutTraceCallback) {
    RE_CALLBACKS t = host::Table(false, false);
    // The RE_Close inside RE_Init stays silent here too, although the previous table could trace:
    // the new table is already in place when the close runs.
    EXPECT_EQ(RE_Init(&t), REE_OK);
    RE_HANDLE p = Compile("(a");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_PAREN);
    EXPECT_TRUE(S().traces.empty());
}

// The pattern and the replacement text are made while the library still runs, because the calls
// that create them would fail later. They then serve as valid arguments, so each failure comes
// from the missing callbacks.
TEST_F(FrameTest, EveryExportFailsWhenNotInitialised) {
    RE_HANDLE p = Compile("a");
    RE_CHAR *text = nullptr;
    // RE_Replace takes no subject of its own, so a successful match on the same pattern has to
    // come first.
    ASSERT_EQ(RE_Match(p, u"a"), REE_MATCH);
    text = RE_Replace(p, u"x");
    ASSERT_EQ(RE_Close(), REE_OK);
    S().traces.clear();
    EXPECT_EQ(RE_Close(), REE_NULLCALLBACK);
    EXPECT_EQ(RE_GetLastError(), REE_NULLCALLBACK);
    EXPECT_EQ(RE_SetSpecialChars(kDefaults), REE_NULLCALLBACK);
    EXPECT_EQ(RE_SetWordChars(u"a"), REE_NULLCALLBACK);
    EXPECT_EQ(RE_SetDigitChars(u"a"), REE_NULLCALLBACK);
    EXPECT_EQ(RE_SetLowercaseChars(u"a"), REE_NULLCALLBACK);
    EXPECT_EQ(RE_SetUppercaseChars(u"a"), REE_NULLCALLBACK);
    EXPECT_EQ(RE_Match(p, u"a"), REE_NULLCALLBACK);
    EXPECT_EQ(RE_Replace(p, u"x"), nullptr);
    EXPECT_EQ(RE_DeletePattern(p), REE_NULLCALLBACK);
    EXPECT_EQ(RE_FreeReplacement(text), REE_NULLCALLBACK);
    // A null pointer carries no code, so the reason has to be read from RE_GetLastError.
    EXPECT_EQ(RE_NewPattern(u"a"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLCALLBACK);
    // Argument checks come first and do not touch the last error.
    EXPECT_EQ(RE_SetWordChars(nullptr), REE_NULLPARAM);
    EXPECT_EQ(RE_GetLastError(), REE_NULLCALLBACK);
    EXPECT_TRUE(S().traces.empty());  // the trace callback is gone too
    // Patterns and texts outlive RE_Close; they go back once initialised again.
    RE_CALLBACKS t = host::Table();
    ASSERT_EQ(RE_Init(&t), REE_OK);
    EXPECT_EQ(RE_FreeReplacement(text), REE_OK);
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

TEST_F(FrameTest, SuccessResetsLastErrorAndEntryTraces) {
    EXPECT_EQ(Compile("*"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_UNEXPECTED);
    S().traces.clear();
    // Null is accepted by both release calls, here and for RE_FreeReplacement below. It counts as
    // a normal success: it is traced and resets the last error.
    EXPECT_EQ(RE_DeletePattern(nullptr), REE_OK);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    EXPECT_EQ(RE_SetDigitChars(u"01"), REE_OK);
    EXPECT_EQ(RE_SetLowercaseChars(u"ab"), REE_OK);
    EXPECT_EQ(RE_SetUppercaseChars(u"AB"), REE_OK);
    EXPECT_EQ(RE_SetWordChars(u"w"), REE_OK);
    EXPECT_EQ(RE_SetSpecialChars(kDefaults), REE_OK);
    EXPECT_EQ(RE_FreeReplacement(nullptr), REE_OK);
    EXPECT_EQ(S().traces, (Traces{{0, 0, "Function RE_DeletePattern entered"},
                                  {0, 0, "Function RE_SetDigitChars entered"},
                                  {0, 0, "Function RE_SetLowercaseChars entered"},
                                  {0, 0, "Function RE_SetUppercaseChars entered"},
                                  {0, 0, "Function RE_SetWordChars entered"},
                                  {0, 0, "Function RE_SetSpecialChars entered"},
                                  {0, 0, "Function RE_FreeReplacement entered"}}));
    // RE_GetLastError and RE_SetOptions neither trace nor touch the last error.
    Compile("a{2,1}");
    S().traces.clear();
    RE_SetOptions(0);
    EXPECT_EQ(RE_GetLastError(), REE_UPPERLIMIT);
    EXPECT_TRUE(S().traces.empty());
}

// Null is refused before the entry trace, while empty text passes it and fails in the compiler
// with a level 2 record. Unlike RE_SetWordChars(nullptr), a null here does set the last error,
// since the returned pointer cannot tell the reason.
TEST_F(FrameTest, NewPatternNullAndEmptyText) {
    EXPECT_EQ(RE_NewPattern(nullptr), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLPARAM);
    EXPECT_TRUE(S().traces.empty());
    EXPECT_EQ(RE_NewPattern(u""), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_EMPTY);
    EXPECT_EQ(S().traces, (Traces{{0, 0, "Function RE_NewPattern entered"},
                                  {2, REE_EMPTY, "empty regular expression"}}));
}

// No fixture is used, so the first call puts the word at a known 0 without checking what was
// there. The 1 set before RE_Init and RE_Close comes back after them, so neither resets the option
// word. The last call leaves 0 for the tests that follow.
TEST(Options, ReturnPreviousWordInEveryState) {
    RE_SetOptions(0);
    EXPECT_EQ(RE_SetOptions(1), 0u);
    RE_CALLBACKS t = host::Table();
    RE_Init(&t);
    RE_Close();
    EXPECT_EQ(RE_SetOptions(3), 1u);
    EXPECT_EQ(RE_SetOptions(0x80000000u), 3u);  // other bits are kept
    EXPECT_EQ(RE_SetOptions(0), 0x80000000u);
}

TEST_F(FrameTest, ExactMatchIsFixedAtCompileTime) {
    UseDumper();
    RE_SetOptions(RE_OPT_EXACT_MATCH);
    RE_HANDLE p = Compile("a");
    // The option is cleared before matching, so the refusal of "ab" can come only from what the
    // pattern stored when compiled; a plain search would find the "a".
    RE_SetOptions(0);
    // With a start position of 0, rfind tries that one place, so a result of 0 means the dump
    // begins with this text.
    EXPECT_EQ(host::S().dump.rfind("Automaton flags: Exact Match\t  Start Node: 01\n\n", 0), 0u);
    EXPECT_EQ(RE_Match(p, u"ab"), REE_NOMATCH);
    RE_DeletePattern(p);
}

// ------------------------------------------------------------ assertions

TEST(AssertText, PiecesInOrder) {
    EXPECT_STREQ(AssertText("size != 0", "utils", 165),
                 "Assertion failed at file utils line 165: size != 0");
    // A text that does not fit 255 characters is cut there.
    std::string longName(400, 'f');
    const char *t = AssertText("x", longName.c_str(), 1);
    // The lead-in "Assertion failed at file " takes 25 characters, so 230 of the 400 letters fit
    // and the line number and expression are lost.
    EXPECT_EQ(std::strlen(t), 255u);
    EXPECT_EQ(std::string(t).rfind("Assertion failed at file fff", 0), 0u);
}

// Zero is the edge case, since a loop that stops when the value reaches 0 would write no digit.
// The last value is the largest 32-bit int, with ten digits.
TEST(IntToText, Digits) {
    char buf[32];
    IntToText(0, buf);
    EXPECT_STREQ(buf, "0");
    IntToText(1044, buf);
    EXPECT_STREQ(buf, "1044");
    IntToText(2147483647, buf);
    EXPECT_STREQ(buf, "2147483647");
}

// ---------------------------------------------------------------- memory

TEST_F(FrameTest, BlocksCarryTagAndSize) {
    S().recordSizes = true;
    void *a = MALLOC(0);
    void *b = MALLOC(10);
    // Each request is the caller's size plus an 8-byte header, and a size of 0 is raised to 1: 0
    // gives 1 + 8 = 9, and 10 gives 18.
    EXPECT_EQ(S().sizes, (std::vector<uint32_t>{9, 18}));
    // The caller's pointer lies 8 bytes into the host's block; the header before it holds the tag,
    // then the size without the header.
    const uint32_t *hb = reinterpret_cast<const uint32_t *>(static_cast<char *>(b) - 8);
    EXPECT_EQ(hb[0], 0x12345678u);
    EXPECT_EQ(hb[1], 10u);
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(static_cast<char *>(a) - 8)[1], 1u);
    const size_t freesBefore = S().freed.size();
    FREE(nullptr);
    EXPECT_EQ(S().freed.size(), freesBefore);
    FREE(b);
    ASSERT_EQ(S().freed.size(), freesBefore + 1);
    // The host must get back the start of its own block, not the pointer the caller held.
    EXPECT_EQ(S().freed.back(), static_cast<void *>(static_cast<char *>(b) - 8));
    FREE(a);
    S().sizes.clear();
    RE_CHAR *e = WcsDup(host::R(u""));
    RE_CHAR *f = WcsDup(host::R(u"abc"));
    // A copy includes the terminator at 2 bytes a unit: "" needs 2 + 8 = 10 bytes and "abc" needs
    // 8 + 8 = 16.
    EXPECT_EQ(S().sizes, (std::vector<uint32_t>{10, 16}));
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(host::N(f), "abc");
    FREE(e);
    FREE(f);
}

TEST_F(FrameTest, SizesThatDoNotFitAreOutOfMemory) {
    // Adding the 8-byte header must not wrap in 32 bits. UINT32_MAX - 7 is the smallest size that
    // would, as its sum is exactly 2^32.
    for (size_t size : {size_t(UINT32_MAX), size_t(UINT32_MAX - 7)}) {
        try {
            MALLOC(size);
            ADD_FAILURE() << "no error for " << size;
        } catch (REE_RETCODE e) {
            EXPECT_EQ(e, REE_NOMEMORY);
        }
    }
    try {
        // The product is 2^32, which would become 0 if cut to 32 bits.
        MallocArray(uint64_t(1) << 31, 2);
        ADD_FAILURE() << "no error";
    } catch (REE_RETCODE e) {
        EXPECT_EQ(e, REE_NOMEMORY);
    }
    // The sizes are refused before the host is asked, so no short block can be handed out.
    EXPECT_EQ(S().mallocCalls, 0);
}

TEST_F(FrameTest, ReleaseChecksTheTag) {
    alignas(8) uint32_t fake[4] = {0, 2, 0, 0};  // a "block" the library never gave
    const size_t freesBefore = S().freed.size();
    // The pointer is 8 bytes into the array, so fake[0] stands where the tag belongs and its 0
    // fails the check.
    EXPECT_EQ(RE_FreeReplacement(reinterpret_cast<RE_CHAR *>(&fake[2])), REE_INTERNAL);
    EXPECT_EQ(S().freed.size(), freesBefore);
    ASSERT_FALSE(S().traces.empty());
    const host::TraceRecord &t = S().traces.back();
    EXPECT_EQ(t.level, 3);
    EXPECT_EQ(t.code, REE_INTERNAL);
    // The line number is left open, so edits to utils do not break this test; the file name and
    // the asserted expression are fixed, so renaming either does.
    EXPECT_EQ(t.message.rfind("Assertion failed at file utils line ", 0), 0u) << t.message;
    EXPECT_NE(t.message.find(": p1[0] == magic"), std::string::npos) << t.message;
}

TEST_F(FrameTest, HostOutOfMemory) {
    S().failAll = true;
    EXPECT_EQ(Compile("a"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
    EXPECT_EQ(S().traces.back(),
              (host::TraceRecord{3, REE_NOMEMORY, "Cannot REALLOC() enough memory!\n"}));
    // A failed copy leaves the class as it was.
    EXPECT_EQ(RE_SetDigitChars(u"01"), REE_NOMEMORY);
    S().failAll = false;
    RE_HANDLE p = Compile("\\d");
    // "7" is not in the "01" whose copy failed, so this match shows that the default digits are
    // still in force.
    EXPECT_EQ(RE_Match(p, u"7"), REE_MATCH);
    RE_DeletePattern(p);
}

// ------------------------------------------------------------ class setters

TEST_F(FrameTest, SpecialCharsNeedFifteen) {
    EXPECT_EQ(RE_SetSpecialChars(nullptr), REE_NULLPARAM);
    EXPECT_TRUE(S().traces.empty());
    // This list has sixteen characters and the one further down fourteen; both sides of fifteen
    // are refused.
    EXPECT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+?(){}|x"), REE_BADPARAM);
    EXPECT_EQ(S().traces.back(),
              (host::TraceRecord{2, REE_BADPARAM, "Special character list is of wrong size!\n"}));
    EXPECT_EQ(RE_GetLastError(), REE_BADPARAM);
    EXPECT_EQ(RE_SetSpecialChars(u"^$\\.[-]*+?(){}"), REE_BADPARAM);
    EXPECT_EQ(RE_SetSpecialChars(kDefaults), REE_OK);
}

TEST_F(FrameTest, SpecialCharsApplyToLaterPatterns) {
    ASSERT_EQ(RE_SetSpecialChars(u"^$/.[-]*+?(){}|"), REE_OK);
    RE_HANDLE digit = Compile("/d");
    // With "/" as the escape, the backslash is an ordinary character, so this pattern means a
    // backslash followed by "d".
    RE_HANDLE literal = Compile("\\d");
    RE_HANDLE tab = Compile("/t");
    EXPECT_EQ(RE_Match(digit, u"5"), REE_MATCH);
    EXPECT_EQ(RE_Match(literal, u"5"), REE_NOMATCH);
    EXPECT_EQ(RE_Match(literal, u"\\d"), REE_MATCH);
    EXPECT_EQ(RE_Match(tab, u"\t"), REE_MATCH);
    RE_DeletePattern(digit);
    RE_DeletePattern(literal);
    RE_DeletePattern(tab);
    // RE_Close keeps them.
    RE_Close();
    RE_CALLBACKS t = host::Table();
    RE_Init(&t);
    RE_HANDLE again = Compile("/d");
    // Special characters differ here from the class strings, which RE_Close returns to their
    // defaults.
    EXPECT_EQ(RE_Match(again, u"5"), REE_MATCH);
    RE_DeletePattern(again);
}

// A pattern keeps the class it was compiled with: the older one still takes "2" after the digits
// have become "01", while the newer one refuses it.
TEST_F(FrameTest, ClassStringsApplyToLaterPatternsOnly) {
    RE_HANDLE before = Compile("^\\d$");
    ASSERT_EQ(RE_SetDigitChars(u"01"), REE_OK);
    RE_HANDLE after = Compile("^\\d$");
    EXPECT_EQ(RE_Match(after, u"1"), REE_MATCH);
    EXPECT_EQ(RE_Match(after, u"2"), REE_NOMATCH);
    EXPECT_EQ(RE_Match(before, u"2"), REE_MATCH);
    RE_DeletePattern(before);
    RE_DeletePattern(after);
}

// An empty string is a valid class, not a request for the default. The class then takes nothing,
// and its complement takes any unit, the line feed included.
TEST_F(FrameTest, EmptyClassString) {
    ASSERT_EQ(RE_SetLowercaseChars(u""), REE_OK);
    RE_HANDLE none = Compile("\\l");
    RE_HANDLE any = Compile("^\\L$");
    EXPECT_EQ(RE_Match(none, u"abc"), REE_NOMATCH);
    EXPECT_EQ(RE_Match(any, u"a"), REE_MATCH);
    EXPECT_EQ(RE_Match(any, u"\n"), REE_MATCH);
    RE_DeletePattern(none);
    RE_DeletePattern(any);
}

TEST_F(FrameTest, SetterCopiesAreReleasedOnce) {
    EXPECT_EQ(RE_SetWordChars(nullptr), REE_NULLPARAM);
    EXPECT_EQ(RE_GetLastError(), REE_OK);
    const long liveBefore = S().live;
    ASSERT_EQ(RE_SetWordChars(u"ab"), REE_OK);
    ASSERT_EQ(RE_SetWordChars(u"cd"), REE_OK);
    // Two sets of the same class leave one live block, since the second replaces the first. The
    // uppercase string then adds its own, and RE_Close gives both back.
    EXPECT_EQ(S().live, liveBefore + 1);  // the first copy went back
    ASSERT_EQ(RE_SetUppercaseChars(u"XY"), REE_OK);
    RE_Close();
    EXPECT_EQ(S().live, liveBefore);
    RE_CALLBACKS t = host::Table();
    RE_Init(&t);
    RE_HANDLE upper = Compile("^\\u$");
    EXPECT_EQ(RE_Match(upper, u"Q"), REE_MATCH);  // the default again
    RE_DeletePattern(upper);
}

TEST_F(FrameTest, SecondInitReleasesStringsThroughTheNewTable) {
    ASSERT_EQ(RE_SetDigitChars(u"7"), REE_OK);
    const size_t freesBefore = S().freed.size();
    RE_CALLBACKS t = host::Table();
    ASSERT_EQ(RE_Init(&t), REE_OK);
    // The digit string is the one copy held, so the close inside RE_Init frees exactly one block,
    // and "3" matches again below.
    EXPECT_EQ(S().freed.size(), freesBefore + 1);
    RE_HANDLE p = Compile("^\\d$");
    EXPECT_EQ(RE_Match(p, u"3"), REE_MATCH);
    RE_DeletePattern(p);
}

}  // namespace
