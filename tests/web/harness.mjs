// Shared fixture of the page tests: a loopback server for the page and its theme sheet,
// Debian's Chromium driven by playwright-core, a stand-in for JUCE's injected backend,
// and a record of the page's "tolvar://" navigations taken from the DevTools protocol.
import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const pagePath = path.join(repoRoot, 'web', 'index.html');
export const artifactsDir = process.env.TOLVAR_ARTIFACTS
  ? path.resolve(process.env.TOLVAR_ARTIFACTS)
  : path.join(repoRoot, 'build', 'artifacts');

// Time limits live in the files, not on node's command line: Debian 12's node 18 has no
// --test-timeout. A suite's limit bounds each of its tests and the suite as a whole; the
// browser's start and every page's opening have their own waits inside these.
export const suiteTimeout = { timeout: 300000 };
const hookTimeout = { timeout: 120000 };

// The editor's theme table: the sheet the native side serves as "skin.css".
export const THEMES = {
  'Industrial': ['#00bfff', '#ff9f00', '#111111', '#f0f0f0', '#333333', 'rgba(255, 255, 255, 0.12)', '#1c1c1c', '#ffcc00', '#00ff66'],
  'Synthwave': ['#ff00aa', '#00ffff', '#14091a', '#ebd6f5', '#461c5c', 'rgba(255, 0, 255, 0.15)', '#200f29', '#ffff00', '#00ffcc'],
  'Acid': ['#bfff00', '#39ff14', '#091209', '#e2ebd2', '#284d28', 'rgba(191, 255, 0, 0.15)', '#122412', '#dfff4f', '#00ff3c'],
  'Firepits': ['#ff3c00', '#ff6600', '#120906', '#f5e6de', '#4d2010', 'rgba(255, 69, 0, 0.15)', '#22120b', '#ffcc00', '#ff3333'],
  'Ocean Deep': ['#00f3ff', '#00bfff', '#060b1a', '#e3f0f5', '#1d305c', 'rgba(0, 243, 255, 0.15)', '#0f1830', '#ccff33', '#008080'],
  'Ice World': ['#66e0ff', '#a5c1eb', '#0f151c', '#ffffff', '#384c61', 'rgba(102, 224, 255, 0.15)', '#1a2430', '#ffff66', '#e0ffff'],
  'Dark Hellish': ['#ff2200', '#ff4d4d', '#0e0606', '#e6cfcf', '#301414', 'rgba(255, 77, 77, 0.15)', '#180a0a', '#ffcc00', '#990000'],
};
const THEME_VARS = ['--primary', '--secondary', '--bg-hardware', '--text-main', '--panel-border', '--marking', '--display-bg', '--sc-yellow', '--sc-input'];

export function skinCss(theme) {
  const values = THEMES[theme] || THEMES.Industrial;
  return ':root {\n' + THEME_VARS.map((v, i) => v + ': ' + values[i] + ';\n').join('') + '}';
}

// Normalised defaults of every parameter, as the native side pushes them after loading.
export const NATIVE_DEFAULTS = (() => {
  const d = {
    gain: 0.5, drive: 0, exhaustion: 0, threshold: 1, autogain: 0, mix: 1,
    filter_a_cutoff: 1, filter_a_resonance: 0.1, filter_a_drive: 0, filter_a_grit: 0, filter_a_type: 0, filter_a_mode: 0,
    filter_b_cutoff: 1, filter_b_resonance: 0.1, filter_b_drive: 0, filter_b_grit: 0, filter_b_type: 0, filter_b_mode: 0,
    routing: 0, lfo1_freq: 0.289804, lfo1_wave: 0, lfo2_freq: 0.289804, lfo2_wave: 0,
  };
  for (let l = 1; l <= 2; l++) for (let t = 1; t <= 6; t++) d['mod_lfo' + l + '_target' + t] = 0.5;
  Object.assign(d, {
    sc_active: 0, sc_source: 0, sc_threshold: 0.6, sc_attack: 0.0198, sc_release: 0.049525, sc_mode: 0, sc_amount: 0.5,
    sc_target: 1, sc_hp_freq: 0, sc_lp_freq: 1, noise_active: 0, noise_type: 0, noise_freq: 0.313916, noise_level: 0.666667,
    noise_routing: 0, noise_fm_mod: 0, tg_active: 0, tg_mix: 1, tg_pattern: 0, tg_rate: 0, tg_start: 0.05, tg_hold: 0.444444,
    tg_end: 0.05, tg_depth: 1, qe_active: 0, qe_depth: 1, qe_downsample: 0, qe_mix: 1, qe_link: 0, delay_active: 0,
    delay_time: 0.621914, delay_feedback: 0.315789, delay_mix: 0.3, delay_pingpong: 0, delay_sync: 0, delay_tempo: 0.666667,
    limiter_active: 0, limiter_mode: 0, limiter_drive: 0, limiter_ceiling: 0.991667, limiter_release: 0.090909, limiter_mix: 1,
  });
  return d;
})();

export function startServer() {
  const state = { theme: 'Industrial', skinRequests: 0 };
  const server = http.createServer((req, res) => {
    const urlPath = req.url.split('?')[0];
    if (urlPath === '/' || urlPath === '/index.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(fs.readFileSync(pagePath));
    } else if (urlPath === '/skin.css') {
      state.skinRequests++;
      res.writeHead(200, { 'Content-Type': 'text/css', 'Cache-Control': 'no-store' });
      res.end(skinCss(state.theme));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      state.url = 'http://127.0.0.1:' + server.address().port + '/';
      state.close = () => new Promise((r) => server.close(r));
      resolve(state);
    });
  });
}

// A copy of the shape JUCE 8's browser component injects: the backend keeps listeners per
// event id, and the native side delivers events through emitByBackend with JSON text.
export function installFakeJuce() {
  class ListenerList {
    constructor() { this.listeners = new Map(); this.listenerId = 0; }
    addListener(fn) { const id = this.listenerId++; this.listeners.set(id, fn); return id; }
    removeListener(id) { this.listeners.delete(id); }
    callListeners(payload) { for (const [, fn] of this.listeners) fn(payload); }
  }
  class EventListenerList {
    constructor() { this.eventListeners = new Map(); }
    addEventListener(eventId, fn) {
      if (!this.eventListeners.has(eventId)) this.eventListeners.set(eventId, new ListenerList());
      return [eventId, this.eventListeners.get(eventId).addListener(fn)];
    }
    removeEventListener([eventId, id]) {
      if (this.eventListeners.has(eventId)) this.eventListeners.get(eventId).removeListener(id);
    }
    emitEvent(eventId, object) {
      if (this.eventListeners.has(eventId)) this.eventListeners.get(eventId).callListeners(object);
    }
  }
  class Backend {
    constructor() { this.listeners = new EventListenerList(); this.registered = []; }
    addEventListener(eventId, fn) { this.registered.push(eventId); return this.listeners.addEventListener(eventId, fn); }
    removeEventListener(handle) { this.listeners.removeEventListener(handle); }
    emitEvent(eventId, object) { window.__JUCE__.postMessage(JSON.stringify({ eventId, payload: object })); }
    emitByBackend(eventId, object) { this.listeners.emitEvent(eventId, JSON.parse(object)); }
  }
  window.__tolvarPosted = [];
  window.__JUCE__ = {
    postMessage: (m) => window.__tolvarPosted.push(m),
    initialisationData: {
      __juce__platform: ['linux'], __juce__functions: ['juce_invoke'], __juce__registeredGlobalEventIds: [],
      __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [],
    },
    backend: new Backend(),
  };
}

export async function launchBrowser() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvar-web-'));
  const binDir = path.join(tmp, 'bin');
  const home = path.join(tmp, 'home');
  fs.mkdirSync(binDir);
  fs.mkdirSync(home);
  // Chromium asks xdg-settings whether it handles a custom scheme; "yes" makes it drop
  // "tolvar://" navigations quietly instead of raising an external-application prompt.
  fs.writeFileSync(path.join(binDir, 'xdg-settings'), '#!/bin/sh\necho yes\n', { mode: 0o755 });
  const env = {
    ...process.env,
    PATH: binDir + ':' + (process.env.PATH || '/usr/bin:/bin'),
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env,
    viewport: { width: 1200, height: 820 },
    timeout: 60000,
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

let flushCounter = 0;

// Records the page's timers ([delay, scheduled at, ran at]) to check its bridge schedule.
function recordTimers() {
  const original = window.setTimeout;
  window.__tolvarTimers = [];
  window.setTimeout = function (fn, ms, ...rest) {
    const record = { ms, at: performance.now(), ran: NaN };
    window.__tolvarTimers.push(record);
    return original.call(window, function () {
      record.ran = performance.now();
      return fn.apply(this, arguments);
    }, ms, ...rest);
  };
}

// Opens the page. With juce: true the backend stand-in exists before the page's script runs,
// as in the editor's web view; initScript, if given, runs in the page before its script too.
// all collects every "tolvar://" address the page navigates to.
export async function openPage(browser, server, { juce = true, waitForBridge = true, recordTimers: timers = false, initScript } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const dialogs = [];
  const dialogAnswers = [];
  page.on('dialog', async (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    const answer = dialogAnswers.length ? dialogAnswers.shift() : null;
    if (answer === null || answer === false) await dialog.dismiss();
    else await dialog.accept(typeof answer === 'string' ? answer : undefined);
  });
  if (timers) await page.addInitScript(recordTimers);
  if (juce) await page.addInitScript(installFakeJuce);
  if (initScript) await page.addInitScript(initScript);

  const cdp = await browser.context.newCDPSession(page);
  const all = [];
  cdp.on('Page.frameRequestedNavigation', (e) => all.push(e.url));
  await cdp.send('Page.enable');

  // The page's one script runs before DOMContentLoaded, once skin.css is in.
  await page.goto(server.url, { waitUntil: 'domcontentloaded', timeout: 60000 });
  const h = {
    page, cdp, errors, dialogs,
    all,
    answerDialog(answer) { dialogAnswers.push(answer); },
    // Commands sent since the previous call, in order. A marker navigation is sent behind the
    // action; once it is seen, every earlier navigation has been reported.
    async sent() {
      const marker = 'tolvar://__flush__/' + (++flushCounter);
      await page.evaluate((m) => { window.location.href = m; }, marker);
      const deadline = Date.now() + 5000;
      while (!all.includes(marker)) {
        if (Date.now() > deadline) throw new Error('navigation marker not reported');
        await new Promise((r) => setTimeout(r, 10));
      }
      const out = [];
      while (all.length) {
        const u = all.shift();
        if (u === marker) break;
        if (!u.startsWith('tolvar://__flush__/')) out.push(u);
      }
      return out;
    },
    async paramSends() {
      return (await h.sent()).filter((u) => u.startsWith('tolvar://setParameterValue?'))
        .map((u) => { const q = new URLSearchParams(u.slice('tolvar://setParameterValue?'.length)); return [q.get('id'), q.get('val')]; });
    },
    emit(eventId, payload) {
      return page.evaluate(([id, json]) => window.__JUCE__.backend.emitByBackend(id, json), [eventId, JSON.stringify(payload)]);
    },
    push(id, value) {
      return page.evaluate(([i, v]) => window.setParameterValue(i, v), [id, value]);
    },
    pushDefaults() {
      return page.evaluate((d) => { for (const k of Object.keys(d)) window.setParameterValue(k, d[k]); }, NATIVE_DEFAULTS);
    },
    // Everything the controls show or hold, to tell that a call changed nothing.
    controlState() {
      return page.evaluate(() => {
        const out = [];
        document.querySelectorAll('.main-panel *').forEach((el) => {
          if (el.closest('#debug-log') || el.id === 'osc-level-readout') return;
          out.push(el.tagName + '#' + el.id + '.' + el.getAttribute('class') + '[' + (el.getAttribute('style') || '') + ']' +
            (el.tagName === 'INPUT' || el.tagName === 'SELECT' ? '=' + el.value + (el.checked ? '*' : '') : '') +
            (el.children.length === 0 ? ':' + el.textContent : '') +
            (el.tagName.toLowerCase() === 'path' || el.tagName.toLowerCase() === 'g' ? '~' + el.getAttribute('d') + el.getAttribute('transform') : ''));
        });
        return out.join('\n');
      });
    },
    text(selector) {
      return page.$eval(selector, (el) => el.textContent);
    },
    close() { return page.close(); },
  };
  if (juce && waitForBridge) {
    await page.waitForFunction(() => document.getElementById('bridge-status').textContent === 'BRIDGE: ONLINE', null, { timeout: 10000 });
    const start = await h.sent();
    if (!start.includes('tolvar://requestPresetList')) throw new Error('bridge did not ask for the preset list: ' + start.join(' '));
  }
  return h;
}

// The check a page passes before it closes, unless a file names its own: no script error.
function noScriptErrors(h) {
  assert.deepEqual(h.errors.map(String), []);
}

// Registers the hooks a test file shares: one server and one browser for the whole file and,
// with `page`, one page opened with those options for the whole file (onLaunch runs before it
// opens, onOpen after it) and put through check before it closes (null: no check).
// Returns the context the hooks fill in: server, browser and h, the page in use.
export function useBrowser({ page, onLaunch, onOpen, check = noScriptErrors } = {}) {
  const web = {
    server: undefined,
    browser: undefined,
    h: undefined,
    open(options) {
      return openPage(web.browser, web.server, options);
    },
    // A fresh page for each test of the suite this is called in, checked before it closes.
    pageForEachTest(options, { check: checkEach = noScriptErrors } = {}) {
      beforeEach(async () => {
        web.h = await web.open(options);
      }, hookTimeout);
      afterEach(async () => {
        try {
          if (checkEach) await checkEach(web.h);
        } finally {
          await web.h.close();
        }
      }, hookTimeout);
    },
  };

  let filePage;
  before(async () => {
    web.server = await startServer();
    web.browser = await launchBrowser();
    if (onLaunch) await onLaunch(web);
    if (page) {
      filePage = web.h = await web.open(page);
      if (onOpen) await onOpen(filePage);
    }
  }, hookTimeout);

  after(async () => {
    try {
      if (filePage && check) await check(filePage);
    } finally {
      await filePage?.close().catch(() => {});
      await web.browser?.close();
      await web.server?.close();
    }
  }, hookTimeout);

  return web;
}

// Streams a phase-continuous sine into the page as the editor's timer would: 256 samples
// every 33 ms through the "waveform" event.
export function startSineFeed(page, { amplitude = 1, bin = 93, sampleRate = 44100, frequency } = {}) {
  const f = frequency !== undefined ? frequency : bin * sampleRate / 2048;
  return page.evaluate(([a, freq, sr]) => {
    let phase = 0;
    const step = 2 * Math.PI * freq / sr;
    const chunk = () => {
      const out = new Array(256);
      for (let i = 0; i < 256; i++) { out[i] = a * Math.sin(phase); phase += step; }
      return JSON.stringify(out);
    };
    for (let i = 0; i < 8; i++) window.__JUCE__.backend.emitByBackend('waveform', chunk());
    window.__tolvarFeed = setInterval(() => window.__JUCE__.backend.emitByBackend('waveform', chunk()), 33);
  }, [amplitude, f, sampleRate]);
}

export function stopFeed(page) {
  return page.evaluate(() => clearInterval(window.__tolvarFeed));
}

// Waits for count animation frames of the page (bounded, so a stalled page fails the test).
export function frames(page, count) {
  return page.evaluate((n) => new Promise((resolve, reject) => {
    let left = n;
    const timer = setTimeout(() => reject(new Error('only ' + (n - left) + ' of ' + n + ' frames came')), 10000 + n * 100);
    const tick = () => {
      if (--left <= 0) {
        clearTimeout(timer);
        resolve();
      } else {
        requestAnimationFrame(tick);
      }
    };
    requestAnimationFrame(tick);
  }), count);
}
