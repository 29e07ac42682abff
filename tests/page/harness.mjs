// Shared test rig: Debian's chromium driven by playwright-core, the built page,
// and a stand-in for WebView2's window.chrome.webview that records every command.
import { existsSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const PAGE_FILE = process.env.KORVAN_PAGE || join(ROOT, 'build/page/installer.html');
export const SHOT_DIR = join(ROOT, 'build/page/screenshots');

export const ONLINE = { width: 520, height: 590 };
export const OFFLINE = { width: 520, height: 465 };

export const INFO_ONLINE = {
  dir: 'C:\\Korvan', hasSound: true, mainSizeBytes: 632291328, mode: 'online',
  soundSizeBytes: 375390208, version: '1.0.0',
};
export const INFO_OFFLINE = {
  dir: 'C:\\Korvan', hasSound: false, mainSizeBytes: 632291328, mode: 'offline',
  soundSizeBytes: null, version: '1.0.0',
};

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Runs in the page before its own script, like the channel WebView2 provides.
function fakeWebview() {
  const channel = new EventTarget();
  const sent = [];
  const listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) { sent.push(JSON.parse(JSON.stringify(message))); },
    addEventListener(type, fn, opts) {
      if (type === 'message') listeners.push(fn);
      channel.addEventListener(type, fn, opts);
    },
    removeEventListener: (type, fn, opts) => channel.removeEventListener(type, fn, opts),
  };
  window.__bridge = {
    sent,
    listeners,
    deliver(data) {
      const event = new Event('message');
      Object.defineProperty(event, 'data', { value: data });
      channel.dispatchEvent(event);
    },
  };
}

// playwright starts chromium on a new, empty profile folder of its own and
// removes it on close; each test gets a fresh context (locale, viewport).
export async function launch() {
  if (!existsSync(PAGE_FILE)) throw new Error(`${PAGE_FILE} is missing: build the page first (scripts/test-page)`);
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

// One browser per test file; withPage runs a test on a freshly loaded page and
// fails it on any uncaught page error.
export function pageTests() {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser?.close(); });
  return async function withPage(options, fn) {
    const b = await openPage(browser, options);
    try {
      await fn(b);
      assert.deepEqual(b.errors.map(String), [], 'page errors');
    } finally {
      await b.close();
    }
  };
}

// Opens the page fresh: a new document with a new fake channel. Pages are kept
// per locale and reloaded between tests, which is much quicker than a new
// renderer each time. `language` null makes navigator.language empty.
const pools = new WeakMap();

export async function openPage(browser, { locale = 'pt-BR', language, viewport = ONLINE } = {}) {
  if (!pools.has(browser)) pools.set(browser, new Map());
  const pool = pools.get(browser);
  const key = `${locale}|${language === null ? 'none' : 'browser'}`;
  let bridge = pool.get(key);
  if (!bridge) {
    const context = await browser.newContext({ locale, viewport, deviceScaleFactor: 1 });
    // No network here, and none wanted: the page must stand on its fallbacks.
    await context.route(/^https?:/, (route) => route.abort());
    const page = await context.newPage();
    bridge = new Bridge(page, context);
    page.on('pageerror', (err) => bridge.errors.push(err));
    page.on('dialog', (dialog) => {
      bridge.dialogs.push({ type: dialog.type(), message: dialog.message() });
      dialog.dismiss().catch(() => {});
    });
    await page.addInitScript(fakeWebview);
    if (language === null) {
      await page.addInitScript(() => {
        Object.defineProperty(Navigator.prototype, 'language', { get: () => '', configurable: true });
      });
    }
    pool.set(key, bridge);
  }
  bridge.errors.length = 0;
  bridge.dialogs.length = 0;
  await bridge.page.setViewportSize(viewport);
  await bridge.page.goto(pathToFileURL(PAGE_FILE).href);
  return bridge;
}

export class Bridge {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.errors = [];
    this.dialogs = [];
  }

  // The page stays for the next test with the same locale; the browser's close ends it.
  async close() {
    await this.page.keyboard.up('Shift').catch(() => {});
    await this.page.mouse.up().catch(() => {});
  }

  sent() { return this.page.evaluate(() => window.__bridge.sent.slice()); }

  async commands(cmd) { return (await this.sent()).filter((m) => m.cmd === cmd); }

  async last(cmd) {
    const list = await this.commands(cmd);
    if (!list.length) throw new Error(`no "${cmd}" command was sent`);
    return list[list.length - 1];
  }

  // Events redraw on the next frame, so the delivery waits for one.
  deliver(data) {
    return this.page.evaluate((d) => {
      window.__bridge.deliver(d);
      return new Promise((done) => requestAnimationFrame(() => done()));
    }, data);
  }

  respond(id, result) { return this.deliver({ type: 'response', id, result }); }

  reject(id, error) { return this.deliver({ type: 'response', id, error }); }

  emit(name, payload) { return this.deliver({ type: 'event', name, payload }); }

  // Answers the newest pending command of that name.
  async answer(cmd, result) {
    const command = await this.last(cmd);
    await this.respond(command.id, result);
    return command;
  }

  // The usual start: getInfo answered, then the free-space probe.
  async start(info = INFO_ONLINE, gb = 50) {
    await this.answer('getInfo', info);
    await this.answer('getFreeSpace', { gb });
  }

  // textContent, not innerText: the page upper-cases some texts with CSS only.
  text(selector) { return this.page.locator(selector).evaluate((n) => n.textContent); }

  click(selector) { return this.page.click(selector); }
}

export function attr(b, selector, name) {
  return b.page.locator(selector).evaluate((n, a) => n.getAttribute(a), name);
}

export function value(b, selector) {
  return b.page.locator(selector).inputValue();
}

export function isHidden(b, selector) {
  return b.page.locator(selector).evaluate((n) => n.hidden || getComputedStyle(n).display === 'none');
}

export function hasClass(b, selector, name) {
  return b.page.locator(selector).evaluate((n, c) => n.classList.contains(c), name);
}

// Commits a folder the way a user does: type it, then leave the field.
export async function commitDir(b, dir) {
  await b.page.fill('#dirInput', dir);
  await b.page.locator('#dirInput').dispatchEvent('change');
}

// Events as the program sends them (key and args read back from its text).
export const ev = {
  main: { key: 'status.download_main', args: {}, text: 'Baixando cliente principal...' },
  from: { key: 'download.start', args: { url: 'http://cdn.korvan.example/m.zip' }, text: 'Baixando de http://cdn.korvan.example/m.zip ...' },
  size: { key: 'download.size', args: { done: 1205, total: 3010 }, text: '  1205 / 3010 MB' },
  resume: { key: 'download.resume', args: { mb: 1205 }, text: '  Conexão interrompida; retomando a partir de 1205 MB...' },
  loaded: { key: 'download.done', args: {}, text: 'Download concluído.' },
  extract: { key: 'status.extract', args: {}, text: 'Extraindo arquivos...' },
  entry: { key: 'extract.entry', args: { index: 201, count: 4000, entry: 'data/sound/ação.ogg' }, text: '  [201/4000] data/sound/ação.ogg' },
  unpacked: { key: 'extract.done', args: {}, text: 'Extração concluída.' },
  links: { key: 'status.shortcuts', args: {}, text: 'Criando atalhos...' },
  desktop: { key: 'shortcut.desktop_ok', args: {}, text: 'Atalho criado na área de trabalho.' },
  menuNot: { key: 'shortcut.menu_not', args: {}, text: 'Atalho do menu iniciar NÃO criado.' },
};
export const doneOk = { ok: true, key: 'done.ok', args: { dir: 'C:\\Korvan' }, text: 'Instalação concluída em C:\\Korvan' };
export const downloadFailed = {
  ok: false,
  key: 'fail.download',
  args: {
    cause: 'connection_refused',
    reason: { key: 'http.connect', args: { host: 'cdn.korvan.example' }, text: 'falha ao conectar em cdn.korvan.example' },
  },
  text: 'Falha ao baixar: falha ao conectar em cdn.korvan.example',
};
export const extractFailed = {
  ok: false,
  key: 'fail.extract',
  args: {
    cause: 'file_in_use',
    reason: { key: 'zip.extract_entry', args: { path: 'C:\\Korvan\\Launcher.exe' }, text: 'falha ao extrair C:\\Korvan\\Launcher.exe do zip' },
  },
  text: 'Falha ao extrair: falha ao extrair C:\\Korvan\\Launcher.exe do zip',
};

export const LONG_ERROR = 'Falha ao extrair: não foi possível criar C:\\Jogos\\Korvan\\data\\sound\\ambient\\forest_night_loop_03.ogg';

// Brings a started page into a phase, with the texts a real run would show.
export async function driveTo(b, phase) {
  if (phase === 'idle') return;
  await b.click('#btnInstall');
  await b.answer('install', {});
  await b.emit('status', { text: 'Baixando cliente principal...' });
  await b.emit('progress', { percent: 42 });
  if (phase === 'done') await b.emit('done', { ok: true, text: 'Instalação concluída em C:\\Korvan' });
  if (phase === 'error') await b.emit('done', { ok: false, text: LONG_ERROR });
}

// Every box inside the window, the document's scroll width, and the
// scrolling body: none may reach past the right edge.
export function horizontalOverflow(b) {
  return b.page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const bad = [];
    const doc = document.scrollingElement;
    if (doc.scrollWidth > doc.clientWidth) bad.push(`document ${doc.scrollWidth}px`);
    const body = document.querySelector('.body');
    if (body.scrollWidth > body.clientWidth) bad.push(`.body ${body.scrollWidth}px`);
    for (const node of document.querySelectorAll('body *')) {
      const r = node.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.right > width + 0.5 || r.left < -0.5) {
        bad.push(`${node.id || node.className || node.tagName} ${r.left}..${r.right}`);
      }
    }
    return bad;
  });
}
