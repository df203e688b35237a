// The browser page in Chromium (headless, driven by puppeteer-core), against the native runner:
//   node web/test/browser_test.mjs SOURCE_DIR [--zelk-run PATH] [--steps N] [--only NAME]
//                                  [--screenshots DIR]
// Needs the built site (scripts/web.sh build) and a native zelk-run (build/release by default).
// Prints one line per check and a closing "N passed, N failed"; exits 1 when any failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';
import pngjs from 'pngjs';
import lzString from 'lz-string';
import { serveSite } from '../serve.mjs';

const { compressToEncodedURIComponent, decompressFromEncodedURIComponent } = lzString;
const { PNG } = pngjs;

const args = process.argv.slice(2);
const root = path.resolve(args[0] || '.');
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const zelkRun = path.resolve(root, option('--zelk-run', 'build/release/runtime/headless/zelk-run'));
const kStepMs = 20;
const steps = Number(option('--steps', 100));
const only = option('--only', '');
const screenshotDir = option('--screenshots', '');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

let passed = 0;
let failed = 0;
function check(ok, name, detail = '') {
  if (ok) passed += 1; else failed += 1;
  console.log(`${ok ? 'ok' : 'not ok'} - ${name}${detail ? ` (${detail})` : ''}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zelk-web-test-'));
const server = await serveSite(path.join(root, 'build/web/site'), 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});

async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.on('pageerror', (e) => console.log(`# page error: ${e.message}`));
  await page.goto(base + url);
  return page;
}

// Waits until the page's run state is one of the given ones; the state it reached.
async function waitForState(page, states, timeout = 60000) {
  await page.waitForFunction((s) => s.includes(document.documentElement.dataset.run), { timeout }, states).catch(() => {});
  return page.evaluate(() => document.documentElement.dataset.run);
}

function canvasPixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
}

function pngPixels(file) {
  return PNG.sync.read(fs.readFileSync(file)).data;  // RGBA, palette images expanded
}

// Where two RGBA pictures first differ and how many pixels do; null when equal.
function comparePixels(actual, expected) {
  if (actual.length !== expected.length) return `sizes ${actual.length / 4} and ${expected.length / 4} pixels`;
  let count = 0;
  let first = -1;
  for (let i = 0; i < expected.length; i += 4) {
    if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2] ||
        actual[i + 3] !== expected[i + 3]) {
      if (first < 0) first = i / 4;
      count += 1;
    }
  }
  return count === 0 ? null : `${count} pixels differ, the first at (${first % 640}, ${Math.floor(first / 640)})`;
}

// --- Every example at every depth: the canvas after N fixed steps is zelk-run's frame ---------
const examples = fs.readdirSync(path.join(root, 'examples')).filter((n) => n.endsWith('.zl')).sort()
  .filter((n) => !only || n === only || n === `${only}.zl`);
const figures = [];
for (const name of examples) {
  for (const depth of [8, 16, 32]) {
    const stem = name.replace(/\.zl$/, '');
    const dir = path.join(work, `${stem}-${depth}`);
    const shot = path.join(dir, 'screenshot.png');
    const frames = path.join(dir, 'frames');
    const transcript = path.join(dir, 'transcript.txt');
    fs.mkdirSync(dir, { recursive: true });
    spawnSync(zelkRun, ['--fixed-step', String(kStepMs), '--steps', String(steps), '--depth', String(depth),
      '--screenshot', shot, '--at', String(steps), '--frames', frames, '--transcript', transcript, '--quiet',
      path.join(root, 'examples', name)], { stdio: 'ignore' });
    const written = fs.existsSync(frames) ? fs.readdirSync(frames).filter((f) => f.startsWith('frame-')).sort() : [];
    const page = await openPage(`?example=${stem}&fixed=${kStepMs}&steps=${steps}&autostart=1&depth=${depth}`);
    const state = await waitForState(page, ['paused', 'finished', 'error']);
    const pageFrames = Number(await page.evaluate(() => document.documentElement.dataset.frames || 0));
    const label = `${name} at ${depth} bits, ${steps} steps`;
    if (written.length === 0) {
      check(pageFrames === 0, `${label}: no frame, as natively`, `state ${state}`);
      figures.push([name, depth, 'no frame (text only)']);
    } else {
      const expectedFile = fs.existsSync(shot) ? shot : path.join(frames, written[written.length - 1]);
      const difference = comparePixels(await canvasPixels(page), pngPixels(expectedFile));
      const sameCount = pageFrames === written.length;
      check(difference === null && sameCount, `${label}: canvas equals zelk-run's ${fs.existsSync(shot) ? 'screenshot' : 'last frame'}`,
        [difference, sameCount ? '' : `${pageFrames} frames presented, natively ${written.length}`].filter(Boolean).join('; '));
      figures.push([name, depth, difference === null ? `identical (${written.length} frames)` : difference]);
    }
    // The text window holds the transcript's lines after the banner (zelk-run names itself there).
    const text = await page.evaluate(() => Array.from(document.querySelectorAll('#text > div'), (d) => d.textContent));
    const expectedText = fs.existsSync(transcript) ? fs.readFileSync(transcript, 'latin1').split('\n') : [];
    const sameText = JSON.stringify(text.slice(1)) === JSON.stringify(expectedText.slice(1));
    check(sameText, `${label}: text window equals the transcript`, sameText ? '' : `${JSON.stringify(text.slice(0, 4))} against ${JSON.stringify(expectedText.slice(0, 4))}`);
    if (screenshotDir && depth === 32 && ['cube.zl', 'flock.zl', 'solar.zl'].includes(name)) {
      await page.screenshot({ path: path.resolve(root, screenshotDir, `web-${stem}.png`) });
    }
    await page.close();
  }
}

// --- The text window's line rules (a line replaced while written, character 12 clearing) -------
for (const program of ['tests/programs/lang/clear.zl', 'tests/programs/lang/text.zl']) {
  if (only && only !== path.basename(program, ".zl")) continue;
  const transcript = path.join(work, `${path.basename(program)}.txt`);
  spawnSync(zelkRun, ['--fixed-step', String(kStepMs), '--steps', String(steps), '--transcript', transcript, '--quiet',
    path.join(root, program)], { stdio: 'ignore' });
  const source = fs.readFileSync(path.join(root, program), 'utf8');
  const page = await openPage(`?fixed=${kStepMs}&steps=${steps}&autostart=1#src=${compressToEncodedURIComponent(source)}`);
  await waitForState(page, ['paused', 'finished', 'error']);
  const text = await page.evaluate(() => Array.from(document.querySelectorAll('#text > div'), (d) => d.textContent));
  const expected = fs.existsSync(transcript) ? fs.readFileSync(transcript, 'latin1').split('\n') : ['(no transcript)'];
  // A transcript that was cleared has no banner line; one that was not starts with zelk-run's.
  const banner = expected[0].startsWith('zelk-run ') ? 1 : 0;
  const same = JSON.stringify(text.slice(banner)) === JSON.stringify(expected.slice(banner));
  check(same, `${program}: text window equals the transcript`, same ? '' : `${JSON.stringify(text)} against ${JSON.stringify(expected)}`);
  await page.close();
}

// --- Typed keys reach the program -------------------------------------------------------------
const keyProgram = `// Prints the code of every key typed.
class main {
  volatile int k;
  int INIT() {
    String("type");
    Char(13);
  }
  int RUN() {
    k = InKey();
    if (k != 0) { String("key "); Number(k); Char(13) }
  }
  int EVENT() { }
}
`;
{
  const page = await openPage(`?autostart=1#src=${compressToEncodedURIComponent(keyProgram)}`);
  await waitForState(page, ['running']);
  await page.focus('#screen');
  // InKey keeps only the last key: one key per step at the most, as a person types.
  for (const key of ['KeyA', 'ArrowLeft', 'Digit7']) {
    await page.keyboard.press(key);
    await new Promise((r) => setTimeout(r, 150));
  }
  const lines = await page.waitForFunction(() => {
    const t = Array.from(document.querySelectorAll('#text > div'), (d) => d.textContent).filter((l) => l.startsWith('key'));
    return t.length >= 3 ? t : null;
  }, { timeout: 10000 }).then((h) => h.jsonValue()).catch(() => []);
  check(JSON.stringify(lines) === JSON.stringify(['key 65', 'key 37', 'key 55']), 'typed keys reach InKey with the virtual-key codes', JSON.stringify(lines));
  await page.close();
}

// --- The mouse over the picture: the position in picture pixels and the buttons -----------------
const mouseProgram = `// Prints where the left button is held, each new place once.
class main {
  volatile int x, y, z, moved, lastX, lastY;
  int INIT() {
    String("mouse");
    Char(13);
  }
  int RUN() {
    Mouse();
    x = RX; y = RY; z = RZ;
    moved = (x - lastX) * (x - lastX) + (y - lastY) * (y - lastY);
    if (z == 16) {
      if (moved != 0) {
        Number(x); Char(32); Number(y); Char(32); Number(z); Char(13);
        lastX = x; lastY = y;
      }
    }
  }
  int EVENT() { }
}
`;
{
  const page = await openPage(`?autostart=1#src=${compressToEncodedURIComponent(mouseProgram)}`);
  // Mouse events have whole CSS pixels: a picture larger than 640x480 on the screen has a
  // CSS pixel inside every picture pixel.
  await page.setViewport({ width: 2000, height: 1400 });
  await waitForState(page, ['running']);
  // A whole client point inside a picture pixel (the picture is scaled to fit, 4:3, by more than 1).
  const at = (x, y) => page.evaluate((px, py) => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const scale = Math.min(r.width / 640, r.height / 480);
    return [Math.ceil(r.left + (r.width - 640 * scale) / 2 + px * scale + 0.01),
      Math.ceil(r.top + (r.height - 480 * scale) / 2 + py * scale + 0.01)];
  }, x, y);
  const [x1, y1] = await at(320, 240);
  await page.mouse.move(x1, y1);
  await page.mouse.down();
  await new Promise((r) => setTimeout(r, 150));
  const [x2, y2] = await at(10, 470);
  await page.mouse.move(x2, y2);
  await new Promise((r) => setTimeout(r, 150));
  await page.mouse.up();
  const lines = await page.waitForFunction(() => {
    const t = Array.from(document.querySelectorAll('#text > div'), (d) => d.textContent).filter((l) => /^\d/.test(l));
    return t.length >= 2 ? t : null;
  }, { timeout: 10000 }).then((h) => h.jsonValue()).catch(() => []);
  check(JSON.stringify(lines) === JSON.stringify(['320 240 16', '10 470 16']), 'the mouse gives Mouse picture pixels and the left button', JSON.stringify(lines));
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  check(focused === 'screen', 'the picture keeps the focus when clicked', focused);
  await page.close();
}

// --- A program that never gives up its turn is paused, and the page answers ------------------
const busyProgram = `// Never gives up its turn.
class main {
  volatile int n;
  int INIT() {
    while (1) { n = n + 1; }
  }
  int RUN() { }
  int EVENT() { }
}
`;
{
  const page = await openPage(`#src=${compressToEncodedURIComponent(busyProgram)}`);
  await page.click('#start');
  await waitForState(page, ['running']);
  await new Promise((r) => setTimeout(r, 300));
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const t0 = performance.now();
    document.getElementById('pause').click();
    const look = () => (document.documentElement.dataset.run === 'paused' ? resolve(performance.now() - t0) : setTimeout(look, 5));
    look();
  }));
  check(true, 'a never-yielding program is shown paused', `after ${ms.toFixed(0)} ms`);
  figures.push(['pause of a never-yielding program shown', '', `${ms.toFixed(0)} ms`]);
  // The busy worker is replaced: Start runs a program in the new one.
  await page.waitForFunction(() => document.getElementById('pause').disabled, { timeout: 5000 }).catch(() => {});
  await page.evaluate((text) => {
    const editor = window.zelkPage.editor;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
  }, keyProgram);
  await page.click('#start');
  const restarted = await page.waitForFunction(() => document.getElementById('text').textContent.includes('type'), { timeout: 10000 })
    .then(() => true).catch(() => false);
  check(restarted, 'after the pause, Start runs the program afresh');
  // The page answers: the editor takes text, and a fresh start runs.
  await page.click('.cm-content');
  await page.keyboard.type('// more');
  const edited = await page.evaluate(() => window.zelkPage.editor.state.doc.toString().includes('// more'));
  check(edited, 'the editor stays usable after the pause');
  await page.close();
}

// --- A compile error marks its line ----------------------------------------------------------
const wrongProgram = `class main {
  int INIT() {
    Numbr(1);
  }
  int RUN() { }
  int EVENT() { }
}
`;
{
  const page = await openPage(`#src=${compressToEncodedURIComponent(wrongProgram)}`);
  await page.click('#start');
  await waitForState(page, ['error']);
  const marked = await page.waitForFunction(() => {
    const lines = Array.from(document.querySelectorAll('.cm-line'));
    const i = lines.findIndex((l) => l.querySelector('.cm-lintRange-error'));
    return i >= 0 ? { line: i + 1, text: lines[i].querySelector('.cm-lintRange-error').textContent } : null;
  }, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => null);
  check(marked !== null && marked.line === 3 && marked.text === 'Numbr', 'a compile error marks its line and column', JSON.stringify(marked));
  const report = await page.evaluate(() => document.getElementById('text').textContent);
  check(report.includes('did you mean Number?'), 'the text window shows the report with its hint');
  if (screenshotDir) await page.screenshot({ path: path.resolve(root, screenshotDir, 'web-error.png') });
  await page.close();
}

// --- A run-time error: the register report in the text window, its source line marked ---------
const deepProgram = `class main {
  int Deep(int n) { return Deep(n + 1); }
  int INIT() {
    Deep(1);
  }
  int RUN() { }
  int EVENT() { }
}
`;
{
  const page = await openPage(`#src=${compressToEncodedURIComponent(deepProgram)}`);
  await page.click('#start');
  const state = await waitForState(page, ['error', 'finished'], 20000);
  const report = await page.evaluate(() => document.getElementById('text').textContent);
  check(state === 'error' && /Stack overflow/.test(report) && /at program\.zl:2/.test(report),
    'a run-time error shows the register report and its source line', `state ${state}`);
  const marked = await page.waitForFunction(() => {
    const lines = Array.from(document.querySelectorAll('.cm-line'));
    const i = lines.findIndex((l) => l.querySelector('.cm-lintRange-error'));
    return i >= 0 ? i + 1 : null;
  }, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => null);
  check(marked === 2, 'a run-time error marks its source line', `line ${marked}`);
  if (screenshotDir) await page.screenshot({ path: path.resolve(root, screenshotDir, 'web-run-error.png') });
  await page.close();
}

// --- Sound: Start (a user gesture) starts the audio context, and the melody's notes reach the
// synthesizer ---------------------------------------------------------------------------------
{
  const page = await openPage('?example=melody');
  await page.click('#start');
  const sound = await page.waitForFunction(() => {
    const s = window.zelkPage.sound;
    return s.error || (s.context && s.context.state === 'running' && s.notes > 0)
      ? { state: s.context && s.context.state, notes: s.notes, error: s.error } : null;
  }, { timeout: 30000 }).then((h) => h.jsonValue()).catch(() => null);
  check(sound !== null && sound.error === '' && sound.state === 'running' && sound.notes > 0,
    'sound starts without an error and the notes are played', JSON.stringify(sound));
  await page.close();
}

// --- Downloads: the PNG holds the canvas's pixels; a GIF recording holds the frames shown ------
async function waitForFile(file, timeout = 20000) {
  for (const end = Date.now() + timeout; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    if (fs.existsSync(file) && fs.statSync(file).size > 0) return true;
  }
  return false;
}
{
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const page = await openPage('?example=solar&fixed=20&steps=40&autostart=1&depth=16');
  await waitForState(page, ['paused']);
  await page.click('#download-png');
  const png = path.join(downloads, 'solar.png');
  const saved = await waitForFile(png);
  const difference = saved ? comparePixels(await canvasPixels(page), pngPixels(png)) : 'no file';
  check(difference === null, 'the PNG download holds the picture', difference || '');
  await page.click('#record-gif');
  await page.click('#pause');  // continue: frames come while recording
  await page.waitForFunction(() => Number(document.documentElement.dataset.frames) >= 70, { timeout: 30000 }).catch(() => {});
  await page.click('#record-gif');
  const gif = path.join(downloads, 'solar.gif');
  const gifSaved = await waitForFile(gif);
  const bytes = gifSaved ? fs.readFileSync(gif) : Buffer.alloc(0);
  // Frames are image descriptors (0x2C) after a graphic control extension (0x21 0xF9 0x04).
  let frames = 0;
  for (let i = 0; i + 3 < bytes.length; ++i) if (bytes[i] === 0x21 && bytes[i + 1] === 0xf9 && bytes[i + 2] === 0x04) frames += 1;
  check(bytes.subarray(0, 6).toString('latin1') === 'GIF89a' && bytes.readUInt16LE(6) === 640 && bytes.readUInt16LE(8) === 480 && frames >= 2,
    'a GIF recording holds the frames shown', `${frames} frames, ${bytes.length} bytes`);
  await page.close();
}

// --- The editor's text survives a reload; the page works offline once loaded ------------------
{
  const page = await openPage('');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.type('// kept\n');
  await page.setOfflineMode(true);
  await page.reload();
  await page.waitForFunction(() => window.zelkPage !== undefined, { timeout: 10000 }).catch(() => {});
  const kept = await page.evaluate(() => (window.zelkPage ? window.zelkPage.editor.state.doc.toString() : null));
  check(kept === '// kept\n', 'offline after loading, the page comes back with the editor\'s text', JSON.stringify(kept));
  // The compiler still answers offline (the text is no program: it has no class main).
  await page.click('#start');
  const state = await waitForState(page, ['error', 'running'], 20000);
  const report = await page.evaluate(() => document.getElementById('text').textContent);
  check(state === 'error' && report.includes('program.zl'), 'offline, the program is compiled', `state ${state}`);
  await page.setOfflineMode(false);
  await page.close();
}

// --- The editor indents as the examples do: two spaces a brace ---------------------------------
{
  const page = await openPage('#src=' + compressToEncodedURIComponent('// indent\n'));
  await page.click('.cm-content');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.type('class main {\nint INIT() {\nNumber(1);\n}\n}');
  const typed = await page.evaluate(() => window.zelkPage.editor.state.doc.toString());
  check(typed === '// indent\nclass main {\n  int INIT() {\n    Number(1);\n  }\n}', 'the editor indents by braces', JSON.stringify(typed));
  await page.close();
}

// --- A #src= link opens its program, and Share makes the same link ----------------------------
{
  const text = 'class main {\n  int INIT() { String("ü ✓ \\u00e9"); }\n  int RUN() { }\n  int EVENT() { }\n}\n';
  const page = await openPage(`#src=${compressToEncodedURIComponent(text)}`);
  const opened = await page.evaluate(() => window.zelkPage.editor.state.doc.toString());
  check(opened === text, 'a #src= link opens its program');
  await page.evaluate(() => { location.hash = ''; });
  await page.click('#share');
  const hash = await page.waitForFunction(() => (location.hash.startsWith('#src=') ? location.hash : null)).then((h) => h.jsonValue());
  check(decompressFromEncodedURIComponent(hash.slice(5)) === text, 'Share puts the program into the link');
  await page.close();
}

await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
console.log('# figures');
for (const [name, depth, result] of figures) console.log(`#   ${name}${depth ? ` ${depth} bits` : ''}: ${result}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
