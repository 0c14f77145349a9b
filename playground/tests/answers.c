/* The native library's answers for the browser test's cases, so that the
 * page (the same library in WebAssembly, behind the page's own code) is
 * checked against what a C host gets.
 *
 * Input, one case per line, nine tab-separated fields, each a text written
 * as comma-separated decimal UTF-16 units (an empty field is empty):
 *   options ("i", "x" or both), pattern, subject, template, special
 *   characters, word, digit, lowercase, uppercase members (empty: default).
 * Output, one JSON object per case:
 *   {"code":C,"errorOffset":O,"groupCount":G,
 *    "matches":[[b,e,b1,e1,...],...],"replacements":[[units],...]}
 * Matches are every match as the dialect allows them: after [b, e) the next
 * search starts at e (e + 1 after an empty match); a search that finds
 * nothing goes on behind the first line feed at or after its start; under
 * Exact Match one search from 0. */
#include <regexp/regexp.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

static void *on_malloc(uint32_t size) { return malloc(size ? size : 1); }
static void on_free(void *block) { free(block); }
static void reserved(void) {}
static unsigned int on_fold(unsigned int ch) { return (unsigned int)towlower((wint_t)ch); }

typedef struct {
    RE_CHAR *units;
    uint32_t length;
} Text;

/* Parses "97,98" into units; returns the rest of the line after the field. */
static char *parse_field(char *p, Text *out) {
    size_t capacity = 16;
    out->units = malloc(capacity * sizeof(RE_CHAR));
    out->length = 0;
    while (*p && *p != '\t' && *p != '\n') {
        char *end;
        unsigned long v = strtoul(p, &end, 10);
        if (end == p) break;
        if (out->length + 1 >= capacity) {
            capacity *= 2;
            out->units = realloc(out->units, capacity * sizeof(RE_CHAR));
        }
        out->units[out->length++] = (RE_CHAR)v;
        p = end;
        if (*p == ',') ++p;
    }
    out->units[out->length] = 0;
    if (*p == '\t') ++p;
    return p;
}

static void print_match(RE_HANDLE p, int groups, const RE_CHAR *templ, int first, FILE *replacements) {
    printf(first ? "[" : ",[");
    for (int g = 0; g <= groups; ++g) {
        int32_t b = -1, e = -1;
        if (RE_GetSpan(p, g, &b, &e) != REE_OK) b = e = -2;
        printf(g ? ",%d,%d" : "%d,%d", (int)b, (int)e);
    }
    putchar(']');
    RE_CHAR *text = RE_Replace(p, templ);
    fputs(first ? "" : ",", replacements);
    if (!text) {
        fputs("null", replacements);
        return;
    }
    fputc('[', replacements);
    for (uint32_t i = 0; text[i]; ++i) fprintf(replacements, i ? ",%u" : "%u", (unsigned)text[i]);
    fputc(']', replacements);
    RE_FreeReplacement(text);
}

static void run_case(Text f[9], int ignore, int exact) {
    static const RE_CHAR defaults[] = u"^$\\.[-]*+?(){}|";
    RE_SetSpecialChars(f[4].length ? f[4].units : defaults);
    if (f[5].length) RE_SetWordChars(f[5].units);
    if (f[6].length) RE_SetDigitChars(f[6].units);
    if (f[7].length) RE_SetLowercaseChars(f[7].units);
    if (f[8].length) RE_SetUppercaseChars(f[8].units);
    uint32_t options = (ignore ? RE_OPT_IGNORE_CASE : 0u) | (exact ? RE_OPT_EXACT_MATCH : 0u);
    RE_SetOptions(options);
    RE_HANDLE p = RE_NewPattern(f[1].units);
    int code = p ? 0 : RE_GetLastError();
    int groups = 0;
    if (p) RE_GetGroupCount(p, &groups);
    printf("{\"code\":%d,\"errorOffset\":%d,\"groupCount\":%d,\"matches\":[", code,
           p ? -1 : RE_GetErrorOffset(), groups);
    char *replacements = NULL;
    size_t replacementsSize = 0;
    FILE *r = open_memstream(&replacements, &replacementsSize);
    const Text *s = &f[2];
    uint32_t start = 0;
    int first = 1;
    while (p && start <= s->length) {
        int rc = RE_MatchAt(p, s->units, s->length, start, options);
        if (rc != REE_MATCH) {
            if (rc != REE_NOMATCH || exact) break;
            const RE_CHAR *lf = NULL;
            for (uint32_t i = start; i < s->length && !lf; ++i)
                if (s->units[i] == '\n') lf = s->units + i;
            if (!lf) break;
            start = (uint32_t)(lf - s->units) + 1;
            continue;
        }
        print_match(p, groups, f[3].units, first, r);
        first = 0;
        if (exact) break;
        int32_t b, e;
        RE_GetSpan(p, 0, &b, &e);
        start = e > b ? (uint32_t)e : (uint32_t)e + 1;
    }
    fclose(r);
    printf("],\"replacements\":[%s]}\n", replacements ? replacements : "");
    free(replacements);
    RE_DeletePattern(p);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pg_answers CASES\n");
        return 2;
    }
    setlocale(LC_CTYPE, "C.UTF-8");
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    RE_CALLBACKS cb = {NULL, on_malloc, on_free, reserved, reserved, reserved, on_fold, NULL};
    char *line = NULL;
    size_t size = 0;
    while (getline(&line, &size, in) > 0) {
        /* Each case starts from the defaults: RE_Close restores the classes. */
        RE_Close();
        if (RE_Init(&cb) != REE_OK) return 1;
        Text f[9];
        char *p = line;
        for (int i = 0; i < 9; ++i) p = parse_field(p, &f[i]);
        int ignore = 0, exact = 0;
        for (uint32_t i = 0; i < f[0].length; ++i) {
            ignore |= f[0].units[i] == 'i';
            exact |= f[0].units[i] == 'x';
        }
        run_case(f, ignore, exact);
        for (int i = 0; i < 9; ++i) free(f[i].units);
    }
    free(line);
    fclose(in);
    RE_Close();
    return 0;
}
