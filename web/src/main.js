// The page: editor, controls, the picture and the text window, talking to the worker that runs
// the VM. The run state is on document.documentElement.dataset.run (idle, running, paused,
// finished, error).
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, indentOnInput, indentUnit, syntaxHighlighting, defaultHighlightStyle, StreamLanguage } from '@codemirror/language';
import { setDiagnostics, lintGutter } from '@codemirror/lint';
import { compressToEncodedURIComponent, decompressFromEncodedURIComponent } from 'lz-string';
import { zlLanguage } from './zl_mode.js';
import { parseDiagnostics, parseErrorPlace } from './diagnostics.js';
import { TextWindow } from './text_window.js';
import { Sound } from './sound.js';
import { GifRecording } from './gif_recording.js';

const kWidth = 640;
const kHeight = 480;
const kStorageKey = 'zelk.source';
// A pause that the worker has not answered by then means a step that never ends.
const kPauseAnswerMs = 100;

const examples = JSON.parse(document.getElementById('example-list').textContent);
const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);

const canvas = $('screen');
const context = canvas.getContext('2d');
const textWindow = new TextWindow($('text'));
const status = $('status');
const sound = new Sound();

let worker = null;
let workerReady = null;
let pauseTimer = null;
let programName = 'program.zl';
let recording = null;  // a GifRecording while the GIF button is on

function setState(state) {
  document.documentElement.dataset.run = state;
  $('pause').disabled = !(state === 'running' || state === 'paused');
  $('pause').textContent = state === 'paused' ? 'Continue' : 'Pause';
}

function setStatus(text) {
  status.textContent = text;
}

// --- The editor -----------------------------------------------------------------------------

function initialSource() {
  const hash = location.hash.startsWith('#src=') ? location.hash.slice(5) : '';
  if (hash) {
    const text = decompressFromEncodedURIComponent(hash);
    if (text !== null && text !== '') return { text, name: 'program.zl' };
  }
  const example = params.get('example');
  if (example) {
    const found = examples.find((e) => e.name === example || e.name === example + '.zl');
    if (found) return { text: found.source, name: found.name };
  }
  const stored = localStorage.getItem(kStorageKey);
  if (stored !== null) return { text: stored, name: 'program.zl' };
  const first = examples.find((e) => e.name === 'cube.zl') || examples[0];
  return { text: first.source, name: first.name };
}

const initial = initialSource();
programName = initial.name;

const editor = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: initial.text,
    extensions: [
      lineNumbers(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      indentOnInput(),
      indentUnit.of('  '),
      bracketMatching(),
      StreamLanguage.define(zlLanguage),
      syntaxHighlighting(defaultHighlightStyle),
      lintGutter(),
      keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) {
          localStorage.setItem(kStorageKey, update.state.doc.toString());
          setTimeout(() => editor.dispatch(setDiagnostics(editor.state, [])), 0);
        }
      }),
    ],
  }),
});
localStorage.setItem(kStorageKey, initial.text);

function source() {
  return editor.state.doc.toString();
}

function markDiagnostics(list) {
  const doc = editor.state.doc;
  const marks = list.map((d) => {
    const line = doc.line(Math.min(Math.max(d.line, 1), doc.lines));
    // The compiler's column is the last character it read: the symbol ends there.
    const end = Math.min(line.from + Math.max(d.column, 1), line.to);
    let from = Math.max(line.from, end - Math.max(d.length || 1, 1));
    let to = Math.max(end, from);
    if (d.wholeLine) {
      from = line.from + (/^\s*/.exec(line.text)[0].length);
      to = line.to;
    }
    return { from, to, severity: d.severity, message: d.message };
  });
  editor.dispatch(setDiagnostics(editor.state, marks));
  if (marks.length > 0) {
    editor.dispatch({ selection: { anchor: marks[0].from }, scrollIntoView: true });
  }
}

// --- The worker ---------------------------------------------------------------------------

function startWorker() {
  worker = new Worker('worker.js');
  workerReady = new Promise((resolve) => {
    worker.onmessage = (event) => {
      if (event.data.type === 'ready') {
        worker.onmessage = onWorkerMessage;
        resolve();
      }
    };
  });
}

function onWorkerMessage(event) {
  const m = event.data;
  if (m.type === 'compiled') {
    if (!m.ok) {
      setState('error');
      textWindow.showReport(m.message);
      markDiagnostics(parseDiagnostics(m.message, programName));
      setStatus('The program did not compile.');
    } else if (m.message) {
      markDiagnostics(parseDiagnostics(m.message, programName));
    }
    return;
  }
  if (m.type !== 'update') return;
  if (pauseTimer !== null) {
    if (m.state === 'running') return;  // sent before the worker saw the pause
    clearTimeout(pauseTimer);
    pauseTimer = null;
  }
  textWindow.apply(m.text);
  if (m.midi.length > 0) sound.play(m.midi);
  if (m.state !== 'running') sound.silence();
  if (m.frame) drawFrame(new Uint8ClampedArray(m.frame));
  canvas.classList.toggle('hidden-picture', !m.visible && !m.frame && !canvas.dataset.frames);
  document.documentElement.dataset.steps = String(m.steps);
  document.documentElement.dataset.frames = String(m.presented);
  document.documentElement.dataset.stepMs = m.stepMs.toFixed(3);
  setState(m.state);
  if (m.state === 'error') {
    const line = parseErrorPlace(m.place, programName);
    if (line > 0) markDiagnostics([{ line, column: 1, wholeLine: true, severity: 'error', message: `run-time error ${m.errorCode}: see the report in the text window` }]);
    setStatus(`Run-time error ${m.errorCode}${m.place ? ' ' + m.place : ''}.`);
  } else if (m.state === 'finished') {
    setStatus('Finished.');
  } else if (m.state === 'paused') {
    setStatus(`Paused after ${m.steps} steps.`);
  } else {
    setStatus('Running.');
  }
}

let pendingFrame = null;
function drawFrame(pixels) {
  if (recording) recording.add(new Uint8Array(pixels.buffer.slice(0)));
  const first = pendingFrame === null;
  pendingFrame = pixels;
  canvas.dataset.frames = String(Number(canvas.dataset.frames || 0) + 1);
  // Frames are painted at the display's rate; one that is due now is painted at once, so the
  // canvas always holds the last frame the page was sent by the time the state is shown.
  context.putImageData(new ImageData(pixels, kWidth, kHeight), 0, 0);
  if (first) requestAnimationFrame(() => { pendingFrame = null; });
}

function clearPicture() {
  context.fillStyle = '#000';
  context.fillRect(0, 0, kWidth, kHeight);
  delete canvas.dataset.frames;
}

async function start(options = {}) {
  if (pauseTimer !== null) {
    clearTimeout(pauseTimer);
    pauseTimer = null;
  }
  await workerReady;
  clearPicture();
  textWindow.clear();
  editor.dispatch(setDiagnostics(editor.state, []));
  setStatus('Compiling...');
  const depth = Number(document.querySelector('input[name=depth]:checked').value);
  worker.postMessage({
    type: 'start',
    name: programName,
    source: source(),
    depth,
    fixedMs: options.fixedMs || 0,
    steps: options.steps || 0,
    fullSpeed: $('fullspeed').checked,
  });
}

// Pause or continue. The page shows the pause at once and takes nothing more from the run; a
// worker that does not answer the pause soon is inside a step that does not end (a process
// that never gives up its turn): it is replaced, and the run with it.
function togglePause() {
  const state = document.documentElement.dataset.run;
  if (state !== 'running' && state !== 'paused') return;
  worker.postMessage({ type: 'pause' });
  if (state !== 'running') return;
  setState('paused');
  sound.silence();
  pauseTimer = setTimeout(() => {
    pauseTimer = null;
    worker.terminate();
    startWorker();
    setState('paused');
    $('pause').disabled = true;
    setStatus('Stopped: a process had not given up its turn, so the run cannot go on. Start runs it afresh.');
  }, kPauseAnswerMs);
}

// --- Input ----------------------------------------------------------------------------------

function mouseState(event) {
  let state = 0;
  if (event.shiftKey) state |= 1;
  if (event.altKey) state |= 2;
  if (event.ctrlKey) state |= 4;
  if (event.buttons & 2) state |= 8;
  if (event.buttons & 1) state |= 16;
  if (event.buttons & 4) state |= 32;
  return state;
}

function pictureMouse(event, extra = 0) {
  const r = canvas.getBoundingClientRect();
  // The picture is scaled to fit while keeping 4:3 (object-fit: contain).
  const scale = Math.min(r.width / kWidth, r.height / kHeight);
  const left = r.left + (r.width - kWidth * scale) / 2;
  const top = r.top + (r.height - kHeight * scale) / 2;
  const x = Math.floor((event.clientX - left) / scale);
  const y = Math.floor((event.clientY - top) / scale);
  worker.postMessage({ type: 'mouse', x: Math.max(0, Math.min(kWidth - 1, x)), y: Math.max(0, Math.min(kHeight - 1, y)), state: mouseState(event) | extra });
}

function keyEvent(down) {
  return (event) => {
    if (event.ctrlKey && !down) return;
    const vk = event.keyCode;
    if (!vk) return;
    worker.postMessage({ type: 'key', down, vk });
    if (vk !== 116 && vk !== 122) event.preventDefault();  // F5 and F11 stay the browser's
  };
}

for (const target of [canvas, $('text')]) {
  target.addEventListener('keydown', keyEvent(true));
  target.addEventListener('keyup', keyEvent(false));
  target.addEventListener('blur', () => worker.postMessage({ type: 'releaseKeys' }));
}
canvas.addEventListener('mousemove', pictureMouse);
canvas.addEventListener('mousedown', (event) => { sound.resume(); canvas.focus(); pictureMouse(event); event.preventDefault(); });
canvas.addEventListener('mouseup', pictureMouse);
canvas.addEventListener('dblclick', (event) => pictureMouse(event, 64));
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

// --- Controls -------------------------------------------------------------------------------

const exampleMenu = $('examples');
for (const e of examples) {
  const option = document.createElement('option');
  option.value = e.name;
  option.textContent = e.name;
  exampleMenu.appendChild(option);
}
exampleMenu.addEventListener('change', () => {
  const found = examples.find((e) => e.name === exampleMenu.value);
  if (!found) return;
  programName = found.name;
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: found.source } });
  exampleMenu.value = '';
});

$('start').addEventListener('click', () => { sound.resume(); start(); });
$('pause').addEventListener('click', () => { sound.resume(); togglePause(); });
$('fullspeed').addEventListener('change', () => worker.postMessage({ type: 'fullSpeed', on: $('fullspeed').checked }));
$('share').addEventListener('click', async () => {
  const link = `${location.origin}${location.pathname}#src=${compressToEncodedURIComponent(source())}`;
  window.history.replaceState(null, '', link);
  try {
    await navigator.clipboard.writeText(link);
    setStatus('A link to this program is on the clipboard.');
  } catch (e) {
    setStatus('The link to this program is in the address bar.');
  }
});
$('download-png').addEventListener('click', () => {
  canvas.toBlob((blob) => download(blob, programName.replace(/\.zl$/, '') + '.png'), 'image/png');
});

$('record-gif').addEventListener('click', () => {
  const button = $('record-gif');
  if (!recording) {
    recording = new GifRecording(kWidth, kHeight);
    button.classList.add('recording');
    button.textContent = 'Stop GIF';
    setStatus('Recording the picture as GIF (up to a minute); Stop GIF saves it.');
    return;
  }
  const bytes = recording.finish();
  recording = null;
  button.classList.remove('recording');
  button.textContent = 'GIF';
  if (bytes) download(new Blob([bytes], { type: 'image/gif' }), programName.replace(/\.zl$/, '') + '.gif');
  setStatus(bytes ? 'GIF saved.' : 'No frame was shown while recording; no GIF saved.');
});

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// --- Start-up -------------------------------------------------------------------------------

const depth = params.get('depth');
if (depth === '8' || depth === '16' || depth === '32') {
  document.querySelector(`input[name=depth][value="${depth}"]`).checked = true;
}
clearPicture();
setState('idle');
startWorker();
if (params.get('autostart') === '1') {
  const fixedMs = Number(params.get('fixed') || 0);
  const steps = Number(params.get('steps') || 0);
  start({ fixedMs: fixedMs > 0 ? fixedMs : 0, steps: steps > 0 ? steps : 0 });
}
if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
  navigator.serviceWorker.register('service-worker.js').catch(() => {});
}
window.zelkPage = { editor, start, togglePause, sound };
