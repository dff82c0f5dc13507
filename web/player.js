// Plays MIDI files in the page: FluidSynth (js-synthesizer and its
// libfluidsynth build) with a General MIDI SoundFont, all from this page's
// own folder. Loaded by app.js on the first press of play, so the first load
// of the page carries none of it.
"use strict";
(() => {
  function load(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} could not be loaded`));
      document.head.append(script);
    });
  }

  // The MIDI file's length in ticks and its tempo changes: the seconds at
  // any tick. Only the file's own structure is trusted: lengths past its
  // end stop the reading.
  function tempoMap(bytes) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const u32 = (at) => (at + 4 <= v.byteLength ? v.getUint32(at) : 0);
    const division = v.byteLength >= 14 ? v.getUint16(12) : 96;
    const tempos = [];  // [tick, microseconds per quarter]
    let total = 0;
    let at = 14;
    while (at + 8 <= v.byteLength) {
      const length = u32(at + 4);
      const end = Math.min(v.byteLength, at + 8 + length);
      if (u32(at) === 0x4d54726b) {  // "MTrk"
        let p = at + 8, tick = 0, status = 0;
        const varlen = () => {
          let n = 0;
          for (let k = 0; k < 4 && p < end; ++k) {
            const b = v.getUint8(p++);
            n = n * 128 + (b & 0x7f);
            if (!(b & 0x80)) break;
          }
          return n;
        };
        while (p < end) {
          tick += varlen();
          if (p >= end) break;
          let b = v.getUint8(p);
          if (b & 0x80) { status = b; ++p; } else if (!status) break;
          if (status === 0xff) {
            const type = p < end ? v.getUint8(p++) : 0;
            const n = varlen();
            if (type === 0x51 && n === 3 && p + 3 <= end) tempos.push([tick, (v.getUint8(p) << 16) | (v.getUint8(p + 1) << 8) | v.getUint8(p + 2)]);
            p += n;
            status = 0;
          } else if (status === 0xf0 || status === 0xf7) {
            const n = varlen();  // (read before p is added to: varlen moves p)
            p += n;
            status = 0;
          } else {
            p += (status & 0xf0) === 0xc0 || (status & 0xf0) === 0xd0 ? 1 : 2;
          }
        }
        total = Math.max(total, tick);
      }
      at = end;
    }
    tempos.sort((a, b) => a[0] - b[0]);
    // Ticks per quarter note; an SMPTE division gives ticks per second.
    const smpte = division & 0x8000;
    const perSecond = smpte ? (256 - (division >> 8)) * (division & 0xff) : 0;
    const seconds = (tick) => {
      if (smpte) return tick / perSecond;
      let s = 0, from = 0, tempo = 500000;
      for (const [t, us] of tempos) {
        if (t >= tick) break;
        s += ((t - from) * tempo) / 1e6 / division;
        from = t;
        tempo = us;
      }
      return s + ((tick - from) * tempo) / 1e6 / division;
    };
    return { total, seconds };
  }

  let synth = null, analyser = null, map = null, context = null;

  // The synthesizer and its SoundFont, sounding into `ctx`.
  async function start(ctx) {
    context = ctx;
    // A start that failed (say, at the SoundFont) keeps the scripts it loaded.
    if (!self.Module) await load("synth/libfluidsynth.js");
    if (!self.JSSynth) await load("synth/js-synthesizer.min.js");
    await self.JSSynth.waitForReady();
    const response = await fetch("synth/TimGM6mb.sf2");
    if (!response.ok) throw new Error(`the SoundFont could not be loaded (${response.status})`);
    const soundFont = await response.arrayBuffer();
    synth = new self.JSSynth.Synthesizer();
    synth.init(ctx.sampleRate);
    await synth.loadSFont(soundFont);
    const node = synth.createAudioNode(ctx, 4096);
    // The analyser lets the page (and its test) see that sound is made.
    analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    node.connect(analyser);
    analyser.connect(ctx.destination);
  }

  async function play(midi) {
    map = tempoMap(midi);
    synth.stopPlayer();
    await synth.resetPlayer();
    await synth.addSMFDataToPlayer(midi.slice().buffer);
    await context.resume();
    await synth.playPlayer();
  }

  async function stop() {
    if (!synth) return;
    synth.stopPlayer();
    synth.midiAllSoundsOff();
    await context.suspend();
  }

  // Where the song is: ticks and seconds, of how many; whether it still plays.
  async function position() {
    const tick = Math.min(await synth.retrievePlayerCurrentTick(), map.total);
    return { tick, total: map.total, seconds: map.seconds(tick), totalSeconds: map.seconds(map.total),
      playing: synth.isPlayerPlaying() };
  }

  // The largest sample of the last 2,048 the page sent to the speakers.
  function peak() {
    const a = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(a);
    let m = 0;
    for (const x of a) m = Math.max(m, Math.abs(x));
    return m;
  }

  self.SQRP_PLAYER = { start, play, stop, position, peak, tempoMap, state: () => context.state };
})();
