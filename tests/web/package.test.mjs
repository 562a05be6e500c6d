// web/package.sh on a small stand-in build: what it names, lists and
// compresses, and that the same input gives the same output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { repo, scratchDir } from './harness.mjs';

function makeBuild(dir, wasmText) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'plumora.js'), 'var Module = typeof Module != "undefined" ? Module : {};\n'.repeat(200));
  fs.writeFileSync(path.join(dir, 'plumora.wasm'), Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d]), Buffer.from(wasmText.repeat(500))]));
  // Resources that no encoding shrinks: their compressed copies are left out.
  fs.writeFileSync(path.join(dir, 'plumora.data'), crypto.createHash('sha512').update('seed').digest().subarray(0, 64));
}

function pack(from, to) {
  const r = spawnSync('bash', [path.join(repo, 'web/package.sh'), from, to], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

function listing(dir) {
  return Object.fromEntries(fs.readdirSync(dir).sort().map((n) => [n, fs.readFileSync(path.join(dir, n))]));
}

function precacheOf(dir) {
  const sw = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
  return { list: JSON.parse(/var PRECACHE = (\[.*\]);/.exec(sw)[1]), cache: /var CACHE = '([^']+)';/.exec(sw)[1] };
}

test('the package names files by their content, lists them for the offline copy and compresses the text', () => {
  const work = scratchDir('package');
  try {
    makeBuild(path.join(work, 'in'), 'code');
    pack(path.join(work, 'in'), path.join(work, 'a'));
    pack(path.join(work, 'in'), path.join(work, 'b'));
    const a = listing(path.join(work, 'a'));
    const b = listing(path.join(work, 'b'));
    assert.deepEqual(Object.keys(a), Object.keys(b));
    for (const n of Object.keys(a)) assert.ok(a[n].equals(b[n]), `${n} is the same each time`);

    const names = Object.keys(a);
    const hashed = names.filter((n) => /\.[0-9a-f]{8}\.[a-z]+$/.test(n));
    for (const n of hashed) {
      const digest = crypto.createHash('sha256').update(a[n]).digest('hex').slice(0, 8);
      assert.equal(n.split('.').at(-2), digest, `${n} carries its content's hash`);
    }
    for (const stem of ['plumora', 'loader', 'page', 'icon-192', 'icon-512', 'loading']) {
      assert.ok(hashed.some((n) => n.startsWith(stem + '.')), `${stem} is there, hashed`);
    }
    assert.ok(!names.includes('plumora.wasm') && !names.includes('plumora.js'), 'no unhashed copy of the game');

    // The page names exactly the hashed files it needs, with their sizes.
    const page = a['index.html'].toString();
    const files = JSON.parse(/<script id="plumora-files" type="application\/json">(.*?)<\/script>/.exec(page)[1]);
    assert.equal(files.wasm.size, fs.statSync(path.join(work, 'in/plumora.wasm')).size);
    assert.equal(files.data.size, 64);
    for (const n of [files.js, files.wasm.name, files.data.name]) assert.ok(names.includes(n), n);
    for (const [, ref] of page.matchAll(/(?:href|src)="([^"]+)"/g)) assert.ok(names.includes(ref), `the page's ${ref}`);
    assert.ok(!/\son[a-z]+=/.test(page), 'no inline event handlers');
    assert.ok(!/<script>(?!<)/.test(page) && !/<script(?![^>]*(src=|type="application\/json"))[^>]*>/.test(page),
      'no inline script');

    const manifest = JSON.parse(a['manifest.webmanifest']);
    assert.equal(manifest.start_url, '/play/');
    assert.equal(manifest.display, 'standalone');
    assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
    for (const icon of manifest.icons) {
      assert.ok(names.includes(icon.src));
      const png = a[icon.src];
      const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
      assert.equal(`${w}x${h}`, icon.sizes);
    }

    // The offline copy: the page, the manifest and every hashed file, nothing else.
    const { list } = precacheOf(path.join(work, 'a'));
    assert.deepEqual([...list].sort(), ['index.html', 'manifest.webmanifest', ...hashed].sort());

    // Compressed copies decode to their file, and exist only where smaller.
    for (const n of names.filter((x) => /\.(html|js|css|webmanifest|wasm|data)$/.test(x))) {
      for (const [ext, decode] of [['.gz', zlib.gunzipSync], ['.br', zlib.brotliDecompressSync]]) {
        if (a[n + ext]) {
          assert.ok(decode(a[n + ext]).equals(a[n]), n + ext);
          assert.ok(a[n + ext].length < a[n].length);
        }
      }
    }
    assert.ok(a[files.wasm.name + '.br'] && a['index.html.gz'] && a['sw.js.br'], 'text and code are compressed');
    assert.ok(!a[files.data.name + '.br'] && !a[files.data.name + '.gz'], 'no copy that is larger than its file');
    assert.ok(!names.some((n) => /\.(png)\.(gz|br)$/.test(n)), 'pictures are sent as they are');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('a new build of the code changes its name, the page and the cache, and nothing else', () => {
  const work = scratchDir('package');
  try {
    makeBuild(path.join(work, 'in1'), 'code');
    makeBuild(path.join(work, 'in2'), 'newer code');
    pack(path.join(work, 'in1'), path.join(work, 'a'));
    pack(path.join(work, 'in2'), path.join(work, 'b'));
    const a = listing(path.join(work, 'a'));
    const b = listing(path.join(work, 'b'));
    const changed = (o, p) => Object.keys(o).filter((n) => !(n in p) || !o[n].equals(p[n]))
      .filter((n) => !/\.(gz|br)$/.test(n)).sort();
    assert.deepEqual(changed(a, b).map((n) => n.replace(/\.[0-9a-f]{8}\./, '.#.')), ['index.html', 'plumora.#.wasm', 'sw.js']);
    assert.notEqual(precacheOf(path.join(work, 'a')).cache, precacheOf(path.join(work, 'b')).cache);

    // Packaging again over an old folder leaves none of its files behind.
    pack(path.join(work, 'in2'), path.join(work, 'a'));
    assert.deepEqual(Object.keys(listing(path.join(work, 'a'))), Object.keys(b));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('a build folder missing a file is refused, and nothing is left half made', () => {
  const work = scratchDir('package');
  try {
    makeBuild(path.join(work, 'in'), 'code');
    pack(path.join(work, 'in'), path.join(work, 'out'));
    const before = listing(path.join(work, 'out'));
    fs.rmSync(path.join(work, 'in/plumora.data'));
    const r = spawnSync('bash', [path.join(repo, 'web/package.sh'), path.join(work, 'in'), path.join(work, 'out')],
      { encoding: 'utf8' });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /missing .*plumora\.data/);
    assert.deepEqual(Object.keys(listing(path.join(work, 'out'))), Object.keys(before), 'the old package stays whole');
    assert.deepEqual(fs.readdirSync(work).filter((n) => n.startsWith('.package')), [], 'no stage left');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
