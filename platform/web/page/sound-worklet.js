// The sound device's output (sound_web.js drives it): a copy of the ring of
// its own, played round from the play cursor. In an audio worklet it is the
// processor "tusse-ring" and hears its messages through its port; on a page
// that offers no worklets (not a secure context) a script processor loads
// this file too and calls the player directly.
//
// A page's frame loop can stall (a hidden tab gets no frames; a first frame
// can be slow), and with it the refills. So the output plays no further than
// three quarters of a ring past where it stood when bytes last came: never
// into sound that the show has not yet replaced. It falls silent and its
// cursor waits, where going round would replay old sound and put the show's
// clock a second back. Refills come every tenth of a second, long before.
'use strict';

class TusseRingPlayer {
  constructor() {
    this.bytes = new Uint8Array(0);
    this.samples = new Int16Array(0);
    this.frames = 0;
    this.at = 0;        // the next frame to play
    this.played = 0;    // frames played since the position was set
    this.limit = 0;     // ...and as far as they may go
    this.playedEnd = 0; // the context frame at which the last of them ends
    this.epoch = 0;     // which setting of the position the count belongs to
    this.playing = false;
    this.silent = false;
  }

  // {type: 'ring', data}: the whole ring (an ArrayBuffer of 16-bit
  // little-endian stereo frames); 'write' {offset, data}: bytes written at a
  // byte offset; 'position' {frame, epoch}; 'play' {silent}; 'stop'.
  message(m) {
    switch (m.type) {
      case 'ring':
        this.bytes = new Uint8Array(m.data);
        this.samples = new Int16Array(m.data);
        this.frames = m.data.byteLength >> 2;
        this.at %= Math.max(this.frames, 1);
        this.limit = this.played + this.ahead();
        break;
      case 'write':
        this.bytes.set(new Uint8Array(m.data), m.offset);
        this.limit = Math.max(this.limit, this.played + this.ahead());
        break;
      case 'position':
        this.at = m.frame;
        this.played = 0;
        this.limit = this.ahead();
        this.epoch = m.epoch;
        break;
      case 'play':
        this.playing = true;
        this.silent = !!m.silent;
        break;
      case 'stop':
        this.playing = false;
        break;
    }
  }

  ahead() {
    return Math.floor(this.frames * 3 / 4);
  }

  // Fills both channels, which the context plays from its frame `startFrame`
  // on; returns the frames played (0 while stopped).
  render(left, right, startFrame) {
    const count = this.playing ? Math.max(0, Math.min(left.length, this.limit - this.played)) : 0;
    const samples = this.samples;
    const frames = this.frames;
    let at = this.at;
    for (let i = 0; i < count; i++) {
      left[i] = samples[2 * at] / 32768;
      right[i] = samples[2 * at + 1] / 32768;
      if (++at === frames)
        at = 0;
    }
    this.at = at;
    left.fill(0, this.silent ? 0 : count);
    right.fill(0, this.silent ? 0 : count);
    this.played += count;
    if (count > 0)
      this.playedEnd = startFrame + count;
    return count;
  }

  // What the page's cursor follows: the frames played, and where on the
  // context's time line the last of them ends (so how long until it is heard).
  report() {
    return {epoch: this.epoch, played: this.played, playedEnd: this.playedEnd};
  }
}

if (typeof registerProcessor === 'function') {
  // A report per 256 frames (6 ms): the page's cursor may not pass what the
  // latest report says was played, and an output whose latency is about a
  // report's length would have it stand still until the next one.
  const reportFrames = 256;

  class TusseRingProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.player = new TusseRingPlayer();
      this.unreported = 0;
      this.port.onmessage = (event) => this.player.message(event.data);
    }

    process(inputs, outputs) {
      const out = outputs[0];
      this.unreported += this.player.render(out[0], out[1] || out[0], currentFrame);
      if (this.unreported >= reportFrames) {
        this.unreported = 0;
        this.port.postMessage(this.player.report());
      }
      return true;
    }
  }

  registerProcessor('tusse-ring', TusseRingProcessor);
} else {
  globalThis.TusseRingPlayer = TusseRingPlayer;
}
