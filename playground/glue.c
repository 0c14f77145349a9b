/* The playground's host for the library inside WebAssembly: the callback
 * table (a capped, counting allocator, towlower, and the trace and dump
 * sinks collected into buffers) and the few calls the page's worker makes
 * besides the RE_ exports themselves. */
#include <regexp/regexp.h>

#include <emscripten/emscripten.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

/* ------------------------------------------------------------ allocator */

/* Each block carries its size in a header so that free can count; the cap
   bounds the bytes the library holds at once (as the tool's --max-memory),
   so that a pattern such as ((a{1000}){1000}){1000} fails with code 4
   instead of growing the page's memory without end. */
#define HEADER 16u

static uint64_t g_cap = (uint64_t)256 << 20;
static uint64_t g_held = 0;
static uint64_t g_peak = 0;

static void *host_malloc(uint32_t size) {
    uint64_t total = (uint64_t)size + HEADER;
    if (g_held > g_cap || total > g_cap - g_held) return NULL;
    unsigned char *raw = malloc((size_t)total);
    if (!raw) return NULL;
    memcpy(raw, &total, sizeof total);
    g_held += total;
    if (g_held > g_peak) g_peak = g_held;
    return raw + HEADER;
}

static void host_free(void *block) {
    if (!block) return;
    unsigned char *raw = (unsigned char *)block - HEADER;
    uint64_t total;
    memcpy(&total, raw, sizeof total);
    g_held -= total;
    free(raw);
}

static void host_reserved(void) {}

static unsigned int host_fold(unsigned int ch) { return (unsigned int)towlower((wint_t)ch); }

/* ---------------------------------------------------------------- sinks */

/* A growing UTF-8 text with a size limit: past it the text is cut and
   marked, so that a trace of many thousand calls cannot take the memory
   the matcher needs. */
typedef struct {
    char *data;
    size_t length, capacity, limit;
    int truncated;
    unsigned pendingHigh; /* a high surrogate waiting for its partner */
} Sink;

static Sink g_dump = {NULL, 0, 0, (size_t)16 << 20, 0, 0};
static Sink g_trace = {NULL, 0, 0, (size_t)1 << 20, 0, 0};
static char g_message[512]; /* the last error's trace message */

static void sink_bytes(Sink *s, const char *bytes, size_t n) {
    if (s->truncated) return;
    if (s->length + n + 1 > s->limit) {
        s->truncated = 1;
        return;
    }
    if (s->length + n + 1 > s->capacity) {
        size_t capacity = s->capacity ? s->capacity : 4096;
        while (capacity < s->length + n + 1) capacity *= 2;
        char *grown = realloc(s->data, capacity);
        if (!grown) {
            s->truncated = 1;
            return;
        }
        s->data = grown;
        s->capacity = capacity;
    }
    memcpy(s->data + s->length, bytes, n);
    s->length += n;
    s->data[s->length] = 0;
}

static void sink_code_point(Sink *s, unsigned c) {
    char b[4];
    size_t n;
    if (c < 0x80) {
        b[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        b[0] = (char)(0xC0 | (c >> 6));
        b[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | (c >> 12));
        b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = (char)(0xF0 | (c >> 18));
        b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    sink_bytes(s, b, n);
}

/* A lone surrogate becomes U+FFFD, as the tool's UTF-8 output has it. */
static void sink_flush_pending(Sink *s) {
    if (!s->pendingHigh) return;
    s->pendingHigh = 0;
    sink_code_point(s, 0xFFFD);
}

static void sink_text(Sink *s, const char *bytes, size_t n) {
    sink_flush_pending(s);
    sink_bytes(s, bytes, n);
}

/* One UTF-16 unit, from %C: a pair written one unit at a time comes out as
   one code point. */
static void sink_unit(Sink *s, unsigned unit) {
    unit &= 0xFFFF;
    if (s->pendingHigh && unit >= 0xDC00 && unit <= 0xDFFF) {
        unsigned c = 0x10000 + ((s->pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
        s->pendingHigh = 0;
        sink_code_point(s, c);
        return;
    }
    sink_flush_pending(s);
    if (unit >= 0xD800 && unit <= 0xDBFF)
        s->pendingHigh = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
        sink_code_point(s, 0xFFFD);
    else
        sink_code_point(s, unit);
}

static void sink_clear(Sink *s) {
    s->length = 0;
    s->truncated = 0;
    s->pendingHigh = 0;
    if (s->data) s->data[0] = 0;
}

/* printf for the dump: each conversion is formatted on its own with
   snprintf, so that %C (one UTF-16 unit passed as an int) can be handled
   here and the argument list stays in step. */
static int host_dumper(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            const char *q = strchr(p, '%');
            size_t n = q ? (size_t)(q - p) : strlen(p);
            sink_text(&g_dump, p, n);
            p += n;
            continue;
        }
        const char *directive = p++;
        while (*p && strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.')
            for (++p; *p >= '0' && *p <= '9';) ++p;
        int longArg = 0;
        while (*p == 'l' || *p == 'h') longArg += *p++ == 'l';
        char conversion = *p;
        if (!conversion) break;
        ++p;
        char one[32], out[128];
        size_t directiveLength = (size_t)(p - directive);
        if (directiveLength >= sizeof one) break;
        memcpy(one, directive, directiveLength);
        one[directiveLength] = 0;
        int n = 0;
        switch (conversion) {
        case '%': sink_text(&g_dump, "%", 1); break;
        case 'C': sink_unit(&g_dump, (unsigned)va_arg(ap, int)); break;
        case 's': {
            const char *text = va_arg(ap, const char *);
            sink_text(&g_dump, text ? text : "(null)", strlen(text ? text : "(null)"));
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
            if (longArg > 1) n = snprintf(out, sizeof out, one, va_arg(ap, long long));
            else if (longArg) n = snprintf(out, sizeof out, one, va_arg(ap, long));
            else n = snprintf(out, sizeof out, one, va_arg(ap, int));
            if (n > 0) sink_text(&g_dump, out, (size_t)n < sizeof out ? (size_t)n : sizeof out - 1);
            break;
        default: sink_text(&g_dump, one, directiveLength); break;
        }
    }
    va_end(ap);
    return 0;
}

static void host_trace(int level, int code, const char *message) {
    char head[48];
    int n = snprintf(head, sizeof head, "level %d, code %d: ", level, code);
    size_t length = strlen(message);
    while (length && message[length - 1] == '\n') --length;
    sink_text(&g_trace, head, (size_t)n);
    sink_text(&g_trace, message, length);
    sink_text(&g_trace, "\n", 1);
    if (level >= TRACE_ERROR) {
        size_t keep = length < sizeof g_message - 1 ? length : sizeof g_message - 1;
        memcpy(g_message, message, keep);
        g_message[keep] = 0;
    }
}

static const RE_CALLBACKS g_table = {host_trace, host_malloc, host_free, host_reserved,
                                     host_reserved, host_reserved, host_fold, host_dumper};

/* ------------------------------------------------------- worker's calls */

/* Installs the table afresh: RE_Close first gives the class strings their
   defaults back, so every run starts from the same library state. */
EMSCRIPTEN_KEEPALIVE int pg_reset(void) {
    RE_Close();
    return RE_Init(&g_table);
}

EMSCRIPTEN_KEEPALIVE void pg_set_memory_cap(double bytes) {
    g_cap = bytes < 0 ? 0 : (uint64_t)bytes;
}
EMSCRIPTEN_KEEPALIVE double pg_memory_held(void) { return (double)g_held; }
EMSCRIPTEN_KEEPALIVE double pg_memory_peak(void) { return (double)g_peak; }
EMSCRIPTEN_KEEPALIVE void pg_reset_peak(void) { g_peak = g_held; }

EMSCRIPTEN_KEEPALIVE void pg_clear_sinks(void) {
    sink_clear(&g_dump);
    sink_clear(&g_trace);
    g_message[0] = 0;
}

EMSCRIPTEN_KEEPALIVE const char *pg_dump_text(void) {
    sink_flush_pending(&g_dump);
    return g_dump.data ? g_dump.data : "";
}
EMSCRIPTEN_KEEPALIVE int pg_dump_truncated(void) { return g_dump.truncated; }
EMSCRIPTEN_KEEPALIVE const char *pg_trace_text(void) { return g_trace.data ? g_trace.data : ""; }
EMSCRIPTEN_KEEPALIVE int pg_trace_truncated(void) { return g_trace.truncated; }
EMSCRIPTEN_KEEPALIVE const char *pg_last_message(void) { return g_message; }

/* RE_FreeReplacement's text length, so the worker can read it as UTF-16. */
EMSCRIPTEN_KEEPALIVE uint32_t pg_units(const RE_CHAR *text) {
    uint32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}
