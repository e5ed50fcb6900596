// The web page's figures, in headless Chromium (run by web_bench.sh):
//  - page opened -> first sample of the title prompt out of the worklet,
//    Começar pressed as soon as it shows (a fresh profile each time, so
//    nothing comes from the cache);
//  - key down -> first sample out of the worklet, p50 and p99 over KEYS
//    keys ("0" at the level question: its letter is heard, then the refusal);
//  - the page's size as a server sends it: each file gzip -9, summed;
//  - the CPU the browser's processes use in 10 s while the game waits for a
//    key, from 5 s after the last key (utime + stime from /proc).
// It reports against the goals; it does not fail on one.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const c = require('../../tests/web/comum.js');

const STARTS = Number(process.env.STARTS || 5);
const KEYS = Number(process.env.KEYS || 50);
const IDLE_S = Number(process.env.IDLE_S || 10);
const SETTLE_S = Number(process.env.SETTLE_S || 5);

const ms = (x) => `${x.toFixed(1)} ms`;
const quantil = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const goal = (met, text) => `${met ? 'met' : 'NOT met'} (${text})`;

function pageSize(folder) {
  let raw = 0;
  let gz = 0;
  const rows = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { walk(p); continue; }
      const data = fs.readFileSync(p);
      const z = zlib.gzipSync(data, { level: 9 }).length;
      raw += data.length;
      gz += z;
      rows.push([path.relative(folder, p), data.length, z]);
    }
  };
  walk(folder);
  return { raw, gz, rows };
}

// The browser and every process under it.
function processTree(root) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch (e) { /* gone meanwhile */ }
  }
  const out = [];
  const visit = (p) => { out.push(p); for (const k of children.get(p) || []) visit(k); };
  visit(root);
  return out;
}

// utime + stime of each process, in clock ticks, with its kind (Chromium's
// --type=renderer, utility, gpu-process; the browser has none).
function cpuTicks(pids) {
  const out = new Map();
  for (const p of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const type = (cmd.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      const sub = (cmd.match(/--utility-sub-type=([A-Za-z.]+)/) || [null, ''])[1];
      out.set(p, { ticks: Number(f[11]) + Number(f[12]), kind: sub ? `${type} ${sub}` : type });
    } catch (e) { /* ended: its time is lost to both readings alike */ }
  }
  return out;
}

// Time from navigation to the first sample of the title prompt. The worklet
// marks the first sample after a key; when Começar does not count as one,
// the time the first samples were handed to Web Audio stands in for it.
async function startUp(browser, url) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(c.WAIT_MS);
  await page.goto(url + 'index.html?teste=1&semente=1', { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#comecar', { visible: true });
  const clicked = await page.evaluate(() => {
    // Watched from the page, every few ms, so the polling is not in the figure.
    window.benchEntregue = 0;
    const olhar = () => {
      const t = window.retenzaTeste;
      if (t && t.sons.length && t.sons[0].amostras > 0) window.benchEntregue = performance.now();
      else setTimeout(olhar, 1);
    };
    olhar();
    return performance.now();
  });
  await page.click('#comecar');
  await page.waitForFunction(() => window.benchEntregue > 0, { polling: 5 });
  let r = await page.evaluate(() => ({
    out: window.retenzaTeste.primeiraAmostra, handed: window.benchEntregue,
    first: window.retenzaTeste.sons[0].nome,
  }));
  if (!(r.out > 0)) {
    // Give the worklet its chance to report the first sample out.
    await new Promise((res) => setTimeout(res, 1000));
    r = { ...r, out: await page.evaluate(() => window.retenzaTeste.primeiraAmostra) };
  }
  await context.close();
  return { clicked, ...r };
}

async function keyLatencies(browser, url) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(c.WAIT_MS);
  await page.goto(url + 'index.html?teste=1&semente=1', { waitUntil: 'load' });
  await c.comecar(page);
  const lat = [];
  for (let i = 0; i < KEYS; ++i) {
    await c.esperarVezDeTecla(page);
    await page.keyboard.press('0');
    await page.waitForFunction(() => window.retenzaTeste.primeiraAmostra > window.retenzaTeste.ultimaTecla &&
      window.retenzaTeste.ultimaTecla > 0, { polling: 5 });
    lat.push(await page.evaluate(() => window.retenzaTeste.primeiraAmostra - window.retenzaTeste.ultimaTecla));
  }
  return { page, context, lat };
}

async function main() {
  const site = c.siteFolder();
  const size = pageSize(site);
  console.log(`page: ${site}`);
  for (const [name, raw, gz] of size.rows.sort((a, b) => b[2] - a[2]))
    console.log(`  ${name.padEnd(28)} ${String(raw).padStart(10)} bytes, gzip -9 ${String(gz).padStart(10)}`);
  const mb = size.gz / 1e6;
  console.log(`page size (each file gzip -9, summed): ${mb.toFixed(2)} MB (${size.raw} bytes raw): ` +
    goal(mb < 10, 'under 10 MB'));

  const server = await c.startServer(site);
  const browser = await c.launchBrowser();
  try {
    const starts = [];
    for (let i = 0; i < STARTS; ++i) {
      const s = await startUp(browser, server.url);
      starts.push(s);
      console.log(`  start ${i + 1}: Começar pressed after ${ms(s.clicked)}, first samples handed ${ms(s.handed)}, ` +
        `first sample out ${s.out > 0 ? ms(s.out) : 'not reported'} (${s.first})`);
    }
    const outs = starts.map((s) => (s.out > s.clicked ? s.out : s.handed));
    const marked = starts.every((s) => s.out > s.clicked);
    const med = quantil(outs, 0.5);
    const afterClick = starts.map((s) => (s.out > s.clicked ? s.out : s.handed) - s.clicked);
    console.log(`Começar pressed -> title prompt: median ${ms(quantil(afterClick, 0.5))}, ` +
      `max ${ms(Math.max(...afterClick))}`);
    console.log(`page opened -> title prompt ${marked ? 'out of the worklet' : 'handed to Web Audio'}: ` +
      `median ${ms(med)}, max ${ms(Math.max(...outs))} over ${STARTS}: ${goal(med < 1500, 'under 1.5 s')}`);

    const { page, lat } = await keyLatencies(browser, server.url);
    const p50 = quantil(lat, 0.5);
    const p99 = quantil(lat, 0.99);
    console.log(`key down -> first sample out over ${KEYS} keys: p50 ${ms(p50)}, p99 ${ms(p99)}, ` +
      `max ${ms(Math.max(...lat))}: ${goal(p99 < 40, 'p99 under 40 ms')}`);

    // Waiting for a key at the level question: the game waits while its
    // prompt still plays, so the figure starts once the prompt is over and
    // the page's audio has had its time to go to sleep (SETTLE_S).
    await c.esperarVezDeTecla(page);
    await new Promise((res) => setTimeout(res, SETTLE_S * 1000));
    const pids = processTree(browser.process().pid);
    const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
    const before = cpuTicks(pids);
    await new Promise((res) => setTimeout(res, IDLE_S * 1000));
    const after = cpuTicks(pids);
    let used = 0;
    for (const [p, a] of after) {
      const b = before.get(p);
      if (!b || a.ticks === b.ticks) continue;
      used += (a.ticks - b.ticks) / hz;
      console.log(`  pid ${p} ${a.kind}: ${((a.ticks - b.ticks) / hz).toFixed(2)} s`);
    }
    console.log(`CPU of Chromium's ${pids.length} processes waiting for a key: ${used.toFixed(2)} s over ` +
      `${IDLE_S} s, from ${SETTLE_S} s after the last key (${(100 * used / IDLE_S).toFixed(1)} % of one core): ` +
      goal(used / IDLE_S < 0.02, 'near zero: under 2 % of one core'));
  } finally {
    await browser.close();
    server.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
