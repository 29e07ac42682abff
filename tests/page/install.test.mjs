// The install button's phases, the events that drive them, and the other controls.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageTests, INFO_ONLINE, attr, value, hasClass, commitDir,
} from './harness.mjs';

const withPage = pageTests();

const cmds = async (b) => (await b.sent()).map((m) => m.cmd);
const width = (b) => b.page.locator('#barFill').evaluate((n) => n.style.width);

async function view(b) {
  return {
    pct: await b.text('#pctLabel'),
    note: await b.text('#progNote'),
    meta: await b.text('#progMeta'),
    width: await width(b),
    running: await hasClass(b, '#barFill', 'running'),
    barError: await hasClass(b, '#barFill', 'error'),
    noteError: await hasClass(b, '#progNote', 'error-text'),
    button: await b.text('#btnInstall'),
    buttonDisabled: await b.page.locator('#btnInstall').isDisabled(),
    buttonDone: await hasClass(b, '#btnInstall', 'done'),
    buttonError: await hasClass(b, '#btnInstall', 'error'),
    cancelDisabled: await b.page.locator('#btnCancel').isDisabled(),
  };
}

const IDLE = {
  pct: '0%', note: 'Pronto para instalar.', meta: 'Aguardando', width: '0%', running: false, barError: false,
  noteError: false, button: 'Instalar', buttonDisabled: false, buttonDone: false, buttonError: false,
  cancelDisabled: false,
};

describe('install button', () => {
  const noFolder = [
    { name: 'pt', locale: 'pt-BR', dir: '', text: 'Selecione a pasta de instalação antes de continuar.' },
    { name: 'en', locale: 'en-US', dir: '', text: 'Select the install folder before continuing.' },
    { name: 'es, blanks only', locale: 'es-MX', dir: '   ', text: 'Selecciona la carpeta de instalación antes de continuar.' },
  ];
  for (const c of noFolder) {
    it(`without a folder: alert in the current language, nothing sent (${c.name})`, () =>
      withPage({ locale: c.locale }, async (b) => {
        await b.start({ ...INFO_ONLINE, dir: '' }, null);
        if (c.dir) await commitDir(b, c.dir);
        const before = await b.sent();
        await b.click('#btnInstall');
        assert.deepEqual(b.dialogs, [{ type: 'alert', message: c.text }]);
        assert.deepEqual(await b.sent(), before);
        assert.equal(await b.text('#pctLabel'), '0%');
      }));
  }

  it('idle → running: sends the folder and the sound choice, then follows progress and status', () =>
    withPage({}, async (b) => {
      await b.start();
      assert.deepEqual(await view(b), IDLE);
      await b.click('#optSound');
      await b.click('#btnInstall');
      assert.deepEqual((await b.last('install')).params, { dir: 'C:\\Korvan', wantsSound: false });
      assert.deepEqual(await view(b), {
        ...IDLE, meta: '0%', running: true, button: 'Instalando', buttonDisabled: true, cancelDisabled: true,
      });
      await b.answer('install', {});
      await b.emit('progress', { percent: 42 });
      assert.deepEqual(await view(b), {
        ...IDLE, pct: '42%', meta: '42%', width: '42%', running: true, button: 'Instalando',
        buttonDisabled: true, cancelDisabled: true,
      });
      await b.emit('status', { text: 'Extraindo arquivos...' });
      assert.equal(await b.text('#progNote'), 'Extraindo arquivos...');
      await b.emit('progress', { percent: 42.5 });   // halves round up
      assert.equal(await b.text('#pctLabel'), '43%');
      // the sound row and a second press do nothing while running
      await b.page.click('#optSound', { force: true });
      await b.page.click('#btnInstall', { force: true });
      assert.equal(await attr(b, '#optSound', 'aria-checked'), 'false');
      assert.equal((await b.commands('install')).length, 1);
    }));

  it('a burst of events between two frames shows the last of them', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnInstall');
    await b.page.evaluate(() => new Promise((done) => {
      for (let i = 1; i <= 500; i++) {
        window.__bridge.deliver({ type: 'event', name: 'progress', payload: { percent: i / 10 } });
        if (i % 50 === 0) window.__bridge.deliver({ type: 'event', name: 'status', payload: { text: `Linha ${i}` } });
      }
      requestAnimationFrame(() => done());
    }));
    assert.deepEqual(await view(b), {
      ...IDLE, pct: '50%', note: 'Linha 500', meta: '50%', width: '50%', running: true, button: 'Instalando',
      buttonDisabled: true, cancelDisabled: true,
    });
  }));

  it('done ok: full bar, success texts, play button that launches', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnInstall');
    await b.emit('progress', { percent: 95 });
    await b.emit('status', { text: 'Criando atalhos...' });
    await b.emit('done', { ok: true, text: 'Instalação concluída em C:\\Korvan' });
    assert.deepEqual(await view(b), {
      ...IDLE, pct: '100%', note: 'Instalação concluída com sucesso.', meta: 'Finalizado', width: '100%',
      button: 'Jogar', buttonDone: true,
    });
    await b.click('#btnInstall');
    assert.deepEqual((await cmds(b)).slice(-2), ['install', 'launch']);
  }));

  it('done with failure: its text in red, bar kept at its width, retry starts over', () =>
    withPage({}, async (b) => {
      await b.start();
      await b.click('#btnInstall');
      await b.emit('progress', { percent: 42 });
      await b.emit('done', { ok: false, text: 'Falha ao baixar: resposta HTTP 404' });
      assert.deepEqual(await view(b), {
        ...IDLE, pct: '42%', note: 'Falha ao baixar: resposta HTTP 404', meta: 'Falha', width: '42%',
        barError: true, noteError: true, button: 'Tentar novamente', buttonError: true,
      });
      await b.click('#btnInstall');
      assert.equal((await b.commands('install')).length, 2);
      assert.deepEqual(await view(b), {
        ...IDLE, meta: '0%', running: true, button: 'Instalando', buttonDisabled: true, cancelDisabled: true,
      });
    }));

  it('done with failure and no text shows the failure word', () => withPage({ locale: 'en-US' }, async (b) => {
    await b.start();
    await b.click('#btnInstall');
    await b.emit('done', { ok: false, text: '' });
    assert.equal(await b.text('#progNote'), 'Failed');
    assert.equal(await b.text('#progMeta'), 'Failed');
  }));

  for (const code of ['empty_folder', 'invalid_folder']) {
    it(`a rejected install shows the error code at once (${code})`, () => withPage({}, async (b) => {
      await b.start();
      await b.click('#btnInstall');
      await b.reject((await b.last('install')).id, code);
      assert.deepEqual(await view(b), {
        ...IDLE, pct: '0%', note: code, meta: 'Falha', width: '0%', barError: true, noteError: true,
        button: 'Tentar novamente', buttonError: true,
      });
    }));
  }

  it('a refused launch shows its error code', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnInstall');
    await b.emit('done', { ok: true, text: 'Instalação concluída em C:\\Korvan' });
    await b.click('#btnInstall');
    await b.reject((await b.last('launch')).id, 'busy');
    assert.equal(await b.text('#progNote'), 'busy');
    assert.equal(await b.text('#progMeta'), 'Falha');
    assert.equal(await b.text('#btnInstall'), 'Tentar novamente');
  }));
});

describe('window controls', () => {
  it('close works while running, cancel does not; both close when idle', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnCancel');
    assert.equal((await cmds(b)).at(-1), 'close');
    await b.click('#btnInstall');
    await b.page.click('#btnCancel', { force: true });
    assert.equal((await b.commands('close')).length, 1, 'cancel is disabled while running');
    await b.click('#btnMinimize');
    await b.click('#btnClose');
    assert.deepEqual((await cmds(b)).slice(-3), ['install', 'minimize', 'close']);
  }));
});

describe('folder', () => {
  it('typing alone sends nothing; committing asks for free space for the new folder', () =>
    withPage({}, async (b) => {
      await b.start();
      await b.page.fill('#dirInput', 'D:\\Jogos\\Korvan');
      assert.equal((await b.commands('getFreeSpace')).length, 1);
      await b.page.press('#dirInput', 'Enter');
      assert.deepEqual((await b.last('getFreeSpace')).params, { dir: 'D:\\Jogos\\Korvan' });
      await b.click('#btnInstall');
      assert.deepEqual((await b.last('install')).params, { dir: 'D:\\Jogos\\Korvan', wantsSound: true });
    }));

  it('browse takes a chosen folder and ignores a cancelled picker', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnBrowse');
    await b.answer('browseFolder', { dir: null });
    await b.click('#btnBrowse');
    await b.answer('browseFolder', { dir: '' });
    assert.equal(await value(b, '#dirInput'), 'C:\\Korvan');
    assert.equal((await b.commands('getFreeSpace')).length, 1);
    await b.click('#btnBrowse');
    await b.answer('browseFolder', { dir: 'E:\\Games\\Korvan' });
    assert.equal(await value(b, '#dirInput'), 'E:\\Games\\Korvan');
    assert.deepEqual((await b.last('getFreeSpace')).params, { dir: 'E:\\Games\\Korvan' });
    await b.click('#btnInstall');
    assert.equal((await b.last('install')).params.dir, 'E:\\Games\\Korvan');
  }));

  it('stays usable while running', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnInstall');
    assert.equal(await b.page.locator('#dirInput').isEditable(), true);
    assert.equal(await b.page.locator('#btnBrowse').isEnabled(), true);
  }));
});
