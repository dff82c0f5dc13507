// Listening: a play/stop button on each row with a MIDI file, the position
// and the time while it plays; player.js and the synthesizer are loaded on
// the first press. Loaded before app.js, whose rows use it.
"use strict";

// --- listening ------------------------------------------------------------

// The synthesizer: player.js, which loads the rest, on the first press of play.
let playerLoad = null;
function loadPlayer() {
  if (!playerLoad) {
    playerLoad = new Promise((resolve, reject) => {
      const script = el("script", { src: "player.js" });
      script.onload = resolve;
      script.onerror = () => reject(new Error("player.js could not be loaded"));
      document.head.append(script);
    }).then(() => self.SQRP_PLAYER.start(state.audio)).then(() => self.SQRP_PLAYER);
    playerLoad.catch(() => { playerLoad = null; });
  }
  return playerLoad;
}

const clock = (seconds) => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

// The play/stop button of a row with a MIDI file (its clicks are handled by
// wireRows), and while it plays the position and the time.
function playerControls(s) {
  const playing = state.playing === s;
  const controls = (stop) => el("div", { class: "player" }, el("button", { type: "button", class: "play",
    "aria-label": t(stop ? "stop" : "play"), title: t(stop ? "stop" : "play"), text: stop ? "■" : "▶" }));
  // Every row but the one playing has the same: a clone of one made once.
  if (!playing) return piece("player", () => controls(false));
  const box = controls(true);
  const id = `position-${s.id}`;
  box.append(el("label", { for: id, class: "sr-only", text: t("position") }),
    el("progress", { id, class: "position", max: "1", value: "0" }),
    el("span", { class: "time", text: state.playerText || "" }));
  return box;
}

function showPosition(s, text, fraction) {
  state.playerText = text;
  if (!s.row) return;
  const time = s.row.querySelector(".player .time");
  if (time) time.textContent = text;
  const bar = s.row.querySelector("progress.position");
  if (bar && fraction !== undefined) bar.value = fraction;
}

async function play(s) {
  if (state.playing) await stopPlaying();
  // Made in the press itself, so that the browser lets it sound.
  if (!state.audio) state.audio = new AudioContext();
  state.audio.resume();
  state.playing = s;
  state.playerText = t("playerLoading");
  document.body.dataset.player = "loading";
  const button = s.row && s.row.querySelector("button.play");
  renderRow(s);
  if (button && document.activeElement === button) s.row.querySelector("button.play").focus();
  try {
    const player = await loadPlayer();
    if (state.playing !== s) return;
    await player.play(s.result.midi);
    if (state.playing !== s) return;
    document.body.dataset.player = "playing";
    const serial = ++state.playSerial;
    const follow = async () => {
      if (state.playing !== s || state.playSerial !== serial) return;
      const p = await player.position();
      if (state.playing !== s || state.playSerial !== serial) return;
      showPosition(s, `${clock(p.seconds)} / ${clock(p.totalSeconds)}`, p.total ? p.tick / p.total : 0);
      if (!p.playing && p.tick > 0) stopPlaying();
      else state.follow = setTimeout(follow, 200);
    };
    follow();
  } catch (e) {
    console.error(e);
    await stopPlaying();
    document.body.dataset.player = "failed";
    showPosition(s, "");
    setProgressText(t("playerFailed", { why: String(e.message || e) }));
  }
}

async function stopPlaying() {
  const s = state.playing;
  state.playing = null;
  ++state.playSerial;
  clearTimeout(state.follow);
  document.body.dataset.player = "stopped";
  if (s && state.byId.get(s.id) === s) {
    const focused = s.row && document.activeElement === s.row.querySelector("button.play");
    renderRow(s);
    if (focused) s.row.querySelector("button.play").focus();
  }
  if (self.SQRP_PLAYER && playerLoad) await self.SQRP_PLAYER.stop();
}
