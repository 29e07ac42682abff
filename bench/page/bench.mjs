// How fast the built page takes a real installation's flood of events.
//   node bench/page/bench.mjs [results.json]
// 20,000 "progress" and 200 "status" events are queued to the page back to
// back, each as its own task, the way WebView2 hands over posted messages.
// Measured: events handled per second (median of several runs), the longest
// handler, long tasks (> 50 ms) seen by the page, and the longest main-thread
// task in a Chromium trace. The final state must be exactly the last event's.
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { loadavg, cpus } from 'node:os';
import { launch, openPage, INFO_ONLINE } from '../../tests/page/harness.mjs';

const PROGRESS = 20000;
const STATUS = 200;
const RUNS = 7;

// The events a job posts: percents climbing to 95 with a status line every 100.
function script() {
  const events = [];
  for (let i = 0; i < PROGRESS; i++) {
    if (i % (PROGRESS / STATUS) === 0) {
      events.push({ type: 'event', name: 'status', payload: { text: `Extraindo arquivos... (${events.length / 101 | 0})` } });
    }
    events.push({ type: 'event', name: 'progress', payload: { percent: Math.floor(((i + 1) * 95) / PROGRESS) } });
  }
  return events;
}

// In the page: a worker posts every message (the posting costs the page
// nothing, as with the real channel) and the page's own "message" listeners
// receive the browser's MessageEvent directly, one task each, the way
// WebView2 hands over posted messages. Mode "channel" attaches only the
// counting listeners: the cost of the channel itself.
function flood({ count, mode }) {
  return new Promise((resolveRun, rejectRun) => {
    const longTasks = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(entry.duration);
    });
    observer.observe({ type: 'longtask' });
    const source = `onmessage = (m) => { for (const e of m.data) postMessage(e); };`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    worker.onerror = (e) => rejectRun(new Error(e.message));
    let handled = 0;
    let maxHandler = 0;
    let start = 0;
    let t0 = 0;
    const spentAll = new Float64Array(count);
    worker.addEventListener('message', () => {
      t0 = performance.now();
      if (handled === 0) {
        start = t0;
        performance.mark('flood-start');
      }
    });
    if (mode === 'page') for (const listener of window.__bridge.listeners) worker.addEventListener('message', listener);
    worker.addEventListener('message', () => {
      const spent = performance.now() - t0;
      spentAll[handled] = spent;
      if (spent > maxHandler) maxHandler = spent;
      if (++handled === count) {
        const elapsed = performance.now() - start;
        performance.mark('flood-end');
        worker.terminate();
        // let a frame or two draw the result before reading it back
        requestAnimationFrame(() => requestAnimationFrame(() => {
          observer.disconnect();
          // The page's clock is coarse (100 µs, jittered); over 20,000 events
          // the mean is still a fair estimate of the work per event.
          const sum = spentAll.reduce((a, b) => a + b, 0);
          resolveRun({ elapsedMs: elapsed, maxHandlerMs: maxHandler, longTasks, handlerMeanUs: (sum / count) * 1000 });
        }));
      }
    });
    worker.postMessage(window.__events);
  });
}

async function finalState(b) {
  return b.page.evaluate(() => ({
    pct: document.getElementById('pctLabel').textContent,
    meta: document.getElementById('progMeta').textContent,
    note: document.getElementById('progNote').textContent,
    width: document.getElementById('barFill').style.width,
    button: document.getElementById('btnInstall').textContent,
  }));
}

async function prepare(browser, events) {
  const b = await openPage(browser);
  await b.start(INFO_ONLINE, 50);
  await b.click('#btnInstall');
  await b.answer('install', {});
  // handed over before the clock starts
  await b.page.evaluate((list) => { window.__events = list; }, events);
  return b;
}

function median(values) {
  const s = [...values].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Longest RunTask on the page's renderer main thread while the events flow
// (from the first delivery to the last), from a Chromium trace.
function longestTraceTask(buffer) {
  const { traceEvents } = JSON.parse(buffer.toString('utf8'));
  const mainThreads = new Set();
  for (const e of traceEvents) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') mainThreads.add(`${e.pid}:${e.tid}`);
  }
  const mark = (name) => traceEvents.find((e) => e.name === name && mainThreads.has(`${e.pid}:${e.tid}`))?.ts;
  const from = mark('flood-start');
  const to = mark('flood-end');
  if (from === undefined || to === undefined) throw new Error('trace lacks the flood marks');
  let longest = 0;
  let count = 0;
  for (const e of traceEvents) {
    if (e.ph !== 'X' || e.name !== 'RunTask' || !mainThreads.has(`${e.pid}:${e.tid}`)) continue;
    if (e.ts + e.dur < from || e.ts > to) continue;
    count++;
    if (e.dur > longest) longest = e.dur;
  }
  return { longestMs: longest / 1000, tasks: count };
}

async function main() {
  const out = process.argv[2];
  const events = script();
  const expected = {
    pct: '95%', meta: '95%', note: `Extraindo arquivos... (${STATUS - 1})`, width: '95%', button: 'Instalando',
  };
  const browser = await launch();
  const page = [];
  const channel = [];
  let traced;
  try {
    // Interleaved: the bare channel (messages received, nothing done), then the page.
    for (let i = 0; i < RUNS; i++) {
      const c = await prepare(browser, events);
      channel.push(await c.page.evaluate(flood, { count: events.length, mode: 'channel' }));
      await c.close();
      const b = await prepare(browser, events);
      const run = await b.page.evaluate(flood, { count: events.length, mode: 'page' });
      const state = await finalState(b);
      if (JSON.stringify(state) !== JSON.stringify(expected)) {
        throw new Error(`final state ${JSON.stringify(state)}, expected ${JSON.stringify(expected)}`);
      }
      page.push(run);
      await b.close();
    }
    // One more run under the tracer, for the longest task of any kind.
    const b = await prepare(browser, events);
    await browser.startTracing(b.page, {
      categories: ['toplevel', 'blink.user_timing', 'disabled-by-default-devtools.timeline'],
    });
    await b.page.evaluate(flood, { count: events.length, mode: 'page' });
    traced = longestTraceTask(await browser.stopTracing());
    await b.close();
  } finally {
    await browser.close();
  }

  const rate = (r) => events.length / (r.elapsedMs / 1000);
  const rates = page.map(rate);
  const channelRates = channel.map(rate);
  const result = {
    events: events.length,
    progressEvents: PROGRESS,
    statusEvents: STATUS,
    runs: RUNS,
    eventsPerSecondMedian: median(rates),
    eventsPerSecondMin: Math.min(...rates),
    eventsPerSecondMax: Math.max(...rates),
    channelOnlyEventsPerSecondMedian: median(channelRates),
    pageToChannelRatio: median(rates) / median(channelRates),
    elapsedMsMedian: median(page.map((r) => r.elapsedMs)),
    handlerMeanUsMedian: median(page.map((r) => r.handlerMeanUs)),
    channelHandlerMeanUsMedian: median(channel.map((r) => r.handlerMeanUs)),
    maxHandlerMs: Math.max(...page.map((r) => r.maxHandlerMs)),
    loadAverage: loadavg(),
    longTasksOver50ms: page.reduce((n, r) => n + r.longTasks.length, 0),
    longestLongTaskMs: Math.max(0, ...page.flatMap((r) => r.longTasks)),
    traceLongestTaskMs: traced.longestMs,
    traceMainThreadTasks: traced.tasks,
    finalState: expected,
    targets: { eventsPerSecond: 50000, longestTaskMs: 50 },
    raw: { pageElapsedMs: page.map((r) => r.elapsedMs), channelElapsedMs: channel.map((r) => r.elapsedMs) },
  };

  const row = (name, value, target = '') => console.log(`${name.padEnd(36)} ${String(value).padStart(14)}  ${target}`);
  console.log(`page event flood: ${PROGRESS} progress + ${STATUS} status events, ${RUNS} interleaved runs` +
    ` (load average ${result.loadAverage.map((x) => x.toFixed(1)).join(' ')}, ${cpus().length} cores)`);
  row('page: events/s (median)', Math.round(result.eventsPerSecondMedian), '≥ 50000');
  row('page: events/s (min … max)', `${Math.round(result.eventsPerSecondMin)} … ${Math.round(result.eventsPerSecondMax)}`);
  row('bare channel: events/s (median)', Math.round(result.channelOnlyEventsPerSecondMedian));
  row('page / bare channel', result.pageToChannelRatio.toFixed(2));
  row('time for all events, ms (median)', result.elapsedMsMedian.toFixed(1));
  row('page work per event, µs (mean)', (result.handlerMeanUsMedian - result.channelHandlerMeanUsMedian).toFixed(2));
  row('page capacity, events/s (1 / mean)', Math.round(1e6 / Math.max(1e-9, result.handlerMeanUsMedian - result.channelHandlerMeanUsMedian)));
  row('longest single handler, ms', result.maxHandlerMs.toFixed(3));
  row('long tasks > 50 ms (all runs)', result.longTasksOver50ms, '0');
  row('longest main-thread task, ms (trace)', result.traceLongestTaskMs.toFixed(2), '≤ 50');
  row('final state', 'exact');

  if (out) {
    mkdirSync(dirname(resolve(out)), { recursive: true });
    writeFileSync(out, JSON.stringify(result, null, 2) + '\n');
  }
  const ok = result.eventsPerSecondMedian >= 50000 && result.traceLongestTaskMs <= 50 && result.longTasksOver50ms === 0;
  if (!ok) console.log('below target');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
