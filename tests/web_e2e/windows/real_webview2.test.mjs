// On Windows with the WebView2 runtime only (the workflow's Windows job): the
// real installer, its page in WebView2, driven over the DevTools protocol
// through the runtime's documented WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS.
// The scenarios are those the Linux tests run against Chromium.
//   KORVAN_STUB=...\KorvanSetup.exe KORVAN_PACK=...\korvan-pack.exe node --test tests/web_e2e/windows/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { runScenarios } from '../scenarios.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const STUB = process.env.KORVAN_STUB;
const PACK = process.env.KORVAN_PACK;
const SHOTS = process.env.KORVAN_SHOTS || join(ROOT, 'build/web-e2e/screenshots');
const PAGE_ADDRESS = 'https://installer.korvan.local/index.html';

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    }).on('error', fail);
  });
}

// Bounded polling: `probe` resolves to a value, or null to try again.
async function poll(what, probe, seconds = 60) {
  for (let i = 0; i < seconds * 4; ++i) {
    const got = await probe().catch(() => null);
    if (got) return got;
    await sleep(250);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const PROGRAMS = () => join(process.env.APPDATA, 'Microsoft', 'Windows', 'Start Menu', 'Programs');
const shortcuts = () => [join(homedir(), 'Desktop', 'Korvan.lnk'), join(PROGRAMS(), 'Korvan', 'Korvan.lnk')];

async function open(work, pkg) {
  // Each installation must make its own shortcuts.
  for (const file of shortcuts()) rmSync(file, { force: true });
  const port = await freePort();
  const child = spawn(pkg, [], {
    env: { ...process.env, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: `--remote-debugging-port=${port}` },
    stdio: 'ignore',
  });
  let code = null;
  const exited = new Promise((ok) => child.on('exit', (c) => { code = c; ok(c); }));
  const browser = await poll('the page host', () => chromium.connectOverCDP(`http://127.0.0.1:${port}`));
  const page = await poll('our page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(PAGE_ADDRESS)) ?? null);
  await page.waitForLoadState('load');
  return {
    page,
    sent: null,  // the page's own channel, not seen from here
    async finish(shot) {
      if (shot) await page.screenshot({ path: join(SHOTS, shot) });
      if (code === null) await page.click('#btnClose').catch(() => {});  // the page's own close button
      const result = await Promise.race([exited, sleep(30000).then(() => 'still running')]);
      await browser.close().catch(() => {});
      if (result === 'still running') child.kill();
      return result;
    },
  };
}

test('the real installer in WebView2 installs, reports a 404 and plays', { timeout: 600000 }, async (t) => {
  assert.ok(STUB && existsSync(STUB), 'KORVAN_STUB names the built KorvanSetup.exe');
  assert.ok(PACK && existsSync(PACK), 'KORVAN_PACK names the built korvan-pack.exe');
  mkdirSync(SHOTS, { recursive: true });
  const work = mkdtempSync(join(process.env.RUNNER_TEMP || tmpdir(), 'korvan-webview2-'));
  await runScenarios(t, {
    name: 'webview2',
    stub: STUB,
    python: 'python',
    // A real program for Play to start: it prints the computer's name and ends.
    launcher: join(process.env.SystemRoot, 'System32', 'hostname.exe'),
    shots: SHOTS,
    pack: (...args) => execFileSync(PACK, args, { stdio: 'pipe' }),
    open,
    shortcuts,
  }, work);
});
