// Runs before main in every program of the wasm build: the program sees Node's environment
// variables (emscripten otherwise gives it a fixed set of its own), as a native one sees its
// process's.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof process === 'undefined') return;
  for (var name in process.env) ENV[name] = process.env[name];
});
