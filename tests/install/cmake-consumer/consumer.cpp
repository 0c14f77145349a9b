// Built against the installed headers and library through find_package.
#include <regexp/regexp.hpp>

#include <cstdio>

int main() {
    regexp::Library lib;
    regexp::Pattern p("(b+)(c)");
    auto r = p.replace("abbcd", "<\\2\\1>");
    if (!r || *r != "<cbb>") return 1;
    std::puts("find_package consumer: ok");
    return 0;
}
