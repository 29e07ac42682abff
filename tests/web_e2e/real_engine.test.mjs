// The built page in Chromium driving the real bridge and install job: the
// page's chrome.webview channel is wired to korvan-bridge-harness, which runs
// the C++ engine behind a host that speaks over its standard streams. The
// scenarios are the ones the Windows job runs against the real installer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createInterface } from 'node:readline';
import { launch, PAGE_FILE } from '../page/harness.mjs';
import { runScenarios } from './scenarios.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.KORVAN_NATIVE_BUILD || join(ROOT, 'build/linux');
const HARNESS = join(BUILD, 'tools/Installer/korvan-bridge-harness');
const PACK = join(BUILD, 'tools/Packager/korvan-pack');
const SHOTS = join(ROOT, 'build/web-e2e/screenshots');

// One installer session: the harness process and a page wired to it.
async function session(browser, work, pkg) {
  const home = join(work, 'home');
  mkdirSync(join(home, 'Desktop'), { recursive: true });
  const env = {
    ...process.env, HOME: home, XDG_DESKTOP_DIR: join(home, 'Desktop'),
    XDG_DATA_HOME: join(home, 'share'), TMPDIR: join(work, 'tmp'),
  };
  mkdirSync(env.TMPDIR, { recursive: true });
  const harness = spawn(HARNESS, ['--package', pkg], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((ok) => harness.on('exit', (code) => ok(code)));
  const sent = [];
  let launchSent;
  const launched = new Promise((ok) => { launchSent = ok; });
  const context = await browser.newContext({ viewport: { width: 520, height: 590 }, locale: 'pt-BR' });
  await context.route(/^https?:/, (route) => route.abort());
  const page = await context.newPage();
  await page.exposeFunction('__toProgram', (text) => {
    const message = JSON.parse(text);
    sent.push(message);
    if (message.cmd === 'launch') launchSent();
    harness.stdin.write(text + '\n');
  });
  await page.addInitScript(() => {
    const channel = new EventTarget();
    window.chrome = { webview: {
      postMessage: (m) => window.__toProgram(JSON.stringify(m)),
      addEventListener: (t, f) => channel.addEventListener(t, f),
      removeEventListener: (t, f) => channel.removeEventListener(t, f),
    } };
    window.__fromProgram = (data) => {
      const e = new Event('message');
      Object.defineProperty(e, 'data', { value: data });
      channel.dispatchEvent(e);
    };
  });
  createInterface({ input: harness.stdout }).on('line', (line) => {
    page.evaluate((d) => window.__fromProgram(d), JSON.parse(line)).catch(() => {});
  });
  await page.goto(pathToFileURL(PAGE_FILE).href);
  return {
    page, sent, launched,
    async finish(shot) {
      if (shot) await page.screenshot({ path: join(SHOTS, shot) });
      harness.stdin.end();
      const code = await exited;
      await context.close();
      return code;
    },
  };
}

test('the page drives real installations through the bridge', { timeout: 240000 }, async (t) => {
  assert.ok(existsSync(HARNESS), `${HARNESS} is missing: build the linux preset`);
  const work = mkdtempSync(join(tmpdir(), 'korvan-web-e2e-'));
  const browser = await launch();
  t.after(async () => { await browser.close(); rmSync(work, { recursive: true, force: true }); });
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(join(work, 'stub.exe'), 'MZ stub');

  await runScenarios(t, {
    name: 'chromium',
    stub: join(work, 'stub.exe'),
    python: 'python3',
    launcher: null,
    shots: SHOTS,
    pack: (...args) => execFileSync(PACK, args, { stdio: 'pipe' }),
    open: (dir, pkg) => session(browser, dir, pkg),
    shortcuts: (dir) => [join(dir, 'home/Desktop/Korvan.desktop'),
      join(dir, 'home/share/applications/Korvan/Korvan.desktop')],
  }, work);
});
