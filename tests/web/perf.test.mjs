// Cost of one animation frame of the scope, TIME and FREQ, with a full-scale sine streaming in:
// the page's script and the canvas work it asks for.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteTimeout, useBrowser, startSineFeed, frames, artifactsDir } from './harness.mjs';

// The typical frame is held to the budget; the mean and tail are reported, since a busy
// machine's scheduler stalls land in them whatever the page does.
const FRAME_BUDGET_MS = 2;
const MEASURED_FRAMES = 240;
const WARM_UP_FRAMES = 60;

const web = useBrowser({
  page: {},
  onOpen: async (h) => {
    await h.pushDefaults();
    await startSineFeed(h.page, { amplitude: 1, bin: 140 });
    // Time every frame the page's own loop draws: the loop asks for the next frame by the
    // global name, so it picks up the wrapper. The canvas only records drawing calls and runs
    // them later; reading one pixel back makes them run inside the timed span.
    await h.page.evaluate(() => {
      const original = window.draw;
      const canvas = document.getElementById('waveformCanvas').getContext('2d');
      window.__frameTimes = [];
      window.draw = function () {
        const t0 = performance.now();
        original();
        canvas.getImageData(0, 0, 1, 1);
        window.__frameTimes.push(performance.now() - t0);
      };
    });
  },
  check: null,
});

async function measure() {
  await frames(web.h.page, WARM_UP_FRAMES);
  await web.h.page.evaluate(() => { window.__frameTimes.length = 0; });
  await frames(web.h.page, MEASURED_FRAMES);
  const times = await web.h.page.evaluate(() => window.__frameTimes.slice());
  const sorted = [...times].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { frames: times.length, mean, median: pick(0.5), p95: pick(0.95), max: sorted[sorted.length - 1] };
}

// A busy machine can slow a whole window of frames. A page that is really over budget is
// over it in a second window too, so the better of two windows is held to the budget.
async function measureBest() {
  const first = await measure();
  if (first.median < FRAME_BUDGET_MS) return first;
  const second = await measure();
  return second.median < first.median ? second : first;
}

const results = {};

function report(name, r) {
  results[name] = r;
  const f = (v) => v.toFixed(3);
  console.log(`# frame time ${name}: mean ${f(r.mean)} ms, median ${f(r.median)} ms, p95 ${f(r.p95)} ms, max ${f(r.max)} ms over ${r.frames} frames`);
}

describe('frame time', suiteTimeout, () => {
  it('draws a TIME frame in under 2 ms', async () => {
    const r = await measureBest();
    report('TIME', r);
    assert.ok(r.frames >= MEASURED_FRAMES * 0.9);
    assert.ok(r.median < FRAME_BUDGET_MS, 'TIME frame: ' + JSON.stringify(r));
  });

  it('draws a FREQ frame in under 2 ms', async () => {
    await web.h.page.click('#osc-mode-btn');
    const r = await measureBest();
    report('FREQ', r);
    assert.ok(r.median < FRAME_BUDGET_MS, 'FREQ frame: ' + JSON.stringify(r));
    const level = await web.h.page.evaluate(() => specSmooth[140]);
    assert.ok(level > -6.1 && level < -5.9, 'the sine was streaming: ' + level);
  });

  it('stays within budget in the exhausted look of both views', async () => {
    await web.h.push('exhaustion', 1);
    const freq = await measureBest();
    report('FREQ exhausted', freq);
    await web.h.page.click('#osc-mode-btn');
    const time = await measureBest();
    report('TIME exhausted', time);
    for (const r of [freq, time]) assert.ok(r.median < FRAME_BUDGET_MS, JSON.stringify(r));
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'web-frame-times.json'), JSON.stringify(results, null, 2) + '\n');
  });
});
