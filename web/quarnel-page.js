// The page around the program: reads the options from the address, fetches the data
// files into the program's file system, starts it, shows its frames on the canvas, hands
// it the keyboard while the canvas has focus, offers the screen shots and debug.txt, and
// shows a fatal error's message. The program itself is the scripted runner compiled for
// the web: on the page's clock with the page's keys, or on virtual time with ?script=.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('canvas');
  const statusText = document.getElementById('status');
  const errorBox = document.getElementById('error');
  const reportBox = document.getElementById('report');
  const downloads = document.getElementById('downloads');
  const context = canvas.getContext('2d');

  // What the page tells a test driving it (and a curious user's console).
  const state = window.quarnel = { running: false, exited: false, code: null, error: null, frames: 0, isolated: !!window.crossOriginIsolated };

  function showError(text) {
    state.error = text;
    errorBox.textContent = text;
    errorBox.style.display = 'block';
    console.error('quarnel-page: error: ' + text);
  }

  // Names of files beside the page: a plain name only, so an address cannot reach elsewhere.
  function plainName(option) {
    const name = params.get(option);
    if (name === null) return null;
    if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(name)) {
      showError('?' + option + '=' + name + ': give the name of a file beside the page (letters, digits, ".", "_", "-")');
      throw new Error('bad file name');
    }
    return name;
  }

  async function fetchBytes(name) {
    try {
      const response = await fetch(name, { cache: 'no-cache' });
      if (!response.ok) return null;
      return new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      return null;
    }
  }

  // The runner's options from the address.
  function programArguments(script, level) {
    const args = [];
    if (script) {
      args.push('--script', script);
      if (params.has('frame-hash')) args.push('--frame-hash');
      if (params.has('benchmark')) args.push('--benchmark');
      if (params.has('frames')) args.push('--frames', params.get('frames'));
      if (params.has('stats')) args.push('--stats');
    } else {
      args.push('--real-time');
    }
    if (params.has('rasteriser')) args.push('--rasteriser', params.get('rasteriser'));
    if (params.has('board-threads')) args.push('--board-threads', params.get('board-threads'));
    if (params.has('portals')) {
      args.push('--portals');
      if (params.get('portals') === 'tint') args.push('tint');
    }
    if (level) args.push('--level', level);
    return args;
  }

  // ---- Frames on the canvas ----------------------------------------------------------
  let sharedFrame = null;  // kept from frame to frame: a new 1.2 MB array each frame costs the page
  function showFrame(pixels, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (pixels.buffer instanceof ArrayBuffer) {
      // The program's own memory, seen in place.
      const view = new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length);
      context.putImageData(new ImageData(view, width, height), 0, 0);
    } else {
      // Memory shared between threads, which ImageData refuses: copied into a kept image.
      if (!sharedFrame || sharedFrame.width !== width || sharedFrame.height !== height)
        sharedFrame = new ImageData(width, height);
      sharedFrame.data.set(pixels);
      context.putImageData(sharedFrame, 0, 0);
    }
    state.frames += 1;
    if ((state.frames & 15) === 0) offerShot();
  }

  // ---- Screen shots: test.pcx as saved, and as PNG --------------------------------------
  let shotTime = 0;
  function download(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.textContent = name;
    return link;
  }

  // The program's PCX: 128-byte header, then each row's three planes (red, green, blue)
  // run-length encoded.
  function pcxToCanvas(bytes) {
    if (bytes.length < 128 || bytes[0] !== 10 || bytes[65] !== 3) return null;
    const word = at => bytes[at] | bytes[at + 1] << 8;
    const width = word(8) - word(4) + 1, height = word(10) - word(6) + 1, perLine = word(66);
    if (width <= 0 || height <= 0 || perLine < width) return null;
    const image = new ImageData(width, height);
    const line = new Uint8Array(perLine * 3);
    let at = 128;
    for (let y = 0; y < height; y++) {
      for (let i = 0; i < line.length;) {
        if (at >= bytes.length) return null;
        let value = bytes[at++], count = 1;
        if (value >= 0xC0) { count = value & 0x3F; value = bytes[at++]; }
        while (count-- > 0 && i < line.length) line[i++] = value;
      }
      for (let x = 0; x < width; x++) {
        const p = (y * width + x) * 4;
        image.data[p] = line[x];
        image.data[p + 1] = line[perLine + x];
        image.data[p + 2] = line[2 * perLine + x];
        image.data[p + 3] = 255;
      }
    }
    const out = document.createElement('canvas');
    out.width = width;
    out.height = height;
    out.getContext('2d').putImageData(image, 0, 0);
    return out;
  }

  function offerShot() {
    const FS = Module.FS;
    if (!FS) return;
    const found = FS.analyzePath('test.pcx');
    if (!found.exists) return;
    const time = found.object.timestamp;
    if (time === shotTime) return;
    shotTime = time;
    const bytes = FS.readFile('test.pcx');
    downloads.textContent = '';
    downloads.appendChild(download('test.pcx', new Blob([bytes], { type: 'image/x-pcx' })));
    const picture = pcxToCanvas(bytes);
    if (picture) {
      picture.toBlob(blob => {
        downloads.appendChild(document.createTextNode(' '));
        downloads.appendChild(download('test.png', blob));
      }, 'image/png');
    }
    console.log('quarnel-page: shot ' + bytes.length + ' bytes');
  }

  // ---- Keys, focus, full screen -------------------------------------------------------
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('screen').requestFullscreen().catch(() => {});
    canvas.focus();
  }

  function key(event, down) {
    if (!state.running) return;
    if (event.code === 'F11' && down && !event.repeat) toggleFullScreen();
    // The browser's own use of the program's keys (scrolling, search, menus, F10-F12) is
    // suppressed while the canvas has focus.
    // Called directly, not through ccall, which would take the program's pause between
    // frames for this call's own.
    const at = Module._web_key_code(), code = event.code.slice(0, 31);
    for (let i = 0; i < code.length; i++) Module.HEAPU8[at + i] = code.charCodeAt(i) & 0x7F;
    Module.HEAPU8[at + code.length] = 0;
    if (Module._web_key(down ? 1 : 0) || event.code === 'F11') event.preventDefault();
  }
  canvas.addEventListener('keydown', e => key(e, true));
  canvas.addEventListener('keyup', e => key(e, false));
  canvas.addEventListener('focus', () => { if (state.running) Module._web_focus(1); });
  // Losing focus releases every key and sends the program to the background.
  canvas.addEventListener('blur', () => { if (state.running) Module._web_focus(0); });
  canvas.addEventListener('mousedown', () => canvas.focus());
  document.addEventListener('fullscreenchange', () => { if (state.running) Module._web_expose(); });
  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  document.getElementById('close').addEventListener('click', () => { if (state.running) Module._web_request_close(); });

  // ---- The end ------------------------------------------------------------------------
  // The program's last lines on standard error: what a refusal before any box says.
  const errorLines = [];

  function finished(code) {
    if (state.exited) return;
    if (code !== 0 && !state.error && errorLines.length) showError(errorLines.join('\n'));
    state.running = false;
    state.exited = true;
    state.code = code;
    statusText.textContent = 'Ended (exit code ' + code + ')';
    offerShot();
    const FS = Module.FS;
    if (code === 0 && FS && FS.analyzePath('debug.txt').exists) {
      const text = FS.readFile('debug.txt', { encoding: 'utf8' });
      reportBox.textContent = 'debug.txt\n\n' + text;
      reportBox.style.display = 'block';
      downloads.appendChild(document.createTextNode(' '));
      downloads.appendChild(download('debug.txt', new Blob([text], { type: 'text/plain' })));
    }
    console.log('quarnel-page: exit ' + code);
  }

  // ---- Start --------------------------------------------------------------------------
  const Module = window.Module = {
    canvas: canvas,
    print: text => console.log(text),
    printErr: text => { console.warn(text); errorLines.push(text); if (errorLines.length > 3) errorLines.shift(); },
    quarnelShowFrame: showFrame,
    quarnelMessageBox: (caption, text) => showError(caption + ': ' + text),
    onExit: finished,
    onAbort: what => { showError('The program stopped: ' + what); finished(1); },
  };

  async function start() {
    const script = plainName('script'), level = plainName('level');
    const files = ['font1.fnt', 'smalfont.fnt', 'celltest.lev', 'test16.mip'];
    if (script) files.push(script);
    if (level && !files.includes(level)) files.push(level);
    const loaded = await Promise.all(files.map(fetchBytes));
    for (let i = 0; i < 4; i++)
      if (!loaded[i]) console.warn('quarnel-page: ' + files[i] + ' could not be fetched');
    if (script && !loaded[files.indexOf(script)]) {
      showError('?script=' + script + ': no such file beside the page');
      finished(2);
      return;
    }
    // A file that could not be fetched is left out, and the program says what it misses.
    Module.arguments = programArguments(script, level);
    Module.preRun = [() => {
      files.forEach((name, i) => { if (loaded[i]) Module.FS.writeFile(name, loaded[i]); });
    }];
    Module.onRuntimeInitialized = () => {
      state.running = true;
      statusText.textContent = script ? 'Playing ' + script : (state.isolated ? 'Running (isolated)' : 'Running');
      canvas.focus();
    };
    // Cross-origin isolated, the board may draw on workers: the threads build, where it is.
    let name = 'quarnel-replay';
    if (state.isolated && !params.has('one-thread')) {
      const threads = await fetch('quarnel-replay-threads.js', { method: 'HEAD', cache: 'no-cache' }).catch(() => null);
      if (threads && threads.ok) name = 'quarnel-replay-threads';
    }
    state.program = name;
    const program = document.createElement('script');
    program.src = name + '.js';
    program.onerror = () => showError(name + '.js could not be loaded');
    document.body.appendChild(program);
  }

  start().catch(e => { if (!state.error) showError(String(e)); });
})();
