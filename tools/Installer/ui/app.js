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
      pause: 'Pausar',
      resume: 'Continuar',
      paused: 'Pausado',
      left: 'cerca de {time} restantes',
      leftOne: 'cerca de {time} restante',
      leftFew: 'poucos segundos restantes',
      pausedNote: 'Download pausado.',
      resumedNote: 'Download retomado.',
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
      pause: 'Pause',
      resume: 'Resume',
      paused: 'Paused',
      left: 'about {time} left',
      leftOne: 'about {time} left',
      leftFew: 'a few seconds left',
      pausedNote: 'Download paused.',
      resumedNote: 'Download resumed.',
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
      pause: 'Pausar',
      resume: 'Reanudar',
      paused: 'En pausa',
      left: 'unos {time} restantes',
      leftOne: 'cerca de {time} restante',
      leftFew: 'unos segundos restantes',
      pausedNote: 'Descarga en pausa.',
      resumedNote: 'Descarga reanudada.',
    },
  };

  // The program's own lines (status, log, results), said in the page's
  // language from their key and args. Portuguese is the program's own text,
  // shown as it comes. {name} takes an arg as it is (paths, URLs and entry
  // names unchanged), a number formatted for the language, or an inner
  // message said the same way.
  const M = {
    en: {
      'file.open': 'could not open {path}',
      'file.create': 'could not create {path}',
      'shortcut.save': 'could not save the shortcut at {path}',
      'shortcut.com': 'could not create the shortcut object',
      'http.no_session': 'HTTP session not initialised',
      'http.invalid_url': 'invalid URL: {url}',
      'http.connect': 'could not connect to {host}',
      'http.request': 'could not create the request',
      'http.headers': 'could not add the request headers',
      'http.send': 'the HTTP request failed',
      'http.redirects': 'too many redirects at {url}',
      'http.redirect_no_location': 'redirect without Location at {url}',
      'http.read_response': 'error reading the HTTP response',
      'http.read_download': 'error reading the download data',
      'http.read_body': 'error reading data',
      'http.write': 'error writing {path}',
      'http.status': 'HTTP {status} at {url}',
      'download.resume': 'Connection interrupted; resuming from {mb} MB...',
      'http.encoded': 'the server sent the file compressed ({encoding}): {url}',
      'package.bad_offset': 'invalid offset of the embedded zip',
      'package.read_copy': 'read failure while copying',
      'zip.corrupt': 'invalid or corrupted zip: {path}',
      'zip.no_space': 'not enough space on {dir}: {need} MB needed, {free} MB free',
      'zip.bad_path': 'invalid path inside the zip: {entry}',
      'zip.not_open': 'the zip is not open',
      'zip.entry_missing': 'file not found inside the zip: {entry}',
      'zip.extract_entry': 'could not extract {path} from the zip',
      'zip.disk_full': 'disk full while writing {path}',
      'zip.method': 'unsupported compression method: {method} in {entry}',
      'zip.folder_in_the_way': 'the folder {path} is where a game file goes and is not empty: move or delete that folder and try again',
      'zip.seal_directory': 'the file at {url} does not match this installer\'s seal: the files on the server are not the ones this package was made for',
      'zip.seal_fragment': 'the seal in the address {url} is not a valid SHA-256: this package was published with a fault',
      'zip.seal_entry': 'the contents of {entry} do not match the zip\'s seal: the files are not the ones this package was made for',
      'status.download_main': 'Downloading the main client...',
      'status.download_sound': 'Downloading the game sounds...',
      'status.prepare_embedded': 'Preparing the embedded files...',
      'status.extract': 'Extracting files...',
      'status.shortcuts': 'Creating shortcuts...',
      'download.start': 'Downloading from {url} ...',
      'download.size': '{done} / {total} MB',
      'download.done': 'Download complete.',
      'download.kept': '{files} files already installed; downloading {fetch} MB of {total} MB',
      'extract.entry': '[{index}/{count}] {entry}',
      'extract.done': 'Extraction complete.',
      'shortcut.no_launcher': '[warning] {exe} was not found directly in the install folder after extracting — '
        + 'check that the published .zip has no extra subfolder inside. The shortcuts were created anyway, '
        + 'pointing to {target}.',
      'shortcut.desktop_failed': '[warning] desktop shortcut: {reason}',
      'shortcut.menu_failed': '[warning] Start menu shortcut: {reason}',
      'shortcut.desktop_ok': 'Desktop shortcut created.',
      'shortcut.desktop_not': 'Desktop shortcut NOT created.',
      'shortcut.menu_ok': 'Start menu shortcut created.',
      'shortcut.menu_not': 'Start menu shortcut NOT created.',
      'fail.download': 'Download failed: {reason}',
      'fail.extract': 'Extraction failed: {reason}',
      'fail.embedded': 'Could not read the data embedded in the installer: {reason}',
      'fail.busy': 'another installation is running in {dir}',
      'done.ok': 'Installation completed in {dir}',
    },
    es: {
      'file.open': 'no se pudo abrir {path}',
      'file.create': 'no se pudo crear {path}',
      'shortcut.save': 'no se pudo guardar el acceso directo en {path}',
      'shortcut.com': 'no se pudo crear el objeto de acceso directo',
      'http.no_session': 'sesión HTTP sin inicializar',
      'http.invalid_url': 'URL no válida: {url}',
      'http.connect': 'no se pudo conectar con {host}',
      'http.request': 'no se pudo crear la solicitud',
      'http.headers': 'no se pudieron añadir los encabezados',
      'http.send': 'la solicitud HTTP falló',
      'http.redirects': 'demasiadas redirecciones en {url}',
      'http.redirect_no_location': 'redirección sin Location en {url}',
      'http.read_response': 'error al leer la respuesta HTTP',
      'http.read_download': 'error al leer los datos de la descarga',
      'http.read_body': 'error al leer los datos',
      'http.write': 'error al escribir {path}',
      'http.status': 'HTTP {status} en {url}',
      'download.resume': 'Conexión interrumpida; se reanuda desde {mb} MB...',
      'http.encoded': 'el servidor envió el archivo comprimido ({encoding}): {url}',
      'package.bad_offset': 'desplazamiento del zip incrustado no válido',
      'package.read_copy': 'fallo de lectura durante la copia',
      'zip.corrupt': 'zip no válido o dañado: {path}',
      'zip.no_space': 'espacio insuficiente en {dir}: se necesitan {need} MB, hay {free} MB libres',
      'zip.bad_path': 'ruta no válida dentro del zip: {entry}',
      'zip.not_open': 'el zip no está abierto',
      'zip.entry_missing': 'no se encontró el fichero dentro del zip: {entry}',
      'zip.extract_entry': 'no se pudo extraer {path} del zip',
      'zip.disk_full': 'disco lleno al escribir {path}',
      'zip.method': 'método de compresión no admitido: {method} en {entry}',
      'zip.folder_in_the_way': 'la carpeta {path} está en el lugar de un fichero del juego y no está vacía: muévela o bórrala y vuelve a intentarlo',
      'zip.seal_directory': 'el fichero en {url} no coincide con el sello de este instalador: los ficheros del servidor no son los que este paquete debía instalar',
      'zip.seal_fragment': 'el sello de la dirección {url} no es un SHA-256 válido: este paquete se publicó con un defecto',
      'zip.seal_entry': 'el contenido de {entry} no coincide con el sello del zip: los ficheros no son los que este paquete debía instalar',
      'status.download_main': 'Descargando el cliente principal...',
      'status.download_sound': 'Descargando los sonidos del juego...',
      'status.prepare_embedded': 'Preparando los ficheros incrustados...',
      'status.extract': 'Extrayendo ficheros...',
      'status.shortcuts': 'Creando accesos directos...',
      'download.start': 'Descargando desde {url} ...',
      'download.size': '{done} / {total} MB',
      'download.done': 'Descarga completada.',
      'download.kept': '{files} archivos ya instalados; se descargan {fetch} MB de {total} MB',
      'extract.entry': '[{index}/{count}] {entry}',
      'extract.done': 'Extracción completada.',
      'shortcut.no_launcher': '[aviso] {exe} no se encontró directamente en la carpeta de instalación después de '
        + 'extraer — comprueba que el .zip publicado no tenga una subcarpeta de más dentro. Los accesos directos '
        + 'se crearon igualmente, apuntando a {target}.',
      'shortcut.desktop_failed': '[aviso] acceso directo en el escritorio: {reason}',
      'shortcut.menu_failed': '[aviso] acceso directo en el menú Inicio: {reason}',
      'shortcut.desktop_ok': 'Acceso directo creado en el escritorio.',
      'shortcut.desktop_not': 'Acceso directo del escritorio NO creado.',
      'shortcut.menu_ok': 'Acceso directo creado en el menú Inicio.',
      'shortcut.menu_not': 'Acceso directo del menú Inicio NO creado.',
      'fail.download': 'Error en la descarga: {reason}',
      'fail.extract': 'Error al extraer: {reason}',
      'fail.embedded': 'No se pudieron leer los datos incrustados en el instalador: {reason}',
      'fail.busy': 'hay otra instalación en curso en {dir}',
      'done.ok': 'Instalación completada en {dir}',
    },
  };

  // One short hint per class of the system's refusal under a failure.
  const HINT = {
    pt: {
      file_in_use: 'Um arquivo está em uso: feche o jogo e tente de novo.',
      access_denied: 'Acesso negado: escolha outra pasta.',
      disk_full: 'Disco cheio: libere espaço e tente de novo.',
      path_too_long: 'Caminho longo demais: escolha uma pasta mais curta.',
      not_found: 'Não encontrado: confira a pasta ou o endereço.',
      connection_refused: 'O servidor recusou a conexão: tente mais tarde.',
      name_not_resolved: 'Servidor não encontrado: confira sua conexão com a internet.',
      certificate_untrusted: 'Certificado do servidor não confiável: confira a data do sistema.',
      timed_out: 'Tempo esgotado: confira sua conexão e tente de novo.',
    },
    en: {
      file_in_use: 'A file is in use: close the game and try again.',
      access_denied: 'Access denied: choose another folder.',
      disk_full: 'The disk is full: free some space and try again.',
      path_too_long: 'The path is too long: choose a shorter folder.',
      not_found: 'Not found: check the folder or the address.',
      connection_refused: 'The server refused the connection: try again later.',
      name_not_resolved: 'Server not found: check your internet connection.',
      certificate_untrusted: 'The server\'s certificate is not trusted: check the system date.',
      timed_out: 'Timed out: check your connection and try again.',
    },
    es: {
      file_in_use: 'Un fichero está en uso: cierra el juego y vuelve a intentarlo.',
      access_denied: 'Acceso denegado: elige otra carpeta.',
      disk_full: 'El disco está lleno: libera espacio y vuelve a intentarlo.',
      path_too_long: 'La ruta es demasiado larga: elige una carpeta más corta.',
      not_found: 'No encontrado: revisa la carpeta o la dirección.',
      connection_refused: 'El servidor rechazó la conexión: inténtalo más tarde.',
      name_not_resolved: 'Servidor no encontrado: revisa tu conexión a internet.',
      certificate_untrusted: 'El certificado del servidor no es de confianza: revisa la fecha del sistema.',
      timed_out: 'Se agotó el tiempo: revisa tu conexión y vuelve a intentarlo.',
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
    status: null,    // the latest status event: {text, key?, args?}
    lastError: null, // the failure shown: a done event, or {text} of a refused command
    mode: 'online',
    hasSound: true,
    mainSizeBytes: null,
    soundSizeBytes: null,
    freeGb: null,
    bytesPerSecond: null, // from the latest progress event; null until the program knows
    secondsLeft: null,
    downloading: false,   // the job's current step fetches bytes (a step line said so)
    paused: false,        // as the program last said: its "paused" event is the truth
    canPause: true,       // false once the program answers that it has no such command
  };

  // The step lines of a download: Pause is offered while one of them is the latest.
  const DOWNLOAD_STEPS = new Set(['status.download_main', 'status.download_sound']);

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
    heroWin: $('heroWin'),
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
    rateLine: $('rateLine'),
    rateText: $('rateText'),
    btnPause: $('btnPause'),
    announce: $('announce'),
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

  // Number formats are costly to make, and the rate is drawn every frame.
  const numberFormats = new Map();
  function num(value, digits = 0) {
    const key = langCode + digits;
    let format = numberFormats.get(key);
    if (!format) {
      format = new Intl.NumberFormat(HTML_LANG[T[langCode] ? langCode : 'pt'],
        { minimumFractionDigits: digits, maximumFractionDigits: digits });
      numberFormats.set(key, format);
    }
    return format.format(value);
  }

  // Sizes above use MB of 2^20 bytes; so does the speed.
  function fmtSpeed(bytesPerSecond) {
    if (bytesPerSecond < 999.5) return num(Math.round(bytesPerSecond)) + ' B/s';
    const kb = bytesPerSecond / 1024;
    if (kb < 999.5) return num(Math.round(kb)) + ' KB/s';
    const mb = kb / 1024;
    return mb < 9.95 ? num(mb, 1) + ' MB/s' : num(Math.round(mb)) + ' MB/s';
  }

  // The program already rounds the time left as people read it (0 is "a few
  // seconds"); the page only words it.
  function sayTimeLeft(seconds) {
    if (seconds < 5) return L.leftFew;
    if (seconds < 60) return fill(L.left, { time: num(Math.round(seconds)) + ' s' });
    const minutes = Math.round(seconds / 60);
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    const time = !h ? num(m) + ' min' : m ? `${num(h)} h ${num(m)} min` : num(h) + ' h';
    return fill(minutes === 1 || minutes === 60 ? L.leftOne : L.left, { time });
  }

  function rateText() {
    const parts = [];
    if (state.bytesPerSecond !== null) parts.push(fmtSpeed(state.bytesPerSecond));
    if (state.secondsLeft !== null) parts.push(sayTimeLeft(state.secondsLeft));
    return parts.join(' · ');
  }

  // The program gives no time left past 30 days; no disk takes a terabyte a second.
  const LONGEST_TIME_LEFT = 30 * 24 * 3600;
  const FASTEST_RATE = 2 ** 40;
  // A number from 0 up to `limit`, or null for "not known yet" (or not worth saying).
  function amount(value, limit) {
    return typeof value === 'number' && value >= 0 && value <= limit ? value : null;
  }

  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, (whole, key) => (key in values ? values[key] : whole));
  }

  // A program line in the page's language: built from its key and args, or
  // its own text for Portuguese, an unknown key or a missing arg.
  function say(message) {
    if (!message || typeof message !== 'object') return '';
    const text = typeof message.text === 'string' ? message.text : '';
    const forms = M[langCode];
    const template = forms && typeof message.key === 'string' ? forms[message.key] : undefined;
    const args = message.args && typeof message.args === 'object' ? message.args : null;
    if (!template || !args) return text;
    let missing = false;
    const line = template.replace(/\{(\w+)\}/g, (whole, name) => {
      const v = args[name];
      if (typeof v === 'string') return v;
      if (typeof v === 'number' && Number.isFinite(v)) {
        return name === 'status' ? String(v) : new Intl.NumberFormat(HTML_LANG[langCode]).format(v);
      }
      if (v && typeof v === 'object' && typeof v.text === 'string') return say(v);
      missing = true;
      return whole;
    });
    return missing ? text : line;
  }

  // A failure's line, after one short hint when the program named the class
  // of the system's refusal under it: the note is one line, cut at its end.
  function sayFailure(message) {
    const line = say(message);
    const cause = message && message.args && message.args.cause;
    const hints = HINT[langCode] || HINT.pt;
    const hint = typeof cause === 'string' && Object.hasOwn(hints, cause) ? hints[cause] : '';
    return hint ? hint + ' ' + line : line;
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
    setText(el.heroWin, ' ' + L.win);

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
    const p = Math.min(100, Math.max(0, Math.round(state.pct)));
    const width = phase === 'idle' ? 0 : p;
    setText(el.pctLabel, width + '%');
    setWidth(el.barFill, width + '%');
    setAttr(el.progTrack, 'aria-valuenow', String(width));
    el.barFill.classList.toggle('running', phase === 'running');
    el.barFill.classList.toggle('error', phase === 'error');
    el.barFill.classList.toggle('paused', phase === 'running' && state.paused);

    // 6. note and meta
    let note;
    let meta;
    if (phase === 'running') {
      note = say(state.status) || L.idleNote;
      meta = p + '%';
    } else if (phase === 'done') {
      note = L.doneNote;
      meta = L.doneMeta;
    } else if (phase === 'error') {
      note = sayFailure(state.lastError) || L.errorMeta;
      meta = L.errorMeta;
    } else {
      note = L.idleNote;
      meta = L.idleMeta;
    }
    setText(el.progNote, note);
    setAttr(el.progNote, 'title', note); // the note may be cut with an ellipsis
    setText(el.progMeta, meta);
    el.progNote.classList.toggle('error-text', phase === 'error');

    // 6b. speed and time left, and Pause while an online download runs
    const running = phase === 'running';
    el.rateLine.hidden = !running;
    setText(el.rateText, !running ? '' : state.paused ? L.paused : rateText());
    el.rateText.classList.toggle('paused', running && state.paused);
    el.btnPause.hidden = !(running && state.mode === 'online' && state.canPause && (state.downloading || state.paused));
    setText(el.btnPause, state.paused ? L.resume : L.pause);
    el.btnPause.classList.toggle('paused', state.paused);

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
    state.status = null;
    state.bytesPerSecond = null;
    state.secondsLeft = null;
    state.downloading = false;
    state.paused = false;
    render();
    call('install', { dir: state.dir, wantsSound: state.sounds }).catch(showError);
  }

  // A refused command ("empty_folder", "invalid_folder", "busy", ...) shows
  // its code as the failure text.
  function showError(err) {
    state.phase = 'error';
    state.lastError = { text: (err && err.message) || '' };
    render();
    announce(sayFailure(state.lastError) || L.errorMeta);
  }

  // The polite live region: step lines, the outcome and Pause. Log lines and
  // percents would drown a screen reader, so they are only on screen.
  function announce(text) {
    setText(el.announce, text);
  }

  function setPaused(paused) {
    if (state.phase !== 'running' || paused === state.paused) return;
    state.paused = paused;
    if (paused) {
      state.downloading = true;
      // a rate from before the pause would be stale once the download goes on
      state.bytesPerSecond = null;
      state.secondsLeft = null;
    }
    render();
    announce(paused ? L.pausedNote : L.resumedNote);
  }

  // Only a running page shows the button.
  function togglePause() {
    call(state.paused ? 'resume' : 'pause').then((result) => {
      if (result && typeof result.paused === 'boolean') setPaused(result.paused);
    }, (err) => {
      const code = err && err.message;
      if (code === 'not_running') {
        // the download ended before the click arrived: nothing left to pause
        state.downloading = false;
        state.paused = false;
      } else if (code === 'unknown_command') {
        state.canPause = false; // a program without Pause
      }
      render();
    });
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
    el.btnPause.addEventListener('click', togglePause);

    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('pointermove', onPointerMove, true);
    document.addEventListener('pointerup', endDrag, true);
    document.addEventListener('pointercancel', endDrag, true);
    document.body.addEventListener('lostpointercapture', endDrag);
    document.addEventListener('dragstart', (event) => event.preventDefault());

    on('progress', (payload) => {
      if (typeof payload.percent !== 'number' || !Number.isFinite(payload.percent)) return;
      state.pct = payload.percent;
      state.bytesPerSecond = amount(payload.bytesPerSecond, FASTEST_RATE);
      state.secondsLeft = amount(payload.secondsLeft, LONGEST_TIME_LEFT);
      renderSoon();
    });
    on('status', (payload) => {
      if (typeof payload.text !== 'string') return;
      state.status = payload;
      if (typeof payload.key === 'string' && payload.key.startsWith('status.')) {
        state.downloading = DOWNLOAD_STEPS.has(payload.key);
        if (state.phase === 'running') announce(say(payload));
      }
      renderSoon();
    });
    on('paused', (payload) => {
      if (typeof payload.paused === 'boolean') setPaused(payload.paused);
    });
    on('done', (payload) => {
      const ok = payload.ok === true;
      state.phase = ok ? 'done' : 'error';
      if (ok) state.pct = 100;
      state.lastError = ok || typeof payload.text !== 'string' ? null : payload;
      renderSoon();
      announce(ok ? L.doneNote : sayFailure(state.lastError) || L.errorMeta);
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
