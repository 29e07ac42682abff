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
import { runScenarios, makeZip, serve } from './scenarios.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.KORVAN_NATIVE_BUILD || join(ROOT, 'build/linux');
const HARNESS = join(BUILD, 'tools/Installer/korvan-bridge-harness');
const PACK = join(BUILD, 'tools/Packager/korvan-pack');
const SHOTS = join(ROOT, 'build/web-e2e/screenshots');

// One installer session: the harness process and a page wired to it.
async function session(browser, work, pkg, locale = 'pt-BR') {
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
  const events = [];  // every event the program sent, as it came
  let launchSent;
  const launched = new Promise((ok) => { launchSent = ok; });
  const context = await browser.newContext({ viewport: { width: 520, height: 590 }, locale });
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
    // Every line the note showed, for the checks of the page's language.
    window.__notes = [];
    addEventListener('DOMContentLoaded', () => {
      const note = document.querySelector('#progNote');
      new MutationObserver(() => window.__notes.push(note.textContent))
        .observe(note, { childList: true, characterData: true, subtree: true });
    });
    window.__fromProgram = (data) => {
      const e = new Event('message');
      Object.defineProperty(e, 'data', { value: data });
      channel.dispatchEvent(e);
    };
  });
  createInterface({ input: harness.stdout }).on('line', (line) => {
    const data = JSON.parse(line);
    if (data.type === 'event') events.push(data);
    page.evaluate((d) => window.__fromProgram(d), data).catch(() => {});
  });
  await page.goto(pathToFileURL(PAGE_FILE).href);
  return {
    page, sent, launched, events,
    notes: () => page.evaluate(() => window.__notes.slice()),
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

// Words only the program's Portuguese uses.
const PORTUGUESE = /Baixando|baixar|Falha|falha|Extraindo|Extração|arquivos|concluíd|atalho|Atalho|não|NÃO| em /;

test('the page in English and Spanish says every line of a real run in its language', { timeout: 240000 }, async (t) => {
  assert.ok(existsSync(HARNESS), `${HARNESS} is missing: build the linux preset`);
  const work = mkdtempSync(join(tmpdir(), 'korvan-web-lang-'));
  const browser = await launch();
  const { server, url } = await serve(work);
  t.after(async () => { server.close(); await browser.close(); rmSync(work, { recursive: true, force: true }); });
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(join(work, 'stub.exe'), 'MZ stub');
  makeZip('python3', join(work, 'main.zip'), { 'Launcher.exe': 2000, 'data/world.dat': 400000 });
  makeZip('python3', join(work, 'sound.zip'), { 'sound/a.ogg': 300000 });
  const pack = (...args) => execFileSync(PACK, args, { stdio: 'pipe' });
  pack('online', '--stub', join(work, 'stub.exe'), '--main-url', url('main.zip'), '--main-zip', join(work, 'main.zip'),
    '--sound-url', url('sound.zip'), '--sound-zip', join(work, 'sound.zip'), '-o', join(work, 'online.exe'));
  pack('online', '--stub', join(work, 'stub.exe'), '--main-url', url('gone.zip'), '--main-size', '1000',
    '-o', join(work, 'broken.exe'));

  const run = async (name, pkg, locale) => {
    const home = join(work, name);
    mkdirSync(home, { recursive: true });
    const s = await session(browser, home, pkg, locale);
    await s.page.waitForFunction(() => document.querySelector('#versionLabel').textContent === 'Setup v1.0.0',
      null, { timeout: 30000 });
    await s.page.fill('#dirInput', join(home, 'Korvan'));
    await s.page.locator('#dirInput').dispatchEvent('change');
    await s.page.click('#btnInstall');
    await s.page.waitForFunction(() => /done|error/.test(document.querySelector('#btnInstall').className),
      null, { timeout: 120000 });
    return s;
  };
  // Each line the program sent carries its key: none reaches the page as
  // Portuguese text alone.
  const allKeyed = (s) => {
    const lines = s.events.filter((e) => e.name === 'status' || e.name === 'done');
    assert.ok(lines.length > 5);
    for (const e of lines) assert.equal(typeof e.payload.key, 'string', e.payload.text);
  };

  for (const [lang, locale, failed] of [
    ['en', 'en-US', `Download failed: HTTP 404 at ${url('gone.zip')}`],
    ['es', 'es-ES', `Error en la descarga: HTTP 404 en ${url('gone.zip')}`],
  ]) {
    await t.test(`${lang}: a full online install`, async () => {
      const s = await run(`online-${lang}`, join(work, 'online.exe'), locale);
      assert.match(await s.page.locator('#btnInstall').getAttribute('class'), /done/);
      allKeyed(s);
      // The page draws at most once a frame, so a quick run shows only some
      // of its lines (every event is checked for its key above); each line
      // shown must be in the page's language.
      const notes = await s.notes();
      assert.ok(notes.length > 0);
      for (const note of notes) assert.doesNotMatch(note, PORTUGUESE);
      assert.equal(await s.finish(`lang-${lang}-online-done.png`), 0);
    });

    await t.test(`${lang}: a failed download`, async () => {
      const s = await run(`broken-${lang}`, join(work, 'broken.exe'), locale);
      assert.match(await s.page.locator('#btnInstall').getAttribute('class'), /error/);
      const done = s.events.find((e) => e.name === 'done').payload;
      assert.equal(done.key, 'fail.download');
      assert.deepEqual(done.args.reason.args, { status: 404, url: url('gone.zip') });
      assert.equal(await s.page.locator('#progNote').evaluate((n) => n.textContent), failed);
      for (const note of await s.notes()) assert.doesNotMatch(note, PORTUGUESE);
      assert.equal(await s.finish(`lang-${lang}-online-404.png`), 0);
    });
  }
});
