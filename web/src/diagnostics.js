// Reading the compiler's messages for the editor: where an error or warning is, and what it says.
//
// An error is reported as
//    File: NAME
//    Error: MESSAGE
//      LINE:SOURCE TEXT
//           ^            (under the column: the last character the compiler read)
//        Symbol :<...>
//   hints...
// and a warning as "NAME:LINE: warning: MESSAGE". Only places in the edited program are marked.

function baseName(path) {
  const i = path.lastIndexOf('/');
  return i >= 0 ? path.slice(i + 1) : path;
}

export function parseDiagnostics(text, programName) {
  const lines = text.split('\n');
  const found = [];
  const warning = /^(.*?):(\d+): warning: (.*)$/;
  for (let i = 0; i < lines.length; ++i) {
    const w = warning.exec(lines[i]);
    if (w) {
      if (baseName(w[1]) === programName) found.push({ line: Number(w[2]), column: 1, severity: 'warning', message: w[3] });
      continue;
    }
    const file = /^ File: (.*)$/.exec(lines[i]);
    if (!file || i + 1 >= lines.length) continue;
    const error = /^ Error: (.*)$/.exec(lines[i + 1]);
    if (!error) continue;
    let message = error[1];
    let line = 1;
    let column = 1;
    const place = /^(\s*)(\d+):/.exec(lines[i + 2] || '');
    if (place) {
      line = Number(place[2]);
      const caret = (lines[i + 3] || '').indexOf('^');
      if (caret >= 0) column = Math.max(1, caret - place[0].length + 1);
    }
    // What follows the place (the symbol, the hints) belongs to the message, up to a blank line.
    let length = 1;
    for (let k = i + (place ? 4 : 2); k < lines.length && lines[k].trim() !== ''; ++k) {
      if (/^ File: /.test(lines[k])) break;
      const symbol = /^\s*Symbol :<(.*)>$/.exec(lines[k]);
      // The symbol ends at the column when it is the text there (a word, not a line's end).
      if (symbol && place) {
        const text = (lines[i + 2] || '').slice(place[0].length);
        if (symbol[1].length > 0 && text.slice(column - symbol[1].length, column) === symbol[1]) length = symbol[1].length;
      }
      message += '\n' + lines[k].trim();
    }
    if (baseName(file[1]) === programName) found.push({ line, column, length, severity: 'error', message });
  }
  // "NAME: error: ..." about the program as a whole.
  for (const l of lines) {
    const whole = /^(.*?): error: (.*)$/.exec(l);
    if (whole && baseName(whole[1]) === programName) found.push({ line: 1, column: 1, severity: 'error', message: whole[2] });
  }
  return found;
}

// The line of "at NAME:LINE in CLASS.METHOD" when NAME is the edited program; 0 otherwise.
export function parseErrorPlace(place, programName) {
  const m = /^at (.*):(\d+)(?: in .*)?$/.exec(place || '');
  return m && baseName(m[1]) === programName ? Number(m[2]) : 0;
}
