// The page around the emulator core (zxorv-core.js and .wasm): the screen on
// a canvas, the PC keyboard, sound through Web Audio, files by picker, drop
// and link, and the buttons. window.zxorv gives tests and scripts a handle.
"use strict";

(function () {
  const ROM = "opense.rom";
  // KeyboardEvent.code to the emulator's key codes (the terminal's numbering).
  const KEY_CODES = {
    Escape: 1, F1: 2, F2: 3, F3: 4, F4: 5, F5: 6, F6: 7, F7: 8, F8: 9, F9: 10, F10: 11,
    F11: 12, F12: 13, PrintScreen: 14, ScrollLock: 15, Pause: 16, Backquote: 17,
    Digit1: 18, Digit2: 19, Digit3: 20, Digit4: 21, Digit5: 22, Digit6: 23, Digit7: 24,
    Digit8: 25, Digit9: 26, Digit0: 27, Minus: 28, Equal: 29, Backspace: 30, Tab: 31,
    KeyQ: 32, KeyW: 33, KeyE: 34, KeyR: 35, KeyT: 36, KeyY: 37, KeyU: 38, KeyI: 39,
    KeyO: 40, KeyP: 41, BracketLeft: 42, BracketRight: 43, Enter: 44, CapsLock: 45,
    KeyA: 46, KeyS: 47, KeyD: 48, KeyF: 49, KeyG: 50, KeyH: 51, KeyJ: 52, KeyK: 53,
    KeyL: 54, Semicolon: 55, Quote: 56, Backslash: 57, ShiftLeft: 58, IntlBackslash: 59,
    KeyZ: 60, KeyX: 61, KeyC: 62, KeyV: 63, KeyB: 64, KeyM: 65, KeyN: 66, Comma: 67,
    Period: 68, Slash: 69, ShiftRight: 70, ControlLeft: 71, MetaLeft: 72, AltLeft: 75,
    Space: 76, AltRight: 77, MetaRight: 79, ContextMenu: 80, ControlRight: 81,
    NumLock: 82, NumpadDivide: 83, NumpadMultiply: 84, NumpadSubtract: 85, Numpad7: 86,
    Numpad8: 87, Numpad9: 88, NumpadAdd: 89, Numpad4: 90, Numpad5: 91, Numpad6: 92,
    Numpad1: 93, Numpad2: 94, Numpad3: 95, NumpadEnter: 96, Numpad0: 97,
    NumpadDecimal: 98, Insert: 99, Home: 100, PageUp: 101, Delete: 102, End: 103,
    PageDown: 104, ArrowUp: 105, ArrowLeft: 106, ArrowDown: 107, ArrowRight: 108,
  };
  const EV_PRESS = 1, EV_RELEASE = 2, EV_CHAR = 4, CHAR_SHIFT = 8;
  // With a joystick chosen the arrows act as the keypad's 8 4 6 2.
  const ARROW_AS_KEYPAD = { 105: 87, 106: 90, 107: 94, 108: 92 };
  const CAPS = 70, SYMBOL = 71;  // right Shift and left Ctrl: the Spectrum's shifts
  const AUDIO_LATENCY_S = 0.12;  // sound queued beyond this is dropped
  const MIN_HOLD_MS = 50;        // shortest key press passed on

  const $ = (id) => document.getElementById(id);
  const canvas = $("screen");
  const ctx = canvas.getContext("2d", { alpha: false });
  let core = null;
  let image = null;      // ImageData of the current frame
  let model = "48K";
  let joystick = 0;
  let shownPaused = false;
  const held = new Map();  // KeyboardEvent.code -> {code: the key code its press sent, since}
  const sticky = new Set();
  let log = [];          // lines the core wrote since the last look
  const audio = { ctx: null, node: null, queue: [], queued: 0, offset: 0, played: 0, peak: 0 };

  function status(text, error) {
    const s = $("status");
    s.textContent = text;
    s.classList.toggle("error", !!error);
  }

  function takeLog() {
    const lines = log;
    log = [];
    return lines;
  }

  // --- the screen ---

  function fitCanvas() {
    const w = canvas.width, h = canvas.height;
    const ratio = window.devicePixelRatio || 1;
    const box = $("screen-box").parentElement.clientWidth;
    const room = Math.min(box, window.innerWidth - 16) * ratio;
    const tall = (window.innerHeight - 180) * ratio;
    const scale = Math.max(1, Math.floor(Math.min(room / w, tall / h)));
    canvas.style.width = (w * scale) / ratio + "px";
    canvas.style.height = (h * scale) / ratio + "px";
  }

  function drawFrame() {
    const w = core._web_frame_width(), h = core._web_frame_height();
    const ptr = core._web_frame_pixels();
    if (!ptr || !w || !h) return;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      fitCanvas();
    }
    if (!image || image.width !== w || image.height !== h) image = ctx.createImageData(w, h);
    const rgb = core.HEAPU8.subarray(ptr, ptr + w * h * 3);
    const out = image.data;
    for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) {
      out[o] = rgb[i];
      out[o + 1] = rgb[i + 1];
      out[o + 2] = rgb[i + 2];
      out[o + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
  }

  // --- the run loop: one call per animation frame, paced by the page's clock ---

  function tick(now) {
    core._web_tick(now);
    if (core._web_frame_take()) drawFrame();
    pumpAudio();
    const paused = core._web_paused() !== 0;
    if (paused !== shownPaused) {
      shownPaused = paused;
      $("pause").textContent = paused ? "Run" : "Pause";
      $("pause").setAttribute("aria-pressed", paused ? "true" : "false");
    }
    requestAnimationFrame(tick);
  }

  // --- sound ---

  function startAudio() {
    if (!core) return;
    if (audio.ctx) {
      if (audio.ctx.state === "suspended") audio.ctx.resume();
      return;
    }
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    audio.ctx = new Ctx();
    audio.node = audio.ctx.createScriptProcessor(2048, 0, 1);
    audio.node.onaudioprocess = playAudio;
    audio.node.connect(audio.ctx.destination);
    core._web_audio_start(Math.round(audio.ctx.sampleRate));
    if (audio.ctx.state === "suspended") audio.ctx.resume();
  }

  function pumpAudio() {
    if (!audio.ctx) return;
    for (;;) {
      const n = core._web_audio_read(4096);
      if (!n) break;
      const ptr = core._web_audio_samples() >> 1;
      const src = core.HEAP16.subarray(ptr, ptr + n);
      const chunk = new Float32Array(n);
      for (let i = 0; i < n; i++) chunk[i] = src[i] / 32768;
      audio.queue.push(chunk);
      audio.queued += n;
    }
    const limit = AUDIO_LATENCY_S * audio.ctx.sampleRate;
    while (audio.queued > limit && audio.queue.length > 1) {
      audio.queued -= audio.queue[0].length - audio.offset;
      audio.queue.shift();
      audio.offset = 0;
    }
  }

  function playAudio(e) {
    const out = e.outputBuffer.getChannelData(0);
    let i = 0;
    while (i < out.length && audio.queue.length) {
      const chunk = audio.queue[0];
      const k = Math.min(out.length - i, chunk.length - audio.offset);
      for (let j = 0; j < k; j++) {
        const v = chunk[audio.offset + j];
        out[i + j] = v;
        const a = Math.abs(v);
        if (a > audio.peak) audio.peak = a;
      }
      audio.played += k;
      i += k;
      audio.offset += k;
      audio.queued -= k;
      if (audio.offset === chunk.length) {
        audio.queue.shift();
        audio.offset = 0;
      }
    }
    out.fill(0, i);
  }

  // --- keys ---

  function inForm(e) {
    const t = e.target;
    return t && (t.tagName === "SELECT" || t.tagName === "INPUT" || t.tagName === "TEXTAREA");
  }

  function keyCode(e) {
    let code = KEY_CODES[e.code];
    if (code === undefined) return undefined;
    if (joystick !== 0 && ARROW_AS_KEYPAD[code]) code = ARROW_AS_KEYPAD[code];
    return code;
  }

  function press(code, ch) {
    if (ch) core._web_key(EV_CHAR, code | (ch << CHAR_SHIFT));
    else core._web_key(EV_PRESS, code);
  }

  function release(code) {
    core._web_key(EV_RELEASE, code);
  }

  function releaseSticky() {
    for (const code of sticky) release(code);
    sticky.clear();
    for (const b of document.querySelectorAll("[data-sticky]")) b.setAttribute("aria-pressed", "false");
  }

  document.addEventListener("keydown", (e) => {
    startAudio();
    if (!core || inForm(e) || e.metaKey) return;
    const code = keyCode(e);
    if (code === undefined) return;
    e.preventDefault();
    if (e.repeat || held.has(e.code)) return;
    held.set(e.code, { code, since: performance.now() });
    // A key that types one character on the PC sends that character.
    const chars = [...e.key];
    const ch = chars.length === 1 ? chars[0].codePointAt(0) : 0;
    press(code, ch);
  });

  document.addEventListener("keyup", (e) => {
    if (!core || !held.has(e.code)) return;
    e.preventDefault();
    const { code, since } = held.get(e.code);
    held.delete(e.code);
    // The machine takes keys at its frame interrupt: a tap shorter than a
    // few frames would come and go unseen between two of them.
    const left = MIN_HOLD_MS - (performance.now() - since);
    const up = () => {
      release(code);
      if (sticky.size && code !== CAPS && code !== SYMBOL) releaseSticky();
    };
    if (left > 0) setTimeout(up, left);
    else up();
  });

  // Keys held when the page loses the keyboard never see their release.
  window.addEventListener("blur", () => {
    if (!core) return;
    for (const { code } of held.values()) release(code);
    held.clear();
  });

  function pressFor(codes, ms) {
    for (const c of codes) press(c, 0);
    setTimeout(() => {
      for (const c of codes.slice().reverse()) release(c);
      releaseSticky();
    }, ms);
  }

  for (const b of document.querySelectorAll("[data-keys]")) {
    b.addEventListener("click", () => {
      startAudio();
      pressFor(b.dataset.keys.split(" ").map(Number), 120);
      canvas.focus();
    });
  }
  for (const b of document.querySelectorAll("[data-sticky]")) {
    b.setAttribute("aria-pressed", "false");
    b.addEventListener("click", () => {
      startAudio();
      const code = Number(b.dataset.sticky);
      if (sticky.has(code)) {
        sticky.delete(code);
        release(code);
        b.setAttribute("aria-pressed", "false");
      } else {
        sticky.add(code);
        press(code, 0);
        b.setAttribute("aria-pressed", "true");
      }
      canvas.focus();
    });
  }

  // --- files ---

  // Gives the bytes to the core under the file's own base name, in the
  // core's current folder (its extension chooses the loader; messages name
  // it as the user knows it). True when it loaded.
  function loadBytes(name, bytes) {
    const base = name.split(/[\\/]/).pop().replace(/[^\w.\-]/g, "_") || "file";
    try {
      core.FS.writeFile(base, bytes);
    } catch (e) {
      status("Cannot load " + name + " (" + e + ")", true);
      return false;
    }
    takeLog();
    const rc = core.ccall("web_load", "number", ["string"], [base]);
    const lines = takeLog();
    try {
      core.FS.unlink(base);
    } catch (e) { /* gone */ }
    if (rc !== 0) {
      const said = lines.filter((l) => l.trim() !== "").join(" ");
      status(said || "Cannot load " + base, true);
      return false;
    }
    // A 128K snapshot brings up the machine it needs.
    const now = core.ccall("web_model", "string", [], []);
    if (now !== model) {
      model = now;
      $("model").value = model;
      core._web_set_joystick(joystick);
      status("Loaded " + base + " (ZX Spectrum " + model + ")");
    } else {
      status("Loaded " + base);
    }
    return true;
  }

  async function loadFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    loadBytes(file.name, bytes);
    canvas.focus();
  }

  $("file").addEventListener("change", (e) => {
    startAudio();
    const f = e.target.files[0];
    if (f) loadFile(f);
    e.target.value = "";
  });

  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    $("drop-hint").hidden = false;
  });
  document.addEventListener("dragleave", (e) => {
    if (e.target === document.documentElement || e.relatedTarget === null) $("drop-hint").hidden = true;
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    $("drop-hint").hidden = true;
    startAudio();
    const f = e.dataTransfer.files[0];
    if (f) loadFile(f);
  });

  // A file named by ?load= (on this site only) loads at start.
  async function loadFromLink(param) {
    const url = new URL(param, location.href);
    if (url.origin !== location.origin) {
      status("Not loaded: " + param + " is not on this site", true);
      return;
    }
    try {
      const r = await fetch(url);
      if (!r.ok) throw new Error(r.status + " " + r.statusText);
      loadBytes(url.pathname, new Uint8Array(await r.arrayBuffer()));
    } catch (e) {
      status("Cannot fetch " + param + " (" + e.message + ")", true);
    }
  }

  // --- buttons ---

  function download(name, blob) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  function screenshot() {
    canvas.toBlob((blob) => download("zxorv.png", blob), "image/png");
  }

  function snapshot() {
    const path = "/zxorv.szx";
    takeLog();
    if (core.ccall("web_save", "number", ["string"], [path]) !== 0) {
      status(takeLog().join(" ") || "The snapshot could not be written", true);
      return;
    }
    const bytes = core.FS.readFile(path);
    core.FS.unlink(path);
    download("zxorv.szx", new Blob([bytes], { type: "application/octet-stream" }));
  }

  function start() {
    takeLog();
    if (core.ccall("web_start", "number", ["string", "string"], ["/" + ROM, model]) !== 0) {
      status(takeLog().join(" ") || "The machine could not be built", true);
      return false;
    }
    core._web_set_speed(Number($("speed").value));
    core._web_set_joystick(joystick);
    status("ZX Spectrum " + model);
    return true;
  }

  $("reset").addEventListener("click", () => {
    core._web_reset();
    canvas.focus();
  });
  $("pause").addEventListener("click", () => {
    core._web_pause(core._web_paused() ? 0 : 1);
    canvas.focus();
  });
  // A choice made, the keys go back to the Spectrum.
  function choice(id, act) {
    $(id).addEventListener("change", (e) => {
      act(e.target.value);
      e.target.blur();
      canvas.focus();
    });
  }
  choice("speed", (v) => core._web_set_speed(Number(v)));
  choice("model", (v) => {
    model = v;
    start();
  });
  choice("joystick", (v) => {
    joystick = Number(v);
    core._web_set_joystick(joystick);
  });
  $("screenshot").addEventListener("click", () => {
    screenshot();
    canvas.focus();
  });
  $("snapshot").addEventListener("click", () => {
    snapshot();
    canvas.focus();
  });
  canvas.addEventListener("pointerdown", () => {
    startAudio();
    canvas.focus();
  });
  window.addEventListener("resize", fitCanvas);

  // --- the benchmark mode: ?bench=FILE runs that workload unpaced ---

  async function bench(param, seconds) {
    status("Benchmark running…");
    const r = await fetch(new URL(param, location.href));
    const prog = new Uint8Array(await r.arrayBuffer());
    const ptr = core._malloc(prog.length);
    core.HEAPU8.set(prog, ptr);
    const x = core._web_bench(ptr, prog.length, seconds);
    core._free(ptr);
    window.zxorv.bench = x;
    status("Benchmark: " + x.toFixed(2) + " emulated seconds per second");
  }

  // --- start-up ---

  window.zxorv = {
    ready: false,
    bench: null,
    // Sound taken by the audio graph: output samples played from the
    // emulator and their largest magnitude (0..1).
    audioStats: () => ({ running: !!audio.ctx && audio.ctx.state === "running",
                         played: audio.played, peak: audio.peak }),
    // Counts the sound from now on.
    resetAudioStats: () => {
      audio.played = 0;
      audio.peak = 0;
    },
    startAudio,
    load: loadBytes,
  };

  zxorvCore({
    print: (text) => log.push(text),
    printErr: (text) => log.push(text),
    onScreenshot: screenshot,
    onSnapshot: snapshot,
  }).then(async (m) => {
    core = m;
    try {
      const r = await fetch(ROM);
      if (!r.ok) throw new Error(r.status + " " + r.statusText);
      core.FS.writeFile("/" + ROM, new Uint8Array(await r.arrayBuffer()));
      // Files given to the page wait in a folder of their own.
      core.FS.mkdir("/files");
      core.FS.chdir("/files");
    } catch (e) {
      status("Cannot fetch the ROM " + ROM + " (" + e.message + ")", true);
      return;
    }
    if (!start()) return;
    fitCanvas();
    const params = new URLSearchParams(location.search);
    if (params.get("bench")) {
      await bench(params.get("bench"), Number(params.get("seconds")) || 3);
    } else if (params.get("load")) {
      await loadFromLink(params.get("load"));
    }
    window.zxorv.ready = true;
    canvas.focus();
    requestAnimationFrame(tick);
  });
})();
