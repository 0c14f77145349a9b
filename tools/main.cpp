// regexp: print the lines that match a pattern, with libregexp.
#include "options.h"
#include "session.h"

#include <cstdio>
#include <string>

#ifndef REGEXP_VERSION
// Parses the command line, answers usage errors, --help and --version itself, and leaves the rest
// to runSession, whose result becomes the exit status.
#define REGEXP_VERSION "unknown"
#endif

int main(int argc, char **argv) {
    std::string error;
    std::optional<tool::Options> options = tool::parseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "regexp: %s\n%s", error.c_str(), tool::tryHelpText());
        return 2;
    }
    // Tested before version, so --help wins when both are given.
    if (options->help) {
        std::fputs(tool::usageText(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("regexp (libregexp) %s\n", REGEXP_VERSION);
        return 0;
    }
    return tool::runSession(*options);
}
