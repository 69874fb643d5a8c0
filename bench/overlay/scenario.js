// The drawing scenario of the overlay benchmarks, run inside the overlay page: in the real
// program (through the test hook) and in headless Chromium alike. Evaluating this file defines
// `window.__bench`; its functions are then called one at a time, so that the driver can read
// the memory of the processes in between.
//
// Strokes are pointer events sent to `#canvas`, eight points each (a press, six moves, a
// release). With the mix "all" the worksheets are filled with every tool of the overlay, each
// used as a user uses it: the tool chosen by the event the toolbar sends, pen and highlighter
// strokes, lines, arrows, rectangles and ellipses dragged, triangles of three clicks with their
// angle labels, pairs of axes (the dial centre set anew for each), texts typed into the page's
// editor and committed with Escape, and eraser strokes across earlier shapes. Worksheet events (undo, redo, worksheet add and select, clear) reach the page as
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
  // Where no press may land (the toolbar's strip takes presses there), grown by `room`.
  let keepOut = null;
  const kept = (x, y, room) =>
    !!keepOut && x >= keepOut.x - room && x <= keepOut.x + keepOut.w + room && y >= keepOut.y - room && y <= keepOut.y + keepOut.h + room;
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
  const undoDepth = () => engine()?.state.undoStack.length;
  const redoDepth = () => engine()?.state.redoStack.length;

  // What the worksheet holds, as the overlay tells it: in the preview from the engine itself,
  // in the program from the worksheet list it publishes when asked (`pages-sync`). Another
  // list may still be on its way when it is asked, so a mark sent after the request tells
  // which list answers it: the last one before the mark (the host keeps the order).
  let lastPages = null;
  let markSerial = 0;
  const marks = new Map();
  if (!preview) {
    shell.addListener('vellorin://pages', (payload) => {
      lastPages = typeof payload === 'string' ? JSON.parse(payload) : payload;
    });
    shell.addListener('bench://mark', (id) => {
      marks.get(id)?.(lastPages);
      marks.delete(id);
    });
    for (const [event, handler] of [
      ['vellorin://pages', 900001],
      ['bench://mark', 900002],
    ]) {
      void shell.invoke('plugin:event|listen', JSON.stringify({ event, target: { kind: 'Any' }, handler }));
    }
  }
  async function shapesNow() {
    if (preview) return count();
    shell.deliver('vellorin://pages-sync', 'null');
    await new Promise((ok) => setTimeout(ok, 0)); // the page has posted its list by then
    const id = ++markSerial;
    const answer = new Promise((ok, fail) => {
      marks.set(id, ok);
      setTimeout(() => fail(new Error('the overlay did not publish its worksheets')), 60000);
    });
    const target = { kind: 'Window', label: 'overlay' };
    await shell.invoke('plugin:event|emit_to', JSON.stringify({ target, event: 'bench://mark', payload: id }));
    const list = await answer;
    return list.pages.find((p) => p.id === list.activeId).count;
  }

  let tool = 'pen';
  /** Chooses a tool as the toolbar does, with the `tool` event. */
  async function choose(next) {
    if (tool === next) return;
    await emit('vellorin://tool', next, () => engine().state.currentTool === next);
    tool = next;
  }

  /** One stroke of eight points, the kind of stroke the worksheets are filled with. */
  function stroke() {
    const W = innerWidth;
    const H = innerHeight;
    let x;
    let y;
    do {
      x = rand() * W;
      y = rand() * H;
    } while (kept(x, y, 0));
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

  // ---- the mix of every tool ----

  const W = () => innerWidth;
  const H = () => innerHeight;
  /** A point at least `margin` from the edges, with room of `margin` round it outside the keep-out box. */
  function somewhere(margin = 60) {
    for (;;) {
      const x = margin + rand() * (W() - 2 * margin);
      const y = margin + rand() * (H() - 2 * margin);
      if (!kept(x, y, margin)) return [x, y];
    }
  }
  const editor = document.getElementById('textinput');
  const words = ['x = 12', 'A', 'note 7', 'α + β', 'step 3', 'ok', 'Δt = 0.5 s', '42'];

  /** A drag of eight points from a to b (line, arrow, rectangle, ellipse). */
  function drag(kind, from) {
    const [x, y] = from ?? somewhere();
    const dx = (rand() - 0.5) * 80;
    const dy = (rand() - 0.5) * 80;
    down(x, y);
    for (let k = 1; k < 8; k++) move(x + (dx * k) / 7, y + (dy * k) / 7);
    up();
    current.kind = kind;
  }
  const click = (x, y) => {
    fire('pointerdown', x, y);
    fire('pointerup', x, y);
  };
  /** Three clicks, with the pointer moving between them as the preview follows it. */
  function triangle() {
    const [x, y] = somewhere();
    const corners = [
      [x, y],
      [x + 30 + rand() * 30, y + (rand() - 0.5) * 20], // every corner 20 px or more from the others
      [x + (rand() - 0.5) * 20, y + 30 + rand() * 30],
    ];
    corners.forEach(([cx, cy], i) => {
      if (i > 0) {
        const [px, py] = corners[i - 1];
        for (let k = 1; k <= 3; k++) fire('pointermove', px + ((cx - px) * k) / 4, py + ((cy - py) * k) / 4);
      }
      click(cx, cy);
    });
    strokes.push(Object.assign(corners, { kind: 'triangle' }));
  }
  /** A pair of axes: the dial centre set anew (the toolbar's reset), then a drag out from it. */
  async function axis() {
    await emit('vellorin://axis-reset', null, () => engine().state.activeAxisCenter === null);
    const [x, y] = somewhere();
    const a = rand() * Math.PI * 2;
    const r = 16 + rand() * 30;
    down(x, y);
    for (let k = 1; k < 8; k++) move(x + (Math.cos(a) * r * k) / 7, y + (Math.sin(a) * r * k) / 7);
    up();
    current.kind = 'axis';
  }
  /**
   * A text: a press on empty canvas opens the editor, the words are typed into it through the
   * engine's editing commands (what typing does), Escape commits. A press that found a text
   * under it (the start of a drag) is let go and tried elsewhere.
   */
  function text() {
    // A full sheet is mostly text: many presses may land on one before one finds room.
    for (let attempt = 0; attempt < 400; attempt++) {
      const [x, y] = somewhere(80);
      fire('pointerdown', x, y);
      fire('pointerup', x, y);
      if (editor.hidden) continue;
      const lines = rand() < 0.25 ? [words[Math.floor(rand() * 8)], words[Math.floor(rand() * 8)]] : [words[Math.floor(rand() * 8)]];
      lines.forEach((line, i) => {
        if (i > 0) document.execCommand('insertLineBreak');
        document.execCommand('insertText', false, line);
      });
      editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      strokes.push(Object.assign([[x, y]], { kind: 'text', lines }));
      return;
    }
    throw new Error('no free place for a text');
  }
  /**
   * A short eraser stroke (three points, 8 px) on the start of a shape drawn before: on a full
   * worksheet that takes a dozen shapes, which a longer stroke would multiply.
   */
  function erase() {
    const target = strokes[Math.floor(rand() * strokes.length)];
    const [x, y] = target?.[0] ?? somewhere();
    down(x - 4, y - 1);
    move(x, y);
    move(x + 4, y + 1);
    up();
    strokes.pop(); // the eraser leaves no shape
  }

  /** One round of the mix: the tools in the order and number a round uses them. */
  const round = [
    ['pen', 4],
    ['highlighter', 2],
    ['line', 1],
    ['arrow', 1],
    ['rect', 1],
    ['ellipse', 1],
    ['triangle', 1],
    ['axis', 1],
    ['text', 1],
    ['eraser', 1],
  ];
  let mix = 'pen';
  const made = {}; // shapes added, by tool, each counted on the worksheet
  let erased = 0;
  let checked = 0; // actions whose shape was checked one by one
  let rounds = 0;

  /** Uses `name` once; answers the shapes it should have added (the eraser: none). */
  async function use(name) {
    await choose(name);
    if (name === 'pen' || name === 'highlighter') {
      stroke();
      current.kind = name;
    } else if (name === 'triangle') triangle();
    else if (name === 'axis') await axis();
    else if (name === 'text') text();
    else if (name === 'eraser') erase();
    else drag(name);
  }

  /** Adds shapes with every tool until the worksheet holds at least n; checks each tool's work. */
  async function fillMixed(n) {
    let have = await shapesNow();
    while (have < n) {
      rounds++;
      for (const [name, times] of round) {
        // The eraser in every second round.
        for (let i = 0; i < (name === 'eraser' && rounds % 2 ? 0 : times); i++) {
          // The first rounds check every tool's shape one by one; later only each round's sum.
          const one = checked < 4 * round.length || name === 'eraser';
          const before = one ? await shapesNow() : have;
          await use(name);
          if (name === 'eraser') {
            const after = await shapesNow();
            if (after > before) throw new Error('an eraser stroke added shapes');
            erased += before - after;
            have = after;
          } else {
            made[name] = (made[name] ?? 0) + 1;
            have += 1;
            if (one) {
              const after = await shapesNow();
              if (after !== before + 1) throw new Error(`the ${name} tool added ${after - before} shapes, not one`);
            }
          }
          checked++;
        }
      }
      const counted = await shapesNow();
      if (counted !== have) throw new Error(`the worksheet holds ${counted} shapes, the tools made ${have}`);
    }
    await choose('pen');
    return have;
  }

  // ---- drawing with every tool, one step per animation frame ----

  const frameTools = ['pen', 'highlighter', 'line', 'arrow', 'rect', 'ellipse', 'triangle', 'axis', 'text', 'eraser'];
  const segment = 30;
  let seg = null;

  /**
   * Frame k of the mixed drawing: segments of 30 frames, one tool each. A drag tool presses in
   * the first frame, moves in each of the next and lets go in the last; the triangle clicks in
   * frames 0, 10 and 20 with the pointer moving between; a text is opened, typed one character
   * a frame and committed with Escape. The next tool (and for the axis a fresh dial centre) is
   * chosen in the last frame of a segment, so that the preview's channel has delivered it.
   */
  function mixedFrame(k) {
    const j = (k - 1) % segment;
    const name = frameTools[Math.floor((k - 1) / segment) % frameTools.length];
    if (j === 0) {
      if (engine() && engine().state.currentTool !== name) {
        seg = null; // not delivered yet: this segment is skipped
        return;
      }
      const [x, y] = somewhere(140);
      seg = { name, x, y, a: rand() * Math.PI * 2, typing: false };
    }
    if (!seg) return;
    const dir = { x: Math.cos(seg.a), y: Math.sin(seg.a) };
    const at = (d) => [seg.x + dir.x * d + Math.sin(j / 3) * 6, seg.y + dir.y * d];
    if (name === 'triangle') {
      // Corners 0, 40 px along the direction, and 40 px across it from there.
      const along = Math.min(j, 10) * 4;
      const across = Math.max(0, j - 10) * 4;
      const p = [seg.x + dir.x * along - dir.y * across, seg.y + dir.y * along + dir.x * across];
      if (j % 10 === 0) click(...p);
      else fire('pointermove', ...p);
    } else if (name === 'text') {
      if (j === 0 || (!seg.typing && j < segment - 2)) {
        fire('pointerdown', seg.x, seg.y);
        fire('pointerup', seg.x, seg.y);
        seg.typing = !editor.hidden;
        if (!seg.typing) seg.y = 60 + rand() * (H() - 120);
      } else if (seg.typing && j < segment - 2) document.execCommand('insertText', false, 'abcdefghij'[j % 10]);
      else if (seg.typing && j === segment - 2) {
        editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        seg.typing = false;
      } else fire('pointermove', seg.x, seg.y + 40);
    } else if (j === 0) down(...at(0));
    else if (j < segment - 1) move(...at(name === 'axis' ? 1.5 * j : 3 * j));
    else up();
    if (j === segment - 1) {
      if (name === 'eraser') strokes.pop();
      const next = frameTools[(Math.floor((k - 1) / segment) + 1) % frameTools.length];
      void choose(next);
      if (next === 'axis') void emit('vellorin://axis-reset', null, () => true);
    }
  }

  /** Ends what the mixed drawing left under way, and goes back to the pen. */
  function endMixedFrames() {
    if (seg && seg.name !== 'triangle' && seg.name !== 'text' && current) up();
    if (!editor.hidden) editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    seg = null;
    void choose('pen');
  }

  window.__bench = {
    /**
     * The steps of one run, in order: [name, ...arguments] of the functions below, and
     * ['memory', label] where the driver reads the memory of the processes.
     */
    plan(sizes, seconds, mixed = 'pen', toolbar = null) {
      mix = mixed;
      keepOut = toolbar;
      const steps = [['memory', 'loaded'], ['firstStrokes', 10]];
      if (mix === 'all') steps.push(['labelsOn']);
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

    /** The triangles' angle labels on, as the toolbar's switch sends it. */
    async labelsOn() {
      await emit('vellorin://tri-angles', true, () => engine().state.showTriAngles === true);
    },

    /**
     * Draws until the worksheet holds n: pen strokes (counting those this scenario drew), or
     * with the mix every tool, each one's shapes counted on the worksheet. Answers what is on it.
     */
    async fill(n) {
      if (mix === 'pen') {
        while (strokes.length < n) stroke();
        settle();
        return { shapes: await shapesNow() };
      }
      const shapes = await fillMixed(n);
      settle();
      const o = engine();
      const kinds = o ? {} : null;
      for (const shape of o ? o.state.activeShapes : []) {
        const k = shape.kind === 'path' ? (shape.highlight ? 'highlighter' : 'pen') : shape.kind;
        kinds[k] = (kinds[k] ?? 0) + 1;
      }
      return { shapes, made: { ...made }, erased, kinds };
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

    /**
     * Drawing for `seconds`, one move each animation frame: the frame-to-frame times, and the
     * time the page's own script took in each frame (the handlers and the repaint they run).
     * With the mix, every 30 frames the next tool is used (see `mixedFrame`).
     */
    frames(seconds) {
      return new Promise((done) => {
        const stamps = [];
        const script = [];
        const tools = []; // the tool each frame used
        const steps = []; // the step of its segment each frame made (mixed drawing)
        let k = 0;
        if (mix === 'pen') down(200, 200);
        const step = (t) => {
          stamps.push(t);
          const t0 = performance.now();
          k++;
          if (mix === 'pen') {
            move(200 + ((k * 9) % 1400), 200 + ((k * 5) % 600));
            if (k % 30 === 0) {
              up();
              down(200 + ((k * 9) % 1400), 200);
            }
          } else mixedFrame(k);
          const last = t - stamps[0] >= seconds * 1000;
          if (last && mix === 'pen') up();
          if (last && mix !== 'pen') endMixedFrames();
          script.push(performance.now() - t0);
          tools.push(mix === 'pen' ? 'pen' : frameTools[Math.floor((k - 1) / segment) % frameTools.length]);
          steps.push((k - 1) % segment);
          if (!last) {
            requestAnimationFrame(step);
            return;
          }
          const gaps = stamps.slice(1).map((s, i) => s - stamps[i]);
          const s = sorted(gaps);
          // The script of the frame that ended each long gap ran right before it.
          const slow = gaps.map((g, i) => (g > 50 ? script[i] : null)).filter((v) => v !== null);
          done({
            frames: gaps.length,
            median: median(gaps),
            p95: s[Math.floor(s.length * 0.95)],
            max: s[s.length - 1],
            over50: gaps.filter((g) => g > 50).length,
            scriptMedian: median(script),
            scriptMax: Math.max(...script),
            scriptInGaps: slow.length ? Math.max(...slow) : 0,
            // Each gap over 50 ms: the tool and step of the frame before it, and that frame's script.
            long: gaps
              .map((g, i) => ({ gap: g, tool: tools[i], step: steps[i], script: script[i], next: script[i + 1] ?? 0 }))
              .filter((f) => f.gap > 50),
            // The longest script of each tool's frames, and how many long gaps ended a frame of it.
            byTool: Object.fromEntries(
              [...new Set(tools)].map((name) => [
                name,
                {
                  worst: Math.max(...script.filter((_, i) => tools[i] === name)),
                  gaps: gaps.filter((g, i) => g > 50 && tools[i] === name).length,
                },
              ]),
            ),
          });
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
          const n = undoDepth();
          await emit('vellorin://undo', null, () => undoDepth() === n - 1);
          settle();
        }
        undo.push((performance.now() - t0) / batch);
        t0 = performance.now();
        for (let i = 0; i < batch; i++) {
          const n = redoDepth();
          await emit('vellorin://redo', null, () => redoDepth() === n - 1);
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
        // As the tools paint them: one colour and width, round joins and caps, one stroke each
        // (with the mix every shape drawn, the erased ones too, each drawn as its kind is).
        strokes.forEach((points) => {
          x.save();
          x.globalAlpha = 1;
          x.lineJoin = 'round';
          x.lineCap = 'round';
          x.strokeStyle = '#ff3b30';
          x.fillStyle = '#ff3b30';
          x.lineWidth = 4;
          x.beginPath();
          const [a, b] = [points[0], points.at(-1)];
          switch (points.kind ?? 'pen') {
            case 'rect':
              x.rect(Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.abs(b[0] - a[0]), Math.abs(b[1] - a[1]));
              break;
            case 'ellipse':
              x.ellipse((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, Math.abs(b[0] - a[0]) / 2, Math.abs(b[1] - a[1]) / 2, 0, 0, 7);
              break;
            case 'axis':
              x.moveTo(2 * a[0] - b[0], 2 * a[1] - b[1]);
              x.lineTo(...b);
              x.moveTo(a[0] - (b[1] - a[1]), a[1] + (b[0] - a[0]));
              x.lineTo(a[0] + (b[1] - a[1]), a[1] - (b[0] - a[0]));
              break;
            case 'text':
              x.font = '400 20px system-ui, sans-serif';
              points.lines.forEach((line, i) => x.fillText(line, a[0], a[1] + 20 + 25 * i));
              break;
            case 'triangle':
              x.font = '600 15px system-ui, sans-serif';
              for (const p of points) x.fillText('60°', p[0], p[1]);
              x.moveTo(...a);
              for (const p of points.slice(1)) x.lineTo(...p);
              x.closePath();
              break;
            case 'line':
            case 'arrow':
              x.moveTo(...a);
              x.lineTo(...b);
              break;
            default:
              x.moveTo(...a);
              for (const p of points.slice(1)) x.lineTo(...p);
          }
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
      const hook = window.__VELLORIN_TEST__;
      return hook && hook.layers ? hook.layers().checkpoints.bytes() : null;
    },
  };
})();
