// The page's side of the bridge: set-up and retries, preset browser, theme selector.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTimeout, useBrowser, installFakeJuce } from './harness.mjs';

const web = useBrowser();

function logLines(page) {
  return page.$$eval('#debug-log > div', (lines) => lines.map((l) => l.textContent.replace(/^\[[^\]]*\] /, '')));
}

describe('bridge set-up', suiteTimeout, () => {
  it('waits a second, retries every 500 ms until JUCE\'s object appears, then registers and asks for presets', async () => {
    const p = await web.open({ juce: false, recordTimers: true });
    try {
      const timers = await p.page.evaluate(() => new Promise((resolve) => {
        const poll = () => {
          if (document.querySelectorAll('#debug-log > div').length >= 4) resolve(window.__tolvarTimers.map((t) => [t.ms, t.ran - t.at]));
          else setTimeout(poll, 5);
        };
        poll();
      }));
      const schedule = timers.filter(([ms]) => ms === 1000 || ms === 500);
      assert.deepEqual(schedule.slice(0, 2).map(([ms]) => ms), [1000, 500], 'first attempt after one second, then every 500 ms');
      assert.ok(schedule[0][1] >= 999, 'the first attempt waited ' + schedule[0][1] + ' ms');
      await p.page.waitForFunction(() => document.querySelectorAll('#debug-log > div').length >= 6, null, { timeout: 3000 });
      assert.deepEqual((await logLines(p.page)).slice(0, 4), [
        'Attempting to detect JUCE bridge...', 'JUCE Object not found yet, will retry...',
        'Attempting to detect JUCE bridge...', 'JUCE Object not found yet, will retry...',
      ]);
      assert.equal(await p.text('#bridge-status'), 'BRIDGE: OFFLINE');
      assert.deepEqual(await p.sent(), []);

      // Page functions work before the bridge is up.
      await p.page.evaluate(() => window.onPresetListReceived(['Early']));
      assert.equal(await p.page.$eval('#presetList', (s) => s.options.length), 2);

      await p.page.evaluate(installFakeJuce);
      await p.page.waitForFunction(() => document.getElementById('bridge-status').textContent === 'BRIDGE: ONLINE', null, { timeout: 2000 });
      const state = await p.page.evaluate(() => ({
        colour: getComputedStyle(document.getElementById('bridge-status')).color,
        registered: window.__JUCE__.backend.registered,
      }));
      assert.equal(state.colour, 'rgb(0, 255, 0)');
      assert.deepEqual(state.registered, ['waveform', 'scMeter', 'scPeak', 'tgStep', 'limiterGR']);
      assert.deepEqual(await p.sent(), ['tolvar://requestPresetList']);
      const lines = await logLines(p.page);
      assert.deepEqual(lines.slice(-4), ['Attempting to detect JUCE bridge...', 'JUCE Object found!', 'Bridge backend ONLINE', 'Call: requestPresetList']);
      await new Promise((r) => setTimeout(r, 700));
      assert.equal((await logLines(p.page)).length, lines.length, 'no retries once found');
    } finally {
      await p.close();
    }
  });

  it('logs a failing set-up once and does not retry', async () => {
    // In place before the page's script, so that the first attempt already meets it.
    const p = await web.open({
      juce: false,
      initScript: () => {
        window.__JUCE__ = {};
        Object.defineProperty(window.__JUCE__, 'backend', { get() { throw new Error('boom'); } });
      },
    });
    try {
      await p.page.waitForFunction(() => [...document.querySelectorAll('#debug-log > div')].some((l) => l.textContent.includes('Error during bridge init')));
      await new Promise((r) => setTimeout(r, 700));
      const lines = await logLines(p.page);
      assert.deepEqual(lines, ['Attempting to detect JUCE bridge...', 'JUCE Object found!', 'Error during bridge init: Error: boom']);
      assert.equal(await p.text('#bridge-status'), 'BRIDGE: OFFLINE');
      assert.deepEqual(await p.sent(), []);
    } finally {
      await p.close();
    }
  });
});

describe('preset browser', suiteTimeout, () => {
  web.pageForEachTest(undefined, {
    check: async (h) => {
      assert.deepEqual(h.errors.map(String), []);
      assert.deepEqual(await h.page.evaluate(() => window.__tolvarPosted), [], 'the native function is never used');
    },
  });

  const list = (names) => web.h.page.evaluate((n) => window.onPresetListReceived(n), names);
  const options = () => web.h.page.$$eval('#presetList option', (o) => o.map((x) => [x.value, x.textContent]));
  const selected = () => web.h.page.$eval('#presetList', (s) => s.value);
  const arrows = () => web.h.page.$$eval('#btnPrevPreset, #btnNextPreset', (b) => b.map((x) => [x.disabled, x.style.opacity, x.style.cursor]));

  it('saves, loads and deletes names percent-encoded, after the prompt and the confirmation', async () => {
    await list(['My Preset', 'A+B', 'Zed']);
    web.h.answerDialog('Lead + Pad #1');
    await web.h.page.click('text=Save');
    assert.deepEqual(web.h.dialogs.at(-1), { type: 'prompt', message: 'Enter preset name:' });
    assert.deepEqual(await web.h.sent(), ['tolvar://savePreset?name=Lead%20%2B%20Pad%20%231']);

    web.h.answerDialog(null);
    await web.h.page.click('text=Save');
    web.h.answerDialog('');
    await web.h.page.click('text=Save');
    assert.deepEqual(await web.h.sent(), [], 'cancel or an empty name sends nothing');

    await web.h.page.click('text=Load');
    await web.h.page.click('text=Del');
    assert.deepEqual(await web.h.sent(), [], 'nothing selected');

    await web.h.page.selectOption('#presetList', 'A+B');
    await web.h.page.click('text=Load');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=A%2BB']);

    web.h.answerDialog(false);
    await web.h.page.click('text=Del');
    assert.deepEqual(web.h.dialogs.at(-1), { type: 'confirm', message: "Delete preset 'A+B'?" });
    assert.deepEqual(await web.h.sent(), []);
    web.h.answerDialog(true);
    await web.h.page.click('text=Del');
    assert.deepEqual(await web.h.sent(), ['tolvar://deletePreset?name=A%2BB']);

    web.h.answerDialog(true);
    await web.h.page.evaluate(() => window.onPresetDeleted());
    assert.deepEqual(web.h.dialogs.at(-1), { type: 'alert', message: 'Preset Deleted' });
    assert.deepEqual(await web.h.sent(), ['tolvar://requestPresetList']);
    await list(['My Preset', 'Zed']);
    assert.equal(await selected(), '', 'the deleted selection falls back to the empty option');

    await web.h.page.evaluate(() => window.onPresetSaved());
    assert.deepEqual(await web.h.sent(), ['tolvar://requestPresetList']);
    await web.h.page.evaluate(() => window.onPresetLoaded());
    assert.deepEqual(await web.h.sent(), [], 'no refresh after a load');
  });

  it('steps with the arrows, wrapping at both ends', async () => {
    await list(['A', 'B', 'C']);
    await web.h.page.click('#btnNextPreset');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=A']);
    await web.h.page.selectOption('#presetList', '');
    await web.h.page.click('#btnPrevPreset');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=C']);
    assert.equal(await selected(), 'C');
    await web.h.page.click('#btnNextPreset');
    await web.h.page.click('#btnPrevPreset');
    await web.h.page.click('#btnPrevPreset');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=A', 'tolvar://loadPreset?name=C', 'tolvar://loadPreset?name=B']);
  });

  it('filters by search text, keeps a selection that still matches and picks a lone match', async () => {
    await list(['Bass Drop', 'bright lead', 'Pad', 'Brass']);
    await web.h.page.selectOption('#presetList', 'Brass');
    await web.h.page.fill('#presetSearch', ' BR ');
    assert.deepEqual((await options()).map(([v]) => v), ['', 'bright lead', 'Brass']);
    assert.equal(await selected(), 'Brass');
    await web.h.page.fill('#presetSearch', 'righ');
    assert.equal(await selected(), 'bright lead');
    await web.h.page.press('#presetSearch', 'Enter');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=bright%20lead']);
    await web.h.page.press('#presetSearch', 'a');
    assert.deepEqual(await web.h.sent(), [], 'other keys load nothing');

    await web.h.page.fill('#presetSearch', 'nothing like it');
    assert.deepEqual(await options(), [['', '- SELECT PRESET -']]);
    assert.deepEqual(await arrows(), [[true, '0.3', 'not-allowed'], [true, '0.3', 'not-allowed']]);
    await web.h.page.evaluate(() => { selectNextPreset(); selectPrevPreset(); });
    await web.h.page.press('#presetSearch', 'Enter');
    assert.deepEqual(await web.h.sent(), []);

    await web.h.page.fill('#presetSearch', '');
    assert.equal((await options()).length, 5);
    assert.deepEqual(await arrows(), [[false, '1', 'pointer'], [false, '1', 'pointer']]);
  });

  it('treats an empty reply as no presets and shows names as text', async () => {
    await list(['X']);
    await list([]);
    assert.deepEqual(await options(), [['', '- SELECT PRESET -']]);
    assert.deepEqual((await arrows()).map(([d]) => d), [true, true]);
    await web.h.page.evaluate(() => window.onPresetListReceived(null));
    assert.deepEqual(await options(), [['', '- SELECT PRESET -']]);

    const tricky = '<img src=x onerror="alert(1)"> & <b>bold</b>';
    await list([tricky]);
    assert.deepEqual(await options(), [['', '- SELECT PRESET -'], [tricky, tricky]]);
    assert.equal(await web.h.page.$$eval('#presetList img, #presetList b', (e) => e.length), 0);
    await web.h.page.click('text=Load');
    assert.deepEqual(await web.h.sent(), ['tolvar://loadPreset?name=' + encodeURIComponent(tricky)]);
  });

  it('shows native errors in an alert and leaves the list as it was', async () => {
    await list(['A', 'B']);
    await web.h.page.selectOption('#presetList', 'B');
    web.h.answerDialog(true);
    await web.h.page.evaluate(() => window.onPresetError("Preset not found: it's gone <b>"));
    assert.deepEqual(web.h.dialogs.at(-1), { type: 'alert', message: "Error: Preset not found: it's gone <b>" });
    assert.equal(await selected(), 'B');
    assert.equal((await options()).length, 3);
    assert.ok((await logLines(web.h.page)).includes("Error: Preset not found: it's gone <b>"));
  });
});

describe('themes and sample rate', suiteTimeout, () => {
  web.pageForEachTest(undefined, { check: null });

  it('sends the chosen theme and follows the native name without answering', async () => {
    const names = await web.h.page.$$eval('#themeList option', (o) => o.map((x) => [x.value, x.textContent]));
    assert.deepEqual(names.map(([v]) => v), ['Industrial', 'Synthwave', 'Acid', 'Firepits', 'Ocean Deep', 'Ice World', 'Dark Hellish']);
    assert.ok(names.every(([v, t]) => v === t));

    await web.h.page.selectOption('#themeList', 'Ocean Deep');
    assert.deepEqual(await web.h.sent(), ['tolvar://setTheme?name=Ocean%20Deep']);

    await web.h.page.evaluate(() => window.applyThemeFromNative('Acid'));
    assert.equal(await web.h.page.$eval('#themeList', (s) => s.value), 'Acid');
    await web.h.page.evaluate(() => window.applyThemeFromNative('Unknown'));
    assert.equal(await web.h.page.$eval('#themeList', (s) => s.selectedIndex), -1);
    assert.deepEqual(await web.h.sent(), []);
  });

  it('restyles the page when the native side reloads skin.css', async () => {
    const before = web.server.skinRequests;
    web.server.theme = 'Synthwave';
    await web.h.page.evaluate(() => {
      document.querySelector('link[href^="skin.css"]').href = 'skin.css?t=' + new Date().getTime();
    });
    await web.h.page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--primary').trim() === '#ff00aa');
    assert.ok(web.server.skinRequests > before);
    assert.equal(await web.h.page.$eval('.sub-panel-title', (e) => getComputedStyle(e).color), 'rgb(255, 0, 170)');
    web.server.theme = 'Industrial';
  });

  it('takes only positive sample rates', async () => {
    const rates = await web.h.page.evaluate(() => {
      const seen = [];
      window.setSampleRateFromNative(0);
      seen.push(oscSampleRate);
      window.setSampleRateFromNative(-48000);
      window.setSampleRateFromNative(undefined);
      seen.push(oscSampleRate);
      window.setSampleRateFromNative(48000);
      seen.push(oscSampleRate);
      return seen;
    });
    assert.deepEqual(rates, [44100, 44100, 48000]);
  });
});
