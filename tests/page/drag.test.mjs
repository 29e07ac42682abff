// Moving the borderless window by dragging the page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { pageTests } from './harness.mjs';

const withPage = pageTests();
// every drag test starts from a page that has its info
const withStarted = (options, fn) => withPage(options, async (b) => { await b.start(); await fn(b); });

async function centre(b, selector) {
  const box = await b.page.locator(selector).boundingBox();
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

// Press at a point, move twice, release, move again.
async function gesture(b, { x, y }, button = 'left') {
  const m = b.page.mouse;
  await m.move(x, y);
  await m.down({ button });
  await m.move(x + 5, y + 3);
  await m.move(x + 7, y - 1);
  await m.move(x + 7, y - 1);      // no change: nothing to send
  await m.up({ button });
  await m.move(x + 30, y + 30);    // after release: no drag
  return (await b.commands('dragWindowBy')).map((c) => c.params);
}

describe('window drag', () => {
  const dragging = [
    { name: 'the hero logo', at: (b) => centre(b, '.hero-logo') },
    { name: 'the title bar logo', at: (b) => centre(b, '.tb-logo') },
    { name: 'empty space in the body', at: async () => ({ x: 6, y: 300 }) },
    { name: 'a step title', at: (b) => centre(b, '#dirTitle') },
  ];
  for (const c of dragging) {
    it(`a press on ${c.name} moves the window by the pointer's steps`, () => withStarted({}, async (b) => {
      const sent = await gesture(b, await c.at(b));
      assert.deepEqual(sent, [{ dx: 5, dy: 3 }, { dx: 2, dy: -4 }]);
    }));
  }

  const still = [
    { name: 'a button', selector: '#btnBrowse' },
    { name: 'the install button', selector: '#btnInstall' },
    { name: 'the folder field', selector: '#dirInput' },
    { name: 'an option label', selector: '#optSound .opt-label' },
    { name: 'the language button', selector: '#langCurrent' },
  ];
  for (const c of still) {
    it(`a press on ${c.name} never drags`, () => withStarted({}, async (b) => {
      assert.deepEqual(await gesture(b, await centre(b, c.selector)), []);
    }));
  }

  it('a press on the open language menu never drags', () => withStarted({}, async (b) => {
    await b.click('#langCurrent');
    const box = await b.page.locator('#langMenu').boundingBox();
    assert.deepEqual(await gesture(b, { x: Math.round(box.x + 2), y: Math.round(box.y + 2) }), []);
  }));

  it('only the primary button drags', () => withStarted({}, async (b) => {
    assert.deepEqual(await gesture(b, { x: 6, y: 300 }, 'right'), []);
  }));

  it('native drags of images are prevented', () => withStarted({}, async (b) => {
    const prevented = await b.page.evaluate(() => [...document.querySelectorAll('img')].map((img) => {
      const event = new DragEvent('dragstart', { bubbles: true, cancelable: true });
      img.dispatchEvent(event);
      return event.defaultPrevented;
    }));
    assert.ok(prevented.length >= 5);
    assert.ok(prevented.every(Boolean));
  }));

  it('a click after a drag still reaches the buttons', () => withStarted({}, async (b) => {
    await gesture(b, { x: 6, y: 300 });
    await b.click('#btnInstall');
    assert.equal((await b.commands('install')).length, 1);
  }));
});
