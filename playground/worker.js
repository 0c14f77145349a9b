// The matching worker: runs the library (regexp.mjs, built from glue.c and
// the library's sources) off the page's main thread. One message is one
// run: the setters, the compile (kept while pattern, options and setters
// stay the same), every match of the subject with its group spans, and the
// replacement of the template for each match.
import createRegexpModule from './regexp.mjs';
import { parseDump } from './dump.js';

const IGNORE_CASE = 1;
const EXACT_MATCH = 2;
const REE_MATCH = 1;
const REE_NOMATCH = 2;

let M = null;
const ready = createRegexpModule().then((module) => {
  M = module;
});

let compiled = null; // { key, handle, ...what the compile gave }

// A UTF-16 copy of text in the module's memory, NUL-terminated; the heap
// view is read after malloc, which may have grown the memory.
function putText(text) {
  const p = M._malloc((text.length + 1) * 2);
  if (!p) throw new Error('out of memory for the text');
  const heap = M.HEAPU16;
  const base = p >> 1;
  for (let i = 0; i < text.length; ++i) heap[base + i] = text.charCodeAt(i);
  heap[base + text.length] = 0;
  return p;
}

function readUnits(p, n) {
  const heap = M.HEAPU16;
  const base = p >> 1;
  let out = '';
  for (let i = 0; i < n; i += 8192) {
    out += String.fromCharCode.apply(null, heap.subarray(base + i, base + Math.min(n, i + 8192)));
  }
  return out;
}

function withText(text, f) {
  const p = putText(text);
  try {
    return f(p);
  } finally {
    M._free(p);
  }
}

const DEFAULT_SPECIALS = '^$\\.[-]*+?(){}|';

function setters(req) {
  const notes = [];
  const specials = req.specials === undefined || req.specials === '' ? DEFAULT_SPECIALS : req.specials;
  let rc = withText(specials, (p) => M._RE_SetSpecialChars(p));
  if (rc !== 0) {
    notes.push({ setter: 'specials', code: rc, message: M.UTF8ToString(M._pg_last_message()) });
    withText(DEFAULT_SPECIALS, (p) => M._RE_SetSpecialChars(p));
  }
  const classes = [
    ['word', '_RE_SetWordChars'],
    ['digit', '_RE_SetDigitChars'],
    ['lower', '_RE_SetLowercaseChars'],
    ['upper', '_RE_SetUppercaseChars'],
  ];
  for (const [name, call] of classes) {
    if (!req[name]) continue; // empty: the library's default members
    rc = withText(req[name], (p) => M[call](p));
    if (rc !== 0) notes.push({ setter: name, code: rc, message: M.UTF8ToString(M._pg_last_message()) });
  }
  return notes;
}

function compileKey(req) {
  return JSON.stringify([req.pattern, !!req.ignoreCase, !!req.exact, req.specials || '',
    req.word || '', req.digit || '', req.lower || '', req.upper || '', req.memoryCap]);
}

function compile(req) {
  const key = compileKey(req);
  if (compiled && compiled.key === key) return compiled;
  if (compiled && compiled.handle) M._RE_DeletePattern(compiled.handle);
  compiled = null;
  M._pg_clear_sinks();
  M._pg_reset();
  M._pg_set_memory_cap(req.memoryCap);
  M._pg_reset_peak();
  const setterNotes = setters(req);
  M._RE_SetOptions((req.ignoreCase ? IGNORE_CASE : 0) | (req.exact ? EXACT_MATCH : 0));
  const handle = withText(req.pattern, (p) => M._RE_NewPattern(p));
  const result = {
    key,
    handle,
    code: handle ? 0 : M._RE_GetLastError(),
    errorOffset: handle ? -1 : M._RE_GetErrorOffset(),
    message: handle ? '' : M.UTF8ToString(M._pg_last_message()),
    dump: M.UTF8ToString(M._pg_dump_text()),
    dumpTruncated: !!M._pg_dump_truncated(),
    compileTrace: M.UTF8ToString(M._pg_trace_text()),
    setterNotes,
    groupCount: 0,
    compilePeak: M._pg_memory_peak(),
    shape: null,
  };
  result.shape = searchShape(result);
  if (handle) {
    const countPtr = M._malloc(4);
    M._RE_GetGroupCount(handle, countPtr);
    result.groupCount = M.HEAP32[countPtr >> 2];
    M._free(countPtr);
  }
  compiled = result;
  return result;
}

// What the automaton tells about where its matches can lie, read from the
// dump: whether a "^" node is in it (it holds only at the text's first
// unit), a "$" node (only at its end), and whether any node could take a
// line feed. Unknown node kinds, an exclusive set, and a value holding the
// escape \n (a line feed, or a backslash before an n) count as taking one.
const LINE_FEED_FREE = new Set(['CAnyNode', 'CJoinNode', 'CBolNode', 'CEolNode', 'CCharNode',
  'CLitsNode', 'CInclSetNode', 'COpenNode', 'CCloseNode', 'CForkNode']);

function searchShape(c) {
  const a = c.handle && !c.dumpTruncated ? parseDump(c.dump) : null;
  if (!a || a instanceof Error) return { hasBol: true, hasEol: true, takesLineFeed: true };
  const shape = { hasBol: false, hasEol: false, takesLineFeed: false };
  for (const n of a.nodes) {
    if (n.type === 'CBolNode') shape.hasBol = true;
    if (n.type === 'CEolNode') shape.hasEol = true;
    if (!LINE_FEED_FREE.has(n.type) || n.value.includes('\\n')) shape.takesLineFeed = true;
  }
  return shape;
}

// Each search gets only the units it needs, as the library copies the units
// it is given on every call:
// - without a "^" node, the text may begin at the search's start, since
//   nothing else in a match depends on the units before it;
// - when no node takes a line feed and no "$" node is there, no match
//   holds a line feed, so a match that begins at or before the first line
//   feed from the start ends there too: the text may end at that line feed.
// The spans come back relative to the text given, and are moved back.
function searchWindow(shape, subject, start) {
  const base = shape.hasBol ? 0 : start;
  let end = subject.length;
  if (!shape.takesLineFeed && !shape.hasEol) {
    const lf = subject.indexOf('\n', start);
    if (lf >= 0) end = lf;
  }
  return { base, end };
}

// Every match, as the dialect allows them: after a match [b, e) the search
// goes on at e (e + 1 after an empty match); when a search finds nothing,
// no match could begin before the first line feed at or after its start,
// so the next one starts behind that line feed. Under Exact Match the one
// search from 0 decides. Stops at maxMatches, at maxSpanInts recorded
// offsets, or after budgetMs: a subject of many short lines takes one
// search per line, and where the pattern allows no window (below), each
// copies the whole subject.
function matchAll(c, req) {
  const subject = req.subject;
  const n = subject.length;
  const groups = c.groupCount;
  const stride = 2 * (groups + 1);
  const maxMatches = Math.max(1, Math.min(req.maxMatches, Math.floor(req.maxSpanInts / stride)));
  const spans = [];
  const replacements = [];
  const options = (req.ignoreCase ? IGNORE_CASE : 0) | (req.exact ? EXACT_MATCH : 0);
  const started = performance.now();
  let stop = 'complete';
  let errorCode = 0;
  let errorMessage = '';
  let start = 0;
  M._pg_clear_sinks();
  M._pg_reset_peak();
  const subjectPtr = putText(subject);
  const templPtr = putText(req.template || '');
  const out = M._malloc(8);
  try {
    while (start <= n) {
      const w = req.exact ? { base: 0, end: n } : searchWindow(c.shape, subject, start);
      const rc = M._RE_MatchAt(c.handle, subjectPtr + 2 * w.base, w.end - w.base, start - w.base, options);
      if (rc === REE_NOMATCH) {
        if (req.exact) break;
        const lf = subject.indexOf('\n', start);
        if (lf < 0) break;
        start = lf + 1;
        if (performance.now() - started > req.budgetMs) {
          stop = 'time';
          break;
        }
        continue;
      }
      if (rc !== REE_MATCH) {
        errorCode = rc;
        errorMessage = M.UTF8ToString(M._pg_last_message());
        stop = 'error';
        break;
      }
      let b = -1;
      let e = -1;
      for (let g = 0; g <= groups; ++g) {
        const got = M._RE_GetSpan(c.handle, g, out, out + 4);
        const heap = M.HEAP32;
        const gb = got === 0 && heap[out >> 2] >= 0 ? heap[out >> 2] + w.base : -1;
        const ge = got === 0 && heap[(out >> 2) + 1] >= 0 ? heap[(out >> 2) + 1] + w.base : -1;
        if (got !== 0 && g === 0) {
          errorCode = got;
          errorMessage = M.UTF8ToString(M._pg_last_message());
        }
        spans.push(gb, ge);
        if (g === 0) {
          b = gb;
          e = ge;
        }
      }
      if (b < 0) {
        stop = 'error';
        break;
      }
      const text = M._RE_Replace(c.handle, templPtr);
      if (text) {
        replacements.push(readUnits(text, M._pg_units(text)));
        M._RE_FreeReplacement(text);
      } else {
        replacements.push(null);
      }
      if (req.exact) break;
      if (replacements.length >= maxMatches) {
        stop = 'limit';
        break;
      }
      start = e > b ? e : e + 1;
      if (performance.now() - started > req.budgetMs) {
        stop = 'time';
        break;
      }
    }
  } finally {
    M._free(out);
    M._free(templPtr);
    M._free(subjectPtr);
  }
  return {
    spans: Int32Array.from(spans),
    replacements,
    stop,
    stoppedAt: Math.min(start, n),
    errorCode,
    errorMessage,
    elapsedMs: performance.now() - started,
    matchTrace: M.UTF8ToString(M._pg_trace_text()),
    traceTruncated: !!M._pg_trace_truncated(),
    matchPeak: M._pg_memory_peak(),
  };
}

function run(req) {
  const c = compile(req);
  const reply = {
    id: req.id,
    compile: {
      code: c.code,
      errorOffset: c.errorOffset,
      message: c.message,
      groupCount: c.groupCount,
      setterNotes: c.setterNotes,
      peak: c.compilePeak,
    },
    dump: c.dump,
    dumpTruncated: c.dumpTruncated,
    compileTrace: c.compileTrace,
  };
  if (c.handle) reply.match = matchAll(c, req);
  return reply;
}

self.onmessage = async (event) => {
  await ready;
  let reply;
  try {
    reply = run(event.data);
  } catch (error) {
    compiled = null;
    reply = { id: event.data.id, failure: String(error && error.stack ? error.stack : error) };
  }
  const transfer = reply.match ? [reply.match.spans.buffer] : [];
  self.postMessage(reply, transfer);
};
ready.then(() => self.postMessage({ ready: true }));
