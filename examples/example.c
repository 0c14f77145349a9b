/* A minimal host: installs the callbacks, shows the trace channel and a
 * class setter, then compiles, matches and builds a replacement text. */
#include <regexp/regexp.h>

#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

static void on_trace(int level, int code, const char *message) {
    printf("trace: level %d, code %d: %s\n", level, code, message);
}
static void *on_malloc(uint32_t size) { return malloc(size); }
static void on_free(void *block) { free(block); }
static void reserved(void) {}
static unsigned int on_fold(unsigned int ch) { return (unsigned int)towlower((wint_t)ch); }

/* ASCII to UTF-16, enough for this example. */
static void to_utf16(const char *s, RE_CHAR *out) {
    while ((*out++ = (RE_CHAR)(unsigned char)*s++) != 0) {}
}
static void print_utf16(const char *label, const RE_CHAR *s) {
    printf("%s", label);
    for (; *s; ++s) putchar(*s < 0x80 ? (int)*s : '?');
    putchar('\n');
}

int main(void) {
    RE_CALLBACKS cb = {on_trace, on_malloc, on_free, reserved, reserved, reserved, on_fold, NULL};
    RE_CHAR pattern[64], subject[64], templ[64];

    if (RE_Init(&cb) != REE_OK) return 1;

    /* A setter: from now on \d means only 0 and 1. */
    to_utf16("01", pattern);
    RE_SetDigitChars(pattern);

    to_utf16("(b+)(c)", pattern);
    to_utf16("abbcd", subject);
    to_utf16("<\\2\\1>", templ);
    RE_HANDLE p = RE_NewPattern(pattern);
    if (!p) {
        printf("compile failed: code %d\n", RE_GetLastError());
        return 1;
    }
    int rc = RE_Match(p, subject);
    printf("RE_Match(\"(b+)(c)\", \"abbcd\") = %d\n", rc);
    if (rc == REE_MATCH) {
        RE_CHAR *text = RE_Replace(p, templ);
        if (text) {
            print_utf16("replacement of <\\2\\1>: ", text);
            RE_FreeReplacement(text);
        }
    }
    RE_DeletePattern(p);

    /* A bad pattern reports its code and message through the trace. */
    to_utf16("(a", pattern);
    if (!RE_NewPattern(pattern)) printf("\"(a\" fails with code %d\n", RE_GetLastError());

    RE_Close();
    return 0;
}
