// Note and Midi through a General MIDI SoundFont synthesizer in Web Audio. Browsers start sound
// only after a user gesture, so the audio context is made at the first click (Start, Pause, the
// picture); messages that come before it are dropped, and a page started by a link never waits
// for sound.
import { WorkletSynthesizer } from 'spessasynth_lib';

// The data bytes after each kind of status byte (0x80 .. 0xE0); system messages are not sent.
const kDataBytes = { 0x80: 2, 0x90: 2, 0xa0: 2, 0xb0: 2, 0xc0: 1, 0xd0: 1, 0xe0: 2 };

export class Sound {
  constructor() {
    this.context = null;
    this.synth = null;
    this.ready = null;
    this.notes = 0;     // note-ons handed to the synthesizer
    this.error = '';
  }

  // At a user gesture: makes the audio context (once) and loads the synthesizer and SoundFont.
  resume() {
    if (!this.context) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) {
        this.error = 'this browser has no Web Audio';
        return;
      }
      this.context = new Context();
      this.ready = this.load().catch((e) => {
        this.error = String(e && e.message ? e.message : e);
        this.synth = null;
      });
    }
    if (this.context.state !== 'running') this.context.resume().catch(() => {});
  }

  async load() {
    await this.context.audioWorklet.addModule('spessasynth_processor.min.js');
    const synth = new WorkletSynthesizer(this.context);
    synth.connect(this.context.destination);
    const response = await fetch('soundfont.sf2');
    if (!response.ok) throw new Error(`soundfont.sf2: ${response.status}`);
    await synth.soundBankManager.addSoundBank(await response.arrayBuffer(), 'main');
    await synth.isReady;
    this.synth = synth;
  }

  // messages: [time ms, message, ...] as the worker sends them; played as they come.
  play(messages) {
    if (!this.synth) return;
    for (let i = 1; i < messages.length; i += 2) {
      const m = messages[i];
      const status = m & 0xff;
      const count = kDataBytes[status & 0xf0];
      if (count === undefined) continue;
      const bytes = count === 2 ? [status, (m >> 8) & 0x7f, (m >> 16) & 0x7f] : [status, (m >> 8) & 0x7f];
      this.synth.sendMessage(bytes);
      if ((status & 0xf0) === 0x90 && bytes[2] > 0) this.notes += 1;
    }
  }

  // Every sounding note off, as when a run stops.
  silence() {
    if (!this.synth) return;
    for (let channel = 0; channel < 16; ++channel) this.synth.sendMessage([0xb0 | channel, 123, 0]);
  }
}
