// Keyboard use, accessible names, no sideways scrolling, and the screenshots
// kept in build/page/screenshots for a person to look at.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  pageTests, INFO_ONLINE, INFO_OFFLINE, ONLINE, OFFLINE, SHOT_DIR, attr, isHidden,
  driveTo, horizontalOverflow, LONG_ERROR, ev,
} from './harness.mjs';

const withPage = pageTests();

const activeId = (b) => b.page.evaluate(() => document.activeElement?.id || document.activeElement?.className || '');

describe('keyboard', () => {
  it('Tab reaches every control in order, each with a visible focus ring', () => withPage({}, async (b) => {
    await b.start();
    const order = [];
    const rings = {};
    for (let i = 0; i < 9; i++) {
      await b.page.keyboard.press('Tab');
      const id = await activeId(b);
      order.push(id);
      rings[id] = await b.page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return (s.outlineStyle !== 'none' && s.outlineWidth !== '0px') || s.boxShadow !== 'none';
      });
    }
    assert.deepEqual(order.slice(0, 8),
      ['langCurrent', 'btnMinimize', 'btnClose', 'dirInput', 'btnBrowse', 'optSound', 'btnCancel', 'btnInstall']);
    for (const id of order.slice(0, 8)) assert.equal(rings[id], true, `focus ring on ${id}`);
  }));

  it('every control works from the keyboard', () => withPage({}, async (b) => {
    await b.start();
    const k = b.page.keyboard;
    // language menu: open, move, choose, focus back on its button
    await b.page.focus('#langCurrent');
    await k.press('Enter');
    assert.equal(await isHidden(b, '#langMenu'), false);
    assert.equal(await attr(b, '#langCurrent', 'aria-expanded'), 'true');
    assert.equal(await b.page.evaluate(() => document.activeElement.dataset.lang), 'pt');
    await k.press('ArrowDown');
    await k.press('Enter');
    assert.equal(await b.text('#btnInstall'), 'Install');
    assert.equal(await isHidden(b, '#langMenu'), true);
    assert.equal(await activeId(b), 'langCurrent');
    // Escape closes the menu without choosing
    await k.press('Space');
    await k.press('ArrowDown');
    await k.press('Escape');
    assert.equal(await isHidden(b, '#langMenu'), true);
    assert.equal(await b.text('#btnInstall'), 'Install');
    assert.equal(await activeId(b), 'langCurrent');
    // sound row
    await b.page.focus('#optSound');
    await k.press('Space');
    assert.equal(await attr(b, '#optSound', 'aria-checked'), 'false');
    // folder: Enter commits
    await b.page.focus('#dirInput');
    await k.press('ControlOrMeta+A');
    await k.type('F:\\Korvan');
    await k.press('Enter');
    assert.deepEqual((await b.last('getFreeSpace')).params, { dir: 'F:\\Korvan' });
    await b.page.focus('#btnBrowse');
    await k.press('Enter');
    await b.page.focus('#btnMinimize');
    await k.press('Enter');
    await b.page.focus('#btnInstall');
    await k.press('Enter');
    const sent = (await b.sent()).slice(-3);
    assert.deepEqual(sent.map((m) => m.cmd), ['browseFolder', 'minimize', 'install']);
    assert.deepEqual(sent[2].params, { dir: 'F:\\Korvan', wantsSound: false });
  }));

  it('icon-only buttons are named by their tooltips', () => withPage({}, async (b) => {
    for (const [id, name] of [['langCurrent', 'Idioma'], ['btnMinimize', 'Minimizar'], ['btnClose', 'Fechar']]) {
      assert.equal(await attr(b, `#${id}`, 'title'), name);
      const found = b.page.getByRole('button', { name, exact: true });
      assert.equal(await found.count(), 1, name);
      assert.equal(await found.getAttribute('id'), id);
    }
  }));
});

const LANGS = [['pt', 'pt-BR'], ['en', 'en-US'], ['es', 'es-ES']];
const MODES = [['online', INFO_ONLINE, ONLINE], ['offline', INFO_OFFLINE, OFFLINE]];

// The long failure as the program sends it, keyed, so each language's shot shows its own words.
const LONG_PATH = LONG_ERROR.slice(LONG_ERROR.indexOf('C:'));
const LONG_FAILED = {
  ok: false,
  key: 'fail.extract',
  args: { reason: { key: 'file.create', args: { path: LONG_PATH }, text: `não foi possível criar ${LONG_PATH}` } },
  text: LONG_ERROR,
};

// The phases in the order a user can meet them on one page: a failed run, then a good one.
async function advance(b, phase, mode) {
  if (phase === 'running') {
    await driveTo(b, 'running');
    await b.emit('status', mode === 'online' ? ev.main : ev.extract);
    await b.emit('progress', { percent: 42, bytesDone: 420 * 1048576, bytesTotal: 1000 * 1048576,
      bytesPerSecond: 3.4 * 1048576, secondsLeft: 4500 });
  }
  if (phase === 'paused') await b.emit('paused', { paused: true });
  if (phase === 'error') await b.emit('done', LONG_FAILED);
  if (phase === 'done') {
    await b.click('#btnInstall');
    await b.emit('status', { text: 'Criando atalhos...' });
    await b.emit('progress', { percent: 100 });
    await b.emit('done', { ok: true, text: 'Instalação concluída em C:\\Korvan' });
  }
}

describe('every phase, language and layout', () => {
  mkdirSync(SHOT_DIR, { recursive: true });
  for (const [mode, info, viewport] of MODES) {
    for (const [lang, locale] of LANGS) {
      it(`${mode} ${lang}: no sideways scrolling at 520 × 590 and 520 × 465; screenshots`, () =>
        withPage({ locale, viewport }, async (b) => {
          await b.start(info, 118.4);
          const phases = mode === 'online' ? ['idle', 'running', 'paused', 'error', 'done'] : ['idle', 'running', 'error', 'done'];
          for (const phase of phases) {
            await advance(b, phase, mode);
            for (const size of [ONLINE, OFFLINE]) {
              await b.page.setViewportSize(size);
              assert.deepEqual(await horizontalOverflow(b), [], `${phase} at ${size.width} × ${size.height}`);
            }
            await b.page.setViewportSize(viewport);
            // the window's own height fits everything without scrolling
            const fits = await b.page.evaluate(() => {
              const body = document.querySelector('.body');
              return body.scrollHeight <= body.clientHeight;
            });
            assert.equal(fits, true, `${phase}: content fits ${viewport.height} px`);
            // disabled animations: the bar is shot at its final width
            await b.page.screenshot({ path: join(SHOT_DIR, `${mode}-${lang}-${phase}.png`), animations: 'disabled' });
          }
        }));
    }
  }

  it('the open language menu fits inside the window', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#langCurrent');
    assert.deepEqual(await horizontalOverflow(b), []);
    await b.page.screenshot({ path: join(SHOT_DIR, 'online-pt-menu.png') });
  }));
});
