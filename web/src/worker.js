// The worker that runs the VM: it loads the WebAssembly host of the run core and steps the run
// on the real or the virtual clock, sending the page each new frame, the text window's changes
// and the MIDI messages. The page talks to it by messages only; a program that never gives up
// its turn keeps this worker busy, never the page.
/* global createZelkModule */
importScripts('zelk-web.js');

let zelk = null;
let api = null;
let run = null;  // {fixedMs, stepLimit, steps, timer, lastFrame, stepMs}

// Real time spent stepping before the worker looks at its messages again.
const kBatchMs = 12;
// A step due this soon is waited for inside the batch rather than through a timer.
const kInlineWaitMs = 4;
// A timer wakes the worker this much before a step is due and the batch waits out the rest:
// a worker's timers fire 1 to 5 ms late, and each late step delays every later one (the next
// step is due a whole step's length after this one): woken on time, the picture held 41 frames
// a second instead of 50. The price is up to this long of waiting in each 20 ms step.
const kWakeEarlyMs = 4;

createZelkModule({ locateFile: (name) => name }).then((module) => {
  zelk = module;
  const fn = (name, ret, args) => module.cwrap(name, ret, args);
  api = {
    compile: fn('ZelkCompile', 'number', ['string', 'string', 'number']),
    message: fn('ZelkMessage', 'string', []),
    start: fn('ZelkStart', 'number', ['number', 'number', 'number']),
    step: fn('ZelkStep', 'number', []),
    msUntilNextStep: fn('ZelkMsUntilNextStep', 'number', []),
    running: fn('ZelkRunning', 'number', []),
    togglePause: fn('ZelkTogglePause', null, []),
    setFullSpeed: fn('ZelkSetFullSpeed', null, ['number']),
    outcome: fn('ZelkOutcome', 'number', []),
    runErrorCode: fn('ZelkRunErrorCode', 'number', []),
    errorPlace: fn('ZelkErrorPlace', 'string', []),
    framesPresented: fn('ZelkFramesPresented', 'number', []),
    frameRgba: fn('ZelkFrameRgba', 'number', []),
    graphicVisible: fn('ZelkGraphicVisible', 'number', []),
    takeText: fn('ZelkTakeText', 'string', []),
    takeMidi: fn('ZelkTakeMidi', 'string', []),
    keyDown: fn('ZelkKeyDown', null, ['number']),
    keyUp: fn('ZelkKeyUp', null, ['number']),
    releaseKeys: fn('ZelkReleaseKeys', null, []),
    mouse: fn('ZelkMouse', null, ['number', 'number', 'number']),
  };
  postMessage({ type: 'ready' });
});

const kOutcomes = ['none', 'finished', 'error', 'stopped'];

// Sends what the steps since the last update produced.
function sendUpdate(state) {
  const message = {
    type: 'update',
    state,
    steps: run ? run.steps : 0,
    text: JSON.parse(api.takeText()),
    midi: JSON.parse(api.takeMidi()),
    visible: api.graphicVisible() === 1,
    presented: api.framesPresented(),
    stepMs: run ? run.stepMs : 0,  // real time spent inside the steps so far
    frame: null,
  };
  const transfer = [];
  const presented = api.framesPresented();
  if (run && presented !== run.lastFrame) {
    run.lastFrame = presented;
    const start = api.frameRgba();
    message.frame = zelk.HEAPU8.slice(start, start + 640 * 480 * 4).buffer;
    transfer.push(message.frame);
  }
  if (state === 'finished' || state === 'error') {
    message.outcome = kOutcomes[api.outcome()];
    message.errorCode = api.runErrorCode();
    message.place = api.errorPlace();
  }
  postMessage(message, transfer);
}

function stopTimer() {
  if (run && run.timer !== null) {
    clearTimeout(run.timer);
    run.timer = null;
  }
}

function schedule(ms) {
  stopTimer();
  run.timer = setTimeout(() => {
    run.timer = null;
    stepBatch();
  }, ms);
}

// Steps while steps are due, for at most kBatchMs, then reports and plans the next batch.
function stepBatch() {
  if (!run || !api.running()) return;
  const until = performance.now() + kBatchMs;
  for (;;) {
    if (run.stepLimit > 0 && run.steps >= run.stepLimit) {
      api.togglePause();
      sendUpdate('paused');
      return;
    }
    let ms = run.fixedMs > 0 ? 0 : api.msUntilNextStep();
    if (ms < 0) {  // every process waits for a message: nothing more will happen by itself
      sendUpdate('running');
      return;
    }
    if (ms > 0 && ms <= kInlineWaitMs && performance.now() + ms < until) {
      while (api.msUntilNextStep() > 0) { /* a step is due within a few ms */ }
      ms = 0;
    }
    if (ms > 0) {
      sendUpdate('running');
      schedule(ms > kWakeEarlyMs ? ms - kWakeEarlyMs : ms);
      return;
    }
    run.steps += 1;
    const t0 = performance.now();
    const ended = api.step() === 1;
    run.stepMs += performance.now() - t0;
    if (ended || !api.running()) {
      const outcome = kOutcomes[api.outcome()];
      sendUpdate(outcome === 'error' ? 'error' : outcome === 'finished' ? 'finished' : 'paused');
      return;
    }
    if (performance.now() >= until) {
      sendUpdate('running');
      // A paced fixed clock (no step limit) takes its steps at the step's length in real time.
      schedule(run.fixedMs > 0 && run.stepLimit === 0 ? run.fixedMs : 0);
      return;
    }
    if (run.fixedMs > 0 && run.stepLimit === 0) {
      sendUpdate('running');
      schedule(run.fixedMs);
      return;
    }
  }
}

onmessage = (event) => {
  const m = event.data;
  if (!api) return;
  switch (m.type) {
    case 'start': {
      stopTimer();
      run = null;
      const ok = api.compile(m.name, m.source, m.optimize ? 1 : 0) === 1;
      postMessage({ type: 'compiled', ok, message: api.message() });
      if (!ok) return;
      if (api.start(m.depth, m.fixedMs || 0, m.fullSpeed ? 1 : 0) !== 1) {
        postMessage({ type: 'compiled', ok: false, message: api.message() });
        return;
      }
      run = { fixedMs: m.fixedMs || 0, stepLimit: m.steps || 0, steps: 0, timer: null, lastFrame: 0, stepMs: 0 };
      sendUpdate('running');
      stepBatch();
      break;
    }
    case 'pause':
      if (!run) return;
      api.togglePause();
      if (api.running()) {
        if (run.stepLimit > 0 && run.steps >= run.stepLimit) run.stepLimit = 0;  // go on past the limit
        sendUpdate('running');
        stepBatch();
      } else {
        stopTimer();
        sendUpdate('paused');
      }
      break;
    case 'fullSpeed':
      api.setFullSpeed(m.on ? 1 : 0);
      if (run && api.running()) schedule(0);
      break;
    case 'key':
      if (m.down) api.keyDown(m.vk); else api.keyUp(m.vk);
      if (run && api.running()) schedule(0);
      break;
    case 'releaseKeys':
      api.releaseKeys();
      break;
    case 'mouse':
      api.mouse(m.x, m.y, m.state);
      break;
    default:
      break;
  }
};
