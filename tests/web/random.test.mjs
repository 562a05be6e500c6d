// The engine's chance helper draws the same numbers with the desktop's
// compiler and library (g++, libstdc++) as with the browser's (emscripten's
// clang, libc++): the reason the page's pictures can be held to the
// desktop's. Both builds of one small program print their draws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { repo, scratchDir } from './harness.mjs';

const sources = [path.join(repo, 'tests/web/fixtures/random_values.cpp'), path.join(repo, 'src/engine/platform/random.cpp')];

function run(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

const hasEmscripten = spawnSync('em++', ['--version']).status === 0;
test('the chance helper draws the same on the desktop and in the browser', { skip: !hasEmscripten && 'no em++' }, () => {
  const dir = scratchDir('random');
  try {
    const flags = ['-std=c++20', '-O2', `-I${path.join(repo, 'src')}`, ...sources];
    run('g++', [...flags, '-o', path.join(dir, 'desktop')]);
    run('em++', [...flags, '-sENVIRONMENT=node', '-o', path.join(dir, 'browser.js')], {
      NODE_PATH: process.env.NODE_PATH || '/usr/share/nodejs'
    });
    const desktop = run(path.join(dir, 'desktop'), []);
    // This emscripten's loader would fetch() its .wasm when node has fetch.
    const browser = run(process.execPath, ['--no-experimental-fetch', path.join(dir, 'browser.js')]);
    assert.ok(desktop.split('\n').length > 90, desktop);
    assert.equal(browser, desktop);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
