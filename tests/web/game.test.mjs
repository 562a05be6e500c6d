// The game itself in the browser: the desktop's automation scripts run in
// the page and draw what the desktop draws; a player's data outlives a
// reload and a closed browser; a phone's touch and pixel ratio.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  missingWebBuild, startService, openBrowser, firstPage, withBrowser, gameReady, runDesktop, writeToPage, readFromPage,
  comparePng, picturesAlike, writeSideBySide, scriptHeader, testPictures, repo, shotsDir, scratchDir
} from './harness.mjs';

const scriptsDir = path.join(repo, 'tests/web/scripts');

// The full reset reloads the page, which ends the script with it: the
// script runs in two parts, the reset alone in the second.
const resetLine = 'tap "FULL RESET"';

const missing = missingWebBuild();
if (missing) {
  console.log(`SKIPPED: ${missing}`);
} else {
  describe('the game in the browser', () => {
    let service;
    before(async () => {
      service = await startService();
      fs.mkdirSync(shotsDir, { recursive: true });
    });
    after(async () => {
      await service.stop();
    });

    async function headlessPage(page, header) {
      await page.goto(`${service.play}?headless=1&device=${header.device}&now=${header.now}&check-invariants=1`);
      await gameReady(page);
    }

    async function runInPage(page, text) {
      return page.evaluate((t) => window.Module.plumoraHost.runScript(t), text);
    }

    const scripts = fs.readdirSync(scriptsDir).filter((n) => n.endsWith('.script')).sort();
    assert.ok(scripts.length >= 4);
    // A script naming its files from the root (/shots/..., /pictures/...)
    // is one for the page alone; the rest also run on the desktop, whose
    // pictures theirs are compared with.
    const forThePageAlone = (text) => /^(screenshot|photo|dump) \//m.test(text);
    for (const name of scripts) {
      const file = path.join(scriptsDir, name);
      const text = fs.readFileSync(file, 'utf8');
      const alone = forThePageAlone(text);
      test(alone ? `${name} runs in the page` : `${name} runs in the page as on the desktop, and draws the same`, async () => {
        const header = scriptHeader(text);
        // The desktop first: it makes the test pictures the script chooses.
        const desktop = alone ? null : runDesktop(file);
        const pictures = desktop ? path.join(desktop, 'pictures') : testPictures();
        try {
          await withBrowser({ timezoneId: header.tz }, async (browser, page) => {
            await headlessPage(page, header);
            await writeToPage(page, fs.readdirSync(pictures).map((n) => [`/pictures/${n}`, path.join(pictures, n)]));
            await page.evaluate(() => window.Module.FS.mkdir('/shots'));
            const cut = text.indexOf(resetLine);
            const first = cut < 0 ? text : text.slice(0, cut);
            const result = await runInPage(page, first);
            assert.deepEqual(result, { exitCode: 0, errors: '' }, `${name} in the page`);
            const inPage = await page.evaluate(() => window.Module.FS.readdir('/shots').filter((n) => n.endsWith('.png')).sort());
            const wanted = [...text.matchAll(/^screenshot (?:\/?shots\/)?(\S+\.png)$/gm)].map((m) => m[1]).sort();
            assert.deepEqual(inPage, [...new Set(wanted)], 'every screenshot the script takes');

            if (desktop) {
              const shots = fs.readdirSync(path.join(desktop, 'shots')).filter((n) => n.endsWith('.png')).sort();
              assert.deepEqual(inPage, shots);
              for (const shot of shots) {
                const web = await readFromPage(page, `/shots/${shot}`);
                const desk = fs.readFileSync(path.join(desktop, 'shots', shot));
                // Nothing is left out: the page draws the same missions and
                // sparkles as the desktop for the same script.
                const d = comparePng(web, desk);
                const alike = picturesAlike(d);
                if (!alike) writeSideBySide(web, desk, path.join(shotsDir, `web_vs_desktop_${shot}`), d);
                console.log(`${shot}: ${d.pixels} pixels apart from the desktop's (largest group ${d.spot})`);
                assert.ok(alike, `${shot}: the page's (left) and the desktop's (right) differ: ${JSON.stringify(d)}; ` +
                  `see ${path.join(shotsDir, `web_vs_desktop_${shot}`)}`);
              }
            }

            if (cut >= 0) {
              // The reset ends the game: the page reloads into a new start.
              const reloaded = page.waitForEvent('load', { timeout: 30000 });
              runInPage(page, text.slice(cut)).catch(() => {});
              await reloaded;
              await gameReady(page);
              const again = await runInPage(page, 'wait 8000\nexpect scene scene_levelup_describe\n');
              assert.deepEqual(again, { exitCode: 0, errors: '' }, 'after the reset, a first run');
            }
          });
        } finally {
          fs.rmSync(desktop || path.dirname(pictures), { recursive: true, force: true });
        }
      });
    }

    // ---- A player's own page: real taps on the shown game ----------------

    // Where the game's layout puts a point of its content (320 wide) on the
    // page, from the sizes the game printed when it started.
    async function contentToPage(page) {
      await page.waitForFunction(() => window.plumoraLog.some((l) => /safeScreenOriginY/.test(l)));
      const log = (await page.evaluate(() => window.plumoraLog)).join('\n');
      const width = Number(/actualContentWidth: ([\d.]+)/.exec(log)[1]);
      const originY = Number(/safeScreenOriginY: (-?[\d.]+)/.exec(log)[1]);
      const box = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width };
      });
      const scale = box.width / width;
      const originX = (320 - width) / 2;
      return (x, y) => ({ x: box.x + (x - originX) * scale, y: box.y + (y - originY) * scale });
    }

    // Content positions of what the player taps (iPhone layout, as the
    // desktop's dumps place them).
    const at = {
      AWESOME: [160, 407.9],
      'PLUMORA !': [160, 394.2],
      'NEW MISSION !': [160, 210],
      'MISSION LIST': [160, 265],
      'mission slot 1': [160, 180],
      'Yes Please': [221, 302.8],
      'first list row': [130, 60],
      'choose photo': [212, 241],
      reportText: [160, 152],
      'MISSION ACCOMPLISHED': [160, 404]
    };

    async function tapper(page, how) {
      const where = await contentToPage(page);
      return async (name, thenWaitMs) => {
        const p = where(...at[name]);
        if (how === 'touch') await page.touchscreen.tap(p.x, p.y);
        else await page.mouse.click(p.x, p.y);
        await page.waitForTimeout(thenWaitMs);
      };
    }

    // The player's database, as the page holds it now.
    async function query(page, sql) {
      const dir = scratchDir('db');
      try {
        const db = path.join(dir, 'QV_data.db');
        fs.writeFileSync(db, await readFromPage(page, '/data/documents/QV_data.db'));
        const r = spawnSync('sqlite3', [db, sql], { encoding: 'utf8' });
        assert.equal(r.status, 0, r.stderr);
        return r.stdout.trim();
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    }

    test('an accepted mission outlives a reload, a report with its photo a closed browser', async () => {
      const picture = path.join(testPictures(), 'upright.jpg');
      let browser = await openBrowser();
      const profile = browser.profile;
      try {
        let page = await firstPage(browser.context);
        await page.goto(`${service.play}?device=iphone`);
        await gameReady(page);
        let tap = await tapper(page, 'mouse');
        await page.waitForTimeout(8000);
        await tap('AWESOME', 3000);
        await tap('PLUMORA !', 4000);
        await tap('NEW MISSION !', 6000);
        await tap('mission slot 1', 3500);
        await tap('Yes Please', 1500);
        const accepted = await query(page, 'SELECT id FROM missions WHERE status = 2');
        assert.match(accepted, /^\d+$/, 'one mission accepted');

        await page.reload();
        await gameReady(page);
        assert.equal(await query(page, 'SELECT id FROM missions WHERE status = 2'), accepted, 'still Active after a reload');

        tap = await tapper(page, 'mouse');
        await page.waitForTimeout(6000);
        await tap('MISSION LIST', 3000);
        await tap('first list row', 3000);
        const chooser = page.waitForEvent('filechooser', { timeout: 10000 });
        await tap('choose photo', 0);
        await (await chooser).setFiles(picture);
        await page.waitForTimeout(3000);
        await tap('reportText', 1000);
        // As fast as keys come: none may be lost on the way to the game.
        await page.keyboard.type('Done, from the browser');
        await page.keyboard.press('Enter');
        await page.waitForTimeout(1000);
        await tap('MISSION ACCOMPLISHED', 5000);
        assert.equal(await query(page, `SELECT status, report_text FROM missions WHERE id = ${accepted}`),
          '3|Done, from the browser');

        await browser.close();
        browser = await openBrowser({ profile });
        page = await firstPage(browser.context);
        await page.goto(`${service.play}?device=iphone`);
        await gameReady(page);
        assert.equal(await query(page, `SELECT status, report_text FROM missions WHERE id = ${accepted}`),
          '3|Done, from the browser', 'the report after the browser was closed');
        const image = await query(page, `SELECT report_image FROM missions WHERE id = ${accepted}`);
        const photo = await readFromPage(page, `/data/documents/mimage_${accepted}.jpg`);
        assert.ok(image.length > 0, 'the report names its photo');
        assert.deepEqual([...photo.subarray(0, 3)], [0xff, 0xd8, 0xff], 'the photo is a JPEG');
        assert.deepEqual([...photo.subarray(-2)], [0xff, 0xd9], 'the photo is whole');
      } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
        fs.rmSync(path.dirname(path.dirname(picture)), { recursive: true, force: true });
      }
    });

    test("on a 3x phone the canvas has the device's pixels and one touch is one tap", async () => {
      await withBrowser({ deviceScaleFactor: 3, hasTouch: true, isMobile: true }, async (browser, page) => {
        await page.addInitScript(() => {
          window.__events = [];
          for (const type of ['touchstart', 'touchend', 'mousedown', 'mouseup', 'click']) {
            document.addEventListener(type, () => window.__events.push(type), true);
          }
        });
        await page.goto(`${service.play}?device=iphone`);
        await gameReady(page);
        const sizes = await page.evaluate(() => {
          const c = document.getElementById('canvas');
          const r = c.getBoundingClientRect();
          return { width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height };
        });
        assert.equal(sizes.width, 3 * sizes.cssWidth, JSON.stringify(sizes));
        assert.equal(sizes.height, 3 * sizes.cssHeight, JSON.stringify(sizes));

        const tap = await tapper(page, 'touch');
        await page.waitForTimeout(8000);
        await page.evaluate(() => (window.__events.length = 0));
        await tap('AWESOME', 3000);
        // One touch reaches the game as its touch events alone: a mouse
        // event the browser makes of it too would be a second tap.
        assert.deepEqual(await page.evaluate(() => window.__events), ['touchstart', 'touchend']);
        await tap('PLUMORA !', 4000);
        await tap('NEW MISSION !', 6000);
        await tap('mission slot 1', 3500);
        assert.match(await query(page, 'SELECT count(*) FROM missions WHERE status = 2'), /^1$/,
          'the taps reached the game: one mission accepted');
      });
    });

    // ---- A shown page driven by a script on real time ----------------------

    const toTheReport =
      'wait 9000\ntap "AWESOME"\nwait 3100\ntap "PLUMORA !"\nwait 2000\ntap "NEW MISSION !"\nwait 6000\n' +
      'tap name="mission slot 1"\nwait 3500\ntap "Yes Please"\nwait 1500\n';

    test('a text box of a shown page takes the keyboard through a real text field', async () => {
      await withBrowser({ viewport: { width: 390, height: 844 } }, async (browser, page) => {
        await page.goto(`${service.play}?device=iphone`);
        await gameReady(page);
        assert.deepEqual(await runInPage(page, toTheReport + 'tap name=reportText\nwait 500\n'), { exitCode: 0, errors: '' });
        // The field has the focus, so a phone would show its keyboard.
        assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'plumora-text-field');
        await page.keyboard.type('Tea in the park');
        await page.keyboard.press('Backspace');
        await page.waitForTimeout(300);
        // Every letter once: the keys reach the game only through the field.
        const dumped = await runInPage(page, 'dump /tmp/after-typing.json\n');
        assert.deepEqual(dumped, { exitCode: 0, errors: '' });
        const tree = JSON.parse(Buffer.from(await readFromPage(page, '/tmp/after-typing.json')).toString('utf8'));
        assert.match(JSON.stringify(tree), /"Tea in the par"/);
      });
    });

    test('an exported journal leaves a shown page as two downloads', async () => {
      await withBrowser({ viewport: { width: 390, height: 844 }, acceptDownloads: true }, async (browser, page) => {
        const downloads = [];
        page.on('download', (d) => downloads.push(d));
        await page.goto(`${service.play}?device=iphone`);
        await gameReady(page);
        const script = 'wait 9000\ntap "AWESOME"\nwait 3100\ntap "PLUMORA !"\nwait 2000\ntap "OPTIONS"\nwait 2000\n' +
          'scroll name="options list" 1500\nwait 1000\ntap "Export my journal"\nwait 4000\n';
        assert.deepEqual(await runInPage(page, script), { exitCode: 0, errors: '' });
        await page.waitForTimeout(1000);
        const names = downloads.map((d) => d.suggestedFilename()).sort();
        assert.deepEqual(names, ['plumora-journal.html', 'plumora-journal.sqlite']);
        const archive = await fs.promises.readFile(await downloads.find((d) => d.suggestedFilename().endsWith('.sqlite')).path());
        assert.equal(archive.subarray(0, 15).toString('latin1'), 'SQLite format 3');
      });
    });
  });
}
