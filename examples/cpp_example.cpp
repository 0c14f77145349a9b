// The C++ interface in a few lines: a guard for the library, a pattern
// compiled from UTF-8, a match and a replacement built from its groups,
// every match of a text with its spans, a global replacement, and where a
// broken pattern stopped compiling.
#include <regexp/regexp.hpp>

#include <clocale>
#include <cstdio>
#include <string>

int main() {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // towlower folds beyond ASCII for ignoreCase
    try {
        regexp::Library lib;  // RE_Init with malloc, free and towlower; RE_Close at the end
        regexp::Pattern request("(GET|POST) (/[^ ]*) (\\d+)", regexp::ignoreCase);
        const char *lines[] = {
            "2026-03-01 08:00:07 INFO  GET /index.html 200 1532 bytes",
            "2026-03-01 08:02:30 error cache miss storm",
            "2026-03-01 08:03:02 INFO  post /api/login 401 user=zoë",
        };
        for (const char *line : lines) {
            if (auto fields = request.replace(line, "\\3 \\1 \\2"))
                std::printf("%s\n", fields->c_str());
            else
                std::printf("(no request in \"%s\")\n", line);
        }

        // Every number in a text of several lines, with its span in UTF-16
        // units and the group that took no part told from an empty one.
        regexp::Pattern number("(-)?(\\d+)(\\.\\d*)?");
        const std::u16string text = regexp::toUtf16("took 2310 ms\nretry -3 after 1.5 s, then 7.");
        for (const regexp::Match &m : number.find_all(text)) {
            const regexp::Span at = *m.span(0);
            std::printf("[%lu,%lu) %s%s%s\n", static_cast<unsigned long>(at.begin),
                        static_cast<unsigned long>(at.end), regexp::toUtf8(*m.group(0)).c_str(),
                        m.group(1) ? " negative" : "", m.group(3) ? " with a fraction" : "");
        }

        // Each match replaced: \0 is the whole match, \1..\9 the groups.
        regexp::Pattern word("[a-z]+");
        std::printf("%s\n", word.replace_all("one two\nthree", "<\\0>").c_str());

        regexp::Pattern broken("(GET|POST");  // throws
    } catch (const regexp::Error &e) {
        std::printf("error %d at offset %ld: %s\n", e.code(), static_cast<long>(e.offset()),
                    e.message().c_str());
    }
    return 0;
}
