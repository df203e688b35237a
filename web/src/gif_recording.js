// A recording of the picture as an animated GIF: each frame the page receives is reduced to a
// palette of at most 256 colours (exact for 8-bit runs and for pictures with few colours) and
// written with the time until the next frame as its delay.
import { GIFEncoder, quantize, applyPalette } from 'gifenc';

// The longest recording; frames after it are not kept.
const kLongestMs = 60000;

export class GifRecording {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.encoder = GIFEncoder();
    this.pending = null;  // {index, palette, time}
    this.start = performance.now();
    this.frames = 0;
  }

  add(rgba) {
    const now = performance.now();
    if (now - this.start > kLongestMs) return;
    this.flush(now);
    const palette = quantize(rgba, 256);
    this.pending = { index: applyPalette(rgba, palette), palette, time: now };
  }

  flush(now) {
    if (!this.pending) return;
    const delay = Math.max(20, Math.round(now - this.pending.time));
    this.encoder.writeFrame(this.pending.index, this.width, this.height, { palette: this.pending.palette, delay });
    this.frames += 1;
    this.pending = null;
  }

  // The file's bytes, or null when no frame was recorded.
  finish() {
    this.flush(performance.now());
    if (this.frames === 0) return null;
    this.encoder.finish();
    return this.encoder.bytes();
  }
}
