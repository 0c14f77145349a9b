// The playground's browser test: serves the built site on 127.0.0.1, drives
// the system's Chromium through puppeteer-core, types a table of patterns,
// subjects and templates into the page, and checks what it shows (the
// marked matches and groups, the group table, the replacements, the error
// caret, the DOT text and dump) against the native library's answers for
// the same cases (pg_answers, and the regexp tool for --dot and --dump).
// Then: the load time, a 1 MiB subject with the page kept responsive, a
// 10 MiB subject refused, the memory cap's code 4, the permalink, offline
// reload, a narrow screen; screenshots are kept in the output folder.
//
// node browser_test.mjs --site DIR --answers PG_ANSWERS [--tool REGEXP] [--out DIR]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

function argument(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const SITE = resolve(argument('site', 'site'));
const ANSWERS = argument('answers');
const TOOL = argument('tool');
const OUT = resolve(argument('out', '.'));
const CHROMIUM = argument('chromium', '/usr/bin/chromium');
if (!ANSWERS) {
  console.error('usage: node browser_test.mjs --site DIR --answers PG_ANSWERS [--tool REGEXP] [--out DIR]');
  process.exit(2);
}
mkdirSync(OUT, { recursive: true });

// ------------------------------------------------------------ reporting

let passed = 0;
let failed = 0;
function check(ok, what, detail) {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL ${what}` + (detail === undefined ? '' : `\n     ${detail}`));
  }
  return ok;
}
function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  return check(a === e, what, `got      ${a.slice(0, 400)}\n     expected ${e.slice(0, 400)}`);
}

// ---------------------------------------------------------------- cases

const DEFAULT_SPECIALS = '^$\\.[-]*+?(){}|';

// type: the fields typed key by key (the rest are set as values, for
// characters a keyboard cannot type). expect: answers worked out by hand,
// checked besides the native library's.
const CASES = [
  { name: 'the README example', pattern: '(b+)(c)', subject: 'abbcd', template: '<\\2\\1>',
    expect: { matches: [[1, 4, 1, 3, 3, 4]], replacements: ['<cbb>'] } },
  { name: 'the tour: two matches, two groups', pattern: '(\\w+)@(\\w+)\\.com',
    subject: 'mail bob@host.com or ann@site.com', template: '\\1 at \\2' },
  { name: 'a group that takes no part', pattern: '(a)|(b)', subject: 'xbay', template: '[\\1|\\2]',
    expect: { matches: [[1, 2, -1, -1, 1, 2], [2, 3, 2, 3, -1, -1]] } },
  { name: 'an empty group beside text', pattern: 'a(x*)b', subject: 'ab axxb', template: '<\\1>' },
  { name: 'empty matches', pattern: 'x*', subject: 'axxb', template: '-' },
  { name: 'matches on every line', pattern: '(\\d)+', subject: '12 a\nb 345\n\nz6', template: '#\\1' },
  { name: 'anchors hold at the subject ends only', pattern: '^a|b$', subject: 'ab\nab', template: '_' },
  { name: 'a match across a line feed', pattern: 'a\\nb', subject: 'xa\nb a\nb', template: '' },
  // Where a search may be given less than the whole subject, and where not:
  // words on many lines; empty matches at line feeds; an exclusive set, a
  // set with a line feed, a set with a backslash and an n, "$" and "^".
  { name: 'words on many lines', pattern: '(\\w)\\w*', subject: 'ab cd\nef\n\ngh i', template: '\\1' },
  { name: 'empty matches beside line feeds', pattern: 'b*', subject: 'ab\n\nbb\n', template: '-' },
  { name: 'an exclusive set takes line feeds', pattern: '[^x]+', subject: 'ab\ncd x\nef', template: '' },
  { name: 'white space takes line feeds', pattern: '\\s\\w', subject: 'a\nb c\n\nd', template: '' },
  { name: 'a backslash and an n in a set', pattern: '[\\\\n]+', subject: 'a\\n\nn\\', template: '' },
  { name: '"$" on many lines', pattern: '\\w+$', subject: 'ab\ncd', template: '' },
  { name: '"^" on many lines', pattern: '^\\w+|\\d', subject: 'ab 1\n2 cd', template: '' },
  { name: 'backspace is \\b', pattern: 'a\\bc', subject: 'abc a\bc', template: 'B', typed: ['pattern'] },
  { name: 'Ignore Case', pattern: 'He(L+)o', subject: 'hello HELLO hEllo', template: '\\1', ignoreCase: true },
  { name: 'Exact Match', pattern: '(a+)(b?)', subject: 'aab', template: '\\2\\1', exact: true },
  { name: 'Exact Match without a match', pattern: 'a+', subject: 'aab', template: '', exact: true },
  { name: 'lazy and greedy', pattern: '<(.+?)>|\\[(.*)\\]', subject: '<a><b> [c][d]', template: '\\1\\2' },
  { name: 'nested groups', pattern: '((a)(b(c)?))+', subject: 'abcab ab', template: '\\1:\\2:\\3:\\4' },
  { name: 'sets and ranges', pattern: '[a-c_][^a-c]\\d{2,3}', subject: 'a_12 bz345 c99 _x1', template: '(\\0)' },
  { name: 'units beyond Latin', pattern: 'é(.)', subject: 'aéb é😀 ü', template: '\\1', typed: [] },
  { name: 'special characters replaced', pattern: '%d+(#w)', subject: 'a\\d 12x 7', template: '\\1',
    specials: '^$%.[-]*+?(){}#' },
  { name: 'the digit class replaced', pattern: '\\d+', subject: '0123 1101', template: '', digit: '01' },
  { name: 'the word class replaced', pattern: '\\w+', subject: 'ab-ba_cd', template: '', word: 'ab' },
  { name: 'the case classes replaced', pattern: '\\l\\u', subject: 'aB xY Bx', template: '', lower: 'ax', upper: 'BY' },
  // Compile errors: the code and the caret under the offset.
  { name: 'an open group', pattern: 'a(b', subject: 'ab', template: '' },
  { name: 'a closing parenthesis too many', pattern: 'ab)c', subject: 'ab', template: '' },
  { name: 'an unclosed count', pattern: 'a{2', subject: 'aa', template: '' },
  { name: 'a bad upper limit', pattern: 'a{3,2}', subject: 'aa', template: '' },
  { name: 'a set not closed', pattern: 'x[a-', subject: 'x', template: '' },
  { name: 'a range across pages', pattern: '[a-é]', subject: 'x', template: '', typed: [] },
  { name: 'a quantifier first', pattern: '*a', subject: 'a', template: '' },
  { name: 'a bad hexadecimal escape', pattern: 'a\\x12g4', subject: 'a', template: '' },
  { name: 'the escape at the end', pattern: 'ab\\', subject: 'a', template: '' },
  { name: 'a quantifier on an empty atom', pattern: '(a*)*', subject: 'a', template: '' },
  { name: 'an empty pattern', pattern: '', subject: 'a', template: '' },
  { name: 'special characters of the wrong count', pattern: 'a+', subject: 'aa', template: '', specials: '^$' },
];

const SETTERS = [['specials', 'specials'], ['word', 'word-chars'], ['digit', 'digit-chars'],
  ['lower', 'lower-chars'], ['upper', 'upper-chars']];

function units(text) {
  const out = [];
  for (let i = 0; i < text.length; ++i) out.push(text.charCodeAt(i));
  return out.join(',');
}

function answerLine(c) {
  const options = (c.ignoreCase ? 'i' : '') + (c.exact ? 'x' : '');
  // A list of the wrong length is refused by the page as by the library,
  // which then uses the default: the answers take the default too.
  const specials = c.specials && c.specials.length === 15 ? c.specials : '';
  return [options, c.pattern, c.subject, c.template, specials, c.word || '', c.digit || '',
    c.lower || '', c.upper || ''].map(units).join('\t');
}

function nativeAnswers(cases) {
  const dir = mkdtempSync(join(tmpdir(), 'pg-answers-'));
  const file = join(dir, 'cases.txt');
  writeFileSync(file, cases.map(answerLine).join('\n') + '\n');
  const out = execFileSync(ANSWERS, [file], { maxBuffer: 1 << 28 }).toString();
  rmSync(dir, { recursive: true, force: true });
  return out.trim().split('\n').map((line) => JSON.parse(line));
}

function fromUnits(list) {
  return list === null ? null : String.fromCharCode(...list);
}

function toolOutput(c, mode) {
  const args = [mode];
  if (c.ignoreCase) args.push('-i');
  if (c.exact) args.push('-x');
  if (c.specials && c.specials.length === 15) args.push('--special-chars=' + c.specials);
  if (c.word) args.push('--word-chars=' + c.word);
  if (c.digit) args.push('--digit-chars=' + c.digit);
  if (c.lower) args.push('--lowercase-chars=' + c.lower);
  if (c.upper) args.push('--uppercase-chars=' + c.upper);
  args.push('-e', c.pattern);
  return execFileSync(TOOL, args).toString();
}

// --------------------------------------------------------------- server

async function serve() {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', SITE],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const port = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('the static server did not start')), 10000);
    server.stdout.on('data', (d) => {
      text += d;
      const m = /port (\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        done(Number(m[1]));
      }
    });
    server.on('exit', (code) => fail(new Error('the static server exited: ' + code)));
  });
  server.stderr.resume();
  return { server, url: `http://127.0.0.1:${port}/` };
}

// ----------------------------------------------------------------- page

async function idle(page, timeout = 20000) {
  await page.waitForFunction(() => document.body.dataset.busy === 'false', { timeout });
}
async function graphSettled(page, timeout = 20000) {
  await page.waitForFunction(() => document.body.dataset.graph !== 'pending', { timeout });
}

async function setValue(page, id, value) {
  await page.evaluate((id, value) => {
    const el = document.getElementById(id);
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, id, value);
}

async function typeInto(page, id, value) {
  await page.click('#' + id, { clickCount: 3 });
  await page.evaluate((id) => document.getElementById(id).select(), id);
  await page.keyboard.press('Backspace');
  if (value) await page.type('#' + id, value);
}

async function setChecked(page, id, on) {
  const now = await page.$eval('#' + id, (el) => el.checked);
  if (now !== on) await page.click('#' + id);
}

async function enterCase(page, c) {
  const typed = c.typed || ['pattern', 'subject', 'template'];
  await page.evaluate(() => { document.getElementById('setters-panel').open = true; });
  for (const [key, id] of SETTERS) {
    const value = key === 'specials' ? (c.specials || DEFAULT_SPECIALS) : (c[key] || '');
    const now = await page.$eval('#' + id, (el) => el.value);
    if (now !== value) await setValue(page, id, value);
  }
  await setChecked(page, 'ignore-case', !!c.ignoreCase);
  await setChecked(page, 'exact-match', !!c.exact);
  for (const key of ['subject', 'template', 'pattern']) {
    if (typed.includes(key)) await typeInto(page, key, c[key]);
    else await setValue(page, key, c[key]);
  }
  await idle(page);
}

// What the page shows, read back from its elements.
async function shown(page) {
  return page.evaluate(() => {
    const marks = [...document.querySelectorAll('#highlight mark.match')].map((m) => {
      const groups = {};
      for (const seg of m.querySelectorAll('.seg')) {
        for (const k of seg.dataset.groups.split(' ')) groups[k] = (groups[k] || '') + seg.textContent;
      }
      const empties = [...m.querySelectorAll('.empty-group')].map((e) => [Number(e.dataset.group), Number(e.dataset.at)]);
      return { begin: Number(m.dataset.begin), end: Number(m.dataset.end), text: m.textContent, groups, empties };
    });
    const rows = [...document.querySelectorAll('#groups tbody tr[data-group]')].map((r) => ({
      group: Number(r.dataset.group), begin: Number(r.dataset.begin), end: Number(r.dataset.end),
      kind: r.dataset.kind, text: r.cells[2].textContent,
    }));
    const caret = document.getElementById('caret');
    return {
      compileStatus: document.getElementById('compile-status').textContent,
      caretHidden: caret.hidden,
      caretOffset: Number(caret.dataset.offset),
      caretText: caret.textContent,
      marks,
      rows,
      replacement: document.getElementById('replacement').textContent,
      replacedAll: document.getElementById('replaced-all').textContent,
      dump: document.getElementById('dump').textContent,
      dot: document.getElementById('dot').textContent,
      setterStatus: document.getElementById('setter-status').textContent,
    };
  });
}

function expectedRows(subject, spans, groupCount) {
  const rows = [];
  for (let k = 0; k <= groupCount; ++k) {
    const b = spans[2 * k];
    const e = spans[2 * k + 1];
    rows.push({ group: k, begin: b, end: e, kind: b < 0 ? 'none' : b === e ? 'empty' : 'text',
      text: b < 0 ? '—' : b === e ? '(empty)' : subject.slice(b, e) });
  }
  return rows;
}

function checkMarks(c, got, answer) {
  const subject = c.subject;
  same(got.marks.map((m) => [m.begin, m.end]), answer.matches.map((m) => [m[0], m[1]]), `${c.name}: match spans`);
  got.marks.forEach((m, i) => {
    const spans = answer.matches[i];
    if (!spans) return;
    check(m.text === subject.slice(m.begin, m.end), `${c.name}: match ${i + 1}'s marked text`, JSON.stringify(m.text));
    const groups = {};
    const empties = [];
    for (let k = 1; k <= answer.groupCount; ++k) {
      const b = spans[2 * k];
      const e = spans[2 * k + 1];
      if (b >= 0 && b < e) groups[k] = subject.slice(b, e);
      if (b >= 0 && b === e) empties.push([k, b]);
    }
    same(m.groups, groups, `${c.name}: match ${i + 1}'s coloured groups`);
    same(m.empties.sort(), empties.sort(), `${c.name}: match ${i + 1}'s empty-group bars`);
  });
}

async function checkCase(page, c, answer) {
  await enterCase(page, c);
  const got = await shown(page);
  if (c.expect) {
    if (c.expect.matches) same(answer.matches, c.expect.matches, `${c.name}: the native answer, by hand`);
    if (c.expect.replacements) same(answer.replacements.map(fromUnits), c.expect.replacements, `${c.name}: the native replacement, by hand`);
  }
  if (c.specials && c.specials.length !== 15) {
    check(/specials: code 6/.test(got.setterStatus), `${c.name}: the setter's error shown`, got.setterStatus);
  }
  if (answer.code !== 0) {
    check(got.compileStatus.includes(`code ${answer.code}`), `${c.name}: error code ${answer.code} shown`, got.compileStatus);
    same(got.caretOffset, answer.errorOffset, `${c.name}: the caret's offset`);
    if (answer.errorOffset >= 0) {
      const lines = got.caretText.split('\n');
      check(lines[0] === c.pattern && lines[1].indexOf('^') === answer.errorOffset,
        `${c.name}: the caret stands under unit ${answer.errorOffset}`, JSON.stringify(lines));
    }
    same(got.marks.length, 0, `${c.name}: no match marked`);
    return;
  }
  check(got.caretHidden && got.compileStatus.startsWith('compiled'), `${c.name}: compiles`, got.compileStatus);
  checkMarks(c, got, answer);
  if (answer.matches.length) {
    same(got.rows, expectedRows(c.subject, answer.matches[0], answer.groupCount), `${c.name}: the group table of match 1`);
    same(got.replacement, fromUnits(answer.replacements[0]), `${c.name}: the replacement of match 1`);
    let all = '';
    let at = 0;
    answer.matches.forEach((m, i) => {
      all += c.subject.slice(at, m[0]) + (fromUnits(answer.replacements[i]) || '');
      at = m[1];
    });
    all += c.subject.slice(at);
    same(got.replacedAll, all, `${c.name}: every match replaced`);
  }
  if (answer.matches.length > 1) {
    await page.click('#next-match');
    const second = await shown(page);
    same(second.rows, expectedRows(c.subject, answer.matches[1], answer.groupCount), `${c.name}: the group table of match 2`);
    same(second.replacement, fromUnits(answer.replacements[1]), `${c.name}: the replacement of match 2`);
  }
  if (TOOL) {
    same(got.dump, toolOutput(c, '--dump'), `${c.name}: the dump, as the tool prints it`);
    same(got.dot, toolOutput(c, '--dot'), `${c.name}: the DOT text, as the tool's --dot prints it`);
  }
}

// ----------------------------------------------------------- scenarios

async function checkLoadTime(browser, url) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const started = Date.now();
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.body.dataset.readyMs, { timeout: 20000 });
  const shownMs = Date.now() - started;
  await graphSettled(page);
  const drawnMs = Date.now() - started;
  const inPage = await page.evaluate(() => ({ ready: Number(document.body.dataset.readyMs), graph: Number(document.body.dataset.graphMs) }));
  console.log(`load: results after ${inPage.ready} ms, automaton drawn after ${inPage.graph} ms (in the page, from navigation); ` +
    `${shownMs} ms and ${drawnMs} ms as the test saw them`);
  writeFileSync(join(OUT, 'playground-load-time.txt'),
    `results ${inPage.ready} ms, automaton ${inPage.graph} ms after navigation start; test's wall clock ${shownMs} ms, ${drawnMs} ms\n`);
  check(inPage.ready < 1000 && shownMs < 1000, 'the page shows its first result within 1 s', `${inPage.ready} ms / ${shownMs} ms`);
  check(inPage.graph < 1000, 'the page draws its first automaton within 1 s', `${inPage.graph} ms`);
  await context.close();
}

// A probe in the page: the longest gap between timer ticks while the page
// is busy tells whether the main thread stayed free.
async function longestStall(page, action) {
  await page.evaluate(() => {
    window.__gap = 0;
    let last = performance.now();
    window.__probe = setInterval(() => {
      const now = performance.now();
      window.__gap = Math.max(window.__gap, now - last);
      last = now;
    }, 10);
  });
  await action();
  const gap = await page.evaluate(() => {
    clearInterval(window.__probe);
    return window.__gap;
  });
  return gap;
}

// A log of short lines, one in `every` with an error; or, with wide, lines
// of about 8 Ki units.
function bigSubject(units, every, wide) {
  const lines = [];
  let length = 0;
  for (let i = 0; length < units; ++i) {
    let line = i % every === every - 1 ? `error ${i % 1000} disk full at block ${i}` : `info all good on line ${i}`;
    if (wide) line = (line + ' ').repeat(300);
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n').slice(0, units);
}

// Puts a subject into the field and lets Chromium lay the field out, then
// measures the page's own work: from the input event until the answer is
// shown, with a key typed meanwhile.
async function matchBig(page, subject) {
  await page.evaluate((text) => {
    document.getElementById('subject').value = text;
  }, subject);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  let keyMs = 0;
  let shownMs = 0;
  const gap = await longestStall(page, async () => {
    const started = Date.now();
    await page.evaluate(() => document.getElementById('subject').dispatchEvent(new Event('input', { bubbles: true })));
    const before = Date.now();
    await page.focus('#template');
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    keyMs = Date.now() - before;
    await idle(page, 60000);
    shownMs = Date.now() - started;
  });
  return { gap, keyMs, shownMs };
}

async function checkBigSubjects(page) {
  const wide = bigSubject(1 << 20, 7, true);
  const c = { name: '1 MiB', pattern: 'error (\\d+)', subject: wide, template: '\\1' };
  const [answer] = nativeAnswers([c]);
  await typeInto(page, 'pattern', c.pattern);
  await typeInto(page, 'template', c.template);
  await idle(page);
  const run = await matchBig(page, wide);
  console.log(`1 MiB subject in ${wide.split('\n').length} lines: ${answer.matches.length} matches shown after ${run.shownMs} ms; ` +
    `longest main-thread stall ${Math.round(run.gap)} ms, two keys took ${run.keyMs} ms meanwhile`);
  check(run.gap < 250, 'a 1 MiB subject leaves the main thread free (longest stall under 250 ms)', `${Math.round(run.gap)} ms`);
  check(run.keyMs < 500, 'keys typed while a 1 MiB subject is matched take effect at once', `${run.keyMs} ms`);
  const status = await page.$eval('#match-status', (el) => el.textContent);
  check(status.startsWith(`${answer.matches.length.toLocaleString('en')} matches in`), '1 MiB subject: the match count', status);
  const marks = await page.$$eval('#highlight mark.match', (ms) => ms.map((m) => [Number(m.dataset.begin), Number(m.dataset.end)]));
  same(marks, answer.matches.map((m) => [m[0], m[1]]).filter((m) => m[1] <= 256 * 1024), '1 MiB subject: the marked matches in the drawn part');

  // Many short lines: one search per line, each given its line only.
  const log = bigSubject(1 << 20, 500, false);
  const lc = { name: '1 MiB log', pattern: 'error (\\d+)', subject: log, template: '\\1' };
  const [logAnswer] = nativeAnswers([lc]);
  await typeInto(page, 'pattern', lc.pattern);
  const lines = await matchBig(page, log);
  const linesStatus = await page.$eval('#match-status', (el) => el.textContent);
  console.log(`1 MiB subject in ${log.split('\n').length} lines: ${logAnswer.matches.length} matches shown after ${lines.shownMs} ms; ` +
    `longest stall ${Math.round(lines.gap)} ms`);
  check(linesStatus.startsWith(`${logAnswer.matches.length.toLocaleString('en')} matches in`), '1 MiB log: the match count', linesStatus);
  const logMarks = await page.$$eval('#highlight mark.match', (ms) => ms.map((m) => [Number(m.dataset.begin), Number(m.dataset.end)]));
  same(logMarks, logAnswer.matches.map((m) => [m[0], m[1]]).filter((m) => m[1] <= 256 * 1024), '1 MiB log: the marked matches in the drawn part');
  check(lines.gap < 250, 'a 1 MiB log leaves the main thread free', `${Math.round(lines.gap)} ms`);

  // A pattern that may take a line feed gets the whole subject on every
  // search: the search stops at its time limit and says so, also where
  // nothing matches.
  await typeInto(page, 'pattern', 'error (\\d+)\\s');
  await idle(page, 60000);
  const slow = await page.$eval('#match-status', (el) => el.textContent);
  console.log(`the same with 'error (\\d+)\\s': "${slow}"`);
  check(/the search stopped at unit/.test(slow), 'a 1 MiB log, searched whole each time: the search stops at its limit and says so', slow);
  await typeInto(page, 'pattern', 'no such text\\s');
  await idle(page, 60000);
  const none = await page.$eval('#match-status', (el) => el.textContent);
  check(/^no match \(the search stopped at unit/.test(none), 'a 1 MiB log without a match: the search stops at its limit', none);

  const tenMiB = 'a'.repeat(10 << 20);
  await setValue(page, 'subject', tenMiB);
  await idle(page);
  const refused = await page.evaluate(() => ({ refused: document.body.dataset.refused, status: document.getElementById('match-status').textContent }));
  check(refused.refused === 'true' && /at most 2,097,152/.test(refused.status), 'a 10 MiB subject is refused with a message', refused.status);
  await setValue(page, 'subject', 'back to small');
  await idle(page);
}

// The host's cap (256 MiB unless set): a pattern beyond it gives code 4,
// and the page goes on; the cap field takes effect.
async function checkMemoryCap(page) {
  await page.evaluate(() => { document.getElementById('setters-panel').open = true; });
  const statusOf = async (pattern) => {
    await typeInto(page, 'pattern', pattern);
    await idle(page, 60000);
    return page.$eval('#compile-status', (el) => el.textContent);
  };
  const huge = await statusOf('((a{1000}){1000}){1000}');
  check(/code 4 \(REE_NOMEMORY\).*at most 256 MiB/.test(huge), 'a pattern beyond the default memory cap gives code 4', huge);
  const fits = await statusOf('(a{1000}){20}');
  check(fits.startsWith('compiled'), '(a{1000}){20} fits in 256 MiB', fits);
  await setValue(page, 'memory-cap', '1');
  await idle(page);
  const capped = await page.$eval('#compile-status', (el) => el.textContent);
  check(/code 4 \(REE_NOMEMORY\).*at most 1 MiB/.test(capped), '(a{1000}){20} does not fit in a cap of 1 MiB', capped);
  await setValue(page, 'memory-cap', '256');
  const after = await statusOf('sm(a)ll');
  check(after.startsWith('compiled'), 'the page compiles again after code 4', after);
}

async function checkHover(page) {
  await typeInto(page, 'pattern', '(b+)(c)');
  await idle(page);
  await graphSettled(page);
  const node = await page.$('#graph g.node title');
  const title = node && (await page.evaluate((t) => t.textContent, node));
  const target = await page.$$eval('#graph g.node', (gs) => {
    const g = gs.find((x) => x.querySelector('title').textContent === 'n2');
    const r = g.getBoundingClientRect();
    g.scrollIntoView({ block: 'center', inline: 'center' });
    const s = g.getBoundingClientRect();
    return { x: s.x + s.width / 2, y: s.y + s.height / 2, ok: r.width > 0 };
  });
  await page.mouse.move(target.x, target.y);
  const tip = await page.evaluate(() => {
    const t = document.getElementById('node-tip');
    return { hidden: t.hidden, text: t.textContent };
  });
  check(!!title && !tip.hidden && tip.text === "Node: 02,  Next: 04,  Min. Target Length: 2,  Type: CCharNode\n\tValue: 'b'",
    'hovering a node shows its dump lines', JSON.stringify(tip));
}

async function checkPermalink(browser, page) {
  const c = { pattern: '(a)|(b)', subject: 'xbay\nab', template: '[\\2]', ignoreCase: true };
  await enterCase(page, c);
  const url = page.url();
  const before = await shown(page);
  const other = await browser.newPage();
  await other.goto(url);
  await idle(other);
  const fields = await other.evaluate(() => ({
    pattern: document.getElementById('pattern').value,
    subject: document.getElementById('subject').value,
    template: document.getElementById('template').value,
    ignoreCase: document.getElementById('ignore-case').checked,
  }));
  same(fields, c, 'the permalink restores the fields');
  const after = await shown(other);
  same(after.marks, before.marks, 'the permalink shows the same matches');
  await other.close();
}

async function checkOffline(page, url) {
  await page.goto(url);
  await idle(page);
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
  // The worker has cached the files once it is active.
  await page.waitForFunction(() => caches.open('libregexp-playground-1').then((c) => c.keys()).then((k) => k.length >= 11), { timeout: 10000 })
    .catch(() => {});
  await page.setOfflineMode(true);
  let ok = false;
  try {
    await page.reload();
    await idle(page);
    await graphSettled(page);
    ok = (await page.$$('#highlight mark.match')).length > 0 && (await page.$('#graph svg')) !== null;
  } catch (error) {
    ok = false;
  }
  await page.setOfflineMode(false);
  check(ok, 'the page reloads and works offline once loaded');
}

async function checkNarrow(page, url) {
  await page.setViewport({ width: 375, height: 800, deviceScaleFactor: 1 });
  await page.goto(url);
  await idle(page);
  await graphSettled(page);
  const widths = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
  check(widths.scroll <= widths.client, 'a narrow screen (375 px) needs no sideways scrolling', JSON.stringify(widths));
  await page.screenshot({ path: join(OUT, 'playground-narrow.png'), fullPage: true });
}

// ----------------------------------------------------------------- main

async function main() {
  const answers = nativeAnswers(CASES);
  const { server, url } = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'pg-chromium-'));
  const args = ['--disable-dev-shm-usage', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir: profile });
  try {
    await checkLoadTime(browser, url);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(url);
    await idle(page);
    for (let i = 0; i < CASES.length; ++i) await checkCase(page, CASES[i], answers[i]);
    await checkHover(page);

    // The screenshot kept as the artefact: the tour's pattern and subject.
    await enterCase(page, { pattern: '(\\w+)@(\\w+)\\.(com|org)', subject: 'mail bob@host.com, ann@site.org\nthen carl@corp.com',
      template: '\\1 at \\2' });
    await graphSettled(page);
    await setChecked(page, 'graph-fit', true);
    await page.screenshot({ path: join(OUT, 'playground-screenshot.png'), fullPage: true });

    await checkBigSubjects(page);
    await checkMemoryCap(page);
    await checkPermalink(browser, page);
    await checkOffline(page, url);
    await checkNarrow(page, url);
    same(errors, [], 'no uncaught error in the page');
    await page.close();
  } finally {
    await browser.close();
    server.kill();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`screenshots: ${join(OUT, 'playground-screenshot.png')}, ${join(OUT, 'playground-narrow.png')}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
