// The page's side of the bridge: numbering, matching answers, guards.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageTests, INFO_ONLINE, value, commitDir } from './harness.mjs';

const withPage = pageTests();

describe('bridge client', () => {
  it('numbers requests from 1 and sends params as given, {} when none', () => withPage({}, async (b) => {
    await b.start();
    await b.click('#btnBrowse');
    await b.click('#btnMinimize');
    await b.click('#btnInstall');
    assert.deepEqual(await b.sent(), [
      { type: 'command', id: 1, cmd: 'getInfo', params: {} },
      { type: 'command', id: 2, cmd: 'getFreeSpace', params: { dir: 'C:\\Korvan' } },
      { type: 'command', id: 3, cmd: 'browseFolder', params: {} },
      { type: 'command', id: 4, cmd: 'minimize', params: {} },
      { type: 'command', id: 5, cmd: 'install', params: { dir: 'C:\\Korvan', wantsSound: true } },
    ]);
  }));

  it('matches answers by id, whatever their order; unknown and repeated ids change nothing', () =>
    withPage({}, async (b) => {
      await b.start(INFO_ONLINE, 50);
      await b.click('#btnBrowse');                    // id 3
      await commitDir(b, 'E:\\Outro');               // id 4
      await b.respond(4, { gb: 2 });
      assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 2.0 GB');
      await b.respond(99, { dir: 'Z:\\Nunca' });
      await b.respond(0, { dir: 'Z:\\Nunca' });
      await b.respond(3, { dir: 'D:\\Jogos' });
      assert.equal(await value(b, '#dirInput'), 'D:\\Jogos');
      const probe = await b.last('getFreeSpace');
      assert.deepEqual(probe, { type: 'command', id: 5, cmd: 'getFreeSpace', params: { dir: 'D:\\Jogos' } });
      await b.respond(3, { dir: 'Z:\\Repetido' });    // already answered
      await b.respond(4, { gb: 7 });
      assert.equal(await value(b, '#dirInput'), 'D:\\Jogos');
      assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 2.0 GB');
      await b.respond(5, { gb: 3 });
      assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 3.0 GB');
    }));

  it('a slower answer for an older folder does not overwrite the newer one', () => withPage({}, async (b) => {
    await b.start(INFO_ONLINE, 50);
    await commitDir(b, 'D:\\Lento');
    const older = await b.last('getFreeSpace');
    await commitDir(b, 'E:\\Rapido');
    const newer = await b.last('getFreeSpace');
    await b.respond(newer.id, { gb: 2 });
    await b.respond(older.id, { gb: 900 });
    assert.equal(await b.text('#spaceNote'), 'Tamanho: 961 MB · Disponível: 2.0 GB');
  }));

  it('ignores messages that are not objects, and responses that match no request', () =>
    withPage({}, async (b) => {
      for (const junk of [null, 'texto', 42, true, [1, 2], {}, { type: 'response' },
        { type: 'response', id: '1', result: { ...INFO_ONLINE, dir: 'Z:\\Errado' } },
        { type: 'event' }, { type: 'event', name: 'nope', payload: {} }, { type: 'other', id: 1 }]) {
        await b.deliver(junk);
      }
      assert.equal(await value(b, '#dirInput'), '', 'getInfo still pending');
      await b.respond(1, INFO_ONLINE);
      assert.equal(await value(b, '#dirInput'), 'C:\\Korvan');
    }));

  it('an error answer rejects; an empty error is no error', () => withPage({}, async (b) => {
    const results = await b.page.evaluate(async () => {
      const bridge = window.installerBridge;
      const out = [];
      const a = bridge.call('x', { a: 1 }).then((r) => out.push(['resolved', r]), (e) => out.push(['rejected', e.message]));
      const c = bridge.call('y').then((r) => out.push(['resolved', r]), (e) => out.push(['rejected', e.message]));
      const ids = window.__bridge.sent.slice(-2).map((m) => m.id);
      window.__bridge.deliver({ type: 'response', id: ids[0], error: 'unknown_command' });
      window.__bridge.deliver({ type: 'response', id: ids[1], error: '', result: { ok: 1 } });
      await Promise.all([a, c]);
      return out;
    });
    assert.deepEqual(results, [['rejected', 'unknown_command'], ['resolved', { ok: 1 }]]);
  }));

  it('a throwing listener stops neither the other listeners nor the page', () => withPage({}, async (b) => {
    await b.start();
    await b.page.evaluate(() => {
      window.__seen = [];
      window.installerBridge.on('status', () => { throw new Error('listener fault'); });
      window.installerBridge.on('status', (payload) => window.__seen.push(payload.text));
    });
    await b.click('#btnInstall');
    await b.emit('status', { text: 'Extraindo arquivos...' });
    assert.deepEqual(await b.page.evaluate(() => window.__seen), ['Extraindo arquivos...']);
    assert.equal(await b.text('#progNote'), 'Extraindo arquivos...');
    // malformed payloads make the page's own listeners throw: swallowed too
    await b.emit('progress', null);
    await b.emit('done');
    await b.emit('progress', { percent: 'muito' });
    await b.emit('progress', { percent: 64 });
    assert.equal(await b.text('#pctLabel'), '64%');
    assert.equal(await b.text('#btnInstall'), 'Instalando');
  }));
});
