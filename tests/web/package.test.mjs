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

const lato = '/usr/share/fonts/truetype/lato/Lato-Regular.ttf';
const dejavu = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

// A build with a small resource root of the real kinds: faces (System is
// Lato-Regular, as in the game), pictures of three sets, music and effects.
function makeBuild(dir, wasmText) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'plumora.js'), 'var Module = typeof Module != "undefined" ? Module : {};\n'.repeat(200));
  fs.writeFileSync(path.join(dir, 'plumora.wasm'), Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d]), Buffer.from(wasmText.repeat(500))]));
  const res = path.join(dir, 'resources');
  for (const sub of ['MUS', 'SFX', 'licences']) fs.mkdirSync(path.join(res, sub), { recursive: true });
  for (const face of ['System.ttf', 'Lato-Regular.ttf']) fs.copyFileSync(lato, path.join(res, face));
  fs.copyFileSync(dejavu, path.join(res, 'Fallback.ttf'));
  const bytes = (seed, n) => {
    const out = [];
    for (let i = 0; out.length * 64 < n; i++) out.push(crypto.createHash('sha512').update(`${seed}${i}`).digest());
    return Buffer.concat(out).subarray(0, n);
  };
  for (const [suffix, n] of [['', 100], ['@2x', 200], ['@3x', 300]]) {
    for (const stem of ['qve', 'Button']) fs.writeFileSync(path.join(res, `${stem}${suffix}.png`), bytes(stem + suffix, n));
    fs.writeFileSync(path.join(res, `bg1${suffix}.jpg`), bytes('bg' + suffix, n));
  }
  fs.writeFileSync(path.join(res, 'MUS/01 Track.mp3'), bytes('music', 4000));
  fs.writeFileSync(path.join(res, 'SFX/click.wav'), bytes('click', 500));
  fs.writeFileSync(path.join(res, 'MissionList.txt'), 'Smile at a stranger\n'.repeat(50));
  fs.writeFileSync(path.join(res, 'widget-slider.json'), '{"frames": []}');
  fs.writeFileSync(path.join(res, 'licences/fonts-lato.copyright'), 'OFL');
}

// The files of a tar archive (ustar), by path.
function untar(buffer) {
  const files = {};
  for (let at = 0; at + 512 <= buffer.length && buffer[at] !== 0; ) {
    const field = (from, n) => buffer.subarray(at + from, at + from + n).toString('latin1').replace(/\0.*$/s, '');
    const size = parseInt(field(124, 12).trim(), 8);
    assert.equal(field(156, 1), '0', 'regular files only');
    files[field(0, 100)] = buffer.subarray(at + 512, at + 512 + size);
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return files;
}

// A face's characters, by ttx (fonttools, as the packaging uses).
function characters(file) {
  const r = spawnSync('ttx', ['-q', '-t', 'cmap', '-o', '-', file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, r.stderr);
  return new Set([...r.stdout.matchAll(/code="0x([0-9a-fA-F]+)"/g)].map((m) => parseInt(m[1], 16)));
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
  return {
    list: JSON.parse(/var PRECACHE = (\[.*\]);/.exec(sw)[1]),
    onAsk: JSON.parse(/var ON_ASK = (\[.*\]);/.exec(sw)[1]),
    cache: /var CACHE = '([^']+)';/.exec(sw)[1]
  };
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
    for (const stem of ['plumora', 'loader', 'page', 'icon-192', 'icon-512', 'system', 'logo-1x', 'logo-2x', 'logo-3x',
      'common', 'images-1x', 'images-2x', 'images-3x', 'music']) {
      assert.ok(hashed.some((n) => n.startsWith(stem + '.')), `${stem} is there, hashed`);
    }
    assert.ok(!names.includes('plumora.wasm') && !names.includes('plumora.js'), 'no unhashed copy of the game');

    // The page names exactly the hashed files it needs, with their sizes.
    const page = a['index.html'].toString();
    const files = JSON.parse(/<script id="plumora-files" type="application\/json">(.*?)<\/script>/.exec(page)[1]);
    assert.equal(files.wasm.size, fs.statSync(path.join(work, 'in/plumora.wasm')).size);
    const parts = [files.font, files.common, files.music, ...Object.values(files.logos), ...Object.values(files.images)];
    for (const part of parts) assert.equal(part.size, a[part.name].length, `${part.name}: its size as used`);
    for (const n of [files.js, files.wasm.name, ...parts.map((part) => part.name)]) assert.ok(names.includes(n), n);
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

    // The offline copy: the page, the manifest and every hashed file, nothing
    // else; the pictures of each set only when a page asks for them.
    const { list, onAsk } = precacheOf(path.join(work, 'a'));
    const perSet = hashed.filter((n) => /^(images|logo)-[123]x\./.test(n));
    assert.equal(perSet.length, 6);
    assert.deepEqual([...onAsk].sort(), perSet.sort());
    assert.deepEqual([...list].sort(), ['index.html', 'manifest.webmanifest', ...hashed.filter((n) => !perSet.includes(n))].sort());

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
    assert.ok(!names.some((n) => /\.(png)\.(gz|br)$/.test(n)), 'pictures are sent as they are');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('the resources are cut into parts that hold each file once, a set of pictures each, the music apart', () => {
  const work = scratchDir('package');
  try {
    makeBuild(path.join(work, 'in'), 'code');
    pack(path.join(work, 'in'), path.join(work, 'out'));
    const out = listing(path.join(work, 'out'));
    const page = out['index.html'].toString();
    const files = JSON.parse(/<script id="plumora-files" type="application\/json">(.*?)<\/script>/.exec(page)[1]);
    const res = path.join(work, 'in/resources');
    const whole = (n) => fs.readFileSync(path.join(res, n));

    // The first frame's: the System face under each name of that file, the logos.
    assert.deepEqual(files.font.as.sort(), ['Lato-Regular.ttf', 'System.ttf']);
    for (const [set, name] of [['1', 'qve.png'], ['2', 'qve@2x.png'], ['3', 'qve@3x.png']]) {
      assert.deepEqual(files.logos[set].as, [name]);
      assert.ok(out[files.logos[set].name].equals(whole(name)), name);
    }
    const images = Object.fromEntries(['1', '2', '3'].map((set) => [set, untar(out[files.images[set].name])]));
    assert.deepEqual(Object.keys(images['1']).sort(), ['Button.png', 'bg1.jpg']);
    assert.deepEqual(Object.keys(images['2']).sort(), ['Button@2x.png', 'bg1@2x.jpg']);
    assert.deepEqual(Object.keys(images['3']).sort(), ['Button@3x.png', 'bg1@3x.jpg']);
    const music = untar(out[files.music.name]);
    assert.deepEqual(Object.keys(music), ['MUS/01 Track.mp3']);
    const common = untar(out[files.common.name]);
    assert.deepEqual(Object.keys(common).sort(),
      ['Fallback.ttf', 'MissionList.txt', 'SFX/click.wav', 'licences/fonts-lato.copyright', 'widget-slider.json']);
    for (const part of [...Object.values(images), music, common]) {
      for (const [name, bytes] of Object.entries(part)) assert.ok(bytes.equals(whole(name)), `${name} as it was`);
    }

    // The System face keeps the Latin a player types and whatever the
    // Fallback face lacks; all it drops, the Fallback face draws.
    const cutFace = path.join(work, 'cut.ttf');
    fs.writeFileSync(cutFace, out[files.font.name]);
    const cut = characters(cutFace);
    const full = characters(lato);
    const fallback = characters(dejavu);
    assert.ok(out[files.font.name].length < whole('System.ttf').length / 2, 'the cut face is far smaller');
    for (const c of 'AZaz09 éÉàçñøßœŁąčőŠžȘțẞ€£–—…“”‘’•™'.split('').map((x) => x.codePointAt(0))) {
      assert.ok(cut.has(c), `keeps U+${c.toString(16)}`);
    }
    for (const c of 'Жжλ'.split('').map((x) => x.codePointAt(0))) assert.ok(!cut.has(c), `leaves U+${c.toString(16)} to the Fallback`);
    const lost = [...full].filter((c) => !cut.has(c) && !fallback.has(c));
    assert.deepEqual(lost, [], 'nothing the Fallback face lacks is dropped');
    // What the page's renderer reads stays: the hints and the kerning.
    const tables = (file) => {
      const r = spawnSync('ttx', ['-l', file], { encoding: 'utf8' });
      return [...r.stdout.matchAll(/^\s+([A-Za-z0-9/ ]{4})\s+0x/gm)].map((m) => m[1].trim()).sort();
    };
    assert.deepEqual(tables(cutFace), tables(lato).filter((t) => !['GSUB', 'GPOS', 'GDEF'].includes(t)));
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
    fs.rmSync(path.join(work, 'in/resources/System.ttf'));
    const r = spawnSync('bash', [path.join(repo, 'web/package.sh'), path.join(work, 'in'), path.join(work, 'out')],
      { encoding: 'utf8' });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /missing .*resources\/System\.ttf/);
    assert.deepEqual(Object.keys(listing(path.join(work, 'out'))), Object.keys(before), 'the old package stays whole');
    assert.deepEqual(fs.readdirSync(work).filter((n) => n.startsWith('.package')), [], 'no stage left');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
