// The grep loop: reads every input line by line, matches each line against
// the patterns and prints what the options select.
#ifndef REGEXP_TOOL_SEARCH_H
#define REGEXP_TOOL_SEARCH_H

#include "options.h"

#include <regexp/regexp.hpp>

#include <string>
#include <vector>

namespace tool {

class Search {
public:
    Search(const Options &options, std::vector<regexp::Pattern> &patterns,
           std::u16string replaceTemplate);

    // Searches every input of the options; returns the exit status.
    int run();

private:
    enum class Outcome { Continue, Stop };
    Outcome searchInput(const std::string &name);
    Outcome searchFd(int fd, const std::string &displayName);
    // Matches one line; -1 when no pattern matches, else the pattern's index.
    int matchLine(std::string_view line);
    void printLine(const std::string &displayName, long number, std::string_view line, int pattern);

    const Options &options_;
    std::vector<regexp::Pattern> &patterns_;
    std::u16string template_;
    bool showNames_ = false;
    bool selectedAny_ = false;
    bool failed_ = false;
    bool nulWarned_ = false;
    std::u16string subject_;  // reused for every line
    std::string out_;         // reused for every printed line
};

}  // namespace tool

#endif
