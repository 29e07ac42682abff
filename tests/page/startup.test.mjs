// Start-up order, languages, the two layouts and the size texts.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageTests, INFO_ONLINE, INFO_OFFLINE, OFFLINE, attr, value, isHidden, hasClass, commitDir,
} from './harness.mjs';

const withPage = pageTests();

describe('start-up', () => {
  it('draws the online layout before any answer, then getInfo fills the page and asks for free space', () =>
    withPage({}, async (b) => {
      assert.deepEqual(await b.sent(), [{ type: 'command', id: 1, cmd: 'getInfo', params: {} }]);
      assert.equal(await b.text('#spaceNote'), 'Espaço disponível: —');
      assert.equal(await b.text('#optSoundCheck'), '✔');
      assert.equal(await hasClass(b, '#optSoundCheck', 'on'), true);
      assert.equal(await isHidden(b, '#stepOptions'), false);
      assert.equal(await b.text('#progStepNum'), '3');
      assert.equal(await b.text('#btnInstall'), 'Instalar');
      assert.equal(await b.text('#progNote'), 'Pronto para instalar.');
      assert.equal(await b.text('#progMeta'), 'Aguardando');
      assert.equal(await b.text('#versionLabel'), 'Setup v1.0.0');
      assert.equal(await b.page.title(), 'Korvan — Instalador');

      await b.respond(1, { ...INFO_ONLINE, dir: 'D:\\Jogos\\Korvan', version: '2.4.1' });
      assert.deepEqual((await b.sent())[1],
        { type: 'command', id: 2, cmd: 'getFreeSpace', params: { dir: 'D:\\Jogos\\Korvan' } });
      assert.equal(await value(b, '#dirInput'), 'D:\\Jogos\\Korvan');
      assert.equal(await b.text('#versionLabel'), 'Setup v2.4.1');
      assert.equal(await b.page.title(), 'Instalador');
      assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: —');

      await b.respond(2, { gb: 50 });
      assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 50.0 GB');
    }));

  it('a failed getInfo leaves the start layout and asks nothing more', () => withPage({}, async (b) => {
    await b.reject(1, 'unknown_command');
    assert.deepEqual((await b.sent()).map((m) => m.cmd), ['getInfo']);
    assert.equal(await b.text('#spaceNote'), 'Espaço disponível: —');
    assert.equal(await b.page.title(), 'Korvan — Instalador');
  }));
});

describe('language from the browser', () => {
  const cases = [
    { name: 'en-GB: English with the US flag', options: { locale: 'en-GB' }, flag: 'en', html: 'en',
      dirTitle: 'Install directory', install: 'Install', title: 'Installer' },
    { name: 'es-ES: Spanish with the Spanish flag', options: { locale: 'es-ES' }, flag: 'es', html: 'es',
      dirTitle: 'Directorio de instalación', install: 'Instalar', title: 'Instalador' },
    { name: 'fr-FR: Portuguese, Brazilian flag kept', options: { locale: 'fr-FR' }, flag: 'pt', html: 'pt-BR',
      dirTitle: 'Diretório de instalação', install: 'Instalar', title: 'Instalador' },
    { name: 'no language: Portuguese', options: { language: null }, flag: 'pt', html: 'pt-BR',
      dirTitle: 'Diretório de instalação', install: 'Instalar', title: 'Instalador' },
  ];
  for (const c of cases) {
    it(c.name, () => withPage(c.options, async (b) => {
      assert.equal(await b.text('#dirTitle'), c.dirTitle);
      assert.equal(await b.text('#btnInstall'), c.install);
      const flag = await b.page.evaluate((code) =>
        document.getElementById('langCurrentFlag').src ===
        document.querySelector(`.lang-option[data-lang="${code}"]`).dataset.flag, c.flag);
      assert.equal(flag, true, `button shows the ${c.flag} flag`);
      assert.equal(await b.page.evaluate(() => document.documentElement.lang), c.html);
      await b.answer('getInfo', INFO_ONLINE);
      assert.equal(await b.page.title(), c.title);
    }));
  }

  it('the menu switches language without reload; the title keeps the language it was set in', () =>
    withPage({}, async (b) => {
      await b.start();
      assert.equal(await isHidden(b, '#langMenu'), true);
      await b.click('#langCurrent');
      assert.equal(await isHidden(b, '#langMenu'), false);
      await b.page.mouse.click(260, 300); // anywhere outside the switch
      assert.equal(await isHidden(b, '#langMenu'), true);

      await b.click('#langCurrent');
      await b.click('.lang-option[data-lang="es"]');
      assert.equal(await isHidden(b, '#langMenu'), true);
      assert.equal(await b.text('#optTitle'), 'Opciones de descarga');
      assert.equal(await b.text('#spaceNote'), 'Tamaño: 961 MB · Disponible: 50.0 GB');
      assert.equal(await attr(b, '#langCurrentFlag', 'src'), await attr(b, '.lang-option[data-lang="es"]', 'data-flag'));
      assert.equal(await b.page.title(), 'Instalador');

      await b.click('#langCurrent');
      await b.click('.lang-option[data-lang="en"]');
      assert.equal(await b.text('#btnBrowse'), 'Browse');
      assert.equal(await b.page.title(), 'Instalador');
      // the slogan is never translated
      assert.equal(await b.text('#tagline'), 'Per umbras ad gloriam');
      assert.deepEqual((await b.sent()).map((m) => m.cmd), ['getInfo', 'getFreeSpace'], 'nothing sent');
    }));
});

describe('online and offline layouts', () => {
  const cases = [
    { mode: 'online', info: INFO_ONLINE, viewport: undefined, optionsHidden: false, progNum: '3',
      soundChecked: 'true', soundDisabled: false, space: 'Tamanho: 961 MB · Disponível: 50.0 GB' },
    { mode: 'offline', info: INFO_OFFLINE, viewport: OFFLINE, optionsHidden: true, progNum: '2',
      soundChecked: 'false', soundDisabled: true, space: 'Tamanho: 603 MB · Disponível: 50.0 GB' },
  ];
  for (const c of cases) {
    it(c.mode, () => withPage({ viewport: c.viewport }, async (b) => {
      await b.start(c.info, 50);
      assert.equal(await isHidden(b, '#stepOptions'), c.optionsHidden);
      assert.equal(await b.text('#progStepNum'), c.progNum);
      assert.equal(await attr(b, '#optSound', 'aria-checked'), c.soundChecked);
      assert.equal(await hasClass(b, '#optSoundCheck', 'on'), c.soundChecked === 'true');
      assert.equal(await b.page.locator('#optSound').isDisabled(), c.soundDisabled);
      assert.equal(await b.text('#spaceNote'), c.space);
      await b.click('#btnInstall');
      assert.equal((await b.last('install')).params.wantsSound, c.soundChecked === 'true');
    }));
  }
});

describe('sizes', () => {
  it('rows and space line follow the sound choice', () => withPage({}, async (b) => {
    await b.start(INFO_ONLINE, 50);
    assert.equal(await b.text('#optMainSize'), '603 MB');
    assert.equal(await b.text('#optSoundSize'), '358 MB');
    assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 50.0 GB');
    await b.click('#optSound');
    assert.equal(await attr(b, '#optSound', 'aria-checked'), 'false');
    assert.equal(await b.text('#optSoundCheck'), '');
    assert.equal(await b.text('#spaceNote'), 'Tamanho: 603 MB · Disponível: 50.0 GB');
    await b.click('#optSound');
    assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 50.0 GB');
    await b.page.click('#optMain', { force: true }); // always ticked, never changes
    assert.equal(await attr(b, '#optMain', 'aria-checked'), 'true');
  }));

  const cases = [
    { name: 'no sizes known', main: 0, sound: 0, mainText: '', soundText: '', space: 'Espaço disponível: 50.0 GB' },
    { name: 'sound size null', main: 632291328, sound: null, mainText: '603 MB', soundText: '', space: 'Tamanho: 603 MB · Disponível: 50.0 GB' },
    { name: 'gigabytes', main: 1073741824, sound: 1610612736, mainText: '1.0 GB', soundText: '1.5 GB', space: 'Tamanho: 2.5 GB · Disponível: 50.0 GB' },
  ];
  for (const c of cases) {
    it(c.name, () => withPage({}, async (b) => {
      await b.start({ ...INFO_ONLINE, mainSizeBytes: c.main, soundSizeBytes: c.sound }, 50);
      assert.equal(await b.text('#optMainSize'), c.mainText);
      assert.equal(await b.text('#optSoundSize'), c.soundText);
      assert.equal(await b.text('#spaceNote'), c.space);
    }));
  }

  it('free space as the program reports it', () => withPage({}, async (b) => {
    await b.answer('getInfo', { ...INFO_ONLINE, mainSizeBytes: 0, soundSizeBytes: null });
    const rows = [
      { answer: { gb: null }, shown: '—' },
      { answer: { gb: 0.75 }, shown: '768 MB' },
      { answer: { gb: 0.5 }, shown: '512 MB' },
      { answer: { gb: 1 }, shown: '1.0 GB' },
      { answer: { gb: 50 }, shown: '50.0 GB' },
      { answer: { gb: 123.456 }, shown: '123.5 GB' },
      { answer: { gb: '50' }, shown: '—' },
      { answer: {}, shown: '—' },
      { error: 'unknown_command', shown: '—' },
    ];
    for (const [i, row] of rows.entries()) {
      if (i > 0) await commitDir(b, `C:\\Pasta${i}`);
      const cmd = await b.last('getFreeSpace');
      if (row.error) await b.reject(cmd.id, row.error);
      else await b.respond(cmd.id, row.answer);
      assert.equal(await b.text('#spaceNote'), `Espaço disponível: ${row.shown}`, JSON.stringify(row));
    }
  }));
});
