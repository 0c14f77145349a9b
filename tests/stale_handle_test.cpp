// Handles that are not live patterns: a deleted pattern, a replacement text,
// a pointer into a host buffer of zeros. Every call that takes a handle
// refuses them with REE_BADPARAM and a level-2 trace, and touches nothing;
// RE_FreeReplacement refuses a pattern's block. The host here keeps every
// freed block until the test ends, readable as the library left it, so that
// what a deleted handle points at is still there (and not reused) under
// AddressSanitizer too.
#include "host.h"
#include "internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using host::S;
using host::TraceRecord;

std::vector<void *> g_quarantine;

void RE_CALL Quarantine(void *block) { g_quarantine.push_back(block); }

class StaleHandleTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        RE_CALLBACKS t = host::Table();
        t.free = Quarantine;
        ASSERT_EQ(RE_Init(&t), REE_OK);
        S().traces.clear();
    }
    void TearDown() override {
        for (void *block : g_quarantine) host::Free(block);
        g_quarantine.clear();
        HostTest::TearDown();
    }

    // A pattern deleted the ordinary way; its block stays in quarantine.
    RE_HANDLE Deleted() {
        RE_HANDLE p = Compile("(a+)b");
        EXPECT_EQ(RE_Match(p, u"xaab"), REE_MATCH);
        EXPECT_EQ(RE_DeletePattern(p), REE_OK);
        return p;
    }
};

// The memory around a pointer: the 8 bytes before it and n from it.
std::string Bytes(const void *p, size_t n) {
    const char *from = static_cast<const char *>(p) - kBlockHeader;
    return std::string(from, kBlockHeader + n);
}

struct HandleCall {
    const char *name;
    const char *entry;
    int (*call)(RE_HANDLE);
};

int32_t g_begin, g_end;
int g_count;

const HandleCall kHandleCalls[] = {
    {"RE_DeletePattern", "Function RE_DeletePattern entered",
     [](RE_HANDLE h) { return RE_DeletePattern(h); }},
    {"RE_Match", "Function RE_Match entered", [](RE_HANDLE h) { return RE_Match(h, u"aab"); }},
    {"RE_Replace", "Function RE_Replace entered",
     [](RE_HANDLE h) { return RE_Replace(h, u"<\\1>") ? REE_OK : RE_GetLastError(); }},
    {"RE_MatchAt", "Function RE_MatchAt entered",
     [](RE_HANDLE h) { return RE_MatchAt(h, host::R(u"aab"), 3, 0, 0); }},
    {"RE_GetSpan", "Function RE_GetSpan entered",
     [](RE_HANDLE h) { return RE_GetSpan(h, 0, &g_begin, &g_end); }},
    {"RE_GetGroupCount", "Function RE_GetGroupCount entered",
     [](RE_HANDLE h) { return RE_GetGroupCount(h, &g_count); }},
};

// Calls every handle-taking export with h: each must refuse it and change
// neither the memory behind it, nor the host's blocks, nor its out-arguments.
void ExpectEveryCallRefuses(RE_HANDLE h, size_t readable, const char *what) {
    for (const HandleCall &c : kHandleCalls) {
        SCOPED_TRACE(std::string(what) + " given to " + c.name);
        const std::string before = Bytes(h, readable);
        const long mallocs = S().mallocCalls;
        const size_t frees = g_quarantine.size();
        g_begin = g_end = 77;
        g_count = 77;
        S().traces.clear();
        EXPECT_EQ(c.call(h), REE_BADPARAM);
        EXPECT_EQ(RE_GetLastError(), REE_BADPARAM);
        const std::vector<TraceRecord> traces{{0, 0, c.entry},
                                              {2, REE_BADPARAM, "Invalid pattern handle!\n"}};
        EXPECT_EQ(S().traces, traces);
        EXPECT_EQ(Bytes(h, readable), before) << "the memory was written";
        EXPECT_EQ(S().mallocCalls, mallocs);
        EXPECT_EQ(g_quarantine.size(), frees) << "a block was freed";
        EXPECT_EQ(g_begin, 77);
        EXPECT_EQ(g_end, 77);
        EXPECT_EQ(g_count, 77);
    }
}

TEST_F(StaleHandleTest, DeletedPatternIsRefusedByEveryCall) {
    ExpectEveryCallRefuses(Deleted(), sizeof(CPattern), "a deleted pattern");
}

TEST_F(StaleHandleTest, ReplacementTextIsNoPattern) {
    RE_HANDLE p = Compile("(a+)b");
    ASSERT_EQ(RE_Match(p, u"aab"), REE_MATCH);
    // Texts shorter than, as long as and longer than a pattern object: the
    // last has the pattern's block size, so its content tells it apart.
    for (size_t units : {size_t(1), sizeof(CPattern) / 2 - 1, sizeof(CPattern) / 2 + 40}) {
        const std::u16string templ(units - 1, u'z');
        RE_CHAR *text = RE_Replace(p, host::R(templ.c_str()));
        ASSERT_NE(text, nullptr);
        ExpectEveryCallRefuses(reinterpret_cast<RE_HANDLE>(text), units * 2,
                               ("a text of " + std::to_string(units) + " units").c_str());
        EXPECT_EQ(RE_FreeReplacement(text), REE_OK);
    }
    EXPECT_EQ(RE_Match(p, u"xab"), REE_MATCH) << "the live pattern is unharmed";
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

TEST_F(StaleHandleTest, PointerIntoZerosIsNoPattern) {
    alignas(8) static char zeros[4 * sizeof(CPattern)];
    ExpectEveryCallRefuses(reinterpret_cast<RE_HANDLE>(zeros + 2 * sizeof(CPattern)),
                           sizeof(CPattern), "zeros");
    ExpectEveryCallRefuses(reinterpret_cast<RE_HANDLE>(zeros + 2 * sizeof(CPattern) + 3),
                           sizeof(CPattern), "misaligned zeros");
}

// A pattern given to RE_FreeReplacement stays whole and usable, and its
// deletion afterwards gives every block back (checked when the test ends).
TEST_F(StaleHandleTest, FreeReplacementRefusesPattern) {
    RE_HANDLE p = Compile("(a+)b");
    ASSERT_EQ(RE_Match(p, u"xaab"), REE_MATCH);
    const std::string before = Bytes(p, sizeof(CPattern));
    S().traces.clear();
    EXPECT_EQ(RE_FreeReplacement(reinterpret_cast<RE_CHAR *>(p)), REE_BADPARAM);
    EXPECT_EQ(RE_GetLastError(), REE_BADPARAM);
    EXPECT_EQ(S().traces, (std::vector<TraceRecord>{
                              {0, 0, "Function RE_FreeReplacement entered"},
                              {2, REE_BADPARAM, "Pattern handle given as a replacement text!\n"}}));
    EXPECT_TRUE(g_quarantine.empty());
    EXPECT_EQ(Bytes(p, sizeof(CPattern)), before);
    EXPECT_EQ(Replace(p, "<\\1>"), "<aa>");
    EXPECT_EQ(RE_DeletePattern(p), REE_OK);
}

// Deleting twice, or deleting and matching, leaves the live patterns made
// before and after alone.
TEST_F(StaleHandleTest, StaleUseLeavesOtherPatternsAlone) {
    RE_HANDLE before = Compile("x(y)");
    RE_HANDLE stale = Deleted();
    RE_HANDLE after = Compile("(c)d");
    EXPECT_EQ(RE_DeletePattern(stale), REE_BADPARAM);
    EXPECT_EQ(RE_Match(stale, u"aab"), REE_BADPARAM);
    EXPECT_EQ(RE_Match(before, u"xy"), REE_MATCH);
    EXPECT_EQ(RE_Match(after, u"cd"), REE_MATCH);
    EXPECT_EQ(Replace(before, "\\1"), "y");
    EXPECT_EQ(Replace(after, "\\1"), "c");
    EXPECT_EQ(RE_DeletePattern(before), REE_OK);
    EXPECT_EQ(RE_DeletePattern(after), REE_OK);
}

// Null handles keep the codes they always had.
TEST_F(StaleHandleTest, NullHandlesKeepTheirCodes) {
    int32_t b, e;
    int n;
    EXPECT_EQ(RE_DeletePattern(nullptr), REE_OK);
    EXPECT_EQ(RE_Match(nullptr, u"a"), REE_INTERNAL);
    EXPECT_EQ(RE_Replace(nullptr, u"a"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NULLPARAM);
    EXPECT_EQ(RE_MatchAt(nullptr, host::R(u"a"), 1, 0, 0), REE_NULLPARAM);
    EXPECT_EQ(RE_GetSpan(nullptr, 0, &b, &e), REE_NULLPARAM);
    EXPECT_EQ(RE_GetGroupCount(nullptr, &n), REE_NULLPARAM);
    EXPECT_EQ(RE_FreeReplacement(nullptr), REE_OK);
}

}  // namespace
