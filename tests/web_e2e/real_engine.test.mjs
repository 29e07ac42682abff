// The built page in Chromium driving the real bridge and install job: the
// page's chrome.webview channel is wired to korvan-bridge-harness, which runs
// the C++ engine behind a host that speaks over its standard streams.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createInterface } from 'node:readline';
import { launch, PAGE_FILE } from '../page/harness.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = process.env.KORVAN_NATIVE_BUILD || join(ROOT, 'build/linux');
const HARNESS = join(BUILD, 'tools/Installer/korvan-bridge-harness');
const PACK = join(BUILD, 'tools/Packager/korvan-pack');
const SHOTS = join(ROOT, 'build/web-e2e/screenshots');

function makeZip(path, files) {
  execFileSync('python3', ['-c', `
import sys, json, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, size in json.loads(sys.argv[2]).items():
        z.writestr(name, bytes((i * 31 + 7) % 251 for i in range(size)))
`, path, JSON.stringify(files)]);
}

// A loopback server for the online archives; unknown paths answer 404.
async function serve(dir) {
  const server = createServer((req, res) => {
    const file = join(dir, req.url.replace(/^\/+/, ''));
    if (!req.url.endsWith('.zip') || !existsSync(file)) { res.writeHead(404).end(); return; }
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Length': body.length }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: (p) => `http://127.0.0.1:${server.address().port}/${p}` };
}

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
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, shot) });
      harness.stdin.end();
      const code = await exited;
      await context.close();
      return code;
    },
  };
}

async function install(s, dir) {
  await s.page.waitForFunction(() => document.querySelector('#versionLabel').textContent === 'Setup v1.0.0');
  await s.page.fill('#dirInput', dir);
  await s.page.locator('#dirInput').dispatchEvent('change');
  await s.page.click('#btnInstall');
  await s.page.waitForFunction(() => /done|error/.test(document.querySelector('#btnInstall').className),
    null, { timeout: 60000 });
}

const within = (promise, ms, what) => {
  let timer;
  const late = new Promise((_, fail) => { timer = setTimeout(() => fail(new Error(what)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
};

const text = (s, sel) => s.page.locator(sel).evaluate((n) => n.textContent);

test('the page drives real installations through the bridge', { timeout: 180000 }, async (t) => {
  assert.ok(existsSync(HARNESS), `${HARNESS} is missing: build the linux preset`);
  const work = mkdtempSync(join(tmpdir(), 'korvan-web-e2e-'));
  const browser = await launch();
  const { server, url } = await serve(work);
  t.after(async () => { await browser.close(); server.close(); rmSync(work, { recursive: true, force: true }); });

  writeFileSync(join(work, 'stub.exe'), 'MZ stub');
  makeZip(join(work, 'main.zip'), { 'Launcher.exe': 2000, 'data/world.dat': 400000 });
  makeZip(join(work, 'sound.zip'), { 'sound/a.ogg': 300000 });
  const pack = (...args) => execFileSync(PACK, args, { stdio: 'pipe' });

  await t.test('offline', async () => {
    pack('offline', '--stub', join(work, 'stub.exe'), '--zip', join(work, 'main.zip'), '-o', join(work, 'offline.exe'));
    const s = await session(browser, join(work, 'offline'), join(work, 'offline.exe'));
    const dir = join(work, 'offline', 'Korvan');
    await install(s, dir);
    assert.equal(await text(s, '#pctLabel'), '100%');
    assert.match(await s.page.locator('#btnInstall').getAttribute('class'), /done/);
    assert.ok(existsSync(join(dir, 'data/world.dat')));
    assert.ok(existsSync(join(work, 'offline/home/Desktop/Korvan.desktop')), 'desktop shortcut');
    await s.page.click('#btnInstall');  // now Play
    await within(s.launched, 10000, 'Play never sent launch');
    const code = await s.finish('offline-done.png');
    assert.equal(code, 0);
    assert.ok(s.sent.some((m) => m.cmd === 'launch'), 'Play sends launch');
    assert.equal(s.sent.find((m) => m.cmd === 'getInfo').id, 1);
  });

  await t.test('online with sounds', async () => {
    pack('online', '--stub', join(work, 'stub.exe'), '--main-url', url('main.zip'), '--main-zip', join(work, 'main.zip'),
      '--sound-url', url('sound.zip'), '--sound-zip', join(work, 'sound.zip'), '-o', join(work, 'online.exe'));
    const s = await session(browser, join(work, 'online'), join(work, 'online.exe'));
    const dir = join(work, 'online', 'Korvan');
    await install(s, dir);
    assert.equal(await text(s, '#pctLabel'), '100%');
    assert.ok(existsSync(join(dir, 'data/world.dat')) && existsSync(join(dir, 'sound/a.ogg')));
    assert.equal(await s.finish('online-done.png'), 0);
    assert.deepEqual(s.sent.find((m) => m.cmd === 'install').params, { dir, wantsSound: true });
  });

  await t.test('online, main archive missing', async () => {
    pack('online', '--stub', join(work, 'stub.exe'), '--main-url', url('gone.zip'), '--main-size', '1000',
      '-o', join(work, 'broken.exe'));
    const s = await session(browser, join(work, 'broken'), join(work, 'broken.exe'));
    await install(s, join(work, 'broken', 'Korvan'));
    assert.match(await s.page.locator('#btnInstall').getAttribute('class'), /error/);
    assert.match(await s.page.locator('#barFill').getAttribute('class'), /error/);
    assert.equal(await text(s, '#progNote'), `Falha ao baixar: HTTP 404 em ${url('gone.zip')}`);
    assert.equal(await s.finish('online-404.png'), 0);
  });
});
