// The page around the game: what a first visit shows while it downloads,
// what it says when the browser or the network fails it, which of the
// address's switches reach the game, and the offline copy.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { missingWebBuild, startService, withBrowser, gameReady } from './harness.mjs';

const missing = missingWebBuild();
if (missing) {
  console.log(`SKIPPED: ${missing}`);
} else {
  describe('the page', () => {
    let service;
    before(async () => {
      service = await startService();
    });
    after(async () => {
      await service.stop();
    });

    test('a first visit shows the download advancing to all of its bytes, then the game', async () => {
      await withBrowser({}, async (browser, page) => {
        const cdp = await browser.context.newCDPSession(page);
        await cdp.send('Network.enable');
        // Slow enough that the bar is seen between its ends.
        await cdp.send('Network.emulateNetworkConditions', {
          offline: false,
          latency: 40,
          downloadThroughput: (4e6 / 8) | 0,
          uploadThroughput: (4e6 / 8) | 0
        });
        const seen = [];
        page.on('console', () => {});
        await page.goto(service.play, { waitUntil: 'commit' });
        const started = Date.now();
        while (Date.now() - started < 120000) {
          const s = await page
            .evaluate(() => ({
              now: Number(document.getElementById('progress').getAttribute('aria-valuenow')),
              loaded: window.plumoraLoader ? window.plumoraLoader.loaded : 0,
              total: window.plumoraLoader ? window.plumoraLoader.total : 0,
              state: window.plumoraLoader ? window.plumoraLoader.state : 'none',
              picture: document.getElementById('loading-picture').complete
            }))
            .catch(() => null);
          if (s) seen.push(s);
          if (s && (s.state === 'running' || s.state === 'failed')) break;
          await new Promise((r) => setTimeout(r, 50));
        }
        const last = seen[seen.length - 1];
        assert.equal(last.state, 'running', `the game did not start: ${JSON.stringify(last)}`);
        const percents = [...new Set(seen.map((s) => s.now))];
        assert.ok(percents.length >= 4, `the bar should move in steps, it showed ${percents}`);
        for (let i = 1; i < seen.length; i++) assert.ok(seen[i].loaded >= seen[i - 1].loaded, 'the bar never goes back');
        assert.equal(last.loaded, last.total, 'every byte counted');
        assert.equal(last.now, 100);
        assert.ok(seen.some((s) => s.now > 0 && s.now < 100 && s.picture), 'the loading picture is up while downloading');
        await gameReady(page);
        assert.equal(await page.evaluate(() => document.getElementById('loading').classList.contains('done')), true);
      });
    });

    // How a download can fail, and what the player must be told each time.
    const failures = [
      {
        what: 'the code does not arrive (network error)',
        file: /plumora\.[0-9a-f]{8}\.wasm$/,
        answer: (route) => route.abort('failed'),
        says: /could not be downloaded \(plumora\.[0-9a-f]{8}\.wasm: .+\)\. Check the connection/
      },
      {
        what: "the first frame's face is refused by the server",
        file: /system\.[0-9a-f]{8}\.ttf$/,
        answer: (route) => route.fulfill({ status: 503, body: 'busy' }),
        says: /could not be downloaded \(system\.[0-9a-f]{8}\.ttf: the server answered 503\)/
      },
      {
        what: 'the code arrives cut short',
        file: /plumora\.[0-9a-f]{8}\.wasm$/,
        answer: async (route) => {
          const whole = await route.fetch();
          const body = await whole.body();
          await route.fulfill({ status: 200, contentType: 'application/wasm', body: body.subarray(0, body.length >> 1) });
        },
        says: /the download was incomplete/
      },
      {
        what: "the game's script does not arrive",
        file: /plumora\.[0-9a-f]{8}\.js$/,
        answer: (route) => route.fulfill({ status: 404, body: '' }),
        says: /could not be downloaded \(plumora\.[0-9a-f]{8}\.js\)/
      }
    ];
    for (const f of failures) {
      test(`when ${f.what}, the page says so and Retry starts the game`, async () => {
        await withBrowser({}, async (browser, page) => {
          let failing = true;
          await page.route(f.file, (route) => (failing ? f.answer(route) : route.continue()));
          await page.goto(service.play);
          await page.waitForFunction(() => window.plumoraLoader && window.plumoraLoader.state === 'failed', null, {
            timeout: 30000
          });
          assert.match(await page.textContent('#problem-text'), f.says);
          assert.equal(await page.isVisible('#retry'), true);
          assert.equal(await page.evaluate(() => window.__plumoraFirstFrameMs), undefined, 'no game behind the message');
          failing = false;
          await page.click('#retry');
          await gameReady(page);
          assert.equal(await page.isVisible('#problem'), false);
        });
      });
    }

    // What the browser lacks, and the message that names it (no Retry: it
    // would fail again). The page itself asks for the code and the game's
    // script as it opens (a first frame sooner for every other browser);
    // nothing more is fetched.
    const lacks = [
      { what: 'WebAssembly', hide: () => delete window.WebAssembly, says: /needs a browser that runs WebAssembly/ },
      {
        what: 'WebGL',
        hide: () => {
          const real = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
            return /webgl/.test(kind) ? null : real.call(this, kind, ...rest);
          };
        },
        says: /needs WebGL/
      }
    ];
    for (const l of lacks) {
      test(`a browser without ${l.what} is told what is missing`, async () => {
        await withBrowser({}, async (browser, page) => {
          await page.addInitScript(l.hide);
          let downloads = 0;
          page.on('request', (r) => {
            if (/\.[0-9a-f]{8}\.data$/.test(r.url())) downloads++;
          });
          await page.goto(service.play);
          await page.waitForFunction(() => window.plumoraLoader && window.plumoraLoader.state === 'unsupported');
          assert.match(await page.textContent('#problem-text'), l.says);
          assert.equal(await page.isVisible('#retry'), false);
          assert.equal(downloads, 0, 'nothing downloaded for a game that cannot run');
        });
      });
    }

    test("only the game's own switches of the address reach it, each as the game's option", async () => {
      await withBrowser({}, async (browser, page) => {
        const cases = [
          ['?headless=1&device=ipad&now=1767225600&check-invariants=1',
            ['--headless', '--device', 'ipad', '--now', '1767225600', '--check-invariants']],
          // Unknown names, odd values and options smuggled in values go nowhere.
          ['?headless=1&data-dir=/etc&device=--data-dir&now=soon&resources=x&check-invariants=yes', ['--headless']],
          ['?headless=0&device=a%20b', []]
        ];
        for (const [query, wanted] of cases) {
          await page.goto(service.play + query);
          await page.waitForFunction(() => window.Module && window.Module.arguments);
          const args = await page.evaluate(() => window.Module.arguments);
          assert.deepEqual(args.slice(0, wanted.length), wanted, query);
          for (const a of args.slice(wanted.length)) {
            assert.ok(['--data-dir', '--resources', '/data', '/scratch', '/resources'].includes(a), `${query}: ${a}`);
          }
        }
      });
    });

    // The files a page asked for, by their name without the hash.
    const requestsOf = (page) => {
      const asked = {};
      page.on('request', (r) => {
        const name = r.url().split('/').pop().replace(/\.[0-9a-f]{8}\./, '.');
        asked[name] = (asked[name] || 0) + 1;
      });
      return asked;
    };
    // A route that holds a file back until `release()`.
    const holdBack = async (page, file) => {
      let release;
      const released = new Promise((r) => (release = r));
      await page.route(file, async (route) => {
        await released;
        await route.continue();
      });
      return release;
    };
    const scene = (page) =>
      page.evaluate(() =>
        window.Module.plumoraHost.runScript('expect scene scene_loading\n').then((r) => (r.exitCode === 0 ? 'loading' : r.errors))
      );
    const leavesLoading = (page) =>
      page.waitForFunction(() => window.plumoraLog.some((l) => /end of main_full/.test(l)), null, { timeout: 60000 });

    test('the first frame needs only the code, the System face and a logo; the game waits on it for the rest', async () => {
      await withBrowser({}, async (browser, page) => {
        const asked = requestsOf(page);
        const releaseCommon = await holdBack(page, /common\.[0-9a-f]{8}\.data$/);
        const releaseImages = await holdBack(page, /images-1x\.[0-9a-f]{8}\.data$/);
        await page.goto(service.play);
        await gameReady(page);
        for (const n of ['plumora.wasm', 'plumora.js', 'system.ttf', 'logo-1x.png']) assert.equal(asked[n], 1, n);
        assert.equal(await scene(page), 'loading');
        releaseImages();
        await page.waitForFunction(() => window.plumoraLoader.parts.images === 'written', null, { timeout: 30000 });
        await page.waitForTimeout(1000);
        assert.equal(await scene(page), 'loading', 'still waiting for the faces and effects');
        assert.equal(asked['music.data'], undefined, 'the music waits for what the screens need');
        releaseCommon();
        await leavesLoading(page);
        const log = await page.evaluate(() => window.plumoraLog.join('\n'));
        assert.doesNotMatch(log, /cannot load|cannot play/);
      });
    });

    for (const { ratio, set } of [{ ratio: 1, set: '1x' }, { ratio: 3, set: '3x' }]) {
      test(`at pixel ratio ${ratio} the page fetches the ${set} pictures only`, async () => {
        await withBrowser({ deviceScaleFactor: ratio }, async (browser, page) => {
          const asked = requestsOf(page);
          await page.goto(service.play);
          await gameReady(page);
          await page.waitForFunction(() => window.plumoraLoader.completeMs > 0, null, { timeout: 60000 });
          assert.equal(await page.evaluate(() => window.plumoraLoader.imageSet), Number(set[0]));
          assert.deepEqual(Object.keys(asked).filter((n) => /^(images|logo)-/.test(n)).sort(), [`images-${set}.data`, `logo-${set}.png`]);
          await leavesLoading(page);
        });
      });
    }

    test('music that arrives after the first screens starts then', async () => {
      await withBrowser({}, async (browser, page) => {
        const release = await holdBack(page, /music\.[0-9a-f]{8}\.data$/);
        await page.goto(service.play);
        await gameReady(page);
        await leavesLoading(page);
        await page.waitForFunction(() => window.plumoraLog.some((l) => /has not arrived yet/.test(l)), null, { timeout: 30000 });
        release();
        await page.waitForFunction(() => window.plumoraLoader.completeMs > 0, null, { timeout: 60000 });
        await page.waitForFunction(() => window.plumoraLog.some((l) => /Sweet Kiss.*arrived; playing it/.test(l)), null, { timeout: 30000 });
        const log = await page.evaluate(() => window.plumoraLog.join('\n'));
        assert.doesNotMatch(log, /cannot load|cannot play/);
      });
    });

    test('when a later part fails, the game waits on its loading screen and Retry fetches only that part', async () => {
      await withBrowser({}, async (browser, page) => {
        const asked = requestsOf(page);
        let failing = true;
        await page.route(/images-1x\.[0-9a-f]{8}\.data$/, (route) =>
          failing ? route.fulfill({ status: 503, body: 'busy' }) : route.continue()
        );
        await page.goto(service.play);
        await page.waitForFunction(() => window.plumoraLoader && window.plumoraLoader.state === 'failed', null, { timeout: 30000 });
        assert.match(await page.textContent('#problem-text'), /could not be downloaded \(images-1x\.[0-9a-f]{8}\.data: the server answered 503\)/);
        assert.equal(await page.isVisible('#retry'), true);
        await page.waitForFunction(() => window.__plumoraFirstFrameMs > 0);
        assert.equal(await scene(page), 'loading');
        failing = false;
        await page.click('#retry');
        await leavesLoading(page);
        assert.equal(await page.isVisible('#problem'), false);
        assert.equal(await page.evaluate(() => window.plumoraLoader.state), 'running');
        assert.equal(asked['images-1x.data'], 2);
        for (const n of ['plumora.wasm', 'system.ttf', 'common.data']) assert.equal(asked[n], 1, `${n} fetched once`);
      });
    });

    test('once loaded, the game starts again with no network, from the offline copy', async () => {
      await withBrowser({}, async (browser, page) => {
        // Caches of an older build are dropped; another site's are not ours.
        await page.goto(service.url + '/play/manifest.webmanifest');
        await page.evaluate(async () => {
          await (await caches.open('plumora-0000older')).put('/play/old.txt', new Response('old'));
          await (await caches.open('someone-else')).put('/x', new Response('x'));
        });
        await page.goto(service.play);
        await gameReady(page);
        // Once every file is in, the worker keeps them, this phone's image set among them.
        await page.waitForFunction(() => window.plumoraLoader.offlineReady, null, { timeout: 60000 });
        await page.evaluate(async () => {
          await navigator.serviceWorker.ready;
          if (!navigator.serviceWorker.controller) {
            await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
          }
        });
        // The web service's answers are never kept.
        const api = await page.evaluate(async () => (await fetch('/api/v1/status')).status);
        const kept = await page.evaluate(async () => {
          const names = await caches.keys();
          const urls = [];
          for (const n of names) for (const r of await (await caches.open(n)).keys()) urls.push(n + ' ' + r.url);
          return { names, urls };
        });
        assert.ok(api > 0);
        assert.deepEqual(kept.names.filter((n) => n.startsWith('plumora-')).length, 1, JSON.stringify(kept.names));
        assert.ok(kept.names.includes('someone-else'));
        assert.ok(!kept.urls.some((u) => /\/api\//.test(u)), 'no /api/ answer kept');
        assert.ok(kept.urls.some((u) => /plumora\.[0-9a-f]{8}\.wasm$/.test(u)), 'the code is kept');
        for (const part of ['system', 'common', 'music', 'images-1x', 'logo-1x']) {
          assert.ok(kept.urls.some((u) => new RegExp(`/${part}\\.[0-9a-f]{8}\\.`).test(u)), `${part} is kept`);
        }
        assert.ok(!kept.urls.some((u) => /(images|logo)-[23]x\./.test(u)), 'no other set is kept');

        await browser.context.setOffline(true);
        await page.reload();
        await gameReady(page);
        assert.equal(await page.evaluate(() => window.plumoraLoader.state), 'running');
        await page.waitForFunction(() => window.plumoraLoader.completeMs > 0, null, { timeout: 30000 });
        await leavesLoading(page);
        // The service stays the network's: offline, its requests fail.
        const offlineApi = await page.evaluate(() =>
          fetch('/api/v1/status').then(
            (r) => r.status,
            () => 'failed'
          )
        );
        assert.equal(offlineApi, 'failed');
        await browser.context.setOffline(false);
      });
    });

    test('once loaded, a server that hangs or fails on the page does not keep the game from starting', async () => {
      await withBrowser({}, async (browser, page) => {
        await page.goto(service.play);
        await gameReady(page);
        await page.evaluate(async () => {
          await navigator.serviceWorker.ready;
          if (!navigator.serviceWorker.controller) {
            await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
          }
        });
        const answers = [
          ['hangs', () => {}],
          ['is in trouble', (route) => route.fulfill({ status: 503, body: 'busy' })]
        ];
        for (const [what, answer] of answers) {
          let asked = 0;
          // The worker's own request for the page, as the server would see it.
          await browser.context.route(/\/play\/(\?.*)?$/, (route) => {
            asked++;
            return answer(route);
          });
          const started = Date.now();
          await page.reload({ waitUntil: 'commit' });
          await gameReady(page);
          const took = Date.now() - started;
          assert.ok(asked > 0, `${what}: the page was asked of the server`);
          assert.ok(took < 20000, `${what}: started in ${took} ms`);
          await browser.context.unrouteAll({ behavior: 'ignoreErrors' });
        }
      });
    });
  });
}
