// The text window: the lines the run's text channel keeps (a line is replaced while it is
// written, character 12 clears the window), shown unwrapped and following the end.
export class TextWindow {
  constructor(element) {
    this.element = element;
    this.first = 0;    // the number of the first line shown
    this.lines = [];   // one element per line
  }

  clear() {
    this.element.textContent = '';
    this.first = 0;
    this.lines = [];
  }

  // changes: {clear, first, from, lines} from the worker.
  apply(changes) {
    if (changes.clear) this.clear();
    if (changes.lines.length === 0 && changes.first === this.first) return;
    const follow = this.atEnd();
    while (this.first < changes.first && this.lines.length > 0) {
      this.lines.shift().remove();
      this.first += 1;
    }
    this.first = changes.first;
    let index = changes.from - this.first;
    for (const text of changes.lines) {
      if (index < this.lines.length) {
        this.lines[index].textContent = text;
      } else {
        const div = document.createElement('div');
        div.textContent = text;
        this.element.appendChild(div);
        this.lines.push(div);
      }
      index += 1;
    }
    if (follow) this.element.scrollTop = this.element.scrollHeight;
  }

  // A report that is not the program's output (the compiler's messages).
  showReport(text) {
    this.clear();
    for (const line of text.replace(/\n$/, '').split('\n')) this.apply({ clear: false, first: 0, from: this.lines.length, lines: [line] });
  }

  atEnd() {
    const e = this.element;
    return e.scrollHeight - e.scrollTop - e.clientHeight < 4;
  }

  text() {
    return this.lines.map((l) => l.textContent).join('\n');
  }
}
