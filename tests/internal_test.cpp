// White-box checks of what no pattern text can reach: refused copies, the
// span assertion, exceptions thrown by host callbacks.
#include "host.h"
#include "internal.h"

#include <cstring>
#include <stdexcept>

namespace {

using host::S;

// White-box checks of the library's internals.
class InternalTest : public HostTest {};

template <class F> std::pair<int, std::string> Raised(F f) {
    S().traces.clear();
    try {
        f();
    } catch (REE_RETCODE e) {
        return {e, S().traces.empty() ? "" : S().traces.back().message};
    }
    return {0, ""};
}

TEST_F(InternalTest, CopiesAreRefused) {
    CPattern *p = New<CPattern>();
    alignas(CPattern) unsigned char buf[sizeof(CPattern)];
    EXPECT_EQ(Raised([&] { new (buf) CPattern(*p); }),
              (std::pair<int, std::string>{REE_INTERNAL, "CPattern copy ctor not allowed"}));
    EXPECT_EQ(Raised([&] { *p = *p; }),
              (std::pair<int, std::string>{REE_INTERNAL, "CPattern assignment not allowed"}));
    CCharNode a(u'a'), b(u'b');
    alignas(CCharNode) unsigned char nbuf[sizeof(CCharNode)];
    EXPECT_EQ(Raised([&] { new (nbuf) CCharNode(a); }),
              (std::pair<int, std::string>{REE_INTERNAL, "CNode copy ctor not allowed"}));
    EXPECT_EQ(Raised([&] { a = b; }),
              (std::pair<int, std::string>{REE_INTERNAL, "CNode assignment not allowed"}));
    Delete(p);
}

TEST_F(InternalTest, SpanIndexIsChecked) {
    CPattern *p = New<CPattern>();
    auto r = Raised([&] { p->SetParenSpan(0, nullptr, nullptr); });
    EXPECT_EQ(r.first, REE_INTERNAL);
    EXPECT_EQ(r.second.rfind("Assertion failed at file regexp line ", 0), 0u) << r.second;
    EXPECT_NE(r.second.find(": paren_id < m_ct_parens"), std::string::npos) << r.second;
    Delete(p);
}

// A callback that throws is an internal error; only RE_NewPattern traces it.
int ThrowingDumper(const char *, ...) { throw std::runtime_error("host"); }
unsigned ThrowingFold(unsigned) { throw std::runtime_error("host"); }

TEST_F(InternalTest, ForeignExceptionsBecomeInternalErrors) {
    RE_CALLBACKS t = host::Table(true, false);
    t.dumper = ThrowingDumper;
    t.foldCase = ThrowingFold;
    ASSERT_EQ(RE_Init(&t), REE_OK);
    S().traces.clear();
    EXPECT_EQ(Compile("a"), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_INTERNAL);
    EXPECT_EQ(S().traces.back(), (host::TraceRecord{3, REE_INTERNAL, "unexpected exception"}));

    t.dumper = nullptr;
    ASSERT_EQ(RE_Init(&t), REE_OK);
    RE_HANDLE p = Compile("a");
    ASSERT_NE(p, nullptr);
    RE_SetOptions(RE_OPT_IGNORE_CASE);
    S().traces.clear();
    EXPECT_EQ(RE_Match(p, u"A"), REE_INTERNAL);
    EXPECT_EQ(RE_GetLastError(), REE_INTERNAL);
    EXPECT_EQ(S().traces, (std::vector<host::TraceRecord>{{0, 0, "Function RE_Match entered"}}));
    RE_DeletePattern(p);
}

// A replacement too large for the host's 32-bit sizes is refused, not wrapped.
TEST_F(InternalTest, HugeReplacementIsOutOfMemory) {
    RE_HANDLE p = Compile("^(a*)$");
    std::u16string subject(1 << 20, u'a');
    ASSERT_EQ(RE_Match(p, subject.c_str()), REE_MATCH);
    std::u16string templ;
    for (int i = 0; i < 4096; ++i) templ += u"\\1";  // 2^32 characters
    S().recordSizes = true;
    S().sizes.clear();
    EXPECT_EQ(RE_Replace(p, templ.c_str()), nullptr);
    EXPECT_EQ(RE_GetLastError(), REE_NOMEMORY);
    EXPECT_TRUE(S().sizes.empty());
    RE_DeletePattern(p);
}

}  // namespace

namespace {

// Appending n nodes asks the host for O(log n) arrays holding O(n) bytes in
// all, so that long automata build in linear time (an array grown by a
// fixed step took 25 s for "(a{1000}){400}"); ids follow the order of
// appending.
TEST_F(InternalTest, NodeListGrowth) {
    S().recordSizes = true;
    CNodeList *list = New<CNodeList>();
    const uint32_t n = 100000;
    long arrays = 0;
    uint64_t arrayBytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        CNode *node = ::new (list->Arena().Allocate(sizeof(CAnyNode))) CAnyNode();
        S().sizes.clear();
        list->Append(node);
        ASSERT_EQ(node->GetId(), i + 1);
        arrays += static_cast<long>(S().sizes.size());
        for (uint32_t size : S().sizes) arrayBytes += size;
    }
    EXPECT_LE(arrays, 3 * 17) << "3 log2(n) arrays at most";
    EXPECT_LE(arrayBytes, 8 * uint64_t(n) * sizeof(CNode *)) << "linear in n";
    Delete(list);
}

}  // namespace

namespace {

// Many small pieces come from few host blocks, at most about twice the
// bytes they take; a large request gets a block of its own size while the
// current block stays in use. Pieces are 8-byte aligned and disjoint, and
// Release gives every block back.
TEST_F(InternalTest, ArenaBlocks) {
    S().recordSizes = true;
    S().sizes.clear();
    CArena arena;
    std::vector<char *> pieces;
    uint64_t used = 0;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        const size_t size = static_cast<size_t>(i % 5 * 8 + 3);
        char *p = static_cast<char *>(arena.Allocate(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, i & 0xFF, size);
        pieces.push_back(p);
        used += (size + 7) & ~size_t(7);
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(pieces[size_t(i)][0], char(i & 0xFF)) << i;
    EXPECT_LE(S().sizes.size(), 13u) << "log2(n) + 2 blocks at most";
    uint64_t asked = 0;
    for (uint32_t size : S().sizes) asked += size;
    EXPECT_LE(asked, 2 * used + 4096);
    EXPECT_EQ(arena.Taken() + kBlockHeader * S().sizes.size(), asked);
    S().sizes.clear();
    char *before = static_cast<char *>(arena.Allocate(8));
    arena.Allocate(200000);
    char *after = static_cast<char *>(arena.Allocate(8));
    EXPECT_EQ(after, before + 8) << "the big request moved the cursor";
    ASSERT_EQ(S().sizes.size(), 1u);
    EXPECT_GE(S().sizes[0], 200000u);
    EXPECT_LE(S().sizes[0], 200000u + 64) << "a block of the request's own size";
    const RE_CHAR text[] = {u'a', u'b', u'c', 0};
    const RE_CHAR *copy = arena.Dup(text, 2);
    EXPECT_EQ(host::N(copy), "ab");
    arena.Release();
    EXPECT_EQ(S().live, 0);
}

}  // namespace
