// Threads: eight threads compile, match, replace and delete patterns of
// their own at once, and every result, trace, foldCase call and host block
// of each thread is compared with the same work done on one thread; two
// threads whose calls fail each read their own last error and their own
// assertion text. The host here is thread-safe (atomic counters); the
// normal test host is put back after each test.
//
// REGEXP_THREADS_ITERATIONS sets the matches per thread (10,000 by default).
#include "host.h"
#include "internal.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::R;
using host::U;
using host::U16;

// ------------------------------------------------------------ the host

// What one worker did through the callbacks: counts, and hashes of the
// sequences (traces with their texts, foldCase arguments, block sizes), so
// that a thread's own calls can be compared with the single-threaded run.
struct Tally {
    long traces = 0, folds = 0, mallocs = 0;
    uint64_t traceHash = 14695981039346656037ull;
    uint64_t foldHash = 14695981039346656037ull;
    uint64_t sizeHash = 14695981039346656037ull;

    static void Mix(uint64_t &h, uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    }
    bool operator==(const Tally &o) const {
        return traces == o.traces && folds == o.folds && mallocs == o.mallocs &&
               traceHash == o.traceHash && foldHash == o.foldHash && sizeHash == o.sizeHash;
    }
};

std::ostream &operator<<(std::ostream &os, const Tally &t) {
    return os << "{traces " << t.traces << ", folds " << t.folds << ", mallocs " << t.mallocs
              << ", hashes " << t.traceHash << " " << t.foldHash << " " << t.sizeHash << "}";
}

// The worker running on this thread; null outside the workers.
thread_local Tally *t_tally = nullptr;

struct Shared {
    std::atomic<long> live{0};     // blocks handed out and not yet freed
    std::atomic<long> foreign{0};  // blocks given back that this host never made
    std::atomic<long> traces{0};
    std::atomic<long> folds{0};
};
Shared g_shared;

const uint64_t kBlockTag = 0x7468726561647321ull;

void RE_CALL Trace(int level, int code, const char *message) {
    ++g_shared.traces;
    if (Tally *t = t_tally) {
        ++t->traces;
        Tally::Mix(t->traceHash, uint64_t(level) << 32 | uint32_t(code));
        for (const char *p = message; p && *p; ++p) Tally::Mix(t->traceHash, uint8_t(*p));
    }
}

void *RE_CALL Malloc(uint32_t size) {
    auto *p = static_cast<uint64_t *>(std::malloc(size + 16));
    if (!p) return nullptr;
    p[0] = kBlockTag;
    p[1] = size;
    ++g_shared.live;
    if (Tally *t = t_tally) {
        ++t->mallocs;
        Tally::Mix(t->sizeHash, size);
    }
    return p + 2;
}

void RE_CALL Free(void *block) {
    auto *p = static_cast<uint64_t *>(block) - 2;
    if (p[0] != kBlockTag) {
        ++g_shared.foreign;
        return;
    }
    p[0] = 0;
    --g_shared.live;
    std::free(p);
}

void RE_CALL Reserved() {}

unsigned RE_CALL FoldCase(unsigned ch) {
    ++g_shared.folds;
    if (Tally *t = t_tally) {
        ++t->folds;
        Tally::Mix(t->foldHash, ch);
    }
    return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
}

const RE_CALLBACKS kThreadSafeHost = {Trace, Malloc, Free, Reserved, Reserved, Reserved, FoldCase,
                                      nullptr};

// Waits until every one of n threads has arrived, then lets them all go;
// usable again at once.
class Barrier {
public:
    explicit Barrier(int n) : m_n(n) {}
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const long generation = m_generation;
        if (++m_arrived == m_n) {
            m_arrived = 0;
            ++m_generation;
            m_cv.notify_all();
            return;
        }
        m_cv.wait(lock, [&] { return m_generation != generation; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_n;
    int m_arrived = 0;
    long m_generation = 0;
};

// Runs body(i) for i in [0, n) on n threads at once, released together.
template <class Body> void RunOnThreads(int n, Body body) {
    Barrier start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            start.Wait();
            body(i);
        });
    for (std::thread &t : threads) t.join();
}

class ThreadsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(RE_Init(&kThreadSafeHost), REE_OK);
        g_shared.foreign = 0;
    }
    void TearDown() override {
        RE_SetOptions(0);
        RE_Close();
        EXPECT_EQ(g_shared.live.load(), 0) << "blocks left with the thread-safe host";
        EXPECT_EQ(g_shared.foreign.load(), 0) << "blocks given back that it never made";
        RE_CALLBACKS normal = host::Table();
        RE_Init(&normal);
        HostTest::TearDown();
    }
};

// ------------------------------------------------------------ the work

const int kWorkers = 8;

int Iterations() {
    const char *env = std::getenv("REGEXP_THREADS_ITERATIONS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 10000;
}

struct PatternCase {
    const char *pattern;
    const char *templ;
};

// Literals, groups, alternations, sets, counts, lazy repeats, anchors and
// the predefined classes; each worker compiles four of them as its own.
const PatternCase kPatterns[] = {
    {"error", "[\\0]"},
    {"(\\w+)@(\\w+)\\.com", "\\2 has \\1"},
    {"cat|dog|bird|fish", "pet"},
    {"(GET|POST) ([^ ]+)", "\\2 by \\1"},
    {"[0-9]+-[a-f]+", "<\\0>"},
    {"(a|ab)(c|bcd)(d*)", "\\3\\2\\1"},
    {"x{2,4}y", "xy"},
    {"(ab)*c", "(\\1)"},
    {"a.*?b", "ab"},
    {"^line", "LINE"},
    {"end$", "END"},
    {"(\\d\\d):(\\d\\d)", "\\2:\\1"},
    {"[^ ]+Q", "q"},
    {"(\\l+)(\\u+)", "\\2\\1"},
};
const int kPatternCount = int(DIM(kPatterns));
const int kPatternsPerWorker = 4;

// Short subjects (the walk decides them with Ignore Case off), subjects
// with a line feed, and subjects of over a thousand units (with Ignore Case
// off the deterministic pass reads them first).
std::vector<std::u16string> Subjects() {
    std::vector<std::u16string> s = {
        U("an error here"),
        U("mail BOB@Host.com now"),
        U("the dog and the CAT"),
        U("POST /index.html HTTP"),
        U("id 42-beef and 7-x"),
        U("abcd"),
        U("xxxy XXXXY xy"),
        U("ababc ABABC"),
        U("a--b--b"),
        U("line one\nline two"),
        U("the end"),
        U("at 12:34 or 23:59"),
        U("no such thing"),
        U("wordQ ok"),
        U("lowerUPPER"),
        U(""),
        // Whole subjects, for Exact Match.
        U("ERROR"), U("bob@host.com"), U("GET /a"), U("1-ab"), U("XXY"), U("ababc"), U("aXb"),
        U("Line"), U("12:34"), U("wordQ"), U("abcDEF"), U("Fish"),
    };
    // Longer than the walk takes.
    std::u16string filler;
    for (int i = 0; i < 180; ++i) filler += U("lorem ");
    s.push_back(filler + U("ERROR at 10:20 from ann@site.com; GET /x cat end"));
    s.push_back(filler + U("nothing to see"));
    s.push_back(U("first\n") + filler + U("dog"));
    return s;
}

// What a host sees of one step of the work.
struct Outcome {
    int match;         // RE_Match's result; for a compile, 1 when it made a pattern
    int matchError;    // RE_GetLastError after it
    int replaceError;  // RE_GetLastError after RE_Replace
    std::u16string text;
    bool operator==(const Outcome &o) const {
        return match == o.match && matchError == o.matchError && replaceError == o.replaceError &&
               text == o.text;
    }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    return os << "{" << o.match << ", " << o.matchError << ", " << o.replaceError << ", \""
              << host::N(o.text) << "\"}";
}

struct WorkerResult {
    std::vector<Outcome> outcomes;
    Tally tally;
    long matches = 0, misses = 0;
};

// One worker's work: four patterns of its own, compiled on its thread;
// every 1024 matches one of them is deleted and compiled again, and every
// 512 a pattern fails to compile, so that compiling, failing and matching
// overlap across the threads.
void Work(int worker, int iterations, const std::vector<std::u16string> &subjects,
          WorkerResult &result) {
    int cases[kPatternsPerWorker];
    RE_HANDLE patterns[kPatternsPerWorker];
    std::u16string templates[kPatternsPerWorker];
    for (int k = 0; k < kPatternsPerWorker; ++k) {
        cases[k] = (worker * 3 + k * 5) % kPatternCount;
        patterns[k] = RE_NewPattern(R(U(kPatterns[cases[k]].pattern).c_str()));
        templates[k] = U(kPatterns[cases[k]].templ);
        result.outcomes.push_back({patterns[k] != nullptr, RE_GetLastError(), 0, {}});
    }
    const std::u16string broken = U("(unclosed");
    const int count = int(subjects.size());
    for (int i = 0; i < iterations; ++i) {
        const int k = i % kPatternsPerWorker;
        if (i % 1024 == 1023) {
            RE_DeletePattern(patterns[k]);
            patterns[k] = RE_NewPattern(R(U(kPatterns[cases[k]].pattern).c_str()));
            result.outcomes.push_back({patterns[k] != nullptr, RE_GetLastError(), 0, {}});
        }
        if (i % 512 == 511) {
            RE_HANDLE none = RE_NewPattern(R(broken.c_str()));
            result.outcomes.push_back({none != nullptr, RE_GetLastError(), 0, {}});
        }
        Outcome o;
        o.match = RE_Match(patterns[k], R(subjects[(i * 7 + worker) % count].c_str()));
        o.matchError = RE_GetLastError();
        RE_CHAR *text = RE_Replace(patterns[k], R(templates[k].c_str()));
        o.replaceError = RE_GetLastError();
        if (text) o.text = U16(text);
        RE_FreeReplacement(text);
        (o.match == REE_MATCH ? result.matches : result.misses)++;
        result.outcomes.push_back(std::move(o));
    }
    for (RE_HANDLE p : patterns) RE_DeletePattern(p);
}

std::vector<WorkerResult> RunWork(bool parallel, int iterations) {
    const std::vector<std::u16string> subjects = Subjects();
    std::vector<WorkerResult> results(kWorkers);
    auto one = [&](int w) {
        t_tally = &results[w].tally;
        Work(w, iterations, subjects, results[w]);
        t_tally = nullptr;
    };
    if (parallel) {
        RunOnThreads(kWorkers, one);
    } else {
        for (int w = 0; w < kWorkers; ++w) one(w);
    }
    return results;
}

struct OptionCase {
    const char *name;
    uint32_t options;  // set before any thread starts
};
void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class ThreadsWork : public ThreadsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ThreadsWork, SameAsOnOneThread) {
    RE_SetOptions(GetParam().options);
    const int iterations = Iterations();
    const std::vector<WorkerResult> alone = RunWork(false, iterations);
    ASSERT_EQ(g_shared.live.load(), 0);
    const std::vector<WorkerResult> together = RunWork(true, iterations);
    ASSERT_EQ(g_shared.live.load(), 0);
    for (int w = 0; w < kWorkers; ++w) {
        SCOPED_TRACE("worker " + std::to_string(w));
        EXPECT_GT(alone[w].matches, 0);
        EXPECT_GT(alone[w].misses, 0);
        const std::vector<Outcome> &a = alone[w].outcomes, &b = together[w].outcomes;
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            EXPECT_EQ(a[i], b[i]) << "step " << i << ", alone and together";
            break;
        }
        EXPECT_EQ(alone[w].tally, together[w].tally) << "the callbacks this thread made";
    }
}

INSTANTIATE_TEST_SUITE_P(Options, ThreadsWork,
                         ::testing::Values(OptionCase{"ExactCase", 0},
                                           OptionCase{"IgnoreCase", RE_OPT_IGNORE_CASE},
                                           OptionCase{"ExactMatchIgnoreCase",
                                                      RE_OPT_EXACT_MATCH | RE_OPT_IGNORE_CASE}),
                         host::CaseName());

// ----------------------------------------------------- failing calls

// A call on the thread's own patterns, what it returns (a compile: 1 for a
// pattern, 0 for none) and the last error it leaves. No two calls leave the
// same code, so a thread that read another's would be seen.
struct FailingCall {
    const char *name;
    int returned;
    int lastError;
};
const FailingCall kFailingCalls[] = {
    {"replace with no match", 0, REE_NOMATCH},
    {"match", REE_MATCH, REE_OK},
    {"unbalanced group", 0, REE_PAREN},
    {"null pattern text", 0, REE_NULLPARAM},
    {"null subject", REE_INTERNAL, REE_INTERNAL},
    {"open count", 0, REE_BRACE},
    {"empty pattern", 0, REE_EMPTY},
    {"open set", 0, REE_SETEND},
};
const int kFailingCount = int(DIM(kFailingCalls));

// The row thread t runs in round r: thread B runs the row 1, 2, 3, then 4
// below thread A's, so the first round is A's failed replace (REE_NOMATCH)
// against B's match (REE_MATCH, last error REE_OK).
int RowOf(int t, int r) {
    return t == 0 ? r % kFailingCount : (r + 1 + r / kFailingCount) % kFailingCount;
}

int RunFailingCall(int c, RE_HANDLE missed, RE_HANDLE hit) {
    switch (c) {
    case 0: {
        RE_Match(missed, R(u"zzz"));
        RE_CHAR *text = RE_Replace(missed, R(u"\\1"));
        if (text) RE_FreeReplacement(text);  // never: null leaves the code for the read
        return text != nullptr;
    }
    case 1: return RE_Match(hit, R(u"say abc"));
    case 2: return RE_NewPattern(R(u"(a")) != nullptr;
    case 3: return RE_NewPattern(nullptr) != nullptr;
    case 4: return RE_Match(hit, nullptr);
    case 5: return RE_NewPattern(R(u"a{3")) != nullptr;
    case 6: return RE_NewPattern(R(u"")) != nullptr;
    default: return RE_NewPattern(R(u"[ab")) != nullptr;
    }
}

TEST_F(ThreadsTest, LastErrorIsEachThreadsOwn) {
    const int rounds = 4 * kFailingCount;
    Barrier between(2);
    struct Seen {
        std::vector<int> returned, lastErrors;
    } seen[2];
    RunOnThreads(2, [&](int t) {
        RE_HANDLE missed = RE_NewPattern(R(u"(a)b"));
        RE_HANDLE hit = RE_NewPattern(R(u"(b)c"));
        for (int r = 0; r < rounds; ++r) {
            const int returned = RunFailingCall(RowOf(t, r), missed, hit);
            between.Wait();  // both calls are done before either reads
            seen[t].returned.push_back(returned);
            seen[t].lastErrors.push_back(RE_GetLastError());
            between.Wait();  // both have read before the next calls
        }
        RE_DeletePattern(missed);
        RE_DeletePattern(hit);
    });
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(seen[t].lastErrors.size(), size_t(rounds));
        for (int r = 0; r < rounds; ++r) {
            const FailingCall &call = kFailingCalls[RowOf(t, r)];
            SCOPED_TRACE(std::string("thread ") + char('A' + t) + ", round " +
                         std::to_string(r) + ": " + call.name);
            EXPECT_EQ(seen[t].returned[r], call.returned);
            EXPECT_EQ(seen[t].lastErrors[r], call.lastError);
        }
    }
}

// The text of a failed assertion is built in a buffer of the thread's own:
// each thread still reads its own text after the other has built one.
TEST_F(ThreadsTest, AssertionTextIsEachThreadsOwn) {
    Barrier between(2);
    std::string read[2];
    const char *buffers[2] = {};
    RunOnThreads(2, [&](int t) {
        const char *text = AssertText(t ? "second" : "first", "threads", 10 + t);
        between.Wait();
        buffers[t] = text;
        read[t] = text;
    });
    EXPECT_EQ(read[0], "Assertion failed at file threads line 10: first");
    EXPECT_EQ(read[1], "Assertion failed at file threads line 11: second");
    EXPECT_NE(buffers[0], buffers[1]);
}

}  // namespace
