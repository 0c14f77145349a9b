// The C++ interface in a few lines: a guard for the library, a pattern
// compiled from UTF-8, a match, and a replacement built from its groups.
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
        regexp::Pattern broken("(GET|POST");  // throws
    } catch (const regexp::Error &e) {
        std::printf("error %d: %s\n", e.code(), e.message().c_str());
    }
    return 0;
}
