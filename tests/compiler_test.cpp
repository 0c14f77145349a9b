// The compiler object: a compile keeps all of its parse state in its own
// CCompiler, so a second compile run in the middle of one (from a host
// callback) or on another thread changes neither result.
#include "compiler.h"
#include "host.h"
#include "internal.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::S;

// The dump text of a pattern built here, through the test host's dumper.
std::string DumpText(const CPattern &p) {
    S().dump.clear();
    p.DumpAutomaton(host::Dumper);
    return S().dump;
}

// Builds text into a new pattern with a compiler of its own, without
// RE_NewPattern; null when it does not compile.
CPattern *BuildAlone(const std::u16string &text) {
    CPattern *p = New<CPattern>();
    try {
        CCompiler compiler(*p);
        compiler.Compile(host::R(text.c_str()));
    } catch (REE_RETCODE) {
        Delete(p);
        return nullptr;
    }
    return p;
}

// Patterns whose parse reads text again (repetitions of groups, sets and
// escapes), numbers many groups and nests deeply, so that a compile that
// lost its read position, group counter or depth would show it.
const char16_t *const kPatterns[] = {
    u"(a(b|c\\d){3}[x-z\\w]){4}(d|e)*\\x0041+(f(g)h){2,5}?k",
    u"^((x)[^y]{2}|\\s(\\l\\u){2,})+z$",
    u"((((((((((((((((((((a|b)c)d)e)f)g)h)i)j)k)l)m)n)o)p)q)r)s)t)u){2}",
};

std::u16string Nested(int depth) {
    return std::u16string(depth, u'(') + u"a" + std::u16string(depth, u')');
}

// ------------------------------------------------ a compile within a compile

// A host allocator that, at the outer compile's at-th allocation, compiles
// another pattern through RE_NewPattern before it answers.
struct Interruption {
    long at = 0;
    std::u16string text;
    bool fired = false;
    bool compiled = false;
};
Interruption g_interruption;

void *InterruptingMalloc(uint32_t size) {
    Interruption &in = g_interruption;
    if (!in.fired && in.at > 0 && --in.at == 0) {
        in.fired = true;
        RE_HANDLE inner = RE_NewPattern(host::R(in.text.c_str()));
        in.compiled = inner != nullptr;
        RE_DeletePattern(inner);
    }
    return host::Malloc(size);
}

class CompilerTest : public HostTest {
protected:
    // What RE_NewPattern gives for text alone: its dump, or its error.
    struct Outcome {
        bool compiled;
        int code;
        std::string dump;
    };
    Outcome CompileOnce(const std::u16string &text) {
        RE_HANDLE h = RE_NewPattern(host::R(text.c_str()));
        Outcome o{h != nullptr, RE_GetLastError(), S().dump};
        RE_DeletePattern(h);
        return o;
    }
    void UseInterruptingHost() {
        RE_CALLBACKS t = host::Table(true, true);
        t.malloc = InterruptingMalloc;
        ASSERT_EQ(RE_Init(&t), REE_OK);
    }
};

// The inner compile runs at every allocation point of the outer one in
// turn; the outer's dump (or error) and the inner's dump must be what each
// gives alone, the inner's dump printed first.
TEST_F(CompilerTest, CompileWithinACompileSharesNoState) {
    struct Case {
        const char *name;
        std::u16string outer;
        std::u16string inner;
    };
    const Case cases[] = {
        {"groups repeated", kPatterns[0], kPatterns[1]},
        {"deep groups repeated", kPatterns[2], kPatterns[0]},
        // The depth bound is the outer compile's own: an inner compile at
        // the bound neither lends the outer depth nor takes it.
        {"250 deep", Nested(250), Nested(250)},
        {"251 deep", Nested(251), Nested(250)},
        {"a ')' too many", Nested(250) + u")", kPatterns[2]},
    };
    UseDumper();
    for (const Case &c : cases) {
        S().dump.clear();
        const Outcome inner = CompileOnce(c.inner);
        ASSERT_TRUE(inner.compiled);
        S().dump.clear();
        const Outcome outer = CompileOnce(c.outer);
        UseInterruptingHost();
        long at = 1;
        for (;; ++at) {
            g_interruption = Interruption();
            g_interruption.at = at;
            g_interruption.text = c.inner;
            S().dump.clear();
            const Outcome both = CompileOnce(c.outer);
            if (!g_interruption.fired) break;
            SCOPED_TRACE(std::string(c.name) + ", inner at allocation " + std::to_string(at));
            EXPECT_TRUE(g_interruption.compiled);
            EXPECT_EQ(both.compiled, outer.compiled);
            EXPECT_EQ(both.code, outer.code);
            EXPECT_EQ(both.dump, inner.dump + outer.dump);
        }
        EXPECT_GT(at, 3) << "the outer compile allocates at too few points to interrupt";
        UseDumper();
    }
}

// ------------------------------------------------------------ two threads

// A host allocator safe on two threads at once; its count must return to 0.
std::atomic<long> g_threadLive(0);
void *ThreadSafeMalloc(uint32_t size) {
    void *p = std::malloc(size);
    if (p) ++g_threadLive;
    return p;
}
void ThreadSafeFree(void *block) {
    if (!block) return;
    --g_threadLive;
    std::free(block);
}

// Two threads build different patterns through compilers of their own, many
// times over, at once; every result must be what a compile alone gives.
// (RE_NewPattern is not used: the last error is process-wide by design.)
TEST_F(CompilerTest, TwoThreadsCompileAtOnce) {
    const std::u16string texts[2] = {kPatterns[0], kPatterns[2]};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        CPattern *p = BuildAlone(texts[i]);
        ASSERT_NE(p, nullptr);
        alone[i] = DumpText(*p);
        Delete(p);
    }
    RE_CALLBACKS t = host::Table(false, false);
    t.malloc = ThreadSafeMalloc;
    t.free = ThreadSafeFree;
    ASSERT_EQ(RE_Init(&t), REE_OK);

    const int kRounds = 300;
    std::vector<CPattern *> built[2];
    for (auto &b : built) b.assign(kRounds, nullptr);
    auto work = [&](int i) {
        for (int r = 0; r < kRounds; ++r) built[i][r] = BuildAlone(texts[i]);
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < kRounds; ++r) {
            ASSERT_NE(built[i][r], nullptr) << "thread " << i << ", round " << r;
            EXPECT_EQ(DumpText(*built[i][r]), alone[i]) << "thread " << i << ", round " << r;
            Delete(built[i][r]);
        }
    }
    EXPECT_EQ(g_threadLive.load(), 0);
}

}  // namespace
