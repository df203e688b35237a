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
  startState: () => ({ inComment: false }),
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
    stream.next();
    return null;
  },
  languageData: { commentTokens: { line: '//', block: { open: '/*', close: '*/' } } },
};
