// The drawing scenario of the overlay benchmarks, run inside the overlay page: in the real
// program (through the test hook) and in headless Chromium alike. Evaluating this file defines
// `window.__bench`; its functions are then called one at a time, so that the driver can read
// the memory of the processes in between.
//
// Strokes are pointer events sent to `#canvas`, eight points each (a press, six moves, a
// release). Worksheet events (undo, redo, worksheet add and select, clear) reach the page as
// the host sends them: through the shell's `deliver`, which runs the page's handlers at once;
// in the browser preview through the page's channel, and then the time includes one message
// hop. Every timed step ends with a one-pixel read of the canvas it changed, which makes the
// engine finish painting before the clock is read. The page clock of the real program ticks in
// whole milliseconds, so short steps are timed in batches.

(() => {
  const canvas = document.getElementById('canvas');
  const ctx = canvas.getContext('2d');
  const underlay = document.getElementById('underlay');
  const shell = window.__VELLORIN_SHELL__;
  const preview = !shell || typeof shell.deliver !== 'function';
  const engine = () => window.__VELLORIN_TEST__ && window.__VELLORIN_TEST__.overlay;
  const channel = preview ? new BroadcastChannel('vellorin') : null;
  const strokes = []; // what was drawn, for the plain full repaint
  let seed = 12345;
  const rand = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;

  const fire = (type, x, y) =>
    canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true }));
  let current = null;
  const down = (x, y) => {
    fire('pointerdown', x, y);
    strokes.push((current = [[x, y]]));
  };
  const move = (x, y) => {
    fire('pointermove', x, y);
    current.push([x, y]);
  };
  const up = () => {
    const [x, y] = current.at(-1);
    fire('pointerup', x, y);
  };
  const read = (c) => c.getContext('2d').getImageData(0, 0, 1, 1);
  const settle = () => {
    read(canvas);
    if (underlay) read(underlay);
  };
  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const median = (xs) => {
    const s = sorted(xs);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  // A task of its own without the clamping of timers.
  const ping = new MessageChannel();
  const waiting = [];
  ping.port1.onmessage = () => waiting.shift()?.();
  const nextTask = () =>
    new Promise((ok) => {
      waiting.push(ok);
      ping.port2.postMessage(null);
    });

  /** Sends a worksheet event; in the preview waits until `done()` says it was handled. */
  async function emit(name, payload, done) {
    if (!preview) {
      shell.deliver(name, JSON.stringify(payload ?? null));
      return;
    }
    channel.postMessage({ name, payload });
    for (let i = 0; !done(); i++) {
      if (i > 10000) throw new Error(`${name} was not handled`);
      await nextTask();
    }
  }
  const count = () => engine()?.state.activeShapes.length;

  /** One stroke of eight points, the kind of stroke the worksheets are filled with. */
  function stroke() {
    const W = innerWidth;
    const H = innerHeight;
    let x = rand() * W;
    let y = rand() * H;
    const points = [];
    for (let k = 0; k < 8; k++) {
      points.push([x, y]);
      x += (rand() - 0.5) * 30;
      y += (rand() - 0.5) * 30;
    }
    down(...points[0]);
    for (let k = 1; k < 8; k++) move(...points[k]);
    up();
  }

  window.__bench = {
    /**
     * The steps of one run, in order: [name, ...arguments] of the functions below, and
     * ['memory', label] where the driver reads the memory of the processes.
     */
    plan(sizes, seconds) {
      const steps = [['memory', 'loaded'], ['firstStrokes', 10]];
      for (const n of sizes) {
        steps.push(['fill', n], ['move'], ['plain']);
        if (n === sizes[0] || n === sizes.at(-1)) steps.push(['frames', seconds]);
      }
      steps.push(['memory', `after ${sizes.at(-1)} shapes`]);
      steps.push(['undoRedo'], ['switching'], ['clearing'], ['checkpointBytes'], ['clearAll']);
      steps.push(['memory', 'after clearing them']);
      return steps;
    },

    /** The first strokes after the page loaded: ms each, forced to the screen. */
    firstStrokes(k) {
      const times = [];
      for (let i = 0; i < k; i++) {
        const t0 = performance.now();
        stroke();
        settle();
        times.push(performance.now() - t0);
      }
      return times;
    },

    /** Draws strokes until the worksheet holds n (counting those this scenario drew). */
    fill(n) {
      while (strokes.length < n) stroke();
      settle();
      return strokes.length;
    },

    /** One move of a stroke in progress, forced to the screen: ms each, median of batches. */
    move(batches = 15, batch = 10) {
      const times = [];
      down(300, 300);
      let k = 0;
      for (let b = 0; b < batches; b++) {
        const t0 = performance.now();
        for (let i = 0; i < batch; i++, k++) {
          move(300 + ((k * 7) % 400), 300 + ((k * 11) % 300));
          read(canvas);
        }
        times.push((performance.now() - t0) / batch);
      }
      up();
      settle();
      return median(times);
    },

    /** Drawing for `seconds`, one move each animation frame: the frame-to-frame times. */
    frames(seconds) {
      return new Promise((done) => {
        const stamps = [];
        let k = 0;
        down(200, 200);
        const step = (t) => {
          stamps.push(t);
          k++;
          move(200 + ((k * 9) % 1400), 200 + ((k * 5) % 600));
          if (k % 30 === 0) {
            up();
            down(200 + ((k * 9) % 1400), 200);
          }
          if (t - stamps[0] < seconds * 1000) requestAnimationFrame(step);
          else {
            up();
            const gaps = stamps.slice(1).map((s, i) => s - stamps[i]);
            const s = sorted(gaps);
            done({
              frames: gaps.length,
              median: median(gaps),
              p95: s[Math.floor(s.length * 0.95)],
              max: s[s.length - 1],
              over50: gaps.filter((g) => g > 50).length,
            });
          }
        };
        requestAnimationFrame(step);
      });
    },

    /** Undo and redo of single strokes, `rounds` batches of `batch` each: ms per step. */
    async undoRedo(rounds = 6, batch = 5) {
      const undo = [];
      const redo = [];
      for (let r = 0; r < rounds; r++) {
        let t0 = performance.now();
        for (let i = 0; i < batch; i++) {
          const n = count();
          await emit('vellorin://undo', null, () => count() === n - 1);
          settle();
        }
        undo.push((performance.now() - t0) / batch);
        t0 = performance.now();
        for (let i = 0; i < batch; i++) {
          const n = count();
          await emit('vellorin://redo', null, () => count() === n + 1);
          settle();
        }
        redo.push((performance.now() - t0) / batch);
      }
      return { undo: median(undo), redo: median(redo), undoMean: mean(undo), redoMean: mean(redo) };
    },

    /** Switching to an empty worksheet and back to this one, `rounds` times: ms per switch. */
    async switching(rounds = 10) {
      const away = [];
      const back = [];
      const n = count();
      await emit('vellorin://page-add', null, () => count() === 0);
      settle();
      for (let r = 0; r < rounds; r++) {
        let t0 = performance.now();
        await emit('vellorin://page-select', 'p1', () => count() === n);
        settle();
        back.push(performance.now() - t0);
        t0 = performance.now();
        await emit('vellorin://page-select', 'p2', () => count() === 0);
        settle();
        away.push(performance.now() - t0);
      }
      await emit('vellorin://page-select', 'p1', () => count() === n);
      settle();
      return { back: median(back), away: median(away), backMean: mean(back), awayMean: mean(away) };
    },

    /** Clearing the worksheet and undoing the clear, `rounds` times: ms each. */
    async clearing(rounds = 10) {
      const clear = [];
      const restore = [];
      const n = count();
      for (let r = 0; r < rounds; r++) {
        let t0 = performance.now();
        await emit('vellorin://clear-all', null, () => count() === 0);
        settle();
        clear.push(performance.now() - t0);
        t0 = performance.now();
        await emit('vellorin://undo', null, () => count() === n);
        settle();
        restore.push(performance.now() - t0);
      }
      return { clear: median(clear), undoClear: median(restore), clearMean: mean(clear), undoClearMean: mean(restore) };
    },

    /** Clears the worksheet for good (for the memory after clearing). */
    async clearAll() {
      await emit('vellorin://clear-all', null, () => count() === 0);
      settle();
    },

    /**
     * A plain full repaint of everything drawn so far on a canvas of the screen's size: what a
     * repaint costs that paints every record each time. ms, median of `rounds`.
     */
    plain(rounds = 3) {
      const c = document.createElement('canvas');
      const r = devicePixelRatio || 1;
      c.width = Math.round(innerWidth * r);
      c.height = Math.round(innerHeight * r);
      c.style.cssText = 'position:fixed;left:0;top:0;pointer-events:none;opacity:0';
      document.body.appendChild(c);
      const x = c.getContext('2d');
      x.setTransform(r, 0, 0, r, 0, 0);
      const times = [];
      for (let k = 0; k < rounds; k++) {
        const t0 = performance.now();
        x.clearRect(0, 0, innerWidth, innerHeight);
        // As the pen paints them: one colour and width, round joins and caps, one stroke each.
        strokes.forEach((points) => {
          x.save();
          x.globalAlpha = 1;
          x.lineJoin = 'round';
          x.lineCap = 'round';
          x.strokeStyle = '#ff3b30';
          x.lineWidth = 4;
          x.beginPath();
          x.moveTo(...points[0]);
          for (const p of points.slice(1)) x.lineTo(...p);
          x.stroke();
          x.restore();
        });
        read(c);
        times.push(performance.now() - t0);
      }
      c.remove();
      return median(times);
    },

    /** Bytes of the checkpoint bitmaps (only where the engine is reachable: the preview). */
    checkpointBytes() {
      const o = engine();
      return o ? o.layers.checkpoints.bytes() : null;
    },
  };
})();
