// The page's half of the start: checks the browser can run the game,
// downloads the game's code and what its first frame draws with a progress
// bar of their bytes, hands them to the game's runtime and takes the loading
// picture away once the game drew its first frame. The rest of the resources
// follow into the game's file system while its loading screen shows their
// progress: the faces, effects and missions and the pictures of the image
// set the game draws with, then the music. Where something is missing or a
// download fails, the player reads why, with a Retry where one can help.
//
// Written in plain ES5 with Promises, so a browser too old for the game still
// runs this far and shows its message instead of a picture that never moves.
(function () {
  'use strict';

  var filesBlock = document.getElementById('plumora-files');
  var files = JSON.parse(filesBlock.textContent);
  var canvas = document.getElementById('canvas');
  var loading = document.getElementById('loading');
  var progress = document.getElementById('progress');
  var progressFill = document.getElementById('progress-fill');
  var statusLine = document.getElementById('status');
  var problem = document.getElementById('problem');
  var problemText = document.getElementById('problem-text');
  var retryButton = document.getElementById('retry');
  var picture = document.getElementById('loading-picture');

  // The image set the page guesses the game will draw with, for the logo
  // of its loading picture and of the game's first frame: the game's rule
  // (pixels per content unit, 3 and 2 the steps) for a phone-shaped screen
  // of the page's size. The game tells the set it really uses; its pictures
  // are fetched for that one.
  function guessedImageSet() {
    var ratio = window.devicePixelRatio || 1;
    var scale = ratio * Math.min(window.innerWidth / 320, window.innerHeight / 568);
    return scale >= 3 ? 3 : scale >= 2 ? 2 : 1;
  }
  var pageSet = guessedImageSet();

  // What the tests and the benchmark read; nothing in the game depends on it.
  var loader = (window.plumoraLoader = {
    state: 'checking',
    problem: '',
    // The bytes before the first frame: the code, the System face, a logo.
    loaded: 0,
    total: files.wasm.size + files.font.size + files.logos[pageSet].size,
    downloadsDoneMs: 0,
    // The rest, as the game's loading screen counts it: what the screens
    // need (`needed`), then the music; each part by name with its state.
    imageSet: 0,
    later: { loaded: 0, total: 0 },
    parts: {},
    neededMs: 0,
    completeMs: 0,
    offlineReady: false
  });
  var logLines = (window.plumoraLog = []);

  // The game's switches a page address may carry; nothing else of the
  // address reaches the game, and each value must look like what it is
  // (a device name never begins with a dash, so it is never read as an option).
  function gameArguments(search) {
    var query = new URLSearchParams(search);
    var args = [];
    if (query.get('headless') === '1') args.push('--headless');
    var device = query.get('device');
    if (device && /^[A-Za-z0-9][A-Za-z0-9_-]{0,39}$/.test(device)) args.push('--device', device);
    var now = query.get('now');
    if (now && /^[0-9]{1,12}$/.test(now)) args.push('--now', now);
    if (query.get('check-invariants') === '1') args.push('--check-invariants');
    return args;
  }
  var args = gameArguments(location.search);
  var headless = args.indexOf('--headless') >= 0;

  function megabytes(n) {
    return (n / 1e6).toFixed(1);
  }

  function showProgress() {
    // A file still arriving after another failed moves the bar, not the words.
    var part = loader.total > 0 ? Math.min(1, loader.loaded / loader.total) : 0;
    var percent = Math.floor(part * 100);
    progressFill.style.width = (part * 100).toFixed(1) + '%';
    progress.setAttribute('aria-valuenow', String(percent));
    if (loader.state !== 'downloading') return;
    statusLine.textContent = 'loading... ' + megabytes(loader.loaded) + ' of ' + megabytes(loader.total) + ' MB';
  }

  function showStatus(text) {
    statusLine.textContent = text;
  }

  var retryAction = null;
  function fail(state, text, retry) {
    loader.state = state;
    loader.problem = text;
    problemText.textContent = text;
    retryButton.hidden = !retry;
    retryAction = retry || null;
    problem.hidden = false;
    statusLine.textContent = '';
    loading.classList.remove('done');
    loading.hidden = false;
    logLines.push('page: ' + text);
  }
  retryButton.addEventListener('click', function () {
    var again = retryAction;
    retryAction = null;
    problem.hidden = true;
    loader.problem = '';
    if (again) again();
  });

  function hasWebAssembly() {
    return typeof WebAssembly === 'object' && typeof WebAssembly.instantiate === 'function';
  }

  function hasWebGL() {
    try {
      var probe = document.createElement('canvas');
      var gl = probe.getContext('webgl2') || probe.getContext('webgl');
      if (!gl) return false;
      // The probe's context would otherwise count against the browser's few.
      var lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return true;
    } catch (e) {
      return false;
    }
  }

  // One file's bytes, counted as they arrive. `size` is the decoded size the
  // package recorded: a body that ends short of it or runs past it is a
  // failed download, never a game started from half a file.
  function download(file, counted) {
    return fetch(file.name, { credentials: 'same-origin' }).then(function (response) {
      return readBody(file, response, counted);
    }, function (error) {
      throw new Error(file.name + ': ' + (error && error.message ? error.message : 'network error'));
    });
  }

  function readBody(file, response, counted) {
    if (!response.ok) throw new Error(file.name + ': the server answered ' + response.status);
    return readStream(file, response.body, counted, true, response);
  }

  // Reads a body to its end, counting it; `keep` keeps its bytes.
  function readStream(file, body, counted, keep, response) {
    if (!body || !body.getReader) {
      return response.arrayBuffer().then(function (buffer) {
        counted(buffer.byteLength);
        if (buffer.byteLength !== file.size) throw new Error(file.name + ': the download was incomplete');
        return buffer;
      });
    }
    var reader = body.getReader();
    var bytes = keep ? new Uint8Array(file.size) : null;
    var got = 0;
    function next() {
      return reader.read().then(function (step) {
        if (step.done) {
          if (got !== file.size) throw new Error(file.name + ': the download was incomplete');
          return bytes ? bytes.buffer : null;
        }
        var chunk = step.value;
        if (got + chunk.length > file.size) {
          reader.cancel();
          throw new Error(file.name + ': the download is not the one this page expects');
        }
        if (bytes) bytes.set(chunk, got);
        got += chunk.length;
        counted(got);
        return next();
      }, function (error) {
        throw new Error(file.name + ': ' + (error && error.message ? error.message : 'network error'));
      });
    }
    return next();
  }

  // Each file keeps what it finished: a Retry downloads only what failed.
  function makePart(name, file) {
    return { name: name, file: file, got: 0, result: null, written: false };
  }
  var parts = {
    wasm: makePart('wasm', files.wasm),
    font: makePart('font', files.font),
    logo: makePart('logo', files.logos[pageSet])
  };
  function countFirst() {
    loader.loaded = parts.wasm.got + parts.font.got + parts.logo.got;
    showProgress();
  }

  function fetchPart(part, transform, counted) {
    if (part.result) return part.result;
    part.got = 0;
    part.result = download(part.file, function (n) {
      part.got = n;
      (counted || countFirst)();
    }).then(transform);
    part.result.catch(function () {
      part.result = null;
    });
    return part.result;
  }

  // The first visit's code: compiled while it downloads, so the game starts
  // the moment its last byte is in. The download is counted (and checked
  // whole) beside the compiler's copy of the stream.
  function compileWhileDownloading(part) {
    if (part.result) return part.result;
    if (!WebAssembly.compileStreaming || typeof Response !== 'function' || typeof ReadableStream !== 'function' ||
        !ReadableStream.prototype.tee) {
      return fetchPart(part, function (buffer) {
        return WebAssembly.compile(buffer);
      });
    }
    part.got = 0;
    part.result = fetch(part.file.name, { credentials: 'same-origin' }).then(
      function (response) {
        if (!response.ok) throw new Error(part.file.name + ': the server answered ' + response.status);
        var branches = response.body.tee();
        var compiled = WebAssembly.compileStreaming(
          new Response(branches[0], { headers: { 'Content-Type': 'application/wasm' } })
        );
        // What the download says comes first: a file cut short is a failed
        // download, not code this browser cannot run.
        compiled.catch(function () {});
        return readStream(part.file, branches[1], function (n) {
          part.got = n;
          countFirst();
        }, false).then(function () {
          return compiled;
        });
      },
      function (error) {
        throw new Error(part.file.name + ': ' + (error && error.message ? error.message : 'network error'));
      }
    );
    part.result.catch(function () {
      part.result = null;
    });
    return part.result;
  }

  function fromOfflineCopy() {
    return !!(navigator.serviceWorker && navigator.serviceWorker.controller && WebAssembly.compileStreaming);
  }

  function compileKept(part) {
    if (part.result) return part.result;
    part.result = WebAssembly.compileStreaming(
      fetch(part.file.name, { credentials: 'same-origin' }).then(
        function (response) {
          if (!response.ok) throw new Error(part.file.name + ': the server answered ' + response.status);
          return response;
        },
        function (error) {
          throw new Error(part.file.name + ': ' + (error && error.message ? error.message : 'network error'));
        }
      )
    ).then(function (module) {
      part.got = part.file.size;
      countFirst();
      return module;
    });
    part.result.catch(function () {
      part.result = null;
    });
    return part.result;
  }

  function downloadAll() {
    loader.state = 'downloading';
    showProgress();
    // The code compiles while the resources still download. A page the
    // offline copy answers has nothing to wait for: there the browser
    // compiles straight from the kept file, which lets it keep the compiled
    // code for the next start.
    var wasm = fromOfflineCopy() ? compileKept(parts.wasm) : compileWhileDownloading(parts.wasm);
    var keep = function (buffer) {
      return buffer;
    };
    var font = fetchPart(parts.font, keep);
    // The loading picture is the logo the game's first frame draws: one
    // download for both.
    var logo = fetchPart(parts.logo, keep).then(function (buffer) {
      if (!picture.getAttribute('src')) picture.src = URL.createObjectURL(new Blob([buffer], { type: 'image/png' }));
      return buffer;
    });
    Promise.all([wasm, font, logo]).then(
      function (done) {
        loader.downloadsDoneMs = performance.now();
        startGame(done[0], [
          { part: parts.font, bytes: done[1] },
          { part: parts.logo, bytes: done[2] }
        ]);
        fetchLater();
      },
      function (error) {
        var text = error && error.message ? error.message : String(error);
        if (error instanceof WebAssembly.CompileError) {
          // The file arrived whole but is not code this browser runs.
          parts.wasm.result = null;
          fail('failed', "This browser cannot run the game's code (" + text + ').', downloadAll);
          return;
        }
        fail('failed', 'The game could not be downloaded (' + text + '). Check the connection, then try again.', downloadAll);
      }
    );
  }

  function startGame(wasmModule, firstFiles) {
    loader.state = 'starting';
    showStatus('loading...');
    var Module = (window.Module = {
      canvas: canvas,
      arguments: args,
      locateFile: function (name, prefix) {
        if (name === 'plumora.wasm') return files.wasm.name;
        return (prefix || '') + name;
      },
      // Before the game's main: the first frame's files are in its file
      // system, and the later ones may follow.
      preRun: [
        function () {
          firstFiles.forEach(function (f) {
            writeFiles(f.part, f.bytes);
          });
          firstFiles = null;
          fileSystemReady();
        }
      ],
      plumoraResourceShare: laterShare(),
      plumoraResourcesComplete: complete,
      plumoraImageSet: imageSetChosen,
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(wasmModule, imports).then(
          function (instance) {
            receive(instance, wasmModule);
          },
          function (error) {
            fail('failed', 'The game could not start (' + error + ').', reload);
          }
        );
        return {};
      },
      print: function (text) {
        logLines.push(text);
        console.log(text);
      },
      printErr: function (text) {
        logLines.push(text);
        console.error(text);
      },
      setStatus: function (text) {
        if (text && loader.state === 'starting') showStatus('loading...');
      },
      monitorRunDependencies: function () {},
      onAbort: function (what) {
        fail('stopped', 'The game stopped unexpectedly (' + what + '). Reload to start it again.', reload);
      }
    });
    loadScript(Module);
  }

  function reload() {
    location.reload();
  }

  function loadScript(Module) {
    var script = document.createElement('script');
    script.src = files.js;
    script.async = true;
    script.addEventListener('error', function () {
      script.remove();
      fail('failed', 'The game could not be downloaded (' + files.js + '). Check the connection, then try again.', function () {
        loader.state = 'starting';
        loadScript(Module);
      });
    });
    script.addEventListener('load', function () {
      var host = Module.plumoraHost;
      if (!host || !host.ready) return;
      host.ready.then(gameShown);
    });
    document.body.appendChild(script);
  }

  var gameIsShown = false;
  function hideLoading() {
    loader.state = 'running';
    loading.classList.add('done');
    setTimeout(function () {
      if (loader.state === 'running') loading.hidden = true;
    }, 300);
  }

  function gameShown() {
    gameIsShown = true;
    if (loader.state === 'failed' || loader.state === 'stopped') return;
    hideLoading();
    if (!headless) canvas.focus({ preventScroll: true });
  }

  // --- The later resources --------------------------------------------------
  // Written into the game's file system as each arrives, and told to the game
  // (Module.plumoraHost, made by the game's pre-run script), which waits on
  // its loading screen until what the screens need is there.
  var fsReadyResolve;
  var fsReady = new Promise(function (resolve) {
    fsReadyResolve = resolve;
  });
  function fileSystemReady() {
    fsReadyResolve();
  }
  var completeResolve;
  var complete = new Promise(function (resolve) {
    completeResolve = resolve;
  });

  var later = {
    common: makePart('common', files.common),
    images: null,
    logo: null,
    music: makePart('music', files.music)
  };
  // The parts the screens wait for; the music is not one of them.
  function neededParts() {
    return [later.common, later.images || makePart('images', files.images[pageSet]), later.logo].filter(Boolean);
  }
  function laterShare() {
    var needed = neededParts();
    var got = 0;
    var total = 0;
    var written = true;
    needed.forEach(function (p) {
      got += p.got;
      total += p.file.size;
      written = written && p.written;
    });
    loader.later.loaded = got;
    loader.later.total = total;
    if (written && later.images) return 1;
    // Whole only once every file is in place.
    return total > 0 ? Math.min(0.99, got / total) : 0;
  }
  function tellGame(added) {
    var share = laterShare();
    var host = window.Module && window.Module.plumoraHost;
    if (host && host.resourcesArrived) host.resourcesArrived(share, added);
    else if (window.Module) window.Module.plumoraResourceShare = share;
  }

  // A part's files: a plain file under its names, or a tar archive (ustar)
  // of paths under the resource root.
  var decoder = typeof TextDecoder === 'function' ? new TextDecoder() : null;
  function field(bytes, from, length) {
    var end = from;
    while (end < from + length && bytes[end] !== 0) end++;
    return decoder.decode(bytes.subarray(from, end));
  }
  function writeFile(FS, name, bytes) {
    if (!/^[^/.][^]*$/.test(name) || name.split('/').indexOf('..') >= 0) throw new Error('a file outside the resources: ' + name);
    var path = '/resources/' + name;
    FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
    FS.writeFile(path, bytes);
  }
  function writeFiles(part, buffer) {
    var FS = window.Module.FS;
    var bytes = new Uint8Array(buffer);
    if (part.file.as) {
      part.file.as.forEach(function (name) {
        writeFile(FS, name, bytes);
      });
    } else {
      for (var at = 0; at + 512 <= bytes.length && bytes[at] !== 0; ) {
        var name = field(bytes, at, 100);
        var prefix = field(bytes, at + 345, 155);
        var size = parseInt(field(bytes, at + 124, 12).trim() || '0', 8);
        var type = bytes[at + 156];
        at += 512;
        // Regular files only ('0', or NUL in old archives).
        if (type === 48 || type === 0) writeFile(FS, prefix ? prefix + '/' + name : name, bytes.subarray(at, at + size));
        at += Math.ceil(size / 512) * 512;
      }
    }
    part.written = true;
    loader.parts[part.name] = 'written';
  }

  function fetchLaterPart(part) {
    if (!part || part.written) return Promise.resolve();
    loader.parts[part.name] = 'fetching';
    return fetchPart(
      part,
      function (buffer) {
        return fsReady.then(function () {
          writeFiles(part, buffer);
          tellGame(true);
        });
      },
      function () {
        tellGame(false);
      }
    ).catch(function (error) {
      loader.parts[part.name] = 'failed';
      throw error;
    });
  }

  // The game's image set, told once it has its window (and again when a
  // resize changed it): that set's pictures and logo are fetched.
  var imageSetKnown;
  var imageSetReady = new Promise(function (resolve) {
    imageSetKnown = resolve;
  });
  function imageSetChosen(set) {
    if (!files.images[set]) return;
    loader.imageSet = set;
    if (!later.images) {
      later.images = makePart('images', files.images[set]);
      if (set !== pageSet) later.logo = makePart('logo-' + set, files.logos[set]);
      imageSetKnown();
    } else if (later.images.file !== files.images[set]) {
      // Another set after a resize: the pictures drawn meanwhile fall back
      // to the set that is there.
      later.images = makePart('images', files.images[set]);
      later.logo = parts.logo.file === files.logos[set] ? null : makePart('logo-' + set, files.logos[set]);
      fetchLater();
    }
    tellGame(false);
  }

  // Downloads what is still missing, the needed parts together, then the
  // music; a Retry comes back here and fetches only what failed.
  var laterFetching = false;
  var fetchAgain = false;
  function fetchLater() {
    if (laterFetching) {
      fetchAgain = true;
      return;
    }
    laterFetching = true;
    fetchAgain = false;
    var needed = Promise.all([
      fetchLaterPart(later.common),
      imageSetReady.then(function () {
        return Promise.all([fetchLaterPart(later.images), fetchLaterPart(later.logo)]);
      })
    ]);
    needed
      .then(function () {
        if (!loader.neededMs) loader.neededMs = performance.now();
        return fetchLaterPart(later.music);
      })
      .then(
        function () {
          laterFetching = false;
          if (fetchAgain) {
            fetchLater();
            return;
          }
          if (!loader.completeMs) {
            loader.completeMs = performance.now();
            completeResolve();
            keepOffline();
          }
        },
        function (error) {
          laterFetching = false;
          fetchAgain = false;
          var text = error && error.message ? error.message : String(error);
          fail('failed', 'The game could not be downloaded (' + text + '). Check the connection, then try again.', function () {
            if (gameIsShown) hideLoading();
            else loader.state = 'starting';
            fetchLater();
          });
        }
      );
  }

  // Once every file is here, so the offline copy never competes with the
  // download (the worker reads the same files back from the browser's
  // cache). It keeps the pictures of this phone's set only.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    var mine = [parts.logo.file.name];
    if (later.images) mine.push(later.images.file.name);
    if (later.logo) mine.push(later.logo.file.name);
    navigator.serviceWorker
      .register('sw.js')
      .then(function () {
        return navigator.serviceWorker.ready;
      })
      .then(function (registration) {
        return new Promise(function (resolve, reject) {
          var channel = new MessageChannel();
          channel.port1.onmessage = function (e) {
            if (e.data && e.data.kept) resolve();
            else reject(new Error(e.data && e.data.failed));
          };
          registration.active.postMessage({ keep: mine }, [channel.port2]);
        });
      })
      .then(
        function () {
          loader.offlineReady = true;
        },
        function (error) {
          logLines.push('page: no offline copy (' + error + ')');
        }
      );
  }

  // A long press or a right click on the game is the game's, not a menu's.
  canvas.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });

  function showPlainPicture() {
    picture.src = files.logos[pageSet].name;
  }

  if (!hasWebAssembly() || typeof fetch !== 'function' || typeof Promise !== 'function') {
    showPlainPicture();
    fail('unsupported', 'Plumora needs a browser that runs WebAssembly. Update this browser, or open the page in another one.', null);
    return;
  }
  // A headless page draws offscreen in software; only a shown game needs WebGL.
  if (!headless && !hasWebGL()) {
    showPlainPicture();
    fail(
      'unsupported',
      'Plumora needs WebGL, which this browser lacks or has turned off. Turn on hardware acceleration in its settings, or open the page in another browser.',
      null
    );
    return;
  }
  downloadAll();
})();
