// Golden automaton dumps: a pattern and the option word it is compiled under,
// and the exact text a printf-like dumper prints for the result. Node numbers
// (the order of construction), links after the join bypass, minimum target
// lengths and the format strings are all interface, so each case holds the
// whole dump. Every expected text was worked out by hand from the compiler's
// construction rules, not taken from the library's output.
#include "host.h"
#include "internal.h"

#include <cstdint>

namespace {

// One row of a golden table. It holds plain pointers to string literals, so a row stays valid for
// the whole run. The pattern travels as a C string, which is why the row about U+0000 spells it as
// the escape \x0000: a real NUL byte in the literal would end the pattern early. To add a row,
// work out its nodes in construction order and write the complete text, since the comparison is
// for equality and not for a fragment.
struct DumpCase {
    // Backslashes are doubled for C++: the literal [\\]\\\\\"] reaches the compiler as [\]\\"], a
    // set of a bracket, a backslash and a quote. Count the atoms of the second form, not of the
    // first, when working out a dump.
    const char *pattern;
    // The complete option word, not a change to the previous one. It may hold bits besides the two
    // named below: the flag rows use 4 and 0xFFFFFFFE to show that the other bits leave the dump
    // alone.
    uint32_t options;
    // Link 00 means that no node follows. Lengths are worked out from the links: a character, a
    // set and the any node add 1 to the length of their next node, a literal run adds its
    // character count, group and anchor nodes add 0, and a fork takes the smaller of its two
    // sides. For ab*, fork 04 has 1 on one side and 0 on the other, so it shows 0, and the 'a'
    // before it shows 1. Text outside ASCII is expected as UTF-8 bytes, so U+00E9 is C3 A9.
    const char *dump;
};

// Must be bit 0 for the flag rows to hold: 0xFFFFFFFE clears just that bit, and its expected line
// names Exact Match but not Ignore Case.
const uint32_t kIgnoreCase = RE_OPT_IGNORE_CASE;
// This bit has two effects on a dump: a CEolNode is added after the pattern, and the any node and
// fork that search forward are left out. The pattern a then gives two nodes, 'a' and the end
// anchor, and starts at 01, against three nodes and a start at 03 without the bit. That keeps the
// rows about a single atom short.
const uint32_t kExact = RE_OPT_EXACT_MATCH;

// Runs golden tables against the library. The options are library-wide: RE_SetOptions takes no
// pattern, and DumpOf and Compile take no options, so whatever was set last applies to the next
// compile. A test that changes the options therefore puts 0 back before it ends, and tests that
// set none, such as ThreeDigitIds, count on finding 0. The dump arrives through the host's
// callback table, which is prepared before each test.
class CompileDumpTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Comes after the base set-up, so the dumper is the last thing put in place before the
        // test body. gtest runs SetUp for each test, so a test may install another table, as
        // NoDumperNoDump does, and the next one still starts with a dumper.
        UseDumper();
    }
    // Compiles the rows one by one under their own options. The checks are EXPECT and not ASSERT,
    // so a wrong row is reported, the rows after it still run, and the reset at the end is reached
    // in either case. An n of 0 compares nothing and just resets the options. No row relies on the
    // one before it, so rows can be moved or inserted freely.
    void Check(const DumpCase *cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Lives until the end of this pass, so it labels both checks with the pattern. Some
            // patterns stand in a table twice with different options, such as ab* in kStructure;
            // there the flags line of the printed dump tells which row failed.
            SCOPED_TRACE(std::string("pattern ") + cases[i].pattern);
            // Has to precede DumpOf, which compiles with the options in force at that moment.
            // Setting them on each pass, even to 0, keeps an Exact Match row from leaking into the
            // next: without it, abc after the second ab* would get an end anchor and start at 01
            // instead of 03.
            RE_SetOptions(cases[i].options);
            // Equality over the whole text holds numbering, links, lengths and spacing at once. A
            // pattern that compiles to an equivalent automaton with its nodes built in another
            // order fails here, and so does a change from tab to blank in a format string.
            EXPECT_EQ(DumpOf(cases[i].pattern), cases[i].dump);
            // Looks at the error left by the compile just made, before the next pass compiles
            // again. Correct text is not enough: a row also fails if the library dumps the
            // automaton and then reports an error.
            EXPECT_EQ(RE_GetLastError(), REE_OK);
        }
        // The option word outlives this call. Left as the last row set it, for instance 0xFFFFFFFE
        // after kFlags, it would add an end anchor to a later pattern compiled without setting
        // options.
        RE_SetOptions(0);
    }
};

// Takes the row count from the array's type, so a row added to a table is run without touching a
// number; kStructure has five rows and passes 5. The argument must be the array itself: with a
// pointer the division would use the pointer's size, still compile and yield a wrong count. It
// expands to a call of a protected method, so it works inside the TEST_F bodies of this fixture.
#define CHECK_TABLE(table) Check(table, sizeof(table) / sizeof((table)[0]))

// The structures the compiler is defined by: alternation, a loop with and
// without the end anchor, a literal run, groups around a loop.
const DumpCase kStructure[] = {
    {"a|b", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 04,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_NONE\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 06,  Next: 04,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    {"ab*", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    // The end anchor follows the join, so the loop's way out leads to it.
    {"ab*", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"abc", 0,
     "Automaton flags: Default\t  Start Node: 03\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 3,  Type: CLitsNode\n\tValue: \"abc\"\n"
     "Node: 02,  Next: 03,  Min. Target Length: 4,  Type: CAnyNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 3,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_ALT\n"},
    // A '+' loop is entered through its body; the start fork gets 2.
    {"(b+)(c)", 0,
     "Automaton flags: Default\t  Start Node: 10\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 04,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 1,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 06,  Next: 07,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 1\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 08,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 1\n"
     "Node: 09,  Next: 10,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 10,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 09\tFork Type: LOOP_ALT\n"},
};

// A trace of a|b from its start: fork 06 leads to fork 04 on its next side and to any node 05 on
// the other; 05 takes one character and returns to 06, which is how the search moves along the
// subject. Fork 04 chooses between 'a' in 01 and 'b' in 03. The lengths are 1 for both characters,
// min(1, 1) = 1 for 04, 1 + 1 = 2 for 05 and min(1, 2) = 1 for 06. Join 02 is numbered and
// printed, but no link points at it.
TEST_F(CompileDumpTest, Structures) { CHECK_TABLE(kStructure); }

// Every quantifier's expansion into copies, joins and forks; the lazy form
// swaps next and alternate of every fork it builds.
const DumpCase kQuantifiers[] = {
    {"a?", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a??", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 01\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a*", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a*?", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 01\tFork Type: LOOP_ALT\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    // The entry is the character, not the fork.
    {"a+", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 04,  Next: 05,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 05,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a+?", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 01\tFork Type: LOOP_ALT\n"
     "Node: 04,  Next: 05,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 05,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a{3}", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 3,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 03,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 05,  Min. Target Length: 4,  Type: CAnyNode\n"
     "Node: 05,  Next: 01,  Min. Target Length: 3,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    // A count of one is no quantifier: a single node, no join, no fork.
    {"a{1}", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"a{1,1}", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // The loop repeats the copy read last.
    {"a{2,}", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    {"a{2,}?", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_ALT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    // Optional copies chain: the first join leads to the next fork.
    {"a{2,4}", 0,
     "Automaton flags: Default\t  Start Node: 10\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 05,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 08,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 08,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 08\tFork Type: LOOP_NONE\n"
     "Node: 06,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 07,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 08,  Next: 06,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 09,  Next: 10,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 10,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 09\tFork Type: LOOP_ALT\n"},
    {"a{2,4}?", 0,
     "Automaton flags: Default\t  Start Node: 10\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 05,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 08,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 08,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 05,  Next: 08,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_NONE\n"
     "Node: 06,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 07,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 08,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 06\tFork Type: LOOP_NONE\n"
     "Node: 09,  Next: 10,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 10,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 09\tFork Type: LOOP_ALT\n"},
    // A minimum of one: no mandatory copy besides the first.
    {"a{1,2}", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    // A minimum of zero: the copy already read becomes the first optional one.
    {"a{0,2}", 0,
     "Automaton flags: Default\t  Start Node: 08\n\n"
     "Node: 01,  Next: 06,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 06,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 06\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 06,  Next: 04,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 08,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 07\tFork Type: LOOP_ALT\n"},
    {"a{0,2}?", 0,
     "Automaton flags: Default\t  Start Node: 08\n\n"
     "Node: 01,  Next: 06,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 06,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 06,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 01\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 06,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_NONE\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 08,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 07\tFork Type: LOOP_ALT\n"},
    // The any-character atom repeated.
    {".*", kExact,
     "Automaton flags: Exact Match\t  Start Node: 03\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 02,  Next: 04,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_NEXT\n"
     "Node: 04,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// In a{2,4}, 01 and 02 are the required copies. The optional copies 03 and 06 each bring a join
// and a fork, 04 with 05 and 07 with 08. The links pass over the joins: 02 leads to fork 05, 03
// and the other side of 05 lead to fork 08, and 08 may leave with 00. Both forks have length 0, so
// 02 is 1 and 01 is 2. The fork type tells which side closes a cycle: LOOP_NEXT for a*, LOOP_ALT
// for a*?, LOOP_NONE for a?. The search loop has the same form as a lazy star.
TEST_F(CompileDumpTest, QuantifierExpansions) { CHECK_TABLE(kQuantifiers); }

// Groups: ids in the order of their '(', copies sharing the id, the empty
// group, nesting; and joins that keep the length an emptiness test gave them.
const DumpCase kGroups[] = {
    {"(a){3}", 0,
     "Automaton flags: Default\t  Start Node: 11\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 3,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 03,  Min. Target Length: 3,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 04,  Min. Target Length: 2,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 04,  Next: 05,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 06,  Next: 07,  Min. Target Length: 1,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 08,  Next: 09,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 09,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 10,  Next: 11,  Min. Target Length: 4,  Type: CAnyNode\n"
     "Node: 11,  Next: 01,  Min. Target Length: 3,  Type: CForkNode\n\tAlternate branch: 10\tFork Type: LOOP_ALT\n"},
    {"()", 0,
     "Automaton flags: Default\t  Start Node: 04\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 0,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 03,  Next: 04,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 04,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_ALT\n"},
    {"(a)(b(c))", 0,
     "Automaton flags: Default\t  Start Node: 11\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 3,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 03,  Min. Target Length: 3,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 04,  Min. Target Length: 2,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 04,  Next: 05,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 1\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 06,  Next: 07,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 2\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 08,  Next: 09,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 2\n"
     "Node: 09,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 1\n"
     "Node: 10,  Next: 11,  Min. Target Length: 4,  Type: CAnyNode\n"
     "Node: 11,  Next: 01,  Min. Target Length: 3,  Type: CForkNode\n\tAlternate branch: 10\tFork Type: LOOP_ALT\n"},
    // The test of the group (links left alone) computes the inner join, 1;
    // the final pass bypasses it and never computes it again.
    {"(a*b)*", 0,
     "Automaton flags: Default\t  Start Node: 10\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 04,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 1,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 06,  Next: 08,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 07,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 08,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 09,  Next: 10,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 10,  Next: 08,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 09\tFork Type: LOOP_ALT\n"},
    // Only the first reading is tested: the second copy's join keeps 0.
    {"(a*b){2}", 0,
     "Automaton flags: Default\t  Start Node: 14\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 04,  Min. Target Length: 3,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 1,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 06,  Next: 07,  Min. Target Length: 1,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 07,  Next: 10,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 08,  Next: 10,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 09,  Next: 11,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 10,  Next: 08,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 11\tFork Type: LOOP_NEXT\n"
     "Node: 11,  Next: 12,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 12,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 13,  Next: 14,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 14,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 13\tFork Type: LOOP_ALT\n"},
    // A quantified group is tested before it is made optional: the inner
    // join, which leads to 'c', keeps the 1 that test gave it ...
    {"((a|b)c)?", 0,
     "Automaton flags: Default\t  Start Node: 13\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 06,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 1\n"
     "Node: 03,  Next: 07,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 07,  Min. Target Length: 1,  Type: CJoinNode\n"
     "Node: 05,  Next: 07,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 06,  Next: 03,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NONE\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CCloseNode\n\tParenthesis id.: 1\n"
     "Node: 08,  Next: 09,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 09,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 10,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 11,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 12,  Next: 13,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 13,  Next: 11,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 12\tFork Type: LOOP_ALT\n"},
    // ... while a count of one is not tested, and the join keeps 0.
    {"((a|b)c){1}", 0,
     "Automaton flags: Default\t  Start Node: 11\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 06,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 1\n"
     "Node: 03,  Next: 07,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 07,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 05,  Next: 07,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 06,  Next: 03,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NONE\n"
     "Node: 07,  Next: 08,  Min. Target Length: 1,  Type: CCloseNode\n\tParenthesis id.: 1\n"
     "Node: 08,  Next: 09,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 09,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 10,  Next: 11,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 11,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 10\tFork Type: LOOP_ALT\n"},
    // A quantified group that begins with a character cannot be empty, but
    // is still tested when it holds a join: the inner join keeps the 1 that
    // test gave it (no other pass computes it: it would show 0).
    {"(ab*c)+", 0,
     "Automaton flags: Default\t  Start Node: 11\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 05,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 04,  Next: 06,  Min. Target Length: 1,  Type: CJoinNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 06\tFork Type: LOOP_NEXT\n"
     "Node: 06,  Next: 07,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 07,  Next: 09,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 08,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 09,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 10,  Next: 11,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 11,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 10\tFork Type: LOOP_ALT\n"},
};

// Leftover join lengths are the delicate part. In (a*b){2} the test of the first reading sees 'b'
// in 05 as 1 + 0 = 1 and stores 1 in join 03. Later 05 is followed by the second copy, whose
// length is 1, and becomes 2, yet 03 still shows 1 because nothing links to it any more. Clearing
// lengths before the final pass would turn 03 to 0, and testing the second copy as well would turn
// 09 from 0 to 1. In (a){3} the six group nodes share id 0, as they come from one '(' of the text.
TEST_F(CompileDumpTest, Groups) { CHECK_TABLE(kGroups); }

// Alternation: the earlier alternatives on the next side, an empty one
// standing as the join itself, the shorter branch giving the length.
const DumpCase kAlternation[] = {
    {"|", 0,
     "Automaton flags: Default\t  Start Node: 04\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 03,  Next: 04,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_ALT\n"},
    {"a|", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"|a", 0,
     "Automaton flags: Default\t  Start Node: 05\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 02,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 05,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 05,  Next: 03,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_ALT\n"},
    {"a|b|c", 0,
     "Automaton flags: Default\t  Start Node: 08\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 04,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_NONE\n"
     "Node: 05,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 06,  Next: 04,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NONE\n"
     "Node: 07,  Next: 08,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 08,  Next: 06,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 07\tFork Type: LOOP_ALT\n"},
    {"ab|c", kExact,
     "Automaton flags: Exact Match\t  Start Node: 04\n\n"
     "Node: 01,  Next: 05,  Min. Target Length: 2,  Type: CLitsNode\n\tValue: \"ab\"\n"
     "Node: 02,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 05,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 04,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_NONE\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// In a|b|c the first '|' makes join 02 and the second uses it again: the numbers run 'a' 01, join
// 02, 'b' 03, fork 04, 'c' 05, fork 06. Fork 06 wraps the earlier fork 04 on its next side, so the
// written order is kept along the next links. An empty alternative has no node of its own, so | is
// one join and one fork, and with the join passed over both sides of fork 02 read 00. In ab|c the
// sides have 2 and 1, and the fork takes 1.
TEST_F(CompileDumpTest, Alternation) { CHECK_TABLE(kAlternation); }

// Bracket sets flatten to their member string, in the order written.
const DumpCase kSets[] = {
    {"[abc]", 0,
     "Automaton flags: Default\t  Start Node: 03\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"abc\"\n"
     "Node: 02,  Next: 03,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_ALT\n"},
    {"[^a-c]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"abc\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[\\d_]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789_\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[]a]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"]a\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[^]]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"]\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[a-]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"a-\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[-a]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"-a\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[\\d-]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789-\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[a-b-c]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"ab-c\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[+--]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"+,-\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[a-ea-c]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"abcdeabc\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[.*+?(){}|$]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \".*+?(){}|$\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[a^]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"a^\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // Quotes and backslashes in a value are written unchanged.
    {"[\\]\\\\\"]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"]\\\"\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // Control characters in a value go through the same printable forms.
    {"[\\t\\x001F\\x00e9]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"\\t\\x001F\xC3\xA9\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"[\\s]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \" \\t\\r\\n\\v\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// Several rows show how '-' is read. In [+--] it makes a range from + to -, which by code value is
// the three characters + , and -. In [a-b-c] the range a-b is already complete, so the second '-'
// is a plain member. At either end of the set it stands for itself. Members are not sorted or
// merged: [a-ea-c] keeps eight characters, with a, b and c twice. A ']' right after '[' or '[^' is
// a member too. Whatever the number of members, the node adds 1 to the length, as a set takes one
// character.
TEST_F(CompileDumpTest, BracketSets) { CHECK_TABLE(kSets); }

// The predefined sets stand as set nodes over a copy of the class string.
const DumpCase kPredefined[] = {
    {"\\d", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\D", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"0123456789\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\w", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: "
     "\"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\W", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: "
     "\"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\S", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \" \\t\\r\\n\\v\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\l", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"abcdefghijklmnopqrstuvwxyz\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\L", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"abcdefghijklmnopqrstuvwxyz\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\u", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\U", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CExclSetNode\n\tValue: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // A predefined set ends a literal run.
    {"ab\\d", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 3,  Type: CLitsNode\n\tValue: \"ab\"\n"
     "Node: 02,  Next: 03,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789\"\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // A predefined set takes a quantifier like any atom.
    {"\\d+", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 03,  Min. Target Length: 1,  Type: CInclSetNode\n\tValue: \"0123456789\"\n"
     "Node: 02,  Next: 04,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_NEXT\n"
     "Node: 04,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

TEST_F(CompileDumpTest, PredefinedSets) { CHECK_TABLE(kPredefined); }

// Literal runs: up to 32 characters a node; escaped literals and - ] }
// belong to the run; a quantifier takes the run's last character alone.
const DumpCase kRuns[] = {
    {"abcdefghijklmnopqrstuvwxyzABCDEF", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 32,  Type: CLitsNode\n\tValue: \"abcdefghijklmnopqrstuvwxyzABCDEF\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 40,  Type: CLitsNode\n\tValue: \"abcdefghijklmnopqrstuvwxyzABCDEF\"\n"
     "Node: 02,  Next: 03,  Min. Target Length: 8,  Type: CLitsNode\n\tValue: \"GHIJKLMN\"\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // The 32nd character takes the star, so the run keeps 31.
    {"abcdefghijklmnopqrstuvwxyzABCDEF*", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 31,  Type: CLitsNode\n\tValue: \"abcdefghijklmnopqrstuvwxyzABCDE\"\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'F'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // A full run of 32 followed by a starred character: the run stays whole.
    {"abcdefghijklmnopqrstuvwxyzABCDEFG*", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 32,  Type: CLitsNode\n\tValue: \"abcdefghijklmnopqrstuvwxyzABCDEF\"\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'G'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"abc*", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 2,  Type: CLitsNode\n\tValue: \"ab\"\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'c'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 00\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 06,  Min. Target Length: 3,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 2,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    {"a-b}c]", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 6,  Type: CLitsNode\n\tValue: \"a-b}c]\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"a\\.b\\q", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 4,  Type: CLitsNode\n\tValue: \"a.bq\"\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // \x41ab is one code unit, U+41AB.
    {"\\x41ab", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\xE4\x86\xAB'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // An escaped literal before a quantifier is read again as one atom.
    {"a\\.+", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '.'\n"
     "Node: 03,  Next: 05,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 02,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_NEXT\n"
     "Node: 05,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// The limit splits a run without changing the length: 40 letters become nodes of 32 and 8, with 8
// at node 02 and 32 + 8 = 40 at node 01. In abc* the run gives back c: ab stays a CLitsNode and
// 'c' becomes a CCharNode under fork 04. A run cut down to one character is a CCharNode, as in
// a\.+, where 'a' stands alone. The length before a star counts the run alone, because the star
// may take nothing: 31 + 0 when the 32nd letter is starred.
TEST_F(CompileDumpTest, LiteralRuns) { CHECK_TABLE(kRuns); }

// How DumpChar writes each kind of character of a CCharNode.
const DumpCase kChars[] = {
    {"\\t", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\t'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\b", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\x0008'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\x001F", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\x001F'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\x000b", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\v'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\e", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\e'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\a", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\n", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\n'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\r", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\r'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // The form feed has no letter of its own in the dump.
    {"\\f", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\x000C'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\x0001", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\x0001'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\x0020", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: ' '\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"\\X00E9", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\xC3\xA9'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // \v is no control escape: the letter itself.
    {"\\v", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'v'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    // A lone U+0000 before a quantifier is its own node.
    {"\\x0000?", kExact,
     "Automaton flags: Exact Match\t  Start Node: 03\n\n"
     "Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: '\\x0000'\n"
     "Node: 02,  Next: 04,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 0,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_NONE\n"
     "Node: 04,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// Reading an escape in a pattern and writing one in a dump follow two separate lists. \x000b is
// written as \v, though \v in a pattern is the letter v; \f is read as U+000C but written as
// \x000C; \b is U+0008 and shows as \x0008. A dumped value can therefore not be pasted back as a
// pattern in general. The numeric form has four hex digits with capital letters, as in \x001F. A
// blank and U+00E9 are written as themselves, the latter in UTF-8.
TEST_F(CompileDumpTest, DumpChar) { CHECK_TABLE(kChars); }

// The flags line names the pattern's own options; other bits are not shown.
const DumpCase kFlags[] = {
    {"a", kIgnoreCase,
     "Automaton flags: Ignore Case\t  Start Node: 03\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 03,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_ALT\n"},
    {"a", kIgnoreCase | kExact,
     "Automaton flags: Ignore Case, Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"a", 4,
     "Automaton flags: Default\t  Start Node: 03\n\n"
     "Node: 01,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 03,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 03,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 02\tFork Type: LOOP_ALT\n"},
    {"a", 0xFFFFFFFEu,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// The names appear in a fixed order, Ignore Case before Exact Match, joined by a comma and a
// blank; Default stands when neither bit is set, even if another one is. The option word 4
// therefore gives Default and the usual search loop, while 0xFFFFFFFE gives Exact Match with the
// end anchor and no loop. An option bit that gained a name in this line would show up in the
// 0xFFFFFFFE row, which sets every bit but the lowest.
TEST_F(CompileDumpTest, FlagsLine) { CHECK_TABLE(kFlags); }

// Only a top-level '^' as the first node spares the search loop; Exact Match
// never has one.
const DumpCase kAnchors[] = {
    {"^a", 0,
     "Automaton flags: Default\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CBolNode\n"
     "Node: 02,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"},
    {"(^a)", 0,
     "Automaton flags: Default\t  Start Node: 06\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: COpenNode\n\tParenthesis id.: 0\n"
     "Node: 02,  Next: 03,  Min. Target Length: 1,  Type: CBolNode\n"
     "Node: 03,  Next: 04,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 04,  Next: 00,  Min. Target Length: 0,  Type: CCloseNode\n\tParenthesis id.: 0\n"
     "Node: 05,  Next: 06,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 06,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 05\tFork Type: LOOP_ALT\n"},
    {"^a|b", 0,
     "Automaton flags: Default\t  Start Node: 07\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CBolNode\n"
     "Node: 02,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CJoinNode\n"
     "Node: 04,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'b'\n"
     "Node: 05,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 04\tFork Type: LOOP_NONE\n"
     "Node: 06,  Next: 07,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 07,  Next: 05,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 06\tFork Type: LOOP_ALT\n"},
    {"^a", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CBolNode\n"
     "Node: 02,  Next: 03,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 03,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
    {"a$", 0,
     "Automaton flags: Default\t  Start Node: 04\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CCharNode\n\tValue: 'a'\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"
     "Node: 03,  Next: 04,  Min. Target Length: 2,  Type: CAnyNode\n"
     "Node: 04,  Next: 01,  Min. Target Length: 1,  Type: CForkNode\n\tAlternate branch: 03\tFork Type: LOOP_ALT\n"},
    {".", kExact,
     "Automaton flags: Exact Match\t  Start Node: 01\n\n"
     "Node: 01,  Next: 02,  Min. Target Length: 1,  Type: CAnyNode\n"
     "Node: 02,  Next: 00,  Min. Target Length: 0,  Type: CEolNode\n"},
};

// Without the loop ^a starts at 01 and has two nodes. In (^a) the group's COpenNode comes first,
// so the loop is built and the start moves to 06. In ^a|b the CBolNode is numbered 01, but the
// pattern is entered through fork 05, and the loop lets b be found further along. Anchors add 0,
// so CBolNode shows the 1 of the 'a' after it. In a$ the '$' gives the same kind of CEolNode that
// Exact Match adds, yet the loop stays, so the a may stand beyond the first character.
TEST_F(CompileDumpTest, AnchorsAndSearchLoop) { CHECK_TABLE(kAnchors); }

// The dump goes out in pieces, one call per piece of text, never as one block.
TEST_F(CompileDumpTest, DumpIsWrittenInPieces) {
    // The counter sits in host state that outlives a single compile, so it is zeroed right before
    // the one it measures. Writing a node's head and text in one call would leave the golden texts
    // above intact and fail here: the total of 9 is 3 for the heading, 4 for 'a' and 2 for the end
    // anchor.
    host::S().dumpCalls = 0;
    // Exact Match keeps the automaton to two nodes, so the sum below can be checked by hand;
    // without it there would be an any node and a fork to count instead of the end anchor.
    RE_SetOptions(kExact);
    // The returned text goes unused, as the counter is what matters here. The text itself is
    // already held by the a{1} row, which builds the same two nodes.
    DumpOf("a");
    RE_SetOptions(0);
    // "Automaton flags: ", "Exact Match", the start line; then per node the
    // head and its text: 'a' takes head, "CCharNode...'", the character, "'\n".
    EXPECT_EQ(host::S().dumpCalls, 3 + 4 + 2);
}

// Ids are written with at least two digits and with more past 99.
TEST_F(CompileDumpTest, ThreeDigitIds) {
    // 98 is the smallest count that brings a node number to three digits: the copies take 01 to
    // 98, the any node 99 and the fork 100. An exact count builds no join, so nothing else is
    // numbered. The options must be 0 here, because with Exact Match a single end anchor, numbered
    // 99, would stand in place of the last two nodes.
    const std::string dump = DumpOf("a{98}");
    // The start node is the fork built last, so the heading also shows whether a three-digit
    // number is written in full.
    const std::string head = "Automaton flags: Default\t  Start Node: 100\n\n";
    // Compares a prefix. If the dump were shorter than head, or empty, substr from 0 would return
    // what there is, and the check would fail in the normal way rather than throw.
    EXPECT_EQ(dump.substr(0, head.size()), head);
    // The last copy: its length is 1, as nothing follows it, and the missing next node is still
    // written with two digits. Searching for single lines spares an expected text of a hundred
    // nodes.
    EXPECT_NE(dump.find("Node: 98,  Next: 00,  Min. Target Length: 1,  Type: CCharNode\n"), std::string::npos);
    // Two digits and three in the same line: 99 needs no padding and the link 100 is not cut. The
    // length is 1 + 98 = 99.
    EXPECT_NE(dump.find("Node: 99,  Next: 100,  Min. Target Length: 99,  Type: CAnyNode\n"), std::string::npos);
    // The width follows the value and not the line, so a line that begins with 100 still writes
    // its link as 01. The length is min(98, 99) = 98: the copies alone, against one skipped
    // character plus the copies.
    EXPECT_NE(dump.find("Node: 100,  Next: 01,  Min. Target Length: 98,  Type: CForkNode\n"
                        "\tAlternate branch: 99\tFork Type: LOOP_ALT\n"),
              std::string::npos);
}

// Spellings that must build the very same automaton.
TEST_F(CompileDumpTest, EquivalentSpellings) {
    const struct {
        const char *a;
        const char *b;
    } pairs[] = {
        {"a{0,}", "a*"},     {"a{0,}?", "a*?"}, {"a{1,}", "a+"},
        {"a{1,}?", "a+?"},   {"a{0,1}", "a?"},  {"a{0,1}?", "a??"},
        {"a{3}?", "a{3}"},   {"a{2,2}", "a{2}"}, {"a{32767}", "a{32767,}"},
        {"a{0,32767}", "a*"}, {"a{5,32767}?", "a{5,}?"},  // 32767 as a maximum: no bound
        {"a{0002}", "a{2}"}, {"\\x0041\\X0062", "Ab"}, {"\\q\\1\\ ", "q1 "},
    };
    // The pair with a{32767} is the costly one: the count is also its maximum, so it has no bound
    // and its last copy loops. Going by the a{2,} row, it builds 32767 copies, a join, a fork and
    // the two search nodes, 32771 in all. By contrast a{0,32767} is plain a*, with five nodes.
    for (const auto &p : pairs) {
        // Names both spellings, since the two dumps alone would not tell which pair differs.
        SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
        const std::string a = DumpOf(p.a);
        // Guards the comparison below: if both spellings failed to compile and left empty dumps,
        // they would be equal and the pair would pass.
        EXPECT_NE(a, "");
        // Stricter than matching the same strings. The nodes must be built in the same order, with
        // the same links and the same leftover join lengths, so a{0,1} has to come out as a? does,
        // not as some longer chain that accepts the same text.
        EXPECT_EQ(a, DumpOf(p.b));
    }
}

// Groups are counted once per '(' of the text, copies included.
TEST_F(CompileDumpTest, GroupCount) {
    // The count is one more than the highest id in the dump, as ids start at 0: (a)(b(c)) has ids
    // 0, 1 and 2 and counts 3. Copies do not add to it. In ((a)b){2}(c) the second reading of the
    // first two groups builds two more open nodes, and the count is still 3.
    const struct {
        const char *pattern;
        // The match as a whole is not a group here, so a pattern without '(' expects 0.
        int32_t groups;
    } cases[] = {
        {"a", 0}, {"()", 1}, {"(a){3}", 1}, {"(a)(b(c))", 3}, {"((a)b){2}(c)", 3}, {"(a|(b))*", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        // This test needs the pattern itself and not its dump, so it calls Compile and owns the
        // handle it gets.
        RE_HANDLE p = Compile(c.pattern);
        // Fatal, because the next check goes through the handle. A failure ends the whole test, so
        // the patterns after it are not tried.
        ASSERT_NE(p, nullptr);
        // Asks the pattern object behind the handle, since the dump gives the ids of single nodes
        // but no total.
        EXPECT_EQ(ToPattern(p)->GetParenCount(), c.groups);
        // Reached even when the count is wrong, as EXPECT does not leave the loop.
        RE_DeletePattern(p);
    }
}

// The counterpart of DumpIsWrittenInPieces: there a compile needs 9 dump calls, here it must make
// none once the table is replaced. The order counts: install the table, zero the counter, compile,
// and look at the counter last.
TEST_F(CompileDumpTest, NoDumperNoDump) {
    // A named variable, because RE_Init takes its address. It stays in scope until after the
    // pattern is deleted.
    RE_CALLBACKS t = host::Table(true, false);
    // The fixture has chosen a dumper by now, and this call puts another table in its place. It is
    // an ASSERT because after a failure the earlier table might still be in use, and the count
    // would then say nothing about the new one.
    ASSERT_EQ(RE_Init(&t), REE_OK);
    // Zeroed after the new table is in place and before the compile, so that calls made under the
    // fixture's dumper are not counted.
    host::S().dumpCalls = 0;
    // An alternation and a loop, so a dumper would have had forks, joins and characters to write.
    RE_HANDLE p = Compile("a|b*");
    // A failed compile might make no dump call either. This check makes sure that the 0 below
    // belongs to a pattern that was really built.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host::S().dumpCalls, 0);
    RE_DeletePattern(p);
}

}  // namespace
