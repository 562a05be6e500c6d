// The browser build's download and start-up, and its frames, in headless
// Chromium on this machine, served by the game's own service:
//   - what the game's files weigh as sent (brotli, gzip) and as used;
//   - a first visit to the first frame over a throttled link (9 Mbit/s,
//     40 ms by default), every run in a fresh browser profile; then when the
//     game went past its loading screen (the resources the screens need in
//     place, its start-up done) and when the music was in too;
//   - a later visit in the same profile, answered by the service worker;
//   - the frames of the menu, the draw and the list: the browser's frame
//     intervals and the game's own work per frame (window.plumoraFrameWork).
// Usage: node bench/web_load.mjs [DIST_DIR]   (RUNS=5 MBIT=9 RTT_MS=40 DPR=1)
// Needs tests/web's npm packages (npm ci there) and the desktop service build.
import fs from 'node:fs';
import path from 'node:path';
import { startService, openBrowser, firstPage, gameReady, distDir as defaultDist } from '../tests/web/harness.mjs';

const dist = path.resolve(process.argv[2] || defaultDist);
const runs = Number(process.env.RUNS || 5);
const mbit = Number(process.env.MBIT || 9);
const rttMs = Number(process.env.RTT_MS || 40);
// The page's device pixel ratio: which image set a first visit fetches.
const dpr = Number(process.env.DPR || 1);
if (!fs.existsSync(path.join(dist, 'index.html'))) {
  console.error(`no packaged web build at ${dist} (scripts/web_build.sh makes it)`);
  process.exit(2);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;

// ---- Sizes ---------------------------------------------------------------
const page = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
const files = JSON.parse(/<script id="plumora-files" type="application\/json">(.*?)<\/script>/.exec(page)[1]);
const size = (n) => (fs.existsSync(path.join(dist, n)) ? fs.statSync(path.join(dist, n)).size : null);
const loader = /src="(loader\.[0-9a-f]{8}\.js)"/.exec(page)[1];
const rows = [['game script', files.js], ['game code (wasm)', files.wasm.name]];
if (files.data) {
  rows.push(['resources', files.data.name]);
} else {
  rows.push(['System face', files.font.name]);
  for (const set of ['1', '2', '3']) rows.push([`logo ${set}x`, files.logos[set].name]);
  rows.push(['faces, effects...', files.common.name]);
  for (const set of ['1', '2', '3']) rows.push([`pictures ${set}x`, files.images[set].name]);
  rows.push(['music', files.music.name]);
}
rows.push(['page', 'index.html'], ['loader', loader]);
console.log('Download sizes (as sent with br / gzip, and as used):');
let codeBr = 0;
for (const [what, n] of rows) {
  const raw = size(n);
  const br = size(n + '.br') ?? raw;
  const gz = size(n + '.gz') ?? raw;
  if (n === files.js || n === files.wasm.name || n === loader) codeBr += br;
  console.log(`  ${what.padEnd(18)} ${n.padEnd(28)} br ${kb(br).padStart(9)}  gzip ${kb(gz).padStart(9)}  raw ${kb(raw).padStart(9)}`);
}
console.log(`  game code (script + wasm + loader), brotli: ${(codeBr / 1e6).toFixed(2)} MB`);

// ---- Start-up ----------------------------------------------------------------
const service = await startService(dist);
const throttle = async (context, p) => {
  const cdp = await context.newCDPSession(p);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: rttMs, downloadThroughput: (mbit * 1e6) / 8, uploadThroughput: (mbit * 1e6) / 8
  });
  let sent = 0;
  cdp.on('Network.loadingFinished', (e) => (sent += e.encodedDataLength));
  return () => sent;
};
const firstFrame = (p) => p.evaluate(() => window.__plumoraFirstFrameMs);
// When the game's start-up ended (it logs its end), the loading screen's
// last moment; and when every later file was in (the music last).
const pastLoading = async (p) => {
  await p.waitForFunction(() => window.plumoraLog.some((l) => /end of main_full/.test(l)), null, { timeout: 180000, polling: 'raf' });
  return p.evaluate(() => performance.now());
};
const allIn = async (p) => {
  await p.waitForFunction(() => !window.plumoraLoader.parts || window.plumoraLoader.completeMs > 0 || !('completeMs' in window.plumoraLoader),
    null, { timeout: 180000 });
  return p.evaluate(() => window.plumoraLoader.completeMs || window.plumoraLoader.downloadsDoneMs);
};
const downloaded = (p) => p.evaluate(() => window.plumoraLoader.downloadsDoneMs);

const first = [];
const later = [];
const firstDl = [];
const laterDl = [];
const past = [];
const complete = [];
let firstBytes = 0;
let frameBytes = 0;
for (let i = 0; i < runs; i++) {
  const browser = await openBrowser({ deviceScaleFactor: dpr });
  try {
    const p = await firstPage(browser.context);
    const sent = await throttle(browser.context, p);
    await p.goto(service.play);
    await gameReady(p, 120000);
    await p.waitForFunction(() => window.__plumoraFirstFrameMs);
    first.push(await firstFrame(p));
    frameBytes = sent();
    firstDl.push(await downloaded(p));
    past.push(await pastLoading(p));
    complete.push(await allIn(p));
    firstBytes = sent();
    await p.evaluate(async () => {
      await navigator.serviceWorker.ready;
      const keys = await caches.keys();
      // The offline copy is whole once the worker is active.
      return keys.length;
    });
    await p.reload();
    await gameReady(p, 120000);
    await p.waitForFunction(() => window.__plumoraFirstFrameMs);
    later.push(await firstFrame(p));
    laterDl.push(await downloaded(p));
  } finally {
    await browser.close();
    browser.remove();
  }
}
const runsOf = (xs) => `median ${median(xs).toFixed(0)}  (${xs.map((x) => x.toFixed(0)).join(' ')})`;
console.log(`\nFirst frame (ms from navigation), ${mbit} Mbit/s, ${rttMs} ms, pixel ratio ${dpr}, ${runs} runs:`);
console.log(`  first visit: ${runsOf(first)}; ${(frameBytes / 1e6).toFixed(2)} MB over the link by then; ` +
  `its downloads done at ${median(firstDl).toFixed(0)}`);
console.log(`  past the loading screen: ${runsOf(past)}`);
console.log(`  every file in (the music last): ${runsOf(complete)}; ${(firstBytes / 1e6).toFixed(2)} MB over the link`);
console.log(`  later visit (service worker): median ${median(later).toFixed(0)}  (${later.map((x) => x.toFixed(0)).join(' ')}); ` +
  `files read back at ${median(laterDl).toFixed(0)}`);

// ---- Frames --------------------------------------------------------------------
// A shown game (windowed, real time) driven by a script to each screen,
// then three seconds of its frames there.
const browser = await openBrowser();
try {
  const p = await firstPage(browser.context);
  await p.goto(`${service.play}?device=iphone`);
  await gameReady(p);
  const stops = [
    ['menu', 'wait 8000\ntap "AWESOME"\nwait 3000\ntap "PLUMORA !"\nwait 4000\nexpect scene scene_menu\n'],
    ['draw', 'tap "NEW MISSION !"\nwait 3000\nexpect scene scene_mission\n'],
    ['list', 'tap name="mission slot 1"\nwait 3500\ntap "Yes Please"\nwait 1500\ntap "LIST"\nwait 3000\nexpect scene scene_list\n']
  ];
  console.log('\nFrames, 3 s on each screen (ms): browser frame interval p50 / p95 / max, over 17.7; game work p50 / p95 / max, over 16.7');
  for (const [name, script] of stops) {
    const r = await p.evaluate((t) => window.Module.plumoraHost.runScript(t).catch((e) => ({ exitCode: -1, errors: String(e) })), script);
    if (r.exitCode !== 0) {
      console.log(`  ${name}: the page did not get there (${r.errors.trim()})`);
      if (name === 'menu') break;
      continue;
    }
    const m = await p.evaluate(
      () =>
        new Promise((resolve) => {
          const gaps = [];
          if (window.plumoraFrameWork) window.plumoraFrameWork.length = 0;
          let last = performance.now();
          const end = last + 3000;
          const step = (t) => {
            gaps.push(t - last);
            last = t;
            if (t < end) requestAnimationFrame(step);
            else resolve({ gaps, work: (window.plumoraFrameWork || []).slice() });
          };
          requestAnimationFrame(step);
        })
    );
    const g = m.gaps.slice(1);
    const line = [`  ${name.padEnd(5)} interval ${pct(g, 50).toFixed(1)} / ${pct(g, 95).toFixed(1)} / ${Math.max(...g).toFixed(1)}, ` +
      `${g.filter((x) => x > 17.7).length} of ${g.length}`];
    if (m.work.length) {
      line.push(`work ${pct(m.work, 50).toFixed(2)} / ${pct(m.work, 95).toFixed(2)} / ${Math.max(...m.work).toFixed(2)}, ` +
        `${m.work.filter((x) => x > 16.7).length} of ${m.work.length}`);
    } else {
      line.push('work: window.plumoraFrameWork not offered');
    }
    console.log(line.join('; '));
  }
} finally {
  await browser.close();
  browser.remove();
  await service.stop();
}
