// Renders a parsed automaton as the Graphviz digraph the tool's --dot
// prints, text for text: each node shows its number, class, value or group
// and minimum length; next edges are solid, alternate edges dashed and
// labelled "alt"; an arrow from a point marks the start node, a null link
// leads to the "match" node, and nodes that no path reaches (the bypassed
// joins) are grey.

// A DOT quoted string: backslashes and quotes escaped.
function quote(s) {
  return '"' + s.replace(/["\\]/g, (c) => '\\' + c) + '"';
}

function nodeName(id) {
  return 'n' + id;
}

// The ids that the start node reaches through next and alternate links.
function reachable(a) {
  const byId = new Map();
  for (const n of a.nodes) byId.set(n.id, n);
  const seen = new Set();
  const todo = [a.start];
  while (todo.length) {
    const id = todo.pop();
    if (id === 0 || seen.has(id)) continue;
    seen.add(id);
    const n = byId.get(id);
    if (!n) continue;
    todo.push(n.next);
    if (n.type === 'CForkNode') todo.push(n.alternate);
  }
  return seen;
}

function label(n) {
  const number = n.id < 10 ? '0' + n.id : String(n.id);
  const lines = [number + ' ' + n.type];
  if (n.value !== '') lines.push(n.value);
  if (n.parenId >= 0) lines.push('group ' + (n.parenId + 1));
  if (n.forkType !== '') lines.push(n.forkType);
  lines.push('min ' + n.minLength);
  return '"' + lines.map((l) => quote(l).slice(1, -1)).join('\\n') + '"';
}

function shape(type) {
  if (type === 'CForkNode') return 'diamond';
  if (type === 'COpenNode' || type === 'CCloseNode') return 'box, style=rounded';
  if (type === 'CJoinNode') return 'circle';
  return 'box';
}

function edge(from, to, alternate, live) {
  const target = to === 0 ? 'match' : nodeName(to);
  let out = '  ' + nodeName(from) + ' -> ' + target;
  let attrs = '';
  if (alternate) attrs = 'style=dashed, label="alt"';
  if (!live) attrs += (attrs === '' ? '' : ', ') + 'color=gray';
  if (attrs !== '') out += ' [' + attrs + ']';
  return out + ';\n';
}

export function renderDot(a, pattern) {
  const live = reachable(a);
  let out = 'digraph automaton {\n';
  out += '  rankdir=LR;\n  labelloc=t;\n';
  out += '  label=' + quote(pattern).slice(0, -1) + '\\n' + quote(a.flags).slice(1) + ';\n';
  out += '  node [shape=box, fontname="monospace"];\n';
  out += '  start [shape=point, width=0.15];\n';
  out += '  match [shape=doublecircle, label="match"];\n';
  out += '  start -> ' + nodeName(a.start) + ';\n';
  for (const n of a.nodes) {
    const isLive = live.has(n.id);
    out += '  ' + nodeName(n.id) + ' [shape=' + shape(n.type) + ', label=' + label(n);
    if (!isLive) out += ', color=gray, fontcolor=gray';
    out += '];\n';
    // A bypassed node's null link leads nowhere: it never ends a match.
    if (n.next !== 0 || isLive) out += edge(n.id, n.next, false, isLive);
    if (n.type === 'CForkNode' && (n.alternate !== 0 || isLive)) out += edge(n.id, n.alternate, true, isLive);
  }
  return out + '}\n';
}
