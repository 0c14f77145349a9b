#!/usr/bin/env bash
# Times GNU grep, ripgrep and the regexp tool side by side with hyperfine, on
# the corpus of bench/grep_corpus.sh and a table of everyday patterns, each
# translated for grep (-E, or -P where only Perl syntax has it) and for rg.
# Output goes to a pipe (hyperfine --output=pipe), so that no tool can skip
# work for /dev/null. Prints a markdown table: median wall time of each tool,
# the ratios regexp/grep and regexp/rg, and the selected line counts when
# they differ between the tools (a check of the translations).
#
# Usage: bench/grep_bench.sh [REGEXP-BINARY] [CORPUS]
# Environment: RUNS (default 5), WARMUP (default 1), ONLY (a regular
# expression over the row names), TREE (the directories of the recursive
# rows; default "/usr/include /usr/share/doc"), OUT (the results directory).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
regexp=$(realpath "${1:-$here/../build-rel/tools/regexp}")
corpus=$(realpath "${2:-$here/../bench-corpus/corpus.txt}")
runs=${RUNS:-5}
warmup=${WARMUP:-1}
tree=${TREE:-/usr/include /usr/share/doc}
out=${OUT:-$(mktemp -d)}
mkdir -p "$out"
: > "$out/rows.tsv"
export LC_ALL=C.UTF-8

for tool in hyperfine rg grep python3; do
  command -v "$tool" > /dev/null || { echo "grep_bench.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$regexp" ] || { echo "grep_bench.sh: no regexp binary at $regexp" >&2; exit 1; }
[ -f "$corpus" ] || { echo "grep_bench.sh: no corpus at $corpus (run bench/grep_corpus.sh)" >&2; exit 1; }

# The recursive rows: regexp -r when the tool has it, else the file list
# from find.
if "$regexp" --help 2>&1 | grep -q -- '--recursive'; then
  regexp_tree="-r"
else
  regexp_tree="FIND"
fi

n=0
rows=()
# row NAME GREP-ARGS RG-ARGS REGEXP-ARGS: arguments as shell words, before
# the corpus.
row() { rows+=("$1"$'\t'"$2"$'\t'"$3"$'\t'"$4"); }

row "literal"                "error"                      "error"                      "error"
row "literal, long"          "'Free Software Foundation'" "'Free Software Foundation'" "'Free Software Foundation'"
row "literal, rare"          "ZZYZX"                      "ZZYZX"                      "ZZYZX"
row "literal, punctuation"   "-F '#define'"               "-F '#define'"               "'#define'"
row "-i word"                "-i warning"                 "-i warning"                 "-i warning"
row "-i word, short"         "-i fix"                     "-i fix"                     "-i fix"
row "-i phrase"              "-i 'linux kernel'"          "-i 'linux kernel'"          "-i 'linux kernel'"
row "-i alternation"         "-i -E 'error|fail'"         "-i 'error|fail'"            "-i 'error|fail'"
row "-x literal"             "-x '#endif'"                "-x '#endif'"                "-x '#endif'"
row "-x set"                 "-x -E '[-=]+'"              "-x '[-=]+'"                 "-x '[\\-=]+'"
row "IP address"             "-E '[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}'" "'[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}'" "'\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}'"
row "date"                   "-E '[0-9]{4}-[0-9]{2}-[0-9]{2}'" "'[0-9]{4}-[0-9]{2}-[0-9]{2}'" "'\\d{4}-\\d\\d-\\d\\d'"
row "time of day"            "-E '[0-9]{2}:[0-9]{2}:[0-9]{2}'" "'[0-9]{2}:[0-9]{2}:[0-9]{2}'" "'\\d\\d:\\d\\d:\\d\\d'"
row "mail address"           "-P '\\w+@\\w+'"             "'\\w+@\\w+'"                "'\\w+@\\w+'"
row "URL"                    "-E 'https?://[^ ]+'"        "'https?://[^ ]+'"           "'https?://[^ ]+'"
row "alternation, 3 words"   "-E 'error|warning|fatal'"   "'error|warning|fatal'"      "'error|warning|fatal'"
row "alternation, keywords"  "-E 'struct|union|enum'"     "'struct|union|enum'"        "'struct|union|enum'"
row "alternation in group"   "-E 'un(signed|likely|less)'" "'un(signed|likely|less)'"   "'un(signed|likely|less)'"
row "anchored start"         "'^#include'"                "'^#include'"                "'^#include'"
row "anchored end"           "';\$'"                      "';\$'"                      "';\$'"
row "anchored both"          "-E '^[a-z]+\$'"             "'^[a-z]+\$'"                "'^[a-z]+\$'"
row "empty line"             "'^\$'"                      "'^\$'"                      "'^\$'"
row "counted set"            "-E '[A-Z]{6,}'"             "'[A-Z]{6,}'"                "'[A-Z]{6,}'"
row "hex number"             "-E '0x[0-9a-fA-F]{8}'"      "'0x[0-9a-fA-F]{8}'"         "'0x[0-9a-fA-F]{8}'"
row "CamelCase"              "-E '[A-Z][a-z]+[A-Z][a-z]+'" "'[A-Z][a-z]+[A-Z][a-z]+'"   "'[A-Z][a-z]+[A-Z][a-z]+'"
row "trailing space"         "-E '[ ]+\$'"                "'[ ]+\$'"                   "'[ ]+\$'"
row "lazy quantifier"        "-P '<.+?>'"                 "'<.+?>'"                    "'<.+?>'"
row "lazy, quoted"           "-P '\"[^\"]*?\"'"           "'\"[^\"]*?\"'"              "'\"[^\"]*?\"'"
row "wildcard between"       "'printf.*%s'"               "'printf.*%s'"               "'printf.*%s'"
row "-c literal"             "-c the"                     "-c the"                     "-c the"
row "-c -i"                  "-c -i gnu"                  "-c -i gnu"                  "-c -i gnu"
row "-v literal"             "-v e"                       "-v e"                       "-v e"
row "-v -c"                  "-v -c the"                  "-v -c the"                  "-v -c the"
row "-n literal"             "-n TODO"                    "-n TODO"                    "-n TODO"
row "-n -i alternation"      "-n -i -E 'todo|fixme'"      "-n -i 'todo|fixme'"         "-n -i 'todo|fixme'"
row "--replace"              "-E '([a-z]+)@([a-z]+)'"      "-r '\$2 at \$1' '([a-z]+)@([a-z]+)'" "--replace='\\2 at \\1' '([a-z]+)@([a-z]+)'"
row "-w word"                "-w int"                     "-w int"                     "-w int"
row "-o"                     "-o -E '[0-9]+\\.[0-9]+'"    "-o '[0-9]+\\.[0-9]+'"      "-o '\\d+\\.\\d+'"
row "-r literal (tree)"      "TREE -r TODO"               "TREE TODO"                  "TREE TODO"
row "-r -i (tree)"           "TREE -r -i 'copyright'"     "TREE -i copyright"          "TREE -i copyright"

command_for() {  # TOOL ARGS
  local tool=$1 args=$2
  if [[ $args == TREE* ]]; then
    args=${args#TREE }
    case $tool in
      grep) echo "grep $args $tree" ;;
      rg) echo "rg -uu --no-heading $args $tree" ;;
      regexp)
        if [ "$regexp_tree" = FIND ]; then
          echo "find $tree -type f -print0 | xargs -0 $regexp -H $args"
        else
          echo "$regexp -r $args $tree"
        fi ;;
    esac
  else
    case $tool in
      grep) echo "grep $args $corpus" ;;
      rg) echo "rg --no-heading --no-line-number $args $corpus" ;;
      regexp) echo "$regexp $args $corpus" ;;
    esac
  fi
}

echo "regexp: $regexp" >&2
echo "corpus: $corpus ($(stat -c %s "$corpus") bytes)" >&2
for r in "${rows[@]}"; do
  IFS=$'\t' read -r name gargs rargs xargs_ <<< "$r"
  n=$((n + 1))
  if [ -n "${ONLY:-}" ] && ! [[ $name =~ $ONLY ]]; then continue; fi
  g=$(command_for grep "$gargs"); rr=$(command_for rg "$rargs"); x=$(command_for regexp "$xargs_")
  # The selected lines of each, for the check column.
  lg=$( (bash -c "$g" 2>/dev/null || true) | wc -l); lr=$( (bash -c "$rr" 2>/dev/null || true) | wc -l)
  lx=$( (bash -c "$x" 2>/dev/null || true) | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$name" "$gargs" "$xargs_" "$lg" "$lr" "$lx" "$out/$n.json" >> "$out/rows.tsv"
  echo "[$n] $name" >&2
  hyperfine --style none --output=pipe --warmup "$warmup" --runs "$runs" -i \
    --export-json "$out/$n.json" -n grep "$g" -n rg "$rr" -n regexp "$x" > /dev/null
done

python3 - "$out/rows.tsv" <<'PY'
import json, statistics, sys
rows = [l.rstrip('\n').split('\t') for l in open(sys.argv[1])]
print('| # | pattern | regexp arguments | grep ms | rg ms | regexp ms | regexp/grep | regexp/rg | lines |')
print('|---|---|---|---:|---:|---:|---:|---:|---|')
vs_grep, vs_rg = [], []
for n, name, gargs, xargs, lg, lr, lx, path in rows:
    res = {r['command']: r['median'] * 1000 for r in json.load(open(path))['results']}
    g, r, x = res['grep'], res['rg'], res['regexp']
    vs_grep.append(x / g); vs_rg.append(x / r)
    lines = lx if lg == lr == lx else f'grep {lg}, rg {lr}, regexp {lx}'
    arg = xargs.replace('|', '\\|').replace('TREE ', '(tree) ')
    print(f'| {n} | {name} | `{arg}` | {g:.0f} | {r:.0f} | {x:.0f} | {x/g:.2f} | {x/r:.2f} | {lines} |')
print()
print(f'Median regexp/grep {statistics.median(vs_grep):.2f} (max {max(vs_grep):.2f}); '
      f'median regexp/rg {statistics.median(vs_rg):.2f} (max {max(vs_rg):.2f}); {len(rows)} rows.')
PY
