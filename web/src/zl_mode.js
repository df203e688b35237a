// The editor's highlighting of programs: keywords, library names, registers, comments, strings
// and numbers. The word lists are those of the editors' syntax files (editors/vim), which the
// build copies into words.json.
import words from 'zelk-words';

const groups = new Map();
for (const [group, list] of Object.entries(words)) for (const w of list) groups.set(w, group);

const kStyle = {
  zlStatement: 'keyword',
  zlStructure: 'keyword',
  zlStorage: 'modifier',
  zlType: 'typeName',
  zlReserved: 'invalid',
  zlSpecial: 'labelName',
  zlRegister: 'variableName.special',
  zlLibrary: 'variableName.standard',
  zlMachine: 'macroName',
};

export const zlLanguage = {
  name: 'zl',
  startState: () => ({ inComment: false, depth: 0 }),
  copyState: (s) => ({ inComment: s.inComment, depth: s.depth }),
  token(stream, state) {
    if (state.inComment) {
      if (stream.skipTo('*/')) {
        stream.next();
        stream.next();
        state.inComment = false;
      } else {
        stream.skipToEnd();
      }
      return 'comment';
    }
    if (stream.eatSpace()) return null;
    if (stream.match('//')) {
      stream.skipToEnd();
      return 'comment';
    }
    if (stream.match('/*')) {
      state.inComment = true;
      return 'comment';
    }
    if (stream.match(/^"[^"]*"?/)) return 'string';
    if (stream.match(/^'[^']*'?/)) return 'string';
    if (stream.match(/^0[xX][0-9a-fA-F]+\b/) || stream.match(/^\d+\b/)) return 'number';
    const word = stream.match(/^[A-Za-z_][A-Za-z0-9_]*/);
    if (word) return kStyle[groups.get(word[0])] || null;
    const c = stream.next();
    if (c === '{') state.depth += 1;
    if (c === '}') state.depth = Math.max(0, state.depth - 1);
    return null;
  },
  // Each open brace indents by one unit (two spaces, as the examples); a line that starts with
  // a closing brace goes back one.
  indent(state, textAfter, cx) {
    if (state.inComment) return null;
    return Math.max(0, state.depth - (/^\s*}/.test(textAfter) ? 1 : 0)) * cx.unit;
  },
  languageData: { commentTokens: { line: '//', block: { open: '/*', close: '*/' } }, indentOnInput: /^\s*}$/ },
};
