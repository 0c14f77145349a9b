#!/usr/bin/env bash
# Builds the text corpus for bench/grep_bench.sh from what the machine has:
# every man page decompressed, the packages' changelogs (decompressed) and
# copyright files, and the system's C headers, concatenated into one file of
# at least 100 MB (the sources are repeated until it is that big) and at most
# CORPUS_MB megabytes (default 150; the headers come last and are cut at a
# line end), so that the benchmark's runs stay short.
#
# Usage: bench/grep_corpus.sh [OUT]   (default: bench-corpus/corpus.txt)
set -euo pipefail
out=${1:-bench-corpus/corpus.txt}
min_bytes=$((100 * 1000 * 1000))
max_bytes=$((${CORPUS_MB:-150} * 1000 * 1000))
mkdir -p "$(dirname "$out")"
tmp=$(mktemp "${out}.XXXXXX")
trap 'rm -f "$tmp"' EXIT

emit_sources() {
  # Man pages: gzip-compressed or plain.
  find /usr/share/man -type f -name '*.gz' -print0 2>/dev/null | sort -z | xargs -0r zcat -f -- 2>/dev/null || true
  find /usr/share/man -type f ! -name '*.gz' -print0 2>/dev/null | sort -z | xargs -0r cat -- 2>/dev/null || true
  # Changelogs, decompressed, and licences.
  find /usr/share/doc -type f -name 'changelog*' -print0 2>/dev/null | sort -z | xargs -0r zcat -f -- 2>/dev/null || true
  find /usr/share/doc -type f -name copyright -print0 2>/dev/null | sort -z | xargs -0r cat -- 2>/dev/null || true
  # C headers.
  find /usr/include -type f -name '*.h' -print0 2>/dev/null | sort -z | xargs -0r cat -- 2>/dev/null || true
}

emit_sources > "$tmp"
size=$(stat -c %s "$tmp")
if [ "$size" -eq 0 ]; then echo "grep_corpus.sh: no sources found" >&2; exit 1; fi
# Repeat the sources until the corpus is big enough.
once=$(mktemp "${out}.once.XXXXXX")
trap 'rm -f "$tmp" "$once"' EXIT
cp "$tmp" "$once"
while [ "$(stat -c %s "$tmp")" -lt "$min_bytes" ]; do cat "$once" >> "$tmp"; done
# Cut at the last line feed before the upper bound.
head -c "$max_bytes" "$tmp" | sed '$!b; /[^\n]$/d' > "$out" 2>/dev/null || head -c "$max_bytes" "$tmp" > "$out"
rm -f "$tmp"
trap - EXIT
rm -f "$once"
echo "$out: $(stat -c %s "$out") bytes, $(wc -l < "$out") lines"
