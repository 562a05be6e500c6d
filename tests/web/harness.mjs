// What the browser tests share: the game's own web service serving a
// packaged build at /play/, the machine's Chromium driven headless (nothing
// is downloaded: the browser is the one on PATH), a fresh profile per test,
// the desktop build for comparison, and a small pixel compare.
import { spawn, spawnSync } from 'node:child_process';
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
  // A test run that dies leaves no service behind.
  process.on('exit', () => {
    if (child.exitCode === null) child.kill('SIGKILL');
  });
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

// Runs `body(browser, page)` in a browser of its own, closed and removed
// after it however the body ends.
export async function withBrowser(options, body) {
  const browser = await openBrowser(options);
  try {
    return await body(browser, await firstPage(browser.context));
  } finally {
    await browser.close();
    browser.remove();
  }
}

// Waits until the game is up (its host's `ready`: the first frame drawn, or
// in a headless page the driver attached), or the loader gave up.
export async function gameReady(page, timeout = 60000) {
  await page.waitForFunction(
    () => window.plumoraLoader && (window.plumoraLoader.state === 'running' || window.plumoraLoader.problem),
    null,
    { timeout }
  );
  const problem = await page.evaluate(() => window.plumoraLoader.problem);
  if (problem) throw new Error(`the page did not start the game: ${problem}`);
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
  const file = path.resolve(scriptFile);
  const h = scriptHeader(fs.readFileSync(file, 'utf8'));
  const scratch = scratchDir('desktop');
  fs.mkdirSync(path.join(scratch, 'shots'));
  const run = spawnSync(
    desktopExe,
    ['--headless', '--device', h.device, '--now', h.now, '--data-dir', path.join(scratch, 'data'),
      '--test-pictures', 'pictures', '--script', file, '--check-invariants'],
    { cwd: scratch, env: { ...process.env, TZ: h.tz }, encoding: 'utf8', maxBuffer: 64 << 20 }
  );
  if (run.status !== 0) {
    throw new Error(`the desktop build failed ${path.basename(file)} (${run.status}):\n${run.stderr.slice(-2000)}`);
  }
  return scratch;
}

// The desktop's test pictures (upright.jpg, turned-6.jpg, ...), made by one
// short run; the caller removes the folder.
export function testPictures() {
  const scratch = scratchDir('pictures');
  fs.writeFileSync(path.join(scratch, 'quit.script'), 'quit\n');
  const run = spawnSync(desktopExe, ['--headless', '--data-dir', path.join(scratch, 'data'), '--test-pictures', 'pictures',
    '--script', path.join(scratch, 'quit.script')], { cwd: scratch, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`the desktop build made no test pictures (${run.status}):\n${run.stderr.slice(-2000)}`);
  return path.join(scratch, 'pictures');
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
    let bytes;
    try {
      bytes = window.Module.FS.readFile(p);
    } catch {
      return null;
    }
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, file);
  if (b64 === null) throw new Error(`${file} is not in the page's file system`);
  return Buffer.from(b64, 'base64');
}

// How far two PNGs of one size are apart, pixel by pixel. A pixel differs
// when no pixel of the other picture within `reach` pixels of its place is
// within `level` of it in every colour channel, looked at both ways. So an
// antialiased edge, or text the two builds place a pixel or two apart along
// a line (the desktop's SDL_ttf shapes text with HarfBuzz, the page's has
// none), is no difference; a glyph drawn otherwise (a ligature one shaper
// makes), a sparkle elsewhere, a missing button or another screen is.
// Returns how many pixels differ, the largest group of them touching (the
// eight neighbours) and the box around them all; `mask` (not enumerated)
// marks them for writeSideBySide.
export function comparePng(aBytes, bBytes, { reach = 2, level = 24 } = {}) {
  const a = PNG.sync.read(aBytes);
  const b = PNG.sync.read(bBytes);
  if (a.width !== b.width || a.height !== b.height) {
    return { sameSize: false, size: [a.width, a.height, b.width, b.height], pixels: Infinity, spot: Infinity };
  }
  const w = a.width;
  const h = a.height;
  const near = (p, q, x, y) => {
    const i = (y * w + x) * 4;
    for (let dy = -reach; dy <= reach; dy++) {
      const yy = y + dy;
      if (yy < 0 || yy >= h) continue;
      for (let dx = -reach; dx <= reach; dx++) {
        const xx = x + dx;
        if (xx < 0 || xx >= w) continue;
        const j = (yy * w + xx) * 4;
        if (Math.abs(p[i] - q[j]) <= level && Math.abs(p[i + 1] - q[j + 1]) <= level && Math.abs(p[i + 2] - q[j + 2]) <= level) return true;
      }
    }
    return false;
  };
  const mask = new Uint8Array(w * h);
  let pixels = 0;
  let box = null;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (near(a.data, b.data, x, y) && near(b.data, a.data, x, y)) continue;
      mask[y * w + x] = 1;
      pixels++;
      box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
    }
  }
  const seen = new Uint8Array(w * h);
  let spot = 0;
  for (let start = 0; start < mask.length; start++) {
    if (!mask[start] || seen[start]) continue;
    let size = 0;
    const stack = [start];
    seen[start] = 1;
    while (stack.length) {
      const p = stack.pop();
      size++;
      const px = p % w;
      const py = (p - px) / w;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          const qx = px + dx;
          const qy = py + dy;
          if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
          const q = qy * w + qx;
          if (mask[q] && !seen[q]) {
            seen[q] = 1;
            stack.push(q);
          }
        }
      }
    }
    spot = Math.max(spot, size);
  }
  const d = { sameSize: true, pixels, spot, box };
  Object.defineProperty(d, 'mask', { value: mask, enumerable: false });
  return d;
}

// What the web tests take for the same picture: a few scattered pixels
// apart at most, none in a group as large as a small sparkle. The page's
// pictures of the kept scripts come within 110 pixels of the desktop's (of
// 250,000; the largest group 38), all of them in text the two builds shape
// otherwise: a pair of letters one shaper kerns or joins ("ti", "fi").
export const allowed = { pixels: 200, spot: 64 };
export function picturesAlike(d) {
  return d.sameSize && d.pixels <= allowed.pixels && d.spot <= allowed.spot;
}

// Side by side, for a person to look at when a comparison fails; with a
// comparison's result, a third copy of the first marks the pixels apart.
export function writeSideBySide(aBytes, bBytes, file, d = null) {
  const a = PNG.sync.read(aBytes);
  const b = PNG.sync.read(bBytes);
  const marked = d && d.mask ? 1 : 0;
  const out = new PNG({ width: a.width * (1 + marked) + b.width, height: Math.max(a.height, b.height) });
  PNG.bitblt(a, out, 0, 0, a.width, a.height, 0, 0);
  PNG.bitblt(b, out, 0, 0, b.width, b.height, a.width, 0);
  if (marked) {
    const x0 = a.width + b.width;
    PNG.bitblt(a, out, 0, 0, a.width, a.height, x0, 0);
    for (let p = 0; p < d.mask.length; p++) {
      if (d.mask[p]) out.data.set([255, 0, 255, 255], (Math.floor(p / a.width) * out.width + x0 + (p % a.width)) * 4);
    }
  }
  fs.writeFileSync(file, PNG.sync.write(out));
}

export const shotsDir = path.join(repo, 'build/web/shots');
