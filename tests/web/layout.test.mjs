// Layout and looks: regions and proportions, the state-driven styles, the resources the page
// loads, and a screenshot of the whole page for a person to look at.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteTimeout, useBrowser, startSineFeed, frames, artifactsDir } from './harness.mjs';

const requests = [];

const web = useBrowser({
  onLaunch: ({ browser }) => browser.context.on('request', (r) => requests.push(r.url())),
  page: {},
  onOpen: (h) => h.pushDefaults(),
});

const rect = (selector) => web.h.page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });

describe('layout', suiteTimeout, () => {
  it('loads nothing but the page and skin.css', () => {
    const paths = [...new Set(requests.filter((u) => /^https?:/.test(u)).map((u) => new URL(u).pathname))];
    assert.deepEqual(paths.sort(), ['/', '/skin.css']);
  });

  it('fills the window without scrolling, in the proportions of the panel', async () => {
    for (const size of [{ width: 1200, height: 820 }, { width: 1500, height: 1000 }, { width: 900, height: 600 }]) {
      await web.h.page.setViewportSize(size);
      const state = await web.h.page.evaluate(() => ({
        scroll: [document.documentElement.scrollHeight, document.documentElement.scrollWidth],
        panel: document.querySelector('.main-panel').getBoundingClientRect().height,
      }));
      assert.ok(state.scroll[0] <= size.height && state.scroll[1] <= size.width, JSON.stringify(state) + ' at ' + JSON.stringify(size));
      assert.equal(state.panel, size.height);
    }
    await web.h.page.setViewportSize({ width: 1200, height: 820 });

    // Flex shares out the width left beside each panel's padding and border (12 px).
    const top = await Promise.all(['#panel-scurve', '#panel-delay', '#panel-global', '#panel-limiter'].map(rect));
    const unit = top[2].w - 12;
    [2, 1.5, 1, 1.5].forEach((ratio, i) => assert.ok(Math.abs(top[i].w - 12 - ratio * unit) < 1, 'top panel ' + i + ' ' + top[i].w));
    assert.ok(top.every((r) => r.y === top[0].y));

    const cols = await web.h.page.$$eval('.feature-grid > .feature-col', (c) => c.map((e) => e.getBoundingClientRect().width));
    assert.ok(Math.abs(cols[1] / cols[0] - 1.2) < 0.02 && Math.abs(cols[2] - cols[0]) < 1, cols.join());

    assert.equal((await rect('#oscilloscope-panel')).h, 130);
    assert.equal((await rect('#panel-trance-gate')).h, 75);
    assert.equal((await rect('#tg_grid_container')).w, 320);
    const canvas = await web.h.page.$eval('#waveformCanvas', (c) => [c.width, c.height, getComputedStyle(c).cursor]);
    assert.deepEqual(canvas, [512, 90, 'crosshair']);
    assert.equal((await rect('#knob-filter_a_cutoff')).w, 64);
    assert.equal((await rect('#knob-drive')).w, 44);
  });

  it('puts the filters side by side in serial and stacks them in parallel', async () => {
    const arranged = (stacked) => web.h.page.waitForFunction((st) => {
      const a = document.getElementById('filter-col-a').getBoundingClientRect();
      const b = document.getElementById('filter-col-b').getBoundingClientRect();
      return st ? b.top >= a.bottom - 1 && Math.abs(a.left - b.left) < 1
        : b.left >= a.right && Math.abs(a.top - b.top) < 1;
    }, stacked, { timeout: 5000 });
    await web.h.push('routing', 1);
    await arranged(true);
    await web.h.push('routing', 0);
    await arranged(false);
  });
});

describe('state-driven looks', suiteTimeout, () => {
  it('glows the panel, title and tracks while Exhaust is ticked', async () => {
    // The slider tracks are pseudo-elements, which computed styles do not reach: compare pixels.
    const look = async () => ({
      ...(await web.h.page.evaluate(() => ({
        panel: getComputedStyle(document.querySelector('.main-panel')).boxShadow,
        title: getComputedStyle(document.querySelector('.header-title')).color,
      }))),
      track: (await web.h.page.locator('.mod-matrix').screenshot()).toString('base64'),
    });
    const before = await look();
    const panelShadowIs = (pattern) => web.h.page.waitForFunction((p) => new RegExp(p).test(getComputedStyle(document.querySelector('.main-panel')).boxShadow), pattern, { timeout: 5000 });
    await web.h.push('exhaustion', 1);
    await panelShadowIs('^rgb\\(0, 191, 255\\) 0px 0px 15px 0px inset');
    await web.h.page.waitForFunction(() => getComputedStyle(document.querySelector('.header-title')).color === 'rgb(255, 255, 255)', null, { timeout: 5000 });
    const on = await look();
    assert.match(on.panel, /rgb\(0, 191, 255\) 0px 0px 15px 0px inset/);
    assert.equal(on.title, 'rgb(255, 255, 255)');
    assert.notEqual(on.track, before.track, 'the tracks and thumbs change');
    await web.h.push('exhaustion', 0);
    await panelShadowIs('^none$');
    await web.h.page.waitForFunction(() => getComputedStyle(document.querySelector('.header-title')).color !== 'rgb(255, 255, 255)', null, { timeout: 5000 });
    const off = await look();
    assert.equal(off.panel, 'none');
    assert.notEqual(off.title, 'rgb(255, 255, 255)');
    assert.equal(off.track, before.track);
  });

  it('turns the bit readout window green while info decay is off, keeping the value colour', async () => {
    const look = () => web.h.page.evaluate(() => [
      getComputedStyle(document.querySelector('.bit-readout-container')).borderTopColor,
      getComputedStyle(document.getElementById('bit-readout-val')).color,
    ]);
    await web.h.push('qe_depth', 0.5);
    await web.h.push('qe_active', 1);
    assert.deepEqual(await look(), ['rgb(58, 14, 14)', 'rgb(255, 153, 0)']);
    await web.h.push('qe_active', 0);
    assert.deepEqual(await look(), ['rgb(14, 58, 31)', 'rgb(255, 153, 0)']);
    await web.h.push('qe_depth', 1);
  });

  it('lights a glow switch and the lever lamp in the primary colour when on', async () => {
    await web.h.push('sc_active', 1);
    await web.h.push('autogain', 1);
    await web.h.page.waitForFunction(() => getComputedStyle(document.querySelector('#sc_active_indicator .glow-switch-dot')).left === '11px' &&
      getComputedStyle(document.querySelector('#autogain_indicator .switch-status-lamp')).backgroundColor === 'rgb(0, 191, 255)', null, { timeout: 5000 });
    const look = await web.h.page.evaluate(() => [
      getComputedStyle(document.getElementById('sc_active_indicator')).borderTopColor,
      getComputedStyle(document.querySelector('#sc_active_indicator .glow-switch-dot')).left,
      getComputedStyle(document.querySelector('#autogain_indicator .switch-status-lamp')).backgroundColor,
    ]);
    assert.deepEqual(look, ['rgb(0, 191, 255)', '11px', 'rgb(0, 191, 255)']);
    await web.h.push('sc_active', 0);
    await web.h.push('autogain', 0);
  });

  it('saves a screenshot of the page in use', async () => {
    await web.h.push('tg_pattern', 2 / 7);
    await web.h.push('tg_active', 1);
    await web.h.push('delay_active', 1);
    await web.h.push('lfo1_wave', 0.5);
    await web.h.push('mod_lfo1_target1', 0.8);
    await web.h.push('mod_lfo2_target5', 0.25);
    await web.h.emit('tgStep', 5);
    await web.h.emit('scMeter', 0.45);
    await web.h.emit('scPeak', 0.7);
    await web.h.emit('limiterGR', 0.5);
    await web.h.page.evaluate(() => window.onPresetListReceived(['Init', 'Warm Pad', 'Acid + Gate']));
    await startSineFeed(web.h.page, { amplitude: 0.7, frequency: 220 });
    await frames(web.h.page, 40);
    fs.mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, 'web-page.png');
    await web.h.page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
  });
});
