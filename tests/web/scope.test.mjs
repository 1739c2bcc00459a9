// Oscilloscope and spectrum, fed through the "waveform" event as the editor's timer feeds them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTimeout, useBrowser, startSineFeed, stopFeed, frames } from './harness.mjs';

const web = useBrowser();

web.pageForEachTest(undefined, {
  check: async (h) => {
    await stopFeed(h.page).catch(() => {});
    assert.deepEqual(h.errors.map(String), []);
  },
});

const readout = () => web.h.page.$eval('#osc-level-readout', (e) => [e.textContent, getComputedStyle(e).color]);

// Colour of the centre pixel of spectrum square (column, row) in the last drawn frame.
function squareColour(column, row) {
  return web.h.page.evaluate(([c, r]) => {
    const ctx = document.getElementById('waveformCanvas').getContext('2d');
    const d = ctx.getImageData(24 + 8 * c + 3, 76 - 4 * (r + 1) + 1 + 1, 1, 1).data;
    return [d[0], d[1], d[2]];
  }, [column, row]);
}

async function litRowsOf(column) {
  const rows = [];
  for (let r = 0; r < 19; r++) rows.push(await squareColour(column, r));
  return rows;
}

describe('TIME view', suiteTimeout, () => {
  it('reads "-∞dB" in the primary colour on silence with a flat trace on the centre line', async () => {
    await frames(web.h.page, 5);
    assert.deepEqual(await readout(), ['-\u221EdB', 'rgb(0, 191, 255)']);
    const column = await web.h.page.evaluate(() => {
      const ctx = document.getElementById('waveformCanvas').getContext('2d');
      const d = ctx.getImageData(300, 0, 1, 90).data;
      let best = 0;
      let bestY = -1;
      for (let y = 0; y < 90; y++) {
        if (d[y * 4 + 2] > best) { best = d[y * 4 + 2]; bestY = y; }
      }
      return bestY;
    });
    assert.ok(Math.abs(column - 45) <= 1, 'trace at y ' + column);
  });

  it('turns the level readout secondary above 0.6 and red above 0.9', async () => {
    await startSineFeed(web.h.page, { amplitude: 0.8, bin: 140 });
    await frames(web.h.page, 60);
    assert.deepEqual(await readout(), ['-1.9dB', 'rgb(255, 159, 0)']);
    await stopFeed(web.h.page);
    await startSineFeed(web.h.page, { amplitude: 1, bin: 140 });
    await frames(web.h.page, 60);
    const [text, colour] = await readout();
    assert.match(text, /^-?0\.0dB$/);
    assert.equal(colour, 'rgb(255, 51, 51)');
    const band = await web.h.page.evaluate(() => {
      const ctx = document.getElementById('waveformCanvas').getContext('2d');
      return [...ctx.getImageData(10, 1, 1, 1).data.slice(0, 3)];
    });
    assert.ok(band[0] > band[2] + 10, 'clip band tints the top edge red: ' + band);
  });

  it('zooms between 1 and 8 and toggles the trigger', async () => {
    const zoom = () => web.h.page.evaluate(() => oscZoomLevel);
    for (let i = 0; i < 5; i++) await web.h.page.click('#osc-zoom-in');
    assert.equal(await zoom(), 8);
    await web.h.page.click('#osc-zoom-out');
    assert.equal(await zoom(), 4);
    for (let i = 0; i < 4; i++) await web.h.page.click('#osc-zoom-out');
    assert.equal(await zoom(), 1);

    await web.h.page.click('#osc-trig-btn');
    assert.deepEqual(await web.h.page.$eval('#osc-trig-btn', (b) => [b.textContent, b.classList.contains('active')]), ['FREE', false]);
    await web.h.page.click('#osc-trig-btn');
    assert.deepEqual(await web.h.page.$eval('#osc-trig-btn', (b) => [b.textContent, b.classList.contains('active')]), ['AUTO', true]);
  });
});

describe('FREQ view', suiteTimeout, () => {
  it('switches views, hiding the trigger group and clearing the held peaks', async () => {
    await startSineFeed(web.h.page, { bin: 140 });
    await frames(web.h.page, 10);
    await web.h.page.click('#osc-mode-btn');
    await frames(web.h.page, 20);
    const state = await web.h.page.evaluate(() => {
      const btn = document.getElementById('osc-mode-btn');
      const group = document.getElementById('osc-trig-group');
      const seen = [btn.textContent, btn.classList.contains('active'), group.style.display];
      btn.click();
      seen.push(btn.textContent, btn.classList.contains('active'), group.style.display);
      seen.push(specPeakHold.every((v) => v === -120) && specPeakTimer.every((v) => v === 0));
      return seen;
    });
    assert.deepEqual(state, ['FREQ', false, 'none', 'TIME', true, 'flex', true]);
  });

  it('shows a full-scale sine centred on a bin at about -6 dB, 18 rows high, with its frequency in red', async () => {
    await web.h.page.click('#osc-mode-btn');
    await startSineFeed(web.h.page, { amplitude: 1, bin: 140 });
    await frames(web.h.page, 90);
    const level = await web.h.page.evaluate(() => specSmooth[140]);
    assert.ok(Math.abs(level - 20 * Math.log10(0.5)) < 0.05, 'bin level ' + level);
    assert.deepEqual(await readout(), ['3.0kHz', 'rgb(255, 51, 51)']);

    // Bin 140 at 44100 Hz (3015 Hz) falls into column 43.
    const rows = await litRowsOf(43);
    const primary = [0, 191, 255];
    assert.deepEqual(rows.slice(0, 18), Array(18).fill(primary));
    assert.notDeepEqual(rows[18], primary);
    assert.notDeepEqual((await litRowsOf(5))[0], primary, 'a column far from the tone stays unlit');

    // A theme change reaches the canvas on the next frames, with no event.
    web.server.theme = 'Acid';
    await web.h.page.evaluate(() => {
      document.querySelector('link[href^="skin.css"]').href = 'skin.css?t=' + new Date().getTime();
    });
    await web.h.page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--primary').trim() === '#bfff00');
    await frames(web.h.page, 3);
    assert.deepEqual(await squareColour(43, 0), [191, 255, 0]);
    web.server.theme = 'Industrial';
  });

  it('names bin 1 on silence and follows the native sample rate', async () => {
    await web.h.page.click('#osc-mode-btn');
    await frames(web.h.page, 30);
    assert.deepEqual(await readout(), ['22Hz', 'rgb(0, 191, 255)']);
    await web.h.page.evaluate(() => window.setSampleRateFromNative(48000));
    await frames(web.h.page, 2);
    assert.equal((await readout())[0], '23Hz');
    await startSineFeed(web.h.page, { amplitude: 0.1, bin: 140, sampleRate: 48000 });
    await frames(web.h.page, 60);
    // -26 dB: above -36 dB, so the secondary colour.
    assert.deepEqual(await readout(), ['3.3kHz', 'rgb(255, 159, 0)']);
  });

  it('leaves the top columns unlit when they lie beyond the last bin', async () => {
    await web.h.page.evaluate(() => window.setSampleRateFromNative(32000));
    await web.h.page.click('#osc-mode-btn');
    // 15.5 kHz at 32 kHz is bin 992, in column 57; columns 58 and 59 need bins above 1023.
    await startSineFeed(web.h.page, { amplitude: 1, frequency: 992 * 32000 / 2048, sampleRate: 32000 });
    await frames(web.h.page, 60);
    const primary = [0, 191, 255];
    assert.deepEqual((await litRowsOf(57))[10], primary);
    for (const c of [58, 59]) {
      assert.ok((await litRowsOf(c)).every((px) => px.join() !== primary.join()), 'column ' + c + ' unlit');
    }
  });
});
