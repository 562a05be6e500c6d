// The page's half of the start: checks the browser can run the game,
// downloads the game's code and resources with a progress bar of their
// bytes, hands both to the game's runtime and takes the loading picture away
// once the game drew its first frame. Where something is missing or a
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

  // What the tests and the benchmark read; nothing in the game depends on it.
  var loader = (window.plumoraLoader = {
    state: 'checking',
    problem: '',
    loaded: 0,
    total: files.wasm.size + files.data.size,
    downloadsDoneMs: 0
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
    var body = response.body;
    if (!body || !body.getReader) {
      return response.arrayBuffer().then(function (buffer) {
        counted(buffer.byteLength);
        if (buffer.byteLength !== file.size) throw new Error(file.name + ': the download was incomplete');
        return buffer;
      });
    }
    var reader = body.getReader();
    var bytes = new Uint8Array(file.size);
    var got = 0;
    function next() {
      return reader.read().then(function (step) {
        if (step.done) {
          if (got !== file.size) throw new Error(file.name + ': the download was incomplete');
          return bytes.buffer;
        }
        var chunk = step.value;
        if (got + chunk.length > file.size) {
          reader.cancel();
          throw new Error(file.name + ': the download is not the one this page expects');
        }
        bytes.set(chunk, got);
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
  var parts = {
    wasm: { file: files.wasm, got: 0, result: null },
    data: { file: files.data, got: 0, result: null }
  };

  function fetchPart(part, transform) {
    if (part.result) return part.result;
    part.got = 0;
    part.result = download(part.file, function (n) {
      part.got = n;
      loader.loaded = parts.wasm.got + parts.data.got;
      showProgress();
    }).then(transform);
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
      loader.loaded = parts.wasm.got + parts.data.got;
      showProgress();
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
    var wasm = fromOfflineCopy()
      ? compileKept(parts.wasm)
      : fetchPart(parts.wasm, function (buffer) {
          return WebAssembly.compile(buffer);
        });
    var data = fetchPart(parts.data, function (buffer) {
      return buffer;
    });
    Promise.all([wasm, data]).then(
      function (done) {
        loader.downloadsDoneMs = performance.now();
        startGame(done[0], done[1]);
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

  function startGame(wasmModule, dataBuffer) {
    loader.state = 'starting';
    showStatus('loading...');
    var Module = (window.Module = {
      canvas: canvas,
      arguments: args,
      locateFile: function (name, prefix) {
        if (name === 'plumora.wasm') return files.wasm.name;
        if (name === 'plumora.data') return files.data.name;
        return (prefix || '') + name;
      },
      getPreloadedPackage: function () {
        // Handed over once: the runtime copies it into its file system.
        var buffer = dataBuffer;
        dataBuffer = null;
        return buffer;
      },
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

  function gameShown() {
    if (loader.state === 'failed' || loader.state === 'stopped') return;
    loader.state = 'running';
    loading.classList.add('done');
    setTimeout(function () {
      if (loader.state === 'running') loading.hidden = true;
    }, 300);
    if (!headless) canvas.focus({ preventScroll: true });
    registerServiceWorker();
  }

  // Once the game runs, so its precaching never competes with the first
  // download (it reads the same files back from the browser's cache).
  function registerServiceWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      logLines.push('page: no offline copy (' + error + ')');
    });
  }

  // A long press or a right click on the game is the game's, not a menu's.
  canvas.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });

  if (!hasWebAssembly() || typeof fetch !== 'function' || typeof Promise !== 'function') {
    fail('unsupported', 'Plumora needs a browser that runs WebAssembly. Update this browser, or open the page in another one.', null);
    return;
  }
  // A headless page draws offscreen in software; only a shown game needs WebGL.
  if (!headless && !hasWebGL()) {
    fail(
      'unsupported',
      'Plumora needs WebGL, which this browser lacks or has turned off. Turn on hardware acceleration in its settings, or open the page in another browser.',
      null
    );
    return;
  }
  downloadAll();
})();
