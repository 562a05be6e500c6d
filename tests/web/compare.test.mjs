// The picture comparison the web tests rely on must tell a different screen,
// a missing button or a sparkle out of place from text placed a pixel over:
// checked on the desktop's own pictures of the first run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { comparePng, picturesAlike as alike, runDesktop, repo } from './harness.mjs';

test('the comparison accepts the same screen a pixel over and refuses another, a missing button, moved sparkles or another size', () => {
  const dir = runDesktop(path.join(repo, 'tests/web/scripts/first_run.script'));
  try {
    const shot = (n) => fs.readFileSync(path.join(dir, 'shots', n));
    const menu = shot('first-run-menu.png');
    const same = comparePng(menu, menu);
    assert.ok(alike(same));
    assert.equal(same.pixels, 0);

    // The screen above the ad banner drawn a pixel to the right and one
    // down, as text shaped otherwise lands: no difference.
    const moved = PNG.sync.read(menu);
    const source = PNG.sync.read(menu);
    for (let y = 1; y < 600; y++) source.data.copy(moved.data, (y * moved.width + 1) * 4, ((y - 1) * moved.width) * 4, (y * moved.width - 1) * 4);
    const over = comparePng(menu, PNG.sync.write(moved));
    assert.ok(alike(over), `a pixel over: ${JSON.stringify(over)}`);

    // Sparkles elsewhere: both builds draw the same ones, so a dozen small
    // bright dots are a fault.
    const sparkled = PNG.sync.read(menu);
    for (let k = 0; k < 12; k++) {
      const cx = 20 + ((k * 97) % 330);
      const cy = 40 + ((k * 151) % 580);
      for (let y = cy - 3; y <= cy + 3; y++) for (let x = cx - 3; x <= cx + 3; x++) sparkled.data.fill(255, (y * sparkled.width + x) * 4, (y * sparkled.width + x) * 4 + 3);
    }
    const s = comparePng(menu, PNG.sync.write(sparkled));
    assert.ok(!alike(s), `sparkles out of place: ${JSON.stringify(s)}`);

    assert.ok(!alike(comparePng(shot('first-run-welcome.png'), shot('first-run-intro.png'))), 'another page');
    // "BEST REPORTS" painted over with the background's blue.
    const noButton = PNG.sync.read(menu);
    for (let y = 395; y < 428; y++) for (let x = 95; x < 280; x++) noButton.data.set([96, 112, 190, 255], (y * noButton.width + x) * 4);
    const d = comparePng(menu, PNG.sync.write(noButton));
    assert.ok(!alike(d), `a missing button: ${JSON.stringify(d)}`);
    assert.ok(d.spot > 1000 && d.box[0] <= 100 && d.box[1] <= 400, `one large group where the button was: ${JSON.stringify(d)}`);

    const half = new PNG({ width: 188, height: 334 });
    assert.ok(!alike(comparePng(menu, PNG.sync.write(half))), 'another size');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
