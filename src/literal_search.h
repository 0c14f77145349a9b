// The literal search (literal_search.cpp): the first occurrence of a
// literal in a NUL-terminated subject before its first line feed, found in
// the same reading that finds the subject's end (a short literal), or by
// the two-way search (a long one).
#ifndef REGEXP_LITERAL_SEARCH_H
#define REGEXP_LITERAL_SEARCH_H

#include "internal.h"

// The first occurrence of the plan's literal (which holds no unit 0 and no
// line feed) in s, before the first unit 0 or line feed; null when there is
// none. *stop: that unit 0 or line feed, when the search met it (null when
// it found the literal first).
const RE_CHAR *FindLiteral(const CLiteralPlan &plan, const RE_CHAR *s, const RE_CHAR **stop);

// Sets the plan's two-way fields (split, period, periodic) from its units
// and length: the plan of a literal longer than CLiteralPlan::kJoined
// needs them.
void FactoriseLiteral(CLiteralPlan &plan);

// The ways the search reads: one unit at a time, or 8 (SSE2) or 16 (AVX2)
// units per compare. The widest that the CPU has is chosen at run time.
enum LiteralPath { LITERAL_SCALAR, LITERAL_SSE2, LITERAL_AVX2 };
// A test seam: reads by path, or by the CPU's choice when path is negative;
// a path wider than the CPU has is not taken. Returns the path now in use.
LiteralPath ForceLiteralPath(int path);
// The path in use now (the other vector loops of the library follow it).
LiteralPath ChosenLiteralPath();

#endif  // REGEXP_LITERAL_SEARCH_H
