// The program's lines (status, log, results) in the page's language, built
// from the key and args beside each text; the text itself when the page has
// no form for the key or an arg is missing, and always in Portuguese. A
// failure whose class the program named starts with one short hint.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  pageTests, SHOT_DIR, ev, doneOk, downloadFailed, extractFailed,
} from './harness.mjs';

// The keys of the program's message tables, one per component, as the
// registry names them.
const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const REGISTRY = join(ROOT, 'tools/Installer/message_registry.h');
const TABLES = [...readFileSync(REGISTRY, 'utf8').matchAll(/#include "([a-z_/]+_messages\.h)"/g)]
  .map((m) => (m[1].includes('/') ? join(ROOT, m[1]) : join(dirname(REGISTRY), m[1])));
const KEYS = TABLES.flatMap((file) =>
  [...readFileSync(file, 'utf8').matchAll(/MessageDef\s+k\w+\{\s*"([a-z_.]+)"/g)].map((m) => m[1]));

const withPage = pageTests();

// Words only Portuguese uses among the program's texts.
const PORTUGUESE = /Baixando|baixar|Falha|falha|Extraindo|Extração|arquivos|conectar em|inválid|corrompid|concluíd|atalho|Atalho|não|NÃO|retomando/;

const LANGS = {
  en: {
    locale: 'en-US',
    lines: {
      main: 'Downloading the main client...',
      from: 'Downloading from http://cdn.korvan.example/m.zip ...',
      size: '1,205 / 3,010 MB',
      resume: 'Connection interrupted; resuming from 1,205 MB...',
      entry: '[201/4,000] data/sound/ação.ogg',
      menuNot: 'Start menu shortcut NOT created.',
    },
    download: 'The server refused the connection: try again later. Download failed: could not connect to cdn.korvan.example',
    extract: 'A file is in use: close the game and try again. Extraction failed: could not extract C:\\Korvan\\Launcher.exe from the zip',
  },
  es: {
    locale: 'es-ES',
    lines: {
      main: 'Descargando el cliente principal...',
      from: 'Descargando desde http://cdn.korvan.example/m.zip ...',
      size: '1205 / 3010 MB',
      entry: '[201/4000] data/sound/ação.ogg',
      menuNot: 'Acceso directo del menú Inicio NO creado.',
    },
    download: 'El servidor rechazó la conexión: inténtalo más tarde. Error en la descarga: no se pudo conectar con cdn.korvan.example',
    extract: 'Un fichero está en uso: cierra el juego y vuelve a intentarlo. Error al extraer: no se pudo extraer C:\\Korvan\\Launcher.exe del zip',
  },
};

const note = (b) => b.text('#progNote');
// The entry name and the folder are shown as they are, Portuguese or not.
const withoutNames = (line) => line.replace('data/sound/ação.ogg', '');

async function begin(b) {
  await b.start();
  await b.click('#btnInstall');
  await b.answer('install', {});
}

describe('program lines in the page language', () => {
  for (const [lang, c] of Object.entries(LANGS)) {
    it(`${lang}: a full online run shows every line in ${lang}; screenshots`, () =>
      withPage({ locale: c.locale }, async (b) => {
        await begin(b);
        let percent = 0;
        for (const [name, payload] of Object.entries(ev)) {
          await b.emit('progress', { percent: (percent += 9) });
          await b.emit('status', payload);
          const shown = await note(b);
          if (c.lines[name]) assert.equal(shown, c.lines[name], name);
          assert.doesNotMatch(withoutNames(shown), PORTUGUESE, name);
          if (name === 'entry') await b.page.screenshot({ path: join(SHOT_DIR, `lang-${lang}-running.png`), animations: 'disabled' });
        }
        await b.emit('done', doneOk);
        assert.doesNotMatch(await note(b), PORTUGUESE);
        await b.page.screenshot({ path: join(SHOT_DIR, `lang-${lang}-done.png`), animations: 'disabled' });
      }));

    for (const [what, payload] of [['download', downloadFailed], ['extract', extractFailed]]) {
      it(`${lang}: a failed ${what} says the failure, its reason and a hint in ${lang}`, () =>
        withPage({ locale: c.locale }, async (b) => {
          await begin(b);
          await b.emit('status', ev.main);
          await b.emit('done', payload);
          const shown = await note(b);
          assert.equal(shown, c[what]);
          assert.doesNotMatch(shown, PORTUGUESE);
          assert.doesNotMatch(await b.text('#progMeta'), PORTUGUESE);
          await b.page.screenshot({ path: join(SHOT_DIR, `lang-${lang}-failed-${what}.png`), animations: 'disabled' });
        }));
    }
  }

  it('Portuguese shows the program text itself, with the hint for a known cause', () =>
    withPage({ locale: 'pt-BR' }, async (b) => {
      await begin(b);
      await b.emit('status', ev.size);
      assert.equal(await note(b), '  1205 / 3010 MB');
      await b.emit('done', downloadFailed);
      assert.equal(await note(b),
        'O servidor recusou a conexão: tente mais tarde. Falha ao baixar: falha ao conectar em cdn.korvan.example');
    }));

  const fallbacks = [
    ['an unknown key', { key: 'new.line', args: { x: 1 }, text: 'Linha nova do programa' }],
    ['a missing arg', { key: 'download.size', args: { done: 5 }, text: '  5 / 9 MB' }],
    ['no key at all', { text: 'Linha sem chave' }],
    ['args that are no object', { key: 'download.start', args: 'x', text: 'Baixando de u ...' }],
  ];
  for (const [name, payload] of fallbacks) {
    it(`${name}: the text is shown as it came`, () =>
      withPage({ locale: 'en-US' }, async (b) => {
        await begin(b);
        await b.emit('status', payload);
        assert.equal(await note(b), payload.text);
        // A class the page has no hint for adds nothing.
        const args = typeof payload.args === 'object' ? payload.args : {};
        await b.emit('done', { ok: false, ...payload, args: { ...args, cause: 'not_a_class' } });
        assert.equal(await note(b), payload.text);
      }));
  }

  it('an unknown reason inside a known failure is said by its own text', () =>
    withPage({ locale: 'en-US' }, async (b) => {
      await begin(b);
      await b.emit('done', { ok: false, key: 'fail.download', args: { reason: { text: 'algo novo' } }, text: 'Falha ao baixar: algo novo' });
      assert.equal(await note(b), 'Download failed: algo novo');
    }));

  it('every key of the program has its English and Spanish form', () =>
    withPage({ locale: 'en-US' }, async (b) => {
      assert.ok(KEYS.length > 40, `keys read from the message tables: ${KEYS.length}`);
      await begin(b);
      // Every arg name the table uses, so that no form falls back for want of one.
      const args = {
        path: 'p', url: 'u', host: 'h', status: 404, mb: 1, dir: 'd', need: 2, free: 3, entry: 'e',
        done: 4, total: 5, index: 6, count: 7, exe: 'x', target: 't', reason: { text: 'r' },
        files: 8, fetch: 9, encoding: 'gzip', method: 'Deflate64 (9)',
      };
      const untranslated = [];
      for (const lang of ['en', 'es']) {
        await b.click('#langCurrent');
        await b.click(`.lang-option[data-lang="${lang}"]`);
        for (const key of KEYS) {
          await b.emit('status', { key, args, text: 'PT' });
          if ((await note(b)) === 'PT') untranslated.push(`${lang} ${key}`);
        }
      }
      assert.deepEqual(untranslated, []);
    }));

  it('switching the language mid-run says the current line again', () =>
    withPage({ locale: 'en-US' }, async (b) => {
      await begin(b);
      await b.emit('status', ev.extract);
      assert.equal(await note(b), 'Extracting files...');
      await b.click('#langCurrent');
      await b.click('.lang-option[data-lang="es"]');
      assert.equal(await note(b), 'Extrayendo ficheros...');
    }));
});
