// Reads the library's automaton dump back into records, line by line as the
// tool's dump parser does: a flags line naming the start node, a blank line,
// then per node a head line
//   Node: 01,  Next: 04,  Min. Target Length: 1,  Type: CCharNode
// followed by tab-indented lines for its value, group or fork branch. Each
// record keeps its own lines too, for the graph's hover.

function eatInt(state) {
  const m = /^-?[0-9]+/.exec(state.rest);
  if (!m) return null;
  const v = Number(m[0]);
  if (Math.abs(v) > 1000000000) return null;
  state.rest = state.rest.slice(m[0].length);
  return v;
}

function eat(state, prefix) {
  if (!state.rest.startsWith(prefix)) return false;
  state.rest = state.rest.slice(prefix.length);
  return true;
}

function parseFlags(line) {
  const s = { rest: line };
  if (!eat(s, 'Automaton flags: ')) return null;
  const tab = s.rest.indexOf('\t  Start Node: ');
  if (tab < 0) return null;
  const flags = s.rest.slice(0, tab);
  s.rest = s.rest.slice(tab + 15);
  const start = eatInt(s);
  if (start === null || s.rest !== '') return null;
  return { flags, start, nodes: [] };
}

function parseHead(line) {
  const s = { rest: line };
  const n = { id: 0, next: 0, minLength: 0, type: '', value: '', parenId: -1, alternate: 0, forkType: '', lines: [line] };
  if (!eat(s, 'Node: ') || (n.id = eatInt(s)) === null) return null;
  if (!eat(s, ',  Next: ') || (n.next = eatInt(s)) === null) return null;
  if (!eat(s, ',  Min. Target Length: ') || (n.minLength = eatInt(s)) === null) return null;
  if (!eat(s, ',  Type: ') || s.rest === '') return null;
  n.type = s.rest;
  return n;
}

function parseDetail(line, n) {
  const s = { rest: line };
  n.lines.push(line);
  if (eat(s, '\tValue: ')) {
    n.value = s.rest;
    return s.rest !== '';
  }
  if (eat(s, '\tParenthesis id.: ')) {
    n.parenId = eatInt(s);
    return n.parenId !== null && s.rest === '';
  }
  if (eat(s, '\tAlternate branch: ')) {
    n.alternate = eatInt(s);
    if (n.alternate === null || !eat(s, '\tFork Type: ') || s.rest === '') return false;
    n.forkType = s.rest;
    return true;
  }
  return false;
}

// The automaton, or an Error saying which line is not part of a dump.
export function parseDump(text) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  const a = lines.length ? parseFlags(lines[0]) : null;
  if (!a) return new Error('the dump does not begin with its flags line');
  for (let i = 1; i < lines.length; ++i) {
    const line = lines[i];
    if (line === '') continue;
    let ok;
    if (line[0] === '\t') {
      ok = a.nodes.length > 0 && parseDetail(line, a.nodes[a.nodes.length - 1]);
    } else {
      const n = parseHead(line);
      ok = n !== null;
      if (ok) a.nodes.push(n);
    }
    if (!ok) return new Error(`unexpected dump line ${i + 1}: ${line}`);
  }
  return a;
}
