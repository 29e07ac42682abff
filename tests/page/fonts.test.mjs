// The page as the program serves it: from its own address, with the fonts
// inside it. Opening it must make no request but that one, and every face
// the styles use must be there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, PAGE_FILE, SHOT_DIR, ONLINE } from './harness.mjs';

const PAGE_ADDRESS = 'https://installer.korvan.local/index.html';
const FACES = ['400 Barlow', '500 Barlow', '600 Barlow', '700 Barlow', '600 Cinzel', '700 Cinzel'];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('opening the page requests nothing but the page, and its fonts are its own', async () => {
  const context = await browser.newContext({ viewport: ONLINE, deviceScaleFactor: 1, locale: 'pt-BR' });
  try {
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    // Every address answers: a request anywhere would succeed and be seen.
    await context.route(() => true, (route) => (route.request().url() === PAGE_ADDRESS
      ? route.fulfill({ body: readFileSync(PAGE_FILE), contentType: 'text/html; charset=utf-8' })
      : route.fulfill({ status: 200, body: '' })));
    const page = await context.newPage();
    await page.goto(PAGE_ADDRESS);
    const faces = await page.evaluate(async (wanted) => {
      await Promise.all(wanted.map((f) => document.fonts.load(`${f.split(' ')[0]} 16px "${f.split(' ')[1]}"`)));
      await document.fonts.ready;
      return [...document.fonts]
        .filter((f) => f.status === 'loaded')
        .map((f) => `${f.weight} ${f.family.replace(/"/g, '')}`);
    }, FACES);
    assert.deepEqual(faces.sort(), [...FACES].sort());
    // A late request (a lazily fetched style or font) would come before the page is idle.
    await page.evaluate(() => window.installerBridge.idle);
    assert.deepEqual(requests.filter((u) => !u.startsWith('data:')), [PAGE_ADDRESS]);
    mkdirSync(SHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SHOT_DIR, 'fonts-embedded.png') });
  } finally {
    await context.close();
  }
});
