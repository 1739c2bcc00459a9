// Parameter controls: value mappings and texts, knobs, sliders, selectors, switches, typing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTimeout, useBrowser } from './harness.mjs';

const web = useBrowser();

// The controls need no bridge: without JUCE's object the page sends no preset-list request.
web.pageForEachTest({ juce: false }, {
  check: (h) => assert.deepEqual(h.errors.map(String), [], 'page raised no script error'),
});

async function knobCentre(id) {
  const box = await web.h.page.locator('#knob-' + id).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe('value texts from native pushes', suiteTimeout, () => {
  it('shows range ends, middles and skewed values as the musician reads them', async () => {
    const cases = [
      ['filter_a_cutoff', 0, '20Hz'], ['filter_a_cutoff', 1, '20000Hz'], ['filter_a_cutoff', 0.5, '2002Hz'],
      ['sc_amount', 0, '-100%'], ['sc_amount', 0.5, '0%'], ['sc_amount', 1, '100%'],
      ['delay_feedback', 0, '0%'], ['delay_feedback', 1, '95%'],
      ['threshold', 0.5, '-7.0 dB'], ['threshold', 0, '-24.0 dB'],
      ['delay_time', 0.5, '126ms'], ['delay_time', 1, '2000ms'], ['delay_time', 0, '1ms'],
      ['lfo1_freq', 0.5, '3.62Hz'], ['lfo1_freq', 0, '0.10Hz'], ['lfo2_freq', 1, '20.00Hz'],
      ['qe_depth', 0.5, '5.5 Bits'], ['qe_depth', 0, '2.0 Bits'],
      ['qe_downsample', 0.49 / 31, '1x (Clean)'], ['qe_downsample', 0.5 / 31, '2x Decimation'], ['qe_downsample', 1, '32x Decimation'],
      ['gain', 0.5, '1.00'], ['gain', 1, '2.00'], ['drive', 1, '20.0'],
      ['limiter_ceiling', 0, '-12.0 dB'], ['limiter_release', 1, '1000 ms'], ['limiter_drive', 0.5, '12.0 dB'],
      ['sc_lp_freq', 0, '500Hz'], ['sc_hp_freq', 1, '2000Hz'], ['sc_threshold', 0.6, '-24.0dB'],
      ['sc_attack', 0.02, '10.1ms'], ['sc_release', 0.05, '101ms'],
      ['noise_level', 0.6667, '-20.0 dB'], ['noise_freq', 0.3139, '440Hz'],
      ['tg_start', 1, '100.0ms'], ['tg_hold', 0, '10%'], ['tg_end', 0.5, '100.0ms'], ['tg_depth', 0.5, '50%'],
      ['filter_b_resonance', 0.1, '0.10'], ['qe_mix', 0.5, '50%'], ['mix', 0, '0%'],
      ['exhaustion', 1, 'ON'], ['exhaustion', 0, 'OFF'], ['autogain', 0.6, 'ON'], ['autogain', 0.5, 'OFF'],
    ];
    const got = await web.h.page.evaluate((list) => list.map(([id, n]) => {
      window.setParameterValue(id, n);
      return document.getElementById(id + '-val').textContent;
    }), cases);
    cases.forEach(([id, n, want], i) => assert.equal(got[i], want, id + ' at ' + n));
    assert.deepEqual(await web.h.sent(), [], 'pushes are not sent back');
  });

  it('colours the bit readout at the thresholds and glitches the panel below 4 bits', async () => {
    const cases = [
      [Math.sqrt(1.99 / 14), '4.0 BIT', 'rgb(255, 0, 85)', true],
      [Math.sqrt(2 / 14) + 1e-12, '4.0 BIT', 'rgb(255, 153, 0)', false],
      [Math.sqrt(7.99 / 14), '10.0 BIT', 'rgb(255, 153, 0)', false],
      [Math.sqrt(8 / 14) + 1e-12, '10.0 BIT', 'rgb(51, 255, 119)', false],
      [0.5, '5.5 BIT', 'rgb(255, 153, 0)', false],
    ];
    for (const [n, text, colour, glitch] of cases) {
      const got = await web.h.page.evaluate((v) => {
        window.setParameterValue('qe_depth', v);
        const el = document.getElementById('bit-readout-val');
        const panel = document.getElementById('panel-info-decay');
        return [el.textContent, getComputedStyle(el).color, panel.classList.contains('glitching-panel'),
          getComputedStyle(panel, '::after').animationName];
      }, n);
      assert.deepEqual(got.slice(0, 3), [text, colour, glitch], 'qe_depth ' + n);
      assert.equal(got[3], glitch ? 'qe-glitch' : 'none');
    }
  });

  it('ignores IDs without an entry or without a control', async () => {
    const before = await web.h.controlState();
    await web.h.push('filter_a_drive', 0.7);
    await web.h.push('mod_lfo1_target3', 0.2);
    await web.h.push('sc_mode', 1);
    await web.h.push('no_such_param', 1);
    assert.equal(await web.h.controlState(), before);
    assert.deepEqual(await web.h.sent(), []);
  });

  it('shows choices on their selectors, halves going upward', async () => {
    await web.h.push('lfo1_wave', 0.6);
    await web.h.push('routing', 0.5);
    await web.h.push('delay_tempo', 1 / 3);
    await web.h.push('sc_target', 1);
    const state = await web.h.page.evaluate(() => ({
      wave: [...document.querySelectorAll('.wave-selector[data-input-id="lfo1_wave"] .wave-btn')].map((b) => b.classList.contains('active')),
      waveHolder: document.getElementById('lfo1_wave').value,
      routing: [...document.querySelectorAll('.routing-btn')].map((b) => b.classList.contains('active')),
      layout: document.getElementById('filters-container').className,
      tempo: document.getElementById('delay_tempo').value,
      target: document.getElementById('sc_target').value,
    }));
    assert.deepEqual(state.wave, [false, false, true, false, false]);
    assert.equal(state.waveHolder, '2');
    assert.deepEqual(state.routing, [false, true]);
    assert.match(state.layout, /layout-parallel/);
    assert.doesNotMatch(state.layout, /layout-serial/);
    assert.equal(state.tempo, '1');
    assert.equal(state.target, '2');
  });

  it('switches the delay time text between divisions and milliseconds', async () => {
    await web.h.push('delay_time', 0.5);
    await web.h.push('delay_sync', 1);
    assert.equal(await web.h.page.$eval('#delay_sync', (e) => e.checked), true);
    assert.equal(await web.h.text('#delay_time-val'), '1/16');
    await web.h.push('delay_tempo', 1 / 3);
    assert.equal(await web.h.text('#delay_time-val'), '1/8');
    await web.h.push('delay_tempo', 1);
    assert.equal(await web.h.text('#delay_time-val'), '1/2');
    await web.h.push('delay_sync', 0);
    assert.equal(await web.h.text('#delay_time-val'), '126ms');
    assert.deepEqual(await web.h.sent(), []);
  });
});

describe('knobs', suiteTimeout, () => {
  it('drags over 150 px for the full range, stops sending at the end, and moves 0.15 with Shift', async () => {
    await web.h.push('drive', 0);
    const c = await knobCentre('drive');
    await web.h.page.mouse.move(c.x, c.y);
    await web.h.page.mouse.down();
    await web.h.page.mouse.move(c.x, c.y - 150, { steps: 10 });
    let sends = await web.h.paramSends();
    assert.ok(sends.length >= 5 && sends.every(([id]) => id === 'drive'));
    const values = sends.map(([, v]) => Number(v));
    assert.deepEqual(values, [...values].sort((a, b) => a - b), 'upward raises the value');
    assert.equal(sends.at(-1)[1], '1');
    assert.equal(await web.h.text('#drive-val'), '20.0');
    await web.h.page.mouse.move(c.x, c.y - 220, { steps: 5 });
    assert.deepEqual(await web.h.paramSends(), [], 'nothing beyond the end');
    await web.h.page.mouse.up();
    // After release the document listeners are gone.
    await web.h.page.mouse.move(c.x, c.y + 100, { steps: 3 });
    assert.deepEqual(await web.h.paramSends(), []);

    await web.h.push('drive', 0);
    await web.h.page.mouse.move(c.x, c.y);
    await web.h.page.keyboard.down('Shift');
    await web.h.page.mouse.down();
    await web.h.page.mouse.move(c.x, c.y - 150, { steps: 10 });
    await web.h.page.mouse.up();
    await web.h.page.keyboard.up('Shift');
    sends = await web.h.paramSends();
    assert.equal(sends.at(-1)[1], '0.15');
  });

  it('turns by wheel, Shift for fine steps, and clamps at the top', async () => {
    await web.h.push('gain', 0.99);
    const c = await knobCentre('gain');
    await web.h.page.mouse.move(c.x, c.y);
    await web.h.page.mouse.wheel(0, -100);
    assert.deepEqual(await web.h.paramSends(), [['gain', '1']]);
    await web.h.page.mouse.wheel(0, -100);
    assert.deepEqual(await web.h.paramSends(), [], 'a second turn at the top sends nothing');

    await web.h.push('gain', 0.5);
    await web.h.page.keyboard.down('Shift');
    await web.h.page.mouse.wheel(0, -100);
    await web.h.page.keyboard.up('Shift');
    await web.h.page.mouse.wheel(0, 100);
    const sends = await web.h.paramSends();
    assert.equal(sends.length, 2);
    assert.ok(Math.abs(Number(sends[0][1]) - 0.505) < 1e-9);
    assert.ok(Math.abs(Number(sends[1][1]) - 0.485) < 1e-9);
    assert.equal(await web.h.page.evaluate(() => window.scrollY), 0, 'the wheel does not scroll the page');
  });

  it('steps with the arrow keys when focused', async () => {
    await web.h.push('mix', 0.5);
    await web.h.page.focus('#knob-mix');
    await web.h.page.keyboard.press('ArrowUp');
    await web.h.page.keyboard.press('ArrowRight');
    await web.h.page.keyboard.press('Shift+ArrowDown');
    await web.h.page.keyboard.press('ArrowLeft');
    const values = (await web.h.paramSends()).map(([, v]) => Number(v));
    const want = [0.51, 0.52, 0.519, 0.509];
    assert.equal(values.length, want.length);
    values.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-9, v + ' vs ' + want[i]));
  });

  it('resets delay_time to 0.622 on double-click and sends exactly that', async () => {
    await web.h.push('delay_time', 0.3);
    await web.h.page.dblclick('#knob-delay_time');
    assert.deepEqual(await web.h.paramSends(), [['delay_time', '0.622']]);
    assert.equal(await web.h.text('#delay_time-val'), '300ms');
    await web.h.page.dblclick('#knob-delay_time');
    assert.deepEqual(await web.h.paramSends(), [], 'already at the reset value');
  });

  it('draws the value arc and pointer from the share of travel', async () => {
    const geom = async (n) => {
      await web.h.push('drive', n);
      return web.h.page.evaluate(() => ({
        d: document.querySelector('#knob-drive .knob-value-arc').getAttribute('d'),
        t: document.querySelector('#knob-drive .knob-pointer-group').getAttribute('transform'),
      }));
    };
    let g = await geom(0);
    assert.equal(g.d, '');
    assert.match(g.t, /^rotate\(-135 50 50\)$/);
    g = await geom(0.0004);
    assert.equal(g.d, '', 'no arc at or below a share of 0.001');
    g = await geom(0.7);
    const arc = g.d.match(/^M ([\d.]+) ([\d.]+) A 44 44 0 (\d) 1 ([\d.]+) ([\d.]+)$/);
    assert.ok(arc, g.d);
    assert.equal(arc[3], '1', 'large arc above two thirds');
    assert.ok(Math.abs(Number(arc[1]) - 18.887) < 0.01 && Math.abs(Number(arc[2]) - 81.113) < 0.01, 'starts lower left');
    const end = (-225 + 270 * 0.7) * Math.PI / 180;
    assert.ok(Math.abs(Number(arc[4]) - (50 + 44 * Math.cos(end))) < 0.01);
    assert.ok(Math.abs(Number(arc[5]) - (50 + 44 * Math.sin(end))) < 0.01);
    assert.ok(Math.abs(Number(g.t.match(/rotate\(([-\d.e]+) 50 50\)/)[1]) - 54) < 1e-9);
    g = await geom(0.6);
    assert.match(g.d, / A 44 44 0 0 1 /, 'small arc below two thirds');
  });
});

describe('sliders and selectors', suiteTimeout, () => {
  it('drags an LFO slider relatively and keeps sending 0 past its left end', async () => {
    await web.h.push('lfo1_freq', 0.1);
    const box = await web.h.page.locator('#lfo1_freq').boundingBox();
    const y = box.y + box.height / 2;
    const x = box.x + box.width * 0.5;
    await web.h.page.mouse.move(x, y);
    await web.h.page.mouse.down();
    assert.deepEqual(await web.h.paramSends(), [], 'a press does not jump to the pointer');
    await web.h.page.mouse.move(box.x - 60, y, { steps: 6 });
    await web.h.page.mouse.move(box.x - 90, y, { steps: 3 });
    await web.h.page.mouse.up();
    const sends = await web.h.paramSends();
    assert.ok(sends.length >= 6);
    assert.deepEqual(sends.slice(-4).map(([, v]) => v), ['0', '0', '0', '0']);
    assert.equal(await web.h.text('#lfo1_freq-val'), '0.10Hz');
    assert.equal(await web.h.page.$eval('#lfo1_freq', (e) => e.style.getPropertyValue('--track-fill')), '0%');
  });

  it('sends a select choice as index over the last index, and button selectors likewise', async () => {
    await web.h.page.selectOption('#tg_pattern', '4');
    await web.h.page.selectOption('#filter_a_mode', '3');
    await web.h.page.click('.wave-selector[data-input-id="lfo2_wave"] .wave-btn[data-value="3"]');
    await web.h.page.click('.routing-btn[data-value="1"]');
    const sends = await web.h.paramSends();
    assert.deepEqual(sends.map(([id]) => id), ['tg_pattern', 'filter_a_mode', 'lfo2_wave', 'routing']);
    assert.ok(Math.abs(Number(sends[0][1]) - 4 / 7) < 1e-12);
    assert.equal(sends[1][1], '1');
    assert.equal(sends[2][1], '0.75');
    assert.equal(sends[3][1], '1');
    const state = await web.h.page.evaluate(() => ({
      filled: [...document.querySelectorAll('.tg-step-led')].map((l) => l.classList.contains('step-filled') ? 1 : 0).join(''),
      wave: document.getElementById('lfo2_wave').value,
      layout: document.getElementById('filters-container').classList.contains('layout-parallel'),
    }));
    assert.equal(state.filled, '0000111100001111');
    assert.equal(state.wave, '3');
    assert.equal(state.layout, true);
  });

  it('sends a matrix slider as plain range input', async () => {
    await web.h.page.focus('#mod_lfo1_target4');
    await web.h.page.keyboard.press('ArrowRight');
    const sends = await web.h.paramSends();
    assert.equal(sends.length, 1);
    assert.equal(sends[0][0], 'mod_lfo1_target4');
    assert.ok(Math.abs(Number(sends[0][1]) - 0.501) < 1e-9);
  });
});

describe('switches', suiteTimeout, () => {
  it('flips a glow, lever or toggle switch once per click and sends exactly one value', async () => {
    for (const [id, clickTarget] of [
      ['delay_active', '#delay_active_indicator'], ['tg_active', '#tg_active_indicator'],
      ['autogain', '#autogain_indicator'], ['exhaustion', '#exhaustion_indicator'],
      ['delay_pingpong', 'label[for="delay_pingpong"]'], ['qe_link', 'label[for="qe_link"]'],
    ]) {
      await web.h.page.click(clickTarget);
      assert.deepEqual(await web.h.paramSends(), [[id, '1']], id + ' on');
      assert.equal(await web.h.page.$eval('#' + id, (e) => e.checked), true);
      await web.h.page.click(clickTarget);
      assert.deepEqual(await web.h.paramSends(), [[id, '0']], id + ' off');
    }
    await web.h.page.click('#autogain_indicator');
    assert.equal(await web.h.text('#autogain-val'), 'ON');
  });

  it('re-renders the delay time text when Sync is clicked', async () => {
    await web.h.push('delay_tempo', 1);
    await web.h.page.click('label[for="delay_sync"]');
    assert.deepEqual(await web.h.paramSends(), [['delay_sync', '1']]);
    assert.equal(await web.h.text('#delay_time-val'), '1/2');
  });
});

describe('typing into the LFO rate', suiteTimeout, () => {
  async function type(text, key = 'Enter') {
    await web.h.page.click('#lfo1_freq-val');
    await web.h.page.waitForSelector('#lfo1_freq-val input.value-input');
    await web.h.page.keyboard.press('Control+A');
    if (text) await web.h.page.keyboard.type(text);
    else await web.h.page.keyboard.press('Backspace');
    await web.h.page.keyboard.press(key);
  }

  it('opens a field holding the current rate', async () => {
    await web.h.push('lfo1_freq', 0.5);
    await web.h.page.click('#lfo1_freq-val');
    const field = await web.h.page.$eval('#lfo1_freq-val input', (f) => [f.type, f.value, f.min, f.max, f.step, document.activeElement === f]);
    assert.deepEqual(field, ['number', '3.62', '0.1', '20', '0.01', true]);
  });

  it('restores the text and sends nothing for input that is no number, or on Escape', async () => {
    await web.h.push('lfo1_freq', 0.5);
    await type('e');
    assert.equal(await web.h.text('#lfo1_freq-val'), '3.62Hz');
    await type('');
    assert.equal(await web.h.text('#lfo1_freq-val'), '3.62Hz');
    await type('7', 'Escape');
    assert.equal(await web.h.text('#lfo1_freq-val'), '3.62Hz');
    assert.deepEqual(await web.h.paramSends(), []);
  });

  it('clamps typed numbers to the range and sends the normalised value', async () => {
    await type('100');
    assert.equal(await web.h.text('#lfo1_freq-val'), '20.00Hz');
    assert.deepEqual(await web.h.paramSends(), [['lfo1_freq', '1']]);
    await type('0.05');
    assert.equal(await web.h.text('#lfo1_freq-val'), '0.10Hz');
    assert.deepEqual(await web.h.paramSends(), [['lfo1_freq', '0']]);
    assert.equal(await web.h.page.$eval('#lfo1_freq', (e) => [e.value, e.style.getPropertyValue('--track-fill')].join()), '0,0%');
  });

  it('commits once when the field loses focus', async () => {
    await web.h.page.click('#lfo1_freq-val');
    await web.h.page.keyboard.press('Control+A');
    await web.h.page.keyboard.type('5');
    await web.h.page.click('.header-title');
    const sends = await web.h.paramSends();
    assert.equal(sends.length, 1);
    assert.ok(Math.abs(Number(sends[0][1]) - Math.pow(4.9 / 19.9, 0.4)) < 1e-12);
    assert.equal(await web.h.text('#lfo1_freq-val'), '5.00Hz');
  });

  it('drops the field without sending when a native push replaces it', async () => {
    await web.h.page.click('#lfo1_freq-val');
    await web.h.page.keyboard.type('9');
    await web.h.push('lfo1_freq', 0);
    await web.h.page.click('.header-title');
    assert.equal(await web.h.text('#lfo1_freq-val'), '0.10Hz');
    assert.deepEqual(await web.h.paramSends(), []);
  });
});

describe('start-up state', suiteTimeout, () => {
  it('shows the placeholders, sends nothing and fills every slider to half', async () => {
    const fresh = await web.open({ juce: false });
    try {
      const state = await fresh.page.evaluate(() => ({
        fills: [...document.querySelectorAll('input[type="range"]')].map((r) => r.style.getPropertyValue('--track-fill')),
        knobs: Object.keys(window.knobs).length,
        texts: ['drive', 'threshold', 'delay_time', 'qe_downsample', 'sc_lp_freq', 'lfo1_freq', 'autogain'].map((id) => document.getElementById(id + '-val').textContent),
        bits: document.getElementById('bit-readout-val').textContent,
        bitColour: getComputedStyle(document.getElementById('bit-readout-val')).color,
        paramCount: Object.keys(params).length,
        ranges: document.querySelectorAll('input[type="range"]').length,
      }));
      assert.equal(state.knobs, 32);
      assert.equal(state.paramCount, 72);
      assert.equal(state.ranges, 32 + 2 + 8);
      assert.ok(state.fills.every((f) => f === '50%'));
      assert.deepEqual(state.texts, ['1.0', '0.0 dB', '300ms', '1x (Clean)', '20k', '1.00Hz', 'OFF']);
      assert.equal(state.bits, '16.0 BIT');
      assert.equal(state.bitColour, 'rgb(51, 255, 119)');
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await fresh.sent(), []);
    } finally {
      await fresh.close();
    }
  });
});
