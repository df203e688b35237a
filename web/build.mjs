// Builds the static site: node build.mjs SOURCE_DIR WASM_DIR SITE_DIR
// The page's script bundled by esbuild, the worker and the WebAssembly host of the run core,
// the examples (inside index.html), the standard library guide pages and the styles.
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';

const [sourceDir, wasmDir, siteDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!sourceDir || !wasmDir || !siteDir) {
  console.error('usage: node build.mjs SOURCE_DIR WASM_DIR SITE_DIR');
  process.exit(2);
}
const webDir = path.join(sourceDir, 'web');
const soundFont = process.env.ZELK_SOUNDFONT || '/usr/share/sounds/sf2/TimGM6mb.sf2';
const workDir = path.dirname(siteDir);
fs.rmSync(siteDir, { recursive: true, force: true });
fs.mkdirSync(path.join(siteDir, 'docs'), { recursive: true });

// The highlighted words, from the Vim syntax file's keyword groups (its library names follow the
// instruction table; a test of the editors' files keeps them so).
const words = {};
const vim = fs.readFileSync(path.join(sourceDir, 'editors/vim/syntax/zl.vim'), 'utf8');
for (const line of vim.split('\n')) {
  const m = /^syn keyword (zl[A-Za-z]+)\s+(?!contained)(.*)$/.exec(line);
  if (m) (words[m[1]] ||= []).push(...m[2].trim().split(/\s+/));
}
const wordsFile = path.join(workDir, 'words.json');
fs.writeFileSync(wordsFile, JSON.stringify(words));

await build({
  entryPoints: [path.join(webDir, 'src/main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  outfile: path.join(siteDir, 'main.js'),
  alias: { 'zelk-words': wordsFile },
  logLevel: 'warning',
});

// The examples, in the order of their names, inside the page.
const exampleDir = path.join(sourceDir, 'examples');
const examples = fs.readdirSync(exampleDir).filter((n) => n.endsWith('.zl')).sort()
  .map((name) => ({ name, source: fs.readFileSync(path.join(exampleDir, name), 'utf8') }));
const exampleJson = JSON.stringify(examples).replace(/</g, '\\u003c');
const page = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8').replace('@EXAMPLES@', () => exampleJson);
fs.writeFileSync(path.join(siteDir, 'index.html'), page);

for (const [from, to] of [
  [path.join(webDir, 'style.css'), 'style.css'],
  [path.join(webDir, 'src/worker.js'), 'worker.js'],
  [path.join(webDir, 'src/service-worker.js'), 'service-worker.js'],
  [path.join(wasmDir, 'zelk-web.js'), 'zelk-web.js'],
  [path.join(wasmDir, 'zelk-web.wasm'), 'zelk-web.wasm'],
  [path.join(sourceDir, 'docs/language.md'), 'docs/language.md'],
  [path.join(sourceDir, 'docs/library.md'), 'docs/library.md'],
  [path.join(webDir, 'node_modules/spessasynth_lib/dist/spessasynth_processor.min.js'), 'spessasynth_processor.min.js'],
  // The General MIDI SoundFont of Debian's timgm6mb-soundfont.
  [soundFont, 'soundfont.sf2'],
]) {
  fs.copyFileSync(from, path.join(siteDir, to));
}
console.log(`site built in ${path.relative(process.cwd(), siteDir) || '.'}`);
