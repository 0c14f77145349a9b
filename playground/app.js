// The playground page's code: reads the fields, keeps them in the URL's
// fragment, hands each state to the matching worker (the library) and the
// drawing worker (Graphviz), and shows what comes back: the compile result
// with a caret under the error's offset, every match and group in colour,
// the selected match's groups and replacement, the automaton, the dump and
// the trace.
import { parseDump } from './dump.js';
import { renderDot } from './dot.js';

const DEFAULT_SPECIALS = '^$\\.[-]*+?(){}|';
const MAX_SUBJECT = 2 * 1024 * 1024;  // units; longer subjects are refused
const MAX_MATCHES = 10000;            // matches recorded per run
const MAX_SPAN_INTS = 2000000;        // offsets recorded per run
const MATCH_BUDGET_MS = 3000;         // the worker stops searching after this
const HIGHLIGHT_UNITS = 256 * 1024;   // subject units drawn with their marks
const MAX_GROUP_ROWS = 200;
const MAX_DRAWN_NODES = 600;          // larger automatons get no drawing
const RESTART_AFTER_MS = 300;         // a busy worker is replaced for newer input
const WATCHDOG_MS = 15000;
const MAX_LINK_SUBJECT = 4096;        // longer subjects stay out of the permalink

const CODE_NAMES = {
  0: 'REE_OK', 1: 'REE_MATCH', 2: 'REE_NOMATCH', 4: 'REE_NOMEMORY', 5: 'REE_NULLPARAM',
  6: 'REE_BADPARAM', 7: 'REE_INTERNAL', 8: 'REE_EMPTY', 10: 'REE_NULLCALLBACK',
  11: 'REE_SETPREDEF', 12: 'REE_RANGE', 13: 'REE_RANGEPREDEF', 15: 'REE_PAREN',
  16: 'REE_SETEND', 17: 'REE_BRACE', 18: 'REE_DIGIT', 19: 'REE_UPPERLIMIT',
  20: 'REE_ESCAPEEND', 21: 'REE_HEX', 23: 'REE_EMPTYATOM', 24: 'REE_UNEXPECTED',
  25: 'REE_ILLEGAL',
};

const $ = (id) => document.getElementById(id);
const fields = {
  pattern: $('pattern'),
  subject: $('subject'),
  template: $('template'),
  ignoreCase: $('ignore-case'),
  exact: $('exact-match'),
  specials: $('specials'),
  word: $('word-chars'),
  digit: $('digit-chars'),
  lower: $('lower-chars'),
  upper: $('upper-chars'),
  memoryCap: $('memory-cap'),
};

const INITIAL = {
  pattern: '(\\w+)@(\\w+)\\.com',
  subject: 'mail bob@host.com, or ann@example.com\nthen carl@corp.com',
  template: '\\1 at \\2',
  ignoreCase: false,
  exact: false,
  specials: DEFAULT_SPECIALS,
  word: '', digit: '', lower: '', upper: '',
  memoryCap: 256,
};

function codeText(code) {
  return `code ${code}` + (CODE_NAMES[code] ? ` (${CODE_NAMES[code]})` : '');
}

// ------------------------------------------------------------- the state

function readState() {
  return {
    pattern: fields.pattern.value,
    subject: fields.subject.value,
    template: fields.template.value,
    ignoreCase: fields.ignoreCase.checked,
    exact: fields.exact.checked,
    specials: fields.specials.value,
    word: fields.word.value,
    digit: fields.digit.value,
    lower: fields.lower.value,
    upper: fields.upper.value,
    memoryCap: Math.min(512, Math.max(1, Number(fields.memoryCap.value) || 256)),
  };
}

function writeFields(s) {
  fields.pattern.value = s.pattern;
  fields.subject.value = s.subject;
  fields.template.value = s.template;
  fields.ignoreCase.checked = s.ignoreCase;
  fields.exact.checked = s.exact;
  fields.specials.value = s.specials;
  fields.word.value = s.word;
  fields.digit.value = s.digit;
  fields.lower.value = s.lower;
  fields.upper.value = s.upper;
  fields.memoryCap.value = String(s.memoryCap);
}

// The fragment holds what differs from an empty page: p, s, t, i, x, sc,
// w, d, l, u, m.
function stateToHash(s) {
  const q = new URLSearchParams();
  q.set('p', s.pattern);
  const subjectFits = s.subject.length <= MAX_LINK_SUBJECT;
  if (subjectFits) q.set('s', s.subject);
  if (s.template) q.set('t', s.template);
  if (s.ignoreCase) q.set('i', '1');
  if (s.exact) q.set('x', '1');
  if (s.specials !== DEFAULT_SPECIALS) q.set('sc', s.specials);
  if (s.word) q.set('w', s.word);
  if (s.digit) q.set('d', s.digit);
  if (s.lower) q.set('l', s.lower);
  if (s.upper) q.set('u', s.upper);
  if (s.memoryCap !== 256) q.set('m', String(s.memoryCap));
  return { hash: '#' + q.toString(), subjectFits };
}

function hashToState(hash) {
  if (!hash || hash.length < 2) return null;
  const q = new URLSearchParams(hash.slice(1));
  if (!q.has('p')) return null;
  return {
    pattern: q.get('p') || '',
    subject: q.get('s') || '',
    template: q.get('t') || '',
    ignoreCase: q.get('i') === '1',
    exact: q.get('x') === '1',
    specials: q.has('sc') ? q.get('sc') : DEFAULT_SPECIALS,
    word: q.get('w') || '',
    digit: q.get('d') || '',
    lower: q.get('l') || '',
    upper: q.get('u') || '',
    memoryCap: Number(q.get('m')) || 256,
  };
}

function updateLink(s) {
  const { hash, subjectFits } = stateToHash(s);
  if (location.hash !== hash) history.replaceState(null, '', hash);
  $('permalink').href = hash;
  $('permalink-note').textContent = subjectFits ? '' :
    `(the subject, ${s.subject.length.toLocaleString('en')} units, is too long for the link and is left out)`;
}

// ------------------------------------------------- workers, latest wins

// A worker that runs one request at a time. Input that arrives while it is
// busy waits for it; when it has been busy too long, the worker is replaced
// so that stale work never holds the page back.
class Runner {
  constructor(url, onReply, onReady) {
    this.url = url;
    this.onReply = onReply;
    this.onReady = onReady;
    this.nextId = 1;
    this.latest = null;
    this.running = null;
    this.timer = 0;
    this.start();
  }

  start() {
    this.worker = new Worker(this.url, { type: 'module' });
    this.worker.onmessage = (e) => this.received(e.data);
    this.worker.onerror = (e) => {
      e.preventDefault();
      const running = this.running;
      this.running = null;
      if (running) this.onReply({ id: running.id, failure: e.message || 'the worker failed' });
    };
  }

  restart() {
    this.worker.terminate();
    this.running = null;
    this.start();
  }

  submit(request) {
    request.id = this.nextId++;
    this.latest = request;
    this.pump();
    return request.id;
  }

  pump() {
    clearTimeout(this.timer);
    if (!this.latest) return;
    if (this.running) {
      const busy = performance.now() - this.running.sentAt;
      if (this.running.id === this.latest.id) {
        if (busy > WATCHDOG_MS) {
          const id = this.running.id;
          this.restart();
          this.latest = null;
          this.onReply({ id, failure: `the run took more than ${WATCHDOG_MS / 1000} s and was stopped` });
          return;
        }
        this.timer = setTimeout(() => this.pump(), WATCHDOG_MS - busy + 10);
        return;
      }
      if (busy < RESTART_AFTER_MS) {
        this.timer = setTimeout(() => this.pump(), RESTART_AFTER_MS - busy + 5);
        return;
      }
      this.restart();
    }
    this.running = { id: this.latest.id, sentAt: performance.now() };
    this.worker.postMessage(this.latest);
  }

  received(reply) {
    if (reply.ready) {
      if (this.onReady) this.onReady();
      return;
    }
    if (this.running && this.running.id === reply.id) this.running = null;
    if (this.latest && reply.id === this.latest.id) {
      this.latest = null;
      this.onReply(reply);
    }
    this.pump();
  }
}

// ------------------------------------------------------------- rendering

let current = null; // { state, reply, automaton, selected }

function setStatus(el, text, isError) {
  el.textContent = text;
  el.classList.toggle('error', !!isError);
}

function renderCompile(state, reply) {
  const status = $('compile-status');
  const caret = $('caret');
  const c = reply.compile;
  if (c.code === 0) {
    const nodes = current.automaton instanceof Error ? '?' : current.automaton.nodes.length;
    setStatus(status, `compiled: ${c.groupCount} group${c.groupCount === 1 ? '' : 's'}, ${nodes} nodes`, false);
    caret.hidden = true;
    caret.dataset.offset = '-1';
    caret.textContent = '';
  } else {
    let text = `error: ${codeText(c.code)}` + (c.message ? `: ${c.message}` : '');
    if (c.code === 4) text += ` (the library may hold at most ${state.memoryCap} MiB here)`;
    setStatus(status, text, true);
    caret.dataset.offset = String(c.errorOffset);
    caret.textContent = '';
    if (c.errorOffset >= 0) {
      // The caret's column follows the pattern's units; tabs stay tabs so
      // that both lines line up.
      const pad = state.pattern.slice(0, c.errorOffset).replace(/[^\t]/g, ' ');
      caret.append(state.pattern + '\n' + pad);
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.textContent = '^';
      caret.append(mark, ` offset ${c.errorOffset}`);
    } else {
      caret.append(state.pattern + '\n(the error lies outside the pattern text)');
    }
    caret.hidden = false;
  }
  const notes = c.setterNotes.map((n) => `${n.setter}: ${codeText(n.code)}${n.message ? ': ' + n.message : ''}` +
    (n.setter === 'specials' ? ' (the default special characters are used)' : ''));
  setStatus($('setter-status'), notes.join('; '), notes.length > 0);
}

function matchCount() {
  const m = current.reply.match;
  return m ? m.replacements.length : 0;
}

function spansOf(i) {
  const stride = 2 * (current.reply.compile.groupCount + 1);
  return current.reply.match.spans.subarray(i * stride, (i + 1) * stride);
}

function groupClass(k) {
  return 'g' + (((k - 1) % 8) + 1);
}

// One match's marks: the text is cut at every group bound, and each piece
// takes the colour of the narrowest group that covers it; an empty group
// is a bar at its place.
function matchElement(subject, i, sp) {
  const b = sp[0];
  const e = sp[1];
  const mark = document.createElement('mark');
  mark.className = 'match' + (b === e ? ' empty' : '');
  mark.dataset.index = String(i);
  mark.dataset.begin = String(b);
  mark.dataset.end = String(e);
  mark.title = `match ${i + 1}: [${b}, ${e})`;
  const groups = sp.length / 2 - 1;
  const cuts = new Set([b, e]);
  const empties = new Map();
  for (let k = 1; k <= groups; ++k) {
    const gb = sp[2 * k];
    const ge = sp[2 * k + 1];
    if (gb < 0 || gb < b || ge > e) continue;
    cuts.add(gb);
    cuts.add(ge);
    if (gb === ge) {
      if (!empties.has(gb)) empties.set(gb, []);
      empties.get(gb).push(k);
    }
  }
  const points = [...cuts].sort((x, y) => x - y);
  const addEmpties = (at) => {
    for (const k of empties.get(at) || []) {
      const bar = document.createElement('span');
      bar.className = 'empty-group ' + groupClass(k);
      bar.dataset.group = String(k);
      bar.dataset.at = String(at);
      bar.title = `group ${k}: empty at ${at}`;
      mark.append(bar);
    }
  };
  for (let j = 0; j + 1 < points.length; ++j) {
    const x = points[j];
    const y = points[j + 1];
    addEmpties(x);
    const covering = [];
    let inner = 0;
    for (let k = 1; k <= groups; ++k) {
      const gb = sp[2 * k];
      const ge = sp[2 * k + 1];
      if (gb >= 0 && gb < ge && gb <= x && y <= ge) {
        covering.push(k);
        if (!inner || ge - gb <= sp[2 * inner + 1] - sp[2 * inner]) inner = k;
      }
    }
    const text = subject.slice(x, y);
    if (!inner) {
      mark.append(text);
    } else {
      const seg = document.createElement('span');
      seg.className = 'seg ' + groupClass(inner);
      seg.dataset.groups = covering.join(' ');
      seg.textContent = text;
      mark.append(seg);
    }
  }
  addEmpties(e);
  return mark;
}

function renderHighlight(state) {
  const box = $('highlight');
  box.textContent = '';
  const m = current.reply.match;
  const subject = state.subject;
  const limit = Math.min(subject.length, HIGHLIGHT_UNITS);
  const fragment = document.createDocumentFragment();
  let at = 0;
  const n = matchCount();
  for (let i = 0; m && i < n; ++i) {
    const sp = spansOf(i);
    if (sp[1] > limit) break;
    if (sp[0] > at) fragment.append(subject.slice(at, sp[0]));
    fragment.append(matchElement(subject, i, sp));
    at = sp[1];
  }
  if (limit > at) fragment.append(subject.slice(at, limit));
  if (subject.length > limit) {
    const more = document.createElement('span');
    more.className = 'status';
    more.textContent = `\n… ${(subject.length - limit).toLocaleString('en')} more units not drawn`;
    fragment.append(more);
  }
  box.append(fragment);
}

function renderMatchStatus(state) {
  const reply = current.reply;
  const el = $('match-status');
  if (!reply.match) {
    setStatus(el, 'no pattern to match with', false);
    return;
  }
  const m = reply.match;
  const n = matchCount();
  let text = n === 0 ? 'no match' : `${n.toLocaleString('en')} match${n === 1 ? '' : 'es'}`;
  if (m.stop === 'limit') text += ` (the first ${n.toLocaleString('en')}; the search stopped there, at unit ${m.stoppedAt.toLocaleString('en')})`;
  if (m.stop === 'time') text += ` (the search stopped at unit ${m.stoppedAt.toLocaleString('en')} after ${Math.round(m.elapsedMs)} ms)`;
  if (m.stop === 'error') text += `; the search failed: ${codeText(m.errorCode)}${m.errorMessage ? ': ' + m.errorMessage : ''}`;
  text += ` in ${state.subject.length.toLocaleString('en')} units, ${m.elapsedMs < 10 ? m.elapsedMs.toFixed(1) : Math.round(m.elapsedMs)} ms`;
  setStatus(el, text, m.stop === 'error');
}

function selectMatch(i) {
  const n = matchCount();
  current.selected = n ? Math.max(0, Math.min(n - 1, i)) : -1;
  for (const el of $('highlight').querySelectorAll('mark.match.selected')) el.classList.remove('selected');
  const el = $('highlight').querySelector(`mark.match[data-index="${current.selected}"]`);
  if (el) el.classList.add('selected');
  $('match-index').textContent = n ? `${current.selected + 1} / ${n}` : '0 / 0';
  $('prev-match').disabled = current.selected <= 0;
  $('next-match').disabled = current.selected < 0 || current.selected >= n - 1;
  renderGroups();
  renderReplacement();
}

function renderGroups() {
  const body = $('groups').tBodies[0];
  body.textContent = '';
  const i = current.selected;
  if (i < 0) {
    const row = body.insertRow();
    const cell = row.insertCell();
    cell.colSpan = 3;
    cell.className = 'none';
    cell.textContent = current.reply.match ? 'no match' : 'no pattern';
    return;
  }
  const sp = spansOf(i);
  const subject = current.state.subject;
  const groups = sp.length / 2 - 1;
  for (let k = 0; k <= Math.min(groups, MAX_GROUP_ROWS); ++k) {
    const b = sp[2 * k];
    const e = sp[2 * k + 1];
    const row = body.insertRow();
    row.dataset.group = String(k);
    row.dataset.begin = String(b);
    row.dataset.end = String(e);
    const name = row.insertCell();
    if (k > 0) {
      const swatch = document.createElement('span');
      swatch.className = 'swatch ' + groupClass(k);
      name.append(swatch);
    }
    name.append(k === 0 ? 'match' : String(k));
    const span = row.insertCell();
    const text = row.insertCell();
    text.className = 'text';
    if (b < 0) {
      row.dataset.kind = 'none';
      span.textContent = 'no part';
      span.className = 'none';
      text.className = 'text none';
      text.textContent = '—';
    } else if (b === e) {
      row.dataset.kind = 'empty';
      span.textContent = `empty at ${b}`;
      text.className = 'text none';
      text.textContent = '(empty)';
    } else {
      row.dataset.kind = 'text';
      span.textContent = `[${b}, ${e})`;
      text.textContent = subject.slice(b, e);
    }
  }
  if (groups > MAX_GROUP_ROWS) {
    const row = body.insertRow();
    const cell = row.insertCell();
    cell.colSpan = 3;
    cell.className = 'none';
    cell.textContent = `… ${groups - MAX_GROUP_ROWS} more groups`;
  }
}

function renderReplacement() {
  const one = $('replacement');
  const all = $('replaced-all');
  const m = current.reply.match;
  const i = current.selected;
  if (!m || i < 0) {
    one.textContent = '';
    one.dataset.state = 'none';
    all.textContent = current.state.subject.slice(0, 65536);
    all.dataset.state = 'none';
    return;
  }
  const text = m.replacements[i];
  one.dataset.state = text === null ? 'failed' : 'ok';
  one.textContent = text === null ? '(the replacement failed)' : text;
  const subject = current.state.subject;
  const parts = [];
  let at = 0;
  const n = matchCount();
  for (let j = 0; j < n; ++j) {
    const sp = spansOf(j);
    parts.push(subject.slice(at, sp[0]), m.replacements[j] === null ? '' : m.replacements[j]);
    at = sp[1];
  }
  parts.push(subject.slice(at));
  const replaced = parts.join('');
  all.dataset.state = m.stop === 'complete' ? 'ok' : 'partial';
  all.textContent = replaced.length > 65536 ? replaced.slice(0, 65536) + '\n…' : replaced;
}

function renderRaw(reply) {
  $('dump').textContent = reply.dump + (reply.dumpTruncated ? '\n… (the dump was cut here)' : '');
  let trace = '— compile —\n' + reply.compileTrace;
  if (reply.match) {
    trace += '— match —\n' + reply.match.matchTrace + (reply.match.traceTruncated ? '… (the trace was cut here)\n' : '');
  }
  $('trace').textContent = trace;
}

// ----------------------------------------------------------------- graph

let graphShown = null; // { automaton } of the drawing on screen
let graphWanted = null;
let graphTimer = 0;

function requestGraph(state, automaton) {
  const status = $('graph-status');
  if (automaton instanceof Error || !automaton) {
    $('dot').textContent = '';
    if (current.reply.compile.code === 0) setStatus(status, 'the dump could not be read: ' + automaton.message, true);
    else setStatus(status, 'no automaton: the pattern does not compile', false);
    $('graph').textContent = '';
    document.body.dataset.graph = 'none';
    graphWanted = null;
    return;
  }
  const dot = renderDot(automaton, state.pattern);
  $('dot').textContent = dot;
  if (graphWanted && graphWanted.dot === dot) return;
  if (automaton.nodes.length > MAX_DRAWN_NODES) {
    setStatus(status, `${automaton.nodes.length} nodes: too many to draw here (the DOT text is below)`, false);
    $('graph').textContent = '';
    document.body.dataset.graph = 'skipped';
    graphWanted = null;
    return;
  }
  graphWanted = { dot, automaton };
  document.body.dataset.graph = 'pending';
  setStatus(status, 'drawing…', false);
  // Typing fast gives one drawing per pause, not one per key.
  clearTimeout(graphTimer);
  const wantedNow = graphWanted;
  graphTimer = setTimeout(() => {
    if (graphWanted === wantedNow) wantedNow.id = graphRunner.submit({ dot });
  }, graphShown ? 60 : 0);
}

function showGraph(reply) {
  if (!graphWanted || reply.id !== graphWanted.id) return;
  const status = $('graph-status');
  const box = $('graph');
  if (reply.svg) {
    box.innerHTML = reply.svg;
    fitGraph(graphShown === null);
    graphShown = graphWanted;
    setStatus(status, `${graphWanted.automaton.nodes.length} nodes; hover over one for its dump lines`, false);
    document.body.dataset.graph = 'done';
    if (!document.body.dataset.graphMs) document.body.dataset.graphMs = String(Math.round(performance.now()));
  } else {
    setStatus(status, 'Graphviz failed: ' + (reply.error || reply.failure), true);
    document.body.dataset.graph = 'error';
  }
}

// The first drawing is fitted to the panel when that keeps its text at half
// size or more; the checkbox decides after that.
function fitGraph(first) {
  const box = $('graph');
  const svg = box.querySelector('svg');
  if (first && svg) {
    const natural = svg.width.baseVal.value;
    $('graph-fit').checked = natural <= 2 * box.clientWidth;
  }
  box.classList.toggle('fit', $('graph-fit').checked);
}

function nodeOf(target) {
  const g = target && target.closest ? target.closest('g.node') : null;
  if (!g || !graphShown) return null;
  const title = g.querySelector('title');
  const m = title && /^n([0-9]+)$/.exec(title.textContent);
  if (!m) return null;
  const id = Number(m[1]);
  return { g, node: graphShown.automaton.nodes.find((n) => n.id === id) };
}

function setupGraphHover() {
  const box = $('graph');
  const tip = $('node-tip');
  let hovered = null;
  box.addEventListener('mousemove', (e) => {
    const found = nodeOf(e.target);
    if (hovered && (!found || found.g !== hovered)) hovered.classList.remove('hover');
    if (!found || !found.node) {
      tip.hidden = true;
      hovered = null;
      return;
    }
    hovered = found.g;
    hovered.classList.add('hover');
    tip.textContent = found.node.lines.join('\n');
    tip.hidden = false;
    const x = Math.min(e.clientX + 14, window.innerWidth - tip.offsetWidth - 4);
    tip.style.left = Math.max(4, x) + 'px';
    tip.style.top = (e.clientY + 14) + 'px';
  });
  box.addEventListener('mouseleave', () => {
    tip.hidden = true;
    if (hovered) hovered.classList.remove('hover');
    hovered = null;
  });
}

// ------------------------------------------------------------ the flow

let wanted = null; // the state whose answer is awaited

function showReply(reply) {
  const state = wanted;
  if (!state || reply.id !== state.id) return;
  if (reply.failure) {
    setStatus($('compile-status'), 'the library could not run: ' + reply.failure, true);
    document.body.dataset.busy = 'false';
    return;
  }
  current = { state, reply, automaton: null, selected: -1 };
  current.automaton = reply.compile.code === 0 ? parseDump(reply.dump) : null;
  renderCompile(state, reply);
  renderHighlight(state);
  renderMatchStatus(state);
  selectMatch(0);
  renderRaw(reply);
  requestGraph(state, current.automaton);
  document.body.dataset.busy = 'false';
  if (!document.body.dataset.readyMs) document.body.dataset.readyMs = String(Math.round(performance.now()));
}

function refuse(state) {
  wanted = null;
  current = null;
  setStatus($('match-status'),
    `the subject has ${state.subject.length.toLocaleString('en')} units; the playground takes at most ` +
    `${MAX_SUBJECT.toLocaleString('en')} (2 Mi): shorten it to match`, true);
  $('highlight').textContent = '';
  $('groups').tBodies[0].textContent = '';
  $('replacement').textContent = '';
  $('replaced-all').textContent = '';
  document.body.dataset.busy = 'false';
}

function update() {
  const state = readState();
  updateLink(state);
  if (state.subject.length > MAX_SUBJECT) {
    document.body.dataset.refused = 'true';
    refuse(state);
    return;
  }
  delete document.body.dataset.refused;
  document.body.dataset.busy = 'true';
  wanted = state;
  state.id = matchRunner.submit(Object.assign({}, state, {
    maxMatches: MAX_MATCHES,
    maxSpanInts: MAX_SPAN_INTS,
    budgetMs: MATCH_BUDGET_MS,
    memoryCap: state.memoryCap * 1024 * 1024,
  }));
}

const matchRunner = new Runner(new URL('./worker.js', import.meta.url), showReply);
const graphRunner = new Runner(new URL('./graph-worker.js', import.meta.url), showGraph);

function start() {
  writeFields(hashToState(location.hash) || INITIAL);
  for (const el of Object.values(fields)) el.addEventListener('input', update);
  window.addEventListener('hashchange', () => {
    const s = hashToState(location.hash);
    if (!s) return;
    const now = stateToHash(readState()).hash;
    if (now === location.hash) return;
    writeFields(s);
    update();
  });
  $('highlight').addEventListener('click', (e) => {
    const mark = e.target.closest('mark.match');
    if (mark && current) selectMatch(Number(mark.dataset.index));
  });
  $('prev-match').addEventListener('click', () => current && selectMatch(current.selected - 1));
  $('next-match').addEventListener('click', () => current && selectMatch(current.selected + 1));
  setupGraphHover();
  $('graph-fit').addEventListener('change', () => fitGraph(false));
  update();
  // Offline use: a service worker keeps the site's files once loaded.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    window.addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));
  }
}

start();
