// Runs before the game: the page's half of the host. The game's data lives
// in /data, a folder kept in the browser's IndexedDB; every sync the game
// asks of a file is a copy of the folder to that storage soon after.
(function () {
  var args = Module['arguments'] || [];
  var headless = args.indexOf('--headless') >= 0;
  if (args.indexOf('--data-dir') < 0) {
    // A scripted run starts from nothing and keeps nothing, unless the page
    // was opened with keep=1 (a test of what a reload keeps).
    var keep = /[?&]keep=1(&|$)/.test(location.search);
    args = args.concat(['--data-dir', headless && !keep ? '/scratch' : '/data']);
  }
  if (args.indexOf('--resources') < 0) args = args.concat(['--resources', '/resources']);
  // A scripted run can ask for the driver's test pictures (pictures=1):
  // /pictures/upright.jpg, tall.jpg, turned-N.jpg, broken.jpg.
  if (headless && /[?&]pictures=1(&|$)/.test(location.search) && args.indexOf('--test-pictures') < 0)
    args = args.concat(['--test-pictures', '/pictures']);
  Module['arguments'] = args;

  var host = {
    ptr: 0,
    headless: headless,
    syncing: false,
    again: false,
    timer: 0,
    afterSync: [],
    scriptDone: null,
    firstFrame: false,
    textField: null
  };
  var readyResolve;
  host.ready = new Promise(function (resolve) { readyResolve = resolve; });
  // The page's loader fetches most resources after the game started: the
  // share of what the screens need that it wrote into /resources (a page
  // without it has them all), and the image set the game asks it for.
  host.resourceShare = typeof Module['plumoraResourceShare'] === 'number' ? Module['plumoraResourceShare'] : 1;
  host.resourcesArrived = function (share, added) {
    host.resourceShare = share;
    call('plumora_web_resources', ['number', 'number'], [share, added ? 1 : 0]);
  };
  host.imageSetChosen = function (set) {
    if (typeof Module['plumoraImageSet'] === 'function') Module['plumoraImageSet'](set);
  };
  function call(name, types, values) {
    if (!host.ptr) return 0;
    return Module['ccall'](name, 'number', ['number'].concat(types), [host.ptr].concat(values));
  }
  function sync(then) {
    if (then) host.afterSync.push(then);
    if (host.syncing) { host.again = true; return; }
    host.syncing = true;
    FS.syncfs(false, function (err) {
      host.syncing = false;
      if (err) console.error('plumora: the data could not be kept in the browser storage: ' + err);
      if (host.again) { host.again = false; sync(); return; }
      var waiting = host.afterSync; host.afterSync = [];
      waiting.forEach(function (f) { f(err); });
    });
  }
  host.persistSoon = function () {
    if (host.timer) return;
    host.timer = setTimeout(function () { host.timer = 0; sync(); }, 0);
  };
  host.persistNow = function () { return new Promise(function (resolve) { sync(resolve); }); };
  host.persistAndReload = function () {
    sync(function () { location.reload(); });
  };
  host.attach = function (ptr, isHeadless) {
    host.ptr = ptr;
    host.headless = isHeadless;
    // What arrived between the game's start and now.
    call('plumora_web_resources', ['number', 'number'], [host.resourceShare, 1]);
    // A script runs on the game's clock: it starts once every file is
    // there, so its course never depends on the network's.
    if (isHeadless) { Promise.resolve(Module['plumoraResourcesComplete']).then(function () { readyResolve(); }); return; }
    document.addEventListener('visibilitychange', function () {
      call('plumora_web_visibility', ['number'], [document.visibilityState === 'hidden' ? 1 : 0]);
    });
    // A page kept for the back button may come back: for it, hiding was
    // the suspension; only a page that goes for good ends the game.
    window.addEventListener('pagehide', function (e) {
      if (!e.persisted) call('plumora_web_page_end', [], []);
    });
    window.addEventListener('resize', function () {
      call('plumora_web_resize', ['number', 'number'], [Math.floor(window.innerWidth), Math.floor(window.innerHeight)]);
    });
    var canvas = Module['canvas'];
    if (canvas && !canvas.hasAttribute('tabindex')) canvas.setAttribute('tabindex', '0');
  };
  host.framePresented = function () {
    if (host.firstFrame) return;
    host.firstFrame = true;
    window.__plumoraFirstFrameMs = performance.now();
    readyResolve();
  };
  // The game's work and drawing of the last frames (ms), newest last.
  window.plumoraFrameWork = [];
  host.frameWorked = function (ms) {
    var w = window.plumoraFrameWork;
    w.push(ms);
    if (w.length > 1200) w.splice(0, w.length - 1200);
  };
  host.runScript = function (text) {
    return host.ready.then(function () {
      return new Promise(function (resolve, reject) {
        host.scriptDone = resolve;
        var started = call('plumora_web_run_script', ['string'], [text]);
        if (started === 3) { host.scriptDone = null; reject(new Error('a script is already running')); }
      });
    });
  };
  host.scriptEnded = function (code, errors) {
    var done = host.scriptDone; host.scriptDone = null;
    if (done) done({ exitCode: code, errors: errors });
  };
  // A file input opened within the player's tap; the chosen file is copied
  // into the in-memory file system at `path` and handed to `answerWith`
  // (an empty path when the player closed the chooser).
  function chooseFile(accept, camera, path, answerWith, removeAfter) {
    var input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    if (camera) input.setAttribute('capture', 'environment');
    input.style.display = 'none';
    var answered = false;
    function answer(chosen) {
      if (answered) return;
      answered = true;
      call(answerWith, ['string'], [chosen]);
      if (chosen && removeAfter) { try { FS.unlink(chosen); } catch (e) { /* already gone */ } }
      input.remove();
    }
    input.addEventListener('change', function () {
      var file = input.files && input.files[0];
      if (!file) { answer(''); return; }
      file.arrayBuffer().then(function (bytes) {
        FS.writeFile(path, new Uint8Array(bytes));
        answer(path);
      }, function () { answer(''); });
    });
    input.addEventListener('cancel', function () { answer(''); });
    document.body.appendChild(input);
    input.click();
  }
  host.openPhotoInput = function (camera) {
    // The game copies the photo where it belongs as it answers.
    chooseFile('image/*', camera, '/tmp/chosen-' + Date.now() + '.jpg', 'plumora_web_photo_chosen', true);
  };
  host.openJournalInput = function () {
    // Kept until the next import: the game reads it beside its frames.
    chooseFile('.sqlite,application/vnd.sqlite3,application/x-sqlite3', false, '/tmp/journal-import.sqlite',
      'plumora_web_journal_chosen', false);
  };
  host.offerDownload = function (path, name, mime) {
    var blob = new Blob([FS.readFile(path)], { type: mime });
    var file = typeof File === 'function' ? new File([blob], name, { type: mime }) : null;
    if (file && navigator.canShare && navigator.canShare({ files: [file] })) {
      navigator.share({ files: [file] }).catch(function () { /* the player closed the sheet */ });
      return;
    }
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  };
  host.notificationsWanted = function () {
    if (typeof Notification === 'undefined' || Notification.permission !== 'default' || host.askedNotifications) return;
    host.askedNotifications = true;
    try {
      var asked = Notification.requestPermission();
      if (asked && asked.catch) asked.catch(function () { /* refused or out of a tap: the banner stays */ });
    } catch (e) { /* an older browser: the banner stays */ }
  };
  host.showNotification = function (text) {
    if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    try { new Notification('Plumora', { body: text }); } catch (e) { /* some phones allow only a worker's */ }
  };
  host.writeClipboard = function (text) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).catch(function () {
        console.error('plumora: the browser refused the clipboard');
      });
    }
  };
  host.showTextField = function (shown) {
    var field = host.textField;
    if (!field) {
      field = document.createElement('input');
      field.type = 'text';
      field.id = 'plumora-text-field';
      field.setAttribute('autocomplete', 'off');
      field.setAttribute('aria-label', 'Text');
      // 16 px keeps a phone from zooming in on the field.
      field.style.cssText = 'position:fixed;left:0;bottom:0;width:100%;height:32px;font-size:16px;' +
        'opacity:0.01;border:0;padding:0;z-index:10;';
      field.addEventListener('input', function (e) {
        if (e.isComposing) return;
        if (field.value) call('plumora_web_text', ['string'], [field.value]);
        field.value = '';
      });
      field.addEventListener('compositionend', function () {
        if (field.value) call('plumora_web_text', ['string'], [field.value]);
        field.value = '';
      });
      field.addEventListener('keydown', function (e) {
        var name = e.key === 'Backspace' ? 'backspace' : e.key === 'Enter' ? 'return' : e.key === 'Escape' ? 'back' : '';
        if (!name) return;
        e.preventDefault();
        call('plumora_web_key', ['string', 'number'], [name, 1]);
        call('plumora_web_key', ['string', 'number'], [name, 0]);
      });
      document.body.appendChild(field);
      host.textField = field;
    }
    field.style.display = shown ? 'block' : 'none';
    if (shown) field.focus({ preventScroll: true }); else field.blur();
  };
  Module['plumoraHost'] = host;

  Module['preRun'] = [].concat(Module['preRun'] || [], [function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    FS.mkdir('/scratch');
    addRunDependency('plumora-data');
    FS.syncfs(true, function (err) {
      if (err) console.error('plumora: the kept data could not be read: ' + err);
      removeRunDependency('plumora-data');
    });
    // The game's web service is the page's own origin (where the browser
    // allows it: https, or this machine).
    var loopback = /^(localhost|127\.0\.0\.1|\[::1\])$/.test(location.hostname);
    if (location.protocol === 'https:' || (location.protocol === 'http:' && loopback))
      ENV['PLUMORA_WEB_SERVICE_HOST'] = location.origin;
  }]);
})();
