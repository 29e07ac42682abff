// On Windows with the WebView2 runtime only (the workflow's Windows job): the
// real installer, its page in WebView2, driven over the DevTools protocol.
// Each run gets its own debug port and user data folder (runs with other
// browser arguments cannot share one), given through the WEBVIEW2_* variables
// and, because an elevated installer ignores those, through the per-machine
// test opt-in (HKLM\Software\Korvan\Installer\Testing) when this process may
// write it. Every scenario ends its installer's whole process tree; a time-out
// leaves the desktop, the process list and the installer's log in
// KORVAN_DIAGNOSTICS. The scenarios are those the Linux tests run against Chromium.
//   KORVAN_STUB=...\KorvanSetup.exe KORVAN_PACK=...\korvan-pack.exe node --test tests/web_e2e/windows/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { basename, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { runScenarios } from '../scenarios.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const STUB = process.env.KORVAN_STUB;
const PACK = process.env.KORVAN_PACK;
const SHOTS = process.env.KORVAN_SHOTS || join(ROOT, 'build/web-e2e/screenshots');
const DIAGNOSTICS = process.env.KORVAN_DIAGNOSTICS || join(ROOT, 'build/web-e2e/diagnostics');
const PAGE_ADDRESS = 'https://installer.korvan.local/index.html';
const OPT_IN = 'HKLM\\Software\\Korvan\\Installer\\Testing';

const reg = (...args) => execFileSync('reg', args, { stdio: 'ignore' });

// The per-machine opt-in an elevated installer takes; false when this
// process may not write it (then it is not elevated, and the variables work).
function setOptIn(dataFolder, args) {
  try {
    reg('add', OPT_IN, '/v', 'UserDataFolder', '/t', 'REG_SZ', '/d', dataFolder, '/f', '/reg:64');
    reg('add', OPT_IN, '/v', 'AdditionalBrowserArguments', '/t', 'REG_SZ', '/d', args, '/f', '/reg:64');
    return true;
  } catch {
    return false;
  }
}
const clearOptIn = () => { try { reg('delete', OPT_IN, '/f', '/reg:64'); } catch { /* never written */ } };

// The installer and everything it started (the runtime's browser processes).
function endTree(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    execFileSync('taskkill', ['/T', '/F', '/PID', String(child.pid)], { stdio: 'ignore' });
  } catch { /* ended meanwhile */ }
}

// What a time-out leaves for whoever reads the run: the desktop, the
// processes, and the installer's own log when there is one.
function diagnose(label) {
  const dir = join(DIAGNOSTICS, label.replace(/[^\w.-]+/g, '-'));
  mkdirSync(dir, { recursive: true });
  const shot = join(dir, 'desktop.png');
  try {
    execFileSync('powershell', ['-NoProfile', '-Command', [
      'Add-Type -AssemblyName System.Windows.Forms, System.Drawing',
      '$b = [System.Windows.Forms.SystemInformation]::VirtualScreen',
      '$bmp = New-Object System.Drawing.Bitmap $b.Width, $b.Height',
      '[System.Drawing.Graphics]::FromImage($bmp).CopyFromScreen($b.Left, $b.Top, 0, 0, $bmp.Size)',
      `$bmp.Save('${shot.replace(/'/g, "''")}')`].join('; ')], { stdio: 'ignore', timeout: 30000 });
  } catch (err) {
    writeFileSync(join(dir, 'desktop.txt'), `no screenshot: ${err.message}\n`);
  }
  try {
    writeFileSync(join(dir, 'processes.txt'), execFileSync('tasklist', ['/V'], { encoding: 'utf8', timeout: 30000 }));
  } catch (err) {
    writeFileSync(join(dir, 'processes.txt'), `no process list: ${err.message}\n`);
  }
  for (const name of ['Korvan_Install.log', 'Korvan_Install.1.log']) {
    const log = join(process.env.TEMP || tmpdir(), name);
    if (existsSync(log)) copyFileSync(log, join(dir, name));
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    }).on('error', fail);
  });
}

// Bounded polling: `probe` resolves to a value, or null to try again. A
// time-out leaves its diagnostics under `label`.
async function poll(what, probe, label, seconds = 60) {
  for (let i = 0; i < seconds * 4; ++i) {
    const got = await probe().catch(() => null);
    if (got) return got;
    await sleep(250);
  }
  diagnose(label);
  throw new Error(`timed out waiting for ${what} (diagnostics in ${DIAGNOSTICS})`);
}

// The installers the running scenario started; each scenario ends them all.
const running = new Set();

const PROGRAMS = () => join(process.env.APPDATA, 'Microsoft', 'Windows', 'Start Menu', 'Programs');
const shortcuts = () => [join(homedir(), 'Desktop', 'Korvan.lnk'), join(PROGRAMS(), 'Korvan', 'Korvan.lnk')];

async function open(work, pkg) {
  // Each installation must make its own shortcuts.
  for (const file of shortcuts()) rmSync(file, { force: true });
  const port = await freePort();
  const label = `${basename(work)}-${port}`;
  const dataFolder = join(work, `webview2-data-${port}`);
  const args = `--remote-debugging-port=${port}`;
  setOptIn(dataFolder, args);
  const child = spawn(pkg, [], {
    env: { ...process.env, WEBVIEW2_USER_DATA_FOLDER: dataFolder, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: args },
    stdio: 'ignore',
  });
  running.add(child);
  let code = null;
  const exited = new Promise((ok) => child.on('exit', (c) => { code = c; ok(c); }));
  const browser = await poll('the page host', () => chromium.connectOverCDP(`http://127.0.0.1:${port}`), label);
  const page = await poll('our page', async () =>
    browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(PAGE_ADDRESS)) ?? null, label);
  await page.waitForLoadState('load');
  console.log(`${label}: ${await page.evaluate(() => navigator.userAgent)}`);
  // Page mode: the page hosted by the installer's web view and on screen, not
  // a page left behind by a fall back to the classic window.
  assert.ok(await page.evaluate(() => Boolean(window.chrome?.webview) && document.visibilityState === 'visible'),
    `${label}: the window is not in page mode`);
  return {
    page,
    sent: null,  // the page's own channel, not seen from here
    async finish(shot) {
      if (shot) await page.screenshot({ path: join(SHOTS, shot) });
      if (code === null) await page.click('#btnClose').catch(() => {});  // the page's own close button
      const result = await Promise.race([exited, sleep(30000).then(() => 'still running')]);
      await browser.close().catch(() => {});
      if (result === 'still running') diagnose(`${label}-exit`);
      return result;
    },
  };
}

// Each scenario, however it ends, ends every installer it started with its
// whole process tree, so no browser process outlives it.
function endingInstallers(t) {
  return {
    after: (fn) => t.after(fn),
    test: (name, fn) => t.test(name, async (st) => {
      try {
        await fn(st);
      } finally {
        for (const child of running) endTree(child);
        running.clear();
      }
    }),
  };
}

test('the real installer in WebView2 installs, reports a 404 and plays', { timeout: 600000 }, async (t) => {
  assert.ok(STUB && existsSync(STUB), 'KORVAN_STUB names the built KorvanSetup.exe');
  assert.ok(PACK && existsSync(PACK), 'KORVAN_PACK names the built korvan-pack.exe');
  mkdirSync(SHOTS, { recursive: true });
  const work = mkdtempSync(join(process.env.RUNNER_TEMP || tmpdir(), 'korvan-webview2-'));
  t.after(clearOptIn);
  await runScenarios(endingInstallers(t), {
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
