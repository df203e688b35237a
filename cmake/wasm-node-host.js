// Runs before main in every program of the wasm build: a program that reads environment
// variables sees Node's (emscripten otherwise gives it a fixed set of its own), as a native
// one sees its process's.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof process === 'undefined' || typeof ENV === 'undefined') return;
  for (var name in process.env) ENV[name] = process.env[name];
});
