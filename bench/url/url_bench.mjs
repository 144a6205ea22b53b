// Node's built-in URL on the same addresses as url_bench, for comparison only (Node is no
// dependency of the shell): `node url_bench.mjs FILE [--min-time S] [--print]`.
// Prints "ns-per-address <n>" after one untimed pass, or with --print each address's href.
import { readFileSync } from 'node:fs';

const args = process.argv.slice(2);
const file = args.find((a) => !a.startsWith('--'));
if (!file) {
  console.error('usage: node url_bench.mjs FILE [--min-time S] [--print]');
  process.exit(2);
}
const minTimeIndex = args.indexOf('--min-time');
const minTimeNs = BigInt(Math.round(1e9 * (minTimeIndex >= 0 ? Number(args[minTimeIndex + 1]) : 0.5)));
const addresses = readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);

if (args.includes('--print')) {
  const out = addresses.map((a) => {
    try {
      return new URL(a).href;
    } catch {
      return '(failure)';
    }
  });
  process.stdout.write(out.join('\n') + '\n');
} else {
  measure();
}

function pass() {
  let bytes = 0;
  for (const a of addresses) bytes += new URL(a).href.length;
  return bytes;
}

function measure() {
  let sink = pass();
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    sink += pass();
    ++passes;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < minTimeNs);
  if (sink === 0) console.error('nothing parsed');
  console.log(`ns-per-address ${(Number(elapsed) / (passes * addresses.length)).toFixed(1)}`);
}
