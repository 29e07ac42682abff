// Builds the installer page into one self-contained HTML file:
//   node tools/Installer/ui/build.mjs OUT.html [PACKED]
// and, with PACKED, also the form the executable stores (its length in four
// little-endian bytes, then the page as raw deflate: core/webview/packed_page.h).
// Any other file, such as a test's page, is packed alone with
//   node tools/Installer/ui/build.mjs --pack IN OUT
// Styles and script are inlined and every local image becomes a base64 data URI,
// as do the web fonts, named in the styles as npm:PACKAGE/FILE (installed by
// scripts/bootstrap into node_modules).
// Same sources give the same bytes: no dates, no absolute paths, LF only.
import { readFileSync, writeFileSync, renameSync, mkdirSync, unlinkSync } from 'node:fs';
import { dirname, join, resolve, extname, relative } from 'node:path';
import { deflateRawSync, constants as zlib } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const SRC = dirname(fileURLToPath(import.meta.url));
const MODULES = resolve(SRC, '../../../node_modules');
const MIME = {
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

function fail(message) {
  process.stderr.write(`build.mjs: ${message}\n`);
  process.exit(1);
}

function readText(rel) {
  const path = resolve(SRC, rel);
  if (relative(SRC, path).startsWith('..')) fail(`${rel} lies outside the page sources`);
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (err) {
    fail(`cannot read ${rel}: ${err.message}`);
  }
  return text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
}

const uriCache = new Map();
function dataUri(rel) {
  if (uriCache.has(rel)) return uriCache.get(rel);
  // npm:@scope/package/file — a file of an installed package.
  const base = rel.startsWith('npm:') ? MODULES : SRC;
  const path = resolve(base, rel.replace(/^npm:/, ''));
  if (relative(base, path).startsWith('..')) fail(`${rel} lies outside ${base === SRC ? 'the page sources' : 'node_modules'}`);
  const mime = MIME[extname(path).toLowerCase()];
  if (!mime) fail(`no known file type for ${rel}`);
  let bytes;
  try {
    bytes = readFileSync(path);
  } catch (err) {
    fail(`cannot read ${rel}: ${err.message}${base === MODULES ? ' (run scripts/bootstrap)' : ''}`);
  }
  const uri = `data:${mime};base64,${bytes.toString('base64')}`;
  uriCache.set(rel, uri);
  return uri;
}

const isLocal = (ref) => !/^(?:[a-z][a-z0-9+.-]*:|\/\/|#)/i.test(ref);

// url(...) in CSS: local files and npm: package files become data URIs.
function inlineCssUrls(css) {
  return css.replace(/url\(\s*(["']?)([^"')]+)\1\s*\)/g, (whole, quote, ref) =>
    isLocal(ref) || ref.startsWith('npm:') ? `url("${dataUri(ref)}")` : whole);
}

// Inlined code must not close its own element early.
const guardStyle = (css) => css.replace(/<\/style/gi, '<\\/style');
const guardScript = (js) => js.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');

function build() {
  let html = readText('index.html');

  html = html.replace(/<link\s+rel="stylesheet"\s+href="([^"]+)"\s*>/g, (whole, href) =>
    isLocal(href) ? `<style>\n${guardStyle(inlineCssUrls(readText(href))).trimEnd()}\n</style>` : whole);

  html = html.replace(/<script\s+src="([^"]+)"\s*><\/script>/g, (whole, src) =>
    isLocal(src) ? `<script>\n${guardScript(readText(src)).trimEnd()}\n</script>` : whole);

  // An image shown in more than one <img> is carried once (the logo is 60 KB
  // even packed): those elements get data-img, and one script ahead of the
  // page's own gives them their source as the page is read.
  const srcRef = /\bsrc="([^"]+\.(?:png|jpe?g|svg))"/gi;
  const uses = new Map();
  for (const [, ref] of html.matchAll(srcRef)) if (isLocal(ref)) uses.set(ref, (uses.get(ref) || 0) + 1);
  const shared = [...uses.keys()].filter((ref) => uses.get(ref) > 1);
  if (shared.length) {
    html = html.replace(srcRef, (whole, ref) =>
      shared.includes(ref) ? `data-img="${shared.indexOf(ref)}"` : whole);
    const list = shared.map((ref) => JSON.stringify(dataUri(ref))).join(',');
    const giver = `<script>\n{const u=[${list}];` +
      `for(const i of document.querySelectorAll('img[data-img]'))i.src=u[i.dataset.img];}\n</script>\n`;
    const at = html.search(/<script\b/i);
    if (at < 0) fail('no script to put the shared images ahead of');
    html = html.slice(0, at) + giver + html.slice(at);
  }

  // Image references in attributes: src="img/x.png", data-flag="img/x.png".
  html = html.replace(/\b(src|data-flag)="([^"]+\.(?:png|jpe?g|svg))"/gi, (whole, attr, ref) =>
    isLocal(ref) ? `${attr}="${dataUri(ref)}"` : whole);

  // Nothing local may be left behind: the page is read from a folder of its own.
  const leftover = html.match(/\b(?:src|href|data-flag)="(?![a-z][a-z0-9+.-]*:|\/\/|#)[^"]*"/i);
  if (leftover) fail(`unresolved local reference ${leftover[0]}`);
  // Nor anything fetched from elsewhere: opening the page makes no request.
  const outside = html.match(/\bsrc="(?:https?:)?\/\/[^"]*"|<link\b[^>]*\bhref="(?:https?:)?\/\/[^"]*"|url\(\s*["']?(?:https?:)?\/\/[^)]*\)|@import/i);
  if (outside) fail(`outside reference ${outside[0].slice(0, 80)}`);
  return html;
}

function pack(bytes) {
  const length = Buffer.alloc(4);
  length.writeUInt32LE(bytes.length);
  return Buffer.concat([length, deflateRawSync(bytes, { level: 9, memLevel: 9, strategy: zlib.Z_DEFAULT_STRATEGY })]);
}

// Write beside the target and rename, so a failed build never leaves half a file.
function writeWhole(out, bytes) {
  const target = resolve(out);
  mkdirSync(dirname(target), { recursive: true });
  const temp = join(dirname(target), `.${process.pid}.installer.tmp`);
  try {
    writeFileSync(temp, bytes);
    renameSync(temp, target);
  } catch (err) {
    try { unlinkSync(temp); } catch { /* nothing to remove */ }
    fail(`cannot write ${out}: ${err.message}`);
  }
}

const args = process.argv.slice(2);
if (args[0] === '--pack') {
  if (args.length !== 3) fail('usage: node build.mjs --pack IN OUT');
  let bytes;
  try {
    bytes = readFileSync(args[1]);
  } catch (err) {
    fail(`cannot read ${args[1]}: ${err.message}`);
  }
  writeWhole(args[2], pack(bytes));
} else {
  if (args.length < 1 || args.length > 2) fail('usage: node build.mjs OUT.html [PACKED]');
  const html = Buffer.from(build(), 'utf8');
  writeWhole(args[0], html);
  if (args[1]) writeWhole(args[1], pack(html));
}
