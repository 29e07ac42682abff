// Shared test rig: Debian's chromium driven by playwright-core, the built page,
// and a stand-in for WebView2's window.chrome.webview that records every command.
import { existsSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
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
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) { sent.push(JSON.parse(JSON.stringify(message))); },
    addEventListener: (type, fn, opts) => channel.addEventListener(type, fn, opts),
    removeEventListener: (type, fn, opts) => channel.removeEventListener(type, fn, opts),
  };
  window.__bridge = {
    sent,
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

// Opens the page in a new context. `language` null makes navigator.language empty.
export async function openPage(browser, { locale = 'pt-BR', language, viewport = ONLINE } = {}) {
  const context = await browser.newContext({ locale, viewport, deviceScaleFactor: 1 });
  // No network here, and none wanted: the page must stand on its fallbacks.
  await context.route(/^https?:/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.addInitScript(fakeWebview);
  if (language === null) {
    await page.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, 'language', { get: () => '', configurable: true });
    });
  }
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    dialog.dismiss().catch(() => {});
  });
  await page.goto(pathToFileURL(PAGE_FILE).href);
  return new Bridge(page, context, errors, dialogs);
}

export class Bridge {
  constructor(page, context, errors, dialogs) {
    this.page = page;
    this.context = context;
    this.errors = errors;
    this.dialogs = dialogs;
  }

  close() { return this.context.close(); }

  sent() { return this.page.evaluate(() => window.__bridge.sent.slice()); }

  async commands(cmd) { return (await this.sent()).filter((m) => m.cmd === cmd); }

  async last(cmd) {
    const list = await this.commands(cmd);
    if (!list.length) throw new Error(`no "${cmd}" command was sent`);
    return list[list.length - 1];
  }

  deliver(data) { return this.page.evaluate((d) => window.__bridge.deliver(d), data); }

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

  text(selector) { return this.page.locator(selector).innerText(); }

  click(selector) { return this.page.click(selector); }
}
