// axe-core over every state the page can be in, in each language: no
// violation of WCAG 2.0/2.1 A and AA nor of the best practices. Gradients
// and pictures leave axe unsure of a text's background, so contrast is
// checked once more with each such background replaced by its lightest
// colour behind text (the worst case for light text; for the buttons'
// dark text, the colour at the text's lower edge).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
  pageTests, INFO_OFFLINE, OFFLINE, ev, doneOk, downloadFailed, extractFailed,
} from './harness.mjs';

const withPage = pageTests();
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];

const FLAT = `
  .card, .body { background: #17110b !important; }
  .titlebar { background: #15100d !important; }
  .hero { background: #1c1511 !important; }
  .actions { background: #130e0b !important; }
  .step-num { background: #2a1c0e !important; }
  .btn-browse, .btn-pause { background: #221912 !important; }
  .btn-install { background: #cd952b !important; }
  .btn-install.done { background: #5c9929 !important; }
  .btn-install.error { background: #b0432f !important; }
`;

const MB = 1048576;
async function running(b) {
  await b.start();
  await b.click('#btnInstall');
  await b.answer('install', {});
  await b.emit('status', ev.main);
  await b.emit('progress', { percent: 42, bytesDone: 420 * MB, bytesTotal: 1000 * MB, bytesPerSecond: 12.5 * MB, secondsLeft: 180 });
}

const STATES = {
  ready: (b) => b.start(),
  'ready offline': (b) => b.start(INFO_OFFLINE),
  running,
  paused: async (b) => {
    await running(b);
    await b.emit('paused', { paused: true });
  },
  done: async (b) => {
    await running(b);
    await b.emit('done', doneOk);
  },
  'failed download': async (b) => {
    await running(b);
    await b.emit('done', downloadFailed);
  },
  'failed extraction': async (b) => {
    await running(b);
    await b.emit('status', ev.extract);
    await b.emit('done', extractFailed);
  },
  // The program's unconfigured notice is a classic window; the page's own
  // counterpart is the start screen that no getInfo answer ever filled.
  'no configuration': (b) => b.reject(1, 'unknown_command'),
};

function axeRun(b, options) {
  return b.page.evaluate((o) => window.axe.run(document, o).then((r) => ({
    violations: r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
    // an icon glyph (✕) is no text axe can weigh: that reason is allowed
    unsure: r.incomplete.flatMap((v) => v.nodes
      .filter((n) => !n.any.some((c) => c.data && c.data.messageKey === 'nonBmp'))
      .map((n) => `${v.id}: ${n.target.join(' ')}`)),
  })), options);
}

describe('accessibility (axe-core)', () => {
  for (const [lang, locale] of [['pt', 'pt-BR'], ['en', 'en-US'], ['es', 'es-ES']]) {
    for (const [name, reach] of Object.entries(STATES)) {
      it(`${lang}, ${name}: no violations`, () =>
        withPage({ locale, viewport: name.includes('offline') ? OFFLINE : undefined }, async (b) => {
          await reach(b);
          await b.page.addScriptTag({ content: AXE });
          const all = await axeRun(b, { runOnly: { type: 'tag', values: TAGS } });
          assert.deepEqual(all.violations, []);

          const style = await b.page.addStyleTag({ content: FLAT });
          const contrast = await axeRun(b, { runOnly: { type: 'rule', values: ['color-contrast'] } });
          await style.evaluate((node) => node.remove());
          assert.deepEqual(contrast.violations, [], 'contrast on the worst-case backgrounds');
          assert.deepEqual(contrast.unsure, [], 'every text has a background axe can judge');
        }));
    }
  }

  it('the landmarks, the heading and the progress bar as assistive technology reads them', () =>
    withPage({ locale: 'en-US' }, async (b) => {
      await running(b);
      const tree = await b.page.locator('body').ariaSnapshot();
      for (const part of [
        /- banner:/, /- heading "Korvan Installer" \[level=1\]/, /- main:/, /- contentinfo:/,
        /- progressbar "Installation progress"/, /- button "Pause"/, /- status: Downloading the main client\.\.\./,
      ]) assert.match(tree, part);
      const bar = b.page.getByRole('progressbar', { name: 'Installation progress' });
      assert.deepEqual(await bar.evaluate((n) => ['aria-valuemin', 'aria-valuemax', 'aria-valuenow'].map((a) => n.getAttribute(a))),
        ['0', '100', '42']);
    }));
});
