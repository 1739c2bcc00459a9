// Sidechain bars, gain-reduction ladder, gate step grid and playhead, driven by the native events.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTimeout, useBrowser } from './harness.mjs';

const web = useBrowser({ page: {} });

const bar = (id) => web.h.page.$eval('#' + id, (e) => e.style.width);

describe('sidechain bars', suiteTimeout, () => {
  it('show the magnitude in percent, capped at 100', async () => {
    assert.deepEqual([await bar('sc-meter-bar'), await web.h.text('#sc-meter-bar-text')], ['', '0%'], 'at rest before any value');
    const cases = [
      ['scMeter', -0.25, 'sc-meter-bar', '25%', '25%'],
      ['scMeter', 1.7, 'sc-meter-bar', '100%', '100%'],
      ['scMeter', 0.125, 'sc-meter-bar', '12.5%', '13%'],
      ['scPeak', 0.004, 'sc-meter-in', '0.4%', '0%'],
      ['scPeak', 0.5, 'sc-meter-in', '50%', '50%'],
      ['scMeter', 0, 'sc-meter-bar', '0%', '0%'],
    ];
    for (const [event, value, id, width, text] of cases) {
      await web.h.emit(event, value);
      const textId = id === 'sc-meter-bar' ? '#sc-meter-bar-text' : '#sc-meter-in-text';
      assert.deepEqual([await bar(id), await web.h.text(textId)], [width, text], event + ' ' + value);
    }
    assert.equal(await bar('sc-meter-in'), '50%', 'each bar keeps its last value');
  });
});

describe('gain-reduction ladder', suiteTimeout, () => {
  const ladder = () => web.h.page.$$eval('.limiter-gr-ladder .gr-led', (leds) => leds.map((l) => [l.dataset.db, l.style.background !== '']));

  it('lights every LED whose threshold the reduction reaches', async () => {
    const cases = [
      [0.5, '6.0', 5],
      [1, '0.0', 0],
      [0.9995, '0.0', 0],
      [0, '0.0', 0],
      [-1, '0.0', 0],
      [0.05, '26.0', 10],
      [Math.pow(10, -12 / 20), '12.0', 7], // exactly 12 dB: equal counts as reached
      [0.1, '20.0', 9],
      [0.9, '0.9', 0],
    ];
    for (const [gr, text, lit] of cases) {
      await web.h.emit('limiterGR', gr);
      const leds = await ladder();
      assert.equal(await web.h.text('#gr-text-val'), text, 'gain ' + gr);
      assert.deepEqual(leds.map(([, on]) => on), leds.map((_, i) => i < lit), 'gain ' + gr);
    }
    assert.deepEqual((await ladder()).map(([db]) => db), ['1', '2', '3', '4', '6', '9', '12', '15', '18', '24']);
  });

  it('takes each LED\'s own colour and glow, and clears the inline tint when unlit', async () => {
    await web.h.emit('limiterGR', 0.05);
    const lit = await web.h.page.$$eval('.gr-led', (leds) => [leds[0], leds[4], leds[9]].map((l) => [l.style.background, l.style.boxShadow]));
    assert.deepEqual(lit, [
      ['rgba(0, 240, 255, 0.9)', 'rgba(0, 240, 255, 0.6) 0px 0px 4px'],
      ['rgba(255, 170, 0, 0.9)', 'rgba(255, 170, 0, 0.6) 0px 0px 4px'],
      ['rgba(255, 80, 80, 0.9)', 'rgba(255, 80, 80, 0.6) 0px 0px 4px'],
    ]);
    await web.h.emit('limiterGR', 1);
    const unlit = await web.h.page.$$eval('.gr-led', (leds) => leds.map((l) => l.getAttribute('style')));
    assert.ok(unlit.every((s) => s === null || s.trim() === ''), 'no inline style left: ' + unlit[0]);
  });
});

describe('gate grid', suiteTimeout, () => {
  const grid = () => web.h.page.$$eval('#tg_grid_container .tg-step-led', (leds) => leds.map((l) =>
    (l.classList.contains('step-filled') ? 'F' : '.') + (l.classList.contains('active-playhead') ? 'P' : '')).join(' '));

  it('fills the steps of the pushed pattern', async () => {
    const filled = async () => (await grid()).split(' ').map((s) => s[0] === 'F' ? 1 : 0).join('');
    assert.equal(await filled(), '0000000000000000', 'nothing filled before the first push');
    await web.h.push('tg_pattern', 4 / 7);
    assert.equal(await filled(), '0000111100001111');
    await web.h.push('tg_pattern', 1);
    assert.equal(await filled(), '0100100010010001');
    await web.h.push('tg_pattern', 0);
    assert.equal(await filled(), '0101010101010101');
    await web.h.page.evaluate(() => updatePatternVisualGrid(99));
    assert.equal(await filled(), '0000000000000000', 'an unknown pattern closes every step');
  });

  it('moves the playhead with the gate step, rounding, and clears it at -1', async () => {
    await web.h.push('tg_pattern', 0);
    const head = async () => (await grid()).split(' ').findIndex((s) => s.endsWith('P'));
    const heads = async () => (await grid()).split(' ').filter((s) => s.endsWith('P')).length;
    await web.h.emit('tgStep', 3);
    assert.equal(await head(), 3);
    await web.h.emit('tgStep', 5);
    assert.equal(await head(), 5);
    assert.equal(await heads(), 1);
    await web.h.emit('tgStep', 5);
    assert.equal(await head(), 5);
    await web.h.emit('tgStep', 6.6);
    assert.equal(await head(), 7);
    await web.h.emit('tgStep', -1);
    assert.equal(await heads(), 0);
    await web.h.emit('tgStep', 16);
    assert.equal(await heads(), 0, 'a step outside the grid shows no playhead');
    await web.h.emit('tgStep', 0);
    assert.equal(await head(), 0);
  });

  it('colours the playhead primary on an open step and secondary on a closed one', async () => {
    await web.h.push('tg_pattern', 0);
    // Waits out the 0.15 s transition.
    const settlesTo = async (step, colour) => {
      await web.h.emit('tgStep', step);
      await web.h.page.waitForFunction(([s, c]) => getComputedStyle(document.getElementById('tg_grid_container').children[s]).backgroundColor === c,
        [step, colour], { timeout: 5000 });
    };
    await settlesTo(1, 'rgb(0, 191, 255)');
    await settlesTo(2, 'rgb(255, 159, 0)');
  });
});
