// Shared test rig: Debian's chromium driven by playwright-core, the built page,
// and a stand-in for WebView2's window.chrome.webview that records every command.
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

export async function launch() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'korvan-page-'));
  if (!existsSync(PAGE_FILE)) throw new Error(`${PAGE_FILE} is missing: build the page first (scripts/test-page)`);
  // A persistent context is the only way to choose the profile folder; every
  // test then opens its own context-less page in it.
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, `--user-data-dir=${userDataDir}`],
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
