// Speed and time left beside the progress, and Pause/Continue while an online
// download runs: its commands, its answers, and the "paused" event as the truth.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageTests, INFO_ONLINE, INFO_OFFLINE, OFFLINE, isHidden, hasClass, ev, doneOk, extractFailed,
} from './harness.mjs';

const withPage = pageTests();

const MB = 1048576;
const progress = (percent, bytesPerSecond, secondsLeft) =>
  ({ percent, bytesDone: percent * 10 * MB, bytesTotal: 1000 * MB, bytesPerSecond, secondsLeft });

async function begin(b, info = INFO_ONLINE) {
  await b.start(info);
  await b.click('#btnInstall');
  await b.answer('install', {});
}

async function pauseView(b) {
  return {
    shown: !(await isHidden(b, '#btnPause')),
    label: await b.text('#btnPause'),
    rate: await b.text('#rateText'),
    barPaused: await hasClass(b, '#barFill', 'paused'),
    said: await b.text('#announce'),
  };
}

// Each row is one progress event; the line shows only what the latest one knows.
const RATES = [
  { bps: 12.5 * MB, left: 180, pt: '13 MB/s · cerca de 3 min restantes', en: '13 MB/s · about 3 min left',
    es: '13 MB/s · unos 3 min restantes' },
  { bps: 3.4 * MB, left: 40, pt: '3,4 MB/s · cerca de 40 s restantes', en: '3.4 MB/s · about 40 s left',
    es: '3,4 MB/s · unos 40 s restantes' },
  { bps: 850 * 1024, left: 4800, pt: '850 KB/s · cerca de 1 h 20 min restantes',
    en: '850 KB/s · about 1 h 20 min left', es: '850 KB/s · unos 1 h 20 min restantes' },
  { bps: null, left: 60, pt: 'cerca de 1 min restante', en: 'about 1 min left', es: 'cerca de 1 min restante' },
  { bps: null, left: 3600, pt: 'cerca de 1 h restante', en: 'about 1 h left', es: 'cerca de 1 h restante' },
  { bps: 5 * MB, left: null, pt: '5,0 MB/s', en: '5.0 MB/s', es: '5,0 MB/s' },
  { bps: 1250 * MB, left: 7200, pt: '1.250 MB/s · cerca de 2 h restantes', en: '1,250 MB/s · about 2 h left',
    es: '1250 MB/s · unos 2 h restantes' },
  { bps: 40 * MB, left: 0, pt: '40 MB/s · poucos segundos restantes', en: '40 MB/s · a few seconds left',
    es: '40 MB/s · unos segundos restantes' },
  { bps: null, left: null, pt: '', en: '', es: '' },
];

describe('speed and time left', () => {
  for (const [lang, locale] of [['pt', 'pt-BR'], ['en', 'en-US'], ['es', 'es-ES']]) {
    it(`${lang}: said the way people read them, nothing while unknown, hidden outside a run`, () =>
      withPage({ locale }, async (b) => {
        await b.start();
        assert.equal(await isHidden(b, '#rateLine'), true, 'idle');
        await b.click('#btnInstall');
        assert.equal(await isHidden(b, '#rateLine'), false);
        assert.equal(await b.text('#rateText'), '', 'nothing before the first rate');
        for (const row of RATES) {
          await b.emit('progress', progress(42, row.bps, row.left));
          assert.equal(await b.text('#rateText'), row[lang], `${row.bps} B/s, ${row.left} s`);
        }
        // the percent keeps its own places
        assert.equal(await b.text('#pctLabel'), '42%');
        assert.equal(await b.text('#progMeta'), '42%');
        await b.emit('progress', progress(60, 2 * MB, 30));
        await b.emit('done', extractFailed);
        assert.equal(await isHidden(b, '#rateLine'), true, 'after a failure');
      }));
  }

  it('an older program without the new fields shows the percent alone', () => withPage({}, async (b) => {
    await begin(b);
    await b.emit('progress', { percent: 30 });
    await b.emit('progress', { percent: 31, bytesPerSecond: 'rápido', secondsLeft: -5 });
    assert.equal(await b.text('#rateText'), '');
    assert.equal(await b.text('#pctLabel'), '31%');
  }));
});

// What a careless program could send: each row after a good event, which it
// must replace with nothing wrong (the percent kept within 0-100).
const HOSTILE = [
  { p: { percent: 50, bytesPerSecond: NaN, secondsLeft: NaN }, rate: '', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: Infinity, secondsLeft: -Infinity }, rate: '', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: '5000', secondsLeft: '30' }, rate: '', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: -1, secondsLeft: -1 }, rate: '', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: 1e300, secondsLeft: 1e300 }, rate: '', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: 2 * MB, secondsLeft: 31 * 24 * 3600 }, rate: '2,0 MB/s', pct: '50%' },
  { p: { percent: 50, bytesPerSecond: 500, secondsLeft: 3 }, rate: '500 B/s · poucos segundos restantes', pct: '50%' },
  { p: { percent: -50 }, rate: '', pct: '0%' },
  { p: { percent: 1e9 }, rate: '', pct: '100%' },
  { p: { percent: '50', bytesPerSecond: 2 * MB }, rate: '5,0 MB/s · cerca de 30 s restantes', pct: '42%' },
  { p: { percent: NaN }, rate: '5,0 MB/s · cerca de 30 s restantes', pct: '42%' },
  { p: null, rate: '5,0 MB/s · cerca de 30 s restantes', pct: '42%' },
  { p: 'progress', rate: '5,0 MB/s · cerca de 30 s restantes', pct: '42%' },
];

describe('hostile events', () => {
  it('progress the page cannot word shows nothing; a bad percent stays in range or is dropped', () =>
    withPage({}, async (b) => {
      await begin(b);
      await b.emit('status', ev.main);
      for (const row of HOSTILE) {
        await b.emit('progress', progress(42, 5 * MB, 30));
        await b.emit('progress', row.p);
        assert.deepEqual({ rate: await b.text('#rateText'), pct: await b.text('#pctLabel') },
          { rate: row.rate, pct: row.pct }, JSON.stringify(row.p));
        assert.equal(await b.text('#pctLabel'), await b.text('#progMeta'), JSON.stringify(row.p));
      }
    }));

  it('"paused" before any run is ignored; a refused pause leaves the run as it was', () =>
    withPage({}, async (b) => {
      await b.start();
      await b.emit('paused', { paused: true });
      assert.equal(await isHidden(b, '#rateLine'), true);
      assert.equal(await b.text('#announce'), '');
      await b.click('#btnInstall');
      await b.answer('install', {});
      await b.emit('status', ev.main);
      assert.deepEqual(await pauseView(b), {
        shown: true, label: 'Pausar', rate: '', barPaused: false, said: 'Baixando cliente principal...',
      });
      for (const answer of [{ error: 'busy' }, { error: { code: 1 } }, { result: null }, { result: { paused: 'sim' } }]) {
        await b.click('#btnPause');
        await b.deliver({ type: 'response', id: (await b.last('pause')).id, ...answer });
        assert.deepEqual(await pauseView(b), {
          shown: true, label: 'Pausar', rate: '', barPaused: false, said: 'Baixando cliente principal...',
        }, JSON.stringify(answer));
        assert.equal(await b.text('#btnInstall'), 'Instalando', 'the run goes on');
      }
    }));
});

describe('Pause', () => {
  it('shown online only while a download step is the latest; never offline', () => withPage({}, async (b) => {
    await begin(b);
    const shown = async () => !(await isHidden(b, '#btnPause'));
    assert.equal(await shown(), false, 'before the first step');
    await b.emit('status', ev.main);
    assert.equal(await shown(), true, 'main download');
    await b.emit('status', ev.size);   // log lines keep the step
    assert.equal(await shown(), true, 'a log line');
    await b.emit('status', ev.extract);
    assert.equal(await shown(), false, 'extraction');
    await b.emit('status', { key: 'status.download_sound', args: {}, text: 'Baixando sons do jogo...' });
    assert.equal(await shown(), true, 'sound download');
    await b.emit('done', doneOk);
    assert.equal(await shown(), false, 'done');

    await b.page.setViewportSize(OFFLINE);
    await b.page.reload();
    await begin(b, INFO_OFFLINE);
    for (const line of [ev.main, { key: 'status.prepare_embedded', args: {}, text: 'Preparando...' }, ev.extract]) {
      await b.emit('status', line);
      await b.emit('progress', progress(20, 40 * MB, 30));
      assert.equal(await shown(), false, `offline, ${line.key}`);
      assert.equal(await b.text('#rateText'), '40 MB/s · cerca de 30 s restantes', 'offline extraction shows its rate');
    }
  }));

  const LANGS = [
    { lang: 'pt', locale: 'pt-BR', pause: 'Pausar', resume: 'Continuar', paused: 'Pausado',
      pausedNote: 'Download pausado.', resumedNote: 'Download retomado.', step: 'Baixando cliente principal...' },
    { lang: 'en', locale: 'en-US', pause: 'Pause', resume: 'Resume', paused: 'Paused',
      pausedNote: 'Download paused.', resumedNote: 'Download resumed.', step: 'Downloading the main client...' },
    { lang: 'es', locale: 'es-ES', pause: 'Pausar', resume: 'Reanudar', paused: 'En pausa',
      pausedNote: 'Descarga en pausa.', resumedNote: 'Descarga reanudada.', step: 'Descargando el cliente principal...' },
  ];
  for (const c of LANGS) {
    it(`${c.lang}: pause and resume by keyboard; the answer and the event set the state, announced politely`, () =>
      withPage({ locale: c.locale }, async (b) => {
        await begin(b);
        await b.emit('status', ev.main);
        await b.emit('progress', progress(42, 12.5 * MB, 180));
        assert.deepEqual(await pauseView(b), {
          shown: true, label: c.pause, rate: RATES[0][c.lang], barPaused: false, said: c.step,
        });
        // the only enabled control after the folder row while running
        await b.page.focus('#btnBrowse');
        await b.page.keyboard.press('Tab');
        assert.equal(await b.page.evaluate(() => document.activeElement.id), 'btnPause');
        await b.page.keyboard.press('Enter');
        assert.deepEqual((await b.last('pause')).params, {});
        await b.answer('pause', { paused: true });
        const paused = { shown: true, label: c.resume, rate: c.paused, barPaused: true, said: c.pausedNote };
        assert.deepEqual(await pauseView(b), paused);
        await b.emit('paused', { paused: true });   // the event after the answer changes nothing
        assert.deepEqual(await pauseView(b), paused);
        assert.equal(await b.text('#pctLabel'), '42%');

        await b.page.keyboard.press('Space');
        assert.equal((await b.sent()).at(-1).cmd, 'resume');
        await b.emit('paused', { paused: false });  // the event before the answer
        await b.answer('resume', { paused: false });
        assert.deepEqual(await pauseView(b), {
          shown: true, label: c.pause, rate: '', barPaused: false, said: c.resumedNote,
        });
        assert.equal(await b.page.evaluate(() => document.activeElement.id), 'btnPause');
      }));
  }

  it('a "paused" event alone switches the button, without a click', () =>
    withPage({}, async (b) => {
      await begin(b);
      await b.emit('status', ev.main);
      await b.emit('paused', { paused: true });
      assert.equal(await b.text('#btnPause'), 'Continuar');
      await b.emit('status', ev.extract);   // a step line while paused: Continue stays
      assert.equal(await isHidden(b, '#btnPause'), false);
      await b.emit('paused', { paused: 'sim' });   // not a boolean: ignored
      await b.emit('paused', {});
      assert.equal(await b.text('#btnPause'), 'Continuar');
      await b.emit('paused', { paused: false });
      assert.equal(await b.text('#btnPause'), 'Pausar');
      // outside a run there is nothing to pause
      await b.emit('done', doneOk);
      await b.emit('paused', { paused: true });
      assert.equal(await isHidden(b, '#btnPause'), true);
      assert.equal(await b.text('#announce'), 'Instalação concluída com sucesso.');
    }));

  it('not_running hides it until the next download; a program without Pause hides it for good', () =>
    withPage({}, async (b) => {
      await begin(b);
      await b.emit('status', ev.main);
      await b.click('#btnPause');
      await b.reject((await b.last('pause')).id, 'not_running');
      assert.equal(await isHidden(b, '#btnPause'), true);
      assert.equal(await b.text('#btnPause'), 'Pausar');
      await b.emit('status', { key: 'status.download_sound', args: {}, text: 'Baixando sons do jogo...' });
      assert.equal(await isHidden(b, '#btnPause'), false);

      await b.click('#btnPause');
      await b.reject((await b.last('pause')).id, 'unknown_command');
      assert.equal(await isHidden(b, '#btnPause'), true);
      await b.emit('status', ev.main);
      assert.equal(await isHidden(b, '#btnPause'), true);
      assert.equal(await b.text('#btnInstall'), 'Instalando', 'the run goes on');
    }));
});

describe('announcements', () => {
  it('step lines and the outcome go to the polite live region; log lines do not', () =>
    withPage({ locale: 'en-US' }, async (b) => {
      assert.equal(await b.page.locator('#announce').getAttribute('role'), 'status');
      await begin(b);
      await b.emit('status', ev.main);
      assert.equal(await b.text('#announce'), 'Downloading the main client...');
      for (const line of [ev.from, ev.size, ev.entry, ev.loaded]) await b.emit('status', line);
      assert.equal(await b.text('#announce'), 'Downloading the main client...');
      await b.emit('status', ev.extract);
      assert.equal(await b.text('#announce'), 'Extracting files...');
      await b.emit('done', extractFailed);
      assert.equal(await b.text('#announce'),
        'A file is in use: close the game and try again. Extraction failed: could not extract C:\\Korvan\\Launcher.exe from the zip');
      await b.click('#btnInstall');
      await b.emit('done', doneOk);
      assert.equal(await b.text('#announce'), 'Installation completed successfully.');
    }));
});
