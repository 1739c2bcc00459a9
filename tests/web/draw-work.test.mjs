// Drawing work of one animation frame of the scope, counted as calls on the 2D contexts and
// paths, with a full-scale sine streaming in. The bound grows with the canvas's width and not
// with the samples in the window, so a trace drawn per sample rather than per pixel column
// fails it on any machine. How long a frame takes is measured by bench-frame.mjs.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTimeout, useBrowser, startSineFeed, frames } from './harness.mjs';

// What a frame may draw whatever the width: grid and axis lines; backgrounds, image copies,
// labels and state changes.
const FIXED_LINES = 32;
const FIXED_CALLS = 64;
// The spectrum's lit squares: 19 rows and a peak square per 8 pixel wide column.
const SQUARES_PER_PIXEL_COLUMN = 20 / 8;
const LINE_METHODS = ['moveTo', 'lineTo', 'bezierCurveTo', 'quadraticCurveTo', 'arc', 'arcTo', 'ellipse'];

const web = useBrowser({
  page: {},
  onOpen: async (h) => {
    await h.pushDefaults();
    await startSineFeed(h.page, { amplitude: 1, bin: 140 });
    // Every method of the 2D context and of Path2D counts while the page's loop draws (the
    // loop asks for its next frame by the global name, so it runs this wrapper). Each frame
    // keeps its counts and the canvas's width at the time.
    await h.page.evaluate(() => {
      const canvas = document.getElementById('waveformCanvas');
      let current = null;
      for (const proto of [CanvasRenderingContext2D.prototype, Path2D.prototype]) {
        for (const name of Object.getOwnPropertyNames(proto)) {
          const d = Object.getOwnPropertyDescriptor(proto, name);
          if (name === 'constructor' || typeof d.value !== 'function') continue;
          const original = d.value;
          proto[name] = function () {
            if (current) current.calls[name] = (current.calls[name] || 0) + 1;
            return original.apply(this, arguments);
          };
        }
      }
      const draw = window.draw;
      window.__drawWork = [];
      window.draw = function () {
        current = { width: canvas.width, calls: {} };
        try {
          draw();
        } finally {
          window.__drawWork.push(current);
          current = null;
        }
      };
    });
  },
});

// The frames drawn in the given state, after a few to settle (the static geometry is built
// on the first frame and again only when the canvas changes size).
async function workIn(state) {
  await web.h.page.evaluate(({ mode, zoom, exhausted, stairs }) => {
    if (oscMode !== mode) document.getElementById('osc-mode-btn').click();
    oscZoomLevel = zoom;
    window.setParameterValue('exhaustion', exhausted ? 1 : 0);
    window.setParameterValue('qe_active', stairs ? 1 : 0);
    // 0.3 of the depth is about 3 bits: the trace is drawn in steps below 10.
    window.setParameterValue('qe_depth', stairs ? 0.3 : 1);
  }, state);
  await frames(web.h.page, 4);
  await web.h.page.evaluate(() => { window.__drawWork.length = 0; });
  await frames(web.h.page, 8);
  return web.h.page.evaluate(() => ({
    work: window.__drawWork.slice(),
    peak: oscPeakLevel,
    spectrum: [specSmooth[140], specSmooth[40]],
    exhausted: document.getElementById('exhaustion').checked,
    stairs: document.getElementById('qe_active').checked && Number(document.getElementById('qe_depth').value) < 0.5,
  }));
}

function sum(calls, names) {
  return names.reduce((n, name) => n + (calls[name] || 0), 0);
}

// traces: the polylines the view draws, each needing at most `segments` line segments per
// pixel column; squares: the spectrum's allowance.
const CASES = [
  ...[1, 2, 4, 8].flatMap((zoom) => [
    { name: `TIME zoom ${zoom}`, mode: 'TIME', zoom, exhausted: false, traces: 1, segments: 1 },
    { name: `TIME zoom ${zoom} exhausted`, mode: 'TIME', zoom, exhausted: true, traces: 2, segments: 1 },
  ]),
  { name: 'TIME zoom 1 in steps', mode: 'TIME', zoom: 1, exhausted: false, stairs: true, traces: 1, segments: 2 },
  { name: 'TIME zoom 4 in steps', mode: 'TIME', zoom: 4, exhausted: false, stairs: true, traces: 1, segments: 2 },
  { name: 'FREQ', mode: 'FREQ', zoom: 1, exhausted: false, traces: 0, segments: 0, squares: true },
  { name: 'FREQ exhausted', mode: 'FREQ', zoom: 1, exhausted: true, traces: 0, segments: 0, squares: true },
];

describe('drawing work per frame', suiteTimeout, () => {
  it('stays within a bound set by the canvas width in every view, zoom and look', async () => {
    for (const c of CASES) {
      const r = await workIn({ mode: c.mode, zoom: c.zoom, exhausted: c.exhausted, stairs: !!c.stairs });
      assert.ok(r.work.length >= 4, `${c.name}: only ${r.work.length} frames drawn`);
      assert.equal(r.exhausted, c.exhausted, c.name);
      assert.equal(r.stairs, !!c.stairs, c.name);
      if (c.mode === 'TIME') assert.ok(r.peak > 0.5, `${c.name}: the sine was streaming (peak ${r.peak})`);
      else assert.ok(r.spectrum[0] > -7 && r.spectrum[1] < -40, `${c.name}: the sine was streaming (${r.spectrum} dB)`);

      let most = { lines: 0, total: 0 };
      for (const frame of r.work) {
        const lines = sum(frame.calls, LINE_METHODS);
        const total = sum(frame.calls, Object.keys(frame.calls));
        const lineBound = c.traces * c.segments * frame.width + FIXED_LINES;
        const totalBound = lineBound + (c.squares ? SQUARES_PER_PIXEL_COLUMN * frame.width : 0) + FIXED_CALLS;
        const detail = `${c.name}, canvas ${frame.width} px wide: ${JSON.stringify(frame.calls)}`;
        assert.ok(lines <= lineBound, `${lines} line segments > ${lineBound}; ${detail}`);
        assert.ok(total <= totalBound, `${total} calls > ${totalBound}; ${detail}`);
        if (total > most.total) most = { lines, total };
      }
      console.log(`${c.name}: at most ${most.total} calls, ${most.lines} line segments a frame`);
    }
  });
});
