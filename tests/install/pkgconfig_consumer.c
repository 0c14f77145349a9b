/* Built against the installed header and library through pkg-config. */
#include <regexp/regexp.h>

#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

/* Hands the library C-runtime allocation and case-folding callbacks, then compiles, matches and
   cleans up; exit code 1 means initialisation failed, 2 a failed compile or match. */
static void *host_malloc(uint32_t size) { return malloc(size); }
static void host_free(void *block) { free(block); }
static void reserved(void) {}
static unsigned int fold(unsigned int ch) { return (unsigned int)towlower((wint_t)ch); }

int main(void) {
    RE_CALLBACKS cb = {0, host_malloc, host_free, reserved, reserved, reserved, fold, 0};
    static const RE_CHAR pattern[] = {'b', '+', 0};
    static const RE_CHAR subject[] = {'a', 'b', 'b', 0};
    RE_HANDLE p;
    if (RE_Init(&cb) != REE_OK) return 1;
    p = RE_NewPattern(pattern);
    /* A match may begin past the first unit: b+ skips the a and finds bb. */
    if (!p || RE_Match(p, subject) != REE_MATCH) return 2;
    RE_DeletePattern(p);
    RE_Close();
    puts("pkg-config consumer: ok");
    return 0;
}
