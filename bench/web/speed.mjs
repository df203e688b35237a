// Milliseconds a scheduler step takes in Chromium's worker (the time inside the WebAssembly
// host's step, rendering included): node bench/web/speed.mjs SOURCE_DIR STEPS RUNS PROGRAM...
// For each program, the difference between a run of STEPS fixed 20 ms steps and one of 20,
// per step, median of RUNS; prints "PROGRAM MS". Nothing is asserted.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

//    node bench/web/speed.mjs SOURCE_DIR --frame-rate PROGRAM...
// prints "PROGRAM FRAMES_A_SECOND" of a run on the real clock (the page as a user sees it).
const [root, stepsText, runsText, ...rest] = process.argv.slice(2);
const frameRate = stepsText === '--frame-rate';
const programs = frameRate ? [runsText, ...rest] : rest;
const require = createRequire(path.resolve(root, 'web/package.json'));
const puppeteer = require('puppeteer-core');
const { compressToEncodedURIComponent } = require('lz-string');
const { serveSite } = await import(path.resolve(root, 'web/serve.mjs'));
const steps = Number(stepsText);
const runs = Number(runsText);

const server = await serveSite(path.resolve(root, 'build/web/site'), 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });

async function stepMs(source, n) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${base}?fixed=20&steps=${n}&autostart=1#src=${compressToEncodedURIComponent(source)}`);
  await page.waitForFunction(() => ['paused', 'finished', 'error'].includes(document.documentElement.dataset.run), { timeout: 600000 });
  const ms = await page.evaluate(() => Number(document.documentElement.dataset.stepMs));
  await page.close();
  return ms;
}

// Frames presented in a few seconds of a run on the real clock, after its first second.
async function framesPerSecond(source) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${base}?autostart=1#src=${compressToEncodedURIComponent(source)}`);
  await page.waitForFunction(() => document.documentElement.dataset.run === 'running', { timeout: 60000 });
  await new Promise((r) => setTimeout(r, 1000));
  const frames = () => page.evaluate(() => Number(document.documentElement.dataset.frames || 0));
  const f0 = await frames();
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, 4000));
  const rate = ((await frames()) - f0) * 1000 / (Date.now() - t0);
  await page.close();
  return rate;
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
for (const program of frameRate ? programs : []) {
  console.log(`${program} ${(await framesPerSecond(fs.readFileSync(path.resolve(root, program), 'utf8'))).toFixed(1)}`);
}
for (const program of frameRate ? [] : programs) {
  const source = fs.readFileSync(path.resolve(root, program), 'utf8');
  const figures = [];
  for (let i = 0; i < runs; ++i) figures.push(((await stepMs(source, steps)) - (await stepMs(source, 20))) / (steps - 20));
  console.log(`${program} ${median(figures).toFixed(3)}`);
}
await browser.close();
server.close();
