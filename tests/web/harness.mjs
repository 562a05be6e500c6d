// What the browser tests share: the game's own web service serving a
// packaged build at /play/, the machine's Chromium driven headless (nothing
// is downloaded: the browser is the one on PATH), a fresh profile per test,
// the desktop build for comparison, and a small pixel compare.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const distDir = path.resolve(process.env.PLUMORA_WEB_DIST || path.join(repo, 'build/web/dist'));
export const serviceExe = path.resolve(
  process.env.PLUMORA_SERVICE || path.join(repo, 'build/release/src/service/plumora-service')
);
export const desktopExe = path.resolve(process.env.PLUMORA_DESKTOP || path.join(repo, 'build/release/plumora'));

function which(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch {
      // not in this folder
    }
  }
  return null;
}

export const chromiumExe = process.env.PLUMORA_CHROMIUM || which('chromium') || '/usr/bin/chromium';

// Why the tests cannot run here, or null. Only a missing web build is a
// reason to skip; the rest must be there (the test script builds them).
export function missingWebBuild() {
  const page = path.join(distDir, 'index.html');
  if (!fs.existsSync(page)) return `no packaged web build at ${distDir} (scripts/web_build.sh makes it)`;
  return null;
}

export function scratchDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `plumora-web-${tag}-`));
}

// The service, on a free port, with a data folder of its own. Resolves once
// it printed the address it listens on.
export async function startService(dist = distDir) {
  const dataDir = scratchDir('service');
  const child = spawn(serviceExe, ['serve', '--data-dir', dataDir, '--port', '0', '--play-dir', dist], {
    stdio: ['ignore', 'pipe', 'pipe']
  });
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the service did not start:\n${log}`)), 15000);
    const seen = (chunk) => {
      log += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', seen);
    child.stderr.setEncoding('utf8').on('data', seen);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the service ended (${code}) before listening:\n${log}`));
    });
  });
  return {
    url,
    play: `${url}/play/`,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await ended;
      }
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  };
}

// Flags for a quiet, reproducible browser: no calls home, and WebGL in
// software (SwiftShader) since the machine has no GPU.
export const chromiumArgs = [
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-features=Translate,MediaRouter,OptimizationHints'
];

// A browser with its own profile folder; `profile` reuses one to play a
// closed and reopened browser on the same phone.
export async function openBrowser({ profile, ...options } = {}) {
  const userDataDir = profile || scratchDir('profile');
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumExe,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 375, height: 667 },
    timezoneId: 'UTC',
    locale: 'en-US',
    ...options
  });
  return {
    context,
    profile: userDataDir,
    async close() {
      await context.close();
    },
    remove() {
      fs.rmSync(userDataDir, { recursive: true, force: true });
    }
  };
}

export async function firstPage(context) {
  return context.pages()[0] || (await context.newPage());
}

// Waits until the game drew its first frame (or the loader gave up).
export async function gameReady(page, timeout = 60000) {
  await page.waitForFunction(
    () => (window.Module && window.Module.plumoraHost && window.__plumoraFirstFrameMs) ||
      (window.plumoraLoader && window.plumoraLoader.problem),
    null,
    { timeout }
  );
  const problem = await page.evaluate(() => window.plumoraLoader.problem);
  if (problem) throw new Error(`the page did not start the game: ${problem}`);
  await page.evaluate(() => window.Module.plumoraHost.ready);
}

// A kept driver script's header lines: "# device: NAME", "# now: SECONDS".
export function scriptHeader(text) {
  const header = {};
  for (const line of text.split('\n').slice(0, 10)) {
    const m = /^#\s*(device|tz|now):\s*(\S+)/.exec(line);
    if (m) header[m[1]] = m[2];
  }
  return { device: header.device || 'iphone', now: header.now || '1767225600', tz: header.tz || 'UTC' };
}

// Runs a script on the desktop build, headless, the way the kept cases run:
// a fresh data folder, from a scratch folder with the test pictures. Returns
// the scratch folder (its shots/ hold the screenshots).
export function runDesktop(scriptFile) {
  const text = fs.readFileSync(scriptFile, 'utf8');
  const h = scriptHeader(text);
  const scratch = scratchDir('desktop');
  fs.mkdirSync(path.join(scratch, 'shots'));
  execFileSync(
    desktopExe,
    ['--headless', '--device', h.device, '--now', h.now, '--data-dir', path.join(scratch, 'data'),
      '--test-pictures', 'pictures', '--script', scriptFile, '--check-invariants'],
    { cwd: scratch, env: { ...process.env, TZ: h.tz }, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 }
  );
  return scratch;
}

// Copies files into the page's in-memory file system (folders made as needed).
export async function writeToPage(page, files) {
  const payload = files.map(([to, from]) => [to, fs.readFileSync(from).toString('base64')]);
  await page.evaluate((items) => {
    const FS = window.Module.FS;
    for (const [to, b64] of items) {
      const parts = to.split('/').filter(Boolean);
      let dir = '';
      for (const p of parts.slice(0, -1)) {
        dir += '/' + p;
        try {
          FS.mkdir(dir);
        } catch {
          // already there
        }
      }
      const raw = atob(b64);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      FS.writeFile(to, bytes);
    }
  }, payload);
}

export async function readFromPage(page, file) {
  const b64 = await page.evaluate((p) => {
    const bytes = window.Module.FS.readFile(p);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, file);
  return Buffer.from(b64, 'base64');
}

// How far two PNGs are apart: the share of pixels where a channel differs by
// more than `channelTolerance`, and the largest difference. Sizes must match.
export function comparePng(aBytes, bBytes, channelTolerance = 24) {
  const a = PNG.sync.read(aBytes);
  const b = PNG.sync.read(bBytes);
  if (a.width !== b.width || a.height !== b.height) {
    return { sameSize: false, size: [a.width, a.height, b.width, b.height], differing: 1, largest: 255 };
  }
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    let worst = 0;
    for (let c = 0; c < 4; c++) worst = Math.max(worst, Math.abs(a.data[i + c] - b.data[i + c]));
    largest = Math.max(largest, worst);
    if (worst > channelTolerance) differing++;
  }
  return { sameSize: true, differing: differing / (a.width * a.height), largest };
}

// Side by side, for a person to look at when a comparison fails.
export function writeSideBySide(aBytes, bBytes, file) {
  const a = PNG.sync.read(aBytes);
  const b = PNG.sync.read(bBytes);
  const out = new PNG({ width: a.width + b.width, height: Math.max(a.height, b.height) });
  PNG.bitblt(a, out, 0, 0, a.width, a.height, 0, 0);
  PNG.bitblt(b, out, 0, 0, b.width, b.height, a.width, 0);
  fs.writeFileSync(file, PNG.sync.write(out));
}

export const shotsDir = path.join(repo, 'build/web/shots');
