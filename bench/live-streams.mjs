// Open live event streams (GET /api/events) against one server: its
// resident memory with none and with BENCH_STREAMS (500) streams open, and
// how long each committed event takes to reach every stream (p50, p99 over
// BENCH_STREAM_EVENTS events × the streams). Run by bench/live-streams,
// which gives it a network namespace and the release build.

import { readFile } from 'node:fs/promises';
import { BASE, registerAdmin, startEnvironment, tokenOf } from '../tests/browser/harness.mjs';

const STREAMS = Number(process.env.BENCH_STREAMS || 500);
const EVENTS = Number(process.env.BENCH_STREAM_EVENTS || 20);
const PASSWORD = 'Bench4Streams';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function residentKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// Opens one stream and calls onEvent(order id, arrival time) for each event.
async function openStream(token, onEvent, signal) {
  const response = await fetch(`${BASE}/api/events`, { headers: { Authorization: `Bearer ${token}` }, signal });
  if (response.status !== 200) throw new Error(`stream refused: ${response.status}`);
  (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = /^data: (.*)$/m.exec(block);
          if (data) onEvent(JSON.parse(data[1]).orderId, performance.now());
        }
      }
    } catch {
      // Aborted at the end.
    }
  })();
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const env = await startEnvironment({ EVENTS_MAX_STREAMS: String(STREAMS + 10), EVENTS_MAX_PER_MEMBER: '100000' });
const abort = new AbortController();
try {
  await registerAdmin(env.db, 'bench_streams', PASSWORD);
  const token = await tokenOf('bench_streams', PASSWORD);
  const pid = env.server.process.pid;
  // One stream first, so the follower runs in both measurements.
  const sent = new Map();
  const latencies = [];
  const onEvent = (orderId, at) => {
    if (sent.has(orderId)) latencies.push(at - sent.get(orderId));
  };
  await openStream(token, onEvent, abort.signal);
  await sleep(1000);
  const before = await residentKiB(pid);
  for (let i = 1; i < STREAMS; i++) await openStream(token, onEvent, abort.signal);
  await sleep(2000);
  const after = await residentKiB(pid);

  for (let i = 0; i < EVENTS; i++) {
    const started = performance.now();
    const response = await fetch(`${BASE}/api/workorders`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ priority: 'low', requester: 'bench', location: 'L', device: 'D', problem: 'stream' }),
    });
    const { data } = await response.json();
    sent.set(data.id, started);
    await sleep(300);
  }
  await sleep(2000);
  const sorted = latencies.sort((a, b) => a - b);
  const withEvents = await residentKiB(pid);
  console.log('| streams | server memory, 1 stream | with all open | per stream | events delivered | p50 | p99 |');
  console.log('|---:|---:|---:|---:|---:|---:|---:|');
  console.log(
    `| ${STREAMS} | ${(before / 1024).toFixed(1)} MiB | ${(withEvents / 1024).toFixed(1)} MiB | ${(((after - before) / (STREAMS - 1)) | 0).toLocaleString('en')} KiB | ${latencies.length} of ${STREAMS * EVENTS} | ${percentile(sorted, 50).toFixed(0)} ms | ${percentile(sorted, 99).toFixed(0)} ms |`,
  );
} finally {
  abort.abort();
  await env.stop();
}
