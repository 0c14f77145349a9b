// A/B check of two builds of the library, for changes that must not be
// observable (speed work): on random patterns, options and subjects, both
// builds must give the same codes, last errors, traces, dump text, group
// texts and foldCase calls (in order), and leave no block behind. The
// second build is also run with its k-th allocation failing, for every k,
// which must give code 4 and leak nothing.
//   regexp_ab_check OLD/libregexp.so NEW/libregexp.so [cases]
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <random>
#include <string>
#include <vector>
#include <regexp/regexp.h>

struct Lib {
  void *h;
  int (*Init)(const RE_CALLBACKS *); uint32_t (*SetOptions)(uint32_t);
  RE_HANDLE (*NewPattern)(const RE_CHAR *); int (*Match)(RE_HANDLE, const RE_CHAR *);
  int (*Delete)(RE_HANDLE); RE_CHAR *(*Replace)(RE_HANDLE, const RE_CHAR *);
  int (*FreeRep)(RE_CHAR *); int (*LastError)(void);
  int (*GetSpan)(RE_HANDLE, int, int32_t *, int32_t *);
};
static Lib Load(const char *path) {
  // RTLD_LOCAL keeps the symbols of one build from serving the other, which exports the same
  // names. RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a case.
  Lib l; l.h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!l.h) { fprintf(stderr, "%s\n", dlerror()); exit(2); }
// dlsym returns an object pointer, which C++ does not promise to convert to a function pointer, so
// the address is stored through a void ** view of the field.
#define S(f, n) *(void **)&l.f = dlsym(l.h, n)
  S(Init, "RE_Init"); S(SetOptions, "RE_SetOptions"); S(NewPattern, "RE_NewPattern"); S(Match, "RE_Match");
  S(Delete, "RE_DeletePattern"); S(Replace, "RE_Replace"); S(FreeRep, "RE_FreeReplacement"); S(LastError, "RE_GetLastError");
  // A build without RE_GetSpan leaves this pointer null, and main then logs no span lines for it.
  S(GetSpan, "RE_GetSpan");
  return l;
}
static std::string g_log; static long g_live = 0; static long g_failAt = 0;
static void Tr(int lv, int code, const char *m) { g_log += "T" + std::to_string(lv) + ":" + std::to_string(code) + ":" + m + "\n"; }
// g_failAt counts down and disarms itself: set to 3, two calls succeed, the third returns null,
// and later calls succeed again. The failed call leaves g_live alone, since no block was handed
// out.
static void *Ma(uint32_t n) { if (g_failAt > 0 && --g_failAt == 0) return nullptr; ++g_live; return malloc(n); }
static void Fr(void *p) { --g_live; free(p); }
static void Re() {}
// Logging makes the order and number of fold calls part of the compared text, not just their
// results.
static unsigned Fo(unsigned c) { g_log += "F" + std::to_string(c) + " "; return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static int Du(const char *f, ...) { char b[512]; va_list a; va_start(a, f); vsnprintf(b, sizeof b, f, a); va_end(a); g_log += b; return 0; }

static std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// The fixed seed gives the same cases on every run. Adding, removing or reordering a draw changes
// the cases that follow it.
static std::mt19937 rng(1);
static int R(int n) { return int(rng() % unsigned(n)); }
static std::string Atom(int d);
// Joins one to three atoms, then one time in four adds an alternative one level deeper. Alt and
// Atom both recurse only while d < 3, which bounds the nesting.
static std::string Alt(int d) { std::string s = Atom(d); int n = R(3); for (int i = 0; i < n; ++i) s += Atom(d); if (R(4) == 0 && d < 3) s += "|" + Alt(d + 1); return s; }
static const char *kAlpha = "abcAB\n";
static std::string Atom(int d) {
  std::string a;
  switch (R(14)) {
  case 0: case 1: case 2: a = std::string(1, "abcab"[R(5)]); break;
  case 3: a = std::string("abc").substr(0, 1 + R(3)) + "ab"; break;
  case 4: a = "."; break;
  case 5: a = "[a-b]"; break;
  case 6: a = "[^a]"; break;
  case 7: a = "\\w"; break;
  case 8: if (d < 3) a = "(" + Alt(d + 1) + ")"; else a = "b"; break;
  // Returns before the suffix is drawn, so an anchor never carries a quantifier.
  case 9: a = R(2) ? "^" : "$"; return a;
  case 10: a = "[Ab]"; break;
  case 11: if (d < 3) a = "(" + Alt(d + 1) + ")"; else a = "c"; break;
  case 12: a = "\\d"; break;
  default: a = "A"; break;
  }
  // Three of the twelve entries are empty, so a quarter of the atoms that get here stay
  // unquantified.
  static const char *q[] = {"", "", "", "*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{2,}"};
  return a + q[R(12)];
}
int main(int argc, char **argv) {
  Lib A = Load(argv[1]), B = Load(argv[2]);
  long iters = argc > 3 ? atol(argv[3]) : 20000;
  RE_CALLBACKS cb = {Tr, Ma, Fr, Re, Re, Re, Fo, Du};
  RE_CALLBACKS cbn = {Tr, Ma, Fr, Re, Re, Re, Fo, nullptr};
  long bad = 0;
  for (long it = 0; it < iters; ++it) {
    std::string pat = Alt(0);
    uint32_t opt = uint32_t(R(4));
    std::vector<std::string> subs;
    // Two subjects in three have 0 to 11 characters, the rest 0 to 59. The newline, at index 5,
    // can be drawn only when the inner R(6) gives 0, so it turns up about once in 36 characters.
    for (int k = 0; k < 4; ++k) { std::string s; int n = R(3) ? R(12) : R(60); for (int i = 0; i < n; ++i) s += kAlpha[R(R(6) ? 5 : 6)]; subs.push_back(s); }
    // The discarded draw still advances the generator, so dropping it would change the cases.
    long failAt = 0; (void)R(8);
    // About a third of the subjects are matched with bit 0 of the options flipped from its value
    // at compile time.
    std::vector<uint32_t> mopt; for (size_t k = 0; k < subs.size(); ++k) mopt.push_back(R(3) == 0 ? opt ^ 1 : opt);
    std::string out[2];
    // Nothing is drawn inside this loop, so both builds see the same pattern, options and
    // subjects.
    for (int w = 0; w < 2; ++w) {
      Lib &L = w ? B : A;
      g_log.clear(); g_live = 0;
      L.Init(it % 7 == 0 ? &cb : &cbn);
      L.SetOptions(opt);
      RE_HANDLE p = L.NewPattern(W(pat).c_str());
      g_log += "compile:" + std::to_string(p != nullptr) + ":" + std::to_string(L.LastError()) + "\n";
      if (p) {
        for (size_t k = 0; k < subs.size(); ++k) {
          const std::string &s = subs[k];
          L.SetOptions(mopt[k]);
          g_failAt = failAt;
          int rc = L.Match(p, W(s).c_str());
          g_failAt = 0;
          g_log += "match:" + std::to_string(rc) + ":" + std::to_string(L.LastError()) + "\n";
          if (rc == 1) {
            RE_CHAR *t = L.Replace(p, u"<\\1|\\2|\\3|\\4>");
            for (RE_CHAR *c = t; *c; ++c) g_log += char(*c);
            g_log += "\n";
            L.FreeRep(t);
            for (int g = 0; g <= 4 && L.GetSpan; ++g) {  // the offsets, whole match first
              // The -2 start values show in the log whether the call wrote the offsets.
              int32_t b = -2, e = -2;
              const int src = L.GetSpan(p, g, &b, &e);
              g_log += "span" + std::to_string(g) + ":" + std::to_string(src) + ":" + std::to_string(b) + "," + std::to_string(e) + "\n";
            }
          }
        }
        L.Delete(p);
      }
      g_log += "live:" + std::to_string(g_live) + "\n";
      out[w] = g_log;
    }
    if (it % 5 == 0) {  // every failing allocation of a match: code 4, nothing leaked
      g_log.clear(); g_live = 0;
      B.Init(&cbn); B.SetOptions(opt);
      RE_HANDLE p = B.NewPattern(W(pat).c_str());
      if (p) {
        for (auto &s : subs) {
          B.SetOptions(opt);
          int truth = B.Match(p, W(s).c_str());
          // The loop ends once k exceeds the number of allocations a match makes: with three, k =
          // 1, 2 and 3 should give 4, and k = 4 fails nothing and returns truth.
          for (long k = 1;; ++k) {
            g_failAt = k;
            int rc = B.Match(p, W(s).c_str());
            // Disarms a countdown that was not used up, which would otherwise hit a later
            // allocation.
            g_failAt = 0;
            if (rc == truth) break;
            if (rc != 4) { fprintf(stderr, "FAIL k=%ld rc=%d truth=%d pat %s\n", k, rc, truth, pat.c_str()); ++bad; break; }
          }
        }
        B.Delete(p);
      }
      // Checked after Delete, so blocks the pattern held while it was alive do not count as
      // leaked.
      if (g_live != 0) { fprintf(stderr, "LEAK %ld pat %s\n", g_live, pat.c_str()); ++bad; }
    }
    if (out[0] != out[1]) {
      // bad also counts the FAIL and LEAK reports, so a difference is printed in full only while
      // the total is below 5.
      if (++bad < 5) fprintf(stderr, "DIFF pattern %s opt %u\n--- A\n%s--- B\n%s\n", pat.c_str(), opt, out[0].c_str(), out[1].c_str());
    }
  }
  printf("%ld cases, %ld differences\n", iters, bad);
  return bad != 0;
}
