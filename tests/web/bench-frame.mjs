// Benchmark of one animation frame of the scope, TIME and FREQ, plain and exhausted, with a
// full-scale sine streaming in: the page's script and the canvas work it asks for. Prints the
// mean, median, 95th percentile and worst frame of each and writes them to
// web-frame-times.json in the artefacts folder. Not part of the test command:
//   node tests/web/bench-frame.mjs
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage, startSineFeed, frames, artifactsDir } from './harness.mjs';

const MEASURED_FRAMES = 240;
const WARM_UP_FRAMES = 60;

async function measure(page) {
  await frames(page, WARM_UP_FRAMES);
  await page.evaluate(() => { window.__frameTimes.length = 0; });
  await frames(page, MEASURED_FRAMES);
  const times = await page.evaluate(() => window.__frameTimes.slice());
  const sorted = [...times].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { frames: times.length, mean, median: pick(0.5), p95: pick(0.95), max: sorted[sorted.length - 1] };
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const h = await openPage(browser, server);
  await h.pushDefaults();
  await startSineFeed(h.page, { amplitude: 1, bin: 140 });
  // Times every frame the page's own loop draws (it asks for the next frame by the global
  // name, so it runs the wrapper). The canvas records drawing calls and runs them later;
  // reading one pixel back makes them run inside the timed span.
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

  const results = {};
  const run = async (name) => {
    const r = await measure(h.page);
    results[name] = r;
    const f = (v) => v.toFixed(3);
    console.log(`frame time ${name}: mean ${f(r.mean)} ms, median ${f(r.median)} ms, p95 ${f(r.p95)} ms, max ${f(r.max)} ms over ${r.frames} frames`);
  };
  await run('TIME');
  await h.page.click('#osc-mode-btn');
  await run('FREQ');
  await h.push('exhaustion', 1);
  await run('FREQ exhausted');
  await h.page.click('#osc-mode-btn');
  await run('TIME exhausted');

  if (h.errors.length) throw new Error('script errors in the page: ' + h.errors.map(String).join('; '));
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, 'web-frame-times.json');
  fs.writeFileSync(file, JSON.stringify(results, null, 2) + '\n');
  console.log('written to ' + file);
  await h.close();
} finally {
  await browser.close();
  await server.close();
}
