// Runs test files with node's test runner, at most CONCURRENCY at a time, and reports in TAP:
//   node run-files.mjs CONCURRENCY FILE...
// node --test takes no concurrency limit on Debian 12's node 18; its run() does.
import { run } from 'node:test';
import { tap } from 'node:test/reporters';

const [limit, ...files] = process.argv.slice(2);
const concurrency = Number(limit);
if (!Number.isInteger(concurrency) || concurrency < 1 || files.length === 0) {
  console.error('usage: node run-files.mjs CONCURRENCY FILE...');
  process.exit(2);
}

run({ files, concurrency })
  .on('test:fail', () => { process.exitCode = 1; })
  .compose(tap)
  .pipe(process.stdout);
