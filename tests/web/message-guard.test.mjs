// The script that stands between the page and the native side's JSON reading,
// run on its own in node: what it posts must hold only numbers that JUCE reads
// within its integer and exponent bounds, and mean what the page sent.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const guardSource = fs.readFileSync(new URL('../../web/message-guard.js', import.meta.url), 'utf8');

function loadGuard() {
  const posted = [];
  const juce = { postMessage: (m) => posted.push(m) };
  vm.runInNewContext(guardSource, { window: { __JUCE__: juce } });
  return { juce, posted };
}

// Every number token outside strings, as JUCE's parser meets it.
function numberTokens(text) {
  const tokens = [];
  for (let i = 0; i < text.length;) {
    const c = text[i];
    if (c === '"') {
      for (i++; text[i] !== '"'; i++) if (text[i] === '\\') i++;
      i++;
    } else if (c === '-' || (c >= '0' && c <= '9')) {
      const m = /^-?\d+(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(i));
      tokens.push(m[0]);
      i += m[0].length;
    } else {
      i++;
    }
  }
  return tokens;
}

// JUCE overflows on 19 integer digits (a 64-bit sum) and on exponents of ten digits.
function juceCanHold(token) {
  const m = /^-?(\d+)(?:\.\d+)?(?:[eE][+-]?(\d+))?$/.exec(token);
  return m !== null && m[1].length <= 18 && (m[2] === undefined || m[2].length <= 3);
}

// What the page meant, with an infinity and -0 as JSON.stringify writes them.
function meaning(text) {
  return JSON.parse(text, (key, value) => {
    if (typeof value !== 'number') return value;
    return isFinite(value) ? value + 0 : null;
  });
}

describe('message guard', () => {
  it('writes every number so that JUCE can hold it, and keeps its value', () => {
    const cases = [
      ['[10000000000000000000]', '[1e+19]'],
      ['[-123456789012345678901.5]', '[-1.2345678901234568e+20]'],
      ['[999999999999999999]', '[1e+18]'],
      ['[123456789012345678]', '[123456789012345680]'],
      ['[1e99999999999, -1e99999999999, 1e-99999999999]', '[null,null,0]'],
      ['{"a":[1.5e-7,"10000000000000000000",{"b":true}],"c":null}', '{"a":[1.5e-7,"10000000000000000000",{"b":true}],"c":null}'],
    ];
    for (const [input, output] of cases) {
      const { juce, posted } = loadGuard();
      juce.postMessage(input);
      assert.deepEqual(posted, [output], input);
    }
  });

  it('drops what is not JSON and cannot be set aside', () => {
    const { juce, posted } = loadGuard();
    juce.postMessage('{"eventId":');
    juce.postMessage(undefined);
    const guard = juce.postMessage;
    const descriptor = Object.getOwnPropertyDescriptor(juce, 'postMessage');
    assert.equal(descriptor.writable, false);
    assert.equal(descriptor.configurable, false);
    // This file is a module, so strict: both ways of replacing it throw.
    assert.throws(() => { juce.postMessage = () => {}; }, TypeError);
    assert.throws(() => Object.defineProperty(juce, 'postMessage', { value: () => {} }), TypeError);
    assert.throws(() => Object.defineProperty(juce, 'postMessage', { get: () => () => {} }), TypeError);
    assert.equal(Reflect.deleteProperty(juce, 'postMessage'), false);
    assert.equal(juce.postMessage, guard);
    juce.postMessage('[1, 1e99999999999]');
    assert.deepEqual(posted, ['[1,null]']);
  });

  it('holds for random messages and raw number texts', () => {
    // A fixed sequence, so that a failure repeats.
    let seed = 0x2545f491;
    const random = () => {
      seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
      return (seed >>> 0) / 4294967296;
    };
    const pick = (items) => items[Math.floor(random() * items.length)];
    const digits = (n) => Array.from({ length: n }, (_, i) => (i === 0 ? 1 + Math.floor(random() * 9) : Math.floor(random() * 10))).join('');
    const numberText = () => (random() < 0.5 ? '-' : '') + digits(1 + Math.floor(random() * 30))
      + (random() < 0.4 ? '.' + digits(1 + Math.floor(random() * 20)) : '')
      + (random() < 0.5 ? pick(['e', 'E']) + pick(['', '+', '-']) + digits(1 + Math.floor(random() * 14)) : '');
    const valueText = (depth) => {
      const kind = depth > 4 ? pick(['n', 's', 'b']) : pick(['n', 'n', 's', 'b', 'a', 'o']);
      if (kind === 'n') return numberText();
      if (kind === 's') return JSON.stringify(pick(['', 'x', '1e99999', 'a"b\\c', '\u2028']));
      if (kind === 'b') return pick(['true', 'false', 'null']);
      const items = Array.from({ length: Math.floor(random() * 4) }, () => valueText(depth + 1));
      return kind === 'a' ? '[' + items.join(',') + ']' : '{' + items.map((v, i) => '"k' + i + '":' + v).join(',') + '}';
    };

    const { juce, posted } = loadGuard();
    for (let n = 0; n < 20000; n++) {
      const input = valueText(0);
      juce.postMessage(input);
      const output = posted.pop();
      for (const token of numberTokens(output)) assert.ok(juceCanHold(token), token + ' in ' + output + ' from ' + input);
      assert.deepEqual(meaning(output), meaning(input), input);
    }
  });
});
