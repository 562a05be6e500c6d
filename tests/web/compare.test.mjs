// The picture comparison the web tests rely on must tell a different screen
// or a missing button from sparkles and antialiasing: checked on the
// desktop's own pictures of the first run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { comparePng, picturesAlike as alike, runDesktop, repo } from './harness.mjs';

test('the comparison accepts the same screen and refuses another, a missing button or another size', () => {
  const dir = runDesktop(path.join(repo, 'tests/web/scripts/first_run.script'));
  try {
    const shot = (n) => fs.readFileSync(path.join(dir, 'shots', n));
    const menu = shot('first-run-menu.png');
    assert.ok(alike(comparePng(menu, menu)));

    // Sparkles elsewhere: a few small bright dots moved.
    const sparkled = PNG.sync.read(menu);
    for (let k = 0; k < 12; k++) {
      const cx = 20 + ((k * 97) % 330);
      const cy = 40 + ((k * 151) % 580);
      for (let y = cy - 3; y <= cy + 3; y++) for (let x = cx - 3; x <= cx + 3; x++) sparkled.data.fill(255, (y * sparkled.width + x) * 4, (y * sparkled.width + x) * 4 + 3);
    }
    assert.ok(alike(comparePng(menu, PNG.sync.write(sparkled))), 'sparkles are not a difference');

    assert.ok(!alike(comparePng(shot('first-run-welcome.png'), shot('first-run-intro.png'))), 'another page');
    // "BEST REPORTS" painted over with the background's blue.
    const noButton = PNG.sync.read(menu);
    for (let y = 395; y < 428; y++) for (let x = 95; x < 280; x++) noButton.data.set([96, 112, 190, 255], (y * noButton.width + x) * 4);
    const d = comparePng(menu, PNG.sync.write(noButton));
    assert.ok(!alike(d), `a missing button: ${JSON.stringify(d)}`);

    const half = new PNG({ width: 188, height: 334 });
    assert.ok(!alike(comparePng(menu, PNG.sync.write(half))), 'another size');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
