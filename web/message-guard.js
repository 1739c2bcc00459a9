// Run by the web view after JUCE's own scripts at the start of every page.
// JUCE's JSON reading on the native side sums a number's integer digits in a
// 64-bit integer and its exponent digits in an int, and JavaScript writes
// every number below 1e21 in full. So each message is parsed here and written
// again: a number of magnitude 1e18 or more in exponent form, an infinity (a
// huge exponent in raw text) as null; text that is not JSON is dropped.
(function () {
  var juce = window.__JUCE__;
  if (!juce || typeof juce.postMessage !== 'function') return;
  var post = juce.postMessage;

  function write(value) {
    if (typeof value === 'number') {
      if (!isFinite(value)) return 'null';
      return Math.abs(value) >= 1e18 ? value.toExponential() : JSON.stringify(value);
    }
    if (Array.isArray(value)) return '[' + value.map(write).join(',') + ']';
    if (value !== null && typeof value === 'object') {
      return '{' + Object.keys(value).map(function (key) {
        return JSON.stringify(key) + ':' + write(value[key]);
      }).join(',') + '}';
    }
    return JSON.stringify(value);
  }

  // Fixed, so that no later script in the page can put the guard aside.
  Object.defineProperty(juce, 'postMessage', {
    value: function (message) {
      var text;
      try { text = write(JSON.parse(String(message))); } catch (e) { return; }
      post.call(juce, text);
    },
    writable: false, configurable: false, enumerable: true
  });
})();
