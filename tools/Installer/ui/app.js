// Korvan installer page: talks to the setup program through window.chrome.webview.
(function () {
  'use strict';

  const T = {
    pt: {
      win: 'Instalador',
      dirTitle: 'Diretório de instalação',
      browse: 'Procurar',
      spaceBoth: 'Tamanho: {size} · Disponível: {avail}',
      spaceAvailOnly: 'Espaço disponível: {avail}',
      optTitle: 'Opções de download',
      main: 'Cliente principal',
      mainNote: '(obrigatório)',
      sounds: 'Sons do jogo',
      soundsNote: '(opcional)',
      progTitle: 'Progresso da instalação',
      idleNote: 'Pronto para instalar.',
      idleMeta: 'Aguardando',
      doneNote: 'Instalação concluída com sucesso.',
      doneMeta: 'Finalizado',
      errorMeta: 'Falha',
      install: 'Instalar',
      installing: 'Instalando',
      play: 'Jogar',
      retry: 'Tentar novamente',
      cancel: 'Cancelar',
      noFolder: 'Selecione a pasta de instalação antes de continuar.',
    },
    en: {
      win: 'Installer',
      dirTitle: 'Install directory',
      browse: 'Browse',
      spaceBoth: 'Size: {size} · Available: {avail}',
      spaceAvailOnly: 'Available space: {avail}',
      optTitle: 'Download options',
      main: 'Main client',
      mainNote: '(required)',
      sounds: 'Game sounds',
      soundsNote: '(optional)',
      progTitle: 'Installation progress',
      idleNote: 'Ready to install.',
      idleMeta: 'Waiting',
      doneNote: 'Installation completed successfully.',
      doneMeta: 'Finished',
      errorMeta: 'Failed',
      install: 'Install',
      installing: 'Installing',
      play: 'Play',
      retry: 'Try again',
      cancel: 'Cancel',
      noFolder: 'Select the install folder before continuing.',
    },
    es: {
      win: 'Instalador',
      dirTitle: 'Directorio de instalación',
      browse: 'Examinar',
      spaceBoth: 'Tamaño: {size} · Disponible: {avail}',
      spaceAvailOnly: 'Espacio disponible: {avail}',
      optTitle: 'Opciones de descarga',
      main: 'Cliente principal',
      mainNote: '(obligatorio)',
      sounds: 'Sonidos del juego',
      soundsNote: '(opcional)',
      progTitle: 'Progreso de la instalación',
      idleNote: 'Listo para instalar.',
      idleMeta: 'En espera',
      doneNote: 'Instalación completada con éxito.',
      doneMeta: 'Finalizado',
      errorMeta: 'Fallo',
      install: 'Instalar',
      installing: 'Instalando',
      play: 'Jugar',
      retry: 'Reintentar',
      cancel: 'Cancelar',
      noFolder: 'Selecciona la carpeta de instalación antes de continuar.',
    },
  };

  // The slogan is part of the brand and reads the same in every language.
  const SLOGAN = 'Per umbras ad gloriam';
  const HTML_LANG = { pt: 'pt-BR', en: 'en', es: 'es' };

  const noDragSelector = 'a, button, input, select, label, [role="button"], .lang-menu';

  const state = {
    dir: '',
    sounds: true,
    phase: 'idle',
    pct: 0,
    statusText: '',
    lastError: '',
    mode: 'online',
    hasSound: true,
    mainSizeBytes: null,
    soundSizeBytes: null,
    freeGb: null,
  };

  let langCode = (navigator.language ? String(navigator.language).slice(0, 2) : 'pt').toLowerCase();
  let L = T[langCode] || T.pt;

  const $ = (id) => document.getElementById(id);
  const el = {
    langSwitch: $('langSwitch'),
    langCurrent: $('langCurrent'),
    langCurrentFlag: $('langCurrentFlag'),
    langMenu: $('langMenu'),
    btnMinimize: $('btnMinimize'),
    btnClose: $('btnClose'),
    tagline: $('tagline'),
    dirTitle: $('dirTitle'),
    dirInput: $('dirInput'),
    btnBrowse: $('btnBrowse'),
    spaceNote: $('spaceNote'),
    stepOptions: $('stepOptions'),
    optTitle: $('optTitle'),
    optMain: $('optMain'),
    optMainSize: $('optMainSize'),
    optSound: $('optSound'),
    optSoundCheck: $('optSoundCheck'),
    optSoundSize: $('optSoundSize'),
    progStepNum: $('progStepNum'),
    progTitle: $('progTitle'),
    pctLabel: $('pctLabel'),
    progTrack: $('progTrack'),
    barFill: $('barFill'),
    progNote: $('progNote'),
    progMeta: $('progMeta'),
    btnCancel: $('btnCancel'),
    btnInstall: $('btnInstall'),
    versionLabel: $('versionLabel'),
  };
  const langOptions = Array.from(el.langMenu.querySelectorAll('.lang-option'));
  const mainName = el.optMain.querySelector('.opt-name');
  const mainNote = el.optMain.querySelector('.opt-note');
  const soundName = el.optSound.querySelector('.opt-name');
  const soundNote = el.optSound.querySelector('.opt-note');

  // --- bridge client ------------------------------------------------------

  const webview = window.chrome && window.chrome.webview;
  let seq = 0;
  const pending = new Map();
  const listeners = new Map();

  function call(cmd, params) {
    const id = ++seq;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const message = { type: 'command', id, cmd, params: params || {} };
      try {
        // Outside the program (a plain browser) there is no channel; the request then stays open.
        if (webview) webview.postMessage(message);
      } catch (err) {
        pending.delete(id);
        reject(err);
      }
    });
  }

  function on(name, callback) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(callback);
  }

  function onMessage(event) {
    const msg = event && event.data;
    if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return;
    if (msg.type === 'response') {
      const entry = pending.get(msg.id);
      if (!entry) return;
      pending.delete(msg.id);
      if (msg.error !== undefined && msg.error !== null && msg.error !== '') {
        entry.reject(new Error(String(msg.error)));
      } else {
        entry.resolve(msg.result);
      }
    } else if (msg.type === 'event') {
      const list = listeners.get(msg.name);
      if (!list) return;
      for (const callback of list.slice()) {
        try {
          callback(msg.payload);
        } catch (err) {
          // One faulty listener must not stop the others, nor the page.
          console.error(err);
        }
      }
    }
  }

  const ignore = () => {};

  // --- formatting ---------------------------------------------------------

  function fmtBytes(bytes) {
    if (!bytes) return '';
    const mb = bytes / 1048576;
    return mb >= 1024 ? (mb / 1024).toFixed(1) + ' GB' : Math.round(mb) + ' MB';
  }

  function fmtGb(gb) {
    if (gb === null || gb === undefined) return '—';
    return gb >= 1 ? gb.toFixed(1) + ' GB' : Math.round(gb * 1024) + ' MB';
  }

  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, (whole, key) => (key in values ? values[key] : whole));
  }

  // --- drawing ------------------------------------------------------------

  // Writes only what changed: thousands of progress events arrive back to back.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function setWidth(node, value) {
    if (node.style.width !== value) node.style.width = value;
  }

  function render() {
    const phase = state.phase;

    // 1. titles, browse button, slogan
    setText(el.dirTitle, L.dirTitle);
    setText(el.optTitle, L.optTitle);
    setText(el.progTitle, L.progTitle);
    setText(el.btnBrowse, L.browse);
    setText(el.tagline, SLOGAN);

    // 2. option rows
    setText(mainName, L.main + ' ');
    setText(mainNote, L.mainNote);
    setText(el.optMainSize, fmtBytes(state.mainSizeBytes));
    setText(soundName, L.sounds + ' ');
    setText(soundNote, L.soundsNote);
    setText(el.optSoundSize, fmtBytes(state.soundSizeBytes));
    setText(el.optSoundCheck, state.sounds ? '✔' : '');
    el.optSoundCheck.classList.toggle('on', state.sounds);
    setAttr(el.optSound, 'aria-checked', state.sounds ? 'true' : 'false');
    el.optSound.disabled = !state.hasSound || phase === 'running';

    // 3. offline packages have no options step
    const offline = state.mode === 'offline';
    el.stepOptions.hidden = offline;
    setText(el.progStepNum, offline ? '2' : '3');

    // 4. space line: the size follows the sound choice
    const total = (state.mainSizeBytes || 0) + (state.sounds ? state.soundSizeBytes || 0 : 0);
    const size = fmtBytes(total);
    const avail = fmtGb(state.freeGb);
    setText(el.spaceNote, size ? fill(L.spaceBoth, { size, avail }) : fill(L.spaceAvailOnly, { avail }));

    // 5. percentage and bar
    const p = Math.round(state.pct);
    const idle = phase === 'idle';
    setText(el.pctLabel, idle ? '0%' : p + '%');
    const width = idle ? 0 : Math.min(100, Math.max(0, p));
    setWidth(el.barFill, width + '%');
    setAttr(el.progTrack, 'aria-valuenow', String(width));
    el.barFill.classList.toggle('running', phase === 'running');
    el.barFill.classList.toggle('error', phase === 'error');

    // 6. note and meta
    let note;
    let meta;
    if (phase === 'running') {
      note = state.statusText || L.idleNote;
      meta = p + '%';
    } else if (phase === 'done') {
      note = L.doneNote;
      meta = L.doneMeta;
    } else if (phase === 'error') {
      note = state.lastError || L.errorMeta;
      meta = L.errorMeta;
    } else {
      note = L.idleNote;
      meta = L.idleMeta;
    }
    setText(el.progNote, note);
    setAttr(el.progNote, 'title', note); // the note may be cut with an ellipsis
    setText(el.progMeta, meta);
    el.progNote.classList.toggle('error-text', phase === 'error');

    // 7. install button
    el.btnInstall.disabled = phase === 'running';
    el.btnInstall.classList.toggle('done', phase === 'done');
    el.btnInstall.classList.toggle('error', phase === 'error');
    setText(el.btnInstall,
      phase === 'running' ? L.installing : phase === 'done' ? L.play : phase === 'error' ? L.retry : L.install);

    // 8. cancel button
    el.btnCancel.disabled = phase === 'running';
    setText(el.btnCancel, L.cancel);
  }

  // A real installation sends tens of thousands of events back to back; the
  // screen only needs the latest state, once per frame.
  let frameQueued = false;
  function renderSoon() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(() => {
      frameQueued = false;
      render();
    });
  }

  // --- commands -----------------------------------------------------------

  // Only the newest answer counts: an older, slower one is for a folder no longer shown.
  let spaceTicket = 0;
  function refreshFreeSpace() {
    const ticket = ++spaceTicket;
    call('getFreeSpace', { dir: state.dir })
      .then((result) => (result && typeof result.gb === 'number' && Number.isFinite(result.gb) ? result.gb : null),
        () => null)
      .then((gb) => {
        if (ticket !== spaceTicket) return;
        state.freeGb = gb;
        render();
      });
  }

  function applyInfo(info) {
    info = info && typeof info === 'object' ? info : {};
    state.mode = info.mode === 'offline' ? 'offline' : 'online';
    state.dir = typeof info.dir === 'string' ? info.dir : '';
    state.hasSound = info.hasSound === true;
    state.mainSizeBytes = typeof info.mainSizeBytes === 'number' && info.mainSizeBytes > 0 ? info.mainSizeBytes : null;
    state.soundSizeBytes = typeof info.soundSizeBytes === 'number' && info.soundSizeBytes > 0 ? info.soundSizeBytes : null;
    state.sounds = state.hasSound;
    el.dirInput.value = state.dir;
    if (typeof info.version === 'string') el.versionLabel.textContent = 'Setup v' + info.version;
    document.title = L.win;
    render();
    refreshFreeSpace();
  }

  function commitDir() {
    // Windows drops trailing blanks from paths, and blanks alone are no folder.
    const value = el.dirInput.value.trim();
    if (value !== el.dirInput.value) el.dirInput.value = value;
    state.dir = value;
    refreshFreeSpace();
  }

  function browse() {
    call('browseFolder').then((result) => {
      const dir = result && result.dir;
      if (typeof dir !== 'string' || dir === '') return;
      state.dir = dir;
      el.dirInput.value = dir;
      refreshFreeSpace();
    }, ignore);
  }

  function toggleSounds() {
    if (state.phase === 'running' || !state.hasSound) return;
    state.sounds = !state.sounds;
    render();
  }

  function install() {
    if (state.phase === 'running') return;
    if (state.phase === 'done') {
      call('launch').catch(showError);
      return;
    }
    if (!state.dir) {
      window.alert(L.noFolder);
      return;
    }
    state.phase = 'running';
    state.pct = 0;
    state.statusText = '';
    render();
    call('install', { dir: state.dir, wantsSound: state.sounds }).catch(showError);
  }

  // A refused command ("empty_folder", "invalid_folder", "busy", ...) shows
  // its code as the failure text.
  function showError(err) {
    state.phase = 'error';
    state.lastError = (err && err.message) || '';
    render();
  }

  function cancel() {
    if (state.phase === 'running') return;
    call('close').catch(ignore);
  }

  // --- language -----------------------------------------------------------

  function setLanguage(code) {
    langCode = code;
    L = T[langCode] || T.pt;
    const shown = T[langCode] ? langCode : 'pt';
    document.documentElement.lang = HTML_LANG[shown];
    for (const option of langOptions) {
      option.setAttribute('aria-checked', option.dataset.lang === shown ? 'true' : 'false');
    }
    const current = langOptions.find((option) => option.dataset.lang === langCode);
    if (current) el.langCurrentFlag.src = current.dataset.flag;
  }

  function menuOpen() {
    return !el.langMenu.hidden;
  }

  function openMenu() {
    el.langMenu.hidden = false;
    el.langCurrent.setAttribute('aria-expanded', 'true');
    const checked = langOptions.find((option) => option.getAttribute('aria-checked') === 'true');
    (checked || langOptions[0]).focus();
  }

  function closeMenu(refocus) {
    if (!menuOpen()) return;
    el.langMenu.hidden = true;
    el.langCurrent.setAttribute('aria-expanded', 'false');
    if (refocus) el.langCurrent.focus();
  }

  function onMenuKey(event) {
    const index = langOptions.indexOf(document.activeElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = (index + 1) % langOptions.length;
    else if (event.key === 'ArrowUp') next = (index - 1 + langOptions.length) % langOptions.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = langOptions.length - 1;
    else if (event.key === 'Escape') {
      event.preventDefault();
      closeMenu(true);
      return;
    } else return;
    event.preventDefault();
    langOptions[next].focus();
  }

  // --- window drag --------------------------------------------------------

  let dragging = false;
  let lastX = 0;
  let lastY = 0;
  let dragPointer = null;

  function onPointerDown(event) {
    if (event.button !== 0 || !event.isPrimary) return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest(noDragSelector)) return;
    dragging = true;
    lastX = event.screenX;
    lastY = event.screenY;
    dragPointer = event.pointerId;
    try {
      document.body.setPointerCapture(event.pointerId);
    } catch (err) {
      // Capture is a comfort: the drag still follows moves inside the page.
    }
  }

  function onPointerMove(event) {
    if (!dragging || event.pointerId !== dragPointer) return;
    const dx = event.screenX - lastX;
    const dy = event.screenY - lastY;
    if (dx === 0 && dy === 0) return;
    lastX = event.screenX;
    lastY = event.screenY;
    call('dragWindowBy', { dx, dy }).catch(ignore);
  }

  function endDrag(event) {
    if (!dragging || (event && event.pointerId !== dragPointer)) return;
    dragging = false;
    try {
      document.body.releasePointerCapture(dragPointer);
    } catch (err) {
      // Already released by the browser.
    }
    dragPointer = null;
  }

  // --- start --------------------------------------------------------------

  function start() {
    if (webview) webview.addEventListener('message', onMessage);

    el.langCurrent.addEventListener('click', (event) => {
      event.stopPropagation();
      if (menuOpen()) closeMenu(false);
      else openMenu();
    });
    for (const option of langOptions) {
      option.addEventListener('click', (event) => {
        event.stopPropagation();
        setLanguage(option.dataset.lang);
        closeMenu(true);
        render();
      });
    }
    el.langMenu.addEventListener('keydown', onMenuKey);
    el.langSwitch.addEventListener('focusout', (event) => {
      if (!el.langSwitch.contains(event.relatedTarget)) closeMenu(false);
    });
    document.addEventListener('click', (event) => {
      if (!el.langSwitch.contains(event.target)) closeMenu(false);
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && menuOpen()) closeMenu(true);
    });

    el.dirInput.addEventListener('change', commitDir);
    el.btnBrowse.addEventListener('click', browse);
    el.optSound.addEventListener('click', toggleSounds);
    el.btnMinimize.addEventListener('click', () => call('minimize').catch(ignore));
    el.btnClose.addEventListener('click', () => call('close').catch(ignore));
    el.btnCancel.addEventListener('click', cancel);
    el.btnInstall.addEventListener('click', install);

    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('pointermove', onPointerMove, true);
    document.addEventListener('pointerup', endDrag, true);
    document.addEventListener('pointercancel', endDrag, true);
    document.body.addEventListener('lostpointercapture', endDrag);
    document.addEventListener('dragstart', (event) => event.preventDefault());

    on('progress', (payload) => {
      if (typeof payload.percent !== 'number' || !Number.isFinite(payload.percent)) return;
      state.pct = payload.percent;
      renderSoon();
    });
    on('status', (payload) => {
      if (typeof payload.text !== 'string') return;
      state.statusText = payload.text;
      renderSoon();
    });
    on('done', (payload) => {
      const ok = payload.ok === true;
      state.phase = ok ? 'done' : 'error';
      if (ok) state.pct = 100;
      state.lastError = ok ? '' : typeof payload.text === 'string' ? payload.text : '';
      renderSoon();
    });

    setLanguage(langCode);
    const info = call('getInfo');
    render();
    info.then(applyInfo, ignore);

    // For diagnostics from the web view's developer tools, and for the page
    // tests; `idle` settles once the first screen is drawn.
    window.installerBridge = Object.freeze({ call, on, idle: firstScreenDrawn() });
  }

  // Two frames (styles applied, fonts and pictures asked for), then the fonts
  // and pictures loaded: after that the page requests nothing on its own.
  function firstScreenDrawn() {
    return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))
      .then(() => document.fonts.ready)
      .then(() => Promise.all(Array.from(document.images, (img) => img.decode().catch(ignore))))
      .then(ignore);
  }

  start();
})();
