/* A C11 host: the header compiles as C and the shared library works end to end. */
#include <regexp/regexp.h>

#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

static void *host_malloc(uint32_t size) { return malloc(size); }
static void host_free(void *block) { free(block); }
static void reserved(void) {}
/* towlower takes and returns wint_t, so the wrapper casts both ways to fit an unsigned int
   callback. */
static unsigned int fold(unsigned int ch) { return (unsigned int)towlower((wint_t)ch); }

int main(void) {
    RE_CALLBACKS cb = {0, host_malloc, host_free, reserved, reserved, reserved, fold, 0};
    if (RE_Init(&cb) != REE_OK) return 1;
    static const RE_CHAR pattern[] = {'(', 'b', '+', ')', '(', 'c', ')', 0};
    static const RE_CHAR subject[] = {'a', 'b', 'b', 'c', 'd', 0};
    static const RE_CHAR templ[] = {'<', '\\', '2', '\\', '1', '>', 0};
    static const RE_CHAR expected[] = {'<', 'c', 'b', 'b', '>', 0};
    RE_HANDLE p = RE_NewPattern(pattern);
    if (!p || RE_Match(p, subject) != REE_MATCH) return 2;
    /* RE_Replace gets no subject: it works from what p kept of the match above, where \1 is bb and
       \2 is c, hence <cbb>. */
    RE_CHAR *r = RE_Replace(p, templ);
    if (!r) return 3;
    /* The loop ends when both strings end together; if one is shorter, its 0 differs from the
       other's character and gives 4. */
    for (int i = 0; expected[i] || r[i]; ++i)
        if (r[i] != expected[i]) return 4;
    RE_FreeReplacement(r);
    RE_DeletePattern(p);
    RE_Close();
    puts("ok");
    return 0;
}
